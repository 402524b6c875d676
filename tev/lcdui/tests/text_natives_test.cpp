/*
 * Checks the natives that draw text: where anchors put it, which argument error wins, and when
 * compiled glyph code is used in place of the general path. Most checks draw on a black screen and
 * compare the pixels as character grids. The first draw that qualifies compiles the font, so the
 * tests of the glyph code make such a draw before they look at its code.
 */
#include "graphics_kit_fixture.h"

#include "glyph_compiler.h"
#include "graphics_geometry.h"
#include "kjava_font.h"
#include "raster.h"
#include "zv_font.h"
#include "zv_graphics.h"

#include <vmkit/standin.h>

#include <string>

namespace {

// The base setup must come first, as it makes the Graphics object used here. Text is drawn in a
// green that RGB565 keeps exactly; it is not in the default palette of Grid and shows as '#'.
class TextNatives : public GraphicsKit {
protected:
    void SetUp() override
    {
        GraphicsKit::SetUp();
        Do("setColor", {0x00FC00}, {}, "(I)V");
        font_ = ZvGraphicsGetFont(Field("_nId"));
        ASSERT_NE(font_, nullptr);
    }
    // The top-left 60 x 30 pixels after the call on a black screen.
    std::string Drawn(const char* method, const std::vector<int>& ints,
                      const std::vector<VmkitObject>& objects = {})
    {
        ClearScreen();
        VmkitCallResult result = Do(method, ints, objects);
        EXPECT_EQ(ExceptionClass(result), "") << method;
        return Grid(0, 0, 60, 30);
    }
    std::string DrawnString(const char* text, int x, int y, int anchor)
    {
        return Drawn("drawString", {x, y, anchor}, {vmkitNewStringUtf8(text)});
    }
    int Width(const std::u16string& text) { return kjava_gfx_getStringWidth(font_, text.data(), int(text.size())); }
    // True when every pixel is black, whatever the size of the grid.
    static bool Blank(const std::string& grid) { return grid.find_first_not_of(".\n") == std::string::npos; }

