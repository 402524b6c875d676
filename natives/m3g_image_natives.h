// Natives of javax/microedition/m3g/Image2D (pixels, palettes, mutable
// images, ARGB data of lcdui images and PNG data) and of Loader.
#pragma once

#include "mx_native_table.h"

#include <m3g/m3g_engine.h>

#include <cstddef>
#include <cstdint>

enum M3gArgbResult : int32_t {
    M3G_ARGB_WRITTEN = 1,
    // The engine gave no planes of a known format.
    M3G_ARGB_NOT_WRITTEN = 0,
    // The rectangle is not inside the image or the words do not cover it.
    M3G_ARGB_OUTSIDE = -1,
};

// The ARGB words (count of them, width successive words per row) into the
// image's planes at the rectangle, converted for its format. Nothing is
// written unless the answer is M3G_ARGB_WRITTEN.
M3gArgbResult SWV_Image2D_convertArgb(M3gHandle image, const int32_t* argb, int32_t count, int32_t x, int32_t y,
                                      int32_t width, int32_t height, bool luminance);

const MxNativeEntry* M3gImageNatives_table(size_t* count);
