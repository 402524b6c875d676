/*
 * Backs the lcdui Font class with fonts of the porting layer, which Java holds as int handles. The
 * natives that look up a font turn a style and size, or a specifier, into a handle. The metric
 * natives take the handle back from the operand stack, while the width natives read it from the
 * receiver's field. Field ids and the three native size ids sit in one shared state, filled by the
 * class's init native or on first need by natives that depend on it. Negative metrics and widths
 * reach Java as 0.
 */
#include "font_natives.h"

#include "kjava_font.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_font.h"

#include <vmkit/vmkit.h>

#include <cstdio>

namespace {

const char kFont[] = "javax/microedition/lcdui/Font";

// Size values as Java passes them. They are not indexes into sizeIds: large is 16 but its native
// id is in slot 2.
enum : int32_t { kSizeSmall = 8, kSizeMedium = 0, kSizeLarge = 16 };

struct FontNativesState {
    int32_t resolved;
    int32_t id, isDefault;
    int32_t sizeIds[3];  // native ids of small, medium, large
};

MX_VMBSS(FontNativesState, g_font);

// private static void initFieldIds()
void FontInit()
{
    VmkitClass font = mxNativeMethod_findClass(kFont);
    if (!font) {
        mxTrace_error("Could not get class Font.\n");
        return;
    }
    g_font.id = mxNativeMethod_getFieldId("_nId", "I", font);
    g_font.isDefault = mxNativeMethod_getFieldId("isDefault", "Z", font);
    ZvFontGetSizeIds(g_font.sizeIds);
    // Set last, so a failed class lookup leaves it at 0 and the next native that needs the ids
    // tries again.
    g_font.resolved = 1;
}

// The font of the receiver of an instance native.
ZvFont* ReceiverFont()
{
    VmkitObject self = mxNativeMethod_getThis();
    if (self && !g_font.resolved)
        FontInit();
    // Tested again because FontInit may have failed; without the field id the handle cannot be
    // read.
    if (!self || !g_font.resolved)
        return nullptr;
    return Font_fromHandle(mxNativeMethod_getIntField(g_font.id, self));
}

int32_t NotNegative(int32_t value)
{
    return value < 0 ? 0 : value;
}

// A null font becomes handle 0, which Font_fromHandle turns back into null.
int32_t Handle(const ZvFont* font)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(font));
}

// private static int getNativeFont(int faceStyle, int size)
void FontGetFont()
{
    // Arguments come off the stack last first, so size is popped before faceStyle.
    const int32_t size = vmkitPopInt();
    const int32_t faceStyle = vmkitPopInt();
    if (!g_font.resolved)
        FontInit();
    // A size that is neither 8 nor 16 counts as medium: 5 selects slot 1, just as 0 does.
    const int32_t id = size == kSizeSmall   ? g_font.sizeIds[0]
                       : size == kSizeLarge ? g_font.sizeIds[2]
                                            : g_font.sizeIds[1];
    // Native size ids start at 1, so a lower one means there is no such size.
    if (id < 1) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        vmkitReturnInt(-1);
        return;
    }
    const ZvFont* font = ZvFontGetFont(id, faceStyle);
    if (!font)
        mxNativeMethod_throwOutOfMemoryError();
    // The -1 accompanies the pending exception; Font_fromHandle maps it to null.
    vmkitReturnInt(font ? Handle(font) : -1);
}

// private static int getNativeFontBySpecifier(int specifier)
void FontGetFontBySpecifier()
{
    vmkitReturnInt(Handle(ZvFontGetFontBySpecifier(vmkitPopInt())));
}

// private static int getNativeHeight(int font)
void FontHeight()
{
    const ZvFont* font = Font_fromHandle(vmkitPopInt());
    const int32_t ascent = ZvFontGetAscent(font), descent = ZvFontGetDescent(font),
                  leading = ZvFontGetLeading(font);
    // One negative part makes the whole height 0 instead of distorting the sum: 10, 3 and 1 give
    // 14, but 10, -1 and 1 give 0.
    vmkitReturnInt(ascent < 0 || descent < 0 || leading < 0 ? 0 : ascent + descent + leading);
}

// private static int getNativeBaselinePosition(int font)
void FontBaseline()
{
    vmkitReturnInt(NotNegative(ZvFontGetAscent(Font_fromHandle(vmkitPopInt()))));
}

// private static int getNativeStyle(int font)
void FontStyle()
{
    vmkitReturnInt(NotNegative(ZvFontGetStyle(Font_fromHandle(vmkitPopInt()))));
}

// private static int getNativeSize(int font)
void FontSize()
{
    const ZvFont* font = Font_fromHandle(vmkitPopInt());
    if (!g_font.resolved)
        FontInit();
    // The font's size field is one below the native size id, so size 0 is compared as id 1. An id
    // matching neither small nor large is reported as medium.
    const int32_t id = font ? font->size + 1 : 0;
    vmkitReturnInt(id == g_font.sizeIds[0] ? kSizeSmall : id == g_font.sizeIds[2] ? kSizeLarge : kSizeMedium);
}

