/*
 * Binds the natives of javax/microedition/m3g/Graphics3D to the engine: arguments are popped,
 * peers become engine handles, an engine operation runs and a failure is recorded as a Java
 * exception. The natives that clear, render or set the viewport go through SyncTarget first, which
 * reads the peer's bound Graphics again and hands the engine its present pixel memory; if that
 * fails they return without making their own engine call. SWV_GetGraphicsSurface does the lookup
 * for SyncTarget and BindGraphics alike. The field ids in g_fields are the state shared between
 * calls, resolved once and then reused.
 */
#include "m3g_graphics3d_natives.h"

#include "m3g_glue.h"
#include "mx_native_method.h"
#include "mx_sections.h"
#include "zv_graphics.h"

#include <vmkit/standin.h>

namespace {

constexpr const char kGraphics3D[] = "javax/microedition/m3g/Graphics3D";
constexpr const char kNoContext[] = "Can't get graphics context.";

// Field ids resolved on first use; -1 until then (0 is a real id).
struct PeerFields {
    // This code only reads boundTarget and isGraphics and never stores to them. Both ids are
    // resolved together in SyncTarget, while graphicsId waits for the first non-null Graphics.
    int32_t boundTarget;
    int32_t isGraphics;
    int32_t graphicsId;  // _nId of lcdui Graphics
};
// The explicit -1 values matter: with zeroed storage the first lookup would be skipped and field
// id 0 read instead.
MX_VMDATA(PeerFields, g_fields) = {-1, -1, -1};

// Graphics3D declares its own swerveHandle, so its peers need their own slot. A null peer gives
// handle 0.
M3gHandle Self(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_GRAPHICS3D);
}

// Gives the engine the bound Graphics' current surface: its pixel memory
// may move between calls, and a display change may give it another size,
// which the engine takes as a rebind rather than drawing the old size into
// the new memory. False (with the exception pending) when the Graphics has
// lost its context: the caller then leaves the engine alone, which still
// holds the old surface.
bool SyncTarget(VmkitObject peer)
{
    // Nothing to refresh for a null peer. True lets the caller go on, and the engine then gets
    // handle 0 from Self.
    if (!peer)
        return true;
    VmkitClass klass = vmkitObjectClass(peer);
    // One test stands for both ids, because they are only ever set as a pair here.
    if (g_fields.isGraphics == -1) {
        g_fields.boundTarget = mxNativeMethod_getFieldId("boundTarget", "Ljava/lang/Object;", klass);
        g_fields.isGraphics = mxNativeMethod_getFieldId("isGraphics", "Z", klass);
    }
    // With any other target the engine keeps what it has, and boundTarget is not even read.
    if (!mxNativeMethod_getByteField(g_fields.isGraphics, peer))
        return true;
    // A reference field is one word, read through the field's id.
    auto target = reinterpret_cast<VmkitObject>(
        static_cast<uintptr_t>(static_cast<uint32_t>(mxNativeMethod_getIntField(g_fields.boundTarget, peer))));
    // The cast through uint32_t above stops a reference with its top bit set from being
    // sign-extended on a 64-bit host: 0x80001000 stays 0x80001000.
    M3gSurface surface{};
    // A null target ends here as well, since the lookup treats it as a Graphics without a context.
    if (!SWV_GetGraphicsSurface(target, &surface))
        return false;
    // Size, row length and memory go over together, so the engine never pairs a new pointer with
    // an old size. Whichever step fails, false means an exception is already pending and the
    // caller has nothing to throw.
    if (!m3gGraphics3D_setSurface(Self(peer), surface.width, surface.height, surface.rowBytes, surface.pixels)) {
        SWV_ThrowEngineError();
        return false;
    }
    return true;
}

void Finalize()
{
    SWV_FinalizePeer(M3G_SLOT_GRAPHICS3D);
}

void GetDepthRangeNear()
{
    SWV_CallIntGetter(m3gGraphics3D_getDepthRangeNear, M3G_SLOT_GRAPHICS3D);
}

