/*
 * Checks pagefile-style mappings, those created with INVALID_HANDLE_VALUE in place of a file: how
 * views share pages, which requests are refused, and how long a named mapping lives. The
 * cross-process test is a handshake over two named events: the child fills the image and sets
 * ImageFilled, the parent reads it, writes an answer and sets ImageAnswered, and the child then
 * closes or crashes. The parent is thus the last holder, and after its own release neither the
 * name nor a backing file may remain. The last test shows that a full disk stops file writes but
 * not mappings.
 */
#include "core/device_root.h"
#include "device_root.h"
#include "run_child.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

// 131072 bytes, twice the 64 KiB step that view offsets must keep to, so a second view can start
// exactly halfway.
constexpr DWORD kSize = 128 * 1024;
const char16_t kRomName[] = u"Moltra/ovfs2_rom.bin";

// True for n = 0, as there is no byte to object to.
bool AllZero(const void* p, size_t n)
{
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

TEST(FileMapping, ViewsOfOneMappingShareTheirPages)
{
    test_support::DeviceRoot device;
    // The cast gives both list elements one type, without which the list's type could not be
    // deduced; the same checks then run unnamed and named.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), kRomName}) {
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, kSize, name);
        ASSERT_NE(m, nullptr);
        auto* a = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        // A length of 0 maps from the offset to the end, here the upper 64 KiB, so b[0] and
        // a[65536] are the same byte.
        auto* b = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 64 * 1024, 0));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(AllZero(a, kSize));
        std::strcpy(a + 64 * 1024, "shared");
        EXPECT_STREQ(b, "shared");
        ASSERT_TRUE(CloseHandle(m));  // views keep the mapping
        EXPECT_STREQ(b, "shared");
        EXPECT_TRUE(FlushViewOfFile(a, 0));
        EXPECT_TRUE(UnmapViewOfFile(a));
        EXPECT_TRUE(UnmapViewOfFile(b));
        // The address stopped being a view with the first unmap, so a repeated one must report
        // failure.
        EXPECT_FALSE(UnmapViewOfFile(b));
    }
}

TEST(FileMapping, BadRequestsAreRefused)
{
    test_support::DeviceRoot device;
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, nullptr);
    HANDLE readOnly = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
    struct Case {
        HANDLE mapping;
        DWORD access, offset;
        SIZE_T bytes;
        DWORD error;
    };
    // Each row breaks one rule. 4096 is not a multiple of 64 KiB; kSize + 1 runs one byte past the
    // end; 2 * kSize is 262144, which is aligned, so it fails for lying beyond the mapping and not
    // for alignment.
    const Case cases[] = {
        {m, FILE_MAP_WRITE, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {m, FILE_MAP_WRITE, 0, kSize + 1, ERROR_ACCESS_DENIED},
        {m, FILE_MAP_WRITE, 2 * kSize, 0, ERROR_ACCESS_DENIED},
        {readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {nullptr, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // With no file to take a length from, a size of zero has no meaning and is refused.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"Zero"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A value other than INVALID_HANDLE_VALUE asks for a mapping backed by a file, which is
    // answered with ERROR_NOT_SUPPORTED.
    HANDLE someFile = reinterpret_cast<HANDLE>(0x100);
    EXPECT_EQ(CreateFileMappingW(someFile, nullptr, PAGE_READWRITE, 0, 4096, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(m);
    CloseHandle(readOnly);
}

// The child makes the image, fills it, and waits until the parent has seen it
// and written its answer.
MOLTRA_CHILD_MAIN(FillSharedImage)
{
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, kSize, kRomName);
    // The child has to be the first creator, otherwise the zero check below would say nothing
    // about new pages.
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS)
        return 2;
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    if (!view || !AllZero(view, kSize))
        return 3;
    std::strcpy(view + 1000, "from child");
    // Only opened here: the parent must have created both events before it started the child.
    HANDLE filled = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ImageFilled");
    HANDLE answered = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"ImageAnswered");
    if (!filled || !answered)
        return 4;
    SetEvent(filled);
    // Besides ordering the two writes, this wait keeps the child's hold on the mapping until the
    // parent has its own.
    if (WaitForSingleObject(answered, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
        return 5;
    if (std::strcmp(view + 2000, "from parent") != 0)
        return 6;
    // Ends with the view still mapped and the handle open, to compare with the orderly release
    // below.
    if (args.at(0) == "crash")
        raise(SIGKILL);
    UnmapViewOfFile(view);
    CloseHandle(m);
    return 0;
}

TEST(FileMappingCrossProcess, NamedMappingIsSharedAndGoneAfterTheLastHolder)
{
    for (std::string how : {"close", "crash"}) {
        test_support::DeviceRoot device;
        // Auto-reset suffices, since each event is set once and has one waiter in a round.
        HANDLE filled = CreateEventW(nullptr, FALSE, FALSE, u"ImageFilled");
        HANDLE answered = CreateEventW(nullptr, FALSE, FALSE, u"ImageAnswered");
        test_support::Child child = test_support::RunChild("FillSharedImage", {how});
        // Without this wait the parent could create the mapping first, and the child would exit
        // with 2.
        ASSERT_EQ(WaitForSingleObject(filled, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, kSize,
                                      kRomName);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view + 1000, "from child");
        // Must be stored before the event is set, because the child compares the text as soon as
        // it wakes.
        std::strcpy(view + 2000, "from parent");
        SetEvent(answered);
        // Once the child has ended, the parent's view and handle are the only holds left.
        EXPECT_EQ(child.Wait(), how == "crash" ? 128 + SIGKILL : 0);
        // Both have to go: a view alone keeps the mapping alive after its handle is closed.
        UnmapViewOfFile(view);
        CloseHandle(m);

        SetLastError(0);
        EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, kRomName), nullptr) << how;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        // The open above covers the name; this covers the backing storage, which must not outlive
        // the last holder even after a crash.
        EXPECT_TRUE(std::filesystem::is_empty(device.HostPath("run/shm"))) << how;
        // A new mapping of the name starts from zero pages.
        m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, kRomName);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(AllZero(view, kSize));
        UnmapViewOfFile(view);
        CloseHandle(m);
        CloseHandle(filled);
        CloseHandle(answered);
    }
}

TEST(FileMapping, NamedObjectsAndMappingsAreMadeOnAFullDiskWhereFilesAreNot)
{
    // The run/ files behind named objects and mappings stand for RAM: a full
    // device disk refuses the program's files, never its memory.
    test_support::DeviceRoot device;
    // Set before the first named object is made, so that the object table too is created while the
    // disk is full.
    platform::device::ProfileSet("disk.full", "1");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"first");  // makes the object table
    EXPECT_NE(event, nullptr);
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, kRomName);
    ASSERT_NE(m, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memset(view, 0x5A, kSize);  // every page takes a store
    EXPECT_EQ(view[kSize - 1], 0x5A);

    // Creating the empty file still works on the full disk; it is the first byte written that
    // fails.
    HANDLE file = CreateFileW(u"\\Temp\\new.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 99 so that the zero checked below must have been stored by the failing call.
    DWORD written = 99;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
    platform::device::ProfileSet("disk.full", "0");
    CloseHandle(file);
    UnmapViewOfFile(view);
    for (HANDLE h : {m, event})
        CloseHandle(h);
}

}  // namespace
