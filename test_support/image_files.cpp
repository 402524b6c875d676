/*
 * Encodes small pictures to JPEG, GIF and BMP in memory, and derives unusual files from them by
 * editing the encoded bytes. JpegHeaders and JpegWithScans start from JpegFile's output and find
 * their places in it by marker, and GifScreenAroundOnePixel patches GifFile's output at fixed
 * offsets. BMP needs no library: its headers, palette and rows are written in file order.
 */
#include "image_files.h"

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

ImageBytes JpegFile(int width, int height, const std::vector<uint32_t>& argb, int quality, JpegCoding coding)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and replaces it as the file grows; the caller frees it with
    // free once done.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    // A 0xAARRGGBB word lies in little-endian memory as B, G, R, A, so the pixels need no
    // conversion.
    info.in_color_space = JCS_EXT_BGRA;
    // Needs the input colour space set, and resets quality, sampling and scans, so the settings
    // below must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour, so that small test pictures keep their colours.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (coding == JpegCoding::Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            reinterpret_cast<const JSAMPLE*>(argb.data() + size_t(info.next_scanline) * width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer's address and size are final only after jpeg_finish_compress.
    ImageBytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

namespace {

// Offsets of each marker FF xx (xx given) in a JPEG: coded data stuffs every
// FF byte, so none of these can be found inside it.
std::vector<size_t> Markers(const ImageBytes& jpeg, uint8_t marker)
{
    std::vector<size_t> found;
    for (size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker)
            found.push_back(at);
    return found;
}

}  // namespace

ImageBytes JpegHeaders(int width, int height, JpegCoding coding)
{
    ImageBytes file = JpegFile(8, 8, std::vector<uint32_t>(64, 0xFF808080), 95, coding);
    // 0xC0 marks a baseline frame header, 0xC2 a progressive one, and 0xDA the start of a scan.
    const std::vector<size_t> frames = Markers(file, coding == JpegCoding::Baseline ? 0xC0 : 0xC2);
    const std::vector<size_t> scans = Markers(file, 0xDA);
    if (frames.empty() || scans.empty())
        throw std::runtime_error("no frame or scan header");
    // Frame header: marker, length, precision, height, width.
    file[frames[0] + 5] = uint8_t(height >> 8);
    // Sizes are stored high byte first: a height of 300 becomes 01 2C.
    file[frames[0] + 6] = uint8_t(height);
    file[frames[0] + 7] = uint8_t(width >> 8);
    file[frames[0] + 8] = uint8_t(width);
    const size_t scan = scans[0];
    // The scan header's length counts its own two bytes but not the marker's two, so a length of
    // 00 0C keeps 14 bytes from the marker on.
    file.resize(scan + 2 + (size_t(file[scan + 2]) << 8 | file[scan + 3]));
    return file;
}

