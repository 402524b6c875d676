#include "png_decoder.h"
#include "png_files.h"
#include "zv_zlib.h"

#include "km_service.h"
#include "mx_native_memory.h"
#include "services_kit_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using test_support::Bytes;
using test_support::Chunk;
using test_support::Deflate;
using test_support::Ihdr;
using test_support::PngFile;
using test_support::PngSpec;

namespace {

// An image record of the size the header gives, as the image creator makes it.
struct Image {
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> alpha;
    RasterSurface record{};

    explicit Image(const Bytes& png)
    {
        int32_t w = 0, h = 0;
        PNG_getSize(png.data(), int32_t(png.size()), &w, &h);
        Make(w, h);
    }
    void Make(int32_t w, int32_t h)
    {
        pixels.assign(size_t(w) * h, 0xAAAA);
        alpha.assign(size_t(w) * h, 0xAA);
        record = {pixels.data(), w, h, RASTER_ALPHA_TRANSLUCENT, 0, alpha.data()};
    }
    int Decode(const Bytes& png) { return PNG_decode(png.data(), int32_t(png.size()), &record); }
};

// Filtered rows of a small image: each row is a filter byte and the samples.
Bytes Rows(const std::vector<Bytes>& rows)
{
    Bytes raw;
    for (const auto& r : rows)
        raw.insert(raw.end(), r.begin(), r.end());
    return raw;
}

// A valid 2 x 2 RGB file whose chunks the malformed cases rearrange.
const Bytes kRgbRows = Rows({{0, 255, 0, 0, 0, 255, 0}, {0, 0, 0, 255, 255, 255, 255}});

// The decoder's memory is the VM's native memory, over the kit stand-in.
class PngDecode : public ServicesKit {};

// Takes every block the native memory has in hand, so that nothing more can
// be had once the Java heap may not grow.
std::vector<void*> FillNativeMemory()
{
    std::vector<void*> blocks;
    for (int size : {1000, 100, 8})
        while (void* block = mxMemory_allocFromChunks(size))
            blocks.push_back(block);
    return blocks;
}

}  // namespace

TEST_F(PngDecode, MatchesLibpngForEveryColourTypeDepthAndInterlace)
{
    const struct {
        int type;
        std::vector<int> depths;
    } kinds[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}},
    };
    const struct {
        int w, h;
    } sizes[] = {{37, 23}, {1, 1}, {9, 3}};
    int checked = 0;
    for (const auto& kind : kinds)
        for (int depth : kind.depths)
            for (bool interlace : {false, true})
                for (bool trns : {false, true}) {
                    if (trns && (kind.type == 4 || kind.type == 6))
                        continue;
                    for (const auto& size : sizes) {
                        PngSpec spec{size.w, size.h, kind.type, depth, interlace, trns};
                        Bytes png = test_support::WritePng(spec, uint32_t(checked * 7919 + 1));
                        ASSERT_FALSE(png.empty());
                        int rw, rh;
                        std::vector<uint32_t> ref;
                        ASSERT_TRUE(test_support::ReferenceDecode(png, &rw, &rh, &ref));
                        Image image(png);
                        ASSERT_EQ(image.record.width, rw);
                        ASSERT_EQ(image.Decode(png), DEV_CODEC_OK)
                            << "type " << kind.type << " depth " << depth << " interlace " << interlace;
                        for (size_t i = 0; i < ref.size(); ++i) {
                            ASSERT_EQ(image.pixels[i], RasterColorFromRgb(ref[i]))
                                << "type " << kind.type << " depth " << depth << " interlace " << interlace
                                << " trns " << trns << " pixel " << i;
                            ASSERT_EQ(image.alpha[i], ref[i] >> 24) << "pixel " << i;
                        }
                        EXPECT_EQ(image.record.mutableFlag, 0);
                        ++checked;
                    }
                }
}

