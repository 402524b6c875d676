// Tiles beside their peer: a tiled layer of 16 x 16 tiles painted over a
// 240 x 320 screen, and opaque 16 x 16 offscreen tiles drawn over it with
// ZvGraphicsDrawOffScreen, against pixman compositing the same tiles (kept
// as premultiplied a8r8g8b8 where they have alpha, as a runtime over pixman
// would keep them). The counter "ratio" is our time / the peer's time per
// call, measured in one run; bench::ReportPixels tells how the screens
// differ.
#include "bench_compare.h"
#include "bench_context.h"
#include "raster.h"
#include "zv_game.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <vector>

namespace {

using bench::Compare;

constexpr int kScreenW = 240, kScreenH = 320, kTile = 16;
constexpr int kColumns = kScreenW / kTile, kRows = kScreenH / kTile;

// A tiled layer filling the screen from a 128 x 128 tile image (64 tiles);
// with alpha every tile has a clear and a half-transparent band.
void BM_TiledLayerPaint(benchmark::State& state)
{
    BenchUseNativeMemory();
    const bool alpha = state.range(0) != 0;
    std::vector<uint32_t> argb(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            uint32_t a = !alpha ? 0xFF : x % 16 < 3 ? 0 : x % 16 < 6 ? 0x80 : 0xFF;
            argb[size_t(y) * 128 + x] = a << 24 | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t(x ^ y);
        }
    int error = 0;
    const int image = ZvImageCreateFromARGB(argb.data(), 128, 128, alpha ? 1 : 0, &error);
    const int params[6] = {image, alpha ? 0 : 1, kTile, kTile, kColumns, kRows};
    const int layer = ZvGameLayerCreate(ZV_GAME_TILED_LAYER, params);
    std::vector<int> tiles(size_t(kColumns) * kRows);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int tile = (row * 7 + column * 3) % 64 + 1;
            tiles[size_t(row) * kColumns + column] = tile;
            const int args[5] = {column, row, 1, 1, tile};
            ZvGameLayerSet(ZV_GAME_TILED_LAYER, layer, 0, args);
        }
    std::vector<uint16_t> screen(size_t(kScreenW) * kScreenH);
    RasterSurface target = {screen.data(), kScreenW, kScreenH, RASTER_ALPHA_OPAQUE, 1, nullptr};
    const RasterClip clip = {0, 0, kScreenW, kScreenH};

    // The peer: the same tiles composited one by one, from the tile image
    // as pixman keeps it (premultiplied a8r8g8b8 with alpha).
    std::vector<uint32_t> premultiplied(argb.size());
    for (size_t i = 0; i < argb.size(); ++i)
        premultiplied[i] = bench::Premultiply(argb[i]);
    const RasterSurface* source = reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(image));
    std::vector<uint16_t> peerScreen(screen.size());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, kScreenW, kScreenH,
                                                   reinterpret_cast<uint32_t*>(peerScreen.data()), kScreenW * 2);
    pixman_image_t* src = alpha ? pixman_image_create_bits(PIXMAN_a8r8g8b8, 128, 128, premultiplied.data(), 128 * 4)
                                : pixman_image_create_bits(PIXMAN_r5g6b5, 128, 128,
                                                           reinterpret_cast<uint32_t*>(source->pixels), 128 * 2);
    auto runOurs = [&] { ZvGameLayerPaintOn(&target, &clip, ZV_GAME_TILED_LAYER, layer, 0, 0); };
    auto runPeer = [&] {
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const int n = tiles[size_t(row) * kColumns + column] - 1;
                const int sx = n % 8 * kTile, sy = n / 8 * kTile;
                pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst, sx, sy, 0, 0,
                                         column * kTile, row * kTile, kTile, kTile);
            }
    };
    runOurs();
    runPeer();
    bench::ReportPixels(state, screen, peerScreen);
    Compare(state, runOurs, runPeer);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    ZvGameLayerDestroy(ZV_GAME_TILED_LAYER, layer);
    ZvImageDestroy(image);
}
BENCHMARK(BM_TiledLayerPaint)->Arg(0)->Arg(1);

void BM_DrawOffScreenTiles(benchmark::State& state)
{
    BenchUseNativeMemory();
    constexpr int kWidth = 240, kHeight = 320;
    std::vector<uint16_t> screen(size_t(kWidth) * kHeight), peerScreen(screen.size()), tilePixels(kTile * kTile);
    for (size_t i = 0; i < tilePixels.size(); ++i)
        tilePixels[i] = uint16_t(i * 2654435761u >> 16);
    bench::Context context(screen.data(), kWidth, kHeight);
    RasterSurface* tile = bench::NativeSurface(tilePixels.data(), kTile, kTile);
    const int g = context.Handle();
    const int32_t tileHandle = bench::HandleOf(tile);

    pixman_image_t* screenImage = pixman_image_create_bits(
        PIXMAN_r5g6b5, kWidth, kHeight, reinterpret_cast<uint32_t*>(peerScreen.data()), kWidth * 2);
    pixman_image_t* tileImage = pixman_image_create_bits(PIXMAN_r5g6b5, kTile, kTile,
                                                         reinterpret_cast<uint32_t*>(tilePixels.data()), kTile * 2);
    auto runOurs = [&] {
        for (int y = 0; y < kHeight; y += kTile)
            for (int x = 0; x < kWidth; x += kTile)
                ZvGraphicsDrawOffScreen(g, tileHandle, x, y, RASTER_TRANS_NONE);
        benchmark::DoNotOptimize(screen.data());
    };
    auto runPeer = [&] {
        for (int y = 0; y < kHeight; y += kTile)
            for (int x = 0; x < kWidth; x += kTile)
                pixman_image_composite32(PIXMAN_OP_SRC, tileImage, nullptr, screenImage, 0, 0, 0, 0, x, y, kTile,
                                         kTile);
        benchmark::DoNotOptimize(peerScreen.data());
    };
    runOurs();
    runPeer();
    bench::ReportPixels(state, screen, peerScreen);
    Compare(state, runOurs, runPeer);
    pixman_image_unref(tileImage);
    pixman_image_unref(screenImage);
    KmMemFreePointer(tile);
}
BENCHMARK(BM_DrawOffScreenTiles);

}  // namespace

BENCHMARK_MAIN();
