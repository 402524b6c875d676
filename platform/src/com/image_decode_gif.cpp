// GIF through giflib, record by record, so that every size is checked before
// anything is allocated: the first image of the file is painted onto the
// logical screen. With a transparent colour in the image's graphic control
// extension the picture carries alpha, and the screen outside the image is
// transparent too; without one the screen is the background colour.
//
// The image's pixels are decoded into the part of the image that lies on the
// screen; the screen is made and filled only when they are all there. The
// header step decodes them too, into one line, so that a file whose image
// data is missing is refused before any picture is made for it.
#include "com/image_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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

// The rows of an image in the order they arrive: interlaced images in four
// passes.
class RowOrder {
public:
    RowOrder(int height, bool interlaced) : height_(height), passes_(interlaced ? 4 : 1) {}
    // The next row, or -1 after the last.
    int Next()
    {
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        while (pass_ < passes_) {
            const int row = passes_ == 1 ? next_ : kStart[pass_] + next_ * kStep[pass_];
            if (row < height_) {
                ++next_;
                return row;
            }
            ++pass_;
            next_ = 0;
        }
        return -1;
    }

private:
    int height_;
    int passes_;
    int pass_ = 0;
    int next_ = 0;
};

// The first image's palette indexes inside the screen (x0, y0, width, height
// in screen coordinates), and what paints them.
struct Frame {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    int transparent = -1;
    const ColorMapObject* map = nullptr;
    std::unique_ptr<uint8_t[]> indexes;  // width x height, or none in the header step
};

// Reads up to the first image and decodes it, keeping the indexes inside the
// screen when the frame has a buffer for them.
DecodeResult ReadFrame(GifFileType* gif, DecodeStep step, Frame* frame)
{
    if (!SizeAllowed(uint32_t(std::max(0, gif->SWidth)), uint32_t(std::max(0, gif->SHeight))))
        return gif->SWidth > 0 && gif->SHeight > 0 ? DecodeResult::TooLarge : DecodeResult::Invalid;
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
                    frame->transparent = gcb.TransparentColor;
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
        frame->map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!frame->map)
            return DecodeResult::Invalid;
        const int x1 = std::min(d.Left + d.Width, gif->SWidth), y1 = std::min(d.Top + d.Height, gif->SHeight);
        frame->x0 = std::max(d.Left, 0);
        frame->y0 = std::max(d.Top, 0);
        frame->width = std::max(x1 - frame->x0, 0);
        frame->height = std::max(y1 - frame->y0, 0);
        std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(d.Width)]);
        if (!line)
            return DecodeResult::TooLarge;
        if (step == DecodeStep::Pixels) {
            frame->indexes.reset(new (std::nothrow) uint8_t[size_t(frame->width) * frame->height + 1]);
            if (!frame->indexes)
                return DecodeResult::TooLarge;
        }
        RowOrder rows(d.Height, d.Interlace);
        for (int y = rows.Next(); y >= 0; y = rows.Next()) {
            if (DGifGetLine(gif, line.get(), d.Width) != GIF_OK)
                return DecodeResult::Invalid;
            const int sy = d.Top + y;
            if (!frame->indexes || sy < frame->y0 || sy >= frame->y0 + frame->height || frame->width == 0)
                continue;
            std::memcpy(frame->indexes.get() + size_t(sy - frame->y0) * frame->width,
                        line.get() + (frame->x0 - d.Left), size_t(frame->width));
        }
        return DecodeResult::Ok;
    }
}

}  // namespace

DecodeResult DecodeGif(const uint8_t* data, size_t size, DecodeStep step, DecodedImage* out)
{
    if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return DecodeResult::NotThisFormat;
    Source source{data, size, 0};
    int error = 0;
    GifCloser file{DGifOpen(&source, ReadFromSource, &error)};
    if (!file.gif)
        return DecodeResult::Invalid;
    GifFileType* gif = file.gif;
    Frame frame;
    DecodeResult read = ReadFrame(gif, step, &frame);
    if (read != DecodeResult::Ok)
        return read;
    out->width = uint32_t(gif->SWidth);
    out->height = uint32_t(gif->SHeight);
    out->alpha = frame.transparent >= 0;
    if (step == DecodeStep::Header)
        return DecodeResult::Ok;

    // The composition: the screen's colour, then the image over it.
    const uint32_t fill = out->alpha ? 0u : ColourOf(gif->SColorMap, gif->SBackGroundColor);
    if (!out->argb.Fill(size_t(out->width) * out->height, fill))
        return DecodeResult::TooLarge;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* indexes = frame.indexes.get() + size_t(y) * frame.width;
        uint32_t* row = out->argb.data() + size_t(frame.y0 + y) * out->width + frame.x0;
        for (int x = 0; x < frame.width; ++x)
            row[x] = indexes[x] == frame.transparent ? 0u : ColourOf(frame.map, indexes[x]);
    }
    return DecodeResult::Ok;
}

}  // namespace platform::com
