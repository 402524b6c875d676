#include "image_natives.h"

#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_graphics.h"
#include "zv_image.h"
#include "zv_video.h"

#include <vmkit/vmkit.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char kImage[] = "javax/microedition/lcdui/Image";
const char kOutOfMemory[] = "java/lang/OutOfMemoryError";
const char kIllegalArgument[] = "java/lang/IllegalArgumentException";
const char kOutOfBounds[] = "java/lang/ArrayIndexOutOfBoundsException";

// Returned as the handle when the porting layer was interrupted while it made
// the image; the Java half decides what to do with it.
constexpr int kCreationInterrupted = -4;

struct ImageNativesState {
    int32_t resolved;
    int32_t idField;
    int32_t offScreenField;
};

MX_VMBSS(ImageNativesState, g_image);

bool NoImage(int32_t handle)
{
    return handle == 0 || handle == -1;
}

bool Resolve()
{
    if (g_image.resolved)
        return true;
    VmkitClass image = mxNativeMethod_findClass(kImage);
    if (!image) {
        mxTrace_error("Could not get class Image.\n");
        return false;
    }
    g_image.idField = mxNativeMethod_getFieldId("_nId", "I", image);
    g_image.offScreenField = mxNativeMethod_getFieldId("isOffScreen", "Z", image);
    g_image.resolved = 1;
    return true;
}

// The handle of a create call, or the exception its error word stands for.
int32_t MapCreation(int32_t handle, int error)
{
    if (handle != -1 && handle != -2)
        return handle;
    switch (error) {
    case ZV_IMAGE_NO_ENOUGH_MEMORY: mxNativeMethod_throwException(kOutOfMemory); break;
    case ZV_IMAGE_WRONG_FORMAT: mxNativeMethod_throwException("java/io/IOException"); break;
    case ZV_IMAGE_NOT_SUPPORTED: mxNativeMethod_throwException(kIllegalArgument); break;
    case kCreationInterrupted: return kCreationInterrupted;
    default: mxNativeMethod_throwException("java/lang/RuntimeException"); break;
    }
    return -1;
}

// start .. start + length - 1 inside an array of arrayLength elements, in 64
// bits so that no sum wraps.
bool RangeInside(int64_t start, int64_t length, int64_t arrayLength)
{
    return start >= 0 && length >= 0 && start <= arrayLength - length;
}

// static int createImageFromData(byte[] data, int offset, int length)
void ImageCreateFromData()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    if (!data) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnInt(-1);
        return;
    }
    const int32_t arrayLength = mxNativeMethod_getArrayLength(data);
    if (!RangeInside(offset, length, arrayLength)) {
        mxNativeMethod_throwException(kOutOfBounds);
        vmkitReturnInt(-1);
        return;
    }
    int error = ZV_IMAGE_WRONG_FORMAT;
    int32_t handle = -1;
    // A byte array is pinned, so the decoder may allocate (and so collect)
    // while it reads the array in place.
    mxMemory_objectLock(data);
    if (length >= 1 && arrayLength > 0) {
        const auto* bytes = static_cast<const uint8_t*>(mxNativeMethod_getArrayData(data));
        handle = ZvImageCreate(bytes + offset, length, &error);
    }
    mxMemory_objectUnlock(data);
    vmkitReturnInt(MapCreation(handle, error));
}

// static int createImageFromARGB(int[] argb, int width, int height, boolean processAlpha)
void ImageCreateFromArgb()
{
    const int32_t processAlpha = vmkitPopInt();
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    VmkitObject argb = vmkitPopObject();
    if (!argb) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnInt(-1);
        return;
    }
    if (width <= 0 || height <= 0) {
        mxNativeMethod_throwException(kIllegalArgument);
        vmkitReturnInt(-1);
        return;
    }
    const int64_t words = static_cast<int64_t>(width) * height;
    if (words > mxNativeMethod_getArrayLength(argb)) {
        mxNativeMethod_throwException(kOutOfBounds);
        vmkitReturnInt(-1);
        return;
    }
    int error = ZV_IMAGE_WRONG_FORMAT;
    int32_t handle = -1;
    // An int array cannot be pinned, and making the image allocates from the
    // Java heap, which may move the array: the words are copied first.
    if (!ZvImageSizeAllowed(width, height)) {
        error = ZV_IMAGE_NO_ENOUGH_MEMORY;
    } else if (const auto* data = static_cast<const uint32_t*>(mxNativeMethod_getArrayData(argb))) {
        std::vector<uint32_t> copy(data, data + words);
        handle = ZvImageCreateFromARGB(copy.data(), width, height, processAlpha != 0 ? 1 : 0, &error);
    }
    vmkitReturnInt(MapCreation(handle, error));
}

// static int createMutableImage(int width, int height)
void ImageCreateMutable()
{
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t handle = ZvOffScreenCreate(width, height);
    if (handle == -1)
        mxNativeMethod_throwException(kOutOfMemory);
    vmkitReturnInt(handle);
}

