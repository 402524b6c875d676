/*
 * Implements the four text drawing natives of Graphics and the routine they share. Each native
 * reads its parameters, checks them, throws a Java exception or hands native characters to
 * Graphics_drawText. That routine turns the anchor into a top-left position, then tries the
 * compiled glyph code and falls back to the porting layer's string drawing. Strings and arrays are
 * copied to native memory first, because a draw may allocate and so move Java objects.
 */
#include "text_natives.h"

#include "glyph_compiler.h"
#include "graphics_geometry.h"
#include "graphics_natives.h"
#include "kjava_font.h"
#include "mx_native_fatal.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "zv_font.h"
#include "zv_graphics.h"

#include <vmkit/vmkit.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

const char kGraphics[] = "javax/microedition/lcdui/Graphics";

// Clamps negative font metrics to 0, so a metric of -2 adds nothing to an offset.
int32_t Positive(int32_t value)
{
    return value > 0 ? value : 0;
}

// The glyph code paints the text when the font, the context and the text
// allow it; false leaves the text to the general path.
bool PaintWithGlyphCode(int context, ZvFont* font, const WCHAR* chars, int32_t count, int32_t x, int32_t y,
                        int32_t width)
{
    int32_t clip[4] = {};
    ZvGraphicsGetClip(context, clip);
    int surfaceWidth = 0, surfaceHeight = 0;
    uint16_t* pixels = ZvGraphicsGetSurfaceBuffer(context, &surfaceWidth, &surfaceHeight);
    // The second height belongs to the font for specifier 0, so the qualification test can compare
    // the current font with it.
    const GlyphDraw draw = {ZvFontGetStyle(font),
                            ZvFontGetHeight(font),
                            ZvFontGetHeight(ZvFontGetFontBySpecifier(0)),
                            clip[0],
                            clip[1],
                            clip[2],
                            clip[3],
                            surfaceWidth,
                            surfaceHeight};
    // A context without a reachable pixel buffer can't be painted directly, so it takes the
    // general path before any glyphs are compiled.
    if (!pixels || !GlyphCompiler_contextQualifies(draw))
        return false;
    // Compilation waits until a draw has passed the context test, and must come before the text
    // test and the paint that follow.
    if (!GlyphCompiler_hasRun())
        GlyphCompiler_compileFont(font);
    if (!GlyphCompiler_textQualifies(draw, chars, count, x, y, width))
        return false;
    // Start and one-past-end of the surface, passed along with the paint. The product is widened
    // to 64 bits before it is added to the pointer.
    const GlyphFrame frame = {pixels, pixels + int64_t(surfaceWidth) * surfaceHeight};
    // Uses the fixed frame width as the row stride, which is why the context must qualify first.
    // With a stride of 240, x = 5 and y = 10 give pixel 2405.
    uint16_t* row = pixels + int64_t(y) * GLYPH_FRAME_WIDTH;
    // A failed paint is fatal instead of falling back, because by now the draw has met every
    // condition for the glyph code.
    if (!GlyphCompiler_paint(chars, count, row + x, ZvColorToRgb565(ZvGraphicsGetColor(context)), frame))
        mxNativeMethod_fatal("Graphics_drawText: the glyph code area is corrupt.");
    return true;
}

// A native copy of a String; null with OutOfMemoryError pending.
struct StringCopy {
    explicit StringCopy(VmkitObject string) : copy(mxNativeMethod_copyString(string))
    {
        if (!copy)
            mxNativeMethod_throwOutOfMemoryError();
    }
    ~StringCopy() { mxNativeMethod_freeString(copy); }
    // Copying is disabled since two owners would free the same native string.
    StringCopy(const StringCopy&) = delete;
    StringCopy& operator=(const StringCopy&) = delete;
    const WCHAR* chars() const { return mxNativeMethod_getStringChars(copy); }
    mxNativeString* copy;
};

// Leaves IllegalArgumentException pending on false, so the caller must return without drawing.
bool AnchorIsLegal(int32_t anchor)
{
    if (Graphics_isTextAnchor(anchor))
        return true;
    mxNativeMethod_throwException("java/lang/IllegalArgumentException");
    return false;
}

// The receiver's context and the translated anchor point of a text native
// whose last three parameters are x, y and anchor (from parameter slot xSlot).
struct TextCall {
    // Reads the three parameters before asking for the target, then adds the translation. When the
    // target is not ready the natives return without drawing.
    explicit TextCall(int32_t xSlot)
        : x(vmkitParamInt(xSlot)), y(vmkitParamInt(xSlot + 1)), anchor(vmkitParamInt(xSlot + 2))
    {
        int32_t tx = 0, ty = 0;
        ready = Graphics_textTarget(&context, &tx, &ty);
        x += tx;
        y += ty;
    }
    void Draw(const WCHAR* chars, int32_t offset, int32_t count) const
    {
        Graphics_drawText(context, chars, offset, count, x, y, anchor);
    }
    bool ready;
    int context = 0;
    int32_t x, y, anchor;
};

// Leaves NullPointerException pending on false.
bool NotNull(const void* object)
{
    if (object)
        return true;
    mxNativeMethod_throwException("java/lang/NullPointerException");
    return false;
}

// void drawString(String str, int x, int y, int anchor)
void GraphicsDrawString()
{
    VmkitObject string = vmkitParamObject(1);
    const TextCall call(2);
    // The order decides which exception a call with several bad arguments gets: the target first,
    // then the null string, then the anchor.
    if (!call.ready || !NotNull(string) || !AnchorIsLegal(call.anchor))
        return;
    StringCopy copy(string);
    if (copy.copy)
        call.Draw(copy.chars(), 0, copy.copy->count);
}

