// The imaging factory as the image creator uses it: one factory per call,
// released before the call returns, so no factory outlives the call that
// made it.
#include "zv_image.h"

#include "utils/trace_log.h"

#include <imaging.h>

namespace {

IImagingFactory* CreateFactory(const char* function)
{
    IImagingFactory* factory = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true,
                         "pImgFactory.CoCreateInstance(CLSID_ImagingFactory) failed, hr=0x%08X",
                         static_cast<unsigned>(hr));
        return nullptr;
    }
    return factory;
}

}  // namespace

int kjava_gfx_imageCreate(const uint8_t* data, int length, IImage** image)
{
    *image = nullptr;
    IImagingFactory* factory = CreateFactory("kjava_gfx_imageCreate");
    if (!factory)
        return 1;
    HRESULT hr = factory->CreateImageFromBuffer(data, static_cast<UINT>(length), BufferDisposalFlagNone, image);
    factory->Release();
    if (FAILED(hr) || !*image) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_gfx_imageCreate", __LINE__, false, true,
                         "pImgFactory->CreateImageFromBuffer(BufferDisposalFlagNone) failed, hr=0x%08X",
                         static_cast<unsigned>(hr));
        *image = nullptr;
        return 1;
    }
    return 0;
}

void kjava_gfx_imageGetExtent(IImage* image, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (!image)
        return;
    ImageInfo info{};
    HRESULT hr = image->GetImageInfo(&info);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_gfx_imageGetExtent", __LINE__, false, true,
                         "pImage->GetImageInfo() failed, hr=0x%08X", static_cast<unsigned>(hr));
        return;
    }
    // Sizes beyond the signed range are no sizes.
    if (info.Width > 0x7FFFFFFFu || info.Height > 0x7FFFFFFFu)
        return;
    *width = static_cast<int>(info.Width);
    *height = static_cast<int>(info.Height);
}

int kjava_gfx_imageHasAlpha(IImage* image)
{
    ImageInfo info{};
    if (!image || FAILED(image->GetImageInfo(&info)))
        return 0;
    return (info.PixelFormat & PixelFormatAlpha) ? 1 : 0;
}

int kjava_gfx_imageDecode_ARGB_8565(IImage* image, uint16_t* pixels, uint8_t* alpha)
{
    const char* const kFunction = "kjava_gfx_imageDecode_ARGB_8565";
    if (!image)
        return 2;
    IImagingFactory* factory = CreateFactory(kFunction);
    if (!factory)
        return 1;
    IBitmapImage* bitmap = nullptr;
    HRESULT hr = factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault,
                                                &bitmap);
    factory->Release();
    if (FAILED(hr) || !bitmap) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "pImgFactory->CreateBitmapFromImage() failed, hr=0x%08X", static_cast<unsigned>(hr));
        return 1;
    }
    // The caller's buffers are made for the image's extent; a bitmap of
    // another size would be written past them.
    SIZE size{};
    int width = 0, height = 0;
    kjava_gfx_imageGetExtent(image, &width, &height);
    if (FAILED(bitmap->GetSize(&size)) || size.cx != width || size.cy != height || width <= 0 || height <= 0) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true, "bitmap of %dx%d for an image of %dx%d",
                         static_cast<int>(size.cx), static_cast<int>(size.cy), width, height);
        bitmap->Release();
        return 1;
    }
    const RECT whole = {0, 0, size.cx, size.cy};
    BitmapData data{};
    hr = bitmap->LockBits(&whole, ImageLockModeRead, alpha ? PixelFormat32bppARGB : PixelFormat16bppRGB565, &data);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "pBitmapImage->LockBits(ImageLockModeRead, PixelFormat32bppARGB) failed, hr=0x%08X",
                         static_cast<unsigned>(hr));
        bitmap->Release();
        return 3;
    }
    const auto* row = static_cast<const uint8_t*>(data.Scan0);
    for (int y = 0; y < height; ++y, row += data.Stride) {
        uint16_t* out = pixels + static_cast<size_t>(y) * width;
        if (alpha) {
            // Bytes B, G, R, A per pixel.
            uint8_t* a = alpha + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + 4 * x;
                out[x] = static_cast<uint16_t>(((p[2] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[0] >> 3));
                a[x] = p[3];
            }
        } else {
            const auto* in = reinterpret_cast<const uint16_t*>(row);
            for (int x = 0; x < width; ++x)
                out[x] = in[x];
        }
    }
    hr = bitmap->UnlockBits(&data);
    if (FAILED(hr))
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "pBitmapImage->UnlockBits() failed, hr=0x%08X", static_cast<unsigned>(hr));
    bitmap->Release();
    return 0;
}

void kjava_gfx_imageRelease(IImage* image)
{
    if (image)
        image->Release();
}
