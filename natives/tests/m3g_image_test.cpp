// Image2D's natives over the engine stand-in: creation and its checks, the
// ARGB conversion per format, and PNG data against libpng's own decode.
#include "m3g_engine_fixture.h"
#include "m3g_image_natives.h"
#include "png_files.h"

#include <png.h>

#include <string>
#include <vector>

namespace m3g_test {
namespace {

using test_support::Bytes;
using test_support::Chunk;
using test_support::Deflate;
using test_support::Ihdr;
using test_support::PngFile;
using test_support::PngSpec;

// Keeps the top 5, 6 and 5 bits of each channel and drops the rest without rounding, so grey 128
// becomes 0x8410 and grey 119 becomes 0x73AE. Channels must be 0 to 255: b is shifted but not
// masked, so a larger value would spill into green.
uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

class M3gImage : public M3gEngine {
protected:
    // Hands back the raw call result, so a test can examine either the exception or the handle. A
    // null pixels pointer becomes a null Java array, which is a different case from an array that
    // is too short.
    static VmkitCallResult Create(int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>* pixels)
    {
        VmkitObject array = pixels ? ByteArray(pixels->data(), static_cast<int32_t>(pixels->size())) : nullptr;
        return Call(kImage2D, "createImage", nullptr, {format, width, height, array});
    }
    static M3gHandle Mutable(int32_t format, int32_t width, int32_t height)
    {
        return static_cast<M3gHandle>(Int(kImage2D, "createMutableImage", nullptr, {format, width, height}));
    }
    // The whole vector becomes the Java array, while offset and length go to the native unchecked.
    // That lets tests pass ranges that reach outside the array.
    static VmkitCallResult DecodePng(const Bytes& file, int32_t offset, int32_t length)
    {
        return Call(kImage2D, "decode", nullptr,
                    {ByteArray(file.data(), static_cast<int32_t>(file.size())), offset, length});
    }
};

TEST_F(M3gImage, CreationChecksFormatSizeAndPixels)
{
    // Twelve bytes fit all three accepted shapes exactly: 2x2 RGB (4 x 3), 4x3 luminance (12 x 1)
    // and 1x3 RGBA (3 x 4).
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // One byte short of the twelve that 2x2 RGB needs.
    const std::vector<uint8_t> shortData(11, 0);
    // Each refused row differs from the accepted first row in one argument, so the exception can
    // be tied to that argument. An empty exception name means that the call must succeed.
    const struct {
        int32_t format, width, height;
        const std::vector<uint8_t>* pixels;
        const char* exception;
    } kCases[] = {
        {M3G_RGB, 2, 2, &rgb, ""},
        {M3G_RGB, 2, 2, &shortData, "java/lang/IllegalArgumentException"},
        {M3G_RGB, 2, 2, nullptr, "java/lang/NullPointerException"},
        {95, 2, 2, &rgb, "java/lang/IllegalArgumentException"},
        {101, 2, 2, &rgb, "java/lang/IllegalArgumentException"},
        {M3G_RGB, 0, 2, &rgb, "java/lang/IllegalArgumentException"},
        {M3G_RGB, 2, -1, &rgb, "java/lang/IllegalArgumentException"},
        {M3G_LUMINANCE, 4, 3, &rgb, ""},
        {M3G_RGBA, 1, 3, &rgb, ""},
    };
    for (const auto& c : kCases) {
        VmkitCallResult result = Create(c.format, c.width, c.height, c.pixels);
        EXPECT_EQ(Threw(result), c.exception) << c.format << " " << c.width << "x" << c.height;
        if (!*c.exception) {
            EXPECT_NE(result.intValue, 0);
        }
    }
    VmkitCallResult made = Create(M3G_RGB, 2, 2, &rgb);
    const M3gHandle image = static_cast<M3gHandle>(made.intValue);
    // The four RGB triples are red, green, blue and white. Red 255, for example, keeps five bits,
    // 0xF8, shifted up to 0xF800.
    EXPECT_EQ(Colour(image), (std::vector<uint16_t>{0xF800, 0x07E0, 0x001F, 0xFFFF}));
    VmkitObject peer = Peer(kImage2D, image);
    EXPECT_EQ(Int(kImage2D, "getFormat", peer), M3G_RGB);
    EXPECT_EQ(Int(kImage2D, "getWidth", peer), 2);
    EXPECT_EQ(Int(kImage2D, "getHeight", peer), 2);
    EXPECT_EQ(Int(kImage2D, "isMutable", peer), 0);
}

TEST_F(M3gImage, PaletteImagesLookUpEachIndex)
{
    // The palette holds two RGBA entries of four bytes each, so only indices 0 and 1 name an
    // entry.
    const std::vector<uint8_t> indices = {0, 1, 1, 0, 5};
    const std::vector<uint8_t> palette = {10, 20, 30, 128, 255, 255, 255, 64};
    VmkitObject indexArray = ByteArray(indices.data(), 5);
    VmkitObject paletteArray = ByteArray(palette.data(), 8);
    VmkitCallResult result = Call(kImage2D, "createPalettedImage", nullptr,
                                  {M3G_RGBA, 5, 1, indexArray, paletteArray});
    ASSERT_EQ(Threw(result), "");
    const M3gHandle image = static_cast<M3gHandle>(result.intValue);
    // Index 5 lies past the two entries and reads as zero.
    EXPECT_EQ(Colour(image), (std::vector<uint16_t>{Rgb565(10, 20, 30), 0xFFFF, 0xFFFF, Rgb565(10, 20, 30), 0}));
    // Alpha is looked up through the same index as the colour: entry 0 gives 128, entry 1 gives
    // 64, and the index past the palette gives 0, fully transparent.
    EXPECT_EQ(Alpha(image), (std::vector<uint8_t>{128, 64, 64, 128, 0}));
    EXPECT_EQ(Threw(Call(kImage2D, "createPalettedImage", nullptr, {M3G_RGBA, 5, 1, indexArray, nullptr})),
              "java/lang/NullPointerException");
}

TEST_F(M3gImage, SetReplacesARectangleOfMutableImagesOnly)
{
    const M3gHandle image = Mutable(M3G_LUMINANCE, 3, 2);
    VmkitObject peer = Peer(kImage2D, image);
    EXPECT_EQ(Int(kImage2D, "isMutable", peer), 1);
    // Two luminance bytes cover a 2x1 rectangle but not a 2x2 one, which needs four.
    const uint8_t grey[] = {255, 128};
    VmkitObject pixels = ByteArray(grey, 2);
    // The fifth row starts at column 2 and would end at column 4 of an image 3 wide. The sixth
    // fits the image but wants more bytes than the array has. The one valid rectangle is kept for
    // last.
    const struct {
        int32_t x, y, width, height;
        VmkitObject pixels;
        const char* exception;
    } kCases[] = {
        {-1, 0, 1, 1, pixels, "java/lang/IllegalArgumentException"},
        {0, -1, 1, 1, pixels, "java/lang/IllegalArgumentException"},
        {0, 0, 0, 1, pixels, "java/lang/IllegalArgumentException"},
        {0, 0, 1, 0, pixels, "java/lang/IllegalArgumentException"},
        {2, 0, 2, 1, pixels, "java/lang/IllegalArgumentException"},
        {0, 0, 2, 2, pixels, "java/lang/IllegalArgumentException"},
        {0, 0, 1, 1, nullptr, "java/lang/NullPointerException"},
        {1, 1, 2, 1, pixels, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Threw(Call(kImage2D, "set", peer, {c.x, c.y, c.width, c.height, c.pixels})), c.exception)
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
    // Pixels run row by row, so (1,1) and (2,1) in an image 3 wide are entries 4 and 5. The zeros
    // elsewhere also show that the refused calls above wrote nothing.
    EXPECT_EQ(Colour(image), (std::vector<uint16_t>{0, 0, 0, 0, 0xFFFF, Rgb565(128, 128, 128)}));

    const std::vector<uint8_t> rgb(12, 1);
    VmkitObject fixed = Peer(kImage2D, static_cast<M3gHandle>(Create(M3G_RGB, 2, 2, &rgb).intValue));
    // The two-byte array is also too short for one RGB pixel, so this fixes the order of the
    // checks: mutability comes before the length of the data.
    EXPECT_EQ(Threw(Call(kImage2D, "set", fixed, {0, 0, 1, 1, pixels})), "java/lang/IllegalStateException");
}

TEST_F(M3gImage, ArgbWordsConvertPerFormat)
{
    // Luminance of full red is about 0.299 x 255, which gives 76. An alpha image takes the word's
    // own alpha, 0x80, or that luminance when the flag is set. An empty vector means that the
    // format has no such plane. The colour stays at full red beside alpha 0x80, so it is not
    // multiplied by alpha.
    const struct {
        int32_t format;
        bool luminance;
        std::vector<uint16_t> colour;
        std::vector<uint8_t> alpha;
    } kCases[] = {
        {M3G_RGB, false, {0xF800}, {}},
        {M3G_RGBA, false, {0xF800}, {0x80}},
        {M3G_ALPHA, false, {}, {0x80}},
        {M3G_ALPHA, true, {}, {76}},
        {M3G_LUMINANCE, false, {Rgb565(76, 76, 76)}, {}},
        {M3G_LUMINANCE_ALPHA, false, {Rgb565(76, 76, 76)}, {0x80}},
    };
    // ARGB with alpha 0x80 and red 0xFF. The value does not fit a positive int32_t, hence the cast
    // to the signed type that the Java array holds.
    const int32_t word = static_cast<int32_t>(0x80FF0000u);
    for (const auto& c : kCases) {
        const M3gHandle image = static_cast<M3gHandle>(
            Int(kImage2D, "createImageForPixels", nullptr, {c.format, 1, 1, 1}));
        VmkitCallResult result = Call(kImage2D, "setPixels", Peer(kImage2D, image),
                                      {IntArray(&word, 1), 0, 0, 1, 1, c.luminance ? 1 : 0});
        EXPECT_EQ(Threw(result), "");
        EXPECT_EQ(Colour(image), c.colour) << c.format << " " << c.luminance;
        EXPECT_EQ(Alpha(image), c.alpha) << c.format << " " << c.luminance;
    }
}

TEST_F(M3gImage, ArgbRectanglesOutsideTheImageOrTheWordsTouchNothing)
{
    const M3gHandle image = static_cast<M3gHandle>(
        Int(kImage2D, "createImageForPixels", nullptr, {M3G_RGB, 2, 2, 0}));
    VmkitObject peer = Peer(kImage2D, image);
    // Each word is 0xFFFFFFFF, opaque white, so a stray write would stand out against the zeros of
    // the new image.
    const int32_t words[4] = {-1, -1, -1, -1};
    VmkitObject argb = IntArray(words, 4);
    // In turn: a rectangle ending at column 3 of 2, one ending at row 3 of 2, a negative x, four
    // pixels with only three words, and a negative width. The count is the length of the word
    // array.
    const struct {
        int32_t x, y, width, height, count;
    } kCases[] = {
        {1, 0, 2, 1, 4}, {0, 1, 1, 2, 4}, {-1, 0, 1, 1, 4}, {0, 0, 2, 2, 3}, {0, 0, -1, 1, 4},
    };
    for (const auto& c : kCases) {
        VmkitObject array = c.count == 4 ? argb : IntArray(words, c.count);
        EXPECT_EQ(Threw(Call(kImage2D, "setPixels", peer, {array, c.x, c.y, c.width, c.height, 0})),
                  "java/lang/IllegalArgumentException")
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
    // Checks must be complete before the first write. Copying until the words ran out would have
    // left three white pixels from the row with three words.
    EXPECT_EQ(Colour(image), std::vector<uint16_t>(4, 0));
    // The rectangle's rows follow one another in the words.
    const int32_t two[2] = {0x0000FF, 0x00FF00};
    // A column one wide and two high at x = 1: the first word lands on (1,0), entry 1, and the
    // second on (1,1), entry 3. Both words have alpha 0, which an RGB image ignores.
    EXPECT_EQ(Threw(Call(kImage2D, "setPixels", peer, {IntArray(two, 2), 1, 0, 1, 2, 0})), "");
    EXPECT_EQ(Colour(image), (std::vector<uint16_t>{0, 0x001F, 0, 0x07E0}));
}

struct PngCase {
    PngSpec spec;
    // The engine format that the decoder has to choose for this kind of PNG.
    int32_t format;
};

TEST_F(M3gImage, PngDataDecodesAsLibpngDecodesIt)
{
    // Grey gives luminance, and RGB and palette give RGB. An alpha channel or an applied tRNS
    // chunk moves each to its format with alpha. Sample depth alone does not change the format.
    const PngCase kCases[] = {
        {{7, 3, PNG_COLOR_TYPE_GRAY, 1}, M3G_LUMINANCE},
        {{9, 2, PNG_COLOR_TYPE_GRAY, 2}, M3G_LUMINANCE},
        {{5, 4, PNG_COLOR_TYPE_GRAY, 4}, M3G_LUMINANCE},
        {{6, 6, PNG_COLOR_TYPE_GRAY, 8}, M3G_LUMINANCE},
        {{6, 6, PNG_COLOR_TYPE_GRAY, 16}, M3G_LUMINANCE},
        {{6, 5, PNG_COLOR_TYPE_GRAY, 4, false, true}, M3G_LUMINANCE_ALPHA},
        {{6, 5, PNG_COLOR_TYPE_GRAY, 8, false, true}, M3G_LUMINANCE_ALPHA},
        // A 16-bit key is not applied: plain luminance.
        {{6, 5, PNG_COLOR_TYPE_GRAY, 16, false, true}, M3G_LUMINANCE},
        {{5, 5, PNG_COLOR_TYPE_RGB, 8}, M3G_RGB},
        {{5, 5, PNG_COLOR_TYPE_RGB, 16}, M3G_RGB},
        {{5, 5, PNG_COLOR_TYPE_RGB, 8, false, true}, M3G_RGBA},
        {{8, 3, PNG_COLOR_TYPE_PALETTE, 1}, M3G_RGB},
        {{8, 3, PNG_COLOR_TYPE_PALETTE, 4}, M3G_RGB},
        // Sixteen colours, four with alpha: the others are opaque.
        {{8, 3, PNG_COLOR_TYPE_PALETTE, 4, false, true}, M3G_RGBA},
        {{6, 4, PNG_COLOR_TYPE_PALETTE, 8, true, true}, M3G_RGBA},
        {{4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, M3G_LUMINANCE_ALPHA},
        {{4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 16}, M3G_LUMINANCE_ALPHA},
        {{4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8}, M3G_RGBA},
        {{9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, M3G_RGBA},
    };
    // Each row is written with its own seed, counting up from 1, so a row inserted in the middle
    // changes the seeds of all rows after it.
    int seed = 1;
    for (const PngCase& c : kCases) {
        const std::string name = "type " + std::to_string(c.spec.colourType) + " depth " +
                                 std::to_string(c.spec.depth) + (c.spec.trns ? " tRNS" : "");
        Bytes file = test_support::WritePng(c.spec, static_cast<uint32_t>(seed++));
        int width = 0;
        int height = 0;
        std::vector<uint32_t> argb;
        ASSERT_TRUE(test_support::ReferenceDecode(file, &width, &height, &argb)) << name;
        // The data sits inside a larger array.
        Bytes padded(3, 0xEE);
        padded.insert(padded.end(), file.begin(), file.end());
        padded.push_back(0xEE);
        // Offset 3 skips the leading 0xEE bytes and the length stops before the trailing one, so a
        // decoder that ignored either would run into bytes that are not part of the PNG.
        VmkitCallResult result = DecodePng(padded, 3, static_cast<int32_t>(file.size()));
        ASSERT_EQ(Threw(result), "") << name;
        const M3gHandle image = static_cast<M3gHandle>(result.intValue);
        EXPECT_EQ(Format(image), c.format) << name;
        std::vector<uint16_t> colour;
        std::vector<uint8_t> alpha;
        // The reference words are ARGB at 8 bits a channel. They go through the same reduction to
        // 565 as the expected values elsewhere, so the comparison is made at the precision of
        // Colour's 16-bit entries.
        for (uint32_t word : argb) {
            colour.push_back(Rgb565((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF));
            alpha.push_back(static_cast<uint8_t>(word >> 24));
        }
        EXPECT_EQ(Colour(image), colour) << name;
        // A format without alpha must report an empty alpha plane, not a run of 255s, so the
        // reference alpha is dropped for it.
        const bool hasAlpha = c.format == M3G_RGBA || c.format == M3G_LUMINANCE_ALPHA;
        EXPECT_EQ(Alpha(image), hasAlpha ? alpha : std::vector<uint8_t>{}) << name;
    }
}

TEST_F(M3gImage, PngSampleScalingAndKeysHitTheDocumentedValues)
{
    // A 4-bit grey value 7 is 119; a 1-bit image is 0 and 255.
    const Bytes raw4 = {0, 0x7F};
    // The leading 0 of each raw row is the PNG filter byte for no filtering. 0x7F then holds the
    // samples 7 and 15, which scale by 255 / 15 = 17 to 119 and 255.
    Bytes grey4 = PngFile({Ihdr(2, 1, 4, 0), Chunk("IDAT", Deflate(raw4)), Chunk("IEND", {})});
    VmkitCallResult result = DecodePng(grey4, 0, static_cast<int32_t>(grey4.size()));
    ASSERT_EQ(Threw(result), "");
    EXPECT_EQ(Colour(static_cast<M3gHandle>(result.intValue)),
              (std::vector<uint16_t>{Rgb565(119, 119, 119), Rgb565(255, 255, 255)}));

    // 0x80 is a 1 bit, then a 0 bit, then six bits of padding. The white pixel must come first,
    // because PNG packs samples from the high bit down.
    const Bytes raw1 = {0, 0x80};
    Bytes grey1 = PngFile({Ihdr(2, 1, 1, 0), Chunk("IDAT", Deflate(raw1)), Chunk("IEND", {})});
    result = DecodePng(grey1, 0, static_cast<int32_t>(grey1.size()));
    ASSERT_EQ(Threw(result), "");
    EXPECT_EQ(Colour(static_cast<M3gHandle>(result.intValue)), (std::vector<uint16_t>{0xFFFF, 0}));

    // An RGB key: alpha 0 exactly where the pixel has the key's colour.
    const Bytes rawRgb = {0, 1, 2, 3, 1, 2, 4};
    // tRNS stores the key as three big-endian 16-bit values, here 1, 2, 3, even for 8-bit samples.
    // The second pixel differs only in blue, 4 against 3. Both blues become 0 in 565, so the key
    // has to be compared before the colour is reduced.
    Bytes keyed = PngFile(
        {Ihdr(2, 1, 8, 2), Chunk("tRNS", {0, 1, 0, 2, 0, 3}), Chunk("IDAT", Deflate(rawRgb)), Chunk("IEND", {})});
    result = DecodePng(keyed, 0, static_cast<int32_t>(keyed.size()));
    ASSERT_EQ(Threw(result), "");
    EXPECT_EQ(Alpha(static_cast<M3gHandle>(result.intValue)), (std::vector<uint8_t>{0, 255}));
}

TEST_F(M3gImage, BadPngDataIsAnIOExceptionAndBadRangesAnIllegalArgument)
{
    const Bytes file = test_support::WritePng({16, 16, PNG_COLOR_TYPE_RGB, 8}, 5);
    const int32_t size = static_cast<int32_t>(file.size());
    // One unfiltered row of 5000 RGB pixels, 15001 bytes. The headers below claim far more than
    // this, which keeps the test's arrays small.
    const Bytes raw(1 + 5000 * 3, 0);
    const Bytes huge = PngFile({Ihdr(5000, 5000, 8, 2), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    // 0x7FFFFFFF is the largest width that PNG allows, and times two rows it no longer fits a
    // signed 32-bit int.
    const Bytes wide = PngFile({Ihdr(0x7FFFFFFF, 2, 8, 0), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
    // Bad content inside a valid range is an IOException, and an empty range counts as bad
    // content. A range that leaves the array is an IllegalArgumentException even at length 0. The
    // truncated row loses the 12 bytes of IEND and 8 more of the chunk before it.
    const struct {
        const char* name;
        Bytes data;
        int32_t offset, length;
        const char* exception;
    } kCases[] = {
        {"truncated", file, 0, size - 20, "java/io/IOException"},
        {"empty", file, 0, 0, "java/io/IOException"},
        {"not a PNG", file, 1, size - 1, "java/io/IOException"},
        {"more pixels than any image may have", huge, 0, static_cast<int32_t>(huge.size()), "java/io/IOException"},
        {"a width past the limit", wide, 0, static_cast<int32_t>(wide.size()), "java/io/IOException"},
        {"offset past the array", file, size + 1, 0, "java/lang/IllegalArgumentException"},
        {"negative offset", file, -1, 8, "java/lang/IllegalArgumentException"},
        {"length past the array", file, 4, size, "java/lang/IllegalArgumentException"},
        {"negative length", file, 0, -1, "java/lang/IllegalArgumentException"},
    };
    for (const auto& c : kCases) {
        VmkitCallResult result = DecodePng(c.data, c.offset, c.length);
        EXPECT_EQ(Threw(result), c.exception) << c.name;
        // The test creates no engine object of its own, so the count must be exactly zero: a
        // refused decode leaves no half-made image behind.
        EXPECT_EQ(m3gEngine_liveObjects(), 0) << c.name;
    }
    EXPECT_EQ(Threw(Call(kImage2D, "decode", nullptr, {static_cast<VmkitObject>(nullptr), 0, 0})),
              "java/lang/NullPointerException");
}

TEST_F(M3gImage, AnEngineFailureDuringDecodeThrowsTheEnginesClass)
{
    const Bytes file = test_support::WritePng({4, 4, PNG_COLOR_TYPE_RGB, 8}, 9);
    // The decode's only engine operation is the image's creation.
    m3gEngine_failOperation(1, M3G_ERROR_OUT_OF_MEMORY);
    // The PNG is well formed, so only the engine can fail here, and its error must surface as its
    // own class and not as the IOException used for bad data.
    EXPECT_EQ(Threw(DecodePng(file, 0, static_cast<int32_t>(file.size()))), "java/lang/OutOfMemoryError");
}

}  // namespace
}  // namespace m3g_test
