/*
 * Draws and measures for the toolkit by passing every platform call through the hook table in
 * g_tev. The wrapped-text loops share one path: fitLine returns the character count of the next
 * line, the caller measures or draws that many characters, adds the count to its position and
 * stops at -1. String characters are reached through a handle that is locked around each use. The
 * screen record in g_tev.screen is made by TevScreen_moduleInit, which must succeed before the
 * screen getters or TevScreen_refresh run. The rectangle functions at the end work on half-open
 * spans for overlap but accept the far edge when testing points.
 */
#include "tev_gfx.h"

#include "tev_state.h"
#include "tev_string.h"

namespace {

constexpr uint16_t kLineFeed = 0x000A;
constexpr int32_t kVideoWords = 9;

const TevPlatformHooks& Hooks()
{
    return *g_tev.hooks;
}

// The cast depends on TevRect being exactly four 32-bit words in the order x, y, width, height,
// which is what the hooks read; a reordered or added field would break every rectangle call.
const int32_t* Words(const TevRect* rect)
{
    return reinterpret_cast<const int32_t*>(rect);
}

int32_t LengthOf(TevHandle string)
{
    return string == TEV_NO_HANDLE ? 0 : TevString_getLength(string);
}

// Raises error 3 unless [start, start + count) lies inside length.
void CheckRange(int32_t length, int32_t start, int32_t count)
{
    // Comparing count with length - start avoids the overflow that start + count could hit, and
    // start > length is tested first so the difference is never negative. With length 5, start 5
    // and count 0 pass, while start 3 and count 3 fail because 3 > 2. Callers go on to use the
    // range unchecked, so they rely on the raise not returning.
    if (start < 0 || count < 0 || start > length || count > length - start)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
}

// Zero sizes are valid: an empty rectangle still has a position.
bool Valid(const TevRect* rect)
{
    return rect->width >= 0 && rect->height >= 0;
}

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    // The sum is made in 64 bits so it cannot wrap. Just the upper end is clamped, because with a
    // valid rectangle b is not negative and the sum cannot fall below a.
    int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

uint32_t PaletteColor(uint8_t index, uint32_t contextColor)
{
    switch (index) {
    case 1: return 0xFF000000u;
    case 2: return 0xFFFFFFFFu;
    case 3: return 0xFFC0C0C0u;
    case 4: return 0xFF808080u;
    // Context colours carry no alpha, so the top byte is replaced by full opacity. The default
    // result 0 has alpha 0, which drawIcon's alpha processing leaves unpainted.
    case 255: return 0xFF000000u | (contextColor & 0x00FFFFFFu);
    default: return 0;
    }
}

}  // namespace

// ---- Screen record ------------------------------------------------------------------

int32_t TevScreen_moduleInit(int32_t, const char* const*)
{
    auto* screen = static_cast<TevScreenRecord*>(TevMem_allocPointer(sizeof(TevScreenRecord)));
    if (!screen)
        return -1;
    int32_t video[kVideoWords] = {};
    Hooks().getVideoProperty(video);
    screen->width = Hooks().surfaceWidth(video[0]);
    screen->height = Hooks().surfaceHeight(video[0]);
    screen->graphics = Hooks().createGraphics(video[0]);
    // The record is not yet in g_tev at this point, so a failed start frees it here and leaves
    // g_tev.screen as it was.
    if (screen->graphics == -1) {
        TevMem_freePointer(screen);
        return -1;
    }
    screen->softKeyCount = video[8];
    g_tev.screen = screen;
    return 0;
}

// The context is released before the record because its handle is stored there. Clearing
// g_tev.screen makes a second call return 0 without freeing anything twice.
int32_t TevScreen_moduleFini()
{
    TevScreenRecord* screen = g_tev.screen;
    if (!screen)
        return 0;
    if (screen->graphics != -1)
        Hooks().freeGraphics(screen->graphics);
    TevMem_freePointer(screen);
    g_tev.screen = nullptr;
    return 0;
}

