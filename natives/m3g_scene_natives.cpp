/*
 * Connects the Java methods of the scene graph, light, appearance and background classes to the
 * engine's functions. Each native pops its arguments from the VM stack, last one first and the
 * object itself at the end, turns peers into engine handles, calls one engine function and pushes
 * the result if there is one. Floats travel as int words, and arrays are fetched, written back and
 * released through the SWV array helpers. Some natives turn a zero answer into a Java exception
 * with SWV_ThrowEngineError, while others ignore it. kNatives ties class and method names to these
 * functions, and M3gSceneNatives_table hands it out.
 */
#include "m3g_scene_natives.h"

#include "m3g_glue.h"

#include <vmkit/vmkit.h>

namespace {

constexpr const char kObject3D[] = "javax/microedition/m3g/Object3D";
constexpr const char kTransformable[] = "javax/microedition/m3g/Transformable";
constexpr const char kNode[] = "javax/microedition/m3g/Node";
constexpr const char kGroup[] = "javax/microedition/m3g/Group";
constexpr const char kWorld[] = "javax/microedition/m3g/World";
constexpr const char kCamera[] = "javax/microedition/m3g/Camera";
constexpr const char kLight[] = "javax/microedition/m3g/Light";
constexpr const char kAppearance[] = "javax/microedition/m3g/Appearance";
constexpr const char kBackground[] = "javax/microedition/m3g/Background";
// Java's angles are degrees, the engine's radians.
constexpr float kRadiansPerDegree = 0.017453292f;
// Applied only to the angle that getOrientation returns; Rotation uses the opposite factor for
// angles going in.
constexpr float kDegreesPerRadian = 57.295776f;

// ---- Transformable ----

// this, float[] out: count floats written back (no error test).
template <int32_t (*Op)(M3gHandle, float*), int32_t Count, bool Orientation>
void FloatsOut()
{
    // The array was pushed after the object, so it is popped first. It stays in its slot because
    // writing back and releasing need it again.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // Count is the limit for the elements taken, and count receives the number to write back. A
    // false answer ends the native without an engine call or a release.
    if (!SWV_GetArrayBytes(handles[1], 4, Count, &values, &count))
        return;
    // Four floats hold the largest case, an orientation of angle and axis. The engine writes here
    // and not into the array, so a short array cannot be overrun.
    float out[4] = {};
    if (Op(SWV_Object3D(handles[0]), out) && values) {
        // Only the first value is an angle; the axis after it has no unit. An engine angle of
        // 1.5708 comes out as about 90 degrees.
        if (Orientation)
            out[0] *= kDegreesPerRadian;
        SWV_SetArrayBytes(handles[1], count, out, 4);
    }
    // Runs also when the engine refused, so the array data is given back on both paths.
    SWV_ReleaseArrayBytes(handles[1], values);
}

template <int32_t (*Op)(M3gHandle, float, float, float)>
void ThreeFloats()
{
    // Separate statements fix the order of the pops. Written as arguments of one call, C++ could
    // evaluate them in any order and mix up x, y and z.
    const float z = SWV_BitsFloat(vmkitPopInt());
    const float y = SWV_BitsFloat(vmkitPopInt());
    const float x = SWV_BitsFloat(vmkitPopInt());
    if (!Op(SWV_Object3D(vmkitPopObject()), x, y, z))
        SWV_ThrowEngineError();
}

// this, float angle (degrees), float ax, float ay, float az: set
// orientation, pre-rotate and post-rotate.
template <int32_t (*Op)(M3gHandle, float, float, float, float)>
void Rotation()
{
    const float az = SWV_BitsFloat(vmkitPopInt());
    const float ay = SWV_BitsFloat(vmkitPopInt());
    const float ax = SWV_BitsFloat(vmkitPopInt());
    // The angle was pushed before the axis, so it is the last float to come off. 90 degrees reach
    // the engine as 90 * 0.017453292 = 1.5708.
    const float angle = SWV_BitsFloat(vmkitPopInt());
    if (!Op(SWV_Object3D(vmkitPopObject()), angle * kRadiansPerDegree, ax, ay, az))
        SWV_ThrowEngineError();
}

// ---- Node, Group, World ----

void SetAlphaFactor()
{
    // The OrThrow helpers are for setters whose refusal must reach Java; compare
    // setRenderingEnable, which uses the plain one.
    SWV_CallFloatSetterOrThrow(m3gNode_setAlphaFactor);
}

void SetRenderingEnable()
{
    SWV_CallBoolSetter(m3gNode_setRenderingEnable);
}

void SetUserId()
{
    SWV_CallIntSetter(m3gObject3D_setUserID);
}

void AddChild()
{
    // The child is the only argument after this, so the shared object setter can do the popping
    // and the handle lookup.
    SWV_CallObjectSetterOrThrow(m3gGroup_addChild);
}

void RemoveChild()
{
    SWV_CallObjectSetterOrThrow(m3gGroup_removeChild);
}

// this, int index -> int
void GetChild()
{
    const int32_t index = vmkitPopInt();
    // Starts at 0, so a failed call returns 0 beside the exception unless the engine stored
    // something.
    M3gHandle child = 0;
    if (!m3gGroup_getChild(SWV_Object3D(vmkitPopObject()), index, &child))
        SWV_ThrowEngineError();
    // Java receives the bare engine handle as an int, not an object.
    vmkitReturnInt(static_cast<int32_t>(child));
}

void SetActiveCamera()
{
    SWV_CallObjectSetterOrThrow(m3gWorld_setActiveCamera);
}

void SetBackground()
{
    // Unlike the active camera, the background goes through the setter without OrThrow.
    SWV_CallObjectSetter(m3gWorld_setBackground);
}

// ---- Camera ----

// this, float[] params -> int: up to 4 parameters written back; the type.
void GetProjection()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // At most 4 elements are taken, matching params below, so the write back cannot read past it.
    if (!SWV_GetArrayBytes(handles[1], 4, 4, &values, &count))
        return;
    float params[4] = {};
    int32_t type = 0;
    // The projection type is wanted even without an array: when values is null the parameters are
    // dropped and the type is still returned.
    if (!m3gCamera_getProjection(SWV_Object3D(handles[0]), params, &type))
        SWV_ThrowEngineError();
    else if (values)
        SWV_SetArrayBytes(handles[1], count, params, 4);
    // Placed after both branches so that an engine error does not leave the array data unreleased.
    SWV_ReleaseArrayBytes(handles[1], values);
    vmkitReturnInt(type);
}

