// Transforms of nodes and cameras through Transform objects, and lights.
#include "engine_internal.h"
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace m3g {

namespace {

// Moves node and camera matrices in and out of Transform handles, edits lights, and turns nodes by
// rotation or alignment. Most exported calls go through On, which runs Begin, resolves the handle
// and hands the object to a lambda whose result is the call's result. Rotation and alignment both
// work in quaternions, and SetOrientationOf writes the outcome back as the node's angle and axis.
// AlignTree turns a node before its descendants, because their directions are measured through the
// orientations above them.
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

// Begin must succeed before lookup runs, and its failure returns 0 at once. A handle that lookup
// turns into null stores M3G_ERROR_NULL. So change runs only with a non-null self, and it returns
// 1 or the result of Fail.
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

// Both ends count as inside. NaN fails both comparisons and is therefore rejected.
bool InRange(float value, float low, float high)
{
    return value >= low && value <= high;
}

// Orientations as unit quaternions (x, y, z, w): turns compose by their
// product, which keeps a chain of small turns free of the drift that
// composing angle and axis through matrices would pick up.
struct Quaternion {
    double x, y, z, w;
};

// The angle is in radians and the axis may have any length, since the sine is divided by it. A
// quarter turn about (0, 0, 2) gives s = 0.707 / 2, so z = 0.707 and w = 0.707.
Quaternion FromAngleAxis(double angle, double ax, double ay, double az)
{
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    // A zero axis has no direction and would divide by zero below, so it counts as no turn.
    if (angle == 0.0 || length == 0.0)
        return {0, 0, 0, 1};
    const double s = std::sin(angle / 2) / length;
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// The product applies b first and then a. The order of the arguments is what separates
// m3gNode_preRotate from m3gNode_postRotate.
Quaternion Product(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A turn as the node's angle and axis; no turn keeps the axis it had.
void SetOrientationOf(Node* node, const Quaternion& q)
{
    // For a unit quaternion this is the sine of half the angle. The negated test below also sends
    // NaN to the no-turn branch instead of into the axis.
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(length > 1e-12)) {
        node->angle = 0;
        return;
    }
    // atan2 stays accurate for tiny turns, where an arc cosine of w would lose digits. With length
    // 0.707 and w 0.707 it gives a quarter of pi, doubled to a quarter turn. The result lies
    // between 0 and two pi.
    node->angle = static_cast<float>(2.0 * std::atan2(length, q.w));
    node->axis[0] = static_cast<float>(q.x / length);
    node->axis[1] = static_cast<float>(q.y / length);
    node->axis[2] = static_cast<float>(q.z / length);
}

// The turn of a rotation matrix whose columns are orthonormal.
Quaternion FromColumns(const double* x, const double* y, const double* z)
{
    // The trace equals 4w² - 1, so a positive one means w is large enough to divide by. Otherwise
    // the largest diagonal entry picks x, y or z as the divisor, which keeps s well away from
    // zero. Half a turn about x has diagonal 1, -1, -1: the trace is -1, the second branch gets s
    // = 4, and q is (1, 0, 0, 0).
    const double trace = x[0] + y[1] + z[2];
    Quaternion q{};
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(y[2] - z[1]) / s, (z[0] - x[2]) / s, (x[1] - y[0]) / s, s / 4};
    } else if (x[0] > y[1] && x[0] > z[2]) {
        const double s = std::sqrt(1.0 + x[0] - y[1] - z[2]) * 2;
        q = {s / 4, (y[0] + x[1]) / s, (z[0] + x[2]) / s, (y[2] - z[1]) / s};
    } else if (y[1] > z[2]) {
        const double s = std::sqrt(1.0 + y[1] - x[0] - z[2]) * 2;
        q = {(y[0] + x[1]) / s, s / 4, (z[1] + y[2]) / s, (z[0] - x[2]) / s};
    } else {
        const double s = std::sqrt(1.0 + z[2] - x[0] - y[1]) * 2;
        q = {(z[0] + x[2]) / s, (z[1] + y[2]) / s, s / 4, (x[1] - y[0]) / s};
    }
    return q;
}

// Scales v to unit length in place. A vector of length 1e-12 or less, or one with NaN, returns
// false and stays as it was, which callers use to detect a missing direction.
bool Normalise(double* v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 1e-12))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

