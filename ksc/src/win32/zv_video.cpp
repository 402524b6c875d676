// The VM display's geometry. The screen surface is the raster module's
// virtual screen; the size the VM may use depends on the display mode: the
// whole screen in full-screen mode, otherwise the work area above the
// soft-key bar.
#include "zv_video.h"

#include "raster.h"

#include "utils/trace_log.h"

#include <windows.h>

#include <cstdint>

namespace {

struct ScreenInfo {
    int32_t surface;
    int width;
    int height;
};

int g_displayMode = ZV_DISPLAY_NORMAL;
ScreenInfo g_screen = {-1, 0, 0};

int32_t ScreenHandle()
{
    RasterSurface* screen = RasterScreenSurface();
    return screen ? static_cast<int32_t>(reinterpret_cast<intptr_t>(screen)) : -1;
}

// The layout of the current mode, from the shell's metrics.
void RefreshScreen()
{
    g_screen.surface = ScreenHandle();
    if (g_screen.surface == -1) {
        g_screen.width = 0;
        g_screen.height = 0;
        return;
    }
    const RasterSurface* screen = reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(g_screen.surface));
    g_screen.width = screen->width;
    g_screen.height = screen->height;
    if (g_displayMode == ZV_DISPLAY_FULL_SCREEN)
        return;
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        return;
    int height = (work.bottom - work.top) - GetSystemMetrics(SM_CYMENU);
    if (height > 0 && height < g_screen.height)
        g_screen.height = height;
}

bool IsScreen(int32_t surface, const char* function)
{
    RefreshScreen();
    if (surface != -1 && surface == g_screen.surface)
        return true;
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "error: unknown surface 0x%08X",
                     static_cast<unsigned>(surface));
    return false;
}

}  // namespace

void ZvGetVideoProperty(ZVT_VideoProperty* property)
{
    if (!property)
        return;
    RefreshScreen();
    *property = {g_screen.surface, 1, 65536, 256, 1, 1, 1, 1, g_displayMode == ZV_DISPLAY_FULL_SCREEN ? 0 : 2};
}

int ZvSurfaceGetWidth(int32_t surface)
{
    return IsScreen(surface, "ZvSurfaceGetWidth") ? g_screen.width : 0;
}

int ZvSurfaceGetHeight(int32_t surface)
{
    return IsScreen(surface, "ZvSurfaceGetHeight") ? g_screen.height : 0;
}

int kjava_gfx_setFullScreenMode(int mode)
{
    int wanted = mode ? ZV_DISPLAY_FULL_SCREEN : ZV_DISPLAY_NORMAL;
    if (wanted != g_displayMode) {
        g_displayMode = wanted;
        RefreshScreen();
    }
    return 1;
}

int kjava_gfx_getFullScreenMode()
{
    return g_displayMode;
}
