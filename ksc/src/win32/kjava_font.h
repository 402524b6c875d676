// The fonts of a MIDlet run: the 72-entry table of GDI fonts (three faces,
// eight styles, three sizes), text measurement, and text drawn into RGB565
// surfaces either through GDI and the 8-bit mask bitmap or from the glyph
// cache of pre-rendered ASCII glyphs.
//
// VM execution thread only; the table, the text buffer and the glyph cache
// are unguarded process-wide state that exists from kjava_font_init to
// kjava_font_fini of one run.
#pragma once

#include "raster.h"
#include "zv_font.h"

#include <windows.h>

#include <cstdint>

// A cached glyph is laid out as a surface record: RGB565 pixels (0xFFFF ink,
// 0 elsewhere; null when the glyph is not cached), the advance as width, the
// font's height, alpha kind 1, mutable flag 0.
using ZvGlyph = RasterSurface;

enum : int32_t {
    ZV_FONT_FACES = 3,
    ZV_FONT_STYLES = 8,
    ZV_FONT_SIZES = 3,
    ZV_FONT_COUNT = ZV_FONT_FACES * ZV_FONT_STYLES * ZV_FONT_SIZES,  // 72
    ZV_GLYPH_CODES = 128,
    ZV_FONT_TEXT_BUFFER = 1024,
};

enum ZvFontStyleBits : int32_t {
    ZV_FONT_STYLE_BOLD = 1,
    ZV_FONT_STYLE_ITALIC = 2,
    ZV_FONT_STYLE_UNDERLINED = 4,
};

struct ZvFont {
    int32_t index;  // 0..71 = face x 24 + style x 3 + size
    int32_t face;   // 0 system, 1 monospace, 2 proportional
    int32_t style;  // ZvFontStyleBits
    int32_t size;   // 0..2, the native size id minus 1
    int32_t leading;
    int32_t ascent;
    int32_t descent;
    int32_t height;
    HFONT gdiFont;
    ZvGlyph* glyphs;  // 128 records in the glyph cache, or null
};

// Creates the font table for a virtual screen of width x height (nothing when
// it exists) and, unless a test loop runs, switches the glyph cache on and
// fills it. kjava_font_fini frees the cache and the table.
void kjava_font_init(int width, int height);
void kjava_font_fini();
// True while a table exists.
bool kjava_font_ready();

// The entry for an lcdui face constant (0, 32, 64), style bits and native
// size id (1..3); entry 0 when nothing matches. Null only without a table.
ZvFont* kjava_gfx_findFont(int faceConstant, int style, int sizeId);
// The font a caller gets, with the glyph cache's rules for the default font
// and the benchmark suite.
ZvFont* kjava_gfx_getFont(int sizeId, int style, int faceConstant);

int kjava_gfx_getStringWidth(const ZvFont* font, const WCHAR* chars, int count);
int kjava_gfx_getFitCharCount(const ZvFont* font, const WCHAR* chars, int count, int maxWidth);

// Draws with the top-left corner of the text cell at (x, y); clip is x, y,
// width, height (null: the whole surface). No surface draws nothing.
void kjava_gfx_drawString(RasterSurface* surface, const int32_t* clip, const ZvFont* font, const WCHAR* chars,
                          int count, int x, int y, uint16_t colour);

// How kjava_gfx_drawString draws a string in a font.
enum class ZvTextPath {
    Cached,          // glyph by glyph, GDI for characters without a cached glyph
    Gdi,             // one GDI draw, left to right
    GdiRightToLeft,  // one GDI draw with the right-to-left reading option
};
ZvTextPath kjava_gfx_textPath(const ZvFont* font, const WCHAR* chars, int count);

// Whether the glyph cache is on for this run, and whether the running suite
// is the benchmark suite that gets its own cached fonts.
bool kjava_gfx_glyphCacheOn();
bool kjava_gfx_isBenchmarkSuite();