    ZvFont* font_ = nullptr;
};

TEST_F(TextNatives, AnchorsPlaceTheText)
{
    const std::string topLeft = DrawnString("Hi", 10, 5, GRAPHICS_TOP | GRAPHICS_LEFT);
    // Two blank grids would be equal, so the reference has to show something before the others are
    // compared with it.
    EXPECT_FALSE(Blank(topLeft));
    EXPECT_EQ(DrawnString("Hi", 10, 5, 0), topLeft);
    const int w = Width(u"Hi");
    const int ascent = font_->ascent, height = font_->ascent + font_->descent + font_->leading;
    // The position is moved by what the anchor takes away again: half the width and the ascent
    // here, the full width and height in the next call.
    EXPECT_EQ(DrawnString("Hi", 10 + w / 2, 5 + ascent, GRAPHICS_BASELINE | GRAPHICS_HCENTER), topLeft);
    EXPECT_EQ(DrawnString("Hi", 10 + w, 5 + height, GRAPHICS_BOTTOM | GRAPHICS_RIGHT), topLeft);
    // The same through the other three natives.
    EXPECT_EQ(Drawn("drawSubstring", {1, 2, 10, 5, 0}, {vmkitNewStringUtf8("xHix")}), topLeft);
    EXPECT_EQ(Drawn("drawChars", {2, 2, 10, 5, 0}, {NewCharArray(u"..Hi")}), topLeft);
    // The second character must not erase the first, so this does without Drawn, which clears the
    // screen. The second starts where the width of the first ends.
    ClearScreen();
    Do("drawChar", {'H', 10, 5, 0});
    Do("drawChar", {'i', 10 + Width(u"H"), 5, 0});
    EXPECT_EQ(Grid(0, 0, 60, 30), topLeft);
    // Through a translation.
    Do("translate", {4, 2});
    // 6 + 4 and 3 + 2 give 10,5 again. The translation stays in force, so this has to be the last
    // draw.
    EXPECT_EQ(DrawnString("Hi", 6, 3, 0), topLeft);
}

TEST_F(TextNatives, ArgumentFailuresInTheirOrder)
{
    VmkitObject text = vmkitNewStringUtf8("Hello");
    VmkitObject chars = NewCharArray(u"Hello");
    const int vcenter = GRAPHICS_VCENTER | GRAPHICS_LEFT;
    struct Case {
        const char* method;
        VmkitObject object;
        std::vector<int> args;
        const char* exception;
    };
    // Rows with two faults show which check comes first. A null object wins over a bad anchor
    // everywhere, but with offset -1 and a bad anchor drawSubstring reports the offset and
    // drawChars the anchor. An offset of 5 in a text of length 5 with no characters is valid,
    // while 6 is not even then. 1 + 0x7FFFFFFF is negative as a 32-bit int, so a plain sum would
    // miss it.
    const Case cases[] = {
        {"drawString", nullptr, {0, 0, vcenter}, "java/lang/NullPointerException"},
        {"drawString", text, {0, 0, vcenter}, "java/lang/IllegalArgumentException"},
        {"drawString", text, {0, 0, 128}, "java/lang/IllegalArgumentException"},
        {"drawString", text, {0, 0, -1}, "java/lang/IllegalArgumentException"},
        {"drawChar", nullptr, {'A', 0, 0, vcenter}, "java/lang/IllegalArgumentException"},
        {"drawSubstring", nullptr, {0, 1, 0, 0, vcenter}, "java/lang/NullPointerException"},
        {"drawSubstring", text, {-1, 1, 0, 0, vcenter}, "java/lang/StringIndexOutOfBoundsException"},
        {"drawSubstring", text, {0, -1, 0, 0, 0}, "java/lang/StringIndexOutOfBoundsException"},
        {"drawSubstring", text, {6, 0, 0, 0, 0}, "java/lang/StringIndexOutOfBoundsException"},
        {"drawSubstring", text, {3, 3, 0, 0, 0}, "java/lang/StringIndexOutOfBoundsException"},
        {"drawSubstring", text, {1, 0x7FFFFFFF, 0, 0, 0}, "java/lang/StringIndexOutOfBoundsException"},
        {"drawSubstring", text, {1, 1, 0, 0, vcenter}, "java/lang/IllegalArgumentException"},
        {"drawSubstring", text, {5, 0, 0, 0, 0}, ""},  // offset at the end: nothing
        {"drawChars", nullptr, {0, 1, 0, 0, vcenter}, "java/lang/NullPointerException"},
        {"drawChars", chars, {-1, 1, 0, 0, vcenter}, "java/lang/IllegalArgumentException"},
        {"drawChars", chars, {-1, 1, 0, 0, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {"drawChars", chars, {0, -1, 0, 0, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {"drawChars", chars, {6, 0, 0, 0, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {"drawChars", chars, {4, 2, 0, 0, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {"drawChars", chars, {1, 0x7FFFFFFF, 0, 0, 0}, "java/lang/ArrayIndexOutOfBoundsException"},
        {"drawChars", chars, {5, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        ClearScreen();
        std::vector<VmkitObject> objects;
        // drawChar takes no object, and even a null one would fill a slot and shift its ints.
        if (std::string(c.method) != "drawChar")
            objects.push_back(c.object);
        VmkitCallResult result = Do(c.method, c.args, objects);
        EXPECT_EQ(ExceptionClass(result), c.exception) << c.method << " " << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Blank(Grid(0, 0, 60, 30))) << c.method << " " << c.args[0];
    }
    // Draws that are refused or have no characters do not compile the font either.
    EXPECT_FALSE(GlyphCompiler_hasRun());
}

TEST_F(TextNatives, GlyphCodePaintsEveryCompiledCharacterAsTheGeneralPathDoes)
{
    // The first qualifying draw compiles the font.
    ClearScreen();
    Do("setClip", {0, 10, 100, 100});  // neither at the top nor the screen's width
    Do("drawString", {0, 20, 0}, {vmkitNewStringUtf8("e")});
    EXPECT_FALSE(GlyphCompiler_hasRun());
    Do("setClip", {0, 0, 240, 320});
    Do("drawString", {0, 20, 0}, {vmkitNewStringUtf8("e")});
    ASSERT_TRUE(GlyphCompiler_hasRun());

    const int context = Field("_nId");
    // The drawChar native takes the compiled code for these characters, and ZvGraphicsDrawString
    // called directly gives the general path to compare with. Both draw at the same place on a
    // cleared screen.
    for (char16_t ch : kGlyphCompilerOrder) {
        ASSERT_NE(GlyphCompiler_code(ch), nullptr) << int(ch);
        ClearScreen();
        Do("drawChar", {ch, 10, 10, 0});
        const std::string fast = Grid(0, 0, 40, 40);
        ClearScreen();
        ZvGraphicsDrawString(context, &ch, 1, 10, 10);
        EXPECT_EQ(fast, Grid(0, 0, 40, 40)) << "character " << int(ch);
    }
}

TEST_F(TextNatives, SelectionOfTheGlyphCode)
{
    // The code of 'e' must exist before its first instruction is overwritten with a plain return.
    Do("drawString", {0, 0, 0}, {vmkitNewStringUtf8("e")});
    ASSERT_TRUE(GlyphCompiler_hasRun());
    // From here the glyph code of 'e' paints nothing: a draw that shows an
    // 'e' took the general path.
    const_cast<uint32_t*>(GlyphCompiler_code(u'e'))[0] = GLYPH_ARM_BX_LR;
    const int e = Width(u"e"), height = GlyphCompiler_glyphHeight();
    const int bold = CallInt(kFont, "getNativeFont", {1, 0});
    const int plain = CallInt(kFont, "getNativeFontBySpecifier", {0});
    struct Case {
        const char* text;
        int x, y;
        std::vector<int> clip;
        int font;
        // Whether the draw must take the general path and so leave visible pixels.
        bool general;
    };
    // Glyph code needs every character compiled, the plain font, a clip that starts at the top or
    // spans the full width, and text that ends short of the clip's edges. An 'e' ending at 239
    // qualifies, and one ending at 240 does not. With a clip from 10 to 110, text that ends at 110
    // takes the general path as well.
    const Case cases[] = {
        {"e", 0, 0, {0, 0, 240, 320}, plain, false},
        {"eJ", 0, 0, {0, 0, 240, 320}, plain, true},  // J has no code
        {"e", -1, 0, {0, 0, 240, 320}, plain, true},
        {"e", 239 - e, 0, {0, 0, 240, 320}, plain, false},
        {"e", 240 - e, 0, {0, 0, 240, 320}, plain, true},  // ends exactly at the clip's right edge
        {"e", 0, 20, {0, 10, 100, 100}, plain, true},
        {"e", 0, 20, {0, 10, 240, 100}, plain, false},
        {"e", 0, 20, {0, 0, 100, 100}, plain, false},
        {"e", 0, 110 - height, {0, 10, 240, 100}, plain, true},  // ends at the clip's bottom
        {"e", 0, 0, {0, 0, 240, 320}, bold, true},
    };
    for (const Case& c : cases) {
        ClearScreen();
        // Font and clip persist from one draw to the next, so both are set for each case.
        Do("setNativeFont", {c.font});
        Do("setClip", c.clip);
        Do("drawString", {c.x, c.y, 0}, {vmkitNewStringUtf8(c.text)});
        // A row of the grid is 240 pixels and a newline, so this looks at the top 140 rows.
        EXPECT_EQ(!Blank(Grid(0, 0, 240, 320).substr(0, 241 * 140)), c.general)
            << c.text << " at " << c.x << "," << c.y << " clip " << c.clip[1] << " " << c.clip[2];
    }
}

}  // namespace
