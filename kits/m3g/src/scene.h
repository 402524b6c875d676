// Geometry and scene-graph objects, which the renderer walks.
#pragma once

#include "engine_internal.h"
#include "matrix.h"

namespace m3g {

struct VertexArray : Object {
    ~VertexArray() { Free(data); }
    int32_t vertexCount = 0;
    int32_t componentCount = 0;
    int32_t componentSize = 0;  // 1 (bytes) or 2 (shorts)
    void* data = nullptr;
    // Component c of vertex v as a signed value.
    int32_t At(int32_t v, int32_t c) const;
};

struct VertexBuffer : Object {
    ~VertexBuffer();
    VertexArray* texCoords[2] = {nullptr, nullptr};
    float texScale[2] = {1, 1};
    float texBias[2][3] = {{0, 0, 0}, {0, 0, 0}};
    int32_t vertexCount = 0;
    VertexArray* positions = nullptr;
    float scale = 1.0f;
    float bias[3] = {0, 0, 0};
    VertexArray* normals = nullptr;
    VertexArray* colours = nullptr;
    uint32_t defaultColour = 0xFFFFFFFF;
};

// A triangle strip array: strips of indices into a vertex buffer.
struct IndexBuffer : Object {
    ~IndexBuffer()
    {
        Free(indices);
        Free(stripLengths);
    }
    int32_t* indices = nullptr;
    int32_t indexCount = 0;
    int32_t* stripLengths = nullptr;
    int32_t stripCount = 0;
};

struct Appearance : Object {
    ~Appearance()
    {
        for (Object* part : {compositingMode, fog, material, polygonMode, textures[0], textures[1]})
            Release(part);
    }
    int32_t layer = 0;
    Object* compositingMode = nullptr;
    Object* fog = nullptr;
    Object* material = nullptr;
    Object* polygonMode = nullptr;
    Object* textures[2] = {nullptr, nullptr};
};

// A growable list of object references, in the engine's memory.
struct ObjectList {
    Object** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // False with -4 stored when memory is short.
    bool Add(Object* object);
    void Remove(int32_t index);
    void ReleaseAll();
};

struct Node : Object {
    Node* parent = nullptr;  // not a reference: the parent holds the child
    float translation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float angle = 0;  // radians
    float axis[3] = {0, 0, 1};
    Matrix transform;  // the user's extra transform
    int32_t userId = 0;
    int32_t renderingEnabled = 1;
    int32_t pickingEnabled = 1;
    float alphaFactor = 1.0f;
    int32_t scope = -1;
    ObjectList tracks;                    // animation tracks
    int32_t alignTarget[2] = {144, 144};  // z, y
    // Held references: an alignment to an ancestor keeps both alive until
    // the alignment is cleared.
    Node* alignReference[2] = {nullptr, nullptr};
    ~Node()
    {
        tracks.ReleaseAll();
        Release(alignReference[0]);
        Release(alignReference[1]);
    }
    // T R S M, the node's transform to its parent.
    Matrix Composite() const;
};

struct Group : Node {
    ~Group();
    ObjectList children;
};

struct Camera;

struct World : Group {
    ~World();
    Camera* activeCamera = nullptr;
    Object* background = nullptr;
};

enum { M3G_CAMERA_GENERIC = 48, M3G_CAMERA_PARALLEL = 49, M3G_CAMERA_PERSPECTIVE = 50 };

struct Camera : Node {
    int32_t projection = M3G_CAMERA_GENERIC;
    float params[4] = {0, 0, 0, 0};
    Matrix generic;
    Matrix Projection() const;
};

struct Mesh : Node {
    ~Mesh();
    VertexBuffer* vertices = nullptr;
    int32_t submeshCount = 0;
    IndexBuffer** indexBuffers = nullptr;
    Appearance** appearances = nullptr;
};

// A mesh whose positions blend from its base buffer towards its targets
// by the weights.
struct MorphingMesh : Mesh {
    ~MorphingMesh();
    VertexBuffer** targets = nullptr;
    float* weights = nullptr;
    int32_t targetCount = 0;
};

// A bone's influence: vertices first..first+count-1 follow the bone with
// the weight; rest takes the mesh's coordinates to the bone's at the time
// the influence was added.
struct BoneInfluence {
    Node* bone;
    int32_t weight;
    int32_t first;
    int32_t count;
    Matrix rest;
};

// A mesh whose vertices follow the bones of its skeleton, a group that is
// the mesh's child.
struct SkinnedMesh : Mesh {
    ~SkinnedMesh();
    Group* skeleton = nullptr;
    BoneInfluence* influences = nullptr;
    int32_t influenceCount = 0;
};

struct Transform : Object {
    Matrix matrix;
};

enum { M3G_LIGHT_AMBIENT = 128, M3G_LIGHT_DIRECTIONAL = 129, M3G_LIGHT_OMNI = 130, M3G_LIGHT_SPOT = 131 };

struct Light : Node {
    int32_t mode = M3G_LIGHT_DIRECTIONAL;
    int32_t colour = 0xFFFFFF;
    float intensity = 1.0f;
    float attenuation[3] = {1, 0, 0};
    float spotAngle = 45.0f;
    float spotExponent = 0.0f;
};

struct Sprite3D : Node {
    ~Sprite3D()
    {
        Release(image);
        Release(appearance);
    }
    int32_t scaled = 0;
    Object* image = nullptr;
    Object* appearance = nullptr;
    int32_t crop[4] = {0, 0, 0, 0};
};

bool IsNode(const Object* object);
// Checks the parts of a new mesh (vertex buffer, strips, appearances): 1,
// or 0 with the code stored.
int32_t CheckMeshParts(M3gHandle vertices, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                       const M3gHandle* appearances, int32_t appearanceCount);
// Gives checked parts to a new mesh; false with -4 stored.
bool SetMeshParts(Mesh* mesh, M3gHandle vertices, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                  const M3gHandle* appearances);
// Mesh, MorphingMesh or SkinnedMesh.
bool IsMesh(const Object* object);
// The position of vertex index of the mesh in its own coordinates: the
// vertex buffer's scale and bias, then morphing or skinning.
void MeshPosition(const Mesh* mesh, int32_t index, float* xyz);
bool IsGroup(const Object* object);
Node* AsNode(M3gHandle handle);
// The node's transform to the root of its tree.
Matrix ToRoot(const Node* node);

}  // namespace m3g
