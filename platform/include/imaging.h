// Imaging: the platform's imaging factory, a COM class (CLSID_ImagingFactory,
// created with CoCreateInstance) that decodes JPEG, GIF, BMP and PNG data
// into images, turns images into bitmaps and lends a bitmap's pixels out in
// 32-bit ARGB or 16-bit RGB565.
//
// An image made from a buffer checks the data's header at once and decodes
// the pixels when a bitmap is made from it. Images wider or higher than 4096
// pixels, or of more than 4096 x 4096 pixels, are refused (E_OUTOFMEMORY);
// so is data whose image data is missing (E_FAIL), found from the header and
// the length of the coded data before any pixel memory is taken. A decode
// takes the picture and a bounded working set (a progressive JPEG needing
// more fails with E_OUTOFMEMORY); a JPEG of more than 100 scans fails
// (E_FAIL). Bitmaps are made only from the factory's own images; any other
// IImage is refused (E_INVALIDARG).
#pragma once

#include <objbase.h>
#include <windef.h>

// Pixel formats: the index in the low byte, bits per pixel in the second,
// flags above.
typedef INT PixelFormatID;
typedef PixelFormatID PixelFormat;
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
#define PixelFormatDontCare 0
#define PixelFormat8bppIndexed (3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI)
#define PixelFormat16bppRGB565 (6 | (16 << 8) | PixelFormatGDI)
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)

typedef enum BufferDisposalFlag {
    BufferDisposalFlagNone = 0,
    BufferDisposalFlagGlobalFree = 1,
    BufferDisposalFlagCoTaskMemFree = 2,
    BufferDisposalFlagUnmapView = 3,
} BufferDisposalFlag;

typedef enum InterpolationHint {
    InterpolationHintDefault = 0,
    InterpolationHintNearestNeighbor = 1,
} InterpolationHint;

typedef enum ImageLockMode {
    ImageLockModeRead = 0x0001,
    ImageLockModeWrite = 0x0002,
    ImageLockModeUserInputBuf = 0x0004,
} ImageLockMode;

// Image flags of ImageInfo.
#define ImageFlagsHasAlpha 0x0002

typedef struct ImageInfo {
    GUID RawDataFormat;
    PixelFormatID PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
} ImageInfo;

// Rows of a locked bitmap: Stride bytes apart, starting at Scan0.
typedef struct BitmapData {
    UINT Width;
    UINT Height;
    LONG Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
} BitmapData;
DEVICE_LAYOUT_ASSERT(sizeof(BitmapData) == 24);

struct IImage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* imageInfo) = 0;
    // Draws the image into dstRect of hdc, scaled (nearest neighbour) and
    // blended by its alpha over what the destination holds. srcRect, in the
    // image's pixels, picks a part; null draws all of it.
    virtual HRESULT STDMETHODCALLTYPE Draw(HDC hdc, const RECT* dstRect, const RECT* srcRect) = 0;
};

struct IBitmapImage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSize(SIZE* size) = 0;
    // rect null: the whole bitmap. Only ImageLockModeRead is served.
    virtual HRESULT STDMETHODCALLTYPE LockBits(const RECT* rect, UINT flags, PixelFormatID pixelFormat,
                                               BitmapData* lockedBitmapData) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockBits(BitmapData* lockedBitmapData) = 0;
};

struct IImagingFactory : public IUnknown {
    // The data is copied: the caller's buffer may go once the call returns.
    virtual HRESULT STDMETHODCALLTYPE CreateImageFromBuffer(const void* buffer, UINT size,
                                                            BufferDisposalFlag disposalFlag, IImage** image) = 0;
    // width and height 0 keep the image's size; PixelFormatDontCare keeps
    // its format. Other sizes are not served (E_NOTIMPL).
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromImage(IImage* image, UINT width, UINT height,
                                                            PixelFormatID pixelFormat, InterpolationHint hints,
                                                            IBitmapImage** bitmap) = 0;
    // The image of a file (a device path), read whole as
    // CreateImageFromBuffer reads a buffer.
    virtual HRESULT STDMETHODCALLTYPE CreateImageFromFile(const WCHAR* filename, IImage** image) = 0;
};

// {327ABDA8-072B-11D3-9D7B-0000F81EF32E}
inline constexpr CLSID CLSID_ImagingFactory = {
    0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA7-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IImagingFactory = {
    0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA9-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IImage = {0x327ABDA9, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDAA-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IBitmapImage = {
    0x327ABDAA, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
