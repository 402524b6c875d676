// Vertex arrays, vertex buffers, triangle strips, appearances and meshes.
#include "engine_internal.h"
#include "scene.h"

#include <cstring>

namespace m3g {

// Components of a vertex lie side by side: with 3 components, v 2 and c 1 give index 7. Values are
// read as signed, and neither v nor c is checked, so the caller keeps them in range.
int32_t VertexArray::At(int32_t v, int32_t c) const
{
    const size_t index = static_cast<size_t>(v) * componentCount + c;
    return componentSize == 1 ? static_cast<const int8_t*>(data)[index] : static_cast<const int16_t*>(data)[index];
}

// Gives back the one reference each slot took through Hold; Release skips empty slots.
VertexBuffer::~VertexBuffer()
{
    Release(texCoords[0]);
    Release(texCoords[1]);
    Release(positions);
    Release(normals);
    Release(colours);
}

// Also copes with a mesh that was only partly built, where either array may still be null. The
// entries are released before the arrays that list them are freed.
Mesh::~Mesh()
{
    Release(vertices);
    for (int32_t i = 0; i < submeshCount; ++i) {
        if (indexBuffers)
            Release(indexBuffers[i]);
        if (appearances)
            Release(appearances[i]);
    }
    Free(indexBuffers);
    Free(appearances);
}

namespace {

// Ends a create call: the object's first reference passes to the caller with the handle. A null
// object means that NewObject or Alloc has already stored the error, so only the 0 is passed on.
template <typename T>
int32_t Answer(T* object, M3gHandle* out)
{
    if (!object)
        return 0;
    *out = HandleOf(object);
    return 1;
}

// Hands out one more reference of an object (or 0).
void Give(Object* object, M3gHandle* out)
{
    // The caller of a getter owns this reference and has to release it, or the object outlives its
    // holders.
    AddRef(object);
    *out = object ? HandleOf(object) : 0;
}

// Replaces a held reference.
template <typename T>
void Hold(T*& slot, T* value)
{
    // The new value is referenced before the old one is released. If both are the same object and
    // the slot holds its last reference, the other order would destroy it before it is stored
    // again.
    AddRef(value);
    Release(slot);
    slot = value;
}

// Serves both set and get; toArray gives the direction. valueCount counts components, not bytes or
// vertices: 2 vertices of 3 components need at least 6. The caller's component size must equal the
// array's, as nothing is converted.
int32_t CopyVertices(VertexArray* array, int32_t first, int32_t count, int32_t valueCount, int32_t size,
                     bool toArray, void* values)
{
    // The range is tested by subtraction and the product taken in 64 bits, so large arguments
    // cannot overflow past the checks. With 10 vertices and first at 8, a count of 2 passes and 3
    // is refused.
    if (count < 0 || first < 0 || count > array->vertexCount - first || size != array->componentSize ||
        int64_t(count) * array->componentCount > valueCount)
        return Fail(M3G_ERROR_ARGUMENT);
    // For 3 components of 2 bytes, first 8 and count 2 give an offset of 48 and a length of 12
    // bytes.
    const size_t offset = static_cast<size_t>(first) * array->componentCount * size;
    const size_t bytes = static_cast<size_t>(count) * array->componentCount * size;
    uint8_t* data = static_cast<uint8_t*>(array->data) + offset;
    if (toArray)
        std::memcpy(data, values, bytes);
    else
        std::memcpy(values, data, bytes);
    return 1;
}

// The vertex count every array of the buffer must share, or -1 when none
// is set but the one being replaced.
bool CountMatches(const VertexBuffer* buffer, const VertexArray* replaced, const VertexArray* array)
{
    if (!array)
        return true;
    // The array about to be replaced does not count, so a buffer whose only array has 10 vertices
    // can take one with 20 in its place.
    for (const VertexArray* other : {buffer->positions, buffer->normals, buffer->colours})
        if (other && other != replaced && other->vertexCount != array->vertexCount)
            return false;
    return true;
}

// Counts afresh from 0, so clearing the last of these three arrays brings the buffer back to 0
// vertices. Texture coordinates do not contribute. Has to run after Hold has changed the slot.
void UpdateCount(VertexBuffer* buffer)
{
    buffer->vertexCount = 0;
    for (const VertexArray* array : {buffer->positions, buffer->normals, buffer->colours})
        if (array)
            buffer->vertexCount = array->vertexCount;
}

// Gives null both for handle 0 and for a handle of another kind. Callers that accept "no array"
// therefore test the handle as well.
VertexArray* Array(M3gHandle handle)
{
    return As<VertexArray>(handle, M3G_KIND_VERTEX_ARRAY);
}

VertexBuffer* Buffer(M3gHandle handle)
{
    return As<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER);
}

IndexBuffer* Strips(M3gHandle handle)
{
    return As<IndexBuffer>(handle, M3G_KIND_TRIANGLE_STRIP_ARRAY);
}

// Replaces one of the buffer's arrays (null clears it) when accepted(array)
// and its vertex count matches the others'; else -1301.
template <typename Accepted>
int32_t SetArray(M3gHandle handle, M3gHandle arrayHandle, VertexArray* VertexBuffer::*slot, Accepted accepted)
{
    return With<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER, [&](VertexBuffer* buffer) {
        VertexArray* array = Array(arrayHandle);
        // Handle 0 passes with a null array and clears the slot, while a handle that names no
        // vertex array is refused. All tests come before Hold, so a refused call leaves the buffer
        // unchanged.
        if ((arrayHandle && !array) || (array && (!accepted(array) || !CountMatches(buffer, buffer->*slot, array))))
            return Fail(M3G_ERROR_ARGUMENT);
        Hold(buffer->*slot, array);
        UpdateCount(buffer);
        return 1;
    });
}

