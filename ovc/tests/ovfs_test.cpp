#include "ovc_test_util.h"

#include "ovfs.h"

#include <kjava_fs.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using ovc_test::Bytes;
using ovc_test::StorageTest;

// Write access only, so the round trip closes its file and opens it again with kReadWrite before
// reading. Opens that only read pass a null mode instead.
const OVFS_Mode kCreate = {OVFS_ACCESS_WRITE, OVFS_CREATE};
const OVFS_Mode kReadWrite = {OVFS_ACCESS_READWRITE, OVFS_OPEN_EXISTING};

class OvfsTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ASSERT_EQ(ovfs_init(), 0);
    }
};

TEST_F(OvfsTest, BadUrisAreRefusedWithTheirErrors)
{
    struct Case {
        const char* uri;
        int error;
    };
    const Case cases[] = {{"", OVFS_ERR_BAD_PATH},
                          {"no-colon", OVFS_ERR_BAD_PATH},
                          {"xyz://java/a", OVFS_ERR_UNKNOWN_SCHEME},
                          {"gfs://java", OVFS_ERR_BAD_PATH},
                          {"gfs://other/a", OVFS_ERR_BAD_PATH},
                          {"gfs:/", OVFS_ERR_BAD_PATH},
                          {"averylongscheme://x", OVFS_ERR_UNKNOWN_SCHEME}};
    for (const Case& c : cases) {
        EXPECT_EQ(ovfs_open(c.uri, nullptr), -1) << c.uri;
        EXPECT_EQ(ovfs_getLastError(), c.error) << c.uri;
    }
    // The prefix has 11 characters, so this URI is 141 long. It is refused as a bad path even
    // though the mode would allow a new file.
    std::string longName = "gfs://java/" + std::string(130, 'a');
    EXPECT_EQ(ovfs_open(longName.c_str(), &kCreate), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_BAD_PATH);
}

TEST_F(OvfsTest, GfsFileRoundTrip)
{
    int h = ovfs_open("gfs://java/a.bin", &kCreate);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ovfs_write(h, "0123456789", 10), 10);
    EXPECT_EQ(ovfs_close(h), 0);
    EXPECT_EQ(ReadStorageFile("a.bin"), ovc_test::ToBytes("0123456789"));

    h = ovfs_open("gfs://java/a.bin", &kReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ovfs_seek(h, 4, 0), 0);  // 0, not the new position
    EXPECT_EQ(ovfs_tell(h), 4);
    char buf[16] = {};
    // Ten bytes less the four skipped leave six, so a request for 16 comes back short without
    // being an error. The zeroed buffer supplies the terminator that the string comparison needs.
    EXPECT_EQ(ovfs_read(h, buf, 16), 6);
    EXPECT_STREQ(buf, "456789");
    EXPECT_EQ(ovfs_seek(h, 0, 3), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ovfs_read(h, nullptr, 1), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_INVALID_ARGUMENT);
    // The read left the position at 10, yet the file is cut to the size passed in, as the stat
    // shows.
    EXPECT_EQ(ovfs_truncate(h, 3), 0);
    OVFS_Stat st = {};
    EXPECT_EQ(ovfs_stat(h, &st), 0);
    EXPECT_EQ(st.size, 3u);
    EXPECT_EQ(ovfs_close(h), 0);
    // A closed handle must be recognised as such, so a second close is an error and not a silent
    // success.
    EXPECT_EQ(ovfs_close(h), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_BAD_HANDLE);

    EXPECT_EQ(ovfs_stat2("gfs://java/", &st), 0);
    EXPECT_EQ(st.attributes, 0x10u);
    EXPECT_EQ(ovfs_stat2("gfs://java/a.bin", nullptr), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ovfs_rename("gfs://java/a.bin", "gfs://java/b.bin"), 0);
    EXPECT_EQ(ovfs_remove("gfs://java/b.bin"), 0);
    // A missing gfs file is reported as OTHER; BAD_PATH is kept for names that are refused as
    // such.
    EXPECT_EQ(ovfs_remove("gfs://java/b.bin"), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_OTHER);
}

TEST_F(OvfsTest, NinthGfsFileFindsNoSlotAndLeavesNothingOpen)
{
    // The eight files stay open together, because the ninth open is refused only while all the
    // slots are taken.
    int handles[8];
    for (int i = 0; i < 8; ++i) {
        handles[i] = ovfs_open(("gfs://java/f" + std::to_string(i)).c_str(), &kCreate);
        ASSERT_GE(handles[i], 0);
    }
    EXPECT_EQ(ovfs_open("gfs://java/f8", &kCreate), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_NO_CONNECTOR_HANDLE);
    // The refused file was closed again: it can be removed.
    EXPECT_EQ(ovfs_remove("gfs://java/f8"), 0);
    for (int h : handles)
        EXPECT_EQ(ovfs_close(h), 0);
}

