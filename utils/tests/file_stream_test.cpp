/*
 * Runs the file streams and the file and path helpers against a device file system mapped to host
 * files. Files are written through one class and read back through another or directly from the
 * host, so that both sides are checked. Failures are provoked with missing paths, read-only files,
 * small buffers and simulated disk settings, and are then matched against the exact trace lines.
 * Helpers mostly report failure by their return value, while stream operations throw; several
 * tests clear the trace between steps so that each count belongs to one call.
 */
#include "utils/file_stream.h"
#include "utils/byte_array.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/file_util.h"

#include "core/device_root.h"
#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class FileStreamTest : public ::testing::Test {
protected:
    std::string HostFile(const char* devicePath) { return root.DeviceFile(devicePath); }
    // Reads through the host's own file API, independent of the classes under test. A file that
    // cannot be opened yields an empty string.
    std::string ReadHost(const char* devicePath)
    {
        std::ifstream in(HostFile(devicePath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared before the trace capture, so it is constructed first and destroyed last.
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(FileStreamTest, WritePositionResizeAndReadBack)
{
    FileOutputStream out;
    ASSERT_TRUE(out.Create(u"\\data.bin", CREATE_ALWAYS));
    EXPECT_EQ(std::u16string(out.GetName()), u"\\data.bin");
    DataOutputStream data(out);
    data << 0x04030201 << std::string("xyz");
    // 4 bytes for the int, 4 for the string's count and 3 for its characters.
    EXPECT_EQ(out.GetSize(), 11);
    EXPECT_EQ(out.Seek(100, 0), 100);
    out.Resize(0);
    // Resize leaves the position where it was, even beyond the new end. The next byte therefore
    // lands at offset 100 and makes the size 101.
    EXPECT_EQ(out.Tell(), 100);
    EXPECT_EQ(out.GetSize(), 0);
    out.WriteByte(0x1FF);
    EXPECT_EQ(out.GetSize(), 101);
    // An unknown origin gives -1 here, whereas the byte array stream throws for it.
    EXPECT_EQ(out.Seek(7, 9), -1);
    out.Close();
    EXPECT_EQ(std::u16string(out.GetName()), u"");

    FileInputStream in;
    ASSERT_TRUE(in.Open(u"\\data.bin"));
    EXPECT_EQ(in.GetSize(), 101);
    EXPECT_EQ(in.Read(nullptr, 4), 0);
    EXPECT_EQ(in.Skip(100), 100);
    // Data bytes come back as 0 to 255, which keeps 0xFF distinct from the -1 that marks the end
    // of the file.
    EXPECT_EQ(in.ReadByte(), 0xFF);
    EXPECT_EQ(in.ReadByte(), -1);
    uint8_t b;
    EXPECT_EQ(in.Read(&b, 1), 0);
    EXPECT_EQ(in.Seek(96, 0), 96);
    EXPECT_EQ(in.Skip(10), 10);
    // Skip is not clipped at the end: 96 + 10 puts the position at 106, and 101 - 106 is -5.
    EXPECT_EQ(in.Available(), -5);
    in.Close();
    // Reaching the end, a bad origin and a null buffer are ordinary results and leave no trace.
    EXPECT_TRUE(trace.Texts().empty());
}

TEST_F(FileStreamTest, ShortFileIsTheExactIOException)
{
    // One byte fewer than an int needs.
    ASSERT_TRUE(FileUtil::SaveFile(u"\\short.bin", "\x01\x02\x03", 3));
    FileInputStream in;
    ASSERT_TRUE(in.Open(u"\\short.bin"));
    DataInputStream data(in);
    int value = 0;
    try {
        data >> value;
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 30);
        EXPECT_EQ(e.GetMessage(),
                  u"[DataInputStream::ReadFully]read data truncated, expectedBytes=4, actualBytes=3");
    }
}

TEST_F(FileStreamTest, FailedOpenReportsAndLeavesTheStreamClosed)
{
    FileInputStream in;
    EXPECT_FALSE(in.Open(u"\\missing.bin"));
    EXPECT_EQ(std::u16string(in.GetName()), u"");
    // Closing a stream that never opened adds no line, as the comparison of the complete trace
    // below confirms.
    in.Close();
    EXPECT_EQ(trace.Texts(), std::vector<std::u16string>{
                                 u"[ERROR][FileInputStream::Open]CreateFile(\\missing.bin) failed, err=2\n"});
    EXPECT_THROW(in.GetSize(), IOException);

    FileOutputStream out;
    EXPECT_FALSE(out.Create(u"\\no\\such\\dir\\f.bin", CREATE_ALWAYS));
    // A missing directory gives error 3, where the missing file above gave 2.
    EXPECT_EQ(trace.Count(u"[ERROR][FileOutputStream::Create]\\no\\such\\dir\\f.bin, CreateFile() failed, err=3\n"),
              1);
}

TEST_F(FileStreamTest, CreateAlwaysTruncatesWhileReadersShare)
{
    ASSERT_TRUE(FileUtil::SaveFile(u"\\t.bin", "0123456789", 10));
    FileOutputStream out;
    ASSERT_TRUE(out.Create(u"\\t.bin", CREATE_ALWAYS));
    out.Write("ab", 2);
    // A reader that itself allows writers may open the file meanwhile.
    HANDLE reader = CreateFileW(u"\\t.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The old 10 bytes are gone and the new 2 are visible before the writer is closed, so they are
    // not waiting in a buffer of the stream.
    EXPECT_EQ(GetFileSize(reader, nullptr), 2u);
    CloseHandle(reader);
}

TEST_F(FileStreamTest, WriteFailureIsReportedAndThrown)
{
    // Simulates a full disk. Creating the file still succeeds; the failure comes with the first
    // write.
    platform::device::ProfileSet("disk.full", "1");
    FileOutputStream out;
    ASSERT_TRUE(out.Create(u"\\full.bin", CREATE_ALWAYS));
    try {
        out.Write("abc", 3);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        // 112 is 0x70, stored by IOException as 0x80070070, while the message keeps the decimal
        // number.
        EXPECT_EQ(e.code, static_cast<int>(0x80070070));
        EXPECT_EQ(e.GetMessage(), u"[FileOutputStream::Write]\\full.bin, WriteFile() failed, err=112");
    }
    // Switched off again so that the full disk does not carry over to later writes.
    platform::device::ProfileSet("disk.full", "0");
}

TEST_F(FileStreamTest, LoadAndSaveWholeFiles)
{
    ByteArray data(3);
    data.Write(0, "abc", 3);
    ASSERT_TRUE(FileUtil::SaveByteArray(u"\\a.bin", data));
    EXPECT_EQ(ReadHost("\\a.bin"), "abc");
    EXPECT_EQ(FileUtil::GetFileSize(u"\\a.bin"), 3u);

    ByteArray loaded;
    ASSERT_TRUE(FileUtil::LoadFile(u"\\a.bin", loaded));
    EXPECT_EQ(loaded.GetSize(), 3);

    uint8_t small[2];
    // The fixed buffer holds 2 bytes and the file has 3. The array's exception passes through
    // LoadFile instead of becoming a false result.
    RefStaticByteArray fixed(small, 2, 0);
    try {
        FileUtil::LoadFile(u"\\a.bin", fixed);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, IOERR_NOT_ENOUGH_MEMORY);
    }

    ASSERT_TRUE(FileUtil::SaveFile(u"\\empty.bin", nullptr, 0));
    // The array still holds 3 bytes from the load above, so a size of 0 proves that an empty file
    // replaces old content.
    ASSERT_TRUE(FileUtil::LoadFile(u"\\empty.bin", loaded));
    EXPECT_EQ(loaded.GetSize(), 0);

    trace.Clear();
    EXPECT_FALSE(FileUtil::LoadFile(u"\\none.bin", loaded));
    EXPECT_EQ(FileUtil::GetFileSize(u"\\none.bin"), ~0ULL);
    EXPECT_EQ(trace.Count(u"[ERROR][FileUtil::LoadFile]CreateFile(\\none.bin) failed, err=2\n"), 1);
    EXPECT_EQ(trace.Count(u"[ERROR][FileUtil::GetFileSize]GetFileAttributesEx(\\none.bin) failed, err=2\n"), 1);
}

TEST_F(FileStreamTest, DirectoriesExistenceAndDeletion)
{
    ASSERT_TRUE(PathUtil::CreateDirectoryRecursively(u"\\a"));
    // An existing parent and a trailing backslash are both accepted.
    EXPECT_TRUE(PathUtil::CreateDirectoryRecursively(u"\\a\\b\\"));
    EXPECT_TRUE(PathUtil::CheckFileExistence(u"\\a\\b"));
    ASSERT_TRUE(FileUtil::SaveFile(u"\\f", "x", 1));
    trace.Clear();
    // The parent is a file, so no directory can be created below it.
    EXPECT_FALSE(PathUtil::CreateDirectoryRecursively(u"\\f\\b"));
    EXPECT_EQ(trace.Count(u"CreateDirectory(\\f\\b) failed, dwErr="), 1);

    trace.Clear();
    EXPECT_FALSE(PathUtil::CheckFileExistence(u"\\nothing"));
    EXPECT_EQ(trace.Texts(),
              std::vector<std::u16string>{
                  u"[ERROR][PathUtil::CheckFileExistence]GetFileAttributes(\\nothing) failed,dwErr=2\n"});

    ASSERT_TRUE(PathUtil::CheckedSetFileAttributes(u"\\f", FILE_ATTRIBUTE_READONLY));
    // A read-only file cannot be deleted directly; the helper first sets its attributes to 0x80,
    // as the trace further down shows.
    EXPECT_TRUE(PathUtil::CheckedDeleteFile(u"\\f"));
    trace.Clear();
    // With the file gone both steps fail, and both are reported: the failed attribute change does
    // not stop the attempt to delete.
    EXPECT_FALSE(PathUtil::CheckedDeleteFile(u"\\f"));
    EXPECT_EQ(trace.Count(u"SetFileAttributes(\\f,0x00000080) failed, err=2\n"), 1);
    EXPECT_EQ(trace.Count(u"DeleteFile(\\f) failed, err=2\n"), 1);
}

TEST_F(FileStreamTest, TempFileNamesAreFreshAndCarryTheExtension)
{
    std::u16string first, second;
    PathUtil::GenerateTempFileName(first, u"\\tmp\\svg", u".png");
    PathUtil::GenerateTempFileName(second, u"\\tmp\\svg", u".png");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with(u"\\tmp\\svg\\"));
    EXPECT_TRUE(first.ends_with(u".png"));
    // The call produces a name and leaves no file there, so the caller still has to create it.
    EXPECT_EQ(GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileStreamTest, RootDiskSpaceOfSmallAndLargeVolumes)
{
    platform::device::ProfileSet("disk.total", "1000000");
    platform::device::ProfileSet("disk.free", "250000");
    uint64_t freeBytes = 0, usedBytes = 0;
    ASSERT_TRUE(FileUtil::GetRootDiskSpace(&freeBytes, &usedBytes));
    EXPECT_EQ(freeBytes, 250000u);
    EXPECT_EQ(usedBytes, 750000u);
    // Volumes past 4 GiB keep their figures whole.
    platform::device::ProfileSet("disk.total", "12884901888");
    // This is 2^32 + 10, which a 32-bit figure would reduce to 10. The total is 3 * 2^32, leaving
    // 2^33 - 10 in use.
    platform::device::ProfileSet("disk.free", "4294967306");
    ASSERT_TRUE(FileUtil::GetRootDiskSpace(&freeBytes, &usedBytes));
    EXPECT_EQ(freeBytes, 4294967306ull);
    EXPECT_EQ(usedBytes, 8589934582ull);
}

TEST_F(FileStreamTest, WinHandleClosesOnceAndReportsFailures)
{
    WinHandle none(INVALID_HANDLE_VALUE);
    none.Close();
    // An invalid handle is not passed to the system and keeps its value.
    EXPECT_EQ(none.handle, INVALID_HANDLE_VALUE);

    HANDLE file = CreateFileW(u"\\h.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        WinHandle owner(file);
    }
    EXPECT_FALSE(CloseHandle(file));  // the owner closed it

    // This owner receives a handle that is already closed, so its Close must fail.
    WinHandle stale(file);
    stale.Close();
    // The member is cleared even after a failed close, which prevents a second attempt by the
    // destructor.
    EXPECT_EQ(stale.handle, nullptr);
    // The handle's value varies, so the line is matched by the parts before and after it.
    EXPECT_EQ(trace.Count(u"[ERROR][WinHandle::Close]CloseHandle(0x"), 1);
    EXPECT_EQ(trace.Count(u") failed, err=6\n"), 1);
}

TEST(PathText, NamesDirectoriesAndExtensions)
{
    // Both kinds of slash separate directories, and the last one of either kind decides where the
    // name begins.
    EXPECT_EQ(PathUtil::GetFileName(u"\\a\\b/c.jad"), u"c.jad");
    EXPECT_EQ(PathUtil::GetFileName(u"c.jad"), u"c.jad");
    EXPECT_EQ(PathUtil::GetDirectoryPart(u"\\a\\b/c.jad"), u"\\a\\b");
    EXPECT_EQ(PathUtil::GetDirectoryPart(u"c.jad"), u"");
    EXPECT_EQ(PathUtil::ChangeExtension(u"\\a\\c.jad", u".jar"), u"\\a\\c.jar");
    // Without an extension to replace, the new one is appended.
    EXPECT_EQ(PathUtil::ChangeExtension(u"\\a\\c", u".jar"), u"\\a\\c.jar");
    std::u16string out;
    // Replacement is one for one: the seven characters from "*" to the backslash give seven
    // underscores, and the control character at the end is replaced as well.
    EXPECT_EQ(PathUtil::SanitizeFileName(out, u"a/b:c*?\"<>|\\d\t", u'_'), u"a_b_c_______d_");
}

}  // namespace
