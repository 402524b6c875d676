/*
 * Checks the record-store file functions by comparing their results with the bytes that really sit
 * in storage and with the quota left. A test places files in storage if it needs them, starts a
 * run, opens stores under the names it asks for, and writes between the two commit calls. The .rs1
 * and .rs2 stores go through a memory cache that reaches storage later, while .rs3 is written
 * directly, so a cached write returns 0 and a direct one the count written. Ending the run writes
 * back what is still cached.
 */
#include "zv_file.h"

#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovmm.h"
#include "ovms.h"
#include "ovms_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using ovc_test::Bytes;

const WCHAR kVendor[] = u"Acme";
const WCHAR kSuite[] = u"Game";
constexpr int kVendorLength = 4;
constexpr int kSuiteLength = 4;

// Registers one suite per test but leaves starting the run to the test body, so that files can be
// put in storage first and be counted in the quota.
class ZvFileTest : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        suiteId_ = AddSuite(ovc_test::SuiteRecord("Game", "Acme"));
        ASSERT_GE(suiteId_, 0);
    }
    void TearDown() override
    {
        // Ends the run while the storage set up by the base class is still there. Some tests have
        // already ended theirs, so this call also has to work when no run is open.
        finalize_zv_fs();
        StartedStorageTest::TearDown();
    }

    void StartRun()
    {
        ovms_vm_postStartCommand(suiteId_, 0, -1, nullptr);
        initialize_zv_fs();
    }

    // The storage name of a record-store file, remembering the suite for
    // the commit bracket.
    std::u16string Name(int type)
    {
        int n = ZvFileGetNameBySuite(kVendor, kVendorLength, kSuite, kSuiteLength, type, nullptr);
        EXPECT_GT(n, 0);
        // EXPECT_GT does not leave the function, so a refused name (-1) gets here; unguarded, it
        // would turn into an enormous string size.
        std::u16string name(n > 0 ? n : 0, u'?');
        EXPECT_EQ(ZvFileGetNameBySuite(kVendor, kVendorLength, kSuite, kSuiteLength, type, name.data()), 0);
        return name;
    }

    ZvFileHandle Open(int type, int mode)
    {
        std::u16string name = Name(type);
        return ZvFileOpen(name.data(), static_cast<int>(name.size()), mode);
    }

    void BeginCommit() { ZvFileBeginCommit(kVendor, kVendorLength, kSuite, kSuiteLength); }
    void EndCommit() { ZvFileEndCommit(kVendor, kVendorLength, kSuite, kSuiteLength); }

    std::string FileName(const char* suffix) const { return std::to_string(suiteId_) + suffix; }
    // Reads the storage file itself rather than going through a handle, so bytes still waiting in
    // the cache do not show up.
    Bytes Stored(const char* suffix) const { return ReadStorageFile(FileName(suffix)); }

    int suiteId_ = -1;
};

TEST_F(ZvFileTest, QuotaIsTheAllowanceLessTheSuiteFiles)
{
    struct Case {
        size_t rs1, rs2, rs3;
        int available;
    };
    // Second row: 40000 + 9000 + 600 = 49600, and 1049600 - 49600 leaves 1000000. The last row
    // adds up to 1049700, which is 100 too many.
    const Case cases[] = {
        {0, 0, 0, 1049600},
        {40000, 9000, 600, 1000000},
        {1049600, 0, 0, 0},
        {1000000, 49600, 100, 0},  // over the allowance: nothing, not a negative count
    };
    for (const Case& c : cases) {
        WriteStorageFile(FileName(".rs1"), Bytes(c.rs1, 1));
        WriteStorageFile(FileName(".rs2"), Bytes(c.rs2, 2));
        WriteStorageFile(FileName(".rs3"), Bytes(c.rs3, 3));
        StartRun();
        EXPECT_EQ(ZvFileGetAvailableSpace(), c.available) << c.rs1 << " " << c.rs2 << " " << c.rs3;
        // Ending the run inside the loop lets the next round replace the files and have them
        // counted afresh by StartRun.
        finalize_zv_fs();
    }
}

