// The geometry and scene-graph natives over the engine stand-in: one table
// of (native, arguments) -> exception per class, and worlds rendered into
// pixel grids.
#include "m3g_engine_fixture.h"

#include "mx_native_method.h"
#include "raster.h"
#include "zv_graphics.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace m3g_test {
namespace {

constexpr char kVertexArray[] = "javax/microedition/m3g/VertexArray";
constexpr char kVertexBuffer[] = "javax/microedition/m3g/VertexBuffer";
constexpr char kStrips[] = "javax/microedition/m3g/TriangleStripArray";
constexpr char kMesh[] = "javax/microedition/m3g/Mesh";
constexpr char kTransformable[] = "javax/microedition/m3g/Transformable";
constexpr char kNode[] = "javax/microedition/m3g/Node";
constexpr char kGroup[] = "javax/microedition/m3g/Group";
constexpr char kWorld[] = "javax/microedition/m3g/World";
constexpr char kCamera[] = "javax/microedition/m3g/Camera";
constexpr char kAppearance[] = "javax/microedition/m3g/Appearance";
constexpr char kLight[] = "javax/microedition/m3g/Light";
constexpr char kTransform[] = "javax/microedition/m3g/Transform";

// A null typed as an object, so that Arg takes it as a reference parameter.
constexpr VmkitObject kNull = nullptr;

// Builds Java arrays, vertex data and whole meshes through the same natives that the tests
// examine, so a scene in a test consists of real peers and handles.
class M3gScene : public M3gEngine {
protected:
    static VmkitObject Shorts(const std::vector<int16_t>& values)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_SHORT, static_cast<int32_t>(values.size()));
        // The length is in bytes: two for each short.
        std::memcpy(mxNativeMethod_getArrayData(array), values.data(), values.size() * 2);
        return array;
    }
    static VmkitObject Bytes(const std::vector<int8_t>& values)
    {
        return ByteArray(values.data(), static_cast<int32_t>(values.size()));
    }
    static VmkitObject Floats(const std::vector<float>& values)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_FLOAT, static_cast<int32_t>(values.size()));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes. Empty arrays do occur: the morphing test passes one as its weights.
        if (!values.empty())
            std::memcpy(mxNativeMethod_getArrayData(array), values.data(), values.size() * 4);
        return array;
    }
    // Copies the array out, so the result can be compared as a whole and later native calls do not
    // change it.
    static std::vector<float> FloatValues(VmkitObject array)
    {
        const float* data = static_cast<const float*>(mxNativeMethod_getArrayData(array));
        return std::vector<float>(data, data + mxNativeMethod_getArrayLength(array));
    }
    static VmkitObject Ints(const std::vector<int32_t>& values)
    {
        return IntArray(values.data(), static_cast<int32_t>(values.size()));
    }
    // A byte vertex array of 3-component vertices.
    static VmkitObject Positions(const std::vector<int8_t>& xyz)
    {
        // The arguments are vertex count, components per vertex and bytes per component. Nine
        // values give 3 vertices; the size has to be a multiple of 3, since the division drops a
        // remainder.
        VmkitObject array = New(kVertexArray, {static_cast<int32_t>(xyz.size() / 3), 3, 1});
        EXPECT_EQ(
            Threw(Call(kVertexArray, "setBytes", array, {0, static_cast<int32_t>(xyz.size() / 3), Bytes(xyz)})),
            "");
        return array;
    }

    // Wraps the mesh's own buffer in a new peer. Two calls give two peers with the same handle, so
    // compare them through HandleOf and not as objects.
    static VmkitObject VertexBufferOf(VmkitObject mesh)
    {
        M3gHandle buffer = 0;
        m3gMesh_getVertexBuffer(HandleOf(mesh), &buffer);
        return Peer(kVertexBuffer, buffer);
    }
    static VmkitObject StripsOf(VmkitObject mesh)
    {
        M3gHandle strips = 0;
        // Reads submesh 0, which is the only one that StripMesh makes.
        m3gMesh_getIndexBuffer(HandleOf(mesh), 0, &strips);
        return Peer(kStrips, strips);
    }

    // A mesh of one triangle strip over the positions, in one colour.
    static VmkitObject StripMesh(const std::vector<int8_t>& xyz, int8_t r, int8_t g, int8_t b)
    {
        // The count serves four times: as the number of colours, the size of the colour array, the
        // range written to it and the strip's length. A strip of n vertices draws n - 2 triangles,
        // so 9 coordinates give one triangle and 12 give a square of two.
        const int32_t count = static_cast<int32_t>(xyz.size() / 3);
        VmkitObject buffer = New(kVertexBuffer);
        // Scale 1 and no bias leave the positions as given, so the byte values are the model
        // coordinates.
        EXPECT_EQ(Threw(Call(kVertexBuffer, "setPositions", buffer, {Positions(xyz), 1.0f, kNull})), "");
        std::vector<int8_t> colours;
        // The colour is repeated for each vertex, as the colour array runs parallel to the
        // positions. A channel is a signed byte here, so full intensity is written as -1 (0xFF):
        // (-1, 0, 0) is drawn as pure red.
        for (int32_t i = 0; i < count; ++i)
            colours.insert(colours.end(), {r, g, b});
        VmkitObject colourArray = New(kVertexArray, {count, 3, 1});
        Call(kVertexArray, "setBytes", colourArray, {0, count, Bytes(colours)});
        EXPECT_EQ(Threw(Call(kVertexBuffer, "setColors", buffer, {colourArray})), "");
        // Implicit indices start at vertex 0 and count up, so the strip uses the vertices in the
        // order given.
        VmkitObject strips = Peer(
            kStrips, static_cast<M3gHandle>(Int(kStrips, "createImplicit", nullptr, {0, Ints({count})})));
        // No appearance is given; the render tests show that such a mesh is still drawn, in its
        // vertex colours.
        return Peer(kMesh, static_cast<M3gHandle>(Int(kMesh, "createSingle", nullptr, {buffer, strips, kNull})));
    }
};

// Walks the limits of vertex arrays, vertex buffers, strips and meshes by table, then reads the
// accepted values back to show that the rejected calls changed nothing.
TEST_F(M3gScene, GeometryNativesKeepToTheirRanges)
{
    // Four vertices of three shorts. The two arrays below are each wrong in one way: twoComponents
    // has too few components for normals or colours, and shortColours has enough components but of
    // the wrong size for colours.
    VmkitObject array = New(kVertexArray, {4, 3, 2});
    VmkitObject buffer = New(kVertexBuffer);
    VmkitObject twoComponents = New(kVertexArray, {4, 2, 1});
    VmkitObject shortColours = New(kVertexArray, {4, 3, 2});
    // The vertex rows bracket each limit: 0 and 65536 vertices fail while 65535 pass, 1 and 5
    // components fail, and so does a component size of 3. Writing 2 vertices from vertex 3 would
    // end at 5 of 4, and 2 vertices of 3 components need 6 values, not 3. For strips, a length of
    // 2 makes no triangle, and 4 implicit indices from 65533 would reach 65536, one past the
    // largest index. The only accepted setShorts fills vertices 1 and 2, which are read back
    // below.
    RunTable({
        {kVertexArray, "create", nullptr, {0, 3, 1}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "create", nullptr, {65536, 3, 1}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "create", nullptr, {65535, 3, 1}, ""},
        {kVertexArray, "create", nullptr, {4, 1, 1}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "create", nullptr, {4, 5, 1}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "create", nullptr, {4, 3, 3}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "setShorts", array, {0, -1, Shorts({1, 2, 3})}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "getShorts", array, {0, -1, Shorts({1, 2, 3})}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "setShorts", array, {0, 1, kNull}, "java/lang/NullPointerException"},
        {kVertexArray,
         "setShorts",
         array,
         {3, 2, Shorts(std::vector<int16_t>(6, 0))},
         "java/lang/IllegalArgumentException"},
        {kVertexArray, "setShorts", array, {0, 2, Shorts({1, 2, 3})}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "setBytes", array, {0, 1, Bytes({1, 2, 3})}, "java/lang/IllegalArgumentException"},
        {kVertexArray, "setShorts", array, {1, 2, Shorts({1, 2, 3, 4, 5, 6})}, ""},
        {kVertexBuffer, "setNormals", buffer, {twoComponents}, "java/lang/IllegalArgumentException"},
        {kVertexBuffer, "setColors", buffer, {shortColours}, "java/lang/IllegalArgumentException"},
        {kVertexBuffer, "setColors", buffer, {twoComponents}, "java/lang/IllegalArgumentException"},
        {kVertexBuffer, "setNormals", buffer, {kNull}, ""},
        {kStrips, "createImplicit", nullptr, {0, Ints({3, 2})}, "java/lang/IllegalArgumentException"},
        {kStrips, "createImplicit", nullptr, {0, kNull}, "java/lang/NullPointerException"},
        {kStrips, "createImplicit", nullptr, {65533, Ints({4})}, "java/lang/IllegalArgumentException"},
        {kStrips, "createExplicit", nullptr, {Ints({0, 1}), Ints({3})}, "java/lang/IllegalArgumentException"},
        {kStrips,
         "createExplicit",
         nullptr,
         {Ints({0, 1, 70000}), Ints({3})},
         "java/lang/IllegalArgumentException"},
        {kMesh, "createSingle", nullptr, {kNull, kNull, kNull}, "java/lang/NullPointerException"},
    });
    // The values read back; setPositions reads at most three bias values.
    VmkitObject out = Shorts(std::vector<int16_t>(6, 0));
    EXPECT_EQ(Threw(Call(kVertexArray, "getShorts", array, {1, 2, out})), "");
    // Two vertices of three shorts are 12 bytes.
    EXPECT_EQ(std::memcmp(mxNativeMethod_getArrayData(out), std::vector<int16_t>{1, 2, 3, 4, 5, 6}.data(), 12), 0);
    // Five bias values are passed, more than a position has components.
    EXPECT_EQ(Threw(Call(kVertexBuffer, "setPositions", buffer, {array, 0.5f, Floats({1, 2, 3, 4, 5})})), "");
    VmkitObject scaleBias = Floats({9, 9, 9, 9, 9});
    // Both arrays hold five floats. The scale is written first and the bias after it, so four of
    // the five are used.
    EXPECT_EQ(static_cast<M3gHandle>(Int(kVertexBuffer, "getPositions", buffer, {scaleBias})), HandleOf(array));
    // The 9 at the end was not written, so neither the fourth nor the fifth bias value was kept.
    EXPECT_EQ(FloatValues(scaleBias), (std::vector<float>{0.5f, 1, 2, 3, 9}));
    // The count comes from the position array, which has 4 vertices.
    EXPECT_EQ(Int(kVertexBuffer, "getVertexCount", buffer), 4);

    // Two strips of 3 and 4 vertices, numbered on from one to the next: 5, 6, 7 and then 8 to 11.
    VmkitObject strips = Peer(kStrips,
                              static_cast<M3gHandle>(Int(kStrips, "createImplicit", nullptr, {5, Ints({3, 4})})));
    // The count is the sum of the strip lengths, 3 + 4.
    EXPECT_EQ(Int("javax/microedition/m3g/IndexBuffer", "getIndexCount", strips), 7);
    VmkitObject indices = Ints(std::vector<int32_t>(7, 0));
    EXPECT_EQ(Threw(Call("javax/microedition/m3g/IndexBuffer", "getIndices", strips, {indices})), "");
    EXPECT_EQ(
        std::memcmp(mxNativeMethod_getArrayData(indices), std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11}.data(), 28),
        0);
    // Unlike createSingle, create takes its index buffers as an int array of handles, so the
    // peer's handle is unpacked first. The null appearance array is accepted.
    VmkitObject mesh = Peer(
        kMesh, static_cast<M3gHandle>(
                   Int(kMesh, "create", nullptr, {buffer, Ints({static_cast<int32_t>(HandleOf(strips))}), kNull})));
    EXPECT_EQ(Int(kMesh, "getSubmeshCount", mesh), 1);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kMesh, "getVertexBuffer", mesh)), HandleOf(buffer));
    // The mesh has one submesh, so index 1 is the first one past the end and -1 lies before the
    // start. A submesh's appearance may be taken away again with null.
    RunTable({
        {kMesh, "getIndexBuffer", mesh, {1}, "java/lang/IndexOutOfBoundsException"},
        {kMesh, "getAppearance", mesh, {-1}, "java/lang/IndexOutOfBoundsException"},
        {kMesh, "setAppearance", mesh, {0, New(kAppearance)}, ""},
        {kMesh, "setAppearance", mesh, {0, kNull}, ""},
    });
}