template <int32_t (*Op)(M3gHandle, float, float, float, float)>
void FourFloats()
{
    float v[4];
    // Fills from v[3] down, because the last Java argument is on top of the stack; v then reads in
    // Java order. The values pass on as they are, without a change of unit.
    for (int i = 3; i >= 0; --i)
        v[i] = SWV_BitsFloat(vmkitPopInt());
    if (!Op(SWV_Object3D(vmkitPopObject()), v[0], v[1], v[2], v[3]))
        SWV_ThrowEngineError();
}

// ---- Appearance and Background ----

void SetLayer()
{
    SWV_CallIntSetterOrThrow(m3gAppearance_setLayer);
}

void SetColor()
{
    SWV_CallIntSetter(m3gBackground_setColor);
}

void SetColorClearEnable()
{
    SWV_CallBoolSetter(m3gBackground_setColorClearEnable);
}

void SetDepthClearEnable()
{
    SWV_CallBoolSetter(m3gBackground_setDepthClearEnable);
}

// ---- Transforms into and from Transform objects ----

M3gHandle TransformOf(VmkitObject peer)
{
    // Transform peers keep their handle in a slot of their own, so SWV_Object3D, which serves the
    // scene objects here, is not used for them.
    return SWV_GetHandle(peer, M3G_SLOT_TRANSFORM);
}

