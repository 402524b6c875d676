// The 3D engine's paths beside their peers: PNG data decoded into an Image2D
// (the natives' decoder over libpng, into the engine's planes) against
// libpng decoding the same file to RGBA; and 1,000 flat-shaded triangles
// rendered into a 240 x 320 RGB565 target (projection, depth test) against
// pixman drawing the same triangles in one colour. Each benchmark reports
// "ratio" = our time / the peer's time per call, measured in one run; a side
// that fails is reported as an error, and bench::ReportPixels tells how the
// two targets of the triangles differ.
#include "bench_compare.h"
#include "bench_native_memory.h"
#include "m3g_png.h"
#include "png_files.h"

#include <m3g/m3g_engine.h>

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace {

using bench::Compare;

void StartEngine()
{
    BenchUseNativeMemory();
    // The static makes the engine start on the first call only, so both benchmarks share one
    // engine. Later calls repeat just the memory setup above.
    static bool started = m3gEngine_init() == 1;
    (void)started;
}

// A cursor over an encoded file it does not own: the bytes must outlive the decode, and both
// fields move together so that left counts the bytes from data to the end.
struct MemoryRead {
    const uint8_t* data;
    size_t left;
};

// libpng takes a plain return to mean that all length bytes arrived. A short read must therefore
// leave through png_error, which does not return but jumps to the setjmp in LibpngToRgba.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* read = static_cast<MemoryRead*>(png_get_io_ptr(png));
    if (length > read->left)
        png_error(png, "short");
    std::memcpy(out, read->data, length);
    read->data += length;
    read->left -= length;
}