int32_t TevScreen_refresh()
{
    TevScreenRecord* screen = g_tev.screen;
    int32_t video[kVideoWords] = {};
    Hooks().getVideoProperty(video);
    if (video[0] == -1)
        return 0;
    // The size is stored before the context is made, so a -1 return leaves the new size beside the
    // old context. The soft-key count keeps its value from moduleInit.
    screen->width = Hooks().surfaceWidth(video[0]);
    screen->height = Hooks().surfaceHeight(video[0]);
    // The new context is made before the old one is freed, so the record never holds a freed
    // handle when creation fails.
    int32_t graphics = Hooks().createGraphics(video[0]);
    if (graphics == -1)
        return -1;
    if (screen->graphics != -1)
        Hooks().freeGraphics(screen->graphics);
    screen->graphics = graphics;
    return 0;
}

int32_t TevScreen_getGraphics()
{
    return g_tev.screen->graphics;
}

int32_t TevScreen_getWidth()
{
    return g_tev.screen->width;
}

int32_t TevScreen_getHeight()
{
    return g_tev.screen->height;
}

int32_t TevScreen_getSoftKeyCount()
{
    return g_tev.screen->softKeyCount;
}

// ---- Hook forwarders ----------------------------------------------------------------

int32_t TevGfx_getFontBySpecifier(int32_t specifier)
{
    return Hooks().fontBySpecifier(specifier);
}

int32_t TevGfx_getFontHeight(int32_t font)
{
    return Hooks().fontHeight(font);
}

int32_t TevGfx_charsWidth(int32_t font, const uint16_t* chars, int32_t count)
{
    return count < 1 ? 0 : Hooks().stringWidth(font, chars, count);
}

int32_t TevGfx_fitCount(int32_t font, const uint16_t* chars, int32_t count, int32_t width)
{
    return width < 0 ? 0 : Hooks().fitCount(font, chars, count, width);
}

uint32_t TevGfx_getColor(int32_t context)
{
    return Hooks().getColor(context);
}

void TevGfx_setFont(int32_t context, int32_t font)
{
    Hooks().setFont(context, font);
}

void TevGfx_setColor(int32_t context, uint32_t rgb)
{
    Hooks().setColor(context, rgb);
}

void TevGfx_setStrokeStyle(int32_t context, int32_t style)
{
    Hooks().setStrokeStyle(context, style);
}

void TevGfx_getClip(int32_t context, TevRect* clip)
{
    Hooks().getClip(context, reinterpret_cast<int32_t*>(clip));
}

void TevGfx_setClip(int32_t context, const TevRect* clip)
{
    Hooks().setClip(context, Words(clip));
}

int32_t TevGfx_getImageWidth(int32_t image)
{
    return Hooks().imageWidth(image);
}

int32_t TevGfx_getImageHeight(int32_t image)
{
    return Hooks().imageHeight(image);
}

int32_t TevToolkit_callHook23(int32_t surface)
{
    return Hooks().surfaceWidth(surface);
}

int32_t TevToolkit_callHook24(int32_t surface)
{
    return Hooks().surfaceHeight(surface);
}

void TevGfx_setSoftKeyLabel(const uint16_t* chars, int32_t length, int32_t index)
{
    Hooks().setSoftKeyLabel(chars, length, index);
}

void TevGfx_clearSoftKeyLabels()
{
    Hooks().clearSoftKeyLabels();
}

void TevGfx_setScrollIndicatorMask(int32_t mask)
{
    Hooks().setScrollIndicatorMask(mask);
}

void TevGfx_setScrollGeometry(const int32_t* position, int32_t contentWidth, int32_t contentHeight)
{
    Hooks().setScrollGeometry(position, contentWidth, contentHeight);
}

void TevGfx_setArrowMask(int32_t mask)
{
    Hooks().setArrowMask(mask);
}

void TevGfx_showSoftKeyLabels()
{
    Hooks().showSoftKeyLabels();
}

void TevGfx_beginUpdate()
{
    Hooks().beginUpdate();
}

void TevGfx_endUpdate()
{
    Hooks().endUpdate(1);
}

void TevGfx_drawLine(int32_t context, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Hooks().drawLine(context, x1, y1, x2, y2);
}

void TevGfx_drawRect(int32_t context, const TevRect* rect)
{
    if (rect->width >= 0 && rect->height >= 0)
        Hooks().drawRect(context, Words(rect));
}

