// The imaging factory: images decoded from buffers (JPEG, GIF, BMP, PNG),
// bitmaps made from images, and their pixels lent out as 32-bit ARGB or
// 16-bit RGB565 rows. An image decodes its data when it is made and a bitmap
// shares the decoded picture, so locking never fails for want of data.
//
// Each method can be made to fail in tests with the platform's fault
// injection under its own name ("CreateImageFromBuffer", "GetImageInfo",
// "CreateBitmapFromImage", "LockBits", "UnlockBits").
#include <imaging.h>

#include "com/com_control.h"
#include "com/com_internal.h"
#include "com/image_decode.h"
#include "core/fault.h"
#include "core/trace.h"

#include <atomic>
#include <memory>
#include <new>

namespace platform::com {

namespace {

std::atomic<int> g_alive{0};
std::atomic<int> g_calls{0};

// Reference counting shared by the three classes.
template <class Interface>
class Object : public Interface {
public:
    Object() { ++g_alive; }
    virtual ~Object() { --g_alive; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == Iid()) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual const IID& Iid() const = 0;

private:
    std::atomic<ULONG> references_{1};
};

using Picture = std::shared_ptr<const DecodedImage>;

class Image final : public Object<IImage> {
public:
    explicit Image(Picture picture) : picture_(std::move(picture)) {}
    const Picture& Pixels() const { return picture_; }

    HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* info) override
    {
        ++g_calls;
        if (!info)
            return E_INVALIDARG;
        if (core::ShouldFail("GetImageInfo"))
            return E_FAIL;
        *info = {};
        info->PixelFormat = picture_->alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        info->Width = picture_->width;
        info->Height = picture_->height;
        info->TileWidth = picture_->width;
        info->TileHeight = 1;
        info->Xdpi = info->Ydpi = 96.0;
        info->Flags = picture_->alpha ? ImageFlagsHasAlpha : 0;
        return S_OK;
    }

private:
    const IID& Iid() const override { return IID_IImage; }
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
        if (format != PixelFormat32bppARGB && format != PixelFormat16bppRGB565) {
            core::TraceUnsupported("IBitmapImage::LockBits", "pixel formats other than 32bppARGB and 16bppRGB565");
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
        if (format == PixelFormat32bppARGB) {
            // The decoded picture is already in this form: lent as it is.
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
        auto decoded = std::make_shared<DecodedImage>();
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        DecodeResult result = DecodeResult::NotThisFormat;
        for (auto decode : {DecodeJpeg, DecodePng, DecodeGif, DecodeBmp}) {
            result = decode(bytes, size, decoded.get());
            if (result != DecodeResult::NotThisFormat)
                break;
        }
        switch (result) {
        case DecodeResult::Ok: break;
        case DecodeResult::TooLarge: return E_OUTOFMEMORY;
        case DecodeResult::NotThisFormat:
        case DecodeResult::Invalid: return E_FAIL;
        }
        *image = new Image(std::move(decoded));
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
        if (width != 0 || height != 0 || (format != PixelFormatDontCare && format != PixelFormat32bppARGB)) {
            core::TraceUnsupported("IImagingFactory::CreateBitmapFromImage", "scaling or converting");
            return E_NOTIMPL;
        }
        if (core::ShouldFail("CreateBitmapFromImage"))
            return E_OUTOFMEMORY;
        // Images come only from this factory.
        *bitmap = new Bitmap(static_cast<Image*>(image)->Pixels());
        return S_OK;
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
