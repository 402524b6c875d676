#include "mx_util_natives.h"

#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

// Field ids of the run, resolved by the classes' initFieldIds natives.
struct mxUtilNativesState {
    int32_t rectangleResolved;
    int32_t rectX;
    int32_t rectY;
    int32_t rectWidth;
    int32_t rectHeight;
    int32_t ringResolved;
    int32_t ringReadIndex;
    int32_t ringWriteIndex;
    int32_t ringDataCount;
    int32_t ringCurrentFill;
    int32_t ringBuffer;
};
MX_VMBSS(mxUtilNativesState, g_mxUtilNatives);

namespace {

const char kRectangleClass[] = "com/moltra/util/Rectangle";
const char kRingClass[] = "com/moltra/util/IntRingBuffer";

// ---- Rectangle ---------------------------------------------------------------------------

bool RectangleResolve()
{
    VmkitClass klass = vmkitFindLoadedClass(kRectangleClass);
    if (!klass)
        return false;
    g_mxUtilNatives.rectX = mxNativeMethod_getFieldId("x", "I", klass);
    g_mxUtilNatives.rectY = mxNativeMethod_getFieldId("y", "I", klass);
    g_mxUtilNatives.rectWidth = mxNativeMethod_getFieldId("width", "I", klass);
    g_mxUtilNatives.rectHeight = mxNativeMethod_getFieldId("height", "I", klass);
    g_mxUtilNatives.rectangleResolved = 1;
    return true;
}

// static boolean initFieldIds()
void RectangleInitFieldIds()
{
    vmkitReturnInt(RectangleResolve() ? 1 : 0);
}

// Edges are summed in 64 bits, so a rectangle near the end of the int range
// does not wrap round.
bool Within(int64_t low, int64_t value, int64_t size)
{
    return low <= value && value <= low + size;
}

// static boolean containsPoint(int x, int y, int w, int h, int px, int py)
void RectangleContainsPoint()
{
    int64_t py = vmkitPopInt();
    int64_t px = vmkitPopInt();
    int64_t h = vmkitPopInt();
    int64_t w = vmkitPopInt();
    int64_t y = vmkitPopInt();
    int64_t x = vmkitPopInt();
    vmkitReturnInt(Within(x, px, w) && Within(y, py, h) ? 1 : 0);
}

struct Rect {
    int64_t x, y, w, h;
};

// The second rectangle, then the first, as the operand stack holds them.
void PopTwo(Rect* first, Rect* second)
{
    second->h = vmkitPopInt();
    second->w = vmkitPopInt();
    second->y = vmkitPopInt();
    second->x = vmkitPopInt();
    first->h = vmkitPopInt();
    first->w = vmkitPopInt();
    first->y = vmkitPopInt();
    first->x = vmkitPopInt();
}

// static boolean contains(int x, int y, int w, int h, int x2, int y2, int w2, int h2)
void RectangleContains()
{
    Rect a{}, b{};
    PopTwo(&a, &b);
    bool inside = Within(a.x, b.x, a.w) && Within(a.y, b.y, a.h) && Within(a.x, b.x + b.w, a.w) &&
                  Within(a.y, b.y + b.h, a.h);
    vmkitReturnInt(inside ? 1 : 0);
}

// Apart on one axis: the first ends before the second starts. A zero size
// makes that side a point, which still meets a span it lies in.
bool Apart(int64_t start, int64_t size, int64_t otherStart)
{
    return size == 0 ? start < otherStart : start + size <= otherStart;
}

// static boolean intersects(int x, int y, int w, int h, int x2, int y2, int w2, int h2)
void RectangleIntersects()
{
    Rect a{}, b{};
    PopTwo(&a, &b);
    bool apart = Apart(a.x, a.w, b.x) || Apart(a.y, a.h, b.y) || Apart(b.x, b.w, a.x) || Apart(b.y, b.h, a.y);
    vmkitReturnInt(apart ? 0 : 1);
}

// static Rectangle intersection(Rectangle r, int x2, int y2, int w2, int h2)
// static Rectangle union(Rectangle r, int x2, int y2, int w2, int h2)
// Replace r's fields by the result and return r.
void RectangleCombine(void (*combine)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t, int32_t, int32_t))
{
    const int32_t h2 = vmkitPopInt();
    const int32_t w2 = vmkitPopInt();
    const int32_t y2 = vmkitPopInt();
    const int32_t x2 = vmkitPopInt();
    VmkitObject r = vmkitPopObject();
    if (!r) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnObject(nullptr);
        return;
    }
    // The class initialiser resolves the ids; a call before it resolves them
    // here rather than reading fields of nothing.
    if (!g_mxUtilNatives.rectangleResolved && !RectangleResolve()) {
        mxNativeMethod_throwException("java/lang/NoClassDefFoundError");
        vmkitReturnObject(nullptr);
        return;
    }
    int32_t x = mxNativeMethod_getIntField(g_mxUtilNatives.rectX, r);
    int32_t y = mxNativeMethod_getIntField(g_mxUtilNatives.rectY, r);
    int32_t w = mxNativeMethod_getIntField(g_mxUtilNatives.rectWidth, r);
    int32_t h = mxNativeMethod_getIntField(g_mxUtilNatives.rectHeight, r);
    combine(&x, &y, &w, &h, x2, y2, w2, h2);
    mxNativeMethod_setIntField(g_mxUtilNatives.rectX, r, x);
    mxNativeMethod_setIntField(g_mxUtilNatives.rectY, r, y);
    mxNativeMethod_setIntField(g_mxUtilNatives.rectWidth, r, w);
    mxNativeMethod_setIntField(g_mxUtilNatives.rectHeight, r, h);
    vmkitReturnObject(r);
}

