/*
 * Splits a toolkit string into lines on demand and draws ranges of them. Queries and painting go
 * through BreakLines, which continues from a stored position up to the line asked for and keeps
 * earlier lines for reuse. The setters drop the lines when an input changes, and the next query
 * starts again at position 0. The text handle is only borrowed, so its owner has to pass the new
 * text to TevLineBreak_setText before freeing the old one. TevLineBreak_moduleInit must come
 * before TevLineBreak_new, which reads the shared default font.
 */
#include "tev_line_break.h"

#include "tev_array.h"
#include "tev_state.h"
#include "tev_string.h"

namespace {

constexpr int32_t kFont = 4;
constexpr int32_t kText = 8;
// 0 after a change of text: BreakLines must restart from position 0. Otherwise 1.
constexpr int32_t kLinesValid = 12;
constexpr int32_t kWidths = 16;
// Where the next line begins, or -1 once the text is used up.
constexpr int32_t kNextPosition = 20;
constexpr int32_t kLines = 24;
constexpr int32_t kRecordSize = 28;
// Three 32-bit words per line: text, start, count.
constexpr int32_t kLineSize = 12;
constexpr int32_t kMaxLine = 32767;

// Alignment follows the language direction, and the zero alphas switch background and underline
// off.
const TevLineBreakStyle kDefaultStyle = {1, -1, 0, 0, 0, 0};

// The caller must pair this with TevMem_unlockHandle.
uint8_t* Lock(TevHandle manager)
{
    return TevRecord_lockTagged(manager, 0, TEV_TAG_LBMG);
}

int32_t Field(TevHandle manager, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(manager, 0, TEV_TAG_LBMG, offset));
}

void SetField(TevHandle manager, int32_t offset, uint32_t value)
{
    TevRecord_setWord(manager, 0, TEV_TAG_LBMG, offset, value);
}

// Each line is a handle of its own, so the lines are freed before the array is emptied. The array
// itself stays for reuse.
void FreeLines(TevHandle lines)
{
    int32_t count = TevArray_getCount(lines);
    for (int32_t i = 0; i < count; ++i)
        TevMem_freeHandle(TevArray_get(lines, i));
    TevArray_clear(lines);
}

// {text, start, count} of an existing line.
void ReadLine(TevHandle lines, int32_t index, int32_t* line)
{
    TevHandle record = TevArray_get(lines, index);
    const auto* words = static_cast<const int32_t*>(TevMem_lockHandle(record));
    line[0] = words[0];
    line[1] = words[1];
    line[2] = words[2];
    TevMem_unlockHandle(record);
}

// The characters of the text from position to and including the next line
// feed, or to the end.
int32_t ToLineFeed(TevHandle text, int32_t position, int32_t remaining)
{
    const uint16_t* chars = TevString_lockChars(text);
    int32_t count = TevGfx_lineLength(chars + position, remaining);
    TevString_unlockChars(text);
    return count;
}

