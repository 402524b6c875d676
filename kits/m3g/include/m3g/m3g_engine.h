// The 3D engine as the M3G natives drive it: one C function per operation.
//
// Every operation answers 1 on success, or 0 after storing an error code in
// the engine context (m3gEngine_getErrorCode; m3gEngine_getErrorClass gives
// the class the runtime throws by). The code is cleared when an operation
// starts, so a failure always reports its own code. A refused call changes
// nothing. Results go to the caller's out-word.
//
// Objects are named by handles: non-zero 32-bit values, 0 for none. Every
// object is reference-counted: creators hand out one reference, getters
// and finders that return an object add one, m3gObject_release drops one and
// the object is destroyed (with what it holds) at zero.
//
// This engine is a stand-in written for this runtime: every object of the
// M3G API and its file format, kept and read back, and flat-shaded,
// depth-tested triangles in the vertex colours (appearance states, lights,
// textures, fog, blending, sprites and background images are not drawn).
#pragma once

#include <stdint.h>

extern "C" {

typedef uint32_t M3gHandle;

// Error codes.
enum {
    M3G_OK = 0,
    M3G_ERROR_OUT_OF_MEMORY = -4,
    M3G_ERROR_ARITHMETIC = -9,
    M3G_ERROR_SINGULAR = -41,
    M3G_ERROR_INDEX = -1101,
    M3G_ERROR_FILE = -1103,
    M3G_ERROR_IO_FIRST = -1200,
    M3G_ERROR_IO_LAST = -1203,
    M3G_ERROR_STATE = -1300,
    M3G_ERROR_ARGUMENT = -1301,
    M3G_ERROR_NULL = -1302,
};

// Kind indexes (the M3G file format's object types where it has one).
enum {
    M3G_KIND_ANIMATION_CONTROLLER = 1,
    M3G_KIND_ANIMATION_TRACK = 2,
    M3G_KIND_APPEARANCE = 3,
    M3G_KIND_BACKGROUND = 4,
    M3G_KIND_CAMERA = 5,
    M3G_KIND_COMPOSITING_MODE = 6,
    M3G_KIND_FOG = 7,
    M3G_KIND_POLYGON_MODE = 8,
    M3G_KIND_GROUP = 9,
    M3G_KIND_IMAGE2D = 10,
    M3G_KIND_TRIANGLE_STRIP_ARRAY = 11,
    M3G_KIND_LIGHT = 12,
    M3G_KIND_MATERIAL = 13,
    M3G_KIND_MESH = 14,
    M3G_KIND_MORPHING_MESH = 15,
    M3G_KIND_SKINNED_MESH = 16,
    M3G_KIND_TEXTURE2D = 17,
    M3G_KIND_SPRITE3D = 18,
    M3G_KIND_KEYFRAME_SEQUENCE = 19,
    M3G_KIND_VERTEX_ARRAY = 20,
    M3G_KIND_VERTEX_BUFFER = 21,
    M3G_KIND_WORLD = 22,
    M3G_KIND_GRAPHICS3D = 23,
    M3G_KIND_LOADER = 24,
    M3G_KIND_INDEX_BUFFER = 25,
    M3G_KIND_RAY_INTERSECTION = 26,
    M3G_KIND_TRANSFORM = 27,
    M3G_KIND_OTHER = 28,
};

// ---- The engine -------------------------------------------------------------------

// Starts the engine (its context goes to SWV_SetEngineContext); 1 or 0.
// Start and shutdown may repeat in one process.
int32_t m3gEngine_init(void);
// Frees the context and the Graphics3D instance's own reference.
void m3gEngine_shutdown(void);
// The error code of the last failure (0 after a success), and its class:
// 0 none, 2 -4, 3 -9, 4 -39, 5 -41, 6 -1000, 7 -1001, 8 -1101, 9 -1103,
// 10-13 -1200..-1203, 14 -1300, 15 -1301, 16 -1302, 1 any other code.
int32_t m3gEngine_getErrorCode(void);
int32_t m3gEngine_getErrorClass(void);
// Five words: 2, 2, 0, 434, 0.
int32_t m3gEngine_getVersion(int32_t* words);
// Test knobs: the nth allocation from now (1 = the next) fails; the nth
// operation from now fails with code. 0 switches a knob off.
void m3gEngine_failAllocation(int32_t nth);
void m3gEngine_failOperation(int32_t nth, int32_t code);
// Objects alive (leak checks of tests).
int32_t m3gEngine_liveObjects(void);

// ---- Every object -------------------------------------------------------------------

int32_t m3gObject_addRef(M3gHandle object);
int32_t m3gObject_release(M3gHandle object);
int32_t m3gObject_getRefCount(M3gHandle object, int32_t* count);
// A kind index above.
int32_t m3gObject_getKind(M3gHandle object, int32_t* kind);

// ---- Image2D ------------------------------------------------------------------------

enum {
    M3G_ALPHA = 96,
    M3G_LUMINANCE = 97,
    M3G_LUMINANCE_ALPHA = 98,
    M3G_RGB = 99,
    M3G_RGBA = 100,
};

// The image's storage: RGB565 colour or luminance (null for ALPHA) and 8-bit
// alpha (null for LUMINANCE and RGB), both with a stride of width pixels.
typedef struct M3gImagePlanes {
    int32_t stride;
    int32_t format;
    uint16_t* colour;
    uint8_t* alpha;
} M3gImagePlanes;

// Pixels are byteCount bytes of width x height pixels of the format's
// components (1 ALPHA or LUMINANCE, 2 LUMINANCE_ALPHA, 3 RGB, 4 RGBA).
int32_t m3gImage2D_create(int32_t format, int32_t width, int32_t height, const uint8_t* pixels, int32_t byteCount,
                          M3gHandle* image);
// One index byte per pixel into a palette of entries of the format's size;
// an index past the palette's entries reads as zero.
int32_t m3gImage2D_createPalette(int32_t format, int32_t width, int32_t height, const uint8_t* indices,
                                 int32_t indexCount, const uint8_t* palette, int32_t paletteBytes,
                                 M3gHandle* image);
int32_t m3gImage2D_createMutable(int32_t format, int32_t width, int32_t height, M3gHandle* image);
// An immutable image whose planes the caller fills next (getPlanes); the
// flag is kept.
int32_t m3gImage2D_createForPixels(int32_t format, int32_t width, int32_t height, int32_t flag, M3gHandle* image);
int32_t m3gImage2D_getFormat(M3gHandle image, int32_t* format);
int32_t m3gImage2D_getWidth(M3gHandle image, int32_t* width);
int32_t m3gImage2D_getHeight(M3gHandle image, int32_t* height);
int32_t m3gImage2D_isMutable(M3gHandle image, int32_t* isMutable);
int32_t m3gImage2D_getPlanes(M3gHandle image, M3gImagePlanes* planes);
// Mutable images only (-1300); x, y below 0 or width, height below 1, or a
// rectangle past the image: -1301; no pixels: -1302.
int32_t m3gImage2D_set(M3gHandle image, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels,
                       int32_t byteCount);

// ---- Background ---------------------------------------------------------------------

int32_t m3gBackground_create(M3gHandle* background);
int32_t m3gBackground_setColor(M3gHandle background, int32_t argb);
int32_t m3gBackground_getColor(M3gHandle background, int32_t* argb);
int32_t m3gBackground_setColorClearEnable(M3gHandle background, int32_t enable);
int32_t m3gBackground_setDepthClearEnable(M3gHandle background, int32_t enable);

// ---- Graphics3D ---------------------------------------------------------------------

// Hint bits that the target keeps.
enum { M3G_HINTS_MASK = 2 | 4 | 8 | 16 };

// The one instance of the engine; each call adds a reference.
int32_t m3gGraphics3D_getInstance(M3gHandle* graphics);
// Implementation properties by index 0-13; another index -1301.
int32_t m3gGraphics3D_getProperty(int32_t index, int32_t* value);
// An RGB565 surface of width x height pixels, rows rowBytes apart. The clip
// rectangle is clipped against the surface; rendering starts at its origin.
// The viewport becomes the clipped rectangle.
int32_t m3gGraphics3D_bindSurface(M3gHandle graphics, int32_t width, int32_t height, int32_t rowBytes, void* pixels,
                                  int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight);
// A mutable RGB or RGBA image of at most 1024 x 1024 pixels, else -1301.
int32_t m3gGraphics3D_bindImage(M3gHandle graphics, M3gHandle image);
// The bound surface's current pixel memory (it may move between frames);
// taken only when it differs from the one held.
int32_t m3gGraphics3D_setPixels(M3gHandle graphics, void* pixels);
// The bound surface as it is now (its memory may move and its size change
// between frames, as a display changes): a new size replaces the bound one
// and cuts the clip rectangle to it; the viewport stays. A size that is not
// positive or rows shorter than the width: -1301; no surface bound: -1300.
int32_t m3gGraphics3D_setSurface(M3gHandle graphics, int32_t width, int32_t height, int32_t rowBytes, void* pixels);
// The pixel memory held and how often a new one was taken.
int32_t m3gGraphics3D_getPixels(M3gHandle graphics, void** pixels, int32_t* changes);
int32_t m3gGraphics3D_setDepthAndHints(M3gHandle graphics, int32_t depthBuffer, int32_t hints);
int32_t m3gGraphics3D_isDepthBufferEnabled(M3gHandle graphics, int32_t* enabled);
int32_t m3gGraphics3D_getHints(M3gHandle graphics, int32_t* hints);
// Width and height 1-1024, else -1301.
int32_t m3gGraphics3D_setViewport(M3gHandle graphics, int32_t x, int32_t y, int32_t width, int32_t height);
// Each in [0, 1], else -1301.
int32_t m3gGraphics3D_setDepthRange(M3gHandle graphics, float nearValue, float farValue);
int32_t m3gGraphics3D_getDepthRangeNear(M3gHandle graphics, float* value);
int32_t m3gGraphics3D_getDepthRangeFar(M3gHandle graphics, float* value);
int32_t m3gGraphics3D_getLightCount(M3gHandle graphics, int32_t* count);
// Clears the viewport inside the clip with the background's colour (0: the
// default, black) where its colour clear is on. No bound target: -1300.
int32_t m3gGraphics3D_clear(M3gHandle graphics, M3gHandle background);

// ---- Loader ---------------------------------------------------------------------------

// The sink of SWV_InflateData: count bytes of output for the loader whose
// callback context was given at the open. 1 when taken, 0 to refuse.
int32_t m3gLoader_inflateSink(void* callbackContext, int32_t count, const uint8_t* data);

// A byte sink for the inflater: the callback context m3gLoader_inflateSink
// expects, which keeps up to capacity bytes and refuses more.
typedef struct M3gInflateBuffer {
    uint8_t* data;
    int32_t capacity;
    int32_t used;
} M3gInflateBuffer;
}

