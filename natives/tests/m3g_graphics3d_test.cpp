// Graphics3D's natives over the engine stand-in: binding an lcdui Graphics
// (through its context) or an image, the pixel memory that moves between
// frames, the viewport, depth range, hints and properties, and clears as
// pixel grids.
#include "m3g_engine_fixture.h"

#include "mx_native_method.h"
#include "raster.h"
#include "zv_graphics.h"

#include <string>
#include <vector>

namespace m3g_test {
namespace {

// Width and height differ, so a mix-up of the two axes would show in the grids.
constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 5;

// Binds tests to a small pixel buffer through a chain of pointers: the Graphics object carries the
// address of context_, which points to surface_, which points to the pixels. Tests change surface_
// in place to act out a display that moved or was resized, and the natives find the change by
// following the chain at their next call. All links are members, so they live as long as the test
// does.
class M3gGraphics3D : public M3gEngine {
protected:
    void SetUp() override
    {
        M3gEngine::SetUp();
        // The assertions in the engine's SetUp only leave that function; without this check the
        // natives below would be called with no engine running.
        if (HasFatalFailure())
            return;
        // 0x1111 marks content that no clear has touched, and Grid shows it as '.'.
        pixels_.assign(kWidth * kHeight, 0x1111);
        surface_ = RasterSurface{pixels_.data(), kWidth, kHeight, 0, 1, nullptr};
        context_.surface = &surface_;
        graphics_ = GraphicsWithContext(static_cast<int32_t>(reinterpret_cast<uintptr_t>(&context_)));
        // Graphics3D has a single instance, owned by the engine's side; the native answers its
        // handle, and self_ is the peer through which the instance natives are called.
        instance_ = static_cast<M3gHandle>(Int(kGraphics3D, "getInstance", nullptr));
        ASSERT_NE(instance_, 0u);
        self_ = Peer(kGraphics3D, instance_);
    }

    static VmkitObject GraphicsWithContext(int32_t context)
    {
        VmkitClass klass = vmkitLoadClass(kGraphics);
        VmkitObject graphics = vmkitNewObject(klass);
        // The natives look for the context's address in this int field, so tests pass 0 or -1 to
        // get a Graphics that has none.
        mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), graphics, context);
        return graphics;
    }

    // The Java side's record of the bound target.
    void MarkBound(VmkitObject target, bool isGraphics)
    {
        // Tests call the natives directly, so no Java code runs that would fill these two fields.
        // The rendering natives go by them to find the target's current pixels, which is why they
        // have to be set after a bind.
        VmkitClass klass = vmkitLoadClass(kGraphics3D);
        vmkitSetObjectField(self_, vmkitGetFieldId(klass, "boundTarget", "Ljava/lang/Object;"), target);
        mxNativeMethod_setByteField(vmkitGetFieldId(klass, "isGraphics", "Z"), self_, isGraphics ? 1 : 0);
    }

    // Records the target whatever the native answered, so callers check the returned result before
    // they go on.
    VmkitCallResult Bind(int32_t x, int32_t y, int32_t width, int32_t height)
    {
        VmkitCallResult result = Call(kGraphics3D, "bindGraphics", self_, {graphics_, x, y, width, height});
        MarkBound(graphics_, true);
        return result;
    }

    VmkitObject Background(uint32_t argb)
    {
        M3gHandle background = 0;
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and so can stand
        // only in functions that return void.
        EXPECT_EQ(m3gBackground_create(&background), 1);
        m3gBackground_setColor(background, static_cast<int32_t>(argb));
        return Peer(kBackground, background);
    }

