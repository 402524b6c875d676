/*
 * Checks how device paths such as \Temp\f become host paths below the fs folder of a DeviceRoot
 * and back again, and that host symlinks inside that folder give no way out of it. Each test
 * builds its DeviceRoot first and keeps it alive to the end, because the mapping and the Win32
 * calls work against it without being handed it. Results are checked both through the device calls
 * and through std::filesystem on the host, so a refused call must also leave the host's files as
 * they were.
 */
#include "file/device_path.h"

#include "device_root.h"

#include <windows.h>
#include <stdio16.h>
#include <winerror.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::file::MapDevicePath;

TEST(MapDevicePath, MapsSeparatorsCaseDotsAndRefusesLeavingTheRoot)
{
    test_support::DeviceRoot root;
    // Made with this exact spelling so that \program files\MOLTRA\java can show the rule for case:
    // parts that exist take their stored spelling, while the missing last part java keeps the
    // caller's.
    std::filesystem::create_directories(root.DeviceFile("\\Program Files\\Moltra"));
    std::string fs = root.Path() + "/fs";
    struct Case {
        const char16_t* device;
        DWORD error;
        // Null in the rows that expect an error; their host path is not compared.
        const char* host;  // below fs/
    } cases[] = {
        {u"\\My Documents\\a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"/My Documents/a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"My Documents\\a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"\\MY DOCUMENTS\\New.TXT", ERROR_SUCCESS, "/My Documents/New.TXT"},
        {u"\\program files\\MOLTRA\\java", ERROR_SUCCESS, "/Program Files/Moltra/java"},
        {u"\\Windows\\..\\Temp\\.\\f", ERROR_SUCCESS, "/Temp/f"},
        {u"\\\\Temp\\\\\\f", ERROR_SUCCESS, "/Temp/f"},
        {u"\\Temp\\name. ", ERROR_SUCCESS, "/Temp/name"},
        {u"\\", ERROR_SUCCESS, ""},
        {u"", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\..", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\Temp\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND, nullptr},
        {u"..\\x", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\a:b", ERROR_INVALID_NAME, nullptr},
        {u"\\a*b", ERROR_INVALID_NAME, nullptr},
        {u"\\Temp\\...", ERROR_INVALID_NAME, nullptr},
        {u"\\Temp\\\xD800x", ERROR_INVALID_NAME, nullptr},
    };
    for (const Case& c : cases) {
        // Narrowing each unit to char only affects the trace label; the path passed to the mapping
        // keeps its 16-bit units, the lone 0xD800 among them.
        SCOPED_TRACE(std::string(c.device, c.device + std::char_traits<char16_t>::length(c.device)));
        // In \Windows\..\Temp\.\f the .. cancels Windows and the . drops out, which leaves
        // /Temp/f. In \Temp\..\..\etc\passwd the second .. would step above the root, and the path
        // is refused instead of being held at the root.
        auto m = MapDevicePath(c.device);
        EXPECT_EQ(m.error, c.error);
        if (c.host) {
            EXPECT_EQ(m.host, fs + c.host);
        }
    }
}

TEST(MapDevicePath, TellsAMissingFileFromAMissingFolder)
{
    test_support::DeviceRoot root;
    auto file = MapDevicePath(u"\\Temp\\missing.txt");
    EXPECT_FALSE(file.exists);
    // Only the last part is absent here, so the answer is "file not found"; when a folder before
    // it is absent, as below, it becomes "path not found".
    EXPECT_EQ(file.MissingError(), DWORD(ERROR_FILE_NOT_FOUND));
    auto folder = MapDevicePath(u"\\NoSuchFolder\\missing.txt");
    EXPECT_EQ(folder.MissingError(), DWORD(ERROR_PATH_NOT_FOUND));
    auto existing = MapDevicePath(u"\\temp");
    EXPECT_TRUE(existing.exists);
    // The key holds the stored spelling and has no leading separator: \temp gives Temp.
    EXPECT_EQ(existing.key, "Temp");
}

// Links put into the device's file system from outside (the test plays that
// part): to a file and a folder outside it and to nothing. No call reads,
// writes, lists or creates through them, and what they point at stays.
TEST(MapDevicePath, HostLinksBelowTheRootAreNoEntries)
{
    namespace fs = std::filesystem;
    test_support::DeviceRoot root;
    const std::string outsideFile = root.HostPath("outside.txt");
    const std::string outsideFolder = root.HostPath("outside");
    fs::create_directory(outsideFolder);
    std::ofstream(outsideFile) << "secret";
    std::ofstream(outsideFolder + "/o.txt") << "o";
    const std::string temp = root.DeviceFile("\\Temp");
    fs::create_symlink(outsideFile, temp + "/link.txt");
    fs::create_directory_symlink(outsideFolder, temp + "/linkdir");
    fs::create_symlink(root.HostPath("made.txt"), temp + "/dangling");

    // The paths cover a link itself, the same link in another case, an existing and a new name
    // behind a folder link, and a link to nothing. Following linkdir\new.txt or dangling would
    // create a file outside, which the checks at the end would find.
    for (const char16_t* path : {u"\\Temp\\link.txt", u"\\TEMP\\LINK.TXT", u"\\Temp\\linkdir",
                                 u"\\Temp\\linkdir\\o.txt", u"\\Temp\\linkdir\\new.txt", u"\\Temp\\dangling"}) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        EXPECT_EQ(MapDevicePath(path).error, DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
        // The two ALWAYS dispositions matter most: one would create the target of a dangling link,
        // the other would also empty an existing one.
        for (DWORD disposition : {DWORD(OPEN_EXISTING), DWORD(OPEN_ALWAYS), DWORD(CREATE_ALWAYS)}) {
            HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        EXPECT_EQ(_wfopen(path, u"rb"), nullptr);
        EXPECT_FALSE(DeleteFileW(path));
        EXPECT_FALSE(RemoveDirectoryW(path));
        EXPECT_FALSE(MoveFileW(path, u"\\Temp\\moved"));
        EXPECT_FALSE(CopyFileW(path, u"\\Temp\\copy", FALSE));
        EXPECT_FALSE(CreateDirectoryW(path, nullptr));
    }
    WIN32_FIND_DATAW data{};
    EXPECT_EQ(FindFirstFileW(u"\\Temp\\linkdir\\*", &data), INVALID_HANDLE_VALUE);
    // A listing leaves the links out.
    std::ofstream(temp + "/plain.txt") << "p";
    std::vector<std::u16string> names;
    HANDLE find = FindFirstFileW(u"\\Temp\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    // Besides the missing links, this shows that no refused move or copy above left \Temp\moved or
    // \Temp\copy behind.
    EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"plain.txt"}));

    std::ifstream in(outsideFile);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "secret");
    EXPECT_FALSE(fs::exists(root.HostPath("made.txt")));
    EXPECT_FALSE(fs::exists(outsideFolder + "/new.txt"));
    // The refused delete must spare the link as well as its target.
    EXPECT_TRUE(fs::is_symlink(temp + "/link.txt"));
}

// A folder swapped for a link between the look and the open: the open walks
// the folders itself and does not follow it.
TEST(OpenBelowRoot, AFolderSwappedForALinkAfterTheLookIsNotFollowed)
{
    namespace fs = std::filesystem;
    test_support::DeviceRoot root;
    const std::string temp = root.DeviceFile("\\Temp");
    fs::create_directory(temp + "/real");
    std::ofstream(temp + "/real/f.txt") << "inside";
    const auto mapped = MapDevicePath(u"\\Temp\\real\\f.txt");
    ASSERT_TRUE(mapped.ok());
    // Opening once before the swap proves that the key works, so the later failure comes from the
    // link and not from a wrong key.
    int fd = platform::file::OpenBelowRoot(mapped.key, O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);

    const std::string outside = root.HostPath("outside");
    fs::create_directory(outside);
    // The outside folder holds the same file name, so an open that followed the link would succeed
    // instead of failing for a missing file.
    std::ofstream(outside + "/f.txt") << "outside";
    fs::remove_all(temp + "/real");
    fs::create_directory_symlink(outside, temp + "/real");
    // The old key is used again without a new mapping, which reproduces a swap after the look.
    EXPECT_EQ(platform::file::OpenBelowRoot(mapped.key, O_RDONLY), -1);
    fs::remove(temp + "/real");
    // Now the last part itself is the link, and ELOOP shows that it was refused for being one.
    fs::create_symlink(outside + "/f.txt", temp + "/real");
    EXPECT_EQ(platform::file::OpenBelowRoot("Temp/real", O_RDONLY), -1);
    EXPECT_EQ(errno, ELOOP);
}

TEST(DevicePathFromHost, GivesTheDevicePathBack)
{
    test_support::DeviceRoot root;
    std::u16string device;
    ASSERT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fs/My Documents/a.txt", &device),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(device, u"\\My Documents\\a.txt");
    ASSERT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fs", &device), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(device, u"\\");
    // fsx begins with the same text as fs, so the prefix must end at a separator to count.
    // registry.db lies beside fs and has no device path either.
    EXPECT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fsx/a", &device), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(platform::file::DevicePathFromHost(root.Path() + "/registry.db", &device),
              DWORD(ERROR_PATH_NOT_FOUND));
}

}  // namespace
