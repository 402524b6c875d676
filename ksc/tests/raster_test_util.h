// Small surfaces for raster tests, read back as text grids: '.' for a pixel
// still 0, '#' for any other value.
#pragma once

#include "raster.h"

#include <string>
#include <vector>

namespace ksc_test {

class Canvas {
public:
    Canvas(int width, int height, uint16_t fill = 0);

    RasterSurface* Surface() { return &surface_; }
    uint16_t& At(int x, int y) { return pixels_[size_t(y) * surface_.width + x]; }
    std::vector<std::string> Grid() const;
    // Pixels that differ from the fill value, as a count.
    int Drawn() const;
    // True when no pixel outside [x, x + w) x [y, y + h) was changed.
    bool OnlyInside(int x, int y, int w, int h) const;

private:
    std::vector<uint16_t> pixels_;
    RasterSurface surface_{};
    uint16_t fill_;
};

}  // namespace ksc_test
