// The toolkit started over the system's own hook table: the wrapper's
// memory handles in the stand-in kit, and the porting layer's fonts,
// graphics contexts and virtual screen (240 x 320 RGB565, laid out as the
// VM window lays it out, normal layout). Tests paint through the toolkit's
// screen context and compare the screen's pixels as small grids of
// characters. A toolkit error ends the call with KitExit, as it ends a run.
// The toolkit's notifications are recorded (recording_hooks.h:
// Notifications()).
#pragma once

#include "device_root.h"
#include "services_kit_fixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tev_test {

// One character per RGB565 value; a pixel whose value is not listed shows
// as '?'.
using PixelLegend = std::vector<std::pair<char, uint16_t>>;

// The RGB565 value of a 0xRRGGBB colour, truncated as surfaces store it.
constexpr uint16_t Rgb565(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb >> 8) & 0xF800u) | ((rgb >> 5) & 0x07E0u) | ((rgb >> 3) & 0x001Fu));
}

class RealHooks : public ServicesKit {
protected:
    void SetUp() override;
    void TearDown() override;

    // The toolkit's graphics context on the screen (its screen record).
    static int32_t Graphics();
    static int32_t ScreenWidth();
    static int32_t ScreenHeight();

    static uint16_t Pixel(int32_t x, int32_t y);
    static void FillScreen(uint16_t rgb565);
    // The rectangle's pixels, one string per row.
    static std::vector<std::string> Grid(int32_t x, int32_t y, int32_t width, int32_t height,
                                         const PixelLegend& legend);

    test_support::DeviceRoot device_;
};

}  // namespace tev_test