// this, Transform: the engine fills or reads the transform.
template <int32_t (*Op)(M3gHandle, M3gHandle)>
void WithTransform()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The native is the same for both directions, and Op alone decides whether the transform is
    // read or written. No array is involved, so nothing is copied back here.
    if (!Op(SWV_Object3D(handles[0]), TransformOf(handles[1])))
        SWV_ThrowEngineError();
}

// this, Node target, Transform -> boolean
void GetTransformTo()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Kept apart from the engine's answer: a zero answer raises an exception, while found is the
    // boolean result of a call that worked.
    int32_t found = 0;
    if (!m3gNode_getTransformTo(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]), TransformOf(handles[2]),
                                &found))
        SWV_ThrowEngineError();
    // Any nonzero value becomes 1, the form of a Java boolean.
    vmkitReturnInt(found ? 1 : 0);
}

// this, Transform -> int: the projection type.
void GetProjectionTransform()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Stays 0 if the engine fails before storing a type, and that value is then returned beside
    // the exception.
    int32_t type = 0;
    if (!m3gCamera_getProjectionTransform(SWV_Object3D(handles[0]), TransformOf(handles[1]), &type))
        SWV_ThrowEngineError();
    vmkitReturnInt(type);
}

// ---- Light ----

template <int32_t (*Op)(M3gHandle, int32_t)>
void SetColorOf()
{
    // The counterpart of IntSetterOrThrow for setters without an error test; the table uses it for
    // the light's colour.
    SWV_CallIntSetter(Op);
}

void LightMode()
{
    int32_t mode = 0;
    // The engine's answer is ignored, so 0 is returned if it stores no mode.
    m3gLight_getMode(SWV_Object3D(vmkitPopObject()), &mode);
    vmkitReturnInt(mode);
}

template <int32_t (*Op)(M3gHandle, int32_t)>
void IntSetterOrThrow()
{
    // Being a template on the engine function, this gives each table row its own native without a
    // named wrapper; FloatSetterOrThrow does the same for floats.
    SWV_CallIntSetterOrThrow(Op);
}

template <int32_t (*Op)(M3gHandle, float)>
void FloatSetterOrThrow()
{
    SWV_CallFloatSetterOrThrow(Op);
}

void SetAttenuation()
{
    // Java passes constant, linear, quadratic, so they come off in reverse and are put back in
    // order for the engine call.
    const float quadratic = SWV_BitsFloat(vmkitPopInt());
    const float linear = SWV_BitsFloat(vmkitPopInt());
    const float constant = SWV_BitsFloat(vmkitPopInt());
    if (!m3gLight_setAttenuation(SWV_Object3D(vmkitPopObject()), constant, linear, quadratic))
        SWV_ThrowEngineError();
}

// ---- Object3D queries and Node flags ----

// this, int userID -> int (no error test)
void Find()
{
    const int32_t userId = vmkitPopInt();
    // An engine that stores nothing leaves 0 here, and Java gets 0.
    M3gHandle found = 0;
    m3gObject3D_find(SWV_Object3D(vmkitPopObject()), userId, &found);
    vmkitReturnInt(static_cast<int32_t>(found));
}

// this, int[] handles -> int: the handles written back; the number of
// references.
void GetReferences()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* words = nullptr;
    int32_t count = 0;
    // The limit of -1 is used where the array's own length should decide, as in
    // getUserParameterValue.
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &words, &count))
        return;
    // Counts the references that exist, not those that fit. With 5 references and an array of 3,
    // three handles are written back and 5 is returned, so the caller can see that its array was
    // short.
    int32_t total = 0;
    // Without an array the engine is given a capacity of 0 and the call only counts, which lets a
    // caller learn the size before it allocates.
    if (!m3gObject3D_getReferences(SWV_Object3D(handles[0]), static_cast<M3gHandle*>(words), words ? count : 0,
                                   &total))
        SWV_ThrowEngineError();
    else if (words)
        SWV_SetArrayBytes(handles[1], total < count ? total : count, words, 4);
    SWV_ReleaseArrayBytes(handles[1], words);
    vmkitReturnInt(total);
}

