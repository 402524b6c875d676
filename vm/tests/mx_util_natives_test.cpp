/*
 * Calls the native methods behind two Java classes, a rectangle and an int ring buffer, through
 * the test kit. The fixture declares both classes with their fields but leaves loading to each
 * test, because the field id setup depends on it. Tests that work on objects load the class, run
 * initFieldIds, set fields directly in object memory, call the method, and read the same memory
 * back. The plain geometry checks need none of this, since they pass bare ints.
 */
#include "mx_util_natives.h"

#include "services_kit_fixture.h"
#include "vmkit/java_call.h"

#include <climits>
#include <vector>

namespace {

const char kRectangle[] = "com/moltra/util/Rectangle";
const char kRing[] = "com/moltra/util/IntRingBuffer";

class MxUtilNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        // The base fixture goes first, then the natives are registered and the classes declared.
        // Declaring does not load: initFieldIds still fails until a test calls vmkitLoadClass.
        ServicesKit::SetUp();
        mxUtilNatives_registerNatives();
        const VmkitFieldSpec rect[] = {{"x", "I", 0}, {"y", "I", 0}, {"width", "I", 0}, {"height", "I", 0}};
        vmkitDeclareClass(kRectangle, nullptr, rect, 4);
        const VmkitFieldSpec ring[] = {{"readIndex", "I", 0},
                                       {"writeIndex", "I", 0},
                                       {"dataCount", "I", 0},
                                       {"currentFill", "I", 0},
                                       {"buffer", "[I", 0}};
        vmkitDeclareClass(kRing, nullptr, ring, 5);
    }

    // Packs the arguments as the native receives them, object first and ints after it. The
    // receiver travels separately in self.
    static VmkitCallResult Call(const char* klass, const char* method, VmkitObject self,
                                const std::vector<int>& ints, VmkitObject first = nullptr)
    {
        std::vector<uintptr_t> slots;
        // A null first adds no slot at all, so a null object argument cannot be passed this way;
        // the null ring test builds its slots by hand.
        if (first)
            slots.push_back(reinterpret_cast<uintptr_t>(first));
        // Going through uint32_t keeps a negative int from being sign-extended in a wider slot: -1
        // becomes 0xFFFFFFFF.
        for (int v : ints)
            slots.push_back(static_cast<uintptr_t>(static_cast<uint32_t>(v)));
        return vmkit::CallNativeSlots(klass, method, slots, self);
    }
    static int Rect(const char* method, const std::vector<int>& ints)
    {
        VmkitCallResult r = Call(kRectangle, method, nullptr, ints);
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return r.intValue;
    }

    // A ring of size slots over an array of length ints.
    VmkitObject Ring(int size, int length, int readIndex, int writeIndex, int count)
    {
        VmkitClass klass = vmkitLoadClass(kRing);
        VmkitObject ring = vmkitNewObject(klass);
        Field(ring, "readIndex") = readIndex;
        Field(ring, "writeIndex") = writeIndex;
        Field(ring, "dataCount") = count;
        // Despite its name, currentFill holds the size at which write5 wraps its index.
        Field(ring, "currentFill") = size;
        // Remembered so that Elements() can read it after the call; the next Ring() replaces it.
        array_ = vmkitNewArray(VMKIT_ARRAY_INT, length);
        // A field lies one word past its id. Field() uses the same index in int32_t units, so the
        // two agree only where a reference is as wide as an int.
        reinterpret_cast<VmkitObject*>(ring)[vmkitGetFieldId(klass, "buffer", "[I") + 1] = array_;
        return ring;
    }
    // Returns a reference into the object, so tests both set and check fields through it.
    static int32_t& Field(VmkitObject ring, const char* name)
    {
        return reinterpret_cast<int32_t*>(ring)[vmkitGetFieldId(vmkitLoadClass(kRing), name, "I") + 1];
    }
    std::vector<int32_t> Elements() const
    {
        const auto* header = reinterpret_cast<const VmkitArrayHeader*>(array_);
        // The elements start 8 bytes into the array object.
        const auto* data = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(array_) + 8);
        return std::vector<int32_t>(data, data + header->length);
    }

    VmkitObject array_ = nullptr;
};

TEST_F(MxUtilNatives, RectangleFieldIdsNeedTheLoadedClass)
{
    // The class is declared but not loaded yet, which the rectangle reports as 0 instead of
    // failing.
    EXPECT_EQ(Rect("initFieldIds", {}), 0);
    vmkitLoadClass(kRectangle);
    EXPECT_EQ(Rect("initFieldIds", {}), 1);
}