// out must not be a or b, because its elements are written while the inputs are still being read.
void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The shortest turn that takes the unit vector from onto the unit vector to.
Quaternion TurnBetween(const double* from, const double* to)
{
    double axis[3];
    Cross(from, to, axis);
    const double dot = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    // The cross product vanishes both for equal and for opposite vectors, so the sign of dot tells
    // the two apart.
    if (!Normalise(axis)) {
        if (dot > 0)
            return {0, 0, 0, 1};
        // Opposite: half a turn about any axis across from.
        const double other[3] = {std::fabs(from[0]) < 0.9 ? 1.0 : 0.0, std::fabs(from[0]) < 0.9 ? 0.0 : 1.0, 0};
        // other is the x axis unless from lies close to it, then the y axis, so this product
        // cannot vanish. For from = (0, 0, 1) it gives (0, 1, 0), half a turn about y.
        Cross(from, other, axis);
        Normalise(axis);
        return {axis[0], axis[1], axis[2], 0};
    }
    // The sine comes from the cosine, and min keeps rounding from putting a negative number under
    // the root. From z to x, dot is 0 and the angle is a quarter turn about y.
    return FromAngleAxis(std::atan2(std::sqrt(1 - std::min(1.0, dot * dot)), dot), axis[0], axis[1], axis[2]);
}

// The three axis targets are consecutive, which lets AlignDirection turn them into an index: 147 -
// 146 = 1, the y axis.
enum { kAlignNone = 144, kAlignOrigin = 145, kAlignXAxis = 146, kAlignYAxis = 147, kAlignZAxis = 148 };

// Where the node's axis should point, in its parent's coordinates: towards
// the reference's origin, or along one of the reference's axes. False when
// there is no direction (the reference's origin on the node's own).
bool AlignDirection(const Node* node, const Matrix& toParent, int32_t target, double* out)
{
    // A w of 1 makes the origin a point that picks up the translation of toParent. A w of 0 makes
    // an axis a direction that ignores it.
    float in[4] = {0, 0, 0, target == kAlignOrigin ? 1.0f : 0.0f};
    if (target != kAlignOrigin)
        in[target - kAlignXAxis] = 1;
    float v[4];
    Transform4(toParent, in, v);
    // Only the origin target is measured from the node's own position. With the reference at (3,
    // 0, 5) and the node at (3, 0, 1), the difference (0, 0, 4) normalises to (0, 0, 1).
    for (int i = 0; i < 3; ++i)
        out[i] = double(v[i]) - (target == kAlignOrigin ? double(node->translation[i]) : 0.0);
    return Normalise(out);
}

// Turns the node and then its descendants by their alignments; reference
// stands in for the alignment references that are not set.
int32_t AlignTree(Node* node, Node* reference)
{
    const int32_t zTarget = node->alignTarget[0], yTarget = node->alignTarget[1];
    if (zTarget != kAlignNone || yTarget != kAlignNone) {
        Node* zReference = node->alignReference[0] ? node->alignReference[0] : reference;
        Node* yReference = node->alignReference[1] ? node->alignReference[1] : reference;
        double z[3] = {0, 0, 1}, y[3] = {0, 1, 0};
        bool haveZ = false, haveY = false;
        Matrix fromParent;
        // Directions are needed in the parent's coordinates, where the node's orientation applies.
        // A parent chain that cannot be inverted offers no way there.
        if (node->parent && !Invert(ToRoot(node->parent), &fromParent))
            return Fail(M3G_ERROR_ARITHMETIC);
        for (int axis = 0; axis < 2; ++axis) {
            const int32_t target = node->alignTarget[axis];
            Node* referred = axis == 0 ? zReference : yReference;
            // An axis without any reference keeps its direction.
            if (target == kAlignNone || !referred)
                continue;
            // A reference outside the node's own tree gives no direction.
            if (Root(referred) != Root(node))
                return Fail(M3G_ERROR_STATE);
            // Goes from the reference up to the shared root and down to the node's parent, which
            // is why both must be in one tree.
            const Matrix toParent = Multiply(fromParent, ToRoot(referred));
            if (axis == 0)
                haveZ = AlignDirection(node, toParent, target, z);
            else
                haveY = AlignDirection(node, toParent, target, y);
        }
        Quaternion turn{0, 0, 0, 1};
        if (haveZ && haveY) {
            double x[3];
            // The z direction is met exactly and y only as closely as a right angle allows. With z
            // = (0, 0, 1) and y = (0, 0.6, 0.8), x becomes (1, 0, 0) and y is rebuilt as (0, 1,
            // 0).
            Cross(y, z, x);
            if (Normalise(x)) {
                Cross(z, x, y);
                turn = FromColumns(x, y, z);
            } else {
                static const double kZ[3] = {0, 0, 1};
                // y and z lie on one line, so y adds nothing and z alone decides the turn.
                turn = TurnBetween(kZ, z);
            }
        } else if (haveZ) {
            static const double kZ[3] = {0, 0, 1};
            turn = TurnBetween(kZ, z);
        } else if (haveY) {
            static const double kY[3] = {0, 1, 0};
            turn = TurnBetween(kY, y);
        }
        // Without any direction the node keeps its orientation; storing the identity here would
        // reset its angle to 0.
        if (haveZ || haveY)
            SetOrientationOf(node, turn);
    }
    // Children come after the node itself, since ToRoot of a child goes through the orientation
    // just stored. A failure stops the walk, but nodes turned before it stay turned.
    if (IsGroup(node)) {
        auto* group = static_cast<Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            if (!AlignTree(static_cast<Node*>(group->children.items[i]), reference))
                return 0;
    }
    // The skeleton hangs from its own field and not from a child list, so the loop above does not
    // reach it.
    if (node->kind == M3G_KIND_SKINNED_MESH)
        return AlignTree(static_cast<SkinnedMesh*>(node)->skeleton, reference);
    return 1;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

// Gives the whole T R S M product, whereas m3gNode_getTransform gives only the M part.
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
        // A zero handle is valid and resets the transform to a default Matrix. A nonzero handle
        // that is no Transform is an error.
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
        // Separate trees are not an error: the call succeeds with found at 0 and leaves the
        // Transform untouched.
        if (Root(node) != Root(target))
            return 1;
        Matrix toTarget;
        if (!Invert(ToRoot(target), &toTarget))
            return Fail(M3G_ERROR_SINGULAR);
        // Goes from the node up to the root, then down to the target. Under a plain root, a node
        // at x = 5 seen from a target at x = 2 gets a translation of 3.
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
            // Unlike in m3gNode_setTransform, a zero handle is refused here.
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
            // The Transform is optional: with a zero handle the caller learns only the projection
            // type.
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

// The attenuation getters index one array as constant, linear, quadratic, the order in which
// m3gLight_setAttenuation fills it.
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
        // The four modes are consecutive, 128 to 131, so checking the two ends is enough.
        if (mode < M3G_LIGHT_AMBIENT || mode > M3G_LIGHT_SPOT)
            return Fail(M3G_ERROR_ARGUMENT);
        light->mode = mode;
        return 1;
    });
}