// this -> int: the new copy's handle.
void Duplicate()
{
    M3gHandle copy = 0;
    if (!m3gObject3D_duplicate(SWV_Object3D(vmkitPopObject()), &copy))
        SWV_ThrowEngineError();
    // The copy is handed over as a bare handle; no Java object is made for it here.
    vmkitReturnInt(static_cast<int32_t>(copy));
}

// this, int index -> int (no error test): the user parameter's id.
void UserParameterId()
{
    const int32_t index = vmkitPopInt();
    int32_t id = 0;
    // The engine's answer is not tested, so an index it does not accept gives the initial 0 and no
    // exception.
    m3gObject3D_getUserParameterId(SWV_Object3D(vmkitPopObject()), index, &id);
    vmkitReturnInt(id);
}

// this, int index, byte[] value -> int (no error test): the value copied
// into the array (as much as fits); its length, -1 past the parameters.
void UserParameterValue()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    // The index lies between the two objects on the stack, so this pop has to stay between theirs.
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* bytes = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 1, -1, &bytes, &count))
        return;
    // Keeps -1 unless the engine stores a length, which separates a missing parameter from an
    // empty one.
    int32_t length = -1;
    m3gObject3D_getUserParameterValue(SWV_Object3D(handles[0]), index, static_cast<uint8_t*>(bytes),
                                      bytes ? count : 0, &length);
    // Copies the smaller of the two sizes: a value of 20 bytes and an array of 8 copy 8 bytes, and
    // the answer is still 20. A length of 0 or -1 writes nothing.
    if (bytes && length > 0)
        SWV_SetArrayBytes(handles[1], length < count ? length : count, bytes, 1);
    SWV_ReleaseArrayBytes(handles[1], bytes);
    vmkitReturnInt(length);
}

// this (no error test): the engine lets go of the user parameters.
void ReleaseUserParameters()
{
    SWV_CallVoid(m3gObject3D_releaseUserParameters);
}

// this, Node zRef, int zTarget, Node yRef, int yTarget
void SetAlignment()
{
    VmkitObject* handles = vmkitStartHandles(3);
    // Objects and ints alternate, and each must be popped with the call for its kind. The y pair
    // was pushed last and comes off first, but the engine takes the z pair first.
    const int32_t yTarget = vmkitPopInt();
    handles[2] = vmkitPopObject();
    const int32_t zTarget = vmkitPopInt();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    if (!m3gNode_setAlignment(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]), zTarget, SWV_Object3D(handles[2]),
                              yTarget))
        SWV_ThrowEngineError();
}

// this, int axis -> int
void AlignmentTarget()
{
    // The axis is passed on unchecked, so the engine decides which values it accepts.
    const int32_t axis = vmkitPopInt();
    int32_t target = 0;
    if (!m3gNode_getAlignmentTarget(SWV_Object3D(vmkitPopObject()), axis, &target))
        SWV_ThrowEngineError();
    vmkitReturnInt(target);
}

void AlignmentReference()
{
    const int32_t axis = vmkitPopInt();
    // A handle of 0 is returned when the engine stores no reference.
    M3gHandle reference = 0;
    if (!m3gNode_getAlignmentReference(SWV_Object3D(vmkitPopObject()), axis, &reference))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(reference));
}

// this, Node reference: the alignments of the node and below applied.
void Align()
{
    SWV_CallObjectSetterOrThrow(m3gNode_align);
}

void SetPickingEnable()
{
    SWV_CallBoolSetter(m3gNode_setPickingEnable);
}

