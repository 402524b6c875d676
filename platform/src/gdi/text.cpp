// Fonts and text: font objects, metrics, extents and drawing.
#include "core/trace.h"
#include "gdi/font_engine.h"
#include "gdi/gdi_state.h"

#include <winuser.h>

#include <algorithm>
#include <cstring>

namespace platform::gdi {
namespace {

// Turns the font selected in a DC into measurements and pixels. The creating calls keep a LOGFONTW
// behind a handle; the measuring and drawing calls look up the DC, fetch that description through
// FontOf and build a fonts::Face from it for the one call. ExtTextOutW and DrawTextW settle
// position, background and clip, then hand each run to DrawRun, which moves the pen and adds the
// DC's origin, and DrawInk writes the pixels. Both may narrow dc->clip while they draw and must
// put it back, because the DC keeps its state between calls.
LOGFONTW FontOf(const DC& dc)
{
    auto f = LookupAs<Font>(dc.font, GdiKind::Font);
    if (f)
        return f->lf;
    // A handle that is not a font falls back to the system font, and to a zeroed description if
    // that cannot be found either, so callers need no error path.
    auto sys = LookupAs<Font>(GetStockObject(SYSTEM_FONT), GdiKind::Font);
    return sys ? sys->lf : LOGFONTW{};
}

// A count of zero or more is taken as given, without looking for a terminator; a negative one
// means the string ends at its first zero. A null string has length 0 whatever n says.
size_t Len(const char16_t* s, int n)
{
    if (!s)
        return 0;
    if (n >= 0)
        return size_t(n);
    size_t k = 0;
    while (s[k])
        ++k;
    return k;
}

// Sums the advances in batches so that a fixed array on the stack serves text of any length: 150
// characters are fetched as 64, 64 and 22.
int Extent(const fonts::Face& face, const char16_t* s, size_t n)
{
    constexpr size_t kBatch = 64;
    int advances[kBatch];
    int x = 0;
    for (size_t first = 0; first < n; first += kBatch) {
        const size_t count = std::min(kBatch, n - first);
        face.Advances(s + first, count, advances);
        for (size_t k = 0; k < count; ++k)
            x += advances[k];
    }
    return x;
}

// Stores value at the columns of one ink row that are set (all of them
// without bits), a pixel being Bytes bytes wide.
template <size_t Bytes>
void PlotRow(uint8_t* to, const uint8_t* bits, int colFirst, int colEnd, uint32_t value)
{
    // col carries over from the first loop to the second, which finishes the one to three columns
    // left over. With columns 2 to 12 (end excluded) the first loop takes 2-5 and 6-9, the second
    // 10 and 11. Without bits the first loop does not run and the second fills the whole span.
    int col = colFirst;
    // Four clear ink bytes are passed over at once.
    for (; bits && col + 4 <= colEnd; col += 4) {
        // Copied out with memcpy because bits + col need not be aligned for a 32-bit read.
        uint32_t four;
        std::memcpy(&four, bits + col, sizeof four);
        if (four == 0)
            continue;
        for (int k = col; k < col + 4; ++k)
            if (bits[k])
                std::memcpy(to + size_t(k) * Bytes, &value, Bytes);
    }
    for (; col < colEnd; ++col)
        if (!bits || bits[col])
            std::memcpy(to + size_t(col) * Bytes, &value, Bytes);
}

// Sets the pixels of a glyph's ink with its top-left at (left, top), surface
// coordinates, that lie inside the clip and the surface. value is the
// colour's stored form when encoded is true.
void DrawInk(DC& dc, const fonts::GlyphInk& ink, int left, int top, COLORREF color, bool encoded, uint32_t value)
{
    Surface& surface = *dc.surface;
    // The row and column ranges are relative to the glyph, so both the clip and the surface edges
    // are shifted by its position. A glyph at left = -3 starts at column 3, which is surface
    // column 0. The clamping here is what lets the raw writes below go without a check per pixel;
    // an empty clip gives an empty range.
    const int rowFirst = std::max({0, int(dc.clip.top) - top, -top});
    const int rowEnd = std::min({ink.rows, int(dc.clip.bottom) - top, surface.height - top});
    const int colFirst = std::max({0, int(dc.clip.left) - left, -left});
    const int colEnd = std::min({ink.width, int(dc.clip.right) - left, surface.width - left});
    for (int row = rowFirst; row < rowEnd; ++row) {
        const uint8_t* bits = ink.bits ? ink.bits + size_t(row) * size_t(ink.width) : nullptr;
        // Formats that Encode refuses have no whole-byte stored form, so they go through Set one
        // pixel at a time.
        if (!encoded) {
            for (int col = colFirst; col < colEnd; ++col)
                if (!bits || bits[col])
                    surface.Set(left + col, top + row, color);
            continue;
        }
        // This is the address of glyph column 0, which may lie left of the row when left is
        // negative; PlotRow writes from colFirst on, which is at least -left.
        uint8_t* to = surface.Row(top + row) + size_t(left) * size_t(surface.bpp / 8);
        switch (surface.bpp) {
        case 8: PlotRow<1>(to, bits, colFirst, colEnd, value); break;
        case 16: PlotRow<2>(to, bits, colFirst, colEnd, value); break;
        case 24: PlotRow<3>(to, bits, colFirst, colEnd, value); break;
        default: PlotRow<4>(to, bits, colFirst, colEnd, value); break;
        }
    }
}

// Draws one run with its pen starting at (x, baseline), logical coordinates.
void DrawRun(DC& dc, const fonts::Face& face, const LOGFONTW& lf, int x, int baseline, const char16_t* s, size_t n,
             const INT* dx, COLORREF color)
{
    // A DC without a surface has nothing to draw on, and Encode below needs one.
    if (!dc.surface)
        return;
    int pen = x;
    // The colour's stored form is worked out once for the run.
    uint32_t value = 0;
    const bool encoded = dc.surface->Encode(color, &value);
    constexpr size_t kBatch = 64;
    fonts::GlyphInk inks[kBatch];
    for (size_t first = 0; first < n; first += kBatch) {
        const size_t count = std::min(kBatch, n - first);
        face.Inks(s + first, count, inks);
        for (size_t k = 0; k < count; ++k) {
            const fonts::GlyphInk& ink = inks[k];
            // ink.top counts upwards from the baseline while surface rows grow downwards, hence
            // the subtraction: baseline 20, origin 30 and ink.top 9 put the first ink row at 41.
            DrawInk(dc, ink, pen + dc.origin.x + ink.left, baseline + dc.origin.y - ink.top, color, encoded, value);
            // Caller-supplied spacing replaces the font's advance altogether. It is indexed over
            // the whole run, not the batch, so dx must hold n entries.
            pen += dx ? dx[first + k] : ink.advance;
        }
    }
    if (lf.lfUnderline) {
        fonts::Metrics m;
        face.GetMetrics(&m);
        // The line runs from the starting x to where the pen stopped, so it also covers spaces and
        // any spacing given by dx. It is computed in logical coordinates and moved by the origin
        // before the clip test, as the clip is in surface coordinates.
        for (int t = 0; t < m.underlineThickness; ++t)
            for (int px = x; px < pen; ++px) {
                POINT p{px + dc.origin.x, baseline + m.underlinePos + t + dc.origin.y};
                if (PtInRect(&dc.clip, p))
                    dc.surface->Set(p.x, p.y, color);
            }
    }
}

}  // namespace
}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf)
{
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<Font>();
    f->lf = *lplf;
    // The caller's array may be filled to its last element; later readers of the name rely on a
    // terminator.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return HFONT(InsertObject(f));
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName)
{
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = BYTE(bItalic);
    lf.lfUnderline = BYTE(bUnderline);
    lf.lfStrikeOut = BYTE(bStrikeOut);
    lf.lfCharSet = BYTE(iCharSet);
    lf.lfOutPrecision = BYTE(iOutPrecision);
    lf.lfClipPrecision = BYTE(iClipPrecision);
    lf.lfQuality = BYTE(iQuality);
    lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
    // Copies at most LF_FACESIZE - 1 characters, cutting longer names; the zeroed structure
    // supplies the terminator. A null name leaves the field empty.
    for (int i = 0; pszFaceName && i < LF_FACESIZE - 1 && pszFaceName[i]; ++i)
        lf.lfFaceName[i] = pszFaceName[i];
    return CreateFontIndirectW(&lf);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !tm)
        return FALSE;
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    fonts::Metrics m;
    if (!face.GetMetrics(&m)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Fields not assigned below, such as tmOverhang, read as 0.
    std::memset(tm, 0, sizeof(*tm));
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    // Weight 0 in a LOGFONTW means "don't care", so the normal weight is reported in its place.
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmPitchAndFamily = 0x20 | 0x06;  // swiss, TrueType, variable pitch
    tm->tmCharSet = lf.lfCharSet;
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int c, LPSIZE size)
{
    // The limit of 0 has no effect on the size: it only governs the fit count, which is not asked
    // for here.
    return GetTextExtentExPointW(hdc, s, c, 0, nullptr, nullptr, size);
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !size || n < 0 || (n > 0 && !s)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    fonts::Metrics m;
    face.GetMetrics(&m);
    int x = 0, fits = 0;
    bool stillFits = true;
    constexpr int kBatch = 64;
    int advances[kBatch];
    for (int i = 0; i < n; ++i) {
        // Refills the batch at i = 0, 64, 128 and so on; between refills i % kBatch indexes it.
        if (i % kBatch == 0)
            face.Advances(s + i, size_t(std::min(kBatch, n - i)), advances);
        x += advances[i % kBatch];
        // These are running totals from the start of the string, not the per-character spacing
        // that ExtTextOutW takes.
        if (dx)
            dx[i] = x;
        // Once one character passes the limit the count is frozen, though measuring goes on so
        // that size covers the whole string. Advances of 5, 5, 5 with a limit of 12 give totals 5,
        // 10, 15 and a fit of 2.
        if (stillFits && x <= maxExtent)
            fits = i + 1;
        else
            stillFits = false;
    }
    if (fit)
        *fit = fits;
    size->cx = x;
    size->cy = m.height;
    return TRUE;
}

BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT buffer)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    // The upper bound keeps the cast to char16_t from wrapping and lets the loop below end. The
    // buffer needs last - first + 1 entries.
    if (!dc || !buffer || last < first || last > 0xFFFF)
        return FALSE;
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    for (UINT c = first; c <= last; ++c)
        buffer[c - first] = face.Advance(char16_t(c));
    return TRUE;
}

BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC abc)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !abc || last < first || last > 0xFFFF)
        return FALSE;
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    for (UINT c = first; c <= last; ++c) {
        fonts::GlyphInfo g = face.Glyph(char16_t(c));
        abc[c - first].abcA = g.left;
        abc[c - first].abcB = UINT(g.width);
        // A + B + C adds up to the advance: left 1, width 6 and advance 8 leave C = 1. C is
        // negative when the ink reaches past the advance.
        abc[c - first].abcC = g.advance - g.left - g.width;
    }
    return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT c, const INT* dx)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || (c && !s))
        return FALSE;
    if (options & ETO_GLYPH_INDEX) {
        core::TraceUnsupported("ExtTextOutW", "ETO_GLYPH_INDEX");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    fonts::Metrics m;
    face.GetMetrics(&m);
    // Reference point to the cell's top-left and baseline. The run's width is
    // only needed to align it right or centred, or to fill its background.
    UINT align = dc->align;
    int width = 0;
    if ((align & (TA_CENTER | TA_RIGHT)) || (dc->bkMode == OPAQUE && c))
        for (UINT i = 0; i < c; ++i)
            width += dx ? dx[i] : face.Advance(s[i]);
    // TA_CENTER includes the TA_RIGHT bit, so it must be compared whole and tested first;
    // otherwise centred text would be placed as right-aligned. TA_BASELINE and TA_BOTTOM below
    // overlap in the same way. With x = 100 and width 30, centring starts the run at 85 and right
    // alignment at 70.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (align & TA_RIGHT)
        x -= width;
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - m.ascent;
    else if (align & TA_BOTTOM)
        top = y - m.height;
    RECT savedClip = dc->clip;
    // The rectangle is logical and the clip is in surface coordinates, so a copy is moved by the
    // origin first. Without overlap the clip becomes empty and nothing is drawn.
    if (rect && (options & ETO_CLIPPED)) {
        RECT r = *rect;
        OffsetRect(&r, dc->origin.x, dc->origin.y);
        IntersectRect(&dc->clip, &dc->clip, &r);
    }
    // Both backgrounds are filled before DrawRun, or they would cover the text. This one depends
    // on the option alone, so it also fills with c = 0 or a transparent background mode.
    if (rect && (options & ETO_OPAQUE))
        FillSolid(*dc, *rect, dc->bk);
    if (dc->bkMode == OPAQUE && c)
        FillSolid(*dc, RECT{x, top, x + width, top + m.height}, dc->bk);
    DrawRun(*dc, face, lf, x, top + m.ascent, s, c, dx, dc->text);
    dc->clip = savedClip;
    return TRUE;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int n, LPRECT rc, UINT format)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !rc)
        return 0;
    constexpr UINT kKnown = DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK | DT_SINGLELINE |
                            DT_NOCLIP | DT_CALCRECT | DT_NOPREFIX;
    if (format & ~kKnown) {
        // Drawn without the option rather than not at all.
        core::TraceUnsupported("DrawTextW", "format flags");
    }
    std::u16string all(text ? text : u"", Len(text, n));
    if (!(format & DT_NOPREFIX)) {
        // '&' marks a mnemonic and is not shown; "&&" shows one '&'.
        std::u16string out;
        for (size_t i = 0; i < all.size(); ++i) {
            // The character after '&' is copied without being examined, which is how "&&" yields
            // one '&': "A && &B" becomes "A & B". A lone '&' at the end is dropped.
            if (all[i] == u'&' && i + 1 < all.size())
                ++i;
            else if (all[i] == u'&')
                continue;
            out += all[i];
        }
        all = out;
    }
    LOGFONTW lf = FontOf(*dc);
    const fonts::Face face(lf);
    fonts::Metrics m;
    face.GetMetrics(&m);
    int maxWidth = rc->right - rc->left;
    // Break into lines: at line ends, and between words when DT_WORDBREAK.
    std::vector<std::u16string> lines;
    std::vector<std::u16string> paragraphs;
    if (format & DT_SINGLELINE) {
        for (char16_t& ch : all)
            if (ch == u'\r' || ch == u'\n')
                ch = u' ';
        paragraphs.push_back(all);
    } else {
        std::u16string cur;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == u'\r' || all[i] == u'\n') {
                // CR LF counts as one line end; a CR or LF alone also ends a line.
                if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
                    ++i;
                paragraphs.push_back(cur);
                cur.clear();
            } else {
                cur += all[i];
            }
        }
        // Pushed even when empty, so text ending in a line break, or empty text, still yields a
        // last line that counts towards the height.
        paragraphs.push_back(cur);
    }
    for (const std::u16string& p : paragraphs) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(p);
            continue;
        }
        // Longest run of whole words that fits; a word wider than the
        // rectangle stands on a line of its own.
        size_t start = 0;
        for (;;) {
            size_t lineEnd = std::u16string::npos;
            for (size_t i = start;;) {
                size_t end = p.find(u' ', i);
                if (end == std::u16string::npos)
                    end = p.size();
                // The first word is accepted unmeasured while lineEnd is npos, so an overlong word
                // cannot stall the loop. At 10 pixels a character and a width of 50, "aa bb cc"
                // takes "aa bb" (exactly 50) and leaves "cc".
                if (lineEnd != std::u16string::npos && Extent(face, p.data() + start, end - start) > maxWidth)
                    break;
                lineEnd = end;
                if (end >= p.size())
                    break;
                i = end + 1;
            }
            lines.push_back(p.substr(start, lineEnd - start));
            start = lineEnd;
            // Spaces at the break belong to neither line.
            while (start < p.size() && p[start] == u' ')
                ++start;
            if (start >= p.size())
                break;
        }
    }
    int lineHeight = m.height;
    int total = int(lines.size()) * lineHeight;
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (auto& l : lines)
            widest = std::max(widest, Extent(face, l.data(), l.size()));
        // With word breaking the given width stands unless a single word is wider; otherwise the
        // right edge moves to the widest line, which may shrink the rectangle.
        if (!(format & DT_WORDBREAK) || widest > maxWidth)
            rc->right = rc->left + widest;
        rc->bottom = rc->top + total;
        return total;
    }
    int y = rc->top;
    if (format & DT_SINGLELINE) {
        // Vertical placement applies to single lines only. A rectangle of height 40 and a line of
        // 16 give an offset of 12.
        if (format & DT_VCENTER)
            y = rc->top + (rc->bottom - rc->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rc->bottom - lineHeight;
    }
    RECT saved = dc->clip;
    // DT_NOCLIP leaves out only the rectangle; the DC's own clip still holds.
    if (!(format & DT_NOCLIP)) {
        RECT r = *rc;
        OffsetRect(&r, dc->origin.x, dc->origin.y);
        IntersectRect(&dc->clip, &dc->clip, &r);
    }
    for (auto& l : lines) {
        // Each line is placed by its own width. One wider than the rectangle gets a negative
        // offset when centred and sticks out on both sides.
        int w = Extent(face, l.data(), l.size());
        int x = rc->left;
        if (format & DT_CENTER)
            x = rc->left + (maxWidth - w) / 2;
        else if (format & DT_RIGHT)
            x = rc->right - w;
        if (dc->bkMode == OPAQUE)
            FillSolid(*dc, RECT{x, y, x + w, y + lineHeight}, dc->bk);
        DrawRun(*dc, face, lf, x, y + m.ascent, l.data(), l.size(), nullptr, dc->text);
        y += lineHeight;
    }
    dc->clip = saved;
    return total;
}