TEST_F(PngDecode, SmallFilesFromTheFormatRules)
{
    // 1-bit grey of width 10: two bytes per row, black and white only.
    Bytes grey = PngFile({Ihdr(10, 1, 1, 0), Chunk("IDAT", Deflate({0, 0xA5, 0xC0})), Chunk("IEND", {})});
    Image g(grey);
    ASSERT_EQ(g.Decode(grey), DEV_CODEC_OK);
    const uint16_t bw[10] = {0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g.pixels[i], bw[i]) << i;
        EXPECT_EQ(g.alpha[i], 0xFF);
    }
    // A palette with a one-entry alpha table: index 0 clear, others opaque;
    // an index beyond the palette counts as index 0.
    Bytes pal = PngFile({Ihdr(3, 1, 8, 3), Chunk("PLTE", {255, 0, 0, 0, 255, 0}), Chunk("tRNS", {0}),
                         Chunk("IDAT", Deflate({0, 0, 1, 9})), Chunk("IEND", {})});
    Image p(pal);
    ASSERT_EQ(p.Decode(pal), DEV_CODEC_OK);
    EXPECT_EQ(p.pixels, (std::vector<uint16_t>{0xF800, 0x07E0, 0xF800}));
    EXPECT_EQ(p.alpha, (std::vector<uint8_t>{0, 0xFF, 0}));
    // 16-bit RGBA keeps the high byte of each sample.
    Bytes rgba16 = PngFile({Ihdr(1, 1, 16, 6),
                            Chunk("IDAT", Deflate({0, 0xF8, 0x07, 0x00, 0xFF, 0x08, 0xFF, 0x80, 0x7F})),
                            Chunk("IEND", {})});
    Image r(rgba16);
    ASSERT_EQ(r.Decode(rgba16), DEV_CODEC_OK);
    EXPECT_EQ(r.pixels[0], RasterColorFromRgb(0xF80008));
    EXPECT_EQ(r.alpha[0], 0x80);
    // Interlaced 1 x 1: pass 1 alone, the other passes take no bytes.
    Bytes one = PngFile({Ihdr(1, 1, 8, 2, 1), Chunk("IDAT", Deflate({0, 0x10, 0x20, 0x30})), Chunk("IEND", {})});
    Image o(one);
    ASSERT_EQ(o.Decode(one), DEV_CODEC_OK);
    EXPECT_EQ(o.pixels[0], RasterColorFromRgb(0x102030));
    // No IDAT at all: transparent black.
    Bytes empty = PngFile({Ihdr(2, 2, 8, 6), Chunk("IEND", {})});
    Image e(empty);
    ASSERT_EQ(e.Decode(empty), DEV_CODEC_OK);
    EXPECT_EQ(e.pixels, (std::vector<uint16_t>(4, 0)));
    EXPECT_EQ(e.alpha, (std::vector<uint8_t>(4, 0)));
}

