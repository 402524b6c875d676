// RGB565 surfaces: the effective clip, colour conversion, the whole-degree
// sine table and the pixel-run routines every primitive builds on.
#include "raster_internal.h"

#include <algorithm>
#include <cstring>

namespace ksc::raster {

bool EffectiveClip(const RasterSurface* s, const RasterClip* clip, ClipBox* box)
{
    if (!s || !s->pixels || s->width <= 0 || s->height <= 0)
        return false;
    int64_t left = 0, top = 0, right = s->width, bottom = s->height;
    if (clip) {
        left = std::max<int64_t>(clip->x, 0);
        top = std::max<int64_t>(clip->y, 0);
        right = std::min<int64_t>(int64_t(clip->x) + clip->width, s->width);
        bottom = std::min<int64_t>(int64_t(clip->y) + clip->height, s->height);
    }
    if (left >= right || top >= bottom)
        return false;
    *box = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}

void ClippedRun(RasterSurface* s, const ClipBox& box, uint16_t colour, int64_t y, int64_t x0, int64_t x1)
{
    if (y < box.top || y >= box.bottom)
        return;
    int64_t from = std::max<int64_t>(x0, box.left);
    int64_t to = std::min<int64_t>(x1, box.right - 1);
    if (from > to)
        return;
    SpanFill16(s->pixels + int32_t(y) * s->width + int32_t(from), colour, int32_t(to - from + 1));
}

}  // namespace ksc::raster

uint16_t RasterColorFromRgb(uint32_t c)
{
    return ksc::raster::Rgb565(c);
}

namespace {

// 65536 * sin(2k degrees), rounded, k = 0..45.
constexpr int32_t kSinTable[46] = {
    0,     2287,  4572,  6850,  9121,  11380, 13626, 15855, 18064, 20252, 22415, 24550, 26656, 28729, 30767, 32768,
    34729, 36647, 38521, 40348, 42126, 43852, 45525, 47143, 48703, 50203, 51643, 53020, 54332, 55578, 56756, 57865,
    58903, 59870, 60764, 61584, 62328, 62997, 63589, 64104, 64540, 64898, 65177, 65376, 65496, 65536};

int32_t QuarterSin(int32_t d)
{
    if ((d & 1) == 0)
        return kSinTable[d / 2];
    return (kSinTable[(d - 1) / 2] + kSinTable[(d + 1) / 2]) >> 1;
}

}  // namespace

int32_t RasterSinDeg(int32_t degrees)
{
    // Wide arithmetic: the normalisation of INT_MIN would overflow 32 bits.
    int64_t a = degrees;
    if (a < 0)
        a += 360 * (1 - a / 360);
    else if (a > 360)
        a %= 360;
    if (a <= 180)
        return QuarterSin(int32_t(a <= 90 ? a : 180 - a));
    return -QuarterSin(int32_t(a <= 270 ? a - 180 : 360 - a));
}

namespace {

inline uint32_t PixelPair(uint16_t colour)
{
    return colour | (uint32_t(colour) << 16);
}

// Long runs take 16- or 32-byte stores where the processor has them; elsewhere they
// are stored in blocks from a pattern of the colour kept per thread, through
// the C library's block move. The destination itself is never read.
constexpr int32_t kLongRun = 64;
constexpr int32_t kPatternPixels = 512;

struct FillPattern {
    alignas(16) uint16_t pixels[kPatternPixels];
    uint16_t colour;
    bool ready;
};

thread_local FillPattern t_pattern;

// 16- and 32-byte vectors for processors that have them (checked once at
// run time); the compiler's vector types keep this free of processor-specific
// headers, and one template serves both widths.
typedef uint32_t Vec16 __attribute__((vector_size(16), may_alias));
typedef uint32_t Vec32 __attribute__((vector_size(32), may_alias));

// 0: plain stores, 1: 16-byte vectors, 2: 32-byte vectors.
int WideLevel()
{
    static const int level = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return 2;
        return __builtin_cpu_supports("sse2") ? 1 : 0;
    }();
    return level;
}

bool HasWideStores()
{
    return WideLevel() > 0;
}

