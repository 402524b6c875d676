// Text on the 240-pixel frame buffer: the glyph fast path (glyph code made
// by the encoder, carried out by the glyph executor) beside FreeType drawing
// the same characters of the same face straight into an RGB565 buffer, and
// beside the general path (the porting layer's ZvGraphicsDrawString) in the
// run's default font, whose glyphs the compiler makes from that path. The
// counter "ratio" is the fast path's time / the other's time per line; the
// goal is below 1 for both. Both sides of a pair draw the text once on a
// clear frame for the pixel report (same pixels expected).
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
// 80 characters of running text, drawn as two rows of 40 in the face
// (a row of it at 13 pixels holds about 40).
constexpr char kLine[] = "the quick brown fox, jumps over the lazy dog. And then: 0123456789 more texts, too";
static_assert(sizeof kLine > 80);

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

// Renders one character into a cell as the general path would leave it in
// an offscreen surface, and hands it to the compiler.
void CompileFont()
{
    Font& font = TheFont();
    int cell = 4;
    for (char16_t c : kGlyphCompilerOrder) {
        FT_Load_Char(font.face, c, FT_LOAD_DEFAULT);
        cell = std::max(cell, int(font.face->glyph->advance.x >> 6));
    }
    GlyphCompiler_begin(font.height);
    std::vector<uint32_t> pixels;
    for (char16_t c : kGlyphCompilerOrder) {
        pixels.assign(size_t(cell) * font.height, 0xFF000000u);
        FT_Load_Char(font.face, c, FT_LOAD_RENDER);
        const FT_GlyphSlot g = font.face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                int x = g->bitmap_left + int(col), y = font.ascent - g->bitmap_top + int(row);
                if (x >= 0 && x < cell && y >= 0 && y < font.height &&
                    g->bitmap.buffer[row * g->bitmap.pitch + col])
                    pixels[size_t(y) * cell + x] = 0xFFFFFFFFu;
            }
        if (!GlyphCompiler_addGlyph(c, pixels.data(), cell, font.height, int(g->advance.x >> 6)))
            break;
    }
    GlyphCompiler_finish();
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
    static std::u16string text(kLine, kLine + 80);
    const GlyphFrame bounds{frame, frame + kFrameWidth * kFrameHeight};
    for (int row = 0; row < 2; ++row)
        GlyphCompiler_paint(text.data() + row * 40, 40, frame + (10 + row * 20) * kFrameWidth, 0xF800, bounds);
}

void FreeTypeDirect(uint16_t* frame)
{
    Font& font = TheFont();
    for (int row = 0; row < 2; ++row) {
        int penX = 0;
        const int top = 10 + row * 20;
        for (int i = 0; i < 40; ++i) {
            FT_Load_Char(font.face, static_cast<unsigned char>(kLine[row * 40 + i]), FT_LOAD_RENDER);
            const FT_GlyphSlot g = font.face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned c = 0; c < g->bitmap.width; ++c) {
                    int x = penX + g->bitmap_left + int(c), y = top + font.ascent - g->bitmap_top + int(r);
                    if (x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight &&
                        g->bitmap.buffer[r * g->bitmap.pitch + c])
                        frame[y * kFrameWidth + x] = 0xF800;
                }
            penX += int(g->advance.x >> 6);
        }
    }
}

void BM_TextLineFastPathVsFreeType(benchmark::State& state)
{
    std::vector<uint16_t> frame(size_t(kFrameWidth) * kFrameHeight, 0);
    CompileFont();
    // The two rows once from each side on a clear frame, for the pixel report.
    std::vector<uint16_t> peer(frame.size(), 0);
    FastPath(frame.data());
    FreeTypeDirect(peer.data());
    bench::ReportPixels(state, frame, peer);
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

// The same 80 characters through the general path and through the glyph
// code compiled from the default font of a run's font table. That font is
// wider than the face above: 40 of its characters take about 320 pixels, and
// a row past the frame's right edge would run on into the next scan line by
// the glyph code where the general path clips it (the text routine sends
// such a row down the general path). So here the text is drawn as four rows
// of 20, each of which the routine's own selection gives to the glyph code.
constexpr int kGeneralRows = 4, kGeneralRowChars = 20;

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
    const std::u16string text(kLine, kLine + kGeneralRows * kGeneralRowChars);
    const GlyphFrame bounds{frame.data(), frame.data() + frame.size()};
    auto row = [&](int r) { return text.data() + r * kGeneralRowChars; };
    auto top = [](int r) { return 10 + r * 20; };
    const GlyphDraw draw = {ZvFontGetStyle(font), ZvFontGetHeight(font), ZvFontGetHeight(font), 0,           0,
                            kFrameWidth,          kFrameHeight,          kFrameWidth,           kFrameHeight};
    for (int r = 0; r < kGeneralRows; ++r)
        if (!GlyphCompiler_contextQualifies(draw) ||
            !GlyphCompiler_textQualifies(draw, row(r), kGeneralRowChars, 0, top(r),
                                         ZvFontGetStringWidth(font, row(r), kGeneralRowChars))) {
            state.SkipWithError("a row of the text does not take the glyph code");
            kjava_font_fini();
            return;
        }
    // The rows once from each side on a clear frame, for the pixel report.
    {
        std::vector<uint16_t> ours(frame.size(), 0);
        const GlyphFrame oursBounds{ours.data(), ours.data() + ours.size()};
        for (int r = 0; r < kGeneralRows; ++r) {
            GlyphCompiler_paint(row(r), kGeneralRowChars, ours.data() + top(r) * kFrameWidth, 0xF800, oursBounds);
            ZvGraphicsDrawString(g, row(r), kGeneralRowChars, 0, top(r));
        }
        bench::ReportPixels(state, ours, frame);
    }
    bench::Compare(
        state,
        [&] {
            for (int r = 0; r < kGeneralRows; ++r)
                GlyphCompiler_paint(row(r), kGeneralRowChars, frame.data() + top(r) * kFrameWidth, 0xF800, bounds);
            benchmark::DoNotOptimize(frame.data());
        },
        [&] {
            for (int r = 0; r < kGeneralRows; ++r)
                ZvGraphicsDrawString(g, row(r), kGeneralRowChars, 0, top(r));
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
