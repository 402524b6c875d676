/*
 * Turns a PNG held in memory into a new engine image. SWV_DecodePNG checks the signature, sets up
 * libpng and does all the cleanup, while DecodeTrapped works under setjmp with the layout from
 * ChooseLayout, the colour table from BuildPalette and the key alpha from ApplyKey. Each buffer is
 * recorded in the one PngDecode as soon as it is allocated, so a libpng error that jumps out
 * midway still leaves the caller able to free it. Memory for libpng and for the pixels comes from
 * SWV_Malloc.
 */
#include "m3g_png.h"

#include "png_decoder.h"

#include <m3g/m3g_port.h>

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace {

// Samples of a bit depth below 8 scaled to 0-255 (255 / (2^depth - 1)).
constexpr uint8_t kDepthScale[9] = {0, 255, 85, 36, 17, 8, 4, 2, 1};

// Everything one decode holds. libpng reaches it through its io pointer, so
// what is stored here before a libpng call is still here after its error
// jumps back.
struct PngDecode {
    // Next unread byte. Only PngRead moves it, and never past end.
    const uint8_t* position;
    const uint8_t* end;
    png_structp png;
    png_infop info;
    // The three buffers start as null, and SWV_DecodePNG frees them whether or not decoding got
    // far enough to allocate them.
    uint8_t* pixels;
    uint8_t* palette;
    png_bytep* rows;
};

png_voidp PngAlloc(png_structp, png_alloc_size_t size)
{
    // SWV_Malloc takes a signed 32-bit size, so a larger request would turn negative or be cut
    // short. libpng takes null as being out of memory.
    return size <= 0x7FFFFFFF ? SWV_Malloc(static_cast<int32_t>(size)) : nullptr;
}

void PngFree(png_structp, png_voidp pointer)
{
    SWV_Free(pointer);
}

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    // png_error does not return but jumps to the setjmp in DecodeTrapped, so truncated data never
    // reaches the copy.
    if (length > static_cast<png_size_t>(decode->end - decode->position))
        png_error(png, "Read Error");
    std::memcpy(data, decode->position, length);
    decode->position += length;
}

// The pixel layout a colour type decodes to; false for an unknown type.
struct Layout {
    int32_t format;
    int32_t bytesPerPixel;
    bool keyed;  // a tRNS key colour becomes alpha
    // Scaled to 0-255 like the pixels; grey uses key[0] alone.
    uint8_t key[3];
};

// Describes the finished pixels, not what libpng delivers: a keyed layout has one byte more per
// pixel than there are samples, and ApplyKey fills it after decoding.
bool ChooseLayout(png_structp png, png_infop info, int colourType, int depth, Layout* layout)
{
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p keyColour = nullptr;
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (trns)
        png_get_tRNS(png, info, &alphas, &alphaCount, &keyColour);
    // Only the grey and RGB cases use the key. At 16 bits it is ignored, because the samples are
    // later cut to 8 bits and distinct values could then look equal to it.
    const bool keyed = trns && keyColour && depth != 16;
    const uint8_t scale = depth <= 8 ? kDepthScale[depth] : 1;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        *layout = keyed ? Layout{M3G_LUMINANCE_ALPHA, 2, true, {}} : Layout{M3G_LUMINANCE, 1, false, {}};
        // The key needs the same scaling as the pixels or it would not match: a 2-bit grey key of
        // 2 becomes 2 * 85 = 170, just as a sample of 2 does in DecodeTrapped.
        if (keyed)
            layout->key[0] = static_cast<uint8_t>((keyColour->gray * scale) & 255);
        return true;
    case PNG_COLOR_TYPE_RGB:
        *layout = keyed ? Layout{M3G_RGBA, 4, true, {}} : Layout{M3G_RGB, 3, false, {}};
        if (keyed) {
            layout->key[0] = static_cast<uint8_t>((keyColour->red * scale) & 255);
            layout->key[1] = static_cast<uint8_t>((keyColour->green * scale) & 255);
            layout->key[2] = static_cast<uint8_t>((keyColour->blue * scale) & 255);
        }
        return true;
    case PNG_COLOR_TYPE_PALETTE:
        *layout = Layout{trns && alphaCount > 0 ? M3G_RGBA : M3G_RGB, 1, false, {}};
        return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA: *layout = Layout{M3G_LUMINANCE_ALPHA, 2, false, {}}; return true;
    case PNG_COLOR_TYPE_RGB_ALPHA: *layout = Layout{M3G_RGBA, 4, false, {}}; return true;
    default: return false;
    }
}

// The palette as entries of 3 (RGB) or 4 (RGBA) bytes; its byte count, or
// -1 when memory is short.
int32_t BuildPalette(PngDecode* decode, int32_t format)
{
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(decode->png, decode->info, &colours, &count) || count < 1)
        return 0;
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_valid(decode->png, decode->info, PNG_INFO_tRNS))
        png_get_tRNS(decode->png, decode->info, &alphas, &alphaCount, &key);
    const int32_t entryBytes = format == M3G_RGBA ? 4 : 3;
    decode->palette = static_cast<uint8_t*>(SWV_Malloc(count * entryBytes));
    if (!decode->palette)
        return -1;
    for (int i = 0; i < count; ++i) {
        uint8_t* entry = decode->palette + i * entryBytes;
        entry[0] = colours[i].red;
        entry[1] = colours[i].green;
        entry[2] = colours[i].blue;
        // The alpha list may be shorter than the palette, and the remaining entries are opaque:
        // with 3 alphas for 16 colours, entries 3 to 15 get 255.
        if (entryBytes == 4)
            entry[3] = alphas && i < alphaCount ? alphas[i] : 255;
    }
    return count * entryBytes;
}

