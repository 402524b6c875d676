/*
 * Runs descriptor checks, JAR checks and installs on suites built in memory and compares their
 * callbacks and the storage they leave. A Suite renders manifest, JAR and descriptor; Prepare puts
 * them into the install context, whose callbacks fill g_calls, and Install returns the last call,
 * such as "10,10,0" for suite 0 or "-1,902,-1" after a cancel. Failure tests compare Snapshots
 * taken before and after. Signed cases first swap in a ROM image that ties the test root to domain
 * 1. The final test restarts the storage from copies taken after each commit step.
 */
#include "ovms_ota.h"

#include "jar_builder.h"
#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovmm.h"
#include "ovms_commit_journal.h"
#include "ovms_internal.h"
#include "ovms_pcs.h"
#include "ovms_push.h"
#include "protection_domain.h"
#include "push_registry_fake.h"
#include "test_pki.h"
#include "vm_control_command.h"

#include "core/device_root.h"
#include "core/fault.h"
#include "utils/reg_util.h"

#include <kjava_fs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::JarBytes;
using ovc_test::JarCompression;

// ---- Permission tables of the test ROM image -----------------------------------------

void Put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}

// Writes the lowest byte first whatever the host's order: 0x2 becomes 02 00 00 00.
void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One count byte, then a zero-padded 256-byte field for each name, so two domains take 513 bytes.
// A name has to stay below 256 bytes to keep a terminator. The place in the list is the domain id
// that the tests check.
Bytes DomainIndex(const std::vector<std::string>& names)
{
    Bytes b;
    Put8(b, static_cast<int>(names.size()));
    for (const auto& name : names) {
        Bytes field(256, 0);
        std::memcpy(field.data(), name.data(), name.size());
        b.insert(b.end(), field.begin(), field.end());
    }
    return b;
}

// The two words in which the groups of the test tables differ. defaultWord is what the settings of
// an installed suite show: the unsigned install reads back 0x2, 0x0 and 0x8 from the three groups
// of domain 0.
struct Group {
    DWORD defaultWord;
    DWORD allowed;
};

// Permission p is named by text p and belongs to group groups[p].
Bytes Adi(const std::vector<int>& groupOfPermission, const std::vector<Group>& groups)
{
    // Four header bytes, 5 bytes for each permission and 24 for each group: three of both make 4 +
    // 15 + 72 = 91 bytes. The two counts are single bytes, so neither may exceed 255.
    Bytes b;
    Put8(b, static_cast<int>(groupOfPermission.size()));
    Put8(b, static_cast<int>(groups.size()));
    Put8(b, 0);
    Put8(b, 0);
    for (size_t p = 0; p < groupOfPermission.size(); ++p) {
        Put32(b, static_cast<DWORD>(p));
        Put8(b, groupOfPermission[p]);
    }
    for (const Group& g : groups) {
        Put32(b, 0);
        Put32(b, g.defaultWord);
        Put32(b, g.allowed);
        for (int i = 0; i < 3; ++i)
            Put32(b, 0);
    }
    return b;
}

