/*
 * Binds the natives of Image2D and Loader to the engine. Array data takes one path:
 * SWV_GetArrayBytes makes a native copy, the engine or the PNG decoder reads it, the copy is
 * released, and a handle or count goes back to Java. Decode and LoaderFeed also check the caller's
 * offset and length before copying. A Loader is fed bytes, parsed and then asked for its objects,
 * with its state held in the engine between calls. SWV_Image2D_convertArgb skips the engine's
 * setters and writes converted pixels straight into an image's planes.
 */
#include "m3g_image_natives.h"

#include "m3g_glue.h"
#include "m3g_png.h"
#include "mx_native_method.h"

#include <vmkit/vmkit.h>

namespace {

constexpr const char kImage2D[] = "javax/microedition/m3g/Image2D";

// The engine's code for a range outside its array or image.
constexpr int32_t kArgumentClass = 15;
// The class thrown for PNG data the engine never saw.
constexpr int32_t kBadDataClass = 12;

// (int format, int width, int height, byte[] pixels) -> int
void CreateImage()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t format = vmkitPopInt();
    // A null array leaves these as they are, so the engine sees a null pointer with count 0 and
    // decides itself what that means.
    void* pixels = nullptr;
    int32_t count = 0;
    // Elements of one byte and no upper limit: the whole array is copied and count is its length
    // in bytes.
    if (!SWV_GetArrayBytes(handles[0], 1, -1, &pixels, &count))
        return;
    M3gHandle image = 0;
    const int32_t made = m3gImage2D_create(format, width, height, static_cast<const uint8_t*>(pixels), count,
                                           &image);
    // Released whether or not the image was made. The engine therefore must not hold on to the
    // pointer after the create call.
    SWV_ReleaseArrayBytes(handles[0], pixels);
    SWV_ReturnCreated(made, image);
}

// (int format, int width, int height, byte[] indices, byte[] palette) -> int
void CreatePalettedImage()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t format = vmkitPopInt();
    void* indices = nullptr;
    void* palette = nullptr;
    int32_t indexCount = 0;
    int32_t paletteCount = 0;
    if (!SWV_GetArrayBytes(handles[0], 1, -1, &indices, &indexCount))
        return;
    // Two copies are alive from here on. If the second cannot be made, the first has to be
    // released on the way out or it leaks.
    if (!SWV_GetArrayBytes(handles[1], 1, -1, &palette, &paletteCount)) {
        SWV_ReleaseArrayBytes(handles[0], indices);
        return;
    }
    M3gHandle image = 0;
    const int32_t made = m3gImage2D_createPalette(format, width, height, static_cast<const uint8_t*>(indices),
                                                  indexCount, static_cast<const uint8_t*>(palette), paletteCount,
                                                  &image);
    // Both copies go before the answer, on success and failure alike.
    SWV_ReleaseArrayBytes(handles[1], palette);
    SWV_ReleaseArrayBytes(handles[0], indices);
    SWV_ReturnCreated(made, image);
}

// (int format, int width, int height) -> int
void CreateMutableImage()
{
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t format = vmkitPopInt();
    M3gHandle image = 0;
    // No pixel data is involved, so there is no copy to look after.
    const int32_t made = m3gImage2D_createMutable(format, width, height, &image);
    SWV_ReturnCreated(made, image);
}

// (int format, int width, int height, boolean) -> int
void CreateImageForPixels()
{
    // The boolean is the last argument; it is popped first and reduced to 0 or 1.
    const int32_t flag = vmkitPopInt() != 0 ? 1 : 0;
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t format = vmkitPopInt();
    M3gHandle image = 0;
    const int32_t made = m3gImage2D_createForPixels(format, width, height, flag, &image);
    SWV_ReturnCreated(made, image);
}

// Image2D peers keep their handle in the Object3D field, which is the getter's default slot.
void GetFormat()
{
    SWV_CallIntGetter(m3gImage2D_getFormat);
}

