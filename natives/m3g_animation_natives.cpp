/*
 * Bridges Java calls on keyframe sequences, animation controllers, tracks, ray intersections and
 * group picking to the C functions of the 3D engine. Each native takes its arguments off the VM
 * stack, last one first, turns Java objects into engine handles through the glue, calls one engine
 * function and returns a result word where there is one. Float arguments and results travel as
 * 32-bit words. Array arguments are worked on as copies, which have to be released and, for
 * output, stored back first. The natives keep no state between calls; the table at the end is the
 * only way to them from outside.
 */
#include "m3g_animation_natives.h"

#include "m3g_glue.h"

#include <vmkit/vmkit.h>

namespace {

// Slash-separated class names, spelled as M3gClasses_declare declares them. A name that differs by
// one character would leave its rows in the table belonging to no declared class.
constexpr const char kSequence[] = "javax/microedition/m3g/KeyframeSequence";
constexpr const char kController[] = "javax/microedition/m3g/AnimationController";
constexpr const char kTrack[] = "javax/microedition/m3g/AnimationTrack";
constexpr const char kObject3D[] = "javax/microedition/m3g/Object3D";

// (int keyframes, int components, int interpolation) -> int
void CreateSequence()
{
    // The last Java argument lies on top, so the pops run backwards. For create(10, 3, 1) they
    // yield 1, then 3, then 10, and the engine still receives 10, 3, 1.
    const int32_t interpolation = vmkitPopInt();
    const int32_t components = vmkitPopInt();
    const int32_t keyframes = vmkitPopInt();
    M3gHandle sequence = 0;
    const int32_t made = m3gKeyframeSequence_create(keyframes, components, interpolation, &sequence);
    if (!made)
        SWV_ThrowEngineError();
    // A failed creation returns 0 beside the exception, so whatever the engine may have left in
    // the handle is not passed on.
    vmkitReturnInt(made ? static_cast<int32_t>(sequence) : 0);
}

// this, int index, float[] value -> int: the value written back; its time.
void GetKeyframe()
{
    // The two objects stay in handles because the array is needed again after the engine call, for
    // the write-back and the release.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // Element size 4 stands for floats and -1 sets no limit on the length. The count is in
    // elements, not bytes. A null array leaves the pointer null, and a failed copy ends the native
    // with the exception pending.
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &values, &count))
        return;
    // Stays 0 if the engine fails before it stores a time, so the return below has a defined value
    // even with an exception pending.
    int32_t time = 0;
    // With a null array the engine gets a null pointer and the length 0, so the caller can ask for
    // the time alone. The copy goes back to Java only after success; a failed call leaves the Java
    // array as it was.
    if (!m3gKeyframeSequence_getKeyframe(SWV_Object3D(handles[0]), index, static_cast<float*>(values),
                                         values ? count : 0, &time))
        SWV_ThrowEngineError();
    else if (values)
        SWV_SetArrayBytes(handles[1], count, values, 4);
    // Reached on success and on failure alike, and after the write-back, which still reads the
    // copy.
    SWV_ReleaseArrayBytes(handles[1], values);
    vmkitReturnInt(time);
}

// this, int index, int time, float[] value
void SetKeyframe()
{
    // Handle 0 is the sequence and handle 1 the value array; the two ints lie between them on the
    // stack, time above index.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t time = vmkitPopInt();
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &values, &count))
        return;
    // The array is input only, so the copy is released without being stored back. The engine gets
    // its length and can check it against the components it expects; null goes in as length 0.
    if (!m3gKeyframeSequence_setKeyframe(SWV_Object3D(handles[0]), index, time, static_cast<const float*>(values),
                                         values ? count : 0))
        SWV_ThrowEngineError();
    SWV_ReleaseArrayBytes(handles[1], values);
}

// this, two ints -> exception on failure.
template <int32_t (*Op)(M3gHandle, int32_t, int32_t)>
void TwoInts()
{
    // The ints are popped in statements of their own. C++ does not fix the order in which call
    // arguments are evaluated, so several pops inside one call could swap them. For
    // setValidRange(2, 5) second becomes 5 and first 2.
    const int32_t second = vmkitPopInt();
    const int32_t first = vmkitPopInt();
    if (!Op(SWV_Object3D(vmkitPopObject()), first, second))
        SWV_ThrowEngineError();
}

