/*
 * Checks the ROM image reader against a small image built afresh for each test. The fixture writes
 * a tree of files on the device, packs it with BuildRomImage and keeps the bytes in image_. A test
 * hands those bytes, or a damaged copy, to Load, which puts them at \rom.bin and starts the reader
 * on them. The reader's calls share one last-error value, so a test reads it straight after the
 * call that failed, and TearDown shuts the reader down whether or not it started.
 */
#include "kjava_fs.h"

#include "device_root.h"
#include "rom_image_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RomExtFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::path staging = fs::path(device_.Path()) / "staging";
        // The tests count on these sizes: 10 bytes for the seeks, 2 for the data pointer, and an
        // empty file that must still be listed. Paths in the image start below the staging folder,
        // hence "midlet/a.txt".
        Write(staging / "midlet/a.txt", "0123456789");
        Write(staging / "midlet/dir/x", "x");
        Write(staging / "midlet/dir/y", "yy");
        Write(staging / "midlet/dir/z", "");
        std::string error;
        ASSERT_TRUE(tools::romimage::BuildRomImage(staging.string(), image_, error)) << error;
    }
    void TearDown() override { kjava_fs_romExtFile_fini(); }

    static void Write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    int Load(const std::vector<uint8_t>& image)
    {
        // Truncation matters when a test loads several images in turn: a shorter one must not keep
        // the tail of the one before it.
        std::ofstream out(device_.DeviceFile("\\rom.bin"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Closing flushes the stream, so the reader finds the whole image on disk.
        out.close();
        return kjava_fs_romExtFile_init(u"\\rom.bin");
    }

    test_support::DeviceRoot device_;
    std::vector<uint8_t> image_;
};

TEST_F(RomExtFile, FilesAndDirectoriesAreTellApart)
{
    ASSERT_EQ(Load(image_), 0);
    // A path of the wrong kind gives the same error as a path that is absent.
    EXPECT_EQ(kjava_fs_romExtFile_open("midlet/dir"), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_NOT_FOUND);
    EXPECT_EQ(kjava_fs_romExtFile_openDir("midlet/a.txt"), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_NOT_FOUND);
    EXPECT_EQ(kjava_fs_romExtFile_open("midlet/none"), -1);
    KJavaRomStat st;
    // A leading slash, a doubled slash and, below, a trailing slash are all accepted in a path.
    ASSERT_EQ(kjava_fs_romExtFile_stat("/midlet//a.txt", &st), 0);
    EXPECT_EQ(st.size, 10u);
    EXPECT_EQ(st.attributes, 8u);
    EXPECT_EQ(st.one, 1u);
    ASSERT_EQ(kjava_fs_romExtFile_stat("midlet/dir/", &st), 0);
    EXPECT_EQ(st.attributes, 24u);
    // The path exists, so the null result pointer alone causes this failure.
    EXPECT_EQ(kjava_fs_romExtFile_stat("midlet", nullptr), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_BAD_ARGUMENT);
}

TEST_F(RomExtFile, ReadsAndSeeksStayInsideTheFile)
{
    ASSERT_EQ(Load(image_), 0);
    int h = kjava_fs_romExtFile_open("midlet/a.txt");
    EXPECT_EQ(h, 127);  // the highest free handle first
    char buf[100] = {};
    // Position 4 of 10 leaves 6 bytes, so a request for 100 returns 6. At the end a request for
    // one byte is an error rather than 0, while a request for none still succeeds.
    EXPECT_EQ(kjava_fs_romExtFile_seek(h, 4, 0), 0);
    EXPECT_EQ(kjava_fs_romExtFile_read(h, buf, 100), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(kjava_fs_romExtFile_read(h, buf, 1), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_OUT_OF_RANGE);
    EXPECT_EQ(kjava_fs_romExtFile_read(h, buf, 0), 0);

    struct Seek {
        long offset;
        int whence;
        int result;
        int error;
    };
    // The rows share one handle and build on each other. Seeking -10 from the end gives 0, then 3
    // from the current position gives 3. The last row is refused and must leave the position
    // there, which the tell below confirms.
    const Seek seeks[] = {{10, 0, 0, 0},
                          {11, 0, -1, KJAVA_ROM_OUT_OF_RANGE},
                          {-1, 0, -1, KJAVA_ROM_OUT_OF_RANGE},
                          {0, 2, 0, 0},
                          {-10, 2, 0, 0},
                          {3, 1, 0, 0},
                          {0, 3, -1, KJAVA_ROM_BAD_ARGUMENT}};
    for (const Seek& s : seeks) {
        EXPECT_EQ(kjava_fs_romExtFile_seek(h, s.offset, s.whence), s.result) << s.offset << "/" << s.whence;
        if (s.result) {
            EXPECT_EQ(kjava_fs_romExtFile_getLastError(), s.error);
        }
    }
    EXPECT_EQ(kjava_fs_romExtFile_tell(h), 3);
    EXPECT_EQ(kjava_fs_romExtFile_close(h), 0);
    EXPECT_EQ(kjava_fs_romExtFile_close(h), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_BAD_HANDLE);

    DWORD size = 0;
    const BYTE* data = kjava_fs_romExtFile_getFileDataPointer("midlet/dir/y", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "yy");
    // On failure the size is overwritten as well: it held 2 from the call before and must now be
    // 0.
    EXPECT_EQ(kjava_fs_romExtFile_getFileDataPointer("midlet/dir", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(RomExtFile, HandlesRunOutAtOneHundredTwentySeven)
{
    ASSERT_EQ(Load(image_), 0);
    // Handles count down from 127, and the last pass, with i at 126, gets 1. The next open fails,
    // so 0 is not handed out.
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(kjava_fs_romExtFile_open("midlet/a.txt"), 127 - i);
    EXPECT_EQ(kjava_fs_romExtFile_open("midlet/a.txt"), -1);
    EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_NO_HANDLE);
}

TEST_F(RomExtFile, ListingReturnsEachChildThenTheEnd)
{
    ASSERT_EQ(Load(image_), 0);
    int d = kjava_fs_romExtFile_openDir("midlet/dir");
    ASSERT_GT(d, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> names;
        while (KJavaRomDirEntry* e = kjava_fs_romExtFile_readDir(d)) {
            names.push_back(e->name);
            EXPECT_EQ(e->attributes, 8);
        }
        // A null entry alone could also mean a failure, so the error code is what marks the end.
        // The second pass shows that rewinding makes the listing start over.
        EXPECT_EQ(kjava_fs_romExtFile_getLastError(), KJAVA_ROM_END_OF_DIR);
        EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
        EXPECT_EQ(kjava_fs_romExtFile_rewindDir(d), 0);
    }
    // The refused close must leave the handle open, or the closeDir after it would fail.
    EXPECT_EQ(kjava_fs_romExtFile_close(d), -1);  // a directory handle
    EXPECT_EQ(kjava_fs_romExtFile_closeDir(d), 0);
}

TEST_F(RomExtFile, DamagedImagesAreRefusedWithoutReadingPastThem)
{
    // Offsets inside image_: count, then node 0 {number at 2, length 0 at 4,
    // "\0" at 6, second at 7, first child at 9, sibling at 11, type at 13}.
    auto patch16 = [](std::vector<uint8_t> image, size_t at, uint16_t value) {
        // Low byte first: 0x7FFF is stored as FF 7F.
        image[at] = static_cast<uint8_t>(value);
        image[at + 1] = static_cast<uint8_t>(value >> 8);
        return image;
    };
    // The tree has seven nodes with the root, and each takes at least 12 bytes, so a cut at 30
    // falls inside the table.
    std::vector<uint8_t> truncated(image_.begin(), image_.begin() + 30);
    std::vector<uint8_t> dataOutside(image_.begin(), image_.end() - 1);
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0, 0},
        truncated,
        dataOutside,
        patch16(image_, 0, 0x7FFF),  // more nodes than the table holds
        patch16(image_, 9, 200),     // link past the table
        patch16(image_, 9, 0),       // the root as its own child
        patch16(image_, 13, 0),      // a root that is a file
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(Load(bad[i]), -1) << "image " << i;
        // A path that is valid in the good image must not open either: a refused load leaves
        // nothing to read from.
        EXPECT_EQ(kjava_fs_romExtFile_open("midlet/a.txt"), -1);
    }
    EXPECT_EQ(kjava_fs_romExtFile_init(u"\\missing.bin"), -1);
}

}  // namespace
