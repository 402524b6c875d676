// The imaging factory: images made from buffers (JPEG, GIF, BMP, PNG),
// bitmaps made from images, and their pixels lent out as 32-bit ARGB or
// 16-bit RGB565 rows. An image reads only its file's header when it is made,
// so that a caller learns the size before any pixel memory is taken; the
// picture is decoded when the first bitmap is made from it, and bitmaps share
// it, so locking never fails for want of data. A JPEG image keeps the decode
// that read its header (and libjpeg's memory with it) until then, so the
// picture's decode goes on from the header instead of reading it again.
//
// Each method can be made to fail in tests with the platform's fault
// injection under its own name ("CreateImageFromBuffer", "GetImageInfo",
// "CreateBitmapFromImage", "LockBits", "UnlockBits", "CreateImageFromFile",
// "Draw").
#include <com_object.h>
#include <imaging.h>

#include <fileapi.h>
#include <wingdi.h>

#include "com/com_control.h"
#include "com/com_internal.h"
#include "com/image_decode.h"
#include "core/fault.h"
#include "core/trace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace platform::com {

namespace {

std::atomic<int> g_alive{0};
std::atomic<int> g_calls{0};

// Asked of an IImage to learn that it is one of this factory's images, whose
// data the factory may read; any other image answers no.
constexpr IID kIidFactoryImage = {0x6D6F6C74, 0x7261, 0x4946, {0x80, 0x1A, 0x49, 0x4D, 0x47, 0x46, 0x41, 0x43}};

using Decoder = DecodeResult (*)(const uint8_t*, size_t, DecodeStep, DecodedImage*);

// Reference counting shared by the three classes.
template <class Interface>
class Object : public ComObject<Interface> {
public:
    Object() { ++g_alive; }
    ~Object() override { --g_alive; }

protected:
    virtual const IID& Iid() const = 0;
    // Further interfaces the object answers for with itself.
    virtual bool Answers(REFIID) const { return false; }

private:
    IUnknown* Find(REFIID riid) override
    {
        return riid == Iid() || Answers(riid) ? static_cast<Interface*>(this) : nullptr;
    }
};

using Picture = std::shared_ptr<const DecodedImage>;

// An image: a copy of its file and what the header said, with the decode
// its header step left when the decoder keeps one; the picture once a bitmap
// asked for it.
class Image final : public Object<IImage> {
public:
    Image(std::unique_ptr<uint8_t[]> data, size_t size, Decoder decoder, const DecodedImage& header,
          std::unique_ptr<PendingDecode> pending)
        : data_(std::move(data)),
          size_(size),
          decoder_(decoder),
          pending_(std::move(pending)),
          width_(header.width),
          height_(header.height),
          alpha_(header.alpha)
    {
    }

    // The decoded picture, or null with the reason in *hr.
    Picture Pixels(HRESULT* hr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (picture_)
            return picture_;
        auto decoded = std::shared_ptr<DecodedImage>(new (std::nothrow) DecodedImage);
        DecodeResult result = DecodeResult::TooLarge;
        if (decoded && pending_) {
            // The kept decode serves once; a picture that failed is decoded
            // from the start when it is asked for again.
            result = pending_->Finish(decoded.get());
            pending_.reset();
        } else if (decoded) {
            result = decoder_(data_.get(), size_, DecodeStep::Pixels, decoded.get());
        }
        // The picture is the one the header described, or none.
        if (result == DecodeResult::Ok &&
            (decoded->width != width_ || decoded->height != height_ || decoded->alpha != alpha_ ||
             decoded->argb.size() != size_t(width_) * height_))
            result = DecodeResult::Invalid;
        if (result != DecodeResult::Ok) {
            *hr = result == DecodeResult::TooLarge ? E_OUTOFMEMORY : E_FAIL;
            return nullptr;
        }
        picture_ = std::move(decoded);
        return picture_;
    }

    HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* info) override
    {
        ++g_calls;
        if (!info)
            return E_INVALIDARG;
        if (core::ShouldFail("GetImageInfo"))
            return E_FAIL;
        *info = {};
        info->PixelFormat = alpha_ ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        info->Width = width_;
        info->Height = height_;
        info->TileWidth = width_;
        info->TileHeight = 1;
        info->Xdpi = info->Ydpi = 96.0;
        info->Flags = alpha_ ? ImageFlagsHasAlpha : 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Draw(HDC hdc, const RECT* dst, const RECT* src) override
    {
        ++g_calls;
        if (!hdc || !dst || dst->right <= dst->left || dst->bottom <= dst->top)
            return E_INVALIDARG;
        RECT part = src ? *src : RECT{0, 0, LONG(width_), LONG(height_)};
        if (part.left < 0 || part.top < 0 || part.right > LONG(width_) || part.bottom > LONG(height_) ||
            part.left >= part.right || part.top >= part.bottom)
            return E_INVALIDARG;
        if (core::ShouldFail("Draw"))
            return E_FAIL;
        HRESULT hr = S_OK;
        Picture picture = Pixels(&hr);
        if (!picture)
            return hr;
        return Blend(hdc, *dst, part, *picture);
    }

private:
    const IID& Iid() const override { return IID_IImage; }
    bool Answers(REFIID riid) const override { return riid == kIidFactoryImage; }

    // The destination's pixels are read into a 32-bit copy, the picture is
    // blended over them there and the copy is put back.
    static HRESULT Blend(HDC hdc, const RECT& dst, const RECT& src, const DecodedImage& picture)
    {
        const int w = int(dst.right - dst.left), h = int(dst.bottom - dst.top);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(hdc);
        HBITMAP copy = memory ? CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (!copy || !bits) {
            if (memory)
                DeleteDC(memory);
            return E_OUTOFMEMORY;
        }
        HGDIOBJ old = SelectObject(memory, copy);
        bool ok = BitBlt(memory, 0, 0, w, h, hdc, dst.left, dst.top, SRCCOPY) != FALSE;
        const int sw = int(src.right - src.left), sh = int(src.bottom - src.top);
        auto* out = static_cast<uint32_t*>(bits);
        for (int y = 0; ok && y < h; ++y) {
            const uint32_t* row = picture.argb.data() + size_t(src.top + int64_t(y) * sh / h) * picture.width +
                                  src.left;
            for (int x = 0; x < w; ++x) {
                const uint32_t s = row[int64_t(x) * sw / w];
                const uint32_t a = s >> 24;
                uint32_t& d = out[size_t(y) * w + x];
                uint32_t blended = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t sc = s >> shift & 0xFF, dc = d >> shift & 0xFF;
                    blended |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
                }
                d = blended;
            }
        }
        ok = ok && BitBlt(hdc, dst.left, dst.top, w, h, memory, 0, 0, SRCCOPY) != FALSE;
        SelectObject(memory, old);
        DeleteObject(copy);
        DeleteDC(memory);
        return ok ? S_OK : E_FAIL;
    }

    std::unique_ptr<uint8_t[]> data_;
    size_t size_;
    Decoder decoder_;
    std::unique_ptr<PendingDecode> pending_;
    uint32_t width_;
    uint32_t height_;
    bool alpha_;
    std::mutex mutex_;
    Picture picture_;
};

class Bitmap final : public Object<IBitmapImage> {
public:
    explicit Bitmap(Picture picture) : picture_(std::move(picture)) {}

