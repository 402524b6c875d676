/*
 * Exercises the kit's heap through its public calls and by reading raw object memory: layouts,
 * pinning, collection, allocation limits and, in the second half, collections that move objects.
 * Tests build objects, make some reachable through a registered root block or a native's
 * parameter, collect, and then ask which addresses are still live. Collections run at explicit
 * vmkitFullGc calls, so a plain local pointer keeps nothing alive and goes stale when its object
 * moves. Root blocks sit on the test's stack and are unregistered before the test ends.
 */
#include "kit_fixture.h"

#include <cstring>

namespace kits::vmkit::testing {
namespace {

using KitHeap = StandaloneKit;

const uint8_t* Bytes(VmkitObject o)
{
    return reinterpret_cast<const uint8_t*>(o);
}

TEST_F(KitHeap, ArraysHaveClassLengthAndZeroedElementsAtTheAgreedOffsets)
{
    struct Case {
        int32_t kind;
        const char* className;
        int32_t elementSize;
    } cases[] = {
        {VMKIT_ARRAY_BOOLEAN, "[Z", 1},
        {VMKIT_ARRAY_BYTE, "[B", 1},
        {VMKIT_ARRAY_CHAR, "[C", 2},
        {VMKIT_ARRAY_SHORT, "[S", 2},
        {VMKIT_ARRAY_INT, "[I", 4},
        {VMKIT_ARRAY_FLOAT, "[F", 4},
        {VMKIT_ARRAY_LONG, "[J", 8},
        {VMKIT_ARRAY_DOUBLE, "[D", 8},
        {VMKIT_ARRAY_OBJECT, "[Ljava/lang/Object;", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        VmkitObject a = vmkitNewArray(c.kind, 5);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(vmkitClassName(a->klass), c.className);
        EXPECT_EQ(reinterpret_cast<VmkitArrayHeader*>(a)->length, 5);
        // Objects need only 4-byte alignment, even arrays of 8-byte elements.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
        // Checks each data byte, not each element: 5 longs make 40 bytes, 5 references 20.
        for (int32_t i = 0; i < 5 * c.elementSize; ++i)
            ASSERT_EQ(Bytes(a)[VMKIT_ARRAY_DATA_OFFSET + i], 0);
        EXPECT_EQ(VMKIT_PIN_COUNT(a), 0);
    }
}

TEST_F(KitHeap, StringsAreClassValueOffsetCount)
{
    const uint16_t text[] = {'M', 'o', 0x00E9};
    VmkitObject s = vmkitNewString(text, 3);
    ASSERT_NE(s, nullptr);
    auto* str = reinterpret_cast<VmkitStringObject*>(s);
    EXPECT_STREQ(vmkitClassName(str->klass), "java/lang/String");
    EXPECT_EQ(str->offset, 0);
    EXPECT_EQ(str->count, 3);
    EXPECT_STREQ(vmkitClassName(str->value->klass), "[C");
    EXPECT_EQ(vmkitGetStringLength(s), 3);
    uint16_t out[2] = {};
    // Copies two units starting at index 1, so the first character must not show up in the output.
    vmkitGetStringRegion(s, 1, 2, out);
    EXPECT_EQ(out[0], 'o');
    EXPECT_EQ(out[1], 0x00E9);
    char utf8[8];
    // The result counts bytes without the terminator: M and o take one each and U+00E9 takes two,
    // C3 A9, which makes 4.
    EXPECT_EQ(vmkitStringToUtf8(s, utf8, sizeof utf8), 4);
    EXPECT_STREQ(utf8, "Mo\xC3\xA9");
}

TEST_F(KitHeap, StringRegionOutsideTheStringThrowsAndCopiesNothing)
{
    VmkitObject s = vmkitNewStringUtf8("abc");
    struct Case {
        // For a string of length 3 these are a start before it, an end past it (0 + 4), a start
        // right at its end, and a negative count.
        int32_t offset, count;
    } cases[] = {{-1, 1}, {0, 4}, {3, 1}, {2, -1}};
    for (const Case& c : cases) {
        // The value 7 marks untouched output, so a copy made before the range check would show.
        uint16_t out[4] = {7, 7, 7, 7};
        vmkitGetStringRegion(s, c.offset, c.count, out);
        VmkitObject e = vmkitPendingException();
        ASSERT_NE(e, nullptr) << c.offset << "," << c.count;
        EXPECT_STREQ(vmkitClassName(e->klass), "java/lang/StringIndexOutOfBoundsException");
        EXPECT_EQ(out[0], 7);
        vmkitClearPendingException();
    }
}

TEST_F(KitHeap, OnlyByteArraysArePinnedAndTheCountSitsBeforeTheObject)
{
    VmkitObject bytes = vmkitNewRawByteArray(16);
    VmkitObject ints = vmkitNewArray(VMKIT_ARRAY_INT, 4);
    ASSERT_NE(bytes, nullptr);
    // Pinning and unpinning return the new count, so pins nest and each one needs its own unpin.
    EXPECT_EQ(vmkitPinObject(bytes), 1);
    EXPECT_EQ(vmkitPinObject(bytes), 2);
    EXPECT_EQ(VMKIT_PIN_COUNT(bytes), 2);
    EXPECT_EQ(vmkitUnpinObject(bytes), 1);
    EXPECT_EQ(vmkitUnpinObject(bytes), 0);
    EXPECT_EQ(vmkitUnpinObject(bytes), -1);  // it was not pinned
    EXPECT_EQ(VMKIT_PIN_COUNT(bytes), 0);

    // For an array of another type the result 0 means not pinned, and its count stays untouched.
    EXPECT_EQ(vmkitPinObject(ints), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(ints), 0);
    // The pin count lies just before an object, so pinning this foreign address would write to
    // outside[0]. That word staying 0 shows the heap refused the address without touching memory.
    int32_t outside[4] = {0, 0, 0, 0};
    EXPECT_EQ(vmkitPinObject(reinterpret_cast<VmkitObject>(&outside[1])), 0);
    EXPECT_EQ(outside[0], 0);
}

TEST_F(KitHeap, CollectionFreesOnlyUnreachableObjectsAndMovesNothing)
{
    VmkitObject rooted = vmkitNewRawByteArray(100);
    VmkitObject pinnedOnly = vmkitNewRawByteArray(100);
    VmkitObject garbage = vmkitNewRawByteArray(100);
    VmkitObject holder = vmkitNewArray(VMKIT_ARRAY_OBJECT, 1);
    VmkitObject held = vmkitNewStringUtf8("kept through an object array");
    std::memset(reinterpret_cast<uint8_t*>(rooted) + VMKIT_ARRAY_DATA_OFFSET, 0x5A, 100);
    // Makes the string reachable only through the holder's single element, so its survival proves
    // that object arrays are traced.
    reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(holder) + VMKIT_ARRAY_DATA_OFFSET)[0] = held;

    // Only these two are roots; the held string and its characters depend on the holder, and
    // nothing leads to the other arrays.
    VmkitObject slots[2] = {rooted, holder};
    VmkitRootBlock roots{nullptr, 2, 2, slots};
    vmkitRegisterRoots(&roots);
    vmkitPinObject(rooted);
    vmkitPinObject(pinnedOnly);  // in place, but not kept alive by the pin

    vmkitFullGc();
    EXPECT_EQ(vmkitGcCount(), 1);
    EXPECT_TRUE(vmkitIsLiveObject(rooted));
    EXPECT_EQ(VMKIT_PIN_COUNT(rooted), 1);
    EXPECT_FALSE(vmkitIsLiveObject(pinnedOnly));
    EXPECT_TRUE(vmkitIsLiveObject(holder));
    EXPECT_TRUE(vmkitIsLiveObject(held));
    // One step further along the chain: the character array is reached through the string, which
    // is reached through the holder.
    EXPECT_TRUE(
        vmkitIsLiveObject(reinterpret_cast<VmkitObject>(reinterpret_cast<VmkitStringObject*>(held)->value)));
    EXPECT_FALSE(vmkitIsLiveObject(garbage));
    // Looks at the last of the 100 bytes, to show that a survivor's contents are intact to the
    // end.
    EXPECT_EQ(Bytes(rooted)[VMKIT_ARRAY_DATA_OFFSET + 99], 0x5A);

    // Once unregistered the rest goes too, and the space is handed out again.
    vmkitUnregisterRoots(&roots);
    int32_t usedBefore = vmkitHeapUsed();
    vmkitFullGc();
    // The array still has its pin from above and is freed anyway: a pin fixes the place and does
    // not count as a reference.
    EXPECT_FALSE(vmkitIsLiveObject(rooted));
    EXPECT_LT(vmkitHeapUsed(), usedBefore);
    // A request of the same size gets the very address that was freed, so the space really is back
    // in use.
    EXPECT_EQ(vmkitNewRawByteArray(100), rooted);
}

TEST_F(KitHeap, RootBlocksAreScannedUpToTheirHighWaterMark)
{
    VmkitObject a = vmkitNewRawByteArray(8);
    VmkitObject b = vmkitNewRawByteArray(8);
    VmkitObject slots[2] = {a, b};
    // The numbers are the capacity of 2 and the high-water mark of 1, so slot 0 is scanned and
    // slot 1 ignored although it holds a valid object.
    VmkitRootBlock roots{nullptr, 2, 1, slots};
    vmkitRegisterRoots(&roots);
    vmkitFullGc();
    EXPECT_TRUE(vmkitIsLiveObject(a));
    EXPECT_FALSE(vmkitIsLiveObject(b));
    vmkitUnregisterRoots(&roots);
}

// Both start values differ from the expected results, so the test fails if the hook never runs.
struct HookProbe {
    int32_t gcRunningSeen = -1;
    VmkitObject allocatedDuringGc = reinterpret_cast<VmkitObject>(1);
};

TEST_F(KitHeap, DuringACollectionTheKitSaysSoAndRefusesAllocation)
{
    HookProbe probe;
    // The lambda captures nothing, as the hook is a plain function with a context pointer; the
    // probe travels through that pointer.
    vmkitSetGcHook(
        [](void* context) {
            auto* p = static_cast<HookProbe*>(context);
            p->gcRunningSeen = vmkitIsGcRunning();
            // Allocating while the heap is being collected has to return null.
            p->allocatedDuringGc = vmkitNewRawByteArray(4);
        },
        &probe);
    EXPECT_EQ(vmkitIsGcRunning(), 0);
    vmkitFullGc();
    EXPECT_EQ(probe.gcRunningSeen, 1);
    EXPECT_EQ(probe.allocatedDuringGc, nullptr);
    EXPECT_EQ(vmkitIsGcRunning(), 0);
}

TEST_F(KitHeap, LimitAndInjectedFailuresMakeAllocationsFail)
{
    // Room for one array but not two: the data alone would take 2 x 100 = 200 bytes, and the
    // headers push the second one over.
    vmkitSetHeapLimit(vmkitHeapUsed() + 200);
    EXPECT_NE(vmkitNewRawByteArray(100), nullptr);
    EXPECT_EQ(vmkitNewRawByteArray(100), nullptr);
    EXPECT_EQ(vmkitPendingException(), nullptr);  // the raw form throws nothing

    // The same request through the Java-like call fails too, but leaves an OutOfMemoryError
    // pending.
    EXPECT_EQ(vmkitNewArray(VMKIT_ARRAY_BYTE, 100), nullptr);
    ASSERT_NE(vmkitPendingException(), nullptr);
    EXPECT_STREQ(vmkitClassName(vmkitPendingException()->klass), "java/lang/OutOfMemoryError");
    vmkitClearPendingException();
    // Zero lifts the limit, so the failures that follow come from the injection alone.
    vmkitSetHeapLimit(0);

    // The 2nd and 3rd allocations from now fail, the 4th works again.
    vmkitFailAllocations(2, 2);
    EXPECT_NE(vmkitNewRawByteArray(4), nullptr);
    EXPECT_EQ(vmkitNewRawByteArray(4), nullptr);
    EXPECT_EQ(vmkitNewRawByteArray(4), nullptr);
    EXPECT_NE(vmkitNewRawByteArray(4), nullptr);
}

TEST_F(KitHeap, NegativeLengthsAndFailedAllocationNotes)
{
    // Only this form has to throw for a negative length; the two calls below are checked just for
    // returning null.
    EXPECT_EQ(vmkitNewArray(VMKIT_ARRAY_INT, -1), nullptr);
    ASSERT_NE(vmkitPendingException(), nullptr);
    EXPECT_STREQ(vmkitClassName(vmkitPendingException()->klass), "java/lang/NegativeArraySizeException");
    vmkitClearPendingException();
    EXPECT_EQ(vmkitNewRawByteArray(-1), nullptr);
    EXPECT_EQ(vmkitNewString(nullptr, -1), nullptr);

    vmkitNoteFailedAllocation(0x20000);
    vmkitNoteFailedAllocation(24);
    int32_t last = 0;
    // Returns how many notes were made and hands out the size of the latest, 24, not the largest.
    EXPECT_EQ(vmkitFailedAllocationNotes(&last), 2);
    EXPECT_EQ(last, 24);
}

TEST_F(KitHeap, HeapSizeForLeavesRoomForTheKitAndRefusesSmallRegions)
{
    // A region too small to hold the kit's own data gives 0 instead of a negative or tiny heap.
    EXPECT_EQ(vmkitHeapSizeFor(1000), 0);
    int32_t size = vmkitHeapSizeFor(4 << 20);
    // The kit may keep less than 64 KiB for itself: of 4194304 bytes more than 4128768 must
    // remain, but not all of them.
    EXPECT_GT(size, (4 << 20) - 64 * 1024);
    EXPECT_LT(size, 4 << 20);
    EXPECT_EQ(size % 4, 0);
}

}  // namespace
}  // namespace kits::vmkit::testing

