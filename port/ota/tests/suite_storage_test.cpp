// The manager's storage operations over a real storage root: installs run
// at once through the check and install entry points, deletion of one suite
// among others, permission groups against the restriction table, icons and
// resources by name, and domain names.
#include "port_ota/suite_storage.h"

#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovms.h"
#include "ovms_push.h"
#include "protection_domain.h"
#include "push_registry_store.h"
#include "security_policy.h"
#include "stored_zip.h"
#include "test_pki.h"
#include "tools/device/demo_images.h"
#include "trace_capture.h"
#include "utils/reg_util.h"
#include "vm_control_command.h"
#include "vm_window_protocol.h"
#include "wait_until.h"

#include <kjava_fs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;

// Builds matching halves of an installable pair. The name and vendor go into both the manifest and
// the descriptor, so changing either one keeps the two in agreement, and a test gets a second
// suite by changing the name alone.
struct Suite {
    std::string name = "Game";
    std::string vendor = "Firm";
    // Appended as it stands after the size line, and SignedJad adds its certificate lines straight
    // after it, so every attribute put here must end with its own newline.
    std::string jadExtra;

    // The icon cases rest on this text: the first MIDlet names an icon, the second leaves the
    // field blank, and the suite has one of its own under MIDlet-Icon.
    std::string Manifest() const
    {
        return "Manifest-Version: 1.0\nMIDlet-Name: " + name + "\nMIDlet-Vendor: " + vendor +
               "\nMIDlet-Version: 1.0.0\nMIDlet-1: Play, /icons/play.png, game.Play\nMIDlet-2: Chat, , game.Chat\n"
               "MIDlet-Icon: /icons/suite.png\nMicroEdition-Configuration: CLDC-1.1\n"
               "MicroEdition-Profile: MIDP-2.0\n";
    }
    Bytes Jar() const
    {
        return tools::romimage::StoredZip({{"META-INF/MANIFEST.MF", Manifest()},
                                           {"game/Play.class", std::string(500, 'p')},
                                           {"icons/play.png", "PLAY-ICON"},
                                           {"icons/suite.png", "SUITE-ICON-BYTES"}});
    }
    // The size comes from the caller instead of from Jar(), so that a test can describe other
    // bytes, such as text that is no archive, with a size that still fits them.
    std::string Jad(size_t jarSize) const
    {
        return "MIDlet-Name: " + name + "\nMIDlet-Vendor: " + vendor +
               "\nMIDlet-Version: 1.0.0\nMIDlet-Jar-URL: game.jar\nMIDlet-Jar-Size: " + std::to_string(jarSize) +
               "\n" + jadExtra;
    }
    // The descriptor signed by the test authority's leaf, with its chain.
    std::string SignedJad(const Bytes& jar) const
    {
        std::string jad = Jad(jar.size());
        // Numbers the chain from the signer upwards: the leaf becomes MIDlet-Certificate-1-1 and
        // the intermediate 1-2. The root is not sent; SetUp installs it as the known root the
        // chain must reach.
        int n = 1;
        for (const char* cert : {"leaf", "inter"})
            jad += "MIDlet-Certificate-1-" + std::to_string(n++) + ": " + test_pki::Base64(test_pki::Der(cert)) +
                   "\n";
        // The signature covers the JAR's bytes and not the descriptor, so the jar passed here must
        // be final. One changed afterwards keeps a well-formed descriptor but no longer matches
        // it.
        return jad + "MIDlet-Jar-RSA-SHA1: " + test_pki::Base64(test_pki::Sign("leaf", jar)) + "\n";
    }
};

// The last call of each callback as "kind,step,data".
std::string g_lastCheck;
// Kept at namespace level because the callbacks get no pointer of the caller's through which they
// could reach the fixture. CheckAndInstall empties both texts before each run.
std::string g_lastInstall;
std::vector<std::string> g_deleteNotified;

int OnCheck(int kind, int step, intptr_t data)
{
    // For kind 6 with step 6 the data is replaced by a fixed word, so tests can compare the whole
    // text with "6,6,block" whatever value was handed over. Other outcomes keep their number, as
    // in "-1,906,0".
    g_lastCheck = std::to_string(kind) + "," + std::to_string(step) + "," +
                  (kind == 6 && step == 6 ? "block" : std::to_string(data));
    return 1;
}

