#include "demo/demo_hello.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"
#include "demo/demo_toolkit_screen.h"

#include "gdi_gfx.h"
#include "km_service.h"
#include "lcdui_classes.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_system.h"

#include <initializer_list>
#include <vector>

const char kDemoScreenShownTrace[] = "demo.Hello: screen shown";

namespace {

constexpr char kTag[] = "DemoScenario";
constexpr int64_t kFramePollMillis = 20;

enum class Step { Draw, WaitForTheWindow, WaitForAKey, ShowToolkitScreen, WaitForTheToolkitScreen };

struct HelloMidlet {
    Step step;
    int32_t keyPressed;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(HelloMidlet, g_hello);

constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";
constexpr char kImage[] = "javax/microedition/lcdui/Image";
constexpr int kTopLeft = 16 | 4;

using demo::IsHandle;

// A Graphics or Image native as the Java half calls it; -1 when it threw
// (traced).
int Native(const char* klass, const char* method, VmkitObject self, std::initializer_list<demo::Arg> args,
           const char* signature = nullptr)
{
    return demo::Int(kTag, klass, method, args, self, signature);
}

void SetInt(VmkitObject object, const char* field, int value)
{
    mxNativeMethod_setFieldByName(object, field, "I", value);
}

// The suite's two pictures, made by the Image natives from the JAR's bytes
// and drawn side by side at (x, y) by the Graphics natives.
void DrawPictures(VmkitObject graphics, VmkitObject* roots, int32_t x, int32_t y)
{
    for (const char* name : {demo::kPngEntry, demo::kJpegEntry}) {
        const std::vector<uint8_t> data = demo::ReadSuiteEntry(name);
        roots[0] = data.empty() ? nullptr : mxNativeMethod_newByteArray(data.data(), static_cast<int>(data.size()));
        const int image = roots[0] ? Native(kImage, "createImageFromData", nullptr,
                                            {roots[0], 0, static_cast<int>(data.size())})
                                   : -1;
        roots[1] = IsHandle(image) ? vmkitNewObject(vmkitLoadClass(kImage)) : nullptr;
        if (!roots[1]) {
            // The JAR reader traced why it has no bytes.
            TraceLog_PrintfA(TRACE_ERROR, kTag, __LINE__, false, true, "picture %s not drawn: %s (%d)", name,
                             data.empty() ? "its bytes could not be read from the suite's JAR"
                                          : "the Image natives made no image of its bytes",
                             image);
            continue;
        }
        const int width = Native(kImage, "getImageWidth", nullptr, {image, 0});
        SetInt(roots[1], "_nId", image);
        SetInt(roots[1], "_nWidth", width);
        SetInt(roots[1], "_nHeight", Native(kImage, "getImageHeight", nullptr, {image, 0}));
        Native(kGraphics, "drawImage", graphics, {roots[1], x, y, kTopLeft});
        Native(kImage, "finalize", roots[1], {});
        x += width + 8;
    }
    roots[0] = roots[1] = nullptr;
}

// The MIDlet's Canvas, drawn through the Graphics natives: a title band
// with a line of text (the compiled glyphs), three shapes, a frame with a
// fan of lines and the suite's two pictures. The reason when it could not
// be drawn, else null.
const char* DrawScreen()
{
    int32_t w = 0;
    int32_t h = 0;
    if (!demo::ScreenSize(&w, &h))
        return "no screen to draw on";
    VmkitObject slots[3] = {};
    VmkitRootBlock roots{nullptr, 3, 3, slots};
    vmkitRegisterRoots(&roots);
    demo::StartGraphics(kTag);
    Native(kImage, "initClass", nullptr, {});
    VmkitObject g = demo::NewScreenGraphics(kTag, &slots[0], w, h);
    if (!g) {
        vmkitUnregisterRoots(&roots);
        return "no graphics context";
    }
    auto colour = [&](int rgb) { Native(kGraphics, "setColor", g, {rgb}, "(I)V"); };

    ZvScreenBeginUpdate();
    colour(0xFFFFFF);
    Native(kGraphics, "fillRect", g, {0, 0, w, h});
    colour(0x203A70);
    Native(kGraphics, "fillRect", g, {0, 0, w, 32});
    colour(0xFFFFFF);
    roots.slots[1] = vmkitNewStringUtf8("Hello from Moltra");
    Native(kGraphics, "drawString", g, {roots.slots[1], 8, 4, kTopLeft});
    roots.slots[1] = nullptr;
    const int32_t tile = w / 5;
    colour(0xD03020);
    Native(kGraphics, "fillRoundRect", g, {tile / 2, 48, tile, tile, 16, 16});
    colour(0x30A040);
    Native(kGraphics, "fillArc", g, {2 * tile, 48, tile, tile, 0, 360});
    colour(0x2050D0);
    Native(kGraphics, "fillTriangle", g,
           {3 * tile + tile / 2, 48 + tile, 4 * tile, 48, 4 * tile + tile / 2, 48 + tile});
    const int32_t top = 64 + tile;
    colour(0x203A70);
    Native(kGraphics, "drawRect", g, {8, top, w - 17, h - 9 - top});
    colour(0xE08020);
    for (int32_t i = 0; i <= 8; ++i)
        Native(kGraphics, "drawLine", g, {8, h - 9, w - 9, top + (h - 9 - top) * i / 8});
    DrawPictures(g, slots + 1, 16, top + 8);
    ZvScreenEndUpdate(1);
    demo::FreeGraphics(kTag, g);
    vmkitUnregisterRoots(&roots);
    return nullptr;
}

// Waits while the window has not copied the frame yet (it does at its next
// repaint tick).
bool FramePending()
{
    if (!GdiGfx_IsFramePending())
        return false;
    vmkitSleepCurrent(kFramePollMillis);
    return true;
}

}  // namespace

void DemoHello_Begin()
{
    TevLcduiClasses_declare();
    g_hello.keyPressed = 0;
    g_hello.step = Step::Draw;
}

void DemoHello_KeyPressed()
{
    g_hello.keyPressed = 1;
}

void DemoHello_Pointer(int32_t kind, int32_t x, int32_t y)
{
    // The Canvas takes the pen until the toolkit's screen replaces it; the
    // lift's position comes just before the lift and is its point too.
    if (g_hello.step == Step::ShowToolkitScreen || g_hello.step == Step::WaitForTheToolkitScreen)
        return;
    const char* what = kind == KM_POINTER_PRESSED    ? "pressed"
                       : kind == KM_POINTER_RELEASED ? "released"
                       : kind == KM_POINTER_DRAGGED  ? "dragged"
                                                     : nullptr;
    if (what)
        TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "%s: pointer %s %d,%d", demo::kHelloClass, what,
                         static_cast<int>(x), static_cast<int>(y));
}

int DemoHello_Step()
{
    switch (g_hello.step) {
    case Step::Draw:
        if (const char* reason = DrawScreen())
            return demo::Fail(kTag, demo::kHelloClass, reason);
        g_hello.step = Step::WaitForTheWindow;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheWindow:
        if (FramePending())
            return VMKIT_STEP_AGAIN;
        TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "%s", kDemoScreenShownTrace);
        g_hello.keyPressed = 0;
        g_hello.step = Step::WaitForAKey;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForAKey:
        // A key moves on to the toolkit's screen.
        if (!g_hello.keyPressed) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        g_hello.step = Step::ShowToolkitScreen;
        return VMKIT_STEP_AGAIN;
    case Step::ShowToolkitScreen:
        if (!DemoToolkitScreen_Show())
            return demo::Fail(kTag, demo::kHelloClass, "the toolkit screen cannot be shown");
        g_hello.step = Step::WaitForTheToolkitScreen;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheToolkitScreen:
        if (FramePending())
            return VMKIT_STEP_AGAIN;
        TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "%s", kDemoToolkitScreenShownTrace);
        return VMKIT_STEP_DONE;
    }
    return demo::Fail(kTag, demo::kHelloClass, "unknown step");
}
