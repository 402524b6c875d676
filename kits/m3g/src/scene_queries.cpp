// Finding objects by user id, the references of an object, node flags and
// alignment, and vertex arrays through transforms.
#include "engine_internal.h"
#include "objects.h"
#include "scene.h"
#include "target.h"

namespace m3g {

namespace {

// Searches node trees by user id, lists the direct references of an object, reads and writes node
// flags, scope and alignment, and runs vertex arrays through a matrix. Calls on nodes share
// OnNode, which runs Begin and resolves the handle before the lambda. The calls that hand out
// object handles add a reference for each first, so the caller holds one of its own. EachReference
// holds the knowledge of which fields of each kind are references.
const Node* FindNode(const Node* node, int32_t userId)
{
    // The node is tested before what lies below it and children go in list order, so among
    // duplicate ids the first one met on the way down wins.
    if (node->userId == userId)
        return node;
    if (IsGroup(node)) {
        const auto* group = static_cast<const Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            if (const Node* found = FindNode(static_cast<const Node*>(group->children.items[i]), userId))
                return found;
    }
    // A skeleton is not in a child list, so it needs its own step to be searched.
    if (node->kind == M3G_KIND_SKINNED_MESH)
        return FindNode(static_cast<const SkinnedMesh*>(node)->skeleton, userId);
    return nullptr;
}

// Calls visit for each object the object refers to directly.
template <typename Visit>
void EachReference(Object* object, Visit visit)
{
    // Animation tracks come first for every kind of node. visit may receive null for fields that
    // are not set and has to cope with it.
    if (IsNode(object)) {
        auto* node = static_cast<Node*>(object);
        for (int32_t i = 0; i < node->tracks.count; ++i)
            visit(node->tracks.items[i]);
    }
    switch (object->kind) {
    case M3G_KIND_GROUP:
    case M3G_KIND_WORLD: {
        auto* group = static_cast<Group*>(object);
        for (int32_t i = 0; i < group->children.count; ++i)
            visit(group->children.items[i]);
        // A world is a group with two more references. An active camera that is also a direct
        // child is visited twice.
        if (object->kind == M3G_KIND_WORLD) {
            auto* world = static_cast<World*>(object);
            visit(world->activeCamera);
            visit(world->background);
        }
        break;
    }
    case M3G_KIND_MESH:
    case M3G_KIND_MORPHING_MESH:
    case M3G_KIND_SKINNED_MESH: {
        auto* mesh = static_cast<Mesh*>(object);
        visit(mesh->vertices);
        // Index buffers and appearances are parallel arrays, both submeshCount long, and are
        // visited in pairs per submesh.
        for (int32_t i = 0; i < mesh->submeshCount; ++i) {
            visit(mesh->indexBuffers[i]);
            visit(mesh->appearances[i]);
        }
        if (object->kind == M3G_KIND_MORPHING_MESH) {
            auto* morphing = static_cast<MorphingMesh*>(object);
            for (int32_t i = 0; i < morphing->targetCount; ++i)
                visit(morphing->targets[i]);
        }
        if (object->kind == M3G_KIND_SKINNED_MESH)
            visit(static_cast<SkinnedMesh*>(object)->skeleton);
        break;
    }
    case M3G_KIND_VERTEX_BUFFER: {
        auto* buffer = static_cast<VertexBuffer*>(object);
        visit(buffer->positions);
        visit(buffer->normals);
        visit(buffer->colours);
        visit(buffer->texCoords[0]);
        visit(buffer->texCoords[1]);
        break;
    }
    case M3G_KIND_SPRITE3D:
        visit(static_cast<Sprite3D*>(object)->image);
        visit(static_cast<Sprite3D*>(object)->appearance);
        break;
    case M3G_KIND_TEXTURE2D: visit(static_cast<Texture2D*>(object)->image); break;
    case M3G_KIND_ANIMATION_TRACK:
        visit(static_cast<AnimationTrack*>(object)->sequence);
        visit(static_cast<AnimationTrack*>(object)->controller);
        break;
    case M3G_KIND_APPEARANCE: {
        auto* appearance = static_cast<Appearance*>(object);
        for (Object* part : {appearance->compositingMode, appearance->fog, appearance->polygonMode,
                             appearance->material, appearance->textures[0], appearance->textures[1]})
            visit(part);
        break;
    }
    case M3G_KIND_BACKGROUND: visit(static_cast<Background*>(object)->image); break;
    // Other kinds have nothing more to visit, though a node among them has already had its tracks
    // visited.
    default: break;
    }
}

// change runs only with a non-null node, and its result becomes the result of the call.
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

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gObject3D_find(M3gHandle handle, int32_t userId, M3gHandle* found)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    *found = 0;
    // An object that is not a node is not searched: the call succeeds with found at 0, just as for
    // an id that no node has. The const_cast only undoes the const that FindNode adds, since the
    // object came from Lookup without it.
    Object* hit = IsNode(object) ? const_cast<Node*>(FindNode(static_cast<Node*>(object), userId)) : nullptr;
    if (hit) {
        AddRef(hit);
        *found = HandleOf(hit);
    }
    return 1;
}

int32_t m3gObject3D_getReferences(M3gHandle handle, M3gHandle* handles, int32_t count, int32_t* total)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    int32_t n = 0;
    EachReference(object, [&](Object* referred) {
        if (!referred)
            return;
        // Handles are written only while there is room, but n goes on counting. With five
        // references and a count of 3, three handles are written and total is 5. A null handles
        // asks for the total alone, and no references are added then.
        if (handles && n < count) {
            AddRef(referred);
            handles[n] = HandleOf(referred);
        }
        ++n;
    });
    *total = n;
    return 1;
}