// Checks value ranges of nodes, cameras and appearances, and the rules that keep the scene graph a
// tree. The rows depend on their order, because the addChild rows build on one another.
TEST_F(M3gScene, SceneGraphNativesKeepToTheirRanges)
{
    VmkitObject group = New(kGroup);
    VmkitObject world = New(kWorld);
    VmkitObject camera = New(kCamera);
    VmkitObject child = New(kGroup);
    VmkitObject appearance = New(kAppearance);
    // The alpha of 1.5 is tried again after 0.25 was accepted, to see that a refused value does
    // not replace a good one. The field of view must lie strictly between 0 and 180 degrees. An
    // axis of zero length is refused with an angle of 90 but accepted with 0. Once child is in
    // group, it cannot go to world as well, group cannot go below its own child, and a world
    // cannot be a child at all. Group then has one child, so getChild(1) is out of range.
    RunTable({
        {kNode, "setAlphaFactor", group, {1.5f}, "java/lang/IllegalArgumentException"},
        {kNode, "setAlphaFactor", group, {-0.1f}, "java/lang/IllegalArgumentException"},
        {kNode, "setAlphaFactor", group, {0.25f}, ""},
        {kNode, "setAlphaFactor", group, {1.5f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setPerspective", camera, {180.0f, 1.0f, 1.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setPerspective", camera, {0.0f, 1.0f, 1.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setPerspective", camera, {60.0f, 0.0f, 1.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setPerspective", camera, {60.0f, 1.0f, 0.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setPerspective", camera, {179.9f, 1.0f, 1.0f, 10.0f}, ""},
        {kCamera, "setParallel", camera, {0.0f, 1.0f, 1.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kCamera, "setParallel", camera, {2.0f, -1.0f, 1.0f, 10.0f}, "java/lang/IllegalArgumentException"},
        {kTransformable, "setOrientation", group, {90.0f, 0.0f, 0.0f, 0.0f}, "java/lang/IllegalArgumentException"},
        {kTransformable, "setOrientation", group, {0.0f, 0.0f, 0.0f, 0.0f}, ""},
        {kGroup, "addChild", group, {kNull}, "java/lang/NullPointerException"},
        {kGroup, "addChild", group, {child}, ""},
        {kGroup, "addChild", world, {child}, "java/lang/IllegalArgumentException"},
        {kGroup, "addChild", child, {group}, "java/lang/IllegalArgumentException"},
        {kGroup, "addChild", group, {world}, "java/lang/IllegalArgumentException"},
        {kGroup, "getChild", group, {1}, "java/lang/IndexOutOfBoundsException"},
        {kWorld, "setActiveCamera", world, {kNull}, "java/lang/NullPointerException"},
        {kWorld, "setBackground", world, {kNull}, ""},
        {kAppearance, "setLayer", appearance, {64}, "java/lang/IndexOutOfBoundsException"},
        {kAppearance, "setLayer", appearance, {-63}, ""},
    });
    // Still the 0.25 set before the second refused value; the float comes back as its bits in an
    // int.
    EXPECT_EQ(SWV_BitsFloat(Int(kNode, "getAlphaFactor", group)), 0.25f);
    EXPECT_EQ(Int(kAppearance, "getLayer", appearance), -63);
    // Handle 0 stands for no parent.
    EXPECT_EQ(Int(kNode, "getParent", group), 0);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kNode, "getParent", child)), HandleOf(group));
    EXPECT_EQ(static_cast<M3gHandle>(Int(kGroup, "getChild", group, {0})), HandleOf(child));
    // Removal undoes both sides of the link: the group's child count and the child's parent both
    // return to 0.
    EXPECT_EQ(Threw(Call(kGroup, "removeChild", group, {child})), "");
    EXPECT_EQ(Int(kGroup, "getChildCount", group), 0);
    EXPECT_EQ(Int(kNode, "getParent", child), 0);

    VmkitObject params = Floats({0, 0, 0, 0});
    // The native answers the kind of projection and fills in its parameters. The setParallel rows
    // were refused, so the perspective set before them is still in force; a parallel projection
    // answers 49 and a generic one 48.
    EXPECT_EQ(Int(kCamera, "getProjection", camera, {params}), 50);
    EXPECT_EQ(FloatValues(params), (std::vector<float>{179.9f, 1, 1, 10}));
    // The axis (0, 0, 2) is not of unit length, and that must not alter the angle.
    EXPECT_EQ(Threw(Call(kTransformable, "setOrientation", group, {90.0f, 0.0f, 0.0f, 2.0f})), "");
    VmkitObject orientation = Floats({0, 0, 0, 0});
    EXPECT_EQ(Threw(Call(kTransformable, "getOrientation", group, {orientation})), "");
    // Compared with a tolerance, since the angle read back need not match to the last bit.
    EXPECT_NEAR(FloatValues(orientation)[0], 90.0f, 1e-4);
}

// Adds a comparison of a node's orientation with an expected angle and axis, read back through the
// native.
class M3gOrientation : public M3gScene {
protected:
    // The orientation (angle in degrees, unit axis) compared with the one
    // expected.
    static void ExpectOrientation(VmkitObject node, const std::vector<float>& expected, const std::string& label)
    {
        VmkitObject orientation = Floats({0, 0, 0, 0});
        EXPECT_EQ(Threw(Call(kTransformable, "getOrientation", node, {orientation})), "");
        const std::vector<float> actual = FloatValues(orientation);
        // The four numbers are compared one by one, so the expected value must use the same form
        // as the native: the same turn written with both angle and axis negated would fail.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-3) << label << " component " << i;
    }
};

// Shows which side each method multiplies on. Both cases start from the same quarter turn about z
// and add the same quarter turn about x, so just the order can tell the results apart.
TEST_F(M3gOrientation, PreRotateTurnsBeforeAndPostRotateAfterTheOrientation)
{
    // Each component of the unit axis along (1, 1, 1), about 0.577.
    const float third = 1.0f / std::sqrt(3.0f);
    struct Case {
        const char* method;
        std::vector<float> expected;  // angle, axis
    };
    // 90 degrees about z, then 90 about x: after it, 120 about (1, 1, 1);
    // before it, 120 about (1, -1, 1).
    for (const Case& c : std::vector<Case>{
             {"postRotate", {120.0f, third, third, third}},
             {"preRotate", {120.0f, third, -third, third}},
         }) {
        // A node of its own for each case, so that the turns of one method do not carry over to
        // the other.
        VmkitObject node = New(kGroup);
        ASSERT_EQ(Threw(Call(kTransformable, "setOrientation", node, {90.0f, 0.0f, 0.0f, 1.0f})), "");
        // The axis has length 2 here and 1 in the turn back below. The two cancel out only if the
        // length of the axis does not affect the turn.
        ASSERT_EQ(Threw(Call(kTransformable, c.method, node, {90.0f, 2.0f, 0.0f, 0.0f})), "") << c.method;
        // With quaternions, z(90) times x(90) has the scalar part 1/2 and the vector (1/2, 1/2,
        // 1/2): twice the arc cosine of 1/2 is 120 degrees. In the other order the cross product
        // changes sign, and with it the y component.
        ExpectOrientation(node, c.expected, c.method);
        // A turn back undoes it; no turn with no axis is no change.
        ASSERT_EQ(Threw(Call(kTransformable, c.method, node, {-90.0f, 1.0f, 0.0f, 0.0f})), "");
        ASSERT_EQ(Threw(Call(kTransformable, c.method, node, {0.0f, 0.0f, 0.0f, 0.0f})), "");
        // Back at the starting orientation, with the zero turn on a zero axis accepted on the way.
        ExpectOrientation(node, {90.0f, 0.0f, 0.0f, 1.0f}, c.method);
        // A turn that is not zero does need an axis. The check that follows shows that the refused
        // call left the orientation alone.
        EXPECT_EQ(Threw(Call(kTransformable, c.method, node, {10.0f, 0.0f, 0.0f, 0.0f})),
                  "java/lang/IllegalArgumentException");
        ExpectOrientation(node, {90.0f, 0.0f, 0.0f, 1.0f}, c.method);
    }
}

// Covers the choice of target for the z and y axes, the fallback reference given to align, and the
// two ways a reference can be unusable.
TEST_F(M3gOrientation, AlignTurnsTheNodesBelowTowardsTheirReferences)
{
    // world -> group (at 10, 0, 10) -> node; the camera at (20, 0, 10) is at
    // +x of the node in the group's coordinates.
    VmkitObject world = New(kWorld);
    VmkitObject group = New(kGroup);
    VmkitObject node = New(kGroup);
    VmkitObject camera = New(kCamera);
    // The node sits one level below the group, so its alignment has to take the group's
    // translation into account. With the group at (10, 0, 10) and the camera at (20, 0, 10), the
    // camera lies 10 along x from the node.
    Call(kGroup, "addChild", world, {group});
    Call(kGroup, "addChild", group, {node});
    Call(kGroup, "addChild", world, {camera});
    Call(kTransformable, "setTranslation", group, {10.0f, 0.0f, 10.0f});
    Call(kTransformable, "setTranslation", camera, {20.0f, 0.0f, 10.0f});
    // Codes for what an axis is aimed at: nothing, the reference's origin, or the direction of its
    // x axis.
    constexpr int32_t kNone = 144, kOrigin = 145, kXAxis = 146;
    // One setAlignment call and the argument of the align call after it. A null reference with a
    // target other than kNone leaves the choice of reference to align's argument.
    struct Case {
        const char* label;
        VmkitObject zReference;
        int32_t zTarget;
        VmkitObject yReference;
        int32_t yTarget;
        VmkitObject alignReference;
        std::vector<float> expected;  // angle, axis
    };
    // A quarter turn about y carries +z to +x, which is where the camera lies; a quarter turn
    // about -z carries +y to +x. In the third case both axes are asked to point along x, which
    // cannot hold for two axes at right angles, so the expected result equals the one for z alone.
    for (const Case& c : std::vector<Case>{
             // z towards the camera: a quarter turn about y.
             {"z to origin", camera, kOrigin, kNull, kNone, kNull, {90, 0, 1, 0}},
             // The reference given to align stands in for an unset one.
             {"z to align's reference", kNull, kOrigin, kNull, kNone, camera, {90, 0, 1, 0}},
             // y along the same axis as z gives way to z.
             {"z and y along x", camera, kXAxis, camera, kXAxis, kNull, {90, 0, 1, 0}},
             // y along the camera's x axis alone: a quarter turn about -z.
             {"y along x", kNull, kNone, camera, kXAxis, kNull, {90, 0, 0, -1}},
             // Nothing to align to: the orientation stays.
             {"no reference", kNull, kOrigin, kNull, kNone, kNull, {0, 0, 0, 1}},
         }) {
        // Each case starts from no turn at all. Otherwise the last case, which expects the
        // orientation to stay, would see the turn of the case before it. The axis (0, 0, 1) is
        // what the zero turn reads back as.
        ASSERT_EQ(Threw(Call(kTransformable, "setOrientation", node, {0.0f, 0.0f, 0.0f, 1.0f})), "");
        ASSERT_EQ(Threw(Call(kNode, "setAlignment", node, {c.zReference, c.zTarget, c.yReference, c.yTarget})), "")
            << c.label;
        // Called on the world, two levels above the node, so it also shows that align works its
        // way down through the descendants.
        ASSERT_EQ(Threw(Call(kNode, "align", world, {c.alignReference})), "") << c.label;
        ExpectOrientation(node, c.expected, c.label);
    }
    // Both axes: z to the camera (now at +z of the node), y along the
    // camera's x axis; x is then -y, a quarter turn about -z.
    ASSERT_EQ(Threw(Call(kTransformable, "setTranslation", camera, {10.0f, 0.0f, 20.0f})), "");
    // The camera now lies straight ahead on +z, so z needs no turn and the y target alone decides
    // the result.
    ASSERT_EQ(Threw(Call(kNode, "setAlignment", node, {camera, kOrigin, camera, kXAxis})), "");
    // Called on the node itself this time: align covers the node it is called on as well as those
    // below it.
    ASSERT_EQ(Threw(Call(kNode, "align", node, {kNull})), "");
    ExpectOrientation(node, {90, 0, 0, -1}, "z to origin, y along x");

    // A reference outside the node's tree, and one that is not a node.
    VmkitObject stranger = New(kCamera);
    // setAlignment accepts a reference from another tree. The error comes from align, which finds
    // no path between the two nodes.
    ASSERT_EQ(Threw(Call(kNode, "setAlignment", node, {stranger, kOrigin, kNull, kNone})), "");
    EXPECT_EQ(Threw(Call(kNode, "align", world, {kNull})), "java/lang/IllegalStateException");
    // With the reference unset again and a target given, align has to use its own argument, and an
    // appearance cannot serve as a reference node.
    ASSERT_EQ(Threw(Call(kNode, "setAlignment", node, {kNull, kOrigin, kNull, kNone})), "");
    EXPECT_EQ(Threw(Call(kNode, "align", world, {New(kAppearance)})), "java/lang/IllegalArgumentException");
}

// For each property, tries values on both sides of a limit and reads back the last accepted one.
TEST_F(M3gScene, LightsKeepToTheirRanges)
{
    VmkitObject light = New(kLight);
    // Mode 131 is the highest accepted; 127 and 132 lie outside. A spot angle may be 90 but not
    // 90.5, an exponent 128 but not 128.5. One negative attenuation factor is enough for the whole
    // call to be refused, whether it is the first or the last. An intensity of 2 shows that values
    // above 1 are allowed.
    RunTable({
        {kLight, "setMode", light, {127}, "java/lang/IllegalArgumentException"},
        {kLight, "setMode", light, {132}, "java/lang/IllegalArgumentException"},
        {kLight, "setMode", light, {131}, ""},
        {kLight, "setSpotAngle", light, {90.5f}, "java/lang/IllegalArgumentException"},
        {kLight, "setSpotAngle", light, {-1.0f}, "java/lang/IllegalArgumentException"},
        {kLight, "setSpotAngle", light, {90.0f}, ""},
        {kLight, "setSpotExponent", light, {128.5f}, "java/lang/IllegalArgumentException"},
        {kLight, "setSpotExponent", light, {128.0f}, ""},
        {kLight, "setAttenuation", light, {-1.0f, 0.0f, 0.0f}, "java/lang/IllegalArgumentException"},
        {kLight, "setAttenuation", light, {0.0f, 0.0f, -0.5f}, "java/lang/IllegalArgumentException"},
        {kLight, "setAttenuation", light, {0.0f, 0.5f, 0.25f}, ""},
        {kLight, "setColor", light, {static_cast<int32_t>(0xFF123456)}, ""},
        {kLight, "setIntensity", light, {2.0f}, ""},
    });
    EXPECT_EQ(Int(kLight, "getMode", light), 131);
    // The top byte of 0xFF123456 is dropped, as a light's colour has no alpha.
    EXPECT_EQ(Int(kLight, "getColor", light), 0x123456);
    EXPECT_EQ(SWV_BitsFloat(Int(kLight, "getSpotAngle", light)), 90.0f);
    EXPECT_EQ(SWV_BitsFloat(Int(kLight, "getSpotExponent", light)), 128.0f);
    // The three attenuation factors are set together and read back one by one; this is the second,
    // and the quadratic one is the third.
    EXPECT_EQ(SWV_BitsFloat(Int(kLight, "getLinearAttenuation", light)), 0.5f);
    EXPECT_EQ(SWV_BitsFloat(Int(kLight, "getQuadraticAttenuation", light)), 0.25f);
    EXPECT_EQ(SWV_BitsFloat(Int(kLight, "getIntensity", light)), 2.0f);
}

// Checks the path from one node to another, the case where there is none, and the matrices of a
// node and of a camera's projection.
TEST_F(M3gScene, TransformsBetweenNodesGoThroughTheirCommonAncestor)
{
    VmkitObject group = New(kGroup);
    VmkitObject a = New(kGroup);
    VmkitObject b = New(kGroup);
    Call(kGroup, "addChild", group, {a});
    Call(kGroup, "addChild", group, {b});
    Call(kTransformable, "setTranslation", a, {1.0f, 0.0f, 0.0f});
    Call(kTransformable, "setTranslation", b, {0.0f, 2.0f, 0.0f});
    // The scale belongs to the common ancestor. It applies to both nodes alike, so it must not
    // show in the transform between them.
    Call(kTransformable, "setScale", group, {3.0f, 3.0f, 3.0f});
    VmkitObject t = New(kTransform);
    // The answer 1 says that a path was found and that t now holds the transform from a to b.
    EXPECT_EQ(Int(kNode, "getTransformTo", a, {b, t}), 1);
    // With w = 1 the vector is a point, so translations apply to it.
    VmkitObject origin = Floats({0, 0, 0, 1});
    Call(kTransform, "transform", t, {origin});
    const std::vector<float> p = FloatValues(origin);
    // The origin of a is (1, 0, 0) in the group. Going down into b undoes its translation by 2 in
    // y, which gives (1, -2, 0); with the scale let in, the values would be three times or a third
    // of these.
    EXPECT_NEAR(p[0], 1.0f, 1e-5);
    EXPECT_NEAR(p[1], -2.0f, 1e-5);
    EXPECT_NEAR(p[2], 0.0f, 1e-5);

    // No common ancestor: false, and the transform is left alone.
    VmkitObject lone = New(kGroup);
    Call(kTransform, "setIdentity", t);
    // Answers 0 and does not throw: two unconnected nodes are an ordinary result, unlike the null
    // arguments in the table below.
    EXPECT_EQ(Int(kNode, "getTransformTo", a, {lone, t}), 0);
    // The last row is accepted and fills t with the composite transform of a, which is read right
    // after the table.
    RunTable({
        {kNode, "getTransformTo", a, {kNull, t}, "java/lang/NullPointerException"},
        {kNode, "getTransformTo", a, {b, kNull}, "java/lang/NullPointerException"},
        {kTransformable, "getCompositeTransform", a, {kNull}, "java/lang/NullPointerException"},
        {kTransformable, "getCompositeTransform", a, {t}, ""},
    });
    VmkitObject m = Floats(std::vector<float>(16, 0));
    Call(kTransform, "get", t, {m});
    // The matrix is stored row by row, so element 3 is the translation in x: the 1 that was set on
    // a.
    EXPECT_EQ(FloatValues(m)[3], 1.0f);

    // A camera's projection matrix of a parallel projection.
    VmkitObject camera = New(kCamera);
    // Height 2, aspect ratio 1, near 1 and far 3.
    Call(kCamera, "setParallel", camera, {2.0f, 1.0f, 1.0f, 3.0f});
    EXPECT_EQ(Int(kCamera, "getProjectionTransform", camera, {t}), 49);
    Call(kTransform, "get", t, {m});
    const std::vector<float> projection = FloatValues(m);
    // Scale in x is 2 / (aspect * height) = 2 / 2 = 1. In the third row, -2 / (far - near) = -2 /
    // 2 = -1 and -(near + far) / (far - near) = -4 / 2 = -2.
    EXPECT_NEAR(projection[0], 1.0f, 1e-6);
    EXPECT_NEAR(projection[10], -1.0f, 1e-6);
    EXPECT_NEAR(projection[11], -2.0f, 1e-6);
    EXPECT_EQ(Threw(Call(kCamera, "setGeneric", camera, {kNull})), "java/lang/NullPointerException");
    // The matrix just read from the parallel camera is given back as a generic one. The numbers
    // are the same, but the kind of projection answered changes from 49 to 48.
    EXPECT_EQ(Threw(Call(kCamera, "setGeneric", camera, {t})), "");
    EXPECT_EQ(Int(kCamera, "getProjectionTransform", camera, {t}), 48);
}

// Covers searching a tree by user ID, listing an object's references, a node's alignment, scope
// and picking settings, and transforming a vertex array.
TEST_F(M3gScene, FindReferencesScopeAndAlignment)
{
    VmkitObject group = New(kGroup);
    VmkitObject child = New(kGroup);
    VmkitObject camera = New(kCamera);
    Call(kGroup, "addChild", group, {child});
    Call(kGroup, "addChild", child, {camera});
    Call(kObject3D, "setUserID", camera, {42});
    // The camera sits two levels down, so the search has to go deeper than the group's direct
    // children. An ID that nobody carries gives handle 0.
    EXPECT_EQ(static_cast<M3gHandle>(Int(kObject3D, "find", group, {42})), HandleOf(camera));
    EXPECT_EQ(Int(kObject3D, "find", group, {7}), 0);

    // The references written back as handles; the count when the array is short.
    VmkitObject world = New(kWorld);
    Call(kGroup, "addChild", world, {group});
    // The camera belongs to the world's tree through group and child. As the active camera it is
    // also a reference of the world itself, apart from the child list.
    Call(kWorld, "setActiveCamera", world, {camera});
    VmkitObject handles = Ints({0, 0, 0});
    // Only direct references count: the child group and the active camera. The child inside the
    // group is not among them.
    EXPECT_EQ(Int(kObject3D, "getReferences", world, {handles}), 2);
    const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(handles));
    EXPECT_EQ(static_cast<M3gHandle>(words[0]), HandleOf(group));
    EXPECT_EQ(static_cast<M3gHandle>(words[1]), HandleOf(camera));
    // The array has one entry more than there are references, and that entry is left as it was.
    EXPECT_EQ(words[2], 0);
    // An array that is too short is no error here, and neither is null. Both still answer the full
    // count, so a caller can ask for the size first and then allocate.
    EXPECT_EQ(Int(kObject3D, "getReferences", world, {Ints({0})}), 2);
    EXPECT_EQ(Int(kObject3D, "getReferences", world, {kNull}), 2);

    // Target 143 lies just below the accepted codes, and the pair of 148 and 149 is refused too.
    // For getAlignmentTarget the argument selects the axis, 0 for z and 1 for y, so 2 is out of
    // range.
    RunTable({
        {kNode, "setAlignment", child, {camera, 143, kNull, 144}, "java/lang/IllegalArgumentException"},
        {kNode, "setAlignment", child, {camera, 148, kNull, 149}, "java/lang/IllegalArgumentException"},
        {kNode, "setAlignment", child, {camera, 145, kNull, 144}, ""},
        {kNode, "getAlignmentTarget", child, {2}, "java/lang/IllegalArgumentException"},
        {kNode, "setScope", child, {6}, ""},
        {kNode, "setPickingEnable", child, {0}, ""},
    });
    EXPECT_EQ(Int(kNode, "getAlignmentTarget", child, {0}), 145);
    // The y axis has no target, and the reference query for the same axis below answers handle 0.
    EXPECT_EQ(Int(kNode, "getAlignmentTarget", child, {1}), 144);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kNode, "getAlignmentReference", child, {0})), HandleOf(camera));
    EXPECT_EQ(Int(kNode, "getAlignmentReference", child, {1}), 0);
    EXPECT_EQ(Int(kNode, "getScope", child), 6);
    EXPECT_EQ(Int(kNode, "isPickingEnabled", child), 0);

    // A vertex array through a transform, with and without w.
    VmkitObject array = Positions({1, 2, 3, -1, 0, 0});
    VmkitObject t = New(kTransform);
    Call(kTransform, "postTranslate", t, {10.0f, 0.0f, 0.0f});
    VmkitObject out = Floats(std::vector<float>(8, 0));
    EXPECT_EQ(Threw(Call(kTransform, "transformArray", t, {array, out, 1})), "");
    // The last argument chooses w for each vertex. With w = 1 the translation by 10 applies: 1
    // becomes 11 and -1 becomes 9.
    EXPECT_EQ(FloatValues(out), (std::vector<float>{11, 2, 3, 1, 9, 0, 0, 1}));
    EXPECT_EQ(Threw(Call(kTransform, "transformArray", t, {array, out, 0})), "");
    // With w = 0 the vertices are treated as directions. The translation falls away and the
    // coordinates come out unchanged.
    EXPECT_EQ(FloatValues(out), (std::vector<float>{1, 2, 3, 0, -1, 0, 0, 0}));
    RunTable({
        {kTransform, "transformArray", t, {kNull, out, 1}, "java/lang/NullPointerException"},
        {kTransform, "transformArray", t, {array, kNull, 1}, "java/lang/NullPointerException"},
        {kTransform,
         "transformArray",
         t,
         {array, Floats(std::vector<float>(7, 0)), 1},
         "java/lang/IllegalArgumentException"},
    });
}

