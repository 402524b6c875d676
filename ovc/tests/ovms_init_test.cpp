/*
 * Brings the suite list up over a small ROM image built in memory and checks what a start copies,
 * rebuilds, sweeps or refuses in the storage folder. PreinstalledRom makes the image from an
 * index, two settings files and one MIDlet table; it has to be in place before cOvmsList::Init
 * runs. Several tests call Fini, change the files on disk and call Init again to see what the next
 * start makes of them. A child program reads through the image its parent has mapped. The last
 * test needs no storage and asks the running MIDlet query about a fake source of ids.
 */
#include "ovc_test_util.h"

#include "ovfs.h"
#include "ovms.h"
#include "ovms_list.h"

#include "run_child.h"

#include <kjava_fs.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::StorageTest;

// Writes one 256-byte record behind the 256-byte header, so slot 1 starts at byte 512. The index
// must already be large enough for the slot. strcpy checks no length: name and vendor have 64
// bytes each with their terminator, the version 16, and a longer text would run into the next
// field.
void PutEntry(Bytes& index, int slot, const char* name, const char* vendor, int category)
{
    uint8_t* e = &index[256 + 256 * slot];
    e[0] = 1;
    std::strcpy(reinterpret_cast<char*>(e + 1), name);
    std::strcpy(reinterpret_cast<char*>(e + 65), vendor);
    std::strcpy(reinterpret_cast<char*>(e + 129), "1.0");
    std::strcpy(reinterpret_cast<char*>(e + 145), "rom://midlet/");
    e[210] = static_cast<uint8_t>(category);
    e[215] = 1;  // files in the ROM image
    e[218] = 1;
    e[219] = static_cast<uint8_t>(slot);
    // Both counters go up with each call, so a slot may be written only once per index.
    index[12]++;
    index[14]++;
}

// Builds a 336-byte header followed by one 384-byte record. The class name sits at the start of
// the record and the name 256 bytes later, so a class name of more than 255 characters would be
// overwritten.
Bytes MidletTable(const char* className)
{
    Bytes jdx(336 + 384, 0);
    std::strcpy(reinterpret_cast<char*>(&jdx[0]), "rom://midlet/0.jar");
    jdx[335] = 1;
    std::strcpy(reinterpret_cast<char*>(&jdx[336]), className);
    std::strcpy(reinterpret_cast<char*>(&jdx[336 + 256]), "Game");
    return jdx;
}

// Suite 1 gets settings but no MIDlet table, which is why the tests ask for MIDlet details of
// suite 0 only.
ovc_test::RomFiles PreinstalledRom()
{
    Bytes index = ovc_test::EmptyIndex(1);
    PutEntry(index, 0, "RomGame", "Maker", 1);
    PutEntry(index, 1, "RomChat", "Maker", 1);
    // The first start test expects ovms_mss_getDomain to answer 3 and 1 for suite 0; a change to
    // these bytes has to be followed there.
    Bytes mss0 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 5, 0, 0, 0};
    Bytes mss1 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    return {{"midlet/_suites.idx", index},
            {"midlet/0.mss", mss0},
            {"midlet/1.mss", mss1},
            {"midlet/0.jdx", MidletTable("rom.Game")},
            {"midlet/permission/CertificateTable.txt", ovc_test::ToBytes("table\n")}};
}

// The tests call Init themselves, since the start is what they examine.
class OvmsStart : public StorageTest {};

