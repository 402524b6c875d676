// PNG files made at test time: written with libpng from generated pixels, or
// put together chunk by chunk for malformed cases; and libpng's own decode of
// a file as the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct PngSpec {
    int width, height, colourType, depth;
    bool interlace = false;
    bool trns = false;  // a key colour (types 0, 2) or an alpha table (type 3)
};

// A file with pseudo-random, partly smooth samples, so that every filter type
// gets chosen, written by libpng.
Bytes WritePng(const PngSpec& spec, uint32_t seed);

// libpng's decode as 0xAARRGGBB words (8 bits per channel, tRNS as alpha).
bool ReferenceDecode(const Bytes& png, int* width, int* height, std::vector<uint32_t>* argb);

// Chunk-level building: a chunk with its length and CRC, an IHDR, and a whole
// file from the signature and chunks.
Bytes Chunk(const char* type, const Bytes& data);
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0);
Bytes Deflate(const Bytes& raw);
Bytes PngFile(const std::vector<Bytes>& chunks);

}  // namespace test_support
