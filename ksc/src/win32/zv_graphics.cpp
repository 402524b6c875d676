/*
 * Turns integer graphics handles into 16-bit raster drawing. A handle is the address of a record
 * holding target surface, clip, colour, font and stroke style; the setters change that record and
 * later draws read it. A draw call resolves the handle, builds a clip from the record, picks a
 * solid or dotted routine where outlines are concerned, and passes the work to the raster or font
 * code. Calls given handle 0 or -1 draw nothing and return zero or null, so the -1 of a failed
 * create can be passed on without being dereferenced.
 */
#include "zv_graphics.h"

#include "kjava_font.h"

#include "km_service.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The handle is the record's address held in an int, so this works only where addresses fit in 32
// bits. Any value other than 0 and -1 is dereferenced by the callers as it stands.
ZvGraphics* Context(int graphics)
{
    if (graphics == 0 || graphics == -1)
        return nullptr;
    return reinterpret_cast<ZvGraphics*>(static_cast<intptr_t>(graphics));
}

// Unlike Context, this does not filter -1: callers have to test the handle for -1 themselves
// before they use the pointer. Handle 0 becomes null, which means the screen when a context is
// created but "draw nothing" for an image source.
RasterSurface* SurfaceOf(int32_t handle)
{
    return reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(handle));
}

// The context's target, with the virtual screen for a null surface.
RasterSurface* Target(const ZvGraphics* g)
{
    // Looked up on each call rather than stored, so a screen context follows whatever surface the
    // screen getter returns at that moment.
    return g->surface ? g->surface : kjava_gfx_getScreenSurface();
}

RasterClip ClipOf(const ZvGraphics* g)
{
    return {g->clipX, g->clipY, g->clipWidth, g->clipHeight};
}

// Every style other than solid counts as dotted.
bool Dotted(const ZvGraphics* g)
{
    return g->strokeStyle != ZV_STROKE_SOLID;
}

// Converts a start and end angle to the extent the raster arcs take. An arc from 350 to 10 gives
// -340, then 20; 0 to 360 stays 360, and equal angles give 0, an empty sweep rather than a full
// circle. Only one turn is added, so the end must not lie more than 360 below the start.
int32_t Sweep(int startAngle, int endAngle)
{
    int32_t sweep = endAngle - startAngle;
    return sweep < 0 ? sweep + 360 : sweep;
}

// The square block copiers of the common tile sizes.
using BlockCopier = void (*)(uint16_t*, const uint16_t*, int32_t);
BlockCopier BlockCopierFor(int32_t size)
{
    switch (size) {
    case 8: return BlockCopy8x8;
    case 12: return BlockCopy12x12;
    case 16: return BlockCopy16x16;
    case 32: return BlockCopy32x32;
    case 64: return BlockCopy64x64;
    default: return nullptr;
    }
}

// An opaque square tile that lies wholly inside the clip and the target is
// copied straight in; false when the tile does not qualify.
bool CopyTile(const ZvGraphics* g, RasterSurface* target, const RasterSurface* source, int x, int y)
{
    // The copiers move whole squares with no blending or clipping, so only opaque square sources
    // qualify. A surface drawn onto itself is refused because source and destination could
    // overlap.
    if (source->alphaKind != RASTER_ALPHA_OPAQUE || source->width != source->height || source == target)
        return false;
    BlockCopier copy = BlockCopierFor(source->width);
    if (!copy || !source->pixels || !target->pixels || target->mutableFlag == 0)
        return false;
    // The 64-bit size keeps x + n and y + n from overflowing when a coordinate is near the int
    // limit. A 16-pixel tile at x 230 on a 240-pixel target ends at 246, fails the test and is
    // left to the general copy, which takes the clip.
    const int64_t n = source->width;
    const bool insideClip = x >= g->clipX && y >= g->clipY && x + n <= int64_t(g->clipX) + g->clipWidth &&
                            y + n <= int64_t(g->clipY) + g->clipHeight;
    const bool insideTarget = x >= 0 && y >= 0 && x + n <= target->width && y + n <= target->height;
    if (!insideClip || !insideTarget)
        return false;
    // The target's width doubles as its row stride in pixels, since rows are stored without
    // padding.
    copy(target->pixels + int64_t(y) * target->width + x, source->pixels, target->width);
    return true;
}

}  // namespace

