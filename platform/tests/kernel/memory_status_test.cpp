#include "core/device_root.h"
#include "device_root.h"
#include "kernel/memory_use.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

SIZE_T AvailPhys()
{
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    return ms.dwAvailPhys;
}

TEST(GlobalMemoryStatus, ReportsTheSeededDeviceProfile)
{
    test_support::DeviceRoot root;
    MEMORYSTATUS ms;
    std::memset(&ms, 0xCC, sizeof ms);
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_EQ(ms.dwTotalPhys, 64u << 20);
    // Free: what the programs do not hold.
    EXPECT_LE(ms.dwAvailPhys, 64u << 20);
    EXPECT_EQ(ms.dwMemoryLoad,
              static_cast<DWORD>(uint64_t(ms.dwTotalPhys - ms.dwAvailPhys) * 100 / ms.dwTotalPhys));
    EXPECT_EQ(ms.dwTotalVirtual, 32u << 20);
    EXPECT_EQ(ms.dwAvailVirtual, 32u << 20);
    EXPECT_EQ(ms.dwTotalPageFile, 0u);
    EXPECT_EQ(ms.dwAvailPageFile, 0u);
}

TEST(GlobalMemoryStatus, KeepsValuesBelow2GiBAndAvailableWithinTotal)
{
    const struct {
        const char* total;
        const char* avail;
        SIZE_T expectTotal;
        SIZE_T expectAvail;
        DWORD load;
    } cases[] = {
        {"3221225472", "3000000000", 0x7FFFFFFF, 0x7FFFFFFF, 0},  // 3 GiB: clamped
        {"1048576", "2097152", 1048576, 1048576, 0},              // more free than there is
        {"1048576", "-5", 1048576, 0, 100},
        {"4194304", "1048576", 4194304, 1048576, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " / " + c.avail);
        test_support::DeviceRoot root;
        platform::device::ProfileSet("memory.total_phys", c.total);
        platform::device::ProfileSet("memory.avail_phys", c.avail);
        MEMORYSTATUS ms{};
        GlobalMemoryStatus(&ms);
        EXPECT_EQ(ms.dwTotalPhys, c.expectTotal);
        EXPECT_EQ(ms.dwAvailPhys, c.expectAvail);
        EXPECT_EQ(ms.dwMemoryLoad, c.load);
        EXPECT_GE(LONG(ms.dwAvailPhys), 0);
    }
}

// Without a memory.avail_phys of the profile, the memory in use is what
// the process holds through the memory API: committed pages, counted once
// however often they are committed, and heap blocks.
TEST(GlobalMemoryStatus, MemoryInUseIsWhatTheProgramsCommitAndAllocate)
{
    test_support::DeviceRoot root;
    constexpr SIZE_T kPage = 4096;
    const SIZE_T before = AvailPhys();
    auto* region = static_cast<char*>(VirtualAlloc(nullptr, 64 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(AvailPhys(), before);
    ASSERT_NE(VirtualAlloc(region + kPage, 3 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(AvailPhys(), before - 3 * kPage);
    ASSERT_NE(VirtualAlloc(region, 2 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);  // one page new
    EXPECT_EQ(AvailPhys(), before - 4 * kPage);
    ASSERT_TRUE(VirtualFree(region + kPage, kPage, MEM_DECOMMIT));
    EXPECT_EQ(AvailPhys(), before - 3 * kPage);
    ASSERT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
    EXPECT_EQ(AvailPhys(), before);

    void* committed = VirtualAlloc(nullptr, 5 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(committed, nullptr);
    EXPECT_EQ(AvailPhys(), before - 5 * kPage);
    ASSERT_TRUE(VirtualFree(committed, 0, MEM_RELEASE));

    HANDLE heap = HeapCreate(0, 0, 0);
    void* block = HeapAlloc(heap, 0, 1000);
    void* other = HeapAlloc(GetProcessHeap(), 0, 24);
    EXPECT_EQ(AvailPhys(), before - 1024);
    block = HeapReAlloc(heap, 0, block, 3000);
    EXPECT_EQ(AvailPhys(), before - 3024);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, other));
    EXPECT_EQ(AvailPhys(), before - 3000);
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_EQ(AvailPhys(), before);
}

int64_t g_now = 0;
int g_tries = 0;

// Without its count file (a file in the way of run/memory), a process's
// memory calls do not each go back to the file system: the failure is
// remembered, the count stays the process's own, and the file is tried
// again only a while later, when it is made.
TEST(GlobalMemoryStatus, ACountFileThatCannotBeMadeIsTriedAgainOnlyAWhileLater)
{
    test_support::DeviceRoot root;
    g_tries = 0;
    std::filesystem::remove_all(root.HostPath("run/memory"));
    std::ofstream(root.HostPath("run/memory")) << "in the way";
    platform::kernel::MemoryUse_SetTestHooks([] { return g_now; }, [] { ++g_tries; });
    platform::device::SetRoot(root.Path());  // the count file is made anew, for this device
    const SIZE_T before = AvailPhys();
    const auto allocateAndFree = [](int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 16)));
    };
    allocateAndFree(2000);
    EXPECT_EQ(g_tries, 1);
    void* block = HeapAlloc(GetProcessHeap(), 0, 1000);
    EXPECT_EQ(AvailPhys(), before - 1000);

    std::filesystem::remove(root.HostPath("run/memory"));
    g_now += 999;
    allocateAndFree(10);
    EXPECT_EQ(g_tries, 1);
    g_now += 1;
    allocateAndFree(10);
    EXPECT_EQ(g_tries, 2);
    int64_t published = 0;
    std::ifstream(root.HostPath("run/memory/" + std::to_string(getpid())), std::ios::binary)
        .read(reinterpret_cast<char*>(&published), sizeof published);
    EXPECT_GE(published, 1000);
    HeapFree(GetProcessHeap(), 0, block);
    platform::kernel::MemoryUse_SetTestHooks(nullptr, nullptr);
}

MOLTRA_CHILD_MAIN(HoldCommittedMemory)
{
    if (VirtualAlloc(nullptr, std::stoul(args.at(0)), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == nullptr)
        return 1;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"MemoryStatus.Held");
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, u"MemoryStatus.Release");
    if (held == nullptr || release == nullptr)
        return 2;
    SetEvent(held);
    return WaitForSingleObject(release, test_support::kWaitBoundMs) == WAIT_OBJECT_0 ? 0 : 3;
}

// The device's memory in use is that of all its programs: another
// program's memory counts while it runs, and goes with it.
TEST(GlobalMemoryStatusCrossProcess, AnotherProgramsMemoryCountsWhileItRuns)
{
    test_support::DeviceRoot root;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, u"MemoryStatus.Held");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"MemoryStatus.Release");
    const SIZE_T before = AvailPhys();
    constexpr SIZE_T kHeld = 3u << 20;
    test_support::Child child = test_support::RunChild("HoldCommittedMemory", {std::to_string(kHeld)});
    ASSERT_TRUE(test_support::WaitForChildEvent(child, held));
    // The child's own start may have taken a little through the heap too.
    const SIZE_T during = AvailPhys();
    EXPECT_LE(during, before - kHeld);
    EXPECT_GT(during, before - kHeld - (64u << 10));
    SetEvent(release);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(AvailPhys(), before);
    CloseHandle(held);
    CloseHandle(release);
}

}  // namespace