void TevGfx_fillRect(int32_t context, const TevRect* rect)
{
    if (rect->width > 0 && rect->height > 0)
        Hooks().fillRect(context, Words(rect));
}

void TevGfx_drawChars(int32_t context, const uint16_t* chars, int32_t count, int32_t x, int32_t y)
{
    if (count > 0)
        Hooks().drawChars(context, chars, count, x, y);
}

void TevGfx_drawImage(int32_t context, int32_t image, int32_t x, int32_t y, int32_t transform)
{
    Hooks().drawImage(context, image, x, y, transform);
}

void TevGfx_drawOffScreen(int32_t context, int32_t offscreen, int32_t x, int32_t y, int32_t transform)
{
    Hooks().drawOffScreen(context, offscreen, x, y, transform);
}

void TevGfx_drawRGB(int32_t context, const uint32_t* argb, int32_t length, int32_t scanLength, int32_t x, int32_t y,
                    int32_t processAlpha)
{
    Hooks().drawRGB(context, argb, length, scanLength, x, y, processAlpha);
}

int32_t TevGfx_drawConfirmBody(int32_t context, int32_t state, int32_t key, const uint16_t* title,
                               int32_t titleLength, const uint16_t* message, int32_t messageLength)
{
    return Hooks().confirmBody(context, state, key, title, titleLength, message, messageLength);
}

// ---- Toolkit strings ------------------------------------------------------------------

void TevGfx_drawString(int32_t context, TevHandle string, int32_t x, int32_t y)
{
    if (string == TEV_NO_HANDLE)
        return;
    TevGfx_drawSubstring(context, string, 0, TevString_getLength(string), x, y);
}

void TevGfx_drawSubstring(int32_t context, TevHandle string, int32_t start, int32_t count, int32_t x, int32_t y)
{
    // The range is checked before the empty cases return, so a missing string accepts start 0 with
    // count 0 and raises for anything else.
    CheckRange(LengthOf(string), start, count);
    if (string == TEV_NO_HANDLE || count == 0)
        return;
    // The pointer is good just until the unlock, since string memory may move while unlocked; do
    // not return between the two calls.
    const uint16_t* chars = TevString_lockChars(string);
    TevGfx_drawChars(context, chars + start, count, x, y);
    TevString_unlockChars(string);
}

int32_t TevGfx_stringWidth(int32_t font, TevHandle string)
{
    return TevGfx_substringWidth(font, string, 0, LengthOf(string));
}

int32_t TevGfx_substringWidth(int32_t font, TevHandle string, int32_t start, int32_t count)
{
    CheckRange(LengthOf(string), start, count);
    if (string == TEV_NO_HANDLE || count == 0)
        return 0;
    const uint16_t* chars = TevString_lockChars(string);
    int32_t width = TevGfx_charsWidth(font, chars + start, count);
    TevString_unlockChars(string);
    return width;
}

void TevGfx_measureSingleLine(int32_t font, TevHandle string, int32_t* width, int32_t* height)
{
    *width = TevGfx_stringWidth(font, string);
    *height = TevGfx_getFontHeight(font);
}

void TevGfx_measureFirstLine(int32_t font, TevHandle string, int32_t* width, int32_t* height)
{
    *height = TevGfx_getFontHeight(font);
    *width = 0;
    int32_t length = LengthOf(string);
    if (length == 0)
        return;
    const uint16_t* chars = TevString_lockChars(string);
    *width = TevGfx_charsWidth(font, chars, TevGfx_lineLength(chars, length));
    TevString_unlockChars(string);
}

void TevGfx_measureColumns(int32_t font, TevHandle string, int32_t widthLimit, int32_t* width, int32_t* height)
{
    int32_t lineHeight = TevGfx_getFontHeight(font);
    *height = lineHeight;
    *width = 0;
    if (string == TEV_NO_HANDLE)
        return;
    static const uint16_t kStar = '*';
    int32_t cellWidth = TevGfx_charsWidth(font, &kStar, 1);
    int32_t length = TevString_getLength(string);
    // With no limit, the box gets one column per character, which gives a single row.
    if (widthLimit < 0)
        widthLimit = cellWidth * length;
    int32_t columns = cellWidth <= 0 ? 1 : widthLimit / cellWidth;
    // At least one column is kept, even if the limit is narrower than a cell; the width is then
    // one cell and exceeds the limit.
    if (columns < 1)
        columns = 1;
    // Rounds the division up. With cells 8 wide, a limit of 30 and 10 characters, there are 3
    // columns and (10 + 2) / 3 = 4 rows, so the box is 24 wide and 4 lines high. An empty string
    // gives 0 rows here and is raised to 1 below. Line feeds count as ordinary characters.
    int32_t rows = (length + columns - 1) / columns;
    *width = columns * cellWidth;
    *height = (rows < 1 ? 1 : rows) * lineHeight;
}

