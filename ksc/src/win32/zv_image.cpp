// Image and offscreen records. Sizes come from file headers, so every size
// is checked against the decoder's pixel limit, and every product for
// overflow, before anything is allocated. The imaging factory reads only the
// header of a file when its image is made, so the record's native memory is
// taken, or refused, before the factory decodes any pixel.
#include "zv_image.h"

#include "km_service.h"
#include "png_decoder.h"

#include "utils/trace_log.h"

#include <cstring>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

RasterSurface* Record(int handle)
{
    return reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(handle));
}

int Handle(RasterSurface* record)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(record));
}

void Trace(const char* function, int line, const char* text)
{
    TraceLog_PrintfA(TRACE_ERROR, function, line, false, true, "%s", text);
}

// Frees whatever the record holds, then the record.
void FreeRecord(RasterSurface* record)
{
    if (!record)
        return;
    KmMemFreePointer(record->alpha);
    KmMemFreePointer(record->pixels);
    KmMemFreePointer(record);
}

// The record with zeroed pixels and, when wanted, alpha plane, or null after
// the trace "<function> structure Fail (OutOfMemory)" or "<function> buffer
// Fail (OutOfMemory)". The sizes have been checked.
RasterSurface* AllocateImage(const char* function, int32_t width, int32_t height, bool withPlane)
{
    auto* record = static_cast<RasterSurface*>(KmMemAllocPointer(static_cast<int>(sizeof(RasterSurface))));
    if (!record) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s structure Fail (OutOfMemory)", function);
        return nullptr;
    }
    const int pixels = width * height;
    record->width = width;
    record->height = height;
    record->pixels = static_cast<uint16_t*>(KmMemAllocPointer(pixels * 2));
    record->alpha = record->pixels && withPlane ? static_cast<uint8_t*>(KmMemAllocPointer(pixels)) : nullptr;
    if (!record->pixels || (withPlane && !record->alpha)) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s buffer Fail (OutOfMemory)", function);
        FreeRecord(record);
        return nullptr;
    }
    // Native memory comes zeroed: black, fully transparent.
    record->alphaKind = RASTER_ALPHA_TRANSLUCENT;
    record->mutableFlag = 0;
    return record;
}

// After a PNG decode: 2 when any alpha value lies strictly between 0 and
// 255, else 1 when any is 0, else 0 (the plane is then of no use).
int32_t ClassifyAlpha(const uint8_t* alpha, int count)
{
    bool anyClear = false;
    for (int i = 0; i < count; ++i) {
        if (alpha[i] != 0 && alpha[i] != 255)
            return RASTER_ALPHA_TRANSLUCENT;
        anyClear |= alpha[i] == 0;
    }
    return anyClear ? RASTER_ALPHA_MASK : RASTER_ALPHA_OPAQUE;
}

// Reads rect into destination through read (RasterReadArgb or RasterReadRgb).
// With a negative scan length the rows go to falling addresses through a
// temporary of count words, which receives only the rows and columns that fit
// it. False when the temporary cannot be had.
bool ReadRect(int (*read)(uint32_t*, int32_t, const RasterSurface*, int32_t, int32_t, int32_t, int32_t),
              const RasterSurface* source, uint32_t* destination, int count, int scanLength, const int* rect)
{
    if (scanLength >= 0) {
        read(destination, scanLength, source, rect[0], rect[1], rect[2], rect[3]);
        return true;
    }
    const int rowLength = -scanLength;
    const int rows = count / rowLength;
    if (rows < 1)
        return true;
    if (count > INT32_MAX / 4)
        return false;
    auto* temporary = static_cast<uint32_t*>(KmMemAllocPointer(count * 4));
    if (!temporary)
        return false;
    const int cols = rect[2] < rowLength ? rect[2] : rowLength;
    const int readRows = rect[3] < rows ? rect[3] : rows;
    if (cols > 0 && readRows > 0)
        read(temporary, rowLength, source, rect[0], rect[1], cols, readRows);
    for (int r = 0; r < rows && cols > 0; ++r)
        std::memcpy(destination + static_cast<ptrdiff_t>(r) * scanLength,
                    temporary + static_cast<size_t>(r) * rowLength, static_cast<size_t>(cols) * 4);
    KmMemFreePointer(temporary);
    return true;
}

}  // namespace

bool ZvImageSizeAllowed(int64_t width, int64_t height)
{
    // Both sides and the product in 64 bits: width x height x 2 cannot wrap.
    return width > 0 && height > 0 && width <= kPngMaxPixels && height <= kPngMaxPixels &&
           width * height <= kPngMaxPixels;
}

