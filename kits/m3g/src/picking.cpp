// Picking: rays against the triangles of meshes, nearest hit first.
#include "engine_internal.h"
#include "scene.h"

#include <cmath>
#include <cstring>

namespace m3g {

namespace {

// Finds the nearest triangle a ray meets below a group and keeps the result in an intersection
// object that callers read through handles. Both entry points build a ray in the group's
// coordinates; Pick then walks the tree, and each mesh tests its strips with vertex positions from
// MeshPosition, so morphing and skinning count. One Hit is passed along the whole walk and
// replaced only by a nearer triangle. It is copied into the intersection object at the end, and
// only if something was hit.
struct RayIntersection : Object {
    ~RayIntersection() { Release(node); }
    Object* node = nullptr;
    float distance = 0;
    int32_t submesh = 0;
    float normal[3] = {0, 0, 1};
    float ray[6] = {0, 0, 0, 0, 0, -1};
};

// The best result so far during one walk. A null node means nothing was hit yet, whatever the
// distance says, and the pointer holds no reference.
struct Hit {
    const Node* node = nullptr;
    double distance = 0;
    int32_t submesh = 0;
    double normal[3] = {0, 0, 1};
};

// The direction need not have unit length, and distances are measured in multiples of it.
struct Ray {
    double origin[3];
    double direction[3];
};

void Sub(const double* a, const double* b, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

void Cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Both faces; the distance along the ray in direction lengths, or -1.
double Intersect(const Ray& ray, const double* a, const double* b, const double* c, double* normal)
{
    double e1[3], e2[3], p[3], t[3], q[3];
    Sub(b, a, e1);
    Sub(c, a, e2);
    Cross(ray.direction, e2, p);
    // Near zero when the ray runs parallel to the triangle's plane. Triangles without area are
    // dropped here too, before their normal would be divided by a zero length.
    const double det = Dot(e1, p);
    if (std::fabs(det) < 1e-12)
        return -1;
    Sub(ray.origin, a, t);
    // The values u and v are the hit point's weights for b and c. For a at the origin, b (1,0,0),
    // c (0,1,0) and a ray from (0.25,0.25,5) along (0,0,-1), u and v are 0.25 and the distance is
    // 5.
    const double u = Dot(t, p) / det;
    if (u < 0 || u > 1)
        return -1;
    Cross(t, e1, q);
    const double v = Dot(ray.direction, q) / det;
    // A sum above 1 lies beyond the edge from b to c.
    if (v < 0 || u + v > 1)
        return -1;
    Cross(e1, e2, normal);
    const double length = std::sqrt(Dot(normal, normal));
    for (int i = 0; i < 3; ++i)
        normal[i] /= length;
    // Negative when the triangle is behind the origin, which PickMesh rejects just like the -1 of
    // a miss.
    return Dot(e2, q) / det;
}

// Gives the current vertex position in the coordinates of the group picked from, since model leads
// there and not to the scene's root.
void Position(const Mesh* mesh, const Matrix& model, int32_t index, double* out)
{
    float in[4];
    MeshPosition(mesh, index, in);
    in[3] = 1;
    float world[4];
    Transform4(model, in, world);
    for (int i = 0; i < 3; ++i)
        out[i] = world[i];
}

void PickMesh(const Mesh* mesh, const Matrix& model, const Ray& ray, Hit* best)
{
    const VertexBuffer* buffer = mesh->vertices;
    if (!buffer || !buffer->positions)
        return;
    const int32_t vertexCount = buffer->positions->vertexCount;
    for (int32_t s = 0; s < mesh->submeshCount; ++s) {
        const IndexBuffer* strips = mesh->indexBuffers[s];
        int32_t start = 0;
        for (int32_t strip = 0; strip < strips->stripCount; ++strip) {
            // Each vertex after the first two closes another triangle: a strip of 5 gives 0-1-2,
            // 1-2-3 and 2-3-4, and one shorter than 3 gives none.
            for (int32_t i = 0; i + 2 < strips->stripLengths[strip]; ++i) {
                const int32_t* idx = strips->indices + start + i;
                // MeshPosition leaves its output unset for an index past the positions, so such
                // triangles are skipped first.
                if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount)
                    continue;
                double a[3], b[3], c[3], normal[3];
                Position(mesh, model, idx[0], a);
                Position(mesh, model, idx[1], b);
                Position(mesh, model, idx[2], c);
                const double d = Intersect(ray, a, b, c, normal);
                // The node test lets the first hit in, as the distance starts at 0. Equal
                // distances keep the triangle found earlier.
                if (d >= 0 && (!best->node || d < best->distance)) {
                    best->node = mesh;
                    best->distance = d;
                    best->submesh = s;
                    std::memcpy(best->normal, normal, sizeof normal);
                }
            }
            // The strips lie end to end in one index array, so the whole length is added even for
            // a strip too short to draw.
            start += strips->stripLengths[strip];
        }
    }
}

void PickNode(const Node* node, const Matrix& parent, int32_t scope, const Ray& ray, Hit* best, bool root)
{
    // Returning here also leaves out everything below the node. The group picked from is exempt
    // from the scope test, but its two enable flags still count.
    if (!node->renderingEnabled || !node->pickingEnabled || (!root && (node->scope & scope) == 0))
        return;
    // The group picked from is the frame: its own transform does not apply.
    const Matrix model = root ? parent : Multiply(parent, node->Composite());
    if (IsMesh(node))
        PickMesh(static_cast<const Mesh*>(node), model, ray, best);
    // The skeleton hangs from the mesh by its own pointer, not in a child list, so it is visited
    // separately; meshes placed among the bones can then be hit.
    if (node->kind == M3G_KIND_SKINNED_MESH)
        PickNode(static_cast<const SkinnedMesh*>(node)->skeleton, model, scope, ray, best, false);
    if (IsGroup(node)) {
        const auto* group = static_cast<const Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            PickNode(static_cast<const Node*>(group->children.items[i]), model, scope, ray, best, false);
    }
}

// Succeeds whether or not something is hit; the answer is in hit. On a miss the intersection
// object keeps its earlier contents.
int32_t Pick(Group* group, int32_t scope, const Ray& ray, M3gHandle intersectionHandle, int32_t* hit)
{
    auto* intersection = As<RayIntersection>(intersectionHandle, M3G_KIND_RAY_INTERSECTION);
    // A zero handle is allowed for callers who only want to know whether there is a hit. A nonzero
    // one of another kind is an error.
    if (intersectionHandle && !intersection)
        return Fail(M3G_ERROR_ARGUMENT);
    Hit best;
    PickNode(group, Matrix(), scope, ray, &best, true);
    *hit = best.node ? 1 : 0;
    if (best.node && intersection) {
        // Taken before the old node is released: when the same node is hit again, the reverse
        // order could destroy it in between.
        AddRef(const_cast<Node*>(best.node));
        Release(intersection->node);
        intersection->node = const_cast<Node*>(best.node);
        intersection->distance = static_cast<float>(best.distance);
        intersection->submesh = best.submesh;
        for (int i = 0; i < 3; ++i) {
            intersection->normal[i] = static_cast<float>(best.normal[i]);
            intersection->ray[i] = static_cast<float>(ray.origin[i]);
            intersection->ray[3 + i] = static_cast<float>(ray.direction[i]);
        }
    }
    return 1;
}

Group* GroupOf(M3gHandle handle)
{
    Object* object = Lookup(handle);
    return IsGroup(object) ? static_cast<Group*>(object) : nullptr;
}

RayIntersection* IntersectionOf(M3gHandle handle)
{
    return As<RayIntersection>(handle, M3G_KIND_RAY_INTERSECTION);
}

// Shared start of the intersection getters: runs Begin, resolves the handle and passes the object
// on, so the callbacks never see null.
template <typename Change>
int32_t On(M3gHandle handle, Change change)
{
    if (!Begin())
        return 0;
    RayIntersection* self = IntersectionOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    return change(self);
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gRayIntersection_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    RayIntersection* intersection = NewObject<RayIntersection>(M3G_KIND_RAY_INTERSECTION);
    if (!intersection)
        return 0;
    *out = HandleOf(intersection);
    return 1;
}

// Gives the caller a reference of its own to the node, or a zero handle when no hit has been
// stored.
int32_t m3gRayIntersection_getIntersected(M3gHandle handle, M3gHandle* node)
{
    return On(handle, [&](RayIntersection* r) {
        AddRef(r->node);
        *node = r->node ? HandleOf(r->node) : 0;
        return 1;
    });
}

// Measured in lengths of the ray's direction: a surface 4 units away along (0,0,-2) is at distance
// 2.
int32_t m3gRayIntersection_getDistance(M3gHandle handle, float* distance)
{
    return On(handle, [&](RayIntersection* r) {
        *distance = r->distance;
        return 1;
    });
}

int32_t m3gRayIntersection_getSubmeshIndex(M3gHandle handle, int32_t* index)
{
    return On(handle, [&](RayIntersection* r) {
        *index = r->submesh;
        return 1;
    });
}

int32_t m3gRayIntersection_getNormalX(M3gHandle handle, float* value)
{
    return On(handle, [&](RayIntersection* r) {
        *value = r->normal[0];
        return 1;
    });
}

int32_t m3gRayIntersection_getNormalY(M3gHandle handle, float* value)
{
    return On(handle, [&](RayIntersection* r) {
        *value = r->normal[1];
        return 1;
    });
}

int32_t m3gRayIntersection_getNormalZ(M3gHandle handle, float* value)
{
    return On(handle, [&](RayIntersection* r) {
        *value = r->normal[2];
        return 1;
    });
}

int32_t m3gRayIntersection_getTextureS(M3gHandle handle, int32_t unit, float* value)
{
    return On(handle, [&](RayIntersection*) {
        if (unit < 0 || unit > 1)
            return Fail(M3G_ERROR_INDEX);
        *value = 0;
        return 1;
    });
}

int32_t m3gRayIntersection_getTextureT(M3gHandle handle, int32_t unit, float* value)
{
    return m3gRayIntersection_getTextureS(handle, unit, value);
}

// The array must have room for six floats: the origin, then the direction as it was given, not
// normalised.
int32_t m3gRayIntersection_getRay(M3gHandle handle, float* ray)
{
    return On(handle, [&](RayIntersection* r) {
        if (!ray)
            return Fail(M3G_ERROR_NULL);
        std::memcpy(ray, r->ray, sizeof r->ray);
        return 1;
    });
}

int32_t m3gGroup_pick(M3gHandle handle, int32_t scope, float ox, float oy, float oz, float dx, float dy, float dz,
                      M3gHandle intersection, int32_t* hit)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    if (!group)
        return Fail(M3G_ERROR_NULL);
    // Without a direction every triangle would look parallel to the ray, so this is reported
    // instead of passing for a miss.
    if (dx == 0 && dy == 0 && dz == 0)
        return Fail(M3G_ERROR_ARGUMENT);
    const Ray ray{{ox, oy, oz}, {dx, dy, dz}};
    return Pick(group, scope, ray, intersection, hit);
}

// Picks through a viewport point whose x and y run from 0 to 1 with the origin at the top left.
int32_t m3gGroup_pickThrough(M3gHandle handle, int32_t scope, float x, float y, M3gHandle cameraHandle,
                             M3gHandle intersection, int32_t* hit)
{
    if (!Begin())
        return 0;
    Group* group = GroupOf(handle);
    auto* camera = As<Camera>(cameraHandle, M3G_KIND_CAMERA);
    if (!group || !camera)
        return Fail(M3G_ERROR_NULL);
    // The camera's near and far points of the viewport point, in the
    // group's coordinates (camera -> root -> group).
    Matrix toGroup;
    Matrix inverseProjection;
    // Inverting the group's path gives root to group; a group scaled to zero has no such inverse
    // and cannot be picked through.
    if (!Invert(ToRoot(group), &toGroup) || !Invert(camera->Projection(), &inverseProjection))
        return Fail(M3G_ERROR_SINGULAR);
    // Applied from right to left: clip space to camera, camera to root, root to group.
    const Matrix unproject = Multiply(Multiply(toGroup, ToRoot(camera)), inverseProjection);
    // The centre (0.5, 0.5) becomes (0, 0) and the top left (0, 0) becomes (-1, 1); y is flipped
    // because it grows downwards in the viewport.
    const float ndcX = 2 * x - 1, ndcY = 1 - 2 * y;
    const float nearPoint[4] = {ndcX, ndcY, -1, 1};
    const float farPoint[4] = {ndcX, ndcY, 1, 1};
    float a[4], b[4];
    Transform4(unproject, nearPoint, a);
    Transform4(unproject, farPoint, b);
    // The points are homogeneous and must be divided by their fourth component to become
    // positions.
    if (a[3] == 0 || b[3] == 0)
        return Fail(M3G_ERROR_ARITHMETIC);
    Ray ray{};
    for (int i = 0; i < 3; ++i) {
        ray.origin[i] = a[i] / a[3];
        // The direction spans from the near to the far point, so distance 0 is on the near plane
        // and 1 on the far plane. Hits beyond 1 are not cut off.
        ray.direction[i] = b[i] / b[3] - ray.origin[i];
    }
    return Pick(group, scope, ray, intersection, hit);
}
}
