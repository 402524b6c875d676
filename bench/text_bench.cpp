// Text and tiles through the porting layer's graphics beside the same work
// done directly: an 80-character ASCII line drawn with kjava_gfx_drawString
// (the default font from the glyph cache, and a bold font through GDI and
// the mask bitmap) beside FreeType rendering the line monochrome straight
// into an RGB565 buffer; opaque 16 x 16 tiles covering a 240 x 320 screen
// with ZvGraphicsDrawOffScreen beside pixman's RGB565 source composite. Each
// benchmark reports the counter "ratio" = our time / the reference's time.
#include "bench_compare.h"
#include "device_root.h"
#include "kjava_font.h"
#include "raster.h"
#include "zv_graphics.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <pixman.h>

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

// FreeType with the face file and cell height the fonts use, glyphs loaded
// and rendered monochrome for every character as GDI's engine does.
class DirectFreeType {
public:
    DirectFreeType(const char* file, int cellHeight)
    {
        FT_Init_FreeType(&library_);
        FT_New_Face(library_, file, 0, &face_);
        const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        const int cell = int(os2->usWinAscent) + int(os2->usWinDescent);
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(std::lround(double(cellHeight) * face_->units_per_EM / cell)));
        ascent_ = int(std::lround(double(os2->usWinAscent) * cellHeight / cell));
    }
    ~DirectFreeType()
    {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    void Draw(uint16_t* pixels, int width, int height, const std::u16string& text, uint16_t colour)
    {
        int pen = 0;
        for (char16_t ch : text) {
            if (FT_Load_Char(face_, ch, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
                continue;
            const FT_GlyphSlot g = face_->glyph;
            const int left = pen + g->bitmap_left, top = ascent_ - g->bitmap_top;
            for (unsigned row = 0; row < g->bitmap.rows; ++row) {
                const int y = top + int(row);
                if (y < 0 || y >= height)
                    continue;
                const unsigned char* bits = g->bitmap.buffer + int(row) * g->bitmap.pitch;
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int x = left + int(col);
                    if (x >= 0 && x < width && ((bits[col / 8] >> (7 - col % 8)) & 1))
                        pixels[y * width + x] = colour;
                }
            }
            pen += int((g->advance.x + 32) >> 6);
        }
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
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
    DirectFreeType direct(faceFile, font->height);
    const std::u16string& line = Line();
    Compare(
        state,
        [&] {
            kjava_gfx_drawString(&surface, nullptr, font, line.data(), int(line.size()), 0, 0, 0x001F);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            direct.Draw(reference.data(), kLineWidth, kLineHeight, line, 0x001F);
            benchmark::DoNotOptimize(reference.data());
        });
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

void BM_DrawOffScreenTiles(benchmark::State& state)
{
    constexpr int kWidth = 240, kHeight = 320, kTile = 16;
    std::vector<uint16_t> screen(size_t(kWidth) * kHeight), tilePixels(kTile * kTile);
    for (size_t i = 0; i < tilePixels.size(); ++i)
        tilePixels[i] = uint16_t(i * 2654435761u >> 16);
    RasterSurface target = {screen.data(), kWidth, kHeight, RASTER_ALPHA_OPAQUE, 1, nullptr};
    RasterSurface tile = {tilePixels.data(), kTile, kTile, RASTER_ALPHA_OPAQUE, 1, nullptr};
    ZvGraphics context = {};
    context.surface = &target;
    context.clipWidth = kWidth;
    context.clipHeight = kHeight;
    const int g = static_cast<int>(reinterpret_cast<intptr_t>(&context));
    const int32_t tileHandle = static_cast<int32_t>(reinterpret_cast<intptr_t>(&tile));

    pixman_image_t* screenImage = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                           reinterpret_cast<uint32_t*>(screen.data()), kWidth * 2);
    pixman_image_t* tileImage = pixman_image_create_bits(PIXMAN_r5g6b5, kTile, kTile,
                                                         reinterpret_cast<uint32_t*>(tilePixels.data()), kTile * 2);
    Compare(
        state,
        [&] {
            for (int y = 0; y < kHeight; y += kTile)
                for (int x = 0; x < kWidth; x += kTile)
                    ZvGraphicsDrawOffScreen(g, tileHandle, x, y, RASTER_TRANS_NONE);
            benchmark::DoNotOptimize(screen.data());
        },
        [&] {
            for (int y = 0; y < kHeight; y += kTile)
                for (int x = 0; x < kWidth; x += kTile)
                    pixman_image_composite32(PIXMAN_OP_SRC, tileImage, nullptr, screenImage, 0, 0, 0, 0, x, y,
                                             kTile, kTile);
            benchmark::DoNotOptimize(screen.data());
        });
    pixman_image_unref(tileImage);
    pixman_image_unref(screenImage);
}
BENCHMARK(BM_DrawOffScreenTiles);

}  // namespace

BENCHMARK_MAIN();
