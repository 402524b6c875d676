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
constexpr const WCHAR* kSizeValues[ZV_FONT_SIZES] = {SettingName::kVmFontSize0, SettingName::kVmFontSize1,
                                                     SettingName::kVmFontSize2};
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

// The pixels of a table's cached glyphs: one block for all of them, which
// the records point into.
uint16_t* g_pixelBlocks[kGlyphTables];

// The ink of each cached glyph as runs, row by row: most of a glyph's cell
// is background, which drawing the runs passes over. A table keeps the runs
// of all its glyphs in one array; each glyph has its part of it.
struct GlyphRun {
    int32_t row;
    int32_t start;
    int32_t length;
};
struct RunSpan {
    uint32_t first;
    uint32_t count;
};
std::vector<GlyphRun> g_runs[kGlyphTables];
RunSpan g_runSpans[kGlyphTables][ZV_GLYPH_CODES];

struct Runs {
    const GlyphRun* first;
    const GlyphRun* last;
    const GlyphRun* begin() const { return first; }
    const GlyphRun* end() const { return last; }
};

Runs RunsOf(const ZvGlyph* glyph)
{
    const ptrdiff_t at = glyph - &g_glyphs[0][0];
    const ptrdiff_t slot = at / ZV_GLYPH_CODES;
    const RunSpan span = g_runSpans[slot][at % ZV_GLYPH_CODES];
    const GlyphRun* first = g_runs[slot].data() + span.first;
    return {first, first + span.count};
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

// An 8-bit top-down DIB with the 256-entry grey palette (entry i is red =
// green = blue = i).
HBITMAP CreateGreyBitmap(int width, int height, void** bits)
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
    return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

// Records the runs of a glyph whose pixels are drawn.
void AddRuns(int slot, int code)
{
    const ZvGlyph& glyph = g_glyphs[slot][code];
    std::vector<GlyphRun>& runs = g_runs[slot];
    const size_t first = runs.size();
    for (int32_t row = 0; row < glyph.height; ++row) {
        const uint16_t* ink = glyph.pixels + size_t(row) * size_t(glyph.width);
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
    g_runSpans[slot][code] = {uint32_t(first), uint32_t(runs.size() - first)};
}

// The GDI widths of the characters and the ink of each, for all of them at
// once: the advances are the steps of one extent of the whole string, and
// an italic character is as much wider as its own overhang.
struct GlyphRow {
    int count = 0;
    WCHAR chars[ZV_GLYPH_CODES - 32];
    int width[ZV_GLYPH_CODES - 32];
    ABC abc[ZV_GLYPH_CODES - 32];
};

void MeasureRow(const ZvFont* font, GlyphRow& row)
{
    int ends[ZV_GLYPH_CODES - 32];
    SIZE size{};
    HGDIOBJ previous = SelectObject(g_table->dc, font->gdiFont);
    GetTextExtentExPointW(g_table->dc, row.chars, row.count, 0, nullptr, ends, &size);
    ABC all[ZV_GLYPH_CODES - 32]{};
    GetCharABCWidthsW(g_table->dc, 32, ZV_GLYPH_CODES - 1, all);
    SelectObject(g_table->dc, previous);
    for (int i = 0; i < row.count; ++i) {
        row.abc[i] = all[row.chars[i] - 32];
        row.width[i] = ends[i] - (i ? ends[i - 1] : 0);
        if (Italic(font))
            row.width[i] += std::abs(row.abc[i].abcC);
    }
}

// Draws every glyph of the row with one text-out into a bitmap of its own
// and cuts each cell out: the pen moves on after each character far enough
// that no ink of one character reaches into another's cell, so each cell
// holds what drawing that character alone into the mask bitmap gives (ink
// outside the cell is dropped there as here).
bool DrawRowAtOnce(const ZvFont* font, int slot, const GlyphRow& row)
{
    int steps[ZV_GLYPH_CODES - 32];
    int pens[ZV_GLYPH_CODES - 32];
    int64_t pen = 0;
    for (int i = 0; i < row.count; ++i) {
        const ABC& abc = row.abc[i];
        int64_t step = std::max<int64_t>(row.width[i], int64_t(abc.abcA) + abc.abcB);
        if (i + 1 < row.count)
            step = std::max<int64_t>(step, int64_t(row.width[i]) - row.abc[i + 1].abcA);
        step = std::max<int64_t>(step, 0) + 1;
        if (pen + step > 1 << 20)
            return false;
        pens[i] = int(pen);
        steps[i] = int(step);
        pen += step;
    }
    const int width = int(pen);
    const int height = font->height;
    void* bits = nullptr;
    HBITMAP bitmap = CreateGreyBitmap(width, height, &bits);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return false;
    }
    HDC dc = g_table->dc;
    HGDIOBJ mask = SelectObject(dc, bitmap);
    HGDIOBJ previous = SelectObject(dc, font->gdiFont);
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0xFFFFFF);
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    ExtTextOutW(dc, 0, 0, ETO_CLIPPED, nullptr, row.chars, UINT(row.count), steps);
    SelectObject(dc, previous);
    SelectObject(dc, mask);

    // Drawn alone, a character keeps only what lies inside the mask bitmap.
    const int stride = (width + 3) & ~3;
    const int rows = std::min(height, int(g_table->maskHeight));
    for (int i = 0; i < row.count; ++i) {
        ZvGlyph& glyph = g_glyphs[slot][row.chars[i]];
        if (!glyph.pixels)
            continue;
        const int cols = std::min(glyph.width, int(g_table->maskWidth));
        for (int y = 0; y < rows; ++y) {
            const uint8_t* from = static_cast<const uint8_t*>(bits) + size_t(y) * size_t(stride) + size_t(pens[i]);
            uint16_t* to = glyph.pixels + size_t(y) * size_t(glyph.width);
            for (int x = 0; x < cols; ++x)
                if (from[x])
                    to[x] = 0xFFFF;
        }
    }
    DeleteObject(bitmap);
    return true;
}