// void drawSubstring(String str, int offset, int len, int x, int y, int anchor)
void GraphicsDrawSubstring()
{
    VmkitObject string = vmkitParamObject(1);
    const int32_t offset = vmkitParamInt(2), length = vmkitParamInt(3);
    const TextCall call(4);
    const auto* s = reinterpret_cast<const VmkitStringObject*>(string);
    // A string object without a value array is treated like a null string, since the range check
    // below reads the array's length.
    if (!call.ready || !NotNull(s && s->value ? s : nullptr))
        return;
    // Summed in 64 bits so a large offset plus length can't wrap to a negative end and pass the
    // check.
    const int64_t end = int64_t(offset) + length;
    // The range must fit both the string's own count and its backing array, where the string
    // begins at s->offset. For a count of 5, offset 2 with length 3 ends at 5 and passes; length 4
    // throws.
    if (offset < 0 || length < 0 || offset > s->count || end > s->count || s->offset + end > s->value->length) {
        mxNativeMethod_throwException("java/lang/StringIndexOutOfBoundsException");
        return;
    }
    // The anchor is checked before the empty case, so a bad anchor throws even when offset equals
    // the count. A length of 0 elsewhere goes on and is dropped by Graphics_drawText.
    if (!AnchorIsLegal(call.anchor) || offset == s->count)
        return;
    StringCopy copy(string);
    if (copy.copy)
        call.Draw(copy.chars(), offset, length);
}

// void drawChar(char character, int x, int y, int anchor)
void GraphicsDrawChar()
{
    const WCHAR ch = static_cast<WCHAR>(vmkitParamInt(1));
    const TextCall call(2);
    // The local character serves as a one-element text and lives until the draw returns.
    if (call.ready && AnchorIsLegal(call.anchor))
        call.Draw(&ch, 0, 1);
}

// void drawChars(char[] data, int offset, int length, int x, int y, int anchor)
void GraphicsDrawChars()
{
    VmkitObject data = vmkitParamObject(1);
    const int32_t offset = vmkitParamInt(2), length = vmkitParamInt(3);
    const TextCall call(4);
    if (!call.ready || !NotNull(data) || !AnchorIsLegal(call.anchor))
        return;
    const int32_t total = mxNativeMethod_getArrayLength(data);
    // An offset equal to the length passes here and draws nothing below. The sum is taken in 64
    // bits so it can't overflow.
    if (offset < 0 || length < 0 || offset > total || int64_t(offset) + length > total) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    if (offset == total || length == 0)
        return;
    // The first text draw compiles the glyphs, which allocates native memory
    // and so may collect and move the array: draw from a copy.
    std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[size_t(length)]);
    // The allocation does not throw a C++ exception; failure becomes a pending Java
    // OutOfMemoryError.
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    // The data pointer is fetched after the allocation and used at once, so nothing between the
    // two lines can move the array.
    const auto* chars = static_cast<const WCHAR*>(mxNativeMethod_getArrayData(data));
    std::copy(chars + offset, chars + offset + length, copy.get());
    call.Draw(copy.get(), 0, length);
}

const MxNativeEntry kNatives[] = {
    {kGraphics, "drawString", nullptr, GraphicsDrawString},
    {kGraphics, "drawSubstring", nullptr, GraphicsDrawSubstring},
    {kGraphics, "drawChar", nullptr, GraphicsDrawChar},
    {kGraphics, "drawChars", nullptr, GraphicsDrawChars},
};

}  // namespace

// Centring is tested before right alignment and rounds toward zero: a width of 7 moves the text by
// -3 when centred and -7 when right aligned. Any other anchor leaves x alone.
int32_t Graphics_textOffsetX(int32_t anchor, int32_t width)
{
    if (anchor & GRAPHICS_HCENTER)
        return -(width / 2);
    return (anchor & GRAPHICS_RIGHT) ? -width : 0;
}

// With ascent 10, descent 3 and leading 1, a baseline anchor gives -10 and a bottom anchor -14.
// Other anchors mean the top, with offset 0.
int32_t Graphics_textOffsetY(int32_t anchor, const ZvFont* font)
{
    if (anchor & GRAPHICS_BASELINE)
        return -Positive(ZvFontGetAscent(font));
    if (anchor & GRAPHICS_BOTTOM)
        return -(Positive(ZvFontGetAscent(font)) + Positive(ZvFontGetDescent(font)) +
                 Positive(ZvFontGetLeading(font)));
    return 0;
}

void Graphics_drawText(int context, const WCHAR* chars, int32_t offset, int32_t count, int32_t x, int32_t y,
                       int32_t anchor)
{
    ZvFont* font = ZvGraphicsGetFont(context);
    // Empty strings and zero-length substrings end here, before anything is measured or compiled.
    if (count == 0)
        return;
    const WCHAR* text = chars + offset;
    const int32_t width = kjava_gfx_getStringWidth(font, text, count);
    y += Graphics_textOffsetY(anchor, font);
    if (width != 0)
        x += Graphics_textOffsetX(anchor, width);
    // Both paths take the same top-left position, so the anchor must be resolved before this
    // choice.
    if (PaintWithGlyphCode(context, font, text, count, x, y, width))
        return;
    ZvGraphicsDrawString(context, text, count, x, y);
}

int TevGraphicsTextNatives_register()
{
    return mxNatives_register(kNatives);
}
