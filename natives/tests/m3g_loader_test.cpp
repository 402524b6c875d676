// The Loader's natives over the engine stand-in: files of the M3G writer,
// plain and compressed, loaded in pieces and rendered; hand-made damaged
// files refused with their error and nothing left behind.
#include "m3g_engine_fixture.h"
#include "m3g_writer.h"

#include "mx_native_method.h"
#include "raster.h"
#include "zv_graphics.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace m3g_test {
namespace {

using m3g_writer::Bytes;
using m3g_writer::M3gFile;

// Gives null the object type, for use inside braced argument lists.
constexpr VmkitObject kNull = nullptr;

// A world of a parallel camera and a red triangle over the lower left half
// of the view, on a blue background.
M3gFile TriangleWorld()
{
    // The string is the file's authoring text, which the loading test reads back through
    // getAuthoring.
    M3gFile file("triangle");
    // Each call appends one object and returns the index by which later objects refer to it. Parts
    // therefore come before whatever uses them: arrays, then buffer, then mesh, with the world
    // last. Changing the number of objects changes the counts and indices that the loading test
    // expects.
    const uint32_t positions = file.VertexArray(1, 3, {-1, -1, 0, 1, -1, 0, -1, 1, 0});
    // The components are signed bytes, and -1 has the bits 0xFF, so each vertex has red 255 and no
    // green or blue.
    const uint32_t colours = file.VertexArray(1, 3, {-1, 0, 0, -1, 0, 0, -1, 0, 0});
    const uint32_t buffer = file.VertexBuffer(positions, 1.0f, nullptr, colours);
    const uint32_t strips = file.Strips(0, {3});
    const uint32_t mesh = file.Mesh(buffer, strips, file.Appearance());
    const float cameraAt[3] = {0, 0, 5};
    // A view height of 2 at aspect 1 spans -1 to 1 both ways, so the triangle's corners fall on
    // three corners of the view. From z = 5 the triangle is 5 units away, between the near plane
    // at 0.1 and the far plane at 10.
    const uint32_t camera = file.ParallelCamera(2.0f, 1.0f, 0.1f, 10.0f, cameraAt);
    // The background colour is RGBA: blue 255 and alpha 255, which shows up as 0x001F in the
    // rendered pixels.
    file.World({camera, mesh}, camera, file.Background(0x0000FFFF));
    return file;
}

// Holds the loader that Feed and Load work on. A test that needs a clean start replaces loader_
// with a new peer, since fed bytes and loaded objects stay with the loader.
class M3gLoader : public M3gEngine {
protected:
    void SetUp() override
    {
        M3gEngine::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the natives would be called on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
    }

    VmkitCallResult Feed(const Bytes& bytes, int32_t offset, int32_t length)
    {
        return Call(kLoader, "feed", loader_,
                    {ByteArray(bytes.data(), static_cast<int32_t>(bytes.size())), offset, length});
    }

    // Feeds the file in one piece, which must always be accepted, then parses with 1, meaning that
    // no more data follows. Damage in the file therefore has to show in the returned parse result
    // and not in the feed.
    VmkitCallResult Load(const Bytes& bytes)
    {
        EXPECT_EQ(Threw(Feed(bytes, 0, static_cast<int32_t>(bytes.size()))), "");
        return Call(kLoader, "parse", loader_, {1});
    }