// Checks that sprites and texture coordinates store their settings as given, including values that
// look unusual, and refuse the null and out-of-range ones.
TEST_F(M3gScene, SpritesAndTextureCoordinatesKeepWhatTheyAreGiven)
{
    constexpr char kSprite[] = "javax/microedition/m3g/Sprite3D";
    VmkitObject image = Peer(kImage2D,
                             static_cast<M3gHandle>(Int(kImage2D, "createMutableImage", nullptr, {M3G_RGB, 4, 4})));
    // The first argument is the scaled flag, read back through isScaled below.
    VmkitObject sprite = Peer(kSprite, static_cast<M3gHandle>(Int(kSprite, "create", nullptr, {1, image, kNull})));
    VmkitObject buffer = New(kVertexBuffer);
    // Two components per vertex, which texture coordinates accept; the table tries four, which
    // they do not.
    VmkitObject coords = New(kVertexArray, {4, 2, 2});
    // The texture units are 0 and 1, so 2 is out of range. The setTexCoords row for unit 1 is the
    // accepted one, and its scale and bias are read back at the end.
    RunTable({
        {kSprite, "create", nullptr, {0, kNull, kNull}, "java/lang/NullPointerException"},
        {kSprite, "setImage", sprite, {kNull}, "java/lang/NullPointerException"},
        {kSprite, "setAppearance", sprite, {kNull}, ""},
        {kSprite, "setCrop", sprite, {1, 2, -3, 4}, ""},
        {kVertexBuffer, "setTexCoords", buffer, {2, coords, 1.0f, kNull}, "java/lang/IndexOutOfBoundsException"},
        {kVertexBuffer,
         "setTexCoords",
         buffer,
         {0, New(kVertexArray, {4, 4, 1}), 1.0f, kNull},
         "java/lang/IllegalArgumentException"},
        {kVertexBuffer, "setTexCoords", buffer, {1, coords, 0.5f, Floats({1, 2, 3, 4})}, ""},
    });
    EXPECT_EQ(Int(kSprite, "isScaled", sprite), 1);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kSprite, "getImage", sprite)), HandleOf(image));
    // The sprite was created without an appearance and was set to null again, so 0 is the handle
    // for none.
    EXPECT_EQ(Int(kSprite, "getAppearance", sprite), 0);
    // A negative crop width is legal and must keep its sign.
    EXPECT_EQ(Int(kSprite, "getCropWidth", sprite), -3);
    VmkitObject scaleBias = Floats({0, 0, 0, 0});
    EXPECT_EQ(static_cast<M3gHandle>(Int(kVertexBuffer, "getTexCoords", buffer, {1, scaleBias})), HandleOf(coords));
    // Scale first, then three bias values. The third is kept although the array has just two
    // components, and the fourth is dropped.
    EXPECT_EQ(FloatValues(scaleBias), (std::vector<float>{0.5f, 1, 2, 3}));
}

