// Image blits: whole-surface copies, regions under the eight transforms,
// images with a mask or translucent alpha plane, ARGB data, and reading and
// writing rectangles of pixels as ARGB words.
#include "raster_internal.h"

#include <algorithm>
#include <cstring>

using ksc::raster::ClipBox;
using ksc::raster::Destination;
using ksc::raster::EffectiveClip;
using ksc::raster::Rgb565;

namespace {

// The visible part of a W x H footprint placed at (x, y).
struct Placement {
    int32_t col;  // first destination column
    int32_t row;  // first destination row
    int32_t cols;
    int32_t rows;
    int32_t skipX;  // destination pixels cut from the leading edges
    int32_t skipY;
};

// Works on half-open ranges in 64 bits, so x + w cannot wrap near the int32 limits. With a clip
// that starts at column 0, x = -3 and w = 10 give col 0, lastCol 6, cols 7 and skipX 3. *p is
// written only on success.
bool Place(const ClipBox& box, int32_t x, int32_t y, int64_t w, int64_t h, Placement* p)
{
    if (x >= box.right || y >= box.bottom || box.left >= x + w || box.top >= y + h)
        return false;
    int64_t col = std::max<int64_t>(x, box.left);
    int64_t row = std::max<int64_t>(y, box.top);
    int64_t lastCol = std::min<int64_t>(x + w, box.right) - 1;
    int64_t lastRow = std::min<int64_t>(y + h, box.bottom) - 1;
    // A zero or negative w or h can pass the test above and ends here, so a caller that gets true
    // has at least one row and one column.
    if (lastCol < col || lastRow < row)
        return false;
    *p = {int32_t(col),     int32_t(row),    int32_t(lastCol - col + 1), int32_t(lastRow - row + 1),
          int32_t(col - x), int32_t(row - y)};
    return true;
}

// Where a transformed region starts in the source and how it steps: one
// destination pixel right moves the source index by stepX, one row down by stepY.
struct SourceWalk {
    int32_t index;
    int32_t stepX;
    int32_t stepY;
};

// Transforms 4 to 7 exchange the axes, so a 10 x 4 region covers 4 x 10 destination pixels.
// Callers run this before TransformWalk, which uses transform as a table index without a check of
// its own.
bool TransformFootprint(int32_t transform, int32_t w, int32_t h, int64_t* fw, int64_t* fh)
{
    if (transform < 0 || transform > 7)
        return false;
    *fw = transform < 4 ? w : h;
    *fh = transform < 4 ? h : w;
    return true;
}

// Starts at the region corner that lands at the footprint's top left, then skips the clipped
// pixels. Transform 3 of a 3 x 2 region at (2, 1) with stride 10 starts at column 4, row 2, index
// 24, with steps -1 and -10; skipX = 1 makes the index 23.
SourceWalk TransformWalk(int32_t transform, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t stride,
                         const Placement& p)
{
    // In the last four entries stepX is a whole source row. Transform 5 starts at the bottom left
    // and reads up the left column for its first destination row, which turns the image a quarter
    // clockwise.
    static constexpr struct {
        bool lastCol, lastRow;  // start at the region's right column / bottom row
        int8_t stepX, stepY;    // in units: +-1 pixel, +-2 row
    } kTable[8] = {
        {false, false, +1, +2}, {false, true, +1, -2}, {true, false, -1, +2}, {true, true, -1, -2},
        {false, false, +2, +1}, {false, true, -2, +1}, {true, false, +2, -1}, {true, true, -2, -1},
    };
    const auto& t = kTable[transform];
    auto unit = [stride](int8_t u) { return u == 1 ? 1 : u == -1 ? -1 : u == 2 ? stride : -stride; };
    int64_t startX = t.lastCol ? sx + w - 1 : sx;
    int64_t startY = t.lastRow ? sy + h - 1 : sy;
    int32_t stepX = unit(t.stepX), stepY = unit(t.stepY);
    // Clipped rows and columns are counted in destination pixels, so they are multiplied by the
    // matching step; the same sum then serves mirrored and turned regions.
    int64_t index = startY * stride + startX + int64_t(p.skipY) * stepY + int64_t(p.skipX) * stepX;
    return {int32_t(index), stepX, stepY};
}

// The sums are widened so that a large sx plus w cannot wrap around and pass.
bool RegionInside(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t width, int32_t height)
{
    return sx >= 0 && sy >= 0 && int64_t(sx) + w <= width && int64_t(sy) + h <= height;
}

// Channels spread apart so that one multiply weighs all three: red at bit 22,
// green at bit 10, blue at bit 0, each with room for a 5-bit factor.
inline uint32_t Spread(uint16_t p)
{
    return (uint32_t(p >> 11) << 22) | (uint32_t((p >> 5) & 0x3F) << 10) | (p & 0x1F);
}

// a runs from 0 to 31. The weights add up to 31 while the shift divides by 32, so equal colours
// come out slightly darker: red 31 over 31 at a = 16 gives 961 >> 5 = 30. Callers therefore copy
// at 31 and leave the pixel alone at 0.
inline uint16_t Blend565(uint16_t src, uint16_t dst, uint32_t a)
{
    // The largest sums are 31 * 31 = 961 for red and blue and 63 * 31 = 1953 for green, which need
    // 10 and 11 bits, so no channel runs into the next and red ends at bit 31.
    uint32_t sum = Spread(src) * a + Spread(dst) * (31 - a);
    return uint16_t((((sum >> 27) & 0x1F) << 11) | (((sum >> 15) & 0x3F) << 5) | ((sum >> 5) & 0x1F));
}

// The low bits of each channel stay zero: 0xFFFF becomes 0xF8FCF8, with a clear top byte. Rgb565
// turns the result back into the same pixel.
inline uint32_t Expand565(uint16_t p)
{
    return (uint32_t(p & 0xF800) << 8) | (uint32_t(p & 0x07E0) << 5) | (uint32_t(p & 0x001F) << 3);
}

// 8-bit weights: red and blue together in one word, green in another.
inline uint16_t BlendArgb(uint32_t src, uint16_t dstPixel, uint32_t a)
{
    // As in Blend565 the weights add up to one less than the divisor, 255 against 256, so callers
    // handle alpha 255 and 0 themselves.
    uint32_t dst = Expand565(dstPixel);
    // Blue reaches at most 255 * 255 = 65025, below the 65536 where red begins, and red then fits
    // the top half of the word. The first mask also drops the source alpha before the multiply.
    uint32_t rb = (((src & 0xFF00FF) * a + (dst & 0xFF00FF) * (255 - a)) >> 8) & 0xFF00FF;
    uint32_t g = (((src & 0x00FF00) * a + (dst & 0x00FF00) * (255 - a)) >> 8) & 0x00FF00;
    return Rgb565(rb | g);
}

// Eight pixels at a time in the compiler's 16-bit vector lanes, channel by
// channel: each product fits 16 bits (an 8-bit channel times an 8-bit weight
// plus the rest stays below 65536), and the channels give the same pixels as
// the packed forms above. Used where the processor has 16-byte vectors; the
// plain loops do the rest.
typedef uint16_t Lanes16 __attribute__((vector_size(16)));
// Twice as wide as Lanes16 so that both hold eight lanes, which __builtin_convertvector needs to
// turn one into the other.
typedef uint32_t Lanes32 __attribute__((vector_size(32)));
typedef uint8_t Lanes8 __attribute__((vector_size(8)));

// Returns how many pixels it finished, a multiple of 8, and leaves the rest to the caller: 19
// pixels give 16. The target attribute lets the body use SSE2 whatever the file is built for, so
// the call has to stay behind g_vectors.
__attribute__((target("sse2"))) int32_t VectorBlendRow565(uint16_t* row, const uint16_t* from, const uint8_t* alpha,
                                                          int32_t n)
{
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        Lanes16 s, d;
        Lanes8 weights;
        // Loading through memcpy asks for no 16-byte alignment, so the rows can start at any
        // pixel.
        __builtin_memcpy(&s, from + c, sizeof s);
        __builtin_memcpy(&d, row + c, sizeof d);
        __builtin_memcpy(&weights, alpha + c, sizeof weights);
        const Lanes16 a = __builtin_convertvector(weights, Lanes16) >> 3, rest = 31 - a;
        const Lanes16 r = ((s >> 11) * a + (d >> 11) * rest) >> 5;
        const Lanes16 g = (((s >> 5) & 0x3F) * a + ((d >> 5) & 0x3F) * rest) >> 5;
        const Lanes16 b = ((s & 0x1F) * a + (d & 0x1F) * rest) >> 5;
        const Lanes16 blended = r << 11 | g << 5 | b;
        // The choice is made lane by lane. Lanes with a = 31 take the source as it is, since 31 *
        // 31 >> 5 would turn a full channel into 30, and lanes with a = 0 write the old pixel
        // back.
        const Lanes16 out = a == 31 ? s : a == 0 ? d : blended;
        __builtin_memcpy(row + c, &out, sizeof out);
    }
    return c;
}