// Looks up without a kind and lets IsMesh decide, so the mesh calls are not tied to M3G_KIND_MESH
// alone.
Mesh* MeshOf(M3gHandle handle)
{
    Object* object = Lookup(handle);
    return IsMesh(object) ? static_cast<Mesh*>(object) : nullptr;
}

// Checks the strips (each at least 3) and gives their total, or -1.
int64_t StripTotal(const int32_t* stripLengths, int32_t stripCount)
{
    // The sum is kept in 64 bits so that long strips cannot wrap it: two of 2000000000 give
    // 4000000000, which the callers then refuse. Lengths 3 and 5 give 8, and 4 and 2 give -1,
    // because a triangle needs three indices.
    if (stripCount < 1)
        return -1;
    int64_t total = 0;
    for (int32_t i = 0; i < stripCount; ++i) {
        if (stripLengths[i] < 3)
            return -1;
        total += stripLengths[i];
    }
    return total;
}

// Copies the strip lengths but leaves the indices for the caller to write before the object is
// handed out. Expects the checked result of StripTotal: at least 3, so that Alloc is not asked for
// 0 bytes, and small enough for int32_t.
IndexBuffer* NewStrips(const int32_t* stripLengths, int32_t stripCount, int64_t total)
{
    IndexBuffer* strips = NewObject<IndexBuffer>(M3G_KIND_TRIANGLE_STRIP_ARRAY);
    if (!strips)
        return nullptr;
    strips->indices = static_cast<int32_t*>(Alloc(static_cast<size_t>(total) * sizeof(int32_t)));
    strips->stripLengths = static_cast<int32_t*>(Alloc(static_cast<size_t>(stripCount) * sizeof(int32_t)));
    if (!strips->indices || !strips->stripLengths) {
        Release(strips);
        Fail(M3G_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    strips->indexCount = static_cast<int32_t>(total);
    strips->stripCount = stripCount;
    std::memcpy(strips->stripLengths, stripLengths, static_cast<size_t>(stripCount) * sizeof(int32_t));
    return strips;
}

}  // namespace

// Checks every handle before a mesh is allocated, so that SetMeshParts is left with memory as its
// only way to fail. The appearances may be missing altogether, and an entry of 0 means none for
// that submesh. With 3 index buffers, 2 appearances are refused, and of 4 the last is ignored.
int32_t CheckMeshParts(M3gHandle verticesHandle, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                       const M3gHandle* appearances, int32_t appearanceCount)
{
    if (!Buffer(verticesHandle) || !indexBuffers)
        return Fail(M3G_ERROR_NULL);
    if (indexBufferCount < 1 || (appearances && appearanceCount < indexBufferCount))
        return Fail(M3G_ERROR_ARGUMENT);
    for (int32_t i = 0; i < indexBufferCount; ++i) {
        if (!Strips(indexBuffers[i]))
            return Fail(M3G_ERROR_NULL);
        if (appearances && appearances[i] && !As<Appearance>(appearances[i], M3G_KIND_APPEARANCE))
            return Fail(M3G_ERROR_ARGUMENT);
    }
    return 1;
}

// Meant for a new mesh, since the array pointers are overwritten without freeing earlier ones. The
// handles must have passed CheckMeshParts. On false the caller still owns the mesh and has to
// release it.
bool SetMeshParts(Mesh* mesh, M3gHandle verticesHandle, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                  const M3gHandle* appearances)
{
    const size_t n = static_cast<size_t>(indexBufferCount);
    mesh->indexBuffers = static_cast<IndexBuffer**>(Alloc(n * sizeof(IndexBuffer*)));
    mesh->appearances = static_cast<Appearance**>(Alloc(n * sizeof(Appearance*)));
    if (!mesh->indexBuffers || !mesh->appearances)
        return Fail(M3G_ERROR_OUT_OF_MEMORY) != 0;
    // Hold releases what a slot held before, so the slots must be null before their first use.
    // submeshCount follows the clearing for the same reason: ~Mesh reads as many entries as it
    // says.
    std::memset(mesh->indexBuffers, 0, n * sizeof(IndexBuffer*));
    std::memset(mesh->appearances, 0, n * sizeof(Appearance*));
    mesh->submeshCount = indexBufferCount;
    Hold(mesh->vertices, Buffer(verticesHandle));
    for (int32_t i = 0; i < indexBufferCount; ++i) {
        Hold(mesh->indexBuffers[i], Strips(indexBuffers[i]));
        if (appearances)
            Hold(mesh->appearances[i], As<Appearance>(appearances[i], M3G_KIND_APPEARANCE));
    }
    return true;
}

}  // namespace m3g

