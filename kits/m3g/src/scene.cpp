// The scene graph: nodes with their transforms, groups, worlds, cameras.
#include "scene.h"
#include "engine_internal.h"

#include <cmath>
#include <cstring>

namespace m3g {

// Appends the object and takes a reference to it. When memory runs out it returns false with the
// list unchanged and no reference taken. Duplicates are not looked for.
bool ObjectList::Add(Object* object)
{
    if (count == capacity) {
        // Capacity goes 4, 8, 16 and so on, so appending many objects copies the array only
        // rarely.
        const int32_t grown = capacity ? capacity * 2 : 4;
        auto** items2 = static_cast<Object**>(Alloc(static_cast<size_t>(grown) * sizeof(Object*)));
        if (!items2)
            return false;
        // An empty list may have no array yet, and memcpy must not be given a null pointer even
        // for zero bytes. The references move along with the pointers, so their counts stay as
        // they are.
        if (count)
            std::memcpy(items2, items, static_cast<size_t>(count) * sizeof(Object*));
        Free(items);
        items = items2;
        capacity = grown;
    }
    AddRef(object);
    items[count++] = object;
    return true;
}

// The index must lie between 0 and count - 1; the callers see to that. Later items move down by
// one, so the order is kept: removing index 1 of 5 shifts three pointers.
void ObjectList::Remove(int32_t index)
{
    Object* object = items[index];
    std::memmove(items + index, items + index + 1, static_cast<size_t>(count - index - 1) * sizeof(Object*));
    --count;
    // Comes last because it may destroy the object; by then the list no longer mentions it.
    Release(object);
}

// Leaves a valid empty list that Add can fill again.
void ObjectList::ReleaseAll()
{
    for (int32_t i = 0; i < count; ++i)
        Release(items[i]);
    Free(items);
    items = nullptr;
    count = capacity = 0;
}

// Builds translation * rotation * scale * general matrix. Points are column vectors, so the
// general matrix acts first and the translation last: with scale 2 and translation 5 along x, a
// point at 1 goes to 2 and then to 7.
Matrix Node::Composite() const
{
    Matrix t;
    // Matrices are stored row by row, which puts the translation into the last column at 3, 7 and
    // 11.
    t.m[3] = translation[0];
    t.m[7] = translation[1];
    t.m[11] = translation[2];
    Matrix s;
    s.m[0] = scale[0];
    s.m[5] = scale[1];
    s.m[10] = scale[2];
    return Multiply(Multiply(Multiply(t, Rotation(angle, axis[0], axis[1], axis[2])), s), transform);
}

// Children may outlive the group when others hold references to them. Their parent pointers are
// not counted, so they are cleared first, or they would point at a destroyed group.
Group::~Group()
{
    for (int32_t i = 0; i < children.count; ++i)
        static_cast<Node*>(children.items[i])->parent = nullptr;
    children.ReleaseAll();
}

// These references are separate from those in the child list, so a camera that is also a child is
// released once for each.
World::~World()
{
    Release(activeCamera);
    Release(background);
}

// Builds the matrix from params, whose first entry is the vertical angle in degrees for a
// perspective camera and the view height for a parallel one. The camera looks along negative z.
Matrix Camera::Projection() const
{
    Matrix p;
    const float n = params[2], f = params[3];
    if (projection == M3G_CAMERA_PERSPECTIVE) {
        // Dividing by 360 halves the angle while converting it to radians. For 90 degrees h is 1;
        // with an aspect of 1.5 the x scale is then about 0.667 and the y scale 1.
        const double h = std::tan(params[0] * 3.14159265358979 / 360.0);
        p.m[0] = static_cast<float>(1.0 / (params[1] * h));
        p.m[5] = static_cast<float>(1.0 / h);
        // Near maps to -1 and far to 1 after the division by w. For near 1 and far 3 the entries
        // are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
        p.m[10] = -(f + n) / (f - n);
        p.m[11] = -2 * f * n / (f - n);
        // Makes w equal to -z, which is positive in front of the camera. Project in the renderer
        // depends on this sign to leave out what lies behind.
        p.m[14] = -1;
        p.m[15] = 0;
    } else if (projection == M3G_CAMERA_PARALLEL) {
        // A height of 10 and an aspect of 2 show y from -5 to 5 and x from -10 to 10. The last row
        // stays that of the default matrix, so distance does not shrink anything.
        p.m[0] = 2 / (params[1] * params[0]);
        p.m[5] = 2 / params[0];
        p.m[10] = -2 / (f - n);
        p.m[11] = -(f + n) / (f - n);
    } else {
        // The stored matrix is used as it is, and params has no influence.
        p = generic;
    }
    return p;
}

// Decides which objects AsNode may cast, so a kind listed here must belong to a class derived from
// Node. A null object takes the value -1 and ends in the default case.
bool IsNode(const Object* object)
{
    switch (object ? object->kind : -1) {
    case M3G_KIND_CAMERA:
    case M3G_KIND_GROUP:
    case M3G_KIND_LIGHT:
    case M3G_KIND_MESH:
    case M3G_KIND_MORPHING_MESH:
    case M3G_KIND_SKINNED_MESH:
    case M3G_KIND_SPRITE3D:
    case M3G_KIND_WORLD: return true;
    default: return false;
    }
}

bool IsGroup(const Object* object)
{
    return object && (object->kind == M3G_KIND_GROUP || object->kind == M3G_KIND_WORLD);
}

// Gives null both for a handle that finds nothing and for an object that is not a node, so callers
// cannot tell the two apart.
Node* AsNode(M3gHandle handle)
{
    Object* object = Lookup(handle);
    return IsNode(object) ? static_cast<Node*>(object) : nullptr;
}

// Multiplies on the left while climbing. For a camera in a group in a world the result is world *
// group * camera, with the root's own transform included.
Matrix ToRoot(const Node* node)
{
    Matrix m;
    for (const Node* n = node; n; n = n->parent)
        m = Multiply(n->Composite(), m);
    return m;
}

namespace {

// Accepts worlds as well, which is why the group functions below also work on a world handle.
Group* GroupOf(M3gHandle handle)
{
    Object* object = Lookup(handle);
    return IsGroup(object) ? static_cast<Group*>(object) : nullptr;
}

World* WorldOf(M3gHandle handle)
{
    return As<World>(handle, M3G_KIND_WORLD);
}

Camera* CameraOf(M3gHandle handle)
{
    return As<Camera>(handle, M3G_KIND_CAMERA);
}

// Shared body of the create functions. On failure the output handle is not written.
template <typename T>
int32_t Create(int32_t kind, M3gHandle* out)
{
    if (!Begin())
        return 0;
    T* object = NewObject<T>(kind);
    if (!object)
        return 0;
    *out = HandleOf(object);
    return 1;
}

// Shared frame of the node functions: start the call, find the node, then run the change, whose
// result becomes the result of the call. The change runs only with a node that was found.
template <typename Change>
int32_t OnNode(M3gHandle handle, Change change)
{
    if (!Begin())
        return 0;
    Node* node = AsNode(handle);
    if (!node)
        return Fail(M3G_ERROR_NULL);
    return change(node);
}

// Hands an object out to the caller with a reference added for it; a null object becomes handle 0.
void Give(Object* object, M3gHandle* out)
{
    AddRef(object);
    *out = object ? HandleOf(object) : 0;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gObject3D_setUserID(M3gHandle handle, int32_t id)
{
    return OnNode(handle, [&](Node* node) {
        node->userId = id;
        return 1;
    });
}

int32_t m3gObject3D_getUserID(M3gHandle handle, int32_t* id)
{
    return OnNode(handle, [&](Node* node) {
        *id = node->userId;
        return 1;
    });
}

int32_t m3gNode_setTranslation(M3gHandle handle, float x, float y, float z)
{
    return OnNode(handle, [&](Node* node) {
        node->translation[0] = x;
        node->translation[1] = y;
        node->translation[2] = z;
        return 1;
    });
}

// The offset is in the parent's space, neither turned nor scaled by this node, because Composite
// applies the translation last.
int32_t m3gNode_translate(M3gHandle handle, float x, float y, float z)
{
    return OnNode(handle, [&](Node* node) {
        node->translation[0] += x;
        node->translation[1] += y;
        node->translation[2] += z;
        return 1;
    });
}

// Zero factors are accepted. They make the matrix singular, so renderWorld fails if its camera
// sits at or below such a node.
int32_t m3gNode_setScale(M3gHandle handle, float x, float y, float z)
{
    return OnNode(handle, [&](Node* node) {
        node->scale[0] = x;
        node->scale[1] = y;
        node->scale[2] = z;
        return 1;
    });
}

int32_t m3gNode_scale(M3gHandle handle, float x, float y, float z)
{
    return OnNode(handle, [&](Node* node) {
        node->scale[0] *= x;
        node->scale[1] *= y;
        node->scale[2] *= z;
        return 1;
    });
}

int32_t m3gNode_setOrientation(M3gHandle handle, float angle, float ax, float ay, float az)
{
    return OnNode(handle, [&](Node* node) {
        // An all-zero axis gives no direction to turn about, so it is accepted only with an angle
        // of zero.
        if (angle != 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f)
            return Fail(M3G_ERROR_ARGUMENT);
        node->angle = angle;
        // Stored as given, without normalising, so getOrientation returns the same numbers.
        node->axis[0] = ax;
        node->axis[1] = ay;
        node->axis[2] = az;
        return 1;
    });
}

int32_t m3gNode_getTranslation(M3gHandle handle, float* xyz)
{
    return OnNode(handle, [&](Node* node) {
        std::memcpy(xyz, node->translation, sizeof node->translation);
        return 1;
    });
}

int32_t m3gNode_getScale(M3gHandle handle, float* xyz)
{
    return OnNode(handle, [&](Node* node) {
        std::memcpy(xyz, node->scale, sizeof node->scale);
        return 1;
    });
}

// Writes the angle first and the three axis components after it, so the array needs room for four
// floats.
int32_t m3gNode_getOrientation(M3gHandle handle, float* angleAxis)
{
    return OnNode(handle, [&](Node* node) {
        angleAxis[0] = node->angle;
        std::memcpy(angleAxis + 1, node->axis, sizeof node->axis);
        return 1;
    });
}

// A node without a parent gives handle 0 and still counts as success.
int32_t m3gNode_getParent(M3gHandle handle, M3gHandle* parent)
{
    return OnNode(handle, [&](Node* node) {
        Give(node->parent, parent);
        return 1;
    });
}

int32_t m3gNode_setAlphaFactor(M3gHandle handle, float alpha)
{
    return OnNode(handle, [&](Node* node) {
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(alpha >= 0.0f && alpha <= 1.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        node->alphaFactor = alpha;
        return 1;
    });
}

int32_t m3gNode_getAlphaFactor(M3gHandle handle, float* alpha)
{
    return OnNode(handle, [&](Node* node) {
        *alpha = node->alphaFactor;
        return 1;
    });
}

int32_t m3gNode_setRenderingEnable(M3gHandle handle, int32_t enable)
{
    return OnNode(handle, [&](Node* node) {
        // Reduced to 0 or 1, so isRenderingEnabled reports one of these whatever nonzero value was
        // passed.
        node->renderingEnabled = enable ? 1 : 0;
        return 1;
    });
}

int32_t m3gNode_isRenderingEnabled(M3gHandle handle, int32_t* enabled)
{
    return OnNode(handle, [&](Node* node) {
        *enabled = node->renderingEnabled;
        return 1;
    });
}

int32_t m3gGroup_create(M3gHandle* out)
{
    return Create<Group>(M3G_KIND_GROUP, out);
}

int32_t m3gGroup_addChild(M3gHandle handle, M3gHandle childHandle)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    if (!group)
        return Fail(M3G_ERROR_NULL);
    if (!childHandle)
        return Fail(M3G_ERROR_NULL);
    Node* child = AsNode(childHandle);
    // A node has at most one parent and must be removed from it before it can be added elsewhere.
    // A world can only be a root.
    if (!child || child->parent || child->kind == M3G_KIND_WORLD)
        return Fail(M3G_ERROR_ARGUMENT);
    // Starts at the group itself, so a group cannot become its own child or the child of a
    // descendant. Such a cycle would keep ToRoot climbing forever and DrawNode recursing without
    // end.
    for (const Node* n = group; n; n = n->parent)
        if (n == child)
            return Fail(M3G_ERROR_ARGUMENT);
    if (!group->children.Add(child))
        return 0;
    // Set only after Add has succeeded, so a failed call leaves the child free. The pointer takes
    // no reference; the group owns the child, not the reverse.
    child->parent = group;
    return 1;
}

int32_t m3gGroup_removeChild(M3gHandle handle, M3gHandle childHandle)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    if (!group)
        return Fail(M3G_ERROR_NULL);
    // A handle that is not among the children changes nothing, and the call still succeeds.
    for (int32_t i = 0; i < group->children.count; ++i) {
        if (HandleOf(group->children.items[i]) == childHandle) {
            // Must come before Remove, which may drop the last reference and destroy the child.
            static_cast<Node*>(group->children.items[i])->parent = nullptr;
            group->children.Remove(i);
            // Remove has shifted the array, and a child can be in it only once, so the search ends
            // here.
            break;
        }
    }
    return 1;
}

int32_t m3gGroup_getChildCount(M3gHandle handle, int32_t* count)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    if (!group)
        return Fail(M3G_ERROR_NULL);
    *count = group->children.count;
    return 1;
}

int32_t m3gGroup_getChild(M3gHandle handle, int32_t index, M3gHandle* child)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    if (!group)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= group->children.count)
        return Fail(M3G_ERROR_INDEX);
    // Children are numbered in the order they were added; removing one lowers the indices of those
    // after it.
    Give(group->children.items[index], child);
    return 1;
}

