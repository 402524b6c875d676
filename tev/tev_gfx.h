// The toolkit's drawing layer: what the component classes call instead of
// the platform. Forwarders of the hook table with the guards every class
// relies on (no empty rectangles, no empty strings), drawing and measuring
// of toolkit strings with bounds checks, the line-fitting rule of every
// wrapped text, icons from byte bitmaps, placement inside a box by a
// component's alignment, saturating rectangle arithmetic, and the screen
// record (size and graphics context of the screen the toolkit paints on).
#pragma once

#include "tev_mem.h"

#include <cstdint>

// {x, y, width, height}; a negative width or height makes it invalid.
struct TevRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(TevRect) == 16);

// ---- Screen record (class row 7) -----------------------------------------------

struct TevScreenRecord {
    int32_t width;
    int32_t height;
    int32_t graphics;  // -1 when none
    int32_t softKeyCount;
};

int32_t TevScreen_moduleInit(int32_t optionCount, const char* const* options);
int32_t TevScreen_moduleFini();
// Takes the screen's current size and a new context: 0, or -1 when no
// context could be made (the old one stays). Nothing changes while there is
// no screen.
int32_t TevScreen_refresh();
int32_t TevScreen_getGraphics();
int32_t TevScreen_getWidth();
int32_t TevScreen_getHeight();
int32_t TevScreen_getSoftKeyCount();

// ---- Hook forwarders -------------------------------------------------------------