// Surface 0 makes a context for the screen. The result is the record's address, or -1 for a -1
// surface or when memory is short.
int ZvGraphicsCreate(int32_t surface)
{
    if (surface == -1)
        return -1;
    auto* g = static_cast<ZvGraphics*>(KmMemAllocPointer(static_cast<int>(sizeof(ZvGraphics))));
    if (!g)
        return -1;
    // Has to be set before Target is called, which reads it to choose between this surface and the
    // screen.
    g->surface = SurfaceOf(surface);
    const RasterSurface* target = Target(g);
    // The clip starts as the full target size, taken once here; it does not follow a later change
    // of the target's size.
    g->clipWidth = target->width;
    g->clipHeight = target->height;
    g->font = ZvFontGetDefault();
    return static_cast<int>(reinterpret_cast<intptr_t>(g));
}

int ZvGraphicsGetRenderTarget(int graphics, ZVT_RenderTarget* target)
{
    const ZvGraphics* g = Context(graphics);
    if (!g || !target)
        return 0;
    const RasterSurface* s = Target(g);
    *target = {};
    target->width = static_cast<uint16_t>(s->width);
    target->height = static_cast<uint16_t>(s->height);
    target->bytesPerPixel = 2;
    target->format = 2;
    // The pitch counts bytes here: 480 for a width of 240.
    target->rowPitch = static_cast<uint32_t>(s->width) * 2u;
    target->pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->pixels));
    target->clipX = g->clipX;
    target->clipY = g->clipY;
    target->clipWidth = g->clipWidth;
    target->clipHeight = g->clipHeight;
    return 1;
}

ZvFont* ZvGraphicsGetFont(int graphics)
{
    const ZvGraphics* g = Context(graphics);
    return g ? g->font : nullptr;
}

// Only the pointer is stored, so the font has to stay valid for as long as the context may draw
// text with it.
void ZvGraphicsSetFont(int graphics, ZvFont* font)
{
    if (ZvGraphics* g = Context(graphics))
        g->font = font;
}

uint32_t ZvGraphicsGetColor(int graphics)
{
    const ZvGraphics* g = Context(graphics);
    return g ? g->rgb : 0;
}

int ZvGraphicsSetColor(int graphics, uint32_t rgb)
{
    ZvGraphics* g = Context(graphics);
    if (!g)
        return 0;
    // Both forms are kept: the getter returns the exact RGB value that was set, while drawing uses
    // the converted colour, which is also the return value.
    g->rgb = rgb;
    g->colour = RasterColorFromRgb(rgb);
    return g->colour;
}

int ZvGraphicsGetStrokeStyle(int graphics)
{
    const ZvGraphics* g = Context(graphics);
    return g ? g->strokeStyle : 0;
}

void ZvGraphicsSetStrokeStyle(int graphics, int style)
{
    if (ZvGraphics* g = Context(graphics))
        g->strokeStyle = style;
}

void ZvGraphicsGetClip(int graphics, int32_t* rect)
{
    const ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    rect[0] = g->clipX;
    rect[1] = g->clipY;
    rect[2] = g->clipWidth;
    rect[3] = g->clipHeight;
}

// The rectangle is x, y, width, height and is stored as given, without being cut to the target.
// Code that writes pixels directly must therefore check the target bounds as well, as CopyTile
// does.
void ZvGraphicsSetClip(int graphics, const int32_t* rect)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    g->clipX = rect[0];
    g->clipY = rect[1];
    g->clipWidth = rect[2];
    g->clipHeight = rect[3];
}

uint16_t* ZvGraphicsGetSurfaceBuffer(int graphics, int* width, int* height)
{
    const ZvGraphics* g = Context(graphics);
    if (!g)
        return nullptr;
    const RasterSurface* s = Target(g);
    if (width)
        *width = s->width;
    if (height)
        *height = s->height;
    return s->pixels;
}