// Breaks the text into lines up to line last: 0, or -1 on exhaustion (the
// lines made so far stay).
int32_t BreakLines(TevHandle manager, int32_t last)
{
    TevHandle lines = static_cast<TevHandle>(Field(manager, kLines));
    // First use after TevLineBreak_setText: start over from the beginning of the text.
    if (Field(manager, kLinesValid) == 0) {
        FreeLines(lines);
        SetField(manager, kNextPosition, 0);
        SetField(manager, kLinesValid, 1);
    }
    int32_t next = Field(manager, kNextPosition);
    if (next < 0)
        return 0;
    TevHandle text = static_cast<TevHandle>(Field(manager, kText));
    if (text == TEV_NO_HANDLE) {
        SetField(manager, kNextPosition, static_cast<uint32_t>(-1));
        return 0;
    }
    int32_t font = Field(manager, kFont);
    TevHandle widths = static_cast<TevHandle>(Field(manager, kWidths));
    int32_t widthCount = TevArray_getCount(widths);
    int32_t remaining = TevString_getLength(text) - next;
    for (int32_t i = TevArray_getCount(lines); i <= last; ++i) {
        // Also the path of an empty text, which has no lines at all.
        if (remaining < 1) {
            SetField(manager, kNextPosition, static_cast<uint32_t>(-1));
            return 0;
        }
        int32_t index = i < widthCount - 1 ? i : widthCount - 1;
        int32_t width = static_cast<int32_t>(TevArray_get(widths, index));
        int32_t count;
        if (width == -1) {
            count = ToLineFeed(text, next, remaining);
        } else {
            int32_t widest = width;
            for (int32_t k = index + 1; k < widthCount; ++k) {
                int32_t later = static_cast<int32_t>(TevArray_get(widths, k));
                if (later > widest)
                    widest = later;
            }
            count = TevGfx_fitLineLookahead(font, text, next, width, widest);
            // A line stays empty only for a later, wider line that takes the
            // text; when no width takes a character, the line takes one all
            // the same, so the text always moves on.
            if (count == 0 && TevGfx_fitLine(font, text, next, widest, 0, 1) == 0)
                count = TevGfx_fitLineForced(font, text, next, width);
        }
        TevHandle line = TevMem_allocHandle(kLineSize);
        if (line == TEV_NO_HANDLE)
            return -1;
        auto* words = static_cast<int32_t*>(TevMem_lockHandle(line));
        words[0] = static_cast<int32_t>(text);
        words[1] = next;
        words[2] = count;
        TevMem_unlockHandle(line);
        // The array did not take the line, so nothing else would free it.
        if (TevArray_append(lines, line) < 0) {
            TevMem_freeHandle(line);
            return -1;
        }
        remaining -= count;
        next += count;
        // Stored after each line, so that position and lines agree if a later allocation fails and
        // the next call can resume from here.
        SetField(manager, kNextPosition, static_cast<uint32_t>(next));
    }
    return 0;
}

}  // namespace

// Puts the font of specifier 0 into an allocated word, which new managers copy. The options are
// not used.
int32_t TevLineBreak_moduleInit(int32_t, const char* const*)
{
    auto* font = static_cast<int32_t*>(TevMem_allocPointer(sizeof(int32_t)));
    if (!font)
        return -1;
    *font = g_tev.hooks->fontBySpecifier(0);
    g_tev.lineBreakFont = font;
    return 0;
}

int32_t TevLineBreak_moduleFini()
{
    if (g_tev.lineBreakFont)
        TevMem_freePointer(g_tev.lineBreakFont);
    g_tev.lineBreakFont = nullptr;
    return 0;
}