// Keeps the return rule of VectorBlendRow565, but the weight is the full top byte of each source
// word.
__attribute__((target("sse2"))) int32_t VectorBlendArgbRow(uint16_t* row, const uint32_t* from, int32_t n)
{
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        Lanes32 s;
        Lanes16 d;
        __builtin_memcpy(&s, from + c, sizeof s);
        __builtin_memcpy(&d, row + c, sizeof d);
        const Lanes16 a = __builtin_convertvector(s >> 24, Lanes16), rest = 255 - a;
        const Lanes16 sr = __builtin_convertvector((s >> 16) & 0xFF, Lanes16);
        const Lanes16 sg = __builtin_convertvector((s >> 8) & 0xFF, Lanes16);
        const Lanes16 sb = __builtin_convertvector(s & 0xFF, Lanes16);
        // Destination channels are widened to 8 bits as in Expand565. A sum stays at or below
        // 65025, which fits because the lanes are unsigned.
        const Lanes16 r = (sr * a + ((d >> 11) << 3) * rest) >> 8;
        const Lanes16 g = (sg * a + (((d >> 5) & 0x3F) << 2) * rest) >> 8;
        const Lanes16 b = (sb * a + ((d & 0x1F) << 3) * rest) >> 8;
        const Lanes16 blended = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        // Opaque lanes bypass the blend, where 248 * 255 >> 8 gives 247 and would drop red from 31
        // to 30.
        const Lanes16 opaque = (sr >> 3) << 11 | (sg >> 2) << 5 | sb >> 3;
        const Lanes16 out = a == 255 ? opaque : a == 0 ? d : blended;
        __builtin_memcpy(row + c, &out, sizeof out);
    }
    return c;
}