int32_t m3gWorld_create(M3gHandle* out)
{
    return Create<World>(M3G_KIND_WORLD, out);
}

int32_t m3gWorld_setActiveCamera(M3gHandle handle, M3gHandle cameraHandle)
{
    if (!Begin())
        return 0;
    World* world = WorldOf(handle);
    Camera* camera = CameraOf(cameraHandle);
    // A zero camera handle is an error here, so an active camera can be replaced but not taken
    // away.
    if (!world || !camera)
        return Fail(M3G_ERROR_NULL);
    // Adding before releasing keeps the camera alive when it is set a second time.
    AddRef(camera);
    Release(world->activeCamera);
    world->activeCamera = camera;
    return 1;
}

int32_t m3gWorld_getActiveCamera(M3gHandle handle, M3gHandle* camera)
{
    if (!Begin())
        return 0;
    World* world = WorldOf(handle);
    if (!world)
        return Fail(M3G_ERROR_NULL);
    Give(world->activeCamera, camera);
    return 1;
}

int32_t m3gWorld_setBackground(M3gHandle handle, M3gHandle backgroundHandle)
{
    if (!Begin())
        return 0;
    World* world = WorldOf(handle);
    if (!world)
        return Fail(M3G_ERROR_NULL);
    Object* background = Lookup(backgroundHandle, M3G_KIND_BACKGROUND);
    // Zero is allowed and removes the background; renderWorld then passes 0 on to the clear.
    if (backgroundHandle && !background)
        return Fail(M3G_ERROR_ARGUMENT);
    AddRef(background);
    Release(world->background);
    world->background = background;
    return 1;
}

