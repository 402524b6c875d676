// Surfaces and rendering: the viewport filled with the background colour,
// then the solid fills of the document's rect elements under the view's
// scaling and translation, in the pixel format the VM surface reports.
// Strokes, curves, gradients, opacity groups and text are not drawn.
#include "kit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace svgkit;

namespace {

// The clip is half-open: x1 and y1 are the first column and row outside. It must lie inside the
// surface, because Fill and Read check no address against the buffer.
struct Target {
    uint8_t* pixels;
    int32_t bytesPerPixel;
    uint32_t rowPitch;
    HgjPixelFormat format;
    int32_t clip[4];  // x0, y0, x1, y1
};

// Drops the low bits a channel has no room for, so no channel may be wider than 8 bits. With 5-6-5
// bits at shifts 11, 5 and 0, 0xFF8000 gives 31, 32 and 0, packed as 0xFC00.
uint32_t Pack(const Target& t, uint32_t rgb)
{
    const uint32_t r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    const HgjPixelFormat& f = t.format;
    uint32_t v = (r >> (8 - f.redBits)) << f.redShift | (g >> (8 - f.greenBits)) << f.greenShift |
                 (b >> (8 - f.blueBits)) << f.blueShift;
    if (f.alphaBits)
        v |= ((1u << f.alphaBits) - 1) << f.alphaShift;
    return v;
}

// Stretches each channel back to 0..255, leaving alpha out. Adding max / 2 rounds to nearest: a
// 5-bit 16 gives (4080 + 15) / 31 = 132, which Pack turns back into 16.
uint32_t Unpack(const Target& t, uint32_t v)
{
    const HgjPixelFormat& f = t.format;
    auto channel = [&v](uint8_t bits, uint8_t shift) {
        const uint32_t max = (1u << bits) - 1;
        return ((v >> shift & max) * 255 + max / 2) / max;
    };
    return channel(f.redBits, f.redShift) << 16 | channel(f.greenBits, f.greenShift) << 8 |
           channel(f.blueBits, f.blueShift);
}

uint32_t Read(const Target& t, int32_t x, int32_t y)
{
    const uint8_t* p = t.pixels + static_cast<size_t>(y) * t.rowPitch + static_cast<size_t>(x) * t.bytesPerPixel;
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(t.bytesPerPixel));
    return v;
}

// One row of 16-bit pixels, two at a time once the address allows.
void FillRow16(uint16_t* p, int32_t count, uint16_t value)
{
    // A 2-byte aligned address with bit 1 set is not 4-byte aligned; one single pixel moves it on
    // for the 32-bit stores below.
    if (count > 0 && (reinterpret_cast<uintptr_t>(p) & 2) != 0) {
        *p++ = value;
        --count;
    }
    const uint32_t pair = static_cast<uint32_t>(value) * 0x10001u;
    auto* q = reinterpret_cast<uint32_t*>(p);
    for (; count >= 2; count -= 2)
        *q++ = pair;
    if (count > 0)
        *reinterpret_cast<uint16_t*>(q) = value;
}

