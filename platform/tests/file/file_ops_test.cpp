/*
 * Checks the calls that work on files and folders by name: attributes, delete, move, replace,
 * copy, and creating and removing folders. Files are prepared and inspected on the host, and the
 * calls under test often name them in another case, so lookups must ignore case while stored names
 * keep theirs. A refused call is judged by its last error and in many places also by the files
 * being unchanged. Steps inside a test build on each other, such as a file that is moved, then
 * copied, then deleted, so their order matters.
 */
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Creates the file past the calls under test, so no attributes are set for it, and empties a file
// that already exists.
void MakeFile(const test_support::DeviceRoot& root, const std::string& device, const std::string& content)
{
    std::ofstream(root.DeviceFile(device), std::ios::binary) << content;
}

// Gives an empty string for a missing file too, so an expected empty content does not prove that
// the file exists.
std::string Content(const test_support::DeviceRoot& root, const std::string& device)
{
    std::ifstream in(root.DeviceFile(device), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks the host for the spelling given. The rename checks expect A.TXT to exist and a.txt not to,
// so they need a host file system that tells case apart.
bool Exists(const test_support::DeviceRoot& root, const std::string& device)
{
    return std::filesystem::exists(root.DeviceFile(device));
}

TEST(FileAttributes, ReadOnlyAndHiddenArePersistedAndEnforced)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\ro.txt", "data");
    ASSERT_TRUE(SetFileAttributesW(u"\\temp\\RO.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\ro.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(CreateFileW(u"\\Temp\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"\\Temp\\ro.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Attributes travel with a moved file and are given to a copy.
    ASSERT_TRUE(MoveFileW(u"\\Temp\\ro.txt", u"\\My Documents\\moved.txt"));
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\moved.txt"),
              DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Reading a read-only file is allowed, so it can be copied; the mark only stops the write open
    // and the delete above.
    ASSERT_TRUE(CopyFileW(u"\\My Documents\\moved.txt", u"\\Temp\\copy.txt", TRUE));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\copy.txt"), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Content(root, "\\Temp\\copy.txt"), "data");

    // Clearing them (as a checked delete does) makes the file deletable.
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\moved.txt", FILE_ATTRIBUTE_NORMAL));
    // FILE_ATTRIBUTE_NORMAL is reported when no other attribute is set. It differs from the
    // ARCHIVE that a fresh file shows, so cleared attributes are remembered as such.
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\moved.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\moved.txt"));
    // A new file of the same name starts with the default attributes.
    MakeFile(root, "\\My Documents\\moved.txt", "");
    // If the deleted file's attributes were still kept under its name, this would give NORMAL
    // instead of ARCHIVE.
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\moved.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));

    EXPECT_FALSE(SetFileAttributesW(u"\\Temp\\none.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A value that the call does not accept is refused as a whole with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetFileAttributesW(u"\\Temp\\copy.txt", 0x4000));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(DeleteFileW, ErrorCodes)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\open.txt", "x");
    // The handle shares reading and writing but not deleting, so DeleteFileW must still report a
    // sharing violation. It has to stay open until the loop is done.
    HANDLE h = CreateFileW(u"\\Temp\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    struct Case {
        const char16_t* path;
        DWORD error;
    } cases[] = {
        {u"\\Temp\\missing.txt", ERROR_FILE_NOT_FOUND},
        {u"\\Missing\\x.txt", ERROR_PATH_NOT_FOUND},
        {u"\\Temp", ERROR_ACCESS_DENIED},
        {u"\\Temp\\open.txt", ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(DeleteFileW(c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(Exists(root, "\\Temp\\open.txt"));
    CloseHandle(h);
    // With the handle closed, the same delete succeeds, here under another spelling.
    EXPECT_TRUE(DeleteFileW(u"\\TEMP\\Open.Txt"));
    EXPECT_FALSE(Exists(root, "\\Temp\\open.txt"));
}

TEST(MoveFileW, RefusesAnExistingTargetMovesFoldersAndChangesCase)
{
    test_support::DeviceRoot root;
    std::filesystem::create_directories(root.DeviceFile("\\Temp\\dir\\sub"));
    MakeFile(root, "\\Temp\\dir\\sub\\f.txt", "f");
    MakeFile(root, "\\Temp\\a.txt", "a");
    MakeFile(root, "\\Temp\\b.txt", "b");

    // B.TXT counts as the existing b.txt, so the move is refused instead of leaving two names that
    // differ only in case.
    EXPECT_FALSE(MoveFileW(u"\\Temp\\a.txt", u"\\temp\\B.TXT"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(MoveFileW(u"\\Temp\\none.txt", u"\\Temp\\c.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(u"\\Temp\\a.txt", u"\\Missing\\c.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // A folder cannot move into its own subtree. It must also come out of the attempt whole,
    // because the successful move below takes it with its contents.
    EXPECT_FALSE(MoveFileW(u"\\Temp\\dir", u"\\Temp\\dir\\sub\\inner"));
    EXPECT_EQ(Content(root, "\\Temp\\a.txt"), "a");
    EXPECT_EQ(Content(root, "\\Temp\\b.txt"), "b");

    // Attributes of everything inside a moved folder move with it; a
    // neighbour whose name merely starts the same keeps its own.
    MakeFile(root, "\\Temp\\dirx", "x");
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\dir\\sub\\f.txt", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\dirx", FILE_ATTRIBUTE_SYSTEM));
    // The source is spelled DIR but stored as dir, so the attributes of dir\sub\f.txt must be
    // found through the stored name. Matching by bare text prefix would catch dirx as well; the
    // match has to end at a separator.
    ASSERT_TRUE(MoveFileW(u"\\Temp\\DIR", u"\\My Documents\\moved"));
    EXPECT_EQ(Content(root, "\\My Documents\\moved\\sub\\f.txt"), "f");
    EXPECT_FALSE(Exists(root, "\\Temp\\dir"));
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\moved\\sub\\f.txt"), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\dirx"), DWORD(FILE_ATTRIBUTE_SYSTEM));

    // The target name finds the source file itself, so the check for an existing target must let
    // this case through for a pure change of case to work.
    ASSERT_TRUE(MoveFileW(u"\\Temp\\a.txt", u"\\Temp\\A.TXT"));
    EXPECT_TRUE(Exists(root, "\\Temp\\A.TXT"));
    EXPECT_FALSE(Exists(root, "\\Temp\\a.txt"));
}

TEST(MoveFileExW, ReplacesAnOpenTargetInOneStepUnderItsOwnName)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\new.txt", "new");
    MakeFile(root, "\\Temp\\Index.txt", "old");
    // A reader holding the target open (without sharing) does not stop the
    // replacement and goes on reading what it opened.
    HANDLE reader = CreateFileW(u"\\Temp\\Index.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader shares nothing, which would refuse an ordinary second open, yet the replacement
    // goes ahead. It swaps the file behind the name instead of rewriting its content, so the
    // reader still gets "old".
    ASSERT_TRUE(MoveFileExW(u"\\Temp\\new.txt", u"\\temp\\INDEX.TXT", MOVEFILE_REPLACE_EXISTING));
    char buffer[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "old");
    CloseHandle(reader);
    EXPECT_EQ(Content(root, "\\Temp\\Index.txt"), "new");  // the target's own spelling stays
    EXPECT_FALSE(Exists(root, "\\Temp\\new.txt"));
    // The name given as INDEX.TXT must not appear as a second file beside Index.txt.
    EXPECT_FALSE(Exists(root, "\\Temp\\INDEX.TXT"));

    // Missing source, folders and a source open elsewhere are refused.
    std::filesystem::create_directories(root.DeviceFile("\\Temp\\dir"));
    MakeFile(root, "\\Temp\\src.txt", "s");
    struct Case {
        const char16_t* from;
        const char16_t* to;
        DWORD error;
    } const cases[] = {
        {u"\\Temp\\none.txt", u"\\Temp\\Index.txt", ERROR_FILE_NOT_FOUND},
        {u"\\Temp\\src.txt", u"\\Temp\\dir", ERROR_ACCESS_DENIED},
        {u"\\Temp\\dir", u"\\Temp\\Index.txt", ERROR_ACCESS_DENIED},
        {u"\\Temp\\src.txt", u"\\Missing\\x.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(MoveFileExW(c.from, c.to, MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // An open source is treated unlike an open target: the same call that replaced a file in use
    // refuses to move one.
    HANDLE open = CreateFileW(u"\\Temp\\src.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(MoveFileExW(u"\\Temp\\src.txt", u"\\Temp\\Index.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(open);
    // Covers the loop as well: no refused replacement may have touched the target.
    EXPECT_EQ(Content(root, "\\Temp\\Index.txt"), "new");
}

TEST(CopyFileW, HonoursFailIfExistsAndOverwrites)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\src.txt", "new");
    MakeFile(root, "\\Temp\\dst.txt", "old");
    EXPECT_FALSE(CopyFileW(u"\\Temp\\src.txt", u"\\Temp\\DST.txt", TRUE));
    // An existing target gives ERROR_FILE_EXISTS here, while MoveFileW reports
    // ERROR_ALREADY_EXISTS for it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(Content(root, "\\Temp\\dst.txt"), "old");
    EXPECT_FALSE(CopyFileW(u"\\Temp\\none.txt", u"\\Temp\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(CopyFileW(u"\\Temp\\src.txt", u"\\Temp\\DST.txt", FALSE));
    // The copy given as DST.txt must land in the existing dst.txt, not in a new file beside it.
    EXPECT_EQ(Content(root, "\\Temp\\dst.txt"), "new");
    // Copying a file onto itself cannot truncate it.
    EXPECT_FALSE(CopyFileW(u"\\Temp\\src.txt", u"\\TEMP\\SRC.TXT", FALSE));
    EXPECT_EQ(Content(root, "\\Temp\\src.txt"), "new");
}

TEST(Directories, CreateAndRemoveErrorCodes)
{
    test_support::DeviceRoot root;
    EXPECT_TRUE(CreateDirectoryW(u"\\Temp\\New Folder", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(root.DeviceFile("\\Temp\\New Folder")));
    MakeFile(root, "\\Temp\\New Folder\\f.txt", "");
    struct Case {
        // One signature for both calls: RemoveDirectoryW fits as it is, while CreateDirectoryW
        // takes a second argument and is wrapped in a lambda without captures, which converts to
        // this pointer type.
        BOOL (*call)(const char16_t*);
        const char16_t* path;
        DWORD error;
    } cases[] = {
        {[](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"\\temp\\NEW FOLDER",
         ERROR_ALREADY_EXISTS},
        {[](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"\\A\\B", ERROR_PATH_NOT_FOUND},
        {[](const char16_t* p) { return CreateDirectoryW(p, nullptr); }, u"\\", ERROR_ALREADY_EXISTS},
        {RemoveDirectoryW, u"\\Temp\\New Folder", ERROR_DIR_NOT_EMPTY},
        {RemoveDirectoryW, u"\\Temp\\New Folder\\f.txt", ERROR_DIRECTORY},
        {RemoveDirectoryW, u"\\Temp\\none", ERROR_FILE_NOT_FOUND},
        {RemoveDirectoryW, u"\\none\\none", ERROR_PATH_NOT_FOUND},
        {RemoveDirectoryW, u"\\", ERROR_ACCESS_DENIED},
    };
    // The rows need f.txt inside New Folder: it makes the folder non-empty and also serves as a
    // path that is no folder. A missing last part gives ERROR_FILE_NOT_FOUND, a missing parent
    // ERROR_PATH_NOT_FOUND, and the root can be neither created nor removed.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The file has to go first, since RemoveDirectoryW takes only an empty folder.
    ASSERT_TRUE(DeleteFileW(u"\\Temp\\New Folder\\f.txt"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\TEMP\\new folder"));
    EXPECT_FALSE(Exists(root, "\\Temp\\New Folder"));
}

}  // namespace
