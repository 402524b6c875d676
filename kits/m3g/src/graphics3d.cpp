// The render target: an RGB565 surface of the lcdui graphics layer or a
// mutable image, the viewport, depth range and hints, and the clear.
#include "engine_internal.h"
#include "image2d.h"
#include "target.h"

#include <algorithm>

namespace m3g {

namespace {

// Holds the state of one shared render target and clears it. A bind call selects either
// caller-owned RGB565 memory or a mutable image and sets size, clip and viewport together; the
// setters then adjust them. The clear fills the overlap of viewport and clip, with colour going
// through PutPixel and depth through DepthPlane, which allocates its plane on first use. A bind
// has to come before the clear, and the calls that swap pixel memory need a surface rather than an
// image.
constexpr int32_t kMaxViewport = 1024;
constexpr int32_t kMaxImageTarget = 1024;

Graphics3D* Target(M3gHandle handle)
{
    return As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
}

// Gives back the reference m3gGraphics3D_bindImage took, but just forgets the surface pointer,
// whose memory is not owned here. Clip, viewport and depth plane are left alone: both bind calls
// set the first two, and DepthPlane checks the last against the new size.
void Unbind(Graphics3D* g)
{
    Release(g->image);
    g->image = nullptr;
    g->pixels = nullptr;
    g->width = g->height = g->rowBytes = 0;
}

// After a bind exactly one of the two is set, because both bind calls go through Unbind first.
bool Bound(const Graphics3D* g)
{
    return g->pixels || g->image;
}

// Writes one colour over the rectangle (target coordinates, inside it).
void Fill(Graphics3D* g, const Rect& area, uint32_t argb)
{
    for (int32_t y = area.y; y < area.y + area.height; ++y)
        for (int32_t x = area.x; x < area.x + area.width; ++x)
            PutPixel(g, x, y, argb);
}

void FillDepth(Graphics3D* g, const Rect& area)
{
    // Without a plane the depth part of the clear is skipped.
    uint32_t* depth = DepthPlane(g);
    if (!depth)
        return;
    // Depth rows are g->width entries apart with no padding, unlike the rows of a surface.
    for (int32_t y = area.y; y < area.y + area.height; ++y)
        for (int32_t x = area.x; x < area.x + area.width; ++x)
            depth[static_cast<size_t>(y) * g->width + x] = kFarDepth;
}

}  // namespace

// Does no bounds check, so the caller must have cut x and y to the target, as the clear does with
// its rectangle.
void PutPixel(Graphics3D* g, int32_t x, int32_t y, uint32_t argb)
{
    const uint16_t colour = Rgb565((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    if (g->image) {
        // Image rows are packed: in an image 64 pixels wide, x = 5, y = 2 is index 133.
        const size_t index = static_cast<size_t>(y) * g->image->width + x;
        g->image->colour[index] = colour;
        // An RGB image has no alpha plane, so the alpha of the colour is dropped there.
        if (g->image->alpha)
            g->image->alpha[index] = static_cast<uint8_t>(argb >> 24);
    } else {
        // Surface rows may carry padding, so the step is taken in bytes before the cast to 16-bit
        // pixels. With rowBytes 488 and width 240, row 3 starts at byte 1464, not 1440.
        uint8_t* row = g->pixels + static_cast<size_t>(y) * static_cast<size_t>(g->rowBytes);
        reinterpret_cast<uint16_t*>(row)[x] = colour;
    }
}

uint32_t* DepthPlane(Graphics3D* g)
{
    const int32_t pixels = g->width * g->height;
    // The plane is matched by pixel count, not by shape: going from 240x320 to 320x240 keeps the
    // same 76800 entries and their old values.
    if (g->depth && g->depthPixels == pixels)
        return g->depth;
    // The old values are lost on a change of size. If the allocation fails, depthPixels becomes 0,
    // the fill loop does not run, null is returned and the next call tries again.
    Free(g->depth);
    g->depth = static_cast<uint32_t*>(Alloc(static_cast<size_t>(pixels) * sizeof(uint32_t)));
    g->depthPixels = g->depth ? pixels : 0;
    for (int32_t i = 0; i < g->depthPixels; ++i)
        g->depth[i] = kFarDepth;
    return g->depth;
}

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gBackground_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    Background* background = NewObject<Background>(M3G_KIND_BACKGROUND);
    if (!background)
        return 0;
    *out = HandleOf(background);
    return 1;
}

int32_t m3gBackground_setColor(M3gHandle handle, int32_t argb)
{
    if (!Begin())
        return 0;
    Background* background = As<Background>(handle, M3G_KIND_BACKGROUND);
    if (!background)
        return Fail(M3G_ERROR_NULL);
    // Alpha sits in the top byte, so opaque colours are negative here: 0xFFFFFFFF arrives as -1.
    // The clear casts back to unsigned.
    background->argb = argb;
    return 1;
}

int32_t m3gBackground_getColor(M3gHandle handle, int32_t* argb)
{
    if (!Begin())
        return 0;
    Background* background = As<Background>(handle, M3G_KIND_BACKGROUND);
    if (!background)
        return Fail(M3G_ERROR_NULL);
    *argb = background->argb;
    return 1;
}

int32_t m3gBackground_setColorClearEnable(M3gHandle handle, int32_t enable)
{
    if (!Begin())
        return 0;
    Background* background = As<Background>(handle, M3G_KIND_BACKGROUND);
    if (!background)
        return Fail(M3G_ERROR_NULL);
    background->colorClear = enable ? 1 : 0;
    return 1;
}

int32_t m3gBackground_setDepthClearEnable(M3gHandle handle, int32_t enable)
{
    if (!Begin())
        return 0;
    Background* background = As<Background>(handle, M3G_KIND_BACKGROUND);
    if (!background)
        return Fail(M3G_ERROR_NULL);
    background->depthClear = enable ? 1 : 0;
    return 1;
}

int32_t m3gGraphics3D_getInstance(M3gHandle* out)
{
    if (!Begin())
        return 0;
    Context* context = Ctx();
    // Finds nothing until the first call has stored a handle in the context; later calls get that
    // same object.
    Graphics3D* g = Target(context->graphics3d);
    if (!g) {
        // The engine keeps one reference of its own until shutdown.
        g = NewObject<Graphics3D>(M3G_KIND_GRAPHICS3D);
        if (!g)
            return 0;
        context->graphics3d = HandleOf(g);
    }
    // This reference is the caller's, on top of the engine's own, and is added on every successful
    // call.
    AddRef(g);
    *out = HandleOf(g);
    return 1;
}

int32_t m3gGraphics3D_getProperty(int32_t index, int32_t* value)
{
    static const int32_t kProperties[14] = {0, 0, 0, 0, 1, 1, 256, 1024, 1024, 1024, 2, 2, 1024, 1024};
    if (!Begin())
        return 0;
    // The bound must stay equal to the length of kProperties, whose last index is 13.
    if (index < 0 || index >= 14)
        return Fail(M3G_ERROR_ARGUMENT);
    *value = kProperties[index];
    return 1;
}

int32_t m3gGraphics3D_bindSurface(M3gHandle handle, int32_t width, int32_t height, int32_t rowBytes, void* pixels,
                                  int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    if (!pixels)
        return Fail(M3G_ERROR_NULL);
    // A pixel takes two bytes, so width 240 needs rowBytes of at least 480. An empty clip is
    // accepted.
    if (width < 1 || height < 1 || rowBytes < width * 2 || clipWidth < 0 || clipHeight < 0)
        return Fail(M3G_ERROR_ARGUMENT);
    // Comes after the checks, so a refused bind keeps the old target, and before the assignments,
    // because it zeroes the size fields.
    Unbind(g);
    g->width = width;
    g->height = height;
    g->rowBytes = rowBytes;
    g->pixels = static_cast<uint8_t*>(pixels);
    g->clip = Intersect({clipX, clipY, clipWidth, clipHeight}, {0, 0, width, height});
    g->viewport = g->clip;
    return 1;
}

int32_t m3gGraphics3D_bindImage(M3gHandle handle, M3gHandle imageHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    Image2D* image = As<Image2D>(imageHandle, M3G_KIND_IMAGE2D);
    if (!image)
        return Fail(M3G_ERROR_NULL);
    if (!image->isMutable || (image->format != M3G_RGB && image->format != M3G_RGBA) ||
        image->width > kMaxImageTarget || image->height > kMaxImageTarget)
        return Fail(M3G_ERROR_ARGUMENT);
    // Taken before Unbind: when the same image is bound again, Unbind drops its earlier reference,
    // and the count must not reach zero in between.
    AddRef(image);
    Unbind(g);
    g->image = image;
    g->width = image->width;
    g->height = image->height;
    g->clip = {0, 0, image->width, image->height};
    g->viewport = g->clip;
    return 1;
}

int32_t m3gGraphics3D_setPixels(M3gHandle handle, void* pixels)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    // Pixels are null for an image target as well as for no target, so both give the state error.
    if (!g->pixels)
        return Fail(M3G_ERROR_STATE);
    if (!pixels)
        return Fail(M3G_ERROR_NULL);
    // The counter moves only when the address differs, so passing the same pointer again is not
    // reported as a change.
    if (pixels != g->pixels) {
        g->pixels = static_cast<uint8_t*>(pixels);
        ++g->pixelChanges;
    }
    return 1;
}

int32_t m3gGraphics3D_setSurface(M3gHandle handle, int32_t width, int32_t height, int32_t rowBytes, void* pixels)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    if (!g->pixels)
        return Fail(M3G_ERROR_STATE);
    if (!pixels)
        return Fail(M3G_ERROR_NULL);
    // Halving rowBytes instead of doubling width avoids overflow for a huge width. An odd 481
    // still holds 240 pixels.
    if (width < 1 || height < 1 || rowBytes < 0 || rowBytes / 2 < width)
        return Fail(M3G_ERROR_ARGUMENT);
    if (width != g->width || height != g->height || rowBytes != g->rowBytes) {
        // Drawing with the old size into the new memory would run past it:
        // the rectangle drawn into is cut to the new surface, the viewport
        // (which places the projection) stays.
        g->width = width;
        g->height = height;
        g->rowBytes = rowBytes;
        // The clip can shrink here but not grow back: a full 240x320 clip cut by a 240x160 surface
        // stays 160 high when the height returns to 320, until the next bind.
        g->clip = Intersect(g->clip, {0, 0, width, height});
    }
    if (pixels != g->pixels) {
        g->pixels = static_cast<uint8_t*>(pixels);
        ++g->pixelChanges;
    }
    return 1;
}