// this, float, int worldTime -> exception on failure.
template <int32_t (*Op)(M3gHandle, float, int32_t)>
void FloatAtTime()
{
    // The int is on top and the float's bits below it. The word is reinterpreted, not converted:
    // 0x3F800000 becomes 1.0, where a cast would give 1065353216.0.
    const int32_t worldTime = vmkitPopInt();
    const float value = SWV_BitsFloat(vmkitPopInt());
    if (!Op(SWV_Object3D(vmkitPopObject()), value, worldTime))
        SWV_ThrowEngineError();
}

// this, int worldTime -> float (no error test)
void GetPosition()
{
    const int32_t worldTime = vmkitPopInt();
    // The engine's result is not looked at, so 0 is what Java receives if the call fails without
    // storing a position.
    float position = 0;
    m3gAnimationController_getPosition(SWV_Object3D(vmkitPopObject()), worldTime, &position);
    // A float result leaves through the int return as its bit pattern, the reverse of the
    // conversion done on float arguments.
    vmkitReturnInt(SWV_FloatBits(position));
}

// The glue helper does the whole job, including taking the argument and the object off the stack.
// A pop added here would shift the arguments it sees.
void SetDuration()
{
    SWV_CallIntSetterOrThrow(m3gKeyframeSequence_setDuration);
}

// An engine failure, such as a mode it refuses, reaches Java as an exception through the helper's
// throwing form.
void SetRepeatMode()
{
    SWV_CallIntSetterOrThrow(m3gKeyframeSequence_setRepeatMode);
}

// The float form of the same helper; it is separate because the word on the stack has to be read
// as float bits.
void SetWeight()
{
    SWV_CallFloatSetterOrThrow(m3gAnimationController_setWeight);
}

// Takes no arguments from Java, so the glue needs nothing but the engine's create function.
void CreateController()
{
    SWV_CallCreate(m3gAnimationController_create);
}

// (KeyframeSequence, int property) -> int
void CreateTrack()
{
    // The property is above the sequence. The sequence is turned into its engine handle at once,
    // so no Java object has to be held across the creation.
    const int32_t property = vmkitPopInt();
    const M3gHandle sequence = SWV_Object3D(vmkitPopObject());
    M3gHandle track = 0;
    const int32_t made = m3gAnimationTrack_create(sequence, property, &track);
    if (!made)
        SWV_ThrowEngineError();
    // As in CreateSequence, failure yields 0 and success the handle, which Java keeps as an int.
    vmkitReturnInt(made ? static_cast<int32_t>(track) : 0);
}

// Uses the setter helper without the throwing part, unlike AddTrack, so a failure here is not
// reported to Java.
void SetController()
{
    SWV_CallObjectSetter(m3gAnimationTrack_setController);
}

// Attaching a track can be refused by the engine, and the throwing helper passes that refusal on
// as an exception.
void AddTrack()
{
    SWV_CallObjectSetterOrThrow(m3gObject3D_addAnimationTrack);
}

// No error test.
void RemoveTrack()
{
    SWV_CallObjectSetter(m3gObject3D_removeAnimationTrack);
}

// this, int index -> int
void GetTrack()
{
    const int32_t index = vmkitPopInt();
    // Starts at 0, so a failed lookup returns 0 with the exception unless the engine stored
    // something itself.
    M3gHandle track = 0;
    if (!m3gObject3D_getAnimationTrack(SWV_Object3D(vmkitPopObject()), index, &track))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(track));
}

// this, int worldTime -> int: the validity.
void Animate()
{
    // World time is popped first because the object lies beneath it; the object itself is popped
    // inside the call, where it is the only pop left.
    const int32_t worldTime = vmkitPopInt();
    int32_t validity = 0;
    if (!m3gObject3D_animate(SWV_Object3D(vmkitPopObject()), worldTime, &validity))
        SWV_ThrowEngineError();
    vmkitReturnInt(validity);
}

// ---- RayIntersection and picking ----

constexpr const char kRayIntersection[] = "javax/microedition/m3g/RayIntersection";
// The two picking natives belong to Group but stand here because they fill a RayIntersection.
constexpr const char kGroup[] = "javax/microedition/m3g/Group";

// RayIntersection is declared without a superclass and has a handle field of its own. It is
// therefore finalized through its own slot, not through SWV_FinalizeObject3D as the other classes
// in this table are.
void RayFinalize()
{
    SWV_FinalizePeer(M3G_SLOT_RAY_INTERSECTION);
}

// Creation does not read a handle from an existing object, so unlike the getters it needs no slot.
void RayCreate()
{
    SWV_CallCreate(m3gRayIntersection_create);
}

// Out comes first because the type of Op depends on it. One template thus serves float and int
// getters, and an engine function of the other type does not compile.
template <typename Out, int32_t (*Op)(M3gHandle, Out*)>
void RayGet()
{
    SWV_CallIntGetter(Op, M3G_SLOT_RAY_INTERSECTION);
}