// libpng's decode of the file to 8-bit RGBA rows.
void LibpngToRgba(const test_support::Bytes& file, std::vector<uint8_t>& pixels, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reached a second time, with a nonzero value, when libpng reports an error. A failure before
    // the resize leaves pixels as the caller passed it, which is how the benchmark's size check
    // notices it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    MemoryRead read{file.data(), file.size()};
    png_set_read_fn(png, &read, ReadFromMemory);
    png_read_info(png, info);
    // No transformation is requested, so rows come out in the file's own format. They are RGBA
    // because the benchmark writes an 8-bit RGBA file: 256 pixels give 1024 bytes a row.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.resize(rowBytes * height);
    rows.resize(height);
    // Row pointers are taken only after the resize, which may move the buffer.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_PngIntoImage2D(benchmark::State& state)
{
    StartEngine();
    const test_support::Bytes file = test_support::WritePng({256, 256, PNG_COLOR_TYPE_RGB_ALPHA, 8}, 7);
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    M3gHandle checked = 0;
    // One decode before the timing proves that the file is accepted, since the timed lambda
    // reports no failure.
    if (SWV_DecodePNG(file.data(), static_cast<int32_t>(file.size()), &checked) != M3G_PNG_OK) {
        state.SkipWithError("the natives' decoder refused the file");
        return;
    }
    m3gObject_release(checked);
    LibpngToRgba(file, pixels, rows);
    if (pixels.size() != size_t(256) * 256 * 4) {
        state.SkipWithError("libpng did not decode the file");
        return;
    }
    Compare(
        state,
        [&] {
            M3gHandle image = 0;
            // The image is released inside the timed call, so images do not pile up over the
            // iterations and the release counts in our time.
            if (SWV_DecodePNG(file.data(), static_cast<int32_t>(file.size()), &image) == M3G_PNG_OK)
                m3gObject_release(image);
        },
        [&] { LibpngToRgba(file, pixels, rows); });
}
BENCHMARK(BM_PngIntoImage2D)->Unit(benchmark::kMicrosecond);

constexpr int kWidth = 240, kHeight = 320, kTriangles = 1000;
// Scale that stores fractional positions as 16-bit integers. Coordinates stay within -1 to 1, so
// the products stay within 8192 either way and fit int16_t.
constexpr float kUnit = 8192.0f;

void BM_FlatTriangles(benchmark::State& state)
{
    StartEngine();
    // Triangles in window coordinates, 20 to 60 pixels across.
    std::vector<float> window;
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        // The fixed seed and the unsigned wraparound give the same triangles on every run. The low
        // 8 bits, the least random of such a generator, are dropped below.
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int t = 0; t < kTriangles; ++t) {
        // Every triangle stays inside the target, so none needs clipping: x is at most 179 and
        // size at most 59, giving 238 of 240, and y reaches at most 259 + 59 = 318 of 320.
        const float x = next(kWidth - 60), y = next(kHeight - 60);
        const float size = 20 + next(40);
        window.insert(window.end(), {x, y, x + size, y + next(20), x + next(20), y + size});
    }
    // The same triangles as a mesh seen by a parallel camera over the target.
    const float aspect = float(kWidth) / kHeight;
    std::vector<int16_t> xyz;
    for (size_t i = 0; i < window.size(); i += 2) {
        // Maps x from 0..240 to -0.75..0.75 and y from 0..320 to 1..-1, as window y grows
        // downwards. For example x = 180 gives 0.5 * 0.75 = 0.375, stored as 3072.
        const float ox = (window[i] / (kWidth / 2.0f) - 1.0f) * aspect;
        const float oy = 1.0f - window[i + 1] / (kHeight / 2.0f);
        xyz.insert(xyz.end(), {int16_t(ox * kUnit), int16_t(oy * kUnit), 0});
    }
    M3gHandle positions = 0, buffer = 0, strips = 0, mesh = 0, camera = 0, world = 0, g3d = 0;
    m3gVertexArray_create(kTriangles * 3, 3, 2, &positions);
    m3gVertexArray_set(positions, 0, kTriangles * 3, xyz.data(), static_cast<int32_t>(xyz.size()), 2);
    m3gVertexBuffer_create(&buffer);
    // The scale 1 / kUnit undoes the integer scaling, so 3072 is 0.375 again.
    m3gVertexBuffer_setPositions(buffer, positions, 1.0f / kUnit, nullptr, 0);
    m3gVertexBuffer_setDefaultColor(buffer, static_cast<int32_t>(0xFF3080C0));
    std::vector<int32_t> lengths(kTriangles, 3);
    // Each strip has three vertices and the indices run on from 0, so every three consecutive
    // vertices form one separate triangle.
    m3gTriangleStripArray_createImplicit(0, lengths.data(), kTriangles, &strips);
    m3gMesh_create(buffer, &strips, 1, nullptr, 0, &mesh);
    m3gCamera_create(&camera);
    // A view 2 units high and 1.5 wide matches the mapping above exactly. The camera at z = 5 sees
    // the mesh at z = 0 between the near and far planes.
    m3gCamera_setParallel(camera, 2.0f, aspect, 0.1f, 10.0f);
    m3gNode_setTranslation(camera, 0, 0, 5);
    m3gWorld_create(&world);
    m3gGroup_addChild(world, camera);
    m3gGroup_addChild(world, mesh);
    m3gWorld_setActiveCamera(world, camera);
    std::vector<uint16_t> target(size_t(kWidth) * kHeight);
    m3gGraphics3D_getInstance(&g3d);
    m3gGraphics3D_bindSurface(g3d, kWidth, kHeight, kWidth * 2, target.data(), 0, 0, kWidth, kHeight);

    std::vector<uint16_t> peerTarget(target.size());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t*>(peerTarget.data()), kWidth * 2);
    // The mesh's default colour again, with each 8-bit channel widened to 16 bits by repeating it:
    // 0x30 becomes 0x3030.
    pixman_color_t colour = {0x3030, 0x8080, 0xC0C0, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    std::vector<pixman_triangle_t> triangles(kTriangles);
    for (int t = 0; t < kTriangles; ++t) {
        const float* w = &window[size_t(t) * 6];
        triangles[t] = {{pixman_double_to_fixed(w[0]), pixman_double_to_fixed(w[1])},
                        {pixman_double_to_fixed(w[2]), pixman_double_to_fixed(w[3])},
                        {pixman_double_to_fixed(w[4]), pixman_double_to_fixed(w[5])}};
    }
    auto peer = [&] {
        // Clearing is part of the timed call, so each call draws onto an empty target.
        std::memset(peerTarget.data(), 0, peerTarget.size() * 2);
        pixman_composite_triangles(PIXMAN_OP_SRC, solid, dst, PIXMAN_a8, 0, 0, 0, 0, kTriangles, triangles.data());
    };
    if (m3gGraphics3D_renderWorld(g3d, world) != 1) {
        state.SkipWithError("the engine did not render the world");
    } else {
        Compare(
            state, [&] { m3gGraphics3D_renderWorld(g3d, world); }, peer);
        // Leaves a complete peer frame in peerTarget for the comparison.
        peer();
        bench::ReportPixels(state, target, peerTarget);
    }
    pixman_image_unref(solid);
    // The image only borrows peerTarget's memory; the vector frees it.
    pixman_image_unref(dst);
    for (M3gHandle h : {positions, buffer, strips, mesh, camera, world, g3d})
        m3gObject_release(h);
}
BENCHMARK(BM_FlatTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