ImageBytes JpegWithScans(int scans)
{
    std::vector<uint32_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | uint32_t(i * 0x010305);
    ImageBytes file = JpegFile(16, 16, pixels, 90, JpegCoding::Progressive);
    const std::vector<size_t> starts = Markers(file, 0xDA);
    // Scans are only added, so asking for fewer than the encoder makes is an error. If it makes 10
    // and 12 are wanted, the last one is appended twice.
    if (starts.empty() || int(starts.size()) > scans || file.size() < 2)
        throw std::runtime_error("no scans to repeat");
    // The last scan runs from its header to the end-of-image marker.
    const ImageBytes last(file.begin() + std::ptrdiff_t(starts.back()), file.end() - 2);
    // Leaves out the two-byte end marker, which is put back once after the repeated scans.
    ImageBytes out(file.begin(), file.end() - 2);
    for (int n = int(starts.size()); n < scans; ++n)
        out.insert(out.end(), last.begin(), last.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

namespace {

// giflib's output callback; returning the full length tells it that everything was written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<ImageBytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

ImageBytes GifFile(int width, int height, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& indexes,
                   int transparentIndex, bool interlace)
{
    ImageBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen failed");
    // A GIF colour table holds a power of two entries, at least 2: five colours take a table of 8.
    int entries = 2;
    while (entries < int(palette.size()))
        entries *= 2;
    ColorMapObject* map = GifMakeMapObject(entries, nullptr);
    for (size_t i = 0; i < palette.size(); ++i)
        map->Colors[i] = {GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8), GifByteType(palette[i])};
    // Must precede the screen descriptor, since that call writes the file's signature along with
    // it.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    // A graphics control extension applies to the image that follows it, so it goes before the
    // image descriptor.
    if (transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = transparentIndex;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    }
    EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
    std::vector<int> order;
    if (interlace) {
        // An interlaced GIF stores its rows in four passes: with 8 rows the order is 0, then 4,
        // then 2 and 6, then 1, 3, 5 and 7.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < height; y += step[pass])
                order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
    }
    for (int y : order)
        EGifPutLine(gif, const_cast<GifPixelType*>(indexes.data() + size_t(y) * width), width);
    // Closing writes the trailer, so out is complete only now. giflib keeps its own copy of the
    // colour map, which leaves this one to be freed here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

namespace {

// Low byte first, as BMP fields are: 0x1234 becomes 34 12.
void Put16(ImageBytes* b, uint32_t v)
{
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}

void Put32(ImageBytes* b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

}  // namespace

ImageBytes BmpFile(int width, int height, int bits, const std::vector<uint32_t>& argb)
{
    std::vector<uint32_t> palette;
    // The palette lists the distinct colours in order of first appearance, without alpha. At most
    // 256 fit, as each pixel's index is one byte.
    if (bits == 8) {
        for (uint32_t p : argb)
            if (std::find(palette.begin(), palette.end(), p & 0xFFFFFF) == palette.end())
                palette.push_back(p & 0xFFFFFF);
        if (palette.size() > 256)
            throw std::runtime_error("more than 256 colours");
    }
    const uint32_t infoSize = bits == 32 ? 108 : 40;
    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31)
    // / 32 * 4 gives 12 bytes for 9 of data.
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
    // The pixels begin after the 14-byte file header, the info header and four bytes for each
    // palette entry.
    const uint32_t offset = 14 + infoSize + uint32_t(palette.size()) * 4;
    ImageBytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(&b, offset + stride * height);
    Put32(&b, 0);
    Put32(&b, offset);
    Put32(&b, infoSize);
    Put32(&b, uint32_t(width));
    // A positive height declares the rows bottom-up, which the row loop below must match.
    Put32(&b, uint32_t(height));
    Put16(&b, 1);
    Put16(&b, uint32_t(bits));
    // 3 says that colour masks describe the pixels, 0 that they are plain uncompressed ones.
    Put32(&b, bits == 32 ? 3 : 0);
    Put32(&b, stride * height);
    Put32(&b, 2835);
    Put32(&b, 2835);
    Put32(&b, uint32_t(palette.size()));
    Put32(&b, 0);
    if (bits == 32) {
        // Red, green, blue and alpha, in the order the version 4 header has them. They end at byte
        // 70, and the resize fills the rest of the header up to byte 122 with zeros.
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            Put32(&b, mask);
        b.resize(14 + infoSize, 0);
    }
    for (uint32_t p : palette)
        Put32(&b, p);
    for (int r = height - 1; r >= 0; --r) {
        size_t start = b.size();
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[size_t(r) * width + x];
            if (bits == 8) {
                b.push_back(uint8_t(std::find(palette.begin(), palette.end(), p & 0xFFFFFF) - palette.begin()));
            } else if (bits == 24) {
                b.insert(b.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
            } else {
                Put32(&b, p);
            }
        }
        // Adds the zero bytes that bring the row to its stride.
        b.resize(start + stride, 0);
    }
    return b;
}

ImageBytes GifScreenAroundOnePixel(int screenWidth, int screenHeight, bool withData)
{
    ImageBytes file = GifFile(1, 1, {0x000000, 0xFFFFFF}, {1}, -1);
    // The logical screen descriptor's width and height, little-endian.
    file[6] = uint8_t(screenWidth);
    file[7] = uint8_t(screenWidth >> 8);
    file[8] = uint8_t(screenHeight);
    file[9] = uint8_t(screenHeight >> 8);
    if (!withData) {
        // After the screen descriptor and its global colour table comes the
        // image descriptor (ten bytes); the file ends there.
        const size_t table = (file[10] & 0x80) ? size_t(3) << ((file[10] & 7) + 1) : 0;
        // 13 is the signature's 6 bytes plus the screen descriptor's 7. The two-colour table has
        // size bits 0, so it takes 3 << 1 = 6 bytes and the file ends at 29.
        file.resize(13 + table + 10);
    }
    return file;
}

}  // namespace test_support
