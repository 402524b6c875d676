/*
 * Serves the Java Transform class by forwarding each method to an engine transform. The natives
 * pop their arguments last one first, find the engine handle in the peer's transform slot through
 * Self or the shared helpers, and turn a refusal into an exception where they test for one. Matrix
 * and vector data go through array buffers that are written back after a successful call and then
 * released. kNatives lists the natives, and M3gTransformNatives_table hands it out.
 */
#include "m3g_transform_natives.h"

#include "m3g_glue.h"

#include <vmkit/vmkit.h>

namespace {

constexpr const char kTransform[] = "javax/microedition/m3g/Transform";
// Java's angles are degrees, the engine's radians.
constexpr float kRadiansPerDegree = 0.017453292f;

// Used for this and for a Transform argument alike, since both keep their handle in the same slot.
M3gHandle Self(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_TRANSFORM);
}

void Finalize()
{
    SWV_FinalizePeer(M3G_SLOT_TRANSFORM);
}

void Create()
{
    SWV_CallCreate(m3gTransform_create);
}

// (Transform) -> int, static
void CreateCopy()
{
    // The method is static, so the source is the only thing on the stack and there is no this to
    // pop.
    const M3gHandle source = Self(vmkitPopObject());
    M3gHandle copy = 0;
    const int32_t made = m3gTransform_createCopy(source, &copy);
    if (!made)
        SWV_ThrowEngineError();
    // The answer is tested again so that a failed call returns 0 whatever the engine left in copy.
    vmkitReturnInt(made ? static_cast<int32_t>(copy) : 0);
}

// this, float[] matrix: the 16 values written back.
void Get()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // 16 is the upper limit; a shorter array still gets through with its smaller count, which is
    // why the length is tested below.
    if (!SWV_GetArrayBytes(handles[1], 4, 16, &values, &count))
        return;
    // A shorter array than the matrix is refused before the engine writes.
    if (values && count < 16)
        SWV_ThrowByErrorClass(15);
    else if (!m3gTransform_get(Self(handles[0]), static_cast<float*>(values)))
        SWV_ThrowEngineError();
    else
        SWV_SetArrayBytes(handles[1], 16, values, 4);
    // The refusal of a short array, an engine error and success all end up here, so the buffer is
    // released each time.
    SWV_ReleaseArrayBytes(handles[1], values);
}

// this, float[] matrix
void Set()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, 16, &values, &count))
        return;
    // The count goes along so the engine can judge a short array itself. The matrix is only read,
    // so nothing is written back.
    if (!m3gTransform_set(Self(handles[0]), static_cast<const float*>(values), count))
        SWV_ThrowEngineError();
    SWV_ReleaseArrayBytes(handles[1], values);
}

void SetTransform()
{
    // The two slot arguments are needed because both this and the argument are transforms;
    // PostMultiply does the same.
    SWV_CallObjectSetterOrThrow(m3gTransform_setTransform, M3G_SLOT_TRANSFORM, M3G_SLOT_TRANSFORM);
}

void SetIdentity()
{
    SWV_CallVoid(m3gTransform_setIdentity, M3G_SLOT_TRANSFORM);
}

void Invert()
{
    // Inversion goes through the OrThrow helper, since a matrix without an inverse cannot be
    // inverted; identity and transpose use the plain one.
    SWV_CallVoidOrThrow(m3gTransform_invert, M3G_SLOT_TRANSFORM);
}

void Transpose()
{
    SWV_CallVoid(m3gTransform_transpose, M3G_SLOT_TRANSFORM);
}

void PostMultiply()
{
    SWV_CallObjectSetterOrThrow(m3gTransform_postMultiply, M3G_SLOT_TRANSFORM, M3G_SLOT_TRANSFORM);
}

// Four floats after this, last popped first.
void PopFour(float* values)
{
    // Filling from index 3 down leaves the values in Java order. The object lies below them, so
    // callers pop it afterwards.
    for (int i = 3; i >= 0; --i)
        values[i] = SWV_BitsFloat(vmkitPopInt());
}