// static int createRegionImage(int source, int x, int y, int width, int height, int a, int b)
void ImageCreateFromRegion()
{
    int32_t args[7];
    for (int i = 6; i >= 0; --i)
        args[i] = vmkitPopInt();
    const int32_t source = args[0];
    if (NoImage(source)) {
        vmkitReturnInt(-1);
        return;
    }
    const int rect[4] = {args[1], args[2], args[3], args[4]};
    int error = ZV_IMAGE_NOT_SUPPORTED;
    const int32_t handle = ZvImageCreateFromImage(source, args[5], args[6], rect, &error);
    vmkitReturnInt(MapCreation(handle, error));
}

// Offscreen surfaces and image records share the surface layout, so both
// sizes come from the record's words.
int32_t Width(int32_t handle)
{
    return NoImage(handle) ? 0 : ZvSurfaceGetWidth(handle);
}

int32_t Height(int32_t handle)
{
    return NoImage(handle) ? 0 : ZvSurfaceGetHeight(handle);
}

// static int getImageWidth(int handle, boolean isOffScreen)
void ImageWidth()
{
    vmkitPopInt();
    vmkitReturnInt(Width(vmkitPopInt()));
}

void ImageHeight()
{
    vmkitPopInt();
    vmkitReturnInt(Height(vmkitPopInt()));
}

// static void getARGB(int handle, int[] argb, int offset, int count, int scanLength,
//                     int x, int y, int width, int height, boolean isOffScreen)
void ImageGetArgb()
{
    const int32_t offScreen = vmkitPopInt();
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    const int32_t scanLength = vmkitPopInt();
    vmkitPopInt();  // count: the rows below are exactly what is written
    const int32_t offset = vmkitPopInt();
    VmkitObject argb = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    if (NoImage(handle) || !argb || !mxNativeMethod_getArrayData(argb))
        return;
    if (width <= 0 || height <= 0)
        return;
    const int64_t right = static_cast<int64_t>(x) + width;
    const int64_t bottom = static_cast<int64_t>(y) + height;
    if (x < 0 || y < 0 || right > Width(handle) || bottom > Height(handle)) {
        mxNativeMethod_throwException(kIllegalArgument);
        return;
    }
    const int64_t scan = scanLength;
    if ((scan < 0 ? -scan : scan) < width) {
        mxNativeMethod_throwException(kIllegalArgument);
        return;
    }
    // Row r goes to offset + r * scanLength; the rows lie between the first
    // and the last row's start.
    const int64_t lastRow = static_cast<int64_t>(offset) + (height - 1) * scan;
    const int64_t lowest = scan < 0 ? lastRow : offset;
    const int64_t highest = scan < 0 ? offset : lastRow;
    if (!RangeInside(lowest, highest - lowest + width, mxNativeMethod_getArrayLength(argb))) {
        mxNativeMethod_throwException(kOutOfBounds);
        return;
    }
    // The pixels are read into memory of our own (reading may allocate from
    // the Java heap and so move the int array), then copied row by row.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    const int rect[4] = {x, y, width, height};
    if (offScreen)
        ZvOffScreenGetARGB(handle, pixels.data(), static_cast<int>(pixels.size()), width, rect);
    else
        ZvImageGetARGB(handle, pixels.data(), static_cast<int>(pixels.size()), width, rect);
    auto* data = static_cast<uint32_t*>(mxNativeMethod_getArrayData(argb));
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(data + offset + r * scan, pixels.data() + static_cast<size_t>(r) * width,
                    static_cast<size_t>(width) * 4);
}

// static void initClass()
void ImageInit()
{
    Resolve();
}

void ImageFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self || !Resolve())
        return;
    const int32_t handle = mxNativeMethod_getIntField(g_image.idField, self);
    if (NoImage(handle))
        return;
    if (mxNativeMethod_getByteField(g_image.offScreenField, self))
        ZvOffScreenDestroy(handle);
    else
        ZvImageDestroy(handle);
    mxNativeMethod_setIntField(g_image.idField, self, 0);
}

const MxNativeEntry kNatives[] = {
    {kImage, "initClass", nullptr, ImageInit},
    {kImage, "createImageFromData", nullptr, ImageCreateFromData},
    {kImage, "createImageFromARGB", nullptr, ImageCreateFromArgb},
    {kImage, "createMutableImage", nullptr, ImageCreateMutable},
    {kImage, "createRegionImage", nullptr, ImageCreateFromRegion},
    {kImage, "getImageWidth", nullptr, ImageWidth},
    {kImage, "getImageHeight", nullptr, ImageHeight},
    {kImage, "getARGB", nullptr, ImageGetArgb},
    {kImage, "finalize", nullptr, ImageFinalize},
};

}  // namespace

int TevImageNatives_register()
{
    return mxNatives_register(kNatives);
}
