/*
 * Carries vertex data, index strips, meshes and sprites between Java and the 3D engine. A typical
 * native pops its arguments last one first, copies the Java arrays it needs, calls one engine
 * function, stores results back if the call succeeded, releases the copies and returns a handle or
 * a number. Every copy taken must be released on each path, including the one where a later copy
 * fails. Meshes come in two forms, from arrays of parts and from one part each, and both end in
 * the same engine function. Natives with several objects keep them in handles for as long as they
 * are needed.
 */
#include "m3g_geometry_natives.h"

#include "m3g_glue.h"

#include <vmkit/vmkit.h>

namespace {

// Spelled as in M3gClasses_declare, with slashes. The names of the sprite and the two special
// meshes stand further down, beside their natives.
constexpr const char kVertexArray[] = "javax/microedition/m3g/VertexArray";
constexpr const char kVertexBuffer[] = "javax/microedition/m3g/VertexBuffer";
constexpr const char kIndexBuffer[] = "javax/microedition/m3g/IndexBuffer";
constexpr const char kTriangleStripArray[] = "javax/microedition/m3g/TriangleStripArray";
constexpr const char kMesh[] = "javax/microedition/m3g/Mesh";

// ---- VertexArray ----

// (int vertexCount, int componentCount, int componentSize) -> int
void CreateVertexArray()
{
    // For create(4, 3, 2) the pops give 2, 3 and 4, in that order: size, components, vertices. The
    // engine call puts them back in Java's order.
    const int32_t size = vmkitPopInt();
    const int32_t components = vmkitPopInt();
    const int32_t vertices = vmkitPopInt();
    M3gHandle array = 0;
    const int32_t made = m3gVertexArray_create(vertices, components, size, &array);
    // Success flag and handle go to the glue together, so the creating natives here need no
    // failure branch of their own.
    SWV_ReturnCreated(made, array);
}

// this, int first, int count, short[] or byte[] values: read into the
// array (written back) or written from it.
template <int32_t ElementSize, bool Read>
void VertexValues()
{
    // Both objects are kept: the array is needed after the engine call for the write-back and the
    // release.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t count = vmkitPopInt();
    const int32_t first = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t valueCount = 0;
    // ElementSize is 2 for the short[] natives and 1 for the byte[] ones and must fit the array
    // Java passes. There is no length limit, and valueCount counts elements: a short[12] gives 12,
    // not 24.
    if (!SWV_GetArrayBytes(handles[1], ElementSize, -1, &values, &valueCount))
        return;
    const M3gHandle self = SWV_Object3D(handles[0]);
    // Read is a template constant, so each instance always takes the same branch. The engine gets
    // the array's length beside first and count and can refuse a range that does not fit, and
    // ElementSize tells it how to read the values.
    const int32_t done = Read ? m3gVertexArray_get(self, first, count, values, valueCount, ElementSize)
                              : m3gVertexArray_set(self, first, count, values, valueCount, ElementSize);
    // The copy goes back to Java only after a successful read. When setting, the Java array is
    // pure input and is left alone.
    if (!done)
        SWV_ThrowEngineError();
    else if (Read)
        SWV_SetArrayBytes(handles[1], valueCount, values, ElementSize);
    // Outside the branches, so that a failed call releases the copy too.
    SWV_ReleaseArrayBytes(handles[1], values);
}

// The object is not popped here; the glue does that, makes the call and returns the value. The
// next two natives work in the same way.
void VertexCount()
{
    SWV_CallIntGetter(m3gVertexArray_getVertexCount);
}

// Each of these wrappers takes only the object, which is why none of them has to mind the order of
// pops.
void ComponentCount()
{
    SWV_CallIntGetter(m3gVertexArray_getComponentCount);
}

// The engine's own number for the type is returned without translation.
void ComponentType()
{
    SWV_CallIntGetter(m3gVertexArray_getComponentType);
}

// ---- VertexBuffer ----

void CreateVertexBuffer()
{
    // Needs no arguments: the buffer starts without arrays, which the setters below supply.
    SWV_CallCreate(m3gVertexBuffer_create);
}

// The throwing helper is used because the engine can refuse an array that does not suit the
// buffer.
void SetNormals()
{
    SWV_CallObjectSetterOrThrow(m3gVertexBuffer_setNormals);
}

// Like SetNormals, reports a refusal as an exception; the array is passed to the engine by handle
// and no vertex data is copied here.
void SetColors()
{
    SWV_CallObjectSetterOrThrow(m3gVertexBuffer_setColors);
}

// Uses the helper without the exception, in contrast to the two array setters above.
void SetDefaultColor()
{
    SWV_CallIntSetter(m3gVertexBuffer_setDefaultColor);
}

// Returns the colour as one packed int, in the form SetDefaultColor takes it.
void DefaultColor()
{
    SWV_CallIntGetter(m3gVertexBuffer_getDefaultColor);
}

// Asks the buffer, not a single array; VertexCount is the counterpart for a VertexArray.
void BufferVertexCount()
{
    SWV_CallIntGetter(m3gVertexBuffer_getVertexCount);
}

// this, float[] scaleBias -> int: the array, and scale and bias written
// back (up to 4 floats).
void GetPositions()
{
    // Handle 0 is the vertex buffer, handle 1 the float array that receives scale and bias.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // The limit of 4 matters: count is later used to read from scaleBias, which has 4 elements.
    // Without it a float[10] would make the write-back read past the end of that buffer.
    if (!SWV_GetArrayBytes(handles[1], 4, 4, &values, &count))
        return;
    // The engine always has room for 4 floats here, however short the Java array is. A float[2]
    // has count 2 and gets the first two values; with null nothing is written and only the array's
    // handle is returned.
    float scaleBias[4] = {};
    M3gHandle array = 0;
    if (!m3gVertexBuffer_getPositions(SWV_Object3D(handles[0]), scaleBias, &array))
        SWV_ThrowEngineError();
    else if (values)
        SWV_SetArrayBytes(handles[1], count, scaleBias, 4);
    SWV_ReleaseArrayBytes(handles[1], values);
    // After a failure this is 0 unless the engine stored a handle; the exception is already
    // pending.
    vmkitReturnInt(static_cast<int32_t>(array));
}

// this, VertexArray, float scale, float[] bias: at most 3 bias values.
void SetPositions()
{
    // Three objects with a float between them: 2 the bias array, 1 the vertex array, 0 the buffer.
    // The pops have to follow exactly this order.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    const float scale = SWV_BitsFloat(vmkitPopInt());
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* bias = nullptr;
    int32_t count = 0;
    // At most 3 elements are taken, one per coordinate, so a float[5] counts as 3. Null is allowed
    // and goes to the engine as length 0.
    if (!SWV_GetArrayBytes(handles[2], 4, 3, &bias, &count))
        return;
    if (!m3gVertexBuffer_setPositions(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]), scale,
                                      static_cast<const float*>(bias), bias ? count : 0))
        SWV_ThrowEngineError();
    // Bias is input only, so the copy is dropped without a write-back.
    SWV_ReleaseArrayBytes(handles[2], bias);
}

