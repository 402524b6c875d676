#include "demo/demo_world.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "gdi_gfx.h"
#include "lcdui_classes.h"
#include "m3g_classes.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"
#include "zv_system.h"

#include <cstring>
#include <initializer_list>
#include <vector>

const char kDemoWorldFrameShownTrace[] = "demo.World: frame shown";

namespace {

constexpr char kTag[] = "DemoWorld";
constexpr char kEngine[] = "javax/microedition/m3g/Engine";
constexpr char kObject3D[] = "javax/microedition/m3g/Object3D";
constexpr char kTransformable[] = "javax/microedition/m3g/Transformable";
constexpr char kGraphics3D[] = "javax/microedition/m3g/Graphics3D";
constexpr char kLoader[] = "javax/microedition/m3g/Loader";
// The peer classes whose handle fields the class initialisers hand over,
// in the order of the engine's handle-field slots.
constexpr const char* kSlotClasses[] = {kObject3D, kGraphics3D, kLoader, "javax/microedition/m3g/RayIntersection",
                                        "javax/microedition/m3g/Transform"};
constexpr int32_t kWorldKind = 22;
constexpr int32_t kMeshKind = 14;
constexpr int64_t kFrameMillis = 100;
constexpr int64_t kFramePollMillis = 20;
constexpr float kTiltDegrees = 30.0f;

enum class Step { Load, Frame, WaitForTheWindow, Pause };

struct WorldMidlet {
    Step step;
    int32_t frame;
    int32_t shown;
    int32_t graphics3d;
    int32_t world;
    int32_t mesh;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(WorldMidlet, g_world);

void Trace(const char* format, const char* text, int value = 0)
{
    TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, format, text, value);
}

using demo::IsHandle;

// Calls a native as the Java half would (arguments in declaration order);
// its int result, or -1 when it did not return (traced).
int32_t Native(const char* klass, const char* method, VmkitObject self, std::initializer_list<demo::Arg> args,
               const char* signature = nullptr)
{
    return demo::Int(kTag, klass, method, args, self, signature);
}

// A Java peer of the class for an engine handle.
VmkitObject Peer(const char* klass, int32_t handle)
{
    VmkitObject peer = vmkitNewObject(vmkitLoadClass(klass));
    if (peer)
        mxNativeMethod_setFieldByName(peer, "swerveHandle", "I", handle);
    return peer;
}

int32_t FloatWord(float value)
{
    int32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The world of the suite's JAR through the Loader natives: the world and
// its first mesh, which the frames turn. False when it cannot be loaded.
bool Load(VmkitObject* slots)
{
    M3gClasses_declare();
    for (int32_t slot = 0; slot < 5; ++slot)
        Native(kEngine, "cacheFID", nullptr,
               {reinterpret_cast<VmkitObject>(vmkitLoadClass(kSlotClasses[slot])), slot});
    const std::vector<uint8_t> file = demo::ReadSuiteEntry(demo::kWorldEntry);
    if (file.empty()) {
        Trace("demo.World: failed: no %s in the suite's JAR", demo::kWorldEntry);
        return false;
    }
    const int32_t loader = Native(kLoader, "create", nullptr, {});
    if (!IsHandle(loader)) {
        Trace("demo.World: failed: no loader for %s", demo::kWorldEntry);
        return false;
    }
    slots[0] = Peer(kLoader, loader);
    slots[1] = mxNativeMethod_newByteArray(file.data(), static_cast<int>(file.size()));
    const auto length = static_cast<int32_t>(file.size());
    if (!slots[0] || !slots[1] || Native(kLoader, "feed", slots[0], {slots[1], 0, length}) < 0) {
        Trace("demo.World: failed: %s not fed to the loader", demo::kWorldEntry);
        return false;
    }
    const int32_t count = Native(kLoader, "parse", slots[0], {1});
    for (int32_t i = 0; i < count; ++i) {
        const int32_t object = Native(kLoader, "getObject", slots[0], {i});
        const int32_t kind = IsHandle(object) ? Native(kEngine, "getPeerClass", nullptr, {object}) : 0;
        if (kind == kWorldKind && !g_world.world)
            g_world.world = object;
        else if (kind == kMeshKind && !g_world.mesh)
            g_world.mesh = object;
        else if (IsHandle(object))
            Native(kEngine, "releaseHandle", nullptr, {object});
    }
    // The loader's own references go; the world and mesh keep theirs.
    Native(kEngine, "releaseHandle", nullptr, {loader});
    if (!g_world.world) {
        Trace("demo.World: failed: no world in %s (%d objects)", demo::kWorldEntry, count);
        return false;
    }
    g_world.graphics3d = Native(kGraphics3D, "getInstance", nullptr, {});
    if (!IsHandle(g_world.graphics3d)) {
        Trace("demo.World: failed: no Graphics3D for %s", demo::kWorldEntry);
        return false;
    }
    Trace("demo.World: loaded %s", demo::kWorldEntry, count);
    return true;
}

// One frame into the Canvas: the mesh turned by the frame's angle, the
// world rendered through Graphics3D bound to the screen's Graphics. The
// reason when it could not be drawn, else null.
const char* Frame(VmkitObject* slots)
{
    int32_t w = 0;
    int32_t h = 0;
    if (!demo::ScreenSize(&w, &h))
        return "no screen to draw on";
    demo::StartGraphics(kTag);
    VmkitObject g = demo::NewScreenGraphics(kTag, &slots[0], w, h);
    if (!g)
        return "no graphics context";
    VmkitObject g3d = slots[1] = Peer(kGraphics3D, g_world.graphics3d);
    VmkitObject world = slots[2] = Peer(kObject3D, g_world.world);
    if (g_world.mesh) {
        // Tipped towards the camera and turned about its own upright axis,
        // the cube shows its top and one or two sides in every frame.
        slots[3] = Peer(kObject3D, g_world.mesh);
        const float angle = static_cast<float>((g_world.frame * 6) % 360);
        Native(kTransformable, "setOrientation", slots[3],
               {FloatWord(kTiltDegrees), FloatWord(1.0f), FloatWord(0.0f), FloatWord(0.0f)});
        Native(kTransformable, "postRotate", slots[3],
               {FloatWord(angle), FloatWord(0.0f), FloatWord(1.0f), FloatWord(0.0f)});
    }
    ZvScreenBeginUpdate();
    if (Native(kGraphics3D, "bindGraphics", g3d, {g, 0, 0, w, h}) != -1) {
        Native(kGraphics3D, "renderWorld", g3d, {world});
        Native(kGraphics3D, "releaseGraphics", g3d, {g});
    }
    ZvScreenEndUpdate(1);
    demo::FreeGraphics(kTag, g);
    ++g_world.frame;
    return nullptr;
}

}  // namespace

void DemoWorld_Begin()
{
    TevLcduiClasses_declare();
    g_world = WorldMidlet{};
}

int DemoWorld_Step()
{
    VmkitObject slots[4] = {};
    VmkitRootBlock roots{nullptr, 4, 4, slots};
    switch (g_world.step) {
    case Step::Load: {
        vmkitRegisterRoots(&roots);
        const bool loaded = Load(slots);
        vmkitUnregisterRoots(&roots);
        if (!loaded)
            return VMKIT_STEP_DONE;
        g_world.step = Step::Frame;
        return VMKIT_STEP_AGAIN;
    }
    case Step::Frame: {
        vmkitRegisterRoots(&roots);
        const char* failure = Frame(slots);
        vmkitUnregisterRoots(&roots);
        if (failure) {
            Trace("demo.World: failed: %s", failure);
            return VMKIT_STEP_DONE;
        }
        g_world.step = g_world.shown ? Step::Pause : Step::WaitForTheWindow;
        return VMKIT_STEP_AGAIN;
    }
    case Step::WaitForTheWindow:
        // The window copies the frame at its next repaint tick.
        if (GdiGfx_IsFramePending()) {
            vmkitSleepCurrent(kFramePollMillis);
            return VMKIT_STEP_AGAIN;
        }
        Trace("%s", kDemoWorldFrameShownTrace);
        g_world.shown = 1;
        g_world.step = Step::Frame;
        return VMKIT_STEP_AGAIN;
    case Step::Pause:
        vmkitSleepCurrent(kFrameMillis);
        g_world.step = Step::Frame;
        return VMKIT_STEP_AGAIN;
    }
    Trace("demo.World: failed: %s", "unknown step");
    return VMKIT_STEP_DONE;
}