Bytes Texts(const std::vector<std::string>& texts)
{
    Bytes b;
    Put32(b, static_cast<DWORD>(texts.size()));
    // Offsets count from the end of the leading count word, so the first one equals the size of
    // the offset table. With the three permission names it is 12, and the second is 12 + 4 + 36 =
    // 52, since the http name has 36 characters and a 4-byte length before it.
    DWORD offset = 4 * static_cast<DWORD>(texts.size());
    for (const auto& t : texts) {
        Put32(b, offset);
        offset += 4 + static_cast<DWORD>(t.size());
    }
    for (const auto& t : texts) {
        Put32(b, static_cast<DWORD>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// PermissionRom passes these to Texts in this order, which makes them texts 0, 1 and 2 and so
// permissions 0, 1 and 2 of both domains.
const char kHttp[] = "javax.microedition.io.Connector.http";
const char kSms[] = "javax.microedition.io.Connector.sms";
const char kSend[] = "javax.wireless.messaging.sms.send";

// Domain 0 "untrusted": http (ask, may be allowed), sms (no default mode,
// may be asked), send (denied only). Domain 1 "trusted": the same names,
// everything allowed.
ovc_test::RomFiles PermissionRom()
{
    // Every domain named in the index has a table of the same name here. Each permission has a
    // group to itself, so its words can be chosen without touching the others.
    return {{"midlet/permission/domains.idx", DomainIndex({"untrusted", "trusted"})},
            {"midlet/permission/untrusted.adi", Adi({0, 1, 2}, {{0x2, 0x6}, {0x0, 0x6}, {0x8, 0x8}})},
            {"midlet/permission/trusted.adi", Adi({0, 1, 2}, {{0x1, 0xf}, {0x1, 0xf}, {0x1, 0xf}})},
            {"midlet/permission/resource/en_US.dat", Texts({kHttp, kSms, kSend})}};
}

// ---- Suites made at test time ------------------------------------------------------------

struct Suite {
    // The defaults describe a suite that installs without error; a test changes just the part it
    // is about.
    std::string name = "Game";
    std::string vendor = "Firm";
    std::string version = "1.0.0";
    // Goes after the main attributes, so it can repeat one of them with another value or open a
    // new section with an empty line.
    std::string manifestExtra;  // further manifest lines
    // Must end in a newline when it is not empty, because SignedJad appends the certificate lines
    // straight after it.
    std::string jadExtra;       // further JAD lines
    // When false, the size line is left out so that a test can write a wrong one of its own.
    bool jarSizeInJad = true;

    // Two MIDlets, of which Chat has an empty icon field. The push tests name them by class,
    // game.Play being index 0 and game.Chat index 1.
    std::string Manifest() const
    {
        return "Manifest-Version: 1.0\nMIDlet-Name: " + name + "\nMIDlet-Vendor: " + vendor +
               "\nMIDlet-Version: " + version +
               "\nMIDlet-1: Play, /icons/play.png, game.Play\nMIDlet-2: Chat, , game.Chat\n"
               "MIDlet-Icon: /icons/suite.png\n"
               "MicroEdition-Configuration: CLDC-1.1\nMicroEdition-Profile: MIDP-2.0\n" +
               manifestExtra;
    }
    JarBytes Jar() const
    {
        // The play icon is stored without compression so that its text stands unchanged in the
        // archive; the test of a tampered JAR searches for it there.
        return ovc_test::MakeJar({{"META-INF/MANIFEST.MF", Manifest()},
                                  {"game/Play.class", std::string(3000, 'p')},
                                  {"icons/play.png", "PLAY-ICON", JarCompression::Stored},
                                  {"icons/suite.png", "SUITE-ICON-BYTES"}});
    }
    // Needs the size of the finished JAR, so Jar has to be called first. The JAR URL is relative
    // and gets its host and folder from the descriptor URL that Prepare sets. The description
    // stands in the descriptor alone unless a test adds one to the manifest.
    std::string Jad(size_t jarSize) const
    {
        return "MIDlet-Name: " + name + "\nMIDlet-Vendor: " + vendor + "\nMIDlet-Version: " + version +
               "\nMIDlet-Jar-URL: game.jar\n" +
               (jarSizeInJad ? "MIDlet-Jar-Size: " + std::to_string(jarSize) + "\n" : std::string()) +
               "MIDlet-Description: A game\n" + jadExtra;
    }
};

// Every call of the callbacks as "kind,step,data".
std::vector<std::string> g_calls;
int g_cancelAt = -1;  // index of the progress call that answers 0
std::vector<std::string> g_notified;

int Record(int kind, int step, intptr_t data)
{
    // The index is the place of this call since g_calls was last cleared. The call at g_cancelAt
    // answers 0, the others 1; with g_cancelAt at -1 nothing is cancelled. The data of call 6,6 is
    // no fixed number a test could expect, so the word block is recorded in its place.
    int index = static_cast<int>(g_calls.size());
    g_calls.push_back(std::to_string(kind) + "," + std::to_string(step) + "," +
                      (kind == 6 && step == 6 ? "block" : std::to_string(data)));
    return index == g_cancelAt ? 0 : 1;
}

void Notify(const char* url, void* value)
{
    // Prepare sets the value to null, so a recorded text ending in "with value" would show that
    // something else was passed on.
    g_notified.push_back(std::string(url) + (value ? " with value" : ""));
}

using Snapshot = std::map<std::string, std::string>;

// Starts each test with a running storage, the permission image, an empty push registry and a
// fresh context. The context keeps a pointer to the bytes of block_, so the block must not be
// resized between Prepare and the call that uses it.
class OtaInstall : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        InstallRomImage(PermissionRom());
        // The image file has to be in place before this call opens it by its path.
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
        push_fake::Reset();
        ovms_ota_resetContext();
        g_calls.clear();
        g_notified.clear();
        g_cancelAt = -1;
        // The fill shows which fields a check has written: one left alone reads neither as an
        // empty text nor as zero.
        block_.assign(OVMS_OTA_BLOCK_SIZE, 0xee);
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave a fault armed; it has to go before the
        // rest of the teardown touches the storage. The context is reset as well because it points
        // into this fixture.
        platform::core::ClearFaults();
        ovms_ota_resetContext();
        push_fake::Reset();
        StartedStorageTest::TearDown();
    }

    // Sources in memory (kind 2) unless the test sets them otherwise.
    void Prepare(const std::string& jad, const JarBytes& jar)
    {
        // Tests pass temporaries such as the result of Jad. The copies in the members stay alive
        // for the call that follows, so the context is set up from them.
        jad_ = jad;
        jar_ = jar;
        OVMS_OtaContext* c = ovms_ota_getContext();
        ovc_test::SetMemorySources(c, jad_, jar_, "http://host/apps/game.jad");
        c->attributeBlock = block_.data();
        c->check = Record;
        c->install = Record;
        c->deleteNotify = Notify;
        c->deleteNotifyValue = nullptr;
        // Set anew on every call, so a test has to change keepData, verify or the source kinds
        // after Prepare; a change made before it would be lost.
        c->category = 1;
        c->keepData = 0;
        c->verify = 0;
    }

    // Installs and returns the final callback.
    std::string Install()
    {
        // Clearing here makes g_cancelAt count from the first callback of this install.
        g_calls.clear();
        int blocks = ovmm_getBlockCount();
        ovms_ota_installInternal();
        EXPECT_EQ(ovmm_getBlockCount(), blocks);  // the install frees what it took
        // An install without any callback gives an empty text, which matches no expected result,
        // instead of reading the end of an empty list.
        return g_calls.empty() ? "" : g_calls.back();
    }
    int InstallSuite(const Suite& suite)
    {
        JarBytes jar = suite.Jar();
        Prepare(suite.Jad(jar.size()), jar);
        std::string last = Install();
        // The last call of a success is "10,10," followed by the suite id, so the text from
        // character 6 on is the id.
        EXPECT_EQ(last.rfind("10,10,", 0), 0u) << last;
        return std::stoi(last.substr(6));
    }

    void TrustTestRoot();
    static std::string SignedJad(const Suite& suite, const JarBytes& jar, const std::vector<std::string>& chain,
                                 const std::string& signer);

    std::string Text(int offset) const { return reinterpret_cast<const char*>(block_.data() + offset); }
    // The copy reads the number without asking for an aligned offset.
    int32_t Word(int offset) const
    {
        int32_t v;
        std::memcpy(&v, block_.data() + offset, 4);
        return v;
    }

    // Every file of the storage folder and its folders (path, size and a
    // hash of its bytes), the records of the push file and the push
    // registrations of the registry. The push file itself keeps the bytes
    // of removed records.
    Snapshot Storage() const
    {
        Snapshot out;
        const std::filesystem::path storage = StorageFile("");
        for (const auto& e : std::filesystem::recursive_directory_iterator(storage)) {
            std::string name = e.path().lexically_relative(storage).generic_string();
            if (name == "push_conn.dat")
                continue;
            if (e.is_directory()) {
                out[name] = "folder";
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out[name] = std::to_string(bytes.size()) + " bytes, hash " +
                        std::to_string(std::hash<std::string>{}(bytes));
        }
        // The first query has no output array and yields just the count. A negative answer counts
        // as no records, and the extra element gives the second query a valid pointer even then.
        int count = ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, nullptr);
        std::vector<OVMS_PushConnection> records(static_cast<size_t>(std::max(count, 0)) + 1);
        ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, records.data());
        std::string push;
        for (int i = 0; i < count; ++i)
            push += std::to_string(records[i].suiteId) + "/" + std::to_string(records[i].midletIndex) + "/" +
                    records[i].prefix + std::to_string(records[i].port) + " ";
        // The angle brackets set these two entries apart from the file names. The commit test
        // removes them by exactly these keys.
        out["<push file>"] = push;
        out["<registry>"] = push_fake::Listing();
        return out;
    }

    std::string jad_;
    JarBytes jar_;
    Bytes block_;
};

std::string Join(const std::vector<std::string>& calls)
{
    std::string out;
    for (const std::string& c : calls)
        out += (out.empty() ? "" : " ") + c;
    return out;
}

