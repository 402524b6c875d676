/*
 * Checks the Image natives from creation through reading pixels back to finalize. Encoded input is
 * built in memory as small PNG files, and pixel input as Java int arrays, so no image files are
 * needed. A creation call gives a handle or an exception; the handle then goes to the size,
 * getARGB and finalize natives together with a flag that tells a mutable image from the others.
 * Pixels pass through RGB565 on the way, so comparisons use colours that format keeps or mask off
 * the bits it loses.
 */
#include "image_natives.h"

#include "lcdui_kit_fixture.h"
#include "mx_native_method.h"
#include "vmkit/java_call.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kImage[] = "javax/microedition/lcdui/Image";

using Bytes = std::vector<uint8_t>;

// PNG stores its integers with the high byte first. The shift must be signed, as the loop ends
// when it goes below 0.
void PutBig32(Bytes* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(v >> shift));
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length. The type must have four characters.
void PutChunk(Bytes* out, const char* type, const Bytes& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    PutBig32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG of the pixels (0xAARRGGBB), filter 0 on every row;
// without pixels, the header alone stands for the size and the data is empty.
Bytes RgbaPng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb)
{
    // Without pixels no rows are built, so a 100000 x 100000 file costs only its header and an
    // empty compressed stream.
    Bytes raw;
    for (uint32_t y = 0; y < height && !argb.empty(); ++y) {
        // Each PNG row starts with a byte naming its filter; 0 means the bytes are stored as they
        // are.
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = argb[y * width + x];
            // PNG wants red, green, blue, alpha: 0xFF102030 becomes 10 20 30 FF.
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    }
    // compressBound gives the largest size the result can have. compress then overwrites
    // packedSize with the real size, and the buffer is cut down to it so that the chunk length is
    // right.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    Bytes ihdr;
    PutBig32(&ihdr, width);
    PutBig32(&ihdr, height);
    // Bit depth 8 and colour type 6 (RGBA), then the standard compression and filter methods and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(&file, "IHDR", ihdr);
    PutChunk(&file, "IDAT", packed);
    PutChunk(&file, "IEND", {});
    return file;
}

// The natives are registered before initClass is called, since that is itself one of them. The
// helpers turn vectors into Java arrays and back, and call results into a handle with an exception
// name.
class ImageNatives : public LcduiKit {
protected:
    void SetUp() override
    {
        LcduiKit::SetUp();
        TevImageNatives_register();
        CallInt(kImage, "initClass");
    }

    static VmkitObject ByteArray(const Bytes& bytes)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_BYTE, static_cast<int32_t>(bytes.size()));
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (!bytes.empty())
            std::memcpy(mxNativeMethod_getArrayData(array), bytes.data(), bytes.size());
        return array;
    }
    static VmkitObject IntArray(const std::vector<uint32_t>& words)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_INT, static_cast<int32_t>(words.size()));
        if (!words.empty())
            std::memcpy(mxNativeMethod_getArrayData(array), words.data(), words.size() * 4);
        return array;
    }
    // Returns a copy, so the result does not change when the array is written again.
    static std::vector<uint32_t> Words(VmkitObject array)
    {
        const auto* data = static_cast<const uint32_t*>(mxNativeMethod_getArrayData(array));
        return std::vector<uint32_t>(data, data + mxNativeMethod_getArrayLength(array));
    }

    // The exception name is empty when the call threw nothing; the handle means something only
    // then.
    struct Outcome {
        int handle;
        std::string exception;
    };
    static Outcome Create(const char* method, VmkitObject array, const std::vector<int>& ints)
    {
        VmkitCallResult result = Call(kImage, method, nullptr, ints, {array});
        return {result.intValue, ExceptionClass(result)};
    }
    static Outcome Create(const char* method, const std::vector<int>& ints)
    {
        VmkitCallResult result = Call(kImage, method, nullptr, ints);
        return {result.intValue, ExceptionClass(result)};
    }
    // getARGB(handle, argb, offset, count, scan, x, y, w, h, isOffScreen)
    static std::string GetArgb(int handle, VmkitObject argb, int offset, int scan, int x, int y, int w, int h,
                               int offScreen = 0)
    {
        // The handle comes before the array in getARGB, but Call puts objects first, so the slots
        // are laid out by hand here. The count passed is the array's real length, or 0 for a null
        // array.
        const int count = argb ? mxNativeMethod_getArrayLength(argb) : 0;
        std::vector<uintptr_t> slots = {uint32_t(handle), reinterpret_cast<uintptr_t>(argb)};
        // Going through uint32_t keeps a negative int to 32 bits, so that it is not sign-extended
        // into a wider slot.
        for (int v : {offset, count, scan, x, y, w, h, offScreen})
            slots.push_back(static_cast<uint32_t>(v));
        const VmkitCallResult result = vmkit::CallNativeSlots(kImage, "getARGB", slots);
        // Without this, a native that is not registered could pass for a call that threw nothing.
        EXPECT_NE(result.status, VMKIT_CALL_NO_NATIVE);
        return ExceptionClass(result);
    }
    static int Handle(const Outcome& outcome)
    {
        EXPECT_EQ(outcome.exception, "");
        return outcome.handle;
    }
};