// Renders into an 8 by 8 array of 16-bit pixels. The target is a chain of pointers: the Graphics
// peer leads to context_, that to surface_, and that to pixels_. All three are members, so they
// stay valid for the whole test.
class M3gRender : public M3gScene {
protected:
    static constexpr int32_t kSide = 8;

    void SetUp() override
    {
        M3gScene::SetUp();
        // The assertions of the base SetUp end only that function. Without its classes and slots,
        // the peers below could not be made.
        if (HasFatalFailure())
            return;
        // The filler is a colour that Grid does not know, so a pixel that was not drawn shows as
        // '?'. A cleared pixel is 0 and shows as '0'. The vector must not be resized after this,
        // because surface_ holds its data pointer.
        pixels_.assign(kSide * kSide, 0x1111);
        surface_ = RasterSurface{pixels_.data(), kSide, kSide, 0, 1, nullptr};
        context_.surface = &surface_;
        VmkitClass klass = vmkitLoadClass(kGraphics);
        graphics_ = vmkitNewObject(klass);
        // The Graphics object carries the address of its native context as an int in _nId, and
        // this is how bindGraphics gets from the Java object to the pixels.
        mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), graphics_,
                                   static_cast<int32_t>(reinterpret_cast<uintptr_t>(&context_)));
        g3d_ = Peer(kGraphics3D, static_cast<M3gHandle>(Int(kGraphics3D, "getInstance", nullptr)));
        // The viewport is the whole surface, so grid cells and view coordinates match without an
        // offset.
        ASSERT_EQ(Threw(Call(kGraphics3D, "bindGraphics", g3d_, {graphics_, 0, 0, kSide, kSide})), "");
        // A parallel camera at z = 5 looking down -z over [-1, 1] squared.
        world_ = New(kWorld);
        VmkitObject camera = New(kCamera);
        // A height of 2 over 8 pixels makes one pixel 0.25 units wide, and a shift by 1 unit is 4
        // columns. With near 0.1 and far 10 from z = 5, the view reaches from z = 4.9 down to z =
        // -5.
        Call(kCamera, "setParallel", camera, {2.0f, 1.0f, 0.1f, 10.0f});
        Call(kTransformable, "setTranslation", camera, {0.0f, 0.0f, 5.0f});
        Call(kGroup, "addChild", world_, {camera});
        Call(kWorld, "setActiveCamera", world_, {camera});
    }

    // Turns the pixels into one string per row, top row first, so that a failed comparison prints
    // both pictures.
    std::vector<std::string> Grid() const
    {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < kSide; ++y) {
            std::string row;
            for (int32_t x = 0; x < kSide; ++x) {
                const uint16_t p = pixels_[y * kSide + x];
                // 0xF800 is full red and 0x001F full blue in 565 form. The expected colours have
                // to match exactly, so a blended or dimmed pixel shows as '?'.
                row += p == 0 ? '0' : p == 0xF800 ? 'R' : p == 0x001F ? 'B' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<uint16_t> pixels_;
    RasterSurface surface_{};
    ZvGraphics context_{};
    VmkitObject graphics_ = nullptr;
    VmkitObject g3d_ = nullptr;
    VmkitObject world_ = nullptr;
};

// Renders the same scene with and without the depth test. The nearer square is added first, so the
// order of drawing and the order of depth disagree, and the test can tell which of the two
// decides.
TEST_F(M3gRender, AWorldsTrianglesAreDrawnFlatWithADepthTest)
{
    // A blue square over the right half, nearer the camera, added first; a
    // red triangle over the lower left half behind it.
    Call(kGroup, "addChild", world_, {StripMesh({0, -1, 1, 1, -1, 1, 0, 1, 1, 1, 1, 1}, 0, 0, -1)});
    // The square lies at z = 1, 4 units from the camera, and the triangle at z = 0, 5 units away.
    Call(kGroup, "addChild", world_, {StripMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0}, -1, 0, 0)});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // The triangle covers the pixels on or below the diagonal from top left to bottom right. From
    // row 4 on it would run past column 3, but there the square is nearer and stays blue.
    EXPECT_EQ(Grid(), (std::vector<std::string>{
                          "R000BBBB",
                          "RR00BBBB",
                          "RRR0BBBB",
                          "RRRRBBBB",
                          "RRRRBBBB",
                          "RRRRBBBB",
                          "RRRRBBBB",
                          "RRRRBBBB",
                      }));
    // Without the depth test the later triangle covers the square.
    Call(kGraphics3D, "setDepthAndHints", g3d_, {0, 0});
    // The scene is the same and only the depth setting differs. The triangle, added second, is now
    // drawn over the square wherever the two overlap.
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // Row 4 has five red pixels where it had four, and row 7 is red all across. Blue remains just
    // above the diagonal.
    EXPECT_EQ(Grid(), (std::vector<std::string>{
                          "R000BBBB",
                          "RR00BBBB",
                          "RRR0BBBB",
                          "RRRRBBBB",
                          "RRRRRBBB",
                          "RRRRRRBB",
                          "RRRRRRRB",
                          "RRRRRRRR",
                      }));
}

