/*
 * Connects the Java classes that describe how surfaces and the background look with the engine
 * functions behind them. Most rows of the table are instances of small templates, each fixing one
 * engine function at compile time and one way of treating failure: ignored, or thrown as a Java
 * exception. Functions are written out only where the arguments fit no template. In each case the
 * arguments come off the VM stack last one first, the object becomes an engine handle, and at most
 * one word is returned. No state is kept here; attributes live in the engine.
 */
#include "m3g_appearance_natives.h"

#include "m3g_glue.h"

#include <vmkit/vmkit.h>

#include <cstring>

namespace {

// The names match the class declarations of M3gClasses_declare letter for letter. Each is shared
// by all rows of its class, so a spelling is decided in one place.
constexpr const char kPolygonMode[] = "javax/microedition/m3g/PolygonMode";
constexpr const char kCompositingMode[] = "javax/microedition/m3g/CompositingMode";
constexpr const char kFog[] = "javax/microedition/m3g/Fog";
constexpr const char kMaterial[] = "javax/microedition/m3g/Material";
constexpr const char kTexture2D[] = "javax/microedition/m3g/Texture2D";
constexpr const char kAppearance[] = "javax/microedition/m3g/Appearance";
constexpr const char kBackground[] = "javax/microedition/m3g/Background";

// X (no error test): an int getter whose failure is ignored.
template <int32_t (*Op)(M3gHandle, int32_t*)>
void GetQuiet()
{
    // The 0 is the answer Java gets if the engine fails without writing a value; no exception
    // tells it apart from a real 0.
    int32_t value = 0;
    Op(SWV_Object3D(vmkitPopObject()), &value);
    vmkitReturnInt(value);
}

// X: an int setter whose failure throws.
template <int32_t (*Op)(M3gHandle, int32_t)>
void SetOrThrow()
{
    // The glue pops the int and the object. SetInt takes engine functions of the very same type,
    // so the compiler cannot tell when a row uses the wrong one; the choice in the table alone
    // decides whether a failure is thrown.
    SWV_CallIntSetterOrThrow(Op);
}

// For floats the word from the stack must be read as float bits, hence a template apart from
// SetOrThrow. The engine's float parameter makes a mix-up of the two a compile error.
template <int32_t (*Op)(M3gHandle, float)>
void SetFloatOrThrow()
{
    SWV_CallFloatSetterOrThrow(Op);
}

// Booleans reach the engine as int32_t, so this template also accepts plain int setters. Use it
// just for Java boolean parameters; an int such as a colour belongs in SetInt.
template <int32_t (*Op)(M3gHandle, int32_t)>
void SetBool()
{
    SWV_CallBoolSetter(Op);
}

// For values whose failure is not reported to Java, the colours of Fog and Texture2D in this
// table. A setter that can refuse its value needs SetOrThrow.
template <int32_t (*Op)(M3gHandle, int32_t)>
void SetInt()
{
    SWV_CallIntSetter(Op);
}

// this, two words -> exception on failure.
template <typename A, typename B, int32_t (*Op)(M3gHandle, A, B)>
void SetTwo()
{
    // Second is on top of the stack. For setLinear(near, far) the first pop is far and the next
    // one near, and Op receives them in Java's order again.
    const int32_t second = vmkitPopInt();
    const int32_t first = vmkitPopInt();
    A a;
    B b;
    // The copies below move exactly 4 bytes, one stack word; a wider type such as double would be
    // only half filled, so it is stopped at compile time.
    static_assert(sizeof(A) == 4 && sizeof(B) == 4);
    // Copying the bytes keeps the bit pattern: the word 0x40000000 becomes 2.0f, where a
    // conversion by value would give 1073741824.0f. For int32_t the copy changes nothing, so one
    // template serves both kinds, and A and B may differ.
    std::memcpy(&a, &first, 4);
    std::memcpy(&b, &second, 4);
    // The object is popped last, when both words are gone from above it.
    if (!Op(SWV_Object3D(vmkitPopObject()), a, b))
        SWV_ThrowEngineError();
}

// The glue takes both objects off the stack and turns them into handles. Failure is not reported,
// which suits the four Appearance setters that use it.
template <int32_t (*Op)(M3gHandle, M3gHandle)>
void SetObject()
{
    SWV_CallObjectSetter(Op);
}

// Same engine signature as SetObject but with the exception. Both image setters use it, since the
// engine may refuse an image it cannot use.
template <int32_t (*Op)(M3gHandle, M3gHandle)>
void SetObjectOrThrow()
{
    SWV_CallObjectSetterOrThrow(Op);
}

// this, int target -> int
void MaterialGetColor()
{
    // The target selects which of the material's colours is read. It is popped ahead of the call
    // because the object lies below it.
    const int32_t target = vmkitPopInt();
    // If the engine rejects the target, Java sees the exception; the 0 only gives the return below
    // a defined value.
    int32_t argb = 0;
    if (!m3gMaterial_getColor(SWV_Object3D(vmkitPopObject()), target, &argb))
        SWV_ThrowEngineError();
    vmkitReturnInt(argb);
}

// (Image2D) -> int, static
void TextureCreate()
{
    // A static native: the image is the one argument and there is no object below it to pop.
    const M3gHandle image = SWV_Object3D(vmkitPopObject());
    M3gHandle texture = 0;
    const int32_t made = m3gTexture2D_create(image, &texture);
    if (!made)
        SWV_ThrowEngineError();
    // The handle is passed on only after success, so a failed creation cannot hand Java a stray
    // value; it returns 0 with the exception.
    vmkitReturnInt(made ? static_cast<int32_t>(texture) : 0);
}

// this, int unit -> int
void AppearanceGetTexture()
{
    // The unit is an index into the appearance's textures. Its range is checked by the engine, not
    // here.
    const int32_t unit = vmkitPopInt();
    M3gHandle texture = 0;
    if (!m3gAppearance_getTexture(SWV_Object3D(vmkitPopObject()), unit, &texture))
        SWV_ThrowEngineError();
    // With the lookup successful but no texture in the unit, the handle is whatever the engine
    // reports, starting from 0; no test here turns that into an error.
    vmkitReturnInt(static_cast<int32_t>(texture));
}

// this, int unit, Texture2D
void AppearanceSetTexture()
{
    // Two objects are involved, with the unit between them on the stack, so the shared object
    // setters do not fit. Handle 1 is the texture, handle 0 the appearance.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t unit = vmkitPopInt();
    handles[0] = vmkitPopObject();
    // Both handle lookups sit inside the call. That is harmless because they read from the handle
    // array and pop nothing, so their order does not matter.
    if (!m3gAppearance_setTexture(SWV_Object3D(handles[0]), unit, SWV_Object3D(handles[1])))
        SWV_ThrowEngineError();
}

// this, int x, int y, int width, int height
void BackgroundSetCrop()
{
    // Four separate pops in reverse order. For setCrop(0, 10, 64, 32) they give 32, 64, 10 and 0;
    // exchanging two lines would silently swap, say, width and height, as all are plain ints.
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    if (!m3gBackground_setCrop(SWV_Object3D(vmkitPopObject()), x, y, width, height))
        SWV_ThrowEngineError();
}

// One row for each Java method, the third field null throughout. The getters follow two policies:
// GetQuiet ignores the engine's result, while SWV_Get and SWV_GetBool leave it to the glue. When
// adding a row, pick the template by the Java parameter type and by whether failure must throw;
// setters that take an int, a mode or a boolean all have one engine signature, so a wrong choice
// still compiles.
constexpr MxNativeEntry kNatives[] = {
    {kPolygonMode, "finalize", nullptr, SWV_FinalizeObject3D},
    {kPolygonMode, "create", nullptr, SWV_Create<m3gPolygonMode_create>},
    {kPolygonMode, "getCulling", nullptr, GetQuiet<m3gPolygonMode_getCulling>},
    {kPolygonMode, "getShading", nullptr, GetQuiet<m3gPolygonMode_getShading>},
    {kPolygonMode, "getWinding", nullptr, GetQuiet<m3gPolygonMode_getWinding>},
    {kPolygonMode, "isTwoSidedLightingEnabled", nullptr, SWV_GetBool<m3gPolygonMode_isTwoSidedLightingEnabled>},
    {kPolygonMode, "isLocalCameraLightingEnabled", nullptr,
     SWV_GetBool<m3gPolygonMode_isLocalCameraLightingEnabled>},
    {kPolygonMode, "isPerspectiveCorrectionEnabled", nullptr,
     SWV_GetBool<m3gPolygonMode_isPerspectiveCorrectionEnabled>},
    {kPolygonMode, "setCulling", nullptr, SetOrThrow<m3gPolygonMode_setCulling>},
    {kPolygonMode, "setShading", nullptr, SetOrThrow<m3gPolygonMode_setShading>},
    {kPolygonMode, "setWinding", nullptr, SetOrThrow<m3gPolygonMode_setWinding>},
    {kPolygonMode, "setTwoSidedLightingEnable", nullptr, SetBool<m3gPolygonMode_setTwoSidedLightingEnable>},
    {kPolygonMode, "setLocalCameraLightingEnable", nullptr, SetBool<m3gPolygonMode_setLocalCameraLightingEnable>},
    {kPolygonMode, "setPerspectiveCorrectionEnable", nullptr,
     SetBool<m3gPolygonMode_setPerspectiveCorrectionEnable>},
    {kCompositingMode, "finalize", nullptr, SWV_FinalizeObject3D},
    {kCompositingMode, "create", nullptr, SWV_Create<m3gCompositingMode_create>},
    {kCompositingMode, "isDepthTestEnabled", nullptr, SWV_GetBool<m3gCompositingMode_isDepthTestEnabled>},
    {kCompositingMode, "isDepthWriteEnabled", nullptr, SWV_GetBool<m3gCompositingMode_isDepthWriteEnabled>},
    {kCompositingMode, "isColorWriteEnabled", nullptr, SWV_GetBool<m3gCompositingMode_isColorWriteEnabled>},
    {kCompositingMode, "isAlphaWriteEnabled", nullptr, SWV_GetBool<m3gCompositingMode_isAlphaWriteEnabled>},
    {kCompositingMode, "setAlphaThreshold", nullptr, SetFloatOrThrow<m3gCompositingMode_setAlphaThreshold>},
    {kCompositingMode, "setBlending", nullptr, SetOrThrow<m3gCompositingMode_setBlending>},
    {kCompositingMode, "setDepthTestEnable", nullptr, SetBool<m3gCompositingMode_setDepthTestEnable>},
    {kCompositingMode, "setDepthWriteEnable", nullptr, SetBool<m3gCompositingMode_setDepthWriteEnable>},
    {kCompositingMode, "setColorWriteEnable", nullptr, SetBool<m3gCompositingMode_setColorWriteEnable>},
    {kCompositingMode, "setAlphaWriteEnable", nullptr, SetBool<m3gCompositingMode_setAlphaWriteEnable>},
    {kCompositingMode, "setDepthOffset", nullptr, SetTwo<float, float, m3gCompositingMode_setDepthOffset>},
    {kCompositingMode, "getBlending", nullptr, SWV_Get<int32_t, m3gCompositingMode_getBlending>},
    {kCompositingMode, "getAlphaThreshold", nullptr, SWV_Get<float, m3gCompositingMode_getAlphaThreshold>},
    {kCompositingMode, "getDepthOffsetFactor", nullptr, SWV_Get<float, m3gCompositingMode_getDepthOffsetFactor>},
    {kCompositingMode, "getDepthOffsetUnits", nullptr, SWV_Get<float, m3gCompositingMode_getDepthOffsetUnits>},
    {kFog, "finalize", nullptr, SWV_FinalizeObject3D},
    {kFog, "create", nullptr, SWV_Create<m3gFog_create>},
    {kFog, "getColor", nullptr, SWV_Get<int32_t, m3gFog_getColor>},
    {kFog, "setColor", nullptr, SetInt<m3gFog_setColor>},
    {kFog, "setDensity", nullptr, SetFloatOrThrow<m3gFog_setDensity>},
    {kFog, "setMode", nullptr, SetOrThrow<m3gFog_setMode>},
    {kFog, "setLinear", nullptr, SetTwo<float, float, m3gFog_setLinear>},
    {kFog, "getDensity", nullptr, SWV_Get<float, m3gFog_getDensity>},
    {kFog, "getMode", nullptr, SWV_Get<int32_t, m3gFog_getMode>},
    {kFog, "getNearDistance", nullptr, SWV_Get<float, m3gFog_getNearDistance>},
    {kFog, "getFarDistance", nullptr, SWV_Get<float, m3gFog_getFarDistance>},
    {kMaterial, "finalize", nullptr, SWV_FinalizeObject3D},
    {kMaterial, "create", nullptr, SWV_Create<m3gMaterial_create>},
    {kMaterial, "isVertexColorTrackingEnabled", nullptr, SWV_GetBool<m3gMaterial_isVertexColorTrackingEnabled>},
    {kMaterial, "setShininess", nullptr, SetFloatOrThrow<m3gMaterial_setShininess>},
    {kMaterial, "setVertexColorTrackingEnable", nullptr, SetBool<m3gMaterial_setVertexColorTrackingEnable>},
    {kMaterial, "getColor", nullptr, MaterialGetColor},
    {kMaterial, "setColor", nullptr, SetTwo<int32_t, int32_t, m3gMaterial_setColor>},
    {kMaterial, "getShininess", nullptr, SWV_Get<float, m3gMaterial_getShininess>},
    {kTexture2D, "finalize", nullptr, SWV_FinalizeObject3D},
    {kTexture2D, "create", nullptr, TextureCreate},
    {kTexture2D, "getImage", nullptr, SWV_GetObject<m3gTexture2D_getImage>},
    {kTexture2D, "setImage", nullptr, SetObjectOrThrow<m3gTexture2D_setImage>},
    {kTexture2D, "setBlending", nullptr, SetOrThrow<m3gTexture2D_setBlending>},
    {kTexture2D, "setBlendColor", nullptr, SetInt<m3gTexture2D_setBlendColor>},
    {kTexture2D, "getWrappingS", nullptr, GetQuiet<m3gTexture2D_getWrappingS>},
    {kTexture2D, "getWrappingT", nullptr, GetQuiet<m3gTexture2D_getWrappingT>},
    {kTexture2D, "setWrapping", nullptr, SetTwo<int32_t, int32_t, m3gTexture2D_setWrapping>},
    {kTexture2D, "setFiltering", nullptr, SetTwo<int32_t, int32_t, m3gTexture2D_setFiltering>},
    {kTexture2D, "getBlending", nullptr, SWV_Get<int32_t, m3gTexture2D_getBlending>},
    {kTexture2D, "getBlendColor", nullptr, SWV_Get<int32_t, m3gTexture2D_getBlendColor>},
    {kTexture2D, "getLevelFilter", nullptr, SWV_Get<int32_t, m3gTexture2D_getLevelFilter>},
    {kTexture2D, "getImageFilter", nullptr, SWV_Get<int32_t, m3gTexture2D_getImageFilter>},
    {kAppearance, "getCompositingMode", nullptr, SWV_GetObject<m3gAppearance_getCompositingMode>},
    {kAppearance, "getFog", nullptr, SWV_GetObject<m3gAppearance_getFog>},
    {kAppearance, "getMaterial", nullptr, SWV_GetObject<m3gAppearance_getMaterial>},
    {kAppearance, "getPolygonMode", nullptr, SWV_GetObject<m3gAppearance_getPolygonMode>},
    {kAppearance, "setCompositingMode", nullptr, SetObject<m3gAppearance_setCompositingMode>},
    {kAppearance, "setFog", nullptr, SetObject<m3gAppearance_setFog>},
    {kAppearance, "setMaterial", nullptr, SetObject<m3gAppearance_setMaterial>},
    {kAppearance, "setPolygonMode", nullptr, SetObject<m3gAppearance_setPolygonMode>},
    {kAppearance, "getTexture", nullptr, AppearanceGetTexture},
    {kAppearance, "setTexture", nullptr, AppearanceSetTexture},
    {kBackground, "getImage", nullptr, SWV_GetObject<m3gBackground_getImage>},
    {kBackground, "getCropX", nullptr, SWV_Get<int32_t, m3gBackground_getCropX>},
    {kBackground, "getCropY", nullptr, SWV_Get<int32_t, m3gBackground_getCropY>},
    {kBackground, "getCropWidth", nullptr, SWV_Get<int32_t, m3gBackground_getCropWidth>},
    {kBackground, "getCropHeight", nullptr, SWV_Get<int32_t, m3gBackground_getCropHeight>},
    {kBackground, "isColorClearEnabled", nullptr, SWV_GetBool<m3gBackground_isColorClearEnabled>},
    {kBackground, "isDepthClearEnabled", nullptr, SWV_GetBool<m3gBackground_isDepthClearEnabled>},
    {kBackground, "setImage", nullptr, SetObjectOrThrow<m3gBackground_setImage>},
    {kBackground, "setImageMode", nullptr, SetTwo<int32_t, int32_t, m3gBackground_setImageMode>},
    {kBackground, "setCrop", nullptr, BackgroundSetCrop},
    {kBackground, "getImageModeX", nullptr, SWV_Get<int32_t, m3gBackground_getImageModeX>},
    {kBackground, "getImageModeY", nullptr, SWV_Get<int32_t, m3gBackground_getImageModeY>},
};

}  // namespace

// The row count is computed from the array's size at compile time and handed out through the
// pointer, which must not be null.
const MxNativeEntry* M3gAppearanceNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // Points at constant data with static storage; the caller may keep it but does not own it.
    return kNatives;
}