int32_t m3gGraphics3D_getPixels(M3gHandle handle, void** pixels, int32_t* changes)
{
    if (!Begin())
        return 0;
    // An image target or no target yields null pixels and still succeeds. The change counter is
    // not touched by the bind calls.
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    *pixels = g->pixels;
    *changes = g->pixelChanges;
    return 1;
}

int32_t m3gGraphics3D_setDepthAndHints(M3gHandle handle, int32_t depthBuffer, int32_t hints)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    g->depthBuffer = depthBuffer ? 1 : 0;
    // Bits outside the mask are dropped without an error, so getHints may return less than was
    // set.
    g->hints = hints & M3G_HINTS_MASK;
    return 1;
}

// The expression is evaluated with g in scope, after the handle has been checked.
#define M3G_TARGET_GETTER(name, type, expression) \
    int32_t name(M3gHandle handle, type* out)     \
    {                                             \
        if (!Begin())                             \
            return 0;                             \
        Graphics3D* g = Target(handle);           \
        if (!g)                                   \
            return Fail(M3G_ERROR_NULL);          \
        *out = (expression);                      \
        return 1;                                 \
    }

M3G_TARGET_GETTER(m3gGraphics3D_isDepthBufferEnabled, int32_t, g->depthBuffer)
M3G_TARGET_GETTER(m3gGraphics3D_getHints, int32_t, g->hints)
M3G_TARGET_GETTER(m3gGraphics3D_getDepthRangeNear, float, g->depthNear)
M3G_TARGET_GETTER(m3gGraphics3D_getDepthRangeFar, float, g->depthFar)
M3G_TARGET_GETTER(m3gGraphics3D_getLightCount, int32_t, g->lightCount)

