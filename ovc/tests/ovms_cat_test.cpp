/*
 * Checks how the category table is loaded from category.dat and saved back. ovms_cat_init() takes
 * a complete file as it is, uses two defaults if there is none, and writes those defaults back if
 * the file is too short or its signature is zeroed. A finished .rdy file left by an interrupted
 * save replaces the old one. The last case runs a second program to show that judging and
 * rewriting a file happen under one lock.
 */
#include "ovc_test_util.h"

#include "ovfs.h"
#include "ovms.h"
#include "ovms_file.h"
#include "run_child.h"
#include "trace_capture.h"
#include "utils/test_hold.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::StorageTest;

class OvmsCategories : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ASSERT_EQ(ovfs_init(), 0);
    }
    std::vector<OVMS_CategoryInfo> List()
    {
        // The list call is not told how many rows there is room for, so the vector must be sized
        // from the count first.
        std::vector<OVMS_CategoryInfo> rows(ovms_getCategoryCount());
        EXPECT_EQ(ovms_getCategoryList(rows.data()), 0);
        return rows;
    }
    static Bytes Image()
    {
        Bytes b(3331, 0);
        // Eleven bytes: the ten letters and their terminator. The rest stays zero, which matters
        // because whole files are compared with this image.
        std::memcpy(b.data(), "OVMSCATSIG", 11);
        return b;
    }
    static void SetSlot(Bytes& b, int k, uint8_t used, const char* name)
    {
        // Slot k begins at 256 + 256 * k with its used byte, and the terminated name follows. Slot
        // 4 has its used byte at 1280 and its name at 1281.
        b[256 + 256 * k] = used;
        std::memcpy(&b[257 + 256 * k], name, std::strlen(name) + 1);
    }
};

TEST_F(OvmsCategories, DefaultsUntilTheFirstSave)
{
    ASSERT_EQ(ovms_cat_init(), 0);
    // Loading the defaults for want of a file must not create one; only the save does.
    EXPECT_FALSE(StorageFileExists("category.dat"));
    auto rows = List();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].index, 0);
    EXPECT_STREQ(rows[0].name, "unfiled");
    EXPECT_EQ(rows[0].fixed, 1);
    EXPECT_EQ(rows[1].index, 1);
    EXPECT_STREQ(rows[1].name, "preinstalled");
    ASSERT_EQ(ovms_cat_save(), 0);
    Bytes file = ReadStorageFile("category.dat");
    Bytes expected = Image();
    SetSlot(expected, 0, 1, "unfiled");
    SetSlot(expected, 1, 1, "preinstalled");
    EXPECT_EQ(file, expected);
}

TEST_F(OvmsCategories, FilesAreTakenWhateverTheTextOfTheirSignature)
{
    Bytes custom = Image();
    SetSlot(custom, 0, 1, "unfiled");
    SetSlot(custom, 4, 1, "Games");
    // Only a used byte of 1 makes a slot count, so this one is not listed. Slot 4 keeps 4 as its
    // index although it comes second in the list.
    SetSlot(custom, 5, 2, "NotUsed");
    std::memcpy(custom.data(), "XXXXXXXXXX", 10);
    Bytes longer = custom;
    // Bytes past the 3331 of the image are tolerated, and the load leaves them in the file, as the
    // last check shows.
    longer.resize(4096, 0xEE);

    WriteStorageFile("category.dat", longer);
    ASSERT_EQ(ovms_cat_init(), 0);
    auto rows = List();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].index, 4);
    EXPECT_STREQ(rows[1].name, "Games");
    EXPECT_EQ(rows[1].fixed, 0);
    EXPECT_EQ(ReadStorageFile("category.dat"), longer);
}

