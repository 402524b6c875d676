/*
 * Checks the file calls that work on device paths: turning gfs names into native paths, opening,
 * reading and listing. The fixture stores the install folder in the settings and then creates the
 * storage roots under it, and the tests use full paths below those roots. The special mode is
 * shared by the whole process and decides which root a name lands in, so it is put back to 0
 * around each test.
 */
#include "kjava_fs.h"

#include "device_root.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class KJavaFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to be set before the roots are created, because they are made beneath it.
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                       u"\\Program Files\\X", true));
        kjava_setSpecialMode(0);
        kjava_createStorageRoots();
    }
    void TearDown() override { kjava_setSpecialMode(0); }
    test_support::DeviceRoot device_;
};

TEST_F(KJavaFs, NamesMapUnderTheRootOfTheMode)
{
    struct Case {
        int special;
        const char* path;
        const char* native;
    };
    // The scheme is dropped, the leading "java" is replaced by the folder of the current mode, and
    // slashes become backslashes. A rom name has no native path and gives an empty string of
    // length 0.
    const Case cases[] = {
        {0, "gfs://java/1.jdx", "\\Program Files\\X\\java\\1.jdx"},
        {1, "gfs://java/1.jdx", "\\Program Files\\X\\specialjava\\1.jdx"},
        {0, "gfs://java/a/b", "\\Program Files\\X\\java\\a\\b"},
        {0, "rom://midlet/1.jdx", ""},
    };
    for (const Case& c : cases) {
        kjava_setSpecialMode(c.special);
        char out[260] = {};
        EXPECT_EQ(kjava_fs_toNativePath(c.path, out), static_cast<int>(std::strlen(c.native))) << c.path;
        EXPECT_STREQ(out, c.native);
    }
    KJavaFsRootInfo info;
    kjava_setSpecialMode(1);
    ASSERT_EQ(kjava_fs_getRootInfo(0, &info), 0);
    // The root keeps the name "java" in both modes, and only its folder changes.
    EXPECT_STREQ(info.name, "java");
    EXPECT_STREQ(info.nativeDir, "\\Program Files\\X\\specialjava\\");
    EXPECT_EQ(kjava_fs_getRootInfo(1, &info), -1);
    EXPECT_TRUE(std::filesystem::is_directory(device_.DeviceFile("\\Program Files\\X\\specialjava")));
}

TEST_F(KJavaFs, CreateWithReadAccessOpensReadWriteAndTruncates)
{
    const char* path = "\\Program Files\\X\\java\\f";
    HANDLE f = kjava_fs_open(path, KJAVA_FS_CREATE | KJAVA_FS_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kjava_fs_write("hello", 5, f), 5);
    // From position 1 of 5 a request for 8 bytes returns 4. The buffer starts zeroed, which ends
    // the string for the comparison.
    EXPECT_EQ(kjava_fs_seek(f, 1, 0), 0);
    char buf[8] = {};
    EXPECT_EQ(kjava_fs_read(buf, 8, f), 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_EQ(kjava_fs_seek(f, 0, 3), -1);
    // The refused seek has left the position at the end of the read.
    EXPECT_EQ(kjava_fs_tell(f), 5);
    KJavaFsStat st;
    EXPECT_EQ(kjava_fs_fstat(f, &st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(kjava_fs_close(f), 0);
    // Opening with the create flag again empties the existing file, so its size falls from 5 to 0.
    f = kjava_fs_open(path, KJAVA_FS_CREATE | KJAVA_FS_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kjava_fs_fstat(f, &st), 0);
    EXPECT_EQ(st.size, 0u);
    EXPECT_EQ(kjava_fs_close(f), 0);
    EXPECT_EQ(kjava_fs_close(nullptr), 0);
    EXPECT_EQ(kjava_fs_open("\\Program Files\\X\\java\\missing", KJAVA_FS_OPEN_EXISTING), nullptr);
    EXPECT_EQ(kjava_fs_getLastError(), 255);
}

TEST_F(KJavaFs, ListingsConvertNamesAndMissingFoldersGiveNone)
{
    EXPECT_EQ(kjava_fs_openDir("\\Program Files\\X\\java\\none"), nullptr);
    // An empty folder gives null just as a missing one does, so a caller can't tell them apart by
    // the result.
    EXPECT_EQ(kjava_fs_openDir("\\Program Files\\X\\specialjava"), nullptr);  // empty
    // A stray 0xF0 byte becomes U+0080, listed back as its UTF-8 form.
    HANDLE f = kjava_fs_open("\\Program Files\\X\\java\\a\xF0z", KJAVA_FS_CREATE);
    ASSERT_NE(f, nullptr);
    kjava_fs_close(f);
    KJavaFsDirListing* listing = kjava_fs_openDir("\\Program Files\\X\\java");
    ASSERT_NE(listing, nullptr);
    EXPECT_STREQ(kjava_fs_readDir(listing), "a\xC2\x80z");
    EXPECT_EQ(kjava_fs_readDir(listing), nullptr);
    EXPECT_EQ(kjava_fs_rewindDir(listing), 0);
    EXPECT_NE(kjava_fs_readDir(listing), nullptr);
    EXPECT_EQ(kjava_fs_closeDir(listing), 0);
}

TEST_F(KJavaFs, OverlongPathsAreRefused)
{
    // The folder part has 22 characters, so the whole path has 142.
    std::string path = "\\Program Files\\X\\java\\" + std::string(120, 'a');
    EXPECT_EQ(kjava_fs_open(path.c_str(), KJAVA_FS_CREATE), nullptr);
    KJavaFsStat st;
    EXPECT_EQ(kjava_fs_stat(path.c_str(), &st), -1);
}

}  // namespace