void GetWidth()
{
    SWV_CallIntGetter(m3gImage2D_getWidth);
}

void GetHeight()
{
    SWV_CallIntGetter(m3gImage2D_getHeight);
}

void IsMutable()
{
    SWV_CallBoolGetter(m3gImage2D_isMutable);
}

// this, int x, int y, int width, int height, byte[] pixels
void Set()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    // `this` lies beneath the four ints and the array, so it can only be popped now.
    handles[0] = vmkitPopObject();
    void* pixels = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 1, -1, &pixels, &count))
        return;
    // Throwing only records the exception, so control still reaches the release below.
    if (!m3gImage2D_set(SWV_GetHandle(handles[0], M3G_SLOT_OBJECT3D), x, y, width, height,
                        static_cast<const uint8_t*>(pixels), count))
        SWV_ThrowEngineError();
    SWV_ReleaseArrayBytes(handles[1], pixels);
}

// this, int[] argb, int x, int y, int width, int height, boolean luminance
void SetPixels()
{
    VmkitObject* handles = vmkitStartHandles(2);
    const bool luminance = vmkitPopInt() != 0;
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* words = nullptr;
    int32_t count = 0;
    // Elements are 4 bytes here, so count is in pixels, not bytes: a 10 by 10 rectangle needs a
    // count of at least 100.
    if (!SWV_GetArrayBytes(handles[1], 4, -1, &words, &count))
        return;
    // A null array counts as 0 words, so a rectangle inside the image with any area is reported as
    // outside. Only that result throws; an image that could not be written ends without an
    // exception.
    if (SWV_Image2D_convertArgb(SWV_GetHandle(handles[0], M3G_SLOT_OBJECT3D), static_cast<const int32_t*>(words),
                                words ? count : 0, x, y, width, height, luminance) == M3G_ARGB_OUTSIDE)
        SWV_ThrowByErrorClass(kArgumentClass);
    SWV_ReleaseArrayBytes(handles[1], words);
}

// (byte[] data, int offset, int length) -> int
void Decode()
{
    VmkitObject* handles = vmkitStartHandles(1);
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    handles[0] = vmkitPopObject();
    // Must come before the length is read, as a null reference has no array length.
    if (!handles[0]) {
        SWV_ThrowByErrorClass(16);
        vmkitReturnInt(0);
        return;
    }
    // The range is checked before anything is copied or read.
    const int32_t arrayLength = mxNativeMethod_getArrayLength(handles[0]);
    // Comparing with arrayLength - offset avoids the overflow of offset + length. For 100 bytes,
    // offset 90 and length 2147483647, the sum would wrap negative and pass, while 2147483647 > 10
    // is refused. Offset 100 with length 0 is accepted as an empty range.
    if (offset < 0 || length < 0 || offset > arrayLength || length > arrayLength - offset) {
        SWV_ThrowByErrorClass(kArgumentClass);
        vmkitReturnInt(0);
        return;
    }
    void* bytes = nullptr;
    int32_t count = 0;
    // The whole array is copied, not just the range; the offset is applied to the copy afterwards.
    if (!SWV_GetArrayBytes(handles[0], 1, -1, &bytes, &count)) {
        vmkitReturnInt(0);
        return;
    }
    M3gHandle image = 0;
    // The outcome is kept so that the copy can be released first and the exception chosen
    // afterwards.
    const int32_t result = SWV_DecodePNG(static_cast<const uint8_t*>(bytes) + offset, length, &image);
    SWV_ReleaseArrayBytes(handles[0], bytes);
    // Only a failure inside the engine has an engine error to report. For other failures the class
    // has to be named here.
    if (result == M3G_PNG_ENGINE_FAILED)
        SWV_ThrowEngineError();
    else if (result != M3G_PNG_OK)
        SWV_ThrowByErrorClass(kBadDataClass);
    // The handle is passed on only after full success, whatever the decoder may have left in
    // image.
    vmkitReturnInt(result == M3G_PNG_OK ? static_cast<int32_t>(image) : 0);
}