    VmkitObject loader_ = nullptr;
};

TEST_F(M3gLoader, AWrittenWorldLoadsInPiecesAndRenders)
{
    for (bool compressed : {false, true}) {
        // A new loader for each pass, so that the compressed file does not follow on from the
        // plain one.
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
        const Bytes file = TriangleWorld().Write(compressed);
        const int32_t half = static_cast<int32_t>(file.size() / 2);
        // Half a file is no error yet: nothing is loaded.
        EXPECT_EQ(Int(kLoader, "feed", loader_, {ByteArray(file.data(), half), 0, half}), half);
        // With 0, more data may still come, so an incomplete file yields a count of 0 and no
        // exception. The same state parsed with 1 would be a truncated file.
        EXPECT_EQ(Int(kLoader, "parse", loader_, {0}), 0);
        EXPECT_EQ(Int(kLoader, "isDone", loader_), 0);
        const int32_t rest = static_cast<int32_t>(file.size()) - half;
        // The first call fed an array that ended at the half. This one passes the whole file and
        // starts at the offset, so both ways of feeding a piece are covered. feed returns the
        // number of bytes it took.
        EXPECT_EQ(
            Int(kLoader, "feed", loader_, {ByteArray(file.data(), static_cast<int32_t>(file.size())), half, rest}),
            rest);
        // The header, 9 objects.
        ASSERT_EQ(Int(kLoader, "parse", loader_, {1}), 10) << compressed;
        EXPECT_EQ(Int(kLoader, "isDone", loader_), 1);
        EXPECT_EQ(Int(kLoader, "getFileSize", loader_), static_cast<int32_t>(file.size()));
        // getObject counts from 0 and slot 0 is the header, which has no engine object and so
        // gives 0. The world, written last, is in slot 9.
        EXPECT_EQ(Int(kLoader, "getObject", loader_, {0}), 0);
        const M3gHandle world = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {9}));
        EXPECT_EQ(Int(kEngine, "getPeerClass", nullptr, {static_cast<int32_t>(world)}), M3G_KIND_WORLD);
        // Filled with dots so that bytes the native leaves unwritten would show in the comparison.
        // Its length matches the eight letters of the authoring text.
        VmkitObject text = ByteArray("........", 8);
        EXPECT_EQ(Int(kLoader, "getAuthoring", loader_, {text}), 8);
        EXPECT_EQ(std::string(static_cast<const char*>(mxNativeMethod_getArrayData(text)), 8), "triangle");
        EXPECT_EQ(Int(kLoader, "imageFormat", loader_, {kNull}), M3G_RGBA);

        // Rendered into an lcdui Graphics of 8 x 8 pixels.
        std::vector<uint16_t> pixels(64, 0x1111);
        RasterSurface surface{pixels.data(), 8, 8, 0, 1, nullptr};
        ZvGraphics context{};
        context.surface = &surface;
        VmkitClass klass = vmkitLoadClass(kGraphics);
        VmkitObject graphics = vmkitNewObject(klass);
        // The Graphics object finds its native context through an int field, so the context's
        // address must fit in 32 bits. The context, the surface and the pixels are locals here and
        // have to outlive the rendering below.
        mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), graphics,
                                   static_cast<int32_t>(reinterpret_cast<uintptr_t>(&context)));
        VmkitObject g3d = Peer(kGraphics3D, static_cast<M3gHandle>(Int(kGraphics3D, "getInstance", nullptr)));
        // The target has to be bound before renderWorld, and a failure here ends the test because
        // the grid would mean nothing.
        ASSERT_EQ(Threw(Call(kGraphics3D, "bindGraphics", g3d, {graphics, 0, 0, 8, 8})), "");
        ASSERT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d, {Peer(kObject3D, world)})), "");
        // The pixels start as 0x1111, which is neither the red nor the blue looked for, so a pixel
        // that rendering misses becomes a question mark.
        std::string grid;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x)
                grid += pixels[y * 8 + x] == 0xF800 ? 'R' : pixels[y * 8 + x] == 0x001F ? 'B' : '?';
            grid += '\n';
        }
        // Row y has y + 1 red pixels. The centres of the pixels on the diagonal lie exactly on the
        // triangle's slanted edge, and the expected picture counts them as covered.
        EXPECT_EQ(grid, "RBBBBBBB\nRRBBBBBB\nRRRBBBBB\nRRRRBBBB\nRRRRRBBB\nRRRRRRBB\nRRRRRRRB\nRRRRRRRR\n")
            << compressed;
    }
}

