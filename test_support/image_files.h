// Encoded images made at test time for the imaging tests: JPEG through
// libjpeg-turbo, GIF through giflib, BMP written here field by field.
// Pixels are given as 0xAARRGGBB words, row by row.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

using ImageBytes = std::vector<uint8_t>;

enum class JpegCoding { Baseline, Progressive };

// JPEG of the pixels' colours (alpha ignored).
ImageBytes JpegFile(int width, int height, const std::vector<uint32_t>& argb, int quality = 95,
                    JpegCoding coding = JpegCoding::Baseline);

// What a JPEG cut after its headers holds: the tables, a frame header that
// claims width x height, and the first scan's header, without coded data.
ImageBytes JpegHeaders(int width, int height, JpegCoding coding);

// A small progressive JPEG whose last scan is repeated until the file has
// the given number of scans (libjpeg warns of each repeat and goes on).
ImageBytes JpegWithScans(int scans);

// A GIF89a with a global palette of the given colours (0x00RRGGBB) and one
// image of palette indexes; transparentIndex -1 for none.
ImageBytes GifFile(int width, int height, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& indexes,
                   int transparentIndex, bool interlace = false);

// A GIF whose logical screen is screenWidth x screenHeight around a 1 x 1
// image at its top-left corner; with withData false the file ends after the
// image's descriptor.
ImageBytes GifScreenAroundOnePixel(int screenWidth, int screenHeight, bool withData);

// A bottom-up BMP: bits 24 (plain), 8 (the pixels' colours as a palette of
// at most 256 entries) or 32 (a version 4 header with an alpha mask).
ImageBytes BmpFile(int width, int height, int bits, const std::vector<uint32_t>& argb);

}  // namespace test_support