// ---- TriangleStripArray and IndexBuffer ----

// (int firstIndex, int[] stripLengths) -> int
void CreateImplicit()
{
    // A static native with a single object. It still gets a handle, since the array has to be at
    // hand for the release after the engine call.
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t first = vmkitPopInt();
    void* lengths = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[0], 4, -1, &lengths, &count))
        return;
    M3gHandle strips = 0;
    const int32_t made = m3gTriangleStripArray_createImplicit(first, static_cast<const int32_t*>(lengths), count,
                                                              &strips);
    // The lengths are needed only during the call, so they are released before the result is
    // returned, whether or not the creation succeeded.
    SWV_ReleaseArrayBytes(handles[0], lengths);
    SWV_ReturnCreated(made, strips);
}

// (int[] indices, int[] stripLengths) -> int
void CreateExplicit()
{
    // Handle 0 holds the indices and handle 1 the strip lengths, in the order of the Java
    // parameters.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* indices = nullptr;
    void* lengths = nullptr;
    int32_t indexCount = 0;
    int32_t stripCount = 0;
    if (!SWV_GetArrayBytes(handles[0], 4, -1, &indices, &indexCount))
        return;
    // The first copy already exists at this point. If the second one fails, it must be given back
    // here, because the releases at the end are not reached.
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &lengths, &stripCount)) {
        SWV_ReleaseArrayBytes(handles[0], indices);
        return;
    }
    M3gHandle strips = 0;
    const int32_t made = m3gTriangleStripArray_createExplicit(static_cast<const int32_t*>(indices), indexCount,
                                                              static_cast<const int32_t*>(lengths), stripCount,
                                                              &strips);
    // Released in the reverse order of copying; the engine has finished with both arrays by now.
    SWV_ReleaseArrayBytes(handles[1], lengths);
    SWV_ReleaseArrayBytes(handles[0], indices);
    SWV_ReturnCreated(made, strips);
}

