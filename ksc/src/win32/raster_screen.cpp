// Stand-in for the virtual screen until the screen module owns it: a zeroed
// RGB565 surface of the device's screen size, drawn into by primitives that
// get a null destination.
#include "raster.h"

#include "core/device_root.h"

#include <vector>

namespace {

struct StandInScreen {
    std::vector<uint16_t> pixels;
    RasterSurface surface{};
    bool ready = false;
};

StandInScreen& Screen()
{
    static StandInScreen screen;
    return screen;
}

// A new device may have another screen size.
void DropScreen()
{
    StandInScreen& s = Screen();
    s.pixels.clear();
    s.pixels.shrink_to_fit();
    s.surface = {};
    s.ready = false;
}

}  // namespace

RasterSurface* RasterScreenSurface()
{
    StandInScreen& s = Screen();
    if (!s.ready) {
        static const bool hooked = (platform::device::AddResetHook(&DropScreen), true);
        (void)hooked;
        int64_t width = 240, height = 320;
        if (platform::device::HasRoot()) {
            width = platform::device::ProfileInt("screen.width", width);
            height = platform::device::ProfileInt("screen.height", height);
        }
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
            width = 240;
            height = 320;
        }
        s.pixels.assign(size_t(width * height), 0);
        s.surface = {s.pixels.data(), int32_t(width), int32_t(height), RASTER_ALPHA_OPAQUE, 1,
                     nullptr};
        s.ready = true;
    }
    return &s.surface;
}