int OnInstall(int kind, int step, intptr_t data)
{
    // The data stays a number here because Install reads the new suite's id out of it: "10,10,3"
    // means id 3.
    g_lastInstall = std::to_string(kind) + "," + std::to_string(step) + "," + std::to_string(data);
    return 1;
}

void OnDeleteNotify(const char* url, void*)
{
    g_deleteNotified.push_back(url);
}

OVMS_OtaSource FileSource(const std::string& name)
{
    OVMS_OtaSource source{};
    source.kind = OVMS_OTA_FILE;
    // Copies at most one byte less than the field holds. As the structure starts zeroed, the name
    // stays terminated, and a longer one is cut without notice.
    std::strncpy(source.name, name.c_str(), sizeof source.name - 1);
    return source;
}

using Snapshot = std::map<std::string, std::string>;

// Each test starts with the policy and root set up here. Install gives it a suite id to work on,
// and Storage gives a comparable picture of everything kept, so a test can show what an operation
// changed and what it left alone.
class ManagerStorage : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        // The device's policy, and a certificate table that puts chains
        // under the test root into the trusted third-party domain.
        ovc_test::RomFiles rom = tools::romimage::SecurityPolicyFiles();
        // The tab-separated fields are the domain id, its name and the certificate subject. A
        // chain ending at the test root therefore gives domain 1, which DomainIdToName reports as
        // "third party".
        rom["midlet/permission/CertificateTable.txt"] = ovc_test::ToBytes("1\tthird party\tCN=Test Root\n");
        ClearDomainInfoList();
        // The ROM file is closed before its image is replaced and opened again afterwards, so that
        // what follows reads the new policy and not the one the base class started with.
        kjava_fs_romExtFile_fini();
        InstallRomImage(rom);
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
        test_pki::InstallRoot("root");
        ovms_ota_resetContext();
        g_deleteNotified.clear();
    }
    void TearDown() override
    {
        // Undone before the base class takes the storage down, so that neither a half-finished
        // install nor this fixture's certificate table reaches the next test.
        ovms_ota_resetContext();
        ClearDomainInfoList();
        StartedStorageTest::TearDown();
    }

    // Checks the descriptor, then installs the pair from files of the
    // storage folder; the last callbacks of both steps.
    std::pair<std::string, std::string> CheckAndInstall(const std::string& jad, const Bytes& jar)
    {
        WriteStorageFile("in.jad", ovc_test::ToBytes(jad));
        WriteStorageFile("in.jar", jar);
        // Without this, a run that makes no callback would show the text of the run before. An
        // empty install text in the result thus means that the install was not reached.
        g_lastCheck.clear();
        g_lastInstall.clear();
        const OVMS_OtaSource jadSource = FileSource("in.jad");
        const OVMS_OtaSource jarSource = FileSource("in.jar");
        // The return value is 0 even for a descriptor that is refused; the verdict arrives only
        // through the callback. With file sources it has arrived by the time the call returns, so
        // no wait is needed.
        EXPECT_EQ(ovms_ota_checkJAD(&jadSource, "http://host/apps/game.jad", block_.data(), OnCheck), 0);
        if (g_lastCheck == "6,6,block") {
            EXPECT_EQ(ovms_ota_install(0, &jadSource, 0, &jarSource, 0, OnInstall, OnDeleteNotify, 0, nullptr), 0);
        }
        return {g_lastCheck, g_lastInstall};
    }
    // Returns the new suite's id, or -1 after recording a failure. It cannot use ASSERT, which
    // needs a function returning void, so callers that go on to use the id check it themselves.
    int Install(const Suite& suite, bool signed_ = false)
    {
        const Bytes jar = suite.Jar();
        auto [check, install] = CheckAndInstall(signed_ ? suite.SignedJad(jar) : suite.Jad(jar.size()), jar);
        EXPECT_EQ(check, "6,6,block");
        EXPECT_EQ(install.rfind("10,10,", 0), 0u) << install;
        // The prefix "10,10," is six characters long, so the text from position 6 on is the id:
        // "10,10,12" gives 12.
        return install.rfind("10,10,", 0) == 0 ? std::stoi(install.substr(6)) : -1;
    }

    // The storage folder's files (but the install's input files), the
    // records of the push file and the push registry.
    Snapshot Storage() const
    {
        Snapshot out;
        const std::filesystem::path storage = StorageFile("");
        for (const auto& e : std::filesystem::recursive_directory_iterator(storage)) {
            const std::string name = e.path().lexically_relative(storage).generic_string();
            // The push file is left out because its records are listed below through the query.
            // The in.* files are left out because CheckAndInstall rewrites them each time, which
            // would make any two pictures differ.
            if (name == "push_conn.dat" || name.rfind("in.", 0) == 0 || e.is_directory())
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            out[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        // The first call, without a buffer, only counts; the second fills the records. The extra
        // element keeps the buffer valid for a count of 0, and a negative count is treated as 0,
        // so that the loop below does not run.
        const int count = ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, nullptr);
        std::vector<OVMS_PushConnection> records(static_cast<size_t>(std::max(count, 0)) + 1);
        ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, records.data());
        for (int i = 0; i < count; ++i)
            out["<push " + std::to_string(records[i].port) + ">"] = std::to_string(records[i].suiteId);
        // The UTF-16 text is narrowed unit by unit, which is right only for ASCII names and ports
        // such as the tests use.
        std::vector<PushRegistry::PushConnectionRecord> registered;
        PushRegistry::EnumerateConnections(registered);
        for (const auto& r : registered)
            out["<registry " + std::string(r.port.begin(), r.port.end()) + ">"] = std::string(r.suite.begin(),
                                                                                              r.suite.end());
        // The key holds the suite's name alone, without vendor or class, so two alarms of suites
        // with the same name would show as one entry, the later replacing the earlier.
        std::vector<PushRegistry::PushAlarmRecord> alarms;
        PushRegistry::EnumerateAlarms(alarms);
        for (const auto& a : alarms)
            out["<alarm " + std::string(a.suite.begin(), a.suite.end()) + ">"] = std::to_string(a.time);
        return out;
    }

    // Writes the alarm straight into the registry under a name such as "Alpha##Firm##game.Play",
    // with no MIDlet running. A failed write ends only this helper, and the calling test goes on.
    static void SetAlarm(const std::u16string& suite, const std::u16string& vendor,
                         const std::u16string& midletClass)
    {
        const BYTE time[8] = {1, 2, 3, 4, 5, 6, 0, 0};
        ASSERT_TRUE(RegUtil::SetBinary(HKEY_CURRENT_USER, MOLTRA_PUSH_ALARM_KEY,
                                       suite + u"##" + vendor + u"##" + midletClass, time, sizeof time, true));
    }

    std::vector<uint8_t> block_ = std::vector<uint8_t>(OVMS_OTA_BLOCK_SIZE);
};

