// Images: an RGB565 plane for colour or luminance and an 8-bit alpha plane,
// as the runtime's ARGB and PNG paths write them.
#include "image2d.h"
#include "engine_internal.h"

#include <cstring>

namespace m3g {

// Builds images from component bytes or palette indices and hands out their fields and planes.
// Creation goes through NewImage, which checks format and size and allocates just the planes the
// format needs; the pixels are then converted by StorePixel or by the direct loops for RGB and
// RGBA, and Answer turns the result into a handle. The size returned here is that of the input
// bytes, not of the stored planes, and 0 marks an unknown format, which the creation checks rely
// on.
int32_t BytesPerPixel(int32_t format)
{
    switch (format) {
    case M3G_ALPHA:
    case M3G_LUMINANCE: return 1;
    case M3G_LUMINANCE_ALPHA: return 2;
    case M3G_RGB: return 3;
    case M3G_RGBA: return 4;
    default: return 0;
    }
}

// The planes belong to the image. One of them may be null, as an alpha image has no colour plane
// and an RGB image no alpha plane.
Image2D::~Image2D()
{
    Free(colour);
    Free(alpha);
}

// A new image of the format and size with its planes, or null with the
// error stored.
Image2D* NewImage(int32_t format, int32_t width, int32_t height, bool isMutable)
{
    // Checked here even though some callers check first, because m3gImage2D_createMutable and
    // m3gImage2D_createForPixels pass their arguments straight through.
    if (BytesPerPixel(format) == 0 || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
        Fail(M3G_ERROR_ARGUMENT);
        return nullptr;
    }
    Image2D* image = NewObject<Image2D>(M3G_KIND_IMAGE2D);
    if (!image)
        return nullptr;
    image->format = format;
    image->width = width;
    image->height = height;
    image->isMutable = isMutable ? 1 : 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    bool ok = true;
    if (format != M3G_ALPHA)
        ok = (image->colour = static_cast<uint16_t*>(Alloc(pixels * 2))) != nullptr;
    // Testing ok first keeps a failed colour allocation from being hidden by a successful alpha
    // one.
    if (ok && (format == M3G_ALPHA || format == M3G_LUMINANCE_ALPHA || format == M3G_RGBA))
        ok = (image->alpha = static_cast<uint8_t*>(Alloc(pixels))) != nullptr;
    if (!ok) {
        // Drops the half-built image, so that a colour plane already allocated does not leak when
        // the alpha plane fails.
        Release(image);
        Fail(M3G_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    return image;
}

// One pixel of the format's components into the planes at index.
void StorePixel(Image2D* image, size_t index, const uint8_t* components)
{
    // Components must hold as many bytes as BytesPerPixel gives for the format. The default case
    // is RGBA, the one remaining format NewImage lets through.
    switch (image->format) {
    case M3G_ALPHA: image->alpha[index] = components[0]; break;
    // Grey is stored as equal red, green and blue, so a luminance image needs no plane type of its
    // own.
    case M3G_LUMINANCE: image->colour[index] = Rgb565(components[0], components[0], components[0]); break;
    case M3G_LUMINANCE_ALPHA:
        image->colour[index] = Rgb565(components[0], components[0], components[0]);
        image->alpha[index] = components[1];
        break;
    case M3G_RGB: image->colour[index] = Rgb565(components[0], components[1], components[2]); break;
    default:
        image->colour[index] = Rgb565(components[0], components[1], components[2]);
        image->alpha[index] = components[3];
        break;
    }
}

namespace {

int32_t Answer(Image2D* image, M3gHandle* out)
{
    // NewImage has already stored the error, so none is set here, and out is left untouched.
    if (!image)
        return 0;
    *out = HandleOf(image);
    return 1;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gImage2D_create(int32_t format, int32_t width, int32_t height, const uint8_t* pixels, int32_t byteCount,
                          M3gHandle* out)
{
    if (!Begin())
        return 0;
    if (!pixels)
        return Fail(M3G_ERROR_NULL);
    const int32_t bpp = BytesPerPixel(format);
    // The product is taken in 64 bits so that it cannot wrap before the comparison. A 3x2 RGB
    // image needs 18 bytes; a longer array is accepted and its tail ignored.
    if (bpp == 0 || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        byteCount < int64_t(width) * height * bpp)
        return Fail(M3G_ERROR_ARGUMENT);
    // Not mutable, so m3gImage2D_set and m3gGraphics3D_bindImage refuse this image later.
    Image2D* image = NewImage(format, width, height, false);
    if (!image)
        return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The common colour formats in loops of their own: images from PNG data
    // arrive here at every decode.
    if (format == M3G_RGBA) {
        for (size_t i = 0; i < count; ++i, pixels += 4) {
            image->colour[i] = Rgb565(pixels[0], pixels[1], pixels[2]);
            image->alpha[i] = pixels[3];
        }
    } else if (format == M3G_RGB) {
        for (size_t i = 0; i < count; ++i, pixels += 3)
            image->colour[i] = Rgb565(pixels[0], pixels[1], pixels[2]);
    } else {
        // Handles the alpha and luminance formats, where the source advances by one or two bytes
        // per pixel.
        for (size_t i = 0; i < count; ++i)
            StorePixel(image, i, pixels + i * static_cast<size_t>(bpp));
    }
    return Answer(image, out);
}

int32_t m3gImage2D_createPalette(int32_t format, int32_t width, int32_t height, const uint8_t* indices,
                                 int32_t indexCount, const uint8_t* palette, int32_t paletteBytes, M3gHandle* out)
{
    if (!Begin())
        return 0;
    if (!indices || !palette)
        return Fail(M3G_ERROR_NULL);
    const int32_t bpp = BytesPerPixel(format);
    // Indices take one byte per pixel whatever the format. An empty palette passes; the loop below
    // then uses zeros throughout.
    if (bpp == 0 || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        indexCount < int64_t(width) * height || paletteBytes < 0)
        return Fail(M3G_ERROR_ARGUMENT);
    Image2D* image = NewImage(format, width, height, false);
    if (!image)
        return 0;
    // Counts whole entries: 10 palette bytes in RGB make 3 entries and the last byte is unused.
    // The check above has ruled out a bpp of 0.
    const int32_t entries = paletteBytes / bpp;
    // Four bytes cover the largest format, so StorePixel can read any format's components from it.
    static const uint8_t kZero[4] = {};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        const int32_t index = indices[i];
        // An index past the palette is not an error but gives zero components: with 3 entries,
        // index 3 becomes black, and transparent where the format has alpha.
        StorePixel(image, i, index < entries ? palette + index * bpp : kZero);
    }
    return Answer(image, out);
}

int32_t m3gImage2D_createMutable(int32_t format, int32_t width, int32_t height, M3gHandle* out)
{
    if (!Begin())
        return 0;
    return Answer(NewImage(format, width, height, true), out);
}

int32_t m3gImage2D_createForPixels(int32_t format, int32_t width, int32_t height, int32_t flag, M3gHandle* out)
{
    if (!Begin())
        return 0;
    // The pixels are not written here, and as the image is not mutable, m3gImage2D_set will not
    // fill it either.
    Image2D* image = NewImage(format, width, height, false);
    if (image)
        image->flag = flag;
    return Answer(image, out);
}

// Reads one field of a checked image; the expression sees it as image.
#define M3G_IMAGE_GETTER(name, expression)                      \
    int32_t name(M3gHandle handle, int32_t* out)                \
    {                                                           \
        if (!Begin())                                           \
            return 0;                                           \
        Image2D* image = As<Image2D>(handle, M3G_KIND_IMAGE2D); \
        if (!image)                                             \
            return Fail(M3G_ERROR_NULL);                        \
        *out = (expression);                                    \
        return 1;                                               \
    }

M3G_IMAGE_GETTER(m3gImage2D_getFormat, image->format)
M3G_IMAGE_GETTER(m3gImage2D_getWidth, image->width)
M3G_IMAGE_GETTER(m3gImage2D_getHeight, image->height)
M3G_IMAGE_GETTER(m3gImage2D_isMutable, image->isMutable)

int32_t m3gImage2D_getPlanes(M3gHandle handle, M3gImagePlanes* planes)
{
    if (!Begin())
        return 0;
    // The pointers handed out are the image's own planes, so they are valid only while the image
    // lives. Colour is null for an alpha image, alpha for RGB and luminance.
    Image2D* image = As<Image2D>(handle, M3G_KIND_IMAGE2D);
    if (!image)
        return Fail(M3G_ERROR_NULL);
    *planes = {image->width, image->format, image->colour, image->alpha};
    return 1;
}

int32_t m3gImage2D_set(M3gHandle handle, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels,
                       int32_t byteCount)
{
    if (!Begin())
        return 0;
    Image2D* image = As<Image2D>(handle, M3G_KIND_IMAGE2D);
    if (!image)
        return Fail(M3G_ERROR_NULL);
    if (!image->isMutable)
        return Fail(M3G_ERROR_STATE);
    // Subtracting x from the image width, rather than adding it to width, cannot overflow once x
    // is known not to be negative. In an image 64 wide, x = 60 allows a width of 4 but not 5.
    if (x < 0 || y < 0 || width < 1 || height < 1 || width > image->width - x || height > image->height - y)
        return Fail(M3G_ERROR_ARGUMENT);
    if (!pixels)
        return Fail(M3G_ERROR_NULL);
    const int32_t bpp = BytesPerPixel(image->format);
    // The bytes cover just the rectangle, not the whole image. This is the last check before the
    // first write, so a refused call changes no pixel.
    if (byteCount < int64_t(width) * height * bpp)
        return Fail(M3G_ERROR_ARGUMENT);
    // The two sides have different row lengths: the image steps by its own width, the source by
    // the rectangle's. For a 4-wide rectangle at (10, 2) in an image 64 wide, the second row
    // starts at image pixel 202 and source pixel 4.
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            StorePixel(image, static_cast<size_t>(y + row) * image->width + x + column,
                       pixels + (static_cast<size_t>(row) * width + column) * bpp);
    return 1;
}
}