// Checks that a parent's translation reaches the mesh below it and that a node with rendering
// switched off leaves no pixel.
TEST_F(M3gRender, NodeTransformsMoveWhatIsDrawn)
{
    // The triangle moved half a screen right and hidden meshes drawn not.
    VmkitObject triangle = StripMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0}, -1, 0, 0);
    VmkitObject hidden = StripMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0}, 0, 0, -1);
    // The hidden triangle is blue and covers the left half as well, so any of it that were drawn
    // would show as 'B'.
    Call(kNode, "setRenderingEnable", hidden, {0});
    VmkitObject group = New(kGroup);
    Call(kGroup, "addChild", group, {triangle});
    Call(kGroup, "addChild", world_, {group});
    Call(kGroup, "addChild", world_, {hidden});
    // One unit is 4 pixels. The translation is set on the group and not on the mesh, so it has to
    // be passed down.
    Call(kTransformable, "setTranslation", group, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // Each row of the triangle begins at column 4. From row 3 on it reaches the right edge, and
    // what lies beyond is cut off.
    EXPECT_EQ(Grid(), (std::vector<std::string>{
                          "0000R000",
                          "0000RR00",
                          "0000RRR0",
                          "0000RRRR",
                          "0000RRRR",
                          "0000RRRR",
                          "0000RRRR",
                          "0000RRRR",
                      }));
}

