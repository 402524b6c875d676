/*
 * Shows one SVG picture from the demo suite on the screen through the vector-graphics natives. The
 * first step loads the document, recolours one element and renders it, all within a single call
 * whose Java objects and native handles are released before it returns. Later steps poll until the
 * window has taken the frame, trace that the picture is shown once, and then keep the MIDlet alive
 * by sleeping. If the drawing fails, the thread ends at its first step.
 */
#include "demo/demo_svg.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "gdi_gfx.h"
#include "lcdui_classes.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_system.h"

#include <initializer_list>
#include <vector>

const char kDemoSvgShownTrace[] = "demo.Svg: picture shown";

namespace {

constexpr char kTag[] = "DemoScenario";
constexpr int64_t kFramePollMillis = 20;

enum class Step { Draw, WaitForTheWindow };

// Only these two values outlive a step; the handles and objects of the drawing do not.
struct SvgMidlet {
    Step step;
    bool shown;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(SvgMidlet, g_svg);

constexpr char kSvgContext[] = "fi/hybrid/commons/HGContext";
constexpr char kSvgImage[] = "fi/hybrid/m2g/SVGImageImpl";
constexpr char kSvgDocument[] = "fi/hybrid/m2g/DocumentImpl";
constexpr char kSvgElement[] = "fi/hybrid/m2g/SVGElementImpl";
constexpr char kSvgSurface[] = "fi/hybrid/commons/surface/Surface";
constexpr char kSvgScalable[] = "fi/hybrid/m2g/ScalableGraphicsImpl";
constexpr char kSvgProxy[] = "fi/hybrid/commons/NativeProxy";

using demo::IsHandle;

// A vector-graphics native called as its Java half calls it: the arguments
// in their order. The int result, or -1 when it threw (traced).
int SvgNative(const char* klass, const char* method, std::initializer_list<demo::Arg> args)
{
    return demo::Int(kTag, klass, method, args);
}

// demo.Svg's Canvas: the suite's SVG document, loaded through the stream
// natives, its middle rectangle turned green through the DOM natives and
// rendered over the whole screen. False when a step failed (traced).
bool DrawSvgScreen()
{
    int32_t w = 0;
    int32_t h = 0;
    if (!demo::ScreenSize(&w, &h)) {
        demo::Fail(kTag, demo::kSvgClass, "no screen to draw on");
        return false;
    }
    // The screen size and the document are fetched before the roots are registered, so the early
    // returns have nothing to undo.
    const std::vector<uint8_t> document = demo::ReadSuiteEntry(demo::kSvgEntry);
    if (document.empty()) {
        TraceLog_PrintfA(TRACE_ERROR, kTag, __LINE__, false, true, "%s: failed: %s not in the suite",
                         demo::kSvgClass, demo::kSvgEntry);
        return false;
    }
    // The root block refers to this array on the stack, so from here on each path must reach the
    // unregistering at the end. Slot 0 is for the graphics object, slot 1 for one short-lived
    // argument after another, slots 2 and 3 for the render target.
    VmkitObject slots[4] = {};
    VmkitRootBlock roots{nullptr, 4, 4, slots};
    vmkitRegisterRoots(&roots);
    demo::StartGraphics(kTag);
    VmkitObject g = demo::NewScreenGraphics(kTag, &slots[0], w, h);
    // Without a graphics object no context is created, and -1 takes the failure path below.
    const int context = g ? SvgNative(kSvgContext, "create", {}) : -1;
    bool shown = false;
    if (!IsHandle(context))
        demo::Fail(kTag, demo::kSvgClass, g ? "no vector-graphics context" : "no graphics context");
    if (IsHandle(context)) {
        const int image = SvgNative(kSvgImage, "create", {context});
        slots[1] = vmkitNewStringUtf8(demo::kSvgEntry);
        SvgNative(kSvgImage, "openStream", {image, slots[1]});
        slots[1] = mxNativeMethod_newByteArray(document.data(), static_cast<int>(document.size()));
        const int size = static_cast<int>(document.size());
        // Loading counts as successful only if the native took all the bytes in this one call and
        // the context then reports no exception. The stream is closed in either case.
        bool loaded = SvgNative(kSvgImage, "feedStreamData", {image, 1, slots[1], 0, size}) == size;
        if (loaded)
            SvgNative(kSvgImage, "feedStreamEnd", {image, 1});
        loaded = loaded && SvgNative(kSvgContext, "getExceptionType", {context}) == 0;
        SvgNative(kSvgImage, "closeStream", {image, 1});
        // The document is drawn over the whole screen, its view box scaled
        // to fit.
        SvgNative(kSvgImage, "setViewportWidth", {image, w});
        SvgNative(kSvgImage, "setViewportHeight", {image, h});
        slots[1] = vmkitNewStringUtf8("middle");
        // The element is looked up only in a loaded document. A failed load or a missing element
        // leaves changed false, which skips the rendering and ends in the "not drawn" trace.
        const int middle = loaded ? SvgNative(kSvgDocument, "getElementById", {image, slots[1]}) : 0;
        slots[1] = vmkitNewStringUtf8("fill");
        const bool changed = IsHandle(middle) &&
                             SvgNative(kSvgElement, "setRGBColorTrait", {middle, slots[1], 0x30A040}) == 1;
        const int surface = SvgNative(kSvgSurface, "create", {context});
        const int scalable = SvgNative(kSvgScalable, "create", {context});
        if (changed &&
            SvgNative(kSvgSurface, "initAsGraphics", {surface, g, static_cast<VmkitObject>(nullptr)}) == 1) {
            SvgNative(kSvgScalable, "setBackgroundColor", {scalable, 0xFFFFFF});
            // The render native gets its target as an object array: element 0 is an int array with
            // the surface's handle, element 1 the graphics object. Both arrays are rooted, since
            // the second is allocated while the first is already in use.
            slots[2] = vmkitNewArray(VMKIT_ARRAY_OBJECT, 3);
            const int32_t surfaceWord = surface;
            slots[3] = mxNativeMethod_newIntArray(&surfaceWord, 1);
            mxNativeMethod_setObjectArrayElement(slots[2], 0, slots[3]);
            mxNativeMethod_setObjectArrayElement(slots[2], 1, g);
            // The rendering is bracketed as one screen update. Its success is judged by the
            // context's exception state, not by the result of the call.
            ZvScreenBeginUpdate();
            SvgNative(kSvgScalable, "render", {scalable, image, slots[2]});
            ZvScreenEndUpdate(1);
            shown = SvgNative(kSvgContext, "getExceptionType", {context}) == 0;
        }
        if (!shown)
            TraceLog_PrintfA(TRACE_ERROR, kTag, __LINE__, false, true, "%s: failed: %s not drawn", demo::kSvgClass,
                             demo::kSvgEntry);
        // The context was created first and the surface, the scalable graphics and the image were
        // created from it, so it goes last. Handles that were never obtained are skipped, which
        // lets this loop serve the failure paths too.
        for (int handle : {scalable, surface, middle, image, context}) {
            if (IsHandle(handle))
                SvgNative(kSvgProxy, "doFinalize", {handle});
        }
    }
    // The graphics object is freed while its slot is still a registered root.
    if (g)
        demo::FreeGraphics(kTag, g);
    vmkitUnregisterRoots(&roots);
    return shown;
}

}  // namespace

void DemoSvg_Begin()
{
    // The LCDUI classes are declared here, ahead of the first step, which creates the screen
    // graphics.
    TevLcduiClasses_declare();
    g_svg.step = Step::Draw;
}

int DemoSvg_Step()
{
    switch (g_svg.step) {
    case Step::Draw:
        // The failure has been traced already, so the thread just ends.
        if (!DrawSvgScreen())
            return VMKIT_STEP_DONE;
        g_svg.step = Step::WaitForTheWindow;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheWindow:
        // Shown once the window copied the frame; the MIDlet then stays
        // until it is stopped.
        if (GdiGfx_IsFramePending()) {
            // The sleep keeps the poll from spinning: the window is asked at most about 50 times a
            // second.
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        // This step repeats until the MIDlet is stopped; the flag keeps the trace to one line per
        // run.
        if (!g_svg.shown)
            TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "%s", kDemoSvgShownTrace);
        g_svg.shown = true;
        vmkitSleepCurrent(kFramePollMillis);
        return VMKIT_STEP_AGAIN;
    }
    // Reached only if the step holds a value outside the enum, as both enumerators return within
    // the switch.
    return demo::Fail(kTag, demo::kSvgClass, "unknown step");
}