using namespace m3g;

extern "C" {

// componentSize is the bytes per component, 1 for int8_t and 2 for int16_t as At reads them. The
// limits keep the buffer small: 65535 vertices of 4 components of 2 bytes are 524280 bytes.
int32_t m3gVertexArray_create(int32_t vertexCount, int32_t componentCount, int32_t componentSize, M3gHandle* out)
{
    if (!Begin())
        return 0;
    if (vertexCount < 1 || vertexCount > 65535 || componentCount < 2 || componentCount > 4 ||
        (componentSize != 1 && componentSize != 2))
        return Fail(M3G_ERROR_ARGUMENT);
    VertexArray* array = NewObject<VertexArray>(M3G_KIND_VERTEX_ARRAY);
    if (!array)
        return 0;
    array->vertexCount = vertexCount;
    array->componentCount = componentCount;
    array->componentSize = componentSize;
    array->data = Alloc(static_cast<size_t>(vertexCount) * componentCount * componentSize);
    if (!array->data) {
        // The array already counts as a live object, so it goes through Release and not Free.
        Release(array);
        return Fail(M3G_ERROR_OUT_OF_MEMORY);
    }
    return Answer(array, out);
}

int32_t m3gVertexArray_set(M3gHandle handle, int32_t first, int32_t count, const void* values, int32_t valueCount,
                           int32_t size)
{
    if (!Begin())
        return 0;
    VertexArray* array = Array(handle);
    if (!array || !values)
        return Fail(M3G_ERROR_NULL);
    // The cast only fits the shared signature; with toArray true the values are read and not
    // written.
    return CopyVertices(array, first, count, valueCount, size, true, const_cast<void*>(values));
}

int32_t m3gVertexArray_get(M3gHandle handle, int32_t first, int32_t count, void* values, int32_t valueCount,
                           int32_t size)
{
    if (!Begin())
        return 0;
    VertexArray* array = Array(handle);
    if (!array || !values)
        return Fail(M3G_ERROR_NULL);
    return CopyVertices(array, first, count, valueCount, size, false, values);
}

// Defines a getter that answers through *out and returns 1. The expression reads the object as
// self. The lookup is passed as a function, which lets MeshOf stand beside the lookups for a
// single kind.
#define M3G_GETTER(name, Type, lookup, expression) \
    int32_t name(M3gHandle handle, int32_t* out)   \
    {                                              \
        if (!Begin())                              \
            return 0;                              \
        Type* self = lookup(handle);               \
        if (!self)                                 \
            return Fail(M3G_ERROR_NULL);           \
        *out = (expression);                       \
        return 1;                                  \
    }

// The component type is answered as the size in bytes, 1 or 2. The default colour comes back as
// the signed reading of its bits, so 0xFFFFFFFF is answered as -1.
M3G_GETTER(m3gVertexArray_getVertexCount, VertexArray, Array, self->vertexCount)
M3G_GETTER(m3gVertexArray_getComponentCount, VertexArray, Array, self->componentCount)
M3G_GETTER(m3gVertexArray_getComponentType, VertexArray, Array, self->componentSize)
M3G_GETTER(m3gVertexBuffer_getDefaultColor, VertexBuffer, Buffer, static_cast<int32_t>(self->defaultColour))
M3G_GETTER(m3gVertexBuffer_getVertexCount, VertexBuffer, Buffer, self->vertexCount)
M3G_GETTER(m3gIndexBuffer_getIndexCount, IndexBuffer, Strips, self->indexCount)
M3G_GETTER(m3gMesh_getSubmeshCount, Mesh, MeshOf, self->submeshCount)

int32_t m3gVertexBuffer_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    return Answer(NewObject<VertexBuffer>(M3G_KIND_VERTEX_BUFFER), out);
}

