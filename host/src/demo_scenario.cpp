#include "host/demo_scenario.h"

#include "gdi_gfx.h"
#include "host/vm_window.h"
#include "km_service.h"
#include "ovms.h"
#include "raster.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_system.h"
#include "zv_video.h"

#include <cstring>

const char kDemoScreenShownTrace[] = "demo.Hello: screen shown";

namespace {

constexpr const char* kDemoClass = "demo.Hello";
constexpr int64_t kFramePollMillis = 20;

enum class Step { CheckClass, Draw, WaitForTheWindow };

struct DemoMidlet {
    Step step;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(DemoMidlet, g_midlet);

bool RunningDemoClass()
{
    int suiteId = 0;
    int midletId = 0;
    GetRunningIds(&suiteId, &midletId);
    OVMS_MidletInfo info{};
    if (ovms_getMidletInfo(suiteId, midletId, &info) != 0)
        return false;
    return std::strncmp(info.className, kDemoClass, sizeof info.className) == 0;
}

void Fill(int graphics, uint32_t rgb, int32_t x, int32_t y, int32_t w, int32_t h)
{
    ZvGraphicsSetColor(graphics, rgb);
    const int32_t rect[4] = {x, y, w, h};
    ZvGraphicsFillRect(graphics, rect);
}

void Line(const RasterClip& clip, uint32_t rgb, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    RasterDrawLine(nullptr, &clip, RasterColorFromRgb(rgb), x1, y1, x2, y2);
}

// The MIDlet's screen: a title band, three colour tiles, a frame and a fan
// of lines.
void DrawScreen()
{
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    if (video.screenSurface == 0 || video.screenSurface == -1)
        return;
    const int32_t w = ZvSurfaceGetWidth(video.screenSurface);
    const int32_t h = ZvSurfaceGetHeight(video.screenSurface);
    const int graphics = ZvGraphicsCreate(video.screenSurface);
    if (graphics == -1)
        return;
    const int32_t clip[4] = {0, 0, w, h};
    ZvGraphicsSetClip(graphics, clip);
    const RasterClip lineClip = {0, 0, w, h};

    ZvScreenBeginUpdate();
    Fill(graphics, 0xFFFFFF, 0, 0, w, h);
    Fill(graphics, 0x203A70, 0, 0, w, 32);
    const int32_t tile = w / 5;
    Fill(graphics, 0xD03020, tile / 2, 48, tile, tile);
    Fill(graphics, 0x30A040, 2 * tile, 48, tile, tile);
    Fill(graphics, 0x2050D0, 3 * tile + tile / 2, 48, tile, tile);
    const int32_t top = 64 + tile;
    Line(lineClip, 0x203A70, 8, top, w - 9, top);
    Line(lineClip, 0x203A70, 8, h - 9, w - 9, h - 9);
    Line(lineClip, 0x203A70, 8, top, 8, h - 9);
    Line(lineClip, 0x203A70, w - 9, top, w - 9, h - 9);
    for (int32_t i = 0; i <= 8; ++i)
        Line(lineClip, 0xE08020, 8, h - 9, w - 9, top + (h - 9 - top) * i / 8);
    ZvScreenEndUpdate(1);
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
}

int32_t MidletMain(void*)
{
    switch (g_midlet.step) {
    case Step::CheckClass:
        if (!RunningDemoClass())
            return VMKIT_STEP_DONE;
        g_midlet.step = Step::Draw;
        return VMKIT_STEP_AGAIN;
    case Step::Draw:
        DrawScreen();
        g_midlet.step = Step::WaitForTheWindow;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheWindow:
        // The window copies the frame at its next repaint tick.
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        TraceLog_PrintfA(TRACE_INFO, "DemoScenario", __LINE__, false, true, "%s", kDemoScreenShownTrace);
        return VMKIT_STEP_DONE;
    }
    return VMKIT_STEP_DONE;
}

}  // namespace

void DemoScenario_Install()
{
    VmkitScenario scenario{};
    scenario.midletMain = MidletMain;
    vmkitSetScenario(&scenario);
}
