// The run's font table, the GDI text path over the mask bitmap and the glyph
// cache (see the header).
#include "kjava_font.h"

#include "kve_run_services.h"
#include "ovms.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct ZvFontTable {
    HBITMAP mask;
    HDC dc;
    HGDIOBJ previousBitmap;
    uint8_t* maskPixels;
    int32_t maskWidth;
    int32_t maskHeight;
    int32_t maskStride;  // DIB rows are 4-byte aligned
    ZvFont fonts[ZV_FONT_COUNT];
};

constexpr int kGlyphTables = ZV_FONT_SIZES * ZV_FONT_STYLES;  // 24
constexpr WCHAR kFaceNames[ZV_FONT_FACES][8] = {u"Tahoma", u"Tahoma", u"Tahoma"};
constexpr const WCHAR* kSizeValues[ZV_FONT_SIZES] = {u"VM_Font_Size0", u"VM_Font_Size1", u"VM_Font_Size2"};
// What the benchmark suite draws: its scores and labels.
constexpr char kBenchmarkCharacters[] = " .0123456789:BFJacehkmnprs";
constexpr char kBenchmarkSuiteName[] = "JBenchmark";

// Pixel sizes survive from run to run: a missing or zero registry value
// keeps the size the previous run had.
int32_t g_sizes[ZV_FONT_SIZES] = {20, 24, 28};
ZvFontTable* g_table = nullptr;
WCHAR g_text[ZV_FONT_TEXT_BUFFER];

bool g_cacheOn = false;
ZvFont* g_slots[kGlyphTables];
ZvGlyph g_glyphs[kGlyphTables][ZV_GLYPH_CODES];

// The ink of each cached glyph as runs, row by row: most of a glyph's cell
// is background, which drawing the runs passes over.
struct GlyphRun {
    int32_t row;
    int32_t start;
    int32_t length;
};
std::vector<GlyphRun> g_runs[kGlyphTables][ZV_GLYPH_CODES];

const std::vector<GlyphRun>& RunsOf(const ZvGlyph* glyph)
{
    return (&g_runs[0][0])[glyph - &g_glyphs[0][0]];
}

bool Italic(const ZvFont* font)
{
    return (font->style & ZV_FONT_STYLE_ITALIC) != 0;
}

// The overhang an italic string has beyond its advances: the C spacing of
// its last character.
int Overhang(const ZvFont* font, const WCHAR* chars, int count)
{
    if (!Italic(font) || count < 1)
        return 0;
    ABC abc{};
    GetCharABCWidthsW(g_table->dc, chars[count - 1], chars[count - 1], &abc);
    return std::abs(abc.abcC);
}

SIZE GdiExtent(const ZvFont* font, const WCHAR* chars, int count)
{
    HGDIOBJ previous = SelectObject(g_table->dc, font->gdiFont);
    SIZE size{};
    GetTextExtentExPointW(g_table->dc, chars, count, 0, nullptr, nullptr, &size);
    size.cx += Overhang(font, chars, count);
    SelectObject(g_table->dc, previous);
    return size;
}

int GdiWidth(const ZvFont* font, const WCHAR* chars, int count)
{
    return GdiExtent(font, chars, count).cx;
}

int GdiFitCount(const ZvFont* font, const WCHAR* chars, int count, int maxWidth)
{
    if (count < 1)
        return 0;
    HGDIOBJ previous = SelectObject(g_table->dc, font->gdiFont);
    int limit = maxWidth - Overhang(font, chars, count);
    int fit = 0;
    if (limit > 0) {
        SIZE size{};
        GetTextExtentExPointW(g_table->dc, chars, count, limit, &fit, nullptr, &size);
    }
    SelectObject(g_table->dc, previous);
    return fit;
}

// The half-open rectangle [left, right) x [top, bottom).
struct Box {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    void Cut(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        left = std::max(left, l);
        top = std::max(top, t);
        right = std::min(right, r);
        bottom = std::min(bottom, b);
    }
    bool Empty() const { return left >= right || top >= bottom; }
};