void IndexCount()
{
    // The engine's result is ignored, so a failure shows as a count of 0 and not as an exception.
    int32_t count = 0;
    m3gIndexBuffer_getIndexCount(SWV_Object3D(vmkitPopObject()), &count);
    vmkitReturnInt(count);
}

// this, int[] indices: written back.
void GetIndices()
{
    // The array is held until the indices have been stored back into it.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* indices = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &indices, &count))
        return;
    // The engine fills the copy and gets its length, so it can refuse an array that is too short.
    // The Java array changes only if the call succeeds, and then over its full length.
    if (!m3gIndexBuffer_getIndices(SWV_Object3D(handles[0]), static_cast<int32_t*>(indices), count))
        SWV_ThrowEngineError();
    else
        SWV_SetArrayBytes(handles[1], count, indices, 4);
    SWV_ReleaseArrayBytes(handles[1], indices);
}

// ---- Mesh ----

// Copies of consecutive int or float arrays (element size 4, null left
// null), released together.
struct WordArrays {
    // Points into the caller's handle block and owns nothing. WordArrays{handles + 1} covers
    // handles[1] and handles[2]; the pointers and counts then start as null and 0.
    VmkitObject* arrays;
    void* words[2] = {nullptr, nullptr};
    int32_t counts[2] = {0, 0};

    // False (exception pending) when a copy fails.
    bool Copy(int32_t n)
    {
        // n must not exceed 2, the size of words and counts. If the copy at i fails, exactly the i
        // copies before it are released: a failure at 1 releases number 0, a failure at 0 releases
        // nothing. The caller can then return at once.
        for (int32_t i = 0; i < n; ++i) {
            if (!SWV_GetArrayBytes(arrays[i], 4, -1, &words[i], &counts[i])) {
                Release(i);
                return false;
            }
        }
        return true;
    }
    // There is no destructor, so after a successful Copy the caller must call this on every path
    // with the same n. It works backwards, last copy first.
    void Release(int32_t n)
    {
        for (int32_t i = n - 1; i >= 0; --i)
            SWV_ReleaseArrayBytes(arrays[i], words[i]);
    }
    // Java passes engine handles as an int[]; reading that copy as M3gHandle relies on both being
    // 4 bytes wide. The pointer is null for a null array and no longer valid after Release.
    const M3gHandle* Handles(int32_t i) const { return static_cast<const M3gHandle*>(words[i]); }
};

// (VertexBuffer, int[] indexBuffers, int[] appearances) -> int
void CreateMesh()
{
    // Handle 0 is the vertex buffer. Handles 1 and 2 are the two int arrays and lie next to each
    // other, as WordArrays needs.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    WordArrays parts{handles + 1};
    // Copy has already released anything it took when it fails, so there is nothing left to undo.
    if (!parts.Copy(2))
        return;
    M3gHandle mesh = 0;
    // The lengths of both arrays are passed separately; whether they have to agree is for the
    // engine to decide.
    const int32_t made = m3gMesh_create(SWV_Object3D(handles[0]), parts.Handles(0), parts.counts[0],
                                        parts.Handles(1), parts.counts[1], &mesh);
    // Comes before the result is returned, so that success and failure share one release.
    parts.Release(2);
    SWV_ReturnCreated(made, mesh);
}

