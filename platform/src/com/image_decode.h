// The imaging factory's decoders. Each reads a file in two steps: the header
// step reads what the file says of its picture (size, alpha) and checks that
// the size is within the limit and that the data can hold such a picture,
// taking no memory for pixels; the pixel step decodes, taking the picture
// and a bounded working set. Pictures are 32-bit ARGB words (0xAARRGGBB,
// alpha 0xFF where the format has none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform::com {

// The largest picture decoded: 4096 x 4096 pixels in all.
constexpr int64_t kMaxImagePixels = int64_t(4096) * 4096;

// What a decoder may take besides the picture and, for a JPEG file of
// several scans, its coefficient buffer (which the decode adds for the
// picture at hand: 96 MiB at most, for 4096 x 4096 pixels of three full
// components).
constexpr long kJpegWorkingSet = 32L * 1024 * 1024;
// Scans of one JPEG file: progressive files have about ten; a file of
// hundreds of scans makes the decode take as long as its scans are many.
constexpr int kMaxJpegScans = 100;

// Deflate and GIF's LZW turn at most this many bytes out of one byte of data
// (deflate's limit, 258 bytes for two bits, is the larger); a file whose
// picture needs more than that from the data it holds has lost its data.
constexpr uint64_t kMaxExpansion = 1032;

enum class DecodeResult {
    Ok,
    NotThisFormat,  // the signature is another format's
    Invalid,        // the data is damaged, missing, or a variant that is not decoded
    TooLarge,       // beyond the pixel limit, or memory ran out
};

enum class DecodeStep {
    Header,  // size and alpha only; nothing allocated for pixels
    Pixels,  // the whole picture
};

// Pixels of a picture; left uninitialised by Allocate for decoders that
// write every pixel. They start on a cache line: libjpeg-turbo writes the
// rows that start on a 32-byte boundary with streaming stores, which take
// less time than its stores to other rows.
class PixelBuffer {
public:
    bool Allocate(size_t count)
    {
        void* block = nullptr;
        if (count <= SIZE_MAX / sizeof(uint32_t))
            block = ::operator new[](count * sizeof(uint32_t), kAlignment, std::nothrow);
        data_.reset(static_cast<uint32_t*>(block));
        size_ = data_ ? count : 0;
        return data_ != nullptr;
    }
    bool Fill(size_t count, uint32_t value)
    {
        if (!Allocate(count))
            return false;
        std::fill_n(data_.get(), count, value);
        return true;
    }
    uint32_t* data() { return data_.get(); }
    const uint32_t* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    static constexpr std::align_val_t kAlignment{64};
    struct Free {
        void operator()(uint32_t* pixels) const { ::operator delete[](pixels, kAlignment); }
    };
    std::unique_ptr<uint32_t[], Free> data_;
    size_t size_ = 0;
};

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;  // the format carries transparency
    PixelBuffer argb;    // empty after the header step
};

// True when width x height is a size the decoders take.
inline bool SizeAllowed(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width <= uint64_t(kMaxImagePixels) && height <= uint64_t(kMaxImagePixels) &&
           width * height <= uint64_t(kMaxImagePixels);
}

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out);
DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out);
DecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out);
DecodeResult DecodePng(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out);

// A decode after its header step, kept for its pixel step so that the
// header is not read again. It reads the data it was opened on, which must
// outlive it, or the copy it was moved to.
class PendingDecode {
public:
    virtual ~PendingDecode() = default;
    // The same bytes at another address from now on.
    virtual void MoveTo(const uint8_t* copy) = 0;
    // The pixel step, once: the picture the header described.
    virtual DecodeResult Finish(DecodedImage* out) = 0;
};

// The header step of JPEG (as DecodeJpeg's) that keeps the decode in
// *pending when it succeeds.
DecodeResult OpenJpeg(const uint8_t* data, size_t size, DecodedImage* header,
                      std::unique_ptr<PendingDecode>* pending);

}  // namespace platform::com