// One successful install followed through index, MIDlet table, resource file, settings, JAR and
// push registration. The unknown permission is merely optional and does not stop it; the same kind
// of name among the required ones is refused in the test of failed installs.
TEST_F(OtaInstall, InstallsAnUnsignedSuiteIntoEveryFile)
{
    Suite suite;
    suite.jadExtra = "MIDlet-Push-1: sms://:5000, game.Chat, *\nMIDlet-Permissions: " + std::string(kHttp) +
                     "\nMIDlet-Permissions-Opt: " + kSms + ", no.such.permission\n";
    JarBytes jar = suite.Jar();
    Prepare(suite.Jad(jar.size()), jar);
    EXPECT_EQ(Install(), "10,10,0");
    // The data stays -1 until the last call, which carries the new id. Step 9 comes twice, at
    // indexes 9 and 10, and the test of cancelled installs counts on these places.
    EXPECT_EQ(Join(g_calls),
              "10,0,-1 10,1,-1 10,2,-1 10,3,-1 10,4,-1 10,5,-1 10,6,-1 10,7,-1 10,8,-1 10,9,-1 10,9,-1 10,10,0");
    EXPECT_EQ(ovms_lastError, OVMS_OTA_SUCCESS);

    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(0, &info), 0);
    EXPECT_STREQ(info.name, "Game");
    EXPECT_STREQ(info.vendor, "Firm");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.folder, "gfs://java/");
    EXPECT_EQ(info.domainId, 0);
    EXPECT_EQ(info.category, 1);
    EXPECT_EQ(info.jarSize, jar.size());
    EXPECT_EQ(info.midletCount, 2);

    ASSERT_EQ(ovms_jdx_init(0), 0);
    OVMS_JdxHeader header;
    ASSERT_EQ(ovms_jdx_readHeader(&header), 0);
    EXPECT_STREQ(header.jarPath, "gfs://java/0.jar");
    EXPECT_STREQ(header.jadUrl, "http://host/apps/game.jad");
    // Compares four characters by length, so the field need not end with a terminator.
    EXPECT_EQ(std::string(header.text, 4), "Unkn");
    EXPECT_EQ(header.descriptorSize, jad_.size());
    EXPECT_EQ(header.jarSize, jar.size());
    EXPECT_EQ(header.midletCount, 2u);
    // Folds the three parts into one number: 1.0.0 gives 1 * 10000 + 0 + 0, and 1.2.3 would give
    // 10203.
    EXPECT_EQ(header.versionMajor * 10000 + header.versionMinor * 100 + header.versionMicro, 10000u);
    OVMS_MidletInfo midlet;
    ASSERT_EQ(ovms_jdx_readMidlet(1, &midlet), 0);
    EXPECT_STREQ(midlet.name, "Chat");
    // The manifest has a blank between the commas, which must be trimmed to an empty icon.
    EXPECT_STREQ(midlet.icon, "");
    EXPECT_STREQ(midlet.className, "game.Chat");
    ASSERT_EQ(ovms_jdx_readMidlet(0, &midlet), 0);
    EXPECT_STREQ(midlet.icon, "/icons/play.png");
    ovms_jdx_fini(0);

    // Resource file: manifest, descriptor, suite icon, MIDlet icon.
    auto entry = [](int index) {
        // A size of zero or below gives an empty text without asking for the content.
        int size = ovms_raw_getEntrySize(0, index);
        std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (size > 0) {
            EXPECT_EQ(ovms_raw_getEntryContent(0, index, out.data(), size), 0);
        }
        return out;
    };
    EXPECT_EQ(entry(0), suite.Manifest());
    EXPECT_EQ(entry(1), jad_);
    EXPECT_EQ(entry(2), "SUITE-ICON-BYTES");
    EXPECT_EQ(entry(3), "PLAY-ICON");

    // Security settings: domain 0, group defaults; a requested permission
    // keeps its default, one not requested gets none added in domain 0.
    ASSERT_EQ(ovms_mss_init(0), 0);
    int domain = -1, count = -1;
    ASSERT_EQ(ovms_mss_getDomain(&domain, &count), 0);
    EXPECT_EQ(domain, 0);
    // The settings hold a value for every permission of the domain, not just for the two known
    // ones that the descriptor names.
    EXPECT_EQ(count, 3);
    DWORD values[3] = {};
    ASSERT_EQ(ovms_mss_getPermissionValues(values), 0);
    EXPECT_EQ(values[0], 0x2u);
    EXPECT_EQ(values[1], 0x0u);
    EXPECT_EQ(values[2], 0x8u);
    ovms_mss_fini(0);

    EXPECT_EQ(ReadStorageFile("0.jar"), Bytes(jar.begin(), jar.end()));
    EXPECT_EQ(push_fake::Listing(), "5000 * Game Firm game.Chat");
    OVMS_PushConnection push;
    ASSERT_EQ(ovms_push_query(OVMS_PUSH_QUERY_SUITE, 0, 0, nullptr, &push), 1);
    // The push line names game.Chat, which is the second MIDlet.
    EXPECT_EQ(push.midletIndex, 1);

    // Nothing temporary is left behind.
    for (const auto& [name, bytes] : Storage())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Installs the same suite from each mix of sources. The rounds after the first go over the suite
