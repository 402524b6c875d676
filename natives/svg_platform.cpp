// The platform functions the vector-graphics kit's Java binding calls:
// Java arrays and strings through the argument records the natives build,
// the log, memory, the VM surface over an lcdui Graphics, its pixel format,
// the port version, and the EGL and OpenVG binding records.
//
// Called on the VM execution thread only, inside the kit's context lock.
#include "km_gem_render.h"

#include <svg/hgj_platform.h>
#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The Java object a record refers to, or null.
VmkitObject ObjectOf(void* reference)
{
    // The reference is the address of a slot that holds the object, so the slot is read anew on
    // each call; a null address and a slot holding null both give null.
    return reference ? *static_cast<VmkitObject*>(reference) : nullptr;
}

// Bytes of one element of the array, from its class name ("[B", "[I", ...).
int32_t ElementSize(VmkitObject array)
{
    const char* name = vmkitClassName(vmkitObjectClass(array));
    // Anything that is not an array of primitives gets size 0: a plain object here,
    // "[Ljava/lang/String;" or "[[I" in the switch. Region then sees an array of 0 bytes and
    // accepts only the empty range at offset 0.
    if (!name || name[0] != '[')
        return 0;
    switch (name[1]) {
    case 'B':
    case 'Z': return 1;
    case 'C':
    case 'S': return 2;
    case 'I':
    case 'F': return 4;
    case 'J':
    case 'D': return 8;
    default: return 0;
    }
}

uint8_t* ArrayData(VmkitObject array)
{
    return reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET;
}

// The bytes [offset, offset + length) of the array's data when they lie
// inside it; null otherwise. The binding hands us offsets it got from Java,
// so a range outside the array is refused, never read or written.
uint8_t* Region(void* reference, int64_t offset, int64_t length)
{
    VmkitObject array = ObjectOf(reference);
    if (!array || offset < 0 || length < 0)
        return nullptr;
    // Worked out in 64 bits, so neither this product nor the sum below can wrap. An int array of
    // 10 elements has 40 bytes: offset 32 with length 8 passes, offset 36 with length 8 ends at 44
    // and is refused.
    const int64_t size = int64_t(reinterpret_cast<VmkitArrayHeader*>(array)->length) * ElementSize(array);
    if (offset + length > size)
        return nullptr;
    return ArrayData(array) + offset;
}

// Gives the kit a buffer of its own instead of a pointer into the Java array. The record is filled
// in only on success and tells hgjPlatformReleaseArrayRegion what to free and where to copy back.
// With copyIn the buffer starts as a copy of the range; without it the range is only checked.
void* TakeRegion(HgjArrayRecord* record, int64_t offset, int64_t length, bool copyIn)
{
    if (!record)
        return nullptr;
    uint8_t* source = Region(record->reference, offset, length);
    if (!source)
        return nullptr;
    // An empty range still asks for one byte, so that null can mean failure and nothing else.
    void* buffer = hgjKitMalloc(record->context, static_cast<uint32_t>(length ? length : 1));
    if (!buffer)
        return nullptr;
    if (copyIn)
        std::memcpy(buffer, source, static_cast<size_t>(length));
    record->buffer = buffer;
    record->offset = static_cast<int32_t>(offset);
    record->length = static_cast<int32_t>(length);
    // Dirty marks a buffer locked for writing. Its release copies the full length back, so the
    // caller has to fill all of it: bytes left unwritten replace those in the array.
    record->dirty = copyIn ? 0 : 1;
    return buffer;
}

int32_t EglErrorQuery(const uintptr_t* record)
{
    // The record is a table of words, and this one is called as a function without arguments. A
    // zero word counts as EGL's success code 0x3000, which hgjPlatformEGLErrorText reports as no
    // error.
    auto query = reinterpret_cast<uintptr_t (*)()>(record[HGJ_EGL_GET_ERROR_WORD]);
    return query ? static_cast<int32_t>(query()) : 0x3000;
}

