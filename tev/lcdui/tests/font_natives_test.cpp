/*
 * Checks the font natives by calling them by name and comparing their answers with the native font
 * record and with the width helpers called directly. Fonts travel as int handles that are record
 * addresses, so a test can look behind a handle. The first test works on bare handles; the second
 * uses a font object carrying one in _nId and runs a single table of bad ranges through both
 * range-width methods.
 */
#include "graphics_kit_fixture.h"

#include "kjava_font.h"
#include "zv_font.h"

#include <vmkit/standin.h>

#include <string>

namespace {

class FontNatives : public GraphicsKit {
protected:
    // The handle is the record's address held in an int, so the round trip needs an address that
    // survives sign extension back to pointer size.
    static ZvFont* FontOf(int handle) { return reinterpret_cast<ZvFont*>(static_cast<intptr_t>(handle)); }
    VmkitObject NewFont(int handle)
    {
        VmkitObject font = New(kFont);
        IntField(font, kFont, "_nId") = handle;
        return font;
    }
};

TEST_F(FontNatives, SizesStylesAndMetrics)
{
    struct Case {
        int size;        // lcdui size asked for
        int nativeSize;  // entry's size id - 1
        int answered;    // what the size native answers
    };
    // An unlisted size such as 99 or -8 falls back to id 1 and is then reported as 0, not as the
    // number asked for.
    const Case cases[] = {{8, 0, 8}, {0, 1, 0}, {16, 2, 16}, {99, 1, 0}, {-8, 1, 0}};
    for (const Case& c : cases) {
        const int handle = CallInt(kFont, "getNativeFont", {0, c.size});
        ASSERT_NE(handle, -1);
        EXPECT_EQ(FontOf(handle)->size, c.nativeSize) << c.size;
        EXPECT_EQ(CallInt(kFont, "getNativeSize", {handle}), c.answered) << c.size;
    }
    const int bold = CallInt(kFont, "getNativeFont", {1, 0});
    EXPECT_EQ(CallInt(kFont, "getNativeStyle", {bold}), 1);
    const ZvFont* font = FontOf(bold);
    EXPECT_EQ(CallInt(kFont, "getNativeHeight", {bold}), font->ascent + font->descent + font->leading);
    EXPECT_EQ(CallInt(kFont, "getNativeBaselinePosition", {bold}), font->ascent);
    EXPECT_GT(font->ascent, 0);
    EXPECT_EQ(CallInt(kFont, "getNativeFontBySpecifier", {7}),
              static_cast<int>(reinterpret_cast<intptr_t>(ZvFontGetFontBySpecifier(0))));
}

TEST_F(FontNatives, WidthsOfCharactersAndRanges)
{
    const int handle = CallInt(kFont, "getNativeFontBySpecifier", {0});
    VmkitObject font = NewFont(handle);
    const std::u16string hello = u"Hello";
    const int ell = kjava_gfx_getStringWidth(FontOf(handle), hello.data() + 1, 3);
    // Otherwise natives answering 0 would match ell below.
    ASSERT_GT(ell, 0);
    EXPECT_EQ(Call(kFont, "charWidth", font, {'W'}).intValue, ZvFontGetCharWidth(FontOf(handle), u'W'));
    VmkitObject chars = NewCharArray(hello);
    VmkitObject string = vmkitNewStringUtf8("Hello");
    EXPECT_EQ(Call(kFont, "charsWidth", font, {1, 3}, {chars}).intValue, ell);
    EXPECT_EQ(Call(kFont, "substringWidth", font, {1, 3}, {string}).intValue, ell);
    // Offset 5 equals the length of Hello, which is legal for an empty range; offset 6 in the
    // table is not.
    EXPECT_EQ(Call(kFont, "charsWidth", font, {5, 0}, {chars}).intValue, 0);

    struct Case {
        bool null;
        int offset, length;
        const char* charsMessage;   // charsWidth: ArrayIndexOutOfBoundsException
        const char* stringMessage;  // substringWidth: StringIndexOutOfBoundsException
    };
    // The row with 3, 3 overruns plainly, as 3 + 3 = 6 > 5. In the last row 1 + 2147483647 does
    // not fit an int, so a plain offset + length > 5 test would miss it.
    const Case cases[] = {
        {true, 0, 1, "ch: null", "str: null"},   {false, -1, 1, "offset: -1", "offset: -1"},
        {false, 6, 0, "offset: 6", "offset: 6"}, {false, 0, -1, "length: -1", "len: -1"},
        {false, 3, 3, "length: 3", "len: 3"},    {false, 1, 0x7FFFFFFF, "length: 2147483647", "len: 2147483647"},
    };
    for (const Case& c : cases) {
        VmkitCallResult inChars = Call(kFont, "charsWidth", font, {c.offset, c.length}, {c.null ? nullptr : chars});
        VmkitCallResult inString = Call(kFont, "substringWidth", font, {c.offset, c.length},
                                        {c.null ? nullptr : string});
        EXPECT_EQ(ExceptionClass(inChars),
                  c.null ? "java/lang/NullPointerException" : "java/lang/ArrayIndexOutOfBoundsException");
        EXPECT_EQ(ExceptionClass(inString),
                  c.null ? "java/lang/NullPointerException" : "java/lang/StringIndexOutOfBoundsException");
        EXPECT_EQ(Message(inChars), c.charsMessage);
        EXPECT_EQ(Message(inString), c.stringMessage);
    }
}

}  // namespace
