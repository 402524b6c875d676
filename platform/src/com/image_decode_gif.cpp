// GIF through giflib, record by record, so that every size is checked before
// anything is allocated: the first image of the file is painted onto the
// logical screen. With a transparent colour in the image's graphic control
// extension the picture carries alpha, and the screen outside the image is
// transparent too; without one the screen is the background colour.
#include "com/image_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace platform::com {

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int ReadFromSource(GifFileType* gif, GifByteType* buffer, int wanted)
{
    auto* s = static_cast<Source*>(gif->UserData);
    size_t n = std::min(size_t(wanted < 0 ? 0 : wanted), s->size - s->position);
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    return int(n);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser()
    {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

uint32_t ColourOf(const ColorMapObject* map, int index)
{
    if (!map || index < 0 || index >= map->ColorCount)
        return 0xFF000000u;
    const GifColorType& c = map->Colors[index];
    return 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

// Rows of an interlaced image arrive in four passes.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

DecodeResult DecodeFirstImage(GifFileType* gif, DecodedImage* out)
{
    if (!SizeAllowed(uint32_t(std::max(0, gif->SWidth)), uint32_t(std::max(0, gif->SHeight))))
        return gif->SWidth > 0 && gif->SHeight > 0 ? DecodeResult::TooLarge : DecodeResult::Invalid;
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return DecodeResult::Invalid;
        if (record == TERMINATE_RECORD_TYPE)
            return DecodeResult::Invalid;  // no image at all
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return DecodeResult::Invalid;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return DecodeResult::Invalid;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) != GIF_OK)
            return DecodeResult::Invalid;
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || !SizeAllowed(uint32_t(d.Width), uint32_t(d.Height)))
            return DecodeResult::Invalid;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map)
            return DecodeResult::Invalid;
        out->width = uint32_t(gif->SWidth);
        out->height = uint32_t(gif->SHeight);
        out->alpha = transparent >= 0;
        std::vector<GifPixelType> line;
        const uint32_t fill = out->alpha ? 0u : ColourOf(gif->SColorMap, gif->SBackGroundColor);
        if (!out->argb.Fill(size_t(out->width) * out->height, fill))
            return DecodeResult::TooLarge;
        try {
            line.resize(size_t(d.Width));
        } catch (const std::bad_alloc&) {
            return DecodeResult::TooLarge;
        }
        for (int y : RowOrder(d.Height, d.Interlace)) {
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK)
                return DecodeResult::Invalid;
            int64_t sy = int64_t(d.Top) + y;
            if (sy < 0 || sy >= gif->SHeight)
                continue;
            uint32_t* row = out->argb.data() + size_t(sy) * out->width;
            for (int x = 0; x < d.Width; ++x) {
                int64_t sx = int64_t(d.Left) + x;
                if (sx < 0 || sx >= gif->SWidth)
                    continue;
                row[sx] = line[size_t(x)] == transparent ? 0u : ColourOf(map, line[size_t(x)]);
            }
        }
        return DecodeResult::Ok;
    }
}

}  // namespace

DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodedImage* out)
{
    if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return DecodeResult::NotThisFormat;
    Source source{data, size, 0};
    int error = 0;
    GifCloser file{DGifOpen(&source, ReadFromSource, &error)};
    if (!file.gif)
        return DecodeResult::Invalid;
    return DecodeFirstImage(file.gif, out);
}

}  // namespace platform::com