int32_t VgErrorQuery(const uintptr_t* record)
{
    // Same scheme as EglErrorQuery, except that OpenVG's code for no error is 0.
    auto query = reinterpret_cast<uintptr_t (*)()>(record[HGJ_VG_GET_ERROR_WORD]);
    return query ? static_cast<int32_t>(query()) : 0;
}

}  // namespace

extern "C" {

// Counts elements, not bytes. An empty array gives 0, so -1 is left to say that there is no array.
int32_t hgjPlatformGetArrayLength(HgjArrayRecord* record)
{
    VmkitObject array = record ? ObjectOf(record->reference) : nullptr;
    return array ? reinterpret_cast<VmkitArrayHeader*>(array)->length : -1;
}

void* hgjPlatformGetByteArrayRegion(HgjArrayRecord* record, int32_t offset, int32_t length)
{
    return TakeRegion(record, offset, length, true);
}

void* hgjPlatformLockByteArrayRegionForWrite(HgjArrayRecord* record, int32_t offset, int32_t length)
{
    return TakeRegion(record, offset, length, false);
}

void* hgjPlatformGetIntArrayRegion(HgjArrayRecord* record, int32_t offset, int32_t count)
{
    // Offset and count are in elements and become bytes in 64 bits: 0x40000000 elements make
    // 0x100000000 bytes, which Region compares in full, where 32 bits would wrap to 0.
    return TakeRegion(record, int64_t(offset) * 4, int64_t(count) * 4, true);
}

void* hgjPlatformLockIntArrayRegionForWrite(HgjArrayRecord* record, int32_t offset, int32_t count)
{
    return TakeRegion(record, int64_t(offset) * 4, int64_t(count) * 4, false);
}

// Ends a region taken by any of the four functions above. The record keeps offset and length in
// bytes, so byte and int arrays need no separate release. Clearing the buffer at the end turns a
// second release into a no-op.
void hgjPlatformReleaseArrayRegion(HgjArrayRecord* record)
{
    if (!record || !record->buffer)
        return;
    if (record->dirty) {
        // The array is looked up and the range checked again, because the slot is read anew. If
        // the range no longer fits, the copy is dropped, but the buffer is still freed below.
        if (uint8_t* target = Region(record->reference, record->offset, record->length))
            std::memcpy(target, record->buffer, static_cast<size_t>(record->length));
    }
    hgjKitFree(record->context, record->buffer);
    record->buffer = nullptr;
}

// Like TakeRegion with copyIn, but for a record without a dirty mark:
// hgjPlatformReleaseIntSubArrayRegion copies the buffer back every time, changed or not.
void* hgjPlatformGetIntSubArrayRegion(HgjSubArrayRecord* record, int32_t offset, int32_t count)
{
    if (!record)
        return nullptr;
    const int64_t byteOffset = int64_t(offset) * 4, byteLength = int64_t(count) * 4;
    uint8_t* source = Region(record->reference, byteOffset, byteLength);
    if (!source)
        return nullptr;
    void* buffer = hgjKitMalloc(record->context, static_cast<uint32_t>(byteLength ? byteLength : 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, source, static_cast<size_t>(byteLength));
    record->buffer = buffer;
    record->offset = static_cast<int32_t>(byteOffset);
    record->length = static_cast<int32_t>(byteLength);
    return buffer;
}

void hgjPlatformReleaseIntSubArrayRegion(HgjSubArrayRecord* record)
{
    if (!record || !record->buffer)
        return;
    if (uint8_t* target = Region(record->reference, record->offset, record->length))
        std::memcpy(target, record->buffer, static_cast<size_t>(record->length));
    hgjKitFree(record->context, record->buffer);
    record->buffer = nullptr;
}

const char* hgjPlatformGetStringUTF8(HgjStringRecord* record)
{
    if (!record)
        return nullptr;
    // Cleared first, so that after any failure below the release finds no text and does nothing.
    record->text = nullptr;
    VmkitObject string = ObjectOf(record->reference);
    if (!string)
        return nullptr;
    const int32_t count = vmkitGetStringLength(string);
    // Two bytes per UTF-16 unit plus two more, so 5 characters ask for 12 bytes and an empty
    // string still asks for 2.
    auto* units = static_cast<uint16_t*>(hgjKitMalloc(record->context, static_cast<uint32_t>(count) * 2 + 2));
    if (!units)
        return nullptr;
    vmkitGetStringRegion(string, 0, count, units);
    record->text = hgjPlatformGetStringEncoded(record->context, units, count, 2);
    // The units are needed only for the conversion and are freed whether or not it gave a text.
    // The text itself stays with the record until hgjPlatformReleaseStringUTF8 frees it through
    // the same context.
    hgjKitFree(record->context, units);
    return record->text;
}

void hgjPlatformReleaseStringUTF8(HgjStringRecord* record)
{
    if (!record || !record->text)
        return;
    hgjKitFree(record->context, record->text);
    record->text = nullptr;
}

void* CommonReturnSecondWord(const void* record)
{
    return record ? static_cast<void* const*>(record)[1] : nullptr;
}

void hgjPlatformLog(void*, int32_t, const char* text)
{
    std::printf("%s\n", text ? text : "");
    // Flushed after each line, so the log is complete up to the last message even if the process
    // ends abruptly.
    std::fflush(stdout);
}

void* hgjPlatformMalloc(void*, uint32_t size)
{
    return std::malloc(size);
}

void* hgjPlatformRealloc(void*, void* pointer, uint32_t size)
{
    return std::realloc(pointer, size);
}

void hgjPlatformFree(void*, void* pointer)
{
    std::free(pointer);
}

HgjVmSurface* hgjPlatformCreateVMSurface(void)
{
    // Zeroed memory gives the new surface format 0, which hgjPlatformGetVMSurfacePixelFormat
    // refuses until a render target has been filled in.
    return static_cast<HgjVmSurface*>(std::calloc(1, sizeof(HgjVmSurface)));
}

int32_t hgjPlatformEnterGraphicsVMSurface(void*, HgjVmSurface* surface, int32_t, void* graphics)
{
    if (!surface)
        return 0;
    // Kept for hgjPlatformLeaveGraphicsVMSurface, which ends the rendering on the same Graphics.
    surface->graphics = graphics;
    // The tail of the surface, from width on, is handed over as a ZVT_RenderTarget. The assertion
    // compares sizes only; the order and types of the fields must be kept equal by hand.
    static_assert(sizeof(ZVT_RenderTarget) == sizeof(HgjVmSurface) - offsetof(HgjVmSurface, width));
    return KmGemRenderBegin(static_cast<const VmkitObject*>(graphics),
                            reinterpret_cast<ZVT_RenderTarget*>(&surface->width));
}

void hgjPlatformLeaveGraphicsVMSurface(void*, HgjVmSurface* surface)
{
    if (surface)
        KmGemRenderEnd(static_cast<const VmkitObject*>(surface->graphics));
}

void hgjPlatformGetVMSurfaceRect(void*, HgjVmSurface* surface, int32_t* rect)
{
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = surface->width;
    rect[3] = surface->height;
}

int32_t hgjPlatformGetVMSurfacePixelFormat(void*, HgjVmSurface* surface, HgjPixelFormat* format)
{
    // Bits and shifts of red, green, blue and alpha per format 1-5.
    static const uint8_t kFormats[5][8] = {
        {5, 5, 5, 0, 10, 5, 0, 0},  {5, 6, 5, 0, 11, 5, 0, 0}, {8, 8, 8, 0, 16, 8, 0, 0},
        {8, 8, 8, 8, 16, 8, 0, 24}, {4, 4, 4, 4, 8, 4, 0, 12},
    };
    // Guards the table index below. A refused format returns 0 and leaves the caller's structure
    // untouched.
    if (surface->format < 1 || surface->format > 5)
        return 0;
    // Four bit counts, then four shifts. Format 2 takes the second row: 5, 6 and 5 bits at shifts
    // 11, 5 and 0, so pure red is 0xF800.
    const uint8_t* f = kFormats[surface->format - 1];
    format->rowPitch = surface->rowPitch;
    format->redBits = f[0];
    format->greenBits = f[1];
    format->blueBits = f[2];
    format->redShift = f[4];
    format->greenShift = f[5];
    format->blueShift = f[6];
    // Formats without alpha leave the alpha fields as the kit set them.
    if (f[3]) {
        format->alphaBits = f[3];
        format->alphaShift = f[7];
    }
    return 1;
}

void* hgjPlatformLockVMSurfaceBuffer(void*, HgjVmSurface* surface)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(surface->pixels));
}

