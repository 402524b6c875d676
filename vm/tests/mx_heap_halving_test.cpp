#include "mx_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Many holes of distinct sizes, freed in shuffled order, separated by used
// guards so that they never merge. Every request must get the smallest hole
// that fits, whatever the search path through the size-ordered list.
TEST(MxHeapBestFit, SmallestFittingHoleAmongManyIsChosen)
{
    std::vector<unsigned char> region(64 * 1024);
    mxHeap* heap = mxHeap_initialize(region.data(), static_cast<int>(region.size()));
    ASSERT_NE(heap, nullptr);

    // Hole payloads 12, 20, 28, ... (block sizes 20, 28, 36, ...).
    std::vector<int> payloads;
    for (int i = 0; i < 60; ++i)
        payloads.push_back(12 + 8 * i);
    std::map<int, void*> holeOfBlockSize;
    std::vector<void*> holes;
    for (int payload : payloads) {
        void* hole = mxHeap_alloc(heap, payload);
        ASSERT_NE(mxHeap_alloc(heap, 4), nullptr);  // guard
        holeOfBlockSize[mxHeap_blockSize(heap, hole)] = hole;
        holes.push_back(hole);
    }
    ASSERT_NE(mxHeap_alloc(heap, 4), nullptr);
    std::shuffle(holes.begin(), holes.end(), std::mt19937(7));
    for (void* hole : holes)
        mxHeap_free(heap, hole);
    ASSERT_EQ(mxHeap_freeCount(heap), 61);  // the holes and the tail

    struct Case {
        int request;
        int expectedBlock;  // the hole that must be chosen
    } cases[] = {
        {1, 20},                 // the root
        {13, 28},                // next size up
        {100, 108},              // exact
        {101, 116},              // between two sizes
        {300, 308}, {480, 492},  // near the largest hole
    };
    for (const Case& c : cases) {
        void* got = mxHeap_alloc(heap, c.request);
        EXPECT_EQ(got, holeOfBlockSize[c.expectedBlock]) << c.request;
        EXPECT_EQ(mxHeap_blockSize(heap, got), c.expectedBlock) << c.request;
    }
    // Bigger than every hole: the tail serves it.
    void* big = mxHeap_alloc(heap, 2000);
    ASSERT_NE(big, nullptr);
    for (const auto& [size, hole] : holeOfBlockSize)
        EXPECT_NE(big, hole);
}

}  // namespace