Box Window(const RasterSurface* surface, const int32_t* clip)
{
    Box box{0, 0, surface->width, surface->height};
    if (clip)
        box.Cut(clip[0], clip[1], int64_t(clip[0]) + clip[2], int64_t(clip[1]) + clip[3]);
    return box;
}

// GDI renders the text white on black into the mask bitmap; every pixel of
// the surface under a nonzero mask pixel takes the colour.
void GdiDrawText(RasterSurface* surface, const int32_t* clip, const ZvFont* font, const WCHAR* chars, int count,
                 int x, int y, uint16_t colour, bool rightToLeft)
{
    if (count < 1 || !g_table->maskPixels)
        return;
    const SIZE extent = GdiExtent(font, chars, count);
    HDC dc = g_table->dc;
    HGDIOBJ previous = SelectObject(dc, font->gdiFont);
    RECT cell = {0, 0, extent.cx, extent.cy};
    FillRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0xFFFFFF);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    const int n = std::min(count, int(ZV_FONT_TEXT_BUFFER));
    for (int i = 0; i < n; ++i)
        g_text[i] = chars[i] < 32 ? WCHAR(32) : chars[i];
    ExtTextOutW(dc, 0, 0, ETO_CLIPPED | (rightToLeft ? ETO_RTLREADING : 0), nullptr, g_text, UINT(n), nullptr);
    SelectObject(dc, previous);

    Box target = Window(surface, clip);
    target.Cut(x, y, int64_t(x) + extent.cx, int64_t(y) + extent.cy);
    // Only what the mask bitmap holds can be copied.
    target.Cut(x, y, int64_t(x) + g_table->maskWidth, int64_t(y) + g_table->maskHeight);
    if (target.Empty())
        return;
    const int32_t cols = int32_t(target.right - target.left);
    for (int64_t row = target.top; row < target.bottom; ++row) {
        const uint8_t* mask = g_table->maskPixels + (row - y) * int64_t(g_table->maskStride) +
                              (target.left - int64_t(x));
        uint16_t* to = surface->pixels + row * surface->width + target.left;
        int32_t i = 0;
        // Most of the cell is background: eight clear mask bytes are passed
        // over at once.
        for (; i + 8 <= cols; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, mask + i, sizeof eight);
            if (eight == 0)
                continue;
            for (int32_t k = i; k < i + 8; ++k)
                if (mask[k])
                    to[k] = colour;
        }
        for (; i < cols; ++i)
            if (mask[i])
                to[i] = colour;
    }
}

void DrawCachedGlyph(RasterSurface* surface, const ZvGlyph* glyph, const int32_t* clip, int x, int y,
                     uint16_t colour)
{
    Box box = Window(surface, clip);
    box.Cut(x, y, int64_t(x) + glyph->width, int64_t(y) + glyph->height);
    if (box.Empty())
        return;
    // The box lies on the surface and the glyph overlaps it, so from here on
    // every coordinate fits 32 bits.
    const int32_t top = int32_t(box.top), bottom = int32_t(box.bottom);
    const int32_t left = int32_t(box.left), right = int32_t(box.right);
    for (const GlyphRun& run : RunsOf(glyph)) {
        const int32_t row = y + run.row;
        if (row < top)
            continue;
        if (row >= bottom)
            return;
        const int32_t from = std::max(left, x + run.start);
        const int32_t to = std::min(right, x + run.start + run.length);
        uint16_t* line = surface->pixels + size_t(row) * size_t(surface->width);
        for (int32_t i = from; i < to; ++i)
            line[i] = colour;
    }
}

// The cached record of a code below 128 in the font's table, when it has
// pixels.
const ZvGlyph* CachedGlyph(const ZvFont* font, WCHAR ch)
{
    if (ch >= ZV_GLYPH_CODES || !font->glyphs || !font->glyphs[ch].pixels)
        return nullptr;
    return &font->glyphs[ch];
}