void GetDepthRangeFar()
{
    SWV_CallIntGetter(m3gGraphics3D_getDepthRangeFar, M3G_SLOT_GRAPHICS3D);
}

void IsDepthBufferEnabled()
{
    SWV_CallBoolGetter(m3gGraphics3D_isDepthBufferEnabled, M3G_SLOT_GRAPHICS3D);
}

// The out-word starts at zero and an engine failure is not thrown, so Java sees no exception from
// this getter.
void GetHints()
{
    SWV_CallIntGetter(m3gGraphics3D_getHints, M3G_SLOT_GRAPHICS3D);
}

void GetLightCount()
{
    SWV_CallIntGetter(m3gGraphics3D_getLightCount, M3G_SLOT_GRAPHICS3D);
}

// () -> int, static
void GetInstance()
{
    SWV_CallCreate(m3gGraphics3D_getInstance);
}

// (int index) -> int, static
void GetProperty()
{
    const int32_t index = vmkitPopInt();
    // An int must be pushed even when the engine refuses the index; it is 0 then unless the engine
    // wrote something, with the exception pending.
    int32_t value = 0;
    if (!m3gGraphics3D_getProperty(index, &value))
        SWV_ThrowEngineError();
    vmkitReturnInt(value);
}

// this, Image2D
void BindImage()
{
    VmkitObject* handles = vmkitStartHandles(2);
    // Handle slots follow the Java argument order with `this` at 0, while the pops run backwards.
    // Swapping the two pops would pass the image off as the Graphics3D.
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // SyncTarget is not needed, as the old target is being replaced. A null image goes to the
    // engine as handle 0.
    if (!m3gGraphics3D_bindImage(Self(handles[0]), SWV_GetHandle(handles[1], M3G_SLOT_OBJECT3D)))
        SWV_ThrowEngineError();
}

// this, boolean depthBuffer, int hints
void SetDepthAndHints()
{
    const int32_t hints = vmkitPopInt();
    // Any nonzero word counts as true, and the engine is handed exactly 0 or 1.
    const int32_t depthBuffer = vmkitPopInt() != 0 ? 1 : 0;
    if (!m3gGraphics3D_setDepthAndHints(Self(vmkitPopObject()), depthBuffer, hints))
        SWV_ThrowEngineError();
}

// this, Graphics, int x, int y, int width, int height
void BindGraphics()
{
    VmkitObject* handles = vmkitStartHandles(2);
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    M3gSurface surface{};
    // The surface comes from the argument, not from the peer's fields as in SyncTarget. Without a
    // context the engine is not called, so its earlier target stays.
    if (!SWV_GetGraphicsSurface(handles[1], &surface))
        return;
    // The whole surface and the requested rectangle go over separately. The rectangle is not
    // checked here; the engine judges it.
    if (!m3gGraphics3D_bindSurface(Self(handles[0]), surface.width, surface.height, surface.rowBytes,
                                   surface.pixels, x, y, width, height))
        SWV_ThrowEngineError();
}

// this, Object target: the engine keeps its target until the next bind.
void ReleaseGraphics()
{
    VmkitObject* handles = vmkitStartHandles(2);
    // Popped only because it lies above `this`; SyncTarget finds the target through the peer's own
    // fields.
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The result can be dropped because nothing follows. A lost context still leaves its exception
    // pending.
    SyncTarget(handles[0]);
}

// this, int x, int y, int width, int height
void SetViewport()
{
    VmkitObject* handles = vmkitStartHandles(1);
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    handles[0] = vmkitPopObject();
    // The surface goes first, so the engine knows the target's present size before it takes the
    // viewport.
    if (!SyncTarget(handles[0]))
        return;
    if (!m3gGraphics3D_setViewport(Self(handles[0]), x, y, width, height))
        SWV_ThrowEngineError();
}