// already there, so the id is taken from the callback.
TEST_F(OtaInstall, SourcesFromFilesAndMemory)
{
    Suite suite;
    JarBytes jar = suite.Jar();
    const std::string jad = suite.Jad(jar.size());
    struct Case {
        const char* what;
        int jadKind;
        int jarKind;
        bool jarFileRemains;
    } cases[] = {
        {"both files", OVMS_OTA_FILE, OVMS_OTA_FILE, true},
        {"JAR moved from memory and file", OVMS_OTA_MEMORY, OVMS_OTA_MEMORY_FILE, false},
        {"JAR only", OVMS_OTA_NONE, OVMS_OTA_MEMORY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written again in each round, since the second case uses up in.jar.
        WriteStorageFile("in.jad", Bytes(jad.begin(), jad.end()));
        WriteStorageFile("in.jar", Bytes(jar.begin(), jar.end()));
        Prepare(jad, jar);
        OVMS_OtaContext* ctx = ovms_ota_getContext();
        ctx->descriptor.kind = c.jadKind;
        std::strcpy(ctx->descriptor.name, "in.jad");
        ctx->jar.kind = c.jarKind;
        std::strcpy(ctx->jar.name, "in.jar");
        std::string last = Install();
        ASSERT_EQ(last.rfind("10,10,", 0), 0u) << last;
        int id = std::stoi(last.substr(6));
        EXPECT_EQ(ReadStorageFile(std::to_string(id) + ".jar"), Bytes(jar.begin(), jar.end()));
        // A JAR given partly as a file is moved into the storage and its source disappears; one
        // given wholly as a file is copied and stays.
        EXPECT_EQ(StorageFileExists("in.jar"), c.jarFileRemains);
        int descriptorEntry = ovms_raw_getEntrySize(id, 1);
        // Without a descriptor the resource file still has entry 1, with size 0.
        EXPECT_EQ(descriptorEntry, c.jadKind == OVMS_OTA_NONE ? 0 : static_cast<int>(jad.size()));
        ovms_jdx_reset();
    }
}

TEST_F(OtaInstall, DescriptorCheckFillsTheAttributeBlock)
{
    Suite suite;
    suite.version = "1.2.3";
    // The MIDlet-1 line differs from the manifest's, which has an icon, so the texts below show
    // which source a check has read. No configuration is given, and its field must come back
    // empty.
    suite.jadExtra =
        "MIDlet-1: Play,,game.Play\nMIDlet-Data-Size: 100\nMIDlet-Install-Notify: http://n/i\n"
        "MicroEdition-Profile: MIDP-2.0\n";
    JarBytes jar = suite.Jar();
    Prepare(suite.Jad(jar.size()), jar);
    EXPECT_EQ(ovms_ota_checkJADInternal(), 1);
    // Six steps without data, then the call that hands over the filled block.
    EXPECT_EQ(Join(g_calls), "6,0,0 6,1,0 6,2,0 6,3,0 6,4,0 6,5,0 6,6,block");
    EXPECT_EQ(ovms_lastError, OVMS_OTA_SUCCESS);
    EXPECT_EQ(Text(OVMS_OTA_NAME), "Game");
    EXPECT_EQ(Text(OVMS_OTA_VERSION), "1.2.3");
    EXPECT_EQ(Text(OVMS_OTA_VENDOR), "Firm");
    EXPECT_EQ(Text(OVMS_OTA_JAR_URL), "http://host/apps/game.jar");
    EXPECT_EQ(Text(OVMS_OTA_JAR_SIZE), std::to_string(jar.size()));
    EXPECT_EQ(Text(OVMS_OTA_MIDLET_1), "Play,,game.Play");
    EXPECT_EQ(Text(OVMS_OTA_PROFILE), "MIDP-2.0");
    EXPECT_EQ(Text(OVMS_OTA_CONFIGURATION), "");
    EXPECT_EQ(Text(OVMS_OTA_INSTALL_NOTIFY), "http://n/i");
    EXPECT_EQ(Text(OVMS_OTA_DESCRIPTION), "A game");
    EXPECT_EQ(Text(OVMS_OTA_DATA_SIZE), "100");
    EXPECT_EQ(Word(OVMS_OTA_SIGNED), 0);
    EXPECT_EQ(Word(OVMS_OTA_INSTALLED), 0);

    // With that version installed, the check compares.
    Suite installed;
    installed.version = "1.2.3";
    InstallSuite(installed);
    struct Case {
        const char* version;
        // Tells how the installed 1.2.3 compares with the offered version: -1 when the installed
        // one is older. Parts compare as numbers, so 1.10.0 is newer than 1.2.3, and a missing
        // part counts as zero, so 1.2 is older.
        int relation;
    } cases[] = {{"1.10.0", -1}, {"1.2.3", 0}, {"0.9.9", 1}, {"1.2.4", -1}, {"1.2", 1}};
    for (const Case& c : cases) {
        suite.version = c.version;
        Prepare(suite.Jad(jar.size()), jar);
        g_calls.clear();
        EXPECT_EQ(ovms_ota_checkJADInternal(), 1) << c.version;
        EXPECT_EQ(Word(OVMS_OTA_INSTALLED), 1);
        EXPECT_EQ(Word(OVMS_OTA_VERSION_RELATION), c.relation) << c.version;
        EXPECT_EQ(Word(OVMS_OTA_SAME_TRUST), 1);
        EXPECT_EQ(Text(OVMS_OTA_NEW_VERSION), c.version);
        EXPECT_EQ(Text(OVMS_OTA_OLD_VERSION), "1.2.3");
    }

    // The JAR check reads the same from the manifest.
    Prepare(suite.Jad(jar.size()), jar);
    g_calls.clear();
    EXPECT_EQ(ovms_ota_checkJARInternal(), 1);
    EXPECT_EQ(Text(OVMS_OTA_NAME), "Game");
    EXPECT_EQ(Text(OVMS_OTA_JAR_SIZE), std::to_string(jar.size()));
    EXPECT_EQ(Text(OVMS_OTA_MIDLET_1), "Play, /icons/play.png, game.Play");
    // Prepare does not refill the block, which still holds the URL from the descriptor check. An
    // empty text here shows that the JAR check has cleared it.
    EXPECT_EQ(Text(OVMS_OTA_JAR_URL), "");
    EXPECT_EQ(Word(OVMS_OTA_INSTALLED), 1);
    EXPECT_EQ(Word(OVMS_OTA_SIGNED), 1);
    EXPECT_EQ(ovms_lastError, 0);
}

TEST_F(OtaInstall, ChecksReportTheirFailures)
{
    Suite suite;
    JarBytes jar = suite.Jar();
    struct Case {
        const char* what;
        std::string jad;
        int status;
    } cases[] = {
        {"missing vendor", "MIDlet-Name: G\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: a\nMIDlet-Jar-Size: 1\n",
         OVMS_OTA_INVALID_DESCRIPTOR},
        {"unsupported configuration", suite.Jad(jar.size()) + "MicroEdition-Configuration: CDC-1.0\n",
         OVMS_OTA_INCOMPATIBLE},
        {"larger than the free space",
         [&] {
             Suite s;
             return s.Jad(0) + "MIDlet-Jar-Size: 2147483647\n";
         }(),
         OVMS_OTA_NO_MEMORY},
        {"not a descriptor", std::string("\x01\x02", 2), OVMS_OTA_INVALID_DESCRIPTOR},
        {"JAR size that is no number",
         [&] {
             Suite s;
             s.jarSizeInJad = false;
             return s.Jad(0) + "MIDlet-Jar-Size: abc\n";
         }(),
         OVMS_OTA_INVALID_DESCRIPTOR},
        {"negative JAR size",
         [&] {
             Suite s;
             s.jarSizeInJad = false;
             return s.Jad(0) + "MIDlet-Jar-Size: -5\n";
         }(),
         OVMS_OTA_INVALID_DESCRIPTOR},
        {"empty descriptor", "", OVMS_OTA_INVALID_DESCRIPTOR},
        {"only a byte-order mark", "\xef\xbb\xbf", OVMS_OTA_INVALID_DESCRIPTOR},
    };
    for (const Case& c : cases) {
        Prepare(c.jad, jar);
        g_calls.clear();
        // The check returns 1 even when it refuses the descriptor. The reason comes through the
        // last callback and ovms_lastError, and the data of that callback is 0 where a failed
        // install gives -1.
        EXPECT_EQ(ovms_ota_checkJADInternal(), 1) << c.what;
        EXPECT_EQ(g_calls.back(), "-1," + std::to_string(c.status) + ",0") << c.what;
        EXPECT_EQ(ovms_lastError, c.status) << c.what;
    }
    // The call at index 3, which is step 3, answers 0. No further step may follow it, just the
    // final call with 902.
    g_cancelAt = 3;
    Prepare(suite.Jad(jar.size()), jar);
    g_calls.clear();
    ovms_ota_checkJADInternal();
    EXPECT_EQ(Join(g_calls), "6,0,0 6,1,0 6,2,0 6,3,0 -1,902,0");
}

TEST_F(OtaInstall, InstallCommandsDispatchTheirStepByPayloadByte)
{
    Suite suite;
    JarBytes jar = suite.Jar();
    Prepare(suite.Jad(jar.size()), jar);
    VmControlCommand command{};
    command.command = VM_CMD_INSTALL;
    // Byte 0 names no step, and neither does 4: nothing runs.
    for (uint8_t step : {0, 4}) {
        command.payload[VM_INSTALL_STEP_AT] = step;
        g_calls.clear();
        // An answer of 0 says that the command started nothing, while steps 1 and 2 answer 1
        // below. g_calls is cleared before each command, so whatever it holds comes from that
        // command.
        EXPECT_EQ(ovms_ota_dispatchCommand(&command), 0) << int(step);
        EXPECT_TRUE(g_calls.empty()) << int(step);
    }
    EXPECT_EQ(ovms_ota_dispatchCommand(nullptr), 0);

    // Step 1 checks the descriptor, step 2 installs: their callbacks show
    // which ran.
    command.payload[VM_INSTALL_STEP_AT] = 1;
    g_calls.clear();
    EXPECT_EQ(ovms_ota_dispatchCommand(&command), 1);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.front().rfind("6,", 0), 0u) << Join(g_calls);
    command.payload[VM_INSTALL_STEP_AT] = 2;
    g_calls.clear();
    EXPECT_EQ(ovms_ota_dispatchCommand(&command), 1);
    EXPECT_EQ(g_calls.back(), "10,10,0");
}