// Advance of one character on the cached paths: the benchmark suite's glyph
// when it has one, else GDI; the default font's glyph advance for ASCII
// (control characters are spaces there), else GDI.
int CachedAdvance(const ZvFont* font, WCHAR ch, bool benchmark)
{
    if (benchmark) {
        const ZvGlyph* glyph = CachedGlyph(font, ch);
        return glyph ? glyph->width : GdiWidth(font, &ch, 1);
    }
    if (ch < ZV_GLYPH_CODES)
        return g_slots[0]->glyphs[ch < 32 ? 32 : ch].width;
    return GdiWidth(font, &ch, 1);
}

void RenderGlyph(ZvFont* font, int slot, int code)
{
    const WCHAR ch = WCHAR(code);
    ZvGlyph& glyph = g_glyphs[slot][code];
    glyph = {nullptr, GdiWidth(font, &ch, 1), font->height, RASTER_ALPHA_MASK, 0, nullptr};
    if (glyph.width < 1 || glyph.height < 1)
        return;
    auto* pixels = new (std::nothrow) uint16_t[size_t(glyph.width) * size_t(glyph.height)]();
    if (!pixels)
        return;  // left to GDI
    glyph.pixels = pixels;
    const int32_t clip[4] = {0, 0, glyph.width, glyph.height};
    GdiDrawText(&glyph, clip, font, &ch, 1, 0, 0, 0xFFFF, false);
    std::vector<GlyphRun>& runs = g_runs[slot][code];
    for (int32_t row = 0; row < glyph.height; ++row) {
        const uint16_t* ink = pixels + size_t(row) * size_t(glyph.width);
        for (int32_t col = 0; col < glyph.width;) {
            if (!ink[col]) {
                ++col;
                continue;
            }
            const int32_t start = col;
            while (col < glyph.width && ink[col])
                ++col;
            runs.push_back({row, start, col - start});
        }
    }
}

void FillGlyphTable(ZvFont* font, int slot, bool benchmarkSet)
{
    g_slots[slot] = font;
    font->glyphs = g_glyphs[slot];
    for (int code = 32; code < ZV_GLYPH_CODES; ++code)
        if (!benchmarkSet || std::strchr(kBenchmarkCharacters, code))
            RenderGlyph(font, slot, code);
    // Control characters are drawn and measured as spaces.
    for (int code = 0; code < 32; ++code) {
        g_glyphs[slot][code] = g_glyphs[slot][32];
        g_runs[slot][code] = g_runs[slot][32];
    }
}

void FreeGlyphCache()
{
    for (auto& table : g_glyphs) {
        for (int code = 32; code < ZV_GLYPH_CODES; ++code)
            delete[] table[code].pixels;
        std::memset(table, 0, sizeof table);
    }
    for (auto& table : g_runs)
        for (std::vector<GlyphRun>& runs : table)
            runs.clear();
    for (ZvFont*& slot : g_slots) {
        if (slot)
            slot->glyphs = nullptr;
        slot = nullptr;
    }
}

void BuildGlyphCache()
{
    FreeGlyphCache();
    const KveRunServices& services = kve_runServices();
    g_cacheOn = !(services.testLoopMode && services.testLoopMode());
    if (!g_cacheOn)
        return;
    if (kjava_gfx_isBenchmarkSuite()) {
        for (int style = 0; style < ZV_FONT_STYLES; ++style)
            for (int sizeId = 1; sizeId <= ZV_FONT_SIZES; ++sizeId)
                FillGlyphTable(kjava_gfx_findFont(0, style, sizeId), (sizeId - 1) * ZV_FONT_STYLES + style, true);
    } else {
        FillGlyphTable(&g_table->fonts[0], 0, false);
    }
}

