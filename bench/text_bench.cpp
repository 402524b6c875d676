// Text through the porting layer's graphics beside FreeType doing the same
// work as a program on FreeType would: an 80-character ASCII line drawn with
// kjava_gfx_drawString (the default font from the glyph cache, and a bold
// font through GDI and the mask bitmap) beside FreeType's own glyph cache
// (FTC_SBitCache) plotting the line monochrome into an RGB565 buffer. The
// counter "ratio" is our time / that peer's; "ratio_array" the same against a
// plain array of glyphs rendered once. bench::ReportPixels tells how the two
// lines differ.
#include "bench_compare.h"
#include "device_root.h"
#include "kjava_font.h"
#include "raster.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using bench::Compare;

const std::u16string& Line()
{
    static const std::u16string line =
        u"The quick brown fox jumps over the lazy dog 0123456789 while MIDlets draw: ABCDE!";
    return line;
}

constexpr int kLineWidth = 1024, kLineHeight = 40;

// One monochrome glyph plotted with its pen at (pen, baseline).
void PlotMono(uint16_t* pixels, int width, int height, const unsigned char* bits, int pitch, int columns, int rows,
              int left, int top, uint16_t colour)
{
    for (int row = 0; row < rows; ++row) {
        const int y = top + row;
        if (y < 0 || y >= height)
            continue;
        const unsigned char* line = bits + row * pitch;
        for (int col = 0; col < columns; ++col) {
            const int x = left + col;
            if (x >= 0 && x < width && ((line[col / 8] >> (7 - col % 8)) & 1))
                pixels[y * width + x] = colour;
        }
    }
}

// FreeType with the face file and cell height the fonts use: the pixel size
// and ascent GDI's engine gives that cell.
struct FaceSize {
    FaceSize(FT_Face face, int cellHeight)
    {
        const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const int cell = int(os2->usWinAscent) + int(os2->usWinDescent);
        ppem = int(std::lround(double(cellHeight) * face->units_per_EM / cell));
        ascent = int(std::lround(double(os2->usWinAscent) * cellHeight / cell));
    }
    int ppem = 0;
    int ascent = 0;
};

// FreeType's glyph cache: the character map and the rendered small bitmaps
// are looked up, not loaded and rendered again.
class CachedFreeType {
public:
    CachedFreeType(const char* file, int cellHeight) : file_(file)
    {
        FT_Init_FreeType(&library_);
        FTC_Manager_New(library_, 0, 0, 0, &CachedFreeType::Open, this, &manager_);
        FTC_SBitCache_New(manager_, &sbits_);
        FTC_CMapCache_New(manager_, &cmaps_);
        FT_Face face = nullptr;
        FTC_Manager_LookupFace(manager_, FaceId(), &face);
        const FaceSize size(face, cellHeight);
        ascent_ = size.ascent;
        scaler_ = {FaceId(), 0, FT_UInt(size.ppem), 1, 0, 0};
    }
    ~CachedFreeType()
    {
        for (FTC_Node node : held_)
            FTC_Node_Unref(node, manager_);
        FTC_Manager_Done(manager_);
        FT_Done_FreeType(library_);
    }

    void Draw(uint16_t* pixels, int width, int height, const std::u16string& text, uint16_t colour)
    {
        int pen = 0;
        for (char16_t ch : text) {
            const FT_UInt index = FTC_CMapCache_Lookup(cmaps_, FaceId(), -1, ch);
            FTC_SBit sbit = nullptr;
            FTC_Node node = nullptr;
            if (FTC_SBitCache_LookupScaler(sbits_, &scaler_,
                                           FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO, index, &sbit,
                                           &node) != 0)
                continue;
            PlotMono(pixels, width, height, sbit->buffer, sbit->pitch, sbit->width, sbit->height, pen + sbit->left,
                     ascent_ - sbit->top, colour);
            pen += sbit->xadvance;
            if (holding_)
                held_.push_back(node);
            else
                FTC_Node_Unref(node, manager_);
        }
        holding_ = false;
    }

private:
    FTC_FaceID FaceId() { return static_cast<FTC_FaceID>(this); }
    static FT_Error Open(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face)
    {
        return FT_New_Face(library, static_cast<CachedFreeType*>(id)->file_, 0, face);
    }