int32_t m3gNode_setPickingEnable(M3gHandle handle, int32_t enable)
{
    return OnNode(handle, [&](Node* node) {
        // Stores exactly 0 or 1, so the getter returns 1 even if the caller enabled picking with
        // another nonzero value.
        node->pickingEnabled = enable ? 1 : 0;
        return 1;
    });
}

int32_t m3gNode_isPickingEnabled(M3gHandle handle, int32_t* enabled)
{
    return OnNode(handle, [&](Node* node) {
        *enabled = node->pickingEnabled;
        return 1;
    });
}

int32_t m3gNode_setScope(M3gHandle handle, int32_t scope)
{
    return OnNode(handle, [&](Node* node) {
        // Any bit pattern is accepted; a new node starts at -1, which has all bits set.
        node->scope = scope;
        return 1;
    });
}

int32_t m3gNode_getScope(M3gHandle handle, int32_t* scope)
{
    return OnNode(handle, [&](Node* node) {
        *scope = node->scope;
        return 1;
    });
}

int32_t m3gNode_setAlignment(M3gHandle handle, M3gHandle zReference, int32_t zTarget, M3gHandle yReference,
                             int32_t yTarget)
{
    return OnNode(handle, [&](Node* node) {
        // 144 stands for no alignment, 145 for the reference's origin, and 146 to 148 for its x, y
        // and z axes, as AlignTree reads them.
        if (zTarget < 144 || zTarget > 148 || yTarget < 144 || yTarget > 148)
            return Fail(M3G_ERROR_ARGUMENT);
        Node* z = AsNode(zReference);
        Node* y = AsNode(yReference);
        // A zero handle leaves that reference unset, and m3gNode_align then uses its own reference
        // in its place. These checks precede the first store, so a refused call keeps the old
        // alignment whole.
        if ((zReference && !z) || (yReference && !y))
            return Fail(M3G_ERROR_ARGUMENT);
        node->alignTarget[0] = zTarget;
        node->alignTarget[1] = yTarget;
        // The new references are taken before the old ones are released. Setting the same node
        // again could otherwise drop its last reference and leave a dangling pointer.
        AddRef(z);
        AddRef(y);
        Release(node->alignReference[0]);
        Release(node->alignReference[1]);
        node->alignReference[0] = z;
        node->alignReference[1] = y;
        return 1;
    });
}

int32_t m3gNode_getAlignmentTarget(M3gHandle handle, int32_t axis, int32_t* target)
{
    return OnNode(handle, [&](Node* node) {
        // Axis 0 is z and axis 1 is y, the order of both alignment arrays.
        if (axis < 0 || axis > 1)
            return Fail(M3G_ERROR_ARGUMENT);
        *target = node->alignTarget[axis];
        return 1;
    });
}

int32_t m3gNode_getAlignmentReference(M3gHandle handle, int32_t axis, M3gHandle* reference)
{
    return OnNode(handle, [&](Node* node) {
        if (axis < 0 || axis > 1)
            return Fail(M3G_ERROR_ARGUMENT);
        Node* referred = node->alignReference[axis];
        // The caller gets a reference apart from the one the node holds, so a later change of
        // alignment does not take it away.
        AddRef(referred);
        *reference = referred ? HandleOf(referred) : 0;
        return 1;
    });
}

int32_t m3gTransform_transformArray(M3gHandle handle, M3gHandle arrayHandle, float* out, int32_t count,
                                    int32_t withW)
{
    if (!Begin())
        return 0;
    auto* transform = As<Transform>(handle, M3G_KIND_TRANSFORM);
    auto* array = As<VertexArray>(arrayHandle, M3G_KIND_VERTEX_ARRAY);
    if (!transform || !array || !out)
        return Fail(M3G_ERROR_NULL);
    // count is in floats, four per vertex, so 10 vertices need 40. The 64-bit product matters
    // because 2^29 vertices times 4 would overflow 32 bits and could slip past the check.
    if (count < int64_t(array->vertexCount) * 4)
        return Fail(M3G_ERROR_ARGUMENT);
    for (int32_t v = 0; v < array->vertexCount; ++v) {
        // withW chooses between points, which the matrix translates, and directions, which it does
        // not. Components the array lacks stay 0, so a two-component vertex (7, 9) enters as (7,
        // 9, 0, w), and a fourth component is not read.
        float in[4] = {0, 0, 0, withW ? 1.0f : 0.0f};
        for (int32_t c = 0; c < 3 && c < array->componentCount; ++c)
            in[c] = static_cast<float>(array->At(v, c));
        // The raw array values go in, without the scale and bias of any vertex buffer. The offset
        // is computed as size_t so that it does not overflow for large arrays.
        Transform4(transform->matrix, in, out + size_t(v) * 4);
    }
    return 1;
}
}