TEST_F(ZvFileTest, ReservationsComeFromTheQuota)
{
    WriteStorageFile(FileName(".rs1"), Bytes(49600, 1));
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS3, ZV_FILE_W);
    ASSERT_NE(h, -1);
    // The 49600 bytes of .rs1 leave 1000000 free, so this asks for one byte too many and must
    // reserve nothing.
    EXPECT_EQ(ZvFileReserveSpace(h, 1000001), -1);
    EXPECT_EQ(ZvFileReserveSpace(h, 0), 0);
    EXPECT_EQ(ZvFileReserveSpace(h, 600000), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 400000);
    // The handle holds 600000, so releasing 700000 must not lift the free space above the 1000000
    // it started from.
    ZvFileReleaseSpace(h, 700000);  // only what the file holds comes back
    EXPECT_EQ(ZvFileGetAvailableSpace(), 1000000);
    EXPECT_EQ(ZvFileReserveSpace(h, 1000), 0);
    EXPECT_EQ(ZvFileClose(h), 0);  // a close gives the reservation back
    EXPECT_EQ(ZvFileGetAvailableSpace(), 1000000);
    EXPECT_EQ(ZvFileGetAllocationUnit(), 1024);
}

TEST_F(ZvFileTest, StorageNamesOfTheSuite)
{
    StartRun();
    const std::string prefix = "gfs://java/" + std::to_string(suiteId_);
    const char* suffixes[] = {".rs1", ".rs2", ".rs3"};
    // The store types 0, 1 and 2 double as indexes into the suffixes, in the order .rs1, .rs2,
    // .rs3.
    for (int type = 0; type < 3; ++type) {
        std::string expected = prefix + suffixes[type];
        EXPECT_EQ(Name(type), std::u16string(expected.begin(), expected.end()));
    }
    WCHAR out[64];
    // Refusals: 3 is the first number past the store types, and an unknown suite, a negative
    // length and a null vendor are turned down as well.
    EXPECT_EQ(ZvFileGetNameBySuite(kVendor, kVendorLength, kSuite, kSuiteLength, 3, out), -1);
    EXPECT_EQ(ZvFileGetNameBySuite(kVendor, kVendorLength, u"Other", 5, 0, nullptr), -1);
    EXPECT_EQ(ZvFileGetNameBySuite(kVendor, -1, kSuite, kSuiteLength, 0, nullptr), -1);
    EXPECT_EQ(ZvFileGetNameBySuite(nullptr, 0, kSuite, kSuiteLength, 0, nullptr), -1);
    // Only the given characters count: "Gamer" cut to 4 is "Game".
    EXPECT_GT(ZvFileGetNameBySuite(kVendor, kVendorLength, u"Gamer", 4, 0, nullptr), 0);
}

TEST_F(ZvFileTest, OpenModes)
{
    StartRun();
    // Reading and read-write need an existing file; of the modes tried here, ZV_FILE_W alone
    // creates one. The refused opens must not leave an empty file behind, which is checked before
    // the real open.
    EXPECT_EQ(Open(ZV_FILE_RMS_RS1, ZV_FILE_R), -1);
    EXPECT_EQ(Open(ZV_FILE_RMS_RS1, ZV_FILE_RW), -1);
    EXPECT_EQ(Open(ZV_FILE_RMS_RS1, 3), -1);
    EXPECT_FALSE(StorageFileExists(FileName(".rs1")));
    ZvFileHandle h = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ASSERT_NE(h, -1);
    EXPECT_TRUE(StorageFileExists(FileName(".rs1")));
    EXPECT_EQ(ZvFileOpen(u"", 0, ZV_FILE_W), -1);
    EXPECT_EQ(ZvFileOpen(nullptr, 5, ZV_FILE_W), -1);
    EXPECT_EQ(ZvFileClose(h), 0);
}

TEST_F(ZvFileTest, WritesAndTruncationsOnlyInsideTheCommitBracket)
{
    StartRun();
    // One cached and one direct store, because the two take different paths when writing and both
    // have to respect the bracket.
    for (int type : {ZV_FILE_RMS_RS1, ZV_FILE_RMS_RS3}) {
        ZvFileHandle h = Open(type, ZV_FILE_W);
        ASSERT_NE(h, -1);
        EXPECT_EQ(ZvFileWrite(h, "abc", 3), ZV_FILE_NOT_COMMITTED);
        EXPECT_EQ(ZvFileTruncate(h, 0), ZV_FILE_NOT_COMMITTED);
        BeginCommit();
        // The cached store answers 0 and the direct one 3, so the shared check accepts both.
        EXPECT_GE(ZvFileWrite(h, "abc", 3), 0);
        EXPECT_EQ(ZvFileTruncate(h, 1), 0);
        EndCommit();
        EXPECT_EQ(ZvFileWrite(h, "abc", 3), ZV_FILE_NOT_COMMITTED);
        EXPECT_EQ(ZvFileTruncate(h, 0), ZV_FILE_NOT_COMMITTED);
        // A bracket of another suite, or of a prefix of the names, opens nothing.
        ZvFileBeginCommit(kVendor, kVendorLength, u"Gam", 3);
        ZvFileBeginCommit(u"Other", 5, kSuite, kSuiteLength);
        EXPECT_EQ(ZvFileWrite(h, "abc", 3), ZV_FILE_NOT_COMMITTED);
        EXPECT_EQ(ZvFileClose(h), 0);
    }
}