TEST_F(PngDecode, ChunkOrderRules)
{
    Bytes idat = Deflate(kRgbRows);
    Bytes half1(idat.begin(), idat.begin() + 1), half2(idat.begin() + 1, idat.end());
    const struct {
        const char* name;
        std::vector<Bytes> chunks;
        int result;
    } cases[] = {
        {"plain", {Ihdr(2, 2, 8, 2), Chunk("IDAT", idat), Chunk("IEND", {})}, 0},
        {"text before data",
         {Ihdr(2, 2, 8, 2), Chunk("tEXt", {'a', 0, 'b'}), Chunk("IDAT", idat), Chunk("IEND", {})},
         0},
        {"zlib header split over two IDATs",
         {Ihdr(2, 2, 8, 2), Chunk("IDAT", half1), Chunk("IDAT", half2), Chunk("IEND", {})},
         0},
        {"text between data",
         {Ihdr(2, 2, 8, 2), Chunk("IDAT", half1), Chunk("tEXt", {'a', 0}), Chunk("IDAT", half2), Chunk("IEND", {})},
         2},
        {"gAMA", {Ihdr(2, 2, 8, 2), Chunk("gAMA", {0, 0, 0xB1, 0x8F}), Chunk("IDAT", idat), Chunk("IEND", {})}, 0},
        {"gAMA of 3 bytes",
         {Ihdr(2, 2, 8, 2), Chunk("gAMA", {0, 0, 1}), Chunk("IDAT", idat), Chunk("IEND", {})},
         2},
        {"no IEND", {Ihdr(2, 2, 8, 2), Chunk("IDAT", idat)}, 2},
        {"palette image without PLTE", {Ihdr(2, 2, 8, 3), Chunk("IDAT", idat), Chunk("IEND", {})}, 2},
        {"PLTE for grey", {Ihdr(2, 2, 8, 0), Chunk("PLTE", {1, 2, 3}), Chunk("IEND", {})}, 2},
        {"PLTE of 4 bytes", {Ihdr(2, 2, 8, 2), Chunk("PLTE", {1, 2, 3, 4}), Chunk("IEND", {})}, 2},
        {"two PLTE", {Ihdr(2, 2, 8, 2), Chunk("PLTE", {1, 2, 3}), Chunk("PLTE", {1, 2, 3}), Chunk("IEND", {})}, 2},
        {"PLTE of 257 entries", {Ihdr(2, 2, 8, 2), Chunk("PLTE", Bytes(771, 1)), Chunk("IEND", {})}, 2},
        {"tRNS after IDAT",
         {Ihdr(2, 2, 8, 2), Chunk("IDAT", idat), Chunk("tRNS", {0, 0, 0, 0, 0, 0}), Chunk("IEND", {})},
         2},
        {"tRNS for RGBA", {Ihdr(2, 2, 8, 6), Chunk("tRNS", {0, 0}), Chunk("IEND", {})}, 2},
        {"tRNS of wrong length", {Ihdr(2, 2, 8, 2), Chunk("tRNS", {0, 0}), Chunk("IEND", {})}, 2},
        {"tRNS before PLTE",
         {Ihdr(2, 2, 8, 3), Chunk("tRNS", {0}), Chunk("PLTE", {1, 2, 3}), Chunk("IEND", {})},
         2},
        {"two tRNS", {Ihdr(2, 2, 8, 0), Chunk("tRNS", {0, 0}), Chunk("tRNS", {0, 0}), Chunk("IEND", {})}, 2},
        {"bad filter type", {Ihdr(1, 1, 8, 0), Chunk("IDAT", Deflate({5, 0})), Chunk("IEND", {})}, 2},
        {"preset dictionary bit", {Ihdr(1, 1, 8, 0), Chunk("IDAT", {0x78, 0xBB, 0, 0}), Chunk("IEND", {})}, 2},
        {"not a deflate stream", {Ihdr(1, 1, 8, 0), Chunk("IDAT", {0x79, 0x9C, 0, 0}), Chunk("IEND", {})}, 2},
        {"IHDR of 14 bytes", {Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0}), Chunk("IEND", {})}, 2},
    };
    for (const auto& c : cases) {
        Bytes png = PngFile(c.chunks);
        Image image(png);
        if (image.record.width == 0)
            image.Make(2, 2);
        EXPECT_EQ(image.Decode(png), c.result) << c.name;
    }
}

