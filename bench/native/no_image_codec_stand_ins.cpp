// Stand-ins for the programs without the platform's imaging factory: images
// from encoded data are refused. Only the JPEG benchmark builds the factory
// natively (with the porting layer's real functions instead of these).
#include "zv_image.h"

int kjava_gfx_imageCreate(const uint8_t*, int, IImage**)
{
    return 1;
}

void kjava_gfx_imageGetExtent(IImage*, int* width, int* height)
{
    *width = *height = 0;
}

int kjava_gfx_imageHasAlpha(IImage*)
{
    return 0;
}

int kjava_gfx_imageDecode_ARGB_8565(IImage*, uint16_t*, uint8_t*)
{
    return 2;
}

void kjava_gfx_imageRelease(IImage*) {}