// this, int unit -> float
template <int32_t (*Op)(M3gHandle, int32_t, float*)>
void RayTexture()
{
    // The texture unit is above the object; its range is left to the engine, whose refusal becomes
    // the exception.
    const int32_t unit = vmkitPopInt();
    float value = 0;
    if (!Op(SWV_GetHandle(vmkitPopObject(), M3G_SLOT_RAY_INTERSECTION), unit, &value))
        SWV_ThrowEngineError();
    vmkitReturnInt(SWV_FloatBits(value));
}

// this, float[] ray: 6 floats written back.
void RayGetRay()
{
    // The array must outlive the engine call, so both objects are held in handles: 0 is the
    // intersection, 1 the array.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &values, &count))
        return;
    // The engine fills this local buffer, not the array's copy, so the write-back covers 6 floats
    // whatever the array's length. An array of 4 is refused with error class 15; from an array of
    // 10 only the first 6 elements are concerned.
    float ray[6] = {};
    // A shorter array than the ray is refused before anything is written.
    if (values && count < 6)
        SWV_ThrowByErrorClass(15);
    else if (!m3gRayIntersection_getRay(SWV_GetHandle(handles[0], M3G_SLOT_RAY_INTERSECTION),
                                        values ? ray : nullptr))
        SWV_ThrowEngineError();
    else
        SWV_SetArrayBytes(handles[1], 6, ray, 4);
    // Every branch above ends here, the refusal of a short array included, so the copy is released
    // once on each path.
    SWV_ReleaseArrayBytes(handles[1], values);
}

// this, int scope, float ox, oy, oz, dx, dy, dz, RayIntersection -> boolean
void Pick()
{
    // Handle 1 is the intersection the engine fills and handle 0 the group; seven words lie
    // between them on the stack.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    // Filled from the back, since the last coordinate is on top: the first pop is dz into v[5],
    // the sixth is ox into v[0]. The engine then takes them in Java's order, origin before
    // direction.
    float v[6];
    for (int i = 5; i >= 0; --i)
        v[i] = SWV_BitsFloat(vmkitPopInt());
    const int32_t scope = vmkitPopInt();
    handles[0] = vmkitPopObject();
    // A miss is not an error: the call succeeds with hit still 0 and Java gets false. A failure
    // throws.
    int32_t hit = 0;
    if (!m3gGroup_pick(SWV_Object3D(handles[0]), scope, v[0], v[1], v[2], v[3], v[4], v[5],
                       SWV_GetHandle(handles[1], M3G_SLOT_RAY_INTERSECTION), &hit))
        SWV_ThrowEngineError();
    vmkitReturnInt(hit ? 1 : 0);
}

// this, int scope, float x, float y, Camera, RayIntersection -> boolean
void PickThrough()
{
    // Three objects are held: 0 the group, 1 the camera, 2 the intersection. Camera and
    // intersection are both popped before the floats because they come last in the Java signature.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    const float y = SWV_BitsFloat(vmkitPopInt());
    const float x = SWV_BitsFloat(vmkitPopInt());
    const int32_t scope = vmkitPopInt();
    handles[0] = vmkitPopObject();
    int32_t hit = 0;
    // The camera is read as an Object3D and the intersection through its own slot; the two lookups
    // cannot be exchanged, because RayIntersection does not derive from Object3D.
    if (!m3gGroup_pickThrough(SWV_Object3D(handles[0]), scope, x, y, SWV_Object3D(handles[1]),
                              SWV_GetHandle(handles[2], M3G_SLOT_RAY_INTERSECTION), &hit))
        SWV_ThrowEngineError();
    vmkitReturnInt(hit ? 1 : 0);
}

// The engine's result is ignored, so an intersection with no node to report gives handle 0 and no
// exception.
void RayIntersected()
{
    M3gHandle node = 0;
    m3gRayIntersection_getIntersected(SWV_GetHandle(vmkitPopObject(), M3G_SLOT_RAY_INTERSECTION), &node);
    vmkitReturnInt(static_cast<int32_t>(node));
}