TEST_F(ManagerStorage, ALocalPairIsCheckedAndInstalledAtOnceAndItsResourcesAreFoundByName)
{
    const Suite suite;
    const int id = Install(suite);
    ASSERT_GE(id, 0);
    EXPECT_EQ(ovms_lastError, OVMS_OTA_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(block_.data() + OVMS_OTA_NAME), "Game");
    OVMS_SuiteInfo info{};
    ASSERT_EQ(ovms_getSuiteInfo(id, &info), 0);
    EXPECT_STREQ(info.vendor, "Firm");
    EXPECT_EQ(info.midletCount, 2);
    EXPECT_EQ(info.domainId, 0);
    // Only install commands run the install core.
    VmControlCommand other{};
    other.command = VM_CMD_STOP;
    // The 5 is an arbitrary marker: a command that is not an install, or none at all, hands the
    // first argument back unchanged.
    EXPECT_EQ(ovms_ota_dispatchSync(5, &other), 5);
    EXPECT_EQ(ovms_ota_dispatchSync(5, nullptr), 5);

    // Icons: the suite's (0), the first MIDlet's; the second has none.
    struct IconCase {
        int midlet;
        std::string bytes;  // empty: none
        int error;
    } icons[] = {{0, "SUITE-ICON-BYTES", 0}, {1, "PLAY-ICON", 0}, {2, "", OVMS_ERR_IO}, {-1, "", 2}};
    for (const IconCase& c : icons) {
        SCOPED_TRACE(c.midlet);
        // Reset for each case, so that an error left by the case before cannot satisfy the check
        // below. The error compared is the one standing after the second of the two calls.
        ovms_lastError = 0;
        const int size = ovms_getMidletIconSize(id, c.midlet);
        char buffer[64] = {};
        const int read = ovms_getMidletIcon(id, c.midlet, buffer, sizeof buffer);
        if (c.bytes.empty()) {
            EXPECT_EQ(size, -1);
            EXPECT_EQ(read, -1);
            EXPECT_EQ(ovms_lastError, c.error);
        } else {
            EXPECT_EQ(size, static_cast<int>(c.bytes.size()));
            // A failed read gives -1, which would become a huge length once cast to size_t;
            // bounding it at 0 turns it into a plain mismatch.
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(read, 0))), c.bytes);
        }
    }
    EXPECT_EQ(ovms_getMidletIconSize(id + 7, 0), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
    // Four bytes against the 16 of the suite's icon: the call must refuse rather than hand over a
    // cut-off icon.
    char small[4];
    EXPECT_EQ(ovms_getMidletIcon(id, 0, small, sizeof small), -1) << "a buffer too small is no icon";

    EXPECT_EQ(ovms_raw_getEntryIdByName(id, "META-INF/MANIFEST.MF"), 0);
    // Names are found with a leading slash, as a MIDlet writes them, or without one, as the
    // archive stores them.
    EXPECT_EQ(ovms_raw_getEntryIdByName(id, "/icons/play.png"), 3);
    EXPECT_EQ(ovms_raw_getEntryIdByName(id, "/icons/none.png"), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    {
        // The scope ends this capture before the next one starts. The text matters: a suite
        // without a resource file reports "could not open", a damaged file "could not read".
        utils_test::TraceCapture trace;
        EXPECT_EQ(ovms_raw_getEntryIdByName(id + 7, "/icons/play.png"), -1);
        EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
        EXPECT_NE(utils_test::Narrow(trace.All())
                      .find("could not open raw file for midlet suite " + std::to_string(id + 7)),
                  std::string::npos);
    }
    // A resource file cut short inside its records cannot be read.
    Bytes raw = ReadStorageFile(std::to_string(id) + ".raw");
    raw.resize(300);
    WriteStorageFile(std::to_string(id) + ".raw", raw);
    {
        utils_test::TraceCapture trace;
        EXPECT_EQ(ovms_raw_getEntryIdByName(id, "/icons/play.png"), -1);
        // A name that is simply missing gives the same error code, so only the trace shows that
        // the file itself was unreadable. The same name was found while the file was whole.
        EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
        EXPECT_NE(
            utils_test::Narrow(trace.All()).find("could not read raw file for midlet suite " + std::to_string(id)),
            std::string::npos);
    }
}

TEST_F(ManagerStorage, ABadPairGetsTheInstallCoresStatusAndLeavesTheStorage)
{
    // A suite is installed first, so that the pictures compared below have contents that a failed
    // install could damage.
    Install(Suite{});
    Suite other;
    other.name = "Other";
    const Bytes jar = other.Jar();
    Bytes tampered = jar;
    // Flips a single bit and keeps the length, so the declared JAR size still fits and the
    // signature is what fails.
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string garbage = "not an archive at all, only text";
    struct Case {
        const char* what;
        std::string jad;
        // The size declared for the garbage is its true one, so it passes the descriptor check and
        // is refused only by the install, with 907. The text that is no descriptor stops at the
        // check, which leaves its install text empty.
        Bytes jar;
        std::string check;
        std::string install;
    } cases[] = {
        {"not a descriptor", "no colon here\n", jar, "-1,906,0", ""},
        {"not a JAR", other.Jad(garbage.size()), Bytes(garbage.begin(), garbage.end()), "6,6,block", "-1,907,-1"},
        {"signature over other bytes", other.SignedJad(jar), tampered, "6,6,block", "-1,909,-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so that anything left behind is blamed on the case that left
        // it.
        const Snapshot before = Storage();
        EXPECT_EQ(CheckAndInstall(c.jad, c.jar), std::make_pair(c.check, c.install));
        EXPECT_EQ(Storage(), before);
        EXPECT_EQ(ovms_findSuite("Other", "Firm"), -1);
    }
}

TEST_F(ManagerStorage, DeletingASuiteRemovesAllItHasAndNothingOfTheOthers)
{
    Suite a;
    a.name = "Alpha";
    // The two suites differ in port as well as in name, because Storage keys the push entries by
    // port and equal ports would fall together.
    a.jadExtra = "MIDlet-Push-1: sms://:5000, game.Chat, *\n";
    Suite b;
    b.name = "Beta";
    b.jadExtra = "MIDlet-Push-1: sms://:5001, game.Chat, *\n";
    const int idA = Install(a);
    const int idB = Install(b);
    ASSERT_GE(idA, 0);
    ASSERT_GE(idB, 0);
    SetAlarm(u"Alpha", u"Firm", u"game.Play");
    SetAlarm(u"Beta", u"Firm", u"game.Play");
    // Record files are written by hand, since no MIDlet runs here to create them. Beta's shows
    // that the deletion goes by the id and does not sweep up every record file.
    WriteStorageFile(std::to_string(idA) + ".rs1", ovc_test::ToBytes("records of Alpha"));
    WriteStorageFile(std::to_string(idB) + ".rs1", ovc_test::ToBytes("records of Beta"));

    Snapshot before = Storage();
    // Makes sure there is a registration and an alarm to remove; otherwise their absence
    // afterwards would prove nothing.
    ASSERT_EQ(before.count("<registry 5000>"), 1u);
    ASSERT_EQ(before.count("<alarm Alpha>"), 1u);
    EXPECT_EQ(ovms_deleteSuite(idA), 0);

    // What remains is what Beta had, byte for byte; the index changed.
    Snapshot expected;
    for (const auto& [name, bytes] : before) {
        // The dot belongs to the prefix: with id 1, "1." matches "1.raw" but not "10.raw", which
        // would be another suite's file.
        const bool alpha = name.rfind(std::to_string(idA) + ".", 0) == 0 || name == "<push 5000>" ||
                           name == "<registry 5000>" || name == "<alarm Alpha>";
        if (!alpha && name != "suites.idx")
            expected[name] = bytes;
    }
    Snapshot after = Storage();
    after.erase("suites.idx");
    EXPECT_EQ(after, expected);
    // The index on disk no longer holds Alpha.
    ovms_fini();
    // Started again so that the answers come from the index on disk and not from what the manager
    // still held in memory.
    ASSERT_EQ(ovms_init(), 0);
    OVMS_SuiteInfo info{};
    EXPECT_NE(ovms_getSuiteInfo(idA, &info), 0);
    ASSERT_EQ(ovms_getSuiteInfo(idB, &info), 0);
    EXPECT_STREQ(info.name, "Beta");
    // If the count itself fails, the expression gives 0, which is not the expected -1, so an
    // unreadable index cannot pass for one without Alpha.
    EXPECT_EQ(ovms_getSuiteCount(-1) >= 0 ? ovms_findSuite("Alpha", "Firm") : 0, -1);
}

TEST_F(ManagerStorage, PushRegistrationsOfASuiteGoWhateverTheirScheme)
{
    // Registered directly, with no suite installed: the removal works from name and vendor alone,
    // and both must match.
    ASSERT_EQ(PushRegistry::Register(u"sms", u"6000", u"*", u"Alpha", u"Firm", u"game.Play"), S_OK);
    ASSERT_EQ(PushRegistry::Register(u"sms", u"6001", u"*", u"Alpha", u"Other firm", u"game.Play"), S_OK);
    SetAlarm(u"Alpha", u"Firm", u"game.Chat");
    EXPECT_TRUE(PushRegistry_UnregisterSuite("Alpha", "Firm"));
    const Snapshot left = Storage();
    EXPECT_EQ(left.count("<registry 6000>"), 0u);
    EXPECT_EQ(left.count("<registry 6001>"), 1u) << "same name, other vendor";
    EXPECT_EQ(left.count("<alarm Alpha>"), 0u);
    EXPECT_TRUE(PushRegistry_UnregisterSuite("Nobody", "Firm")) << "nothing to remove is no failure";
}

TEST_F(ManagerStorage, PermissionGroupsAreReadAndWrittenWithTheRestrictionTable)
{
    constexpr int kNetwork = 0;
    constexpr int kAutoStart = 4;
    constexpr DWORD B = tools::romimage::kModeBlanket;
    constexpr DWORD S = tools::romimage::kModeSession;
    const Suite suite;
    // Signed, because the group values expected below are those of the trusted third-party domain.
    const int id = Install(suite, true);
    ASSERT_GE(id, 0);
    OVMS_SuiteInfo info{};
    ASSERT_EQ(ovms_getSuiteInfo(id, &info), 0);
    ASSERT_EQ(info.domainId, tools::romimage::kDomainTrustedThirdParty);
    EXPECT_STREQ(DomainIdToName(info.domainId), "third party");
    // An id that the table does not hold falls back to the untrusted name.
    EXPECT_STREQ(DomainIdToName(77), "untrusted");

    EXPECT_EQ(ovms_pcs_getGroupCountOfSuite(id), 9);
    OvmsGroupValue value{};
    ASSERT_EQ(ovms_pcs_getGroupValue(id, kNetwork, &value), 0);
    EXPECT_STREQ(value.groupName, "Network access");
    EXPECT_EQ(value.groupIndex, 0u);
    EXPECT_EQ(value.currentMode, S);
    EXPECT_EQ(value.allowedModes, 0xfu);

    // Network access always, then automatic start always: the table forbids
    // the pair, and the refused change writes nothing.
    ASSERT_EQ(ovms_pcs_setGroupValue(id, kNetwork, B), 0);
    // Read after the first, accepted change, so that the comparison below shows the refused one
    // wrote nothing while the accepted one stays.
    const Bytes settings = ReadStorageFile(std::to_string(id) + ".mss");
    EXPECT_EQ(ovms_pcs_setGroupValue(id, kAutoStart, B), -3);
    EXPECT_STREQ(ovms_pcs_getErrorText(), "Restriction for group 4 and 0.");
    EXPECT_EQ(ReadStorageFile(std::to_string(id) + ".mss"), settings);
    // Session mode for automatic start is allowed beside blanket network access. The bits 0x30 are
    // not kept: the group reads back as plain session mode.
    ASSERT_EQ(ovms_pcs_setGroupValue(id, kAutoStart, S | 0x30), 0);
    ASSERT_EQ(ovms_pcs_getGroupValue(id, kAutoStart, &value), 0);
    EXPECT_EQ(value.currentMode, S);
    // Changing one group must leave the mode of the other as it was set.
    ASSERT_EQ(ovms_pcs_getGroupValue(id, kNetwork, &value), 0);
    EXPECT_EQ(value.currentMode, B);

    struct Bad {
        const char* what;
        int suite;
        // There are nine groups, numbered 0 to 8, so 9 is the first past the end. Reading and
        // writing must refuse a bad suite or group with the same result and text.
        int group;
        int result;
        const char* text;
    } bad[] = {
        {"no such suite", id + 7, 0, -2, "Corrupt MIDlet suite."},
        {"no such group", id, 9, -1, "Failed to retrieve group information."},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ovms_pcs_getGroupValue(c.suite, c.group, &value), c.result);
        EXPECT_STREQ(ovms_pcs_getErrorText(), c.text);
        EXPECT_EQ(ovms_pcs_setGroupValue(c.suite, c.group, S), c.result);
        EXPECT_STREQ(ovms_pcs_getErrorText(), c.text);
    }
    EXPECT_EQ(ovms_pcs_getGroupCountOfSuite(id + 7), -2);
}

TEST_F(ManagerStorage, CertificatesOfADescriptorChooseItsDomain)
{
    const Suite suite;
    const Bytes jar = suite.Jar();
    struct Case {
        const char* what;
        std::string jad;
        int result;
        int domain;
        int status;
    } cases[] = {
        {"unsigned", suite.Jad(jar.size()), 0, 0, OVMS_OTA_SUCCESS},
        {"chain to the test root", suite.SignedJad(jar), 0, 1, OVMS_OTA_SUCCESS},
        {"chain to no known root",
         suite.Jad(jar.size()) + "MIDlet-Certificate-1-1: " + test_pki::Base64(test_pki::Der("stranger_leaf")) +
             "\nMIDlet-Certificate-1-2: " + test_pki::Base64(test_pki::Der("stranger")) + "\n",
         1, 0, OVMS_OTA_AUTHENTICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to values that no case expects, so the call has to write both, even where the
        // right answer is 0.
        int domain = -1;
        DWORD flags = 0;
        int status = -1;
        EXPECT_EQ(CheckJadCertificates(c.jad.data(), static_cast<DWORD>(c.jad.size()), &domain, &flags, &status),
                  c.result);
        EXPECT_EQ(domain, c.domain);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace

namespace {

// A device as the device tool makes it, with the programs and no suite;
// the demo suite is installed through the manager's entry points and then
// run by the real Moltra_VM.
class InstalledSuiteCrossProcess : public ovc_test::StorageTest {
protected:
    void SetUp() override
    {
        // The demo suite in ROM gives the device its suite list.
        std::string error;
        // The device has to exist before the base class sets up on it. That base does not start
        // the manager, so the ROM file and the manager are opened by hand below.
        ASSERT_TRUE(device_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        StorageTest::SetUp();
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
        ASSERT_EQ(ovms_init(), 0);
        ovms_ota_resetContext();
    }
    void TearDown() override
    {
        // Null when the test ended before the launch. A running VM has to go first, as it holds
        // the storage open: it is asked through its window, given a bounded time, then terminated,
        // so that it cannot outlive the test.
        if (vm_ != nullptr) {
            if (HWND window = FindWindowW(u"Moltra_VM", nullptr))
                PostMessageW(window, VM_CMD_KILL_VM_PROCESS, 0, 0);
            if (WaitForSingleObject(vm_, static_cast<DWORD>(test_support::kWaitBound.count())) != WAIT_OBJECT_0)
                TerminateProcess(vm_, 1);
            CloseHandle(vm_);
        }
        ovms_ota_resetContext();
        StorageTest::TearDown();
    }

    static LRESULT VmState()
    {
        HWND vm = FindWindowW(u"Moltra_VM", nullptr);
        // Gives -1 while the VM has no window yet, so a poll can begin right after the launch.
        return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : -1;
    }

    // Owned by the fixture once the launch has succeeded; TearDown waits on it and closes it.
    HANDLE vm_ = nullptr;
};

TEST_F(InstalledSuiteCrossProcess, AnInstalledSuiteRunsInTheVm)
{
    // The demo's MIDlet in a suite of its own.
    const std::string manifest =
        "Manifest-Version: 1.0\nMIDlet-Name: Hello Again\nMIDlet-Vendor: Test\nMIDlet-Version: 1.0\n"
        "MIDlet-1: Hello, , demo.Hello\nMicroEdition-Profile: MIDP-2.0\nMicroEdition-Configuration: CLDC-1.1\n";
    const std::vector<uint8_t> jar = tools::romimage::StoredZip(
        {{"META-INF/MANIFEST.MF", manifest},
         {"demo/Hello.class", "\xCA\xFE\xBA\xBE"},
         {tools::device::kDemoPngEntry, tools::device::DemoPng()},
         {tools::device::kDemoJpegEntry, tools::device::DemoJpeg()}});
    const std::string jad =
        "MIDlet-Name: Hello Again\nMIDlet-Vendor: Test\nMIDlet-Version: 1.0\n"
        "MIDlet-Jar-URL: hello.jar\nMIDlet-Jar-Size: " +
        std::to_string(jar.size()) + "\nMIDlet-1: Hello, , demo.Hello\n";
    WriteStorageFile("in.jad", ovc_test::ToBytes(jad));
    WriteStorageFile("in.jar", jar);
    const OVMS_OtaSource jadSource = FileSource("in.jad");
    const OVMS_OtaSource jarSource = FileSource("in.jar");
    std::vector<uint8_t> block(OVMS_OTA_BLOCK_SIZE);
    g_lastCheck.clear();
    g_lastInstall.clear();
    // Each step is asserted here, since a launch without an installed suite would only run into
    // the wait's time limit.
    ASSERT_EQ(ovms_ota_checkJAD(&jadSource, "file:///in.jad", block.data(), OnCheck), 0);
    ASSERT_EQ(g_lastCheck, "6,6,block");
    ASSERT_EQ(ovms_ota_install(0, &jadSource, 0, &jarSource, 0, OnInstall, OnDeleteNotify, 0, nullptr), 0);
    ASSERT_EQ(g_lastInstall.rfind("10,10,", 0), 0u) << g_lastInstall;
    const std::string id = g_lastInstall.substr(6);
    // The VM program opens the storage itself.
    ovms_fini();
    ovfs_fini();
    kjava_fs_romExtFile_fini();

    // Names the suite and the MIDlet: for id 3 the line is "-R 3_0". It is a local string because
    // CreateProcessW may write to the command line it is given, so a literal would not do.
    std::u16string line = u"-R " + std::u16string(id.begin(), id.end()) + u"_0";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &pi));
    // Only the process handle is needed later, and the thread's would leak if kept.
    CloseHandle(pi.hThread);
    vm_ = pi.hProcess;
    // CreateProcessW returns before the VM has opened its storage or made its window, so the state
    // is polled until it runs or the time is up.
    EXPECT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
}

}  // namespace
