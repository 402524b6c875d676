// The renderer: triangle strips as flat-shaded triangles with a depth test,
// through model, camera, projection and viewport transforms. No lighting,
// textures, fog, blending or sprites.
#include "engine_internal.h"
#include "scene.h"
#include "target.h"

#include <algorithm>
#include <cmath>

namespace m3g {

namespace {

// A corner after projection, as Project hands it to DrawTriangle. The coordinates mean something
// only when visible is true; otherwise Project leaves them at zero.
struct Vertex {
    float x, y, z;  // window x, y; depth in the depth range
    bool visible;   // in front of the camera
};

// State shared by all triangles of one render call, filled by the render entry points before any
// drawing. It borrows its pointers and owns nothing.
struct Frame {
    Graphics3D* target;
    // Only limits which pixels are written. Project maps to the full viewport of the target, so
    // changing the clip crops the picture without moving or scaling it.
    Rect area;        // viewport inside the clip
    // One 32-bit value per pixel, in rows of the target's width and indexed by absolute target
    // coordinates, not relative to area.
    uint32_t* depth;  // null without a depth test
    Matrix viewProjection;
};

// Subpixel bits of the rasteriser's fixed-point coordinates.
constexpr int kSubBits = 4;
// One pixel is 16 units, so a pixel centre lies 8 units past the pixel's left or top edge.
constexpr int32_t kSub = 1 << kSubBits;

// Rounds to the nearest sixteenth of a pixel: 10.53 becomes 168, which stands for 10.5. The caller
// must bound the value first so that the result fits 32 bits.
int32_t Fixed(float value)
{
    return static_cast<int32_t>(std::lrint(value * kSub));
}

// Fills the pixels whose centres lie inside the triangle (either winding).
// Floating point is used per triangle only: the pixels are stepped with
// integer edge functions and an integer depth plane.
void DrawTriangle(const Frame& frame, const Vertex& va, const Vertex& vb, const Vertex& vc, uint32_t argb)
{
    // One corner behind the camera drops the whole triangle, since such a corner has no usable
    // window position.
    if (!va.visible || !vb.visible || !vc.visible)
        return;
    // Far outside the target: left out rather than overflowing the edges.
    for (const Vertex* v : {&va, &vb, &vc})
        if (std::fabs(v->x) > 65536.0f || std::fabs(v->y) > 65536.0f)
            return;
    // The limit above keeps each coordinate within 2^20 units, so differences stay within 2^21 and
    // the edge products near 2^43, far inside 64 bits.
    int64_t ax = Fixed(va.x), ay = Fixed(va.y), bx = Fixed(vb.x), by = Fixed(vb.y), cx = Fixed(vc.x),
            cy = Fixed(vc.y);
    // Depths stay in double and are not snapped to the subpixel grid as x and y are.
    double za = va.z, zb = vb.z, zc = vc.z;
    // Twice the signed area in squared subpixel units. Corners (0,0), (4,0), (0,4) in pixels
    // become 0 and 64 units and give 64 * 64 = 4096. Zero means the corners are collinear after
    // rounding, and the division by area further down would fail.
    int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0)
        return;
    // Swapping two corners turns the winding round, so that inside points have non-negative edge
    // values for either winding. The depth has to move with its corner, or the plane would tilt
    // the wrong way.
    if (area < 0) {
        std::swap(bx, cx);
        std::swap(by, cy);
        std::swap(zb, zc);
        area = -area;
    }
    // The box of pixels to visit, cut to the drawable area. The minimum rounds down and the
    // maximum rounds up: with corners between 40 and 70 units the columns run from 2 to 5. Columns
    // without a covered centre are sorted out by the edge test.
    const int32_t x0 = std::max<int32_t>(frame.area.x, static_cast<int32_t>(std::min({ax, bx, cx}) >> kSubBits));
    const int32_t x1 = std::min<int32_t>(frame.area.x + frame.area.width - 1,
                                         static_cast<int32_t>((std::max({ax, bx, cx}) + kSub - 1) >> kSubBits));
    const int32_t y0 = std::max<int32_t>(frame.area.y, static_cast<int32_t>(std::min({ay, by, cy}) >> kSubBits));
    const int32_t y1 = std::min<int32_t>(frame.area.y + frame.area.height - 1,
                                         static_cast<int32_t>((std::max({ay, by, cy}) + kSub - 1) >> kSubBits));
    // Also catches an empty intersection of viewport and clip, where the last column or row comes
    // before the first.
    if (x0 > x1 || y0 > y1)
        return;
    // Edge values at the first pixel centre and their steps per pixel.
    const int64_t px = int64_t(x0) * kSub + kSub / 2, py = int64_t(y0) * kSub + kSub / 2;
    // Each value belongs to the edge opposite its corner: rowA is zero along b-c and equals area
    // at a. The three add up to area at every point, so divided by area they are the weights of
    // the corners, which the depth plane below relies on.
    int64_t rowA = (cx - bx) * (py - by) - (cy - by) * (px - bx);
    int64_t rowB = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
    int64_t rowC = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    // Derivatives of the edge functions for a move of one whole pixel, hence the factor kSub. They
    // must match the three formulas above term by term, or the edges drift across the box.
    const int64_t stepAx = -(cy - by) * kSub, stepBx = -(ay - cy) * kSub, stepCx = -(by - ay) * kSub;
    const int64_t stepAy = (cx - bx) * kSub, stepBy = (ax - cx) * kSub, stepCy = (bx - ax) * kSub;
    // Depth as a plane over the pixels, in 32.32 fixed point of the depth
    // plane's scale.
    const double scale = double(kFarDepth) * 4294967296.0 / double(area);
    // Weighted sum of the corner depths, with the division by area already inside scale. A corner
    // depth of 0.5 thus comes out as half of kFarDepth, shifted up by 32 bits.
    const double stepXPlane = (stepAx * za + stepBx * zb + stepCx * zc) * scale;
    const double stepYPlane = (stepAy * za + stepBy * zb + stepCy * zc) * scale;
    const double rowPlane = (rowA * za + rowB * zb + rowC * zc) * scale;
    // A sliver of a triangle, or depths far outside the range, make a plane
    // too steep for 64-bit steps over the box; such a triangle takes its
    // depth per pixel from the plane in floating point instead.
    const bool stepped = std::fabs(rowPlane) + std::fabs(stepXPlane) * (double(x1 - x0) + 1) +
                             std::fabs(stepYPlane) * (double(y1 - y0) + 1) <
                         4611686018427387904.0;  // 2^62
    // Rounded only after the size check, because llrint has no defined result for a value outside
    // 64 bits. The zeros of the other case are placeholders that the pixel loop does not read as
    // depth.
    const int64_t depthStepX = stepped ? std::llrint(stepXPlane) : 0;
    const int64_t depthStepY = stepped ? std::llrint(stepYPlane) : 0;
    int64_t rowDepth = stepped ? std::llrint(rowPlane) : 0;
    Graphics3D* g = frame.target;
    // Packed once, since the whole triangle has one colour. The alpha byte is dropped on this
    // path.
    const uint16_t colour = Rgb565((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    for (int32_t y = y0; y <= y1; ++y) {
        int64_t ea = rowA, eb = rowB, ec = rowC, depth = rowDepth;
        // Depth rows advance by pixels and pixel rows by rowBytes, so the two strides must not be
        // exchanged. A target with an image has no direct row and goes through PutPixel instead.
        uint32_t* depthRow = frame.depth ? frame.depth + static_cast<size_t>(y) * g->width : nullptr;
        uint16_t* pixelRow = g->image
                                 ? nullptr
                                 : reinterpret_cast<uint16_t*>(g->pixels + static_cast<size_t>(y) * g->rowBytes);
        // The steps sit in the loop header so that the continue statements below still advance the
        // edges and the depth.
        for (int32_t x = x0; x <= x1; ++x, ea += stepAx, eb += stepBx, ec += stepCx, depth += depthStepX) {
            // The OR has its sign bit set as soon as one edge value is negative, which tests three
            // edges with one branch. Zero passes, so a centre exactly on an edge counts as inside,
            // for both triangles that share the edge.
            if ((ea | eb | ec) < 0)
                continue;
            if (depthRow) {
                // The shift drops the 32 fraction bits and rounds down, and floor does the same in
                // the other case. There the limits are applied while the value is still a double,
                // because converting an out-of-range double to an integer is undefined.
                const int64_t z = stepped ? depth >> 32
                                          : static_cast<int64_t>(std::max(
                                                -1.0, std::min(double(kFarDepth) + 1,
                                                               std::floor((rowPlane + double(x - x0) * stepXPlane +
                                                                           double(y - y0) * stepYPlane) /
                                                                          4294967296.0))));
                // Depths outside the range are pulled to its ends rather than discarded, so
                // geometry beyond the near or far plane can still be drawn.
                const uint32_t clamped = z < 0 ? 0 : z > kFarDepth ? kFarDepth : static_cast<uint32_t>(z);
                // Strictly nearer wins: at equal depth the pixel drawn first stays, and a fragment
                // at kFarDepth cannot replace a stored kFarDepth. The colour is written only after
                // this test passes.
                if (clamped >= depthRow[x])
                    continue;
                depthRow[x] = clamped;
            }
            if (pixelRow)
                pixelRow[x] = colour;
            else
                PutPixel(g, x, y, argb);
        }
        // Rows restart from the values at x0, so the column steps of one row do not leak into the
        // next.
        rowA += stepAy;
        rowB += stepBy;
        rowC += stepCy;
        rowDepth += depthStepY;
    }
}

// Takes one mesh vertex through model, view and projection to window coordinates. DrawMesh calls
// it for each corner of each triangle, so a vertex inside a strip is projected up to three times.
Vertex Project(const Frame& frame, const Matrix& model, const Mesh* mesh, int32_t index)
{
    float in[4];
    MeshPosition(mesh, index, in);
    in[3] = 1.0f;
    float world[4];
    float clip[4];
    Transform4(model, in, world);
    Transform4(frame.viewProjection, world, clip);
    Vertex v{};
    // No clipping against the near plane: what lies behind the camera is left out.
    v.visible = clip[3] > 0.0f;
    if (!v.visible)
        return v;
    // The division is safe from zero only because w was found positive above. After it, the
    // visible volume spans -1 to 1 on each axis.
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    const Rect& vp = frame.target->viewport;
    // With a viewport at x 0 and width 240, nx of -1, 0 and 1 land on 0, 120 and 240.
    v.x = static_cast<float>(vp.x) + (nx + 1.0f) * 0.5f * static_cast<float>(vp.width);
    // Flipped, because y points up in the projection and down in the window: ny of 1 is the top
    // row.
    v.y = static_cast<float>(vp.y) + (1.0f - ny) * 0.5f * static_cast<float>(vp.height);
    const float n = frame.target->depthNear, f = frame.target->depthFar;
    // Maps nz from -1 to 1 onto the target's depth range, so -1 gives depthNear and 1 gives
    // depthFar.
    v.z = n + (nz + 1.0f) * 0.5f * (f - n);
    return v;
}

// Returns the colour as 0xAARRGGBB. Without a colour array the buffer's default applies;
// three-component colours count as opaque, so bytes 10, 20, 30 in hex give FF102030.
uint32_t VertexColour(const VertexBuffer* buffer, int32_t index)
{
    const VertexArray* colours = buffer->colours;
    if (!colours)
        return buffer->defaultColour;
    const auto* bytes = static_cast<const uint8_t*>(colours->data) +
                        static_cast<size_t>(index) * colours->componentCount;
    const uint32_t alpha = colours->componentCount == 4 ? bytes[3] : 0xFF;
    return alpha << 24 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
}

// Draws the submeshes in order, each strip as overlapping runs of three indices. The alternating
// winding within a strip needs no correction, as DrawTriangle accepts both directions. Appearances
// are not read here.
void DrawMesh(const Frame& frame, const Mesh* mesh, const Matrix& model)
{
    const VertexBuffer* buffer = mesh->vertices;
    if (!buffer || !buffer->positions)
        return;
    const int32_t vertexCount = buffer->positions->vertexCount;
    for (int32_t s = 0; s < mesh->submeshCount; ++s) {
        const IndexBuffer* strips = mesh->indexBuffers[s];
        // Strips lie one after another in a single index array. With lengths 4 and 3, the
        // triangles begin at indices 0 and 1, then at 4.
        int32_t start = 0;
        for (int32_t strip = 0; strip < strips->stripCount; ++strip) {
            const int32_t length = strips->stripLengths[strip];
            // A strip of n indices gives n - 2 triangles; one shorter than three gives none.
            for (int32_t i = 0; i + 2 < length; ++i) {
                const int32_t* idx = strips->indices + start + i;
                // Skips this triangle only. The strip goes on, since each triangle reads its own
                // three indices.
                if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                    continue;
                // The flat colour comes from the first index of the triangle, so consecutive
                // triangles in a strip take theirs from consecutive vertices.
                DrawTriangle(frame, Project(frame, model, mesh, idx[0]), Project(frame, model, mesh, idx[1]),
                             Project(frame, model, mesh, idx[2]), VertexColour(buffer, idx[0]));
            }
            start += length;
        }
    }
}

// Draws a node and what hangs below it, depth first, with parent mapping the node's parent space
// to world space.
void DrawNode(const Frame& frame, const Node* node, const Matrix& parent)
{
    // Returns before the children are reached, so disabling a group hides its whole subtree.
    if (!node->renderingEnabled)
        return;
    // The parent goes on the left: a point is moved by the node's own transform first and by its
    // ancestors' afterwards.
    const Matrix model = Multiply(parent, node->Composite());
    if (IsMesh(node))
        DrawMesh(frame, static_cast<const Mesh*>(node), model);
    // A skinned mesh's skeleton is drawn as its child.
    if (node->kind == M3G_KIND_SKINNED_MESH)
        DrawNode(frame, static_cast<const SkinnedMesh*>(node)->skeleton, model);
    if (IsGroup(node)) {
        const auto* group = static_cast<const Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            DrawNode(frame, static_cast<const Node*>(group->children.items[i]), model);
    }
}

// The view of the camera set on the target with its transform.
bool CameraView(const Graphics3D* g, Matrix* viewProjection)
{
    // The caller must have checked that a camera is set. The cast holds because setCamera accepts
    // no other kind of object.
    const auto* camera = static_cast<const Camera*>(g->camera);
    Matrix view;
    // The stored transform places the camera in the world; viewing needs the opposite direction.
    if (!Invert(g->cameraTransform, &view))
        return false;
    *viewProjection = Multiply(camera->Projection(), view);
    return true;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gGraphics3D_setCamera(M3gHandle handle, M3gHandle cameraHandle, M3gHandle transformHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    Object* camera = Lookup(cameraHandle, M3G_KIND_CAMERA);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    // A zero handle is allowed for both and passes; a nonzero handle that does not resolve to the
    // right kind is refused.
    if ((cameraHandle && !camera) || (transformHandle && !transform))
        return Fail(M3G_ERROR_ARGUMENT);
    // The inverse itself is thrown away. Testing it here, before anything changes, leaves the
    // previous camera in place when the transform is singular.
    Matrix inverse;
    if (transform && !Invert(transform->matrix, &inverse))
        return Fail(M3G_ERROR_SINGULAR);
    // The new reference is taken before the old one is dropped, so that setting the same camera
    // again cannot destroy it in between.
    AddRef(camera);
    Release(g->camera);
    g->camera = camera;
    // A copy: later changes to the Transform object do not move the camera. Without a transform
    // the default matrix is used.
    g->cameraTransform = transform ? transform->matrix : Matrix();
    return 1;
}

int32_t m3gGraphics3D_getCamera(M3gHandle handle, M3gHandle transformHandle, M3gHandle* camera)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    if (transformHandle && !transform)
        return Fail(M3G_ERROR_ARGUMENT);
    // The transform is an optional output here, overwritten with the stored camera matrix.
    if (transform)
        transform->matrix = g->cameraTransform;
    // The returned handle carries a reference of its own for the caller.
    AddRef(g->camera);
    *camera = g->camera ? HandleOf(g->camera) : 0;
    return 1;
}

int32_t m3gGraphics3D_addLight(M3gHandle handle, M3gHandle lightHandle, M3gHandle transformHandle, int32_t* index)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    Object* light = Lookup(lightHandle, M3G_KIND_LIGHT);
    if (!g || !light)
        return Fail(M3G_ERROR_NULL);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    // A full light table is reported as an argument error, before any reference is taken.
    if ((transformHandle && !transform) || g->lightCount == Graphics3D::kMaxLights)
        return Fail(M3G_ERROR_ARGUMENT);
    AddRef(light);
    g->lights[g->lightCount] = light;
    // Light and transform share one index, which is also the index handed back for setLight and
    // getLight.
    g->lightTransforms[g->lightCount] = transform ? transform->matrix : Matrix();
    *index = g->lightCount++;
    return 1;
}

int32_t m3gGraphics3D_setLight(M3gHandle handle, int32_t index, M3gHandle lightHandle, M3gHandle transformHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= g->lightCount)
        return Fail(M3G_ERROR_INDEX);
    Object* light = Lookup(lightHandle, M3G_KIND_LIGHT);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    // A zero light handle empties the slot. The count stays as it is, so the other lights keep
    // their indices.
    if ((lightHandle && !light) || (transformHandle && !transform))
        return Fail(M3G_ERROR_ARGUMENT);
    AddRef(light);
    Release(g->lights[index]);
    g->lights[index] = light;
    g->lightTransforms[index] = transform ? transform->matrix : Matrix();
    return 1;
}

int32_t m3gGraphics3D_getLight(M3gHandle handle, int32_t index, M3gHandle transformHandle, M3gHandle* light)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    if (index < 0 || index >= g->lightCount)
        return Fail(M3G_ERROR_INDEX);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    if (transformHandle && !transform)
        return Fail(M3G_ERROR_ARGUMENT);
    if (transform)
        transform->matrix = g->lightTransforms[index];
    AddRef(g->lights[index]);
    *light = g->lights[index] ? HandleOf(g->lights[index]) : 0;
    return 1;
}