// Positions need exactly 3 components. Handle 0 clears the array, but scale and bias are stored
// all the same. Missing bias values become 0: with a biasCount of 2 the third is 0, and a null
// bias sets all three to 0.
int32_t m3gVertexBuffer_setPositions(M3gHandle handle, M3gHandle arrayHandle, float scale, const float* bias,
                                     int32_t biasCount)
{
    if (!Begin())
        return 0;
    VertexBuffer* buffer = Buffer(handle);
    if (!buffer)
        return Fail(M3G_ERROR_NULL);
    VertexArray* array = Array(arrayHandle);
    if (arrayHandle && !array)
        return Fail(M3G_ERROR_ARGUMENT);
    if (array && (array->componentCount != 3 || !CountMatches(buffer, buffer->positions, array)))
        return Fail(M3G_ERROR_ARGUMENT);
    Hold(buffer->positions, array);
    buffer->scale = scale;
    for (int32_t i = 0; i < 3; ++i)
        buffer->bias[i] = bias && i < biasCount ? bias[i] : 0.0f;
    UpdateCount(buffer);
    return 1;
}

// scaleBias receives the scale first and the bias from element 1 on, four floats in all; it may be
// null when only the array is wanted. The handle is 0 when no positions are set, and otherwise
// carries a reference for the caller.
int32_t m3gVertexBuffer_getPositions(M3gHandle handle, float* scaleBias, M3gHandle* out)
{
    if (!Begin())
        return 0;
    VertexBuffer* buffer = Buffer(handle);
    if (!buffer)
        return Fail(M3G_ERROR_NULL);
    if (scaleBias) {
        scaleBias[0] = buffer->scale;
        std::memcpy(scaleBias + 1, buffer->bias, sizeof buffer->bias);
    }
    Give(buffer->positions, out);
    return 1;
}

// Colours must be single bytes with 3 or 4 components; handle 0 removes them.
int32_t m3gVertexBuffer_setColors(M3gHandle handle, M3gHandle arrayHandle)
{
    return SetArray(handle, arrayHandle, &VertexBuffer::colours,
                    [](const VertexArray* a) { return a->componentSize == 1 && a->componentCount >= 3; });
}

int32_t m3gVertexBuffer_getColors(M3gHandle handle, M3gHandle* out)
{
    return With<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER, [&](VertexBuffer* buffer) {
        Give(buffer->colours, out);
        return 1;
    });
}

// Normals need 3 components, of either size.
int32_t m3gVertexBuffer_setNormals(M3gHandle handle, M3gHandle arrayHandle)
{
    return SetArray(handle, arrayHandle, &VertexBuffer::normals,
                    [](const VertexArray* a) { return a->componentCount == 3; });
}

int32_t m3gVertexBuffer_getNormals(M3gHandle handle, M3gHandle* out)
{
    return With<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER, [&](VertexBuffer* buffer) {
        Give(buffer->normals, out);
        return 1;
    });
}