TEST(OtaJarUrl, RelativeUrlsResolveAgainstTheDescriptorUrl)
{
    struct Case {
        const char* jadUrl;
        const char* value;
        const char* expected;
    } cases[] = {
        {"http://h/apps/x.jad", "game.jar", "http://h/apps/game.jar"},
        {"http://h/apps/x.jad", "/game.jar", "http://h/apps/game.jar"},
        {"http://h/apps/x.jad", "http://other/g.jar", "http://other/g.jar"},
        {"http://h/apps/x.jad", "//cdn/g.jar", "//cdn/g.jar"},
        {"x.jad", "game.jar", "game.jar"},
    };
    for (const Case& c : cases) {
        char out[128];
        ovms_ota_resolveJarUrl(c.jadUrl, c.value, static_cast<int>(std::strlen(c.value)), out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.jadUrl << " + " << c.value;
    }
    char small[8];
    // Eight bytes hold seven characters and the terminator. The result is the number of characters
    // copied, 7, not the 10 of the source.
    EXPECT_EQ(ovms_copyString(small, sizeof small, "abcdefghij", 10), 7);
    EXPECT_STREQ(small, "abcdefg");
}

TEST_F(OtaInstall, FailedInstallsLeaveTheStorageAsItWas)
{
    // An installed suite with a push registration is there throughout.
    Suite other;
    other.name = "Other";
    other.jadExtra = "MIDlet-Push-1: sms://:4000, game.Play, *\n";
    InstallSuite(other);
    // Taken once for all cases: as every failure must leave this state behind, the next case
    // starts from it too.
    const Snapshot before = Storage();

    Suite base;
    base.jadExtra = "MIDlet-Push-1: sms://:5000, game.Play, *\n";
    // Changes a copy of base, so no case sees the changes of another.
    auto with = [&](auto change) {
        Suite s = base;
        change(s);
        return s;
    };
    // Each case breaks one rule at a different point of the install. With the bad second push
    // attribute, the valid first one on port 5000 must not stay registered. Port 4000 already
    // belongs to the suite Other.
    struct Case {
        const char* what;
        Suite suite;
        int status;
    } cases[] = {
        {"JAR size differs", with([](Suite& s) {
             s.jarSizeInJad = false;
             s.jadExtra += "MIDlet-Jar-Size: 12\n";
         }),
         OVMS_OTA_JAR_SIZE_MISMATCH},
        {"name differs", with([](Suite& s) { s.manifestExtra = "MIDlet-Name: Else\n"; }),
         OVMS_OTA_ATTRIBUTE_MISMATCH},
        {"profile unsupported", with([](Suite& s) { s.jadExtra += "MicroEdition-Profile: MIDP-3.0\n"; }),
         OVMS_OTA_INCOMPATIBLE},
        {"unknown required permission", with([](Suite& s) { s.jadExtra += "MIDlet-Permissions: x.y.z\n"; }),
         OVMS_OTA_AUTHORISATION},
        {"denied permission",
         with([](Suite& s) { s.jadExtra += "MIDlet-Permissions: " + std::string(kSend) + "\n"; }),
         OVMS_OTA_AUTHORISATION},
        {"second push attribute bad",
         with([](Suite& s) { s.jadExtra += "MIDlet-Push-2: sms://:5001, no.Such, *\n"; }), OVMS_OTA_PUSH},
        {"push port taken", with([](Suite& s) { s.jadExtra = "MIDlet-Push-1: sms://:4000, game.Play, *\n"; }),
         OVMS_OTA_PUSH},
        {"MIDlet entry empty", with([](Suite& s) { s.jadExtra += "MIDlet-2:\n"; }), OVMS_OTA_INVALID_JAR},
    };
    for (const Case& c : cases) {
        JarBytes jar = c.suite.Jar();
        Prepare(c.suite.Jad(jar.size()), jar);
        EXPECT_EQ(Install(), "-1," + std::to_string(c.status) + ",-1") << c.what;
        EXPECT_EQ(ovms_lastError, c.status) << c.what;
        EXPECT_EQ(Storage(), before) << c.what;
    }

    // Not a JAR at all.
    JarBytes notJar(500, 'x');
    // The descriptor gives the true size of 500 bytes, so the size agrees and it is the contents
    // that fail the install.
    Prepare(base.Jad(notJar.size()), notJar);
    EXPECT_EQ(Install(), "-1,907,-1");
    EXPECT_EQ(Storage(), before);
}

// The size a JAR's central directory gives an entry is a claim: one the
// archive cannot hold is a damaged JAR, one the storage cannot hold is want of
// memory, and neither sizes a buffer or the resource file.
TEST_F(OtaInstall, ResourceSizesBeyondTheArchiveOrTheStorageAreRefused)
{
    const Snapshot before = Storage();
    Suite suite;
    const JarBytes honest = suite.Jar();
    // The central directory record of the suite icon, its uncompressed size
    // set to the claim.
    auto claiming = [&](uint32_t claim) {
        // Searches for a central directory record of the ZIP format: signature, 46 fixed bytes,
        // then the name. The name length is at byte 28, where its low byte is enough for the 15
        // characters here, and the uncompressed size is at byte 24. The archive keeps its length,
        // so the size in the descriptor still agrees.
        JarBytes jar = honest;
        const std::string name = "icons/suite.png";
        for (size_t at = 0; at + 46 <= jar.size(); ++at) {
            if (std::memcmp(&jar[at], "PK\1\2", 4) != 0 || jar[at + 28] != name.size() ||
                std::memcmp(&jar[at + 46], name.data(), name.size()) != 0)
                continue;
            std::memcpy(&jar[at + 24], &claim, 4);
            return jar;
        }
        ADD_FAILURE() << "no central record of " << name;
        return jar;
    };
    // The first two claims are refused as damage whatever space there is. The third, 500000 bytes,
    // is one the archive might hold, but it exceeds the 100000 bytes reported free. A null
    // freeSpace leaves the setting alone.
    const struct {
        const char* what;
        uint32_t claim;
        const char* freeSpace;
        int status;
    } cases[] = {
        {"two gigabytes", 0x7FFFFFF0u, nullptr, OVMS_OTA_JAR_SIZE_MISMATCH},
        {"one gigabyte", 0x40000000u, nullptr, OVMS_OTA_JAR_SIZE_MISMATCH},
        {"what the archive could hold, not the storage", 500000u, "100000", OVMS_OTA_NO_MEMORY},
    };
    for (const auto& c : cases) {
        if (c.freeSpace)
            platform::device::ProfileSet("disk.free", c.freeSpace);
        JarBytes jar = claiming(c.claim);
        Prepare(suite.Jad(jar.size()), jar);
        EXPECT_EQ(Install(), "-1," + std::to_string(c.status) + ",-1") << c.what;
        EXPECT_EQ(Storage(), before) << c.what;
        // Gives the next case 64 MiB of free space again.
        platform::device::ProfileSet("disk.free", "67108864");
    }
}

TEST_F(OtaInstall, CancellingAtAnyStepLeavesTheStorageAsItWas)
{
    Suite suite;
    suite.jadExtra = "MIDlet-Push-1: sms://:5000, game.Play, *\n";
    JarBytes jar = suite.Jar();
    const Snapshot before = Storage();
    // Progress calls 0 to 10 (9 comes twice); the one after the JAR copy
    // (index 9) fails the install itself.
    for (int at = 0; at <= 10; ++at) {
        Prepare(suite.Jad(jar.size()), jar);
        // The snapshot covers files, push records and registry, so even a cancel late in the
        // install has to undo its push registration.
        g_cancelAt = at;
        std::string expected = at == 9 ? "-1,256,-1" : "-1,902,-1";
        EXPECT_EQ(Install(), expected) << "cancel at call " << at;
        EXPECT_EQ(Storage(), before) << "cancel at call " << at;
    }
}

TEST_F(OtaInstall, AFailedWriteAnywhereLeavesTheStorageAsItWas)
{
    Suite v1;
    v1.jadExtra = "MIDlet-Push-1: sms://:5000, game.Play, *\nMIDlet-Delete-Notify: http://n/deleted\n";
    Suite v2 = v1;
    v2.version = "2.0.0";
    // The update moves port 5000 from game.Play to game.Chat and adds port 5001, so a failed write
    // has both old and new registrations to sort out.
    v2.jadExtra = "MIDlet-Push-1: sms://:5000, game.Chat, *\nMIDlet-Push-2: sms://:5001, game.Play, *\n";
    JarBytes jar1 = v1.Jar();
    JarBytes jar2 = v2.Jar();

    // A new install, then an update over it: each with the nth write failing
    // until it gets through.
    for (int round = 0; round < 2; ++round) {
        const Suite& suite = round == 0 ? v1 : v2;
        const JarBytes& jar = round == 0 ? jar1 : jar2;
        const Snapshot before = Storage();
        bool done = false;
        // Each failed attempt must restore the storage, so the next one makes the same writes and
        // gets one further. The loop ends when an install has fewer writes than nth; the bound of
        // 200 keeps an error from running it forever.
        int nth = 1;
        for (; !done && nth < 200; ++nth) {
            Prepare(suite.Jad(jar.size()), jar);
            // Armed after Prepare so that the count starts with the install's own writes.
            platform::core::FailNthCall("WriteFile", nth);
            std::string last = Install();
            platform::core::ClearFaults();
            done = last.rfind("10,10,", 0) == 0;
            if (!done) {
                EXPECT_EQ(last.rfind("-1,", 0), 0u) << last;
                EXPECT_EQ(Storage(), before) << "round " << round << ", write " << nth << " failed: " << last;
                // The old suite is still there after a failed update, so its deletion must not
                // have been reported.
                ASSERT_TRUE(g_notified.empty());
            }
        }
        ASSERT_TRUE(done) << "round " << round;
        // nth is raised once more after the success. A value above 5 therefore means success at
        // attempt 5 or later, with at least four writes made to fail before it.
        EXPECT_GT(nth, 5) << "round " << round;  // the faults did hit writes of the install
    }
    // The address comes from the first version, which the update replaces. It is told once, after
    // the update has gone through.
    EXPECT_EQ(g_notified, std::vector<std::string>{"http://n/deleted"});
    EXPECT_EQ(push_fake::Listing(), "5000 * Game Firm game.Chat|5001 * Game Firm game.Play");
    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(0, &info), 0);
    EXPECT_STREQ(info.version, "2.0.0");
}