int ZvGraphicsGetSurfaceDesc(int graphics, ZvSurfaceDesc* desc)
{
    const ZvGraphics* g = Context(graphics);
    if (!g || !desc)
        return 0;
    const RasterSurface* s = Target(g);
    desc->width = static_cast<uint16_t>(s->width);
    desc->height = static_cast<uint16_t>(s->height);
    // The pitch counts pixels here, unlike the byte pitch of ZvGraphicsGetRenderTarget: 240 for a
    // width of 240.
    desc->rowPitch = static_cast<uint16_t>(s->width);
    desc->bytesPerPixel = 2;
    desc->pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->pixels));
    desc->reserved0 = 0;
    desc->reserved1 = 0;
    return 1;
}

uint32_t ZvGraphicsGetDisplayColor(uint32_t rgb)
{
    const uint32_t r = (rgb >> 16) & 0xFF, gr = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Each channel loses the bits a 5-6-5 pixel cannot hold and goes back to its place in 0xRRGGBB
    // with those low bits zero, so 0xFFFFFF becomes 0xF8FCF8.
    return ((r >> 3) << 19) | ((gr >> 2) << 10) | ((b >> 3) << 3);
}

uint16_t ZvColorToRgb565(uint32_t rgb)
{
    // Each shift brings a channel's top bits to their 5-6-5 place and the mask drops the rest:
    // 0xFF8040 gives 0xF800, 0x0400 and 0x0008, together 0xFC08.
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F));
}

void ZvGraphicsDrawLine(int graphics, int x1, int y1, int x2, int y2)
{
    ZvGraphics* g = Context(graphics);
    if (!g)
        return;
    const RasterClip clip = ClipOf(g);
    if (Dotted(g))
        RasterDrawDottedLine(g->surface, &clip, g->colour, x1, y1, x2, y2);
    else
        RasterDrawLine(g->surface, &clip, g->colour, x1, y1, x2, y2);
}

void ZvGraphicsDrawRect(int graphics, const int32_t* rect)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    if (Dotted(g))
        RasterDrawDottedRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3]);
    else
        RasterDrawRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3]);
}

// Fills ignore the stroke style; only outlines and lines have a dotted form.
void ZvGraphicsFillRect(int graphics, const int32_t* rect)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    RasterFillRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3]);
}

void ZvGraphicsDrawRoundRect(int graphics, const int32_t* rect, int arcWidth, int arcHeight)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    if (Dotted(g))
        RasterDrawDottedRoundRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], arcWidth,
                                  arcHeight);
    else
        RasterDrawRoundRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], arcWidth, arcHeight);
}

void ZvGraphicsFillRoundRect(int graphics, const int32_t* rect, int arcWidth, int arcHeight)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    RasterFillRoundRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], arcWidth, arcHeight);
}

// The second angle is an absolute end, not an extent; Sweep converts it.
void ZvGraphicsDrawArc(int graphics, const int32_t* rect, int startAngle, int endAngle)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    const int32_t sweep = Sweep(startAngle, endAngle);
    if (Dotted(g))
        RasterDrawDottedArc(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], startAngle, sweep);
    else
        RasterDrawArc(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], startAngle, sweep);
}

void ZvGraphicsFillArc(int graphics, const int32_t* rect, int startAngle, int endAngle)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = ClipOf(g);
    RasterFillArc(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3], startAngle,
                  Sweep(startAngle, endAngle));
}

void ZvGraphicsFillPolygon(int graphics, const int32_t* xs, const int32_t* ys, int count)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !xs || !ys)
        return;
    const RasterClip clip = ClipOf(g);
    RasterFillPolygon(g->surface, &clip, g->colour, xs, ys, count);
}

void ZvGraphicsDrawImage(int graphics, int32_t image, int x, int y, int transform)
{
    ZvGraphics* g = Context(graphics);
    const RasterSurface* source = SurfaceOf(image);
    if (!g || !source || image == -1)
        return;
    const RasterClip clip = ClipOf(g);
    RasterDrawImageRegion(g->surface, &clip, x, y, source, 0, 0, source->width, source->height, transform);
}