TEST_F(PngDecode, HeaderChecks)
{
    const struct {
        const char* name;
        Bytes ihdr;
        int result;
    } cases[] = {
        {"width 0", Ihdr(0, 1, 8, 0), 2},
        {"grey depth 3", Ihdr(1, 1, 3, 0), 2},
        {"RGB depth 4", Ihdr(1, 1, 4, 2), 2},
        {"palette depth 16", Ihdr(1, 1, 16, 3), 2},
        {"colour type 5", Ihdr(1, 1, 8, 5), 2},
        {"interlace 2", Ihdr(1, 1, 8, 0, 2), 2},
        {"larger than the limit", Ihdr(5000, 5000, 8, 6), 3},
        {"width beyond 2^31", Ihdr(0x80000000u, 1, 8, 0), 2},
    };
    for (const auto& c : cases) {
        Bytes png = PngFile({c.ihdr, Chunk("IEND", {})});
        int32_t w = 0, h = 0;
        PNG_getSize(png.data(), int32_t(png.size()), &w, &h);
        // The record is made for the header's size; a 5000 x 5000 record is
        // not allocated here because the decoder refuses before using it.
        uint16_t pixel;
        uint8_t alpha;
        RasterSurface record{&pixel, w, h, RASTER_ALPHA_TRANSLUCENT, 0, &alpha};
        EXPECT_EQ(PNG_decode(png.data(), int32_t(png.size()), &record), c.result) << c.name;
    }
    Bytes good = PngFile({Ihdr(2, 2, 8, 2), Chunk("IDAT", Deflate(kRgbRows)), Chunk("IEND", {})});
    Bytes badCrc = good;
    badCrc[29] ^= 1;
    Image image(good);
    EXPECT_EQ(image.Decode(badCrc), DEV_CODEC_INVALID);
    int32_t w = -1, h = -1;
    PNG_getSize(badCrc.data(), int32_t(badCrc.size()), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(PNG_check(badCrc.data(), 7, &w, &h), DEV_CODEC_NOT_PNG);
    EXPECT_EQ(PNG_check(good.data(), int32_t(good.size()), &w, &h), 0);
    EXPECT_EQ(w, 2);
    Bytes notPng = good;
    notPng[1] = 'Q';
    EXPECT_EQ(dev_codec_decode(notPng.data(), int32_t(notPng.size()), &image.record), DEV_CODEC_NOT_PNG);
    // A record of another size than the header's is refused, not overrun.
    Image small(good);
    small.Make(1, 2);
    EXPECT_EQ(small.Decode(good), DEV_CODEC_INVALID);
    EXPECT_EQ(PNG_decode(good.data(), int32_t(good.size()), nullptr), DEV_CODEC_INVALID);
}

TEST_F(PngDecode, TruncatedAndCorruptedFilesFailCleanly)
{
    PngSpec spec{13, 7, 6, 8, true, false};
    Bytes png = test_support::WritePng(spec, 99);
    Image reference(png);
    ASSERT_EQ(reference.Decode(png), DEV_CODEC_OK);
    // Every prefix up to the IEND header: never decoded, never read beyond
    // its end. (The IEND header itself ends the decode; its CRC is not read.)
    for (size_t n = 0; n < png.size() - 4; ++n) {
        Bytes cut(png.begin(), png.begin() + n);
        Image image(png);
        int result = image.Decode(cut);
        ASSERT_TRUE(result == DEV_CODEC_NOT_PNG || result == DEV_CODEC_INVALID) << n;
        EXPECT_EQ(image.record.mutableFlag, 0);
    }
    // Every byte flipped, in a plain and an interlaced file: a clean success
    // or failure.
    for (bool interlace : {false, true}) {
        spec.interlace = interlace;
        Bytes file = test_support::WritePng(spec, 7);
        for (size_t i = 8; i < file.size(); ++i) {
            Bytes bad = file;
            bad[i] ^= 0x5C;
            Image image(file);
            int result = image.Decode(bad);
            ASSERT_TRUE(result == DEV_CODEC_OK || result == DEV_CODEC_INVALID) << i;
        }
    }
    // A chunk length pointing far beyond the data.
    Bytes huge = PngFile({Ihdr(1, 1, 8, 0)});
    huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 1, 2, 3});
    Image image(huge);
    EXPECT_EQ(image.Decode(huge), DEV_CODEC_INVALID);
}