int32_t TevGfx_getFontBySpecifier(int32_t specifier);
int32_t TevGfx_getFontHeight(int32_t font);
int32_t TevGfx_charsWidth(int32_t font, const uint16_t* chars, int32_t count);               // 0 for count < 1
int32_t TevGfx_fitCount(int32_t font, const uint16_t* chars, int32_t count, int32_t width);  // 0 for width < 0
uint32_t TevGfx_getColor(int32_t context);
void TevGfx_setFont(int32_t context, int32_t font);
void TevGfx_setColor(int32_t context, uint32_t rgb);
void TevGfx_setStrokeStyle(int32_t context, int32_t style);
void TevGfx_getClip(int32_t context, TevRect* clip);
void TevGfx_setClip(int32_t context, const TevRect* clip);
int32_t TevGfx_getImageWidth(int32_t image);
int32_t TevGfx_getImageHeight(int32_t image);
int32_t TevToolkit_callHook23(int32_t surface);
int32_t TevToolkit_callHook24(int32_t surface);
void TevGfx_setSoftKeyLabel(const uint16_t* chars, int32_t length, int32_t index);
void TevGfx_clearSoftKeyLabels();
void TevGfx_setScrollIndicatorMask(int32_t mask);
void TevGfx_setScrollGeometry(const int32_t* position, int32_t contentWidth, int32_t contentHeight);
void TevGfx_setArrowMask(int32_t mask);
void TevGfx_showSoftKeyLabels();
void TevGfx_beginUpdate();
void TevGfx_endUpdate();  // always asks for the repaint
void TevGfx_drawLine(int32_t context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void TevGfx_drawRect(int32_t context, const TevRect* rect);  // only width, height >= 0
void TevGfx_fillRect(int32_t context, const TevRect* rect);  // only width, height > 0
void TevGfx_drawChars(int32_t context, const uint16_t* chars, int32_t count, int32_t x, int32_t y);  // count > 0
void TevGfx_drawImage(int32_t context, int32_t image, int32_t x, int32_t y, int32_t transform);
void TevGfx_drawOffScreen(int32_t context, int32_t offscreen, int32_t x, int32_t y, int32_t transform);
void TevGfx_drawRGB(int32_t context, const uint32_t* argb, int32_t length, int32_t scanLength, int32_t x, int32_t y,
                    int32_t processAlpha);
int32_t TevGfx_drawConfirmBody(int32_t context, int32_t state, int32_t key, const uint16_t* title,
                               int32_t titleLength, const uint16_t* message, int32_t messageLength);

// ---- Toolkit strings (TEV_NO_HANDLE counts as the empty string) ----------------

void TevGfx_drawString(int32_t context, TevHandle string, int32_t x, int32_t y);
// start and count must lie inside the string (error 3).
void TevGfx_drawSubstring(int32_t context, TevHandle string, int32_t start, int32_t count, int32_t x, int32_t y);
int32_t TevGfx_stringWidth(int32_t font, TevHandle string);
int32_t TevGfx_substringWidth(int32_t font, TevHandle string, int32_t start, int32_t count);
void TevGfx_measureSingleLine(int32_t font, TevHandle string, int32_t* width, int32_t* height);
// The width of the characters up to and including the first line feed.
void TevGfx_measureFirstLine(int32_t font, TevHandle string, int32_t* width, int32_t* height);
// A box of equal columns (the width of "*") for the string, at most
// widthLimit wide (a negative limit: one line).
void TevGfx_measureColumns(int32_t font, TevHandle string, int32_t widthLimit, int32_t* width, int32_t* height);
// Not supported: raises TEV_ERROR_UNSUPPORTED.
int32_t TevGfx_columnsWidth(int32_t font, int32_t columns);
// Characters up to and including the first line feed, or count.
int32_t TevGfx_lineLength(const uint16_t* chars, int32_t count);

// Line fitting from start: the characters of the next line (a line feed
// ends a line and belongs to it), or -1 at the end of the text (or for no
// string). With extend, a line that fits nothing takes the characters that
// fit one by one, at least one unless noMinimum.
int32_t TevGfx_fitLine(int32_t font, TevHandle string, int32_t start, int32_t width, int32_t extend,
                       int32_t noMinimum);
int32_t TevGfx_fitLineForced(int32_t font, TevHandle string, int32_t start, int32_t width);
// 0 when nothing fits in width but something fits in laterWidth (the text
// waits for a wider line).
int32_t TevGfx_fitLineLookahead(int32_t font, TevHandle string, int32_t start, int32_t width, int32_t laterWidth);

void TevGfx_measureWrappedRange(int32_t font, TevHandle string, int32_t start, int32_t count, int32_t width,
                                int32_t* outWidth, int32_t* outHeight);
void TevGfx_measureWrapped(int32_t font, TevHandle string, int32_t width, int32_t* outWidth, int32_t* outHeight);
// Alignment 0 centre, 1 left, 2 right.
void TevGfx_drawWrapped(int32_t context, TevHandle string, int32_t x, int32_t y, int32_t width, int32_t alignment);
void TevGfx_drawWrappedByDirection(int32_t context, TevHandle string, int32_t x, int32_t y, int32_t width);

// ---- Icons ---------------------------------------------------------------------

// Palette: 1 black, 2 white, 3 light grey, 4 grey, 255 the context's colour,
// anything else transparent. buffer holds width x height words.
void TevGfx_drawIcon(int32_t context, uint32_t* buffer, const uint8_t* bitmap, int32_t width, int32_t height,
                     int32_t x, int32_t y);
void TevGfx_drawIcon9x9(int32_t context, const uint8_t* bitmap, int32_t x, int32_t y);
void TevGfx_drawIcon5x3(int32_t context, const uint8_t* bitmap, int32_t x, int32_t y);

// ---- Geometry ------------------------------------------------------------------

// The context's clip becomes its intersection with rect.
void TevGfx_clipRect(int32_t context, const TevRect* rect);
// Where content of that size goes inside rect, by the alignment bytes of a
// locked component record.
void TevGfx_alignInRect(const uint8_t* componentRecord, const TevRect* rect, int32_t contentWidth,
                        int32_t contentHeight, int32_t* x, int32_t* y);
// x + width and y + height, saturating at 0x7FFFFFFF.
int32_t TevRect_right(const TevRect* rect);
int32_t TevRect_bottom(const TevRect* rect);
bool TevRect_containsPoint(const TevRect* rect, int32_t x, int32_t y);
bool TevRect_containsRect(const TevRect* outer, const TevRect* inner);
bool TevRect_intersects(const TevRect* a, const TevRect* b);
void TevRect_intersect(TevRect* a, const TevRect* b);