TEST_F(M3gRender, ATriangleDeepBehindTheCameraDrawsWithoutOverflowingItsDepthPlane)
{
    // Stretched ten million times along z and moved behind the camera: the
    // depths lie far below the near end (drawn as nearest) and change too
    // steeply across the triangle for a 64-bit depth plane.
    VmkitObject triangle = StripMesh({-1, -1, 1, 1, -1, 2, -1, 1, 3}, -1, 0, 0);
    // The vertices at z = 1, 2 and 3 go to ten, twenty and thirty million.
    Call(kTransformable, "setScale", triangle, {1.0f, 1.0f, 1.0e7f});
    // Translation applies after the scale, so the 10 is added unscaled. All three vertices end up
    // behind the camera at z = 5.
    Call(kTransformable, "setTranslation", triangle, {0.0f, 0.0f, 10.0f});
    Call(kGroup, "addChild", world_, {triangle});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // The whole outline has to appear, just as for an ordinary triangle at z = 0: the extreme
    // depths must neither drop pixels nor disturb the edges.
    EXPECT_EQ(Grid(), (std::vector<std::string>{
                          "R0000000",
                          "RR000000",
                          "RRR00000",
                          "RRRR0000",
                          "RRRRR000",
                          "RRRRRR00",
                          "RRRRRRR0",
                          "RRRRRRRR",
                      }));
}

// Covers the calls that draw without a world: renderNode, renderImmediate, and the camera and
// lights set on the target. The steps share one picture, so their order matters to the pixel
// checks.
TEST_F(M3gRender, NodesAndImmediateGeometryRenderThroughTheTargetsCamera)
{
    VmkitObject triangle = StripMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0}, -1, 0, 0);
    // SetUp made a camera for world_, but drawing a node on its own needs one set on the target,
    // and none has been set yet.
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderNode", g3d_, {triangle, kNull})), "java/lang/IllegalStateException");
    VmkitObject camera = New(kCamera);
    Call(kCamera, "setParallel", camera, {2.0f, 1.0f, 0.1f, 10.0f});
    VmkitObject at = New(kTransform);
    // This camera belongs to no world, so its place comes from the transform handed over with it:
    // z = 5, as in SetUp.
    Call(kTransform, "postTranslate", at, {0.0f, 0.0f, 5.0f});
    EXPECT_EQ(Threw(Call(kGraphics3D, "setCamera", g3d_, {camera, at})), "");
    // Null says that the camera's transform is not wanted.
    EXPECT_EQ(static_cast<M3gHandle>(Int(kGraphics3D, "getCamera", g3d_, {kNull})), HandleOf(camera));
    // The node moved right by its transform argument.
    VmkitObject right = New(kTransform);
    Call(kTransform, "postTranslate", right, {1.0f, 0.0f, 0.0f});
    // The transform argument takes the place of a parent node and moves the triangle 4 columns to
    // the right.
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderNode", g3d_, {triangle, right})), "");
    // Nothing clears: '?' is the target's old content.
    EXPECT_EQ(Grid()[0].substr(4), "R???");
    // The bottom row is red from column 4 to the right edge. Its left half is still untouched,
    // which the check after the immediate draw relies on.
    EXPECT_EQ(Grid()[7].substr(4), "RRRR");

    // Immediate mode: the mesh's own buffers with a null transform.
    M3gHandle vertices = 0;
    M3gHandle strips = 0;
    // The buffers are taken from the mesh itself, so renderImmediate draws the same triangle
    // without the node.
    m3gMesh_getVertexBuffer(HandleOf(triangle), &vertices);
    m3gMesh_getIndexBuffer(HandleOf(triangle), 0, &strips);
    VmkitObject vb = Peer(kVertexBuffer, vertices);
    VmkitObject ib = Peer(kStrips, strips);
    // A null appearance is refused here, though a mesh in the scene may go without one. The only
    // accepted row draws the triangle unmoved, because its transform is null.
    RunTable({
        {kGraphics3D, "renderImmediate", g3d_, {vb, ib, kNull, kNull, -1}, "java/lang/NullPointerException"},
        {kGraphics3D,
         "renderImmediate",
         g3d_,
         {kNull, ib, New(kAppearance), kNull, -1},
         "java/lang/NullPointerException"},
        {kGraphics3D, "renderImmediate", g3d_, {vb, ib, New(kAppearance), kNull, -1}, ""},
        {kGraphics3D, "renderNode", g3d_, {kNull, kNull}, "java/lang/NullPointerException"},
    });
    // Columns 0 to 3 of the bottom row were not reached by the moved triangle, so this red can
    // come from the immediate draw alone.
    EXPECT_EQ(Grid()[7].substr(0, 4), "RRRR");

    // Lights: added, read back, replaced, reset.
    VmkitObject light = New(kLight);
    // With one light added, index 1 is out of range for getLight. Setting slot 0 to null is
    // allowed: it empties the slot but does not remove it.
    RunTable({
        {kGraphics3D, "addLight", g3d_, {kNull, kNull}, "java/lang/NullPointerException"},
        {kGraphics3D, "addLight", g3d_, {light, at}, ""},
        {kGraphics3D, "getLight", g3d_, {1, kNull}, "java/lang/IndexOutOfBoundsException"},
        {kGraphics3D, "setLight", g3d_, {-1, light, kNull}, "java/lang/IndexOutOfBoundsException"},
        {kGraphics3D, "setLight", g3d_, {0, kNull, kNull}, ""},
    });
    // The emptied slot still counts, and reading it answers handle 0.
    EXPECT_EQ(Int(kGraphics3D, "getLightCount", g3d_), 1);
    EXPECT_EQ(Int(kGraphics3D, "getLight", g3d_, {0, kNull}), 0);
    // addLight answers the index of the new light. It is 1: the empty slot 0 is not filled again.
    EXPECT_EQ(Int(kGraphics3D, "addLight", g3d_, {light, kNull}), 1);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kGraphics3D, "getLight", g3d_, {1, kNull})), HandleOf(light));
    // Drops every slot at once, the empty one included.
    EXPECT_EQ(Threw(Call(kGraphics3D, "resetLights", g3d_)), "");
    EXPECT_EQ(Int(kGraphics3D, "getLightCount", g3d_), 0);
}

// Sends rays from z = 5 along -z at two parallel triangles. The nearer one has rendering switched
// off and has to be passed over, so the hit must be the triangle behind it.
TEST_F(M3gRender, PickingFindsTheNearestTriangleAlongARay)
{
    constexpr char kRay[] = "javax/microedition/m3g/RayIntersection";
    VmkitObject triangle = StripMesh({-1, -1, 0, 1, -1, 0, -1, 1, 0}, -1, 0, 0);
    VmkitObject nearer = StripMesh({-1, -1, 2, 1, -1, 2, -1, 1, 2}, 0, 0, -1);
    Call(kGroup, "addChild", world_, {triangle});
    Call(kGroup, "addChild", world_, {nearer});
    // Rendering is what gets disabled here; the picking setting is not touched.
    Call(kNode, "setRenderingEnable", nearer, {0});
    VmkitObject ray = Peer(kRay, static_cast<M3gHandle>(Int(kRay, "create", nullptr)));
    // The point (-0.5, -0.5) lies inside the triangle. The point (0.5, 0.5) lies beyond its long
    // edge, where x + y = 0. Scope 0 shares no bit with any node, so even the good ray finds
    // nothing.
    const struct {
        int32_t scope;
        float x, y;
        int32_t hit;
    } kRays[] = {
        {-1, -0.5f, -0.5f, 1},
        {-1, 0.5f, 0.5f, 0},
        {0, -0.5f, -0.5f, 0},
    };
    for (const auto& r : kRays)
        EXPECT_EQ(Int(kGroup, "pick", world_, {r.scope, r.x, r.y, 5.0f, 0.0f, 0.0f, -1.0f, ray}), r.hit)
            << r.x << "," << r.y << " scope " << r.scope;
    // The hit of the first ray stays: the disabled nearer triangle is passed.
    Int(kGroup, "pick", world_, {-1, -0.5f, -0.5f, 5.0f, 0.0f, 0.0f, -1.0f, ray});
    EXPECT_EQ(static_cast<M3gHandle>(Int(kRay, "getIntersected", ray)), HandleOf(triangle));
    // From z = 5 to the triangle at z = 0. A hit on the nearer triangle at z = 2 would give 3.
    EXPECT_NEAR(SWV_BitsFloat(Int(kRay, "getDistance", ray)), 5.0f, 1e-5);
    EXPECT_EQ(Int(kRay, "getSubmeshIndex", ray), 0);
    // The triangle is flat in z, so its normal has no other component. The sign is left open.
    EXPECT_NEAR(std::fabs(SWV_BitsFloat(Int(kRay, "getNormalZ", ray))), 1.0f, 1e-5);
    VmkitObject out = Floats({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Threw(Call(kRay, "getRay", ray, {out})), "");
    // The ray comes back as given, the origin first and then the direction.
    EXPECT_EQ(FloatValues(out), (std::vector<float>{-0.5f, -0.5f, 5, 0, 0, -1}));

    // Through the viewport of the world's camera: its lower left quarter.
    M3gHandle camera = 0;
    m3gWorld_getActiveCamera(HandleOf(world_), &camera);
    // Viewport coordinates run from 0 to 1 with y downwards, so (0.25, 0.75) is x = -1 + 0.5 =
    // -0.5 and y = 1 - 1.5 = -0.5, the same point as the first ray above.
    EXPECT_EQ(Int(kGroup, "pickThrough", world_, {-1, 0.25f, 0.75f, Peer(kCamera, camera), ray}), 1);
    // This is (0.5, 0.5) in the view, the ray that misses. A null intersection is accepted when
    // only the answer is wanted.
    EXPECT_EQ(Int(kGroup, "pickThrough", world_, {-1, 0.75f, 0.25f, Peer(kCamera, camera), kNull}), 0);
    // The camera is required, unlike the intersection. Texture coordinates exist for units 0 and
    // 1, hence the errors for 2 and -1.
    RunTable({
        {kGroup, "pickThrough", world_, {-1, 0.5f, 0.5f, kNull, ray}, "java/lang/NullPointerException"},
        {kRay, "getTextureS", ray, {2}, "java/lang/IndexOutOfBoundsException"},
        {kRay, "getTextureT", ray, {-1}, "java/lang/IndexOutOfBoundsException"},
        {kRay, "getTextureS", ray, {1}, ""},
        {kRay, "getRay", ray, {kNull}, "java/lang/NullPointerException"},
    });
}

TEST_F(M3gRender, RenderingNeedsAWorldATargetAndACamera)
{
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {kNull})), "java/lang/NullPointerException");
    // SetUp has already bound a target, so it is the new world's lack of an active camera that is
    // refused.
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {New(kWorld)})), "java/lang/IllegalStateException");
}