// Vectors at any pixel (block moves, so that the compiler uses unaligned
// loads and stores).
template <typename V>
__attribute__((always_inline)) inline void LoadAnywhere(V* v, const uint16_t* p)
{
    __builtin_memcpy(v, p, sizeof(V));
}

template <typename V>
__attribute__((always_inline)) inline void StoreAnywhere(uint16_t* p, const V* v)
{
    __builtin_memcpy(p, v, sizeof(V));
}

// The first address at or after p on a vector boundary.
template <typename V>
__attribute__((always_inline)) inline uint16_t* VectorBoundary(uint16_t* p)
{
    return reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(p) + sizeof(V) - 1) & ~(sizeof(V) - 1));
}

// A run of at least one vector takes an unaligned vector at each end and
// aligned ones between, which may overlap the ends: every pixel is the same,
// so no per-pixel steps are needed to reach alignment.
template <typename V>
__attribute__((always_inline)) inline void WideFill(uint16_t* p, uint16_t colour, int32_t n)
{
    constexpr int32_t kLanes = int32_t(sizeof(V) / 2);  // pixels per vector
    const uint32_t pair = PixelPair(colour);
    if (n < kLanes) {
        if ((reinterpret_cast<uintptr_t>(p) & 2) && n > 0) {
            *p++ = colour;
            --n;
        }
        for (; n >= 2; n -= 2, p += 2)
            *reinterpret_cast<uint32_t*>(p) = pair;
        if (n)
            *p = colour;
        return;
    }
    const V v = pair - V{};
    uint16_t* const end = p + n;
    StoreAnywhere(p, &v);
    uint16_t* to = VectorBoundary<V>(p + 1);
    for (; to + 4 * kLanes <= end; to += 4 * kLanes) {
        V* q = reinterpret_cast<V*>(to);
        q[0] = v;
        q[1] = v;
        q[2] = v;
        q[3] = v;
    }
    for (; to + kLanes <= end; to += kLanes)
        *reinterpret_cast<V*>(to) = v;
    StoreAnywhere(end - kLanes, &v);
}

// Rows of at least one vector copy the same way: an unaligned vector at each
// end, aligned stores between. The buffers never overlap, so the overlapping
// ends store the same pixels twice.
template <typename V>
__attribute__((always_inline)) inline void WideCopy(uint16_t* dst, const uint16_t* src, int32_t n)
{
    constexpr int32_t kLanes = int32_t(sizeof(V) / 2);
    if (n < kLanes) {
        while (n-- > 0)
            *dst++ = *src++;
        return;
    }
    uint16_t* const end = dst + n;
    V head, tail;
    LoadAnywhere(&head, src);
    LoadAnywhere(&tail, src + n - kLanes);
    StoreAnywhere(dst, &head);
    uint16_t* to = VectorBoundary<V>(dst + 1);
    const uint16_t* from = src + (to - dst);
    for (; to + 4 * kLanes <= end; to += 4 * kLanes, from += 4 * kLanes) {
        V a, b, c, e;
        LoadAnywhere(&a, from);
        LoadAnywhere(&b, from + kLanes);
        LoadAnywhere(&c, from + 2 * kLanes);
        LoadAnywhere(&e, from + 3 * kLanes);
        V* d = reinterpret_cast<V*>(to);
        d[0] = a;
        d[1] = b;
        d[2] = c;
        d[3] = e;
    }
    for (; to + kLanes <= end; to += kLanes, from += kLanes)
        LoadAnywhere(reinterpret_cast<V*>(to), from);
    StoreAnywhere(end - kLanes, &tail);
}

// Whole blocks of rows in one call each, so that a rectangle costs one call
// rather than one per row.
__attribute__((target("sse2"))) void Wide16FillRows(uint16_t* p, uint16_t colour, int32_t n, int32_t rows,
                                                    int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r, p += stride)
        WideFill<Vec16>(p, colour, n);
}

__attribute__((target("avx2"))) void Wide32FillRows(uint16_t* p, uint16_t colour, int32_t n, int32_t rows,
                                                    int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r, p += stride)
        WideFill<Vec32>(p, colour, n);
}

__attribute__((target("sse2"))) void Wide16CopyRows(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h,
                                                    int32_t dstStride, int32_t srcStride)
{
    for (int32_t r = 0; r < h; ++r, dst += dstStride, src += srcStride)
        WideCopy<Vec16>(dst, src, w);
}

