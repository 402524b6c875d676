// The test-run loader over a loopback HTTP server and local files: what it
// fetches, what it refuses, and where the transient suite's files go.
#include "host/jvm_midlet_loader.h"

#include "host/vm_services.h"
#include "kjava_fs.h"
#include "loopback_http_server.h"
#include "ovc_test_util.h"
#include "utils/reg_util.h"

#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;
using ovc_test::Bytes;

// Registration whose CLSID value the loader blanks while a download runs; the filter test watches
// it from the server's side.
const std::u16string kFilterKey = u"PROTOCOLS\\Filter\\text/vnd.sun.j2me.app-descriptor";

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Builds a descriptor with one fixed suite name and vendor. An empty jarSize leaves the size line
// out, so a test can omit it or put its own line into extra. The default of 11 is the length of
// kJar.
std::string Jad(const std::string& jarUrl, const std::string& extra = "MIDlet-1: Test, /t.png, tck.Main\n",
                const std::string& jarSize = "11")
{
    return "MIDlet-Name: TckSuite\nMIDlet-Vendor: Harness\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: " + jarUrl + "\n" +
           (jarSize.empty() ? std::string() : "MIDlet-Jar-Size: " + jarSize + "\n") + extra;
}

// Eleven bytes of plain text, not a real archive. The tests only compare them or read slices, such
// as four bytes from offset 3, which are "jar-".
const std::string kJar = "PK-jar-body";

// Little-endian pieces of the permission tables in the ROM image.
void Put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Domains 0 "untrusted" and 1 "trusted", each with two permissions in two
// groups whose default words differ.
ovc_test::RomFiles PermissionRom()
{
    Bytes index;
    Put8(index, 2);
    for (const char* name : {"untrusted", "trusted"}) {
        // Each name sits in a field of 256 bytes padded with zeros, so the index is 1 + 2 * 256 =
        // 513 bytes long.
        Bytes field(256, 0);
        std::memcpy(field.data(), name, std::strlen(name));
        index.insert(index.end(), field.begin(), field.end());
    }
    // Builds the table of one domain: 4 header bytes, 5 bytes for each permission and 24 for each
    // group, which makes 4 + 2 * 5 + 2 * 24 = 62 bytes.
    auto adi = [](DWORD first, DWORD second) {
        Bytes b;
        Put8(b, 2);  // permissions
        Put8(b, 2);  // groups
        Put8(b, 0);
        Put8(b, 0);
        for (int p = 0; p < 2; ++p) {
            Put32(b, static_cast<DWORD>(p));
            Put8(b, p);
        }
        // The second word of each group block is its default. For the trusted domain these are 0x1
        // and 0x4, the same words the launch test expects in the permission file.
        for (DWORD word : {first, second}) {
            Put32(b, 0);
            Put32(b, word);
            Put32(b, 0xF);
            for (int i = 0; i < 3; ++i)
                Put32(b, 0);
        }
        return b;
    };
    // The two offsets count from the end of the leading count word. The first record begins at 4 +
    // 8 = 12, right after the header, and the second at 4 + 15 = 19, since a record is a length
    // word and three letters, 7 bytes.
    Bytes texts;
    Put32(texts, 2);
    Put32(texts, 8);
    Put32(texts, 15);
    for (const char* t : {"a.b", "c.d"}) {
        Put32(texts, 3);
        texts.insert(texts.end(), t, t + 3);
    }
    return {{"midlet/permission/domains.idx", index},
            {"midlet/permission/untrusted.adi", adi(0x2, 0x8)},
            {"midlet/permission/trusted.adi", adi(0x1, 0x4)},
            {"midlet/permission/resource/en_US.dat", texts}};
}