TEST_F(OvmsStart, FirstStartInstallsThePreinstalledSuites)
{
    const ovc_test::RomFiles rom = PreinstalledRom();
    InstallRomImage(rom);
    ASSERT_EQ(cOvmsList::Init(), 1);
    // The copy must match the image byte for byte. This has to be compared here, before the suite
    // added below changes the index.
    EXPECT_EQ(ReadStorageFile("suites.idx"), rom.at("midlet/_suites.idx"));
    EXPECT_EQ(ReadStorageFile("0.mss"), rom.at("midlet/0.mss"));
    EXPECT_EQ(ReadStorageFile("1.mss"), rom.at("midlet/1.mss"));
    EXPECT_EQ(ovms_getCategoryCount(), 2);

    // A suite of category 0 comes after the preinstalled ones.
    OVMS_SuiteInfo local = ovc_test::SuiteRecord("Local", "Me", 0);
    int id = -1;
    ASSERT_EQ(ovms_idx_addSuite(&local, &id), 0);
    // The preinstalled suites hold ids 0 and 1, so the next one is 2.
    EXPECT_EQ(id, 2);
    // Closing and reopening the index before the reload shows that the added suite outlives the
    // open index.
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ASSERT_EQ(ovms_idx_init(), 0);
    cOvmsList::Reload();
    std::vector<std::string> names;
    for (const auto& s : cOvmsList::Suites())
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"RomGame", "RomChat", "Local"}));

    // The ROM suite's files are read from the image, its settings from the copy.
    OVMS_MidletInfo midlet;
    ASSERT_EQ(ovms_getMidletInfo(0, 0, &midlet), 0);
    EXPECT_STREQ(midlet.className, "rom.Game");
    ASSERT_EQ(ovms_mss_init(0), 0);
    int domain = 0;
    int count = 0;
    ASSERT_EQ(ovms_mss_getDomain(&domain, &count), 0);
    EXPECT_EQ(domain, 3);
    EXPECT_EQ(count, 1);

    struct Case {
        std::u16string name, vendor, cls;
        int result, suiteId, midletIndex;
    };
    // An unknown class still finds the suite and falls back to MIDlet 0. Names are compared with
    // their case, so romgame finds nothing.
    const Case cases[] = {
        {u"RomGame", u"Maker", u"rom.Game", 1, 0, 0},
        {u"RomGame", u"Maker", u"no.Such", 1, 0, 0},
        {u"RomChat", u"Maker", u"", 1, 1, 0},
        {u"romgame", u"Maker", u"", 0, -1, 9},
    };
    for (const Case& c : cases) {
        // Start values that no match gives: on a miss the suite id must become -1 while the MIDlet
        // index keeps its 9.
        int suiteId = 42;
        int midletIndex = 9;
        EXPECT_EQ(cOvmsList::ConvertSuiteVendorClassToID(c.name, c.vendor, c.cls, suiteId, midletIndex), c.result);
        EXPECT_EQ(suiteId, c.suiteId);
        EXPECT_EQ(midletIndex, c.midletIndex);
    }
    EXPECT_EQ(cOvmsList::Init(), 1);  // already up
    EXPECT_TRUE(cOvmsList::Fini());
    EXPECT_TRUE(cOvmsList::Fini());
    // The full size of the category file. The test of damaged files writes 3331 zero bytes to get
    // the right length with wrong contents.
    EXPECT_EQ(ReadStorageFile("category.dat").size(), 3331u);
}

// The limit lies at 4096 bytes. One byte less and the image's index with its 2 suites takes its
// place; exactly 4096 zero bytes are kept and list 0 suites.
TEST_F(OvmsStart, ShortIndexIsReplacedAndAFullOneKept)
{
    InstallRomImage(PreinstalledRom());
    for (size_t size : {size_t{4095}, size_t{4096}}) {
        WriteStorageFile("suites.idx", Bytes(size, 0));
        ASSERT_EQ(cOvmsList::Init(), 1);
        EXPECT_EQ(ovms_getSuiteCount(-1), size == 4095 ? 2 : 0) << size;
        ASSERT_TRUE(cOvmsList::Fini());
    }
}