void PostRotate()
{
    float v[4];
    PopFour(v);
    // Only v[0] is an angle and changes unit; the axis in v[1] to v[3] passes unchanged.
    if (!m3gTransform_postRotate(Self(vmkitPopObject()), v[0] * kRadiansPerDegree, v[1], v[2], v[3]))
        SWV_ThrowEngineError();
}

void PostRotateQuat()
{
    float v[4];
    PopFour(v);
    // The four values are quaternion components, so none of them is converted from degrees.
    if (!m3gTransform_postRotateQuat(Self(vmkitPopObject()), v[0], v[1], v[2], v[3]))
        SWV_ThrowEngineError();
}

template <int32_t (*Op)(M3gHandle, float, float, float)>
void ThreeFloats()
{
    // The last argument is on top, and separate statements keep the three pops in this order.
    const float z = SWV_BitsFloat(vmkitPopInt());
    const float y = SWV_BitsFloat(vmkitPopInt());
    const float x = SWV_BitsFloat(vmkitPopInt());
    if (!Op(Self(vmkitPopObject()), x, y, z))
        SWV_ThrowEngineError();
}

// this, float[] vectors: transformed in place, written back.
void TransformVectors()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &values, &count))
        return;
    // The engine works on the whole array in this buffer, and the result goes back to Java only if
    // it succeeded.
    if (!m3gTransform_transformVectors(Self(handles[0]), static_cast<float*>(values), count))
        SWV_ThrowEngineError();
    else
        SWV_SetArrayBytes(handles[1], count, values, 4);
    SWV_ReleaseArrayBytes(handles[1], values);
}

// this, VertexArray in, float[] out, boolean w: written back.
void TransformArray()
{
    VmkitObject* handles = vmkitStartHandles(3);
    // The boolean was pushed last, so it comes off before the objects. The engine gets exactly 0
    // or 1.
    const int32_t withW = vmkitPopInt() != 0 ? 1 : 0;
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[2], 4, -1, &values, &count))
        return;
    // Two kinds of slot meet here: this is a transform, but the vertex array is a scene object
    // with its handle in the Object3D slot.
    if (!m3gTransform_transformArray(Self(handles[0]), SWV_GetHandle(handles[1], M3G_SLOT_OBJECT3D),
                                     static_cast<float*>(values), count, withW))
        SWV_ThrowEngineError();
    else
        SWV_SetArrayBytes(handles[2], count, values, 4);
    SWV_ReleaseArrayBytes(handles[2], values);
}

// Each native must pop just what its Java method pushes, so a row and its function have to change
// together.
constexpr MxNativeEntry kNatives[] = {
    {kTransform, "finalize", nullptr, Finalize},
    {kTransform, "create", nullptr, Create},
    {kTransform, "createCopy", nullptr, CreateCopy},
    {kTransform, "get", nullptr, Get},
    {kTransform, "set", nullptr, Set},
    {kTransform, "setTransform", nullptr, SetTransform},
    {kTransform, "setIdentity", nullptr, SetIdentity},
    {kTransform, "invert", nullptr, Invert},
    {kTransform, "transpose", nullptr, Transpose},
    {kTransform, "postMultiply", nullptr, PostMultiply},
    {kTransform, "postRotate", nullptr, PostRotate},
    {kTransform, "postRotateQuat", nullptr, PostRotateQuat},
    {kTransform, "postScale", nullptr, ThreeFloats<m3gTransform_postScale>},
    {kTransform, "postTranslate", nullptr, ThreeFloats<m3gTransform_postTranslate>},
    {kTransform, "transform", nullptr, TransformVectors},
    {kTransform, "transformArray", nullptr, TransformArray},
};

}  // namespace

const MxNativeEntry* M3gTransformNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // Points to constant data that lives as long as the program, so it is not to be freed.
    return kNatives;
}