constexpr char kMorphingMesh[] = "javax/microedition/m3g/MorphingMesh";
constexpr char kSkinnedMesh[] = "javax/microedition/m3g/SkinnedMesh";

// The lower left triangle of the view, and the same moved right by half
// the view.
const std::vector<int8_t> kTriangle = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
// One unit further right, which is half the view or 4 columns. It reaches to x = 2, past the right
// edge, so part of it is cut off when drawn.
const std::vector<int8_t> kTriangleRight = {0, -1, 0, 2, -1, 0, 0, 1, 0};
// The triangle includes the pixels whose centres lie on its long edge, so each row is one pixel
// longer than the row above it.
const std::vector<std::string> kGridLeft = {
    "R0000000", "RR000000", "RRR00000", "RRRR0000", "RRRRR000", "RRRRRR00", "RRRRRRR0", "RRRRRRRR",
};
// The rows above with their first four columns empty and the overflow cut off at the right.
const std::vector<std::string> kGridRight = {
    "0000R000", "0000RR00", "0000RRR0", "0000RRRR", "0000RRRR", "0000RRRR", "0000RRRR", "0000RRRR",
};

// Checks how the arguments of a morphing mesh are validated, then draws it with three weights and
// compares the pictures.
TEST_F(M3gRender, MorphingMeshesBlendTowardsTheirTargetsAndKeepToTheirRanges)
{
    VmkitObject base = StripMesh(kTriangle, -1, 0, 0);
    // The target has blue vertices. The mesh must keep the base's red, so any blue in the picture
    // would mean that colours were taken from the target.
    VmkitObject target = VertexBufferOf(StripMesh(kTriangleRight, 0, 0, -1));
    // Targets are passed as an int array of handles and not as objects.
    VmkitObject targets = Ints({static_cast<int32_t>(HandleOf(target))});
    VmkitObject mesh = Peer(kMorphingMesh,
                            static_cast<M3gHandle>(Int(kMorphingMesh, "createSingle", nullptr,
                                                       {VertexBufferOf(base), targets, StripsOf(base), kNull})));
    // Handle 0 inside the target array counts as a null target. Create with no submesh at all is
    // refused. An empty weight array is too short for the one target, while a longer one is
    // accepted further down.
    RunTable({
        {kMorphingMesh,
         "createSingle",
         nullptr,
         {VertexBufferOf(base), kNull, StripsOf(base), kNull},
         "java/lang/NullPointerException"},
        {kMorphingMesh,
         "createSingle",
         nullptr,
         {VertexBufferOf(base), Ints({0}), StripsOf(base), kNull},
         "java/lang/NullPointerException"},
        {kMorphingMesh,
         "create",
         nullptr,
         {VertexBufferOf(base), targets, Ints({}), Ints({})},
         "java/lang/IllegalArgumentException"},
        {kMorphingMesh, "getMorphTarget", mesh, {1}, "java/lang/IndexOutOfBoundsException"},
        {kMorphingMesh, "getMorphTarget", mesh, {-1}, "java/lang/IndexOutOfBoundsException"},
        {kMorphingMesh, "getWeights", mesh, {kNull}, "java/lang/NullPointerException"},
        {kMorphingMesh, "setWeights", mesh, {kNull}, "java/lang/NullPointerException"},
        {kMorphingMesh, "setWeights", mesh, {Floats({})}, "java/lang/IllegalArgumentException"},
    });
    EXPECT_EQ(Int(kMorphingMesh, "getMorphTargetCount", mesh), 1);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kMorphingMesh, "getMorphTarget", mesh, {0})), HandleOf(target));
    // The calls of Mesh work on a morphing mesh as well.
    EXPECT_EQ(Int(kMesh, "getSubmeshCount", mesh), 1);
    Call(kGroup, "addChild", world_, {mesh});

    // Weight 0 draws the base, 1 the target (in the base's colours), 0.5
    // half-way; a longer array passes its first weight.
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    EXPECT_EQ(Grid(), kGridLeft);
    // The 7 belongs to no target. If it were used, the triangle would not land exactly on the
    // target's place.
    EXPECT_EQ(Threw(Call(kMorphingMesh, "setWeights", mesh, {Floats({1.0f, 7.0f})})), "");
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    EXPECT_EQ(Grid(), kGridRight);
    VmkitObject weights = Floats({9.0f, 9.0f});
    EXPECT_EQ(Threw(Call(kMorphingMesh, "getWeights", mesh, {weights})), "");
    // One weight is written, and the second entry keeps its 9.
    EXPECT_EQ(FloatValues(weights), (std::vector<float>{1.0f, 9.0f}));
    Call(kMorphingMesh, "setWeights", mesh, {Floats({0.5f})});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // Half of the 4 columns: the bottom row starts at column 2 and is cut off at the right edge.
    EXPECT_EQ(Grid()[7], "00RRRRRR");
}

