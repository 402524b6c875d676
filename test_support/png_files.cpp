/*
 * Makes PNG test files in two ways and decodes them for comparison. WritePng generates samples
 * from a seed and lets libpng encode them into a vector, while Chunk, Ihdr, Deflate and PngFile
 * assemble bytes with no check of their meaning, so malformed files can be built. ReferenceDecode
 * reads a file from memory and brings every colour type to the same 32-bit pixels. libpng reports
 * errors by jumping back to the setjmp in WritePng or ReferenceDecode, which then frees the libpng
 * structs and returns an empty result or false.
 */
#include "png_files.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace test_support {

namespace {

void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct ReadCursor {
    const Bytes* data;
    size_t pos;
};

void ReadFromVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // pos never passes the size, so the subtraction cannot wrap. png_error does not return: it
    // jumps to the setjmp in ReferenceDecode, so a truncated file never reaches the copy.
    if (cursor->data->size() - cursor->pos < length)
        png_error(png, "short read");
    std::memcpy(data, cursor->data->data() + cursor->pos, length);
    cursor->pos += length;
}

uint32_t NextRandom(uint32_t& state)
{
    // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
    // dropped; callers take small remainders such as % 4 from the result.
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

}  // namespace

Bytes WritePng(const PngSpec& spec, uint32_t seed)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int maxSample = (1 << spec.depth) - 1;
    // Depth 4 gives 16 entries, but depth 8 gives 200 instead of 256. Pixel indices are therefore
    // limited by paletteSize below, not by maxSample.
    const int paletteSize = spec.colourType == 3 ? std::min(1 << spec.depth, 200) : 0;
    if (spec.colourType == 3) {
        std::vector<png_color> palette(paletteSize);
        // A different start from the pixel loop's, so the palette does not use up or repeat the
        // pixel sequence. Braced initialisers run left to right, which keeps the colours the same
        // for a given seed.
        uint32_t s = seed ^ 0x5A5A;
        for (auto& c : palette)
            c = {png_byte(NextRandom(s)), png_byte(NextRandom(s)), png_byte(NextRandom(s))};
        png_set_PLTE(png, info, palette.data(), paletteSize);
    }
    // Key colours that the generated samples actually hit.
    png_color_16 key{};
    key.gray = png_uint_16(maxSample / 3);
    key.red = png_uint_16(maxSample / 3);
    key.green = png_uint_16(maxSample / 3);
    key.blue = png_uint_16(maxSample / 3);
    std::vector<png_byte> alphaTable = {0, 128, 255, 7};
    if (spec.trns) {
        // A palette image gets alpha for its first entries only, at most four; at depth 1 the
        // palette has just two. Entries past the table are opaque.
        if (spec.colourType == 3)
            png_set_tRNS(png, info, alphaTable.data(), std::min<int>(4, paletteSize), nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);

    const int channels = spec.colourType == 2 ? 3 : spec.colourType == 4 ? 2 : spec.colourType == 6 ? 4 : 1;
    // Rounds up to whole bytes: 5 pixels of one 2-bit channel are 10 bits, (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(spec.width) * channels * spec.depth + 7) / 8;
    std::vector<Bytes> rows(spec.height, Bytes(rowBytes, 0));
    uint32_t s = seed;
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int limit = spec.colourType == 3 ? paletteSize - 1 : maxSample;
                // Smooth runs, noise, and now and then the key colour.
                int v = (x * 7 + y * 3 + c * 11) % (limit + 1);
                if (NextRandom(s) % 4 == 0)
                    v = int(NextRandom(s) % (limit + 1));
                // The test uses only x and y, so all channels of a pixel take the key value
                // together, as an RGB key needs to match. It comes after the random draws, so the
                // noise sequence is the same with or without trns.
                if (spec.trns && spec.colourType != 3 && (x + y) % 5 == 0)
                    v = maxSample / 3;
                size_t bit = (size_t(x) * channels + c) * spec.depth;
                if (spec.depth == 16) {
                    rows[y][bit / 8] = png_byte(v >> 8);
                    rows[y][bit / 8 + 1] = png_byte(v);
                } else {
                    // Packs samples from the high bits down: at depth 2 the second sample has bit
                    // = 2 and shifts by 8 - 2 - 2 = 4. The OR relies on the rows starting as
                    // zeros.
                    rows[y][bit / 8] |= png_byte(v << (8 - spec.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    // Takes full-size rows even for Adam7; libpng picks out the pixels of each pass itself.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool ReferenceDecode(const Bytes& file, int* width, int* height, std::vector<uint32_t>* argb)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    ReadCursor cursor{&file, 0};
    png_set_read_fn(png, &cursor, ReadFromVector);
    png_read_info(png, info);
    // Together these turn any colour type into R, G, B, A bytes: palettes, low depths and tRNS are
    // expanded, 16 bits cut to 8, grey copied to three channels, and 0xFF added where there is no
    // alpha. They must be set before png_read_update_info, and the rows below count on four bytes
    // per pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *width = int(png_get_image_width(png, info));
    *height = int(png_get_image_height(png, info));
    std::vector<Bytes> rows(*height, Bytes(size_t(*width) * 4));
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // Cleared only once the decode has succeeded, so a failure leaves the caller's pixels
    // untouched.
    argb->clear();
    for (const auto& r : rows)
        for (int x = 0; x < *width; ++x)
            argb->push_back(uint32_t(r[4 * x + 3]) << 24 | uint32_t(r[4 * x]) << 16 | uint32_t(r[4 * x + 1]) << 8 |
                            r[4 * x + 2]);
    return true;
}

Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes out;
    out.reserve(data.size() + 12);
    for (int shift : {24, 16, 8, 0})
        out.push_back(uint8_t(data.size() >> shift));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length. type must have at least four
    // characters.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib answers 0 for a null buffer, which an empty chunk's data may be.
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    for (int shift : {24, 16, 8, 0})
        out.push_back(uint8_t(crc >> shift));
    return out;
}

Bytes Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace)
{
    Bytes d;
    for (uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0})
            d.push_back(uint8_t(v >> shift));
    d.insert(d.end(), {depth, colourType, 0, 0, interlace});
    return Chunk("IHDR", d);
}

// Gives a zlib stream for an IDAT chunk; raw must already hold the filter byte in front of each
// row. The buffer starts at the worst-case size, and compress2 puts the real length into size for
// the final trim.
Bytes Deflate(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// Joins the chunks in the given order and adds none, so the caller supplies IEND too.
Bytes PngFile(const std::vector<Bytes>& chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const auto& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

}  // namespace test_support