// int charWidth(char ch)
void FontCharWidth()
{
    const WCHAR ch = static_cast<WCHAR>(vmkitParamInt(1));
    vmkitReturnInt(NotNegative(ZvFontGetCharWidth(ReceiverFont(), ch)));
}

void ThrowIndex(const char* exception, const char* name, int32_t value)
{
    char message[40];
    std::snprintf(message, sizeof message, "%s: %ld", name, static_cast<long>(value));
    mxNativeMethod_throwExceptionWithMessage(exception, message);
}

// Whether offset and length select a range of 0 .. total, else the
// exception is pending (named by the parameters as the caller calls them).
bool RangeIsValid(const char* exception, int32_t offset, const char* lengthName, int32_t length, int32_t total)
{
    // An offset equal to total passes, which allows an empty range at the very end.
    if (offset < 0 || offset > total) {
        ThrowIndex(exception, "offset", offset);
        return false;
    }
    // Added in 64 bits, since offset 1 with length 2147483647 would overflow 32 bits and could
    // slip through. With total 5, offset 3 and length 2 pass, while length 3 makes 6 and throws.
    if (length < 0 || int64_t(offset) + length > total) {
        ThrowIndex(exception, lengthName, length);
        return false;
    }
    return true;
}

// int charsWidth(char[] ch, int offset, int length)
void FontCharsWidth()
{
    VmkitObject chars = vmkitParamObject(1);
    const int32_t offset = vmkitParamInt(2), length = vmkitParamInt(3);
    const ZvFont* font = ReceiverFont();
    if (!chars) {
        mxNativeMethod_throwExceptionWithMessage("java/lang/NullPointerException", "ch: null");
        vmkitReturnInt(0);
        return;
    }
    if (!RangeIsValid("java/lang/ArrayIndexOutOfBoundsException", offset, "length", length,
                      mxNativeMethod_getArrayLength(chars))) {
        vmkitReturnInt(0);
        return;
    }
    // Measuring allocates nothing from the Java heap: the address holds.
    mxMemory_objectLock(chars);
    // Fetched only once the array is locked, and not used after the unlock. An early return added
    // in between would leave the array locked.
    const auto* data = static_cast<const WCHAR*>(mxNativeMethod_getArrayData(chars));
    const int32_t width = kjava_gfx_getStringWidth(font, data + offset, length);
    mxMemory_objectUnlock(chars);
    vmkitReturnInt(NotNegative(width));
}

// int substringWidth(String str, int offset, int len)
void FontSubstringWidth()
{
    VmkitObject string = vmkitParamObject(1);
    const int32_t offset = vmkitParamInt(2), length = vmkitParamInt(3);
    const ZvFont* font = ReceiverFont();
    if (!string) {
        mxNativeMethod_throwExceptionWithMessage("java/lang/NullPointerException", "str: null");
        vmkitReturnInt(0);
        return;
    }
    if (!RangeIsValid("java/lang/StringIndexOutOfBoundsException", offset, "len", length,
                      vmkitGetStringLength(string))) {
        vmkitReturnInt(0);
        return;
    }
    // Made after the range check, so offset and length are known to lie within the string. From
    // here on the copy has to be freed on every path.
    mxNativeString* copy = mxNativeMethod_copyString(string);
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnInt(0);
        return;
    }
    const int32_t width = kjava_gfx_getStringWidth(font, mxNativeMethod_getStringChars(copy) + offset, length);
    mxNativeMethod_freeString(copy);
    vmkitReturnInt(NotNegative(width));
}

// Font handles are entries of the fixed table: nothing to release.
void FontFinalize() {}

// Binds each Java method name to its function; a native added above also needs a row here.
const MxNativeEntry kNatives[] = {
    {kFont, "initFieldIds", nullptr, FontInit},
    {kFont, "getNativeFont", nullptr, FontGetFont},
    {kFont, "getNativeFontBySpecifier", nullptr, FontGetFontBySpecifier},
    {kFont, "getNativeHeight", nullptr, FontHeight},
    {kFont, "getNativeBaselinePosition", nullptr, FontBaseline},
    {kFont, "getNativeStyle", nullptr, FontStyle},
    {kFont, "getNativeSize", nullptr, FontSize},
    {kFont, "charWidth", nullptr, FontCharWidth},
    {kFont, "charsWidth", nullptr, FontCharsWidth},
    {kFont, "substringWidth", nullptr, FontSubstringWidth},
    {kFont, "finalize", nullptr, FontFinalize},
};

}  // namespace

// Reverses Handle. Both no-font values occur: 0 comes from a null font, -1 from a failed
// getNativeFont.
ZvFont* Font_fromHandle(int32_t handle)
{
    return handle == 0 || handle == -1 ? nullptr : reinterpret_cast<ZvFont*>(static_cast<intptr_t>(handle));
}

int TevFontNatives_register()
{
    return mxNatives_register(kNatives);
}
