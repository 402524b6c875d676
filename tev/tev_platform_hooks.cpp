/*
 * Supplies the toolkit's platform services by passing its calls on to the VM's memory functions
 * and to the porting layer's fonts, graphics, soft keys, screen and confirm box. The toolkit
 * reaches the functions only through one constant table, and none of them keeps state between
 * calls. Their own work is conversion: memory handles, fonts, images and graphics contexts travel
 * through the toolkit as integers and are turned back into pointers here.
 */
#include "tev_platform_hooks.h"

#include "km_service.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_trace.h"
#include "raster.h"
#include "zv_confirm_box.h"
#include "zv_font.h"
#include "zv_graphics.h"
#include "zv_video.h"

namespace {

// Declared noreturn, so code after a raised error may count on not being reached. That holds only
// while mxNativeMethod_fatal does not come back.
[[noreturn]] void ErrorReport(int32_t code)
{
    mxTrace_error("GUIToolKit throws exception %d\n", static_cast<int>(code));
    mxNativeMethod_fatal("GUIToolKit error");
}

void* AllocPointer(int32_t size)
{
    return mxMemory_allocPointer(size);
}

void FreePointer(void* pointer)
{
    mxMemory_freePointer(pointer);
}

// The toolkit's handle is the address of the VM's memory handle stored as an integer, so that
// address must fit in a TevHandle. A failed allocation becomes TEV_NO_HANDLE, the one value
// callers test for.
TevHandle AllocHandle(int32_t size)
{
    mxMemoryHandle handle = mxMemory_allocHandle(size);
    return handle ? static_cast<TevHandle>(reinterpret_cast<uintptr_t>(handle)) : TEV_NO_HANDLE;
}

// Reverses the cast in AllocHandle. TEV_NO_HANDLE gets no special treatment, so callers must test
// for it before they free, lock or unlock.
mxMemoryHandle MemoryHandle(TevHandle handle)
{
    return reinterpret_cast<mxMemoryHandle>(static_cast<uintptr_t>(handle));
}

void FreeHandle(TevHandle handle)
{
    mxMemory_freeHandle(MemoryHandle(handle));
}

void* LockHandle(TevHandle handle)
{
    return mxMemory_handleLock(MemoryHandle(handle));
}

void UnlockHandle(TevHandle handle)
{
    mxMemory_handleUnlock(MemoryHandle(handle));
}

// Fonts travel as their table entries' addresses; -1 is no font.
int32_t FontHandle(ZvFont* font)
{
    return font ? static_cast<int32_t>(reinterpret_cast<intptr_t>(font)) : -1;
}

// Takes both -1 and 0 as no font: FontHandle turns a null font into -1, while 0 would be a null
// address anyway.
ZvFont* FontOf(int32_t font)
{
    return font == -1 || font == 0 ? nullptr : reinterpret_cast<ZvFont*>(static_cast<intptr_t>(font));
}

int32_t FontBySpecifier(int32_t specifier)
{
    return FontHandle(ZvFontGetFontBySpecifier(specifier));
}

// No font reaches the porting layer as a null ZvFont pointer, here and in the two width functions
// below.
int32_t FontHeight(int32_t font)
{
    return ZvFontGetHeight(FontOf(font));
}

int32_t StringWidth(int32_t font, const uint16_t* chars, int32_t count)
{
    return ZvFontGetStringWidth(FontOf(font), reinterpret_cast<const WCHAR*>(chars), count);
}

int32_t FitCount(int32_t font, const uint16_t* chars, int32_t count, int32_t maxWidth)
{
    return ZvFontGetFitCharCount(FontOf(font), reinterpret_cast<const WCHAR*>(chars), count, maxWidth);
}

int32_t CreateGraphics(int32_t surface)
{
    return ZvGraphicsCreate(surface);
}

void FreeGraphics(int32_t context)
{
    // The cast through uint32_t stops sign extension where pointers are wider: a context of
    // 0x80001000 is negative as int32_t and would otherwise become 0xFFFFFFFF80001000. The block
    // goes back to KmMemFreePointer, not to the allocator behind FreePointer, so the two hooks
    // cannot stand in for each other.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(context))));
}

int32_t GetFont(int32_t context)
{
    return FontHandle(ZvGraphicsGetFont(context));
}

void SetFont(int32_t context, int32_t font)
{
    ZvGraphicsSetFont(context, FontOf(font));
}

uint32_t GetColor(int32_t context)
{
    return ZvGraphicsGetColor(context);
}

void SetColor(int32_t context, uint32_t rgb)
{
    ZvGraphicsSetColor(context, rgb);
}

int32_t GetStrokeStyle(int32_t context)
{
    return ZvGraphicsGetStrokeStyle(context);
}

void SetStrokeStyle(int32_t context, int32_t style)
{
    ZvGraphicsSetStrokeStyle(context, style);
}

void GetClip(int32_t context, int32_t* rect)
{
    ZvGraphicsGetClip(context, rect);
}

void SetClip(int32_t context, const int32_t* rect)
{
    ZvGraphicsSetClip(context, rect);
}

// An image record begins with its surface's fields.
const RasterSurface* ImageSurface(int32_t image)
{
    // Widened without sign, as in FreeGraphics. There is no null test, so the size functions below
    // need a real image record.
    return reinterpret_cast<const RasterSurface*>(static_cast<uintptr_t>(static_cast<uint32_t>(image)));
}

int32_t ImageWidth(int32_t image)
{
    return ImageSurface(image)->width;
}

int32_t ImageHeight(int32_t image)
{
    return ImageSurface(image)->height;
}

int32_t SurfaceWidth(int32_t surface)
{
    return ZvSurfaceGetWidth(surface);
}

int32_t SurfaceHeight(int32_t surface)
{
    return ZvSurfaceGetHeight(surface);
}

void SetSoftKeyLabel(const uint16_t* chars, int32_t length, int32_t index)
{
    ZvSoftKeySetLabel(reinterpret_cast<const WCHAR*>(chars), length, index);
}

void ClearSoftKeyLabels()
{
    ZvSoftKeyClearLabels();
}

void SetExtraMask(int32_t mask)
{
    ZvSoftKeySetExtraMask(mask);
}

// The platform keeps no scroll geometry.
void SetScrollGeometry(const int32_t*, int32_t, int32_t) {}

void SetArrowMask(int32_t mask)
{
    ZvSoftKeySetArrowMask(mask);
}

void ShowSoftKeyLabels()
{
    ZvSoftKeyShowLabels();
}

void GetVideoProperty(int32_t* record)
{
    // Zeroed first, so a field that the call does not fill reads as 0.
    ZvVideoProperty property{};
    ZvGetVideoProperty(&property);
    // The structure is copied as nine 32-bit words in declaration order. The caller's record must
    // have room for nine, and moving a field of ZvVideoProperty changes which record[i] the
    // toolkit finds it in.
    const int32_t* words = reinterpret_cast<const int32_t*>(&property);
    for (int i = 0; i < 9; ++i)
        record[i] = words[i];
}

void BeginUpdate()
{
    ZvScreenBeginUpdate();
}

void EndUpdate(int32_t repaintNow)
{
    ZvScreenEndUpdate(repaintNow);
}

void DrawLine(int32_t context, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ZvGraphicsDrawLine(context, x1, y1, x2, y2);
}

void DrawRect(int32_t context, const int32_t* rect)
{
    ZvGraphicsDrawRect(context, rect);
}

void FillRect(int32_t context, const int32_t* rect)
{
    ZvGraphicsFillRect(context, rect);
}

void DrawChars(int32_t context, const uint16_t* chars, int32_t count, int32_t x, int32_t y)
{
    ZvGraphicsDrawString(context, reinterpret_cast<const WCHAR*>(chars), count, x, y);
}

void DrawImage(int32_t context, int32_t image, int32_t x, int32_t y, int32_t transform)
{
    ZvGraphicsDrawImage(context, image, x, y, transform);
}

void DrawOffScreen(int32_t context, int32_t offscreen, int32_t x, int32_t y, int32_t transform)
{
    ZvGraphicsDrawOffScreen(context, offscreen, x, y, transform);
}

void DrawRGB(int32_t context, const uint32_t* argb, int32_t length, int32_t scanLength, int32_t x, int32_t y,
             int32_t processAlpha)
{
    ZvGraphicsDrawRGB(context, argb, length, scanLength, x, y, processAlpha);
}

int32_t ConfirmBody(int32_t context, int32_t unused, int32_t event, const uint16_t* title, int32_t titleLength,
                    const uint16_t* message, int32_t messageLength)
{
    return ZvConfirmBoxUpdate(context, unused, event, reinterpret_cast<const WCHAR*>(title), titleLength,
                              reinterpret_cast<const WCHAR*>(message), messageLength);
}

// Matched by position with the fields of TevPlatformHooks, with ErrorReport as hook 0. Neighbours
// such as ImageWidth and ImageHeight have the same signature, so a wrong order would compile
// without complaint.
const TevPlatformHooks kHooks = {
    ErrorReport,       AllocPointer,       FreePointer,     AllocHandle,       FreeHandle,
    LockHandle,        UnlockHandle,       FontBySpecifier, FontHeight,        StringWidth,
    FitCount,          CreateGraphics,     FreeGraphics,    GetFont,           SetFont,
    GetColor,          SetColor,           GetStrokeStyle,  SetStrokeStyle,    GetClip,
    SetClip,           ImageWidth,         ImageHeight,     SurfaceWidth,      SurfaceHeight,
    SetSoftKeyLabel,   ClearSoftKeyLabels, SetExtraMask,    SetScrollGeometry, SetArrowMask,
    ShowSoftKeyLabels, GetVideoProperty,   BeginUpdate,     EndUpdate,         DrawLine,
    DrawRect,          FillRect,           DrawChars,       DrawImage,         DrawOffScreen,
    DrawRGB,           ConfirmBody,
};

}  // namespace

const TevPlatformHooks* TevPlatformHooks_system()
{
    return &kHooks;
}