// Gives each test a started storage, a loopback server and a loader of its own, so no descriptor
// or loop state carries over from one test to the next through the loader member.
class TckLoader : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        // This override replaces the base's SetUp, so the base has to be called explicitly or the
        // storage would not be started.
        StartedStorageTest::SetUp();
        ASSERT_TRUE(server.Started());
    }

    // Host side of a device file.
    std::string Host(const std::string& devicePath) const { return device_.DeviceFile(devicePath); }
    // Creates the parent folders first, since opening an ofstream does not. Binary mode keeps the
    // bytes as given, which matters when sizes and contents are compared.
    void Write(const std::string& devicePath, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(Host(devicePath)).parent_path());
        std::ofstream(Host(devicePath), std::ios::binary) << text;
    }
    // A missing file reads as "<missing>", so a test can tell it from an empty one.
    std::string Read(const std::string& devicePath) const
    {
        std::ifstream in(Host(devicePath), std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Sorted because a directory iterator gives no fixed order. It throws when \Temp does not
    // exist.
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Host("\\Temp")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    LoopbackHttpServer server;
    JvmMidletLoader loader;
};

// BeginTckLoop loads the first test and remembers the descriptor's URL; NextTest fetches that URL
// again. The test therefore changes what the server returns there between calls. The relative name
// suite.jar is resolved against the descriptor's URL and becomes /tck/suite.jar.
TEST_F(TckLoader, UrlLoopFetchesEachTestFromTheSameUrlUntilFetchingFails)
{
    // The extra blanks around the fields must not end up in the class name, and the size "123abc"
    // must be read as 123.
    server.Serve("/tck/next.jad", {200, Jad("suite.jar", "MIDlet-1:  Test ,/t.png,  tck.First \n", "123abc")});
    server.Serve("/tck/suite.jar", {200, kJar});
    ASSERT_EQ(loader.BeginTckLoop(Wide(server.Url("/tck/next.jad")), 2), S_OK);
    EXPECT_EQ(loader.JarPath(), u"\\Temp\\tck.jar");
    EXPECT_EQ(Read("\\Temp\\tck.jar"), kJar);
    EXPECT_EQ(loader.MidletClass(), "tck.First");
    EXPECT_EQ(loader.DomainId(), 2);
    // Nothing of the downloads is left behind but the JAR.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{"tck.jar"});

    OVMS_SuiteInfo record;
    // Filled with 0xCC so that a field FillSuiteInfo leaves unset shows up as a mismatch below.
    std::memset(&record, 0xCC, sizeof record);
    EXPECT_EQ(loader.FillSuiteInfo(&record), 1);
    // 65535 is the id of the transient suite; the launch test finds its storage files under the
    // same number.
    EXPECT_EQ(record.suiteId, 65535);
    EXPECT_STREQ(record.name, "TckSuite");
    EXPECT_STREQ(record.vendor, "Harness");
    EXPECT_STREQ(record.version, "1.0");
    EXPECT_STREQ(record.folder, "gfs://java/");
    EXPECT_EQ(record.domainId, 2);
    EXPECT_EQ(record.jarSize, 123u);  // the leading digits only
    EXPECT_EQ(record.midletCount, 1);
    EXPECT_EQ(record.category, 0);

    // This time the JAR URL is absolute and lies outside the descriptor's folder, so it is fetched
    // as it stands.
    server.Serve("/tck/next.jad",
                 {200, Jad("http://" + server.HostPort() + "/other/two.jar", "MIDlet-1: Two, , tck.Second\n")});
    // The new body has to replace the first one, as both tests use \Temp\tck.jar.
    server.Serve("/other/two.jar", {200, "second jar"});
    ASSERT_EQ(loader.NextTest(), S_OK);
    EXPECT_EQ(loader.MidletClass(), "tck.Second");
    EXPECT_EQ(Read("\\Temp\\tck.jar"), "second jar");

    server.Serve("/tck/next.jad", {404, ""});
    EXPECT_EQ(loader.NextTest(), INET_E_RESOURCE_NOT_FOUND);

    std::vector<std::string> targets;
    // Keeps only the method and path of each request, so "GET /tck/next.jad HTTP/..." becomes "GET
    // /tck/next.jad".
    for (const std::string& head : server.Requests())
        targets.push_back(head.substr(0, head.find(" HTTP/")));
    // The list ends with the descriptor request that got 404: no JAR is asked for after a failed
    // descriptor.
    const std::vector<std::string> expected = {"GET /tck/next.jad", "GET /tck/suite.jar", "GET /tck/next.jad",
                                               "GET /other/two.jar", "GET /tck/next.jad"};
    EXPECT_EQ(targets, expected);
    // Every request asks past any cache.
    for (const std::string& head : server.Requests())
        EXPECT_NE(head.find("Pragma: no-cache"), std::string::npos);
}

// Each row breaks one part of a load and names the error that must come back. A missing resource
// and a transfer that breaks off have different codes, and a descriptor without a usable JAR size
// is refused as an invalid argument even though its JAR could be fetched.
TEST_F(TckLoader, BrokenDescriptorsAndJarsEndTheLoad)
{
    struct Case {
        const char* what;
        HttpResponse jad;
        HttpResponse jar;
        HRESULT expected;
    } cases[] = {
        {"descriptor missing", {404, ""}, {200, kJar}, INET_E_RESOURCE_NOT_FOUND},
        {"descriptor cut short", {200, Jad("s.jar"), "", 4000}, {200, kJar}, INET_E_DOWNLOAD_FAILURE},
        {"no MIDlet-Jar-Size", {200, Jad("s.jar", "", "")}, {200, kJar}, E_INVALIDARG},
        {"empty MIDlet-Jar-Size", {200, Jad("s.jar", "MIDlet-Jar-Size:\n", "")}, {200, kJar}, E_INVALIDARG},
        {"JAR missing", {200, Jad("s.jar")}, {404, ""}, INET_E_RESOURCE_NOT_FOUND},
        {"JAR cut short", {200, Jad("s.jar")}, {200, kJar, "", 5000}, INET_E_DOWNLOAD_FAILURE},
        // Only http:// URLs are absolute; anything else is a name on the
        // descriptor's server.
        {"JAR URL of another scheme",
         {200, Jad("https://127.0.0.1/s.jar")},
         {200, kJar},
         INET_E_RESOURCE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Starts each row without a JAR, so that an empty \Temp after the call shows the failed
        // load left nothing behind, neither the descriptor nor part of a JAR. Removing a file that
        // does not exist is no error.
        std::filesystem::remove(Host("\\Temp\\tck.jar"));
        server.Serve("/t.jad", c.jad);
        server.Serve("/s.jar", c.jar);
        EXPECT_EQ(loader.LoadJad(Wide(server.Url("/t.jad")), u"", u"", 1, 0), c.expected) << c.what;
        EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(loader.LoadJad(u"\\My Documents\\none.jad", u"", u"", 1, 0),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(loader.NextTest(), E_FAIL);  // no loop has begun
}

// The registration has to be blank while data is coming in and back to its old value afterwards,
// whether the load succeeds or fails.
TEST_F(TckLoader, FilterRegistrationIsEmptiedDuringEachDownloadAndRestored)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID",
                                   u"{D0A7F11E-0000-0000-0000-000000000001}", true));
    std::vector<std::u16string> seen;
    // Runs as each request reaches the server, while the loader is still waiting for the answer,
    // so it sees the registry in the middle of a download.
    server.OnRequest([&](const std::string&) {
        // If the value cannot be read, this text stays in place and the comparison with empty
        // strings fails.
        std::u16string value = u"<unreadable>";
        RegUtil::GetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID", value);
        seen.push_back(value);
    });
    server.Serve("/t.jad", {200, Jad("s.jar")});
    server.Serve("/s.jar", {200, kJar});
    EXPECT_EQ(loader.LoadJad(Wide(server.Url("/t.jad")), u"", u"", 1, 0), S_OK);
    // The descriptor still loads but the JAR now fails, which covers restoring the value on the
    // error path.
    server.Serve("/s.jar", {500, ""});
    EXPECT_EQ(loader.LoadJad(Wide(server.Url("/t.jad")), u"", u"", 1, 0), INET_E_DOWNLOAD_FAILURE);
    // Two loads with a descriptor and a JAR each make four requests.
    EXPECT_EQ(seen, std::vector<std::u16string>(4, u""));
    std::u16string after;
    ASSERT_TRUE(RegUtil::GetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID", after));
    EXPECT_EQ(after, u"{D0A7F11E-0000-0000-0000-000000000001}");

    // Without a registration nothing is written, before or after.
    ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID"));
    // The server still answers 500 for the JAR, so the load is expected to fail here too; what
    // counts is that no value appears.
    EXPECT_EQ(loader.LoadJad(Wide(server.Url("/t.jad")), u"", u"", 1, 0), INET_E_DOWNLOAD_FAILURE);
    EXPECT_FALSE(RegUtil::ValueExists(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID"));
}

// A JAR beside the descriptor is taken before anything is downloaded. The descriptor's own name
// with .jar comes first, then the file name from the JAR URL. With t.jar and game.jar both there,
// t.jar wins. Only when neither exists is the URL fetched, into \Temp under the descriptor's name.
TEST_F(TckLoader, LocalDescriptorPrefersALocalJar)
{
    const std::string farJar = "http://" + server.HostPort() + "/far/game.jar";
    server.Serve("/far/game.jar", {200, "downloaded"});
    Write("\\Storage\\outside.jar", "outside");
    struct Case {
        const char* what;
        std::string jarUrl;
        std::vector<std::string> localFiles;  // in \Storage\tck
        std::u16string jarPath;
        HRESULT expected;
        // Number of server requests the row may cause; 0 shows that the local file was used or the
        // name was refused without going to the network.
        size_t requests;
    } cases[] = {
        {"JAR named as the descriptor", farJar, {"t.jar", "game.jar"}, u"\\Storage\\tck\\t.jar", S_OK, 0},
        {"file name of the JAR URL", farJar, {"game.jar"}, u"\\Storage\\tck\\game.jar", S_OK, 0},
        {"relative name", "Game.JAR", {"Game.JAR"}, u"\\Storage\\tck\\Game.JAR", S_OK, 0},
        {"not there: downloaded", farJar, {}, u"\\Temp\\t.jar", S_OK, 1},
        // A name may not climb out of the descriptor's folder; as it is no
        // URL either, nothing can be fetched.
        {"climbing name", "..\\outside.jar", {}, u"", INET_E_UNKNOWN_PROTOCOL, 0},
        {"climbing name with slashes", "sub/../../outside.jar", {}, u"", INET_E_UNKNOWN_PROTOCOL, 0},
    };
    for (const Case& c : cases) {
        // Clears the folder so that a JAR from an earlier row cannot satisfy this one.
        std::filesystem::remove_all(Host("\\Storage\\tck"));
        Write("\\Storage\\tck\\t.jad", Jad(c.jarUrl));
        for (const std::string& f : c.localFiles)
            Write("\\Storage\\tck\\" + f, f);
        // The server's list grows over all rows, so only the difference belongs to this load.
        size_t before = server.Requests().size();
        EXPECT_EQ(loader.LoadJad(u"\\Storage\\tck\\t.jad", u"", u"", 1, 0), c.expected) << c.what;
        EXPECT_EQ(server.Requests().size() - before, c.requests) << c.what;
        // After a failed load the path is not checked; the rows that fail leave jarPath empty.
        if (c.expected == S_OK) {
            EXPECT_EQ(loader.JarPath(), c.jarPath) << c.what;
        }
    }
    // The body from the one row that downloads is still here, and the climbing rows that ran after
    // it did not replace it.
    EXPECT_EQ(Read("\\Temp\\t.jar"), "downloaded");
    EXPECT_EQ(Read("\\Storage\\outside.jar"), "outside");
}

// The target must be a file directly in \Temp. The refused ones lie in another folder, climb out
// with "..", sit in a subfolder, have no file name, or merely begin with the same letters, as
// \Tempest does.
TEST_F(TckLoader, DownloadsWriteOnlyIntoTheTemporaryFolder)
{
    server.Serve("/x.jar", {200, kJar});
    Write("\\My Documents\\x.jar", "mine");
    for (std::u16string target : {u"\\My Documents\\x.jar", u"\\Temp\\..\\My Documents\\x.jar",
                                  u"\\Temp\\sub\\x.jar", u"\\Temp\\", u"\\Tempest\\x.jar"}) {
        EXPECT_EQ(DownloadInternetFile2(Wide(server.Url("/x.jar")), false, nullptr, &target), E_ACCESSDENIED);
    }
    // The target is checked before anything is sent, so not one request reached the server.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Read("\\My Documents\\x.jar"), "mine");

    // The folder name is compared without regard to case, and a file already at the target is
    // overwritten.
    std::u16string target = u"\\temp\\x.jar";
    Write("\\Temp\\x.jar", "older");
    EXPECT_EQ(DownloadInternetFile2(Wide(server.Url("/x.jar")), false, nullptr, &target), S_OK);
    EXPECT_EQ(Read("\\Temp\\x.jar"), kJar);
}

// An entry is split at commas into name, icon and class, with blanks trimmed, missing fields left
// empty and a fourth field dropped. Reading starts at MIDlet-1, so a descriptor that has only
// MIDlet-2 yields no entries.
TEST_F(TckLoader, MidletEntriesAndTheClassToRun)
{
    Write("\\Storage\\t.jar", kJar);
    struct Case {
        std::string attributes;
        std::u16string midletClass;
        int midletNumber;
        std::vector<std::vector<std::string>> entries;
        // A class given by the caller wins. Otherwise midletNumber, counted from 1, picks the
        // entry: 2 gives b.Two in the second row. A number without an entry, or an entry without a
        // class, gives an empty string.
        std::string runs;
    } cases[] = {
        {"MIDlet-1:  One , /one.png ,  a.One  \nMIDlet-2: Two\n",
         u"",
         2,
         {{"One", "/one.png", "a.One"}, {"Two", "", ""}},
         ""},
        {"MIDlet-1: One,,a.One\nMIDlet-2: ,x,b.Two,extra\n",
         u"",
         2,
         {{"One", "", "a.One"}, {"", "x", "b.Two"}},
         "b.Two"},
        {"MIDlet-1: One,i,a.One,\n", u"", 1, {{"One", "i", "a.One"}}, "a.One"},
        {"MIDlet-1: One,i,a.One\n", u"given.Class", 1, {{"One", "i", "a.One"}}, "given.Class"},
        {"MIDlet-1: One,i,a.One\n", u"", 3, {{"One", "i", "a.One"}}, ""},
        {"MIDlet-2: Two,i,b.Two\n", u"", 1, {}, ""},
    };
    for (const Case& c : cases) {
        Write("\\Storage\\t.jad", Jad("t.jar", c.attributes));
        // The load succeeds even when no class to run was found, so a caller has to look at
        // MidletClass itself.
        ASSERT_EQ(loader.LoadJad(u"\\Storage\\t.jad", u"", c.midletClass, c.midletNumber, 0), S_OK) << c.attributes;
        std::vector<std::vector<std::string>> entries;
        for (const JvmMidletEntry& e : loader.Entries())
            entries.push_back({e.name, e.icon, e.className});
        EXPECT_EQ(entries, c.entries) << c.attributes;
        EXPECT_EQ(loader.MidletClass(), c.runs) << c.attributes;
    }
}

// A domain id of -1 leaves the choice to the loader, which goes by the descriptor's signature; any
// other id in these rows is used as given. Without a valid signature the domain is 0.
TEST_F(TckLoader, DomainFromTheCallerOrTheSignature)
{
    Write("\\Storage\\t.jar", kJar);
    struct Case {
        const char* what;
        std::string extra;
        int domainId;
        int expected;
    } cases[] = {
        {"given", "", 3, 3},
        {"unsigned", "", -1, 0},
        // A signature that does not verify gives no domain.
        {"bad signature", "MIDlet-Jar-RSA-SHA1: AAAA\nMIDlet-Certificate-1-1: AAAA\n", -1, 0},
    };
    for (const Case& c : cases) {
        Write("\\Storage\\t.jad", Jad("t.jar", "MIDlet-1: A,,a.A\n" + c.extra));
        ASSERT_EQ(loader.LoadJad(u"\\Storage\\t.jad", u"", u"", 1, c.domainId), S_OK) << c.what;
        EXPECT_EQ(loader.DomainId(), c.expected) << c.what;
        ZVT_MIDP_Application app;
        // No row expects 99, so the check below shows that PrepareLaunch wrote the domain.
        int domain = 99;
        ASSERT_EQ(loader.PrepareLaunch(&app, &domain), 1) << c.what;
        EXPECT_EQ(domain, c.expected) << c.what;
        // The trusted flag follows from the domain: 1 for domain 3, 0 for domain 0.
        EXPECT_EQ(app.trusted, c.expected > 0 ? 1 : 0) << c.what;
        // Each PrepareLaunch is paired with a FinishLaunch, so the next row does not start with
        // suite files still in the storage.
        loader.FinishLaunch(&app);
    }
}

// PrepareLaunch brings the suite's files into the storage under id 65535, and FinishLaunch moves
// the record stores back beside the JAR under its base name. The second half shows that a test
// loop treats the same files differently.
TEST_F(TckLoader, LaunchServesTheJarAndMovesTheSuiteFilesAround)
{
    // The image has to be installed before it is opened, and both must come before PrepareLaunch,
    // which takes the permission defaults from it.
    InstallRomImage(PermissionRom());
    ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    Write("\\Storage\\t.jar", kJar);
    Write("\\Storage\\t.jad", Jad("t.jar"));
    // A record store left beside the JAR by an earlier run; outside a loop it has to be handed to
    // the suite and survive.
    Write("\\Storage\\t.rs1", "kept store");
    ASSERT_EQ(loader.LoadJad(u"\\Storage\\t.jad", u"", u"", 1, 1), S_OK);

    ZVT_MIDP_Application app;
    // With every byte at 0xCC, the null checks below pass only if PrepareLaunch set those pointers
    // itself.
    std::memset(&app, 0xCC, sizeof app);
    int domain = -7;
    ASSERT_EQ(loader.PrepareLaunch(&app, &domain), 1);
    EXPECT_EQ(domain, 1);
    EXPECT_EQ(app.trusted, 1);
    EXPECT_EQ(app.jarSize, static_cast<int32_t>(kJar.size()));
    EXPECT_EQ(app.jarAddr, nullptr);
    EXPECT_EQ(app.jadRead, nullptr);
    EXPECT_EQ(app.testAgent, nullptr);
    // The name is built from pointer and length, so the check does not rely on a terminating zero.
    EXPECT_EQ(std::string(app.className, app.classNameLen), "tck.Main");
    EXPECT_EQ(std::string(static_cast<const char*>(app.jadAddr), app.jadSize), Jad("t.jar"));
    char buffer[16] = {};
    // jarRead takes a buffer, an offset and a count and returns the number of bytes read. The next
    // read goes back to offset 0, so reads need not be in order, and one that starts at the end of
    // the JAR returns 0.
    EXPECT_EQ(app.jarRead(buffer, 3, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "jar-");
    EXPECT_EQ(app.jarRead(buffer, 0, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "PK");
    EXPECT_EQ(app.jarRead(buffer, static_cast<int>(kJar.size()), 4), 0);

    // The permission file made for the JAR, with the trusted domain's
    // defaults, in the storage under the transient id.
    Bytes mss(10, 0);
    // After ten zero bytes come two single bytes and the defaults of the two groups, 20 bytes in
    // all. The words 0x1 and 0x4 are those passed to trusted.adi; the untrusted domain would give
    // 0x2 and 0x8.
    Put8(mss, 1);
    Put8(mss, 2);
    Put32(mss, 0x1);
    Put32(mss, 0x4);
    EXPECT_EQ(ReadStorageFile("65535.mss"), mss);
    // The same permission file also lies beside the JAR, where a later launch can find it.
    EXPECT_EQ(Read("\\Storage\\t.mss"), std::string(mss.begin(), mss.end()));
    EXPECT_EQ(ReadStorageFile("65535.rs1"), ovc_test::ToBytes("kept store"));
    EXPECT_FALSE(StorageFileExists("65535.rs2"));

    // Stands in for a store the suite creates while running. It did not exist before the launch,
    // yet FinishLaunch has to carry it out to t.rs2.
    WriteStorageFile("65535.rs2", ovc_test::ToBytes("new store"));
    loader.FinishLaunch(&app);
    EXPECT_EQ(app.jarRead, nullptr);
    EXPECT_EQ(Read("\\Storage\\t.rs1"), "kept store");
    EXPECT_EQ(Read("\\Storage\\t.rs2"), "new store");
    // The storage must hold nothing under the transient id afterwards, or the next suite launched
    // with that id would find it.
    for (const char* name : {"65535.mss", "65535.rs1", "65535.rs2", "65535.rs3"})
        EXPECT_FALSE(StorageFileExists(name)) << name;

    // In a test loop every run starts with empty record stores, and none is
    // kept after it.
    ASSERT_EQ(loader.BeginTckLoop(u"\\Storage\\t.jad", 0), S_OK);
    ASSERT_EQ(loader.PrepareLaunch(&app, &domain), 1);
    // The loop was started with domain 0, which replaces the 1 of the earlier load.
    EXPECT_EQ(domain, 0);
    EXPECT_FALSE(StorageFileExists("65535.rs1"));
    // The earlier store is gone from beside the JAR too, not merely left out of the storage.
    EXPECT_EQ(Read("\\Storage\\t.rs1"), "<missing>");
    EXPECT_TRUE(StorageFileExists("65535.mss"));  // the file made in the first run
    // Data written during a loop run must be dropped, so t.rs1 is still missing after
    // FinishLaunch.
    WriteStorageFile("65535.rs1", ovc_test::ToBytes("test data"));
    loader.FinishLaunch(&app);
    EXPECT_EQ(Read("\\Storage\\t.rs1"), "<missing>");
}

// The JAR is there when the descriptor is loaded and disappears before the launch, so the failure
// has to come from PrepareLaunch.
TEST_F(TckLoader, LaunchFailsWithoutItsJar)
{
    Write("\\Storage\\t.jar", kJar);
    Write("\\Storage\\t.jad", Jad("t.jar"));
    ASSERT_EQ(loader.LoadJad(u"\\Storage\\t.jad", u"", u"", 1, 0), S_OK);
    std::filesystem::remove(Host("\\Storage\\t.jar"));
    ZVT_MIDP_Application app;
    int domain = 5;
    EXPECT_EQ(loader.PrepareLaunch(&app, &domain), 0);
    // The domain is written on failure as well: 5 becomes 0.
    EXPECT_EQ(domain, 0);
    EXPECT_EQ(app.jarRead, nullptr);
    // FinishLaunch is called after a failed PrepareLaunch too. app was never initialised here, so
    // the null jarRead checked above must have been set by PrepareLaunch.
    loader.FinishLaunch(&app);
}

// Both name and vendor have to match. The loaded descriptor's suite answers with 65535 and an
// installed one with its own id, while a wrong vendor or a null name gives -1.
TEST_F(TckLoader, FindSuiteIdNamesTheTransientSuiteOrAnInstalledOne)
{
    int installed = AddSuite(ovc_test::SuiteRecord("Game", "Firm"));
    ASSERT_GE(installed, 0);
    Write("\\Storage\\t.jad", Jad("t.jar"));
    Write("\\Storage\\t.jar", kJar);
    ASSERT_EQ(loader.LoadJad(u"\\Storage\\t.jad", u"", u"", 1, 0), S_OK);
    EXPECT_EQ(loader.FindSuiteId("TckSuite", "Harness"), 65535);
    EXPECT_EQ(loader.FindSuiteId("Game", "Firm"), installed);
    EXPECT_EQ(loader.FindSuiteId("TckSuite", "Other"), -1);
    EXPECT_EQ(loader.FindSuiteId(nullptr, "Harness"), -1);
}

// The entries the window's run control calls go to the one process-wide
// loader.
TEST_F(TckLoader, RunControlEntriesUseTheProcessLoader)
{
    // The calls below work on the process-wide loader, not on the fixture's member. Its state
    // outlives this test, so a later test that uses it cannot expect a new object.
    Write("\\Storage\\t.jar", kJar);
    Write("\\Storage\\t.jad", Jad("t.jar"));
    ASSERT_EQ(JvmMidletLoader_BeginTckLoop(u"\\Storage\\t.jad", static_cast<DWORD>(4)), S_OK);
    EXPECT_TRUE(JvmMidletLoader_GetInstance().LoopActive());
    OVMS_SuiteInfo record{};
    EXPECT_EQ(JvmMidletLoader_FillSuiteInfo(&record), 1);
    EXPECT_EQ(record.domainId, 4);
    EXPECT_EQ(JvmMidletLoader_FindSuiteId("TckSuite", "Harness"), 65535);
    ZVT_MIDP_Application app;
    int domain = 0;
    EXPECT_EQ(JvmMidletLoader_PrepareLaunch(&app, &domain), 1);
    EXPECT_EQ(domain, 4);
    JvmMidletLoader_FinishLaunch(&app);
    // The descriptor is a local file here, and NextTest simply loads it again; the loop goes on
    // for as long as that works.
    EXPECT_EQ(JvmMidletLoader_NextTest(), S_OK);
    // Taking the descriptor away ends a local loop, as the 404 ends one over HTTP, but with the
    // file system's error code.
    std::filesystem::remove(Host("\\Storage\\t.jad"));
    EXPECT_EQ(JvmMidletLoader_NextTest(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