TEST_F(MxUtilNatives, RectangleGeometryCountsTheEdges)
{
    struct Case {
        const char* method;
        std::vector<int> args;
        int expected;
    };
    // Arguments are x, y, width, height, then the point or second rectangle. Both contains methods
    // include the far edge, while intersects leaves it out. In the wrap-around case a 32-bit
    // INT_MIN - (INT_MAX - 1) would give 2, which looks inside a width of 10.
    const Case cases[] = {
        {"containsPoint", {0, 0, 10, 10, 10, 10}, 1},
        {"containsPoint", {0, 0, 10, 10, 0, 0}, 1},
        {"containsPoint", {0, 0, 10, 10, 11, 0}, 0},
        {"containsPoint", {0, 0, 10, 10, 5, -1}, 0},
        // No wrap-around at the end of the int range.
        {"containsPoint", {INT_MAX - 1, 0, 10, 10, INT_MIN, 5}, 0},
        {"contains", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"contains", {0, 0, 10, 10, 2, 2, 3, 3}, 1},
        {"contains", {0, 0, 10, 10, 5, 5, 6, 1}, 0},
        {"contains", {0, 0, 10, 10, -1, 0, 2, 2}, 0},
        {"intersects", {0, 0, 10, 10, 5, 5, 10, 10}, 1},
        {"intersects", {0, 0, 10, 10, 10, 0, 5, 5}, 0},  // touching edges do not meet
        {"intersects", {0, 0, 10, 10, 20, 20, 5, 5}, 0},
        {"intersects", {0, 0, 10, 10, 3, 3, 0, 0}, 1},   // a point inside
        {"intersects", {0, 0, 10, 10, 0, 0, 0, 0}, 1},   // a point on the corner
        {"intersects", {0, 0, 10, 10, 10, 3, 0, 2}, 0},  // a line on the far edge
        {"intersects", {5, 0, 0, 10, 0, 3, 10, 2}, 1},   // a vertical line through it
        {"intersects", {3, 3, 0, 0, 3, 3, 0, 0}, 1},     // the same point twice
        {"intersects", {3, 3, 0, 0, 4, 3, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rect(c.method, c.args), c.expected) << c.method << " " << c.args[4] << "," << c.args[5];
}

TEST_F(MxUtilNatives, RectangleIntersectionAndUnionReplaceTheFields)
{
    VmkitClass klass = vmkitLoadClass(kRectangle);
    // Has to follow the load above and precede the calls below, which work on the object's fields.
    ASSERT_EQ(Rect("initFieldIds", {}), 1);
    auto field = [&](VmkitObject r, const char* name) -> int32_t& {
        return reinterpret_cast<int32_t*>(r)[vmkitGetFieldId(klass, name, "I") + 1];
    };
    struct Case {
        const char* method;
        std::vector<int> r;
        std::vector<int> second;
        std::vector<int> expected;
    };
    // Intersection takes the larger start and the smaller end: 5 to min(10, 15) gives width 5.
    // Without overlap the size becomes 0 but the larger start stays, hence 20, 20. Union ignores a
    // rectangle with a negative side; otherwise it spans both, so y from -2 to 4 gives height 6.
    const Case cases[] = {
        {"intersection", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"intersection", {0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}},
        // An edge beyond the int range counts as the largest int.
        {"intersection", {INT_MAX - 5, 0, 10, 10}, {INT_MAX - 8, 2, 20, 3}, {INT_MAX - 5, 2, 5, 3}},
        {"union", {0, 0, -1, 5}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {"union", {0, 0, 4, 4}, {2, 2, -3, 3}, {0, 0, 4, 4}},
        {"union", {0, 0, 4, 4}, {2, -2, 3, 3}, {0, -2, 5, 6}},
        {"union", {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, since the method overwrites its fields.
        VmkitObject r = vmkitNewObject(klass);
        const char* names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i)
            field(r, names[i]) = c.r[size_t(i)];
        // The first rectangle is passed as an object and the second as four ints.
        VmkitCallResult result = Call(kRectangle, c.method, nullptr, c.second, r);
        ASSERT_EQ(result.status, VMKIT_CALL_RETURNED) << c.method;
        // The very object passed in comes back, not a new one.
        EXPECT_EQ(result.objectValue, r);
        std::vector<int> got;
        for (const char* name : names)
            got.push_back(field(r, name));
        EXPECT_EQ(got, c.expected) << c.method << " " << c.second[0] << "," << c.second[1];
    }
}

TEST_F(MxUtilNatives, RingWritesFiveWrappingAtItsSize)
{
    vmkitLoadClass(kRing);
    ASSERT_EQ(Call(kRing, "initFieldIds", nullptr, {}).status, VMKIT_CALL_RETURNED);
    VmkitObject ring = Ring(4, 4, 2, 2, 0);
    ASSERT_EQ(Call(kRing, "write5", nullptr, {1, 2, 3, 4, 5}, ring).status, VMKIT_CALL_RETURNED);
    // Positions 2, 3, 0, 1, 2.
    EXPECT_EQ(Elements(), (std::vector<int32_t>{3, 4, 5, 2}));
    EXPECT_EQ(Field(ring, "writeIndex"), 3);
    // The count rises by five although the ring has four places.
    EXPECT_EQ(Field(ring, "dataCount"), 5);

    // Reads go round the ring until it is empty.
    Field(ring, "dataCount") = 2;
    // Reading starts at position 3, which holds 2, then wraps to position 0, which holds 3, and
    // leaves the index at 1.
    Field(ring, "readIndex") = 3;
    std::vector<int> read;
    for (int i = 0; i < 2; ++i) {
        // Here the ring is the receiver, whereas write5 takes it as its first argument.
        VmkitCallResult r = Call(kRing, "read", ring, {});
        ASSERT_EQ(r.status, VMKIT_CALL_RETURNED);
        read.push_back(r.intValue);
    }
    EXPECT_EQ(read, (std::vector<int>{2, 3}));
    EXPECT_EQ(Field(ring, "readIndex"), 1);
    // dataCount has reached 0, so this read throws.
    VmkitCallResult r = Call(kRing, "read", ring, {});
    EXPECT_EQ(r.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(r), "java/io/IOException");
}

TEST_F(MxUtilNatives, RingThatCannotTakeFiveThrows)
{
    vmkitLoadClass(kRing);
    ASSERT_EQ(Call(kRing, "initFieldIds", nullptr, {}).status, VMKIT_CALL_RETURNED);
    struct Case {
        int size, length, writeIndex;
        std::vector<int32_t> elements;
        int writeIndexAfter;
    };
    // In the first case 1, 2 and 3 go to positions 1 to 3, and position 4 is outside the array.
    // What was written stays and writeIndex has moved to 4. The other cases throw before anything
    // is stored.
    const Case cases[] = {
        {8, 4, 1, {0, 1, 2, 3}, 4},  // the ring is larger than its array: stops at the end
        {0, 4, 0, {0, 0, 0, 0}, 0},  // no size
        {4, 4, 4, {0, 0, 0, 0}, 4},  // write index outside the array
        {4, 4, -1, {0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        VmkitObject ring = Ring(c.size, c.length, 0, c.writeIndex, 0);
        VmkitCallResult r = Call(kRing, "write5", nullptr, {1, 2, 3, 4, 5}, ring);
        EXPECT_EQ(r.status, VMKIT_CALL_THREW);
        EXPECT_EQ(ExceptionClass(r), "java/lang/ArrayIndexOutOfBoundsException");
        EXPECT_EQ(Elements(), c.elements) << c.size << " " << c.writeIndex;
        EXPECT_EQ(Field(ring, "writeIndex"), c.writeIndexAfter);
        // The count is not raised when the write fails, even after three values were stored.
        EXPECT_EQ(Field(ring, "dataCount"), 0);
    }
    const uintptr_t slots[6] = {0, 1, 2, 3, 4, 5};  // a null ring
    VmkitCall call{kRing, "write5", nullptr, nullptr, slots, 6};
    VmkitCallResult r{};
    EXPECT_EQ(vmkitInvoke(&call, &r), VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(r), "java/lang/NullPointerException");
}

TEST_F(MxUtilNatives, RingClassMissingIsFatal)
{
    // The ring class is declared but never loaded here. Unlike the rectangle's, its initFieldIds
    // ends the VM, which the kit turns into a KitExit exception.
    try {
        Call(kRing, "initFieldIds", nullptr, {});
        // Reached only if the call comes back; FAIL then leaves the test before the log check.
        FAIL() << "returned";
    } catch (const KitExit&) {
    }
    EXPECT_NE(Log().find("Could not get class com/moltra/util/IntRingBuffer."), std::string::npos) << Log();
}

}  // namespace
