/*
 * Searches a device file tree by pattern and checks what comes back. Entries are put in place
 * through host paths that DeviceRoot::DeviceFile gives and then searched for by device path, so
 * the mapping between the two is tested along with the matching. List folds a whole search into
 * one string, which lets a case compare names, order and folder marks at once.
 */
#include "core/handle_table.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Cuts each unit down to one char, so the result is exact for ASCII names like the ones used here.
std::string Narrow(const WCHAR* s)
{
    std::string out;
    for (; *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

// Lists what a search returns, "name" for files and "name/" for folders;
// the error when the search finds nothing.
std::string List(const char16_t* pattern)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(GetLastError());
    std::string out;
    // FindFirstFileW has already filled data with the first entry, so the body runs before
    // FindNextFileW overwrites it.
    do {
        out += Narrow(data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            out += '/';
        out += ' ';
    } while (FindNextFileW(h, &data));
    // Read before FindClose, which could change the last error; this code tells the end of the
    // listing from a search that broke off.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    if (!out.empty())
        out.pop_back();
    return out;
}

TEST(FindFirstFileW, WildcardsListingsAndErrors)
{
    test_support::DeviceRoot root;
    std::filesystem::create_directories(root.DeviceFile("\\Temp\\list\\Sub"));
    for (const char* name : {"a.txt", "B.TXT", "readme", "c.tx", "Game.jad", "game.jar"})
        std::ofstream(root.DeviceFile(std::string("\\Temp\\list\\") + name)) << name;
    // The listings are ordered without regard to case: byte order would put B.TXT ahead of a.txt.
    // Error 2 (ERROR_FILE_NOT_FOUND) means the folder is there but nothing matches; error 3
    // (ERROR_PATH_NOT_FOUND) means the part before the last backslash is no folder, whether
    // missing or a file such as a.txt.
    struct Case {
        const char16_t* pattern;
        const char* listing;
    } cases[] = {
        {u"\\Temp\\list\\*", "./ ../ a.txt B.TXT c.tx Game.jad game.jar readme Sub/"},
        {u"\\Temp\\list\\*.*", "./ ../ a.txt B.TXT c.tx Game.jad game.jar readme Sub/"},
        {u"\\Temp\\list\\*.txt", "a.txt B.TXT"},
        {u"\\temp\\LIST\\*.JA?", "Game.jad game.jar"},
        {u"/Temp/list/?.tx", "c.tx"},
        {u"\\Temp\\list\\README", "readme"},
        {u"\\Temp\\list\\sub", "Sub/"},
        {u"\\Temp\\list\\*me*", "Game.jad game.jar readme"},
        {u"\\Temp\\list\\nothing*", "error 2"},
        {u"\\Temp\\list\\missing.txt", "error 2"},
        {u"\\Temp\\nolist\\*", "error 3"},
        {u"\\Temp\\list\\a.txt\\*", "error 3"},
        {u"\\Temp\\list\\", "error 2"},
    };
    size_t handles = platform::core::OpenHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.pattern));
        EXPECT_EQ(List(c.pattern), c.listing);
    }
    EXPECT_EQ(platform::core::OpenHandleCount(), handles);  // failed searches leave no handle
}

TEST(FindFirstFileW, FindDataDescribesTheEntry)
{
    test_support::DeviceRoot root;
    std::ofstream(root.DeviceFile("\\Temp\\sized.bin")) << std::string(1234, 'x');
    ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\sized.bin", FILE_ATTRIBUTE_HIDDEN));
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"\\Temp\\SIZED.BIN", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Narrow(data.cFileName), "sized.bin");
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    // A pattern without wildcards names one entry, so the second step already ends the search.
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(h);
    // The root has no "." or ".." entries.
    EXPECT_EQ(List(u"\\*"), "My Documents/ Program Files/ Storage/ Temp/ Windows/");
    EXPECT_EQ(List(u"T*"), "Temp/");
    // h was closed above, and the two List calls since then opened and closed searches of their
    // own; the old value must still be refused.
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