// (VertexBuffer, IndexBuffer, Appearance) -> int
void CreateMeshOfOne()
{
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The addresses of these two locals serve as arrays of length 1. That lets a mesh of one part
    // use the same engine function as CreateMesh, with no Java array to copy or release.
    const M3gHandle buffer = SWV_Object3D(handles[1]);
    const M3gHandle appearance = SWV_Object3D(handles[2]);
    M3gHandle mesh = 0;
    const int32_t made = m3gMesh_create(SWV_Object3D(handles[0]), &buffer, 1, &appearance, 1, &mesh);
    SWV_ReturnCreated(made, mesh);
}

// The number of submeshes bounds the index that getIndexBuffer and getAppearance take.
void SubmeshCount()
{
    SWV_CallIntGetter(m3gMesh_getSubmeshCount);
}

template <int32_t (*Op)(M3gHandle, int32_t, M3gHandle*)>
void IndexedGetter()
{
    // Serves the submesh getters and the morph target getter alike. The index is not checked here;
    // a refusal by the engine becomes the exception, and out then normally still holds 0.
    const int32_t index = vmkitPopInt();
    M3gHandle out = 0;
    if (!Op(SWV_Object3D(vmkitPopObject()), index, &out))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(out));
}

// this, int index, Appearance
void SetAppearance()
{
    // The index lies between the two objects on the stack: appearance first, then index, then the
    // mesh.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t index = vmkitPopInt();
    handles[0] = vmkitPopObject();
    if (!m3gMesh_setAppearance(SWV_Object3D(handles[0]), index, SWV_Object3D(handles[1])))
        SWV_ThrowEngineError();
}

// this, int unit, float[] scaleBias -> int: the array, and scale and bias
// written back (up to 4 floats).
void GetTexCoords()
{
    // The same procedure as in GetPositions, with the texture unit popped between the two objects.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t unit = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* values = nullptr;
    int32_t count = 0;
    // The limit of 4 keeps count within scaleBias, from which the write-back reads.
    if (!SWV_GetArrayBytes(handles[1], 4, 4, &values, &count))
        return;
    float scaleBias[4] = {};
    M3gHandle array = 0;
    if (!m3gVertexBuffer_getTexCoords(SWV_Object3D(handles[0]), unit, scaleBias, &array))
        SWV_ThrowEngineError();
    else if (values)
        SWV_SetArrayBytes(handles[1], count, scaleBias, 4);
    // Follows the write-back and also runs when the engine failed or the array was null.
    SWV_ReleaseArrayBytes(handles[1], values);
    vmkitReturnInt(static_cast<int32_t>(array));
}

// this, int unit, VertexArray, float scale, float[] bias: at most 3 bias
// values.
void SetTexCoords()
{
    // Five arguments: bias array, scale, vertex array, unit and the buffer itself, in the order of
    // the pops. Moving one line would read an object as a number or a number as an object.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    const float scale = SWV_BitsFloat(vmkitPopInt());
    handles[1] = vmkitPopObject();
    const int32_t unit = vmkitPopInt();
    handles[0] = vmkitPopObject();
    void* bias = nullptr;
    int32_t count = 0;
    // As in SetPositions, elements after the third are ignored and null becomes length 0.
    if (!SWV_GetArrayBytes(handles[2], 4, 3, &bias, &count))
        return;
    if (!m3gVertexBuffer_setTexCoords(SWV_Object3D(handles[0]), unit, SWV_Object3D(handles[1]), scale,
                                      static_cast<const float*>(bias), bias ? count : 0))
        SWV_ThrowEngineError();
    SWV_ReleaseArrayBytes(handles[2], bias);
}

// ---- Sprite3D ----