TEST_F(OtaInstall, AFullStorageIsTheInstallsWantOfMemory)
{
    // The free space the device reports is no promise: the writes themselves
    // find the storage full. That is 901 (the user can free space), not an
    // internal error.
    Suite v1;
    Suite v2 = v1;
    v2.version = "2.0.0";
    const JarBytes jar1 = v1.Jar();
    const JarBytes jar2 = v2.Jar();
    // Round 0 is a new install and round 1 an update. The successful install at the end of round 0
    // puts the first version in place that round 1 replaces.
    for (int round = 0; round < 2; ++round) {
        const Suite& suite = round == 0 ? v1 : v2;
        const JarBytes& jar = round == 0 ? jar1 : jar2;
        const Snapshot before = Storage();
        Prepare(suite.Jad(jar.size()), jar);
        platform::device::ProfileSet("disk.full", "1");
        EXPECT_EQ(Install(), "-1,901,-1") << "round " << round;
        platform::device::ProfileSet("disk.full", "0");
        EXPECT_EQ(Storage(), before) << "round " << round;
        // The same install must work as soon as there is room again, so the refusal may leave
        // nothing behind that blocks it.
        Prepare(suite.Jad(jar.size()), jar);
        ASSERT_EQ(Install().rfind("10,10,", 0), 0u) << "round " << round;
    }
}

// Replaces a suite twice under the same id. A file named after the id with the ending rs1 stands
// for its data: it stays with keepData 1 and goes with 0.
TEST_F(OtaInstall, UpdateKeepsOrDropsTheOldData)
{
    Suite v1;
    v1.jadExtra = "MIDlet-Push-1: sms://:5000, game.Play, *\n";
    int id = InstallSuite(v1);
    for (int keep : {1, 0}) {
        WriteStorageFile(std::to_string(id) + ".rs1", {1, 2, 3});
        Suite v2 = v1;
        // Both versions are newer than the one before: 1.0.0, then 1.1.0, then 1.2.0.
        v2.version = keep ? "1.1.0" : "1.2.0";
        JarBytes jar = v2.Jar();
        Prepare(v2.Jad(jar.size()), jar);
        // Has to come after Prepare, which sets keepData to 0.
        ovms_ota_getContext()->keepData = keep;
        // The same push port again: the old registration makes room for it.
        EXPECT_EQ(Install(), "10,10," + std::to_string(id)) << keep;
        EXPECT_EQ(StorageFileExists(std::to_string(id) + ".rs1"), keep == 1);
        EXPECT_EQ(push_fake::Registered(), 1u);
    }
    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(id, &info), 0);
    EXPECT_STREQ(info.version, "1.2.0");
    EXPECT_EQ(ovms_idx_findSuite("Game", "Firm"), id);
}