int32_t m3gVertexBuffer_setDefaultColor(M3gHandle handle, int32_t argb)
{
    if (!Begin())
        return 0;
    VertexBuffer* buffer = Buffer(handle);
    if (!buffer)
        return Fail(M3G_ERROR_NULL);
    buffer->defaultColour = static_cast<uint32_t>(argb);
    return 1;
}

// Numbers the vertices in sequence across all strips: firstIndex 10 with lengths 3 and 4 gives the
// indices 10 to 16.
int32_t m3gTriangleStripArray_createImplicit(int32_t firstIndex, const int32_t* stripLengths, int32_t stripCount,
                                             M3gHandle* out)
{
    if (!Begin())
        return 0;
    if (!stripLengths)
        return Fail(M3G_ERROR_NULL);
    const int64_t total = StripTotal(stripLengths, stripCount);
    // The sum is one past the last index, so 65536 is allowed and the highest index stays at
    // 65535. It is computed in 64 bits because total is.
    if (total < 0 || firstIndex < 0 || firstIndex + total > 65536)
        return Fail(M3G_ERROR_ARGUMENT);
    IndexBuffer* strips = NewStrips(stripLengths, stripCount, total);
    if (!strips)
        return 0;
    for (int32_t i = 0; i < strips->indexCount; ++i)
        strips->indices[i] = firstIndex + i;
    return Answer(strips, out);
}

// indexCount may be larger than the strips need; the surplus is neither checked nor copied. With
// lengths 3 and 4, the first 7 of 10 indices are used.
int32_t m3gTriangleStripArray_createExplicit(const int32_t* indices, int32_t indexCount,
                                             const int32_t* stripLengths, int32_t stripCount, M3gHandle* out)
{
    if (!Begin())
        return 0;
    if (!indices || !stripLengths)
        return Fail(M3G_ERROR_NULL);
    const int64_t total = StripTotal(stripLengths, stripCount);
    if (total < 0 || total > indexCount)
        return Fail(M3G_ERROR_ARGUMENT);
    // Every index is checked before anything is allocated, so a refusal leaves nothing to release.
    for (int64_t i = 0; i < total; ++i)
        if (indices[i] < 0 || indices[i] > 65535)
            return Fail(M3G_ERROR_ARGUMENT);
    IndexBuffer* strips = NewStrips(stripLengths, stripCount, total);
    if (!strips)
        return 0;
    std::memcpy(strips->indices, indices, static_cast<size_t>(total) * sizeof(int32_t));
    return Answer(strips, out);
}

// Copies as many indices as fit, from the start. A shorter count gives just the first ones, and 0
// or less copies nothing and still answers 1; m3gIndexBuffer_getIndexCount tells the full number.
int32_t m3gIndexBuffer_getIndices(M3gHandle handle, int32_t* indices, int32_t count)
{
    if (!Begin())
        return 0;
    IndexBuffer* strips = Strips(handle);
    if (!strips || !indices)
        return Fail(M3G_ERROR_NULL);
    const int32_t n = count < strips->indexCount ? count : strips->indexCount;
    if (n > 0)
        std::memcpy(indices, strips->indices, static_cast<size_t>(n) * sizeof(int32_t));
    return 1;
}

int32_t m3gAppearance_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    return Answer(NewObject<Appearance>(M3G_KIND_APPEARANCE), out);
}

// Layers run from -63 to 63; others leave the old layer and give the index error, not the argument
// one.
int32_t m3gAppearance_setLayer(M3gHandle handle, int32_t layer)
{
    if (!Begin())
        return 0;
    Appearance* appearance = As<Appearance>(handle, M3G_KIND_APPEARANCE);
    if (!appearance)
        return Fail(M3G_ERROR_NULL);
    if (layer < -63 || layer > 63)
        return Fail(M3G_ERROR_INDEX);
    appearance->layer = layer;
    return 1;
}

int32_t m3gAppearance_getLayer(M3gHandle handle, int32_t* layer)
{
    if (!Begin())
        return 0;
    Appearance* appearance = As<Appearance>(handle, M3G_KIND_APPEARANCE);
    if (!appearance)
        return Fail(M3G_ERROR_NULL);
    *layer = appearance->layer;
    return 1;
}

