// JPEG through libjpeg-turbo, which writes 0xAARRGGBB words directly (its
// BGRA output is the little-endian form of them). A file cut short decodes
// with grey rows at the end, as libjpeg fills them; damaged data fails.
#include "com/image_decode.h"

#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <new>

namespace platform::com {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

// Everything that lives across the setjmp is plain data.
DecodeResult Decode(const uint8_t* data, size_t size, DecodedImage* out, jpeg_decompress_struct* info,
                    ErrorExit* error)
{
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return DecodeResult::Invalid;
    if (!SizeAllowed(info->image_width, info->image_height))
        return DecodeResult::TooLarge;
    info->out_color_space = JCS_EXT_BGRA;
    if (!jpeg_start_decompress(info))
        return DecodeResult::Invalid;
    out->width = info->output_width;
    out->height = info->output_height;
    out->alpha = false;
    if (!SizeAllowed(out->width, out->height))
        return DecodeResult::TooLarge;
    PixelBuffer* pixels = &out->argb;
    if (!pixels->Allocate(size_t(out->width) * out->height))
        return DecodeResult::TooLarge;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels->data() + size_t(info->output_scanline) * out->width);
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            return DecodeResult::Invalid;
    }
    jpeg_finish_decompress(info);
    return DecodeResult::Ok;
}

}  // namespace

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return DecodeResult::NotThisFormat;
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.emit_message = Quiet;
    DecodeResult result = DecodeResult::Invalid;
    if (setjmp(error.jump) == 0)
        result = Decode(data, size, out, &info, &error);
    else
        result = DecodeResult::Invalid;
    jpeg_destroy_decompress(&info);
    return result;
}

}  // namespace platform::com
