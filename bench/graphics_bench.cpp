// drawRGB of a whole 240 x 320 screen of translucent ARGB words onto the
// RGB565 screen, as the Graphics native hands it to the porting layer (one
// ZvGraphicsDrawRGB call when the width fits the scan length), beside
// pixman's OVER composite of the same a8r8g8b8 buffer onto r5g6b5. The
// counter "ratio" is our time / pixman's; the goal is at most 1.5.
#include "bench_compare.h"
#include "raster.h"
#include "zv_graphics.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 240, kHeight = 320;

void BM_DrawRgbWithAlphaVsPixmanOver(benchmark::State& state)
{
    std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t alpha = uint32_t(i * 7 % 256);  // every level, transparent and opaque among them
        argb[i] = alpha << 24 | uint32_t(i * 2654435761u) >> 8;
    }
    // pixman takes premultiplied colour.
    std::vector<uint32_t> premultiplied(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t a = argb[i] >> 24;
        auto channel = [&](int shift) { return ((argb[i] >> shift & 0xFF) * a + 127) / 255 << shift; };
        premultiplied[i] = a << 24 | channel(16) | channel(8) | channel(0);
    }
    std::vector<uint16_t> ours(size_t(kWidth) * kHeight, 0x1234), reference(ours);
    RasterSurface target = {ours.data(), kWidth, kHeight, RASTER_ALPHA_OPAQUE, 1, nullptr};
    ZvGraphics context = {};
    context.surface = &target;
    context.clipWidth = kWidth;
    context.clipHeight = kHeight;
    const int g = static_cast<int>(reinterpret_cast<intptr_t>(&context));

    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, premultiplied.data(),
                                                      kWidth * 4);
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                      reinterpret_cast<uint32_t*>(reference.data()), kWidth * 2);
    bench::Compare(
        state,
        [&] {
            ZvGraphicsDrawRGB(g, argb.data(), kWidth * kHeight, kWidth, 0, 0, 1);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
            benchmark::DoNotOptimize(reference.data());
        });
    pixman_image_unref(source);
    pixman_image_unref(screen);
}
BENCHMARK(BM_DrawRgbWithAlphaVsPixmanOver)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