void ZvGraphicsDrawOffScreen(int graphics, int32_t surface, int x, int y, int transform)
{
    ZvGraphics* g = Context(graphics);
    const RasterSurface* source = SurfaceOf(surface);
    if (!g || !source || surface == -1)
        return;
    // The resolved target is needed for the comparison below: a screen context holds a null
    // surface, which would not match the screen's own surface passed as source.
    RasterSurface* target = Target(g);
    const RasterClip clip = ClipOf(g);
    if (transform != RASTER_TRANS_NONE && source != target) {
        RasterCopyRegion(target, &clip, x, y, source, 0, 0, source->width, source->height, transform);
        return;
    }
    if (transform != RASTER_TRANS_NONE) {
        // Transformed onto itself: pixels would be read after being
        // overwritten, so the copy is made from a snapshot.
        if (!source->pixels || source->width < 1 || source->height < 1)
            return;
        const size_t count = size_t(source->width) * size_t(source->height);
        auto* copy = new (std::nothrow) RasterSurface{};
        auto* pixels = new (std::nothrow) uint16_t[count];
        if (copy && pixels) {
            // Runs only if both allocations succeeded; otherwise nothing is drawn, and the deletes
            // below accept null. The snapshot is marked opaque whatever the source's own alpha
            // kind.
            std::memcpy(pixels, source->pixels, count * sizeof(uint16_t));
            *copy = {pixels, source->width, source->height, RASTER_ALPHA_OPAQUE, 1, nullptr};
            RasterCopyRegion(target, &clip, x, y, copy, 0, 0, copy->width, copy->height, transform);
        }
        delete[] pixels;
        delete copy;
        return;
    }
    // The fast path is tried first and changes nothing when it returns false, so the general copy
    // can then do the whole job.
    if (CopyTile(g, target, source, x, y))
        return;
    RasterCopySurface(target, &clip, x, y, source);
}

// The absolute scanLength is both row width and stride, and only whole rows are drawn: length 100
// with scanLength 30 gives 3 rows and leaves 10 values unused.
void ZvGraphicsDrawRGB(int graphics, const uint32_t* argb, int length, int scanLength, int x, int y,
                       int processAlpha)
{
    ZvGraphics* g = Context(graphics);
    if (!g || !argb || scanLength == 0 || length < 1)
        return;
    // Widened before taking the absolute value, because the lowest int has no positive counterpart
    // in 32 bits. That case gives zero rows and returns before the narrowing cast below.
    const int64_t rowLength = std::llabs(int64_t(scanLength));
    const int64_t rows = length / rowLength;
    if (rows < 1)
        return;
    ArgbSource source = {argb, int32_t(rowLength), int32_t(rows),
                         processAlpha ? RASTER_ALPHA_TRANSLUCENT : RASTER_ALPHA_OPAQUE};
    uint32_t* reordered = nullptr;
    if (scanLength < 0) {
        // Rows lie at falling addresses: gather them top-down first.
        reordered = new (std::nothrow) uint32_t[size_t(length)];
        if (!reordered)
            return;
        // With scanLength -4 and length 8, row 0 comes from argb[0..3] and row 1 from
        // argb[-4..-1], so the caller's buffer must reach below argb.
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(reordered + r * rowLength, argb + r * int64_t(scanLength), size_t(rowLength) * 4);
        source.data = reordered;
    }
    const RasterClip clip = ClipOf(g);
    RasterDrawArgb(g->surface, &clip, x, y, &source, 0, 0, source.rowLength, source.rows, 0);
    // Freed only after the draw, since source.data points into it; null when the rows were already
    // in order.
    delete[] reordered;
}

void ZvGraphicsDrawString(int graphics, const WCHAR* chars, int count, int x, int y)
{
    ZvGraphics* g = Context(graphics);
    if (!g)
        return;
    // The font code takes the clip as a plain x, y, width, height array instead of a RasterClip.
    const int32_t clip[4] = {g->clipX, g->clipY, g->clipWidth, g->clipHeight};
    kjava_gfx_drawString(Target(g), clip, g->font, chars, count, x, y, g->colour);
}