constexpr const char kSprite3D[] = "javax/microedition/m3g/Sprite3D";

// (boolean scaled, Image2D, Appearance) -> int
void CreateSprite()
{
    // The native is static, so the boolean is the deepest argument and is popped after both
    // objects; there is no receiver beneath it.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Any nonzero word becomes 1, so the engine sees only 0 or 1.
    const int32_t scaled = vmkitPopInt() != 0 ? 1 : 0;
    M3gHandle sprite = 0;
    const int32_t made = m3gSprite3D_create(scaled, SWV_Object3D(handles[0]), SWV_Object3D(handles[1]), &sprite);
    SWV_ReturnCreated(made, sprite);
}

// The result of the call is ignored, so false is also the answer if the engine fails without
// writing. The value is brought to 0 or 1 for Java.
void SpriteIsScaled()
{
    int32_t scaled = 0;
    m3gSprite3D_isScaled(SWV_Object3D(vmkitPopObject()), &scaled);
    vmkitReturnInt(scaled ? 1 : 0);
}

// this, int x, int y, int width, int height
void SpriteSetCrop()
{
    // Popped backwards, height first and x last, then handed over as x, y, width, height. All four
    // are ints, so a mistake in the order would not be caught by the compiler.
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    if (!m3gSprite3D_setCrop(SWV_Object3D(vmkitPopObject()), x, y, width, height))
        SWV_ThrowEngineError();
}

// A failure is not reported here, unlike in SpriteSetImage below.
void SpriteSetAppearance()
{
    SWV_CallObjectSetter(m3gSprite3D_setAppearance);
}

// Throws on failure, since the engine may refuse the image.
void SpriteSetImage()
{
    SWV_CallObjectSetterOrThrow(m3gSprite3D_setImage);
}

// ---- MorphingMesh and SkinnedMesh ----

constexpr const char kMorphingMesh[] = "javax/microedition/m3g/MorphingMesh";
// Both classes derive from Mesh, yet each has its own finalize and create rows in the table.
constexpr const char kSkinnedMesh[] = "javax/microedition/m3g/SkinnedMesh";

// (VertexBuffer base, int[] targets, int[] indexBuffers, int[] appearances) -> int
void CreateMorphing()
{
    // Filled from 3 down to 0, so the handles end up in parameter order: 0 the base buffer, 1 the
    // targets, 2 the index buffers, 3 the appearances.
    VmkitObject* handles = vmkitStartHandles(4);
    for (int32_t i = 3; i >= 0; --i)
        handles[i] = vmkitPopObject();
    void* targets = nullptr;
    int32_t targetCount = 0;
    // The targets are copied on their own because WordArrays has room for two arrays, which the
    // index buffers and appearances take up.
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &targets, &targetCount))
        return;
    WordArrays parts{handles + 2};
    // Copy cleans up only its own arrays; the targets were copied before it and must be released
    // here.
    if (!parts.Copy(2)) {
        SWV_ReleaseArrayBytes(handles[1], targets);
        return;
    }
    M3gHandle mesh = 0;
    const int32_t made = m3gMorphingMesh_create(SWV_Object3D(handles[0]), static_cast<const M3gHandle*>(targets),
                                                targetCount, parts.Handles(0), parts.counts[0], parts.Handles(1),
                                                parts.counts[1], &mesh);
    // The reverse of the order of copying: the parts first, then the targets.
    parts.Release(2);
    SWV_ReleaseArrayBytes(handles[1], targets);
    SWV_ReturnCreated(made, mesh);
}