// ---- Loader ----

constexpr const char kLoader[] = "javax/microedition/m3g/Loader";

// Loader is not an Object3D and keeps its handle in a field of its own, hence the separate slot
// and finalizer.
M3gHandle LoaderOf(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_LOADER);
}

void LoaderFinalize()
{
    SWV_FinalizePeer(M3G_SLOT_LOADER);
}

void LoaderCreate()
{
    SWV_CallCreate(m3gLoader_create);
}

// this -> boolean: whether a parse completed.
void LoaderIsDone()
{
    // A failure is ignored; done starts at 0, so it reads as not finished unless the engine says
    // otherwise.
    int32_t done = 0;
    m3gLoader_isDone(LoaderOf(vmkitPopObject()), &done);
    vmkitReturnInt(done ? 1 : 0);
}

// this, boolean final -> int: the number of objects loaded.
void LoaderParse()
{
    const int32_t final = vmkitPopInt() != 0 ? 1 : 0;
    // The count is pushed even when the parse fails, alongside the pending exception.
    int32_t objects = 0;
    if (!m3gLoader_parse(LoaderOf(vmkitPopObject()), final, &objects))
        SWV_ThrowEngineError();
    vmkitReturnInt(objects);
}

// this -> int: the file's size from its header.
void LoaderFileSize()
{
    int32_t size = 0;
    if (!m3gLoader_getFileSize(LoaderOf(vmkitPopObject()), &size))
        SWV_ThrowEngineError();
    vmkitReturnInt(size);
}

// this, byte[] data, int offset, int length -> int: the bytes taken.
void LoaderFeed()
{
    VmkitObject* handles = vmkitStartHandles(2);
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The same guards as in Decode, here on the second reference because slot 0 holds the loader.
    if (!handles[1]) {
        SWV_ThrowByErrorClass(16);
        vmkitReturnInt(0);
        return;
    }
    // The range is checked before anything is copied or read.
    const int32_t arrayLength = mxNativeMethod_getArrayLength(handles[1]);
    // Written without a sum that could overflow. With 100 bytes and offset 60, length 40 passes
    // and 41 is refused.
    if (offset < 0 || length < 0 || offset > arrayLength || length > arrayLength - offset) {
        SWV_ThrowByErrorClass(kArgumentClass);
        vmkitReturnInt(0);
        return;
    }
    void* bytes = nullptr;
    int32_t count = 0;
    if (!SWV_GetArrayBytes(handles[1], 1, -1, &bytes, &count)) {
        vmkitReturnInt(0);
        return;
    }
    // The engine reports how much it used, and Java gets that number rather than the requested
    // length.
    int32_t taken = 0;
    if (!m3gLoader_feed(LoaderOf(handles[0]), static_cast<const uint8_t*>(bytes) + offset, length, &taken))
        SWV_ThrowEngineError();
    // The copy does not outlive this call, so the loader has to keep for itself whatever it needs
    // later.
    SWV_ReleaseArrayBytes(handles[1], bytes);
    vmkitReturnInt(taken);
}

// this, int: the largest file the loader takes.
void LoaderSetSizeLimit()
{
    const int32_t bytes = vmkitPopInt();
    if (!m3gLoader_setSizeLimit(LoaderOf(vmkitPopObject()), bytes))
        SWV_ThrowEngineError();
}

void LoaderObjectCount()
{
    int32_t count = 0;
    m3gLoader_getObjectCount(LoaderOf(vmkitPopObject()), &count);
    vmkitReturnInt(count);
}

// this, int index -> int: one reference added, 0 when absent.
void LoaderObject()
{
    const int32_t index = vmkitPopInt();
    // The index is not checked here. If the engine finds no object and writes nothing, Java gets 0
    // and no exception.
    M3gHandle object = 0;
    m3gLoader_getObject(LoaderOf(vmkitPopObject()), index, &object);
    vmkitReturnInt(static_cast<int32_t>(object));
}