TEST_F(OtaInstall, DefaultDomainSettingPlacesNoInstalledSuite)
{
    // The setting is the test loop's; an installed suite without a
    // signature stays in the untrusted domain.
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDomainId, 1, true));
    int id = InstallSuite(Suite());
    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(id, &info), 0);
    EXPECT_EQ(info.domainId, 0);
    ASSERT_EQ(ovms_mss_init(id), 0);
    int domain = -1, count = -1;
    ovms_mss_getDomain(&domain, &count);
    EXPECT_EQ(domain, 0);
    ovms_mss_fini(0);
    // Sets the value back to 0, so that a later test does not find domain 1 as the default.
    RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDomainId, 0, true);
}

// The test root as the device's only root, naming domain 1.
void OtaInstall::TrustTestRoot()
{
    // The order matters: the open image is closed before its file is replaced, then opened again.
    // The domain list is cleared first so that domains are looked up in the new table. Tests that
    // use this root clear the list again at their end.
    ClearDomainInfoList();
    ovc_test::RomFiles rom = PermissionRom();
    rom["midlet/permission/CertificateTable.txt"] = ovc_test::ToBytes("1\ttrusted\tCN=Test Root\n");
    kjava_fs_romExtFile_fini();
    InstallRomImage(rom);
    ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    test_pki::InstallRoot("root");
}

// The suite's descriptor signed by signer with one certificate chain, each
// value on one line as a descriptor has it.
std::string OtaInstall::SignedJad(const Suite& suite, const JarBytes& jar, const std::vector<std::string>& chain,
                                  const std::string& signer)
{
    // The certificates are numbered from 1, the first entry of the chain being number 1. The
    // signature covers just the JAR bytes passed in, so a test may rewrite descriptor lines
    // afterwards, but any change to the JAR breaks it.
    std::string jad = suite.Jad(jar.size());
    for (size_t m = 0; m < chain.size(); ++m)
        jad += "MIDlet-Certificate-1-" + std::to_string(m + 1) + ": " + test_pki::Base64(test_pki::Der(chain[m])) +
               "\n";
    return jad + "MIDlet-Jar-RSA-SHA1: " + test_pki::Base64(test_pki::Sign(signer, jar)) + "\n";
}

TEST_F(OtaInstall, SignedSuitesGoToTheirDomainAndATamperedJarIsRefused)
{
    TrustTestRoot();
    Suite suite;
    // Since domain 0 refuses this permission, a finished install already shows that the suite went
    // to the trusted domain.
    suite.jadExtra = "MIDlet-Permissions: " + std::string(kSend) + "\n";  // denied in domain 0 only
    JarBytes jar = suite.Jar();
    const std::string jad = SignedJad(suite, jar, {"leaf", "inter"}, "leaf");

    JarBytes tampered = jar;
    const std::string marker = "PLAY-ICON";
    // The icon is stored uncompressed, so its text can be found. One changed bit turns its P into
    // p and leaves the JAR size as it was, so the size in the descriptor still agrees and the
    // signature does not.
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    *at ^= 0x20;
    const Snapshot before = Storage();
    Prepare(jad, tampered);
    EXPECT_EQ(Install(), "-1,909,-1");
    EXPECT_EQ(Storage(), before);

    Prepare(jad, jar);
    // The refused install has taken no slot, so this one gets id 0.
    EXPECT_EQ(Install(), "10,10,0");
    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(0, &info), 0);
    EXPECT_EQ(info.domainId, 1);
    ClearDomainInfoList();
}