// A file of the identifier, the header section and a section of objects.
Bytes HandMade(const Bytes& objects, bool compress = false, uint32_t declaredSize = 0)
{
    // The same writer makes both headers below, because the authoring text is part of the header
    // and affects its length.
    M3gFile writer("x");
    const Bytes body = M3gFile::Section(objects, compress);
    // The header has to state the size of a file that includes the header itself. Its size is
    // therefore measured first with a placeholder of 0, which works because the size field has a
    // fixed width.
    const size_t headerSection = M3gFile::Section(writer.Header(0), false).size();
    // The 12 is the length of the identifier.
    const uint32_t total = static_cast<uint32_t>(12 + headerSection + body.size());
    Bytes file = M3gFile::Identifier();
    // A declaredSize of 0 means the true total. Any other value is written as it is, which is how
    // the tests make a header that disagrees with its file.
    const Bytes header = M3gFile::Section(writer.Header(declaredSize ? declaredSize : total), false);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Takes the bytes by value, so the caller's good file stays intact for the next case. The index
// must lie inside the bytes.
Bytes WithByte(Bytes bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

TEST_F(M3gLoader, DamagedFilesAreRefusedWithTheirErrorAndLeaveNothing)
{
    const Bytes good = TriangleWorld().Write(false);
    // Bare object bytes without a section around them, ready for HandMade to wrap again, either
    // plain or compressed.
    const Bytes goodObjects = [] {
        M3gFile file;
        file.Background(0xFFFFFFFF);
        Bytes bytes = file.Write(false);
        // The objects of the second section: after the identifier, the
        // header section and the second section's 9 leading bytes, up to
        // its checksum.
        const size_t headerSection = 12 + M3gFile::Section(file.Header(0), false).size();
        return Bytes(bytes.begin() + static_cast<long>(headerSection) + 9, bytes.end() - 4);
    }();
    // A compressed section claiming one byte more than it inflates to.
    Bytes lying = HandMade(goodObjects, true);
    {
        // The header must use the same authoring text as HandMade, or this offset would miss the
        // start of the object section.
        const size_t at = 12 + M3gFile::Section(M3gFile("x").Header(0), false).size();
        // The inflated length is a little-endian word at offset 5 of the section, after the
        // compression byte and the four-byte section length. Only its low byte is replaced, so the
        // size plus one must stay below 256.
        lying[at + 5] = static_cast<uint8_t>(goodObjects.size() + 1);
        // The checksum covers the section up to its own last four bytes. It has to be computed
        // again after the edit, or the file would be refused with -1201 for the checksum before
        // its false length came to matter.
        const uint32_t adler = static_cast<uint32_t>(
            adler32(1, lying.data() + at, static_cast<uInt>(lying.size() - at - 4)));
        for (int i = 0; i < 4; ++i)
            lying[lying.size() - 4 + i] = static_cast<uint8_t>(adler >> (8 * i));
    }
    Bytes versionTwo = M3gFile::Identifier();
    {
        M3gFile writer("x");
        Bytes header = writer.Header(0);
        // An object opens with a type byte and a four-byte length, so the header's own fields
        // start at byte 5: two version bytes, then the external reference flag at byte 7. The edit
        // comes before Section is called, so the checksum matches. The header declares a size of
        // 0, yet the expected code is -1103 and not one of the size errors.
        header[5] = 2;  // version 2.0
        const Bytes section = M3gFile::Section(header, false);
        versionTwo.insert(versionTwo.end(), section.begin(), section.end());
    }
    Bytes external = M3gFile::Identifier();
    {
        Bytes header = M3gFile("x").Header(0);
        header[7] = 1;  // has external references
        const Bytes section = M3gFile::Section(header, false);
        external.insert(external.end(), section.begin(), section.end());
    }
    // The codes tell the kinds of damage apart: -1200 for data that ends too early, -1201 for a
    // checksum, -1202 for a failed inflate, -1203 for data beyond the declared size, and -1103 for
    // content the loader does not accept. A declared size of 9999 leaves the file short, hence
    // -1200, while 40 is less than the file holds, hence -1203.
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
    } kCases[] = {
        {"not an M3G file", WithByte(good, 1, 'X'), -1103},
        {"a bad checksum", WithByte(good, good.size() - 1, good.back() ^ 1), -1201},
        {"a truncated file", Bytes(good.begin(), good.end() - 10), -1200},
        {"only the identifier", M3gFile::Identifier(), -1200},
        {"a size that disagrees with the header", HandMade(goodObjects, false, 9999), -1200},
        {"a longer file than its header says", HandMade(goodObjects, false, 40), -1203},
        {"a section that does not inflate to its length", lying, -1202},
        {"version 2", versionTwo, -1103},
        {"external references", external, -1103},
        {"an external reference object", HandMade(M3gFile::Object(255, {'a', 0})), -1103},
        {"a fog of no mode", HandMade(M3gFile::Object(7, Bytes(20, 0))), -1103},
        {"a type the format does not have", HandMade(M3gFile::Object(30, Bytes(12, 0))), -1103},
        {"a reference to a later object", HandMade([] {
             M3gFile file;
             const float at[3] = {0, 0, 0};
             // The world is object 2, since the header is 1, and it names object 3 as its camera.
             // That camera exists but is written afterwards, and a reference may only point back
             // to an object already read.
             file.World({}, 3, 0);
             file.ParallelCamera(1, 1, 1, 2, at);
             Bytes all = file.Write(false);
             const size_t headerSection = 12 + M3gFile::Section(file.Header(0), false).size();
             return Bytes(all.begin() + static_cast<long>(headerSection) + 9, all.end() - 4);
         }()),
         -1103},
        {"an object longer than its section", HandMade(Bytes{4, 200, 0, 0, 0, 1, 2}), -1103},
    };
    for (const auto& c : kCases) {
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
        // Counted after the new loader exists, so the loader is part of the baseline and only what
        // the refused file left behind would show as a difference.
        const int32_t before = m3gEngine_liveObjects();
        VmkitCallResult result = Load(c.file);
        EXPECT_EQ(Threw(result), "java/io/IOException") << c.name;
        // Read straight after the load, before another native call could change the engine's error
        // code.
        EXPECT_EQ(m3gEngine_getErrorCode(), c.code) << c.name;
        EXPECT_EQ(m3gEngine_liveObjects(), before) << c.name;
        EXPECT_EQ(Int(kLoader, "getObjectCount", loader_), 0) << c.name;
    }
}

using m3g_writer::Fields;

// Every object type of the format that the triangle world lacks, with
// their references and a group carrying an animation track and user
// parameters. Indices in file order (1 is the header).
enum Loaded : uint32_t {
    // The values serve as the references written into the file, so the order here must match the
    // order of the calls in EveryType. A new entry needs its call in the same place. kLoadedCount
    // is one past the last index: 21 objects numbered 2 to 22 make it 23.
    kImage = 2,
    kTexture,
    kCompositing,
    kFog,
    kPolygon,
    kMaterial,
    kAppearance,
    kSequence,
    kController,
    kTrack,
    kLight,
    kSprite,
    kGroup,
    kPositions,
    kBuffer,
    kStrips,
    kTargetPositions,
    kTarget,
    kMorphing,
    kSkeleton,
    kSkinned,
    kLoadedCount
};

// A nonzero lastType appends one more object of that type as object 23. It can refer to all the
// others by their names, and everything before it has been read by the time the loader reaches it.
M3gFile EveryType(const Fields& lastObject = {}, uint8_t lastType = 0)
{
    M3gFile file;
    file.Image2D(M3G_RGB, 2, 1, {255, 0, 0, 0, 0, 255});
    file.Texture2D(kImage, 0x010203, 228, 240, 240, 208, 209);
    file.Raw(6, Fields().Object3D().U8(1).U8(0).U8(1).U8(1).U8(64).U8(0).F32(0).F32(0).bytes);
    file.Raw(7, Fields().Object3D().U8(0).U8(0).U8(0).U8(81).F32(1).F32(9).bytes);
    file.Raw(8, Fields().Object3D().U8(161).U8(164).U8(169).U8(0).U8(0).U8(1).bytes);
    file.Raw(13, Fields()
                     .Object3D()
                     .U8(1)
                     .U8(1)
                     .U8(1)
                     .U32(0xFF020202)
                     .U8(3)
                     .U8(3)
                     .U8(3)
                     .U8(4)
                     .U8(4)
                     .U8(4)
                     .F32(10)
                     .U8(1)
                     .bytes);
    // The layer, 2, comes first, then one reference each for compositing, fog, polygon and
    // material in that order, then a texture count of 1 and the texture itself.
    file.Raw(3, Fields()
                    .Object3D()
                    .U8(2)
                    .U32(kCompositing)
                    .U32(kFog)
                    .U32(kPolygon)
                    .U32(kMaterial)
                    .U32(1)
                    .U32(kTexture)
                    .bytes);
    // Two keyframes, at times 0 and 100, hold the translations (0,0,0) and (2,0,0). The loading
    // test animates at time 50 and expects x to be 1.
    file.KeyframeSequence(M3G_INTERPOLATION_LINEAR, M3G_REPEAT_CONSTANT, 100, 3, {0, 100}, {0, 0, 0, 2, 0, 0});
    file.AnimationController();
    file.AnimationTrack(kSequence, kController, M3G_PROPERTY_TRANSLATION);
    file.Raw(12, Fields()
                     .Object3D()
                     .NodeRest()
                     .F32(1)
                     .F32(0)
                     .F32(0)
                     .U8(255)
                     .U8(255)
                     .U8(255)
                     .U8(130)
                     .F32(2)
                     .F32(45)
                     .F32(0)
                     .bytes);
    file.Raw(18,
             Fields().Object3D().NodeRest().U32(kImage).U32(kAppearance).U8(1).U32(0).U32(0).U32(2).U32(1).bytes);
    // The base part carries user id 7, one animation track and two user parameters: id 1 with
    // three bytes and id 2 with none. The light and the sprite follow as children.
    file.Raw(9, Fields()
                    .Object3D(7, {kTrack}, {{1, {'a', 'b', 'c'}}, {2, {}}})
                    .NodeRest()
                    .U32(2)
                    .U32(kLight)
                    .U32(kSprite)
                    .bytes);
    file.VertexArray(1, 3, {-1, -1, 0, 1, -1, 0, -1, 1, 0});
    file.VertexBuffer(kPositions, 1.0f, nullptr, 0);
    file.Strips(0, {3});
    file.VertexArray(1, 3, {0, -1, 0, 2, -1, 0, 0, 1, 0});
    file.VertexBuffer(kTargetPositions, 1.0f, nullptr, 0);
    file.Raw(15, Fields()
                     .Object3D()
                     .NodeRest()
                     .U32(kBuffer)
                     .U32(1)
                     .U32(kStrips)
                     .U32(kAppearance)
                     .U32(1)
                     .U32(kTarget)
                     .F32(0.5f)
                     .bytes);
    // An empty group that serves as the skeleton. It must not be a child of anything yet, because
    // the skinned mesh below becomes its parent.
    file.Group({});
    // The one bone is the skeleton's root itself. It covers three vertices from vertex 0 with
    // weight 1, and the total of 3 is read back in the loading test.
    file.Raw(16, Fields()
                     .Object3D()
                     .NodeRest()
                     .U32(kBuffer)
                     .U32(1)
                     .U32(kStrips)
                     .U32(0)
                     .U32(kSkeleton)
                     .U32(1)
                     .U32(kSkeleton)
                     .U32(0)
                     .U32(3)
                     .U32(1)
                     .bytes);
    if (lastType)
        file.Raw(lastType, lastObject.bytes);
    return file;
}

TEST_F(M3gLoader, EveryObjectTypeLoadsWithItsReferencesTracksAndUserParameters)
{
    ASSERT_EQ(Threw(Load(EveryType().Write(true))), "");
    // The header counts as an object here: 21 objects and the header make 22, one less than
    // kLoadedCount.
    ASSERT_EQ(Int(kLoader, "getObjectCount", loader_), kLoadedCount - 1);
    std::vector<M3gHandle> objects(kLoadedCount, 0);
    // File indices start at 1 while getObject starts at 0, hence i - 1.
    for (uint32_t i = kImage; i < kLoadedCount; ++i)
        objects[i] = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {static_cast<int32_t>(i - 1)}));
    // The kinds are the file format's type numbers, in the order of the enum. The entries for fog,
    // material and appearance, for instance, equal the numbers given to Raw: 7, 13 and 3.
    const int32_t kinds[] = {10, 17, 6, 7, 8, 13, 3, 19, 1, 2, 12, 18, 9, 20, 21, 11, 20, 21, 15, 9, 16};
    for (uint32_t i = kImage; i < kLoadedCount; ++i)
        EXPECT_EQ(Int(kEngine, "getPeerClass", nullptr, {static_cast<int32_t>(objects[i])}), kinds[i - kImage])
            << i;

    EXPECT_EQ(Colour(objects[kImage]), (std::vector<uint16_t>{0xF800, 0x001F}));
    // Comparing handles shows that a reference leads to the very object loaded under that index
    // and not to a copy. The texture and the sprite both have to give the same image handle.
    M3gHandle part = 0;
    m3gAppearance_getTexture(objects[kAppearance], 0, &part);
    EXPECT_EQ(part, objects[kTexture]);
    m3gAppearance_getFog(objects[kAppearance], &part);
    EXPECT_EQ(part, objects[kFog]);
    m3gTexture2D_getImage(objects[kTexture], &part);
    EXPECT_EQ(part, objects[kImage]);
    int32_t value = 0;
    m3gAppearance_getLayer(objects[kAppearance], &value);
    EXPECT_EQ(value, 2);
    m3gMaterial_getColor(objects[kMaterial], 2048, &value);
    // The word is written low byte first, as 02 02 02 FF, which is red, green, blue and alpha in
    // the file. It comes back as an ARGB value with alpha on top.
    EXPECT_EQ(static_cast<uint32_t>(value), 0xFF020202u);
    m3gLight_getMode(objects[kLight], &value);
    EXPECT_EQ(value, 130);
    m3gSprite3D_getImage(objects[kSprite], &part);
    EXPECT_EQ(part, objects[kImage]);
    m3gSprite3D_getCropWidth(objects[kSprite], &value);
    EXPECT_EQ(value, 2);
    m3gNode_getParent(objects[kLight], &part);
    EXPECT_EQ(part, objects[kGroup]);
    float weight = 0;
    m3gMorphingMesh_getWeights(objects[kMorphing], &weight, 1);
    // 0.5 has an exact float representation, so an exact comparison holds.
    EXPECT_EQ(weight, 0.5f);
    int32_t total = 0;
    // No arrays and a capacity of 0: the call is only asked for the total number of vertices that
    // the bone affects.
    m3gSkinnedMesh_getBoneVertices(objects[kSkinned], objects[kSkeleton], nullptr, nullptr, 0, &total);
    EXPECT_EQ(total, 3);

    // The group's user id, its track animating its translation, and its
    // user parameters until the runtime takes them.
    VmkitObject group = Peer(kObject3D, objects[kGroup]);
    EXPECT_EQ(Int(kObject3D, "getUserID", group), 7);
    EXPECT_EQ(Int(kObject3D, "getAnimationTrackCount", group), 1);
    int32_t validity = 0;
    // Time 50 is halfway between the keyframes at 0 and 100, so linear interpolation gives 0 + (2
    // - 0) x 0.5 = 1 for x.
    ASSERT_EQ(m3gObject3D_animate(objects[kGroup], 50, &validity), 1);
    float translation[3] = {};
    m3gNode_getTranslation(objects[kGroup], translation);
    EXPECT_NEAR(translation[0], 1.0f, 1e-5);
    EXPECT_EQ(Int(kObject3D, "getUserParameterID", group, {0}), 1);
    EXPECT_EQ(Int(kObject3D, "getUserParameterID", group, {1}), 2);
    // One byte shorter than the first parameter's value. The call still returns the full length,
    // 3, but copies only the two bytes that fit.
    VmkitObject bytes = ByteArray("..", 2);
    EXPECT_EQ(Int(kObject3D, "getUserParameterValue", group, {0, bytes}), 3);
    EXPECT_EQ(std::string(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)), 2), "ab");
    // A parameter with an empty value gives 0, while an index past the last one gives -1, so the
    // caller can tell empty from absent. After the release below, index 0 gives -1 as well.
    EXPECT_EQ(Int(kObject3D, "getUserParameterValue", group, {1, bytes}), 0);
    EXPECT_EQ(Int(kObject3D, "getUserParameterValue", group, {2, bytes}), -1);
    EXPECT_EQ(Threw(Call(kObject3D, "releaseUserParameters", group)), "");
    EXPECT_EQ(Int(kObject3D, "getUserParameterValue", group, {0, bytes}), -1);
    EXPECT_EQ(Int(kObject3D, "getUserParameterValue", Peer(kObject3D, objects[kImage]), {0, kNull}), -1);
}

