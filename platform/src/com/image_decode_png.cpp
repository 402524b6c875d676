// PNG through libpng: every colour type and depth expanded to 8-bit BGRA
// (the little-endian form of 0xAARRGGBB words), transparency from an alpha
// channel or a tRNS chunk.
#include "com/image_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace platform::com {

namespace {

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
// caller.
DecodeResult Decode(png_structp png, png_infop info, DecodedImage* out, png_bytep* rows)
{
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // The picture was made for the size at the IHDR's place in the data.
    if (!SizeAllowed(width, height) || out->argb.size() != size_t(width) * height)
        return DecodeResult::Invalid;
    out->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return DecodeResult::Invalid;
    out->width = width;
    out->height = height;
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out->argb.data() + size_t(y) * width);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return DecodeResult::Ok;
}

}  // namespace

DecodeResult DecodePng(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return DecodeResult::NotThisFormat;
    // The size comes first, so that the picture and its row table are made
    // before libpng may jump out.
    if (size < 24)
        return DecodeResult::Invalid;
    const uint32_t width = uint32_t(data[16]) << 24 | uint32_t(data[17]) << 16 | uint32_t(data[18]) << 8 | data[19];
    const uint32_t height = uint32_t(data[20]) << 24 | uint32_t(data[21]) << 16 | uint32_t(data[22]) << 8 |
                            data[23];
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return DecodeResult::Invalid;
    if (!SizeAllowed(width, height))
        return DecodeResult::TooLarge;
    std::vector<png_bytep> rows;
    try {
        if (!out->argb.Allocate(size_t(width) * height))
            return DecodeResult::TooLarge;
        rows.assign(height, nullptr);
    } catch (const std::bad_alloc&) {
        return DecodeResult::TooLarge;
    }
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
    DecodeResult result = DecodeResult::Invalid;
    png_bytep* rowTable = rows.data();
    if (setjmp(png_jmpbuf(png)) == 0)
        result = Decode(png, info, out, rowTable);
    else
        result = DecodeResult::Invalid;
    png_destroy_read_struct(&png, &info, nullptr);
    if (result == DecodeResult::Ok && (out->width != width || out->height != height))
        result = DecodeResult::Invalid;
    return result;
}

}  // namespace platform::com
