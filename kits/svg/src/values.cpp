// The value objects: matrices (a, b, c, d, e, f as SVG orders them),
// rectangles, points and paths. Floats travel as their IEEE bits.
#include "kit.h"

#include <cmath>
#include <cstring>

using namespace svgkit;

namespace {

// Sets m to m times n, so a point goes through n first and then through the old m. The products
// are gathered in r because m is read throughout, which also lets m and n be the same matrix. With
// m scaling by 2 and n moving by (3, 4), the result moves by (6, 8).
void Multiply(float* m, const float* n)
{
    const float r[6] = {
        m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],        m[0] * n[2] + m[2] * n[3],
        m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5],
    };
    std::memcpy(m, r, sizeof r);
}

// Appends one segment and returns the path, or null with an exception raised. Capacity goes 0, 8,
// 16, 32; the old array is freed only after its segments are copied, so a failed allocation leaves
// the path as it was. Growth moves the array, so no Segment pointer may be kept across a call.
Path* AddSegment(HgjI path, int32_t type, std::initializer_list<HgjI> params)
{
    auto* p = As<Path>(path);
    if (p->count == p->capacity) {
        const int32_t capacity = p->capacity ? p->capacity * 2 : 8;
        auto* grown = static_cast<Segment*>(Alloc(p->context, sizeof(Segment) * static_cast<size_t>(capacity)));
        if (!grown) {
            Raise(p->context, kOutOfMemory, "out of memory");
            return nullptr;
        }
        if (p->count)
            std::memcpy(grown, p->segments, sizeof(Segment) * static_cast<size_t>(p->count));
        Free(p->context, p->segments);
        p->segments = grown;
        p->capacity = capacity;
    }
    Segment& s = p->segments[p->count++];
    s = Segment{type, {}};
    int i = 0;
    for (HgjI bits : params)
        s.params[i++] = BitsFloat(bits);
    return p;
}

}  // namespace