// (VertexBuffer base, int[] targets, IndexBuffer, Appearance) -> int
void CreateMorphingOfOne()
{
    // Same layout as in CreateMorphing, but 2 and 3 are single objects here, not arrays.
    VmkitObject* handles = vmkitStartHandles(4);
    for (int32_t i = 3; i >= 0; --i)
        handles[i] = vmkitPopObject();
    void* targets = nullptr;
    int32_t targetCount = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &targets, &targetCount))
        return;
    // Only the part is single; the targets are still an array. Both handles are passed by address
    // with length 1, so there is one copy to release and not three.
    const M3gHandle buffer = SWV_Object3D(handles[2]);
    const M3gHandle appearance = SWV_Object3D(handles[3]);
    M3gHandle mesh = 0;
    const int32_t made = m3gMorphingMesh_create(SWV_Object3D(handles[0]), static_cast<const M3gHandle*>(targets),
                                                targetCount, &buffer, 1, &appearance, 1, &mesh);
    SWV_ReleaseArrayBytes(handles[1], targets);
    SWV_ReturnCreated(made, mesh);
}

// this, float[] weights: read into the array (written back) or set from it.
template <bool Read>
void Weights()
{
    // One body for both directions: handle 1 is the float array, 0 the mesh.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* weights = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &weights, &count))
        return;
    const M3gHandle self = SWV_Object3D(handles[0]);
    // The engine gets the length of the array in both directions. When setting, the copy is passed
    // as const and the Java array is not touched afterwards.
    const int32_t done = Read ? m3gMorphingMesh_getWeights(self, static_cast<float*>(weights), count)
                              : m3gMorphingMesh_setWeights(self, static_cast<const float*>(weights), count);
    // Stores the weights back only after a successful read, so a failed getWeights leaves the
    // caller's array unchanged.
    if (!done)
        SWV_ThrowEngineError();
    else if (Read)
        SWV_SetArrayBytes(handles[1], count, weights, 4);
    SWV_ReleaseArrayBytes(handles[1], weights);
}

// (VertexBuffer, int[] indexBuffers, int[] appearances, Group skeleton) -> int
void CreateSkinned()
{
    // 0 is the vertex buffer, 1 and 2 the two int arrays, 3 the skeleton. The arrays are
    // neighbours, so WordArrays can start at handle 1.
    VmkitObject* handles = vmkitStartHandles(4);
    for (int32_t i = 3; i >= 0; --i)
        handles[i] = vmkitPopObject();
    WordArrays parts{handles + 1};
    if (!parts.Copy(2))
        return;
    M3gHandle mesh = 0;
    // The skeleton is an object of its own and not one of the copied arrays; its handle is read
    // directly.
    const int32_t made = m3gSkinnedMesh_create(SWV_Object3D(handles[0]), parts.Handles(0), parts.counts[0],
                                               parts.Handles(1), parts.counts[1], SWV_Object3D(handles[3]), &mesh);
    parts.Release(2);
    SWV_ReturnCreated(made, mesh);
}

// (VertexBuffer, IndexBuffer, Appearance, Group skeleton) -> int
void CreateSkinnedOfOne()
{
    VmkitObject* handles = vmkitStartHandles(4);
    for (int32_t i = 3; i >= 0; --i)
        handles[i] = vmkitPopObject();
    // Single parts again go in as arrays of length 1, so no copies are made and none of the paths
    // has anything to release.
    const M3gHandle buffer = SWV_Object3D(handles[1]);
    const M3gHandle appearance = SWV_Object3D(handles[2]);
    M3gHandle mesh = 0;
    const int32_t made = m3gSkinnedMesh_create(SWV_Object3D(handles[0]), &buffer, 1, &appearance, 1,
                                               SWV_Object3D(handles[3]), &mesh);
    SWV_ReturnCreated(made, mesh);
}

// this, Node bone, int weight, int firstVertex, int vertexCount
void AddTransform()
{
    // The three ints lie above both objects, so they are popped first: vertex count, first vertex,
    // weight.
    VmkitObject* handles = vmkitStartHandles(2);
    const int32_t count = vmkitPopInt();
    const int32_t first = vmkitPopInt();
    const int32_t weight = vmkitPopInt();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The engine takes the weight ahead of the vertex range, as the Java method does.
    if (!m3gSkinnedMesh_addTransform(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]), weight, first, count))
        SWV_ThrowEngineError();
}

