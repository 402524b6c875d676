/*
 * Calls the Java Graphics drawing methods through the VM kit and compares the resulting pixels,
 * written as rows of letters, with expected pictures. GraphicsDrawing clears the screen before
 * each picture, but colour and origin live in the Graphics object and carry over from call to
 * call, so a test that translates must account for it later. Failure cases look at the Java
 * exception and also at the screen, which must stay black. Copying within a surface needs an
 * offscreen, so that test builds its own Graphics object and reads that surface directly.
 */
#include "graphics_kit_fixture.h"

#include "graphics_geometry.h"
#include "raster.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <string>

namespace {

// Six colours RGB565 keeps exactly: the 3 x 2 test image is
//   a b c
//   d e f
const std::vector<uint32_t> kPalette = {0xF80000, 0x00FC00, 0x0000F8, 0xF8FC00, 0x00FCF8, 0xF800F8};

// Adds a white drawing colour and picture helpers to GraphicsKit. White is not in kPalette, so
// shapes show as '#' while pixels of the test image show as 'a' to 'f'.
class GraphicsDrawing : public GraphicsKit {
protected:
    void SetUp() override
    {
        GraphicsKit::SetUp();
        // setColor is overloaded in Java, so the signature picks the version that takes one int.
        Do("setColor", {0xFFFFFF}, {}, "(I)V");
    }
    // The screen's top-left 16 x 16 pixels after the call on a black screen.
    std::string Drawn(const char* method, const std::vector<int>& ints,
                      const std::vector<VmkitObject>& objects = {})
    {
        // Clearing first makes each picture depend on this one call, so two results can be
        // compared as strings.
        ClearScreen();
        VmkitCallResult result = Do(method, ints, objects);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        EXPECT_EQ(result.exception, nullptr) << method << ": " << ExceptionClass(result);
        return Grid(0, 0, 16, 16, kPalette);
    }
    VmkitObject TestImage()
    {
        std::vector<uint32_t> argb;
        // kPalette holds no alpha, so it is set to opaque here.
        for (uint32_t c : kPalette)
            argb.push_back(0xFF000000u | c);
        return NewImage(argb, 3, 2);
    }
};

// The same shape as a Drawn result: 16 rows of 17 characters, counting the newline. The substr
// calls below use that 17 to pick out rows.
std::string BlankGrid()
{
    std::string row = std::string(16, '.') + "\n";
    std::string grid;
    for (int i = 0; i < 16; ++i)
        grid += row;
    return grid;
}

TEST_F(GraphicsDrawing, ShapesSkipOnlyWhatTheirSizeRulesSkip)
{
    const std::string blank = BlankGrid();
    // drawRect with width 0 is a line; fillRect with width 0 and drawRect
    // with a negative height draw nothing.
    EXPECT_NE(Drawn("drawRect", {2, 2, 0, 5}), blank);
    // Unlike drawRect above, a fill has no outline to leave behind at width 0.
    EXPECT_EQ(Drawn("fillRect", {2, 2, 0, 5}), blank);
    EXPECT_EQ(Drawn("drawRect", {2, 2, 5, -1}), blank);
    // A height arc below 1 zeroes both arcs: a plain rectangle.
    EXPECT_EQ(Drawn("drawRoundRect", {1, 1, 10, 10, 20, 0}), Drawn("drawRect", {1, 1, 10, 10}));
    // Guards the comparison before it: with real arcs the corners must differ from a plain
    // rectangle.
    EXPECT_NE(Drawn("drawRoundRect", {1, 1, 10, 10, 6, 6}), Drawn("drawRect", {1, 1, 10, 10}));
    EXPECT_EQ(Drawn("fillRoundRect", {1, 1, 0, 10, 4, 4}), blank);
    // Arc angles: (350, 20) and (10, -20) are the same arc; any arc of 360
    // or more is the whole ellipse; an arc of 0 draws nothing.
    EXPECT_EQ(Drawn("drawArc", {1, 1, 12, 12, 350, 20}), Drawn("drawArc", {1, 1, 12, 12, 10, -20}));
    // -720 is more than a full turn, so the start angle 90 no longer matters and the result equals
    // a sweep from 0 to 360.
    EXPECT_EQ(Drawn("drawArc", {1, 1, 12, 12, 0, 360}), Drawn("drawArc", {1, 1, 12, 12, 90, -720}));
    EXPECT_EQ(Drawn("drawArc", {1, 1, 12, 12, 30, 0}), blank);
    EXPECT_EQ(Drawn("fillArc", {1, 1, 12, 12, 0, 360}), Drawn("fillArc", {1, 1, 12, 12, 45, -400}));
    EXPECT_EQ(Drawn("fillArc", {1, 1, 0, 12, 0, 90}), blank);
    // Coinciding corners draw nothing.
    EXPECT_EQ(Drawn("fillTriangle", {1, 1, 1, 1, 8, 8}), blank);
    // Shows that the blank result above comes from the coinciding corners, not from a fill that
    // never draws.
    EXPECT_NE(Drawn("fillTriangle", {1, 1, 8, 1, 1, 8}), blank);

    // Everything moves with the origin.
    Do("translate", {2, 1});
    // 34 characters are two rows. The line includes both ends, so x 0 to 3 gives four pixels,
    // moved to columns 2 to 5 of row 1.
    EXPECT_EQ(Drawn("drawLine", {0, 0, 3, 0}).substr(0, 34),
              "................\n"
              "..####..........\n");
    // Translations add up, so the opposite offset brings the origin back to (0, 0) before the
    // reference triangle is drawn.
    Do("translate", {-2, -1});
    const std::string at = Drawn("fillTriangle", {3, 2, 10, 2, 3, 9});
    // With the origin at (-2, -1), the corner (5, 3) lands on (3, 2), the same place as in the
    // reference picture.
    Do("translate", {-2, -1});
    EXPECT_EQ(Drawn("fillTriangle", {5, 3, 12, 3, 5, 10}), at);
}

TEST_F(GraphicsDrawing, DrawImageChecksAndAnchors)
{
    VmkitObject image = TestImage();
    EXPECT_EQ(ExceptionClass(Do("drawImage", {0, 0, 20}, {nullptr})), "java/lang/NullPointerException");
    // BASELINE is valid for text but not for images, so this anchor is refused.
    EXPECT_EQ(ExceptionClass(Do("drawImage", {0, 0, GRAPHICS_BASELINE | GRAPHICS_LEFT}, {image})),
              "java/lang/IllegalArgumentException");
    // The 3 x 2 image ends just before (4, 4): columns 1 to 3, rows 2 and 3.
    EXPECT_EQ(Drawn("drawImage", {4, 4, GRAPHICS_BOTTOM | GRAPHICS_RIGHT}, {image}).substr(0, 17 * 4),
              "................\n"
              "................\n"
              ".abc............\n"
              ".def............\n");
    // Half of 3 and half of 2 both give 1, so the image starts at (3, 3); the substr takes rows 3
    // and 4.
    EXPECT_EQ(Drawn("drawImage", {4, 4, GRAPHICS_VCENTER | GRAPHICS_HCENTER}, {image}).substr(17 * 3, 17 * 2),
              "...abc..........\n"
              "...def..........\n");
}

// Where the pixel (dx, dy) of a region of w x h drawn with a MIDP transform
// comes from in the region.
void SourceOf(int transform, int dx, int dy, int w, int h, int* sx, int* sy)
{
    // From transform 4 on the axes swap: dx runs over the region's height and dy over its width.
    // For transform 5 with w = 3 and h = 2, the pixel (0, 0) comes from (0, 1), the 'd' that
    // starts the picture spelled out below. The result is relative to the region, so the caller
    // adds the region's own corner. The default branch serves transform 7.
    switch (transform) {
    case 0: *sx = dx, *sy = dy; break;
    case 1: *sx = dx, *sy = h - 1 - dy; break;
    case 2: *sx = w - 1 - dx, *sy = dy; break;
    case 3: *sx = w - 1 - dx, *sy = h - 1 - dy; break;
    case 4: *sx = dy, *sy = dx; break;
    case 5: *sx = dy, *sy = h - 1 - dx; break;
    case 6: *sx = w - 1 - dy, *sy = dx; break;
    default: *sx = w - 1 - dy, *sy = h - 1 - dx; break;
    }
}

TEST_F(GraphicsDrawing, DrawRegionPixelGridsForEveryTransformAndAnchor)
{
    VmkitObject image = TestImage();
    const char kImageLetters[2][4] = {"abc", "def"};
    // ROT90 of the whole image, spelled out.
    EXPECT_EQ(Drawn("drawRegion", {0, 0, 3, 2, 5, 0, 0, 0}, {image}).substr(0, 17 * 4),
              "da..............\n"
              "eb..............\n"
              "fc..............\n"
              "................\n");

    struct Region {
        int xs, ys, w, h;
    };
    // The whole image, its two right columns, its bottom row and its last column, so offsets on
    // either axis and sizes of 1 are covered.
    const Region regions[] = {{0, 0, 3, 2}, {1, 0, 2, 2}, {0, 1, 3, 1}, {2, 0, 1, 2}};
    const int anchors[] = {GRAPHICS_TOP | GRAPHICS_LEFT, GRAPHICS_VCENTER | GRAPHICS_HCENTER,
                           GRAPHICS_BOTTOM | GRAPHICS_RIGHT, 0};
    for (const Region& r : regions) {
        for (int transform = 0; transform < 8; ++transform) {
            for (int anchor : anchors) {
                // The anchor applies to the drawn size, which has width and height exchanged for
                // transforms 4 to 7.
                const int dw = transform >= 4 ? r.h : r.w, dh = transform >= 4 ? r.w : r.h;
                int ax = 0, ay = 0;
                // The expected position uses the same helper as the geometry tests, which check it
                // against fixed numbers.
                Graphics_anchorOffsets(anchor, dw, dh, &ax, &ay);
                // With the anchor point at (8, 8) and sizes up to 3, each placement stays inside
                // the 16 x 16 picture.
                const int x = 8 + ax, y = 8 + ay;
                std::string expected;
                for (int row = 0; row < 16; ++row) {
                    for (int col = 0; col < 16; ++col) {
                        char c = '.';
                        if (col >= x && col < x + dw && row >= y && row < y + dh) {
                            int sx = 0, sy = 0;
                            SourceOf(transform, col - x, row - y, r.w, r.h, &sx, &sy);
                            c = kImageLetters[r.ys + sy][r.xs + sx];
                        }
                        expected += c;
                    }
                    expected += '\n';
                }
                EXPECT_EQ(Drawn("drawRegion", {r.xs, r.ys, r.w, r.h, transform, 8, 8, anchor}, {image}), expected)
                    << "region " << r.xs << "," << r.ys << " " << r.w << "x" << r.h << " transform " << transform
                    << " anchor " << anchor;
            }
        }
    }
    // The clip of the call is restored.
    EXPECT_EQ(DeviceClip(), "0,0 240x320");
}

TEST_F(GraphicsDrawing, DrawRegionArgumentFailures)
{
    VmkitObject image = TestImage();
    // An Image object whose native record is never filled in; drawing from it counts as a null
    // image.
    VmkitObject none = New(kImage);
    VmkitObject into = TestImage();
    const int record = IntField(into, kImage, "_nId");
    struct Case {
        VmkitObject source;
        std::vector<int> args;  // xs, ys, w, h, transform, xd, yd, anchor
        const char* exception;
    };
    // 68 is BASELINE | LEFT in MIDP, which is refused by itself further down, so the first case
    // shows that the null check comes first. The width 0 with height -5 shows that a zero size
    // returns before negative sizes are refused. The last two cases overrun the 3 x 2 image: 1 + 3
    // > 3 and 1 + 2 > 2.
    const Case cases[] = {
        {nullptr, {0, 0, 3, 2, 0, 0, 0, 68}, "java/lang/NullPointerException"},
        {none, {0, 0, 3, 2, 0, 0, 0, 0}, "java/lang/NullPointerException"},
        {into, {0, 0, 3, 2, 0, 0, 0, 0}, "java/lang/IllegalArgumentException"},  // into itself
        {image, {0, 0, 3, 2, 0, 0, 0, GRAPHICS_BASELINE | GRAPHICS_LEFT}, "java/lang/IllegalArgumentException"},
        {image, {0, 0, 3, 2, 8, 0, 0, 0}, "java/lang/IllegalArgumentException"},
        {image, {0, 0, 3, 2, -1, 0, 0, 0}, "java/lang/IllegalArgumentException"},
        {image, {0, 0, 0, -5, 0, 0, 0, 0}, ""},  // a size of 0 draws nothing
        {image, {0, 0, -1, 2, 0, 0, 0, 0}, "java/lang/IllegalArgumentException"},
        {image, {-1, 0, 2, 2, 0, 0, 0, 0}, "java/lang/IllegalArgumentException"},
        {image, {1, 0, 3, 2, 0, 0, 0, 0}, "java/lang/IllegalArgumentException"},
        {image, {0, 1, 3, 2, 0, 0, 0, 0}, "java/lang/IllegalArgumentException"},
    };
    // Makes the Graphics object name the record of `into` as its target, so that image becomes
    // both source and destination. The context still belongs to the screen.
    Field("_nIdScreen") = record;
    for (const Case& c : cases) {
        ClearScreen();
        VmkitCallResult result = Do("drawRegion", c.args, {c.source});
        EXPECT_EQ(ExceptionClass(result), c.exception) << c.args[0] << " " << c.args[2] << " " << c.args[4];
        EXPECT_EQ(Grid(0, 0, 4, 4), "....\n....\n....\n....\n");
    }
}

// The pixel in column a of row b comes from element offset + a + b * scan. With offset 8 and scan
// -4, row 0 reads elements 8, 9, 10 (c, d, e) and row 1 reads 4, 5, 6 (e, f, a).
TEST_F(GraphicsDrawing, DrawRgbPixelGridsWithPositiveAndNegativeScanLengths)
{
    // Twelve elements; element i has colour i % 6.
    std::vector<uint32_t> argb;
    for (int i = 0; i < 12; ++i)
        argb.push_back(0xFF000000u | kPalette[i % 6]);
    VmkitObject rgb = NewIntArray(argb);
    struct Case {
        std::vector<int> args;  // offset, scan, x, y, w, h, processAlpha
        const char* grid;       // the top-left 6 x 3 pixels
    };
    const Case cases[] = {
        {{0, 4, 1, 0, 3, 2, 0}, ".abc..\n.efa..\n......\n"},  {{8, -4, 1, 0, 3, 2, 0}, ".cde..\n.efa..\n......\n"},
        {{9, -3, 0, 0, 3, 3, 1}, "def...\nabc...\ndef...\n"},  // row i from offset - 3i
        {{1, 0, 0, 0, 2, 3, 0}, "bc....\nbc....\nbc....\n"},   // scan 0 repeats the row
        {{0, 2, 0, 0, 4, 2, 0}, "abcd..\ncdef..\n......\n"},   // rows overlap: row by row
        {{0, 1, 0, 0, 0, 2, 0}, "......\n......\n......\n"},
    };
    for (const Case& c : cases) {
        ClearScreen();
        VmkitCallResult result = Do("drawRGB", c.args, {rgb});
        EXPECT_EQ(ExceptionClass(result), "") << c.args[0] << " " << c.args[1];
        EXPECT_EQ(Grid(0, 0, 6, 3, kPalette), c.grid) << c.args[0] << " " << c.args[1];
    }
    // Cut at the surface's right edge, with a negative scan length and a
    // translation; the call's clip is restored afterwards.
    ClearScreen();
    Do("translate", {200, 100});
    // x becomes 238, so two of the four columns are on the 240-wide screen. Row 0 starts at
    // element 7 (b, c) and row 1 at element 2 (c, d); the cut must not shift where a row starts
    // reading.
    Do("drawRGB", {7, -5, 38, 0, 4, 2, 0}, {rgb});
    EXPECT_EQ(Grid(236, 100, 4, 2, kPalette), "..bc\n..cd\n");
    EXPECT_EQ(DeviceClip(), "0,0 240x320");
}

TEST_F(GraphicsDrawing, DrawRgbArgumentFailures)
{
    VmkitObject rgb = NewIntArray(std::vector<uint32_t>(12, 0xFFFFFFFFu));
    struct Case {
        VmkitObject array;
        std::vector<int> args;  // offset, scan, x, y, w, h, processAlpha
        const char* exception;
    };
    // The array has 12 elements, so valid indexes are 0 to 11. A null array fails even with
    // nothing to draw, while a zero width or negative height on a real array does nothing. For {2,
    // -4} the second row would start at -2. In the two overflow cases the last row starts at 4 x
    // 2^30 or -8 x 2^30, which both wrap to 0 in 32 bits and would look valid.
    const Case cases[] = {
        {nullptr, {0, 4, 0, 0, 0, 1, 0}, "java/lang/NullPointerException"},
        {rgb, {0, 4, 0, 0, 0, 1, 0}, ""},  // nothing to draw
        {rgb, {0, 4, 0, 0, 1, -1, 0}, ""},
        {rgb, {-1, 4, 0, 0, 1, 1, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {rgb, {12, 4, 0, 0, 1, 1, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {rgb, {0, 4, 0, 0, 4, 4, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {rgb, {11, 1, 0, 0, 2, 1, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {rgb, {2, -4, 0, 0, 1, 2, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {rgb, {0, 0x40000000, 0, 0, 1, 5, 0}, "java/lang/ArrayIndexOutOfBoundsException"},  // span overflows
        {rgb, {0, -0x40000000, 0, 0, 1, 9, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
    };
    for (const Case& c : cases) {
        ClearScreen();
        VmkitCallResult result = Do("drawRGB", c.args, {c.array});
        EXPECT_EQ(ExceptionClass(result), c.exception) << c.args[0] << " " << c.args[1] << " " << c.args[5];
        EXPECT_EQ(Grid(0, 0, 4, 4), "....\n....\n....\n....\n");
    }
}

TEST_F(GraphicsDrawing, CopyAreaWithinAnOffscreen)
{
    // The fixture's Graphics object draws on the screen, where copyArea is refused whatever its
    // arguments.
    EXPECT_EQ(ExceptionClass(Do("copyArea", {0, 0, 2, 2, 4, 4, 0})), "java/lang/IllegalStateException");

    const int surface = ZvOffScreenCreate(8, 4);
    ASSERT_NE(surface, -1);
    // Built by hand in the same way as the fixture's object, but tied to the offscreen: the fields
    // must be set before reset is called.
    VmkitObject g = New(kGraphics);
    IntField(g, kGraphics, "_nIdScreen") = surface;
    IntField(g, kGraphics, "_nId") = Call(kGraphics, "createContext", nullptr, {surface}).intValue;
    IntField(g, kGraphics, "WIDTH") = 8;
    IntField(g, kGraphics, "HEIGHT") = 4;
    // A single int means setColor here, which needs its signature to pick the overload; the other
    // methods are found by name.
    auto on = [&](const char* method, const std::vector<int>& ints) {
        return Call(kGraphics, method, g, ints, {}, ints.size() == 1 ? "(I)V" : nullptr);
    };
    on("reset", {8, 4, 0});
    // The background is painted black first, so the copied blocks stand out against known pixels.
    on("setColor", {0});
    on("fillRect", {0, 0, 8, 4});
    on("setColor", {0xF80000});
    on("fillRect", {0, 0, 2, 1});
    on("setColor", {0x00FC00});
    on("fillRect", {0, 1, 2, 1});
    auto grid = [&] {
        // The handle is used as the address of the surface record. Grid can't serve here, because
        // it reads the screen.
        const auto* record = reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(surface));
        std::string text;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint16_t p = record->pixels[y * 8 + x];
                text += p == ZvColorToRgb565(0xF80000) ? 'a' : p == ZvColorToRgb565(0x00FC00) ? 'b' : p ? '#' : '.';
            }
            text += '\n';
        }
        return text;
    };
    // BASELINE | LEFT is not refused: it copies as TOP | LEFT.
    EXPECT_EQ(ExceptionClass(on("copyArea", {0, 0, 2, 2, 5, 2, GRAPHICS_BASELINE | GRAPHICS_LEFT})), "");
    on("translate", {1, 0});
    // With the origin at (1, 0), the source is column 0 and the anchor point is (5, 2). A 1 x 2
    // block placed bottom right of it goes to column 4, rows 0 and 1.
    EXPECT_EQ(ExceptionClass(on("copyArea", {-1, 0, 1, 2, 4, 2, GRAPHICS_BOTTOM | GRAPHICS_RIGHT})), "");
    EXPECT_EQ(grid(),
              "aa..a...\n"
              "bb..b...\n"
              ".....aa.\n"
              ".....bb.\n");
    // The origin is still (1, 0): x = -2 gives -1, and x = 6 with width 2 ends at 9, past the
    // width of 8. The third case ends at row 5 of 4; the last has a negative width.
    const std::vector<int> refused[] = {
        {-2, 0, 1, 1, 0, 0, 0}, {6, 0, 2, 1, 0, 0, 0}, {0, 3, 1, 2, 0, 0, 0}, {0, 0, -1, 1, 0, 0, 0}};
    for (const auto& args : refused)
        EXPECT_EQ(ExceptionClass(on("copyArea", args)), "java/lang/IllegalArgumentException") << args[0];
    EXPECT_EQ(ExceptionClass(on("copyArea", {0, 0, 0, -1, 0, 0, 0})), "");  // a size of 0 copies nothing
}

}  // namespace
