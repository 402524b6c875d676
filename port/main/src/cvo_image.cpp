/*
 * Decodes a picture through the imaging library and draws it on new bitmaps with a solid
 * background. Loading turns the picture into 32-bit pixels blended over white and keeps them in a
 * bitmap selected into a memory DC. CenterOnCanvas and ScaleToFit work out place and size, and
 * Canvas draws from that DC. The caller owns the returned bitmap and frees it with DeleteObject.
 * COM must be initialised on the loading thread.
 */
#include "port_main/cvo_image.h"

#include "utils/byte_array.h"
#include "utils/file_util.h"
#include "utils/trace_log.h"

#include <imaging.h>
#include <objbase.h>
#include <wingdi.h>

#include <cstdint>
#include <cstring>

namespace {

// A top-down 32-bit DIB section of width x height; its rows are width * 4
// bytes.
HBITMAP NewDib(HDC dc, int width, int height, void** bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The minus sign puts the top row first in memory. LoadFromBuffer relies on this when it
    // writes to y * width_ + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Blends each channel with white by its alpha; the 127 rounds to nearest. Black at alpha 128 gives
// (0 + 255 * 127 + 127) / 255 = 127, alpha 0 gives 255 and alpha 255 leaves the channel as it is.
// The top byte of the result is 0.
uint32_t OverWhite(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (argb >> shift) & 0xFF;
        out |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

CVOImage::~CVOImage()
{
    Release();
}

void CVOImage::Release()
{
    if (memDc_ != nullptr) {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memDc_, oldBitmap_);
        DeleteDC(memDc_);
    }
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    memDc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    width_ = height_ = 0;
}

bool CVOImage::LoadFromFile(const std::u16string& path)
{
    ByteArray data;
    // An unreadable file leaves an earlier picture in place, whereas a failed decode has already
    // dropped it.
    if (!FileUtil::LoadFile(path, data))
        return false;
    return LoadFromBuffer(data.GetBuffer(), static_cast<UINT>(data.GetSize()));
}

bool CVOImage::LoadFromBuffer(const void* bytes, UINT size)
{
    Release();
    IImagingFactory* factory = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr) {
        TraceLog_PrintfA(TRACE_ERROR, "CVOImage::LoadFromBuffer", __LINE__, false, true,
                         "CoCreateInstance(CLSID_ImagingFactory) failed, hr=0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    IImage* image = nullptr;
    IBitmapImage* bitmap = nullptr;
    BitmapData locked{};
    // The chain stops at the first failure and leaves the later pointers null, which the releases
    // below test. The bytes stay the caller's and must last until the image is released.
    bool ok = SUCCEEDED(factory->CreateImageFromBuffer(bytes, size, BufferDisposalFlagNone, &image)) &&
              SUCCEEDED(factory->CreateBitmapFromImage(image, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault,
                                                       &bitmap)) &&
              SUCCEEDED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &locked));
    if (ok) {
        HDC screen = GetDC(nullptr);
        memDc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        void* bits = nullptr;
        bitmap_ = NewDib(memDc_, static_cast<int>(locked.Width), static_cast<int>(locked.Height), &bits);
        ok = memDc_ != nullptr && bitmap_ != nullptr && bits != nullptr;
        if (ok) {
            // The picture is kept drawn over white, as every window that shows
            // it has a white background.
            width_ = static_cast<int>(locked.Width);
            height_ = static_cast<int>(locked.Height);
            auto* out = static_cast<uint32_t*>(bits);
            for (int y = 0; y < height_; ++y) {
                // Stride counts bytes and may be larger than width * 4 or negative, so the row is
                // found by byte address.
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.Scan0) +
                                                                    static_cast<ptrdiff_t>(y) * locked.Stride);
                for (int x = 0; x < width_; ++x)
                    out[y * width_ + x] = OverWhite(row[x]);
            }
            oldBitmap_ = SelectObject(memDc_, bitmap_);
        }
        bitmap->UnlockBits(&locked);
    }
    if (bitmap != nullptr)
        bitmap->Release();
    if (image != nullptr)
        image->Release();
    factory->Release();
    if (!ok)
        Release();
    return ok;
}

HBITMAP CVOImage::CenterOnCanvas(int width, int height, COLORREF colour) const
{
    // A picture larger than the canvas gets negative offsets and is cropped on both sides: 140 on
    // 100 starts at -20.
    return Canvas(width, height, colour, (width - width_) / 2, (height - height_) / 2, width_, height_);
}

HBITMAP CVOImage::ScaleToFit(int width, int height, COLORREF colour) const
{
    if (bitmap_ == nullptr || width_ <= 0 || height_ <= 0)
        return nullptr;
    const double fx = static_cast<double>(width) / width_;
    const double fy = static_cast<double>(height) / height_;
    // The smaller ratio keeps the whole picture visible: 200 by 100 on a 100 by 100 canvas takes
    // 0.5 and is drawn 100 by 50 at y = 25. Small pictures are enlarged.
    const double factor = fx < fy ? fx : fy;
    const double scaledWidth = width_ * factor;
    const double scaledHeight = height_ * factor;
    const int x = static_cast<int>((width - scaledWidth) / 2 + 0.5);
    const int y = static_cast<int>((height - scaledHeight) / 2 + 0.5);
    return Canvas(width, height, colour, x, y, static_cast<int>(scaledWidth + 0.5),
                  static_cast<int>(scaledHeight + 0.5));
}

HBITMAP CVOImage::Canvas(int width, int height, COLORREF colour, int x, int y, int drawWidth, int drawHeight) const
{
    if (bitmap_ == nullptr || width <= 0 || height <= 0)
        return nullptr;
    void* bits = nullptr;
    HBITMAP canvas = NewDib(memDc_, width, height, &bits);
    if (canvas == nullptr)
        return nullptr;
    HDC dc = CreateCompatibleDC(memDc_);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    if (drawWidth == width_ && drawHeight == height_)
        BitBlt(dc, x, y, width_, height_, memDc_, 0, 0, SRCCOPY);
    else
        StretchBlt(dc, x, y, drawWidth, drawHeight, memDc_, 0, 0, width_, height_, SRCCOPY);
    // Takes the canvas out of the DC so that the caller can select it into another one.
    SelectObject(dc, old);
    DeleteDC(dc);
    return canvas;
}