// Read once at start-up: tile rows are short, and each takes this test.
const bool g_vectors = ksc::raster::HasVectors();

// A translucent RGB565 row with its alpha plane over the destination row.
void BlendRow565(uint16_t* row, const uint16_t* from, const uint8_t* alpha, int32_t n)
{
    // The vector part stops after the last full group of eight and the loop goes on from there.
    // Both must give the same pixels, or a seam would show at that column.
    const int32_t c = g_vectors ? VectorBlendRow565(row, from, alpha, n) : 0;
    for (int32_t i = c; i < n; ++i) {
        // Dropping three bits turns alpha 248 to 255 into 31, a plain copy, and 0 to 7 into 0,
        // which leaves the destination as it is.
        const uint32_t a = alpha[i] >> 3;
        if (a == 31)
            row[i] = from[i];
        else if (a != 0)
            row[i] = Blend565(from[i], row[i], a);
    }
}

// An untransformed row of translucent ARGB words over the destination row.
void BlendArgbRow(uint16_t* row, const uint32_t* from, int32_t n)
{
    const int32_t c = g_vectors ? VectorBlendArgbRow(row, from, n) : 0;
    for (int32_t i = c; i < n; ++i) {
        // All 8 bits count here, so alpha 250 still blends, while BlendRow565 would treat it as
        // opaque.
        const uint32_t a = from[i] >> 24;
        if (a == 255)
            row[i] = Rgb565(from[i]);
        else if (a != 0)
            row[i] = BlendArgb(from[i], row[i], a);
    }
}

bool AlphaPlaneNeeded(const RasterSurface* s)
{
    return s->alphaKind == RASTER_ALPHA_MASK || s->alphaKind == RASTER_ALPHA_TRANSLUCENT;
}

}  // namespace

