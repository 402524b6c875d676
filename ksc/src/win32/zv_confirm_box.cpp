// The confirmation box (see the header). It is laid out for a clip that
// starts at (0, 0): only the title and the message lines take the clip origin.
#include "zv_confirm_box.h"

#include "kjava_font.h"
#include "km_service.h"
#include "zv_graphics.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint16_t kDialogBackground = 0xFFFF;
constexpr uint16_t kTitleBackground = 0xFFFF;
constexpr uint16_t kButtonBackground = 0xBDF7;
constexpr uint16_t kButtonBorder = 0x0000;
constexpr uint16_t kFocusFrame = 0x001F;
constexpr uint16_t kText = 0x0000;

constexpr WCHAR kYes[] = u"YES";
constexpr WCHAR kNo[] = u"NO";
constexpr WCHAR kEllipsis[] = u"...";

// 0: focus on "YES", 1: focus on "NO". Kept from call to call.
int32_t g_selection = 0;

// Draws shapes and text on one surface through one clip rectangle. Coordinates are 64-bit so that
// sums such as the clip's x plus its width cannot overflow before they are compared with the
// surface's edges.
struct Painter {
    RasterSurface* target;
    const ZvFont* font;
    int32_t clip[4];  // x, y, width, height

    // Inclusive window of the clip on the target.
    int64_t Left() const { return std::max<int64_t>(clip[0], 0); }
    int64_t Top() const { return std::max<int64_t>(clip[1], 0); }
    // Inclusive, hence the minus one. An empty clip puts the right edge before the left: x 10 with
    // width 0 gives Left 10 and Right 9, and the tests and loops then reach no pixel.
    int64_t Right() const { return std::min<int64_t>(int64_t(clip[0]) + clip[2] - 1, target->width - 1); }
    int64_t Bottom() const { return std::min<int64_t>(int64_t(clip[1]) + clip[3] - 1, target->height - 1); }

    void Plot(int64_t x, int64_t y, uint16_t colour) const
    {
        if (x >= Left() && x <= Right() && y >= Top() && y <= Bottom())
            target->pixels[y * target->width + x] = colour;
    }

    // Cuts the rectangle to the window once, so the loops need no test per pixel.
    void Fill(int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) const
    {
        if (w < 1 || h < 1)
            return;
        const int64_t left = std::max(x, Left()), right = std::min(x + w - 1, Right());
        const int64_t top = std::max(y, Top()), bottom = std::min(y + h - 1, Bottom());
        for (int64_t row = top; row <= bottom; ++row)
            for (int64_t col = left; col <= right; ++col)
                target->pixels[row * target->width + col] = colour;
    }

    // Tells on which sides of the window a point lies: 1 left, 2 right, 8 above, 4 below, combined
    // at the corners, 0 inside. Two ends that share a bit lie beyond the same edge, so the line
    // between them cannot cross the window.
    int OutCode(int64_t x, int64_t y) const
    {
        return (x < Left() ? 1 : 0) | (x > Right() ? 2 : 0) | (y < Top() ? 8 : 0) | (y > Bottom() ? 4 : 0);
    }

