// Natives of the small utility classes: the rectangle arithmetic of
// com/moltra/util/Rectangle and the int ring buffer com/moltra/util/
// IntRingBuffer.
#pragma once

#include <cstdint>

// Registers them with the kit.
void mxUtilNatives_registerNatives();

// The rectangle arithmetic, shared with the clip algebra of Graphics. A zero
// width or height makes a rectangle a line or point that still meets a
// rectangle it lies in.
bool Rectangle_intersects(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x2, int32_t y2, int32_t w2,
                          int32_t h2);
// (x, y, w, h) becomes its intersection with the second rectangle; a right or
// bottom edge that overflows counts as the largest int, a width or height
// below 1 becomes 0.
void Rectangle_intersection(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2);
// (x, y, w, h) becomes the smallest rectangle holding both; a second
// rectangle of negative size changes nothing, a first one of negative size
// is replaced by the second.
void Rectangle_union(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t x2, int32_t y2, int32_t w2,
                     int32_t h2);
