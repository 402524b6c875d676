/*
 * Shares one named mapping between two processes and between two objects of one process. The first
 * SharedMemory to use a name creates it and runs the load callback in its constructor; a later one
 * reports Existed() and finds the content as it was. Views are reached through Lock() and handed
 * back with Unlock().
 */
#include "utils/shared_memory.h"
#include "utils/exceptions.h"

#include "device_root.h"
#include "run_child.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char16_t kName[] = u"Moltra/test_rom.bin";
constexpr DWORD kSize = 8192;

// Opens the mapping of the parent, reports what it found through the exit
// code and writes its mark for the parent to see.
MOLTRA_CHILD_MAIN(OpenSharedMemory)
{
    try {
        SharedMemory memory(kName, kSize);
        char* view = static_cast<char*>(memory.Lock());
        if (!view)
            return 10;
        // Exit code 0 needs both an existing mapping and the creator's text; 11 means one of them
        // was wrong, 10 no view and 12 an exception.
        int result = memory.Existed() && std::strcmp(view, "loaded by the creator") == 0 ? 0 : 11;
        // Offset 4096 is the middle of the 8192 bytes, well clear of the creator's text at the
        // start.
        std::strcpy(view + 4096, "seen by the child");
        memory.Unlock(view);
        return result;
    } catch (...) {
        return 12;
    }
}

TEST(SharedMemoryCrossProcess, CreatorFillsAndTheSecondProcessUsesTheContent)
{
    test_support::DeviceRoot root;
    int loads = 0;
    SharedMemory memory(kName, kSize, [&](void* view, DWORD size) {
        ++loads;
        EXPECT_EQ(size, kSize);
        EXPECT_EQ(static_cast<char*>(view)[kSize - 1], 0);  // zero-filled first
        std::strcpy(static_cast<char*>(view), "loaded by the creator");
    });
    EXPECT_FALSE(memory.Existed());
    EXPECT_EQ(loads, 1);

    // The parent's object stays alive during the child's run, which keeps the name in existence.
    EXPECT_EQ(test_support::RunChild("OpenSharedMemory").Wait(), 0);

    char* view = static_cast<char*>(memory.Lock());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view + 4096, "seen by the child");
    memory.Unlock(view);
}

TEST(SharedMemory, SecondObjectInTheSameProcessKeepsTheContent)
{
    test_support::DeviceRoot root;
    SharedMemory first(kName, kSize);
    char* view = static_cast<char*>(first.Lock());
    ASSERT_NE(view, nullptr);
    view[0] = 'x';
    first.Unlock(view);
    bool loaded = false;
    SharedMemory second(kName, kSize, [&](void*, DWORD) { loaded = true; });
    EXPECT_TRUE(second.Existed());
    EXPECT_FALSE(loaded);
    view = static_cast<char*>(second.Lock());
    EXPECT_EQ(view[0], 'x');
    second.Unlock(view);
}

TEST(SharedMemory, FailedCreateThrowsWithTheReport)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    // A name taken by an event cannot name a mapping.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Moltra/taken");
    try {
        SharedMemory memory(u"Moltra/taken", kSize);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        // 0x80070006 is Win32 error 6, ERROR_INVALID_HANDLE, in HRESULT form; the message carries
        // the plain 6.
        EXPECT_EQ(e.code, static_cast<int>(0x80070006));
        EXPECT_EQ(e.GetMessage(),
                  u"[SharedMemory::SharedMemory]name=Moltra/taken, CreateFileMapping() failed, err=6");
    }
    CloseHandle(event);
}

}  // namespace