TEST_F(ZvFileTest, CacheGrowsInUnitsAndReachesTheFileAtGrowthAndClose)
{
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ASSERT_NE(h, -1);
    BeginCommit();
    // Ten bytes fit in the first 1024-byte unit, so nothing forces a write to storage yet,
    // although the quota is charged at once.
    EXPECT_EQ(ZvFileWrite(h, "0123456789", 10), 0);
    EXPECT_EQ(Stored(".rs1").size(), 0u);  // still in the cache
    EXPECT_EQ(ZvFileGetAvailableSpace(), ZV_FILE_QUOTA - 10);

    Bytes big(1490, 'x');
    // 10 + 1490 = 1500 bytes no longer fit in one unit, so the cache grows to two, 2048 bytes.
    EXPECT_EQ(ZvFileWrite(h, big.data(), static_cast<int>(big.size())), 0);
    // The growth to 2048 was written at once; the new data waits in the cache.
    Bytes onStorage = Stored(".rs1");
    ASSERT_EQ(onStorage.size(), 2048u);
    EXPECT_EQ(std::string(onStorage.begin(), onStorage.begin() + 10), "0123456789");
    // Byte 10 belongs to the new data, which is still in the cache; the file holds a zero there
    // until the close.
    EXPECT_EQ(onStorage[10], 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), ZV_FILE_QUOTA - 1500);

    // The end of the store is its logical size, not the 2048 bytes the file has for now. Closing
    // writes the cached data and cuts the file to 1500.
    EXPECT_EQ(ZvFileSeek(h, 0, ZV_FILE_SEEK_END), 1500);
    EXPECT_EQ(ZvFileClose(h), 0);
    onStorage = Stored(".rs1");
    ASSERT_EQ(onStorage.size(), 1500u);
    EXPECT_EQ(onStorage[1499], 'x');
}

TEST_F(ZvFileTest, ThousandthCachedWriteWritesTheCacheBack)
{
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS2, ZV_FILE_W);
    ASSERT_NE(h, -1);
    BeginCommit();
    // The 999 single-byte writes stay below 1024 bytes, so no growth can write the file and the
    // number of writes is the sole trigger.
    for (int i = 0; i < ZV_FILE_WRITES_PER_WRITE_BACK - 1; ++i)
        ASSERT_EQ(ZvFileWrite(h, "a", 1), 0);
    EXPECT_EQ(Stored(".rs2").size(), 0u);
    ASSERT_EQ(ZvFileWrite(h, "b", 1), 0);
    Bytes onStorage = Stored(".rs2");
    ASSERT_EQ(onStorage.size(), 1000u);
    EXPECT_EQ(onStorage.back(), 'b');
    EXPECT_EQ(ZvFileClose(h), 0);
}

TEST_F(ZvFileTest, RewritingCachedBytesCostsNoQuota)
{
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ASSERT_NE(h, -1);
    BeginCommit();
    ASSERT_EQ(ZvFileWrite(h, "0123456789", 10), 0);
    // 50 rounds pass 500 more bytes through the store, yet its size stays at 10, and the quota
    // follows the size rather than the bytes written.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(ZvFileSeek(h, 0, ZV_FILE_SEEK_SET), 0);
        ASSERT_EQ(ZvFileWrite(h, "abcdefghij", 10), 0);
    }
    EXPECT_EQ(ZvFileGetAvailableSpace(), ZV_FILE_QUOTA - 10);
    ASSERT_EQ(ZvFileTruncate(h, 4), 0);  // the cut bytes come back
    EXPECT_EQ(ZvFileGetAvailableSpace(), ZV_FILE_QUOTA - 4);
    EXPECT_EQ(ZvFileClose(h), 0);
    EXPECT_EQ(Stored(".rs1"), ovc_test::ToBytes("abcd"));
}

