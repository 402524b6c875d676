#include "core/device_root.h"
#include "device_root.h"
#include "file/disk_space.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

TEST(GetTempFileNameW, CreatesEmptyUniqueFilesInTheFolder)
{
    test_support::DeviceRoot root;
    WCHAR tempPath[MAX_PATH];
    ASSERT_EQ(GetTempPathW(MAX_PATH, tempPath), 6u);
    EXPECT_EQ(std::u16string(tempPath), u"\\Temp\\");
    EXPECT_EQ(GetTempPathW(3, tempPath), 7u);  // too small: the size needed

    WCHAR first[MAX_PATH], second[MAX_PATH];
    UINT a = GetTempFileNameW(tempPath, u"jarfile", 0, first);
    UINT b = GetTempFileNameW(u"\\Temp", u"", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    EXPECT_TRUE(std::regex_match(Narrow(first), std::regex(R"(\\Temp\\jar[0-9A-F]{1,4}\.tmp)"))) << Narrow(first);
    EXPECT_TRUE(std::regex_match(Narrow(second), std::regex(R"(\\Temp\\[0-9A-F]{1,4}\.tmp)"))) << Narrow(second);
    for (const WCHAR* name : {first, second}) {
        std::string host = root.DeviceFile(Narrow(name));
        ASSERT_TRUE(std::filesystem::exists(host));
        EXPECT_EQ(std::filesystem::file_size(host), 0u);
    }
    // A chosen number only makes the name.
    WCHAR chosen[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(u"\\Temp\\", u"ab", 0x1A2B, chosen), 0x1A2Bu);
    EXPECT_EQ(std::u16string(chosen), u"\\Temp\\ab1A2B.tmp");
    EXPECT_FALSE(std::filesystem::exists(root.DeviceFile("\\Temp\\ab1A2B.tmp")));

    EXPECT_EQ(GetTempFileNameW(u"\\NoFolder", u"x", 0, chosen), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
}

TEST(GetDiskFreeSpaceExW, AnswersTheProfileValues)
{
    test_support::DeviceRoot root;
    platform::device::ProfileSet("disk.free", "5368709120");  // 5 GiB: beyond 32 bits
    platform::device::ProfileSet("disk.total", "8589934592");
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\My Documents", &caller, &total, &free));
    EXPECT_EQ(caller.QuadPart, 5368709120ULL);
    EXPECT_EQ(free.QuadPart, 5368709120ULL);
    EXPECT_EQ(total.QuadPart, 8589934592ULL);
    ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &caller, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"\\NoFolder", &caller, &total, &free));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// Without a disk.free of the profile, the device's files take what they
// hold from its size: a file written there, and one in a folder of its own,
// shows at once; one removed gives its bytes back.
TEST(GetDiskFreeSpaceExW, FreeIsTheSizeLessWhatTheDevicesFilesHold)
{
    test_support::DeviceRoot root;
    platform::device::ProfileSet("disk.total", "10000000");
    const auto freeBytes = [] {
        ULARGE_INTEGER caller{}, total{}, free{};
        EXPECT_TRUE(GetDiskFreeSpaceExW(u"\\", &caller, &total, &free));
        EXPECT_EQ(total.QuadPart, 10000000ULL);
        EXPECT_EQ(caller.QuadPart, free.QuadPart);
        return free.QuadPart;
    };
    uintmax_t held = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.HostPath("fs")))
        if (entry.is_regular_file())
            held += entry.file_size();
    EXPECT_EQ(freeBytes(), 10000000ULL - held);
    std::filesystem::create_directories(root.DeviceFile("\\My Documents\\Notes"));
    std::ofstream(root.DeviceFile("\\My Documents\\Notes\\a.txt"), std::ios::binary) << std::string(1500, 'a');
    EXPECT_EQ(freeBytes(), 10000000ULL - held - 1500);
    std::filesystem::remove(root.DeviceFile("\\My Documents\\Notes\\a.txt"));
    EXPECT_EQ(freeBytes(), 10000000ULL - held);
    // More held than the device's size: nothing free.
    platform::device::ProfileSet("disk.total", "10");
    ULARGE_INTEGER caller{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &caller, nullptr, nullptr));
    EXPECT_EQ(caller.QuadPart, 0ULL);
}

// A folder that goes while the walk over the device's files is on its way
// to it is skipped, and the files after it still count: which of two
// folders goes first depends on the walk's order, so both hold as much.
TEST(GetDiskFreeSpaceExW, AFolderRemovedDuringTheWalkLeavesTheRestCounted)
{
    test_support::DeviceRoot root;
    platform::device::ProfileSet("disk.total", "10000000");
    uintmax_t held = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.HostPath("fs")))
        if (entry.is_regular_file())
            held += entry.file_size();
    for (const char* folder : {"\\My Documents\\Walk\\A", "\\My Documents\\Walk\\B"}) {
        std::filesystem::create_directories(root.DeviceFile(folder));
        std::ofstream(root.DeviceFile(std::string(folder) + "\\f.bin"), std::ios::binary) << std::string(1500, 'f');
    }
    static bool removed;
    removed = false;
    platform::file::SetFolderWalkTestHook([](const std::string& folder) {
        const std::string name = std::filesystem::path(folder).filename().string();
        if (!removed && (name == "A" || name == "B") && folder.find("/Walk/") != std::string::npos)
            removed = std::filesystem::remove_all(folder) > 0;
    });
    ULARGE_INTEGER free{};
    EXPECT_TRUE(GetDiskFreeSpaceExW(u"\\", nullptr, nullptr, &free));
    platform::file::SetFolderWalkTestHook(nullptr);
    EXPECT_TRUE(removed);
    EXPECT_EQ(free.QuadPart, 10000000ULL - held - 1500);
}

}  // namespace
