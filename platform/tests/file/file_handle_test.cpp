/*
 * Checks file handles from open to close: what each disposition does and which last error it
 * leaves, how share modes hold between handles, and how reading, writing, seeking, a full disk and
 * file times behave. Each test sets up its own DeviceRoot, and files are prepared and compared
 * through host streams so that the calls under test do not vouch for themselves. One table of
 * share cases drives two tests: the first makes both opens in this process, the second leaves the
 * later open to a child process that reports its error as the exit code.
 */
#include "core/device_root.h"
#include "core/fault.h"
#include "device_root.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes on the host, past CreateFileW, and replaces earlier content. The temporary stream is
// closed at the end of the statement, so the bytes are there for the next call.
void MakeFile(const test_support::DeviceRoot& root, const std::string& device, const std::string& content)
{
    std::ofstream(root.DeviceFile(device), std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Content(const test_support::DeviceRoot& root, const std::string& device)
{
    std::ifstream in(root.DeviceFile(device), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CreateFileW, DispositionsAndErrorCodes)
{
    test_support::DeviceRoot root;
    struct Case {
        const char16_t* path;
        DWORD access;
        DWORD disposition;
        bool readOnly;  // the existing file is marked read-only first
        DWORD error;    // last error (success may carry 183)
        bool opens;
        // Checked in every row, also where the path names another file, so a refused or unrelated
        // open must leave exists.txt alone.
        const char* contentAfter;  // of \Temp\exists.txt
    } cases[] = {
        {u"\\Temp\\missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, false, "old"},
        {u"\\NoFolder\\missing.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, false, "old"},
        {u"\\NoFolder\\new.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, false, "old"},
        {u"\\Temp\\exists.txt", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, false, "old"},
        {u"\\Temp\\EXISTS.TXT", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_ALREADY_EXISTS, true, ""},
        {u"\\Temp\\exists.txt", GENERIC_READ, OPEN_ALWAYS, false, ERROR_ALREADY_EXISTS, true, "old"},
        {u"\\Temp\\new.txt", GENERIC_WRITE, OPEN_ALWAYS, false, ERROR_SUCCESS, true, "old"},
        {u"\\Temp\\new.txt", GENERIC_WRITE, CREATE_NEW, false, ERROR_SUCCESS, true, "old"},
        {u"\\Temp\\exists.txt", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_SUCCESS, true, ""},
        {u"\\Temp\\exists.txt", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, false, "old"},
        {u"\\Temp\\missing.txt", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, false, "old"},
        {u"\\Temp", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, false, "old"},
        {u"\\Temp\\exists.txt", GENERIC_WRITE, OPEN_EXISTING, true, ERROR_ACCESS_DENIED, false, "old"},
        {u"\\Temp\\exists.txt", GENERIC_READ, CREATE_ALWAYS, true, ERROR_ACCESS_DENIED, false, "old"},
        {u"\\Temp\\exists.txt", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, true, "old"},
        {u"\\Temp\\..\\..\\outside.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, false, "old"},
        {u"\\Temp\\bad|name", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_INVALID_NAME, false, "old"},
    };
    // CREATE_ALWAYS on the read-only file is refused even with GENERIC_READ, since it would empty
    // the file, and the content stays "old". TRUNCATE_EXISTING needs write access, so with
    // GENERIC_READ it ends in ERROR_INVALID_PARAMETER before anything is cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path))
                                        << " disposition " << c.disposition);
        // Two rows create new.txt; without this removal the CREATE_NEW row would find the file
        // left by the OPEN_ALWAYS row and fail.
        std::filesystem::remove(root.DeviceFile("\\Temp\\new.txt"));
        // Clears a read-only mark left by the row before. On the first pass the file does not
        // exist yet, so the result is not checked.
        SetFileAttributesW(u"\\Temp\\exists.txt", FILE_ATTRIBUTE_NORMAL);
        MakeFile(root, "\\Temp\\exists.txt", "old");
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\Temp\\exists.txt", FILE_ATTRIBUTE_READONLY));
        }
        // A value that no row expects: where ERROR_SUCCESS is listed, the call must have reset the
        // last error itself.
        SetLastError(12345);
        HANDLE h = CreateFileW(c.path, c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_EQ(Content(root, "\\Temp\\exists.txt"), c.contentAfter);
    }
}

// OPEN_ALWAYS lets the first call create the file and later calls find it, and it never empties
// it. A successful open may therefore leave ERROR_ALREADY_EXISTS as the last error, so callers
// must look at the handle first.
HANDLE Open(DWORD access, DWORD share)
{
    return CreateFileW(u"\\Temp\\shared.bin", access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;

// The second open succeeds only if each side's access is allowed by the other side's share mode.
// With {R, 0, R, SR | SW} the second handle would allow everything, but the first shares nothing,
// so even a reader is turned away.
struct ShareCase {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
} const kShareCases[] = {
    {R, SR, R, SR, true},       {R, 0, R, SR | SW, false},
    {R, SR, W, SR | SW, false},  // the first denies writers
    {W, SR, R, SR | SW, true},   // a writer that shares reading lets readers in
    {W, SR, R, SR, false},       // ...but not readers that deny its writing
    {W, SR, W, SR | SW, false}, {R | W, SR | SW, R | W, SR | SW, true},
    {0, 0, R, 0, true},  // a handle without data access does not take part
};

TEST(CreateFileW, ShareModesBetweenHandlesOfOneProcess)
{
    test_support::DeviceRoot root;
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = Open(c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(second);
        CloseHandle(first);
        // Closing the first handle ends its claim.
        HANDLE again = Open(c.secondAccess, c.secondShare);
        // The very request that may have been refused above now succeeds, which ties the refusal
        // to the first handle and not to the request.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST(CreateFileW, RefusedCreateAlwaysKeepsTheOtherHandlesData)
{
    test_support::DeviceRoot root;
    HANDLE writer = Open(W, SR);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writer, "keep", 4, &n, nullptr));
    // The writer shares only reading, so a second writer is refused. The sharing check has to come
    // before the truncation, or "keep" would be lost although the call fails. The other spelling
    // of the path must still lead to the same file.
    HANDLE h = CreateFileW(u"\\temp\\SHARED.bin", W, SR | SW, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(writer);
    EXPECT_EQ(Content(root, "\\Temp\\shared.bin"), "keep");
}

// Opens \Temp\shared.bin with the access and share mode in args and returns
// the last error (0 when the open succeeded).
MOLTRA_CHILD_MAIN(OpenShared)
{
    // The arguments arrive as decimal text, as std::to_string wrote them in the parent.
    HANDLE h = Open(std::stoul(args.at(0)), std::stoul(args.at(1)));
    // Read before CloseHandle, which could change it. On success it may be ERROR_ALREADY_EXISTS,
    // so that path returns a plain 0; ERROR_SHARING_VIOLATION is 32 and fits in an exit code.
    DWORD error = GetLastError();
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(error);
    CloseHandle(h);
    return 0;
}

// Opens the file exclusively and ends without closing it.
MOLTRA_CHILD_MAIN(OpenExclusiveAndExit)
{
    // An exit code of 0 tells the parent that the exclusive claim was really taken; otherwise the
    // later open would prove nothing.
    return Open(R | W, 0) == INVALID_HANDLE_VALUE ? 1 : 0;
}

TEST(CreateFileWCrossProcess, ShareModesHoldAgainstAnotherProcess)
{
    test_support::DeviceRoot root;
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = Open(c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        auto child = test_support::RunChild("OpenShared",
                                            {std::to_string(c.secondAccess), std::to_string(c.secondShare)});
        // The parent must keep the first handle open until the child has ended, or the child could
        // open the file after the claim is gone.
        EXPECT_EQ(child.Wait(), c.secondOpens ? 0 : int(ERROR_SHARING_VIOLATION));
        CloseHandle(first);
    }
}

TEST(CreateFileWCrossProcess, TheEndOfAProcessReleasesItsOpenFiles)
{
    test_support::DeviceRoot root;
    auto child = test_support::RunChild("OpenExclusiveAndExit");
    ASSERT_EQ(child.Wait(), 0);
    // Sharing nothing, this open would collide with any claim the ended child had left behind.
    HANDLE h = Open(R, 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(FileHandle, ReadWriteSeekTruncateAndSize)
{
    test_support::DeviceRoot root;
    HANDLE h = CreateFileW(u"\\Temp\\rw.bin", R | W, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);

    // The seeks run in order on one file position, which stands at 10 after the write: to 2, then
    // 2 + 3 = 5, then 10 - 1 = 9. Going back 20 from there would give -11 and is refused, as is
    // the unknown method 7.
    struct Seek {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;
    } seeks[] = {
        {2, FILE_BEGIN, 2, ERROR_SUCCESS},
        {3, FILE_CURRENT, 5, ERROR_SUCCESS},
        {-1, FILE_END, 9, ERROR_SUCCESS},
        {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {4, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
    };
    for (const Seek& s : seeks) {
        EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.result) << s.distance;
        // Successful seeks must clear the last error, because INVALID_SET_FILE_POINTER is also a
        // possible low half of a valid position and only the last error tells them apart.
        EXPECT_EQ(GetLastError(), s.error) << s.distance;
    }
    // A failed seek leaves the position where it was.
    char buf[8] = {};
    // The position is still 9 of 10, so a request for 8 bytes returns the single byte "9".
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "9");
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(n, 0u);  // end of file: success with nothing read

    LONG hi = 1;  // 4 GiB + 3: beyond the 32-bit range, the high part is honoured
    EXPECT_EQ(SetFilePointer(h, 3, &hi, FILE_BEGIN), 3u);
    EXPECT_EQ(hi, 1);
    // A null high part means a plain 32-bit seek, which brings the position back from beyond 4
    // GiB. SetEndOfFile then cuts the file at the current position and leaves "0123".
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 6u);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    // Extending from 4 to 6 bytes fills the gap with zeros. The length is given explicitly because
    // the string would otherwise end at the first zero.
    EXPECT_EQ(Content(root, "\\Temp\\rw.bin"), std::string("0123\0\0", 6));
}

TEST(FileHandle, AccessIsCheckedPerHandle)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\a.bin", "abc");
    // Both handles share reading and writing, so both opens succeed and each later refusal comes
    // from the handle's own access.
    HANDLE reader = CreateFileW(u"\\Temp\\a.bin", R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE writer = CreateFileW(u"\\Temp\\a.bin", W, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(writer, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7777), buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(reader);
    CloseHandle(writer);
}

TEST(WriteFile, DiskFullFailsOrWritesShort)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\d.bin", "abcdef");
    HANDLE h = CreateFileW(u"\\Temp\\d.bin", R | W, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starts at 99 so that the check for 0 shows that the failing call sets the count.
    DWORD n = 99;
    // Makes the next WriteFile fail before any byte is stored; the final content holds no trace of
    // "XY".
    platform::core::FailNthCall("WriteFile", 1);
    EXPECT_FALSE(WriteFile(h, "XY", 2, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);

    // A full disk still takes what overwrites existing bytes.
    platform::device::ProfileSet("disk.full", "1");
    // From position 4 in a 6-byte file, W and X overwrite e and f, while Y and Z would make it
    // grow. The call fails with n at 2, so a failed write may still have changed the file.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_FALSE(WriteFile(h, "WXYZ", 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(n, 2u);
    platform::device::ProfileSet("disk.full", "0");
    // The short write moved the position on to 6, so the "!" is appended there and the result is
    // "abcdWX!".
    EXPECT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(Content(root, "\\Temp\\d.bin"), "abcdWX!");
}

TEST(FileHandle, InformationByHandleAndByName)
{
    test_support::DeviceRoot root;
    MakeFile(root, "\\Temp\\info.bin", "12345");
    HANDLE h = CreateFileW(u"\\TEMP\\INFO.BIN", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.nFileSizeLow, 5u);
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_EQ(info.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    // The high half of a FILETIME advances about every 429 seconds from 1601, so it is nonzero for
    // any present-day time.
    EXPECT_NE(info.ftLastWriteTime.dwHighDateTime, 0u);
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    EXPECT_EQ(written.dwLowDateTime, info.ftLastWriteTime.dwLowDateTime);
    CloseHandle(h);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"\\Temp\\info.bin", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(GetFileAttributesW(u"\\temp"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"\\"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(u"\\Temp\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"\\None\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(SetFileTime, SetsWriteTimeAndRefusesTheCreationTime)
{
    test_support::DeviceRoot root;
    HANDLE h = CreateFileW(u"\\Temp\\t.bin", W, 0, nullptr, CREATE_NEW, 0, nullptr);
    FILETIME when{0x12345670u, 0x01D00000u};  // some day in 2014
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    FILETIME back{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    // Both halves must come back exactly, so the time may not be rounded to whole seconds when it
    // is stored.
    EXPECT_EQ(back.dwHighDateTime, when.dwHighDateTime);
    EXPECT_EQ(back.dwLowDateTime, when.dwLowDateTime);
    // A creation time is refused openly instead of being dropped while the call reports success.
    EXPECT_FALSE(SetFileTime(h, &when, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    CloseHandle(h);
}

}  // namespace
