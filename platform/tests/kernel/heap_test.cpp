/*
 * Checks the heap and local-memory calls on sizes, contents, limits and failures. The process heap
 * tests follow one block through growing and shrinking, then use FailNthCall to make chosen calls
 * fail and confirm that existing blocks survive. A private heap shows the size limit and bulk
 * release, and the last test covers the Local calls, whose failure results differ from those of
 * the Heap calls.
 */
#include "core/fault.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool AllBytes(const void* p, size_t n, unsigned char value)
{
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value)
            return false;
    return true;
}

TEST(Heap, BlocksKnowTheirSizeAndGrowWithTheirContents)
{
    HANDLE heap = GetProcessHeap();
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 100, 0));
    EXPECT_EQ(HeapSize(heap, 0, p), 100u);
    std::memset(p, 0xAB, 100);
    // The flag clears only what is added: the first 100 bytes stay 0xAB and the next 200 are zero.
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 300));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 300u);
    EXPECT_TRUE(AllBytes(p, 100, 0xAB));
    EXPECT_TRUE(AllBytes(p + 100, 200, 0));
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 10), p);
    EXPECT_EQ(HeapSize(heap, 0, p), 10u);
    EXPECT_TRUE(HeapFree(heap, 0, p));
}

TEST(Heap, ForeignPointersAndInjectedFailuresLoseNothing)
{
    HANDLE heap = GetProcessHeap();
    int onStack = 0;
    // Failure is reported as the largest SIZE_T, which cannot be mistaken for a block's size.
    EXPECT_EQ(HeapSize(heap, 0, &onStack), static_cast<SIZE_T>(-1));
    EXPECT_FALSE(HeapFree(heap, 0, &onStack));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(0x1234), 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The cast is needed because the file name parameter is not const. The text has 15 characters,
    // so its terminator fills the 16th byte.
    auto* p = static_cast<char*>(HeapAllocTrace(heap, 0, 16, __LINE__, const_cast<char*>("heap_test")));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "fifteen chars..", 16);
    // The count starts here, so 1 fails the very next HeapReAlloc.
    platform::core::FailNthCall("HeapReAlloc", 1);
    EXPECT_EQ(HeapReAlloc(heap, 0, p, 4096), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 16u);  // the block is untouched
    EXPECT_STREQ(p, "fifteen chars..");
    // Growing from 16 to 4096 bytes without moving is refused too, and p stays valid for the calls
    // below.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 4096), nullptr);
    // With 2, the first allocation succeeds and the second one fails.
    platform::core::FailNthCall("HeapAlloc", 2);
    void* first = HeapAlloc(heap, 0, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    platform::core::FailNthCall("HeapSize", 1);
    EXPECT_EQ(HeapSize(heap, 0, p), static_cast<SIZE_T>(-1));
    HeapFree(heap, 0, first);
    HeapFree(heap, 0, p);
}

TEST(Heap, PrivateHeapsKeepTheirLimitAndFreeEverythingOnDestroy)
{
    // The limit is 1000 bytes: 600 fits, another 600 would make 1200 and is refused, and 300 then
    // brings the total to 900. The refused request must not count.
    HANDLE heap = HeapCreate(0, 0, 1000);
    ASSERT_NE(heap, nullptr);
    void* a = HeapAlloc(heap, 0, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, a), static_cast<SIZE_T>(-1));  // not that heap's block
    ASSERT_NE(HeapAlloc(heap, 0, 300), nullptr);
    // Both blocks are still allocated; destroying the heap releases them, so neither is freed by
    // itself.
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
}

TEST(LocalMemory, ZeroInitAndFixedBlocks)
{
    auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 64, 0));
    EXPECT_EQ(LocalSize(p), 64u);
    // The refusal leaves p and its contents as they were, so the next call can still use it.
    EXPECT_EQ(LocalReAlloc(p, 128, 0), nullptr);  // a fixed block does not move
    p = static_cast<unsigned char*>(LocalReAlloc(p, 128, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllBytes(p, 128, 0));
    // LocalFree returns null on success and hands the pointer back on failure, as the stack
    // address below shows.
    EXPECT_EQ(LocalFree(p), nullptr);
    int onStack = 0;
    EXPECT_EQ(LocalFree(&onStack), &onStack);
    EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 8), nullptr);
}

}  // namespace