// Bad arguments give -1. A fully clipped image gives 0, and so does a source that is not opaque,
// which is drawn only when it is the destination itself.
int RasterCopySurface(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const RasterSurface* src)
{
    RasterSurface* d = Destination(dst);
    if (d->mutableFlag == 0 || !src || !src->pixels)
        return -1;
    ClipBox box;
    Placement p;
    if (!EffectiveClip(d, clip, &box) || !Place(box, x, y, src->width, src->height, &p))
        return 0;
    uint16_t* to = d->pixels + p.row * d->width + p.col;
    const uint16_t* from = src->pixels + p.skipY * src->width + p.skipX;
    if (src == d) {
        // Onto itself: rows bottom-up when the destination lies below the
        // source and they share rows; memmove keeps each row overlap-safe.
        bool bottomUp = p.row > p.skipY && p.row < p.skipY + p.rows;
        // Moving rows 0 to 9 down by 3 with the top row first would overwrite row 3 before it was
        // read, hence the reversed index.
        for (int32_t i = 0; i < p.rows; ++i) {
            int32_t r = bottomUp ? p.rows - 1 - i : i;
            std::memmove(to + r * d->width, from + r * src->width, size_t(p.cols) * 2);
        }
        return 0;
    }
    if (src->alphaKind != RASTER_ALPHA_OPAQUE)
        return 0;
    // The block copies are given the destination width but not the source's, so they suit only a
    // source that is exactly the block, with nothing clipped away.
    bool whole = p.cols == src->width && p.rows == src->height;
    if (whole && src->width == src->height) {
        switch (src->width) {
        case 8: BlockCopy8x8(to, from, d->width); return 0;
        case 12: BlockCopy12x12(to, from, d->width); return 0;
        case 16: BlockCopy16x16(to, from, d->width); return 0;
        case 32: BlockCopy32x32(to, from, d->width); return 0;
        case 64: BlockCopy64x64(to, from, d->width); return 0;
        default: break;
        }
    }
    // The last two arguments are the pixels left over in each row, not strides: 100 columns in a
    // surface 240 wide leave 140.
    RectCopy16(to, from, p.cols, p.rows, d->width - p.cols, src->width - p.cols);
    return 0;
}

// Refuses a source that is also the destination, because the loops below run in a fixed order and
// take no care of overlap.
int RasterCopyRegion(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const RasterSurface* src,
                     int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t transform)
{
    RasterSurface* d = Destination(dst);
    int64_t fw, fh;
    if (d->mutableFlag == 0 || !src || !src->pixels || src == d ||
        !RegionInside(sx, sy, w, h, src->width, src->height) || !TransformFootprint(transform, w, h, &fw, &fh))
        return -1;
    if (src->alphaKind != RASTER_ALPHA_OPAQUE)
        return 0;
    ClipBox box;
    Placement p;
    if (!EffectiveClip(d, clip, &box) || !Place(box, x, y, fw, fh, &p))
        return 0;
    SourceWalk walk = TransformWalk(transform, sx, sy, w, h, src->width, p);
    uint16_t* row = d->pixels + p.row * d->width + p.col;
    if (transform == RASTER_TRANS_NONE) {
        RectCopy16(row, src->pixels + walk.index, p.cols, p.rows, d->width - p.cols, src->width - p.cols);
        return 0;
    }
    // walk.index stays on the source pixel of the first visible column while s runs along the row,
    // so stepY can be added whatever stepX is.
    for (int32_t r = 0; r < p.rows; ++r, row += d->width, walk.index += walk.stepY) {
        const uint16_t* s = src->pixels + walk.index;
        for (int32_t c = 0; c < p.cols; ++c, s += walk.stepX)
            row[c] = *s;
    }
    return 0;
}