TEST_F(OvfsTest, RomRefusesChangesAndCrossSchemeRename)
{
    InstallRomImage({{"midlet/a.txt", ovc_test::ToBytes("rom text")}});
    // The image has to be installed before this call opens it by its path.
    ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    int h = ovfs_open("rom://midlet/a.txt", nullptr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ovfs_write(h, "x", 1), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_UNSUPPORTED);
    EXPECT_EQ(ovfs_truncate(h, 0), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_UNSUPPORTED);
    // The refused write and truncate leave the handle usable: the read still delivers the eight
    // bytes of "rom text".
    char buf[32] = {};
    EXPECT_EQ(ovfs_read(h, buf, sizeof(buf)), 8);
    EXPECT_EQ(ovfs_read(h, buf, sizeof(buf)), -1);  // at the end of an image file
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ovfs_close(h), 0);
    EXPECT_EQ(ovfs_remove("rom://midlet/a.txt"), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_UNSUPPORTED);
    EXPECT_EQ(ovfs_rename("gfs://java/x", "rom://midlet/x"), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_BAD_PATH);

    DWORD size = 0;
    const BYTE* data = ovfs_rom_getFileDataPointer("rom://midlet/a.txt", &size);
    ASSERT_NE(data, nullptr);
    // Built from pointer and size, so the test does not count on a terminator after the file's
    // data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "rom text");
    EXPECT_EQ(ovfs_rom_getFileDataPointer("gfs://java/a.txt", &size), nullptr);
    EXPECT_EQ(ovfs_rom_getFileDataPointer("rom://midlet/none", &size), nullptr);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_BAD_PATH);
}

TEST_F(OvfsTest, WithoutAnImageOnlyTheBuiltInRootAnswers)
{
    OVFS_Stat st = {};
    EXPECT_EQ(ovfs_stat2("rom://", &st), 0);
    EXPECT_EQ(st.attributes, 0x10u);
    EXPECT_EQ(ovfs_open("rom://midlet/_suites.idx", nullptr), -1);
    EXPECT_EQ(ovfs_getLastError(), OVFS_ERR_BAD_PATH);
}

TEST_F(OvfsTest, RootListAndDirectoryListing)
{
    // The listing is of a folder that holds one file.
    ASSERT_TRUE(std::filesystem::remove(StorageFile("temp")));
    int h = ovfs_open("gfs://java/one", &kCreate);
    ASSERT_GE(h, 0);
    ovfs_write(h, "abc", 3);
    ovfs_close(h);

    // Calls the gfs connector's own table directly. Its directory functions take paths without the
    // scheme, so "" lists the roots and "//java" lists the storage.
    OVFS_Connector gfs = {};
    ASSERT_EQ(ovfs_gfs_register(&gfs), 0);
    int roots = gfs.ops.openDir("");
    ASSERT_GE(roots, 0);
    OVFS_DirEntry* e = gfs.ops.readDir(roots);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "//java");
    EXPECT_EQ(e->volume, 1);
    EXPECT_EQ(e->attributes, 0x1Au);
    // A null entry ends a listing, so this also proves that there is exactly one root.
    EXPECT_EQ(gfs.ops.readDir(roots), nullptr);
    EXPECT_EQ(gfs.ops.closeDir(roots), 0);

    int dir = gfs.ops.openDir("//java");
    ASSERT_GE(dir, 0);
    e = gfs.ops.readDir(dir);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "//java/one");
    EXPECT_EQ(e->size, 3u);
    EXPECT_EQ(gfs.ops.readDir(dir), nullptr);
    EXPECT_EQ(gfs.ops.closeDir(dir), 0);
}

class OvfsLifecycle : public StorageTest {};

// Init is not counted: after two calls, of which the second fails, a single fini ends the layer
// and the next one fails again.
TEST_F(OvfsLifecycle, InitAndFiniOnlyOnce)
{
    EXPECT_EQ(ovfs_fini(), -1);
    EXPECT_EQ(ovfs_init(), 0);
    EXPECT_EQ(ovfs_init(), -1);
    EXPECT_EQ(ovfs_fini(), 0);
    EXPECT_EQ(ovfs_fini(), -1);
}

}  // namespace