TEST_F(OvmsStart, DamagedCategoryFileHidesNoSuite)
{
    InstallRomImage(PreinstalledRom());
    ASSERT_EQ(cOvmsList::Init(), 1);
    OVMS_SuiteInfo local = ovc_test::SuiteRecord("Local", "Me", 0);
    int id = -1;
    ASSERT_EQ(ovms_idx_addSuite(&local, &id), 0);
    ASSERT_TRUE(cOvmsList::Fini());
    // Taken after Fini and used twice: its first 100 bytes are the truncated file, and the whole
    // is what the start must write again.
    const Bytes saved = ReadStorageFile("category.dat");
    for (const Bytes& damaged : {Bytes(3331, 0), Bytes(saved.begin(), saved.begin() + 100)}) {
        WriteStorageFile("category.dat", damaged);
        ASSERT_EQ(cOvmsList::Init(), 1);
        std::vector<std::string> names;
        for (const auto& s : cOvmsList::Suites())
            names.push_back(s.name);
        EXPECT_EQ(names, (std::vector<std::string>{"RomGame", "RomChat", "Local"})) << damaged.size();
        // Read before Fini, so it is the start itself that has to restore the file.
        EXPECT_EQ(ReadStorageFile("category.dat"), saved) << damaged.size();
        ASSERT_TRUE(cOvmsList::Fini());
    }
}

TEST_F(OvmsStart, StartSweepsWhatAKilledInstallLeftUnlessAnInstallRuns)
{
    // Left by installs killed before their journal existed, by writers
    // killed between their copy and its rename, and by a journal's end.
    const char* leftovers[] = {"1_4.tmp", "1_5.TMP", "1.jdx.new", "suites.idx.old", "0.jar.bak"};
    // The zeroed index written below lists no suite, yet the sweep must leave these files alone.
    const char* owned[] = {"0.jdx", "0.jar", "0.mss", "0.rs1", "category.dat"};
    InstallRomImage(PreinstalledRom());
    WriteStorageFile("suites.idx", Bytes(4096, 0));
    for (const char* name : owned)
        WriteStorageFile(name, Bytes(8, 1));
    for (bool installing : {true, false}) {
        for (const char* name : leftovers)
            WriteStorageFile(name, Bytes(8, 2));
        // The index's unfinished copy goes in any case: a writer holds the
        // storage's file lock from the copy to its rename.
        WriteStorageFile("suites.idx.new", Bytes(8, 2));
        // Another program installing holds the install lock: its files stay.
        HANDLE install = CreateMutexW(nullptr, FALSE, u"Moltra.Install");
        // Both events stay set once signalled. held tells this thread that the lock is taken,
        // release tells the installer to let it go.
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A mutex belongs to a thread, and its owner passes a further wait at once. The lock must
        // therefore be held by another thread for Init to find it taken.
        std::thread installer([&] {
            if (installing)
                WaitForSingleObject(install, INFINITE);
            SetEvent(held);
            WaitForSingleObject(release, INFINITE);
            if (installing)
                ReleaseMutex(install);
        });
        // Without this wait Init could run before the installer has the lock.
        WaitForSingleObject(held, INFINITE);
        ASSERT_EQ(cOvmsList::Init(), 1);
        SetEvent(release);
        // The join frees the lock before the next round and ends the use of the handles closed
        // below.
        installer.join();
        for (const char* name : leftovers)
            EXPECT_EQ(StorageFileExists(name), installing) << name;
        for (const char* name : owned)
            EXPECT_TRUE(StorageFileExists(name)) << name;
        EXPECT_FALSE(StorageFileExists("suites.idx.new"));
        ASSERT_TRUE(cOvmsList::Fini());
        for (HANDLE h : {install, held, release})
            CloseHandle(h);
    }
}

TEST_F(OvmsStart, StartWithoutImageFails)
{
    ASSERT_TRUE(std::filesystem::remove(RomImagePath()));  // every new device has one
    EXPECT_EQ(cOvmsList::Init(), 0);
    EXPECT_FALSE(cOvmsList::IsInitialised());
}