__attribute__((target("avx2"))) void Wide32CopyRows(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h,
                                                    int32_t dstStride, int32_t srcStride)
{
    for (int32_t r = 0; r < h; ++r, dst += dstStride, src += srcStride)
        WideCopy<Vec32>(dst, src, w);
}

void WideFillRows(uint16_t* p, uint16_t colour, int32_t n, int32_t rows, int32_t stride)
{
    if (WideLevel() == 2)
        Wide32FillRows(p, colour, n, rows, stride);
    else
        Wide16FillRows(p, colour, n, rows, stride);
}

void LongFill(uint16_t* p, uint16_t colour, int32_t n)
{
    if (HasWideStores()) {
        WideFillRows(p, colour, n, 1, 0);
        return;
    }
    if ((colour & 0xFF) == (colour >> 8)) {
        std::memset(p, colour & 0xFF, size_t(n) * 2);
        return;
    }
    FillPattern& pattern = t_pattern;
    if (!pattern.ready || pattern.colour != colour) {
        uint32_t pair = PixelPair(colour);
        uint32_t* words = reinterpret_cast<uint32_t*>(pattern.pixels);
        for (int32_t i = 0; i < kPatternPixels / 2; ++i)
            words[i] = pair;
        pattern.colour = colour;
        pattern.ready = true;
    }
    while (n >= kPatternPixels) {
        std::memcpy(p, pattern.pixels, sizeof(pattern.pixels));
        p += kPatternPixels;
        n -= kPatternPixels;
    }
    std::memcpy(p, pattern.pixels, size_t(n) * 2);
}

// Both span fills share this: a leading pixel to reach 32-bit alignment, blocks
// of whole words, then the pairs and the odd pixel that remain.
template <int Block>
inline void SpanFill(uint16_t* p, uint16_t colour, int32_t n)
{
    if (n <= 0)
        return;
    if (reinterpret_cast<uintptr_t>(p) & 2) {
        *p++ = colour;
        --n;
    }
    if (n >= kLongRun) {
        LongFill(p, colour, n);
        return;
    }
    uint32_t pair = PixelPair(colour);
    uint32_t* q = reinterpret_cast<uint32_t*>(p);
    while (n >= Block) {
        for (int i = 0; i < Block / 2; ++i)
            q[i] = pair;
        q += Block / 2;
        n -= Block;
    }
    for (int32_t i = 0; i < n / 2; ++i)
        q[i] = pair;
    q += n / 2;
    if (n & 1)
        *reinterpret_cast<uint16_t*>(q) = colour;
}

// A row length known at compile time lets each row be copied with a few
// inline moves instead of a call.
template <int N>
inline void BlockCopySquare(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    for (int r = 0; r < N; ++r, dst += stride, src += N)
        std::memcpy(dst, src, N * sizeof(uint16_t));
}

}  // namespace

void SpanFill16(uint16_t* dst, uint16_t colour, int32_t count)
{
    SpanFill<16>(dst, colour, count);
}
void SpanFill64(uint16_t* dst, uint16_t colour, int32_t count)
{
    SpanFill<64>(dst, colour, count);
}

void BlockCopy8x8(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    BlockCopySquare<8>(dst, src, stride);
}
void BlockCopy12x12(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    BlockCopySquare<12>(dst, src, stride);
}
void BlockCopy16x16(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    BlockCopySquare<16>(dst, src, stride);
}
void BlockCopy32x32(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    BlockCopySquare<32>(dst, src, stride);
}
void BlockCopy64x64(uint16_t* dst, const uint16_t* src, int32_t stride)
{
    BlockCopySquare<64>(dst, src, stride);
}

void RectCopy16(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t dskip, int32_t sskip)
{
    if (w <= 0 || h <= 0)
        return;
    ksc::raster::CopyRows(dst, src, w, h, w + dskip, w + sskip);
}

void ArgbPairsToRgb565(uint32_t* dst, const uint32_t* src, int32_t count)
{
    for (int32_t i = 0; i + 1 < count; i += 2)
        *dst++ = ksc::raster::Rgb565(src[i]) | (uint32_t(ksc::raster::Rgb565(src[i + 1])) << 16);
}

