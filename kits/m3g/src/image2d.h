// The image object, which the render target reads too.
#pragma once

#include "engine_internal.h"

namespace m3g {

// Larger sides are refused: the planes of a bigger image would not fit the
// runtime's native memory anyway.
constexpr int32_t kMaxImageSide = 4096;

struct Image2D : Object {
    ~Image2D();
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t isMutable = 0;
    int32_t flag = 0;
    uint16_t* colour = nullptr;
    uint8_t* alpha = nullptr;
};

int32_t BytesPerPixel(int32_t format);
// A new image of the format and size with its planes, or null with the
// error stored (-1301 for a bad format or size).
Image2D* NewImage(int32_t format, int32_t width, int32_t height, bool isMutable);
// One pixel of the format's components into the planes at index.
void StorePixel(Image2D* image, size_t index, const uint8_t* components);
inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

}  // namespace m3g