extern "C" {

// ---- Transform ------------------------------------------------------------------------
//
// A 4x4 matrix of floats, row-major, applied to column vectors (M v). The
// post operations multiply on the right: M = M x A.

int32_t m3gTransform_create(M3gHandle* transform);
// A copy of source (null: -1302).
int32_t m3gTransform_createCopy(M3gHandle source, M3gHandle* transform);
// Sixteen values out; null -1302.
int32_t m3gTransform_get(M3gHandle transform, float* matrix);
// count values in (fewer than 16: -1301; null: -1302).
int32_t m3gTransform_set(M3gHandle transform, const float* matrix, int32_t count);
int32_t m3gTransform_setTransform(M3gHandle transform, M3gHandle source);
int32_t m3gTransform_setIdentity(M3gHandle transform);
// A singular matrix: -41, unchanged.
int32_t m3gTransform_invert(M3gHandle transform);
int32_t m3gTransform_transpose(M3gHandle transform);
int32_t m3gTransform_postMultiply(M3gHandle transform, M3gHandle other);
// Angle in radians about the axis (normalised here); a non-zero angle with a
// zero axis: -1301.
int32_t m3gTransform_postRotate(M3gHandle transform, float angle, float ax, float ay, float az);
// A quaternion (normalised here); all four zero: -1301.
int32_t m3gTransform_postRotateQuat(M3gHandle transform, float qx, float qy, float qz, float qw);
int32_t m3gTransform_postScale(M3gHandle transform, float sx, float sy, float sz);
int32_t m3gTransform_postTranslate(M3gHandle transform, float tx, float ty, float tz);
// count floats in place as 4-component vectors (count not a multiple of 4:
// -1301; null: -1302).
int32_t m3gTransform_transformVectors(M3gHandle transform, float* vectors, int32_t count);
}