void Fill(const Target& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value)
{
    x0 = x0 > t.clip[0] ? x0 : t.clip[0];
    y0 = y0 > t.clip[1] ? y0 : t.clip[1];
    x1 = x1 < t.clip[2] ? x1 : t.clip[2];
    y1 = y1 < t.clip[3] ? y1 : t.clip[3];
    // Boxes wholly outside the clip end here, before a negative width could turn into a huge
    // unsigned row size.
    if (x1 <= x0 || y1 <= y0)
        return;
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * t.bytesPerPixel;
    uint8_t* first = t.pixels + static_cast<size_t>(y0) * t.rowPitch + static_cast<size_t>(x0) * t.bytesPerPixel;
    // Wide rows are filled once and copied; narrow ones are filled in place.
    constexpr size_t kCopyFrom = 64;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = first + static_cast<size_t>(y - y0) * t.rowPitch;
        // The first row is filled directly, being the source of the copies. 64 bytes are 32 pixels
        // of two bytes or 16 of four.
        if (y > y0 && rowBytes >= kCopyFrom) {
            std::memcpy(row, first, rowBytes);
        } else if (t.bytesPerPixel == 2) {
            FillRow16(reinterpret_cast<uint16_t*>(row), x1 - x0, static_cast<uint16_t>(value));
        } else if (t.bytesPerPixel == 4) {
            auto* p = reinterpret_cast<uint32_t*>(row);
            for (int32_t x = x0; x < x1; ++x)
                *p++ = value;
        } else {
            for (int32_t x = x0; x < x1; ++x)
                std::memcpy(row + static_cast<size_t>(x - x0) * t.bytesPerPixel, &value,
                            static_cast<size_t>(t.bytesPerPixel));
        }
    }
}

// A pixel is covered when its centre is inside the edge: the first covered
// column of an edge at e is ceil(e - 0.5).
int32_t Edge(float e)
{
    // Used for right and bottom edges too, where the result is the first pixel left out: edges 1.2
    // and 3.5 give 1 and 3, so columns 1 and 2 are filled. Boxes sharing an edge neither overlap
    // nor leave a gap.
    return static_cast<int32_t>(std::ceil(e - 0.5f));
}

// Cascade runs on an element before its shape is read, and one it refuses is not drawn. Elements
// other than rect paint nothing themselves but let the walk go on below them.
void DrawTree(const Target& t, Element* root, const float* view)
{
    WalkTree(root, [&](Element* e) {
        if (!Cascade(e))
            return false;
        if (std::strcmp(e->name, "rect") != 0)
            return true;
        Shape& shape = e->shape;
        // The pixel box is kept in the shape and reused while the view has the same bits, so a
        // repeated render skips ScreenBox. Code that changes a rect's geometry must clear
        // screenValid, or the old box is drawn.
        if (!shape.screenValid || std::memcmp(shape.screenView, view, sizeof shape.screenView) != 0) {
            float box[4];
            ScreenBox(e, view, box);
            // A zero, negative or NaN size is stored as an empty box, which Fill turns away.
            if (box[2] > 0 && box[3] > 0) {
                shape.screen[0] = Edge(box[0]);
                shape.screen[1] = Edge(box[1]);
                shape.screen[2] = Edge(box[0] + box[2]);
                shape.screen[3] = Edge(box[1] + box[3]);
            } else {
                shape.screen[0] = shape.screen[1] = shape.screen[2] = shape.screen[3] = 0;
            }
            std::memcpy(shape.screenView, view, sizeof shape.screenView);
            shape.screenValid = 1;
        }
        if (shape.usedFillOf == kPaintColour && shape.usedVisibility == kVisible)
            Fill(t, shape.screen[0], shape.screen[1], shape.screen[2], shape.screen[3], Pack(t, shape.usedFill));
        // A rect's children are not rendered.
        return false;
    });
}

}  // namespace

