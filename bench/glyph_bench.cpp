// Text on the 240-pixel frame buffer: the glyph fast path (glyph code made
// by the encoder, carried out by the glyph executor) beside FreeType's
// glyphs of the same characters of the same face, rendered once from the
// outlines as the platform's font engine renders them and kept, plotted
// straight into an RGB565 buffer, and
// beside the general path (the porting layer's ZvGraphicsDrawString) in the
// run's default font, whose glyphs the compiler makes from that path. The
// counter "ratio" is the fast path's time / the other's time per line; the
// goal is below 1 for both. Both sides of a pair draw the text once on a
// clear frame for the pixel report; a pair whose sides differ fails.
#include "bench_compare.h"
#include "bench_context.h"
#include "bench_native_memory.h"
#include "device_root.h"
#include "glyph_compiler.h"
#include "kjava_font.h"
#include "zv_font.h"
#include "zv_graphics.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFrameWidth = 240, kFrameHeight = 320;
constexpr int kPixelSize = 13;
constexpr char kFace[] = "/usr/share/wine/fonts/tahoma.ttf";
// 80 characters of running text, drawn as four rows of 20. A row must end
// inside the frame: the glyph code does not clip at the right edge but runs
// on into the next scan line (the text routine sends such a row down the
// general path), and 40 of these characters in the face at 13 pixels take
// about 250 pixels, in the run's default font about 320.
constexpr char kLine[] = "the quick brown fox, jumps over the lazy dog. And then: 0123456789 more texts, too";
constexpr int kRows = 4, kRowChars = 20;
static_assert(sizeof kLine > kRows * kRowChars);

int RowTop(int row)
{
    return 10 + row * 20;
}

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascent = 0;
    int height = 0;

    Font()
    {
        if (FT_Init_FreeType(&library) || FT_New_Face(library, kFace, 0, &face) ||
            FT_Set_Pixel_Sizes(face, 0, kPixelSize)) {
            std::fprintf(stderr, "glyph_bench: cannot load %s\n", kFace);
            std::exit(1);
        }
        ascent = int(face->size->metrics.ascender >> 6);
        height = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    }
};

Font& TheFont()
{
    static Font font;
    return font;
}

// Glyphs as the platform's font engine loads them: from the outlines (the
// face's built-in bitmap strikes at this size would be other shapes), in
// one bit per pixel.
constexpr FT_Int32 kLoadFlags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO;

// FreeType's rendering of a character, made on its first use and kept, as a
// program that draws with FreeType keeps its glyphs rather than rendering
// each outline again.
struct Glyph {
    bool made = false;
    int left = 0, top = 0, advance = 0;
    unsigned width = 0, rows = 0;
    // Row by row, whether each pixel is inked (read by the bitmap's pixel
    // mode: one bit or one byte a pixel).
    std::vector<bool> ink;
};

const Glyph& Rendered(char16_t c)
{
    static std::vector<Glyph> glyphs(65536);
    Glyph& glyph = glyphs[c];
    if (glyph.made)
        return glyph;
    glyph.made = true;
    if (FT_Load_Char(TheFont().face, c, kLoadFlags) != 0)
        return glyph;
    const FT_GlyphSlot g = TheFont().face->glyph;
    const FT_Bitmap& bitmap = g->bitmap;
    glyph.left = g->bitmap_left;
    glyph.top = g->bitmap_top;
    glyph.advance = int(g->advance.x >> 6);
    glyph.width = bitmap.width;
    glyph.rows = bitmap.rows;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + int(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col)
            glyph.ink.push_back(bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] >> (7 - col % 8)) & 1
                                                                        : line[col] >= 128);
    }
    return glyph;
}

// Each pixel that the glyph inks, at its frame position (pen at x0 on the
// baseline at y0).
template <typename Plot>
void ForEachInked(const Glyph& glyph, int x0, int y0, Plot plot)
{
    for (unsigned row = 0; row < glyph.rows; ++row)
        for (unsigned col = 0; col < glyph.width; ++col)
            if (glyph.ink[row * glyph.width + col])
                plot(x0 + glyph.left + int(col), y0 - glyph.top + int(row));
}

// Puts each character's glyph into a cell as the general path would leave it
// in an offscreen surface, and hands it to the compiler.
void CompileFont()
{
    Font& font = TheFont();
    int cell = 4;
    for (char16_t c : kGlyphCompilerOrder)
        cell = std::max(cell, Rendered(c).advance);
    GlyphCompiler_begin(font.height);
    std::vector<uint32_t> pixels;
    for (char16_t c : kGlyphCompilerOrder) {
        pixels.assign(size_t(cell) * font.height, 0xFF000000u);
        const Glyph& glyph = Rendered(c);
        ForEachInked(glyph, 0, font.ascent, [&](int x, int y) {
            if (x >= 0 && x < cell && y >= 0 && y < font.height)
                pixels[size_t(y) * cell + x] = 0xFFFFFFFFu;
        });
        if (!GlyphCompiler_addGlyph(c, pixels.data(), cell, font.height, glyph.advance))
            break;
    }
    GlyphCompiler_finish();
}

// The pixel report of a pair, whose two sides must draw the same glyphs:
// otherwise their times are of different work, and the pair fails.
bool SamePixels(benchmark::State& state, const std::vector<uint16_t>& ours, const std::vector<uint16_t>& peer)
{
    bench::ReportPixels(state, ours, peer);
    if (ours == peer)
        return true;
    state.SkipWithError("the two sides drew different glyphs");
    return false;
}

