// Duplicates of objects, and the user parameters the loader attaches.
#include "engine_internal.h"
#include "image2d.h"
#include "objects.h"
#include "scene.h"
#include "target.h"

#include <cstring>
#include <initializer_list>

namespace m3g {

namespace {

// A member-wise copy of the object as a new object of its own (one
// reference, no user parameters). What it owns and refers to is fixed up
// by the caller: until then its pointers are the original's.
template <typename T>
T* Copy(const T* original)
{
    void* memory = Alloc(sizeof(T));
    if (!memory)
        return nullptr;
    // The copy constructor carries magic, kind and destroy across, so the copy passes Lookup and
    // Release later runs the destructor of the same T. The reference count is reset because the
    // original's holders do not hold the copy.
    T* copy = new (memory) T(*original);
    copy->refs = 1;
    copy->parameters = nullptr;
    copy->parameterCount = 0;
    // Release takes one off live for each object it destroys, so a copy is counted here just as
    // NewObject counts a new one.
    ++Ctx()->live;
    return copy;
}

// A fresh copy of count elements of an owned buffer (null stays null);
// false when memory is short.
template <typename T>
bool Own(T*& pointer, size_t count)
{
    if (!pointer)
        return true;
    const T* original = pointer;
    const size_t bytes = count * sizeof(T);
    // Alloc refuses a size of 0, so an empty buffer gets one byte. On failure the caller's pointer
    // is left null, not at the original's buffer, so releasing the half-made copy cannot free that
    // buffer.
    pointer = static_cast<T*>(Alloc(bytes > 0 ? bytes : 1));
    if (!pointer)
        return false;
    std::memcpy(pointer, original, count * sizeof(T));
    return true;
}

// Takes one reference per listed object for the copy that now points at it. Empty slots may be
// listed, since AddRef skips null.
void Share(std::initializer_list<const Object*> objects)
{
    for (const Object* object : objects)
        AddRef(const_cast<Object*>(object));
}

// The node of copy that stands where target stands below original.
Node* Counterpart(const Node* original, Node* copy, const Node* target)
{
    // Walks both trees in step by child index, which works because CopyNode adds the copies in the
    // original's order. If target is child 1 of child 0 below original, the answer is child 1 of
    // child 0 below copy; a target outside the tree gives null.
    if (original == target)
        return copy;
    if (IsGroup(original)) {
        const auto* from = static_cast<const Group*>(original);
        auto* to = static_cast<Group*>(copy);
        for (int32_t i = 0; i < from->children.count && i < to->children.count; ++i)
            if (Node* found = Counterpart(static_cast<const Node*>(from->children.items[i]),
                                          static_cast<Node*>(to->children.items[i]), target))
                return found;
    }
    return nullptr;
}

// Declared ahead because CopyNode copies children through it, while it calls CopyNode for the node
// kinds.
Object* Duplicate(const Object* object);

// What a node copy shares or must not share with the original, set before
// anything can fail (a failed copy is released as it stands): no parent,
// no tracks or children yet, shared alignment references.
void PrepareNode(Node* copy)
{
    copy->parent = nullptr;
    Share({copy->alignReference[0], copy->alignReference[1]});
    // The lists start empty so that a copy released halfway holds just the entries CopyNode has
    // added by then.
    copy->tracks = ObjectList{};
    if (IsGroup(copy))
        static_cast<Group*>(copy)->children = ObjectList{};
}

// The original's tracks, shared, and for a group copies of its children.
bool CopyNode(const Object* object, Node* copy)
{
    // Needs PrepareNode first, as it appends to the copy's lists. On false the copy keeps what was
    // added so far and DuplicateAs releases it.
    const auto* original = static_cast<const Node*>(object);
    for (int32_t i = 0; i < original->tracks.count; ++i)
        if (!copy->tracks.Add(original->tracks.items[i]))
            return false;
    if (!IsGroup(original))
        return true;
    const auto* group = static_cast<const Group*>(original);
    auto* to = static_cast<Group*>(copy);
    for (int32_t i = 0; i < group->children.count; ++i) {
        auto* child = static_cast<Node*>(Duplicate(group->children.items[i]));
        if (!child)
            return false;
        const bool added = to->children.Add(child);
        // Duplicate's single reference is given up either way: after a successful Add the list
        // keeps the child alive, after a failed one this destroys it.
        Release(child);
        if (!added)
            return false;
        child->parent = to;
    }
    return true;
}

// Leaves the copy without submeshes, so that ~Mesh, run after a later failure, touches none of the
// original's arrays. The vertices are shared here because ~Mesh releases them in every case.
void PrepareMesh(Mesh* copy)
{
    PrepareNode(copy);
    Share({copy->vertices});
    copy->indexBuffers = nullptr;
    copy->appearances = nullptr;
    copy->submeshCount = 0;
}

// Makes two new pointer arrays whose index buffers and appearances are shared with the original.
// There must be at least one submesh, as CheckMeshParts demands, because Alloc refuses 0 bytes.
bool CopyMesh(const Object* object, Mesh* copy)
{
    const auto* original = static_cast<const Mesh*>(object);
    const size_t n = static_cast<size_t>(original->submeshCount);
    copy->indexBuffers = static_cast<IndexBuffer**>(Alloc(n * sizeof(IndexBuffer*)));
    copy->appearances = static_cast<Appearance**>(Alloc(n * sizeof(Appearance*)));
    if (!copy->indexBuffers || !copy->appearances || !CopyNode(object, copy))
        return false;
    for (size_t i = 0; i < n; ++i) {
        copy->indexBuffers[i] = original->indexBuffers[i];
        copy->appearances[i] = original->appearances[i];
        Share({copy->indexBuffers[i], copy->appearances[i]});
    }
    // Raised only after every entry is filled and referenced. With submeshCount still at 0, a
    // failure in CopyNode makes ~Mesh free the arrays without reading their unset entries.
    copy->submeshCount = original->submeshCount;
    return true;
}

// The copy of an object, or null with the error stored.
template <typename T, typename Fix>
Object* DuplicateAs(const Object* object, Fix fix)
{
    // T must be the object's real type, since it sets how much is copied; the switch in Duplicate
    // pairs kind and type.
    T* copy = Copy(static_cast<const T*>(object));
    if (!copy)
        return nullptr;
    if (!fix(copy)) {
        // Destroys the copy as far as fix got. Each fix must therefore clear, replace or share
        // every pointer taken from the original before a step that can fail.
        Release(copy);
        // A code already stored, by Alloc or a nested Duplicate, is kept.
        if (!Ctx()->error)
            Fail(M3G_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    return copy;
}

// Picks the fix by kind: plain values need none, referenced objects are shared, and owned buffers
// and child nodes are copied. The result carries one reference, which belongs to the caller.
Object* Duplicate(const Object* object)
{
    switch (object->kind) {
    case M3G_KIND_ANIMATION_CONTROLLER:
        return DuplicateAs<AnimationController>(object, [](AnimationController*) { return true; });
    case M3G_KIND_ANIMATION_TRACK:
        return DuplicateAs<AnimationTrack>(object, [](AnimationTrack* copy) {
            Share({copy->sequence, copy->controller});
            return true;
        });
    case M3G_KIND_APPEARANCE:
        return DuplicateAs<Appearance>(object, [](Appearance* copy) {
            Share({copy->compositingMode, copy->fog, copy->material, copy->polygonMode, copy->textures[0],
                   copy->textures[1]});
            return true;
        });
    case M3G_KIND_BACKGROUND:
        return DuplicateAs<Background>(object, [](Background* copy) {
            Share({copy->image});
            return true;
        });
    case M3G_KIND_CAMERA:
        return DuplicateAs<Camera>(object, [&](Camera* copy) {
            PrepareNode(copy);
            return CopyNode(object, copy);
        });
    case M3G_KIND_COMPOSITING_MODE:
        return DuplicateAs<CompositingMode>(object, [](CompositingMode*) { return true; });
    case M3G_KIND_FOG: return DuplicateAs<Fog>(object, [](Fog*) { return true; });
    case M3G_KIND_POLYGON_MODE: return DuplicateAs<PolygonMode>(object, [](PolygonMode*) { return true; });
    case M3G_KIND_MATERIAL: return DuplicateAs<Material>(object, [](Material*) { return true; });
    case M3G_KIND_GROUP:
        return DuplicateAs<Group>(object, [&](Group* copy) {
            PrepareNode(copy);
            return CopyNode(object, copy);
        });
    case M3G_KIND_WORLD:
        return DuplicateAs<World>(object, [&](World* copy) {
            const auto* original = static_cast<const World*>(object);
            // The active camera of a copied tree is the camera's copy.
            Node* camera = copy->activeCamera;
            // Set aside until the copy has a reference of its own, so a failure in CopyNode does
            // not cost the original its camera.
            copy->activeCamera = nullptr;
            Share({copy->background});
            PrepareNode(copy);
            if (!CopyNode(object, copy))
                return false;
            // Has to follow CopyNode, since the search runs through the copied children. A camera
            // outside the world has no counterpart and is shared with the original.
            Node* counterpart = camera ? Counterpart(original, copy, camera) : nullptr;
            copy->activeCamera = static_cast<Camera*>(counterpart ? counterpart : camera);
            Share({copy->activeCamera});
            return true;
        });
    case M3G_KIND_IMAGE2D:
        return DuplicateAs<Image2D>(object, [](Image2D* copy) {
            const size_t pixels = static_cast<size_t>(copy->width) * static_cast<size_t>(copy->height);
            uint8_t* alpha = copy->alpha;
            // If copying the colours fails the copy is released, and alpha must be null by then or
            // the original's buffer would go with it. A 4 by 2 image copies 8 elements of each.
            copy->alpha = nullptr;
            if (!Own(copy->colour, pixels))
                return false;
            copy->alpha = alpha;
            return Own(copy->alpha, pixels);
        });
    case M3G_KIND_TRIANGLE_STRIP_ARRAY:
        return DuplicateAs<IndexBuffer>(object, [](IndexBuffer* copy) {
            int32_t* lengths = copy->stripLengths;
            // The second buffer stays null while the first is copied, as for an image.
            copy->stripLengths = nullptr;
            if (!Own(copy->indices, static_cast<size_t>(copy->indexCount)))
                return false;
            copy->stripLengths = lengths;
            return Own(copy->stripLengths, static_cast<size_t>(copy->stripCount));
        });
    case M3G_KIND_LIGHT:
        return DuplicateAs<Light>(object, [&](Light* copy) {
            PrepareNode(copy);
            return CopyNode(object, copy);
        });
    case M3G_KIND_MESH:
        return DuplicateAs<Mesh>(object, [&](Mesh* copy) {
            PrepareMesh(copy);
            return CopyMesh(object, copy);
        });
    case M3G_KIND_MORPHING_MESH:
        return DuplicateAs<MorphingMesh>(object, [&](MorphingMesh* copy) {
            // Targets and weights are set aside before the mesh part, whose steps can fail. They
            // return one at a time, each replaced at once by Own, so the copy never fails while
            // holding a buffer of the original.
            VertexBuffer** targets = copy->targets;
            const int32_t count = copy->targetCount;
            copy->targetCount = 0;
            copy->targets = nullptr;
            float* weights = copy->weights;
            copy->weights = nullptr;
            PrepareMesh(copy);
            if (!CopyMesh(object, copy))
                return false;
            copy->weights = weights;
            if (!Own(copy->weights, static_cast<size_t>(count ? count : 1)))
                return false;
            copy->targets = targets;
            if (!Own(copy->targets, static_cast<size_t>(count ? count : 1)))
                return false;
            // The new array still lists the original's vertex buffers; each gets a reference for
            // the copy before targetCount covers it.
            for (int32_t i = 0; i < count; ++i)
                Share({copy->targets[i]});
            copy->targetCount = count;
            return true;
        });
    case M3G_KIND_SKINNED_MESH:
        return DuplicateAs<SkinnedMesh>(object, [&](SkinnedMesh* copy) {
            const auto* original = static_cast<const SkinnedMesh*>(object);
            copy->skeleton = nullptr;
            copy->influences = nullptr;
            copy->influenceCount = 0;
            PrepareMesh(copy);
            if (!CopyMesh(object, copy))
                return false;
            // The mesh keeps the reference Duplicate returns, so there is no Release here as there
            // is for a child in CopyNode.
            copy->skeleton = static_cast<Group*>(Duplicate(original->skeleton));
            if (!copy->skeleton)
                return false;
            copy->skeleton->parent = copy;
            copy->influences = original->influences;
            if (!Own(copy->influences, static_cast<size_t>(original->influenceCount)))
                return false;
            // Each bone becomes its counterpart in the copied skeleton.
            for (int32_t i = 0; i < original->influenceCount; ++i) {
                // Own copied the bone pointers as they were, still naming the original's nodes.
                // influenceCount grows with each bone replaced and referenced, so it covers only
                // finished entries.
                Node* bone = Counterpart(original->skeleton, copy->skeleton, original->influences[i].bone);
                copy->influences[i].bone = bone;
                AddRef(bone);
                copy->influenceCount = i + 1;
            }
            return true;
        });
    case M3G_KIND_TEXTURE2D:
        return DuplicateAs<Texture2D>(object, [](Texture2D* copy) {
            Share({copy->image});
            return true;
        });
    case M3G_KIND_SPRITE3D:
        return DuplicateAs<Sprite3D>(object, [&](Sprite3D* copy) {
            Share({copy->image, copy->appearance});
            PrepareNode(copy);
            return CopyNode(object, copy);
        });
    case M3G_KIND_KEYFRAME_SEQUENCE:
        return DuplicateAs<KeyframeSequence>(object, [](KeyframeSequence* copy) {
            // Values wait at null while the times are copied. Four keyframes of 3 components make
            // 4 times and 12 values.
            float* values = copy->values;
            copy->values = nullptr;
            if (!Own(copy->times, static_cast<size_t>(copy->keyframes)))
                return false;
            copy->values = values;
            return Own(copy->values, static_cast<size_t>(copy->keyframes) * static_cast<size_t>(copy->components));
        });
    case M3G_KIND_VERTEX_ARRAY:
        return DuplicateAs<VertexArray>(object, [](VertexArray* copy) {
            // The data is copied as bytes: 10 vertices of 3 components of 2 bytes are 60 bytes.
            // Own needs a typed pointer it can change, hence the local that is written back.
            auto* data = static_cast<uint8_t*>(copy->data);
            const bool owned = Own(data, static_cast<size_t>(copy->vertexCount) * copy->componentCount *
                                             static_cast<size_t>(copy->componentSize));
            copy->data = owned ? data : nullptr;
            return owned;
        });
    case M3G_KIND_VERTEX_BUFFER:
        return DuplicateAs<VertexBuffer>(object, [](VertexBuffer* copy) {
            // The arrays are shared, so m3gVertexArray_set on one of them shows in both buffers,
            // while scales, biases and the default colour are the copy's own.
            Share({copy->positions, copy->normals, copy->colours, copy->texCoords[0], copy->texCoords[1]});
            return true;
        });
    // Kinds without a case, such as M3G_KIND_GRAPHICS3D, cannot be duplicated.
    default: Fail(M3G_ERROR_ARGUMENT); return nullptr;
    }
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

// The caller owns the copy's one reference and gives it back with m3gObject_release. On failure
// *copy is not written.
int32_t m3gObject3D_duplicate(M3gHandle handle, M3gHandle* copy)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    Object* made = Duplicate(object);
    if (!made)
        return 0;
    *copy = HandleOf(made);
    return 1;
}

int32_t m3gObject3D_getUserParameterId(M3gHandle handle, int32_t index, int32_t* id)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= object->parameterCount)
        return Fail(M3G_ERROR_INDEX);
    *id = object->parameters[index].id;
    return 1;
}

// An index out of range is no error here: it answers 1 with a length of -1. Otherwise *length is
// the full length whatever was copied, so a caller can pass a null value to learn the size and
// then call again.
int32_t m3gObject3D_getUserParameterValue(M3gHandle handle, int32_t index, uint8_t* value, int32_t capacity,
                                          int32_t* length)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= object->parameterCount) {
        *length = -1;
        return 1;
    }
    const UserParameter& parameter = object->parameters[index];
    // Copies the smaller of the two sizes: a value of 10 bytes with a capacity of 4 gives its
    // first 4 bytes and a length of 10.
    if (value && capacity > 0)
        std::memcpy(value, parameter.value,
                    static_cast<size_t>(capacity < parameter.length ? capacity : parameter.length));
    *length = parameter.length;
    return 1;
}

// The object lives on without its parameters; afterwards the id call fails for each index and the
// value call reports -1.
int32_t m3gObject3D_releaseUserParameters(M3gHandle handle)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    ReleaseParameters(object);
    return 1;
}
}
