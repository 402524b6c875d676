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

// Rows are converted eight pixels at a time in the compiler's 16-byte
// vectors where the processor has them (checked once at run time); the plain
// loop does the rest.
typedef int32_t Words4 __attribute__((vector_size(16)));
typedef int16_t Halves8 __attribute__((vector_size(16)));

bool HasVectors()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
}

// Each word's RGB565 value, sign-extended from its bit 15: red comes down
// with an arithmetic shift that keeps the bits above it, so the saturating
// pack to 16 bits leaves every value as it is.
__attribute__((target("sse2"), always_inline)) inline Words4 Rgb565Words(Words4 p)
{
    return (((p << 8) >> 16) & int32_t(0xFFFFF800)) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}

__attribute__((target("sse2"))) int VectorConvertRow(const uint32_t* in, uint16_t* out, int width)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        Words4 first, second;
        __builtin_memcpy(&first, in + x, sizeof first);
        __builtin_memcpy(&second, in + x + 4, sizeof second);
        const Halves8 packed = __builtin_ia32_packssdw128(Rgb565Words(first), Rgb565Words(second));
        __builtin_memcpy(out + x, &packed, sizeof packed);
    }
    return x;
}

// One row of 0xAARRGGBB words into RGB565, and into alpha values when there
// is a plane. The rows of the bitmap and of the record never overlap.
void ConvertRow(const uint32_t* __restrict in, uint16_t* __restrict out, uint8_t* __restrict alpha, int width,
                bool vectors)
{
    for (int x = vectors ? VectorConvertRow(in, out, width) : 0; x < width; ++x) {
        const uint32_t p = in[x];
        out[x] = static_cast<uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F));
    }
    if (alpha)
        for (int x = 0; x < width; ++x)
            alpha[x] = static_cast<uint8_t>(in[x] >> 24);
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
        // Memory that ran out is reported as such (out of resources), not
        // as data the factory could not read.
        return hr == E_OUTOFMEMORY ? 3 : 1;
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
    // The bitmap's pixels are lent as the decoded 32-bit words, with or
    // without a plane to fill, and converted here in one pass: a lock in
    // RGB565 would have the bitmap convert them into rows of its own first.
    const RECT whole = {0, 0, size.cx, size.cy};
    BitmapData data{};
    hr = bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &data);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "pBitmapImage->LockBits(ImageLockModeRead, PixelFormat32bppARGB) failed, hr=0x%08X",
                         static_cast<unsigned>(hr));
        bitmap->Release();
        return 3;
    }
    const auto* row = static_cast<const uint8_t*>(data.Scan0);
    const bool vectors = HasVectors();
    for (int y = 0; y < height; ++y, row += data.Stride)
        ConvertRow(reinterpret_cast<const uint32_t*>(row), pixels + static_cast<size_t>(y) * width,
                   alpha ? alpha + static_cast<size_t>(y) * width : nullptr, width, vectors);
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