// A signed suite reaches its root's domain only along a valid certification
// path; every link of the refused chains verifies on its own.
TEST_F(OtaInstall, SignedSuitesNeedAValidCertificationPath)
{
    TrustTestRoot();
    Suite suite;
    suite.jadExtra = "MIDlet-Permissions: " + std::string(kSend) + "\n";  // denied in domain 0 only
    JarBytes jar = suite.Jar();
    // The first certificate of each chain belongs to the signer. The accepted chains come last:
    // the first of them installs suite 0 and the second goes over it, so both end with id 0.
    struct Case {
        const char* what;
        std::vector<std::string> chain;
        std::string result;
    } cases[] = {
        {"authority below a path length of 0", {"pathlen0_leaf", "pathlen0_sub", "pathlen0"}, "-1,909,-1"},
        {"authority without keyCertSign", {"no_certsign_leaf", "no_certsign"}, "-1,909,-1"},
        {"signer with keyCertSign only", {"certsign_leaf", "inter"}, "-1,909,-1"},
        {"unknown critical extension", {"critical_leaf", "inter"}, "-1,909,-1"},
        {"issuer that names nobody in the chain", {"misnamed_leaf", "inter"}, "-1,909,-1"},
        {"intermediate that is no authority", {"notca_leaf", "notca"}, "-1,909,-1"},
        {"signer with a signing key usage", {"signing_leaf", "inter"}, "10,10,0"},
        {"chain that carries its root", {"leaf", "inter", "root"}, "10,10,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Snapshot before = Storage();
        Prepare(SignedJad(suite, jar, c.chain, c.chain[0]), jar);
        EXPECT_EQ(Install(), c.result);
        // A result starting with a minus sign is a refusal and has no suite to look up; the
        // storage must then be unchanged.
        if (c.result[0] == '-') {
            EXPECT_EQ(Storage(), before);
            continue;
        }
        OVMS_SuiteInfo info;
        ASSERT_EQ(ovms_idx_getSuiteInfo(0, &info), 0);
        EXPECT_EQ(info.domainId, 1);
    }
    ClearDomainInfoList();
}

// Signed descriptors as tools write them: the signature attributes are read
// by the same rules as every other line.
TEST_F(OtaInstall, SignedDescriptorsInEveryLineStyleVerify)
{
    TrustTestRoot();
    Suite suite;
    suite.jadExtra = "MIDlet-Permissions: " + std::string(kSend) + "\n";  // denied in domain 0 only
    JarBytes jar = suite.Jar();
    const std::string plain = SignedJad(suite, jar, {"leaf", "inter"}, "leaf");
    // Rewrites each line with another separator and line end, leaving names and values alone. It
    // relies on every line of plain holding a colon with a blank after it and ending in a newline,
    // as Jad and SignedJad write them. The byte-order mark goes once, before the first line.
    auto restyled = [&](const std::string& separator, const std::string& end, bool bom) {
        std::string out = bom ? "\xef\xbb\xbf" : "";
        size_t at = 0;
        while (at < plain.size()) {
            size_t lineEnd = plain.find('\n', at);
            std::string line = plain.substr(at, lineEnd - at);
            size_t colon = line.find(": ");
            out += line.substr(0, colon) + separator + line.substr(colon + 2) + end;
            at = lineEnd + 1;
        }
        return out;
    };
    struct Case {
        const char* what;
        std::string jad;
    } cases[] = {
        {"name:value", restyled(":", "\r\n", false)},
        {"a tab after the colon, LF", restyled(":\t", "\n", false)},
        {"CR LF", restyled(": ", "\r\n", false)},
        {"a byte-order mark before a certificate line", restyled(": ", "\n", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(c.jad, jar);
        // The styles install the same suite one after the other, so each answers id 0.
        EXPECT_EQ(Install(), "10,10,0");
        OVMS_SuiteInfo info;
        ASSERT_EQ(ovms_idx_getSuiteInfo(0, &info), 0);
        EXPECT_EQ(info.domainId, 1);
    }
    ClearDomainInfoList();
}

// Whether the caller asks for it or not, a suite whose signature verified
// must carry the same values in its descriptor and its manifest.
TEST_F(OtaInstall, ASignedSuiteWhoseDescriptorAndManifestDifferIsRefused)
{
    TrustTestRoot();
    Suite suite;
    suite.manifestExtra = "MIDlet-Description: Another game\n";  // the descriptor says "A game"
    JarBytes jar = suite.Jar();
    for (int verify : {0, 1}) {
        SCOPED_TRACE(verify);
        Prepare(SignedJad(suite, jar, {"leaf", "inter"}, "leaf"), jar);
        // Prepare sets verify to 0, so the value goes in after it. Both values must lead to the
        // same refusal.
        ovms_ota_getContext()->verify = verify;
        EXPECT_EQ(Install(), "-1,905,-1");
    }
    // Unsigned, only name, vendor and version must agree.
    Prepare(suite.Jad(jar.size()), jar);
    EXPECT_EQ(Install(), "10,10,0");
    ClearDomainInfoList();
}

// Texts as real tools and users write them.
TEST_F(OtaInstall, ManifestSectionsAndLongUtf8Names)
{
    Suite suite;
    // Signed and tool-written archives describe single entries after the
    // main section; those values are no suite attributes.
    suite.manifestExtra = "\nName: game/Play.class\nMIDlet-Version: 9.9.9\nSHA1-Digest: AAAA\n";
    // 56 ASCII bytes and two 4-byte characters: 64 bytes, cut at 63 inside
    // the second one.
    suite.name = std::string(56, 'n') + "\xf0\x9f\x98\x80\xf0\x9f\x8e\xae";
    int id = InstallSuite(suite);
    OVMS_SuiteInfo info;
    ASSERT_EQ(ovms_idx_getSuiteInfo(id, &info), 0);
    // The cut at 63 leaves 3 of the second character's 4 bytes. The broken character is dropped
    // whole, which leaves 56 + 4 = 60 bytes.
    EXPECT_EQ(std::string(info.name), std::string(56, 'n') + "\xf0\x9f\x98\x80");
    EXPECT_EQ(std::string(info.version), "1.0.0");
}

// Lists what a has and b lacks or has differently, then what b alone has. The word missing is
// meant from the side of a, so the commit test, which passes the present state first, sees there
// what has gone from the storage.
std::string Differences(const Snapshot& a, const Snapshot& b)
{
    std::string out;
    for (const auto& [name, what] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != what)
            out += name + " (" + what + ") ";
    }
    for (const auto& [name, what] : b)
        if (a.find(name) == a.end())
            out += "missing " + name + " ";
    return out;
}

// The storage folder as a process that died after each step of a commit
// (each file write or rename) would have left it on disk.
std::filesystem::path g_storageFolder;
std::filesystem::path g_statesFolder;
int g_states = 0;

// The step hook of the journal, called while the commit waits. It copies the storage into a folder
// named after the step, so a step number may come only once per round: copying onto files that
// exist is an error. The hook takes no data argument, hence the globals.
void KeepCommitState(int step)
{
    const std::filesystem::path state = g_statesFolder / std::to_string(step);
    std::filesystem::copy(g_storageFolder, state, std::filesystem::copy_options::recursive);
    g_states = std::max(g_states, step);
}

TEST_F(OtaInstall, ACommitEndedAfterAnyStepIsTakenBackOrFinishedAtTheNextStart)
{
    namespace fs = std::filesystem;
    // The replay below puts back the folder alone and not the push registry, so both push entries
    // are left out of the comparison.
    auto files = [this] {
        Snapshot s = Storage();
        s.erase("<registry>");
        s.erase("<push file>");
        return s;
    };
    Suite v1;
    Suite v2 = v1;
    v2.version = "2.0.0";
    g_storageFolder = StorageFile("");
    // Has to lie outside the storage folder, or each copy would contain the earlier ones.
    g_statesFolder = device_.HostPath("commit-states");

    // A new install, then an update over it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new install" : "update");
        const Suite& suite = round == 0 ? v1 : v2;
        // The update counts its steps from the start again, so the copies of the first round must
        // go.
        fs::remove_all(g_statesFolder);
        fs::create_directories(g_statesFolder);
        g_states = 0;
        const Snapshot before = files();
        JarBytes jar = suite.Jar();
        Prepare(suite.Jad(jar.size()), jar);
        ovms_journal_setStepHook(KeepCommitState);
        EXPECT_EQ(Install(), "10,10,0");
        // Taken out right after the install, so that the restarts below add no states of their
        // own.
        ovms_journal_setStepHook(nullptr);
        const Snapshot after = files();
        // If both were equal, a state could count as taken back and finished at once.
        ASSERT_NE(before, after);
        ASSERT_GE(g_states, 6);

        int takenBack = 0;
        int finished = 0;
        for (int step = 1; step <= g_states; ++step) {
            // A new start of the storage over what the dead process left.
            ovms_fini();
            fs::remove_all(g_storageFolder);
            fs::copy(g_statesFolder / std::to_string(step), g_storageFolder, fs::copy_options::recursive);
            ASSERT_EQ(ovms_init(), 0);
            const Snapshot now = files();
            // The recovered files must equal one of the two states as a whole; a mixture of old
            // and new files fails.
            EXPECT_TRUE(now == before || now == after)
                << "ended after step " << step << ": " << Differences(now, before);
            takenBack += now == before;
            finished += now == after;
            OVMS_SuiteInfo info;
            const bool listed = ovms_idx_getSuiteInfo(0, &info) == 0;
            // The index has to tell the same story as the files. In the first round a commit taken
            // back lists no suite; in the second it lists 1.0.0, which is not the version offered.
            EXPECT_EQ(listed && std::string(info.version) == suite.version, now == after) << "step " << step;
        }
        // The last steps (index saved and marked) finish the commit; every
        // step before takes it back.
        EXPECT_GE(takenBack, 4);
        EXPECT_GE(finished, 1);
        // The storage as the install left it, for the next round.
        ovms_fini();
        fs::remove_all(g_storageFolder);
        // The last copy holds the finished commit. Starting from it must give the state after the
        // install, which the second round needs as the suite to update.
        fs::copy(g_statesFolder / std::to_string(g_states), g_storageFolder, fs::copy_options::recursive);
        ASSERT_EQ(ovms_init(), 0);
        ASSERT_EQ(files(), after);
    }
    fs::remove_all(g_statesFolder);
}

}  // namespace
