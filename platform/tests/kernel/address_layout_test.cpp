#include "kernel/address_layout.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

using platform::kernel::kHighAddressBoundary;

bool High(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) >= kHighAddressBoundary;
}

DWORD WINAPI ThreadMemory(LPVOID out)
{
    int onTheStack = 0;
    void* block = std::malloc(64);
    auto* places = static_cast<const void**>(out);
    places[0] = &onTheStack;
    places[1] = block;
    return 0;
}

// With the low address space taken, what a process maps from then on lies
// above 2 GB whatever the machine's layout: reserved regions, large blocks,
// a new thread's stack and its malloc arena. The exit code names the first
// place that was not.
MOLTRA_CHILD_MAIN(TakeTheLowAddresses)
{
    platform::kernel::ReserveLowAddressSpace();
    void* region = VirtualAlloc(nullptr, 4 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!region || !High(region))
        return 1;
    void* large = std::malloc(2 << 20);
    if (!large || !High(large))
        return 2;
    const void* places[2] = {};
    HANDLE thread = CreateThread(nullptr, 0, ThreadMemory, places, 0, nullptr);
    if (!thread || WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        return 3;
    CloseHandle(thread);
    if (!High(places[0]))
        return 4;
    if (!High(places[1]))
        return 5;
    return 0;
}

TEST(AddressLayoutCrossProcess, TakingTheLowAddressesPutsWhatIsMappedLaterAbove2GB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps its own layout below 2 GB; the mode is for the plain build";
#endif
    test_support::Child child = test_support::RunChild("TakeTheLowAddresses");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