    const char* file_;
    FT_Library library_ = nullptr;
    FTC_Manager manager_ = nullptr;
    FTC_SBitCache sbits_ = nullptr;
    FTC_CMapCache cmaps_ = nullptr;
    FTC_ScalerRec scaler_{};
    int ascent_ = 0;
    // The nodes of the first line drawn stay referenced, as a program keeps
    // the glyphs it draws over and over. Unreferenced, they may be dropped at
    // any lookup: under the emulator the second program-run of this peer in
    // one process lost them on every call (1.7-2.5 ms a line instead of
    // 45 us, rendering every glyph again), which no budget or face id
    // explained and which the referenced nodes do not show.
    bool holding_ = true;
    std::vector<FTC_Node> held_;
};

// A plain array of glyphs FreeType rendered once, on their first use.
class GlyphArray {
public:
    GlyphArray(const char* file, int cellHeight)
    {
        FT_Init_FreeType(&library_);
        FT_New_Face(library_, file, 0, &face_);
        const FaceSize size(face_, cellHeight);
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size.ppem));
        ascent_ = size.ascent;
    }
    ~GlyphArray()
    {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    void Draw(uint16_t* pixels, int width, int height, const std::u16string& text, uint16_t colour)
    {
        int pen = 0;
        for (char16_t ch : text) {
            const Glyph& g = GlyphOf(ch);
            PlotMono(pixels, width, height, g.bits.data(), g.pitch, g.width, g.rows, pen + g.left, ascent_ - g.top,
                     colour);
            pen += g.advance;
        }
    }

private:
    struct Glyph {
        bool made = false;
        int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
        std::vector<unsigned char> bits;
    };

    const Glyph& GlyphOf(char16_t ch)
    {
        Glyph& g = glyphs_[ch];
        if (g.made)
            return g;
        g.made = true;
        if (FT_Load_Char(face_, ch, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
            return g;
        const FT_GlyphSlot slot = face_->glyph;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(slot->bitmap.width);
        g.rows = int(slot->bitmap.rows);
        g.pitch = slot->bitmap.pitch;
        g.advance = int((slot->advance.x + 32) >> 6);
        g.bits.assign(slot->bitmap.buffer, slot->bitmap.buffer + size_t(g.rows) * size_t(std::abs(g.pitch)));
        return g;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
    std::vector<Glyph> glyphs_ = std::vector<Glyph>(65536);
};

// A device for the registry and the GDI font engine, and the run's fonts
// made wide enough for the whole line.
struct Fonts {
    Fonts() { kjava_font_init(kLineWidth, 320); }
    ~Fonts() { kjava_font_fini(); }
    test_support::DeviceRoot device;
};

void DrawLine(benchmark::State& state, int style, const char* faceFile)
{
    Fonts fonts;
    ZvFont* font = kjava_gfx_getFont(1, style, 0);
    std::vector<uint16_t> ours(size_t(kLineWidth) * kLineHeight), reference(ours.size());
    RasterSurface surface = {ours.data(), kLineWidth, kLineHeight, RASTER_ALPHA_OPAQUE, 1, nullptr};
    std::vector<uint16_t> array(ours.size());
    CachedFreeType cached(faceFile, font->height);
    GlyphArray glyphs(faceFile, font->height);
    const std::u16string& line = Line();
    auto runOurs = [&] {
        kjava_gfx_drawString(&surface, nullptr, font, line.data(), int(line.size()), 0, 0, 0x001F);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runCached = [&] {
        cached.Draw(reference.data(), kLineWidth, kLineHeight, line, 0x001F);
        benchmark::DoNotOptimize(reference.data());
    };
    auto runArray = [&] {
        glyphs.Draw(array.data(), kLineWidth, kLineHeight, line, 0x001F);
        benchmark::DoNotOptimize(array.data());
    };
    runOurs();
    runCached();
    runArray();
    bench::ReportPixels(state, ours, reference);
    Compare(state, runOurs, runCached);
    double arrayNs = 1e300;
    for (int round = 0; round < 5; ++round)
        arrayNs = std::min(arrayNs, bench::NsPerCall(runArray));
    state.counters["ratio_array"] = state.counters["ours_ns"] / arrayNs;
    state.SetLabel(style == 0 ? "default font, cached glyphs" : "bold, GDI path");
}

void BM_DrawStringCached(benchmark::State& state)
{
    DrawLine(state, 0, "/usr/share/wine/fonts/tahoma.ttf");
}
BENCHMARK(BM_DrawStringCached)->Iterations(20);

void BM_DrawStringBoldGdi(benchmark::State& state)
{
    DrawLine(state, 1, "/usr/share/wine/fonts/tahomabd.ttf");
}
BENCHMARK(BM_DrawStringBoldGdi)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