// this, byte[] buffer -> int: the header's authoring text, as much as fits.
void LoaderAuthoring()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    void* bytes = nullptr;
    int32_t capacity = 0;
    // The array is copied in to get a native buffer of the same size; the engine overwrites it and
    // the result is copied back below.
    if (!SWV_GetArrayBytes(handles[1], 1, -1, &bytes, &capacity))
        return;
    int32_t count = 0;
    // A null Java array is passed on as a null buffer with capacity 0, so the engine has no room
    // to write.
    m3gLoader_getAuthoring(LoaderOf(handles[0]), static_cast<uint8_t*>(bytes), bytes ? capacity : 0, &count);
    // Only the filled part goes back, cut to the buffer's size, while the count is returned uncut.
    // If the engine reported 40 for a 16-byte array, 16 bytes would be copied and 40 returned.
    if (count > 0 && bytes)
        SWV_SetArrayBytes(handles[1], count < capacity ? count : capacity, bytes, 1);
    SWV_ReleaseArrayBytes(handles[1], bytes);
    vmkitReturnInt(count);
}

// this, Object3D: the loader lets go of a loaded object.
void LoaderForget()
{
    VmkitObject* handles = vmkitStartHandles(2);
    handles[1] = vmkitPopObject();
    handles[0] = vmkitPopObject();
    // The result is dropped, so forgetting an object the loader does not hold raises nothing here.
    m3gLoader_forget(LoaderOf(handles[0]), SWV_GetHandle(handles[1], M3G_SLOT_OBJECT3D));
}

// this, Object -> int: images from the loader are RGBA, whatever the object.
void LoaderImageFormat()
{
    // Neither argument is used, but both must leave the stack before the answer is pushed.
    vmkitPopObject();
    vmkitPopObject();
    vmkitReturnInt(M3G_RGBA);
}

// Image2D shares the Object3D finalizer, while Loader has its own because its handle sits in
// another field.
constexpr MxNativeEntry kNatives[] = {
    {kImage2D, "finalize", nullptr, SWV_FinalizeObject3D},
    {kImage2D, "createImage", nullptr, CreateImage},
    {kImage2D, "createPalettedImage", nullptr, CreatePalettedImage},
    {kImage2D, "createMutableImage", nullptr, CreateMutableImage},
    {kImage2D, "createImageForPixels", nullptr, CreateImageForPixels},
    {kImage2D, "getFormat", nullptr, GetFormat},
    {kImage2D, "getWidth", nullptr, GetWidth},
    {kImage2D, "getHeight", nullptr, GetHeight},
    {kImage2D, "isMutable", nullptr, IsMutable},
    {kImage2D, "set", nullptr, Set},
    {kImage2D, "setPixels", nullptr, SetPixels},
    {kImage2D, "decode", nullptr, Decode},
    {kLoader, "finalize", nullptr, LoaderFinalize},
    {kLoader, "create", nullptr, LoaderCreate},
    {kLoader, "isDone", nullptr, LoaderIsDone},
    {kLoader, "parse", nullptr, LoaderParse},
    {kLoader, "getFileSize", nullptr, LoaderFileSize},
    {kLoader, "feed", nullptr, LoaderFeed},
    {kLoader, "setSizeLimit", nullptr, LoaderSetSizeLimit},
    {kLoader, "getObjectCount", nullptr, LoaderObjectCount},
    {kLoader, "getObject", nullptr, LoaderObject},
    {kLoader, "getAuthoring", nullptr, LoaderAuthoring},
    {kLoader, "forget", nullptr, LoaderForget},
    {kLoader, "imageFormat", nullptr, LoaderImageFormat},
};

}  // namespace