void RectangleIntersection()
{
    RectangleCombine(Rectangle_intersection);
}

void RectangleUnion()
{
    RectangleCombine(Rectangle_union);
}

// ---- IntRingBuffer -----------------------------------------------------------------------

// static void initFieldIds()
void RingInitFieldIds()
{
    VmkitClass klass = vmkitFindLoadedClass(kRingClass);
    if (!klass) {
        char message[128];
        std::snprintf(message, sizeof message, "Could not get class %s.\n", kRingClass);
        mxNativeMethod_fatal(message);
    }
    g_mxUtilNatives.ringReadIndex = mxNativeMethod_getFieldId("readIndex", "I", klass);
    g_mxUtilNatives.ringWriteIndex = mxNativeMethod_getFieldId("writeIndex", "I", klass);
    g_mxUtilNatives.ringDataCount = mxNativeMethod_getFieldId("dataCount", "I", klass);
    g_mxUtilNatives.ringCurrentFill = mxNativeMethod_getFieldId("currentFill", "I", klass);
    g_mxUtilNatives.ringBuffer = mxNativeMethod_getFieldId("buffer", "[I", klass);
    g_mxUtilNatives.ringResolved = 1;
}

VmkitObject RingArray(VmkitObject ring)
{
    return reinterpret_cast<VmkitObject*>(ring)[g_mxUtilNatives.ringBuffer + 1];
}

// The ring's array, with the field ids resolved; false with
// NullPointerException pending when the ring or its array is missing.
bool RingReady(VmkitObject ring, VmkitObject* array)
{
    if (!ring) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return false;
    }
    // The class initialiser resolves the ids; a ring reached before that
    // must not be read with ids of nothing.
    if (!g_mxUtilNatives.ringResolved)
        RingInitFieldIds();
    *array = RingArray(ring);
    if (!*array) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return false;
    }
    return true;
}

// static void write5(IntRingBuffer ring, int a, int b, int c, int d, int e)
void RingWrite5()
{
    int32_t values[5];
    for (int i = 4; i >= 0; --i)
        values[i] = vmkitPopInt();
    VmkitObject ring = vmkitPopObject();
    VmkitObject array = nullptr;
    if (!RingReady(ring, &array))
        return;
    const int size = mxNativeMethod_getIntField(g_mxUtilNatives.ringCurrentFill, ring);
    const int length = mxNativeMethod_getArrayLength(array);
    int w = mxNativeMethod_getIntField(g_mxUtilNatives.ringWriteIndex, ring);
    auto* data = static_cast<int32_t*>(mxNativeMethod_getArrayData(array));
    int stored = 0;
    if (size >= 1 && w >= 0 && w < length) {
        while (stored < 5 && w < length) {
            data[w] = values[stored++];
            w = (w + 1) % size;
        }
    }
    mxNativeMethod_setIntField(g_mxUtilNatives.ringWriteIndex, ring, w);
    if (stored < 5) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const int count = mxNativeMethod_getIntField(g_mxUtilNatives.ringDataCount, ring);
    mxNativeMethod_setIntField(g_mxUtilNatives.ringDataCount, ring, count + 5);
}

