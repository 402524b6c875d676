// PNG decoding into image records. The decoder streams: the image data is
// inflated in blocks of 1024 bytes and each row is unfiltered and converted as
// soon as it is complete, so besides the ARGB output only about one row and
// zlib's window are held.
#include "png_decoder.h"

#include "km_service.h"
#include "raster_internal.h"
#include "zv_trace.h"
#include "zv_zlib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Memory. Everything the decoder holds comes from the VM's native memory,
// whose limits hold a decode as they hold every other native allocation.

void* VmHeapAlloc(size_t size)
{
    if (size > size_t(INT32_MAX))
        return nullptr;
    return KmMemAllocPointer(size ? int(size) : 1);
}

void VmHeapFree(void* p)
{
    KmMemFreePointer(p);
}

voidpf ZlibAlloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > SIZE_MAX / size)
        return Z_NULL;
    return VmHeapAlloc(size_t(items) * size);
}

void ZlibFree(voidpf, voidpf p)
{
    VmHeapFree(p);
}

// A buffer from the VM heap, released on every path.
class HeapBuffer {
public:
    HeapBuffer() = default;
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    ~HeapBuffer() { VmHeapFree(data_); }

    bool Allocate(size_t size)
    {
        VmHeapFree(data_);
        data_ = static_cast<uint8_t*>(VmHeapAlloc(size));
        size_ = data_ ? size : 0;
        return data_ != nullptr;
    }
    bool Grow(size_t size)
    {
        uint8_t* bigger = static_cast<uint8_t*>(VmHeapAlloc(size));
        if (!bigger)
            return false;
        if (data_)
            std::memcpy(bigger, data_, std::min(size, size_));
        VmHeapFree(data_);
        data_ = bigger;
        size_ = size;
        return true;
    }
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Byte helpers and the PNG CRC-32 (zlib's crc32 is the same polynomial).

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool ChunkCrcMatches(const uint8_t* typeAndData, size_t length, const uint8_t* crc)
{
    uLong c = crc32(0L, Z_NULL, 0);
    c = crc32(c, typeAndData, uInt(length));
    return uint32_t(c) == Be32(crc);
}

bool IsType(const uint8_t* p, const char* type)
{
    return std::memcmp(p, type, 4) == 0;
}

// ---------------------------------------------------------------------------
// The IHDR and the derived row geometry.

struct Header {
    uint32_t width, height;
    uint8_t depth, colourType, compression, filter, interlace;
};

int SamplesPerPixel(uint8_t colourType)
{
    switch (colourType) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

bool ValidHeader(const Header& h)
{
    if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
        return false;
    if (h.compression != 0 || h.filter != 0 || h.interlace > 1)
        return false;
    switch (h.colourType) {
    case 0: return h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16;
    case 3: return h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
    case 2:
    case 4:
    case 6: return h.depth == 8 || h.depth == 16;
    default: return false;
    }
}

// One Adam7 pass (or the single pass of a plain image).
struct Pass {
    uint32_t x0, y0, dx, dy;
    uint32_t cols, rows;
    size_t rowBytes;  // without the filter byte
};

// ---------------------------------------------------------------------------
// Transparency information handed to the row converters.

struct Transparency {
    bool present = false;
    uint16_t grey = 0, red = 0, green = 0, blue = 0;
    const uint8_t* table = nullptr;  // palette alpha table
    size_t tableLength = 0;
};

struct Palette {
    uint32_t rgb[256] = {};  // 0x00RRGGBB
    int entries = 0;
};

inline uint8_t ScaleSample(uint32_t v, int depth)
{
    switch (depth) {
    case 1: return v ? 255 : 0;
    case 2: return uint8_t(v * 85);
    case 4: return uint8_t(v * 17);
    default: return uint8_t(v);
    }
}

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// Converts one unfiltered row into ARGB words at out[x0 + i * dx].
void ConvertRow(const Header& h, const Palette& pal, const Transparency& tr, const uint8_t* row, uint32_t cols,
                uint32_t* out, uint32_t dx)
{
    const int depth = h.depth;
    switch (h.colourType) {
    case 0:
        if (depth == 16) {
            for (uint32_t i = 0; i < cols; ++i, row += 2, out += dx) {
                uint32_t raw = uint32_t(row[0]) << 8 | row[1];
                uint32_t a = tr.present && raw == tr.grey ? 0 : 255;
                *out = Argb(a, row[0], row[0], row[0]);
            }
        } else {
            const int perByte = 8 / depth;
            const uint32_t mask = (1u << depth) - 1;
            for (uint32_t i = 0; i < cols; ++i, out += dx) {
                int shift = 8 - depth * (int(i % perByte) + 1);
                uint32_t raw = (row[i / perByte] >> shift) & mask;
                uint32_t v = ScaleSample(raw, depth);
                uint32_t a = tr.present && raw == tr.grey ? 0 : 255;
                *out = Argb(a, v, v, v);
            }
        }
        break;
    case 2:
        if (depth == 16) {
            for (uint32_t i = 0; i < cols; ++i, row += 6, out += dx) {
                bool key = tr.present && (uint32_t(row[0]) << 8 | row[1]) == tr.red &&
                           (uint32_t(row[2]) << 8 | row[3]) == tr.green &&
                           (uint32_t(row[4]) << 8 | row[5]) == tr.blue;
                *out = Argb(key ? 0 : 255, row[0], row[2], row[4]);
            }
        } else if (!tr.present) {
            for (uint32_t i = 0; i < cols; ++i, row += 3, out += dx)
                *out = Argb(255, row[0], row[1], row[2]);
        } else {
            for (uint32_t i = 0; i < cols; ++i, row += 3, out += dx) {
                bool key = row[0] == tr.red && row[1] == tr.green && row[2] == tr.blue;
                *out = Argb(key ? 0 : 255, row[0], row[1], row[2]);
            }
        }
        break;
    case 3: {
        const int perByte = 8 / depth;
        const uint32_t mask = (1u << depth) - 1;
        for (uint32_t i = 0; i < cols; ++i, out += dx) {
            uint32_t index = depth == 8 ? row[i]
                                        : (row[i / perByte] >> (8 - depth * (int(i % perByte) + 1))) & mask;
            if (index >= uint32_t(pal.entries))
                index = 0;
            uint32_t a = tr.present && index < tr.tableLength ? tr.table[index] : 255;
            *out = (a << 24) | pal.rgb[index];
        }
        break;
    }
    case 4:
        for (uint32_t i = 0; i < cols; ++i, out += dx) {
            const uint8_t* p = row + i * (depth == 16 ? 4 : 2);
            uint32_t v = p[0], a = depth == 16 ? p[2] : p[1];
            *out = Argb(a, v, v, v);
        }
        break;
    case 6:
        if (depth == 16) {
            for (uint32_t i = 0; i < cols; ++i, row += 8, out += dx)
                *out = Argb(row[6], row[0], row[2], row[4]);
        } else {
            for (uint32_t i = 0; i < cols; ++i, row += 4, out += dx)
                *out = Argb(row[3], row[0], row[1], row[2]);
        }
        break;
    default: break;
    }
}

inline uint8_t Paeth(int a, int b, int c)
{
    // Distances of a + b - c to a, b and c.
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    int nearer = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : nearer);
}

// Undoes one row's filter in place; false for an unknown filter type.
bool Unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp)
{
    switch (type) {
    case 0: return true;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            int left = i >= bpp ? row[i - bpp] : 0;
            row[i] = uint8_t(row[i] + ((left + prev[i]) >> 1));
        }
        return true;
    case 4:
        // Left and upper-left are 0 for the first pixel, where Paeth picks up.
        for (size_t i = 0; i < std::min(n, bpp); ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// One decode.

// The output buffer starts with room for several rows, so that inflate runs
// on sizeable pieces rather than once per row.
constexpr size_t kOutputMin = 32768;
constexpr size_t kOutputMax = 286720;
constexpr size_t kOutputGrowth = 2048;
constexpr size_t kBlock = 1024;
// Deflate gives at most 1032 bytes for one byte of data (258 bytes for two
// bits).
constexpr uint64_t kMaxInflation = 1032;

class PngDecoder {
public:
    // Rows go into the image one by one through argb, which holds one row.
    PngDecoder(const uint8_t* data, size_t length, uint32_t* argb, RasterSurface* image)
        : data_(data), length_(length), argb_(argb), image_(image)
    {
    }
    ~PngDecoder()
    {
        if (slot_)
            ZvZlibSlotFree(slot_);
    }

    // Reads and checks the signature and the IHDR.
    bool ReadHeader();
    // The chunk loop up to IEND, then the end of the inflater.
    bool DecodeChunks();
    const Header& Head() const { return head_; }
    // Rows of a plain (not interlaced) image converted so far.
    uint32_t PlainRowsDone() const { return rowsDone_ ? head_.height : rowInPass_; }

private:
    bool Read(size_t n, const uint8_t** p)
    {
        if (length_ - pos_ < n)
            return false;
        *p = data_ + pos_;
        pos_ += n;
        return true;
    }
    bool StartRows();
    bool HandleIdat(const uint8_t* data, size_t length);
    bool Feed(const uint8_t* data, size_t length);
    bool TakeRows();
    void NextRowPosition();

    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    uint32_t* argb_;
    RasterSurface* image_;

    Header head_{};
    int bitsPerPixel_ = 0;
    size_t filterBpp_ = 1;
    Pass passes_[7]{};
    int passCount_ = 1;

    Palette palette_;
    Transparency trns_;
    int plteCount_ = 0, idatCount_ = 0, gamaCount_ = 0, trnsCount_ = 0;
    uint32_t gamma_ = 0;
    HeapBuffer trnsTable_;

    // Row state.
    uint8_t zlibHeader_[2]{};
    int zlibHeaderBytes_ = 0;
    HeapBuffer prev_, cur_;
    int pass_ = 0;
    uint32_t rowInPass_ = 0;
    bool rowsDone_ = false;

    // Inflater.
    ZvZlibSlot* slot_ = nullptr;
    HeapBuffer out_;
    size_t outStart_ = 0, outEnd_ = 0;
    bool streamEnded_ = false;
};

bool PngDecoder::ReadHeader()
{
    const uint8_t* p;
    if (!Read(8, &p) || std::memcmp(p, kSignature, 8) != 0)
        return false;
    // The IHDR must say 13 bytes: any other length would put every later
    // chunk out of step.
    if (!Read(25, &p) || Be32(p) != 13 || !IsType(p + 4, "IHDR") || !ChunkCrcMatches(p + 4, 17, p + 21))
        return false;
    head_ = {Be32(p + 8), Be32(p + 12), p[16], p[17], p[18], p[19], p[20]};
    if (!ValidHeader(head_))
        return false;
    bitsPerPixel_ = SamplesPerPixel(head_.colourType) * head_.depth;
    filterBpp_ = std::max(1, (bitsPerPixel_ + 7) / 8);
    auto rowBytes = [this](uint64_t cols) { return size_t((cols * bitsPerPixel_ + 7) / 8); };
    if (head_.interlace == 0) {
        passes_[0] = {0, 0, 1, 1, head_.width, head_.height, rowBytes(head_.width)};
        passCount_ = 1;
    } else {
        static constexpr uint32_t kAdam7[7][4] = {
            {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
        };
        for (int i = 0; i < 7; ++i) {
            const uint32_t* a = kAdam7[i];
            uint32_t cols = head_.width > a[0] ? (head_.width - a[0] + a[2] - 1) / a[2] : 0;
            uint32_t rows = head_.height > a[1] ? (head_.height - a[1] + a[3] - 1) / a[3] : 0;
            passes_[i] = {a[0], a[1], a[2], a[3], cols, rows, rowBytes(cols)};
        }
        passCount_ = 7;
    }
    return true;
}

bool PngDecoder::StartRows()
{
    size_t rowBytes = passes_[0].rowBytes;
    for (int i = 1; i < passCount_; ++i)
        rowBytes = std::max(rowBytes, passes_[i].rowBytes);
    if (rowBytes + 1 > kOutputMax)
        return false;
    if (!prev_.Allocate(rowBytes) || !cur_.Allocate(rowBytes + 1))
        return false;
    std::memset(prev_.Data(), 0, rowBytes);
    if (!out_.Allocate(std::clamp(rowBytes + 1, kOutputMin, kOutputMax)))
        return false;
    slot_ = ZvZlibSlotAlloc(ZlibAlloc, ZlibFree);
    if (!slot_)
        return false;
    if (ZvZlibInflateInit(slot_) != Z_OK)
        return false;
    pass_ = 0;
    rowInPass_ = 0;
    NextRowPosition();
    return true;
}

// Skips passes without pixels; a new pass starts from a cleared previous row.
void PngDecoder::NextRowPosition()
{
    while (pass_ < passCount_ && (rowInPass_ >= passes_[pass_].rows || passes_[pass_].cols == 0)) {
        ++pass_;
        rowInPass_ = 0;
        if (pass_ < passCount_)
            std::memset(prev_.Data(), 0, passes_[pass_].rowBytes);
    }
    rowsDone_ = pass_ >= passCount_;
}

bool PngDecoder::TakeRows()
{
    while (!rowsDone_) {
        const Pass& p = passes_[pass_];
        size_t need = p.rowBytes + 1;
        if (outEnd_ - outStart_ < need)
            return true;
        uint8_t* row = cur_.Data();
        std::memcpy(row, out_.Data() + outStart_, need);
        outStart_ += need;
        if (!Unfilter(row[0], row + 1, prev_.Data(), p.rowBytes, filterBpp_))
            return false;
        uint32_t y = p.y0 + rowInPass_ * p.dy;
        ConvertRow(head_, palette_, trns_, row + 1, p.cols, argb_, 1);
        if (p.dx == 1) {
            RasterWriteArgb(image_, nullptr, 0, int32_t(y), argb_, int32_t(head_.width), 1, 1);
        } else {
            // An Adam7 pass row: its pixels lie p.dx apart in the image row.
            const size_t at = size_t(y) * head_.width + p.x0;
            uint16_t* pixels = image_->pixels + at;
            uint8_t* alpha = image_->alpha ? image_->alpha + at : nullptr;
            for (uint32_t i = 0; i < p.cols; ++i) {
                pixels[size_t(i) * p.dx] = ksc::raster::Rgb565(argb_[i]);
                if (alpha)
                    alpha[size_t(i) * p.dx] = uint8_t(argb_[i] >> 24);
            }
        }
        std::memcpy(prev_.Data(), row + 1, p.rowBytes);
        ++rowInPass_;
        NextRowPosition();
    }
    // Data beyond the last row is not used.
    outStart_ = outEnd_ = 0;
    return true;
}

// Inflates one block. Complete rows are taken out whenever the output buffer
// fills, so a block that inflates to more than the buffer holds still decodes;
// the buffer grows only while it cannot hold one row and its filter byte.
bool PngDecoder::Feed(const uint8_t* data, size_t length)
{
    if (streamEnded_)
        return true;
    slot_->view.nextIn = data;
    slot_->view.availIn = uint32_t(length);
    for (;;) {
        if (outStart_ > 0) {
            std::memmove(out_.Data(), out_.Data() + outStart_, outEnd_ - outStart_);
            outEnd_ -= outStart_;
            outStart_ = 0;
        }
        if (outEnd_ == out_.Size()) {
            size_t bigger = out_.Size() + kOutputGrowth;
            if (bigger > kOutputMax || !out_.Grow(bigger))
                return false;
        }
        slot_->view.nextOut = out_.Data() + outEnd_;
        slot_->view.availOut = uint32_t(out_.Size() - outEnd_);
        uint32_t inBefore = slot_->view.availIn;
        int result = ZvZlibInflate(slot_, Z_SYNC_FLUSH);
        size_t produced = (out_.Size() - outEnd_) - slot_->view.availOut;
        outEnd_ += produced;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
        if (!TakeRows())
            return false;
        if (result == Z_STREAM_END) {
            streamEnded_ = true;
            return true;
        }
        if (slot_->view.availIn == 0 && slot_->view.availOut != 0)
            return true;
        if (result == Z_BUF_ERROR && produced == 0 && inBefore == slot_->view.availIn && slot_->view.availIn == 0)
            return true;
    }
}

bool PngDecoder::HandleIdat(const uint8_t* data, size_t length)
{
    if (idatCount_ == 0) {
        if (head_.colourType == 3 && plteCount_ == 0)
            return false;
        if (trnsCount_ > 0)
            trns_.present = true;
    }
    ++idatCount_;
    for (size_t i = 0; i < length && zlibHeaderBytes_ < 2; ++i)
        zlibHeader_[zlibHeaderBytes_++] = data[i];
    if (zlibHeaderBytes_ == 2 && (zlibHeader_[0] & 0x0F) != 8)
        return false;
    if (zlibHeaderBytes_ == 2 &&
        ((zlibHeader_[1] & 0x20) != 0 || ((zlibHeader_[0] << 8) | zlibHeader_[1]) % 31 != 0))
        return false;
    for (size_t done = 0; done < length; done += kBlock)
        if (!Feed(data + done, std::min(kBlock, length - done)))
            return false;
    return true;
}

bool PngDecoder::DecodeChunks()
{
    if (!StartRows())
        return false;
    bool lastWasIdat = false;
    for (;;) {
        const uint8_t* header;
        if (!Read(8, &header))
            return false;  // no IEND: a cut-off file
        uint32_t length = Be32(header);
        const uint8_t* type = header + 4;
        if (IsType(type, "IEND"))
            break;
        // Every length is checked against the data before it is used.
        if (length > 0x7FFFFFFF || length_ - pos_ < size_t(length) + 4)
            return false;
        const uint8_t* body = data_ + pos_;
        const uint8_t* crc = body + length;
        pos_ += size_t(length) + 4;
        bool isIdat = IsType(type, "IDAT");
        bool known = isIdat || IsType(type, "PLTE") || IsType(type, "tRNS") || IsType(type, "gAMA");
        if (known && !ChunkCrcMatches(type, size_t(length) + 4, crc))
            return false;
        if (isIdat) {
            if (idatCount_ > 0 && !lastWasIdat)
                return false;
            if (!HandleIdat(body, length))
                return false;
        } else if (IsType(type, "PLTE")) {
            if (idatCount_ > 0 || plteCount_ > 0 || head_.colourType == 0 || head_.colourType == 4 ||
                length % 3 != 0 || length / 3 > 256)
                return false;
            ++plteCount_;
            palette_.entries = int(length / 3);
            for (int i = 0; i < palette_.entries; ++i)
                palette_.rgb[i] = uint32_t(body[3 * i]) << 16 | uint32_t(body[3 * i + 1]) << 8 | body[3 * i + 2];
        } else if (IsType(type, "tRNS")) {
            if (idatCount_ > 0 || trnsCount_ > 0 || (head_.colourType == 3 && plteCount_ == 0) ||
                head_.colourType == 4 || head_.colourType == 6)
                return false;
            ++trnsCount_;
            if (head_.colourType == 0) {
                if (length != 2)
                    return false;
                trns_.grey = uint16_t(body[0] << 8 | body[1]);
            } else if (head_.colourType == 2) {
                if (length != 6)
                    return false;
                trns_.red = uint16_t(body[0] << 8 | body[1]);
                trns_.green = uint16_t(body[2] << 8 | body[3]);
                trns_.blue = uint16_t(body[4] << 8 | body[5]);
            } else {
                if (!trnsTable_.Allocate(length))
                    return false;
                std::memcpy(trnsTable_.Data(), body, length);
                trns_.table = trnsTable_.Data();
                trns_.tableLength = length;
            }
        } else if (IsType(type, "gAMA")) {
            if (length != 4)
                return false;
            ++gamaCount_;
            gamma_ = Be32(body);
        }
        lastWasIdat = isIdat;
    }
    int ended = ZvZlibInflateEnd(slot_);
    ZvZlibSlotFree(slot_);
    slot_ = nullptr;
    return ended == Z_OK;
}

}  // namespace

void PNG_getSize(const uint8_t* data, int32_t length, int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    if (data && length >= 33 && std::memcmp(data, kSignature, 8) == 0 && IsType(data + 12, "IHDR") &&
        ChunkCrcMatches(data + 12, 17, data + 29)) {
        uint32_t rw = Be32(data + 16), rh = Be32(data + 20);
        // Sizes beyond the signed range are not sizes.
        if (rw <= 0x7FFFFFFF && rh <= 0x7FFFFFFF) {
            w = int32_t(rw);
            h = int32_t(rh);
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

bool PngImageDataCanFill(const uint8_t* data, int32_t length)
{
    int32_t width = 0, height = 0;
    PNG_getSize(data, length, &width, &height);
    if (width == 0 || height == 0)
        return false;
    // The image data the file holds, as far as its chunks are there.
    const size_t size = size_t(length);
    uint64_t imageData = 0;
    for (size_t at = 33; size - at >= 8;) {
        const uint32_t chunk = Be32(data + at);
        if (IsType(data + at + 4, "IEND") || chunk > 0x7FFFFFFF)
            break;
        if (IsType(data + at + 4, "IDAT"))
            imageData += std::min<uint64_t>(chunk, size - at - 8);
        if (uint64_t(chunk) + 12 > size - at)
            break;
        at += size_t(chunk) + 12;
    }
    const uint64_t bits = uint64_t(std::max(SamplesPerPixel(data[25]), 1)) * data[24];
    const uint64_t imageBytes = (uint64_t(width) * uint64_t(height) * bits + 7) / 8;
    return imageBytes <= (imageData + 1) * kMaxInflation;
}

int PNG_check(const uint8_t* data, int32_t length, int32_t* width, int32_t* height)
{
    if (!data || length < 8 || std::memcmp(data, kSignature, 8) != 0)
        return DEV_CODEC_NOT_PNG;
    PNG_getSize(data, length, width, height);
    return DEV_CODEC_OK;
}

int PNG_decode(const uint8_t* data, int32_t length, RasterSurface* image)
{
    if (!data || length < 8 || std::memcmp(data, kSignature, 8) != 0)
        return DEV_CODEC_NOT_PNG;
    int32_t width, height;
    PNG_getSize(data, length, &width, &height);
    if (width == 0 || height == 0)
        return DEV_CODEC_INVALID;
    // The record must be the one made for this header, or the pixels would
    // land outside its buffers.
    if (!image || !image->pixels || image->width != width || image->height != height)
        return DEV_CODEC_INVALID;
    // Size checks before any allocation: a header can claim any size.
    if (int64_t(width) * height > kPngMaxPixels) {
        ZvTraceError("PNG_decode", "image %dx%d exceeds the decoder's limit, return DEV_CODEC_NO_RESOURCE",
                     int(width), int(height));
        return DEV_CODEC_NO_RESOURCE;
    }
    // A row longer than the inflater's output limit cannot be taken out of
    // it: the image is beyond the decoder's resources, like one over the cap.
    const uint64_t bitsPerPixel = uint64_t(data[24]) * (data[25] == 2   ? 3
                                                        : data[25] == 4 ? 2
                                                        : data[25] == 6 ? 4
                                                                        : 1);
    if ((uint64_t(width) * bitsPerPixel + 7) / 8 + 1 > kOutputMax) {
        ZvTraceError("PNG_decode", "rows of image %dx%d exceed the inflater's limit, return DEV_CODEC_NO_RESOURCE",
                     int(width), int(height));
        return DEV_CODEC_NO_RESOURCE;
    }
    // Rows go into the record as soon as they are converted, also each pass
    // row of an interlaced image, so the buffer holds the header words and
    // one row; memory follows the data that arrives.
    const bool interlaced = data[28] != 0;  // the IHDR's interlace method
    size_t bytes = size_t(width) * 4 + 16;
    bool fromVmHeap = true;
    void* buffer = VmHeapAlloc(bytes);
    if (!buffer) {
        fromVmHeap = false;
        buffer = std::malloc(bytes);
    }
    if (!buffer) {
        ZvTraceError("PNG_decode", "GFX_MALLOC(%d) failed, return DEV_CODEC_NO_RESOURCE", int(bytes));
        return DEV_CODEC_NO_RESOURCE;
    }
    // Header words, then one row of pixels.
    uint32_t* words = static_cast<uint32_t*>(buffer);
    std::memset(words, 0, 12);
    words[0] = uint32_t(width);
    words[1] = uint32_t(height);
    words[2] = uint32_t(width) * 4;
    uint32_t* pixels = words + 3;
    // Pixels of an interlaced image that no pass reaches stay transparent
    // black.
    if (interlaced) {
        std::memset(image->pixels, 0, size_t(width) * height * 2);
        if (image->alpha)
            std::memset(image->alpha, 0, size_t(width) * height);
    }
    // The record is drawn into while the decode runs, as the creator expects
    // of a fill through the raster primitives.
    int32_t wasMutable = image->mutableFlag;
    image->mutableFlag = 1;
    bool ok;
    {
        PngDecoder decoder(data, size_t(length), pixels, image);
        ok = decoder.ReadHeader() && decoder.DecodeChunks();
        if (ok && !interlaced) {
            std::memset(pixels, 0, size_t(width) * 4);
            for (int32_t y = int32_t(decoder.PlainRowsDone()); y < height; ++y)
                RasterWriteArgb(image, nullptr, 0, y, pixels, width, 1, 1);
        }
    }
    image->mutableFlag = wasMutable;
    if (fromVmHeap)
        VmHeapFree(buffer);
    else
        std::free(buffer);
    return ok ? DEV_CODEC_OK : DEV_CODEC_INVALID;
}

int dev_codec_decode(const uint8_t* data, int32_t length, RasterSurface* image)
{
    int result = PNG_decode(data, length, image);
    if (result != DEV_CODEC_OK)
        ZvTraceError("dev_codec_decode", "result = %d, failed", result);
    return result;
}