    // The pixels as rows of characters: '.' the old content, 'R' red, 'B'
    // blue, '0' black, '?' anything else.
    static std::vector<std::string> Grid(const std::vector<uint16_t>& pixels)
    {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < kHeight; ++y) {
            std::string row;
            for (int32_t x = 0; x < kWidth; ++x) {
                // Indexes by kWidth and kHeight, so the vector must hold the full 8 * 5 pixels;
                // the test with a smaller surface compares its pixels directly.
                const uint16_t p = pixels[y * kWidth + x];
                row += p == 0x1111 ? '.' : p == 0xF800 ? 'R' : p == 0x001F ? 'B' : p == 0 ? '0' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<uint16_t> pixels_;
    RasterSurface surface_{};
    ZvGraphics context_{};
    VmkitObject graphics_ = nullptr;
    M3gHandle instance_ = 0;
    VmkitObject self_ = nullptr;
};

TEST_F(M3gGraphics3D, ClearFillsTheViewportInsideTheClippedRectangle)
{
    // The rectangle reaches past the surface's right edge: it is clipped.
    ASSERT_EQ(Threw(Bind(2, 1, 10, 3)), "");
    // Ten columns from x = 2 would end at 12, so the surface's width of 8 leaves columns 2 to 7.
    // Rows 1 to 3 fit as they are.
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {Background(0xFFFF0000)})), "");
    EXPECT_EQ(Grid(pixels_), (std::vector<std::string>{
                                 "........",
                                 "..RRRRRR",
                                 "..RRRRRR",
                                 "..RRRRRR",
                                 "........",
                             }));
    // The viewport counts from the rectangle's origin; no background is black.
    EXPECT_EQ(Threw(Call(kGraphics3D, "setViewport", self_, {1, 1, 2, 5})), "");
    // The viewport at 1, 1 inside a rectangle at 2, 1 starts at column 3 and row 2. Its width of 2
    // gives columns 3 and 4; its height of 5 would reach row 6, but the rectangle ends at row 3,
    // so only rows 2 and 3 turn black.
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {static_cast<VmkitObject>(nullptr)})), "");
    EXPECT_EQ(Grid(pixels_), (std::vector<std::string>{
                                 "........",
                                 "..RRRRRR",
                                 "..R00RRR",
                                 "..R00RRR",
                                 "........",
                             }));
}

TEST_F(M3gGraphics3D, RenderingAfterThePixelMemoryMovedDrawsIntoTheNewMemory)
{
    ASSERT_EQ(Threw(Bind(0, 0, kWidth, kHeight)), "");
    std::vector<uint16_t> moved(kWidth * kHeight, 0x1111);
    // Taken before the clear, so that the comparison below shows that the first buffer is no
    // longer written to once the surface points elsewhere.
    const std::vector<uint16_t> old = pixels_;
    // Only the surface's pointer changes and there is no new bind, so the clear itself has to
    // notice the move.
    surface_.pixels = moved.data();
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {Background(0xFF0000FF)})), "");
    EXPECT_EQ(Grid(moved), std::vector<std::string>(kHeight, "BBBBBBBB"));
    EXPECT_EQ(pixels_, old);
    void* held = nullptr;
    int32_t changes = 0;
    m3gGraphics3D_getPixels(instance_, &held, &changes);
    EXPECT_EQ(held, moved.data());
    // The same memory again is no change.
    EXPECT_EQ(Threw(Call(kGraphics3D, "releaseGraphics", self_, {graphics_})), "");
    // One bind, one move and one release have happened by now, and only the move counts as a
    // change.
    m3gGraphics3D_getPixels(instance_, &held, &changes);
    EXPECT_EQ(changes, 1);
}

TEST_F(M3gGraphics3D, ASurfaceThatChangedSizeIsDrawnAtItsNewSize)
{
    ASSERT_EQ(Threw(Bind(0, 0, kWidth, kHeight)), "");
    // The display changed: smaller memory elsewhere, then back to the full
    // size in yet another place. What lies past the smaller surface's end
    // must stay as it was.
    std::vector<uint16_t> smaller(4 * 3 + 16, 0x1111);
    // The surface takes 4 * 3 = 12 of the 28 pixels. The other 16 are a margin that catches writes
    // still using the former size of 8 by 5.
    surface_ = RasterSurface{smaller.data(), 4, 3, 0, 1, nullptr};
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {Background(0xFF0000FF)})), "");
    EXPECT_EQ(std::vector<uint16_t>(smaller.begin(), smaller.begin() + 12), std::vector<uint16_t>(12, 0x001F));
    EXPECT_EQ(std::vector<uint16_t>(smaller.begin() + 12, smaller.end()), std::vector<uint16_t>(16, 0x1111));
    // Growing again keeps the clip cut to the smaller surface until the
    // next bind: nothing is drawn outside what the Java side bound then.
    std::vector<uint16_t> larger(kWidth * kHeight, 0x1111);
    surface_ = RasterSurface{larger.data(), kWidth, kHeight, 0, 1, nullptr};
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {Background(0xFFFF0000)})), "");
    // The bind covered 8 by 5 and was cut to 4 by 3 by the smaller surface, so only the first four
    // columns of the first three rows turn red.
    EXPECT_EQ(Grid(larger), (std::vector<std::string>{
                                "RRRR....",
                                "RRRR....",
                                "RRRR....",
                                "........",
                                "........",
                            }));
}

