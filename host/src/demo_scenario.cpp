/*
 * Runs a small demo MIDlet as a step machine: MidletMain handles one step per call and returns
 * VMKIT_STEP_AGAIN until its work is over. The path goes from checking the running class, through
 * drawing a screen with pictures read from the suite's JAR, to waiting for a key and showing the
 * toolkit screen. After either screen it polls until the pending frame has been taken, and then
 * traces that the screen is shown. UiEvent, on the UI event thread, and MidletMain share g_midlet.
 */
#include "host/demo_scenario.h"

#include "host/demo_toolkit_screen.h"

#include "gdi_gfx.h"
#include "host/vm_window.h"
#include "kams_jar.h"
#include "km_service.h"
#include "mx_env.h"
#include "ovfs.h"
#include "ovms.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_image.h"
#include "zv_system.h"
#include "zv_video.h"

#include <cstring>
#include <iterator>
#include <vector>

const char kDemoScreenShownTrace[] = "demo.Hello: screen shown";

namespace {

constexpr const char* kDemoClass = "demo.Hello";
constexpr int64_t kFramePollMillis = 20;

enum class Step { CheckClass, Draw, WaitForTheWindow, WaitForAKey, ShowToolkitScreen, WaitForTheToolkitScreen };

struct DemoMidlet {
    Step step;
    // Set by UiEvent and polled by MidletMain; it stays 1 until the WaitForTheWindow step clears
    // it.
    int32_t keyPressed;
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
    // Bounded by the field size, so a class name that fills the field without a terminator is not
    // read past its end.
    return std::strncmp(info.className, kDemoClass, sizeof info.className) == 0;
}

void Fill(int graphics, uint32_t rgb, int32_t x, int32_t y, int32_t w, int32_t h)
{
    ZvGraphicsSetColor(graphics, rgb);
    const int32_t rect[4] = {x, y, w, h};
    ZvGraphicsFillRect(graphics, rect);
}

void Line(int graphics, uint32_t rgb, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ZvGraphicsSetColor(graphics, rgb);
    ZvGraphicsDrawLine(graphics, x1, y1, x2, y2);
}

// One entry of the running suite's JAR, or empty.
std::vector<uint8_t> ReadJarEntry(const std::vector<uint8_t>& jar, const char* name)
{
    int status = 0;
    // The JAR reader works inside this environment, so it is finalized only after the handle is
    // closed; the entry bytes live in a vector of their own and outlast both.
    mxEnv* env = mxEnvInitializeWithHeapManager(KmMemAllocPointer, KmMemFreePointer, &status);
    if (!env)
        return {};
    std::vector<uint8_t> entry;
    int error = 0;
    KamsHandle handle = KamsJarOpen(env, static_cast<int>(jar.size()), jar.data(), nullptr, &error);
    if (handle != KAMS_INVALID_HANDLE) {
        const int nameLength = static_cast<int>(std::strlen(name));
        const int size = KamsJarGetEntrySize(env, handle, name, nameLength);
        if (size > 0) {
            entry.resize(static_cast<size_t>(size));
            // A short read discards the whole entry, so a caller gets complete data or none.
            if (KamsJarReadEntry(env, handle, name, nameLength, entry.data(), size) != size)
                entry.clear();
        }
        KamsJarClose(env, handle);
    }
    mxEnvFinalize(env);
    return entry;
}

// The running suite's JAR, read whole through the storage.
std::vector<uint8_t> ReadSuiteJar()
{
    int suiteId = 0;
    int midletId = 0;
    GetRunningIds(&suiteId, &midletId);
    OVMS_JdxHeader header{};
    const bool opened = ovms_jdx_init(suiteId) == 0;
    const bool ok = opened && ovms_jdx_readHeader(&header) == 0;
    // Closes only what was opened; the header is a local copy, so it remains usable afterwards.
    if (opened)
        ovms_jdx_fini(0);
    // Refuses an empty JAR and one above 0x100000 bytes (1 MiB) before memory is set aside for it.
    if (!ok || header.jarSize == 0 || header.jarSize > 0x100000)
        return {};
    header.jarPath[sizeof header.jarPath - 1] = '\0';
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    const int file = ovfs_open(header.jarPath, &mode);
    if (file < 0)
        return {};
    std::vector<uint8_t> jar(header.jarSize);
    const bool read = ovfs_read(file, jar.data(), static_cast<int>(jar.size())) == static_cast<int>(jar.size());
    ovfs_close(file);
    return read ? jar : std::vector<uint8_t>{};
}

// The suite's two pictures, decoded as the Image natives decode them and
// drawn side by side at (x, y).
void DrawPictures(int graphics, int32_t x, int32_t y)
{
    const std::vector<uint8_t> jar = ReadSuiteJar();
    for (const char* name : {"demo/disc.png", "demo/photo.jpg"}) {
        const std::vector<uint8_t> data = ReadJarEntry(jar, name);
        int error = 0;
        // A missing entry skips the decoder and takes the same path as a picture that fails to
        // decode, traced with error 0.
        const int image = data.empty() ? -1 : ZvImageCreate(data.data(), static_cast<int>(data.size()), &error);
        if (image == -1) {
            TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "picture %s not drawn (error %d)",
                             name, error);
            continue;
        }
        ZvGraphicsDrawImage(graphics, image, x, y, 0);
        // The image handle is the address of its RasterSurface, so the width must be read before
        // the image is destroyed. A picture that was skipped leaves x alone, and the next one
        // takes its place.
        x += reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(image))->width + 8;
        ZvImageDestroy(image);
    }
}

