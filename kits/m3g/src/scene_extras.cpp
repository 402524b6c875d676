// Transforms of nodes and cameras through Transform objects, and lights.
#include "engine_internal.h"
#include "scene.h"

namespace m3g {

namespace {

Transform* TransformOf(M3gHandle handle)
{
    return As<Transform>(handle, M3G_KIND_TRANSFORM);
}

Light* LightOf(M3gHandle handle)
{
    return As<Light>(handle, M3G_KIND_LIGHT);
}

// The root of the node's tree.
const Node* Root(const Node* node)
{
    while (node->parent)
        node = node->parent;
    return node;
}

template <typename T, typename Change>
int32_t On(T* (*lookup)(M3gHandle), M3gHandle handle, Change change)
{
    if (!Begin())
        return 0;
    T* self = lookup(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    return change(self);
}

bool InRange(float value, float low, float high)
{
    return value >= low && value <= high;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gNode_getCompositeTransform(M3gHandle handle, M3gHandle transform)
{
    return On(AsNode, handle, [&](Node* node) {
        Transform* out = TransformOf(transform);
        if (!out)
            return Fail(M3G_ERROR_NULL);
        out->matrix = node->Composite();
        return 1;
    });
}

int32_t m3gNode_getTransform(M3gHandle handle, M3gHandle transform)
{
    return On(AsNode, handle, [&](Node* node) {
        Transform* out = TransformOf(transform);
        if (!out)
            return Fail(M3G_ERROR_NULL);
        out->matrix = node->transform;
        return 1;
    });
}

int32_t m3gNode_setTransform(M3gHandle handle, M3gHandle transform)
{
    return On(AsNode, handle, [&](Node* node) {
        Transform* from = TransformOf(transform);
        if (transform && !from)
            return Fail(M3G_ERROR_ARGUMENT);
        node->transform = from ? from->matrix : Matrix();
        return 1;
    });
}

int32_t m3gNode_getTransformTo(M3gHandle handle, M3gHandle targetHandle, M3gHandle transform, int32_t* found)
{
    return On(AsNode, handle, [&](Node* node) {
        Node* target = AsNode(targetHandle);
        Transform* out = TransformOf(transform);
        if (!target || !out)
            return Fail(M3G_ERROR_NULL);
        *found = 0;
        if (Root(node) != Root(target))
            return 1;
        Matrix toTarget;
        if (!Invert(ToRoot(target), &toTarget))
            return Fail(M3G_ERROR_SINGULAR);
        out->matrix = Multiply(toTarget, ToRoot(node));
        *found = 1;
        return 1;
    });
}

int32_t m3gCamera_setGeneric(M3gHandle handle, M3gHandle transform)
{
    return On(
        +[](M3gHandle h) { return As<Camera>(h, M3G_KIND_CAMERA); }, handle,
        [&](Camera* camera) {
            Transform* from = TransformOf(transform);
            if (!from)
                return Fail(M3G_ERROR_NULL);
            camera->projection = M3G_CAMERA_GENERIC;
            camera->generic = from->matrix;
            return 1;
        });
}

int32_t m3gCamera_getProjectionTransform(M3gHandle handle, M3gHandle transform, int32_t* type)
{
    return On(
        +[](M3gHandle h) { return As<Camera>(h, M3G_KIND_CAMERA); }, handle,
        [&](Camera* camera) {
            Transform* out = TransformOf(transform);
            if (transform && !out)
                return Fail(M3G_ERROR_ARGUMENT);
            if (out)
                out->matrix = camera->Projection();
            *type = camera->projection;
            return 1;
        });
}

int32_t m3gLight_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    Light* light = NewObject<Light>(M3G_KIND_LIGHT);
    if (!light)
        return 0;
    *out = HandleOf(light);
    return 1;
}

M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getMode, int32_t, mode)
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getColor, int32_t, colour)
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getIntensity, float, intensity)
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getSpotAngle, float, spotAngle)
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getSpotExponent, float, spotExponent)
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getConstantAttenuation, float, attenuation[0])
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getLinearAttenuation, float, attenuation[1])
M3G_FIELD_GETTER(Light, M3G_KIND_LIGHT, m3gLight_getQuadraticAttenuation, float, attenuation[2])

int32_t m3gLight_setMode(M3gHandle handle, int32_t mode)
{
    return On(LightOf, handle, [&](Light* light) {
        if (mode < M3G_LIGHT_AMBIENT || mode > M3G_LIGHT_SPOT)
            return Fail(M3G_ERROR_ARGUMENT);
        light->mode = mode;
        return 1;
    });
}

int32_t m3gLight_setColor(M3gHandle handle, int32_t rgb)
{
    return On(LightOf, handle, [&](Light* light) {
        light->colour = rgb & 0xFFFFFF;
        return 1;
    });
}

int32_t m3gLight_setIntensity(M3gHandle handle, float value)
{
    return On(LightOf, handle, [&](Light* light) {
        light->intensity = value;
        return 1;
    });
}

int32_t m3gLight_setSpotAngle(M3gHandle handle, float value)
{
    return On(LightOf, handle, [&](Light* light) {
        if (!InRange(value, 0.0f, 90.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        light->spotAngle = value;
        return 1;
    });
}

int32_t m3gLight_setSpotExponent(M3gHandle handle, float value)
{
    return On(LightOf, handle, [&](Light* light) {
        if (!InRange(value, 0.0f, 128.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        light->spotExponent = value;
        return 1;
    });
}

int32_t m3gLight_setAttenuation(M3gHandle handle, float constant, float linear, float quadratic)
{
    return On(LightOf, handle, [&](Light* light) {
        if (!(constant >= 0.0f && linear >= 0.0f && quadratic >= 0.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        light->attenuation[0] = constant;
        light->attenuation[1] = linear;
        light->attenuation[2] = quadratic;
        return 1;
    });
}
}