// Widens each row in place, from its end, adding alpha 0 where the samples
// equal the key and 255 elsewhere.
void ApplyKey(uint8_t* pixels, int32_t width, int32_t height, const Layout& layout)
{
    const int32_t samples = layout.bytesPerPixel - 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * width * layout.bytesPerPixel;
        // Goes right to left because wide pixels land on narrow ones further right, which have
        // been moved by then. For RGB, pixel 5 moves from offset 15 to 20; left to right, the
        // alpha of pixel 0 at offset 3 would destroy the red of pixel 1.
        for (int32_t x = width - 1; x >= 0; --x) {
            uint8_t in[3];
            std::memcpy(in, row + x * samples, static_cast<size_t>(samples));
            bool match = true;
            for (int32_t s = 0; s < samples; ++s)
                match = match && in[s] == layout.key[s];
            std::memcpy(row + x * layout.bytesPerPixel, in, static_cast<size_t>(samples));
            row[x * layout.bytesPerPixel + samples] = match ? 0 : 255;
        }
    }
}

// Runs under libpng's error trap; the decode's resources are freed by the
// caller on every path.
int32_t DecodeTrapped(PngDecode* decode, M3gHandle* image)
{
    // An error in any libpng call below comes back here with a nonzero value.
    if (setjmp(png_jmpbuf(decode->png)))
        return M3G_PNG_BAD_DATA;
    png_set_read_fn(decode->png, decode, PngRead);
    png_read_info(decode->png, decode->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(decode->png, decode->info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    // The size comes from the file: refuse what the VM could never hold
    // before anything is allocated for it.
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        int64_t(width) * int64_t(height) > kPngMaxPixels)
        return M3G_PNG_BAD_DATA;
    Layout layout{};
    if (!ChooseLayout(decode->png, decode->info, colourType, depth, &layout))
        return M3G_PNG_BAD_DATA;
    // Sample conversions have to be requested before png_read_update_info. After them each sample
    // takes one byte, whatever the depth in the file.
    if (depth == 16)
        png_set_strip_16(decode->png);
    if (depth < 8)
        png_set_packing(decode->png);
    png_set_interlace_handling(decode->png);
    png_read_update_info(decode->png, decode->info);
    // This is the stride of the finished layout. In a keyed image libpng fills only the front of
    // each row, width * 3 of width * 4 bytes for RGB, and ApplyKey widens into the rest.
    const int64_t rowBytes = int64_t(width) * layout.bytesPerPixel;
    const int64_t byteCount = rowBytes * height;
    if (byteCount > 0x7FFFFFFF)
        return M3G_PNG_BAD_DATA;
    int32_t paletteBytes = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        paletteBytes = BuildPalette(decode, layout.format);
        if (paletteBytes <= 0)
            return M3G_PNG_BAD_DATA;
    }
    decode->pixels = static_cast<uint8_t*>(SWV_Malloc(static_cast<int32_t>(byteCount)));
    decode->rows = static_cast<png_bytep*>(SWV_Malloc(static_cast<int32_t>(height * sizeof(png_bytep))));
    if (!decode->pixels || !decode->rows)
        return M3G_PNG_BAD_DATA;
    for (png_uint_32 y = 0; y < height; ++y)
        decode->rows[y] = decode->pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    png_read_image(decode->png, decode->rows);
    // Reads on to the end chunk, so a file cut off after its pixels is refused too.
    png_read_end(decode->png, nullptr);

    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    int32_t made = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        made = m3gImage2D_createPalette(layout.format, w, h, decode->pixels, static_cast<int32_t>(byteCount),
                                        decode->palette, paletteBytes, image);
    } else {
        // Unpacking spreads the samples without scaling them, so a 4-bit grey of 10 becomes 10 *
        // 17 = 170 here. This has to precede ApplyKey, whose key is already scaled. Palette
        // indices stay unscaled, or they would name other entries.
        if (depth < 8) {
            // Only the first byte of each keyed pixel holds a sample yet.
            const int32_t samples = layout.keyed ? layout.bytesPerPixel - 1 : layout.bytesPerPixel;
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = decode->rows[y];
                for (int32_t i = 0; i < w * samples; ++i)
                    row[i] = static_cast<uint8_t>(row[i] * kDepthScale[depth]);
            }
        }
        if (layout.keyed)
            ApplyKey(decode->pixels, w, h, layout);
        made = m3gImage2D_create(layout.format, w, h, decode->pixels, static_cast<int32_t>(byteCount), image);
    }
    return made ? M3G_PNG_OK : M3G_PNG_ENGINE_FAILED;
}

}  // namespace

int32_t SWV_DecodePNG(const uint8_t* data, int32_t length, M3gHandle* image)
{
    *image = 0;
    // The length test comes first because the signature check reads eight bytes. Decoding still
    // starts at data, as libpng reads the signature itself.
    if (!data || length < 8 || png_sig_cmp(data, 0, 8) != 0)
        return M3G_PNG_BAD_DATA;
    PngDecode decode{data, data + length, nullptr, nullptr, nullptr, nullptr, nullptr};
    decode.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, PngAlloc,
                                          PngFree);
    if (!decode.png)
        return M3G_PNG_BAD_DATA;
    decode.info = png_create_info_struct(decode.png);
    int32_t result = decode.info ? DecodeTrapped(&decode, image) : M3G_PNG_BAD_DATA;
    // Success, refusal and a libpng error all pass through here.
    SWV_Free(decode.pixels);
    SWV_Free(decode.palette);
    SWV_Free(decode.rows);
    png_destroy_read_struct(&decode.png, decode.info ? &decode.info : nullptr, nullptr);
    return result;
}