// There is no return statement because TevError_raise does not come back.
int32_t TevGfx_columnsWidth(int32_t, int32_t)
{
    TevError_raise(TEV_ERROR_UNSUPPORTED);
}

int32_t TevGfx_lineLength(const uint16_t* chars, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The feed itself is counted: for "ab", a feed and "cd", i is 2 and the result is 3.
        if (chars[i] == kLineFeed)
            return i + 1;
    }
    return count;
}

// ---- Line fitting ---------------------------------------------------------------------

int32_t TevGfx_fitLine(int32_t font, TevHandle string, int32_t start, int32_t width, int32_t extend,
                       int32_t noMinimum)
{
    int32_t length = LengthOf(string);
    if (start < 0 || start > length)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (string == TEV_NO_HANDLE)
        return -1;
    int32_t rest = length - start;
    if (rest <= 0)
        return -1;
    const uint16_t* chars = TevString_lockChars(string) + start;
    int32_t n = TevGfx_fitCount(font, chars, rest, width);
    // A feed right after the last fitting character is taken into this line; otherwise the next
    // line would consist of that feed alone and show as a blank row. If three letters fit and the
    // fourth character is a feed, n goes from 3 to 4.
    if (n < rest && chars[n] == kLineFeed)
        ++n;
    // The platform's count may run past a feed, so it is cut back to the end of the first line.
    int32_t line = TevGfx_lineLength(chars, rest);
    if (n > line)
        n = line;
    // Reached with n at 0 when the platform fits nothing at all. The loop measures one more
    // character each time and stops at the first prefix wider than width.
    if (extend && n == 0) {
        while (n < rest && TevGfx_charsWidth(font, chars, n + 1) <= width)
            ++n;
        // Taking one character even when it is too wide guarantees progress; the wrapping loops
        // would otherwise add 0 to their position for ever.
        if (!noMinimum && n < 1)
            n = 1;
    }
    TevString_unlockChars(string);
    return n;
}

// The result is -1 or at least 1, never 0, which is what lets the wrapping loops terminate.
int32_t TevGfx_fitLineForced(int32_t font, TevHandle string, int32_t start, int32_t width)
{
    return TevGfx_fitLine(font, string, start, width, 1, 0);
}

int32_t TevGfx_fitLineLookahead(int32_t font, TevHandle string, int32_t start, int32_t width, int32_t laterWidth)
{
    int32_t n = TevGfx_fitLine(font, string, start, width, 0, 1);
    // The end-of-text value -1 also leaves here, so the later steps deal just with text that does
    // not fit.
    if (n != 0)
        return n;
    if (TevGfx_fitLine(font, string, start, laterWidth, 0, 1) != 0)
        return 0;
    // Neither width fits anything, so waiting would not help and the text is split by characters.
    // With no minimum, this can still be 0 when a single character is wider than width.
    return TevGfx_fitLine(font, string, start, width, 1, 1);
}

// ---- Wrapped text -----------------------------------------------------------------------