void* hgjPlatformLockVMSurfaceOSSurface(void*, HgjVmSurface*)
{
    return nullptr;
}

void hgjPlatformGetVersion(int32_t* major, int32_t* minor, int32_t* micro)
{
    *major = 1;
    *minor = 0;
    *micro = 0;
}

int32_t hgjPlatformQueryClientAPI(int32_t api)
{
    return api == 2 ? 0 : -1;
}

int32_t hgjPlatformBindEGL(uintptr_t* record, int32_t)
{
    // The template is copied first because it covers the whole record; the words set below would
    // be lost if it came after them.
    std::memcpy(record, hgjKitEglTemplateWords(), HGJ_EGL_RECORD_WORDS * sizeof(uintptr_t));
    record[1] = reinterpret_cast<uintptr_t>(&hgjPlatformEGLErrorText);
    record[2] = 130;
    record[37] = reinterpret_cast<uintptr_t>(hgjKitEglGetProcAddress("eglCreateUserMemorySurfaceHG"));
    record[38] = reinterpret_cast<uintptr_t>(hgjKitEglGetProcAddress("eglUpdateUserMemorySurfacePointerHG"));
    record[39] = 3;
    // A string literal lives as long as the program, so the record can hold its address without
    // owning it.
    record[40] = reinterpret_cast<uintptr_t>("1.1");
    record[41] = 0;
    record[42] = 0;
    return 1;
}