double NsPerLine(void (*draw)(uint16_t*), uint16_t* frame)
{
    long lines = 0;
    std::clock_t start = std::clock();
    double elapsed = 0;
    while (elapsed < 2e7) {
        draw(frame);
        ++lines;
        elapsed = double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC;
    }
    return elapsed / double(lines);
}

void FastPath(uint16_t* frame)
{
    static std::u16string text(kLine, kLine + kRows * kRowChars);
    const GlyphFrame bounds{frame, frame + kFrameWidth * kFrameHeight};
    for (int row = 0; row < kRows; ++row)
        GlyphCompiler_paint(text.data() + row * kRowChars, kRowChars, frame + RowTop(row) * kFrameWidth, 0xF800,
                            bounds);
}

void FreeTypeDirect(uint16_t* frame)
{
    Font& font = TheFont();
    for (int row = 0; row < kRows; ++row) {
        int penX = 0;
        for (int i = 0; i < kRowChars; ++i) {
            const Glyph& glyph = Rendered(static_cast<unsigned char>(kLine[row * kRowChars + i]));
            ForEachInked(glyph, penX, RowTop(row) + font.ascent, [frame](int x, int y) {
                if (x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight)
                    frame[y * kFrameWidth + x] = 0xF800;
            });
            penX += glyph.advance;
        }
    }
}

void BM_TextLineFastPathVsFreeType(benchmark::State& state)
{
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight, 0);
    CompileFont();
    // The rows once from each side on a clear frame, for the pixel report.
    std::vector<uint16_t> peer(frame.size(), 0);
    FastPath(frame.data());
    FreeTypeDirect(peer.data());
    if (!SamePixels(state, frame, peer))
        return;
    for (auto _ : state)
        FastPath(frame.data());
    double fast = 1e300, reference = 1e300;
    for (int round = 0; round < 5; ++round) {
        fast = std::min(fast, NsPerLine(FastPath, frame.data()));
        reference = std::min(reference, NsPerLine(FreeTypeDirect, frame.data()));
    }
    state.counters["ours_ns"] = fast;
    state.counters["ref_ns"] = reference;
    state.counters["ratio"] = fast / reference;
    state.counters["code_bytes"] = GlyphCompiler_usedBytes();
}
BENCHMARK(BM_TextLineFastPathVsFreeType)->Unit(benchmark::kMicrosecond);

// The same rows through the general path and through the glyph code
// compiled from the default font of a run's font table; the routine's own
// selection gives each row to the glyph code.

void BM_TextLineFastPathVsGeneralPath(benchmark::State& state)
{
    test_support::DeviceRoot device;
    BenchUseNativeMemory();
    kjava_font_init(kFrameWidth, kFrameHeight);
    ZvFont* font = ZvFontGetFontBySpecifier(0);
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight, 0);
    // The context's handle is its address: it lives in the VM's native
    // memory, which the native build keeps below 2 GB.
    const bench::Context context(frame.data(), kFrameWidth, kFrameHeight);
    const int g = context.Handle();
    ZvGraphicsSetFont(g, font);
    ZvGraphicsSetColor(g, 0xFF0000);
    GlyphCompiler_compileFont(font);
    const std::u16string text(kLine, kLine + kRows * kRowChars);
    const GlyphFrame bounds{frame.data(), frame.data() + frame.size()};
    auto row = [&](int r) { return text.data() + r * kRowChars; };
    const GlyphDraw draw = {ZvFontGetStyle(font), ZvFontGetHeight(font), ZvFontGetHeight(font), 0,           0,
                            kFrameWidth,          kFrameHeight,          kFrameWidth,           kFrameHeight};
    for (int r = 0; r < kRows; ++r)
        if (!GlyphCompiler_contextQualifies(draw) ||
            !GlyphCompiler_textQualifies(draw, row(r), kRowChars, 0, RowTop(r),
                                         ZvFontGetStringWidth(font, row(r), kRowChars))) {
            state.SkipWithError("a row of the text does not take the glyph code");
            kjava_font_fini();
            return;
        }
    // The rows once from each side on a clear frame, for the pixel report.
    {
        std::vector<uint16_t> ours(frame.size(), 0);
        const GlyphFrame oursBounds{ours.data(), ours.data() + ours.size()};
        for (int r = 0; r < kRows; ++r) {
            GlyphCompiler_paint(row(r), kRowChars, ours.data() + RowTop(r) * kFrameWidth, 0xF800, oursBounds);
            ZvGraphicsDrawString(g, row(r), kRowChars, 0, RowTop(r));
        }
        if (!SamePixels(state, ours, frame)) {
            kjava_font_fini();
            return;
        }
    }
    bench::Compare(
        state,
        [&] {
            for (int r = 0; r < kRows; ++r)
                GlyphCompiler_paint(row(r), kRowChars, frame.data() + RowTop(r) * kFrameWidth, 0xF800, bounds);
            benchmark::DoNotOptimize(frame.data());
        },
        [&] {
            for (int r = 0; r < kRows; ++r)
                ZvGraphicsDrawString(g, row(r), kRowChars, 0, RowTop(r));
            benchmark::DoNotOptimize(frame.data());
        });
    state.counters["code_bytes"] = GlyphCompiler_usedBytes();
    int uncompiled = 0;
    for (char16_t ch : text)
        uncompiled += GlyphCompiler_code(ch) ? 0 : 1;
    state.counters["uncompiled"] = uncompiled;
    kjava_font_fini();
}
BENCHMARK(BM_TextLineFastPathVsGeneralPath)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