// A Texture2D object byte for byte as the file format lays it out, written
// here from the format's description rather than by the writer: Object3D,
// then Transformable (here with both of its transforms), then the
// texture's own fields.
TEST_F(M3gLoader, ATextureLoadsPastTheTransformStoredBeforeItsImage)
{
    // Each transform follows its own flag byte: 40 bytes for the component form and 64 for the
    // matrix. The image reference therefore starts at byte 12 + 41 + 65 = 118, and a loader that
    // misjudged either part would read the reference out of the transform data.
    const Bytes
        texture =
            {
                0x05, 0x00, 0x00, 0x00,  // Object3D: user id 5
                0x00, 0x00, 0x00, 0x00,  // no animation tracks
                0x00, 0x00, 0x00, 0x00,  // no user parameters
                0x01,                    // Transformable: a component transform
                0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  // translation 1 2 3
                0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F,  // scale 1 1 1
                0x00, 0x00, 0xB4, 0x42,                                                  // orientation 90 degrees
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // about z
                0x01,                                                                    // a general transform:
                0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00,  // identity
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x00, 0x00,  // Texture2D: the image, object 2
                0x10, 0x20, 0x30,                                            // blend colour
                0xE2,                                                        // blending FUNC_DECAL (226)
                0xF0, 0xF1,  // wrapping S clamp (240), T repeat (241)
                0xD2, 0xD1,  // level filter nearest (210), image filter linear (209)
            };
    M3gFile file;
    // The image has to be the first object added, because the bytes above refer to it as object 2.
    file.Image2D(M3G_RGB, 1, 1, {255, 255, 255});
    file.Raw(17, texture);
    ASSERT_EQ(Threw(Load(file.Write(false))), "");
    // The header, the image, the texture.
    ASSERT_EQ(Int(kLoader, "getObjectCount", loader_), 3);
    const auto image = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {1}));
    const auto loaded = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {2}));
    M3gHandle part = 0;
    m3gTexture2D_getImage(loaded, &part);
    EXPECT_EQ(part, image);
    // Six slots in the order of the texture's fields in the file, starting at 0, so a getter that
    // stored nothing would differ from each expected value.
    int32_t values[6] = {};
    m3gTexture2D_getBlendColor(loaded, &values[0]);
    m3gTexture2D_getBlending(loaded, &values[1]);
    m3gTexture2D_getWrappingS(loaded, &values[2]);
    m3gTexture2D_getWrappingT(loaded, &values[3]);
    m3gTexture2D_getLevelFilter(loaded, &values[4]);
    m3gTexture2D_getImageFilter(loaded, &values[5]);
    EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{0x102030, 226, 240, 241, 210, 209}));
}