// The MIDlet's screen: a title band with a line of text, three colour
// tiles, a frame with a fan of lines and the suite's two pictures.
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

    ZvScreenBeginUpdate();
    Fill(graphics, 0xFFFFFF, 0, 0, w, h);
    Fill(graphics, 0x203A70, 0, 0, w, 32);
    static const WCHAR kTitle[] = u"Hello from Moltra";
    ZvGraphicsSetColor(graphics, 0xFFFFFF);
    ZvGraphicsDrawString(graphics, kTitle, static_cast<int>(std::size(kTitle)) - 1, 8, 4);
    // Five tile widths fill the row: three tiles, two half-tile gaps and two half-tile margins.
    // With w = 240 a tile is 48 wide and they start at 24, 96 and 168.
    const int32_t tile = w / 5;
    Fill(graphics, 0xD03020, tile / 2, 48, tile, tile);
    Fill(graphics, 0x30A040, 2 * tile, 48, tile, tile);
    Fill(graphics, 0x2050D0, 3 * tile + tile / 2, 48, tile, tile);
    const int32_t top = 64 + tile;
    Line(graphics, 0x203A70, 8, top, w - 9, top);
    Line(graphics, 0x203A70, 8, h - 9, w - 9, h - 9);
    Line(graphics, 0x203A70, 8, top, 8, h - 9);
    Line(graphics, 0x203A70, w - 9, top, w - 9, h - 9);
    // Nine lines fan out from the lower left corner of the frame. With h = 320 and top = 112 the
    // right ends run from 112 to 311, and i = 4 gives 112 + 199 * 4 / 8 = 211.
    for (int32_t i = 0; i <= 8; ++i)
        Line(graphics, 0xE08020, 8, h - 9, w - 9, top + (h - 9 - top) * i / 8);
    DrawPictures(graphics, 16, top + 8);
    ZvScreenEndUpdate(1);
    // The graphics handle is the address of a heap block carried in an int, so it is given back
    // with KmMemFreePointer.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
}

int32_t MidletMain(void*)
{
    switch (g_midlet.step) {
    case Step::CheckClass:
        // For a MIDlet other than the demo class the run ends here without drawing.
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
        // Keys pressed before the screen was shown are dropped, so it takes a later one to move
        // on.
        g_midlet.keyPressed = 0;
        g_midlet.step = Step::WaitForAKey;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForAKey:
        // A key moves on to the toolkit's screen.
        if (!g_midlet.keyPressed) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        g_midlet.step = Step::ShowToolkitScreen;
        return VMKIT_STEP_AGAIN;
    case Step::ShowToolkitScreen:
        if (!DemoToolkitScreen_Show())
            return VMKIT_STEP_DONE;
        g_midlet.step = Step::WaitForTheToolkitScreen;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheToolkitScreen:
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        TraceLog_PrintfA(TRACE_INFO, "DemoScenario", __LINE__, false, true, "%s", kDemoToolkitScreenShownTrace);
        return VMKIT_STEP_DONE;
    }
    return VMKIT_STEP_DONE;
}

// Key events (word 0 is 0) from the UI event thread.
void UiEvent(void*, const int32_t* words, int32_t count)
{
    if (count > 0 && words[0] == 0)
        g_midlet.keyPressed = 1;
}

}  // namespace

void DemoScenario_Install()
{
    VmkitScenario scenario{};
    scenario.midletMain = MidletMain;
    scenario.uiEvent = UiEvent;
    vmkitSetScenario(&scenario);
}
