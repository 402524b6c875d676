/*
 * Computes small pictures pixel by pixel and encodes them in memory as PNG, JPEG and GIF, so no
 * picture files are needed as input. Each encoder's output ends up in a std::string that holds the
 * bytes of a whole file. The PNG and GIF paths give an empty string when encoding fails. The three
 * GIFs share one encoder, Gif16, and differ in two colours and a function that maps a pixel to a
 * colour index.
 */
#include "demo_images.h"

#include <cstdio>
#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tools::device {

std::string DemoPng()
{
    constexpr int kSize = 32;
    std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The centre lies between pixels 15 and 16, which makes the disc symmetric in the 32
            // by 32 square.
            const double d = std::hypot(x - 15.5, y - 15.5);
            uint8_t* p = &rgba[size_t(y * kSize + x) * 4];
            p[0] = 0xFF;
            p[1] = uint8_t(0x80 + y * 3);
            p[2] = 0x20;
            // On row 15, x 3 is about 12.5 away and opaque, x 2 about 13.5 and half transparent, x
            // 0 about 15.5 and fully transparent.
            p[3] = d < 13 ? 0xFF : d < 15 ? 0x80 : 0;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed; the second call does the writing.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::string DemoJpeg()
{
    constexpr int kWidth = 48, kHeight = 32;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard handler ends the process on a fatal error, so the calls below return no status
    // to check.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, libjpeg allocates the memory itself and leaves it to
    // the caller to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and must precede the quality, which it would reset.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kWidth * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            // The largest values are 47 * 5 = 235 and 31 * 7 = 217, and the blue falls to 98, so
            // no channel wraps.
            row[size_t(x) * 3] = uint8_t(x * 5);
            row[size_t(x) * 3 + 1] = uint8_t(y * 7);
            row[size_t(x) * 3 + 2] = uint8_t(0xC0 - x * 2);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress has flushed its output.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the string given to EGifOpen. Returning the full length tells giflib that the
    // write succeeded.
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

// A 16 x 16 GIF of four colours: 0 white, 1 the outline, 2 and 3 fills;
// shape(x, y) gives the colour index of each pixel.
template <typename Shape>
std::string Gif16(uint32_t fill, uint32_t accent, Shape shape)
{
    constexpr int kSide = 16;
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
    if (!gif)
        return {};
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    const uint32_t colours[4] = {0xFFFFFF, 0x303030, fill, accent};
    for (int i = 0; i < 4; ++i)
        map->Colors[i] = {GifByteType(colours[i] >> 16), GifByteType(colours[i] >> 8), GifByteType(colours[i])};
    // The image has no colour map of its own and uses the screen's map of four colours.
    bool ok = EGifPutScreenDesc(gif, kSide, kSide, 2, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(kSide);
    for (int y = 0; ok && y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x)
            line[size_t(x)] = GifPixelType(shape(x, y));
        ok = EGifPutLine(gif, line.data(), kSide) == GIF_OK;
    }
    // Closing writes the GIF trailer into out, so the string is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return ok ? out : std::string();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ManagerListPictures()
{
    // A box with a lid (the suite), a window with a title band (a MIDlet)
    // and a cup with a handle (the focused coffee cup).
    const auto suite = [](int x, int y) {
        if (x < 1 || x > 14 || y < 3 || y > 14)
            return 0;
        // Edges are tested before fills. At x 5, row 4 is lid (3), row 6 the seam (1) and row 10
        // the box (2).
        if (x == 1 || x == 14 || y == 3 || y == 14 || y == 6)
            return 1;
        return y < 6 ? 3 : 2;
    };
    const auto midlet = [](int x, int y) {
        if (x < 2 || x > 13 || y < 1 || y > 14)
            return 0;
        if (x == 2 || x == 13 || y == 1 || y == 14)
            return 1;
        return y < 4 ? 3 : 2;
    };
    const auto cup = [](int x, int y) {
        // The body has no line along its top row, so the cup looks open: x 5, y 5 is already fill.
        if (y >= 5 && y <= 13 && x >= 2 && x <= 10)
            return x == 2 || x == 10 || y == 13 ? 1 : 2;
        // The inside of the handle stays 0, which leaves a white hole at x 11 and 12, y 8 and 9.
        if (y >= 7 && y <= 10 && x >= 11 && x <= 13)
            return x == 13 || y == 7 || y == 10 ? 1 : 0;
        if (y >= 1 && y <= 3 && (x == 4 || x == 7))
            return 3;
        return 0;
    };
    return {{"MIDletSuite.gif", Gif16(0xE0B060, 0x906020, suite)},
            {"MIDlet.gif", Gif16(0xC0D8F0, 0x2050A0, midlet)},
            {"CoffeeCupFocused.gif", Gif16(0xA06030, 0xB0B0B0, cup)}};
}

}  // namespace tools::device
