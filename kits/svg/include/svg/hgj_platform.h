// What the vector-graphics kit's Java binding expects of the runtime it runs
// in: Java arrays and strings through argument records, logging, memory,
// the rendering surface borrowed from an lcdui Graphics, its pixel format,
// the port version and the EGL and OpenVG binding records. The runtime
// provides these by link name; the kit provides the few functions below
// them that the runtime calls back (its allocator, its converter, its EGL
// procedure lookup and binding templates).
#pragma once

#include <stdint.h>

// The records' sizes are those of the 32-bit device; a build for a 64-bit
// machine (the native benchmarks) has wider pointers and skips the checks.
#if UINTPTR_MAX == 0xffffffffu
#define SVG_KIT_LAYOUT_ASSERT(...) static_assert(__VA_ARGS__)
#else
#define SVG_KIT_LAYOUT_ASSERT(...) static_assert(true)
#endif

extern "C" {

// ---- Argument records ----------------------------------------------------------------
// A native builds one record per Java object argument on its stack: the
// binding context, the reference (the address of a slot of the native's
// handle frame) and zeros; the platform functions fill the rest while they
// use it. A null Java reference is a null record pointer.

// {kit context, Java array, buffer, byte offset, byte length, dirty flag}
struct HgjArrayRecord {
    void* context;
    void* reference;
    void* buffer;
    int32_t offset;
    int32_t length;
    int32_t dirty;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(HgjArrayRecord) == 24);

// {kit context, -, -, Java int array, buffer, byte offset, byte length}
struct HgjSubArrayRecord {
    void* context;
    int32_t unused1;
    int32_t unused2;
    void* reference;
    void* buffer;
    int32_t offset;
    int32_t length;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(HgjSubArrayRecord) == 28);

// {kit context, Java string, converted text}
struct HgjStringRecord {
    void* context;
    void* reference;
    char* text;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(HgjStringRecord) == 12);

// What a native hands the kit for an object argument: room for the largest
// record, so any of the three views above may use it.
union HgjObjectArg {
    HgjArrayRecord array;
    HgjSubArrayRecord subArray;
    HgjStringRecord string;
};

// The record of a three-element target array (render and flush):
// {binding context, first int of element 0, element 1, element 2, 0}.
struct HgjTargetRecord {
    void* context;
    int32_t surface;
    void* element1;
    void* element2;
    int32_t zero;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(HgjTargetRecord) == 20);

// ---- Provided by the runtime -----------------------------------------------------------

int32_t hgjPlatformGetArrayLength(HgjArrayRecord* record);
void* hgjPlatformGetByteArrayRegion(HgjArrayRecord* record, int32_t offset, int32_t length);
void* hgjPlatformLockByteArrayRegionForWrite(HgjArrayRecord* record, int32_t offset, int32_t length);
void* hgjPlatformGetIntArrayRegion(HgjArrayRecord* record, int32_t offset, int32_t count);
void* hgjPlatformLockIntArrayRegionForWrite(HgjArrayRecord* record, int32_t offset, int32_t count);
void hgjPlatformReleaseArrayRegion(HgjArrayRecord* record);
void* hgjPlatformGetIntSubArrayRegion(HgjSubArrayRecord* record, int32_t offset, int32_t count);
void hgjPlatformReleaseIntSubArrayRegion(HgjSubArrayRecord* record);
const char* hgjPlatformGetStringUTF8(HgjStringRecord* record);
void hgjPlatformReleaseStringUTF8(HgjStringRecord* record);
void* CommonReturnSecondWord(const void* record);
void hgjPlatformLog(void* context, int32_t level, const char* text);
void* hgjPlatformMalloc(void* context, uint32_t size);
void* hgjPlatformRealloc(void* context, void* pointer, uint32_t size);
void hgjPlatformFree(void* context, void* pointer);

// The 44-byte VM-surface record: the Graphics reference, then the render
// target the VM describes it by (width, height, format, bytes per pixel,
// row pitch, pixels, 8 zero bytes... as ZVT_RenderTarget).
struct HgjVmSurface {
    void* graphics;
    uint16_t width;
    uint16_t height;
    uint16_t format;
    uint16_t bytesPerPixel;
    uint32_t rowPitch;
    uint32_t pixels;
    uint32_t reserved[2];
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(HgjVmSurface) == 44);

// Row pitch, then bits and shifts of red, green, blue and alpha.
struct HgjPixelFormat {
    uint32_t rowPitch;
    uint8_t redBits, greenBits, blueBits, alphaBits;
    uint8_t redShift, greenShift, blueShift, alphaShift;
};
static_assert(sizeof(HgjPixelFormat) == 12);

HgjVmSurface* hgjPlatformCreateVMSurface(void);
int32_t hgjPlatformEnterGraphicsVMSurface(void* context, HgjVmSurface* surface, int32_t unused, void* graphics);
void hgjPlatformLeaveGraphicsVMSurface(void* context, HgjVmSurface* surface);
void hgjPlatformGetVMSurfaceRect(void* context, HgjVmSurface* surface, int32_t* rect);
int32_t hgjPlatformGetVMSurfacePixelFormat(void* context, HgjVmSurface* surface, HgjPixelFormat* format);
void* hgjPlatformLockVMSurfaceBuffer(void* context, HgjVmSurface* surface);
void* hgjPlatformLockVMSurfaceOSSurface(void* context, HgjVmSurface* surface);
void hgjPlatformGetVersion(int32_t* major, int32_t* minor, int32_t* micro);
int32_t hgjPlatformQueryClientAPI(int32_t api);

// The binding records, filled from the kit's templates. Word positions of
// the error queries are the kit's: the EGL record's eglGetError at word 3,
// the OpenVG record's vgGetError at word 2 (its first entry).
enum { HGJ_EGL_RECORD_WORDS = 43, HGJ_VG_RECORD_WORDS = 86, HGJ_VG_ENTRIES = 84 };
enum { HGJ_EGL_GET_ERROR_WORD = 3, HGJ_VG_GET_ERROR_WORD = 2 };
int32_t hgjPlatformBindEGL(uintptr_t* record, int32_t unused);
int32_t hgjPlatformBindOpenVG(uintptr_t* record, int32_t unused);
int32_t hgjPlatformEGLErrorText(const uintptr_t* record, const char** text);
int32_t hgjPlatformVGErrorText(const uintptr_t* record, const char** text);

// ---- Provided by the kit ---------------------------------------------------------------

// The binding context's allocator (which may be told to fail, for tests).
void* hgjKitMalloc(void* context, uint32_t size);
void hgjKitFree(void* context, void* pointer);
// The kit's converter: count UTF-16 units to form 2 (UTF-8), NUL-ended, in
// memory of the context's allocator; null when memory is short.
char* hgjPlatformGetStringEncoded(void* context, const uint16_t* units, int32_t count, int32_t form);
// The kit's EGL procedure lookup; null for a name it does not have.
void* hgjKitEglGetProcAddress(const char* name);
// The static templates of the binding records.
const uintptr_t* hgjKitEglTemplateWords(void);
const uintptr_t* hgjKitVgTemplateWords(void);
}