int32_t m3gGraphics3D_setViewport(M3gHandle handle, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    // Only the size is limited; the position may be negative or lie past the clip, as the clear
    // intersects the two. With the clip at (20, 30), x = -5 and y = 10 are stored as (15, 40).
    if (width < 1 || height < 1 || width > kMaxViewport || height > kMaxViewport)
        return Fail(M3G_ERROR_ARGUMENT);
    // The viewport is given relative to the clip's origin, where rendering
    // starts.
    g->viewport = {g->clip.x + x, g->clip.y + y, width, height};
    return 1;
}

int32_t m3gGraphics3D_setDepthRange(M3gHandle handle, float nearValue, float farValue)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    // Written as a negated condition so that NaN, which fails every comparison, is refused too. A
    // near value above the far value is accepted.
    if (!(nearValue >= 0.0f && nearValue <= 1.0f && farValue >= 0.0f && farValue <= 1.0f))
        return Fail(M3G_ERROR_ARGUMENT);
    g->depthNear = nearValue;
    g->depthFar = farValue;
    return 1;
}

int32_t m3gGraphics3D_clear(M3gHandle handle, M3gHandle backgroundHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = Target(handle);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    if (!Bound(g))
        return Fail(M3G_ERROR_STATE);
    // These defaults serve a null background: colour and depth are both cleared, the colour to
    // zero in all four components.
    uint32_t argb = 0;
    bool colour = true;
    bool depth = true;
    if (backgroundHandle) {
        Background* background = As<Background>(backgroundHandle, M3G_KIND_BACKGROUND);
        // A non-null handle that is not a background is an argument error, since null itself is
        // valid here.
        if (!background)
            return Fail(M3G_ERROR_ARGUMENT);
        colour = background->colorClear != 0;
        depth = background->depthClear != 0;
        argb = static_cast<uint32_t>(background->argb);
    }
    // Pixels outside the overlap keep their values. A 240x320 clip at the origin and a 100x100
    // viewport at x = 200 leave a strip 40 wide.
    const Rect area = Intersect(g->viewport, g->clip);
    if (colour)
        Fill(g, area, argb);
    // Both the background and the target must ask for depth, so a target without a depth buffer
    // allocates no plane here.
    if (depth && g->depthBuffer)
        FillDepth(g, area);
    return 1;
}
}
