/*
 * Checks how a semaphore counts: waits take the count down, releases raise it up to the maximum,
 * and creation refuses impossible counts.
 */
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Semaphore, CountsDownOnWaitsAndUpOnReleaseWithinTheMaximum)
{
    test_support::DeviceRoot device;
    // The same steps run on an unnamed and a named semaphore, so both kinds have to count alike.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"PortingLock"}) {
        HANDLE s = CreateSemaphoreW(nullptr, 2, 3, name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
        LONG previous = -1;
        ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
        EXPECT_EQ(previous, 0);
        // Past the maximum: refused, and the count stays as it was.
        SetLastError(0);
        EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
        // The count is 2 here. The refused release would have made it 4, above the maximum of 3; a
        // previous count of 2 proves that no part of it was applied.
        ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
        EXPECT_EQ(previous, 2);
        EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        CloseHandle(s);
    }
}

TEST(Semaphore, InvalidCountsAreRefused)
{
    // Pairs of initial count and maximum.
    const LONG cases[][2] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
    for (auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, c[0], c[1], nullptr), nullptr) << c[0] << "/" << c[1];
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

}  // namespace
