// An image made from JPEG data through ZvImageCreate (the imaging factory
// of the platform) against libjpeg-turbo's own decode plus the conversion to
// RGB565. The counter "ratio" is our time / the peer's time per call.
#include "bench_compare.h"
#include "bench_native_memory.h"
#include "image_files.h"
#include "zv_image.h"

#include <cstdio>

#include <objbase.h>

#include <benchmark/benchmark.h>
// INT32 comes from the Windows-style headers already (same width).
#define XMD_H
#include <jpeglib.h>

#include <vector>

namespace {

using bench::Compare;

// A noisy gradient, so the encoder keeps detail in every block.
std::vector<uint8_t> MakeJpeg(int w, int h)
{
    std::vector<uint32_t> argb(size_t(w) * size_t(h));
    uint32_t s = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                s = s * 1103515245u + 12345u;
                pixel |= uint32_t(uint8_t((x * 3 + c + y) / 4 + ((s >> 20) & 15))) << (16 - 8 * c);
            }
            argb[size_t(y) * size_t(w) + size_t(x)] = pixel;
        }
    }
    return test_support::JpegFile(w, h, argb, 85);
}

// libjpeg-turbo's decode to BGRA and the conversion into RGB565 pixels; like
// ours it makes a new picture for each image.
void PeerDecode(const std::vector<uint8_t>& file)
{
    std::vector<uint32_t> argb;
    std::vector<uint16_t> pixels;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const size_t w = info.output_width, h = info.output_height;
    argb.resize(w * h);
    pixels.resize(w * h);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(argb.data() + size_t(info.output_scanline) * w);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    for (size_t i = 0; i < w * h; ++i) {
        const uint32_t p = argb[i];
        pixels[i] = uint16_t((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
    }
    benchmark::DoNotOptimize(pixels.data());
}

void BM_JpegImageCreate(benchmark::State& state)
{
    BenchUseNativeMemory();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::vector<uint8_t> file = MakeJpeg(int(state.range(0)), int(state.range(1)));
    Compare(
        state,
        [&] {
            int error = 0;
            ZvImageDestroy(ZvImageCreate(file.data(), int(file.size()), &error));
        },
        [&] { PeerDecode(file); });
    CoUninitialize();
}
BENCHMARK(BM_JpegImageCreate)->Args({240, 320})->Args({640, 480});

}  // namespace

BENCHMARK_MAIN();