int32_t m3gWorld_getBackground(M3gHandle handle, M3gHandle* background)
{
    if (!Begin())
        return 0;
    World* world = WorldOf(handle);
    if (!world)
        return Fail(M3G_ERROR_NULL);
    Give(world->background, background);
    return 1;
}

int32_t m3gCamera_create(M3gHandle* out)
{
    return Create<Camera>(M3G_KIND_CAMERA, out);
}

int32_t m3gCamera_setPerspective(M3gHandle handle, float fovy, float aspect, float nearValue, float farValue)
{
    if (!Begin())
        return 0;
    Camera* camera = CameraOf(handle);
    if (!camera)
        return Fail(M3G_ERROR_NULL);
    // The angle stays below 180 because the tangent of half of it grows without bound there. As
    // the whole test is negated, NaN fails it as well.
    if (!(fovy > 0.0f && fovy < 180.0f && aspect > 0.0f && nearValue > 0.0f && farValue > 0.0f))
        return Fail(M3G_ERROR_ARGUMENT);
    camera->projection = M3G_CAMERA_PERSPECTIVE;
    // Projection and getProjection rely on this order of angle, aspect, near, far. The parallel
    // setter uses the same slots with the height in place of the angle.
    camera->params[0] = fovy;
    camera->params[1] = aspect;
    camera->params[2] = nearValue;
    camera->params[3] = farValue;
    return 1;
}