// this, Node bone, int[] indices, float[] weights -> int: both written back;
// the number of vertices.
void BoneVertices()
{
    // Mesh, bone, indices and weights take handles 0 to 3; WordArrays covers the last two.
    VmkitObject* handles = vmkitStartHandles(4);
    handles[3] = vmkitPopObject();
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    WordArrays arrays{handles + 2};
    if (!arrays.Copy(2))
        return;
    void* indices = arrays.words[0];
    void* weights = arrays.words[1];
    const int32_t indexCount = arrays.counts[0];
    const int32_t weightCount = arrays.counts[1];
    // The values come in pairs, an index with its weight, so they are asked for only if both
    // arrays are given. With either one null the engine gets two null pointers and room 0, and
    // only the number of vertices is of use.
    const bool both = indices && weights;
    // The shorter array sets the limit: with 8 indices and 5 weights, room is 5.
    const int32_t room = both ? (indexCount < weightCount ? indexCount : weightCount) : 0;
    int32_t total = 0;
    if (!m3gSkinnedMesh_getBoneVertices(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]),
                                        both ? static_cast<int32_t*>(indices) : nullptr,
                                        both ? static_cast<float*>(weights) : nullptr, room, &total)) {
        SWV_ThrowEngineError();
    } else if (both) {
        SWV_SetArrayBytes(handles[2], total, indices, 4);
        SWV_SetArrayBytes(handles[3], total, weights, 4);
    }
    arrays.Release(2);
    vmkitReturnInt(total);
}

// this, Node bone, Transform (slot 4)
void BoneTransform()
{
    // Three objects and no numbers: 2 the transform that receives the result, 1 the bone, 0 the
    // mesh.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[2] = vmkitPopObject();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // Transform is declared outside the Object3D family, with its own handle field, so its handle
    // is read through its own slot. The engine writes the matrix into that object; nothing is
    // returned to Java.
    if (!m3gSkinnedMesh_getBoneTransform(SWV_Object3D(handles[0]), SWV_Object3D(handles[1]),
                                         SWV_GetHandle(handles[2], M3G_SLOT_TRANSFORM)))
        SWV_ThrowEngineError();
}