// Follows a skinned mesh from its creation, through its bones and weights and the rest pose, to
// the picture it gives.
TEST_F(M3gRender, SkinnedMeshesFollowTheirBones)
{
    VmkitObject plain = StripMesh(kTriangle, -1, 0, 0);
    VmkitObject skeleton = New(kGroup);
    VmkitObject bone = New(kGroup);
    Call(kGroup, "addChild", skeleton, {bone});
    // Creation makes the mesh the skeleton's parent. Several rows below rely on this, and the same
    // skeleton cannot be used for a second mesh.
    VmkitObject mesh = Peer(kSkinnedMesh,
                            static_cast<M3gHandle>(Int(kSkinnedMesh, "createSingle", nullptr,
                                                       {VertexBufferOf(plain), StripsOf(plain), kNull, skeleton})));
    VmkitObject stranger = New(kGroup);
    VmkitObject other = New(kGroup);
    // All addTransform rows fail, so the mesh still has no bone weights when the accepted calls
    // follow. A bone must belong to the skeleton, its weight and its number of vertices must be
    // above 0, and the range must end within 65535: 65534 + 2 is one too many.
    RunTable({
        {kSkinnedMesh,
         "createSingle",
         nullptr,
         {VertexBufferOf(plain), StripsOf(plain), kNull, kNull},
         "java/lang/NullPointerException"},
        // The skeleton has a parent now: the mesh.
        {kSkinnedMesh,
         "createSingle",
         nullptr,
         {VertexBufferOf(plain), StripsOf(plain), kNull, skeleton},
         "java/lang/IllegalArgumentException"},
        {kSkinnedMesh,
         "createSingle",
         nullptr,
         {VertexBufferOf(plain), StripsOf(plain), kNull, New(kWorld)},
         "java/lang/IllegalArgumentException"},
        {kSkinnedMesh, "addTransform", mesh, {kNull, 1, 0, 3}, "java/lang/NullPointerException"},
        {kSkinnedMesh, "addTransform", mesh, {stranger, 1, 0, 3}, "java/lang/IllegalArgumentException"},
        {kSkinnedMesh, "addTransform", mesh, {bone, 0, 0, 3}, "java/lang/IllegalArgumentException"},
        {kSkinnedMesh, "addTransform", mesh, {bone, 1, 0, 0}, "java/lang/IllegalArgumentException"},
        {kSkinnedMesh, "addTransform", mesh, {bone, 1, -1, 3}, "java/lang/IndexOutOfBoundsException"},
        {kSkinnedMesh, "addTransform", mesh, {bone, 1, 65534, 2}, "java/lang/IndexOutOfBoundsException"},
        {kSkinnedMesh, "getBoneVertices", mesh, {stranger, kNull, kNull}, "java/lang/IllegalArgumentException"},
        {kSkinnedMesh, "getBoneTransform", mesh, {bone, kNull}, "java/lang/NullPointerException"},
        {kGroup, "addChild", other, {skeleton}, "java/lang/IllegalArgumentException"},
    });
    EXPECT_EQ(static_cast<M3gHandle>(Int(kSkinnedMesh, "getSkeleton", mesh)), HandleOf(skeleton));
    // The link is an ordinary parent link and can be read with getParent from the other side.
    EXPECT_EQ(static_cast<M3gHandle>(Int(kNode, "getParent", skeleton)), HandleOf(mesh));

    // Vertices 0-2 follow the bone (weight 1), 1-2 the skeleton too (weight
    // 3): the bone's shares are 1, 1/4, 1/4.
    ASSERT_EQ(Threw(Call(kSkinnedMesh, "addTransform", mesh, {bone, 1, 0, 3})), "");
    // Weights are shared out per vertex. Vertex 0 has the bone alone, 1 / 1; vertices 1 and 2 have
    // 1 / (1 + 3) from the bone, and the skeleton has the other three quarters.
    ASSERT_EQ(Threw(Call(kSkinnedMesh, "addTransform", mesh, {skeleton, 3, 1, 2})), "");
    // Without arrays the call just answers how many vertices follow the bone.
    EXPECT_EQ(Int(kSkinnedMesh, "getBoneVertices", mesh, {bone, kNull, kNull}), 3);
    VmkitObject indices = Ints({9, 9, 9, 9});
    VmkitObject shares = Floats({9, 9, 9, 9});
    EXPECT_EQ(Int(kSkinnedMesh, "getBoneVertices", mesh, {bone, indices, shares}), 3);
    const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(indices));
    // Three entries are written and the fourth is left alone, in both arrays.
    EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{0, 1, 2, 9}));
    EXPECT_EQ(FloatValues(shares), (std::vector<float>{1.0f, 0.25f, 0.25f, 9.0f}));
    // Arrays too short for the three vertices are an error here, while getReferences accepts them
    // and answers the count.
    EXPECT_EQ(Threw(Call(kSkinnedMesh, "getBoneVertices", mesh, {bone, Ints({0, 0}), Floats({0, 0})})),
              "java/lang/IllegalArgumentException");

    // The rest pose is where the bone stood when it was added: the bone at
    // (1, 0, 0) then gives the mesh-to-bone transform a translation of -1.
    VmkitObject movedBone = New(kGroup);
    // Its parent and the skeleton stand at their origins, so the translation of 1 is the whole
    // distance from the mesh.
    Call(kGroup, "addChild", bone, {movedBone});
    Call(kTransformable, "setTranslation", movedBone, {1.0f, 0.0f, 0.0f});
    VmkitObject rest = New(kTransform);
    EXPECT_EQ(Threw(Call(kSkinnedMesh, "getBoneTransform", mesh, {movedBone, rest})), "");
    VmkitObject matrix = Floats(std::vector<float>(16, 0));
    Call(kTransform, "get", rest, {matrix});
    // Element 3 is the translation in x. Going from the mesh to the bone undoes the bone's own
    // shift of +1.
    EXPECT_EQ(FloatValues(matrix)[3], -1.0f);

    // Drawn: a mesh whose vertices all follow its skeleton moves with it,
    // though the mesh itself stays.
    VmkitObject single = Peer(
        kSkinnedMesh, static_cast<M3gHandle>(Int(kSkinnedMesh, "createSingle", nullptr,
                                                 {VertexBufferOf(plain), StripsOf(plain), kNull, New(kGroup)})));
    // The skeleton was made inside the create call and no peer of it was kept, so its handle is
    // fetched from the mesh.
    M3gHandle singleSkeleton = 0;
    m3gSkinnedMesh_getSkeleton(HandleOf(single), &singleSkeleton);
    VmkitObject singleBone = Peer(kGroup, singleSkeleton);
    // The root of the skeleton may serve as a bone itself. As the only influence its share is 1,
    // whatever the weight. It is attached at the origin, which becomes its rest pose.
    ASSERT_EQ(Threw(Call(kSkinnedMesh, "addTransform", single, {singleBone, 2, 0, 3})), "");
    Call(kGroup, "addChild", world_, {single});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    // With the bone at its rest pose, the vertices stay where the buffer has them.
    EXPECT_EQ(Grid(), kGridLeft);
    // The bone is now 1 unit from its rest pose, so the vertices follow it by 4 columns.
    Call(kTransformable, "setTranslation", singleBone, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    EXPECT_EQ(Grid(), kGridRight);
}

// Checks what a duplicate copies and what it shares: nodes are copied with the tree below them,
// vertex buffers of a mesh are shared, and references inside the tree point to the copies.
TEST_F(M3gRender, DuplicatesCopyNodesWithTheirDescendantsAndShareTheRest)
{
    VmkitObject mesh = StripMesh(kTriangle, -1, 0, 0);
    // The ID is copied too, and serves to find the mesh again in the duplicated tree.
    Call(kObject3D, "setUserID", mesh, {5});
    VmkitObject group = New(kGroup);
    Call(kGroup, "addChild", group, {mesh});
    Call(kGroup, "addChild", world_, {group});

    VmkitObject copy = Peer(kWorld, static_cast<M3gHandle>(Int(kObject3D, "duplicate", world_)));
    ASSERT_NE(HandleOf(copy), 0u);
    EXPECT_NE(HandleOf(copy), HandleOf(world_));
    const M3gHandle meshCopy = static_cast<M3gHandle>(Int(kObject3D, "find", copy, {5}));
    EXPECT_NE(meshCopy, 0u);
    // A different handle shows that the mesh two levels down was copied and not just linked into
    // the new tree.
    EXPECT_NE(meshCopy, HandleOf(mesh));
    // Both meshes use the same vertex buffer, so a change to it would show in both.
    EXPECT_EQ(HandleOf(VertexBufferOf(Peer(kMesh, meshCopy))), HandleOf(VertexBufferOf(mesh)));
    // The copy's active camera is the copy of the camera, in the copy.
    M3gHandle camera = 0, cameraCopy = 0, parent = 0;
    m3gWorld_getActiveCamera(HandleOf(world_), &camera);
    m3gWorld_getActiveCamera(HandleOf(copy), &cameraCopy);
    m3gNode_getParent(cameraCopy, &parent);
    // If the copy still named the old camera, it would look through a camera that belongs to
    // another world.
    EXPECT_NE(cameraCopy, camera);
    EXPECT_EQ(parent, HandleOf(copy));
    // The copy is a root of its own.
    EXPECT_EQ(Int(kNode, "getParent", copy), 0);

    // The copy renders as the original; moving the original's mesh leaves
    // the copy's where it was.
    Call(kTransformable, "setTranslation", mesh, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {copy})), "");
    // The copy's mesh has its own transform, so it stays at the left while the original moves.
    EXPECT_EQ(Grid(), kGridLeft);
    EXPECT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d_, {world_})), "");
    EXPECT_EQ(Grid(), kGridRight);

    // Data objects get data of their own.
    VmkitObject array = Positions({1, 2, 3});
    VmkitObject arrayCopy = Peer(kVertexArray, static_cast<M3gHandle>(Int(kObject3D, "duplicate", array)));
    // Written to the copy only; the original is then read back and must still hold 1, 2, 3.
    Call(kVertexArray, "setBytes", arrayCopy, {0, 1, Bytes({7, 7, 7})});
    VmkitObject values = Bytes({0, 0, 0});
    Call(kVertexArray, "getBytes", array, {0, 1, values});
    EXPECT_EQ(std::vector<int8_t>(static_cast<const int8_t*>(mxNativeMethod_getArrayData(values)),
                                  static_cast<const int8_t*>(mxNativeMethod_getArrayData(values)) + 3),
              (std::vector<int8_t>{1, 2, 3}));

    // A skinned mesh's copy has a skeleton of its own, with the bones.
    VmkitObject skeleton = New(kGroup);
    // Built from the buffers of the first mesh; only the skeleton is new, as a skeleton can have
    // one parent.
    VmkitObject skinned = Peer(
        kSkinnedMesh, static_cast<M3gHandle>(Int(kSkinnedMesh, "createSingle", nullptr,
                                                 {VertexBufferOf(mesh), StripsOf(mesh), kNull, skeleton})));
    Call(kSkinnedMesh, "addTransform", skinned, {skeleton, 1, 0, 3});
    VmkitObject skinnedCopy = Peer(kSkinnedMesh, static_cast<M3gHandle>(Int(kObject3D, "duplicate", skinned)));
    VmkitObject skeletonCopy = Peer(kGroup, static_cast<M3gHandle>(Int(kSkinnedMesh, "getSkeleton", skinnedCopy)));
    EXPECT_NE(HandleOf(skeletonCopy), HandleOf(skeleton));
    // The copied skeleton is asked for its vertices in the copied mesh. The answer 3 shows that
    // the weights were carried over and now refer to the new bone; a bone from outside the mesh's
    // skeleton would throw.
    EXPECT_EQ(Int(kSkinnedMesh, "getBoneVertices", skinnedCopy, {skeletonCopy, kNull, kNull}), 3);

    // What is not an Object3D has no duplicate; null is no object.
    RunTable({
        {kObject3D,
         "duplicate",
         Peer(kObject3D, static_cast<M3gHandle>(Int(kTransform, "create", nullptr))),
         {},
         "java/lang/IllegalArgumentException"},
        {kObject3D, "duplicate", Peer(kObject3D, 0), {}, "java/lang/NullPointerException"},
    });
}

}  // namespace
}  // namespace m3g_test
