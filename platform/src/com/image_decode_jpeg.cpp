// JPEG through libjpeg-turbo, which writes 0xAARRGGBB words directly (its
// BGRA output is the little-endian form of them). A file cut short decodes
// with grey rows at the end, as libjpeg fills them; damaged data fails.
//
// What a file may cost is bounded before the picture is made: the header
// step refuses a file whose first scan cannot be in the bytes it holds (a
// Huffman-coded block takes at least a bit), libjpeg may take no more than
// the working set beside the picture, and a file of more scans than any
// honest one has ends its decode when the limit is passed.
#include "com/image_decode.h"

#include "core/trace.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <new>

namespace platform::com {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    DecodeResult result;  // what a jump out ends with
};

ErrorExit* ExitOf(j_common_ptr info)
{
    return reinterpret_cast<ErrorExit*>(info->err);
}

[[noreturn]] void OnError(j_common_ptr info)
{
    const int code = info->err->msg_code;
    ExitOf(info)->result = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? DecodeResult::TooLarge
                                                                                       : DecodeResult::Invalid;
    longjmp(ExitOf(info)->jump, 1);
}

// Warnings (a file cut short, a scan out of order) leave the decode to go on
// with what the data holds.
void Quiet(j_common_ptr, int) {}

// Called as the input is read: each scan of a progressive or multi-scan file
// passes here at least once.
void CountScans(j_common_ptr info)
{
    const int scan = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    if (scan <= kMaxJpegScans)
        return;
    core::TraceLine("DecodeJpeg: scan %d is beyond the limit of %d scans, the image is refused", scan,
                    kMaxJpegScans);
    ExitOf(info)->result = DecodeResult::Invalid;
    longjmp(ExitOf(info)->jump, 1);
}

// The blocks of the first scan's components, each of which takes at least
// one bit of Huffman-coded data.
bool FirstScanFits(const jpeg_decompress_struct* info)
{
    if (info->arith_code)
        return true;  // arithmetic coding has no such lower bound
    uint64_t blocks = 0;
    for (int c = 0; c < info->comps_in_scan; ++c) {
        const jpeg_component_info* component = info->cur_comp_info[c];
        blocks += uint64_t(component->width_in_blocks) * component->height_in_blocks;
    }
    return blocks / 8 <= info->src->bytes_in_buffer;
}

// Everything that lives across the setjmp is plain data.
DecodeResult Decode(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out,
                    jpeg_decompress_struct* info)
{
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = kJpegWorkingSet;
    info->progress = &ExitOf(reinterpret_cast<j_common_ptr>(info))->progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return DecodeResult::Invalid;
    if (!SizeAllowed(info->image_width, info->image_height))
        return DecodeResult::TooLarge;
    if (!FirstScanFits(info))
        return DecodeResult::Invalid;
    out->width = info->image_width;
    out->height = info->image_height;
    out->alpha = false;
    if (step == DecodeStep::Header)
        return DecodeResult::Ok;
    info->out_color_space = JCS_EXT_BGRA;
    if (!jpeg_start_decompress(info))
        return DecodeResult::Invalid;
    if (info->output_width != out->width || info->output_height != out->height)
        return DecodeResult::Invalid;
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

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out)
{
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return DecodeResult::NotThisFormat;
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.emit_message = Quiet;
    error.progress.progress_monitor = CountScans;
    DecodeResult result = DecodeResult::Invalid;
    if (setjmp(error.jump) == 0)
        result = Decode(data, size, step, out, &info);
    else
        result = error.result;
    jpeg_destroy_decompress(&info);
    return result;
}

}  // namespace platform::com
