// PNG data into an engine image, decoded with libpng in the VM's native
// memory: grey, RGB, palette, grey with alpha and RGBA at every bit depth,
// with a tRNS key colour or palette alpha as alpha.
#pragma once

#include <m3g/m3g_engine.h>

#include <cstdint>

enum M3gPngResult : int32_t {
    M3G_PNG_OK = 1,
    // Bad or truncated data, a size past the limit, a libpng failure: the
    // engine was not asked.
    M3G_PNG_BAD_DATA = 0,
    // The engine refused the image (its error code tells why).
    M3G_PNG_ENGINE_FAILED = -1,
};

// Decodes length bytes at data into a new image (*image, one reference).
int32_t SWV_DecodePNG(const uint8_t* data, int32_t length, M3gHandle* image);