    // One-pixel solid line, Cohen-Sutherland clipped to the window.
    void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint16_t colour) const
    {
        // In an empty window no point has code 0, so no line could ever be accepted.
        if (Left() > Right() || Top() > Bottom())
            return;
        // Truncated intersections could in principle step back and forth
        // over an edge; a handful of moves always suffices for a real line.
        for (int moves = 0;; ++moves) {
            const int c1 = OutCode(x1, y1), c2 = OutCode(x2, y2);
            if ((c1 | c2) == 0)
                break;
            if ((c1 & c2) != 0 || moves == 8)
                return;
            const bool first = c1 != 0;
            const int code = first ? c1 : c2;
            int64_t x, y;
            // The codes share no bit here, so the other end is not past this edge and the divisor
            // cannot be zero. With the left edge at 0, a line from (-5, 0) to (5, 10) gets x = 0
            // and y = 0 + 5 * 10 / 10 = 5.
            if (code & 1) {
                x = Left();
                y = y1 + int64_t(double(x - x1) * double(y2 - y1) / double(x2 - x1));
            } else if (code & 2) {
                x = Right();
                y = y1 + int64_t(double(x - x1) * double(y2 - y1) / double(x2 - x1));
            } else {
                y = (code & 8) ? Top() : Bottom();
                x = x1 == x2 ? x1 : x1 + int64_t(double(y - y1) * double(x2 - x1) / double(y2 - y1));
            }
            if (first) {
                x1 = x;
                y1 = y;
            } else {
                x2 = x;
                y2 = y;
            }
        }
        if (y1 == y2) {
            for (int64_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
                Plot(x, y1, colour);
            return;
        }
        if (x1 == x2) {
            for (int64_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
                Plot(x1, y, colour);
            return;
        }
        // Walks the longer axis pixel by pixel and steps the shorter one whenever the accumulated
        // error reaches the longer length. From (0, 0) to (4, 2) it plots (0, 0), (1, 0), (2, 1),
        // (3, 1) and (4, 2).
        const int64_t dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
        const int64_t sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
        const bool xMajor = dx >= dy;
        const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
        int64_t x = x1, y = y1, error = 0;
        for (int64_t i = 0; i <= major; ++i) {
            Plot(x, y, colour);
            error += minor;
            if (error >= major) {
                (xMajor ? y : x) += xMajor ? sy : sx;
                error -= major;
            }
            (xMajor ? x : y) += xMajor ? sx : sy;
        }
    }

    // Line includes both ends, so the frame covers w + 1 by h + 1 pixels and its right and bottom
    // edges lie just outside a Fill of the same size.
    void Outline(int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) const
    {
        Line(x, y, x + w, y, colour);
        Line(x, y, x, y + h, colour);
        Line(x, y + h, x + w, y + h, colour);
        Line(x + w, y, x + w, y + h, colour);
    }

    int Width(const WCHAR* chars, int count) const { return kjava_gfx_getStringWidth(font, chars, count); }

    void Text(const WCHAR* chars, int count, int x, int y) const
    {
        kjava_gfx_drawString(target, clip, font, chars, count, x, y, kText);
    }
};

void DrawButton(const Painter& p, int x, int y, int w, int h, int fontHeight, const WCHAR* label, int length)
{
    p.Fill(x, y, w, h, kButtonBackground);
    p.Outline(x, y, w, h, kButtonBorder);
    p.Text(label, length, x + (w - p.Width(label, length)) / 2, y + (h - fontHeight) / 2);
}

// Paints from back to front: background, title, buttons, then message. It leaves the context's
// clip on the message area, and ZvConfirmBoxUpdate puts the old one back.
void DrawBox(ZvGraphics* g, const WCHAR* title, int titleLength, const WCHAR* message, int messageLength)
{
    RasterSurface* target = g->surface ? g->surface : kjava_gfx_getScreenSurface();
    if (!target || !target->pixels || target->mutableFlag == 0)
        return;
    Painter p{target, g->font, {g->clipX, g->clipY, g->clipWidth, g->clipHeight}};
    const int cx = g->clipX, cy = g->clipY, cw = g->clipWidth, ch = g->clipHeight;
    const int h = ZvFontGetHeight(g->font);

    p.Fill(cx, cy, cw, ch, kDialogBackground);

    // Title, cut with an ellipsis when it is wider than the box.
    p.Fill(cx, cy, cw, h + 1, kTitleBackground);
    if (title && titleLength > 0) {
        const int offset = (cw - p.Width(title, titleLength)) / 2;
        if (offset >= 0) {
            p.Text(title, titleLength, cx + offset, cy);
        } else {
            // The last three characters that fit give way to the three dots: 12 fitting characters
            // leave 9, and three or fewer leave the dots alone.
            const int k = std::max(std::max(ZvTextGetLineLength(g->font, title, titleLength, 0, cw), 0) - 3, 0);
            p.Text(title, k, cx, cy);
            p.Text(kEllipsis, 3, cx + p.Width(title, k), cy);
        }
    }
    p.Line(0, h, cw, h, kText);

    // Buttons: "NO" on the left, "YES" on the right.
    const int yesWidth = p.Width(kYes, 3);
    const int bw = yesWidth + 2, bh = h + 2, rowY = ch - 2 * h - 2, margin = p.Width(kYes, 1);
    // The right button ends at rightX + bw = cw - margin, so both buttons keep the same distance
    // from their side of the box.
    const int leftX = margin, rightX = cw - margin - 2 - yesWidth;
    DrawButton(p, leftX, rowY, bw, bh, h, kNo, 2);
    DrawButton(p, rightX, rowY, bw, bh, h, kYes, 3);
    // The frame runs two pixels outside the button's border on all four sides, so moving the focus
    // never covers a label.
    p.Outline((g_selection == 1 ? leftX : rightX) - 2, rowY - 2, yesWidth + 6, h + 6, kFocusFrame);

    // Message lines between the title and the buttons.
    const int32_t messageClip[4] = {cx, h + 2, cw, ch - (3 * h + 2) - (h + 2)};
    // The message area ends one font height above the buttons: with h 12 and ch 100 it spans 14 to
    // 62, and the button row starts at 74.
    ZvGraphicsSetClip(static_cast<int>(reinterpret_cast<intptr_t>(g)), messageClip);
    Painter lines{target, g->font, {messageClip[0], messageClip[1], messageClip[2], messageClip[3]}};
    if (message) {
        int start = 0;
        for (int line = 0;; ++line) {
            // Each returned length is at least 1, so start moves forward until it reaches
            // messageLength and -1 ends the loop. Lines below the message area are cut by the
            // clip.
            const int n = ZvTextGetLineLength(g->font, message, messageLength, start, cw);
            if (n == -1)
                break;
            lines.Text(message + start, n, cx, h + 2 + line * h);
            start += n;
        }
    }
}

}  // namespace