// The three alpha kinds share one walk and differ in the row loop. The pixel and alpha planes have
// the same layout, so one index serves both.
int RasterDrawImageRegion(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y,
                          const RasterSurface* src, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t transform)
{
    RasterSurface* d = Destination(dst);
    int64_t fw, fh;
    if (d->mutableFlag == 0 || !src || !src->pixels || (AlphaPlaneNeeded(src) && !src->alpha) ||
        !RegionInside(sx, sy, w, h, src->width, src->height) || !TransformFootprint(transform, w, h, &fw, &fh))
        return -1;
    ClipBox box;
    Placement p;
    if (!EffectiveClip(d, clip, &box) || !Place(box, x, y, fw, fh, &p))
        return 0;
    SourceWalk walk = TransformWalk(transform, sx, sy, w, h, src->width, p);
    uint16_t* row = d->pixels + p.row * d->width + p.col;
    for (int32_t r = 0; r < p.rows; ++r, row += d->width, walk.index += walk.stepY) {
        int32_t i = walk.index;
        switch (src->alphaKind) {
        case RASTER_ALPHA_MASK:
            for (int32_t c = 0; c < p.cols; ++c, i += walk.stepX)
                if (src->alpha[i] != 0)
                    row[c] = src->pixels[i];
            break;
        case RASTER_ALPHA_TRANSLUCENT:
            // This holds for transform 1 as well, which reads its rows left to right and takes
            // them bottom up through a negative stepY.
            if (walk.stepX == 1) {
                // Untransformed rows: every pixel takes the same steps and
                // the fully clear and fully opaque ones are chosen after, so
                // the compiler can work on several pixels at once.
                BlendRow565(row, src->pixels + i, src->alpha + i, p.cols);
                break;
            }
            // Mirrored and turned rows do not read the source in memory order, so they go pixel by
            // pixel with the weights of BlendRow565.
            for (int32_t c = 0; c < p.cols; ++c, i += walk.stepX) {
                uint32_t a = src->alpha[i] >> 3;
                if (a == 31)
                    row[c] = src->pixels[i];
                else if (a != 0)
                    row[c] = Blend565(src->pixels[i], row[c], a);
            }
            break;
        default:
            for (int32_t c = 0; c < p.cols; ++c, i += walk.stepX)
                row[c] = src->pixels[i];
            break;
        }
    }
    return 0;
}

// Takes the path of RasterDrawImageRegion, with the alpha in the top byte of each word instead of
// a separate plane and rowLength as the stride.
int RasterDrawArgb(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const ArgbSource* src,
                   int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t transform)
{
    RasterSurface* d = Destination(dst);
    int64_t fw, fh;
    if (d->mutableFlag == 0 || !src || !src->data || !RegionInside(sx, sy, w, h, src->rowLength, src->rows) ||
        !TransformFootprint(transform, w, h, &fw, &fh))
        return -1;
    ClipBox box;
    Placement p;
    if (!EffectiveClip(d, clip, &box) || !Place(box, x, y, fw, fh, &p))
        return 0;
    SourceWalk walk = TransformWalk(transform, sx, sy, w, h, src->rowLength, p);
    uint16_t* row = d->pixels + p.row * d->width + p.col;
    for (int32_t r = 0; r < p.rows; ++r, row += d->width, walk.index += walk.stepY) {
        const uint32_t* s = src->data + walk.index;
        if (src->alphaKind == RASTER_ALPHA_MASK) {
            // Any nonzero alpha counts as opaque here: 1 copies the colour just as 255 does.
            for (int32_t c = 0; c < p.cols; ++c, s += walk.stepX)
                if (*s >> 24)
                    row[c] = Rgb565(*s);
        } else if (src->alphaKind == RASTER_ALPHA_TRANSLUCENT && walk.stepX == 1) {
            // Untransformed rows: the same steps for every pixel, the clear
            // and opaque ones chosen after (see RasterDrawImageRegion).
            BlendArgbRow(row, s, p.cols);
        } else if (src->alphaKind == RASTER_ALPHA_TRANSLUCENT) {
            for (int32_t c = 0; c < p.cols; ++c, s += walk.stepX) {
                uint32_t a = *s >> 24;
                if (a == 255)
                    row[c] = Rgb565(*s);
                else if (a != 0)
                    row[c] = BlendArgb(*s, row[c], a);
            }
        } else if (transform == RASTER_TRANS_NONE) {
            // Two pixels per store once the row is 32-bit aligned.
            uint16_t* out = row;
            int32_t n = p.cols;
            // Pixels are 2 bytes, so a set bit 1 in the address means that the row starts in the
            // middle of a 32-bit word. One pixel is written alone to reach the boundary.
            if (reinterpret_cast<uintptr_t>(out) & 2) {
                *out++ = Rgb565(*s++);
                --n;
            }
            // Eight columns from a misaligned start leave n = 7: six go in pairs and out[6] is
            // written below. A single misaligned pixel leaves n = 0 and an empty run.
            ArgbPairsToRgb565(reinterpret_cast<uint32_t*>(out), s, n & ~1);
            if (n & 1)
                out[n - 1] = Rgb565(s[n - 1]);
        } else {
            for (int32_t c = 0; c < p.cols; ++c, s += walk.stepX)
                row[c] = Rgb565(*s);
        }
    }
    return 0;
}