int32_t hgjPlatformBindOpenVG(uintptr_t* record, int32_t)
{
    std::memcpy(record, hgjKitVgTemplateWords(), HGJ_VG_RECORD_WORDS * sizeof(uintptr_t));
    record[1] = reinterpret_cast<uintptr_t>(&hgjPlatformVGErrorText);
    return 1;
}

int32_t hgjPlatformEGLErrorText(const uintptr_t* record, const char** text)
{
    // Indexed by the error code less 0x3001, so the order must follow EGL's numbering: 0x3008
    // gives entry 7, "bad display". A new entry also needs the upper bound of the check below
    // moved.
    static const char* const kTexts[] = {
        "HGJ: EGL not initialized",     "HGJ: EGL bad access",        "HGJ: EGL bad alloc",
        "HGJ: EGL bad attribute",       "HGJ: EGL bad config",        "HGJ: EGL bad context",
        "HGJ: EGL bad current surface", "HGJ: EGL bad display",       "HGJ: EGL bad match",
        "HGJ: EGL bad native pixmap",   "HGJ: EGL bad native window", "HGJ: EGL bad parameter",
        "HGJ: EGL bad surface",         "HGJ: EGL context lost",
    };
    // Asked once and kept, since EGL's error query also resets the error it returns. On success
    // the text pointer is not written.
    const int32_t error = EglErrorQuery(record);
    if (error == 0x3000)
        return 0;
    *text = error >= 0x3001 && error <= 0x300E ? kTexts[error - 0x3001] : "HGJ: EGL unknown error code";
    return 1;
}

int32_t hgjPlatformVGErrorText(const uintptr_t* record, const char** text)
{
    // Entry 0 belongs to code 0x1000, so 0x1003 gives entry 3, the path capability error.
    static const char* const kTexts[] = {
        "HGJ: VG bad handle",
        "HGJ: VG illegal argument",
        "HGJ: VG out of memory",
        "HGJ: VG path capability error",
        "HGJ: VG unsupported image format",
        "HGJ: VG unsupported path format",
        "HGJ: VG image in use",
    };
    const int32_t error = VgErrorQuery(record);
    if (error == 0)
        return 0;
    *text = error >= 0x1000 && error <= 0x1006 ? kTexts[error - 0x1000] : "HGJ: VG unknown error code";
    return 1;
}

}  // extern "C"