// this, float near, float far
void SetDepthRange()
{
    // Far is the last argument and so comes off first. Both arrive as int words holding float
    // bits: 0x3F000000 becomes 0.5.
    const float farValue = SWV_BitsFloat(vmkitPopInt());
    const float nearValue = SWV_BitsFloat(vmkitPopInt());
    if (!m3gGraphics3D_setDepthRange(Self(vmkitPopObject()), nearValue, farValue))
        SWV_ThrowEngineError();
}

// this, Background (null: the default)
void Clear()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Clearing writes pixels, so it must not run on an old pointer after the context's memory has
    // moved.
    if (!SyncTarget(handles[0]))
        return;
    if (!m3gGraphics3D_clear(Self(handles[0]), SWV_GetHandle(handles[1], M3G_SLOT_OBJECT3D)))
        SWV_ThrowEngineError();
}

// this, World
void RenderWorld()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The same rule as in Clear: no drawing until the engine holds the current memory.
    if (!SyncTarget(handles[0]))
        return;
    if (!m3gGraphics3D_renderWorld(Self(handles[0]), SWV_GetHandle(handles[1], M3G_SLOT_OBJECT3D)))
        SWV_ThrowEngineError();
}

// Serves the peers whose handle field is declared in Object3D, such as Node, VertexBuffer,
// Appearance, Camera and Light.
M3gHandle Object3DOf(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_OBJECT3D);
}

// Transform is not an Object3D and has its own handle field; reading it through the Object3D slot
// would use another class's field id. A null Transform gives 0.
M3gHandle TransformOf(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_TRANSFORM);
}

// this, Node, Transform
void RenderNode()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    if (!SyncTarget(handles[0]))
        return;
    if (!m3gGraphics3D_renderNode(Self(handles[0]), Object3DOf(handles[1]), TransformOf(handles[2])))
        SWV_ThrowEngineError();
}

// this, VertexBuffer, IndexBuffer, Appearance, Transform, int scope
void RenderImmediate()
{
    VmkitObject* handles = vmkitStartHandles(5);
    // The scope is the last argument, so it must come off before the five references.
    const int32_t scope = vmkitPopInt();
    handles[4] = vmkitPopObject();
    handles[3] = vmkitPopObject();
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    if (!SyncTarget(handles[0]))
        return;
    if (!m3gGraphics3D_renderImmediate(Self(handles[0]), Object3DOf(handles[1]), Object3DOf(handles[2]),
                                       Object3DOf(handles[3]), TransformOf(handles[4]), scope))
        SWV_ThrowEngineError();
}

// this, Transform -> int: the camera (one reference added).
void GetCamera()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Stays 0 unless the engine fills it in, so a failed call does not return an indeterminate
    // handle.
    M3gHandle camera = 0;
    if (!m3gGraphics3D_getCamera(Self(handles[0]), TransformOf(handles[1]), &camera))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(camera));
}

// this, Camera, Transform
void SetCamera()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    if (!m3gGraphics3D_setCamera(Self(handles[0]), Object3DOf(handles[1]), TransformOf(handles[2])))
        SWV_ThrowEngineError();
}

// this, int index, Light, Transform
void SetLight()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    // The index stands between `this` and the Light in the Java signature and has to be popped
    // between them. Moved elsewhere, this line would take a reference for a number.
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    if (!m3gGraphics3D_setLight(Self(handles[0]), index, Object3DOf(handles[1]), TransformOf(handles[2])))
        SWV_ThrowEngineError();
}

// this, int index, Transform -> int
void GetLight()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    M3gHandle light = 0;
    if (!m3gGraphics3D_getLight(Self(handles[0]), index, TransformOf(handles[1]), &light))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(light));
}

// this, Light, Transform -> int: the new index.
void AddLight()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // 0 is also the index of a first light, so after a failure only the pending exception tells
    // the two apart.
    int32_t index = 0;
    if (!m3gGraphics3D_addLight(Self(handles[0]), Object3DOf(handles[1]), TransformOf(handles[2]), &index))
        SWV_ThrowEngineError();
    vmkitReturnInt(index);
}

