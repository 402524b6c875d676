/*
 * Tests the image builder on small folders made under a scratch root. One test pins the format
 * byte by byte; the later ones rest on it and compare whole images, building the expected one from
 * an equivalent folder or from explicit extra files. Refused input is checked through the false
 * result and, for most cases, the error text.
 */
#include "rom_image_writer.h"

#include "device_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// After its name, a record holds the parent's number, the first child's number (0xFFFF for none),
// then 1 for a folder or 0 for a file; size and offset come last.
TEST(RomImageWriter, NodeTableAndContentsAreByteExact)
{
    test_support::DeviceRoot scratch;
    fs::path folder = fs::path(scratch.Path()) / "image";
    fs::create_directories(folder / "midlet");
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the image is built. Binary mode keeps them unchanged on Windows.
    std::ofstream(folder / "midlet/a", std::ios::binary) << "xy";
    std::vector<uint8_t> image;
    std::string error;
    // The count and the three records take 2 + 21 + 27 + 22 = 72 bytes, so the contents begin at
    // byte 72. The file's offset is stored as 68 because it counts from byte 4.
    ASSERT_TRUE(tools::romimage::BuildRomImage(folder.string(), image, error)) << error;
    // The image's bytes, one record a row.
    // clang-format off
    const std::vector<uint8_t> expected = {
        3, 0,                                                  // nodes
        0, 0, 0, 0, 0,                                         // root: number, name length, ""
        0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 0, 6, 0, 'm', 'i', 'd', 'l', 'e', 't', 0,           // "midlet"
        0, 0, 2, 0, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        2, 0, 1, 0, 'a', 0,                                    // "a": 2 bytes at 68 + 4
        1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 0, 0, 68, 0, 0, 0,
        'x', 'y',
    };
    // clang-format on
    EXPECT_EQ(image, expected);
}

TEST(RomImageWriter, RefusesWhatTheFormatCannotHold)
{
    test_support::DeviceRoot scratch;
    fs::path folder = fs::path(scratch.Path()) / "image";
    fs::create_directories(folder);
    // The last two bytes of the name are above 0x7F, so it is not ASCII.
    std::ofstream(folder / "caf\xC3\xA9", std::ios::binary) << "x";
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(tools::romimage::BuildRomImage(folder.string(), image, error));
    EXPECT_NE(error.find("system code page"), std::string::npos);
    EXPECT_FALSE(tools::romimage::BuildRomImage((folder / "missing").string(), image, error));
}

// Files given in memory land where a folder holding them would put them,
// and never over the folder's own.
TEST(RomImageWriter, FilesGivenInMemoryFillWhatTheFolderLacks)
{
    test_support::DeviceRoot scratch;
    const fs::path folder = fs::path(scratch.Path()) / "image";
    const fs::path same = fs::path(scratch.Path()) / "same";
    fs::create_directories(folder / "midlet");
    std::ofstream(folder / "midlet/a", std::ios::binary) << "xy";
    fs::create_directories(same / "midlet");
    fs::create_directories(same / "extra/deep");
    std::ofstream(same / "midlet/a", std::ios::binary) << "xy";
    std::ofstream(same / "midlet/b", std::ios::binary) << "b";
    std::ofstream(same / "extra/deep/c", std::ios::binary) << "c";
    // "midlet/a" differs from the folder's "xy" on purpose: the images match only if the folder's
    // file wins. "extra/deep/c" needs two folders that exist only in its path, so the builder must
    // make nodes for them too.
    const tools::romimage::RomFiles extra = {
        {"midlet/a", {'z', 'z'}}, {"midlet/b", {'b'}}, {"extra/deep/c", {'c'}}};

    std::vector<uint8_t> image;
    std::vector<uint8_t> expected;
    std::string error;
    ASSERT_TRUE(tools::romimage::BuildRomImage(folder.string(), extra, image, error)) << error;
    ASSERT_TRUE(tools::romimage::BuildRomImage(same.string(), expected, error)) << error;
    EXPECT_EQ(image, expected);

    // No folder: the files alone.
    fs::remove(same / "midlet/a");
    ASSERT_TRUE(tools::romimage::BuildRomImage(same.string(), expected, error)) << error;
    // The "midlet" folder stays in the comparison folder after the removal because it still holds
    // "b", which matches the nodes made from the paths given here.
    ASSERT_TRUE(tools::romimage::BuildRomImage("", {{"midlet/b", {'b'}}, {"extra/deep/c", {'c'}}}, image, error));
    EXPECT_EQ(image, expected);

    // One bad path at a time: below a name that is a file in the folder, empty, with an empty part
    // in the middle, and outside ASCII.
    for (const char* bad : {"midlet/a/under-a-file", "", "midlet//b", "caf\xC3\xA9"}) {
        EXPECT_FALSE(tools::romimage::BuildRomImage(folder.string(), {{bad, {'x'}}}, image, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// A device's image has the security policy's tables unless its folder
// brings a domain list of its own.
TEST(RomImageWriter, DeviceImageHasThePolicyUnlessTheFolderHasItsOwn)
{
    test_support::DeviceRoot scratch;
    const fs::path folder = fs::path(scratch.Path()) / "image";
    const fs::path output = fs::path(scratch.Path()) / "out.bin";
    fs::create_directories(folder / "midlet");
    std::ofstream(folder / "midlet/a", std::ios::binary) << "xy";
    // Reads the output anew at each call, so the second comparison sees the second write.
    auto written = [&] {
        std::ifstream in(output, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::vector<uint8_t> expected;
    std::string error;

    ASSERT_TRUE(tools::romimage::WriteDeviceRomImage(folder.string(), output.string(), error)) << error;
    // The expected image names the policy's files explicitly, which ties the device image to the
    // plain merge.
    ASSERT_TRUE(
        tools::romimage::BuildRomImage(folder.string(), tools::romimage::SecurityPolicyFiles(), expected, error));
    EXPECT_EQ(written(), expected);

    fs::create_directories(folder / "midlet/permission");
    // Three bytes that are no real domain list are enough: the file's presence decides, not its
    // content.
    std::ofstream(folder / tools::romimage::kDomainListPath, std::ios::binary) << "own";
    ASSERT_TRUE(tools::romimage::WriteDeviceRomImage(folder.string(), output.string(), error)) << error;
    // Built without extra files. A merge file by file would still have added the domain tables and
    // texts the folder lacks, so equality shows the whole policy is left out.
    ASSERT_TRUE(tools::romimage::BuildRomImage(folder.string(), expected, error));
    EXPECT_EQ(written(), expected);
}

}  // namespace