TEST_F(M3gLoader, AKeyframeRangeMayWrapButNotPassTheKeyframes)
{
    // Linear, looping, float values; duration 100; the valid range; one
    // component; three keyframes at 0, 40 and 80.
    const auto sequence = [](uint32_t first, uint32_t last) {
        // Builds one sequence whose only variable part is its valid range. The range is given as
        // keyframe indices, so with three keyframes both ends must be 0 to 2.
        return Fields()
            .Object3D()
            .U8(M3G_INTERPOLATION_LINEAR)
            .U8(M3G_REPEAT_LOOP)
            .U8(0)
            .U32(100)
            .U32(first)
            .U32(last)
            .U32(1)
            .U32(3)
            .U32(0)
            .F32(10)
            .U32(40)
            .F32(999)
            .U32(80)
            .F32(20)
            .bytes;
    };
    M3gFile wrapping;
    // First 2 and last 0 wrap past the end: the range takes in keyframes 2 and 0 and leaves out
    // keyframe 1, the one with value 999.
    wrapping.Raw(19, sequence(2, 0));
    ASSERT_EQ(Threw(Load(wrapping.Write(false))), "");
    const auto loaded = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {1}));
    int32_t first = -1, last = -1;
    m3gKeyframeSequence_getValidRangeFirst(loaded, &first);
    m3gKeyframeSequence_getValidRangeLast(loaded, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 0);
    // Index 3 is the first one past the three keyframes, and it is tried at each end of the range
    // in turn.
    for (const auto& [first, last] : std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {0, 3}}) {
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
        M3gFile outside;
        outside.Raw(19, sequence(first, last));
        EXPECT_EQ(Threw(Load(outside.Write(false))), "java/io/IOException") << first << " " << last;
    }
}

