/*
 * Checks the figures GlobalMemoryStatus derives from the device profile, first with the default
 * values and then with extreme ones set through ProfileSet.
 */
#include "core/device_root.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GlobalMemoryStatus, ReportsTheSeededDeviceProfile)
{
    test_support::DeviceRoot root;
    MEMORYSTATUS ms;
    // The fill pattern exposes a field the call fails to write, including dwLength, which is not
    // set beforehand.
    std::memset(&ms, 0xCC, sizeof ms);
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_EQ(ms.dwTotalPhys, 64u << 20);
    EXPECT_EQ(ms.dwAvailPhys, 32u << 20);
    // Half of the 64 MiB is available, hence a load of 50 percent.
    EXPECT_EQ(ms.dwMemoryLoad, 50u);
    EXPECT_EQ(ms.dwTotalVirtual, 32u << 20);
    EXPECT_EQ(ms.dwAvailVirtual, 32u << 20);
    EXPECT_EQ(ms.dwTotalPageFile, 0u);
    EXPECT_EQ(ms.dwAvailPageFile, 0u);
}

TEST(GlobalMemoryStatus, KeepsValuesBelow2GiBAndAvailableWithinTotal)
{
    // The load is the percentage in use: with 1048576 of 4194304 bytes free it is 75. A negative
    // free amount counts as 0, which makes the load 100.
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
        // The values must also stay non-negative when read as signed 32-bit numbers.
        EXPECT_GE(LONG(ms.dwAvailPhys), 0);
    }
}

}  // namespace