void TevGfx_measureWrappedRange(int32_t font, TevHandle string, int32_t start, int32_t count, int32_t width,
                                int32_t* outWidth, int32_t* outHeight)
{
    CheckRange(LengthOf(string), start, count);
    int32_t lineHeight = TevGfx_getFontHeight(font);
    *outHeight = lineHeight;
    *outWidth = 0;
    if (string == TEV_NO_HANDLE)
        return;
    // A negative width stands for no limit and is replaced by the width of the whole string.
    if (width < 0)
        width = TevGfx_stringWidth(font, string);
    // Rows are summed from zero and the total is raised to one line height at the end, so an empty
    // string still takes a row. Three lines of height 12 give 36. A feed at the very end adds no
    // extra row, because it belongs to the line before it.
    int32_t height = 0;
    for (int32_t position = start;;) {
        int32_t n = TevGfx_fitLineForced(font, string, position, width);
        if (n < 0)
            break;
        int32_t lineWidth = TevGfx_substringWidth(font, string, position, n);
        // The result is the widest line, held to width because a forced single character can be
        // wider: at width 5, a character 8 wide is reported as 5.
        int32_t widest = *outWidth > lineWidth ? *outWidth : lineWidth;
        *outWidth = widest < width ? widest : width;
        height += lineHeight;
        position += n;
    }
    *outHeight = height > lineHeight ? height : lineHeight;
}

void TevGfx_measureWrapped(int32_t font, TevHandle string, int32_t width, int32_t* outWidth, int32_t* outHeight)
{
    TevGfx_measureWrappedRange(font, string, 0, LengthOf(string), width, outWidth, outHeight);
}

void TevGfx_drawWrapped(int32_t context, TevHandle string, int32_t x, int32_t y, int32_t width, int32_t alignment)
{
    int32_t font = Hooks().getFont(context);
    int32_t lineHeight = TevGfx_getFontHeight(font);
    if (string == TEV_NO_HANDLE || width < 1)
        return;
    for (int32_t position = 0;;) {
        int32_t n = TevGfx_fitLineForced(font, string, position, width);
        if (n < 0)
            break;
        // n includes a closing line feed, so any width the font gives that character takes part in
        // the alignment.
        int32_t lineWidth = TevGfx_substringWidth(font, string, position, n);
        int32_t lineX = alignment == 0 ? x + (width - lineWidth) / 2 : alignment == 2 ? x + width - lineWidth : x;
        TevGfx_drawSubstring(context, string, position, n, lineX, y);
        y += lineHeight;
        position += n;
    }
}

void TevGfx_drawWrappedByDirection(int32_t context, TevHandle string, int32_t x, int32_t y, int32_t width)
{
    // Language direction 1 selects right alignment; every other value selects left.
    TevGfx_drawWrapped(context, string, x, y, width, TevDefaults_getLanguageDirection() == 1 ? 2 : 1);
}

// ---- Icons ------------------------------------------------------------------------------

void TevGfx_drawIcon(int32_t context, uint32_t* buffer, const uint8_t* bitmap, int32_t width, int32_t height,
                     int32_t x, int32_t y)
{
    // The colour is read once, before the loop, and applies to every pixel with index 255. The
    // bitmap must hold width * height bytes, one per pixel, row after row, as width is also the
    // scan length.
    uint32_t color = TevGfx_getColor(context);
    for (int32_t i = 0; i < width * height; ++i)
        buffer[i] = PaletteColor(bitmap[i], color);
    TevGfx_drawRGB(context, buffer, width * height, width, x, y, 1);
}

void TevGfx_drawIcon9x9(int32_t context, const uint8_t* bitmap, int32_t x, int32_t y)
{
    // One word per pixel, matching the 9 by 9 passed below; the size and the arguments must change
    // together.
    uint32_t buffer[9 * 9];
    TevGfx_drawIcon(context, buffer, bitmap, 9, 9, x, y);
}

void TevGfx_drawIcon5x3(int32_t context, const uint8_t* bitmap, int32_t x, int32_t y)
{
    uint32_t buffer[5 * 3];
    TevGfx_drawIcon(context, buffer, bitmap, 5, 3, x, y);
}

// ---- Geometry ---------------------------------------------------------------------------

void TevGfx_clipRect(int32_t context, const TevRect* rect)
{
    // The clip can shrink but not grow here, so a caller that needs the old one back must save it
    // first with TevGfx_getClip.
    TevRect clip;
    TevGfx_getClip(context, &clip);
    TevRect_intersect(&clip, rect);
    TevGfx_setClip(context, &clip);
}