TEST_F(ZvFileTest, SecondOpenSharesTheHandleUntilBothClose)
{
    StartRun();
    ZvFileHandle first = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ASSERT_NE(first, -1);
    ZvFileHandle second = Open(ZV_FILE_RMS_RS1, ZV_FILE_RW);
    // Opening a store that is already open gives back the same handle, so it takes two closes to
    // let go of it. The first close must leave the handle and its data usable.
    EXPECT_EQ(second, first);
    BeginCommit();
    ASSERT_EQ(ZvFileWrite(first, "shared", 6), 0);
    EXPECT_EQ(ZvFileClose(first), 0);
    // The other opener's handle still works.
    EXPECT_EQ(ZvFileSeek(second, 0, ZV_FILE_SEEK_SET), 0);
    char text[7] = {};
    EXPECT_EQ(ZvFileRead(second, text, 6), 6);
    EXPECT_STREQ(text, "shared");
    EXPECT_EQ(ZvFileClose(second), 0);
    EXPECT_EQ(Stored(".rs1"), ovc_test::ToBytes("shared"));
    // Now it is gone for both.
    EXPECT_EQ(ZvFileRead(second, text, 1), -1);
    EXPECT_EQ(ZvFileWrite(second, "x", 1), -1);
    EXPECT_EQ(ZvFileClose(second), -1);
}

TEST_F(ZvFileTest, ReadsSeeksAndWritesCheckTheirRanges)
{
    WriteStorageFile(FileName(".rs1"), ovc_test::ToBytes("0123456789"));
    WriteStorageFile(FileName(".rs3"), ovc_test::ToBytes("0123456789"));
    StartRun();
    // Both paths must give the same answers, so the cached and the direct store run through
    // identical checks on identical contents.
    for (int type : {ZV_FILE_RMS_RS1, ZV_FILE_RMS_RS3}) {
        SCOPED_TRACE(type);
        ZvFileHandle h = Open(type, ZV_FILE_RW);
        ASSERT_NE(h, -1);
        BeginCommit();
        char buffer[16] = {};
        EXPECT_EQ(ZvFileSeek(h, 5, ZV_FILE_SEEK_END), 10);  // never past the end
        EXPECT_EQ(ZvFileSeek(h, -3, ZV_FILE_SEEK_END), 7);
        // The position is 7, and 7 - 8 = -1 lies before the start. The refused seeks must leave
        // the position where it was.
        EXPECT_EQ(ZvFileSeek(h, -8, ZV_FILE_SEEK_CUR), -1);  // before the start
        EXPECT_EQ(ZvFileSeek(h, -1, ZV_FILE_SEEK_SET), -1);
        EXPECT_EQ(ZvFileSeek(h, 0, 3), -1);
        EXPECT_EQ(ZvFileSeek(h, 0, ZV_FILE_SEEK_CUR), 7);  // unchanged by the refusals
        EXPECT_EQ(ZvFileRead(h, buffer, 3), 3);
        EXPECT_EQ(std::string(buffer, 3), "789");
        EXPECT_EQ(ZvFileRead(h, buffer, 1), 0);  // at the end
        EXPECT_EQ(ZvFileRead(h, buffer, -1), -1);
        EXPECT_EQ(ZvFileRead(h, nullptr, 4), -1);
        EXPECT_EQ(ZvFileWrite(h, buffer, -5), -1);
        EXPECT_EQ(ZvFileWrite(h, nullptr, 5), -1);
        // A seek from the start may land beyond the end, unlike the one from the end above.
        // 2147483632 + 26 exceeds the largest int by 11, so the range check must not be fooled by
        // a sum that wraps.
        EXPECT_EQ(ZvFileSeek(h, 0x7FFFFFF0, ZV_FILE_SEEK_SET), 0x7FFFFFF0);
        EXPECT_EQ(ZvFileWrite(h, "abcdefghijklmnopqrstuvwxyz", 26), -1);  // past the largest file
        EXPECT_EQ(ZvFileTruncate(h, -1), -1);
        EXPECT_EQ(ZvFileRead(0x1234, buffer, 1), -1);  // no handle of ours
        EXPECT_EQ(ZvFileClose(h), 0);
    }
    // The refused calls, and the seek far beyond the end, must not have changed or lengthened
    // either file.
    EXPECT_EQ(Stored(".rs1"), ovc_test::ToBytes("0123456789"));
    EXPECT_EQ(Stored(".rs3"), ovc_test::ToBytes("0123456789"));
}