int32_t m3gGraphics3D_resetLights(M3gHandle handle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    if (!g)
        return Fail(M3G_ERROR_NULL);
    // The stored transforms can stay: slots at or above lightCount are out of reach, and addLight
    // overwrites both parts when it reuses one.
    for (int32_t i = 0; i < g->lightCount; ++i) {
        Release(g->lights[i]);
        g->lights[i] = nullptr;
    }
    g->lightCount = 0;
    return 1;
}

int32_t m3gGraphics3D_renderNode(M3gHandle handle, M3gHandle nodeHandle, M3gHandle transformHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    Node* node = AsNode(nodeHandle);
    if (!g || !node)
        return Fail(M3G_ERROR_NULL);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    if (transformHandle && !transform)
        return Fail(M3G_ERROR_ARGUMENT);
    // Drawing needs a bound target, either raw pixels or an image, and a camera set beforehand
    // with setCamera.
    if ((!g->pixels && !g->image) || !g->camera)
        return Fail(M3G_ERROR_STATE);
    Frame frame{g, Intersect(g->viewport, g->clip), nullptr, Matrix()};
    if (!CameraView(g, &frame.viewProjection))
        return Fail(M3G_ERROR_SINGULAR);
    // Without a depth buffer the pointer stays null and triangles simply cover earlier ones. With
    // one, failing to get the plane ends the call before a pixel is drawn.
    if (g->depthBuffer && !(frame.depth = DepthPlane(g)))
        return 0;
    // The node is drawn as if it were a root: its own T R S M applies, its
    // parents' do not.
    DrawNode(frame, node, transform ? transform->matrix : Matrix());
    return 1;
}