TEST_F(M3gGraphics3D, AGraphicsWithoutAContextBindsNothing)
{
    // Both 0 and -1 count as no context, and the native has to refuse them before it uses the
    // value as an address.
    for (int32_t context : {0, -1}) {
        VmkitObject lost = GraphicsWithContext(context);
        VmkitCallResult result = Call(kGraphics3D, "bindGraphics", self_, {lost, 0, 0, 4, 4});
        EXPECT_EQ(Threw(result), "java/lang/RuntimeException") << context;
        EXPECT_EQ(Message(result), "Can't get graphics context.") << context;
    }
    // Nothing is bound: a clear has no target.
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {static_cast<VmkitObject>(nullptr)})),
              "java/lang/IllegalStateException");

    // A bound Graphics that lost its context leaves the engine's pixels alone.
    ASSERT_EQ(Threw(Bind(0, 0, kWidth, kHeight)), "");
    // The engine is still bound to pixels_ from the bind above, but the Java side's record now
    // names a Graphics without a context. The clear must fail before it draws, so the grid shows
    // no change.
    MarkBound(GraphicsWithContext(-1), true);
    VmkitCallResult result = Call(kGraphics3D, "clear", self_, {Background(0xFFFF0000)});
    EXPECT_EQ(Message(result), "Can't get graphics context.");
    EXPECT_EQ(Grid(pixels_), std::vector<std::string>(kHeight, "........"));
}

TEST_F(M3gGraphics3D, ViewportDepthRangeAndHintsKeepToTheirRanges)
{
    ASSERT_EQ(Threw(Bind(0, 0, kWidth, kHeight)), "");
    // Each side may be 1 to 1024, whatever the size of the target: 1024 by 1024 is accepted
    // although only 8 by 5 pixels are bound.
    const struct {
        int32_t width, height;
        const char* exception;
    } kViewports[] = {
        {1024, 1024, ""},
        {1, 1, ""},
        {1025, 10, "java/lang/IllegalArgumentException"},
        {10, 1025, "java/lang/IllegalArgumentException"},
        {0, 10, "java/lang/IllegalArgumentException"},
        {10, -1, "java/lang/IllegalArgumentException"},
    };
    for (const auto& v : kViewports)
        EXPECT_EQ(Threw(Call(kGraphics3D, "setViewport", self_, {0, 0, v.width, v.height})), v.exception)
            << v.width << "x" << v.height;

    // Both values must lie between 0 and 1, but near may be greater than far. The refused rows
    // come after the accepted ones, so the range read back below must be 1 and 0 from the last
    // accepted row.
    const struct {
        float nearValue, farValue;
        const char* exception;
    } kRanges[] = {
        {0.25f, 0.75f, ""},
        {1.0f, 0.0f, ""},
        {0.5f, 1.5f, "java/lang/IllegalArgumentException"},
        {-0.1f, 0.5f, "java/lang/IllegalArgumentException"},
    };
    for (const auto& r : kRanges)
        EXPECT_EQ(Threw(Call(kGraphics3D, "setDepthRange", self_, {r.nearValue, r.farValue})), r.exception)
            << r.nearValue << " " << r.farValue;
    // The refused ranges changed nothing.
    EXPECT_EQ(SWV_BitsFloat(Int(kGraphics3D, "getDepthRangeNear", self_)), 1.0f);
    EXPECT_EQ(SWV_BitsFloat(Int(kGraphics3D, "getDepthRangeFar", self_)), 0.0f);

    EXPECT_EQ(Threw(Call(kGraphics3D, "setDepthAndHints", self_, {0, 0xFF})), "");
    // Of the eight bits set in 0xFF only 2, 4, 8 and 16 are kept, which add up to 30; unknown
    // hints are dropped without an exception.
    EXPECT_EQ(Int(kGraphics3D, "getHints", self_), 30);
    EXPECT_EQ(Int(kGraphics3D, "isDepthBufferEnabled", self_), 0);
    EXPECT_EQ(Int(kGraphics3D, "getLightCount", self_), 0);
}

