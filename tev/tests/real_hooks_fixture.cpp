/*
 * Starts the toolkit over the system's hook table and a virtual screen, and gives tests direct
 * access to that screen's pixels. SetUp installs run services that need no window, then starts the
 * graphics layer, then the toolkit on top of it; TearDown undoes this in reverse. Tests paint
 * through the context from Graphics() and read the result with Pixel or Grid.
 */
#include "real_hooks_fixture.h"

#include "recording_hooks.h"
#include "tev_event.h"
#include "tev_gfx.h"
#include "tev_platform_hooks.h"
#include "tev_toolkit.h"

#include "kjava_gfx.h"
#include "kve_run_services.h"
#include "raster.h"

namespace tev_test {
namespace {

// The program host's full-screen policy: the normal layout unless asked.
int g_fullScreenRequested = 0;

RasterSurface* Screen()
{
    return kjava_gfx_getScreenSurface();
}

}  // namespace

void RealHooks::SetUp()
{
    ServicesKit::SetUp();
    // No VM window: the screen takes the display's size; the soft-key bar
    // is the window's business.
    KveRunServices services = kve_runServices();
    services.screen.vmWindow = []() -> HWND { return nullptr; };
    services.screen.softKeyBarShow = [](int) {};
    // The service lambdas capture nothing, so the request sits at namespace scope, where it
    // outlives a test and has to be reset here.
    g_fullScreenRequested = 0;
    services.screen.fullScreenSetRequested = [](int fullScreen) { g_fullScreenRequested = fullScreen; };
    services.screen.fullScreenGetRequested = [] { return g_fullScreenRequested; };
    services.screen.fullScreenIsFullScreen = [] { return g_fullScreenRequested; };
    // The soft-key bar counts as shown exactly when full screen is not requested, which keeps the
    // two answers consistent.
    services.screen.fullScreenIsSoftKeyBarShown = [] { return g_fullScreenRequested ? 0 : 1; };
    kve_setRunServices(services);
    // The services must be in place before this call, because the screen is set up from them.
    kjava_gfx_init();
    ASSERT_NE(Screen()->pixels, nullptr);
    ASSERT_EQ(TevToolkit_initialize(0, nullptr, TevPlatformHooks_system()), 0) << Log();
    TevToolkit_setListener(RecordListener);
    // Drops what starting the toolkit may have recorded, so a test sees just its own
    // notifications.
    ClearNotifications();
}

void RealHooks::TearDown()
{
    // The toolkit goes first, while the graphics layer its hooks draw on is still up.
    TevToolkit_finalize();
    kjava_gfx_fini();
    kve_setRunServices(KveRunServices{});
    ClearNotifications();
    ServicesKit::TearDown();
}

int32_t RealHooks::Graphics()
{
    return TevScreen_getGraphics();
}

int32_t RealHooks::ScreenWidth()
{
    return Screen()->width;
}

int32_t RealHooks::ScreenHeight()
{
    return Screen()->height;
}

uint16_t RealHooks::Pixel(int32_t x, int32_t y)
{
    const RasterSurface* screen = Screen();
    EXPECT_TRUE(x >= 0 && y >= 0 && x < screen->width && y < screen->height) << x << "," << y;
    // Pixels are stored row by row: on a screen 240 wide, x 3 and y 2 give index 2 * 240 + 3 =
    // 483.
    return screen->pixels[static_cast<size_t>(y) * static_cast<size_t>(screen->width) + static_cast<size_t>(x)];
}

void RealHooks::FillScreen(uint16_t rgb565)
{
    const RasterSurface* screen = Screen();
    const size_t count = static_cast<size_t>(screen->width) * static_cast<size_t>(screen->height);
    for (size_t i = 0; i < count; ++i)
        screen->pixels[i] = rgb565;
}

// Rows run from top to bottom. When two legend entries share a value, the first one gives the
// character.
std::vector<std::string> RealHooks::Grid(int32_t x, int32_t y, int32_t width, int32_t height,
                                         const PixelLegend& legend)
{
    std::vector<std::string> rows;
    for (int32_t row = y; row < y + height; ++row) {
        std::string line;
        for (int32_t column = x; column < x + width; ++column) {
            const uint16_t value = Pixel(column, row);
            char shown = '?';
            for (const auto& entry : legend) {
                if (entry.second == value) {
                    shown = entry.first;
                    break;
                }
            }
            line.push_back(shown);
        }
        rows.push_back(line);
    }
    return rows;
}

}  // namespace tev_test
