// drawRGB of a whole 240 x 320 screen of translucent ARGB words onto the
// RGB565 screen, as the Graphics native hands it to the porting layer (one
// ZvGraphicsDrawRGB call when the width fits the scan length), beside
// pixman's OVER composite of the same words onto r5g6b5. The MIDlet's ARGB
// is not premultiplied, so the peer premultiplies it on every call, as a
// runtime over pixman must. The counter "ratio" is our time / the peer's;
// bench::ReportPixels tells how the two screens differ.
#include "bench_compare.h"
#include "bench_context.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 240, kHeight = 320;

void BM_DrawRgbWithAlphaVsPixmanOver(benchmark::State& state)
{
    std::vector<uint32_t> argb(size_t(kWidth) * kHeight), premultiplied(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t alpha = uint32_t(i * 7 % 256);  // every level, transparent and opaque among them
        argb[i] = alpha << 24 | uint32_t(i * 2654435761u) >> 8;
    }
    std::vector<uint16_t> ours(size_t(kWidth) * kHeight, 0x1234), reference(ours);
    bench::Context context(ours.data(), kWidth, kHeight);
    const int g = context.Handle();

    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, premultiplied.data(),
                                                      kWidth * 4);
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                      reinterpret_cast<uint32_t*>(reference.data()), kWidth * 2);
    auto runOurs = [&] {
        ZvGraphicsDrawRGB(g, argb.data(), kWidth * kHeight, kWidth, 0, 0, 1);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        for (size_t i = 0; i < argb.size(); ++i)
            premultiplied[i] = bench::Premultiply(argb[i]);
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(reference.data());
    };
    runOurs();
    runPeer();
    bench::ReportPixels(state, ours, reference);
    bench::Compare(state, runOurs, runPeer);
    pixman_image_unref(source);
    pixman_image_unref(screen);
}
BENCHMARK(BM_DrawRgbWithAlphaVsPixmanOver)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