TEST_F(M3gGraphics3D, PropertiesAndTheOneInstance)
{
    // Properties are read by index, 0 to 13 in this order, and an index on either side of that
    // range is refused.
    const int32_t kValues[14] = {0, 0, 0, 0, 1, 1, 256, 1024, 1024, 1024, 2, 2, 1024, 1024};
    for (int32_t index = 0; index < 14; ++index)
        EXPECT_EQ(Int(kGraphics3D, "getProperty", nullptr, {index}), kValues[index]) << index;
    EXPECT_EQ(Threw(Call(kGraphics3D, "getProperty", nullptr, {14})), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Call(kGraphics3D, "getProperty", nullptr, {-1})), "java/lang/IllegalArgumentException");

    int32_t before = 0;
    m3gObject_getRefCount(instance_, &before);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kGraphics3D, "getInstance", nullptr)), instance_);
    int32_t after = 0;
    m3gObject_getRefCount(instance_, &after);
    // Asking again gives the same handle but adds a reference, so each answer of getInstance has
    // to be matched by a release.
    EXPECT_EQ(after, before + 1);
}

TEST_F(M3gGraphics3D, OnlyMutableRgbImagesUpTo1024AreTargets)
{
    // The width limit is met exactly by 1024 and passed by 1025. The luminance image has the size
    // of the accepted RGBA one, so its format is the reason for the refusal.
    const struct {
        const char* method;
        int32_t format, width, height;
        const char* exception;
    } kCases[] = {
        {"createMutableImage", M3G_RGBA, 4, 2, ""},
        {"createMutableImage", M3G_RGB, 1024, 1, ""},
        {"createMutableImage", M3G_RGB, 1025, 1, "java/lang/IllegalArgumentException"},
        {"createMutableImage", M3G_LUMINANCE, 4, 2, "java/lang/IllegalArgumentException"},
    };
    for (const auto& c : kCases) {
        VmkitObject image = Peer(
            kImage2D, static_cast<M3gHandle>(Int(kImage2D, c.method, nullptr, {c.format, c.width, c.height})));
        EXPECT_EQ(Threw(Call(kGraphics3D, "bindImage", self_, {image})), c.exception) << c.format << " " << c.width;
    }
    // A 1 by 1 RGB image would pass for its size and format. It is refused because createImage,
    // given its pixels, makes an image that is not mutable.
    const uint8_t rgb[3] = {1, 2, 3};
    VmkitObject fixed = Peer(kImage2D, static_cast<M3gHandle>(Int(kImage2D, "createImage", nullptr,
                                                                  {M3G_RGB, 1, 1, ByteArray(rgb, 3)})));
    EXPECT_EQ(Threw(Call(kGraphics3D, "bindImage", self_, {fixed})), "java/lang/IllegalArgumentException");
    EXPECT_EQ(Threw(Call(kGraphics3D, "bindImage", self_, {static_cast<VmkitObject>(nullptr)})),
              "java/lang/NullPointerException");

    // A clear of a bound image writes its planes.
    const M3gHandle target = static_cast<M3gHandle>(Int(kImage2D, "createMutableImage", nullptr, {M3G_RGBA, 2, 1}));
    ASSERT_EQ(Threw(Call(kGraphics3D, "bindImage", self_, {Peer(kImage2D, target)})), "");
    // The record now says that the target is not a Graphics, so the clear has no context to look
    // up and draws into the bound image.
    MarkBound(nullptr, false);
    EXPECT_EQ(Threw(Call(kGraphics3D, "clear", self_, {Background(0x80FF0000)})), "");
    // The clear colour 0x80FF0000 is split between the planes: full red becomes 0xF800 in the
    // colour plane, and 0x80 goes to the alpha plane, for both pixels of the 2 by 1 image.
    EXPECT_EQ(Colour(target), (std::vector<uint16_t>{0xF800, 0xF800}));
    EXPECT_EQ(Alpha(target), (std::vector<uint8_t>{0x80, 0x80}));
}

}  // namespace
}  // namespace m3g_test
