/*
 * Exercises the suite index through its calls and through the bytes of suites.idx, where a
 * 256-byte header is followed by pages of fifteen 256-byte entries. Changes are made in a loaded
 * page; ovms_idx_fini(1) saves them, and fini(0) drops those not yet saved. Tests that edit the
 * file or want to read it afresh therefore end the index first and start it again with
 * ovms_idx_init(). The last cases make a write fail, share the index between threads and read it
 * from a second program while it is being saved.
 */
#include "ovc_test_util.h"

#include "ovms.h"

#include "core/fault.h"
#include "run_child.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovc_test::StartedStorageTest;
using ovc_test::SuiteRecord;

class OvmsIndex : public StartedStorageTest {};

// Reads a 16-bit value with the low byte first. The caller must make sure that at + 1 is still
// inside the file.
uint16_t Half(const ovc_test::Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST_F(OvmsIndex, SixteenthSuiteOpensASecondPageAndEntriesAreByteExact)
{
    // Ids are handed out from 0 upwards. Suites 0 to 14 fill page 0, so the last round has to open
    // page 1.
    for (int i = 0; i < 16; ++i) {
        OVMS_SuiteInfo r = SuiteRecord(("Suite" + std::to_string(i)).c_str(), "Vendor", i % 2, 1000 + i);
        int id = -1;
        ASSERT_EQ(ovms_idx_addSuite(&r, &id), 0);
        EXPECT_EQ(id, i);
    }
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ovc_test::Bytes file = ReadStorageFile("suites.idx");
    // The header and two full pages: 256 + 2 * 3840. A page is written whole even if it holds one
    // suite.
    ASSERT_EQ(file.size(), 7936u);
    EXPECT_EQ(Half(file, 10), 2);   // pages
    EXPECT_EQ(Half(file, 12), 16);  // suites
    EXPECT_EQ(Half(file, 14), 16);  // next sequence number
    // Entry 15 is entry 0 of page 1.
    const size_t e = 256 + 3840;
    EXPECT_EQ(file[e + 0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[e + 1])), "Suite15");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[e + 65])), "Vendor");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[e + 145])), "gfs://java/");
    EXPECT_EQ(file[e + 210], 1);  // category
    // The two low bytes of the JAR size, 1000 + 15.
    EXPECT_EQ(file[e + 211] | (file[e + 212] << 8), 1015);
    EXPECT_EQ(file[e + 218], 1);  // MIDlets
    // Sequence numbers start at 0, so the sixteenth suite has 15 and the header holds 16 for the
    // next one.
    EXPECT_EQ(Half(file, e + 219), 15);

    // Read back after a new start of the index.
    ASSERT_EQ(ovms_idx_init(), 0);
    OVMS_SuiteInfo r;
    ASSERT_EQ(ovms_getSuiteInfo(15, &r), 0);
    EXPECT_EQ(r.suiteId, 15);
    EXPECT_STREQ(r.name, "Suite15");
    EXPECT_EQ(r.jarSize, 1015u);
    // Id 15 was read from page 1, so this lookup has to go back to page 0.
    ASSERT_EQ(ovms_getSuiteInfo(2, &r), 0);
    EXPECT_STREQ(r.name, "Suite2");
}

