// The porting layer's PNG decoder: checks the data, inflates the image data
// through zlib, undoes the filters and Adam7 interlacing, converts every pixel
// to ARGB and writes the result into an image record's RGB565 pixels and
// alpha plane.
#pragma once

#include "raster.h"

#include <cstdint>

// Results of dev_codec_decode and PNG_decode.
enum DevCodecResult : int {
    DEV_CODEC_OK = 0,
    DEV_CODEC_NOT_PNG = 1,
    DEV_CODEC_INVALID = 2,
    DEV_CODEC_NO_RESOURCE = 3,
};

// Largest image the decoder takes, in pixels (width x height); larger images
// are out of resources before anything is allocated.
constexpr int64_t kPngMaxPixels = int64_t(4096) * 4096;

// The image record must already have the width and height of the IHDR, and
// pixels and an alpha plane of that size. After a failed decode its pixels are
// undefined (rows of a plain image are stored as they complete); the creator
// discards such an image.
int dev_codec_decode(const uint8_t* data, int32_t length, RasterSurface* image);
int PNG_decode(const uint8_t* data, int32_t length, RasterSurface* image);
// False when the image data the file holds cannot inflate to the pixels its
// IHDR claims (a file whose data is missing), or there is no valid IHDR: the
// image record is then not made for it. An image small enough to need no
// more than the data of a single byte is always made, also without data.
bool PngImageDataCanFill(const uint8_t* data, int32_t length);
int PNG_check(const uint8_t* data, int32_t length, int32_t* width, int32_t* height);
void PNG_getSize(const uint8_t* data, int32_t length, int32_t* width, int32_t* height);