namespace kits::vmkit::testing {
namespace {

using KitMovingHeap = StandaloneKit;

// Tells whether a vacated place was overwritten in full, so that a stale pointer reads a
// recognizable pattern and not old data that still looks right.
bool FilledWithMovedMark(const void* place, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(place);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != VMKIT_MOVED_FILL)
            return false;
    }
    return true;
}

// The native takes no C arguments and returns nothing, so it leaves what it saw here for the test.
VmkitObject g_seenBefore = nullptr;
VmkitObject g_seenAfter = nullptr;

// A native that collects while it holds its array parameter.
void CollectWithParameter()
{
    // Parameters are numbered from 1. The second read after the collection is essential, because
    // the pointer from the first may be stale by then.
    g_seenBefore = vmkitParamObject(1);
    vmkitFullGc();
    g_seenAfter = vmkitParamObject(1);
}

TEST_F(KitMovingHeap, CollectionMovesUnpinnedArraysAndUpdatesEveryReference)
{
    vmkitSetMovingCollections(1);
    const uint16_t text[] = {'a', 'b', 'c'};
    VmkitObject string = vmkitNewString(text, 3);
    VmkitObject pinned = vmkitNewRawByteArray(16);
    VmkitObject elements = vmkitNewArray(VMKIT_ARRAY_OBJECT, 1);
    VmkitObject ints = vmkitNewArray(VMKIT_ARRAY_INT, 2);
    ASSERT_TRUE(string && pinned && elements && ints);
    reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(elements) + VMKIT_ARRAY_DATA_OFFSET)[0] = ints;
    reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(ints) + VMKIT_ARRAY_DATA_OFFSET)[1] = 77;
    ASSERT_EQ(vmkitPinObject(pinned), 1);
    // The int array is left out on purpose: it is reachable only through the element array, whose
    // slot must be updated when it moves.
    VmkitObject slots[3] = {string, pinned, elements};
    VmkitRootBlock roots{nullptr, 3, 3, slots};
    vmkitRegisterRoots(&roots);

    // The old addresses are kept for comparison and to inspect the vacated places; they no longer
    // lead to the objects after the collection.
    auto* oldChars = reinterpret_cast<VmkitStringObject*>(string)->value;
    VmkitObject oldInts = ints;
    vmkitFullGc();

    // The String object itself is no array: it stays, its characters move.
    EXPECT_EQ(slots[0], string);
    auto* newChars = reinterpret_cast<VmkitStringObject*>(string)->value;
    EXPECT_NE(newChars, oldChars);
    uint16_t out[3] = {};
    vmkitGetStringRegion(string, 0, 3, out);
    EXPECT_EQ(out[2], 'c');
    // Covers the array's header and its three characters of 2 bytes each, hence the 6.
    EXPECT_TRUE(FilledWithMovedMark(oldChars, VMKIT_ARRAY_DATA_OFFSET + 6));
    // A pinned array stays where it is.
    EXPECT_EQ(slots[1], pinned);
    // A root and an array element follow their arrays.
    EXPECT_NE(slots[2], elements);
    // Goes through the updated root to the moved element array and reads its element from there,
    // since the local variable still holds the old address.
    VmkitObject movedInts = reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(slots[2]) +
                                                           VMKIT_ARRAY_DATA_OFFSET)[0];
    EXPECT_NE(movedInts, oldInts);
    EXPECT_EQ(reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(movedInts) + VMKIT_ARRAY_DATA_OFFSET)[1], 77);
    // The three are the string's characters, the element array and the int array. The pinned array
    // and the String object are not counted.
    EXPECT_EQ(vmkitMovedArrayCount(), 3);
    EXPECT_EQ(vmkitIsLiveObject(oldInts), 0);

    // The old places are handed out again only after the next collection.
    vmkitFullGc();
    EXPECT_EQ(vmkitMovedArrayCount(), 3);
    vmkitUnregisterRoots(&roots);
}

