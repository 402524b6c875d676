// The renderer: triangle strips as flat-shaded triangles with a depth test,
// through model, camera, projection and viewport transforms. No lighting,
// textures, fog, blending or sprites.
#include "engine_internal.h"
#include "scene.h"
#include "target.h"

#include <cmath>

namespace m3g {

namespace {

struct Vertex {
    float x, y, z;  // window x, y; depth in the depth range
    bool visible;   // in front of the camera
};

struct Frame {
    Graphics3D* target;
    Rect area;     // viewport inside the clip
    float* depth;  // null without a depth test
    Matrix viewProjection;
};

float Edge(const Vertex& a, const Vertex& b, float x, float y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Fills the pixels whose centres lie inside the triangle (either winding).
void DrawTriangle(const Frame& frame, Vertex a, Vertex b, Vertex c, uint32_t argb)
{
    if (!a.visible || !b.visible || !c.visible)
        return;
    float area = Edge(a, b, c.x, c.y);
    if (area == 0.0f)
        return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const float left = std::fmin(a.x, std::fmin(b.x, c.x));
    const float right = std::fmax(a.x, std::fmax(b.x, c.x));
    const float top = std::fmin(a.y, std::fmin(b.y, c.y));
    const float bottom = std::fmax(a.y, std::fmax(b.y, c.y));
    const int32_t x0 = std::max<int32_t>(frame.area.x, static_cast<int32_t>(std::floor(left)));
    const int32_t x1 = std::min<int32_t>(frame.area.x + frame.area.width - 1,
                                         static_cast<int32_t>(std::ceil(right)));
    const int32_t y0 = std::max<int32_t>(frame.area.y, static_cast<int32_t>(std::floor(top)));
    const int32_t y1 = std::min<int32_t>(frame.area.y + frame.area.height - 1,
                                         static_cast<int32_t>(std::ceil(bottom)));
    Graphics3D* g = frame.target;
    for (int32_t y = y0; y <= y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        for (int32_t x = x0; x <= x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float wa = Edge(b, c, px, py);
            const float wb = Edge(c, a, px, py);
            const float wc = Edge(a, b, px, py);
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            const float z = (wa * a.z + wb * b.z + wc * c.z) / area;
            if (frame.depth) {
                float& stored = frame.depth[static_cast<size_t>(y) * g->width + x];
                if (z >= stored)
                    continue;
                stored = z;
            }
            PutPixel(g, x, y, argb);
        }
    }
}

Vertex Project(const Frame& frame, const Matrix& model, const VertexBuffer* buffer, int32_t index)
{
    const VertexArray* positions = buffer->positions;
    float in[4];
    for (int32_t c = 0; c < 3; ++c)
        in[c] = buffer->scale * static_cast<float>(positions->At(index, c)) + buffer->bias[c];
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
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    const Rect& vp = frame.target->viewport;
    v.x = static_cast<float>(vp.x) + (nx + 1.0f) * 0.5f * static_cast<float>(vp.width);
    v.y = static_cast<float>(vp.y) + (1.0f - ny) * 0.5f * static_cast<float>(vp.height);
    const float n = frame.target->depthNear, f = frame.target->depthFar;
    v.z = n + (nz + 1.0f) * 0.5f * (f - n);
    return v;
}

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

void DrawMesh(const Frame& frame, const Mesh* mesh, const Matrix& model)
{
    const VertexBuffer* buffer = mesh->vertices;
    if (!buffer || !buffer->positions)
        return;
    const int32_t vertexCount = buffer->positions->vertexCount;
    for (int32_t s = 0; s < mesh->submeshCount; ++s) {
        const IndexBuffer* strips = mesh->indexBuffers[s];
        int32_t start = 0;
        for (int32_t strip = 0; strip < strips->stripCount; ++strip) {
            const int32_t length = strips->stripLengths[strip];
            for (int32_t i = 0; i + 2 < length; ++i) {
                const int32_t* idx = strips->indices + start + i;
                if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                    continue;
                DrawTriangle(frame, Project(frame, model, buffer, idx[0]), Project(frame, model, buffer, idx[1]),
                             Project(frame, model, buffer, idx[2]), VertexColour(buffer, idx[0]));
            }
            start += length;
        }
    }
}

void DrawNode(const Frame& frame, const Node* node, const Matrix& parent)
{
    if (!node->renderingEnabled)
        return;
    const Matrix model = Multiply(parent, node->Composite());
    if (node->kind == M3G_KIND_MESH)
        DrawMesh(frame, static_cast<const Mesh*>(node), model);
    if (IsGroup(node)) {
        const auto* group = static_cast<const Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            DrawNode(frame, static_cast<const Node*>(group->children.items[i]), model);
    }
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gGraphics3D_renderWorld(M3gHandle handle, M3gHandle worldHandle)
{
    if (!Begin())
        return 0;
    Graphics3D* g = As<Graphics3D>(handle, M3G_KIND_GRAPHICS3D);
    World* world = As<World>(worldHandle, M3G_KIND_WORLD);
    if (!g || !world)
        return Fail(M3G_ERROR_NULL);
    Camera* camera = world->activeCamera;
    if ((!g->pixels && !g->image) || !camera)
        return Fail(M3G_ERROR_STATE);
    Matrix view;
    if (!Invert(ToRoot(camera), &view))
        return Fail(M3G_ERROR_SINGULAR);
    Frame frame{g, Intersect(g->viewport, g->clip), nullptr, Multiply(camera->Projection(), view)};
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