extern "C" {

// ---- VertexArray ----------------------------------------------------------------------

// vertexCount 1-65535, componentCount 2-4, componentSize 1 (bytes) or 2
// (shorts); else -1301.
int32_t m3gVertexArray_create(int32_t vertexCount, int32_t componentCount, int32_t componentSize, M3gHandle* array);
// count vertices from first, valueCount values of componentSize bytes each
// at values. A count below 0, a range past the array, fewer values than the
// range needs or another component size: -1301; no values: -1302.
int32_t m3gVertexArray_set(M3gHandle array, int32_t first, int32_t count, const void* values, int32_t valueCount,
                           int32_t componentSize);
int32_t m3gVertexArray_get(M3gHandle array, int32_t first, int32_t count, void* values, int32_t valueCount,
                           int32_t componentSize);
int32_t m3gVertexArray_getVertexCount(M3gHandle array, int32_t* count);
int32_t m3gVertexArray_getComponentCount(M3gHandle array, int32_t* count);
int32_t m3gVertexArray_getComponentType(M3gHandle array, int32_t* size);

// ---- VertexBuffer ---------------------------------------------------------------------

int32_t m3gVertexBuffer_create(M3gHandle* buffer);
// Positions (3 components) with a scale and up to three bias values (fewer
// are zero); null clears them. The vertex count must match the other arrays
// (-1301).
int32_t m3gVertexBuffer_setPositions(M3gHandle buffer, M3gHandle array, float scale, const float* bias,
                                     int32_t biasCount);
// The array (one reference) and {scale, bias x, y, z} into scaleBias.
int32_t m3gVertexBuffer_getPositions(M3gHandle buffer, float* scaleBias, M3gHandle* array);
// Byte arrays of 3 or 4 components only (-1301); null clears.
int32_t m3gVertexBuffer_setColors(M3gHandle buffer, M3gHandle array);
int32_t m3gVertexBuffer_getColors(M3gHandle buffer, M3gHandle* array);
// Three components only (-1301); null clears.
int32_t m3gVertexBuffer_setNormals(M3gHandle buffer, M3gHandle array);
int32_t m3gVertexBuffer_getNormals(M3gHandle buffer, M3gHandle* array);
int32_t m3gVertexBuffer_setDefaultColor(M3gHandle buffer, int32_t argb);
int32_t m3gVertexBuffer_getDefaultColor(M3gHandle buffer, int32_t* argb);
int32_t m3gVertexBuffer_getVertexCount(M3gHandle buffer, int32_t* count);

// ---- TriangleStripArray (an index buffer) ---------------------------------------------

// Strips of at least 3 indices, all indices 0-65535: else -1301; null -1302.
int32_t m3gTriangleStripArray_createImplicit(int32_t firstIndex, const int32_t* stripLengths, int32_t stripCount,
                                             M3gHandle* strips);
int32_t m3gTriangleStripArray_createExplicit(const int32_t* indices, int32_t indexCount,
                                             const int32_t* stripLengths, int32_t stripCount, M3gHandle* strips);
int32_t m3gIndexBuffer_getIndexCount(M3gHandle buffer, int32_t* count);
// Up to count indices into indices.
int32_t m3gIndexBuffer_getIndices(M3gHandle buffer, int32_t* indices, int32_t count);

// ---- Appearance -----------------------------------------------------------------------

int32_t m3gAppearance_create(M3gHandle* appearance);
// -63..63, else -1101.
int32_t m3gAppearance_setLayer(M3gHandle appearance, int32_t layer);
int32_t m3gAppearance_getLayer(M3gHandle appearance, int32_t* layer);

// ---- Mesh -----------------------------------------------------------------------------

// One submesh per index buffer; appearances may be null (count 0) or hold
// null entries, else at least as many as the index buffers (-1301).
int32_t m3gMesh_create(M3gHandle vertices, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                       const M3gHandle* appearances, int32_t appearanceCount, M3gHandle* mesh);
int32_t m3gMesh_getSubmeshCount(M3gHandle mesh, int32_t* count);
int32_t m3gMesh_getVertexBuffer(M3gHandle mesh, M3gHandle* vertices);
// An index outside the submeshes: -1101.
int32_t m3gMesh_getIndexBuffer(M3gHandle mesh, int32_t index, M3gHandle* buffer);
int32_t m3gMesh_getAppearance(M3gHandle mesh, int32_t index, M3gHandle* appearance);
int32_t m3gMesh_setAppearance(M3gHandle mesh, int32_t index, M3gHandle appearance);

// ---- Object3D, Transformable and Node ---------------------------------------------------

int32_t m3gObject3D_setUserID(M3gHandle object, int32_t id);
int32_t m3gObject3D_getUserID(M3gHandle object, int32_t* id);
int32_t m3gNode_setTranslation(M3gHandle node, float x, float y, float z);
int32_t m3gNode_translate(M3gHandle node, float x, float y, float z);
int32_t m3gNode_setScale(M3gHandle node, float x, float y, float z);
int32_t m3gNode_scale(M3gHandle node, float x, float y, float z);
// Radians; a non-zero angle with a zero axis: -1301.
int32_t m3gNode_setOrientation(M3gHandle node, float angle, float ax, float ay, float az);
// Three floats; four for the orientation (radians, axis).
int32_t m3gNode_getTranslation(M3gHandle node, float* xyz);
int32_t m3gNode_getScale(M3gHandle node, float* xyz);
int32_t m3gNode_getOrientation(M3gHandle node, float* angleAxis);
// The orientation turned by the rotation (radians about the axis) before
// (pre: R' = Rnew R) or after (post: R' = R Rnew) the current one; a
// non-zero angle with a zero axis: -1301.
int32_t m3gNode_preRotate(M3gHandle node, float angle, float ax, float ay, float az);
int32_t m3gNode_postRotate(M3gHandle node, float angle, float ax, float ay, float az);
// The parent (one reference), 0 for a root.
int32_t m3gNode_getParent(M3gHandle node, M3gHandle* parent);
// In [0, 1], else -1301.
int32_t m3gNode_setAlphaFactor(M3gHandle node, float alpha);
int32_t m3gNode_getAlphaFactor(M3gHandle node, float* alpha);
int32_t m3gNode_setRenderingEnable(M3gHandle node, int32_t enable);
int32_t m3gNode_isRenderingEnabled(M3gHandle node, int32_t* enabled);

// ---- Group, World, Camera -------------------------------------------------------------

int32_t m3gGroup_create(M3gHandle* group);
// A null child: -1302; a child with a parent, a world, the group itself or
// one of its ancestors: -1301.
int32_t m3gGroup_addChild(M3gHandle group, M3gHandle child);
int32_t m3gGroup_removeChild(M3gHandle group, M3gHandle child);
int32_t m3gGroup_getChildCount(M3gHandle group, int32_t* count);
// One reference; an index outside the children: -1101.
int32_t m3gGroup_getChild(M3gHandle group, int32_t index, M3gHandle* child);
int32_t m3gWorld_create(M3gHandle* world);
// A null camera: -1302.
int32_t m3gWorld_setActiveCamera(M3gHandle world, M3gHandle camera);
int32_t m3gWorld_getActiveCamera(M3gHandle world, M3gHandle* camera);
int32_t m3gWorld_setBackground(M3gHandle world, M3gHandle background);
int32_t m3gWorld_getBackground(M3gHandle world, M3gHandle* background);
int32_t m3gCamera_create(M3gHandle* camera);
// fovy in degrees, strictly between 0 and 180; aspect, near and far above 0:
// else -1301.
int32_t m3gCamera_setPerspective(M3gHandle camera, float fovy, float aspect, float nearValue, float farValue);
// height and aspect above 0, else -1301.
int32_t m3gCamera_setParallel(M3gHandle camera, float height, float aspect, float nearValue, float farValue);
// The projection type (48 generic, 49 parallel, 50 perspective) and its
// four parameters.
int32_t m3gCamera_getProjection(M3gHandle camera, float* params, int32_t* type);
// The projection matrix (16 floats, row-major).
int32_t m3gCamera_getProjectionMatrix(M3gHandle camera, float* matrix);

// ---- Rendering --------------------------------------------------------------------------

// Clears with the world's background, then draws the triangles of every
// enabled mesh through the active camera: flat-shaded in the first vertex's
// colour (or the buffer's default colour), depth-tested when the depth
// buffer is on. A null world: -1302; no target or no active camera: -1300.
int32_t m3gGraphics3D_renderWorld(M3gHandle graphics, M3gHandle world);
}

