// Windows bitmaps, read here: the file header, an info header of 40 bytes or
// a later version, 1, 4 and 8 bits through a palette, 16 and 32 bits plain
// or with bit-field masks, 24 bits; rows bottom-up, or top-down for a
// negative height, each padded to four bytes. Compressed bitmaps (RLE) are
// not read. Alpha comes only from a version 4 or 5 header's alpha mask.
#include "com/image_decode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::com {

namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// A channel mask turned into a shift and a scale to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        max = m;
    }
    uint32_t Of(uint32_t v) const { return max ? uint32_t(uint64_t((v & mask) >> shift) * 255u / max) : 0; }
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

}  // namespace

DecodeResult DecodeBmp(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return DecodeResult::NotThisFormat;
    if (size < 14 + 40)
        return DecodeResult::Invalid;
    const uint32_t pixelOffset = Le32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t infoSize = Le32(info);
    if (infoSize < 40 || infoSize > size - 14)
        return DecodeResult::Invalid;
    const int32_t width = int32_t(Le32(info + 4));
    const int32_t rawHeight = int32_t(Le32(info + 8));
    const uint16_t bits = Le16(info + 14);
    const uint32_t compression = Le32(info + 16);
    uint32_t colours = Le32(info + 32);
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return DecodeResult::Invalid;
    const bool topDown = rawHeight < 0;
    const uint32_t height = uint32_t(topDown ? -rawHeight : rawHeight);
    if (!SizeAllowed(uint32_t(width), height))
        return DecodeResult::TooLarge;

    // Masks: after a 40-byte header for BI_BITFIELDS, inside a later header.
    uint32_t masks[4] = {0, 0, 0, 0};
    bool alpha = false;
    if (compression == kBiBitfields) {
        if (bits != 16 && bits != 32)
            return DecodeResult::Invalid;
        if (infoSize > 40 && infoSize < 52)
            return DecodeResult::Invalid;
        if (infoSize == 40 && size - (14 + 40) < 12)
            return DecodeResult::Invalid;
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(info + 40 + 4 * i);
        if (infoSize >= 56) {
            masks[3] = Le32(info + 52);
            alpha = masks[3] != 0;
        }
    } else if (compression == kBiRgb) {
        if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bits == 32) {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        } else if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
            return DecodeResult::Invalid;
        }
    } else {
        return DecodeResult::Invalid;
    }

    // The palette follows the info header (and the masks of a 40-byte one).
    // Indexes beyond the palette read as opaque black.
    uint32_t palette[256];
    std::fill_n(palette, 256, 0xFF000000u);
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colours == 0 || colours > most)
            colours = most;
        const size_t at = 14 + size_t(infoSize);
        if (size - at < size_t(colours) * 4)
            return DecodeResult::Invalid;
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* q = data + at + 4 * i;
            palette[i] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    }

    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (pixelOffset > size || stride * height > size - pixelOffset)
        return DecodeResult::Invalid;
    out->width = uint32_t(width);
    out->height = height;
    out->alpha = alpha;
    if (step == DecodeStep::Header)
        return DecodeResult::Ok;
    if (!out->argb.Allocate(size_t(width) * height))
        return DecodeResult::TooLarge;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alphaChannel(masks[3]);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = data + pixelOffset + size_t(stride) * r;
        uint32_t* dst = out->argb.data() + size_t(topDown ? r : height - 1 - r) * uint32_t(width);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t argb;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                const int shift = 8 - bits * (x % perByte + 1);
                argb = palette[(row[x / perByte] >> shift) & ((1u << bits) - 1)];
            } else if (bits == 24) {
                const uint8_t* p = row + 3 * x;
                argb = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                uint32_t v = bits == 16 ? Le16(row + 2 * x) : Le32(row + 4 * x);
                uint32_t a = alpha ? alphaChannel.Of(v) : 255u;
                argb = a << 24 | red.Of(v) << 16 | green.Of(v) << 8 | blue.Of(v);
            }
            dst[x] = argb;
        }
    }
    return DecodeResult::Ok;
}

}  // namespace platform::com