// int read()
void RingRead()
{
    VmkitObject ring = vmkitPopObject();
    VmkitObject array = nullptr;
    if (!RingReady(ring, &array))
        return;
    const int count = mxNativeMethod_getIntField(g_mxUtilNatives.ringDataCount, ring);
    if (count <= 0) {
        mxNativeMethod_throwException("java/io/IOException");
        return;
    }
    const int size = mxNativeMethod_getIntField(g_mxUtilNatives.ringCurrentFill, ring);
    const int r = mxNativeMethod_getIntField(g_mxUtilNatives.ringReadIndex, ring);
    if (size < 1 || r < 0 || r >= mxNativeMethod_getArrayLength(array)) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const int value = static_cast<int32_t*>(mxNativeMethod_getArrayData(array))[r];
    mxNativeMethod_setIntField(g_mxUtilNatives.ringReadIndex, ring, (r + 1) % size);
    mxNativeMethod_setIntField(g_mxUtilNatives.ringDataCount, ring, count - 1);
    vmkitReturnInt(value);
}

const MxNativeEntry kNatives[] = {
    {kRectangleClass, "initFieldIds", nullptr, RectangleInitFieldIds},
    {kRectangleClass, "containsPoint", nullptr, RectangleContainsPoint},
    {kRectangleClass, "contains", nullptr, RectangleContains},
    {kRectangleClass, "intersects", nullptr, RectangleIntersects},
    {kRectangleClass, "intersection", nullptr, RectangleIntersection},
    {kRectangleClass, "union", nullptr, RectangleUnion},
    {kRingClass, "initFieldIds", nullptr, RingInitFieldIds},
    {kRingClass, "write5", nullptr, RingWrite5},
    {kRingClass, "read", nullptr, RingRead},
};

}  // namespace

void mxUtilNatives_registerNatives()
{
    mxNatives_register(kNatives);
}

namespace {

// A right or bottom edge beyond the int range counts as the largest int.
int64_t Edge(int32_t start, int32_t size)
{
    int64_t edge = int64_t(start) + int64_t(size);
    return edge > INT32_MAX ? INT32_MAX : edge;
}

int32_t SizeOrZero(int64_t size)
{
    return size < 1 ? 0 : static_cast<int32_t>(size);
}

}  // namespace

bool Rectangle_intersects(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x2, int32_t y2, int32_t w2,
                          int32_t h2)
{
    return !(Apart(x, w, x2) || Apart(y, h, y2) || Apart(x2, w2, x) || Apart(y2, h2, y));
}

void Rectangle_intersection(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2)
{
    const int64_t right = std::min(Edge(*x, *w), int64_t(x2) + w2);
    const int64_t bottom = std::min(Edge(*y, *h), int64_t(y2) + h2);
    const int32_t left = std::max(*x, x2);
    const int32_t top = std::max(*y, y2);
    *x = left;
    *y = top;
    *w = SizeOrZero(right - left);
    *h = SizeOrZero(bottom - top);
}

void Rectangle_union(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2, int32_t h2)
{
    if (w2 < 0 || h2 < 0)
        return;
    if (*w < 0 || *h < 0) {
        *x = x2;
        *y = y2;
        *w = w2;
        *h = h2;
        return;
    }
    const int64_t right = std::max(Edge(*x, *w), Edge(x2, w2));
    const int64_t bottom = std::max(Edge(*y, *h), Edge(y2, h2));
    const int32_t left = std::min(*x, x2);
    const int32_t top = std::min(*y, y2);
    *x = left;
    *y = top;
    *w = SizeOrZero(right - left);
    *h = SizeOrZero(bottom - top);
}
