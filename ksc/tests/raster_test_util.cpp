/*
 * Gives raster tests a surface over a vector of pixels and tells what was drawn by comparing each
 * pixel with the initial fill value, so drawing in that same value goes unnoticed.
 */
#include "raster_test_util.h"

namespace ksc_test {

Canvas::Canvas(int width, int height, uint16_t fill) : pixels_(size_t(width) * height, fill), fill_(fill)
{
    // The surface points into pixels_, so the vector must keep its size while the surface is in
    // use.
    surface_ = {pixels_.data(), width, height, RASTER_ALPHA_OPAQUE, 1, nullptr};
}

std::vector<std::string> Canvas::Grid() const
{
    std::vector<std::string> rows;
    for (int y = 0; y < surface_.height; ++y) {
        std::string row;
        for (int x = 0; x < surface_.width; ++x)
            row += pixels_[size_t(y) * surface_.width + x] != fill_ ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

int Canvas::Drawn() const
{
    int n = 0;
    for (uint16_t p : pixels_)
        n += p != fill_;
    return n;
}

bool Canvas::OnlyInside(int x, int y, int w, int h) const
{
    for (int r = 0; r < surface_.height; ++r)
        for (int c = 0; c < surface_.width; ++c)
            if (pixels_[size_t(r) * surface_.width + c] != fill_ && (c < x || c >= x + w || r < y || r >= y + h))
                return false;
    return true;
}

}  // namespace ksc_test