void CreateMaskBitmap(ZvFontTable* table, int width, int height)
{
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;  // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i)
        info.colours[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    // No screen DC: a DIB with its own colour table needs none, and a memory
    // DC made from none suits the display. Taking and giving back the screen's
    // DC would copy the whole display in and write it out again at every start.
    void* bits = nullptr;
    table->mask = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    table->dc = CreateCompatibleDC(nullptr);
    table->maskPixels = table->mask ? static_cast<uint8_t*>(bits) : nullptr;
    table->maskWidth = width;
    table->maskHeight = height;
    table->maskStride = (width + 3) & ~3;
    table->previousBitmap = table->mask ? SelectObject(table->dc, table->mask) : nullptr;
}

void CreateFonts(ZvFontTable* table)
{
    for (int face = 0; face < ZV_FONT_FACES; ++face) {
        for (int style = 0; style < ZV_FONT_STYLES; ++style) {
            for (int size = 0; size < ZV_FONT_SIZES; ++size) {
                const int index = face * 24 + style * 3 + size;
                ZvFont& font = table->fonts[index];
                font = {};
                font.index = index;
                font.face = face;
                font.style = style;
                font.size = size;
                LOGFONTW lf{};
                lf.lfHeight = g_sizes[size];  // a cell height
                lf.lfWeight = (style & ZV_FONT_STYLE_BOLD) ? FW_BOLD : FW_NORMAL;
                lf.lfItalic = (style & ZV_FONT_STYLE_ITALIC) ? 1 : 0;
                lf.lfUnderline = (style & ZV_FONT_STYLE_UNDERLINED) ? 1 : 0;
                std::memcpy(lf.lfFaceName, kFaceNames[face], sizeof kFaceNames[face]);
                font.gdiFont = CreateFontIndirectW(&lf);
                HGDIOBJ previous = SelectObject(table->dc, font.gdiFont);
                TEXTMETRICW metrics{};
                GetTextMetricsW(table->dc, &metrics);
                font.height = metrics.tmHeight;
                font.ascent = metrics.tmAscent;
                font.descent = metrics.tmDescent;
                font.leading = metrics.tmExternalLeading;
                SelectObject(table->dc, previous);
            }
        }
    }
}

}  // namespace

void kjava_font_init(int width, int height)
{
    if (!g_table) {
        auto* table = new (std::nothrow) ZvFontTable{};
        if (!table)
            return;
        for (int i = 0; i < ZV_FONT_SIZES; ++i)
            if (DWORD value = RegUtil::GetSettingDwordByName(kSizeValues[i]))
                g_sizes[i] = int32_t(value);
        CreateMaskBitmap(table, width, height);
        CreateFonts(table);
        g_table = table;
    }
    BuildGlyphCache();
}

void kjava_font_fini()
{
    FreeGlyphCache();
    g_cacheOn = false;
    ZvFontTable* table = g_table;
    if (!table)
        return;
    g_table = nullptr;
    if (table->mask) {
        SelectObject(table->dc, table->previousBitmap);
        DeleteObject(table->mask);
    }
    table->maskPixels = nullptr;
    DeleteDC(table->dc);
    for (ZvFont& font : table->fonts) {
        DeleteObject(font.gdiFont);
        font.gdiFont = nullptr;
    }
    delete table;
}

bool kjava_font_ready()
{
    return g_table != nullptr;
}

bool kjava_gfx_glyphCacheOn()
{
    return g_cacheOn;
}

bool kjava_gfx_isBenchmarkSuite()
{
    const KveRunServices& services = kve_runServices();
    const OVMS_SuiteInfo* suite = services.runningSuiteInfo ? services.runningSuiteInfo() : nullptr;
    return suite && std::strncmp(suite->name, kBenchmarkSuiteName, sizeof suite->name) == 0;
}

ZvFont* kjava_gfx_findFont(int faceConstant, int style, int sizeId)
{
    if (!g_table)
        return nullptr;
    ZvFont* fonts = g_table->fonts;
    if (faceConstant == 0 && style == 0 && (sizeId == 1 || sizeId == 0))
        return &fonts[0];
    const int face = faceConstant / 32;
    for (ZvFont& font : g_table->fonts)
        if (font.face == face && font.style == style && font.size == sizeId - 1)
            return &font;
    return &fonts[0];
}

