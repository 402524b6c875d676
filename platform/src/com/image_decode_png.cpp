// PNG through libpng: every colour type and depth expanded to 8-bit BGRA
// (the little-endian form of 0xAARRGGBB words), transparency from an alpha
// channel or a tRNS chunk. The header step reads the chunks itself; libpng
// reads the file only in the pixel step, row by row into the picture.
#include "com/image_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace platform::com {

namespace {

// Ancillary chunks libpng keeps (profiles, texts) are held to this.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Samples per pixel of a colour type with a depth it allows, else 0.
int SamplesOf(int colourType, int depth)
{
    const bool eightOrSixteen = depth == 8 || depth == 16;
    switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || eightOrSixteen ? 1 : 0;
    case 2: return eightOrSixteen ? 3 : 0;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8 ? 1 : 0;
    case 4: return eightOrSixteen ? 2 : 0;
    case 6: return eightOrSixteen ? 4 : 0;
    default: return 0;
    }
}

// The IHDR and the chunk list as far as the data goes: the size, whether a
// tRNS comes before the image data, and whether the image data the file
// holds can inflate to the picture's bits at all.
DecodeResult ReadHeader(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 33 || Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return DecodeResult::Invalid;
    const uint32_t width = Be32(data + 16), height = Be32(data + 20);
    const int samples = SamplesOf(data[25], data[24]);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || samples == 0)
        return DecodeResult::Invalid;
    if (!SizeAllowed(width, height))
        return DecodeResult::TooLarge;
    bool alpha = (data[25] & PNG_COLOR_MASK_ALPHA) != 0;
    uint64_t imageData = 0;
    for (size_t at = 33; size - at >= 8;) {
        const uint32_t length = Be32(data + at);
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0 || length > 0x7FFFFFFF)
            break;
        const uint64_t held = std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(type, "IDAT", 4) == 0)
            imageData += held;
        else if (std::memcmp(type, "tRNS", 4) == 0 && imageData == 0)
            alpha = true;
        if (uint64_t(length) + 12 > size - at)
            break;
        at += size_t(length) + 12;
    }
    const uint64_t pictureBytes = (uint64_t(width) * height * uint64_t(samples * data[24]) + 7) / 8;
    if (pictureBytes > (imageData + 1) * kMaxExpansion)
        return DecodeResult::Invalid;
    out->width = width;
    out->height = height;
    out->alpha = alpha;
    return DecodeResult::Ok;
}

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromSource(png_structp png, png_bytep buffer, png_size_t wanted)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (wanted > s->size - s->position)
        png_error(png, "data cut short");
    std::memcpy(buffer, s->data + s->position, wanted);
    s->position += wanted;
}

void Quiet(png_structp, png_const_charp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Everything that lives across the setjmp is plain data or owned by the
// caller; the picture is taken once libpng has read the chunks before the
// image data, and each row is read into its place in it.
DecodeResult Decode(png_structp png, png_infop info, DecodedImage* out)
{
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (width != out->width || height != out->height)
        return DecodeResult::Invalid;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return DecodeResult::Invalid;
    if (!out->argb.Allocate(size_t(width) * height))
        return DecodeResult::TooLarge;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(out->argb.data() + size_t(y) * width), nullptr);
    png_read_end(png, nullptr);
    return DecodeResult::Ok;
}

}  // namespace

DecodeResult DecodePng(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return DecodeResult::NotThisFormat;
    DecodeResult header = ReadHeader(data, size, out);
    if (header != DecodeResult::Ok || step == DecodeStep::Header)
        return header;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, Quiet);
    if (!png)
        return DecodeResult::TooLarge;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeResult::TooLarge;
    }
    Source source{data, size, 0};
    png_set_read_fn(png, &source, ReadFromSource);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    DecodeResult result = DecodeResult::Invalid;
    if (setjmp(png_jmpbuf(png)) == 0)
        result = Decode(png, info, out);
    else
        result = DecodeResult::Invalid;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

}  // namespace platform::com