TEST_F(OvmsCategories, FileWithoutItsSignatureGivesTheDefaultsWrittenBack)
{
    Bytes defaults = Image();
    SetSlot(defaults, 0, 1, "unfiled");
    SetSlot(defaults, 1, 1, "preinstalled");
    Bytes custom = Image();
    SetSlot(custom, 4, 1, "Games");
    // The last case keeps its signature intact but has 3330 bytes, one too few, and is treated
    // like a file without one.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"zeroed", Bytes(3331, 0)},
        {"zeroed and longer", Bytes(4096, 0)},
        {"empty", Bytes()},
        {"cut inside the signature", Bytes(custom.begin(), custom.begin() + 5)},
        {"cut by one byte", Bytes(custom.begin(), custom.end() - 1)},
    };
    for (const auto& c : cases) {
        // Puts "Games" into memory first, so the rows seen later prove that the bad file replaced
        // the loaded table and did not just leave it alone.
        WriteStorageFile("category.dat", custom);
        ASSERT_EQ(ovms_cat_init(), 0);  // something else loaded before
        // Starts after the good load, so the single expected error line belongs to the bad file.
        utils_test::TraceCapture trace;
        WriteStorageFile("category.dat", c.file);
        ASSERT_EQ(ovms_cat_init(), 0) << c.what;
        auto rows = List();
        ASSERT_EQ(rows.size(), 2u) << c.what;
        EXPECT_STREQ(rows[0].name, "unfiled") << c.what;
        EXPECT_EQ(rows[1].index, 1) << c.what;
        EXPECT_STREQ(rows[1].name, "preinstalled") << c.what;
        EXPECT_EQ(ReadStorageFile("category.dat"), defaults) << c.what;
        EXPECT_EQ(trace.Count(u"[ERROR][ovms_cat_init]category file without its signature"), 1) << c.what;
    }
}

TEST_F(OvmsCategories, InterruptedReplacementIsCompletedOnLoad)
{
    // A save that died after its new file was complete but before it took
    // the old one's place.
    Bytes fresh = Image();
    SetSlot(fresh, 3, 1, "Fresh");
    WriteStorageFile("category.dat", Image());
    WriteStorageFile("category.dat.rdy", fresh);
    WriteStorageFile("category.dat.new", Bytes(10, 1));  // an earlier save that died half way
    // Of the three files only the .rdy one holds a category, so one row named "Fresh" shows which
    // was used.
    ASSERT_EQ(ovms_cat_init(), 0);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_STREQ(List()[0].name, "Fresh");
    EXPECT_EQ(ReadStorageFile("category.dat"), fresh);
    EXPECT_FALSE(StorageFileExists("category.dat.rdy"));
}

// A program that loads a category file without its signature.
MOLTRA_CHILD_MAIN(LoadCategories)
{
    return ovfs_init() == 0 && ovms_cat_init() == 0 ? 0 : 2;
}

class OvmsCategoriesCrossProcess : public OvmsCategories {};

TEST_F(OvmsCategoriesCrossProcess, DefaultsNeverOverwriteAValidFileOfAnotherProgram)
{
    // A program has judged the file to need the defaults and not yet written
    // them; another puts its valid copy in place as soon as the storage lets
    // it. Judged and written under one lock, the defaults come first and the
    // valid copy stays.
    WriteStorageFile("category.dat", Bytes(3331, 0));
    const std::u16string scope = kOvmsFileLockName;
    // The loader signals held once it has judged the file, then waits until hold is set. Both
    // names derive from the lock's name, and both events exist before the child starts.
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, TestHoldName(scope, kOvmsTestHoldCategoryRestore).c_str());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, TestHeldName(scope, kOvmsTestHoldCategoryRestore).c_str());
    test_support::Child loader = test_support::RunChild("LoadCategories");
    ASSERT_TRUE(test_support::WaitForChildEvent(loader, held)) << "child exit " << loader.Wait();
    Bytes valid = Image();
    SetSlot(valid, 0, 1, "unfiled");
    SetSlot(valid, 4, 1, "Games");
    auto putValid = [&] {
        ASSERT_EQ(ovms_file_replace(OVMS_CATEGORY_URI, valid.data(), 3331), OvmsReplaceResult::Ok);
    };
    HANDLE files = CreateMutexW(nullptr, FALSE, kOvmsFileLockName);
    // A zero timeout only probes: failure means that the loader still holds the lock. If the lock
    // is free, the valid file goes in while the loader is paused, so its late defaults would
    // overwrite it and fail the last comparison.
    const bool free = WaitForSingleObject(files, 0) == WAIT_OBJECT_0;
    if (free) {
        ReleaseMutex(files);
        putValid();
    }
    // Must come before the second putValid(): that one waits for the lock, and the loader keeps it
    // until this event is set.
    SetEvent(hold);
    if (!free)
        putValid();  // once the loader lets go of the lock
    EXPECT_EQ(loader.Wait(), 0);
    EXPECT_FALSE(free) << "the loader let go of the lock between judging the file and writing it";
    EXPECT_EQ(ReadStorageFile("category.dat"), valid);
    for (HANDLE h : {hold, held, files})
        CloseHandle(h);
}

}  // namespace