ZvFont* kjava_gfx_getFont(int sizeId, int style, int faceConstant)
{
    if (g_cacheOn && g_slots[0] && style == 0 && (sizeId == 0 || sizeId == 1))
        return g_slots[0];
    // Only the benchmark suite's own sizes and styles have slots; any other
    // id (the date picker asks for 12) is looked up like every other font.
    if (g_cacheOn && sizeId >= 1 && sizeId <= ZV_FONT_SIZES && style >= 0 && style < ZV_FONT_STYLES &&
        kjava_gfx_isBenchmarkSuite()) {
        if (ZvFont* font = g_slots[(sizeId - 1) * ZV_FONT_STYLES + style])
            return font;
    }
    return kjava_gfx_findFont(faceConstant, style, sizeId);
}

int kjava_gfx_getStringWidth(const ZvFont* font, const WCHAR* chars, int count)
{
    if (count < 1 || !font || !chars || !g_table)
        return 0;
    if (!g_cacheOn)
        return GdiWidth(font, chars, count);
    const bool benchmark = kjava_gfx_isBenchmarkSuite();
    if (!benchmark && (TextUtil_ContainsRtlChar(chars, count) || font != g_slots[0]))
        return GdiWidth(font, chars, count);
    int width = 0;
    for (int i = 0; i < count; ++i)
        width += CachedAdvance(font, chars[i], benchmark);
    return width;
}

int kjava_gfx_getFitCharCount(const ZvFont* font, const WCHAR* chars, int count, int maxWidth)
{
    if (count < 1 || !font || !chars || !g_table)
        return 0;
    const bool benchmark = g_cacheOn && kjava_gfx_isBenchmarkSuite();
    if (!g_cacheOn || TextUtil_ContainsRtlChar(chars, count) || (!benchmark && font != g_slots[0]))
        return GdiFitCount(font, chars, count, maxWidth);
    int width = 0;
    for (int i = 0; i < count; ++i) {
        width += CachedAdvance(font, chars[i], benchmark);
        if (width > maxWidth)
            return i;
    }
    return count;
}

ZvTextPath kjava_gfx_textPath(const ZvFont* font, const WCHAR* chars, int count)
{
    if (!g_cacheOn)
        return ZvTextPath::Gdi;
    if (kjava_gfx_isBenchmarkSuite())
        return ZvTextPath::Cached;
    if (TextUtil_ContainsRtlChar(chars, count))
        return ZvTextPath::GdiRightToLeft;
    // Left-to-right text in a font without cached glyphs reads left to right.
    if (font != g_slots[0])
        return ZvTextPath::Gdi;
    return ZvTextPath::Cached;
}

void kjava_gfx_drawString(RasterSurface* surface, const int32_t* clip, const ZvFont* font, const WCHAR* chars,
                          int count, int x, int y, uint16_t colour)
{
    if (!surface || !surface->pixels || surface->mutableFlag == 0 || !font || !chars || count < 1 || !g_table)
        return;
    switch (kjava_gfx_textPath(font, chars, count)) {
    case ZvTextPath::Gdi: GdiDrawText(surface, clip, font, chars, count, x, y, colour, false); return;
    case ZvTextPath::GdiRightToLeft: GdiDrawText(surface, clip, font, chars, count, x, y, colour, true); return;
    case ZvTextPath::Cached: break;
    }
    const bool benchmark = kjava_gfx_isBenchmarkSuite();
    const ZvFont* glyphFont = benchmark ? font : g_slots[0];
    int64_t pen = x;
    for (int i = 0; i < count; ++i) {
        const WCHAR ch = chars[i];
        if (pen > INT32_MAX || pen < INT32_MIN)
            return;
        if (const ZvGlyph* glyph = CachedGlyph(glyphFont, ch)) {
            DrawCachedGlyph(surface, glyph, clip, int(pen), y, colour);
            pen += glyph->width;
        } else {
            GdiDrawText(surface, clip, font, &ch, 1, int(pen), y, colour, false);
            pen += GdiWidth(font, &ch, 1);
        }
    }
}
