#include "demo/demo_scenario.h"
#include "demo/demo_bt.h"
#include "demo/demo_pim.h"

#include "demo/demo_echo.h"
#include "demo/demo_media.h"
#include "demo/demo_sms.h"
#include "demo/demo_toolkit_screen.h"
#include "demo/demo_world.h"

#include "gdi_gfx.h"
#include "host/vm_window.h"
#include "kams_jar.h"
#include "km_service.h"
#include "lcdui_classes.h"
#include "mx_env.h"
#include "mx_mem_stream.h"
#include "mx_native_method.h"
#include "ovms.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_system.h"
#include "zv_video.h"

#include <cstring>
#include <initializer_list>
#include <vector>

const char kDemoScreenShownTrace[] = "demo.Hello: screen shown";
const char kDemoSvgClass[] = "demo.Svg";
const char kDemoSvgShownTrace[] = "demo.Svg: picture shown";

namespace {

constexpr const char* kDemoClass = "demo.Hello";
constexpr int64_t kFramePollMillis = 20;

enum class Step {
    CheckClass,
    Draw,
    WaitForTheWindow,
    WaitForAKey,
    ShowToolkitScreen,
    WaitForTheToolkitScreen,
    Echo,
    World,
    DrawSvg,
    WaitForTheSvg,
    Bluetooth,
    Sms,
    Media
};

struct DemoMidlet {
    Step step;
    int32_t keyPressed;
    bool svgShown;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(DemoMidlet, g_midlet);

// Whether the running MIDlet is of that class.
bool RunningClass(const char* className)
{
    int suiteId = 0;
    int midletId = 0;
    GetRunningIds(&suiteId, &midletId);
    OVMS_MidletInfo info{};
    if (ovms_getMidletInfo(suiteId, midletId, &info) != 0)
        return false;
    return std::strncmp(info.className, className, sizeof info.className) == 0;
}

// One entry of the JAR, or empty.
std::vector<uint8_t> ReadJarEntry(const std::vector<uint8_t>& jar, const char* name)
{
    int status = 0;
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
            if (KamsJarReadEntry(env, handle, name, nameLength, entry.data(), size) != size)
                entry.clear();
        }
        KamsJarClose(env, handle);
    }
    mxEnvFinalize(env);
    return entry;
}

// The running suite's JAR, read whole.
std::vector<uint8_t> ReadSuiteJar()
{
    // Through the run's own JAR stream, as the kit reads classes and a
    // MIDlet its resources: the porting layer holds an installed suite's JAR
    // open without sharing for the whole run, so a second open of the file
    // fails.
    void* stream = mxResource_open("/app.jar");
    if (!stream)
        return {};
    const int size = mxResource_getSize(stream);
    std::vector<uint8_t> jar;
    if (size > 0 && size <= 0x100000 && mxResource_seek(stream, 0, 0) == 0) {
        jar.resize(static_cast<size_t>(size));
        int done = 0;
        while (done < size) {
            const int n = mxResource_read(stream, jar.data() + done, 1, size - done);
            if (n <= 0)
                break;
            done += n;
        }
        if (done != size)
            jar.clear();
    }
    mxMemStream_close(stream);
    return jar;
}

constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";
constexpr char kImage[] = "javax/microedition/lcdui/Image";
constexpr char kFont[] = "javax/microedition/lcdui/Font";
constexpr int kTopLeft = 16 | 4;