void TevGfx_alignInRect(const uint8_t* componentRecord, const TevRect* rect, int32_t contentWidth,
                        int32_t contentHeight, int32_t* x, int32_t* y)
{
    // Bytes 92 and 93 place content that fits, and bytes 94 and 95 place content that is too
    // large; the same value means different things in the two pairs. In a box at x 10 and 100
    // wide, content 40 wide leaves 60 spare: 1 gives 10, 2 gives 70, others 40. Content 130 wide
    // leaves -30: 1 gives -20 and shows its end, 2 gives -5, others 10 and show its start.
    uint8_t horizontal = componentRecord[92];
    uint8_t vertical = componentRecord[93];
    uint8_t overflow = componentRecord[94];
    uint8_t verticalOverflow = componentRecord[95];
    int32_t spareX = rect->width - contentWidth;
    int32_t spareY = rect->height - contentHeight;
    if (contentWidth <= rect->width)
        *x = horizontal == 1 ? rect->x : horizontal == 2 ? rect->x + spareX : rect->x + spareX / 2;
    else
        *x = overflow == 1 ? rect->x + spareX : overflow == 2 ? rect->x + spareX / 2 : rect->x;
    if (contentHeight <= rect->height)
        *y = vertical == 1 ? rect->y : vertical == 2 ? rect->y + spareY : rect->y + spareY / 2;
    else
        *y = verticalOverflow == 1 ? rect->y + spareY : verticalOverflow == 2 ? rect->y + spareY / 2 : rect->y;
}

int32_t TevRect_right(const TevRect* rect)
{
    return SaturatingAdd(rect->x, rect->width);
}

int32_t TevRect_bottom(const TevRect* rect)
{
    return SaturatingAdd(rect->y, rect->height);
}

// The far edges count as inside, so a rectangle at x 0 with width 10 contains x 10. This lets
// containsRect pass the inner far corner directly, and a rectangle contains itself.
bool TevRect_containsPoint(const TevRect* rect, int32_t x, int32_t y)
{
    return Valid(rect) && rect->x <= x && x <= TevRect_right(rect) && rect->y <= y && y <= TevRect_bottom(rect);
}

bool TevRect_containsRect(const TevRect* outer, const TevRect* inner)
{
    return Valid(outer) && Valid(inner) && TevRect_containsPoint(outer, inner->x, inner->y) &&
           TevRect_containsPoint(outer, TevRect_right(inner), TevRect_bottom(inner));
}

bool TevRect_intersects(const TevRect* a, const TevRect* b)
{
    if (!Valid(a) || !Valid(b))
        return false;
    // Overlap is strict, so rectangles that merely touch do not intersect: an edge at 10 is not
    // past a start at 10. An empty span is treated as a point that must lie at or after the
    // other's start and before its end. At x 5 with width 0 it meets a span from 0 to 10, but at x
    // 10 it does not.
    bool x1 = a->width == 0 ? a->x >= b->x : TevRect_right(a) > b->x;
    bool y1 = a->height == 0 ? a->y >= b->y : TevRect_bottom(a) > b->y;
    bool x2 = b->width == 0 ? b->x >= a->x : TevRect_right(b) > a->x;
    bool y2 = b->height == 0 ? b->y >= a->y : TevRect_bottom(b) > a->y;
    return x1 && y1 && x2 && y2;
}

void TevRect_intersect(TevRect* a, const TevRect* b)
{
    // An invalid a is left untouched, whereas an invalid b empties a.
    if (!Valid(a))
        return;
    if (!Valid(b) || !TevRect_intersects(a, b)) {
        // The position is kept and just the size is cleared, so the result is a valid empty
        // rectangle.
        a->width = 0;
        a->height = 0;
        return;
    }
    int32_t left = a->x > b->x ? a->x : b->x;
    int32_t top = a->y > b->y ? a->y : b->y;
    int32_t rightA = TevRect_right(a), rightB = TevRect_right(b);
    int32_t bottomA = TevRect_bottom(a), bottomB = TevRect_bottom(b);
    // For {0, 0, 10, 10} and {6, 4, 10, 10}, left is 6, top is 4 and both near ends are 10, giving
    // {6, 4, 4, 6}. The differences cannot exceed either input's size, so they do not overflow.
    int32_t width = (rightA < rightB ? rightA : rightB) - left;
    int32_t height = (bottomA < bottomB ? bottomA : bottomB) - top;
    *a = {left, top, width < 1 ? 0 : width, height < 1 ? 0 : height};
}