// Each row ties a Java class and method name to a native; the third field is null throughout. The
// type given to SWV_Get or RayGet must be the one the engine function writes, float for getSpeed
// and int32_t for getRefWorldTime, otherwise the row does not compile.
constexpr MxNativeEntry kNatives[] = {
    {kSequence, "finalize", nullptr, SWV_FinalizeObject3D},
    {kSequence, "create", nullptr, CreateSequence},
    {kSequence, "setDuration", nullptr, SetDuration},
    {kSequence, "setRepeatMode", nullptr, SetRepeatMode},
    {kSequence, "getKeyframe", nullptr, GetKeyframe},
    {kSequence, "setKeyframe", nullptr, SetKeyframe},
    {kSequence, "setValidRange", nullptr, TwoInts<m3gKeyframeSequence_setValidRange>},
    {kSequence, "getComponentCount", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getComponentCount>},
    {kSequence, "getKeyframeCount", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getKeyframeCount>},
    {kSequence, "getInterpolationType", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getInterpolationType>},
    {kSequence, "getDuration", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getDuration>},
    {kSequence, "getRepeatMode", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getRepeatMode>},
    {kSequence, "getValidRangeFirst", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getValidRangeFirst>},
    {kSequence, "getValidRangeLast", nullptr, SWV_Get<int32_t, m3gKeyframeSequence_getValidRangeLast>},
    {kController, "finalize", nullptr, SWV_FinalizeObject3D},
    {kController, "create", nullptr, CreateController},
    {kController, "setWeight", nullptr, SetWeight},
    {kController, "setActiveInterval", nullptr, TwoInts<m3gAnimationController_setActiveInterval>},
    {kController, "getPosition", nullptr, GetPosition},
    {kController, "setPosition", nullptr, FloatAtTime<m3gAnimationController_setPosition>},
    {kController, "setSpeed", nullptr, FloatAtTime<m3gAnimationController_setSpeed>},
    {kController, "getActiveIntervalStart", nullptr,
     SWV_Get<int32_t, m3gAnimationController_getActiveIntervalStart>},
    {kController, "getActiveIntervalEnd", nullptr, SWV_Get<int32_t, m3gAnimationController_getActiveIntervalEnd>},
    {kController, "getSpeed", nullptr, SWV_Get<float, m3gAnimationController_getSpeed>},
    {kController, "getWeight", nullptr, SWV_Get<float, m3gAnimationController_getWeight>},
    {kController, "getRefWorldTime", nullptr, SWV_Get<int32_t, m3gAnimationController_getRefWorldTime>},
    {kTrack, "finalize", nullptr, SWV_FinalizeObject3D},
    {kTrack, "create", nullptr, CreateTrack},
    {kTrack, "getKeyframeSequence", nullptr, SWV_GetObject<m3gAnimationTrack_getKeyframeSequence>},
    {kTrack, "getController", nullptr, SWV_GetObject<m3gAnimationTrack_getController>},
    {kTrack, "getTargetProperty", nullptr, SWV_Get<int32_t, m3gAnimationTrack_getTargetProperty>},
    {kTrack, "setController", nullptr, SetController},
    {kObject3D, "getAnimationTrackCount", nullptr, SWV_Get<int32_t, m3gObject3D_getAnimationTrackCount>},
    {kObject3D, "getAnimationTrack", nullptr, GetTrack},
    {kObject3D, "addAnimationTrack", nullptr, AddTrack},
    {kObject3D, "removeAnimationTrack", nullptr, RemoveTrack},
    {kObject3D, "animate", nullptr, Animate},
    {kRayIntersection, "finalize", nullptr, RayFinalize},
    {kRayIntersection, "create", nullptr, RayCreate},
    {kRayIntersection, "getIntersected", nullptr, RayIntersected},
    {kRayIntersection, "getDistance", nullptr, RayGet<float, m3gRayIntersection_getDistance>},
    {kRayIntersection, "getSubmeshIndex", nullptr, RayGet<int32_t, m3gRayIntersection_getSubmeshIndex>},
    {kRayIntersection, "getNormalX", nullptr, RayGet<float, m3gRayIntersection_getNormalX>},
    {kRayIntersection, "getNormalY", nullptr, RayGet<float, m3gRayIntersection_getNormalY>},
    {kRayIntersection, "getNormalZ", nullptr, RayGet<float, m3gRayIntersection_getNormalZ>},
    {kRayIntersection, "getTextureS", nullptr, RayTexture<m3gRayIntersection_getTextureS>},
    {kRayIntersection, "getTextureT", nullptr, RayTexture<m3gRayIntersection_getTextureT>},
    {kRayIntersection, "getRay", nullptr, RayGetRay},
    {kGroup, "pick", nullptr, Pick},
    {kGroup, "pickThrough", nullptr, PickThrough},
};

}  // namespace

// The count comes from the array itself, so a new row is included without any number to change.
const MxNativeEntry* M3gAnimationNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // has nothing to free.
    return kNatives;
}
