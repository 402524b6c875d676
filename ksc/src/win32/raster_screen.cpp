// Stand-in for the virtual screen until the screen module owns it: a zeroed
// RGB565 surface of the device's screen size, drawn into by primitives that
// get a null destination.
#include "raster.h"

#include <windows.h>

#include <vector>

namespace {

struct StandInScreen {
    std::vector<uint16_t> pixels;
    RasterSurface surface{};
};

StandInScreen& Screen()
{
    static StandInScreen screen;
    return screen;
}

}  // namespace

RasterSurface* RasterScreenSurface()
{
    StandInScreen& s = Screen();
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        width = 240;
        height = 320;
    }
    // A rotated screen or another device has another size.
    if (s.surface.width != width || s.surface.height != height) {
        s.pixels.assign(size_t(width) * size_t(height), 0);
        s.surface = {s.pixels.data(), int32_t(width), int32_t(height), RASTER_ALPHA_OPAQUE, 1, nullptr};
    }
    return &s.surface;
}
