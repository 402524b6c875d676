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

constexpr VmkitObject kNull = nullptr;

// A world of a parallel camera and a red triangle over the lower left half
// of the view, on a blue background.
M3gFile TriangleWorld()
{
    M3gFile file("triangle");
    const uint32_t positions = file.VertexArray(1, 3, {-1, -1, 0, 1, -1, 0, -1, 1, 0});
    const uint32_t colours = file.VertexArray(1, 3, {-1, 0, 0, -1, 0, 0, -1, 0, 0});
    const uint32_t buffer = file.VertexBuffer(positions, 1.0f, nullptr, colours);
    const uint32_t strips = file.Strips(0, {3});
    const uint32_t mesh = file.Mesh(buffer, strips, file.Appearance());
    const float cameraAt[3] = {0, 0, 5};
    const uint32_t camera = file.ParallelCamera(2.0f, 1.0f, 0.1f, 10.0f, cameraAt);
    file.World({camera, mesh}, camera, file.Background(0x0000FFFF));
    return file;
}

class M3gLoader : public M3gEngine {
protected:
    void SetUp() override
    {
        M3gEngine::SetUp();
        if (HasFatalFailure())
            return;
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
    }

    VmkitCallResult Feed(const Bytes& bytes, int32_t offset, int32_t length)
    {
        return Call(kLoader, "feed", loader_,
                    {ByteArray(bytes.data(), static_cast<int32_t>(bytes.size())), offset, length});
    }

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
        loader_ = Peer(kLoader, static_cast<M3gHandle>(Int(kLoader, "create", nullptr)));
        const Bytes file = TriangleWorld().Write(compressed);
        const int32_t half = static_cast<int32_t>(file.size() / 2);
        // Half a file is no error yet: nothing is loaded.
        EXPECT_EQ(Int(kLoader, "feed", loader_, {ByteArray(file.data(), half), 0, half}), half);
        EXPECT_EQ(Int(kLoader, "parse", loader_, {0}), 0);
        EXPECT_EQ(Int(kLoader, "isDone", loader_), 0);
        const int32_t rest = static_cast<int32_t>(file.size()) - half;
        EXPECT_EQ(
            Int(kLoader, "feed", loader_, {ByteArray(file.data(), static_cast<int32_t>(file.size())), half, rest}),
            rest);
        // The header, 9 objects.
        ASSERT_EQ(Int(kLoader, "parse", loader_, {1}), 10) << compressed;
        EXPECT_EQ(Int(kLoader, "isDone", loader_), 1);
        EXPECT_EQ(Int(kLoader, "getFileSize", loader_), static_cast<int32_t>(file.size()));
        EXPECT_EQ(Int(kLoader, "getObject", loader_, {0}), 0);
        const M3gHandle world = static_cast<M3gHandle>(Int(kLoader, "getObject", loader_, {9}));
        EXPECT_EQ(Int(kEngine, "getPeerClass", nullptr, {static_cast<int32_t>(world)}), M3G_KIND_WORLD);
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
        mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), graphics,
                                   static_cast<int32_t>(reinterpret_cast<uintptr_t>(&context)));
        VmkitObject g3d = Peer(kGraphics3D, static_cast<M3gHandle>(Int(kGraphics3D, "getInstance", nullptr)));
        ASSERT_EQ(Threw(Call(kGraphics3D, "bindGraphics", g3d, {graphics, 0, 0, 8, 8})), "");
        ASSERT_EQ(Threw(Call(kGraphics3D, "renderWorld", g3d, {Peer(kObject3D, world)})), "");
        std::string grid;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x)
                grid += pixels[y * 8 + x] == 0xF800 ? 'R' : pixels[y * 8 + x] == 0x001F ? 'B' : '?';
            grid += '\n';
        }
        EXPECT_EQ(grid, "RBBBBBBB\nRRBBBBBB\nRRRBBBBB\nRRRRBBBB\nRRRRRBBB\nRRRRRRBB\nRRRRRRRB\nRRRRRRRR\n")
            << compressed;
    }
}

// A file of the identifier, the header section and a section of objects.
Bytes HandMade(const Bytes& objects, bool compress = false, uint32_t declaredSize = 0)
{
    M3gFile writer("x");
    const Bytes body = M3gFile::Section(objects, compress);
    const size_t headerSection = M3gFile::Section(writer.Header(0), false).size();
    const uint32_t total = static_cast<uint32_t>(12 + headerSection + body.size());
    Bytes file = M3gFile::Identifier();
    const Bytes header = M3gFile::Section(writer.Header(declaredSize ? declaredSize : total), false);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes WithByte(Bytes bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

TEST_F(M3gLoader, DamagedFilesAreRefusedWithTheirErrorAndLeaveNothing)
{
    const Bytes good = TriangleWorld().Write(false);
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
        const size_t at = 12 + M3gFile::Section(M3gFile("x").Header(0), false).size();
        lying[at + 5] = static_cast<uint8_t>(goodObjects.size() + 1);
        const uint32_t adler = static_cast<uint32_t>(
            adler32(1, lying.data() + at, static_cast<uInt>(lying.size() - at - 4)));
        for (int i = 0; i < 4; ++i)
            lying[lying.size() - 4 + i] = static_cast<uint8_t>(adler >> (8 * i));
    }
    Bytes versionTwo = M3gFile::Identifier();
    {
        M3gFile writer("x");
        Bytes header = writer.Header(0);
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
        {"a kind the engine does not have", HandMade(M3gFile::Object(7, Bytes(20, 0))), -1103},
        {"a reference to a later object", HandMade([] {
             M3gFile file;
             const float at[3] = {0, 0, 0};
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
        const int32_t before = m3gEngine_liveObjects();
        VmkitCallResult result = Load(c.file);
        EXPECT_EQ(Threw(result), "java/io/IOException") << c.name;
        EXPECT_EQ(m3gEngine_getErrorCode(), c.code) << c.name;
        EXPECT_EQ(m3gEngine_liveObjects(), before) << c.name;
        EXPECT_EQ(Int(kLoader, "getObjectCount", loader_), 0) << c.name;
    }
}

TEST_F(M3gLoader, FeedChecksItsRangeAndTheSizeLimit)
{
    const Bytes bytes(20, 0);
    EXPECT_EQ(Threw(Feed(bytes, -1, 4)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 18, 3)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 21, 0)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Feed(bytes, 0, -1)), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Call(kLoader, "feed", loader_, {kNull, 0, 0})), "java/lang/NullPointerException");
    EXPECT_EQ(Threw(Call(kLoader, "setSizeLimit", loader_, {0})), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Call(kLoader, "setSizeLimit", loader_, {16})), "");
    EXPECT_EQ(Int(kLoader, "feed", loader_, {ByteArray(bytes.data(), 20), 0, 10}), 10);
    EXPECT_EQ(Threw(Feed(bytes, 0, 10)), "java/io/IOException");
}

}  // namespace
}  // namespace m3g_test
