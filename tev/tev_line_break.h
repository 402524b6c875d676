// The line-break manager: turns a toolkit string into lines for a font and
// a list of line widths, lazily (only as far as a caller asks), and paints
// ranges of lines into a rectangle with alignment, background and
// underline. Line i is broken at widths[min(i, n - 1)]; a single width of
// -1 means no limit (lines end only at line feeds). A line includes its
// terminating line feed.
//
// The manager does not own its text; its lines are rebuilt after every
// change of text, widths or font.
#pragma once

#include "tev_gfx.h"
#include "tev_mem.h"

#include <cstdint>

// How painted lines look (version must be 1).
struct TevLineBreakStyle {
    int32_t version;
    int32_t alignment;  // 0 centre, 1 left, 2 right, -1 by language direction
    int32_t extraSpacing;
    uint32_t background;  // drawn behind each line when its alpha is nonzero
    int32_t underlineOffset;
    uint32_t underline;  // drawn when its alpha is nonzero
};

// Class row 9: the managers' default font.
int32_t TevLineBreak_moduleInit(int32_t optionCount, const char* const* options);
int32_t TevLineBreak_moduleFini();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevLineBreak_new();
void TevLineBreak_free(TevHandle manager);
void TevLineBreak_setFont(TevHandle manager, int32_t font);
// 0, or -1 when the widths could not be stored.
int32_t TevLineBreak_setWidths(TevHandle manager, const int32_t* widths, int32_t count);
void TevLineBreak_setText(TevHandle manager, TevHandle text);
void TevLineBreak_clearLines(TevHandle manager);
// min(count, lines of the text), -1 on exhaustion.
int32_t TevLineBreak_ensureLines(TevHandle manager, int32_t count);
// {text, start, count} of line index ({-1, 0, 0} past the last line): 0, or
// -1 on exhaustion.
int32_t TevLineBreak_getLine(TevHandle manager, int32_t index, int32_t* line);
int32_t TevLineBreak_getLineLength(TevHandle manager, int32_t index);
int32_t TevLineBreak_getMaxLineWidth(TevHandle manager, int32_t first, int32_t last);
// last -1: to the end; style null: the default look. 0, or -1 on failure.
int32_t TevLineBreak_paintLines(TevHandle manager, int32_t graphics, const TevRect* rect, int32_t first,
                                int32_t last, const TevLineBreakStyle* style);
int32_t TevLineBreak_paint(TevHandle manager, int32_t graphics, const TevRect* rect,
                           const TevLineBreakStyle* style);