namespace {

// Read once at start-up, so the line path tests a plain flag.
const int g_wideLevel = WideLevel();

// The run of row y between x1 and x2 (either order) that the clip and the
// surface leave: 1 with *p and *n set, 0 when nothing is visible, -1 when
// the surface is never drawn into. Every bound fits 32 bits once cut to the
// surface, so the run needs no wider arithmetic.
__attribute__((always_inline)) inline int ClipRun(RasterSurface* s, const RasterClip* clip, int32_t x1, int32_t x2,
                                                  int32_t y, uint16_t** p, int32_t* n)
{
    RasterSurface* d = ksc::raster::Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    if (!d->pixels || d->width <= 0 || d->height <= 0)
        return 0;
    int32_t left = 0, top = 0, right = d->width, bottom = d->height;
    if (clip) {
        left = std::max(clip->x, 0);
        top = std::max(clip->y, 0);
        if (int64_t(clip->x) + clip->width < right)
            right = clip->x + clip->width;
        if (int64_t(clip->y) + clip->height < bottom)
            bottom = clip->y + clip->height;
    }
    if (y < top || y >= bottom || left >= right)
        return 0;
    const int32_t from = std::max(std::min(x1, x2), left);
    const int32_t to = std::min(std::max(x1, x2), right - 1);
    if (from > to)
        return 0;
    *p = d->pixels + y * d->width + from;
    *n = to - from + 1;
    return 1;
}

template <typename V>
__attribute__((always_inline)) inline int WideHorizontalLine(RasterSurface* s, const RasterClip* clip,
                                                             uint16_t colour, int32_t x1, int32_t x2, int32_t y)
{
    uint16_t* p;
    int32_t n;
    const int visible = ClipRun(s, clip, x1, x2, y, &p, &n);
    if (visible <= 0)
        return visible;
    WideFill<V>(p, colour, n);
    return 0;
}

__attribute__((target("sse2"))) int Wide16HorizontalLine(RasterSurface* s, const RasterClip* clip, uint16_t colour,
                                                         int32_t x1, int32_t x2, int32_t y)
{
    return WideHorizontalLine<Vec16>(s, clip, colour, x1, x2, y);
}

__attribute__((target("avx2"))) int Wide32HorizontalLine(RasterSurface* s, const RasterClip* clip, uint16_t colour,
                                                         int32_t x1, int32_t x2, int32_t y)
{
    return WideHorizontalLine<Vec32>(s, clip, colour, x1, x2, y);
}

int PlainHorizontalLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t x2,
                        int32_t y)
{
    uint16_t* p;
    int32_t n;
    const int visible = ClipRun(s, clip, x1, x2, y, &p, &n);
    if (visible <= 0)
        return visible;
    SpanFill16(p, colour, n);
    return 0;
}

}  // namespace

// Rectangles of the primitives: one call covers all their rows.
namespace ksc::raster {

int HorizontalLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t x2, int32_t y)
{
    if (g_wideLevel == 2)
        return Wide32HorizontalLine(s, clip, colour, x1, x2, y);
    return g_wideLevel == 1 ? Wide16HorizontalLine(s, clip, colour, x1, x2, y)
                            : PlainHorizontalLine(s, clip, colour, x1, x2, y);
}

void FillRows(uint16_t* p, uint16_t colour, int32_t count, int32_t rows, int32_t stride)
{
    if (count <= 0)
        return;
    if (HasWideStores()) {
        WideFillRows(p, colour, count, rows, stride);
        return;
    }
    for (int32_t r = 0; r < rows; ++r, p += stride)
        SpanFill16(p, colour, count);
}

bool HasVectors()
{
    return HasWideStores();
}

void CopyRows(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t dstStride, int32_t srcStride)
{
    if (w >= 32 && WideLevel() == 2) {
        Wide32CopyRows(dst, src, w, h, dstStride, srcStride);
        return;
    }
    if (w >= 32 && WideLevel() == 1) {
        Wide16CopyRows(dst, src, w, h, dstStride, srcStride);
        return;
    }
    for (int32_t r = 0; r < h; ++r, dst += dstStride, src += srcStride)
        std::memcpy(dst, src, size_t(w) * 2);
}

}  // namespace ksc::raster
