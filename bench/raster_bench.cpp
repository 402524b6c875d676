// The raster core beside the same work done by pixman (RGB565 fills, copies
// and compositing) and by libpng (PNG decoding plus the conversion into an
// RGB565 image with an alpha plane). Each benchmark times our operation and
// reports the counter "ratio" = our time / the reference's time per call,
// and how the pixels of the two sides differ (bench::ReportPixels). The
// peers do what a runtime over pixman would: images kept as premultiplied
// a8r8g8b8, and a MIDlet's non-premultiplied ARGB premultiplied on every
// call.
#include "bench_compare.h"
#include "bench_native_memory.h"
#include "png_decoder.h"
#include "raster.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using bench::Compare;

constexpr int kWidth = 1024, kHeight = 768;

struct Surface565 {
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> alpha;
    RasterSurface surface;
    pixman_image_t* image;
    pixman_image_t* mask = nullptr;

    Surface565(int w, int h, int alphaKind = RASTER_ALPHA_OPAQUE) : pixels(size_t(w) * h), alpha(size_t(w) * h)
    {
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = uint16_t(i * 2654435761u >> 16);
            alpha[i] = uint8_t((i * 7) ^ (i >> 5));
        }
        surface = {pixels.data(), w, h, alphaKind, 1, alpha.data()};
        image = pixman_image_create_bits(PIXMAN_r5g6b5, w, h, reinterpret_cast<uint32_t*>(pixels.data()), w * 2);
        if (alphaKind != RASTER_ALPHA_OPAQUE)
            mask = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(alpha.data()), w);
    }
    ~Surface565()
    {
        pixman_image_unref(image);
        if (mask)
            pixman_image_unref(mask);
    }
};

// Runs each side once on its own destination (both start alike), reports
// how the results differ, then times the two.
template <typename Ours, typename Peer>
void CompareOnce(benchmark::State& state, const Surface565& ours, const Surface565& peer, Ours runOurs,
                 Peer runPeer)
{
    runOurs();
    runPeer();
    bench::ReportPixels(state, ours.pixels, peer.pixels);
    Compare(state, runOurs, runPeer);
}

void BM_FillRect(benchmark::State& state)
{
    // Whole surface (one span over all rows) and an inner rectangle (row spans).
    const int inset = int(state.range(0));
    Surface565 dst(kWidth, kHeight), peer(kWidth, kHeight);
    int w = kWidth - 2 * inset, h = kHeight - 2 * inset;
    CompareOnce(
        state, dst, peer, [&] { RasterFillRect(&dst.surface, nullptr, 0x1234, inset, inset, w, h); },
        [&] {
            pixman_fill(reinterpret_cast<uint32_t*>(peer.pixels.data()), kWidth / 2, 16, inset, inset, w, h,
                        0x1234);
        });
}
BENCHMARK(BM_FillRect)->Arg(0)->Arg(1)->Arg(100);

void BM_CopySurface(benchmark::State& state)
{
    const int size = int(state.range(0));
    Surface565 dst(kWidth, kHeight), peer(kWidth, kHeight), src(size, size);
    CompareOnce(
        state, dst, peer,
        [&] {
            for (int y = 0; y + size <= kHeight; y += size)
                for (int x = 1; x + size <= kWidth; x += size)
                    RasterCopySurface(&dst.surface, nullptr, x, y, &src.surface);
        },
        [&] {
            for (int y = 0; y + size <= kHeight; y += size)
                for (int x = 1; x + size <= kWidth; x += size)
                    pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, peer.image, 0, 0, 0, 0, x, y, size,
                                             size);
        });
}
BENCHMARK(BM_CopySurface)->Arg(16)->Arg(64)->Arg(500);

// The image's pixels as a runtime over pixman keeps them: premultiplied
// a8r8g8b8, made once when the image is made.
std::vector<uint32_t> PremultipliedImage(const Surface565& image)
{
    std::vector<uint32_t> out(image.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint16_t p = image.pixels[i];
        const uint32_t r = (p >> 11) * 255 / 31, g = (p >> 5 & 63) * 255 / 63, b = (p & 31) * 255 / 31;
        out[i] = bench::Premultiply(uint32_t(image.alpha[i]) << 24 | r << 16 | g << 8 | b);
    }
    return out;
}

void BM_DrawImageTranslucent(benchmark::State& state)
{
    // RGB565 image with an 8-bit alpha plane over RGB565; the peer composites
    // the same image kept as premultiplied a8r8g8b8 (pixman's fast path).
    const int size = int(state.range(0));
    Surface565 dst(kWidth, kHeight), peer(kWidth, kHeight), src(size, size, RASTER_ALPHA_TRANSLUCENT);
    std::vector<uint32_t> premultiplied = PremultipliedImage(src);
    pixman_image_t* peerSource = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, premultiplied.data(),
                                                          size * 4);
    CompareOnce(
        state, dst, peer,
        [&] {
            for (int y = 0; y + size <= kHeight; y += size)
                for (int x = 0; x + size <= kWidth; x += size)
                    RasterDrawImageRegion(&dst.surface, nullptr, x, y, &src.surface, 0, 0, size, size, 0);
        },
        [&] {
            for (int y = 0; y + size <= kHeight; y += size)
                for (int x = 0; x + size <= kWidth; x += size)
                    pixman_image_composite32(PIXMAN_OP_OVER, peerSource, nullptr, peer.image, 0, 0, 0, 0, x, y,
                                             size, size);
        });
    pixman_image_unref(peerSource);
}
BENCHMARK(BM_DrawImageTranslucent)->Arg(64)->Arg(500);