    HRESULT STDMETHODCALLTYPE GetSize(SIZE* size) override
    {
        ++g_calls;
        if (!size)
            return E_INVALIDARG;
        size->cx = LONG(picture_->width);
        size->cy = LONG(picture_->height);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE LockBits(const RECT* rect, UINT flags, PixelFormatID format,
                                       BitmapData* data) override
    {
        ++g_calls;
        if (!data)
            return E_INVALIDARG;
        if (locked_)
            return E_FAIL;  // one lock at a time
        if (flags != ImageLockModeRead) {
            core::TraceUnsupported("IBitmapImage::LockBits", "modes other than reading");
            return E_NOTIMPL;
        }
        if (format != PixelFormat32bppARGB && format != PixelFormat32bppRGB && format != PixelFormat16bppRGB565) {
            core::TraceUnsupported("IBitmapImage::LockBits",
                                   "pixel formats other than 32bppARGB, 32bppRGB and 16bppRGB565");
            return E_NOTIMPL;
        }
        const LONG w = LONG(picture_->width), h = LONG(picture_->height);
        RECT r = rect ? *rect : RECT{0, 0, w, h};
        if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.left >= r.right || r.top >= r.bottom)
            return E_INVALIDARG;
        if (core::ShouldFail("LockBits"))
            return E_OUTOFMEMORY;
        const UINT cols = UINT(r.right - r.left), rows = UINT(r.bottom - r.top);
        const uint32_t* first = picture_->argb.data() + size_t(r.top) * picture_->width + r.left;
        *data = {};
        data->Width = cols;
        data->Height = rows;
        data->PixelFormat = format;
        if (format == PixelFormat32bppARGB || format == PixelFormat32bppRGB) {
            // The decoded picture is already in this form: lent as it is. The
            // 32-bit RGB form lends the same words with their alpha byte,
            // which a reader of that form ignores.
            data->Stride = LONG(picture_->width * 4);
            data->Scan0 = const_cast<uint32_t*>(first);
        } else {
            // Rows of RGB565 padded to whole 32-bit words, as every locked
            // bitmap's rows are.
            const size_t stride = (size_t(cols) * 2 + 3) & ~size_t(3);
            converted_.reset(new (std::nothrow) uint8_t[stride * rows]);
            if (!converted_)
                return E_OUTOFMEMORY;
            for (UINT y = 0; y < rows; ++y) {
                const uint32_t* s = first + size_t(y) * picture_->width;
                auto* d = reinterpret_cast<uint16_t*>(converted_.get() + stride * y);
                for (UINT x = 0; x < cols; ++x) {
                    const uint32_t p = s[x];
                    d[x] = uint16_t((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
                }
            }
            data->Stride = LONG(stride);
            data->Scan0 = converted_.get();
        }
        locked_ = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE UnlockBits(BitmapData* data) override
    {
        ++g_calls;
        if (!data || !locked_)
            return E_INVALIDARG;
        if (core::ShouldFail("UnlockBits"))
            return E_FAIL;
        locked_ = false;
        converted_.reset();
        return S_OK;
    }

private:
    const IID& Iid() const override { return IID_IBitmapImage; }
    Picture picture_;
    bool locked_ = false;
    std::unique_ptr<uint8_t[]> converted_;
};

class ImagingFactory final : public Object<IImagingFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposal,
                                                    IImage** image) override
    {
        ++g_calls;
        if (!image)
            return E_POINTER;
        *image = nullptr;
        if (!buffer || size == 0)
            return E_INVALIDARG;
        if (disposal != BufferDisposalFlagNone) {
            core::TraceUnsupported("IImagingFactory::CreateImageFromBuffer", "buffer disposal");
            return E_NOTIMPL;
        }
        if (core::ShouldFail("CreateImageFromBuffer"))
            return E_OUTOFMEMORY;
        // The header only: size, alpha, and whether the data can hold the
        // picture. The image keeps its own copy of the file, so the caller's
        // buffer need not outlive the call.
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        DecodedImage header;
        std::unique_ptr<PendingDecode> pending;
        DecodeResult result = OpenJpeg(bytes, size, &header, &pending);
        Decoder decoder = DecodeJpeg;
        for (Decoder decode : {DecodePng, DecodeGif, DecodeBmp}) {
            if (result != DecodeResult::NotThisFormat)
                break;
            result = decode(bytes, size, DecodeStep::Header, &header);
            decoder = decode;
        }
        switch (result) {
        case DecodeResult::Ok: break;
        case DecodeResult::TooLarge: return E_OUTOFMEMORY;
        case DecodeResult::NotThisFormat:
        case DecodeResult::Invalid: return E_FAIL;
        }
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy.get(), bytes, size);
        if (pending)
            pending->MoveTo(copy.get());  // the kept decode reads the copy from now on
        auto* made = new (std::nothrow) Image(std::move(copy), size, decoder, header, std::move(pending));
        if (!made)
            return E_OUTOFMEMORY;
        *image = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                                    InterpolationHint, IBitmapImage** bitmap) override
    {
        ++g_calls;
        if (!bitmap)
            return E_POINTER;
        *bitmap = nullptr;
        if (!image)
            return E_INVALIDARG;
        if ((width == 0) != (height == 0) || (format != PixelFormatDontCare && format != PixelFormat32bppARGB)) {
            core::TraceUnsupported("IImagingFactory::CreateBitmapFromImage", "scaling or converting");
            return E_NOTIMPL;
        }
        if (core::ShouldFail("CreateBitmapFromImage"))
            return E_OUTOFMEMORY;
        // Only this factory's images have data it can read; any other
        // IImage is refused, never taken for one of them.
        IImage* own = nullptr;
        if (FAILED(image->QueryInterface(kIidFactoryImage, reinterpret_cast<void**>(&own))) || !own)
            return E_INVALIDARG;
        HRESULT hr = S_OK;
        Picture picture = static_cast<Image*>(own)->Pixels(&hr);
        own->Release();
        if (!picture)
            return hr;
        // The image's own size is no scaling; any other size is.
        if (width != 0 && (width != picture->width || height != picture->height)) {
            core::TraceUnsupported("IImagingFactory::CreateBitmapFromImage", "scaling or converting");
            return E_NOTIMPL;
        }
        auto* made = new (std::nothrow) Bitmap(std::move(picture));
        if (!made)
            return E_OUTOFMEMORY;
        *bitmap = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateImageFromFile(const WCHAR* filename, IImage** image) override
    {
        ++g_calls;
        if (!image)
            return E_POINTER;
        *image = nullptr;
        if (!filename)
            return E_INVALIDARG;
        if (core::ShouldFail("CreateImageFromFile"))
            return E_OUTOFMEMORY;
        HANDLE file = CreateFileW(filename, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        const DWORD size = GetFileSize(file, nullptr);
        HRESULT hr = E_FAIL;
        std::unique_ptr<uint8_t[]> data;
        if (size != INVALID_FILE_SIZE && size != 0) {
            data.reset(new (std::nothrow) uint8_t[size]);
            DWORD read = 0;
            if (!data)
                hr = E_OUTOFMEMORY;
            else if (ReadFile(file, data.get(), size, &read, nullptr) && read == size)
                hr = S_OK;
        }
        CloseHandle(file);
        return SUCCEEDED(hr) ? CreateImageFromBuffer(data.get(), size, BufferDisposalFlagNone, image) : hr;
    }

private:
    const IID& Iid() const override { return IID_IImagingFactory; }
};

}  // namespace

HRESULT CreateImagingFactory(REFIID riid, void** ppv)
{
    ++g_calls;
    auto* factory = new ImagingFactory;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

int ImagingObjectsAlive()
{
    return g_alive.load();
}

int ImagingFactoryCalls()
{
    return g_calls.load();
}

}  // namespace platform::com