extern "C" {

// ---- Loader -----------------------------------------------------------------------------
//
// An incremental loader of M3G files: the caller feeds the file's bytes in
// pieces, then parses. Sections may be stored plain or zlib-compressed
// (inflated through SWV_InflateOpen and its sink below) and carry Adler-32
// checksums (SWV_Adler32). Objects of the kinds this engine has are built
// (header, background, camera, group, triangle strips, mesh, vertex arrays,
// vertex buffer, world, appearance without parts); anything else, an
// external reference or a reference to an object not loaded before is
// -1103. Truncated data -1200, a bad checksum -1201, a section that does not
// inflate to its length -1202, sizes that disagree with the file -1203.
// A failed parse frees what it built.

int32_t m3gLoader_create(M3gHandle* loader);
// Appends length bytes; *taken is the count kept. Bytes past the size limit
// are refused with -1203.
int32_t m3gLoader_feed(M3gHandle loader, const uint8_t* data, int32_t length, int32_t* taken);
// Largest file taken (bytes; 1 MiB unless set). At least 1, else -1301.
int32_t m3gLoader_setSizeLimit(M3gHandle loader, int32_t bytes);
// Parses what was fed. Without final, data that ends early is no error:
// *objects is 0 and more can be fed. With final the file must be complete.
// *objects is the number of objects loaded (the header counts as one).
int32_t m3gLoader_parse(M3gHandle loader, int32_t final, int32_t* objects);
// 1 once a parse completed.
int32_t m3gLoader_isDone(M3gHandle loader, int32_t* done);
// The header's total file size (0 before a complete parse).
int32_t m3gLoader_getFileSize(M3gHandle loader, int32_t* size);
int32_t m3gLoader_getObjectCount(M3gHandle loader, int32_t* count);
// The object at the index in file order (one reference), 0 when absent or
// the header.
int32_t m3gLoader_getObject(M3gHandle loader, int32_t index, M3gHandle* object);
// Up to capacity bytes of the header's authoring text; *count its length.
int32_t m3gLoader_getAuthoring(M3gHandle loader, uint8_t* buffer, int32_t capacity, int32_t* count);
// Drops the loader's own reference to a loaded object (0 is ignored).
int32_t m3gLoader_forget(M3gHandle loader, M3gHandle object);
}