TEST_F(KitMovingHeap, NativeParametersFollowAndWithoutTheKnobNothingMoves)
{
    vmkitRegisterNative("Probe", "collect", nullptr, CollectWithParameter);
    // Runs the same native with moving off and on, so any difference comes from the setting alone.
    for (int32_t moving : {0, 1}) {
        SCOPED_TRACE(moving);
        vmkitSetMovingCollections(moving);
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_CHAR, 4);
        ASSERT_NE(array, nullptr);
        uintptr_t slot = Ref(array);
        VmkitCall call = CallOf("Probe", "collect", nullptr, &slot, 1);
        ASSERT_EQ(vmkitInvoke(&call, nullptr), VMKIT_CALL_RETURNED);
        // Before the collection the native must see exactly the address that was passed in the
        // slot.
        EXPECT_EQ(g_seenBefore, array);
        if (moving) {
            EXPECT_NE(g_seenAfter, array);
            // The new address must be a live object, not merely a different one.
            EXPECT_EQ(vmkitIsLiveObject(g_seenAfter), 1);
        } else {
            EXPECT_EQ(g_seenAfter, array);
            EXPECT_EQ(vmkitMovedArrayCount(), 0);
        }
    }
}

TEST_F(KitMovingHeap, OtherObjectsMoveOnlyWhenAskedFor)
{
    vmkitRegisterNative("Probe", "collect", nullptr, CollectWithParameter);
    const uint16_t text[] = {'x', 'y'};
    // The first mode moves arrays only, so a String stays put; the second moves the String as
    // well.
    for (int32_t moving : {VMKIT_MOVE_ARRAYS, VMKIT_MOVE_OBJECTS}) {
        SCOPED_TRACE(moving);
        vmkitSetMovingCollections(moving);
        VmkitObject string = vmkitNewString(text, 2);
        ASSERT_NE(string, nullptr);
        uintptr_t slot = Ref(string);
        VmkitCall call = CallOf("Probe", "collect", nullptr, &slot, 1);
        ASSERT_EQ(vmkitInvoke(&call, nullptr), VMKIT_CALL_RETURNED);
        if (moving == VMKIT_MOVE_ARRAYS) {
            EXPECT_EQ(g_seenAfter, string);
            continue;
        }
        // The parameter follows; the old place is marked and starts no object.
        ASSERT_NE(g_seenAfter, string);
        EXPECT_EQ(vmkitIsLiveObject(string), 0);
        // The whole String object has to be overwritten, not just its class pointer.
        EXPECT_TRUE(FilledWithMovedMark(string, sizeof(VmkitStringObject)));
        uint16_t out[2] = {};
        // Reading through the new address shows that the moved String still finds its characters.
        vmkitGetStringRegion(g_seenAfter, 0, 2, out);
        EXPECT_EQ(out[1], 'y');
    }
}

}  // namespace
}  // namespace kits::vmkit::testing