// Calls a native as the Java half would: object parameters first, then
// the ints. The int result, or -1 when it threw (traced).
int Native(const char* klass, const char* method, VmkitObject self, std::initializer_list<int> ints,
           std::initializer_list<VmkitObject> objects = {}, const char* signature = nullptr)
{
    std::vector<uintptr_t> slots;
    for (VmkitObject object : objects)
        slots.push_back(reinterpret_cast<uintptr_t>(object));
    for (int value : ints)
        slots.push_back(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
    const VmkitCall call{klass, method, signature, self, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    if (vmkitInvoke(&call, &result) != VMKIT_CALL_RETURNED) {
        TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s.%s failed", klass, method);
        return -1;
    }
    return result.intValue;
}

void SetInt(VmkitObject object, const char* field, int value)
{
    mxNativeMethod_setFieldByName(object, field, "I", value);
}

using demo::IsHandle;
using demo::Word;

// A MIDlet that cannot go on says why in its failure line (what the tests
// and the main job wait for besides its "shown" line) and ends.
int Fail(const char* midlet, const char* reason)
{
    TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s: failed: %s", midlet, reason);
    return VMKIT_STEP_DONE;
}

// The suite's two pictures, made by the Image natives from the JAR's bytes
// and drawn side by side at (x, y) by the Graphics natives.
void DrawPictures(VmkitObject graphics, VmkitObject* roots, int32_t x, int32_t y)
{
    const std::vector<uint8_t> jar = ReadSuiteJar();
    for (const char* name : {"demo/disc.png", "demo/photo.jpg"}) {
        const std::vector<uint8_t> data = ReadJarEntry(jar, name);
        roots[0] = data.empty() ? nullptr : mxNativeMethod_newByteArray(data.data(), static_cast<int>(data.size()));
        const int image = roots[0] ? Native(kImage, "createImageFromData", nullptr,
                                            {0, static_cast<int>(data.size())}, {roots[0]})
                                   : -1;
        roots[1] = IsHandle(image) ? vmkitNewObject(vmkitLoadClass(kImage)) : nullptr;
        if (!roots[1]) {
            TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "picture %s not drawn (%d)", name,
                             image);
            continue;
        }
        const int width = Native(kImage, "getImageWidth", nullptr, {image, 0});
        SetInt(roots[1], "_nId", image);
        SetInt(roots[1], "_nWidth", width);
        SetInt(roots[1], "_nHeight", Native(kImage, "getImageHeight", nullptr, {image, 0}));
        Native(kGraphics, "drawImage", graphics, {x, y, kTopLeft}, {roots[1]});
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
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    if (video.screenSurface == 0 || video.screenSurface == -1)
        return "no screen to draw on";
    const int32_t w = ZvSurfaceGetWidth(video.screenSurface);
    const int32_t h = ZvSurfaceGetHeight(video.screenSurface);
    VmkitObject slots[3] = {};
    VmkitRootBlock roots{nullptr, 3, 3, slots};
    vmkitRegisterRoots(&roots);
    for (const char* klass : {kGraphics, kImage, kFont})
        vmkitLoadClass(klass);
    Native(kGraphics, "initFieldIds", nullptr, {});
    Native(kFont, "initFieldIds", nullptr, {});
    Native(kImage, "initClass", nullptr, {});
    VmkitObject g = slots[0] = vmkitNewObject(vmkitLoadClass(kGraphics));
    const int context = g ? Native(kGraphics, "createContext", nullptr, {0}) : -1;
    if (!IsHandle(context)) {
        vmkitUnregisterRoots(&roots);
        return "no graphics context";
    }
    SetInt(g, "_nId", context);
    SetInt(g, "WIDTH", w);
    SetInt(g, "HEIGHT", h);
    Native(kGraphics, "reset", g, {w, h, Native(kFont, "getNativeFontBySpecifier", nullptr, {0})});
    auto colour = [&](int rgb) { Native(kGraphics, "setColor", g, {rgb}, {}, "(I)V"); };

    ZvScreenBeginUpdate();
    colour(0xFFFFFF);
    Native(kGraphics, "fillRect", g, {0, 0, w, h});
    colour(0x203A70);
    Native(kGraphics, "fillRect", g, {0, 0, w, 32});
    colour(0xFFFFFF);
    roots.slots[1] = vmkitNewStringUtf8("Hello from Moltra");
    Native(kGraphics, "drawString", g, {8, 4, kTopLeft}, {roots.slots[1]});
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
    Native(kGraphics, "finalize", g, {});
    vmkitUnregisterRoots(&roots);
    return nullptr;
}

// One vector-graphics native called as the binding's Java half calls it:
// the arguments in their order. The int result, or -1 when it threw.
int SvgNative(const char* klass, const char* method, std::initializer_list<uintptr_t> args)
{
    std::vector<uintptr_t> slots(args);
    const VmkitCall call{klass, method, nullptr, nullptr, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    if (vmkitInvoke(&call, &result) != VMKIT_CALL_RETURNED) {
        TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s.%s failed", klass, method);
        return -1;
    }
    return result.intValue;
}

constexpr char kSvgContext[] = "fi/hybrid/commons/HGContext";
constexpr char kSvgImage[] = "fi/hybrid/m2g/SVGImageImpl";
constexpr char kSvgDocument[] = "fi/hybrid/m2g/DocumentImpl";
constexpr char kSvgElement[] = "fi/hybrid/m2g/SVGElementImpl";
constexpr char kSvgSurface[] = "fi/hybrid/commons/surface/Surface";
constexpr char kSvgScalable[] = "fi/hybrid/m2g/ScalableGraphicsImpl";
constexpr char kSvgProxy[] = "fi/hybrid/commons/NativeProxy";

// demo.Svg's Canvas: the suite's SVG document, loaded through the stream
// natives, its middle rectangle turned green through the DOM natives and
// rendered over the whole screen. False when a step failed (traced).
bool DrawSvgScreen()
{
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    if (video.screenSurface == 0 || video.screenSurface == -1) {
        Fail(kDemoSvgClass, "no screen to draw on");
        return false;
    }
    const int32_t w = ZvSurfaceGetWidth(video.screenSurface);
    const int32_t h = ZvSurfaceGetHeight(video.screenSurface);
    const std::vector<uint8_t> document = ReadJarEntry(ReadSuiteJar(), kDemoSvgEntry);
    if (document.empty()) {
        TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s: failed: %s not in the suite",
                         kDemoSvgClass, kDemoSvgEntry);
        return false;
    }
    VmkitObject slots[4] = {};
    VmkitRootBlock roots{nullptr, 4, 4, slots};
    vmkitRegisterRoots(&roots);
    // The Graphics natives resolve Image's fields with their own (drawImage
    // reads them); without the class they resolve nothing and no Graphics
    // call, finalize included, takes effect.
    for (const char* klass : {kGraphics, kImage, kFont})
        vmkitLoadClass(klass);
    Native(kGraphics, "initFieldIds", nullptr, {});
    Native(kFont, "initFieldIds", nullptr, {});
    VmkitObject g = slots[0] = vmkitNewObject(vmkitLoadClass(kGraphics));
    const int graphicsContext = g ? Native(kGraphics, "createContext", nullptr, {0}) : -1;
    const int context = IsHandle(graphicsContext) ? SvgNative(kSvgContext, "create", {}) : -1;
    bool shown = false;
    if (!IsHandle(context))
        Fail(kDemoSvgClass, IsHandle(graphicsContext) ? "no vector-graphics context" : "no graphics context");
    if (IsHandle(context)) {
        SetInt(g, "_nId", graphicsContext);
        SetInt(g, "WIDTH", w);
        SetInt(g, "HEIGHT", h);
        Native(kGraphics, "reset", g, {w, h, Native(kFont, "getNativeFontBySpecifier", nullptr, {0})});
        const int image = SvgNative(kSvgImage, "create", {Word(context)});
        slots[1] = vmkitNewStringUtf8(kDemoSvgEntry);
        SvgNative(kSvgImage, "openStream", {Word(image), Word(slots[1])});
        slots[1] = mxNativeMethod_newByteArray(document.data(), static_cast<int>(document.size()));
        const int size = static_cast<int>(document.size());
        bool loaded = SvgNative(kSvgImage, "feedStreamData",
                                {Word(image), Word(1), Word(slots[1]), Word(0), Word(size)}) == size;
        if (loaded)
            SvgNative(kSvgImage, "feedStreamEnd", {Word(image), Word(1)});
        loaded = loaded && SvgNative(kSvgContext, "getExceptionType", {Word(context)}) == 0;
        SvgNative(kSvgImage, "closeStream", {Word(image), Word(1)});
        // The document is drawn over the whole screen, its view box scaled
        // to fit.
        SvgNative(kSvgImage, "setViewportWidth", {Word(image), Word(w)});
        SvgNative(kSvgImage, "setViewportHeight", {Word(image), Word(h)});
        slots[1] = vmkitNewStringUtf8("middle");
        const int middle = loaded ? SvgNative(kSvgDocument, "getElementById", {Word(image), Word(slots[1])}) : 0;
        slots[1] = vmkitNewStringUtf8("fill");
        const bool changed = IsHandle(middle) && SvgNative(kSvgElement, "setRGBColorTrait",
                                                           {Word(middle), Word(slots[1]), Word(0x30A040)}) == 1;
        const int surface = SvgNative(kSvgSurface, "create", {Word(context)});
        const int scalable = SvgNative(kSvgScalable, "create", {Word(context)});
        if (changed && SvgNative(kSvgSurface, "initAsGraphics",
                                 {Word(surface), Word(g), Word(static_cast<VmkitObject>(nullptr))}) == 1) {
            SvgNative(kSvgScalable, "setBackgroundColor", {Word(scalable), Word(0xFFFFFF)});
            slots[2] = vmkitNewArray(VMKIT_ARRAY_OBJECT, 3);
            const int32_t surfaceWord = surface;
            slots[3] = mxNativeMethod_newIntArray(&surfaceWord, 1);
            mxNativeMethod_setObjectArrayElement(slots[2], 0, slots[3]);
            mxNativeMethod_setObjectArrayElement(slots[2], 1, g);
            ZvScreenBeginUpdate();
            SvgNative(kSvgScalable, "render", {Word(scalable), Word(image), Word(slots[2])});
            ZvScreenEndUpdate(1);
            shown = SvgNative(kSvgContext, "getExceptionType", {Word(context)}) == 0;
        }
        if (!shown)
            TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s: failed: %s not drawn",
                             kDemoSvgClass, kDemoSvgEntry);
        for (int handle : {scalable, surface, middle, image, context}) {
            if (IsHandle(handle))
                SvgNative(kSvgProxy, "doFinalize", {Word(handle)});
        }
    }
    if (IsHandle(graphicsContext))
        Native(kGraphics, "finalize", g, {});
    vmkitUnregisterRoots(&roots);
    return shown;
}

int32_t MidletMain(void*)
{
    switch (g_midlet.step) {
    case Step::CheckClass:
        if (RunningClass(kDemoPimClass))
            return DemoPim_Step();
        if (RunningClass(kDemoBtServerClass) || RunningClass(kDemoBtClientClass)) {
            DemoBt_Begin(RunningClass(kDemoBtServerClass));
            g_midlet.step = Step::Bluetooth;
            return VMKIT_STEP_AGAIN;
        }
        if (RunningClass(kDemoEchoClass)) {
            DemoEcho_Begin();
            g_midlet.step = Step::Echo;
            return VMKIT_STEP_AGAIN;
        }
        if (RunningClass(kDemoSmsSendClass) || RunningClass(kDemoSmsPushClass)) {
            DemoSms_Begin(RunningClass(kDemoSmsSendClass));
            g_midlet.step = Step::Sms;
            return VMKIT_STEP_AGAIN;
        }
        if (RunningClass(kDemoMediaClass)) {
            DemoMedia_Begin();
            g_midlet.step = Step::Media;
            return VMKIT_STEP_AGAIN;
        }
        if (RunningClass(kDemoWorldClass)) {
            TevLcduiClasses_declare();
            DemoWorld_Begin();
            g_midlet.step = Step::World;
            return VMKIT_STEP_AGAIN;
        }
        if (RunningClass(kDemoSvgClass)) {
            TevLcduiClasses_declare();
            g_midlet.step = Step::DrawSvg;
            return VMKIT_STEP_AGAIN;
        }
        if (!RunningClass(kDemoClass))
            return Fail("demo", "the running MIDlet's class has no scenario");
        TevLcduiClasses_declare();
        g_midlet.step = Step::Draw;
        return VMKIT_STEP_AGAIN;
    case Step::Draw:
        if (const char* reason = DrawScreen())
            return Fail(kDemoClass, reason);
        g_midlet.step = Step::WaitForTheWindow;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheWindow:
        // The window copies the frame at its next repaint tick.
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        TraceLog_PrintfA(TRACE_INFO, "DemoScenario", __LINE__, false, true, "%s", kDemoScreenShownTrace);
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
            return Fail(kDemoClass, "the toolkit screen cannot be shown");
        g_midlet.step = Step::WaitForTheToolkitScreen;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheToolkitScreen:
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        TraceLog_PrintfA(TRACE_INFO, "DemoScenario", __LINE__, false, true, "%s", kDemoToolkitScreenShownTrace);
        return VMKIT_STEP_DONE;
    case Step::Echo: return DemoEcho_Step();
    case Step::Bluetooth: return DemoBt_Step();
    case Step::World: return DemoWorld_Step();
    case Step::Sms: return DemoSms_Step();
    case Step::Media: return DemoMedia_Step();
    case Step::DrawSvg:
        if (!DrawSvgScreen())
            return VMKIT_STEP_DONE;
        g_midlet.step = Step::WaitForTheSvg;
        return VMKIT_STEP_AGAIN;
    case Step::WaitForTheSvg:
        // Shown once the window copied the frame; the MIDlet then stays
        // until it is stopped.
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        if (!g_midlet.svgShown)
            TraceLog_PrintfA(TRACE_INFO, "DemoScenario", __LINE__, false, true, "%s", kDemoSvgShownTrace);
        g_midlet.svgShown = true;
        vmkitSleepCurrent(kFramePollMillis);
        return VMKIT_STEP_AGAIN;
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

DemoEventWait DemoScenario_NextEvent(int32_t waitId, VmkitObject buffer)
{
    constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
    const auto id = static_cast<uintptr_t>(static_cast<uint32_t>(waitId));
    for (;;) {
        VmkitCallResult taken{};
        const uintptr_t taking[] = {id, reinterpret_cast<uintptr_t>(buffer)};
        const VmkitCall get{kEventThread, "getNextEvent", nullptr, nullptr, taking, 2};
        if (vmkitInvoke(&get, &taken) != VMKIT_CALL_RETURNED)
            return DemoEventWait::Failed;
        if (taken.intValue >= 3)
            return DemoEventWait::Event;
        const uintptr_t waiting[] = {id};
        const VmkitCall wait{kEventThread, "waitNextEvent", nullptr, nullptr, waiting, 1};
        VmkitCallResult waited{};
        if (vmkitInvoke(&wait, &waited) == VMKIT_CALL_BLOCKED)
            return DemoEventWait::Waiting;
    }
}

std::vector<uint8_t> DemoScenario_ReadSuiteEntry(const char* name)
{
    return ReadJarEntry(ReadSuiteJar(), name);
}

void DemoScenario_Install()
{
    VmkitScenario scenario{};
    scenario.midletMain = MidletMain;
    scenario.uiEvent = UiEvent;
    vmkitSetScenario(&scenario);
}