TEST_F(ZvFileTest, DirectFileWritesStayInsideTheQuota)
{
    // The other store takes up all but 100 bytes of the suite's quota, so small numbers are enough
    // to reach the limit.
    WriteStorageFile(FileName(".rs1"), Bytes(ZV_FILE_QUOTA - 100, 1));
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS3, ZV_FILE_W);
    ASSERT_NE(h, -1);
    BeginCommit();
    Bytes data(150, 'd');
    // A write that does not fit is refused as a whole; the 100 bytes that would fit are not
    // written either.
    EXPECT_EQ(ZvFileWrite(h, data.data(), 150), -1);  // 150 > 100 left
    EXPECT_EQ(ZvFileWrite(h, data.data(), 60), 60);   // direct: the count written
    EXPECT_EQ(Stored(".rs3").size(), 60u);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 40);
    // The position is now 60, at the end, so all 41 bytes would be growth, against 40 left.
    EXPECT_EQ(ZvFileWrite(h, data.data(), 41), -1);
    EXPECT_EQ(ZvFileSeek(h, 0, ZV_FILE_SEEK_SET), 0);
    EXPECT_EQ(ZvFileWrite(h, data.data(), 60), 60);  // rewriting costs nothing
    EXPECT_EQ(ZvFileGetAvailableSpace(), 40);
    // Cutting 60 bytes to 10 gives 50 back: 40 + 50 = 90.
    EXPECT_EQ(ZvFileTruncate(h, 10), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 90);
    EXPECT_EQ(Stored(".rs3").size(), 10u);
    EXPECT_EQ(ZvFileClose(h), 0);
}

TEST_F(ZvFileTest, CachedGrowthAndLengtheningStayInsideTheQuota)
{
    WriteStorageFile(FileName(".rs3"), Bytes(ZV_FILE_QUOTA - 100, 1));
    StartRun();
    ZvFileHandle h = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ASSERT_NE(h, -1);
    BeginCommit();
    Bytes data(150, 'd');
    EXPECT_EQ(ZvFileWrite(h, data.data(), 150), -1);  // 150 > 100 left
    EXPECT_EQ(ZvFileWrite(h, data.data(), 60), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 40);
    // Truncating to a larger size lengthens the store: 60 to 101 needs 41 bytes and 40 are free.
    EXPECT_EQ(ZvFileTruncate(h, 101), -1);
    ASSERT_EQ(ZvFileReserveSpace(h, 30), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 10);
    // Growth takes the slot's reservation first, then the quota.
    EXPECT_EQ(ZvFileTruncate(h, 80), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 10);
    EXPECT_EQ(ZvFileSeek(h, 0, ZV_FILE_SEEK_END), 80);
    EXPECT_EQ(ZvFileWrite(h, data.data(), 21), -1);  // 10 reserved + 10 free
    // Takes the last 10 reserved and the last 10 free bytes, bringing the store to exactly 100.
    EXPECT_EQ(ZvFileWrite(h, data.data(), 20), 0);
    EXPECT_EQ(ZvFileGetAvailableSpace(), 0);
    EXPECT_EQ(ZvFileClose(h), 0);
    EXPECT_EQ(Stored(".rs1").size(), 100u);
}

TEST_F(ZvFileTest, EndOfRunWritesBackWhatWasNeverClosed)
{
    // Counted after SetUp and before the run starts, so the blocks held by the fixture are in both
    // counts and only those of the run could make a difference.
    const int blocksBefore = ovmm_getBlockCount();
    StartRun();
    ZvFileHandle rs1 = Open(ZV_FILE_RMS_RS1, ZV_FILE_W);
    ZvFileHandle rs2 = Open(ZV_FILE_RMS_RS2, ZV_FILE_W);
    ASSERT_NE(rs1, -1);
    ASSERT_NE(rs2, -1);
    BeginCommit();
    ASSERT_EQ(ZvFileWrite(rs1, "first", 5), 0);
    ASSERT_EQ(ZvFileWrite(rs2, "second", 6), 0);
    EndCommit();
    finalize_zv_fs();
    EXPECT_EQ(Stored(".rs1"), ovc_test::ToBytes("first"));
    EXPECT_EQ(Stored(".rs2"), ovc_test::ToBytes("second"));
    // Nothing is left over for the next run: slots, caches, names and suite
    // records are all given back.
    EXPECT_EQ(ovmm_getBlockCount(), blocksBefore);
    // A handle from the ended run must not be accepted any more.
    EXPECT_EQ(ZvFileClose(rs1), -1);
    StartRun();
    // The new run counts what the last one wrote back: 5 bytes of "first" and 6 of "second".
    EXPECT_EQ(ZvFileGetAvailableSpace(), ZV_FILE_QUOTA - 11);
}

}  // namespace