// The mesh takes its own references to the parts, so the caller may release its handles to them
// afterwards.
int32_t m3gMesh_create(M3gHandle verticesHandle, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                       const M3gHandle* appearances, int32_t appearanceCount, M3gHandle* out)
{
    // Begin has to run first, as it clears the error code that CheckMeshParts may then set.
    if (!Begin() || !CheckMeshParts(verticesHandle, indexBuffers, indexBufferCount, appearances, appearanceCount))
        return 0;
    Mesh* mesh = NewObject<Mesh>(M3G_KIND_MESH);
    if (!mesh)
        return 0;
    if (!SetMeshParts(mesh, verticesHandle, indexBuffers, indexBufferCount, appearances)) {
        Release(mesh);
        return 0;
    }
    return Answer(mesh, out);
}

int32_t m3gMesh_getVertexBuffer(M3gHandle handle, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Mesh* mesh = MeshOf(handle);
    if (!mesh)
        return Fail(M3G_ERROR_NULL);
    Give(mesh->vertices, out);
    return 1;
}

// One index buffer belongs to each submesh, so valid indexes run from 0 to submeshCount - 1.
int32_t m3gMesh_getIndexBuffer(M3gHandle handle, int32_t index, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Mesh* mesh = MeshOf(handle);
    if (!mesh)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= mesh->submeshCount)
        return Fail(M3G_ERROR_INDEX);
    Give(mesh->indexBuffers[index], out);
    return 1;
}

// A submesh without an appearance answers 1 with handle 0, which is not an error.
int32_t m3gMesh_getAppearance(M3gHandle handle, int32_t index, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Mesh* mesh = MeshOf(handle);
    if (!mesh)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= mesh->submeshCount)
        return Fail(M3G_ERROR_INDEX);
    Give(mesh->appearances[index], out);
    return 1;
}

// Handle 0 takes the appearance away, whereas a handle of another kind is refused and the old
// appearance stays.
int32_t m3gMesh_setAppearance(M3gHandle handle, int32_t index, M3gHandle appearanceHandle)
{
    if (!Begin())
        return 0;
    Mesh* mesh = MeshOf(handle);
    if (!mesh)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= mesh->submeshCount)
        return Fail(M3G_ERROR_INDEX);
    Appearance* appearance = As<Appearance>(appearanceHandle, M3G_KIND_APPEARANCE);
    if (appearanceHandle && !appearance)
        return Fail(M3G_ERROR_ARGUMENT);
    Hold(mesh->appearances[index], appearance);
    return 1;
}

// Each of the two units has its own array, scale and bias. The array needs 2 or 3 components and
// the vertex count of the positions, normals and colours already set. Three bias values are stored
// even for 2 components, with 0 for those not given.
int32_t m3gVertexBuffer_setTexCoords(M3gHandle handle, int32_t unit, M3gHandle arrayHandle, float scale,
                                     const float* bias, int32_t biasCount)
{
    return With<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER, [&](VertexBuffer* buffer) {
        if (unit < 0 || unit > 1)
            return Fail(M3G_ERROR_INDEX);
        VertexArray* array = Array(arrayHandle);
        if ((arrayHandle && !array) || (array && (array->componentCount < 2 || array->componentCount > 3 ||
                                                  !CountMatches(buffer, buffer->texCoords[unit], array))))
            return Fail(M3G_ERROR_ARGUMENT);
        Hold(buffer->texCoords[unit], array);
        buffer->texScale[unit] = scale;
        for (int32_t i = 0; i < 3; ++i)
            buffer->texBias[unit][i] = bias && i < biasCount ? bias[i] : 0.0f;
        return 1;
    });
}

// Lays out scaleBias as m3gVertexBuffer_getPositions does, with the scale first and three bias
// values after it.
int32_t m3gVertexBuffer_getTexCoords(M3gHandle handle, int32_t unit, float* scaleBias, M3gHandle* out)
{
    return With<VertexBuffer>(handle, M3G_KIND_VERTEX_BUFFER, [&](VertexBuffer* buffer) {
        if (unit < 0 || unit > 1)
            return Fail(M3G_ERROR_INDEX);
        if (scaleBias) {
            scaleBias[0] = buffer->texScale[unit];
            std::memcpy(scaleBias + 1, buffer->texBias[unit], sizeof buffer->texBias[unit]);
        }
        Give(buffer->texCoords[unit], out);
        return 1;
    });
}