extern "C" {

int32_t HG_Surface_create(HgjI context)
{
    Count();
    auto* c = As<Context>(context);
    auto* s = New<Surface>(c, kSurface);
    if (!s) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    s->vm = hgjPlatformCreateVMSurface();
    if (!s->vm) {
        Destroy(s);
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    return HandleOf(s);
}

// Enters the Graphics just long enough to read its size; nothing is drawn. The Graphics is not
// kept in the surface: render and flush take theirs from the target they are given.
int32_t HG_Surface_initAsGraphics(HgjI surface, HgjL graphics, HgjL)
{
    Count();
    auto* s = As<Surface>(surface);
    if (!graphics) {
        Raise(s->context, kIllegalArgument, "no Graphics");
        return 0;
    }
    void* reference = CommonReturnSecondWord(graphics);
    if (!hgjPlatformEnterGraphicsVMSurface(s->context, s->vm, 0, reference)) {
        Raise(s->context, kIllegalArgument, "the Graphics cannot be drawn into");
        return 0;
    }
    int32_t rect[4];
    hgjPlatformGetVMSurfaceRect(s->context, s->vm, rect);
    s->width = rect[2];
    s->height = rect[3];
    hgjPlatformLeaveGraphicsVMSurface(s->context, s->vm);
    return 1;
}

void HG_Surface_deinit(HgjI surface)
{
    Count();
    auto* s = As<Surface>(surface);
    s->bound = 0;
    s->width = s->height = 0;
}

// The bind calls record a mode: 1 here, 2 for the back buffer, 3 for an int array, 0 once unbound.
// The render function does not look at it and draws into its target's Graphics whichever is set.
void HG_Surface_bindGraphics(HgjI surface, HgjI)
{
    Count();
    As<Surface>(surface)->bound = 1;
}

void HG_Surface_bindBackBuffer(HgjI surface)
{
    Count();
    As<Surface>(surface)->bound = 2;
}

void HG_Surface_bindIntArray(HgjI surface, HgjI width, HgjI height, HgjI, HgjI, HgjI, HgjI)
{
    Count();
    auto* s = As<Surface>(surface);
    s->bound = 3;
    s->width = width;
    s->height = height;
}

void HG_Surface_setGeometry(HgjI surface, HgjI, HgjI, HgjI width, HgjI height, HgjI, HgjI, HgjI, HgjI)
{
    Count();
    auto* s = As<Surface>(surface);
    s->width = width;
    s->height = height;
}

void HG_Surface_unbind(HgjI surface)
{
    Count();
    As<Surface>(surface)->bound = 0;
}

// Entering and leaving at once is the test. Failure is told by the 0 alone, with no exception
// raised here, unlike in render.
int32_t HG_Surface_flush(HgjI surface, HgjT target, HgjI, HgjI)
{
    Count();
    auto* s = As<Surface>(surface);
    // Everything is drawn straight into the Graphics: a flush only checks
    // that the target is still there to take it.
    if (!target || !target->element1)
        return 0;
    if (!hgjPlatformEnterGraphicsVMSurface(s->context, s->vm, 0, target->element1))
        return 0;
    hgjPlatformLeaveGraphicsVMSurface(s->context, s->vm);
    return 1;
}

int32_t HG_ScalableGraphicsImpl_create(HgjI context)
{
    Count();
    auto* c = As<Context>(context);
    auto* g = New<ScalableGraphics>(c, kScalableGraphics);
    if (!g) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    g->alpha = 1;
    g->background = 0xFFFFFF;
    return HandleOf(g);
}

void HG_ScalableGraphicsImpl_setRenderingQuality(HgjI graphics, HgjI quality)
{
    Count();
    As<ScalableGraphics>(graphics)->quality = quality;
}

void HG_ScalableGraphicsImpl_setTransparency(HgjI graphics, HgjI alpha)
{
    Count();
    const float a = BitsFloat(alpha);
    auto* g = As<ScalableGraphics>(graphics);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. After
    // a refusal the old alpha stays.
    if (!(a >= 0 && a <= 1)) {
        Raise(g->context, kIllegalArgument, "transparency out of range");
        return;
    }
    g->alpha = a;
}

void HG_ScalableGraphicsImpl_setBackgroundColor(HgjI graphics, HgjI rgb)
{
    Count();
    // Drops the top byte: 0xFF336699 is stored as 0x336699. Transparency comes from alpha alone.
    As<ScalableGraphics>(graphics)->background = static_cast<uint32_t>(rgb) & 0xFFFFFF;
}

// Works in a fixed order: enter the Graphics, read the format, lock the pixels, lay the
// background, draw the rects over it, leave. The alpha applies to the background, not to the
// rects.
void HG_ScalableGraphicsImpl_render(HgjI graphics, HgjI image, HgjT target)
{
    Count();
    auto* g = As<ScalableGraphics>(graphics);
    Context* c = g->context;
    auto* doc = As<Image>(image);
    // A surface handle that finds nothing (closed) is no target either.
    auto* s = target ? As<Surface>(target->surface) : nullptr;
    if (!s || !target->element1) {
        Raise(c, kIllegalArgument, "no target");
        return;
    }
    if (!hgjPlatformEnterGraphicsVMSurface(c, s->vm, 0, target->element1)) {
        Raise(c, kIllegalArgument, "the Graphics cannot be drawn into");
        return;
    }
    Target t{};
    int32_t rect[4];
    hgjPlatformGetVMSurfaceRect(c, s->vm, rect);
    if (!hgjPlatformGetVMSurfacePixelFormat(c, s->vm, &t.format)) {
        Raise(c, kIllegalArgument, "pixel format not supported");
    } else if ((t.pixels = static_cast<uint8_t*>(hgjPlatformLockVMSurfaceBuffer(c, s->vm))) != nullptr) {
        t.bytesPerPixel = s->vm->bytesPerPixel;
        t.rowPitch = t.format.rowPitch;
        // The viewport at the surface's origin, inside the Graphics' clip.
        const HgjVmSurface& vm = *s->vm;
        // A clip starting left of the surface is cut to 0, but its right edge is counted from the
        // uncut clipX: clipX -5 with width 20 leaves columns 0 to 14.
        t.clip[0] = vm.clipX > 0 ? vm.clipX : 0;
        t.clip[1] = vm.clipY > 0 ? vm.clipY : 0;
        t.clip[2] = vm.clipX + vm.clipWidth;
        t.clip[3] = vm.clipY + vm.clipHeight;
        // The smaller size wins, which keeps drawing inside the buffer: a viewport 240 wide on a
        // surface 176 wide stops at 176.
        const int32_t limits[2] = {doc->viewportWidth < rect[2] ? doc->viewportWidth : rect[2],
                                   doc->viewportHeight < rect[3] ? doc->viewportHeight : rect[3]};
        t.clip[2] = t.clip[2] < limits[0] ? t.clip[2] : limits[0];
        t.clip[3] = t.clip[3] < limits[1] ? t.clip[3] : limits[1];
        // An opaque background needs no reading back, so one Fill does it. At alpha 0 neither
        // branch runs and the old pixels stay.
        if (g->alpha >= 1.0f) {
            Fill(t, t.clip[0], t.clip[1], t.clip[2], t.clip[3], Pack(t, g->background));
        } else if (g->alpha > 0.0f) {
            // A translucent background is blended over what the Graphics
            // holds, pixel by pixel.
            for (int32_t y = t.clip[1]; y < t.clip[3]; ++y) {
                for (int32_t x = t.clip[0]; x < t.clip[2]; ++x) {
                    const uint32_t old = Unpack(t, Read(t, x, y));
                    uint32_t mixed = 0;
                    for (int shift : {16, 8, 0}) {
                        const float a = (g->background >> shift & 255) * g->alpha +
                                        (old >> shift & 255) * (1 - g->alpha);
                        // Adding 0.5 rounds to nearest: 255 over 0 at alpha 0.25 is 63.75, stored
                        // as 64. With alpha in 0..1 the sum stays within 255, so no channel spills
                        // into the next.
                        mixed |= static_cast<uint32_t>(a + 0.5f) << shift;
                    }
                    Fill(t, x, y, x + 1, y + 1, Pack(t, mixed));
                }
            }
        }
        if (doc->root) {
            float view[kViewSize];
            ViewTransform(doc, view);
            DrawTree(t, doc->root, view);
        }
    }
    // The failed branches come through here too, so a successful enter is matched by a leave.
    hgjPlatformLeaveGraphicsVMSurface(c, s->vm);
}

}  // extern "C"