// Rows of one class share its name constant, and the third field is null in all of them. The flags
// of VertexValues and Weights give the direction: true for the get methods, false for the set
// methods. VertexValues also needs 2 for shorts and 1 for bytes. Swapping such values still
// compiles but would copy the wrong way or with the wrong width.
constexpr MxNativeEntry kNatives[] = {
    {kMorphingMesh, "finalize", nullptr, SWV_FinalizeObject3D},
    {kMorphingMesh, "create", nullptr, CreateMorphing},
    {kMorphingMesh, "createSingle", nullptr, CreateMorphingOfOne},
    {kMorphingMesh, "getMorphTargetCount", nullptr, SWV_Get<int32_t, m3gMorphingMesh_getMorphTargetCount>},
    {kMorphingMesh, "getMorphTarget", nullptr, IndexedGetter<m3gMorphingMesh_getMorphTarget>},
    {kMorphingMesh, "getWeights", nullptr, Weights<true>},
    {kMorphingMesh, "setWeights", nullptr, Weights<false>},
    {kSkinnedMesh, "finalize", nullptr, SWV_FinalizeObject3D},
    {kSkinnedMesh, "create", nullptr, CreateSkinned},
    {kSkinnedMesh, "createSingle", nullptr, CreateSkinnedOfOne},
    {kSkinnedMesh, "getSkeleton", nullptr, SWV_GetObject<m3gSkinnedMesh_getSkeleton>},
    {kSkinnedMesh, "addTransform", nullptr, AddTransform},
    {kSkinnedMesh, "getBoneVertices", nullptr, BoneVertices},
    {kSkinnedMesh, "getBoneTransform", nullptr, BoneTransform},
    {kVertexArray, "finalize", nullptr, SWV_FinalizeObject3D},
    {kVertexArray, "create", nullptr, CreateVertexArray},
    {kVertexArray, "getShorts", nullptr, VertexValues<2, true>},
    {kVertexArray, "setShorts", nullptr, VertexValues<2, false>},
    {kVertexArray, "getBytes", nullptr, VertexValues<1, true>},
    {kVertexArray, "setBytes", nullptr, VertexValues<1, false>},
    {kVertexArray, "getVertexCount", nullptr, VertexCount},
    {kVertexArray, "getComponentCount", nullptr, ComponentCount},
    {kVertexArray, "getComponentType", nullptr, ComponentType},
    {kVertexBuffer, "finalize", nullptr, SWV_FinalizeObject3D},
    {kVertexBuffer, "create", nullptr, CreateVertexBuffer},
    {kVertexBuffer, "getNormals", nullptr, SWV_GetObject<m3gVertexBuffer_getNormals>},
    {kVertexBuffer, "getColors", nullptr, SWV_GetObject<m3gVertexBuffer_getColors>},
    {kVertexBuffer, "setNormals", nullptr, SetNormals},
    {kVertexBuffer, "setColors", nullptr, SetColors},
    {kVertexBuffer, "setDefaultColor", nullptr, SetDefaultColor},
    {kVertexBuffer, "getDefaultColor", nullptr, DefaultColor},
    {kVertexBuffer, "getVertexCount", nullptr, BufferVertexCount},
    {kVertexBuffer, "getPositions", nullptr, GetPositions},
    {kVertexBuffer, "setPositions", nullptr, SetPositions},
    {kVertexBuffer, "getTexCoords", nullptr, GetTexCoords},
    {kVertexBuffer, "setTexCoords", nullptr, SetTexCoords},
    {kSprite3D, "finalize", nullptr, SWV_FinalizeObject3D},
    {kSprite3D, "create", nullptr, CreateSprite},
    {kSprite3D, "getAppearance", nullptr, SWV_GetObject<m3gSprite3D_getAppearance>},
    {kSprite3D, "getImage", nullptr, SWV_GetObject<m3gSprite3D_getImage>},
    {kSprite3D, "getCropX", nullptr, SWV_Get<int32_t, m3gSprite3D_getCropX>},
    {kSprite3D, "getCropY", nullptr, SWV_Get<int32_t, m3gSprite3D_getCropY>},
    {kSprite3D, "getCropWidth", nullptr, SWV_Get<int32_t, m3gSprite3D_getCropWidth>},
    {kSprite3D, "getCropHeight", nullptr, SWV_Get<int32_t, m3gSprite3D_getCropHeight>},
    {kSprite3D, "setAppearance", nullptr, SpriteSetAppearance},
    {kSprite3D, "setImage", nullptr, SpriteSetImage},
    {kSprite3D, "isScaled", nullptr, SpriteIsScaled},
    {kSprite3D, "setCrop", nullptr, SpriteSetCrop},
    {kIndexBuffer, "getIndexCount", nullptr, IndexCount},
    {kIndexBuffer, "getIndices", nullptr, GetIndices},
    {kTriangleStripArray, "finalize", nullptr, SWV_FinalizeObject3D},
    {kTriangleStripArray, "createImplicit", nullptr, CreateImplicit},
    {kTriangleStripArray, "createExplicit", nullptr, CreateExplicit},
    {kMesh, "finalize", nullptr, SWV_FinalizeObject3D},
    {kMesh, "create", nullptr, CreateMesh},
    {kMesh, "createSingle", nullptr, CreateMeshOfOne},
    {kMesh, "getSubmeshCount", nullptr, SubmeshCount},
    {kMesh, "getVertexBuffer", nullptr, SWV_GetObject<m3gMesh_getVertexBuffer>},
    {kMesh, "getIndexBuffer", nullptr, IndexedGetter<m3gMesh_getIndexBuffer>},
    {kMesh, "getAppearance", nullptr, IndexedGetter<m3gMesh_getAppearance>},
    {kMesh, "setAppearance", nullptr, SetAppearance},
};

}  // namespace

// The count is taken from the array, so rows can be added or removed without touching this
// function.
const MxNativeEntry* M3gGeometryNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // Static constant data: valid for the whole run and not to be freed.
    return kNatives;
}
