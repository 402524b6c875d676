/*
 * Drives the wide-character stdio calls over device paths and compares the results with the host
 * file behind them. Paths are spelled in varying case on purpose, since each spelling has to reach
 * the same file. The steps of the first test build on each other: the text written first is
 * patched, appended to and read back.
 */
#include "device_root.h"

#include <windows.h>
#include <stdio16.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Content(const test_support::DeviceRoot& root, const std::string& device)
{
    std::ifstream in(root.DeviceFile(device), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(_wfopen, ModesOverDevicePaths)
{
    test_support::DeviceRoot root;
    // In the Microsoft runtime the "c" in the mode asks fflush to commit the data to disk; here it
    // must at least be accepted.
    FILE* f = _wfopen(u"\\temp\\Log.txt", u"wbc");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite("hello\n", 1, 6, f), 6u);
    ASSERT_EQ(fflush(f), 0);
    // Flushed data is there for everyone at once.
    EXPECT_EQ(Content(root, "\\Temp\\Log.txt"), "hello\n");
    fclose(f);

    f = _wfopen(u"\\TEMP\\LOG.TXT", u"r+bc");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(fgetc(f), 'e');
    // C requires a reposition between reading and writing on an update stream, and this one also
    // puts the J over the h.
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    fputc('J', f);
    EXPECT_EQ(ftell(f), 1);
    fclose(f);

    f = _wfopen(u"\\Temp\\log.txt", u"a");
    ASSERT_NE(f, nullptr);
    fputs("end", f);
    fclose(f);
    EXPECT_EQ(Content(root, "\\Temp\\Log.txt"), "Jello\nend");

    f = _wfopen(u"\\Temp\\log.txt", u"rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    // "Jello\nend" is 6 + 3 = 9 bytes, so the 16-byte request comes back short.
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 9u);
    EXPECT_EQ(fputc('x', f), EOF);  // read-only stream
    fclose(f);
}

TEST(_wfopen, FailuresSetErrnoAndLoseNothing)
{
    test_support::DeviceRoot root;
    errno = 0;
    EXPECT_EQ(_wfopen(u"\\Temp\\missing.txt", u"rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wfopen(u"\\Temp\\x.txt", u"q"), nullptr);
    EXPECT_EQ(errno, EINVAL);

    std::ofstream(root.DeviceFile("\\Temp\\held.txt")) << "keep";
    // Share mode 0 shuts out other opens until CloseHandle.
    HANDLE h = CreateFileW(u"\\Temp\\held.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(_wfopen(u"\\Temp\\held.txt", u"wb"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    // "wb" truncates, so the sharing check has to come before the file is emptied.
    EXPECT_EQ(Content(root, "\\Temp\\held.txt"), "keep");

    EXPECT_EQ(_wrename(u"\\Temp\\held.txt", u"\\Temp\\renamed.txt"), 0);
    EXPECT_EQ(_wremove(u"\\Temp\\RENAMED.txt"), 0);
    EXPECT_EQ(_wremove(u"\\Temp\\renamed.txt"), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