int32_t m3gGraphics3D_renderImmediate(M3gHandle handle, M3gHandle verticesHandle, M3gHandle stripsHandle,
                                      M3gHandle appearanceHandle, M3gHandle transformHandle, int32_t scope)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    auto* vertices = As<VertexBuffer>(verticesHandle, M3G_KIND_VERTEX_BUFFER);
    auto* strips = As<IndexBuffer>(stripsHandle, M3G_KIND_TRIANGLE_STRIP_ARRAY);
    auto* appearance = As<Appearance>(appearanceHandle, M3G_KIND_APPEARANCE);
    // The appearance is required and stored in the temporary mesh, though DrawMesh does not use
    // it.
    if (!g || !vertices || !strips || !appearance)
        return Fail(M3G_ERROR_NULL);
    Transform* transform = As<Transform>(transformHandle, M3G_KIND_TRANSFORM);
    if (transformHandle && !transform)
        return Fail(M3G_ERROR_ARGUMENT);
    if ((!g->pixels && !g->image) || !g->camera)
        return Fail(M3G_ERROR_STATE);
    (void)scope;
    Frame frame{g, Intersect(g->viewport, g->clip), nullptr, Matrix()};
    if (!CameraView(g, &frame.viewProjection))
        return Fail(M3G_ERROR_SINGULAR);
    if (g->depthBuffer && !(frame.depth = DepthPlane(g)))
        return 0;
    // One submesh over the caller's objects, for this draw only.
    Mesh mesh;
    // These arrays live on the stack and must outlast the DrawMesh call that reads them through
    // the mesh.
    IndexBuffer* buffers[1] = {strips};
    Appearance* appearances[1] = {appearance};
    mesh.vertices = vertices;
    mesh.submeshCount = 1;
    mesh.indexBuffers = buffers;
    mesh.appearances = appearances;
    DrawMesh(frame, &mesh, transform ? transform->matrix : Matrix());
    // The mesh on the stack holds no references: nothing to release.
    mesh.vertices = nullptr;
    // Cleared before the mesh goes out of scope, so that its destruction finds neither the
    // caller's objects nor the stack arrays.
    mesh.submeshCount = 0;
    mesh.indexBuffers = nullptr;
    mesh.appearances = nullptr;
    return 1;
}

int32_t m3gGraphics3D_renderWorld(M3gHandle handle, M3gHandle worldHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    World* world = As<World>(worldHandle, M3G_KIND_WORLD);
    if (!g || !world)
        return Fail(M3G_ERROR_NULL);
    // The world brings its own camera; the one set on the target is neither used nor changed.
    Camera* camera = world->activeCamera;
    if ((!g->pixels && !g->image) || !camera)
        return Fail(M3G_ERROR_STATE);
    Matrix view;
    // The camera's place comes from its chain of parents, so moving a group above the camera moves
    // the view.
    if (!Invert(ToRoot(camera), &view))
        return Fail(M3G_ERROR_SINGULAR);
    Frame frame{g, Intersect(g->viewport, g->clip), nullptr, Multiply(camera->Projection(), view)};
    // The plane is fetched before the clear, so a failure here leaves the picture untouched.
    if (g->depthBuffer) {
        frame.depth = DepthPlane(g);
        if (!frame.depth)
            return 0;
    }
    if (!m3gGraphics3D_clear(handle, world->background ? HandleOf(world->background) : 0))
        return 0;
    // The camera sees the world from inside it: the world's own transform
    // applies to its children as to the camera.
    DrawNode(frame, world, Matrix());
    return 1;
}
}
