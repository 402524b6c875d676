/*
 * Checks the states of memory from VirtualAlloc: reserved, committed, decommitted and released,
 * with the errors for wrong addresses, sizes and protections.
 */
#include "core/fault.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VirtualMemory, ReserveCommitDecommitRelease)
{
    const SIZE_T size = 1024 * 1024;
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    // Reservations start on a 64 KiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % (64 * 1024), 0u);
    // The address is rounded down to its page: offset 8202 lies in the page that starts at 8192.
    auto* page = static_cast<char*>(VirtualAlloc(base + 8192 + 10, 100, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(page, base + 8192);
    page[0] = 7;
    // Committing again keeps the contents; after a decommit it starts at zero.
    ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
    EXPECT_EQ(page[0], 7);
    ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
    ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
    EXPECT_EQ(page[0], 0);

    // A release needs the exact base and a size of 0. This call has the wrong address, the next
    // one the wrong size.
    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, size, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(VirtualAlloc(base + size, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, CommitWithoutAddressAndInjectedFailure)
{
    auto* p = static_cast<int*>(VirtualAlloc(nullptr, 70000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    // The last whole int: 70000 / 4 - 1 = 17499, in the second 64 KiB.
    EXPECT_EQ(p[70000 / sizeof(int) - 1], 0);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    platform::core::FailNthCall("VirtualAlloc", 1);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // The injected failure was used up by the call before, so this error comes from the protection
    // value.
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x7777), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