TEST_F(ImageNatives, CreationFailuresMapToTheirExceptions)
{
    // Three inputs for the decoder: a valid 2 x 1 image, a header whose size alone is too much,
    // and bytes that are no image format.
    const Bytes png = RgbaPng(2, 1, {0xFF102030, 0xFF405060});
    const Bytes huge = RgbaPng(100000, 100000, {});
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Case {
        const char* what;
        const char* method;
        VmkitObject array;
        std::vector<int> ints;
        const char* exception;
    };
    // The range cases guard the arithmetic as well as the limits. 2 + 0x7FFFFFFF is negative as a
    // 32-bit int and would pass a plain test of the sum against the length. 65536 x 65536 is 0 in
    // 32 bits and would make two words look like enough. A length of 0 is within range and fails
    // later, as data that cannot be decoded.
    const Case cases[] = {
        {"null bytes", "createImageFromData", nullptr, {0, 1}, "java/lang/NullPointerException"},
        {"empty array", "createImageFromData", ByteArray({}), {0, 0}, "java/io/IOException"},
        {"length 0", "createImageFromData", ByteArray(png), {0, 0}, "java/io/IOException"},
        {"not an image", "createImageFromData", ByteArray(junk), {0, int(junk.size())}, "java/io/IOException"},
        {"too large to decode",
         "createImageFromData",
         ByteArray(huge),
         {0, int(huge.size())},
         "java/lang/OutOfMemoryError"},
        {"negative offset",
         "createImageFromData",
         ByteArray(png),
         {-1, 4},
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"range past the end",
         "createImageFromData",
         ByteArray(png),
         {4, int(png.size())},
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"offset + length wraps",
         "createImageFromData",
         ByteArray(png),
         {2, 0x7FFFFFFF},
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"null words", "createImageFromARGB", nullptr, {1, 1, 0}, "java/lang/NullPointerException"},
        {"zero width", "createImageFromARGB", IntArray({1, 2}), {0, 1, 0}, "java/lang/IllegalArgumentException"},
        {"fewer words than pixels",
         "createImageFromARGB",
         IntArray({1, 2, 3}),
         {2, 2, 0},
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"width x height wraps",
         "createImageFromARGB",
         IntArray({1, 2}),
         {65536, 65536, 0},
         "java/lang/ArrayIndexOutOfBoundsException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = Create(c.method, c.array, c.ints);
        EXPECT_EQ(outcome.exception, c.exception);
    }

    // A mutable image too large for memory, and region requests.
    EXPECT_EQ(Create("createMutableImage", {100000, 100000}).exception, "java/lang/OutOfMemoryError");
    // Without a source image, 0 or -1, a region request throws nothing; with a real source the
    // same numbers raise an exception.
    EXPECT_EQ(Create("createRegionImage", {0, 0, 0, 1, 1, 0, 0}).handle, -1);
    EXPECT_EQ(Create("createRegionImage", {-1, 0, 0, 1, 1, 0, 0}).exception, "");
    const int source = Handle(Create("createImageFromData", ByteArray(png), {0, int(png.size())}));
    EXPECT_EQ(Create("createRegionImage", {source, 0, 0, 1, 1, 0, 0}).exception,
              "java/lang/IllegalArgumentException");

    // A decoded image: its size, and the bytes read from the offset given.
    Bytes padded = {0xAA, 0xBB};
    // The two bytes in front are not part of a PNG, so decoding succeeds only if it starts at
    // offset 2.
    padded.insert(padded.end(), png.begin(), png.end());
    const int image = Handle(Create("createImageFromData", ByteArray(padded), {2, int(png.size())}));
    EXPECT_EQ(CallInt(kImage, "getImageWidth", {image, 0}), 2);
    EXPECT_EQ(CallInt(kImage, "getImageHeight", {image, 0}), 1);
    // Handles that name no image have size 0 in either kind, and the call still returns normally.
    EXPECT_EQ(CallInt(kImage, "getImageWidth", {-1, 0}), 0);
    EXPECT_EQ(CallInt(kImage, "getImageHeight", {0, 1}), 0);
}

// A 3 x 2 image read back whole and in part, rows upwards with a negative
// scan length; only the words of the rectangle's rows change.
TEST_F(ImageNatives, ArgbReadBackWritesExactlyTheRectangleRows)
{
    // Colours that RGB565 keeps exactly.
    const std::vector<uint32_t> pixels = {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FCF8, 0xFF000000, 0xFFF800F8};
    const int image = Handle(Create("createImageFromARGB", IntArray(pixels), {3, 2, 0}));
    constexpr uint32_t k = 0x11111111;  // untouched

    // Six pixels go into eight words from offset 1, which leaves one word at each end to show a
    // write outside the range.
    VmkitObject whole = IntArray(std::vector<uint32_t>(8, k));
    EXPECT_EQ(GetArgb(image, whole, 1, 3, 0, 0, 3, 2), "");
    EXPECT_EQ(Words(whole),
              (std::vector<uint32_t>{k, pixels[0], pixels[1], pixels[2], pixels[3], pixels[4], pixels[5], k}));

    // Scan -4 from offset 5: row 0 at 5, row 1 at 1.
    VmkitObject upwards = IntArray(std::vector<uint32_t>(8, k));
    // The rectangle starts at x 1, so row 0 gives pixels 1 and 2 and row 1 gives pixels 4 and 5.
    // Words 3 and 4 lie between the two rows and keep their value.
    EXPECT_EQ(GetArgb(image, upwards, 5, -4, 1, 0, 2, 2), "");
    EXPECT_EQ(Words(upwards), (std::vector<uint32_t>{k, pixels[4], pixels[5], k, k, pixels[1], pixels[2], k}));

    struct Case {
        const char* what;
        int offset, scan, x, y, w, h;
        const char* exception;
    };
    // Each case breaks one rule for the 3 x 2 image and a six-word array. With offset 2 and scan
    // -3, row 1 would start at word -1. With offset 3 and scan 3, row 1 would need words 6 to 8. A
    // step of 0x40000000 words is 2^32 bytes, which is 0 in 32 bits and would put row 1 on top of
    // row 0.
    const Case cases[] = {
        {"rectangle right of the image", 0, 3, 1, 0, 3, 1, "java/lang/IllegalArgumentException"},
        {"rectangle above the image", 0, 3, 0, -1, 1, 1, "java/lang/IllegalArgumentException"},
        {"scan length shorter than a row", 0, 2, 0, 0, 3, 1, "java/lang/IllegalArgumentException"},
        {"negative scan below the array", 2, -3, 0, 0, 3, 2, "java/lang/ArrayIndexOutOfBoundsException"},
        {"last row past the end", 3, 3, 0, 0, 3, 2, "java/lang/ArrayIndexOutOfBoundsException"},
        {"negative offset", -1, 3, 0, 0, 1, 1, "java/lang/ArrayIndexOutOfBoundsException"},
        {"row step wraps", 0, 0x40000000, 0, 0, 1, 2, "java/lang/ArrayIndexOutOfBoundsException"},
        {"empty rectangle", 0, 3, 0, 0, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The array must be untouched after every case, so all rows are checked before the first
        // is written: in the case of the last row past the end, row 0 alone would fit in words 3
        // to 5.
        VmkitObject target = IntArray(std::vector<uint32_t>(6, k));
        EXPECT_EQ(GetArgb(image, target, c.offset, c.scan, c.x, c.y, c.w, c.h), c.exception);
        EXPECT_EQ(Words(target), std::vector<uint32_t>(6, k));
    }
    // Nothing happens for no image or no array.
    EXPECT_EQ(GetArgb(-1, whole, 0, 3, 0, 0, 3, 2), "");
    EXPECT_EQ(GetArgb(image, nullptr, 0, 3, 0, 0, 3, 2), "");

    // A mutable image reads back opaque black.
    const int offscreen = Handle(Create("createMutableImage", {2, 2}));
    VmkitObject black = IntArray(std::vector<uint32_t>(4, k));
    EXPECT_EQ(GetArgb(offscreen, black, 0, 2, 0, 0, 2, 2, 1), "");
    EXPECT_EQ(Words(black), std::vector<uint32_t>(4, 0xFF000000));
    EXPECT_EQ(CallInt(kImage, "getImageWidth", {offscreen, 1}), 2);

    // finalize frees each kind once and forgets the handle; 0 does nothing.
    for (auto [handle, offScreen] : {std::pair{image, 0}, std::pair{offscreen, 1}, std::pair{0, 0}}) {
        // The Java object is built by hand around an existing handle. isOffScreen has to match the
        // kind of that handle, since finalize gets no arguments and has only the object's fields
        // to go by.
        VmkitObject object = New(kImage);
        IntField(object, kImage, "_nId") = handle;
        mxNativeMethod_setByteField(mxNativeMethod_getFieldIdByClassName("isOffScreen", "Z", kImage), object,
                                    offScreen);
        EXPECT_EQ(Call(kImage, "finalize", object, {}).status, VMKIT_CALL_RETURNED);
        EXPECT_EQ(IntField(object, kImage, "_nId"), 0);
    }
}

// Making the image allocates from the Java heap; a collection there moves
// the unpinned int array, and the image still gets the caller's pixels.
TEST_F(ImageNatives, ArgbImageKeepsItsPixelsWhenTheArrayMovesDuringCreation)
{
    constexpr int kSide = 240;  // large enough to need its own Java array
    std::vector<uint32_t> pixels(kSide * kSide);
    // The multiplication scatters the values, so neighbouring pixels differ and a read from the
    // wrong place shows up. The fixed top byte keeps each pixel opaque.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    VmkitObject argb = IntArray(pixels);
    // The argument array is made first, and the allocation failure is switched on for the creation
    // call alone, so that the collection happens while the native is working with the array.
    vmkitSetMovingCollections(1);
    const int collections = vmkitGcCount();
    vmkitFailAllocations(1, 1);
    const int image = Handle(Create("createImageFromARGB", argb, {kSide, kSide, 0}));
    vmkitFailAllocations(0, 0);
    // Without a collection that really moved an array, the comparison below would pass and prove
    // nothing.
    ASSERT_GT(vmkitGcCount(), collections);
    ASSERT_GE(vmkitMovedArrayCount(), 1);

    VmkitObject back = IntArray(std::vector<uint32_t>(pixels.size()));
    EXPECT_EQ(GetArgb(image, back, 0, kSide, 0, 0, kSide, kSide), "");
    // RGB565 keeps the top bits of each channel.
    std::vector<uint32_t> expected(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        expected[i] = pixels[i] & 0xFFF8FCF8u;
    // The low bits are masked here as well, so the result does not depend on how RGB565 is widened
    // back to eight bits.
    std::vector<uint32_t> got = Words(back);
    for (uint32_t& word : got)
        word &= 0xFFF8FCF8u;
    EXPECT_TRUE(got == expected);
}

}  // namespace
