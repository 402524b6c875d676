// What the label and the button share for a text laid out by their own
// line-break manager: the line widths that follow the component's width or
// its truncate mode, the preferred size and height-for-width of the text,
// and the drawing of the visible lines as one block placed by the
// component's alignment.
#pragma once

#include "tev_gfx.h"
#include "tev_mem.h"

#include <cstdint>

// The manager's widths: {content width, at least 0}, or {-1} (lines end
// only at line feeds) when the component's truncate mode is 1. 0, or -1
// when the widths could not be stored.
int32_t TevTextBlock_rewrap(TevHandle component, TevHandle lineBreaker);

// The text's size without a width limit (truncate mode 1: its first line
// and one font height), plus the component's insets.
void TevTextBlock_preferredSize(TevHandle component, TevHandle text, int32_t* width, int32_t* height);

// The height of the text wrapped to width less the insets, plus the top
// and bottom insets, when width is below the preferred width, the truncate
// mode is 0 and there is a text; else the stored preferred height.
int32_t TevTextBlock_preferredHeightForWidth(TevHandle component, TevHandle text, int32_t width);

// Draws the lines that fit in content (at most one cut by the clip) in the
// context's colour and font: the block of the widest of them goes where
// the alignment puts it, the lines into (block x, block y, block width,
// rectHeight) aligned by the component's direction. The caller has set the
// colour, the font and the clip.
void TevTextBlock_draw(TevHandle component, TevHandle lineBreaker, int32_t graphics, const TevRect* content,
                       int32_t rectHeight);

// The width of "W" in the font plus the left and right insets, and the
// font height plus the top and bottom insets: the smallest size of a
// component of one text line.
void TevTextBlock_minimumSize(TevHandle component, int32_t* width, int32_t* height);