int ZvTextGetLineLength(const ZvFont* font, const WCHAR* chars, int end, int start, int maxWidth)
{
    const int n = end - start;
    if (n < 1 || !chars)
        return -1;
    const WCHAR* line = chars + start;
    int newlineLimit = n;
    for (int i = 0; i < n; ++i) {
        if (line[i] == 10) {
            newlineLimit = i + 1;
            break;
        }
    }
    int fit = kjava_gfx_getFitCharCount(font, line, n, maxWidth);
    // A line feed just after the last fitting character belongs to this line; otherwise it would
    // make an empty line of its own. "AB", a line feed and "C" with room for two characters gives
    // 3.
    if (fit < n && line[fit] == 10)
        ++fit;
    int length = std::min(newlineLimit, fit);
    if (length >= 1)
        return length;
    // Reached when the fit count is below 1: the prefixes are measured one by one, and the final
    // minimum of 1 keeps callers that loop over lines moving.
    length = 0;
    while (length + 1 < n && kjava_gfx_getStringWidth(font, line, length + 1) <= maxWidth)
        ++length;
    return std::max(length, 1);
}

int ZvConfirmBoxUpdate(int graphics, int, int event, const WCHAR* title, int titleLength, const WCHAR* message,
                       int messageLength)
{
    if (graphics == 0 || graphics == -1)
        return 0;
    auto* g = reinterpret_cast<ZvGraphics*>(static_cast<intptr_t>(graphics));
    int result = 0;
    switch (event) {
    case ZV_CONFIRM_RESET:
        // The box starts on YES, so a select key that was already on its
        // way (queued, or the repeats of a key held down as the box opened)
        // would answer a question nobody had seen: only keys pressed from
        // now on reach it.
        KmFenceKeyInput();
        g_selection = 0;
        break;
    case ZV_CONFIRM_KEY_LEFT: g_selection = 1; break;
    case ZV_CONFIRM_KEY_RIGHT: g_selection = 0; break;
    case ZV_CONFIRM_KEY_SELECT: result = g_selection == 0 ? ZV_CONFIRM_YES : ZV_CONFIRM_NO; break;
    default: break;
    }
    // The event is applied before drawing, so the frame shows the new focus. An event without a
    // case of its own just redraws the box.
    int32_t saved[4];
    ZvGraphicsGetClip(graphics, saved);
    DrawBox(g, title, titleLength, message, messageLength);
    ZvGraphicsSetClip(graphics, saved);
    return result;
}