namespace {

enum class ReadAlpha { None, Keep };

// scanLength is the distance between rows of dst in words; below w the rows would overlap, so that
// is refused.
int ReadPixels(uint32_t* dst, int32_t scanLength, const RasterSurface* src, int32_t x, int32_t y, int32_t w,
               int32_t h, ReadAlpha alpha)
{
    if (!dst || !src || !src->pixels || w < 0 || h < 0 || scanLength < w ||
        (alpha == ReadAlpha::Keep && AlphaPlaneNeeded(src) && !src->alpha))
        return -1;
    // When the rectangle misses the surface, an end falls at or before its start, the loops do not
    // run and the result is still 0.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + w, src->width);
    int64_t y1 = std::min<int64_t>(int64_t(y) + h, src->height);
    for (int64_t r = y0; r < y1; ++r, dst += scanLength) {
        int32_t i = int32_t(r * src->width + x0);
        for (int64_t c = 0; c < x1 - x0; ++c, ++i) {
            uint32_t a = 0;
            if (alpha == ReadAlpha::Keep) {
                switch (src->alphaKind) {
                case RASTER_ALPHA_MASK: a = src->alpha[i] ? 0xFF : 0; break;
                case RASTER_ALPHA_TRANSLUCENT: a = src->alpha[i]; break;
                default: a = 0xFF; break;
                }
            }
            // Expand565 leaves the top byte clear, so the alpha can be or-ed in. Colours lose
            // their low bits on the way through a surface: 0xFFFFFF written and read back gives
            // 0xF8FCF8.
            dst[c] = (a << 24) | Expand565(src->pixels[i]);
        }
    }
    return 0;
}

}  // namespace

// The top byte of the words is 0, and a missing alpha plane is no error because it is not read.
int RasterReadRgb(uint32_t* dst, int32_t scanLength, const RasterSurface* src, int32_t x, int32_t y, int32_t w,
                  int32_t h)
{
    return ReadPixels(dst, scanLength, src, x, y, w, h, ReadAlpha::None);
}

// Opaque surfaces report alpha 0xFF, and a mask reports 0xFF for any nonzero entry.
int RasterReadArgb(uint32_t* dst, int32_t scanLength, const RasterSurface* src, int32_t x, int32_t y, int32_t w,
                   int32_t h)
{
    return ReadPixels(dst, scanLength, src, x, y, w, h, ReadAlpha::Keep);
}

// Replaces pixels without blending. A null dst is an error here and does not stand for the screen.
// argb holds w words per row without gaps, including the words of clipped pixels.
int RasterWriteArgb(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const uint32_t* argb,
                    int32_t w, int32_t h, int32_t processAlpha)
{
    if (!dst || !argb || dst->mutableFlag == 0)
        return -1;
    ClipBox box;
    Placement p;
    if (!EffectiveClip(dst, clip, &box) || !Place(box, x, y, w, h, &p))
        return 0;
    for (int32_t r = 0; r < p.rows; ++r) {
        // The offset is taken in 64 bits because w times the skipped rows can exceed int32 even
        // when the visible part is small.
        const uint32_t* s = argb + int64_t(p.skipY + r) * w + p.skipX;
        int32_t i = (p.row + r) * dst->width + p.col;
        uint16_t* pixels = dst->pixels + i;
        for (int32_t c = 0; c < p.cols; ++c)
            pixels[c] = Rgb565(s[c]);
        if (!dst->alpha)
            continue;
        uint8_t* alpha = dst->alpha + i;
        // With processAlpha zero the top bytes are ignored and the written pixels become opaque.
        if (processAlpha) {
            for (int32_t c = 0; c < p.cols; ++c)
                alpha[c] = uint8_t(s[c] >> 24);
        } else {
            std::memset(alpha, 0xFF, size_t(p.cols));
        }
    }
    return 0;
}
