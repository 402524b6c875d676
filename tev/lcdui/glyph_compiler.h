// The run-time glyph compiler of the text routine: each glyph of the default
// font becomes one straight-line ARM function of (r0 = destination pixel in
// an RGB565 frame buffer 240 pixels wide, r1 = RGB565 colour) that stores
// the colour into every lit pixel, using three instruction forms only:
//   ADD  r0, r0, #n         0xE2800000 | n              (n at most 254)
//   STRH r1, [r0], #d       0xE0C010B0 | (d >> 4) << 8 | (d & 15)   (d < 256)
//   BX   lr                 0xE12FFF1E
// The words are generated into a 20480-byte code area exactly as on the
// telephone. This processor cannot run them, so the glyph executor below
// carries them out: it accepts those three forms and nothing else, and a
// word of any other form is never executed. No memory is made executable.
// So that painting does not decode every word each time, adding a glyph also
// makes a plan of what its words do (runs of adjacent pixels); the plan is
// used only while the glyph's words in the area are those it was made from,
// and a glyph whose words changed is carried out word by word.
//
// VM execution thread only; the area and its tables are VM-side data,
// reset before every run.
#pragma once

#include <cstdint>

enum : uint32_t {
    GLYPH_ARM_ADD_R0 = 0xE2800000u,
    GLYPH_ARM_STRH_R1_POST = 0xE0C010B0u,
    GLYPH_ARM_BX_LR = 0xE12FFF1Eu,
};

enum : int {
    GLYPH_CODE_AREA_BYTES = 20480,
    GLYPH_CHAR_LIMIT = 123,  // character codes 0 .. 122 ('z')
    GLYPH_FRAME_WIDTH = 240,
    GLYPH_ADD_LIMIT = 254,
    GLYPH_CHAR_COUNT = 73,
};

// The characters compiled, most frequent first.
extern const char16_t kGlyphCompilerOrder[GLYPH_CHAR_COUNT];

// Writes the code of one glyph (width x height ARGB words, row by row; a
// pixel is lit when its RGB part is not 0) at out, with spaceBytes of room.
// Returns the word after the code, or null when an instruction would reach
// the last word of the room.
uint32_t* GlyphCompiler_encodeGlyph(const uint32_t* pixels, int width, int height, uint32_t* out, int spaceBytes);

// The frame buffer the glyphs paint into: a store outside it is dropped, so
// a glyph whose cell reaches past the buffer's last pixel cannot write
// beyond it.
struct GlyphFrame {
    uint16_t* begin;
    uint16_t* end;
};

// Runs glyph code from code (never beyond codeEnd) with r0 = destination and
// r1 = colour. False when it meets a word of another form or the end of the
// code without a return: that word is not carried out, and the caller must
// treat the code area as corrupt.
bool GlyphCompiler_execute(const uint32_t* code, const uint32_t* codeEnd, uint16_t* destination, uint16_t colour,
                           const GlyphFrame& frame);

// ---- The code area of the run ----

// Starts a compilation: clears the tables, sets the glyph height and marks
// the compiler as run (the mark stays even when the area runs out).
void GlyphCompiler_begin(int glyphHeight);
// Appends the code of a character (10 .. 122) with its advance width. False
// when the area is full: the glyphs compiled so far keep their code.
bool GlyphCompiler_addGlyph(char16_t character, const uint32_t* pixels, int width, int height, int advance);
// Synchronises the instruction cache over the area (before any glyph runs).
void GlyphCompiler_finish();

bool GlyphCompiler_hasRun();
int GlyphCompiler_glyphHeight();
// The glyph's code, or null when the character has none.
const uint32_t* GlyphCompiler_code(char16_t character);
int GlyphCompiler_advance(char16_t character);
// Bytes of the area in use.
int GlyphCompiler_usedBytes();

// Paints count characters, each with code, from the pixel at dest (the top
// left of the first glyph), advancing by each advance width. False when a
// glyph's code is corrupt (nothing further is painted). A glyph wholly inside
// the frame whose words are unchanged is painted by its plan; any other by
// the executor, with the same result.
bool GlyphCompiler_paint(const char16_t* chars, int count, uint16_t* dest, uint16_t colour,
                         const GlyphFrame& frame);

// What the text routine knows of a draw when it chooses its path.
struct GlyphDraw {
    int32_t fontStyle;          // ZvFontGetStyle of the font
    int32_t fontHeight;         // height word of the font
    int32_t defaultFontHeight;  // height word of the default font
    int32_t clipX, clipY, clipWidth, clipHeight;
    int32_t surfaceWidth, surfaceHeight;
};

// Whether the font and the context allow the glyph code at all (before the
// compiler has run): the plain system font of the default height, a clip at
// x 0 that either starts at the top or spans the 240-pixel row, on a surface
// 240 pixels wide.
bool GlyphCompiler_contextQualifies(const GlyphDraw& draw);
// Whether the text (count characters, measured width, box at x, y with the
// glyph height) takes the glyph code: every character has code, and the box
// lies inside the clip and inside the surface (the clip is kept as the
// MIDlet set it and may reach beyond the surface).
bool GlyphCompiler_textQualifies(const GlyphDraw& draw, const char16_t* chars, int32_t count, int32_t x, int32_t y,
                                 int32_t width);

// For tests: the area's size in bytes for the rest of the run (at most
// GLYPH_CODE_AREA_BYTES), so that it runs out early.
void GlyphCompiler_setAreaBytesForTest(int bytes);

// ---- Compiling a font ----

struct ZvFont;

// Renders one character white on black in the offscreen (cw x height) with
// the context (whose font is the compiled font), reads it back into pixels
// (cw x height words) and appends its code with its advance width. False
// when the code area is full.
bool GlyphCompiler_compileGlyph(int offscreen, int context, int cellWidth, int height, uint32_t* pixels,
                                char16_t character, int advance);
// Compiles the characters of the order for the font, most frequent first,
// until the area runs out; marks the compiler as run and synchronises the
// instruction cache. When the offscreen cannot be made nothing is compiled
// (every character then takes the general path).
void GlyphCompiler_compileFont(ZvFont* font);
