// Least forms of the screen, graphics-context and soft-key calls that the
// permission confirmation dialog makes (see the header).

#include "zv_confirm_ui.h"

// The window side's frame-buffer output; absent where no VM window is
// linked (then a repaint request has nobody to tell).
void GdiGfx_SetFramePending(bool pending) __attribute__((weak));

namespace {

int g_fullScreenRequested = 0;

ZvGraphicsRecord* Context(int graphics)
{
    return reinterpret_cast<ZvGraphicsRecord*>(static_cast<intptr_t>(graphics));
}

}  // namespace

__attribute__((weak)) void ZvSoftKeyInitCommandTable(int32_t* table)
{
    if (!table)
        return;
    for (int i = 0; i < ZV_SOFTKEY_COMMANDS; ++i)
        table[i] = i < 4 ? ZV_SOFTKEY_LEFT : ZV_SOFTKEY_RIGHT;
}

__attribute__((weak)) void ZvScreenEndUpdate(int repaintNow)
{
    if (repaintNow && GdiGfx_SetFramePending)
        GdiGfx_SetFramePending(true);
}

__attribute__((weak)) void ZvGraphicsSetClip(int graphics, const int32_t* rect)
{
    ZvGraphicsRecord* g = Context(graphics);
    if (!g || !rect)
        return;
    g->clipX = rect[0];
    g->clipY = rect[1];
    g->clipWidth = rect[2];
    g->clipHeight = rect[3];
}

__attribute__((weak)) int ZvGraphicsSetColor(int graphics, uint32_t rgb)
{
    ZvGraphicsRecord* g = Context(graphics);
    if (!g)
        return 0;
    g->rgb = rgb;
    g->colour = RasterColorFromRgb(rgb);
    return g->colour;
}

__attribute__((weak)) void ZvGraphicsFillRect(int graphics, const int32_t* rect)
{
    ZvGraphicsRecord* g = Context(graphics);
    if (!g || !rect)
        return;
    const RasterClip clip = {g->clipX, g->clipY, g->clipWidth, g->clipHeight};
    RasterFillRect(g->surface, &clip, g->colour, rect[0], rect[1], rect[2], rect[3]);
}

__attribute__((weak)) int kjava_gfx_setFullScreenMode(int fullScreen)
{
    // The screen layout for either mode belongs to the virtual screen; here
    // the request is only kept.
    g_fullScreenRequested = fullScreen;
    return 1;
}