TEST_F(PngDecode, HighlyCompressedBlocksStillDecode)
{
    // 700 x 500 RGBA of one colour: the first 1024 compressed bytes inflate to
    // far more than the inflater's output buffer holds at once.
    Bytes raw;
    for (int y = 0; y < 500; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 700; ++x)
            raw.insert(raw.end(), {0x20, 0x40, 0x80, 0xFF});
    }
    Bytes png = PngFile({Ihdr(700, 500, 8, 6), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    Image image(png);
    ASSERT_EQ(image.Decode(png), DEV_CODEC_OK);
    EXPECT_EQ(image.pixels, std::vector<uint16_t>(700 * 500, RasterColorFromRgb(0x204080)));
}

TEST_F(PngDecode, ResourcesFailingInsideTheDecode)
{
    // The output buffer falls back to the C heap when the VM's native memory
    // cannot give it: a row of 40000 grey pixels needs an output buffer
    // larger than a borrowed chunk, while the decoder's own buffers fit the
    // two chunks borrowed here before the Java heap stops growing.
    Bytes wide = PngFile({Ihdr(40000, 1, 8, 0), Chunk("IDAT", Deflate(Bytes(40001, 0))), Chunk("IEND", {})});
    void* a = KmMemAllocPointer(100000);
    void* b = KmMemAllocPointer(100000);
    KmMemFreePointer(a);
    KmMemFreePointer(b);
    vmkitSetHeapLimit(vmkitHeapUsed());
    Image first(wide);
    EXPECT_EQ(first.Decode(wide), DEV_CODEC_OK);
    EXPECT_EQ(first.alpha, std::vector<uint8_t>(40000, 0xFF));

    // A buffer inside the decode failing fails the decode.
    Bytes png = PngFile({Ihdr(2, 2, 8, 2), Chunk("IDAT", Deflate(kRgbRows)), Chunk("IEND", {})});
    std::vector<void*> filled = FillNativeMemory();
    Image second(png);
    EXPECT_EQ(second.Decode(png), DEV_CODEC_INVALID);
    for (void* block : filled)
        KmMemFreePointer(block);
    vmkitSetHeapLimit(0);

    // All eight zlib slots taken: the decode fails and releases nothing of theirs.
    std::vector<ZvZlibSlot*> taken;
    while (ZvZlibSlot* slot = ZvZlibSlotAlloc(nullptr, nullptr))
        taken.push_back(slot);
    EXPECT_EQ(taken.size(), size_t(kZvZlibSlotCount));
    Image third(png);
    EXPECT_EQ(third.Decode(png), DEV_CODEC_INVALID);
    for (ZvZlibSlot* slot : taken)
        EXPECT_EQ(ZvZlibSlotFree(slot), 0);
    int notASlot;
    EXPECT_EQ(ZvZlibSlotFree(reinterpret_cast<ZvZlibSlot*>(&notASlot)), -1);
    Image fourth(png);
    EXPECT_EQ(fourth.Decode(png), DEV_CODEC_OK);
}

TEST_F(PngDecode, SizesWithinTheCapButBeyondTheDecodersMeans)
{
    // A 40000 x 1 RGBA16 image has rows of 320,001 bytes, more than the
    // inflater hands out at once: out of resources, not invalid.
    Bytes rgba16 = PngFile({Ihdr(40000, 1, 16, 6), Chunk("IEND", {})});
    uint16_t pixel;
    uint8_t alpha;
    RasterSurface record{&pixel, 40000, 1, RASTER_ALPHA_TRANSLUCENT, 0, &alpha};
    EXPECT_EQ(PNG_decode(rgba16.data(), int32_t(rgba16.size()), &record), DEV_CODEC_NO_RESOURCE);

    // A tall interlaced image whose data is missing: the decoder holds one
    // row besides its own buffers, so it finds the data missing with the
    // VM's native memory capped where it stands.
    Bytes tall = PngFile({Ihdr(1, 16777216, 8, 0, 1), Chunk("IEND", {})});
    ASSERT_EQ(tall.size(), 45u);
    std::vector<uint16_t> pixels(16777216);
    std::vector<uint8_t> plane(16777216);
    RasterSurface big{pixels.data(), 1, 16777216, RASTER_ALPHA_TRANSLUCENT, 0, plane.data()};
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(PNG_decode(tall.data(), int32_t(tall.size()), &big), DEV_CODEC_OK);
    EXPECT_EQ(pixels[16777215], 0);
    vmkitSetHeapLimit(0);
}