extern "C" {

int32_t HG_SVGMatrixImpl_createValues(HgjI context, HgjI a, HgjI b, HgjI c, HgjI d, HgjI e, HgjI f)
{
    Count();
    auto* ctx = As<Context>(context);
    auto* m = New<Matrix>(ctx, kMatrix);
    if (!m) {
        Raise(ctx, kOutOfMemory, "out of memory");
        return 0;
    }
    const HgjI values[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        m->m[i] = BitsFloat(values[i]);
    return HandleOf(m);
}

// Indices 0 to 5 are a to f. The 0 returned for a bad index can also be a real component of 0.0,
// so only the pending exception tells the two apart.
int32_t HG_SVGMatrixImpl_getComponent(HgjI matrix, HgjI index)
{
    Count();
    auto* m = As<Matrix>(matrix);
    if (index < 0 || index > 5) {
        Raise(m->context, kIllegalArgument, "component %d out of range", index);
        return 0;
    }
    return FloatBits(m->m[index]);
}

void HG_SVGMatrixImpl_mMultiply(HgjI matrix, HgjI other)
{
    Count();
    Multiply(As<Matrix>(matrix)->m, As<Matrix>(other)->m);
}

// Multiplies from the right, as mScale and mRotate do, so the move is made in the matrix's own
// coordinates: after a scale by 2, a move by 3 shifts by 6.
void HG_SVGMatrixImpl_mTranslate(HgjI matrix, HgjI x, HgjI y)
{
    Count();
    const float t[6] = {1, 0, 0, 1, BitsFloat(x), BitsFloat(y)};
    Multiply(As<Matrix>(matrix)->m, t);
}

void HG_SVGMatrixImpl_mScale(HgjI matrix, HgjI factor)
{
    Count();
    const float s = BitsFloat(factor);
    const float t[6] = {s, 0, 0, s, 0, 0};
    Multiply(As<Matrix>(matrix)->m, t);
}

void HG_SVGMatrixImpl_mRotate(HgjI matrix, HgjI degrees)
{
    Count();
    // The angle is worked out in double and cut to float only for the matrix. At 90 degrees c is
    // about 0 and s is 1, which takes (1, 0) to (0, 1).
    const double r = BitsFloat(degrees) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
    const float t[6] = {c, s, -s, c, 0, 0};
    Multiply(As<Matrix>(matrix)->m, t);
}

int32_t HG_SVGMatrixImpl_inverse(HgjI matrix)
{
    Count();
    auto* m = As<Matrix>(matrix);
    const float* v = m->m;
    const float det = v[0] * v[3] - v[1] * v[2];
    // An infinite or NaN determinant is refused like zero, since the divisions below would give no
    // usable matrix.
    if (det == 0.0f || !std::isfinite(det)) {
        Raise(m->context, kSingularMatrix, "matrix is not invertible");
        return 0;
    }
    auto* inv = New<Matrix>(m->context, kMatrix);
    if (!inv) {
        Raise(m->context, kOutOfMemory, "out of memory");
        return 0;
    }
    // The result goes into a new matrix and the source stays unchanged. For {2, 0, 0, 4, 6, 8} the
    // determinant is 8 and the inverse is {0.5, 0, 0, 0.25, -3, -2}.
    inv->m[0] = v[3] / det;
    inv->m[1] = -v[1] / det;
    inv->m[2] = -v[2] / det;
    inv->m[3] = v[0] / det;
    inv->m[4] = (v[2] * v[5] - v[3] * v[4]) / det;
    inv->m[5] = (v[1] * v[4] - v[0] * v[5]) / det;
    return HandleOf(inv);
}

int32_t HG_SVGRectImpl_create(HgjI context)
{
    Count();
    auto* ctx = As<Context>(context);
    auto* r = New<Rect>(ctx, kRect);
    if (!r)
        Raise(ctx, kOutOfMemory, "out of memory");
    return HandleOf(r);
}

// The shared bodies: see kit.h.
int32_t HG_SVGRectImpl_getX(HgjI object)
{
    Count();
    auto* r = As<Rect>(object);
    // Objects of another kind also come through here: for them the four bytes at x's place are
    // returned as they stand. So x must keep its offset in Rect, and so must width for getWidth.
    if (r->kind == kRect)
        return FloatBits(r->x);
    int32_t word;
    std::memcpy(&word, &r->x, 4);
    return word;
}

int32_t HG_SVGRectImpl_getWidth(HgjI object)
{
    Count();
    auto* r = As<Rect>(object);
    if (r->kind == kRect)
        return FloatBits(r->width);
    int32_t word;
    std::memcpy(&word, &r->width, 4);
    return word;
}

int32_t HG_SVGRectImpl_getY(HgjI rect)
{
    Count();
    return FloatBits(As<Rect>(rect)->y);
}

int32_t HG_SVGRectImpl_getHeight(HgjI rect)
{
    Count();
    return FloatBits(As<Rect>(rect)->height);
}

void HG_SVGRectImpl_setX(HgjI rect, HgjI value)
{
    Count();
    As<Rect>(rect)->x = BitsFloat(value);
}

void HG_SVGRectImpl_setY(HgjI rect, HgjI value)
{
    Count();
    As<Rect>(rect)->y = BitsFloat(value);
}

void HG_SVGRectImpl_setWidth(HgjI rect, HgjI value)
{
    Count();
    As<Rect>(rect)->width = BitsFloat(value);
}

// Like the other setters, this takes any value: a negative size or NaN is stored without an
// exception.
void HG_SVGRectImpl_setHeight(HgjI rect, HgjI value)
{
    Count();
    As<Rect>(rect)->height = BitsFloat(value);
}

int32_t HG_SVGPointImpl_getX(HgjI point)
{
    Count();
    return FloatBits(As<Point>(point)->x);
}

int32_t HG_SVGPointImpl_getY(HgjI point)
{
    Count();
    return FloatBits(As<Point>(point)->y);
}

int32_t HG_SVGPointImpl_setX(HgjI point, HgjI x)
{
    Count();
    As<Point>(point)->x = BitsFloat(x);
    return 1;
}

int32_t HG_SVGPointImpl_setY(HgjI point, HgjI y)
{
    Count();
    As<Point>(point)->y = BitsFloat(y);
    return 1;
}

int32_t HG_SVGPathImpl_create(HgjI context)
{
    Count();
    auto* ctx = As<Context>(context);
    auto* p = New<Path>(ctx, kPath);
    if (!p)
        Raise(ctx, kOutOfMemory, "out of memory");
    return HandleOf(p);
}

int32_t HG_SVGPathImpl_getSegment(HgjI path, HgjI index)
{
    Count();
    auto* p = As<Path>(path);
    if (index < 0 || index >= p->count) {
        Raise(p->context, kIllegalArgument, "segment %d out of range", index);
        return 0;
    }
    return p->segments[index].type;
}

int32_t HG_SVGPathImpl_getSegmentParam(HgjI path, HgjI index, HgjI param)
{
    Count();
    auto* p = As<Path>(path);
    if (index < 0 || index >= p->count) {
        Raise(p->context, kIllegalArgument, "segment %d out of range", index);
        return 0;
    }
    const int32_t type = p->segments[index].type;
    // M and L share the default of 2. A Q accepts indices 0 to 3, and a Z has no parameters, so
    // any index raises. A new segment type with another count needs its own case here.
    const int32_t params = type == 'C' ? 6 : type == 'Q' ? 4 : type == 'Z' ? 0 : 2;
    if (param < 0 || param >= params) {
        Raise(p->context, kIllegalArgument, "parameter %d out of range", param);
        return 0;
    }
    return FloatBits(p->segments[index].params[param]);
}

void HG_SVGPathImpl_moveTo(HgjI path, HgjI x, HgjI y)
{
    Count();
    AddSegment(path, 'M', {x, y});
}

void HG_SVGPathImpl_lineTo(HgjI path, HgjI x, HgjI y)
{
    Count();
    AddSegment(path, 'L', {x, y});
}

void HG_SVGPathImpl_quadTo(HgjI path, HgjI x1, HgjI y1, HgjI x2, HgjI y2)
{
    Count();
    AddSegment(path, 'Q', {x1, y1, x2, y2});
}

void HG_SVGPathImpl_curveTo(HgjI path, HgjI x1, HgjI y1, HgjI x2, HgjI y2, HgjI x3, HgjI y3)
{
    Count();
    AddSegment(path, 'C', {x1, y1, x2, y2, x3, y3});
}

// The Z is stored as a segment of its own and counts in the indices; later segments can still be
// added.
void HG_SVGPathImpl_close(HgjI path)
{
    Count();
    AddSegment(path, 'Z', {});
}

}  // extern "C"
