// The porting API's fonts over the run's font table.
#include "zv_font.h"

#include "kjava_font.h"

namespace {

// The font of new graphics contexts, recorded once the run's fonts exist.
ZvFont* g_defaultFont = nullptr;

}  // namespace

// The low four bits of faceStyle go on as one argument and the next four as another, so 0x21 is
// split into 1 and 32; higher bits are dropped.
ZvFont* ZvFontGetFont(int sizeId, int faceStyle)
{
    return kjava_gfx_getFont(sizeId, faceStyle & 15, faceStyle & 240);
}

ZvFont* ZvFontGetFontBySpecifier(int)
{
    return kjava_gfx_getFont(0, 0, 0);
}

void ZvFontGetSizeIds(int32_t ids[3])
{
    if (!ids)
        return;
    ids[0] = 1;
    ids[1] = 2;
    ids[2] = 3;
}

int ZvFontGetStyle(const ZvFont* font)
{
    // Joins the two parts into one value again, and a null font reads as 0.
    return font ? (font->style | font->face) : 0;
}

int ZvFontGetLeading(const ZvFont* font)
{
    return font ? font->leading : 0;
}

int ZvFontGetAscent(const ZvFont* font)
{
    return font ? font->ascent : 0;
}

int ZvFontGetDescent(const ZvFont* font)
{
    return font ? font->descent : 0;
}

int ZvFontGetHeight(const ZvFont* font)
{
    return font ? font->height : 0;
}

int ZvFontGetCharWidth(const ZvFont* font, WCHAR ch)
{
    // The character is measured as a one-element string, so it shares the string path.
    return kjava_gfx_getStringWidth(font, &ch, 1);
}

int ZvFontGetStringWidth(const ZvFont* font, const WCHAR* chars, int count)
{
    return kjava_gfx_getStringWidth(font, chars, count);
}

int ZvFontGetFitCharCount(const ZvFont* font, const WCHAR* chars, int count, int maxWidth)
{
    return kjava_gfx_getFitCharCount(font, chars, count, maxWidth);
}

void ZvFontSetupDefault()
{
    g_defaultFont = kjava_gfx_getFont(0, 0, 0);
}

void ZvFontClearDefault()
{
    // Later ZvFontGetDefault calls look the font up again instead of returning the recorded
    // pointer.
    g_defaultFont = nullptr;
}

ZvFont* ZvFontGetDefault()
{
    // The fallback result is not recorded; only ZvFontSetupDefault fills the pointer.
    return g_defaultFont ? g_defaultFont : kjava_gfx_getFont(0, 0, 0);
}
