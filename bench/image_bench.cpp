// Game layers beside their peer: a tiled layer of 16 x 16 tiles painted over
// a 240 x 320 screen against pixman compositing the same tiles. The counter
// "ratio" is our time / the peer's time per call, measured in one run.
#include "bench_compare.h"
#include "bench_native_memory.h"
#include "raster.h"
#include "zv_game.h"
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

    // The peer: the same tiles composited one by one.
    const RasterSurface* source = reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(image));
    std::vector<uint16_t> peerScreen(screen.size());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, kScreenW, kScreenH,
                                                   reinterpret_cast<uint32_t*>(peerScreen.data()), kScreenW * 2);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_r5g6b5, 128, 128,
                                                   reinterpret_cast<uint32_t*>(source->pixels), 128 * 2);
    pixman_image_t* mask = alpha ? pixman_image_create_bits(PIXMAN_a8, 128, 128,
                                                            reinterpret_cast<uint32_t*>(source->alpha), 128)
                                 : nullptr;
    Compare(
        state, [&] { ZvGameLayerPaintOn(&target, &clip, ZV_GAME_TILED_LAYER, layer, 0, 0); },
        [&] {
            for (int row = 0; row < kRows; ++row)
                for (int column = 0; column < kColumns; ++column) {
                    const int n = tiles[size_t(row) * kColumns + column] - 1;
                    const int sx = n % 8 * kTile, sy = n / 8 * kTile;
                    pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, mask, dst, sx, sy, sx, sy,
                                             column * kTile, row * kTile, kTile, kTile);
                }
        });
    if (mask)
        pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    ZvGameLayerDestroy(ZV_GAME_TILED_LAYER, layer);
    ZvImageDestroy(image);
}
BENCHMARK(BM_TiledLayerPaint)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
