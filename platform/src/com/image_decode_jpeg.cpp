// JPEG through libjpeg-turbo, which writes 0xAARRGGBB words directly (its
// BGRA output is the little-endian form of them). A file cut short decodes
// with grey rows at the end, as libjpeg fills them; damaged data fails.
//
// What a file may cost is bounded before the picture is made: the header
// step refuses a file whose first scan cannot be in the bytes it holds (a
// Huffman-coded block takes at least a bit), libjpeg may take no more than
// the working set beside the picture, and a file of more scans than any
// honest one has ends its decode when the limit is passed.
//
// An image of the imaging factory keeps the decode its header step made
// (OpenJpeg), and its pixel step goes on from there.
#include "com/image_decode.h"

#include "core/trace.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <new>

namespace platform::com {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    DecodeResult result;                             // what a jump out ends with
    void* (*allocLarge)(j_common_ptr, int, size_t);  // libjpeg's own
};

ErrorExit* ExitOf(j_common_ptr info)
{
    return reinterpret_cast<ErrorExit*>(info->err);
}

// libjpeg puts its large blocks on 32-byte boundaries. One of them holds an
// MCU's coefficients and is cleared before every MCU; when it starts off a
// cache line the clearing's 64-byte stores straddle two lines, and the
// clearing takes several times as long. So each large block asked for
// through the memory manager's method is taken 32 bytes longer and handed
// out from its first 64-byte boundary. libjpeg frees its blocks by headers
// of its own, never by the addresses it handed out.
constexpr size_t kCacheLine = 64;

void* AllocLargeOnLine(j_common_ptr info, int pool, size_t size)
{
    void* (*own)(j_common_ptr, int, size_t) = ExitOf(info)->allocLarge;
    if (size > SIZE_MAX - kCacheLine)
        return own(info, pool, size);  // refused there
    auto* block = static_cast<uint8_t*>(own(info, pool, size + kCacheLine / 2));
    return block + (kCacheLine - reinterpret_cast<uintptr_t>(block) % kCacheLine) % kCacheLine;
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

// The whole-picture coefficient buffer a decode of more than one scan
// takes (one block of 64 coefficients per 8 x 8 pixels of each component,
// rounded up to whole sampling units); 0 for a single-scan file, which is
// decoded a row of blocks at a time.
uint64_t CoefficientBytes(const jpeg_decompress_struct* info)
{
    if (!info->progressive_mode && info->comps_in_scan == info->num_components)
        return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        const uint64_t h = uint64_t(component.h_samp_factor), v = uint64_t(component.v_samp_factor);
        const uint64_t across = (uint64_t(component.width_in_blocks) + h - 1) / h * h;
        const uint64_t down = (uint64_t(component.height_in_blocks) + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// The header step on a decode made by jpeg_create_decompress.
DecodeResult ReadHeader(jpeg_decompress_struct* info, const uint8_t* data, size_t size, DecodedImage* out)
{
    info->mem->max_memory_to_use = kJpegWorkingSet;
    info->progress = &ExitOf(reinterpret_cast<j_common_ptr>(info))->progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return DecodeResult::Invalid;
    if (!SizeAllowed(info->image_width, info->image_height))
        return DecodeResult::TooLarge;
    if (!FirstScanFits(info))
        return DecodeResult::Invalid;
    // A file of several scans is decoded through a buffer of every block's
    // coefficients, which grows with the picture: the limit is that buffer
    // on top of the working set, so a large progressive picture within the
    // pixel limit still decodes.
    info->mem->max_memory_to_use = kJpegWorkingSet + static_cast<long>(CoefficientBytes(info));
    out->width = info->image_width;
    out->height = info->image_height;
    out->alpha = false;
    return DecodeResult::Ok;
}

// The pixel step, from where the header step ended.
DecodeResult ReadPixels(jpeg_decompress_struct* info, DecodedImage* out)
{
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

// A decode with its error exit, which libjpeg's calls jump back to.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorExit error{};

    Decoder()
    {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = OnError;
        error.manager.emit_message = Quiet;
        error.progress.progress_monitor = CountScans;
    }
    // Also after a failed or no jpeg_create_decompress: there is then no
    // memory manager and nothing to free.
    ~Decoder() { jpeg_destroy_decompress(&info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// The header step when there is data, then the pixel step when there is a
// picture to fill. Both run here, where the jump lands; everything that
// lives across the setjmp is plain data or outside this frame.
DecodeResult Run(Decoder* decoder, const uint8_t* data, size_t size, DecodedImage* header, DecodedImage* pixels)
{
    if (setjmp(decoder->error.jump) != 0)
        return decoder->error.result;
    if (data) {
        jpeg_create_decompress(&decoder->info);
        decoder->error.allocLarge = decoder->info.mem->alloc_large;
        decoder->info.mem->alloc_large = AllocLargeOnLine;
        const DecodeResult result = ReadHeader(&decoder->info, data, size, header);
        if (result != DecodeResult::Ok)
            return result;
    }
    if (!pixels)
        return DecodeResult::Ok;
    pixels->width = header->width;
    pixels->height = header->height;
    pixels->alpha = header->alpha;
    return ReadPixels(&decoder->info, pixels);
}

bool IsJpeg(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// The decode kept between the steps of an image of the imaging factory.
class KeptJpeg final : public PendingDecode {
public:
    DecodeResult Open(const uint8_t* data, size_t size, DecodedImage* header)
    {
        data_ = data;
        size_ = size;
        const DecodeResult result = Run(&decoder_, data, size, &header_, nullptr);
        if (result == DecodeResult::Ok) {
            header->width = header_.width;
            header->height = header_.height;
            header->alpha = header_.alpha;
        }
        return result;
    }

    void MoveTo(const uint8_t* copy) override
    {
        // libjpeg's memory source holds no more than where it stands in the
        // data (once the data has run out it stands in a marker of its own).
        jpeg_source_mgr* source = decoder_.info.src;
        if (source->next_input_byte >= data_ && source->next_input_byte <= data_ + size_)
            source->next_input_byte = copy + (source->next_input_byte - data_);
        data_ = copy;
    }

    DecodeResult Finish(DecodedImage* out) override
    {
        if (finished_)
            return DecodeResult::Invalid;
        finished_ = true;
        return Run(&decoder_, nullptr, 0, &header_, out);
    }

private:
    Decoder decoder_;
    DecodedImage header_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool finished_ = false;
};

}  // namespace

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out)
{
    if (!IsJpeg(data, size))
        return DecodeResult::NotThisFormat;
    Decoder decoder;
    if (step == DecodeStep::Header)
        return Run(&decoder, data, size, out, nullptr);
    DecodedImage header;
    return Run(&decoder, data, size, &header, out);
}

DecodeResult OpenJpeg(const uint8_t* data, size_t size, DecodedImage* header,
                      std::unique_ptr<PendingDecode>* pending)
{
    pending->reset();
    if (!IsJpeg(data, size))
        return DecodeResult::NotThisFormat;
    std::unique_ptr<KeptJpeg> kept(new (std::nothrow) KeptJpeg);
    if (!kept)
        return DecodeResult::TooLarge;
    const DecodeResult result = kept->Open(data, size, header);
    if (result == DecodeResult::Ok)
        *pending = std::move(kept);
    return result;
}

}  // namespace platform::com