int32_t m3gLight_setColor(M3gHandle handle, int32_t rgb)
{
    return On(LightOf, handle, [&](Light* light) {
        // Drops the top byte, so 0xFF336699 is stored and read back as 0x336699.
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
        // Tests for what is allowed, so NaN fails too. All three are checked before the first
        // store, and a refused call changes nothing.
        if (!(constant >= 0.0f && linear >= 0.0f && quadratic >= 0.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        light->attenuation[0] = constant;
        light->attenuation[1] = linear;
        light->attenuation[2] = quadratic;
        return 1;
    });
}
}

extern "C" {

int32_t m3gNode_preRotate(M3gHandle handle, float angle, float ax, float ay, float az)
{
    return On(AsNode, handle, [&](Node* node) {
        // A zero axis is accepted only with a zero angle, which FromAngleAxis turns into the
        // identity.
        if (angle != 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f)
            return Fail(M3G_ERROR_ARGUMENT);
        const Quaternion current = FromAngleAxis(node->angle, node->axis[0], node->axis[1], node->axis[2]);
        // The new turn is the left factor, so it follows the current one and its axis is read in
        // the parent's coordinates.
        SetOrientationOf(node, Product(FromAngleAxis(angle, ax, ay, az), current));
        return 1;
    });
}

int32_t m3gNode_postRotate(M3gHandle handle, float angle, float ax, float ay, float az)
{
    return On(AsNode, handle, [&](Node* node) {
        if (angle != 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f)
            return Fail(M3G_ERROR_ARGUMENT);
        const Quaternion current = FromAngleAxis(node->angle, node->axis[0], node->axis[1], node->axis[2]);
        // The new turn is the right factor, so it comes before the current one and its axis is
        // read in the node's own coordinates.
        SetOrientationOf(node, Product(current, FromAngleAxis(angle, ax, ay, az)));
        return 1;
    });
}

int32_t m3gNode_align(M3gHandle handle, M3gHandle referenceHandle)
{
    return On(AsNode, handle, [&](Node* node) {
        Node* reference = AsNode(referenceHandle);
        // A zero handle is allowed: nodes then align only by the references they hold themselves.
        if (referenceHandle && !reference)
            return Fail(M3G_ERROR_ARGUMENT);
        return AlignTree(node, reference);
    });
}

}  // extern "C"
