// The imaging factory's decoders: each checks every length and size against
// the data and the pixel limit before it allocates, and produces 32-bit ARGB
// words (0xAARRGGBB, alpha 0xFF where the format has none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform::com {

// The largest picture decoded: 4096 x 4096 pixels in all.
constexpr int64_t kMaxImagePixels = int64_t(4096) * 4096;

enum class DecodeResult {
    Ok,
    NotThisFormat,  // the signature is another format's
    Invalid,        // the data is damaged or a variant that is not decoded
    TooLarge,       // beyond the pixel limit, or memory ran out
};

// Pixels of a picture; left uninitialised by Allocate for decoders that
// write every pixel.
class PixelBuffer {
public:
    bool Allocate(size_t count)
    {
        data_.reset(new (std::nothrow) uint32_t[count]);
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
    std::unique_ptr<uint32_t[]> data_;
    size_t size_ = 0;
};

struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;  // the format carries transparency
    PixelBuffer argb;
};

// True when width x height is a size the decoders take.
inline bool SizeAllowed(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width * height <= uint64_t(kMaxImagePixels);
}

DecodeResult DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out);
DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodedImage* out);
DecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out);
DecodeResult DecodePng(const uint8_t* data, size_t size, DecodedImage* out);

}  // namespace platform::com