void FillGlyphTable(ZvFont* font, int slot, bool benchmarkSet)
{
    g_slots[slot] = font;
    font->glyphs = g_glyphs[slot];
    GlyphRow row;
    for (int code = 32; code < ZV_GLYPH_CODES; ++code)
        if (!benchmarkSet || std::strchr(kBenchmarkCharacters, code))
            row.chars[row.count++] = WCHAR(code);
    MeasureRow(font, row);

    // One block holds the pixels of all glyphs of the table.
    size_t total = 0;
    for (int i = 0; i < row.count; ++i)
        if (row.width[i] > 0 && font->height > 0)
            total += size_t(row.width[i]) * size_t(font->height);
    uint16_t* block = total ? new (std::nothrow) uint16_t[total]() : nullptr;
    g_pixelBlocks[slot] = block;
    size_t at = 0;
    for (int i = 0; i < row.count; ++i) {
        ZvGlyph& glyph = g_glyphs[slot][row.chars[i]];
        glyph = {nullptr, row.width[i], font->height, RASTER_ALPHA_MASK, 0, nullptr};
        // A glyph without pixels is left to GDI.
        if (block && glyph.width > 0 && glyph.height > 0) {
            glyph.pixels = block + at;
            at += size_t(glyph.width) * size_t(glyph.height);
        }
    }
    // An underline runs on under an italic character's overhang when the
    // pen steps past it, which it does not when the character stands alone:
    // such fonts draw their glyphs one by one.
    const bool alone = Italic(font) && (font->style & ZV_FONT_STYLE_UNDERLINED);
    if (block && g_table->maskPixels && (alone || !DrawRowAtOnce(font, slot, row))) {
        for (int i = 0; i < row.count; ++i) {
            ZvGlyph& glyph = g_glyphs[slot][row.chars[i]];
            if (!glyph.pixels)
                continue;
            const int32_t clip[4] = {0, 0, glyph.width, glyph.height};
            GdiDrawText(&glyph, clip, font, &row.chars[i], 1, 0, 0, 0xFFFF, false);
        }
    }
    g_runs[slot].reserve(size_t(row.count) * size_t(std::max(font->height, 0)));
    for (int i = 0; i < row.count; ++i)
        if (g_glyphs[slot][row.chars[i]].pixels)
            AddRuns(slot, row.chars[i]);
    // Control characters are drawn and measured as spaces.
    for (int code = 0; code < 32; ++code) {
        g_glyphs[slot][code] = g_glyphs[slot][32];
        g_runSpans[slot][code] = g_runSpans[slot][32];
    }
}

void FreeGlyphCache()
{
    for (uint16_t*& block : g_pixelBlocks) {
        delete[] block;
        block = nullptr;
    }
    std::memset(g_glyphs, 0, sizeof g_glyphs);
    std::memset(g_runSpans, 0, sizeof g_runSpans);
    for (std::vector<GlyphRun>& runs : g_runs)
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
    g_cacheOn = kve_runServices().host.testLoopMode() == 0;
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
    void* bits = nullptr;
    table->mask = CreateGreyBitmap(width, height, &bits);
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
    const OVMS_SuiteInfo* suite = kve_runServices().host.runningSuiteInfo();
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