// Each mode has a storage root of its own. The special one gets the preinstalled suites at its
// first start but not the suite added in normal mode, which is back under its old id after the
// return.
TEST_F(OvmsStart, SpecialModeSwitchesTheStorageRoot)
{
    InstallRomImage(PreinstalledRom());
    ASSERT_EQ(cOvmsList::Init(), 1);
    OVMS_SuiteInfo local = ovc_test::SuiteRecord("Normal", "Me", 0);
    int id = -1;
    ASSERT_EQ(ovms_idx_addSuite(&local, &id), 0);
    ASSERT_TRUE(cOvmsList::Fini());

    // The mode is changed while the list is down, so the next Init opens the other root.
    kjava_setSpecialMode(1);
    ASSERT_EQ(cOvmsList::Init(), 1);
    EXPECT_EQ(ovms_findSuite("Normal", "Me"), -1);
    EXPECT_EQ(ovms_findSuite("RomGame", "Maker"), 0);
    EXPECT_TRUE(StorageFileExists("suites.idx", true));
    EXPECT_TRUE(StorageFileExists("0.mss", true));
    ASSERT_TRUE(cOvmsList::Fini());

    kjava_setSpecialMode(0);
    ASSERT_EQ(cOvmsList::Init(), 1);
    EXPECT_EQ(ovms_findSuite("Normal", "Me"), id);
}

// Runs in the child program. The exit code tells the parent where it stopped: 2 for a failed
// start, 3 for wrong contents, 0 for success.
MOLTRA_CHILD_MAIN(ReadPreinstalledSuiteThroughRom)
{
    if (cOvmsList::Init() != 1)
        return 2;
    int h = ovfs_open("rom://midlet/permission/CertificateTable.txt", nullptr);
    char text[16] = {};
    // Reading at most 15 of the 16 zeroed bytes keeps the text terminated. A failed open gives -1,
    // which cannot pass for the 6 bytes expected.
    int n = h >= 0 ? ovfs_read(h, text, sizeof(text) - 1) : -1;
    ovfs_close(h);
    OVMS_MidletInfo midlet;
    bool ok = n == 6 && std::string(text) == "table\n" && ovms_getMidletInfo(0, 0, &midlet) == 0 &&
              std::string(midlet.className) == "rom.Game";
    cOvmsList::Fini();
    return ok ? 0 : 3;
}

class OvmsStartCrossProcess : public StorageTest {};

TEST_F(OvmsStartCrossProcess, SecondProgramReadsTheSharedImage)
{
    InstallRomImage(PreinstalledRom());
    ASSERT_EQ(cOvmsList::Init(), 1);
    // This program created and filled the shared image; the second one maps it.
    test_support::Child child = test_support::RunChild("ReadPreinstalledSuiteThroughRom");
    // This program's list stays up until the child has ended, so the image remains mapped
    // meanwhile.
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace

namespace {

// The source of the ids is a plain function without a data argument, so the test hands it values
// through globals.
int g_runningSuite = -1;
int g_runningMidlet = -1;
void RunningIds(int* suiteId, int* midletId)
{
    *suiteId = g_runningSuite;
    *midletId = g_runningMidlet;
}

// With no source the answer must be false even for -1, -1, so that nothing running is not taken
// for a match. With a source both ids have to agree: 3/0 and 4/1 each differ from 3/1 in one.
TEST(VmWnd_IsRunningMidlet, AnswersOnlyWhenAWindowTellsItsRun)
{
    cOvmsList::SetRunningIdsSource(nullptr);
    EXPECT_FALSE(VmWnd_IsRunningMidlet(-1, -1));  // no VM window in this program

    cOvmsList::SetRunningIdsSource(RunningIds);
    g_runningSuite = 3;
    g_runningMidlet = 1;
    const struct {
        int suiteId, midletId;
        bool running;
    } cases[] = {{3, 1, true}, {3, 0, false}, {4, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(VmWnd_IsRunningMidlet(c.suiteId, c.midletId), c.running) << c.suiteId;
    // Takes the fake source out again so that later tests in this program do not ask it.
    cOvmsList::SetRunningIdsSource(nullptr);
}

}  // namespace