void SetScope()
{
    SWV_CallIntSetter(m3gNode_setScope);
}

// Rows name the class, the method and the function that serves it. One function may serve several
// rows, as SWV_FinalizeObject3D does, and the templates take the engine function as a parameter. A
// new row must use a native that pops exactly the arguments of its Java method, or the stack is
// read wrongly.
constexpr MxNativeEntry kNatives[] = {
    {kObject3D, "getUserID", nullptr, SWV_Get<int32_t, m3gObject3D_getUserID>},
    {kObject3D, "setUserID", nullptr, SetUserId},
    {kObject3D, "find", nullptr, Find},
    {kObject3D, "getReferences", nullptr, GetReferences},
    {kObject3D, "duplicate", nullptr, Duplicate},
    {kObject3D, "getUserParameterID", nullptr, UserParameterId},
    {kObject3D, "getUserParameterValue", nullptr, UserParameterValue},
    {kObject3D, "releaseUserParameters", nullptr, ReleaseUserParameters},
    {kNode, "isPickingEnabled", nullptr, SWV_GetBool<m3gNode_isPickingEnabled>},
    {kNode, "setPickingEnable", nullptr, SetPickingEnable},
    {kNode, "getScope", nullptr, SWV_Get<int32_t, m3gNode_getScope>},
    {kNode, "setScope", nullptr, SetScope},
    {kNode, "setAlignment", nullptr, SetAlignment},
    {kNode, "getAlignmentTarget", nullptr, AlignmentTarget},
    {kNode, "getAlignmentReference", nullptr, AlignmentReference},
    {kNode, "align", nullptr, Align},
    {kTransformable, "getTranslation", nullptr, FloatsOut<m3gNode_getTranslation, 3, false>},
    {kTransformable, "getScale", nullptr, FloatsOut<m3gNode_getScale, 3, false>},
    {kTransformable, "getOrientation", nullptr, FloatsOut<m3gNode_getOrientation, 4, true>},
    {kTransformable, "setTranslation", nullptr, ThreeFloats<m3gNode_setTranslation>},
    {kTransformable, "translate", nullptr, ThreeFloats<m3gNode_translate>},
    {kTransformable, "setScale", nullptr, ThreeFloats<m3gNode_setScale>},
    {kTransformable, "scale", nullptr, ThreeFloats<m3gNode_scale>},
    {kTransformable, "setOrientation", nullptr, Rotation<m3gNode_setOrientation>},
    {kTransformable, "preRotate", nullptr, Rotation<m3gNode_preRotate>},
    {kTransformable, "postRotate", nullptr, Rotation<m3gNode_postRotate>},
    {kTransformable, "getCompositeTransform", nullptr, WithTransform<m3gNode_getCompositeTransform>},
    {kTransformable, "getTransform", nullptr, WithTransform<m3gNode_getTransform>},
    {kTransformable, "setTransform", nullptr, WithTransform<m3gNode_setTransform>},
    {kNode, "getTransformTo", nullptr, GetTransformTo},
    {kNode, "getParent", nullptr, SWV_GetObject<m3gNode_getParent>},
    {kNode, "isRenderingEnabled", nullptr, SWV_GetBool<m3gNode_isRenderingEnabled>},
    {kNode, "setRenderingEnable", nullptr, SetRenderingEnable},
    {kNode, "setAlphaFactor", nullptr, SetAlphaFactor},
    {kNode, "getAlphaFactor", nullptr, SWV_Get<float, m3gNode_getAlphaFactor>},
    {kGroup, "finalize", nullptr, SWV_FinalizeObject3D},
    {kGroup, "create", nullptr, SWV_Create<m3gGroup_create>},
    {kGroup, "getChildCount", nullptr, SWV_Get<int32_t, m3gGroup_getChildCount>},
    {kGroup, "getChild", nullptr, GetChild},
    {kGroup, "addChild", nullptr, AddChild},
    {kGroup, "removeChild", nullptr, RemoveChild},
    {kWorld, "finalize", nullptr, SWV_FinalizeObject3D},
    {kWorld, "create", nullptr, SWV_Create<m3gWorld_create>},
    {kWorld, "getActiveCamera", nullptr, SWV_GetObject<m3gWorld_getActiveCamera>},
    {kWorld, "getBackground", nullptr, SWV_GetObject<m3gWorld_getBackground>},
    {kWorld, "setActiveCamera", nullptr, SetActiveCamera},
    {kWorld, "setBackground", nullptr, SetBackground},
    {kCamera, "finalize", nullptr, SWV_FinalizeObject3D},
    {kCamera, "create", nullptr, SWV_Create<m3gCamera_create>},
    {kCamera, "getProjection", nullptr, GetProjection},
    {kCamera, "setParallel", nullptr, FourFloats<m3gCamera_setParallel>},
    {kCamera, "setPerspective", nullptr, FourFloats<m3gCamera_setPerspective>},
    {kCamera, "setGeneric", nullptr, WithTransform<m3gCamera_setGeneric>},
    {kCamera, "getProjectionTransform", nullptr, GetProjectionTransform},
    {kLight, "finalize", nullptr, SWV_FinalizeObject3D},
    {kLight, "create", nullptr, SWV_Create<m3gLight_create>},
    {kLight, "getMode", nullptr, LightMode},
    {kLight, "getColor", nullptr, SWV_Get<int32_t, m3gLight_getColor>},
    {kLight, "getConstantAttenuation", nullptr, SWV_Get<float, m3gLight_getConstantAttenuation>},
    {kLight, "getLinearAttenuation", nullptr, SWV_Get<float, m3gLight_getLinearAttenuation>},
    {kLight, "getQuadraticAttenuation", nullptr, SWV_Get<float, m3gLight_getQuadraticAttenuation>},
    {kLight, "getIntensity", nullptr, SWV_Get<float, m3gLight_getIntensity>},
    {kLight, "getSpotAngle", nullptr, SWV_Get<float, m3gLight_getSpotAngle>},
    {kLight, "getSpotExponent", nullptr, SWV_Get<float, m3gLight_getSpotExponent>},
    {kLight, "setMode", nullptr, IntSetterOrThrow<m3gLight_setMode>},
    {kLight, "setColor", nullptr, SetColorOf<m3gLight_setColor>},
    {kLight, "setIntensity", nullptr, FloatSetterOrThrow<m3gLight_setIntensity>},
    {kLight, "setSpotAngle", nullptr, FloatSetterOrThrow<m3gLight_setSpotAngle>},
    {kLight, "setSpotExponent", nullptr, FloatSetterOrThrow<m3gLight_setSpotExponent>},
    {kLight, "setAttenuation", nullptr, SetAttenuation},
    {kAppearance, "finalize", nullptr, SWV_FinalizeObject3D},
    {kAppearance, "create", nullptr, SWV_Create<m3gAppearance_create>},
    {kAppearance, "getLayer", nullptr, SWV_Get<int32_t, m3gAppearance_getLayer>},
    {kAppearance, "setLayer", nullptr, SetLayer},
    {kBackground, "finalize", nullptr, SWV_FinalizeObject3D},
    {kBackground, "create", nullptr, SWV_Create<m3gBackground_create>},
    {kBackground, "getColor", nullptr, SWV_Get<int32_t, m3gBackground_getColor>},
    {kBackground, "setColor", nullptr, SetColor},
    {kBackground, "setColorClearEnable", nullptr, SetColorClearEnable},
    {kBackground, "setDepthClearEnable", nullptr, SetDepthClearEnable},
};

}  // namespace

const MxNativeEntry* M3gSceneNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // The table is a constant of static lifetime, so the pointer stays valid and the caller must
    // not free it.
    return kNatives;
}
