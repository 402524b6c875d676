#include "mx_native_memory.h"

#include "services_kit_fixture.h"

#include <cstring>
#include <vector>

namespace {

using MxNativeMemory = ServicesKit;

bool AllZero(const void* memory, int size)
{
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (int i = 0; i < size; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

VmkitObject ArrayOf(mxMemoryHandle handle)
{
    return *static_cast<VmkitObject*>(handle);
}

TEST_F(MxNativeMemory, PointersAreZeroedAndFreedBackToTheirChunk)
{
    auto* first = static_cast<unsigned char*>(mxMemory_allocPointer(100));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(AllZero(first, 100));
    EXPECT_GE(first, Area());
    EXPECT_LT(first, Area() + kNativeShare);
    std::memset(first, 0xAB, 100);
    EXPECT_EQ(mxMemory_freePointer(first), 0);
    // The same block comes back, cleared again.
    auto* again = static_cast<unsigned char*>(mxMemory_allocPointer(100));
    EXPECT_EQ(again, first);
    EXPECT_TRUE(AllZero(again, 100));

    EXPECT_EQ(mxMemory_allocPointer(0), nullptr);
    EXPECT_EQ(mxMemory_allocPointer(-5), nullptr);
    EXPECT_EQ(mxMemory_freePointer(nullptr), -1);
}

TEST_F(MxNativeMemory, PointersOutsideTheNativeRangeAreIgnored)
{
    ClearLog();
    EXPECT_EQ(mxMemory_freePointer(Area() + kAreaSize), -1);
    EXPECT_NE(Log().find("mxMemory_freePointer: ignored invalid pointer p=0x"), std::string::npos);
    int onStack = 0;
    EXPECT_EQ(mxMemory_freePointer(&onStack), -1);

    // Inside the range but neither a chunk block nor memory of a handle.
    ClearLog();
    EXPECT_EQ(mxMemory_freePointer(Area() + kAreaSize - 64), -1);
    EXPECT_NE(Log().find("ignored invalid pointer"), std::string::npos);
}

TEST_F(MxNativeMemory, ChunksGrowFromTheJavaHeapAndLargeRequestsGetTheirOwnArray)
{
    ASSERT_EQ(mxMemory_chunkCount(), 1);
    // Just below the threshold: does not fit the first chunk, so a 128 KB
    // chunk is borrowed from the Java heap.
    void* below = mxMemory_allocPointer(kMxOwnArrayThreshold - 1);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(mxMemory_chunkCount(), 2);
    EXPECT_TRUE(AllZero(below, kMxOwnArrayThreshold - 1));

    // At the threshold: an array of its own, no further chunk.
    auto* own = static_cast<unsigned char*>(mxMemory_allocPointer(kMxOwnArrayThreshold));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(mxMemory_chunkCount(), 2);
    EXPECT_TRUE(AllZero(own, kMxOwnArrayThreshold));
    own[kMxOwnArrayThreshold - 1] = 1;

    // Its array stays alive across a collection until it is freed.
    mxMemoryHandle handle = nullptr;
    std::memcpy(&handle, own - sizeof handle, sizeof handle);
    VmkitObject array = ArrayOf(handle);
    vmkitFullGc();
    EXPECT_TRUE(vmkitIsLiveObject(array));
    EXPECT_EQ(mxMemory_freePointer(own), 0);
    vmkitFullGc();
    EXPECT_FALSE(vmkitIsLiveObject(array));

    // Borrowed chunks serve later requests and take their blocks back.
    EXPECT_EQ(mxMemory_freePointer(below), 0);
    void* reused = mxMemory_allocPointer(kMxOwnArrayThreshold - 1);
    EXPECT_EQ(reused, below);
    EXPECT_EQ(mxMemory_chunkCount(), 2);
}

TEST_F(MxNativeMemory, ExhaustionCollectsOnceAndReportsTheFirstFailureOnly)
{
    // Fill the first chunk, then forbid the Java heap to grow.
    std::vector<void*> blocks;
    while (void* block = mxMemory_allocFromChunks(1000))
        blocks.push_back(block);
    vmkitSetHeapLimit(vmkitHeapUsed());
    int gcBefore = vmkitGcCount();
    int notesBefore = vmkitFailedAllocationNotes(nullptr);

    EXPECT_EQ(mxMemory_allocPointer(2000), nullptr);
    EXPECT_EQ(vmkitGcCount(), gcBefore + 1);
    int lastSize = 0;
    EXPECT_EQ(vmkitFailedAllocationNotes(&lastSize), notesBefore + 1);
    EXPECT_EQ(lastSize, kMxChunkSize);

    // A second failure in a row is not reported again.
    EXPECT_EQ(mxMemory_allocPointer(2000), nullptr);
    EXPECT_EQ(vmkitFailedAllocationNotes(nullptr), notesBefore + 1);

    // Memory given back to a chunk is found after the collection.
    mxMemory_freePointer(blocks[0]);
    mxMemory_freePointer(blocks[1]);
    EXPECT_NE(mxMemory_allocPointer(1500), nullptr);

    // Once the Java heap may grow again a chunk is borrowed, and the next
    // failure is reported anew.
    vmkitSetHeapLimit(0);
    EXPECT_NE(mxMemory_allocPointer(2000), nullptr);
    vmkitSetHeapLimit(vmkitHeapUsed());
    while (mxMemory_allocFromChunks(1000)) {
    }
    EXPECT_EQ(mxMemory_allocPointer(2000), nullptr);
    EXPECT_EQ(vmkitFailedAllocationNotes(nullptr), notesBefore + 2);
}

void* g_freedByCollection;

TEST_F(MxNativeMemory, AfterTheCollectionTheChunksThenAnOwnArrayAreTriedAgain)
{
    std::vector<void*> blocks;
    for (int size : {1000, 100, 8}) {
        while (void* block = mxMemory_allocFromChunks(size))
            blocks.push_back(block);
    }
    vmkitSetHeapLimit(vmkitHeapUsed());

    // The collection gives a chunk block back: the second chunk search finds it.
    g_freedByCollection = blocks.front();
    vmkitSetGcHook([](void*) { mxMemory_freePointer(g_freedByCollection); }, nullptr);
    int gcBefore = vmkitGcCount();
    void* fromChunk = mxMemory_allocPointer(500);
    EXPECT_EQ(fromChunk, blocks.front());
    EXPECT_EQ(vmkitGcCount(), gcBefore + 1);

    // The collection makes room in the Java heap: the second try for an
    // array of its own succeeds.
    vmkitSetGcHook([](void*) { vmkitSetHeapLimit(0); }, nullptr);
    auto* own = static_cast<unsigned char*>(mxMemory_allocPointer(800));
    vmkitSetGcHook(nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(vmkitGcCount(), gcBefore + 2);
    EXPECT_TRUE(AllZero(own, 800));
    mxMemoryHandle handle = nullptr;
    std::memcpy(&handle, own - sizeof handle, sizeof handle);
    EXPECT_EQ(static_cast<unsigned char*>(mxMemory_handleLock(handle)) + sizeof handle, own);
    mxMemory_handleUnlock(handle);
    EXPECT_EQ(mxMemory_freePointer(own), 0);
}

void AllocateDuringCollection(void* result)
{
    *static_cast<void**>(result) = mxMemory_allocPointer(16);
    static_cast<void**>(result)[1] = mxMemory_allocHandle(16);
}

TEST_F(MxNativeMemory, AllocationDuringACollectionIsRefused)
{
    void* results[2] = {&results, &results};
    vmkitSetGcHook(AllocateDuringCollection, results);
    ClearLog();
    vmkitFullGc();
    vmkitSetGcHook(nullptr, nullptr);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_NE(Log().find("GC is running. Counld not allocate memory. size:16"), std::string::npos);
}

TEST_F(MxNativeMemory, ObjectPinning)
{
    VmkitObject bytes = vmkitNewRawByteArray(8);
    VmkitObject ints = vmkitNewArray(VMKIT_ARRAY_INT, 2);
    ASSERT_TRUE(bytes && ints);

    EXPECT_EQ(mxMemory_objectLock(bytes), 0);
    EXPECT_EQ(mxMemory_objectLock(bytes), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(bytes), 2);
    EXPECT_EQ(mxMemory_objectUnlock(bytes), 0);
    EXPECT_EQ(mxMemory_objectUnlock(bytes), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(bytes), 0);
    ClearLog();
    EXPECT_EQ(mxMemory_objectUnlock(bytes), -1);
    EXPECT_NE(Log().find("Warning: mxMemory_objectUnlock(0x"), std::string::npos);

    // Anything but a byte array succeeds and is left as it was.
    EXPECT_EQ(mxMemory_objectLock(ints), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(ints), 0);
    EXPECT_EQ(mxMemory_objectUnlock(ints), 0);

    EXPECT_EQ(mxMemory_objectLock(reinterpret_cast<unsigned char*>(bytes) + 2), -2);
    EXPECT_EQ(mxMemory_objectUnlock(reinterpret_cast<unsigned char*>(bytes) + 1), -2);
    EXPECT_EQ(mxMemory_objectLock(nullptr), -1);
}

TEST_F(MxNativeMemory, JavaHeapHandlesPinWhileLockedAndSurviveCollections)
{
    mxMemoryHandle handle = mxMemory_allocHandle(40);
    ASSERT_NE(handle, nullptr);
    VmkitObject array = ArrayOf(handle);
    ASSERT_NE(array, nullptr);
    auto* data = static_cast<unsigned char*>(mxMemory_handleLock(handle));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(VMKIT_PIN_COUNT(array), 1);
    std::memset(data, 0x5A, 40);
    EXPECT_EQ(mxMemory_handleUnlock(handle), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(array), 0);

    vmkitFullGc();
    EXPECT_TRUE(vmkitIsLiveObject(array));
    data = static_cast<unsigned char*>(mxMemory_handleLock(handle));
    EXPECT_EQ(data[39], 0x5A);
    mxMemory_handleUnlock(handle);

    EXPECT_EQ(mxMemory_freeHandle(handle), 0);
    vmkitFullGc();
    EXPECT_FALSE(vmkitIsLiveObject(array));

    ClearLog();
    EXPECT_EQ(mxMemory_handleLock(nullptr), nullptr);
    EXPECT_NE(Log().find("handleLock: invalid memory handle NULL"), std::string::npos);
    EXPECT_EQ(mxMemory_freeHandle(nullptr), -1);
    // Freeing twice is refused.
    EXPECT_EQ(mxMemory_freeHandle(handle), -1);
}

TEST_F(MxNativeMemory, NativeHandlesServeWhenTheJavaHeapIsFull)
{
    vmkitSetHeapLimit(vmkitHeapUsed());
    mxMemoryHandle handle = mxMemory_allocHandle(24);
    ASSERT_NE(handle, nullptr);
    // A native block: first word 0, the data after it, inside a chunk.
    EXPECT_EQ(ArrayOf(handle), nullptr);
    EXPECT_GE(static_cast<unsigned char*>(handle), Area());
    EXPECT_LT(static_cast<unsigned char*>(handle), Area() + kNativeShare);
    EXPECT_EQ(mxMemory_handleLock(handle), static_cast<unsigned char*>(handle) + 4);
    EXPECT_EQ(mxMemory_handleUnlock(handle), 0);
    EXPECT_EQ(mxMemory_freeHandle(handle), 0);

    // With the chunks full too there is no handle; the failure is noted once.
    while (mxMemory_allocFromChunks(64)) {
    }
    int notes = vmkitFailedAllocationNotes(nullptr);
    EXPECT_EQ(mxMemory_allocHandle(24), nullptr);
    EXPECT_EQ(mxMemory_allocHandleOrError(24), reinterpret_cast<mxMemoryHandle>(-1));
    int lastSize = 0;
    EXPECT_EQ(vmkitFailedAllocationNotes(&lastSize), notes + 1);
    EXPECT_EQ(lastSize, 24);
}

TEST_F(MxNativeMemory, HandlePagesFillReleaseAndKeepOneSpare)
{
    const int perPage = kMxHandlePageSlots - 1;  // slot 0 holds the page itself
    std::vector<mxMemoryHandle> first, second;
    for (int i = 0; i < perPage; ++i)
        first.push_back(mxMemory_allocHandle(4));
    EXPECT_EQ(mxMemory_handlePageCount(), 1);
    for (int i = 0; i < perPage; ++i)
        second.push_back(mxMemory_allocHandle(4));
    EXPECT_EQ(mxMemory_handlePageCount(), 2);
    mxMemoryHandle third = mxMemory_allocHandle(4);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(mxMemory_handlePageCount(), 3);
    // The third page's own array, in the slot before its first handle.
    VmkitObject thirdPage = static_cast<VmkitObject*>(third)[-1];

    // An emptied page is kept while no other page is empty...
    for (mxMemoryHandle handle : second)
        EXPECT_EQ(mxMemory_freeHandle(handle), 0);
    EXPECT_EQ(mxMemory_handlePageCount(), 3);
    // ...and a second empty page goes back to the collector.
    EXPECT_EQ(mxMemory_freeHandle(third), 0);
    EXPECT_EQ(mxMemory_handlePageCount(), 2);
    vmkitFullGc();
    EXPECT_FALSE(vmkitIsLiveObject(thirdPage));

    // The first page is never released; its freed slots are used again.
    for (mxMemoryHandle handle : first)
        EXPECT_EQ(mxMemory_freeHandle(handle), 0);
    EXPECT_EQ(mxMemory_handlePageCount(), 2);
    mxMemoryHandle again = mxMemory_allocHandle(4);
    EXPECT_TRUE(again == first.front() || again == second.front());

    // A handle in no page is refused.
    int bogus[2] = {1, 2};
    ClearLog();
    EXPECT_EQ(mxMemory_freeHandle(bogus), -1);
    EXPECT_NE(Log().find("mxMemory_freeHandle: internal handle state is illegal"), std::string::npos);
}

TEST_F(MxNativeMemory, FallbackLeavesOutOfMemoryErrorPendingWhenEvenAnArrayFails)
{
    static void* fallback;
    fallback = nullptr;
    for (int size : {1000, 100, 8}) {
        while (mxMemory_allocFromChunks(size)) {
        }
    }
    vmkitSetHeapLimit(vmkitHeapUsed());
    VmkitCallResult result{};
    RunAsNative([] { fallback = mxMemory_allocPointerWithFallback(300); }, &result);
    EXPECT_EQ(fallback, nullptr);
    ASSERT_EQ(result.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");

    // With room in the Java heap the plain path serves it, zeroed.
    vmkitSetHeapLimit(0);
    RunAsNative([] { fallback = mxMemory_allocPointerWithFallback(300); }, &result);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(AllZero(fallback, 300));
    EXPECT_EQ(mxMemory_freePointer(fallback), 0);
}

}  // namespace
