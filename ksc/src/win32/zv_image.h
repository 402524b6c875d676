// Java images in native memory: immutable images decoded from PNG (the
// porting layer's own decoder) or any other format (the platform's imaging
// factory) or converted from ARGB words, mutable offscreen surfaces, and
// their pixels read back as ARGB words.
//
// A handle is the address of the record (a Java int); -1 means none. Records
// come from the VM's native memory and have the raster surface layout, so
// graphics contexts draw into offscreens and from images directly.
//
// VM execution thread only (COM is joined there for the run).
#pragma once

#include "raster.h"

#include <cstdint>

struct IImage;

// An immutable image: all six surface fields; the alpha plane only for
// alpha kinds 1 and 2.
typedef RasterSurface ZvImage;
// A mutable image: alpha kind 0, mutable flag 1, never an alpha plane.
typedef RasterSurface ZvOffScreen;

// Error words of the create calls.
enum ZvImageError : int {
    ZV_IMAGE_OK = 0,
    ZV_IMAGE_NO_ENOUGH_MEMORY = -1,
    ZV_IMAGE_WRONG_FORMAT = -2,
    ZV_IMAGE_NOT_SUPPORTED = -3,
};

// Images wider, higher or larger than this many pixels in all are refused
// as out of memory before anything is allocated (the PNG decoder's limit).
bool ZvImageSizeAllowed(int64_t width, int64_t height);

int ZvImageCreate(const uint8_t* data, int length, int* error);
int ZvImageCreateFromARGB(const uint32_t* argb, int width, int height, int processAlpha, int* error);
// Always -1 with error -3: images are not made from regions of others.
int ZvImageCreateFromImage(int source, int a, int b, const int* rect, int* error);
void ZvImageDestroy(int image);
// rect is x, y, width, height; destination is where the rect's first pixel
// goes, count the words the caller reserved from there; a negative scan
// length puts the rows at falling addresses.
void ZvImageGetARGB(int image, uint32_t* destination, int count, int scanLength, const int* rect);

int ZvOffScreenCreate(int width, int height);
void ZvOffScreenDestroy(int offscreen);
// As ZvImageGetARGB, with every alpha byte 0xFF.
void ZvOffScreenGetARGB(int offscreen, uint32_t* destination, int count, int scanLength, const int* rect);

// The imaging-factory wrappers ZvImageCreate uses; each creates the factory
// for the call and releases it again.
int kjava_gfx_imageCreate(const uint8_t* data, int length, IImage** image);  // 0, or 1 on failure
void kjava_gfx_imageGetExtent(IImage* image, int* width, int* height);
int kjava_gfx_imageHasAlpha(IImage* image);
// 0 decoded, 1 factory or bitmap refused, 2 no image, 3 pixels not lent or
// memory ran out.
int kjava_gfx_imageDecode_ARGB_8565(IImage* image, uint16_t* pixels, uint8_t* alpha);
void kjava_gfx_imageRelease(IImage* image);