int32_t m3gCamera_setParallel(M3gHandle handle, float height, float aspect, float nearValue, float farValue)
{
    if (!Begin())
        return 0;
    Camera* camera = CameraOf(handle);
    if (!camera)
        return Fail(M3G_ERROR_NULL);
    // Near and far are not restricted to positive values here, so the near plane of a parallel
    // camera may lie behind it.
    if (!(height > 0.0f && aspect > 0.0f))
        return Fail(M3G_ERROR_ARGUMENT);
    camera->projection = M3G_CAMERA_PARALLEL;
    camera->params[0] = height;
    camera->params[1] = aspect;
    camera->params[2] = nearValue;
    camera->params[3] = farValue;
    return 1;
}

int32_t m3gCamera_getProjection(M3gHandle handle, float* params, int32_t* type)
{
    if (!Begin())
        return 0;
    Camera* camera = CameraOf(handle);
    if (!camera)
        return Fail(M3G_ERROR_NULL);
    // The parameters are optional for the caller, while the type is written in any case.
    if (params)
        std::memcpy(params, camera->params, sizeof camera->params);
    *type = camera->projection;
    return 1;
}

int32_t m3gCamera_getProjectionMatrix(M3gHandle handle, float* matrix)
{
    if (!Begin())
        return 0;
    Camera* camera = CameraOf(handle);
    if (!camera || !matrix)
        return Fail(M3G_ERROR_NULL);
    // Computed anew on each call and copied out row by row, so the result follows the last
    // projection set and works for every projection type.
    const Matrix p = camera->Projection();
    std::memcpy(matrix, p.m, sizeof p.m);
    return 1;
}
}
