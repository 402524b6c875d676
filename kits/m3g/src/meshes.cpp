// Morphing and skinned meshes, and the vertex positions every kind of mesh
// is drawn and picked with.
#include "engine_internal.h"
#include "scene.h"

#include <cstring>

namespace m3g {

// Builds morphing and skinned meshes behind a C handle interface, and works out where each of
// their vertices lies at the moment. MeshPosition is the shared way in: it reads the stored
// position, then adds the weighted morph deltas or blends the bones' transforms. Skinning depends
// on the rest matrix that addTransform saves from the bone's pose at that call, so the skeleton
// must be posed before its bones are attached. Meshes hold counted references to their targets,
// bones and skeleton, which the destructors give back.
MorphingMesh::~MorphingMesh()
{
    for (int32_t i = 0; i < targetCount; ++i)
        if (targets)
            Release(targets[i]);
    Free(targets);
    Free(weights);
}

// Gives back one reference for each influence, so a bone attached twice is released twice, then
// lets go of the skeleton.
SkinnedMesh::~SkinnedMesh()
{
    for (int32_t i = 0; i < influenceCount; ++i)
        Release(influences[i].bone);
    Free(influences);
    // The skeleton may outlive the mesh through other references, so its uncounted parent pointer
    // is cleared before the release. It is null when creation failed before a skeleton was
    // attached.
    if (skeleton)
        skeleton->parent = nullptr;
    Release(skeleton);
}

// Accepts null, which gives false. PickNode relies on a true result to cast the node to Mesh.
bool IsMesh(const Object* object)
{
    const int32_t kind = object ? object->kind : -1;
    return kind == M3G_KIND_MESH || kind == M3G_KIND_MORPHING_MESH || kind == M3G_KIND_SKINNED_MESH;
}

namespace {

// The buffer's position of the vertex with scale and bias; false when the
// buffer has no positions for it.
bool BufferPosition(const VertexBuffer* buffer, int32_t index, float* xyz)
{
    const VertexArray* positions = buffer ? buffer->positions : nullptr;
    // On false, xyz is left untouched, so a caller that ignores the result must have filled it or
    // checked the index beforehand.
    if (!positions || index >= positions->vertexCount)
        return false;
    // One scale serves all three axes while the bias is per axis: a stored 4 with scale 0.5 and
    // bias 10 gives 12.
    for (int32_t c = 0; c < 3; ++c)
        xyz[c] = buffer->scale * static_cast<float>(positions->At(index, c)) + buffer->bias[c];
    return true;
}

// The transform taking the bone's coordinates to the mesh's: the bone's
// composites up to and including the skeleton's.
Matrix BoneToMesh(const SkinnedMesh* mesh, const Node* bone)
{
    Matrix m;
    for (const Node* n = bone; n; n = n->parent) {
        // Each ancestor goes on the left, so the bone's own composite is applied first and the
        // skeleton's last.
        m = Multiply(n->Composite(), m);
        // The skeleton's parent is the mesh itself; climbing further would mix the mesh's own
        // transform and its ancestors into mesh coordinates.
        if (n == mesh->skeleton)
            break;
    }
    return m;
}

// Walks up the parents from the bone, so the skeleton group itself counts as one of its bones.
bool InSkeleton(const SkinnedMesh* mesh, const Node* bone)
{
    for (const Node* n = bone; n; n = n->parent)
        if (n == mesh->skeleton)
            return true;
    return false;
}

// Replaces xyz with the weighted average of where each influence covering the vertex would carry
// it. Weights need not add up to anything fixed, since the sum is divided by their total: weights
// 1 and 3 count as 0.25 and 0.75.
void Skin(const SkinnedMesh* mesh, int32_t index, float* xyz)
{
    float sum[3] = {0, 0, 0};
    int64_t total = 0;
    const float in[4] = {xyz[0], xyz[1], xyz[2], 1.0f};
    for (int32_t i = 0; i < mesh->influenceCount; ++i) {
        const BoneInfluence& b = mesh->influences[i];
        // The range is half open: first 10 with count 5 covers vertices 10 to 14.
        if (index < b.first || index - b.first >= b.count)
            continue;
        float out[4];
        // The rest matrix takes the vertex from mesh to bone coordinates as they were at
        // attachment, and BoneToMesh brings it back through the present pose. For a bone that has
        // not moved since, the two cancel out and the vertex stays put.
        Transform4(Multiply(BoneToMesh(mesh, b.bone), b.rest), in, out);
        for (int c = 0; c < 3; ++c)
            sum[c] += static_cast<float>(b.weight) * out[c];
        total += b.weight;
    }
    // A vertex that no influence covers keeps its unskinned position, and the division by zero
    // below is avoided.
    if (total == 0)
        return;
    for (int c = 0; c < 3; ++c)
        xyz[c] = sum[c] / static_cast<float>(total);
}

// The bone of a skinned-mesh operation: a null bone -1302, one outside
// the skeleton -1301.
Node* BoneOf(const SkinnedMesh* mesh, M3gHandle handle)
{
    Node* bone = AsNode(handle);
    if (!bone) {
        Fail(M3G_ERROR_NULL);
        return nullptr;
    }
    if (!InSkeleton(mesh, bone)) {
        Fail(M3G_ERROR_ARGUMENT);
        return nullptr;
    }
    return bone;
}

}  // namespace

// Writes the vertex position in the mesh's own coordinates. The index must lie within the buffer's
// positions: the result of the first read is not checked, and xyz would otherwise hold whatever
// the caller left there.
void MeshPosition(const Mesh* mesh, int32_t index, float* xyz)
{
    BufferPosition(mesh->vertices, index, xyz);
    if (mesh->kind == M3G_KIND_MORPHING_MESH) {
        const auto* morphing = static_cast<const MorphingMesh*>(mesh);
        // A copy is needed because xyz changes as targets are added, while each delta is measured
        // from the unmorphed position. With base 1, targets 3 and 5 and weights 0.5 and 0.25, the
        // result is 1 + 1 + 1 = 3.
        const float base[3] = {xyz[0], xyz[1], xyz[2]};
        for (int32_t t = 0; t < morphing->targetCount; ++t) {
            float target[3];
            const float w = morphing->weights[t];
            // Targets with zero weight are skipped without reading them, and a target that has no
            // position for this vertex adds nothing.
            if (w != 0.0f && BufferPosition(morphing->targets[t], index, target))
                for (int c = 0; c < 3; ++c)
                    xyz[c] += w * (target[c] - base[c]);
        }
    } else if (mesh->kind == M3G_KIND_SKINNED_MESH) {
        Skin(static_cast<const SkinnedMesh*>(mesh), index, xyz);
    }
}

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gMorphingMesh_create(M3gHandle base, const M3gHandle* targets, int32_t targetCount,
                               const M3gHandle* indexBuffers, int32_t indexBufferCount,
                               const M3gHandle* appearances, int32_t appearanceCount, M3gHandle* out)
{
    if (!Begin() || !CheckMeshParts(base, indexBuffers, indexBufferCount, appearances, appearanceCount))
        return 0;
    if (!targets)
        return Fail(M3G_ERROR_NULL);
    if (targetCount < 0)
        return Fail(M3G_ERROR_ARGUMENT);
    // Every target is checked before the mesh is made, so a bad handle leaves nothing to undo.
    for (int32_t i = 0; i < targetCount; ++i)
        if (!As<VertexBuffer>(targets[i], M3G_KIND_VERTEX_BUFFER))
            return Fail(M3G_ERROR_NULL);
    MorphingMesh* mesh = NewObject<MorphingMesh>(M3G_KIND_MORPHING_MESH);
    if (!mesh)
        return 0;
    // At least one slot is requested even without targets, so a null result below can be taken as
    // a failed allocation.
    const size_t n = static_cast<size_t>(targetCount ? targetCount : 1);
    mesh->targets = static_cast<VertexBuffer**>(Alloc(n * sizeof(VertexBuffer*)));
    mesh->weights = static_cast<float*>(Alloc(n * sizeof(float)));
    if (!mesh->targets || !mesh->weights ||
        !SetMeshParts(mesh, base, indexBuffers, indexBufferCount, appearances)) {
        Release(mesh);
        return Fail(M3G_ERROR_OUT_OF_MEMORY);
    }
    for (int32_t i = 0; i < targetCount; ++i) {
        mesh->targets[i] = As<VertexBuffer>(targets[i], M3G_KIND_VERTEX_BUFFER);
        // A buffer listed more than once is counted once per slot, matching the destructor's loop.
        // Weights start at zero, so a new mesh shows its base shape.
        AddRef(mesh->targets[i]);
        mesh->weights[i] = 0.0f;
    }
    // Set only after every slot holds a counted reference, because the destructor releases as many
    // targets as this says.
    mesh->targetCount = targetCount;
    *out = HandleOf(mesh);
    return 1;
}

M3G_FIELD_GETTER(MorphingMesh, M3G_KIND_MORPHING_MESH, m3gMorphingMesh_getMorphTargetCount, int32_t, targetCount)

int32_t m3gMorphingMesh_getMorphTarget(M3gHandle handle, int32_t index, M3gHandle* target)
{
    return With<MorphingMesh>(handle, M3G_KIND_MORPHING_MESH, [&](MorphingMesh* mesh) {
        if (index < 0 || index >= mesh->targetCount)
            return Fail(M3G_ERROR_INDEX);
        // The caller receives a reference of its own, apart from the one the mesh keeps.
        AddRef(mesh->targets[index]);
        *target = HandleOf(mesh->targets[index]);
        return 1;
    });
}

// The caller's array may be longer than the number of targets; entries past that number are left
// as they were.
int32_t m3gMorphingMesh_getWeights(M3gHandle handle, float* weights, int32_t count)
{
    return With<MorphingMesh>(handle, M3G_KIND_MORPHING_MESH, [&](MorphingMesh* mesh) {
        if (!weights)
            return Fail(M3G_ERROR_NULL);
        if (count < mesh->targetCount)
            return Fail(M3G_ERROR_ARGUMENT);
        std::memcpy(weights, mesh->weights, static_cast<size_t>(mesh->targetCount) * sizeof(float));
        return 1;
    });
}

// Weights are stored as given, without clamping to 0 to 1. Surplus entries are ignored, and too
// short an array is refused before any weight changes.
int32_t m3gMorphingMesh_setWeights(M3gHandle handle, const float* weights, int32_t count)
{
    return With<MorphingMesh>(handle, M3G_KIND_MORPHING_MESH, [&](MorphingMesh* mesh) {
        if (!weights)
            return Fail(M3G_ERROR_NULL);
        if (count < mesh->targetCount)
            return Fail(M3G_ERROR_ARGUMENT);
        std::memcpy(mesh->weights, weights, static_cast<size_t>(mesh->targetCount) * sizeof(float));
        return 1;
    });
}

int32_t m3gSkinnedMesh_create(M3gHandle vertices, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                              const M3gHandle* appearances, int32_t appearanceCount, M3gHandle skeletonHandle,
                              M3gHandle* out)
{
    if (!Begin() || !CheckMeshParts(vertices, indexBuffers, indexBufferCount, appearances, appearanceCount))
        return 0;
    Object* object = Lookup(skeletonHandle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    // Only an exact group without a parent will do, because the mesh is about to become its
    // parent. This also keeps one skeleton from being shared by two skinned meshes.
    if (object->kind != M3G_KIND_GROUP || static_cast<Group*>(object)->parent)
        return Fail(M3G_ERROR_ARGUMENT);
    SkinnedMesh* mesh = NewObject<SkinnedMesh>(M3G_KIND_SKINNED_MESH);
    if (!mesh)
        return 0;
    // The skeleton is attached only after this succeeds, so a failure leaves the caller's group
    // without a parent and free to be used again.
    if (!SetMeshParts(mesh, vertices, indexBuffers, indexBufferCount, appearances)) {
        Release(mesh);
        return 0;
    }
    auto* skeleton = static_cast<Group*>(object);
    AddRef(skeleton);
    // The mesh counts a reference to the skeleton, but this pointer back is not counted; a counted
    // one would form a cycle that is never freed.
    skeleton->parent = mesh;
    mesh->skeleton = skeleton;
    *out = HandleOf(mesh);
    return 1;
}

int32_t m3gSkinnedMesh_getSkeleton(M3gHandle handle, M3gHandle* skeleton)
{
    return With<SkinnedMesh>(handle, M3G_KIND_SKINNED_MESH, [&](SkinnedMesh* mesh) {
        AddRef(mesh->skeleton);
        *skeleton = HandleOf(mesh->skeleton);
        return 1;
    });
}

// Attaches a bone to a run of vertices, recording its present pose as the rest pose. Calling it
// again for the same bone adds another influence and does not replace the earlier one.
int32_t m3gSkinnedMesh_addTransform(M3gHandle handle, M3gHandle boneHandle, int32_t weight, int32_t first,
                                    int32_t count)
{
    return With<SkinnedMesh>(handle, M3G_KIND_SKINNED_MESH, [&](SkinnedMesh* mesh) {
        Node* bone = BoneOf(mesh, boneHandle);
        if (!bone)
            return 0;
        if (weight <= 0 || count <= 0)
            return Fail(M3G_ERROR_ARGUMENT);
        // Subtracting keeps the sum of first and count from overflowing. With count 10 the highest
        // first allowed is 65525, and a count above 65535 makes the limit negative, so any first
        // is refused.
        if (first < 0 || first > 65535 - count)
            return Fail(M3G_ERROR_INDEX);
        Matrix rest;
        if (!Invert(BoneToMesh(mesh, bone), &rest))
            return Fail(M3G_ERROR_SINGULAR);
        const size_t grown = static_cast<size_t>(mesh->influenceCount) + 1;
        // The new array is filled completely before the old one is freed, so a failed allocation
        // leaves the existing influences intact.
        auto* influences = static_cast<BoneInfluence*>(Alloc(grown * sizeof(BoneInfluence)));
        if (!influences)
            return 0;
        // The first influence has no earlier array to copy from, and memcpy must not be given a
        // null source.
        if (mesh->influenceCount)
            std::memcpy(influences, mesh->influences,
                        static_cast<size_t>(mesh->influenceCount) * sizeof(BoneInfluence));
        AddRef(bone);
        influences[mesh->influenceCount] = BoneInfluence{bone, weight, first, count, rest};
        Free(mesh->influences);
        mesh->influences = influences;
        ++mesh->influenceCount;
        return 1;
    });
}

// Lists the vertices a bone moves in ascending order. With either array null it only reports how
// many there are, so a caller can size the arrays with a first call.
int32_t m3gSkinnedMesh_getBoneVertices(M3gHandle handle, M3gHandle boneHandle, int32_t* indices, float* weights,
                                       int32_t count, int32_t* total)
{
    return With<SkinnedMesh>(handle, M3G_KIND_SKINNED_MESH, [&](SkinnedMesh* mesh) {
        const Node* bone = BoneOf(mesh, boneHandle);
        if (!bone)
            return 0;
        const int32_t vertexCount = mesh->vertices ? mesh->vertices->vertexCount : 0;
        // Each vertex the bone moves, with the bone's share of the
        // weights on that vertex.
        int32_t n = 0;
        const bool write = indices && weights;
        // When writing, pass 0 counts and compares with the capacity and pass 1 fills the arrays,
        // so a refused call writes no partial result. When only counting, pass 1 runs alone.
        for (int32_t pass = write ? 0 : 1; pass < 2; ++pass) {
            n = 0;
            for (int32_t v = 0; v < vertexCount; ++v) {
                int64_t own = 0, all = 0;
                for (int32_t i = 0; i < mesh->influenceCount; ++i) {
                    const BoneInfluence& b = mesh->influences[i];
                    if (v < b.first || v - b.first >= b.count)
                        continue;
                    all += b.weight;
                    if (b.bone == bone)
                        own += b.weight;
                }
                // Weights are positive by addTransform's check, so zero here means that no
                // influence of this bone covers the vertex.
                if (own == 0)
                    continue;
                if (pass == 1 && write) {
                    indices[n] = v;
                    // With weight 1 for this bone and 3 for another on the same vertex, the share
                    // is 0.25.
                    weights[n] = static_cast<float>(own) / static_cast<float>(all);
                }
                ++n;
            }
            if (pass == 0 && n > count)
                return Fail(M3G_ERROR_ARGUMENT);
        }
        *total = n;
        return 1;
    });
}

int32_t m3gSkinnedMesh_getBoneTransform(M3gHandle handle, M3gHandle boneHandle, M3gHandle transformHandle)
{
    return With<SkinnedMesh>(handle, M3G_KIND_SKINNED_MESH, [&](SkinnedMesh* mesh) {
        const Node* bone = BoneOf(mesh, boneHandle);
        if (!bone)
            return 0;
        auto* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
        if (!transform)
            return Fail(M3G_ERROR_NULL);
        // The earliest influence of the bone answers; later ones may hold a different rest matrix
        // if the bone moved between the calls.
        for (int32_t i = 0; i < mesh->influenceCount; ++i) {
            if (mesh->influences[i].bone == bone) {
                transform->matrix = mesh->influences[i].rest;
                return 1;
            }
        }
        // A bone without influences rests where it is now.
        Matrix rest;
        if (!Invert(BoneToMesh(mesh, bone), &rest))
            return Fail(M3G_ERROR_SINGULAR);
        transform->matrix = rest;
        return 1;
    });
}
}