extern "C" {

// ---- Appearance parts and the rest of the background -------------------------------------
//
// States kept and read back with their ranges checked (-1301 outside); the
// renderer does not apply them.

int32_t m3gPolygonMode_create(M3gHandle* object);
int32_t m3gPolygonMode_getCulling(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_getShading(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_getWinding(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_isTwoSidedLightingEnabled(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_isLocalCameraLightingEnabled(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_isPerspectiveCorrectionEnabled(M3gHandle object, int32_t* value);
int32_t m3gPolygonMode_setCulling(M3gHandle object, int32_t value);
int32_t m3gPolygonMode_setShading(M3gHandle object, int32_t value);
int32_t m3gPolygonMode_setWinding(M3gHandle object, int32_t value);
int32_t m3gPolygonMode_setTwoSidedLightingEnable(M3gHandle object, int32_t value);
int32_t m3gPolygonMode_setLocalCameraLightingEnable(M3gHandle object, int32_t value);
int32_t m3gPolygonMode_setPerspectiveCorrectionEnable(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_create(M3gHandle* object);
int32_t m3gCompositingMode_isDepthTestEnabled(M3gHandle object, int32_t* value);
int32_t m3gCompositingMode_isDepthWriteEnabled(M3gHandle object, int32_t* value);
int32_t m3gCompositingMode_isColorWriteEnabled(M3gHandle object, int32_t* value);
int32_t m3gCompositingMode_isAlphaWriteEnabled(M3gHandle object, int32_t* value);
int32_t m3gCompositingMode_setDepthTestEnable(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_setDepthWriteEnable(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_setColorWriteEnable(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_setAlphaWriteEnable(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_setAlphaThreshold(M3gHandle object, float value);
int32_t m3gCompositingMode_setBlending(M3gHandle object, int32_t value);
int32_t m3gCompositingMode_getBlending(M3gHandle object, int32_t* value);
int32_t m3gCompositingMode_getAlphaThreshold(M3gHandle object, float* value);
int32_t m3gCompositingMode_getDepthOffsetFactor(M3gHandle object, float* value);
int32_t m3gCompositingMode_getDepthOffsetUnits(M3gHandle object, float* value);
int32_t m3gFog_create(M3gHandle* object);
int32_t m3gFog_getColor(M3gHandle object, int32_t* value);
int32_t m3gFog_setColor(M3gHandle object, int32_t value);
int32_t m3gFog_setDensity(M3gHandle object, float value);
int32_t m3gFog_setMode(M3gHandle object, int32_t value);
int32_t m3gFog_getDensity(M3gHandle object, float* value);
int32_t m3gFog_getMode(M3gHandle object, int32_t* value);
int32_t m3gFog_getNearDistance(M3gHandle object, float* value);
int32_t m3gFog_getFarDistance(M3gHandle object, float* value);
int32_t m3gMaterial_create(M3gHandle* object);
int32_t m3gMaterial_isVertexColorTrackingEnabled(M3gHandle object, int32_t* value);
int32_t m3gMaterial_setShininess(M3gHandle object, float value);
int32_t m3gMaterial_setVertexColorTrackingEnable(M3gHandle object, int32_t value);
int32_t m3gMaterial_getShininess(M3gHandle object, float* value);
int32_t m3gCompositingMode_setDepthOffset(M3gHandle object, float factor, float units);
int32_t m3gFog_setLinear(M3gHandle object, float nearDistance, float farDistance);
// target exactly 1024, 2048, 4096 or 8192 (ambient, diffuse, emissive,
// specular), else -1301.
int32_t m3gMaterial_getColor(M3gHandle object, int32_t target, int32_t* argb);
// Every target of the bit mask (none or another bit: -1301).
int32_t m3gMaterial_setColor(M3gHandle object, int32_t targets, int32_t argb);
// A null image: -1302.
int32_t m3gTexture2D_create(M3gHandle image, M3gHandle* texture);
int32_t m3gTexture2D_getImage(M3gHandle texture, M3gHandle* image);
int32_t m3gTexture2D_setImage(M3gHandle texture, M3gHandle image);
// 224-228, else -1301.
int32_t m3gTexture2D_setBlending(M3gHandle texture, int32_t blending);
int32_t m3gTexture2D_setBlendColor(M3gHandle texture, int32_t rgb);
// Each 240-241, else -1301.
int32_t m3gTexture2D_setWrapping(M3gHandle texture, int32_t wrapS, int32_t wrapT);
// Level filter 208-210, image filter 209-210, else -1301.
int32_t m3gTexture2D_setFiltering(M3gHandle texture, int32_t levelFilter, int32_t imageFilter);
int32_t m3gTexture2D_getBlending(M3gHandle texture, int32_t* value);
int32_t m3gTexture2D_getBlendColor(M3gHandle texture, int32_t* value);
int32_t m3gTexture2D_getWrappingS(M3gHandle texture, int32_t* value);
int32_t m3gTexture2D_getWrappingT(M3gHandle texture, int32_t* value);
int32_t m3gTexture2D_getLevelFilter(M3gHandle texture, int32_t* value);
int32_t m3gTexture2D_getImageFilter(M3gHandle texture, int32_t* value);
// The parts (one reference out; null allowed in, another kind -1301).
int32_t m3gAppearance_getCompositingMode(M3gHandle appearance, M3gHandle* part);
int32_t m3gAppearance_setCompositingMode(M3gHandle appearance, M3gHandle part);
int32_t m3gAppearance_getFog(M3gHandle appearance, M3gHandle* part);
int32_t m3gAppearance_setFog(M3gHandle appearance, M3gHandle part);
int32_t m3gAppearance_getMaterial(M3gHandle appearance, M3gHandle* part);
int32_t m3gAppearance_setMaterial(M3gHandle appearance, M3gHandle part);
int32_t m3gAppearance_getPolygonMode(M3gHandle appearance, M3gHandle* part);
int32_t m3gAppearance_setPolygonMode(M3gHandle appearance, M3gHandle part);
// unit 0..1, else -1101.
int32_t m3gAppearance_getTexture(M3gHandle appearance, int32_t unit, M3gHandle* texture);
int32_t m3gAppearance_setTexture(M3gHandle appearance, int32_t unit, M3gHandle texture);
int32_t m3gBackground_getImage(M3gHandle background, M3gHandle* image);
// RGB or RGBA images (else -1301); null clears.
int32_t m3gBackground_setImage(M3gHandle background, M3gHandle image);
// Each 32-33, else -1301.
int32_t m3gBackground_setImageMode(M3gHandle background, int32_t modeX, int32_t modeY);
// A negative width or height: -1301.
int32_t m3gBackground_setCrop(M3gHandle background, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t m3gBackground_getCropX(M3gHandle background, int32_t* value);
int32_t m3gBackground_getCropY(M3gHandle background, int32_t* value);
int32_t m3gBackground_getCropWidth(M3gHandle background, int32_t* value);
int32_t m3gBackground_getCropHeight(M3gHandle background, int32_t* value);
int32_t m3gBackground_getImageModeX(M3gHandle background, int32_t* value);
int32_t m3gBackground_getImageModeY(M3gHandle background, int32_t* value);
int32_t m3gBackground_isColorClearEnabled(M3gHandle background, int32_t* value);
int32_t m3gBackground_isDepthClearEnabled(M3gHandle background, int32_t* value);
}

extern "C" {

// ---- Transforms of nodes and cameras ------------------------------------------------------

// The node's T R S M into the transform (null: -1302).
int32_t m3gNode_getCompositeTransform(M3gHandle node, M3gHandle transform);
// The node's own M into the transform (null: -1302).
int32_t m3gNode_getTransform(M3gHandle node, M3gHandle transform);
// M from the transform; 0 resets it to the identity.
int32_t m3gNode_setTransform(M3gHandle node, M3gHandle transform);
// The transform taking the node's coordinates to the target's, through
// their common ancestor; *found 0 (transform unchanged) when they share
// none. A null target or transform: -1302.
int32_t m3gNode_getTransformTo(M3gHandle node, M3gHandle target, M3gHandle transform, int32_t* found);
// A generic projection from the transform (null: -1302).
int32_t m3gCamera_setGeneric(M3gHandle camera, M3gHandle transform);
// The projection matrix into the transform; *type the projection type.
int32_t m3gCamera_getProjectionTransform(M3gHandle camera, M3gHandle transform, int32_t* type);

// ---- Light --------------------------------------------------------------------------------

int32_t m3gLight_create(M3gHandle* light);
int32_t m3gLight_getMode(M3gHandle light, int32_t* mode);
// 128-131 (ambient, directional, omni, spot), else -1301.
int32_t m3gLight_setMode(M3gHandle light, int32_t mode);
// 0xRRGGBB (the top byte is cleared).
int32_t m3gLight_getColor(M3gHandle light, int32_t* rgb);
int32_t m3gLight_setColor(M3gHandle light, int32_t rgb);
int32_t m3gLight_getIntensity(M3gHandle light, float* value);
int32_t m3gLight_setIntensity(M3gHandle light, float value);
// [0, 90], else -1301.
int32_t m3gLight_getSpotAngle(M3gHandle light, float* value);
int32_t m3gLight_setSpotAngle(M3gHandle light, float value);
// [0, 128], else -1301.
int32_t m3gLight_getSpotExponent(M3gHandle light, float* value);
int32_t m3gLight_setSpotExponent(M3gHandle light, float value);
int32_t m3gLight_getConstantAttenuation(M3gHandle light, float* value);
int32_t m3gLight_getLinearAttenuation(M3gHandle light, float* value);
int32_t m3gLight_getQuadraticAttenuation(M3gHandle light, float* value);
// Each at least 0, else -1301.
int32_t m3gLight_setAttenuation(M3gHandle light, float constant, float linear, float quadratic);

// ---- Graphics3D: camera, lights, node and immediate rendering -----------------------------

// The camera (may be 0) and its transform to world space (0: identity).
int32_t m3gGraphics3D_setCamera(M3gHandle graphics, M3gHandle camera, M3gHandle transform);
// The camera (one reference) and, when transform is not 0, its transform.
int32_t m3gGraphics3D_getCamera(M3gHandle graphics, M3gHandle transform, M3gHandle* camera);
// A null light: -1302; more than 8 lights: -1301. *index the new index.
int32_t m3gGraphics3D_addLight(M3gHandle graphics, M3gHandle light, M3gHandle transform, int32_t* index);
// An index outside the lights: -1101. A null light empties the slot.
int32_t m3gGraphics3D_setLight(M3gHandle graphics, int32_t index, M3gHandle light, M3gHandle transform);
int32_t m3gGraphics3D_getLight(M3gHandle graphics, int32_t index, M3gHandle transform, M3gHandle* light);
int32_t m3gGraphics3D_resetLights(M3gHandle graphics);
// Draws the node (and below) with the transform (0: identity) through the
// camera set: a null node -1302; no target or no camera -1300.
int32_t m3gGraphics3D_renderNode(M3gHandle graphics, M3gHandle node, M3gHandle transform);
// Draws the vertices through the strips (appearance required): a null
// vertex buffer, index buffer or appearance -1302; no target or camera -1300.
int32_t m3gGraphics3D_renderImmediate(M3gHandle graphics, M3gHandle vertices, M3gHandle strips,
                                      M3gHandle appearance, M3gHandle transform, int32_t scope);
}

extern "C" {

// ---- Animation ------------------------------------------------------------------------------

enum {
    M3G_INTERPOLATION_LINEAR = 176,
    M3G_INTERPOLATION_SLERP = 177,
    M3G_INTERPOLATION_SPLINE = 178,
    M3G_INTERPOLATION_SQUAD = 179,
    M3G_INTERPOLATION_STEP = 180,
    M3G_REPEAT_CONSTANT = 192,
    M3G_REPEAT_LOOP = 193,
    M3G_PROPERTY_ALPHA = 256,
    M3G_PROPERTY_ORIENTATION = 268,
    M3G_PROPERTY_SCALE = 270,
    M3G_PROPERTY_TRANSLATION = 275,
    M3G_PROPERTY_VISIBILITY = 276,
};

// keyframes and components at least 1, interpolation 176-180: else -1301.
// Splines sample as straight lines and squad as slerp in this engine.
int32_t m3gKeyframeSequence_create(int32_t keyframes, int32_t components, int32_t interpolation,
                                   M3gHandle* sequence);
// At least 1, else -1301.
int32_t m3gKeyframeSequence_setDuration(M3gHandle sequence, int32_t duration);
// 192-193, else -1301.
int32_t m3gKeyframeSequence_setRepeatMode(M3gHandle sequence, int32_t mode);
// The keyframe's value (up to count floats) and *time. An index outside
// the keyframes: -1101.
int32_t m3gKeyframeSequence_getKeyframe(M3gHandle sequence, int32_t index, float* value, int32_t count,
                                        int32_t* time);
// A negative time -1301, no value -1302, fewer values than components
// -1301, an index outside -1101.
int32_t m3gKeyframeSequence_setKeyframe(M3gHandle sequence, int32_t index, int32_t time, const float* value,
                                        int32_t count);
// Both inside the keyframes, else -1101.
int32_t m3gKeyframeSequence_setValidRange(M3gHandle sequence, int32_t first, int32_t last);
int32_t m3gKeyframeSequence_getComponentCount(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getKeyframeCount(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getInterpolationType(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getDuration(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getRepeatMode(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getValidRangeFirst(M3gHandle sequence, int32_t* value);
int32_t m3gKeyframeSequence_getValidRangeLast(M3gHandle sequence, int32_t* value);
// The sequence's value at a sequence time (count floats).
int32_t m3gKeyframeSequence_sample(M3gHandle sequence, float time, float* value, int32_t count);

int32_t m3gAnimationController_create(M3gHandle* controller);
// At least 0, else -1301.
int32_t m3gAnimationController_setWeight(M3gHandle controller, float weight);
// start above end: -1301.
int32_t m3gAnimationController_setActiveInterval(M3gHandle controller, int32_t start, int32_t end);
int32_t m3gAnimationController_getPosition(M3gHandle controller, int32_t worldTime, float* position);
int32_t m3gAnimationController_setPosition(M3gHandle controller, float position, int32_t worldTime);
int32_t m3gAnimationController_setSpeed(M3gHandle controller, float speed, int32_t worldTime);
int32_t m3gAnimationController_getActiveIntervalStart(M3gHandle controller, int32_t* value);
int32_t m3gAnimationController_getActiveIntervalEnd(M3gHandle controller, int32_t* value);
int32_t m3gAnimationController_getSpeed(M3gHandle controller, float* value);
int32_t m3gAnimationController_getWeight(M3gHandle controller, float* value);
int32_t m3gAnimationController_getRefWorldTime(M3gHandle controller, int32_t* value);

// A null sequence -1302; a property outside 256-276 -1301.
int32_t m3gAnimationTrack_create(M3gHandle sequence, int32_t property, M3gHandle* track);
int32_t m3gAnimationTrack_getKeyframeSequence(M3gHandle track, M3gHandle* sequence);
int32_t m3gAnimationTrack_getController(M3gHandle track, M3gHandle* controller);
int32_t m3gAnimationTrack_getTargetProperty(M3gHandle track, int32_t* property);
int32_t m3gAnimationTrack_setController(M3gHandle track, M3gHandle controller);

// Tracks of nodes (the objects this engine animates). A null track -1302.
int32_t m3gObject3D_addAnimationTrack(M3gHandle object, M3gHandle track);
int32_t m3gObject3D_removeAnimationTrack(M3gHandle object, M3gHandle track);
int32_t m3gObject3D_getAnimationTrackCount(M3gHandle object, int32_t* count);
// An index outside the tracks: -1101.
int32_t m3gObject3D_getAnimationTrack(M3gHandle object, int32_t index, M3gHandle* track);
// Applies the tracks of the object and of every node below it at the world
// time (translation, orientation, scale, alpha and visibility); *validity is
// how long the result holds (0x7FFFFFFF: for ever).
int32_t m3gObject3D_animate(M3gHandle object, int32_t worldTime, int32_t* validity);
}

extern "C" {

// ---- Picking ----------------------------------------------------------------------------------

int32_t m3gRayIntersection_create(M3gHandle* intersection);
// The node hit (one reference), 0 when none.
int32_t m3gRayIntersection_getIntersected(M3gHandle intersection, M3gHandle* node);
// The distance along the ray in units of the direction's length.
int32_t m3gRayIntersection_getDistance(M3gHandle intersection, float* distance);
int32_t m3gRayIntersection_getSubmeshIndex(M3gHandle intersection, int32_t* index);
int32_t m3gRayIntersection_getNormalX(M3gHandle intersection, float* value);
int32_t m3gRayIntersection_getNormalY(M3gHandle intersection, float* value);
int32_t m3gRayIntersection_getNormalZ(M3gHandle intersection, float* value);
// Unit 0..1, else -1101 (0 here: this engine has no texture coordinates).
int32_t m3gRayIntersection_getTextureS(M3gHandle intersection, int32_t unit, float* value);
int32_t m3gRayIntersection_getTextureT(M3gHandle intersection, int32_t unit, float* value);
// Origin and direction, 6 floats.
int32_t m3gRayIntersection_getRay(M3gHandle intersection, float* ray);
// The nearest triangle of the enabled, pickable meshes below the group
// whose scope shares a bit with scope, along the ray from the origin in the
// direction (group coordinates); *hit 1 and the intersection (may be 0)
// filled when one is found.
int32_t m3gGroup_pick(M3gHandle group, int32_t scope, float ox, float oy, float oz, float dx, float dy, float dz,
                      M3gHandle intersection, int32_t* hit);
// The same through the viewport point (x, y in 0..1) of the camera, which
// must be in the group's tree (null: -1302).
int32_t m3gGroup_pickThrough(M3gHandle group, int32_t scope, float x, float y, M3gHandle camera,
                             M3gHandle intersection, int32_t* hit);
}

extern "C" {

// ---- More of Object3D and Node --------------------------------------------------------------

// The object of the user id: the object itself or a node below it (one
// reference), 0 when none.
int32_t m3gObject3D_find(M3gHandle object, int32_t userId, M3gHandle* found);
// The objects this one refers to directly, up to count of them into
// handles (one reference each); *total how many there are.
int32_t m3gObject3D_getReferences(M3gHandle object, M3gHandle* handles, int32_t count, int32_t* total);
int32_t m3gNode_setPickingEnable(M3gHandle node, int32_t enable);
int32_t m3gNode_isPickingEnabled(M3gHandle node, int32_t* enabled);
int32_t m3gNode_setScope(M3gHandle node, int32_t scope);
int32_t m3gNode_getScope(M3gHandle node, int32_t* scope);
// Targets 144-148 (none, origin, x, y, z axis), else -1301. The alignment
// is kept and turns the node when m3gNode_align reaches it.
int32_t m3gNode_setAlignment(M3gHandle node, M3gHandle zReference, int32_t zTarget, M3gHandle yReference,
                             int32_t yTarget);
// axis 0 for z, 1 for y (else -1301).
int32_t m3gNode_getAlignmentTarget(M3gHandle node, int32_t axis, int32_t* target);
int32_t m3gNode_getAlignmentReference(M3gHandle node, int32_t axis, M3gHandle* reference);
// Sets the orientation of the node and of each node below it that has an
// alignment: its z axis towards the z reference's origin or along one of
// its axes, then its y axis likewise as far as the z axis allows (or y
// alone). reference stands in for the references that are not set (0:
// such an axis keeps its direction); a reference outside the node's tree:
// -1300; a reference that is not a node: -1301.
int32_t m3gNode_align(M3gHandle node, M3gHandle reference);

// The vertices of the array (first three components, w = 1 when withW is
// set, else 0) through the transform into out (4 floats per vertex, count
// floats at most: fewer than the vertices need -1301). Null: -1302.
int32_t m3gTransform_transformArray(M3gHandle transform, M3gHandle array, float* out, int32_t count, int32_t withW);
}

extern "C" {

// ---- Sprite3D and texture coordinates -------------------------------------------------------
//
// Kept and read back; this engine draws no sprites and no textures.

// A null image -1302; the appearance may be 0.
int32_t m3gSprite3D_create(int32_t scaled, M3gHandle image, M3gHandle appearance, M3gHandle* sprite);
int32_t m3gSprite3D_getAppearance(M3gHandle sprite, M3gHandle* appearance);
int32_t m3gSprite3D_getImage(M3gHandle sprite, M3gHandle* image);
int32_t m3gSprite3D_setAppearance(M3gHandle sprite, M3gHandle appearance);
// A null image: -1302.
int32_t m3gSprite3D_setImage(M3gHandle sprite, M3gHandle image);
int32_t m3gSprite3D_isScaled(M3gHandle sprite, int32_t* scaled);
int32_t m3gSprite3D_setCrop(M3gHandle sprite, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t m3gSprite3D_getCropX(M3gHandle sprite, int32_t* value);
int32_t m3gSprite3D_getCropY(M3gHandle sprite, int32_t* value);
int32_t m3gSprite3D_getCropWidth(M3gHandle sprite, int32_t* value);
int32_t m3gSprite3D_getCropHeight(M3gHandle sprite, int32_t* value);
// Unit 0..1 (else -1101); 2 or 3 components (else -1301); null clears.
// At most three bias values are read.
int32_t m3gVertexBuffer_setTexCoords(M3gHandle buffer, int32_t unit, M3gHandle array, float scale,
                                     const float* bias, int32_t biasCount);
// The array (one reference) and {scale, bias x, y, z} into scaleBias.
int32_t m3gVertexBuffer_getTexCoords(M3gHandle buffer, int32_t unit, float* scaleBias, M3gHandle* array);
}

extern "C" {

// ---- MorphingMesh and SkinnedMesh -----------------------------------------------------------

// A mesh as m3gMesh_create makes one whose positions blend from the base
// buffer towards the targets (vertex buffers; a null one -1302, a negative
// count -1301) by weights that start at 0: base + sum of w x (target - base).
int32_t m3gMorphingMesh_create(M3gHandle base, const M3gHandle* targets, int32_t targetCount,
                               const M3gHandle* indexBuffers, int32_t indexBufferCount,
                               const M3gHandle* appearances, int32_t appearanceCount, M3gHandle* mesh);
int32_t m3gMorphingMesh_getMorphTargetCount(M3gHandle mesh, int32_t* count);
// An index outside the targets: -1101.
int32_t m3gMorphingMesh_getMorphTarget(M3gHandle mesh, int32_t index, M3gHandle* target);
// One weight per target: no array -1302, fewer than the targets -1301.
int32_t m3gMorphingMesh_getWeights(M3gHandle mesh, float* weights, int32_t count);
int32_t m3gMorphingMesh_setWeights(M3gHandle mesh, const float* weights, int32_t count);
// A mesh as m3gMesh_create makes one whose vertices follow the bones of the
// skeleton, a group that becomes the mesh's child: null -1302, another kind
// or a group that has a parent -1301.
int32_t m3gSkinnedMesh_create(M3gHandle vertices, const M3gHandle* indexBuffers, int32_t indexBufferCount,
                              const M3gHandle* appearances, int32_t appearanceCount, M3gHandle skeleton,
                              M3gHandle* mesh);
int32_t m3gSkinnedMesh_getSkeleton(M3gHandle mesh, M3gHandle* skeleton);
// Vertices first..first+count-1 follow the bone (a node of the skeleton)
// with the weight from its pose now on. A null bone -1302; a bone outside
// the skeleton, a weight or count below 1 -1301; first below 0 or past
// 65535 with the count -1101; a bone transform that cannot be inverted -41.
int32_t m3gSkinnedMesh_addTransform(M3gHandle mesh, M3gHandle bone, int32_t weight, int32_t first, int32_t count);
// The vertices the bone moves (ascending) and the bone's share of each
// one's weights; *total their number. With both arrays, fewer than count
// places: -1301; without them only the number. Bones as addTransform.
int32_t m3gSkinnedMesh_getBoneVertices(M3gHandle mesh, M3gHandle bone, int32_t* indices, float* weights,
                                       int32_t count, int32_t* total);
// The transform taking the mesh's coordinates to the bone's in its pose
// when it was first added (a bone never added: its pose now). Bones as
// addTransform; a null transform -1302.
int32_t m3gSkinnedMesh_getBoneTransform(M3gHandle mesh, M3gHandle bone, M3gHandle transform);

// ---- Object3D: duplicates and user parameters -------------------------------------------------

// A new object like this one: nodes with their descendants (a skinned
// mesh with its skeleton), everything they refer to shared; images, arrays
// and sequences with their own copies of the data. Not an Object3D
// (Transform, RayIntersection, Graphics3D, Loader): -1301.
int32_t m3gObject3D_duplicate(M3gHandle object, M3gHandle* copy);
// The user parameters the loader found for the object in its file, by
// index. The id at an index outside the parameters: -1101.
int32_t m3gObject3D_getUserParameterId(M3gHandle object, int32_t index, int32_t* id);
// Copies up to capacity bytes of the value into value; *length is the
// value's full length, -1 for an index outside the parameters.
int32_t m3gObject3D_getUserParameterValue(M3gHandle object, int32_t index, uint8_t* value, int32_t capacity,
                                          int32_t* length);
// Drops the object's user parameters, once the runtime holds them itself.
int32_t m3gObject3D_releaseUserParameters(M3gHandle object);
}