TEST_F(M3gLoader, ObjectsWithFieldsOutsideTheirRangesAreBadData)
{
    // Each object is appended to the full set from EveryType, so its references can name real
    // objects of the right or the wrong type. For example, a 2x1 RGB image needs 6 bytes but is
    // given 3, keyframe times run 5 then 4, and one user parameter list uses id 4 twice. The
    // skeleton case reuses kSkeleton, which the skinned mesh already owns, and the bone case uses
    // kGroup as skeleton with a bone that is not beneath it.
    const struct {
        const char* name;
        uint8_t type;
        Fields object;
    } kCases[] = {
        {"an image of format 101", 10, Fields().Object3D().U8(101).U8(1).U32(1).U32(1)},
        {"an image with too few pixels", 10,
         Fields().Object3D().U8(M3G_RGB).U8(0).U32(2).U32(1).U32(0).U32(3).U8(0).U8(0).U8(0)},
        {"an image wider than the engine takes", 10, Fields().Object3D().U8(M3G_RGB).U8(1).U32(4097).U32(1)},
        {"a texture without an image", 17,
         Fields().Object3D().Transformable().U32(0).U8(0).U8(0).U8(0).U8(228).U8(240).U8(240).U8(208).U8(209)},
        {"a texture with image filter 208", 17,
         Fields().Object3D().Transformable().U32(kImage).U8(0).U8(0).U8(0).U8(228).U8(240).U8(240).U8(208).U8(208)},
        {"blending 69", 6, Fields().Object3D().U8(1).U8(1).U8(1).U8(1).U8(69).U8(0).F32(0).F32(0)},
        {"culling 163", 8, Fields().Object3D().U8(163).U8(164).U8(168).U8(0).U8(0).U8(0)},
        {"shininess 129", 13,
         Fields().Object3D().U8(0).U8(0).U8(0).U32(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).F32(129).U8(0)},
        {"three textures", 3,
         Fields().Object3D().U8(0).U32(0).U32(0).U32(0).U32(0).U32(3).U32(kTexture).U32(kTexture).U32(kTexture)},
        {"a fog for the material's place", 3, Fields().Object3D().U8(0).U32(0).U32(0).U32(0).U32(kFog).U32(0)},
        {"repeat mode 194", 19,
         Fields().Object3D().U8(176).U8(194).U8(0).U32(10).U32(0).U32(0).U32(1).U32(1).U32(0).F32(0)},
        {"keyframe times going back", 19,
         Fields().Object3D().U8(176).U8(192).U8(0).U32(10).U32(0).U32(1).U32(1).U32(2).U32(5).F32(0).U32(4).F32(0)},
        {"a track of property 277", 2, Fields().Object3D().U32(kSequence).U32(0).U32(277)},
        {"a track without a sequence", 2, Fields().Object3D().U32(0).U32(0).U32(275)},
        {"a controller ending before it starts", 1, Fields().Object3D().F32(1).F32(1).U32(5).U32(4).F32(0).U32(0)},
        {"light mode 132", 12,
         Fields().Object3D().NodeRest().F32(1).F32(0).F32(0).U8(0).U8(0).U8(0).U8(132).F32(1).F32(45).F32(0)},
        {"a spot angle of 91", 12,
         Fields().Object3D().NodeRest().F32(1).F32(0).F32(0).U8(0).U8(0).U8(0).U8(131).F32(1).F32(91).F32(0)},
        {"a sprite without an image", 18,
         Fields().Object3D().NodeRest().U32(0).U32(0).U8(0).U32(0).U32(0).U32(0).U32(0)},
        {"a track on a node that is not a track", 9, Fields().Object3D(0, {kImage}).NodeRest().U32(0)},
        {"alignment target 149", 9,
         Fields().Object3D().U8(0).U8(0).U8(1).U8(1).U8(255).U32(0).U8(1).U8(149).U8(144).U32(0).U32(0).U32(0)},
        {"a skeleton that already has a parent", 16,
         Fields().Object3D().NodeRest().U32(kBuffer).U32(1).U32(kStrips).U32(0).U32(kSkeleton).U32(0)},
        {"a bone outside the skeleton", 16,
         Fields()
             .Object3D()
             .NodeRest()
             .U32(kBuffer)
             .U32(1)
             .U32(kStrips)
             .U32(0)
             .U32(kGroup)
             .U32(1)
             .U32(kSkeleton)
             .U32(0)
             .U32(3)
             .U32(1)},
        {"a morph target that is not a vertex buffer", 15,
         Fields().Object3D().NodeRest().U32(kBuffer).U32(1).U32(kStrips).U32(0).U32(1).U32(kPositions).F32(0)},
        {"a user parameter id given twice", 11,
         Fields().Object3D(0, {}, {{4, {1}}, {4, {2}}}).U8(0).U32(0).U32(1).U32(3)},
    };
    for (const auto& c : kCases) {
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
        const int32_t before = m3gEngine_liveObjects();
        // The loader has read 21 good objects before it meets the bad one, so the live count below
        // also shows that those are released again.
        EXPECT_EQ(Threw(Load(EveryType(c.object, c.type).Write(false))), "java/io/IOException") << c.name;
        EXPECT_EQ(m3gEngine_getErrorCode(), -1103) << c.name;
        EXPECT_EQ(m3gEngine_liveObjects(), before) << c.name;
    }
}

TEST_F(M3gLoader, FeedChecksItsRangeAndTheSizeLimit)
{
    // Twenty bytes set the limits for the refused ranges: 18 + 3 ends at 21, and an offset of 21
    // is already past the end even with length 0.
    const Bytes bytes(20, 0);
    EXPECT_EQ(Threw(Feed(bytes, -1, 4)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 18, 3)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 21, 0)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 0, -1)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Call(kLoader, "feed", loader_, {kNull, 0, 0})), "java/lang/NullPointerException");
    EXPECT_EQ(Threw(Call(kLoader, "setSizeLimit", loader_, {0})), "java/lang/IllegalArgumentException");
    // The limit applies to the sum of what is fed and not to a single call: the first 10 bytes
    // pass, and the next 10 would make 20, over 16.
    EXPECT_EQ(Threw(Call(kLoader, "setSizeLimit", loader_, {16})), "");
    EXPECT_EQ(Int(kLoader, "feed", loader_, {ByteArray(bytes.data(), 20), 0, 10}), 10);
    EXPECT_EQ(Threw(Feed(bytes, 0, 10)), "java/io/IOException");
}

}  // namespace
}  // namespace m3g_test