int ZvImageCreate(const uint8_t* data, int length, int* error)
{
    const char* const kFunction = "ZvImageCreate";
    int width = 0, height = 0;
    IImage* factoryImage = nullptr;
    const bool png = data && length >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
    if (png) {
        PNG_getSize(data, length, &width, &height);
    } else {
        if (!data || length < 1 || kjava_gfx_imageCreate(data, length, &factoryImage) != 0) {
            *error = ZV_IMAGE_WRONG_FORMAT;
            return -1;
        }
        kjava_gfx_imageGetExtent(factoryImage, &width, &height);
    }
    if (width == 0 || height == 0) {
        kjava_gfx_imageRelease(factoryImage);
        Trace(kFunction, __LINE__, "ZV_IMAGE_WRONG_FORMAT");
        *error = ZV_IMAGE_WRONG_FORMAT;
        return -1;
    }
    if (!ZvImageSizeAllowed(width, height)) {
        kjava_gfx_imageRelease(factoryImage);
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "ZvImageCreate buffer Fail (OutOfMemory): %dx%d is beyond the image limit", width, height);
        *error = ZV_IMAGE_NO_ENOUGH_MEMORY;
        return -1;
    }
    // A PNG whose image data is missing is no image: no record is made for
    // the size its header claims.
    if (png && !PngImageDataCanFill(data, length)) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "image data of the PNG cannot fill %dx%d pixels", width, height);
        Trace(kFunction, __LINE__, "ZV_IMAGE_WRONG_FORMAT");
        *error = ZV_IMAGE_WRONG_FORMAT;
        return -1;
    }
    // A factory image without alpha never uses a plane, so none is made for
    // it (large photographs would otherwise clear and free one for nothing).
    const bool factoryAlpha = factoryImage && kjava_gfx_imageHasAlpha(factoryImage);
    RasterSurface* image = AllocateImage(kFunction, width, height, !factoryImage || factoryAlpha);
    if (!image) {
        kjava_gfx_imageRelease(factoryImage);
        *error = ZV_IMAGE_NO_ENOUGH_MEMORY;
        return -1;
    }

    int result;
    if (factoryImage) {
        image->alphaKind = factoryAlpha ? RASTER_ALPHA_MASK : RASTER_ALPHA_OPAQUE;
        result = kjava_gfx_imageDecode_ARGB_8565(factoryImage, image->pixels, image->alpha);
        kjava_gfx_imageRelease(factoryImage);
    } else {
        result = dev_codec_decode(data, length, image);
        if (result == DEV_CODEC_OK) {
            image->alphaKind = ClassifyAlpha(image->alpha, width * height);
            if (image->alphaKind == RASTER_ALPHA_OPAQUE) {
                KmMemFreePointer(image->alpha);
                image->alpha = nullptr;
            }
        }
    }

    if (result == 0) {
        *error = ZV_IMAGE_OK;
        return Handle(image);
    }
    FreeRecord(image);
    if (result == DEV_CODEC_NO_RESOURCE) {
        Trace(kFunction, __LINE__, "error, ZV_IMAGE_NO_ENOUGH_MEMORY");
        *error = ZV_IMAGE_NO_ENOUGH_MEMORY;
    } else {
        Trace(kFunction, __LINE__, "error, ZV_IMAGE_WRONG_FORMAT");
        *error = ZV_IMAGE_WRONG_FORMAT;
    }
    return -1;
}

int ZvImageCreateFromARGB(const uint32_t* argb, int width, int height, int processAlpha, int* error)
{
    const char* const kFunction = "ZvImageCreateFromARGB";
    if (!ZvImageSizeAllowed(width, height)) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true,
                         "ZvImageCreateFromARGB buffer Fail (OutOfMemory): %dx%d is beyond the image limit", width,
                         height);
        *error = ZV_IMAGE_NO_ENOUGH_MEMORY;
        return -1;
    }
    RasterSurface* image = AllocateImage(kFunction, width, height, true);
    if (!image) {
        *error = ZV_IMAGE_NO_ENOUGH_MEMORY;
        return -1;
    }
    image->alphaKind = processAlpha ? RASTER_ALPHA_TRANSLUCENT : RASTER_ALPHA_OPAQUE;
    image->mutableFlag = 1;
    RasterWriteArgb(image, nullptr, 0, 0, argb, width, height, processAlpha);
    image->mutableFlag = 0;
    *error = ZV_IMAGE_OK;
    return Handle(image);
}

int ZvImageCreateFromImage(int, int, int, const int*, int* error)
{
    *error = ZV_IMAGE_NOT_SUPPORTED;
    return -1;
}

void ZvImageDestroy(int image)
{
    if (image == -1)
        return;
    FreeRecord(Record(image));
}

void ZvImageGetARGB(int image, uint32_t* destination, int count, int scanLength, const int* rect)
{
    const RasterSurface* source = Record(image);
    if (image == -1 || !source || !destination || !rect)
        return;
    if (!ReadRect(RasterReadArgb, source, destination, count, scanLength, rect))
        TraceLog_PrintfA(TRACE_ERROR, "ZvImageGetARGB", __LINE__, false, true,
                         "ZvOffScreenGetARGB Fail (OutOfMemory)");
}

int ZvOffScreenCreate(int width, int height)
{
    if (!ZvImageSizeAllowed(width, height))
        return -1;
    auto* record = static_cast<RasterSurface*>(KmMemAllocPointer(static_cast<int>(sizeof(RasterSurface))));
    if (!record)
        return -1;
    record->pixels = static_cast<uint16_t*>(KmMemAllocPointer(width * height * 2));
    if (!record->pixels) {
        KmMemFreePointer(record);
        return -1;
    }
    record->width = width;
    record->height = height;
    record->alphaKind = RASTER_ALPHA_OPAQUE;
    record->mutableFlag = 1;
    record->alpha = nullptr;
    return Handle(record);
}

void ZvOffScreenDestroy(int offscreen)
{
    if (offscreen == -1)
        return;
    FreeRecord(Record(offscreen));
}

void ZvOffScreenGetARGB(int offscreen, uint32_t* destination, int count, int scanLength, const int* rect)
{
    const RasterSurface* source = Record(offscreen);
    if (offscreen == -1 || !source || !destination || !rect)
        return;
    if (!ReadRect(RasterReadRgb, source, destination, count, scanLength, rect))
        return;
    if (scanLength >= 0) {
        for (int i = 0; i < count; ++i)
            destination[i] |= 0xFF000000u;
        return;
    }
    const int rowLength = -scanLength;
    const int rows = count / rowLength;
    const int copy = rect[2] < rowLength ? rect[2] : rowLength;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < copy; ++i)
            destination[static_cast<ptrdiff_t>(r) * scanLength + i] |= 0xFF000000u;
}