// The image is required and the appearance optional. Both are looked up and tested before the
// sprite is allocated, so none of the refusals has anything to undo.
int32_t m3gSprite3D_create(int32_t scaled, M3gHandle imageHandle, M3gHandle appearanceHandle, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Object* image = Lookup(imageHandle, M3G_KIND_IMAGE2D);
    Object* appearance = Lookup(appearanceHandle, M3G_KIND_APPEARANCE);
    if (!image)
        return Fail(M3G_ERROR_NULL);
    if (appearanceHandle && !appearance)
        return Fail(M3G_ERROR_ARGUMENT);
    Sprite3D* sprite = NewObject<Sprite3D>(M3G_KIND_SPRITE3D);
    if (!sprite)
        return 0;
    // These references belong to the sprite; the caller keeps its own. AddRef skips a missing
    // appearance.
    AddRef(image);
    AddRef(appearance);
    // Any value but 0 is stored as 1, so m3gSprite3D_isScaled answers just 0 or 1.
    sprite->scaled = scaled ? 1 : 0;
    sprite->image = image;
    sprite->appearance = appearance;
    return Answer(sprite, out);
}

int32_t m3gSprite3D_getAppearance(M3gHandle handle, M3gHandle* appearance)
{
    return With<Sprite3D>(handle, M3G_KIND_SPRITE3D, [&](Sprite3D* sprite) {
        Give(sprite->appearance, appearance);
        return 1;
    });
}

int32_t m3gSprite3D_getImage(M3gHandle handle, M3gHandle* image)
{
    return With<Sprite3D>(handle, M3G_KIND_SPRITE3D, [&](Sprite3D* sprite) {
        Give(sprite->image, image);
        return 1;
    });
}

// Handle 0 removes the appearance, since a sprite may go without one.
int32_t m3gSprite3D_setAppearance(M3gHandle handle, M3gHandle appearanceHandle)
{
    return With<Sprite3D>(handle, M3G_KIND_SPRITE3D, [&](Sprite3D* sprite) {
        Object* appearance = Lookup(appearanceHandle, M3G_KIND_APPEARANCE);
        if (appearanceHandle && !appearance)
            return Fail(M3G_ERROR_ARGUMENT);
        Hold(sprite->appearance, appearance);
        return 1;
    });
}

// Unlike the appearance, the image cannot be removed: handle 0 fails and the old image stays.
int32_t m3gSprite3D_setImage(M3gHandle handle, M3gHandle imageHandle)
{
    return With<Sprite3D>(handle, M3G_KIND_SPRITE3D, [&](Sprite3D* sprite) {
        Object* image = Lookup(imageHandle, M3G_KIND_IMAGE2D);
        if (!image)
            return Fail(M3G_ERROR_NULL);
        Hold(sprite->image, image);
        return 1;
    });
}

// Stores the rectangle as given, without comparing it with the image; the order x, y, width,
// height is what the crop getters below rely on.
int32_t m3gSprite3D_setCrop(M3gHandle handle, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return With<Sprite3D>(handle, M3G_KIND_SPRITE3D, [&](Sprite3D* sprite) {
        sprite->crop[0] = x;
        sprite->crop[1] = y;
        sprite->crop[2] = width;
        sprite->crop[3] = height;
        return 1;
    });
}

M3G_FIELD_GETTER(Sprite3D, M3G_KIND_SPRITE3D, m3gSprite3D_isScaled, int32_t, scaled)
M3G_FIELD_GETTER(Sprite3D, M3G_KIND_SPRITE3D, m3gSprite3D_getCropX, int32_t, crop[0])
M3G_FIELD_GETTER(Sprite3D, M3G_KIND_SPRITE3D, m3gSprite3D_getCropY, int32_t, crop[1])
M3G_FIELD_GETTER(Sprite3D, M3G_KIND_SPRITE3D, m3gSprite3D_getCropWidth, int32_t, crop[2])
M3G_FIELD_GETTER(Sprite3D, M3G_KIND_SPRITE3D, m3gSprite3D_getCropHeight, int32_t, crop[3])
}
