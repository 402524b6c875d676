#include "rom_image_writer.h"

#include "device_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(RomImageWriter, NodeTableAndContentsAreByteExact)
{
    test_support::DeviceRoot scratch;
    fs::path folder = fs::path(scratch.Path()) / "image";
    fs::create_directories(folder / "midlet");
    std::ofstream(folder / "midlet/a", std::ios::binary) << "xy";
    std::vector<uint8_t> image;
    std::string error;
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
    std::ofstream(folder / "caf\xC3\xA9", std::ios::binary) << "x";
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(tools::romimage::BuildRomImage(folder.string(), image, error));
    EXPECT_NE(error.find("system code page"), std::string::npos);
    EXPECT_FALSE(tools::romimage::BuildRomImage((folder / "missing").string(), image, error));
}

}  // namespace
