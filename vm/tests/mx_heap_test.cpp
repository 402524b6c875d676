#include "mx_heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Region {
    alignas(8) unsigned char bytes[4096];
};

TEST(MxHeap, BlockSizesAndSplitting)
{
    Region region;
    mxHeap* heap = mxHeap_initialize(region.bytes, sizeof region.bytes);
    ASSERT_NE(heap, nullptr);
    struct Case {
        int request;
        int block;
    } cases[] = {{1, 20}, {12, 20}, {13, 24}, {100, 108}};
    for (const Case& c : cases) {
        void* p = mxHeap_alloc(heap, c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(mxHeap_blockSize(heap, p), c.block) << c.request;
    }

    // A free block that exceeds the need by exactly 20 bytes is handed out whole.
    Region small;
    mxHeap* exact = mxHeap_initialize(small.bytes, 40 + 40);
    void* whole = mxHeap_alloc(exact, 12);
    EXPECT_EQ(mxHeap_blockSize(exact, whole), 40);
    EXPECT_EQ(mxHeap_freeCount(exact), 0);
    mxHeap* split = mxHeap_initialize(small.bytes, 40 + 44);
    void* part = mxHeap_alloc(split, 12);
    EXPECT_EQ(mxHeap_blockSize(split, part), 20);
    EXPECT_EQ(mxHeap_freeCount(split), 1);
}

TEST(MxHeap, FreeingMergesNeighboursAndBestFitReusesHoles)
{
    Region region;
    mxHeap* heap = mxHeap_initialize(region.bytes, sizeof region.bytes);
    void* a = mxHeap_alloc(heap, 100);
    void* b = mxHeap_alloc(heap, 100);
    void* c = mxHeap_alloc(heap, 100);
    void* guard = mxHeap_alloc(heap, 16);
    mxHeap_free(heap, a);
    mxHeap_free(heap, c);
    EXPECT_EQ(mxHeap_freeCount(heap), 3);  // a, c and the tail
    mxHeap_free(heap, b);
    EXPECT_EQ(mxHeap_freeCount(heap), 2);  // a+b+c, the tail
    // Best fit: the merged 324-byte hole serves a 300-byte request before the tail.
    void* d = mxHeap_alloc(heap, 300);
    EXPECT_EQ(d, a);
    mxHeap_free(heap, d);
    mxHeap_free(heap, guard);
    EXPECT_EQ(mxHeap_freeCount(heap), 1);
    // All of it again in one piece.
    EXPECT_NE(mxHeap_alloc(heap, 4096 - 40 - 8), nullptr);
}

TEST(MxHeap, RefusesBadArgumentsAndExhaustion)
{
    Region region;
    EXPECT_EQ(mxHeap_initialize(nullptr, 4096), nullptr);
    EXPECT_EQ(mxHeap_initialize(region.bytes, 39), nullptr);
    mxHeap* heap = mxHeap_initialize(region.bytes, 200);
    EXPECT_EQ(mxHeap_alloc(heap, 0), nullptr);
    EXPECT_EQ(mxHeap_alloc(nullptr, 8), nullptr);
    EXPECT_EQ(mxHeap_alloc(heap, 200), nullptr);
    std::vector<void*> blocks;
    while (void* p = mxHeap_alloc(heap, 12))
        blocks.push_back(p);
    // 160 free bytes: six 20-byte blocks, then the last 40 go out whole
    // because splitting them would leave a remainder of only 20.
    EXPECT_EQ(blocks.size(), 7u);
    mxHeap_free(heap, nullptr);
    for (void* p : blocks)
        mxHeap_free(heap, p);
    EXPECT_EQ(mxHeap_freeCount(heap), 1);
}

}  // namespace