TevHandle TevLineBreak_new()
{
    TevHandle manager = TevMem_allocHandle(kRecordSize);
    if (manager == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    TevHandle widths = TevArray_new();
    // A single width of -1 is the start value: lines end only at line feeds. If the append fails,
    // the array is dropped here and the common failure path below does the rest.
    if (widths != TEV_NO_HANDLE && TevArray_append(widths, static_cast<uint32_t>(-1)) < 0) {
        TevArray_free(widths);
        widths = TEV_NO_HANDLE;
    }
    TevHandle lines = widths == TEV_NO_HANDLE ? TEV_NO_HANDLE : TevArray_new();
    if (lines == TEV_NO_HANDLE) {
        if (widths != TEV_NO_HANDLE)
            TevArray_free(widths);
        TevMem_freeHandle(manager);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(manager));
    TevSetWordAt(record, 0, TEV_TAG_LBMG);
    TevSetWordAt(record, kFont, static_cast<uint32_t>(*g_tev.lineBreakFont));
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    // Valid with position -1 means finished without lines, which is right while there is no text.
    TevSetWordAt(record, kLinesValid, 1);
    TevSetWordAt(record, kWidths, widths);
    TevSetWordAt(record, kNextPosition, static_cast<uint32_t>(-1));
    TevSetWordAt(record, kLines, lines);
    TevMem_unlockHandle(manager);
    return manager;
}

void TevLineBreak_free(TevHandle manager)
{
    uint8_t* record = Lock(manager);
    TevHandle widths = TevWordAt(record, kWidths);
    TevHandle lines = TevWordAt(record, kLines);
    // The tag is cleared before the parts are freed, so the record is no longer marked as a
    // line-break manager. The text is left to its owner.
    TevSetWordAt(record, 0, 0);
    TevMem_unlockHandle(manager);
    FreeLines(lines);
    TevArray_free(lines);
    TevArray_free(widths);
    TevMem_freeHandle(manager);
}

void TevLineBreak_setFont(TevHandle manager, int32_t font)
{
    if (font == -1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // An unchanged font keeps the lines, so callers may pass the font again at no cost.
    if (Field(manager, kFont) == font)
        return;
    SetField(manager, kFont, static_cast<uint32_t>(font));
    TevLineBreak_clearLines(manager);
}

void TevLineBreak_clearLines(TevHandle manager)
{
    FreeLines(static_cast<TevHandle>(Field(manager, kLines)));
    // Also lifts a -1 left by a finished text; without this no lines would be made again.
    SetField(manager, kNextPosition, 0);
}

int32_t TevLineBreak_setWidths(TevHandle manager, const int32_t* widths, int32_t count)
{
    if (!widths || count < 1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    for (int32_t i = 0; i < count; ++i) {
        // -1 is accepted only as the sole width: {-1} passes, while {-1, 50} raises an error. Zero
        // is allowed in both cases.
        if (widths[i] < (count == 1 ? -1 : 0))
            TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    }
    TevHandle stored = static_cast<TevHandle>(Field(manager, kWidths));
    // Equal widths keep the lines already broken. This matters because components set their widths
    // again on resizes and layout queries that may change nothing.
    if (TevArray_getCount(stored) == count) {
        bool same = true;
        for (int32_t i = 0; i < count && same; ++i)
            same = static_cast<int32_t>(TevArray_get(stored, i)) == widths[i];
        if (same)
            return 0;
    }
    TevLineBreak_clearLines(manager);
    TevArray_clear(stored);
    for (int32_t i = 0; i < count; ++i) {
        if (TevArray_append(stored, static_cast<uint32_t>(widths[i])) < 0)
            return -1;
    }
    return 0;
}

// Drops the lines even when the same handle is passed again, since they carry the text handle and
// positions within it.
void TevLineBreak_setText(TevHandle manager, TevHandle text)
{
    FreeLines(static_cast<TevHandle>(Field(manager, kLines)));
    uint8_t* record = Lock(manager);
    TevSetWordAt(record, kNextPosition, 0);
    TevSetWordAt(record, kLinesValid, 0);
    TevSetWordAt(record, kText, text);
    TevMem_unlockHandle(manager);
}

int32_t TevLineBreak_ensureLines(TevHandle manager, int32_t count)
{
    if (count < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // A count of 0 asks for lines up to -1 and so makes none. For a text of three lines, a count
    // of 5 returns 3 and a count of 2 returns 2.
    if (BreakLines(manager, count - 1) < 0)
        return -1;
    int32_t made = TevArray_getCount(static_cast<TevHandle>(Field(manager, kLines)));
    return made < count ? made : count;
}

int32_t TevLineBreak_getLine(TevHandle manager, int32_t index, int32_t* line)
{
    if (index < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (BreakLines(manager, index) < 0)
        return -1;
    TevHandle lines = static_cast<TevHandle>(Field(manager, kLines));
    // Asking past the end is not a failure. Callers tell it by the text of -1, not by the return
    // value.
    if (index >= TevArray_getCount(lines)) {
        line[0] = -1;
        line[1] = 0;
        line[2] = 0;
        return 0;
    }
    ReadLine(lines, index, line);
    return 0;
}

// 0 past the last line, and -1 only when lines could not be made. A terminating line feed counts.
int32_t TevLineBreak_getLineLength(TevHandle manager, int32_t index)
{
    int32_t line[3];
    if (TevLineBreak_getLine(manager, index, line) < 0)
        return -1;
    return line[2];
}

// Both indexes must lie in 0 to 32767 with last not below first. The range may reach past the
// text: missing lines add nothing, and the result is 0 when first is already beyond the end.
int32_t TevLineBreak_getMaxLineWidth(TevHandle manager, int32_t first, int32_t last)
{
    if (first < 0 || first > kMaxLine || last < 0 || last > kMaxLine || last < first)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (BreakLines(manager, last) < 0)
        return -1;
    int32_t font = Field(manager, kFont);
    TevHandle lines = static_cast<TevHandle>(Field(manager, kLines));
    int32_t count = TevArray_getCount(lines);
    int32_t widest = 0;
    for (int32_t i = first; i <= last && i < count; ++i) {
        int32_t line[3];
        ReadLine(lines, i, line);
        int32_t width = TevGfx_substringWidth(font, static_cast<TevHandle>(line[0]), line[1], line[2]);
        if (width > widest)
            widest = width;
    }
    return widest;
}

int32_t TevLineBreak_paintLines(TevHandle manager, int32_t graphics, const TevRect* rect, int32_t first,
                                int32_t last, const TevLineBreakStyle* style)
{
    if (graphics == -1 || first < 0 || first > kMaxLine || last < -1 || last > kMaxLine ||
        (last != -1 && last < first))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (!style)
        style = &kDefaultStyle;
    if (style->version != 1 || style->alignment < -1 || style->alignment > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // -1 becomes right (2) for language direction 1 and left (1) otherwise.
    int32_t alignment = style->alignment;
    if (alignment == -1)
        alignment = TevDefaults_getLanguageDirection() == 1 ? 2 : 1;

    int32_t font = Field(manager, kFont);
    int32_t lineHeight = TevGfx_getFontHeight(font);
    int32_t step = lineHeight + style->extraSpacing;
    // A spacing that makes lines overlap entirely must not divide by zero.
    int32_t divisor = step < 1 ? 1 : step;

    // Only the part of the rectangle inside the current clip matters, so lines outside it are
    // neither broken ahead nor drawn.
    TevRect visible;
    TevGfx_getClip(graphics, &visible);
    TevRect_intersect(&visible, rect);
    if (visible.width <= 0 || visible.height <= 0)
        return 0;
    int32_t top = rect->y;
    // Skips whole lines above the visible part. With rect->y 10, visible.y 45 and a step of 12, 35
    // / 12 = 2 lines are skipped and top becomes 10 + 24 = 34.
    if (visible.y > rect->y) {
        int32_t skipped = (visible.y - rect->y) / divisor;
        first += skipped;
        top = rect->y + skipped * step;
    }
    int32_t limit = last == -1 ? kMaxLine : last;
    // The extra 1 covers lines cut at both edges: a visible height of 30 at step 12 gives first +
    // 3, four lines, which from top 34 reach to 82 and so past the visible end at 75.
    int32_t end = first + visible.height / divisor + 1;
    if (end < limit)
        limit = end;
    if (first > limit)
        return 0;
    // A long text is broken only as far as the last line that can show.
    if (BreakLines(manager, limit) < 0)
        return -1;

    TevHandle lines = static_cast<TevHandle>(Field(manager, kLines));
    int32_t count = TevArray_getCount(lines);
    bool background = (style->background >> 24) != 0;
    bool underline = (style->underline >> 24) != 0;
    for (int32_t i = first; i <= limit && i < count; ++i, top += step) {
        int32_t line[3];
        ReadLine(lines, i, line);
        // An empty line draws nothing but keeps its row, because the loop header moves top on.
        if (line[2] <= 0)
            continue;
        TevHandle text = static_cast<TevHandle>(line[0]);
        int32_t width = 0;
        // Measuring is left out for plain left-aligned text, which does not need the width.
        if (background || underline || alignment != 1)
            width = TevGfx_substringWidth(font, text, line[1], line[2]);
        int32_t x = alignment == 1   ? rect->x
                    : alignment == 2 ? rect->x + rect->width - width
                                     : rect->x + (rect->width - width) / 2;
        if (background) {
            // The text is drawn in the current colour, so the colour is put back after the box and
            // again after the underline.
            uint32_t saved = TevGfx_getColor(graphics);
            TevGfx_setColor(graphics, style->background & 0x00FFFFFFu);
            const TevRect box = {x, top, width, lineHeight};
            TevGfx_fillRect(graphics, &box);
            TevGfx_setColor(graphics, saved);
        }
        TevGfx_drawSubstring(graphics, text, line[1], line[2], x, top);
        if (underline && width >= 1) {
            uint32_t saved = TevGfx_getColor(graphics);
            TevGfx_setColor(graphics, style->underline & 0x00FFFFFFu);
            int32_t y = top + lineHeight + style->underlineOffset;
            TevGfx_drawLine(graphics, x, y, x + width - 1, y);
            TevGfx_setColor(graphics, saved);
        }
    }
    return 0;
}

int32_t TevLineBreak_paint(TevHandle manager, int32_t graphics, const TevRect* rect, const TevLineBreakStyle* style)
{
    return TevLineBreak_paintLines(manager, graphics, rect, 0, -1, style);
}