void BM_DrawArgbTranslucent(benchmark::State& state)
{
    // A MIDlet's ARGB is not premultiplied: the peer premultiplies it on
    // every call, as a runtime over pixman must.
    const int size = 500;
    Surface565 dst(kWidth, kHeight), peer(kWidth, kHeight);
    std::vector<uint32_t> argb(size_t(size) * size), premultiplied(argb.size());
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint32_t(i * 2654435761u);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, premultiplied.data(), size * 4);
    ArgbSource source{argb.data(), size, size, RASTER_ALPHA_TRANSLUCENT};
    CompareOnce(
        state, dst, peer, [&] { RasterDrawArgb(&dst.surface, nullptr, 7, 9, &source, 0, 0, size, size, 0); },
        [&] {
            for (size_t i = 0; i < argb.size(); ++i)
                premultiplied[i] = bench::Premultiply(argb[i]);
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, peer.image, 0, 0, 0, 0, 7, 9, size, size);
        });
    pixman_image_unref(src);
}
BENCHMARK(BM_DrawArgbTranslucent);

void BM_HorizontalLines(benchmark::State& state)
{
    Surface565 dst(kWidth, kHeight), peer(kWidth, kHeight);
    CompareOnce(
        state, dst, peer,
        [&] {
            for (int y = 0; y < kHeight; ++y)
                RasterDrawLine(&dst.surface, nullptr, 0x7BEF, 3, y, kWidth - 4, y);
        },
        [&] {
            for (int y = 0; y < kHeight; ++y)
                pixman_fill(reinterpret_cast<uint32_t*>(peer.pixels.data()), kWidth / 2, 16, 3, y, kWidth - 6, 1,
                            0x7BEF);
        });
}
BENCHMARK(BM_HorizontalLines);

void BM_DiagonalLines(benchmark::State& state)
{
    // No pixman counterpart: pixman rasterises no lines. Clipped lines from
    // far outside the surface included.
    Surface565 dst(kWidth, kHeight);
    RasterClip clip{10, 10, kWidth - 20, kHeight - 20};
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            int a = (i * 37) % kWidth, b = (i * 91) % kHeight;
            RasterDrawLine(&dst.surface, &clip, 0xFFFF, a, 0, kWidth - a, kHeight - 1);
            RasterDrawLine(&dst.surface, &clip, 0xF800, -5000, b, kWidth + 5000, kHeight - b);
        }
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_DiagonalLines);

// PNG: our decode into an image record against libpng's decode to RGBA plus
// the conversion to RGB565 pixels and an alpha plane.
std::vector<uint8_t> MakePng(int w, int h, int colourType)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    std::vector<uint8_t> row(size_t(w) * channels);
    uint32_t s = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * channels; ++x) {
            s = s * 1103515245u + 12345u;
            row[x] = uint8_t((x + y) / 3 + ((s >> 20) & 15));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void LibpngDecode(const std::vector<uint8_t>& file, RasterSurface* image, std::vector<uint8_t>& rgba)
{
    struct Cursor {
        const std::vector<uint8_t>* data;
        size_t pos;
    } cursor{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &cursor, [](png_structp p, png_bytep d, png_size_t n) {
        auto* c = static_cast<Cursor*>(png_get_io_ptr(p));
        std::memcpy(d, c->data->data() + c->pos, n);
        c->pos += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rgba.data() + size_t(y) * w * 4;
        png_read_row(png, row, nullptr);
        uint16_t* px = image->pixels + size_t(y) * w;
        uint8_t* al = image->alpha + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            px[x] = uint16_t((row[4 * x] & 0xF8) << 8 | (row[4 * x + 1] & 0xFC) << 3 | row[4 * x + 2] >> 3);
            al[x] = row[4 * x + 3];
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_PngDecode(benchmark::State& state)
{
    BenchUseNativeMemory();
    const int colourType = int(state.range(0));
    std::vector<uint8_t> file = MakePng(512, 512, colourType);
    Surface565 image(512, 512, RASTER_ALPHA_TRANSLUCENT), peer(512, 512, RASTER_ALPHA_TRANSLUCENT);
    image.surface.mutableFlag = 0;
    std::vector<uint8_t> rgba;
    CompareOnce(
        state, image, peer, [&] { PNG_decode(file.data(), int32_t(file.size()), &image.surface); },
        [&] { LibpngDecode(file, &peer.surface, rgba); });
}
BENCHMARK(BM_PngDecode)->Arg(PNG_COLOR_TYPE_RGB)->Arg(PNG_COLOR_TYPE_RGBA);

}  // namespace

BENCHMARK_MAIN();