void ResetLights()
{
    SWV_CallVoidOrThrow(m3gGraphics3D_resetLights, M3G_SLOT_GRAPHICS3D);
}

// Class and method names must match the Java side exactly. The row count is computed from the
// array, so a new native needs only its function and a row.
constexpr MxNativeEntry kNatives[] = {
    {kGraphics3D, "finalize", nullptr, Finalize},
    {kGraphics3D, "getDepthRangeNear", nullptr, GetDepthRangeNear},
    {kGraphics3D, "getDepthRangeFar", nullptr, GetDepthRangeFar},
    {kGraphics3D, "isDepthBufferEnabled", nullptr, IsDepthBufferEnabled},
    {kGraphics3D, "getHints", nullptr, GetHints},
    {kGraphics3D, "getLightCount", nullptr, GetLightCount},
    {kGraphics3D, "getInstance", nullptr, GetInstance},
    {kGraphics3D, "getProperty", nullptr, GetProperty},
    {kGraphics3D, "bindImage", nullptr, BindImage},
    {kGraphics3D, "setDepthAndHints", nullptr, SetDepthAndHints},
    {kGraphics3D, "bindGraphics", nullptr, BindGraphics},
    {kGraphics3D, "releaseGraphics", nullptr, ReleaseGraphics},
    {kGraphics3D, "setViewport", nullptr, SetViewport},
    {kGraphics3D, "setDepthRange", nullptr, SetDepthRange},
    {kGraphics3D, "clear", nullptr, Clear},
    {kGraphics3D, "renderWorld", nullptr, RenderWorld},
    {kGraphics3D, "renderNode", nullptr, RenderNode},
    {kGraphics3D, "renderImmediate", nullptr, RenderImmediate},
    {kGraphics3D, "getCamera", nullptr, GetCamera},
    {kGraphics3D, "setCamera", nullptr, SetCamera},
    {kGraphics3D, "setLight", nullptr, SetLight},
    {kGraphics3D, "getLight", nullptr, GetLight},
    {kGraphics3D, "addLight", nullptr, AddLight},
    {kGraphics3D, "resetLights", nullptr, ResetLights},
};

}  // namespace

// Writes to the caller's surface only on success; on false it is untouched and the
// RuntimeException is pending.
bool SWV_GetGraphicsSurface(VmkitObject graphics, M3gSurface* surface)
{
    // A null Graphics keeps context 0 and so falls into the same refusal as one without a context.
    int32_t context = 0;
    if (graphics) {
        if (g_fields.graphicsId == -1)
            g_fields.graphicsId = mxNativeMethod_getFieldId("_nId", "I", vmkitObjectClass(graphics));
        context = mxNativeMethod_getIntField(g_fields.graphicsId, graphics);
    }
    ZvSurfaceDesc desc{};
    // The order matters: 0 and -1 are sorted out before the graphics layer is asked, and desc is
    // read only after it answered. A context without pixel memory is refused too.
    if (context == 0 || context == -1 || !ZvGraphicsGetSurfaceDesc(context, &desc) || desc.pixels == 0) {
        // If even the exception cannot be raised the run is ended, because callers rely on false
        // meaning one is pending.
        if (mxNativeMethod_throwExceptionWithMessage("java/lang/RuntimeException", kNoContext) != 0)
            mxNativeMethod_fatal("Failed to throw exception");
        return false;
    }
    surface->width = desc.width;
    surface->height = desc.height;
    // The pitch counts pixels and may exceed the width. With a pitch of 256 at 2 bytes per pixel a
    // row takes 512 bytes, even if only 240 pixels are visible.
    surface->rowBytes = desc.rowPitch * desc.bytesPerPixel;
    surface->pixels = reinterpret_cast<void*>(static_cast<uintptr_t>(desc.pixels));
    return true;
}

const MxNativeEntry* M3gGraphics3DNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
