#include "zv_graphics.h"

#include "zv_video.h"

#include "km_service.h"

#include "utils/trace_log.h"

namespace {

ZvGraphicsContext* Context(int graphics)
{
    return reinterpret_cast<ZvGraphicsContext*>(static_cast<intptr_t>(graphics));
}

}  // namespace

int ZvGraphicsCreate(int32_t surface)
{
    // The screen is the only surface this module knows.
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    if (surface == -1 || surface != video.screenSurface) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvGraphicsCreate", __LINE__, false, true, "error: unknown surface 0x%08X",
                         static_cast<unsigned>(surface));
        return -1;
    }
    auto* target = reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(surface));
    auto* g = static_cast<ZvGraphicsContext*>(KmMemAllocPointer(static_cast<int>(sizeof(ZvGraphicsContext))));
    if (!g)
        return -1;
    *g = {target, 0, 0, target->width, target->height, 0, 0, 0, 0, nullptr};
    return static_cast<int>(reinterpret_cast<intptr_t>(g));
}

int ZvGraphicsGetRenderTarget(int graphics, ZVT_RenderTarget* target)
{
    const ZvGraphicsContext* g = Context(graphics);
    if (!g || !target)
        return 0;
    const RasterSurface* s = g->surface ? g->surface : kjava_gfx_getScreenSurface();
    *target = {};
    target->width = static_cast<uint16_t>(s->width);
    target->height = static_cast<uint16_t>(s->height);
    target->bytesPerPixel = 2;
    target->format = 2;
    target->rowPitch = static_cast<uint32_t>(s->width) * 2u;
    target->pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s->pixels));
    target->clipX = g->clipX;
    target->clipY = g->clipY;
    target->clipWidth = g->clipWidth;
    target->clipHeight = g->clipHeight;
    return 1;
}

void ZvGraphicsSetClip(int graphics, const int32_t* rect)
{
    ZvGraphicsContext* g = Context(graphics);
    if (!g || !rect)
        return;
    g->clipX = rect[0];
    g->clipY = rect[1];
    g->clipWidth = rect[2];
    g->clipHeight = rect[3];
}

int ZvGraphicsSetColor(int graphics, uint32_t rgb)
{
    ZvGraphicsContext* g = Context(graphics);
    if (!g)
        return 0;
    g->rgb = rgb;
    g->colour = RasterColorFromRgb(rgb);
    return g->colour;
}

void ZvGraphicsFillRect(int graphics, const int32_t* rect)
{
    ZvGraphicsContext* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = {g->clipX, g->clipY, g->clipWidth, g->clipHeight};
    RasterFillRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3]);
}