// Converts 0xAARRGGBB words to the image's own format, writing 16-bit colour and 8-bit alpha
// planes directly. All checks come before the first write, so any result other than
// M3G_ARGB_WRITTEN leaves the image as it was.
M3gArgbResult SWV_Image2D_convertArgb(M3gHandle image, const int32_t* argb, int32_t count, int32_t x, int32_t y,
                                      int32_t width, int32_t height, bool luminance)
{
    M3gImagePlanes planes{};
    int32_t imageHeight = 0;
    if (!m3gImage2D_getPlanes(image, &planes) || !m3gImage2D_getHeight(image, &imageHeight))
        return M3G_ARGB_NOT_WRITTEN;
    // Relies on the format codes from M3G_ALPHA to M3G_RGBA being consecutive. The switch below
    // counts on this too, since its default takes what remains.
    if (planes.format < M3G_ALPHA || planes.format > M3G_RGBA)
        return M3G_ARGB_NOT_WRITTEN;
    // The rectangle must lie in the image and the words cover it.
    if (x < 0 || y < 0 || width < 0 || height < 0 || width > planes.stride - x || height > imageHeight - y ||
        int64_t(width) * height > count)
        return M3G_ARGB_OUTSIDE;
    // From here the indices are in range. The 64-bit product above matters: 65536 by 65536 would
    // wrap to 0 in 32 bits and seem covered by any count. An empty rectangle passes and writes
    // nothing, so argb may be null then.
    const int32_t format = planes.format;
    // The stride counts pixels: with stride 64, x 5 and y 2 the first index is 133. Widening y
    // first keeps the product out of 32-bit arithmetic.
    size_t rowStart = static_cast<size_t>(y) * planes.stride + x;
    // The source is packed without gaps, so this pointer just runs on, while the image side jumps
    // a full stride per row.
    const int32_t* word = argb;
    for (int32_t row = 0; row < height; ++row, rowStart += planes.stride) {
        for (int32_t column = 0; column < width; ++column) {
            // Unsigned, so that the shift by 24 below yields 255 for an opaque pixel and not -1.
            const uint32_t value = static_cast<uint32_t>(*word++);
            const uint32_t b = value & 0xFF;
            const uint32_t g = (value >> 8) & 0xFF;
            const uint32_t r = (value >> 16) & 0xFF;
            const uint32_t a = value >> 24;
            // The weights add up to 65536, so white stays exactly 255 after the shift. Pure red
            // gives 255 * 19595 >> 16 = 76.
            const uint32_t l = (b * 7471 + g * 38470 + r * 19595) >> 16;
            const size_t at = rowStart + column;
            switch (format) {
            // The only format where the luminance flag has an effect: it picks brightness instead
            // of the source alpha as the stored value.
            case M3G_ALPHA: planes.alpha[at] = static_cast<uint8_t>(luminance ? l : a); break;
            case M3G_LUMINANCE:
            case M3G_LUMINANCE_ALPHA:
                // Grey is stored as 5-6-5 colour with the same level in all three parts: 76
                // becomes 0x4800 | 0x260 | 9 = 0x4A69.
                planes.colour[at] = static_cast<uint16_t>(((l & 0xF8) << 8) | ((l & 0xFC) << 3) | (l >> 3));
                if (format == M3G_LUMINANCE_ALPHA)
                    planes.alpha[at] = static_cast<uint8_t>(a);
                break;
            default:
                // RGB and RGBA both arrive here. The low bits of each part are cut off, not
                // rounded: 0xFF8040 becomes 0xF800 | 0x400 | 8 = 0xFC08.
                planes.colour[at] = static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
                // For plain RGB the source alpha is dropped and the alpha plane is not touched.
                if (format == M3G_RGBA)
                    planes.alpha[at] = static_cast<uint8_t>(a);
                break;
            }
        }
    }
    return M3G_ARGB_WRITTEN;
}

const MxNativeEntry* M3gImageNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