TEST_F(OvmsIndex, DeletedIdIsReusedWithTheNextSequenceNumber)
{
    for (int i = 0; i < 5; ++i)
        AddSuite(SuiteRecord(("S" + std::to_string(i)).c_str(), "V"));
    ASSERT_EQ(ovms_idx_deleteSuite(3), 0);
    // The entry still exists but is marked unused, so deleting it again gives NOT_IN_USE, while
    // looking up an empty entry gives NOT_FOUND.
    EXPECT_EQ(ovms_idx_deleteSuite(3), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_IN_USE);
    EXPECT_EQ(AddSuite(SuiteRecord("New", "V")), 3);
    ovc_test::Bytes file = ReadStorageFile("suites.idx");
    // The first five suites took the numbers 0 to 4. The new one gets 5 although it sits in the
    // freed entry 3, and the count is back to 5 - 1 + 1.
    EXPECT_EQ(Half(file, 256 + 256 * 3 + 219), 5);
    EXPECT_EQ(Half(file, 12), 5);

    OVMS_SuiteInfo r;
    EXPECT_EQ(ovms_getSuiteInfo(7, &r), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
    EXPECT_EQ(ovms_getSuiteInfo(100, &r), -1);  // beyond the index: not found, the index does not grow
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
    ASSERT_EQ(ovms_idx_fini(1), 0);
    // The header and one page, 256 + 3840: asking for id 100 added no pages.
    EXPECT_EQ(ReadStorageFile("suites.idx").size(), 4096u);
}

TEST_F(OvmsIndex, UpdateAndDeleteAcrossPagesReachTheFile)
{
    for (int i = 0; i < 20; ++i)
        AddSuite(SuiteRecord(("S" + std::to_string(i)).c_str(), "V"));
    OVMS_SuiteInfo r = SuiteRecord("Renamed", "V2", 1, 7);
    ASSERT_EQ(ovms_idx_updateSuite(&r, 17), 0);  // page 1
    ASSERT_EQ(ovms_idx_deleteSuite(2), 0);       // page 0: page 1 is saved first
    // Page 1 left memory when suite 2 was deleted and is loaded again here, so the rename of 17
    // must have been stored in between.
    ASSERT_EQ(ovms_idx_updateSuite(&r, 16), 0);  // page 1 again
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ASSERT_EQ(ovms_idx_init(), 0);
    OVMS_SuiteInfo out;
    ASSERT_EQ(ovms_getSuiteInfo(17, &out), 0);
    EXPECT_STREQ(out.name, "Renamed");
    EXPECT_EQ(out.category, 1);
    ASSERT_EQ(ovms_getSuiteInfo(16, &out), 0);
    EXPECT_STREQ(out.vendor, "V2");
    EXPECT_EQ(ovms_getSuiteInfo(2, &out), -1);
    // A category of -1 counts all suites: 20 less the deleted one. Category 1 holds just the two
    // renamed ones.
    EXPECT_EQ(ovms_getSuiteCount(-1), 19);
    EXPECT_EQ(ovms_getSuiteCount(1), 2);
    // Changes thrown away with fini(0) never reach the file.
    ASSERT_EQ(ovms_idx_deleteSuite(17), 0);
    ASSERT_EQ(ovms_idx_fini(0), 0);
    ASSERT_EQ(ovms_idx_init(), 0);
    EXPECT_EQ(ovms_getSuiteInfo(17, &out), 0);
}

TEST_F(OvmsIndex, FindAndListByNameVendorAndCategory)
{
    // As a signed number this size would be negative and sort first; compared unsigned it comes
    // last, after 5 and 10.
    AddSuite(SuiteRecord("Game", "Acme", 0, 3000000000u));
    AddSuite(SuiteRecord("Game", "Other", 1, 5));
    AddSuite(SuiteRecord("Chat", "Acme", 0, 10));
    EXPECT_EQ(ovms_findSuite("Game", "Other"), 1);
    EXPECT_EQ(ovms_findSuite("Game", "Acme"), 0);
    EXPECT_EQ(ovms_findSuite("game", "Acme"), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
    // Longer than the 64 bytes between the name and vendor offsets of an entry; it must simply
    // match nothing.
    EXPECT_EQ(ovms_findSuite(std::string(70, 'G').c_str(), "Acme"), -1);

    struct Case {
        int category;
        int key;
        std::vector<int> ids;
    };
    // The sort by name does not keep equal names in id order: starting from 0, 1, 2, "Chat"
    // changes places with the first "Game", which gives 2, 1, 0. Another sorting method could
    // break this expectation.
    const Case cases[] = {
        {-1, 6, {1, 2, 0}},  // JAR sizes compared unsigned
        {-1, 1, {2, 1, 0}},  // names, by the exchange sort
        {-1, 7, {0, 1, 2}},  // unknown key: id order
        {0, 2, {0, 2}},     {1, 0, {1}},
    };
    for (const Case& c : cases) {
        int n = ovms_getSuiteCount(c.category);
        ASSERT_EQ(n, static_cast<int>(c.ids.size()));
        std::vector<OVMS_SuiteInfo> rows(n);
        ASSERT_EQ(ovms_getSuiteList(c.category, rows.data(), c.key), 0);
        std::vector<int> ids;
        for (const auto& r : rows)
            ids.push_back(r.suiteId);
        EXPECT_EQ(ids, c.ids) << "category " << c.category << " key " << c.key;
    }
}

TEST_F(OvmsIndex, ListNeverWritesMoreRowsThanTheCountSaid)
{
    AddSuite(SuiteRecord("A", "V"));
    AddSuite(SuiteRecord("B", "V"));
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ovc_test::Bytes file = ReadStorageFile("suites.idx");
    file[12] = 1;  // a header that counts fewer suites than the pages hold
    WriteStorageFile("suites.idx", file);
    ASSERT_EQ(ovms_idx_init(), 0);
    std::vector<OVMS_SuiteInfo> rows(2);
    // A marker in the second row: it survives only if the list stops after the one row that the
    // header's count allows.
    rows[1].suiteId = 77;
    ASSERT_EQ(ovms_getSuiteList(-1, rows.data(), 0), 0);
    EXPECT_EQ(rows[0].suiteId, 0);
    EXPECT_EQ(rows[1].suiteId, 77);
}

TEST_F(OvmsIndex, DamagedIndexFilesAreReportedNotRead)
{
    AddSuite(SuiteRecord("A", "V"));
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ovc_test::Bytes good = ReadStorageFile("suites.idx");
    ovc_test::Bytes badCount = good;
    // The MIDlet count of entry 0. Starting the index does not catch it; the error comes when the
    // entry itself is read.
    badCount[256 + 218] = 200;  // more MIDlets than a suite can have
    ovc_test::Bytes pagesBeyond = good;
    pagesBeyond[10] = 9;  // the header promises pages the file lacks

    // 100 bytes end inside the header and 3000 inside the first page, so in both cases the start
    // itself must fail.
    WriteStorageFile("suites.idx", ovc_test::Bytes(good.begin(), good.begin() + 100));
    EXPECT_EQ(ovms_idx_init(), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    WriteStorageFile("suites.idx", ovc_test::Bytes(good.begin(), good.begin() + 3000));
    EXPECT_EQ(ovms_idx_init(), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);

    WriteStorageFile("suites.idx", badCount);
    ASSERT_EQ(ovms_idx_init(), 0);
    OVMS_SuiteInfo r;
    EXPECT_EQ(ovms_getSuiteInfo(0, &r), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);

    WriteStorageFile("suites.idx", pagesBeyond);
    ASSERT_EQ(ovms_idx_init(), 0);
    // Counting one category has to go through the pages, so it runs into the missing ones. Id 40
    // fails too: 40 / 15 puts it on page 2.
    EXPECT_EQ(ovms_getSuiteCount(0), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    EXPECT_EQ(ovms_getSuiteInfo(40, &r), -1);
}

TEST_F(OvmsIndex, FailedSaveLeavesTheOldIndexWhole)
{
    AddSuite(SuiteRecord("Kept", "V"));
    const ovc_test::Bytes before = ReadStorageFile("suites.idx");
    // Leaves an unsaved change behind, so fini(1) has something to write when the fault strikes.
    // The file must then still match the bytes taken before the deletion.
    ASSERT_EQ(ovms_idx_deleteSuite(0), 0);
    platform::core::FailNthCall("WriteFile", 1);
    EXPECT_EQ(ovms_idx_fini(1), -1);
    platform::core::ClearFaults();
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    EXPECT_EQ(ReadStorageFile("suites.idx"), before);
    EXPECT_FALSE(StorageFileExists("suites.idx.new"));
    EXPECT_FALSE(StorageFileExists("suites.idx.rdy"));
}

TEST_F(OvmsIndex, ThreadsShareTheStorageThroughItsLock)
{
    constexpr int kPerThread = 20;
    // Each thread fills its own vector, so the ids need no lock. The bases 0 and 100 keep the
    // names apart, and looking up suite 0 after each add makes the threads compete for page 0 once
    // the adds have moved past it.
    auto worker = [](int base, std::vector<int>* ids) {
        for (int i = 0; i < kPerThread; ++i) {
            OVMS_SuiteInfo r = SuiteRecord(("T" + std::to_string(base + i)).c_str(), "V");
            int id = -1;
            if (ovms_idx_addSuite(&r, &id) == 0)
                ids->push_back(id);
            OVMS_SuiteInfo out;
            ovms_getSuiteInfo(0, &out);
        }
    };
    std::vector<int> a;
    std::vector<int> b;
    std::thread t1(worker, 0, &a);
    std::thread t2(worker, 100, &b);
    t1.join();
    t2.join();
    ASSERT_EQ(ovms_idx_fini(1), 0);
    // Starting again makes the counts below come from the saved file, not from what the threads
    // left in memory.
    ASSERT_EQ(ovms_idx_init(), 0);
    EXPECT_EQ(a.size() + b.size(), 2u * kPerThread);
    EXPECT_EQ(ovms_getSuiteCount(-1), 2 * kPerThread);
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_NE(ovms_findSuite(("T" + std::to_string(i)).c_str(), "V"), -1);
        EXPECT_NE(ovms_findSuite(("T" + std::to_string(100 + i)).c_str(), "V"), -1);
    }
}

// Another program reading the index (as the VM does) while this one saves
// it: every read must find a whole index. Ends with 0 when none failed.
MOLTRA_CHILD_MAIN(ReadIndexUntilStopped)
{
    // The exit code tells the parent what went wrong: 2 for a failed start, 3 for a missing event,
    // 10 for at least one failed read.
    if (ovms_init() != 0)
        return 2;
    HANDLE reading = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"idx.reading");
    HANDLE stop = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"idx.stop");
    if (!reading || !stop)
        return 3;
    int failures = 0;
    int reads = 0;
    // Each round starts the index afresh and loads page 0. The first round signals the parent, so
    // saving begins only once the reader is known to be running.
    do {
        if (ovms_idx_init() != 0 || ovms_idx_loadPage(0) != 0)
            ++failures;
        if (++reads == 1)
            SetEvent(reading);
    } while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT);
    ovms_fini();
    return failures == 0 ? 0 : 10;
}

TEST_F(OvmsIndex, ReaderInAnotherProgramNeverFindsTheIndexMissingOrInUse)
{
    // The save used to remove the index before the new one took its name,
    // and another program opening it in between found none.
    HANDLE reading = CreateEventW(nullptr, TRUE, FALSE, u"idx.reading");
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, u"idx.stop");
    // OpenEventW finds only events that exist, so both are created before the reader starts;
    // otherwise it would end with 3.
    test_support::Child reader = test_support::RunChild("ReadIndexUntilStopped");
    ASSERT_TRUE(test_support::WaitForChildEvent(reader, reading)) << "child exit " << reader.Wait();
    for (int i = 0; i < 40; ++i)
        AddSuite(SuiteRecord(("S" + std::to_string(i)).c_str(), "V"));
    // Has to precede the wait for the reader, whose loop ends only on this event.
    SetEvent(stop);
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_EQ(ovms_getSuiteCount(-1), 40);
    EXPECT_FALSE(StorageFileExists("suites.idx.new"));
    CloseHandle(reading);
    CloseHandle(stop);
}

}  // namespace
