/*
 * Measures, wraps and draws a text inside a component's insets for components that own a
 * line-break manager. The wrap width is stored in the manager by the rewrap function, and drawing
 * later uses the lines that width produced, so a change of size, insets or truncate mode has to be
 * followed by a rewrap. The measuring functions work from the text and font alone and leave the
 * manager untouched.
 */
#include "tev_text_block.h"

#include "tev_component.h"
#include "tev_line_break.h"

namespace {

struct Insets {
    int32_t top, left, right, bottom;
};

Insets InsetsOf(TevHandle component)
{
    return {TevComponent_getInsetTop(component), TevComponent_getInsetLeft(component),
            TevComponent_getInsetRight(component), TevComponent_getInsetBottom(component)};
}

int32_t TruncateMode(TevHandle component)
{
    return static_cast<int32_t>(TevRecord_getWord(component, TEV_SECTION_COMP, TEV_TAG_COMP, TEV_COMP_TRUNCATE));
}

}  // namespace

int32_t TevTextBlock_rewrap(TevHandle component, TevHandle lineBreaker)
{
    int32_t width = -1;
    if (TruncateMode(component) == 0) {
        const Insets insets = InsetsOf(component);
        width = TevComponent_getWidth(component) - insets.left - insets.right;
        // A negative width must not reach the manager, where -1 means no limit: width 4 less
        // insets 3 and 2 would give just that.
        if (width < 0)
            width = 0;
    }
    return TevLineBreak_setWidths(lineBreaker, &width, 1);
}

void TevTextBlock_preferredSize(TevHandle component, TevHandle text, int32_t* width, int32_t* height)
{
    int32_t font = TevComponent_getFont(component);
    if (TruncateMode(component) == 1)
        TevGfx_measureFirstLine(font, text, width, height);
    else
        TevGfx_measureWrapped(font, text, -1, width, height);
    const Insets insets = InsetsOf(component);
    *width += insets.left + insets.right;
    *height += insets.top + insets.bottom;
}

int32_t TevTextBlock_preferredHeightForWidth(TevHandle component, TevHandle text, int32_t width)
{
    // Both widths include the insets, so they can be compared directly.
    if (text == TEV_NO_HANDLE || TruncateMode(component) != 0 || width >= TevComponent_getPreferredWidth(component))
        return TevComponent_getPreferredHeight(component);
    const Insets insets = InsetsOf(component);
    int32_t wrapWidth = width - insets.left - insets.right;
    int32_t measuredWidth, measuredHeight;
    TevGfx_measureWrapped(TevComponent_getFont(component), text, wrapWidth < 0 ? 0 : wrapWidth, &measuredWidth,
                          &measuredHeight);
    return measuredHeight + insets.top + insets.bottom;
}

void TevTextBlock_draw(TevHandle component, TevHandle lineBreaker, int32_t graphics, const TevRect* content,
                       int32_t rectHeight)
{
    int32_t lineHeight = TevGfx_getFontHeight(TevComponent_getFont(component));
    // Also keeps the division below from dividing by zero.
    if (lineHeight < 1)
        return;
    // One line more than fits whole: the last may be cut by the clip.
    int32_t lines = TevLineBreak_ensureLines(lineBreaker, content->height / lineHeight + 1);
    // Content 50 high with lines of 16 asks for 50 / 16 + 1 = 4 lines. A shorter text gives fewer,
    // and the block is then aligned by that smaller number.
    if (lines <= 0)
        return;
    int32_t blockWidth = TevLineBreak_getMaxLineWidth(lineBreaker, 0, lines - 1);
    if (blockWidth < 0)
        return;
    // The record is locked because the alignment call takes the record itself; the direction byte
    // is read under the same lock.
    uint8_t* record = TevRecord_lockTagged(component, TEV_SECTION_COMP, TEV_TAG_COMP);
    int32_t x, y;
    TevGfx_alignInRect(record, content, blockWidth, lines * lineHeight, &x, &y);
    int32_t direction = record[TEV_COMP_DIRECTION];
    TevMem_unlockHandle(component);
    // Direction 0 is the toolkit's language direction, which -1 asks for.
    const TevLineBreakStyle style = {1, direction == 1 ? 1 : direction == 2 ? 2 : -1, 0, 0, 0, 0};
    // The width is that of the widest line, so the direction aligns shorter lines within the block
    // and not across the whole content.
    const TevRect rect = {x, y, blockWidth, rectHeight};
    TevLineBreak_paint(lineBreaker, graphics, &rect, &style);
}

void TevTextBlock_minimumSize(TevHandle component, int32_t* width, int32_t* height)
{
    static const uint16_t kWide = 'W';
    int32_t font = TevComponent_getFont(component);
    const Insets insets = InsetsOf(component);
    *width = TevGfx_charsWidth(font, &kWide, 1) + insets.left + insets.right;
    *height = TevGfx_getFontHeight(font) + insets.top + insets.bottom;
}
