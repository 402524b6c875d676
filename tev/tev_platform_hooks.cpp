#include "tev_platform_hooks.h"

#include "km_service.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_trace.h"
#include "raster.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include "utils/not_provided.h"

namespace {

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

TevHandle AllocHandle(int32_t size)
{
    mxMemoryHandle handle = mxMemory_allocHandle(size);
    return handle ? static_cast<TevHandle>(reinterpret_cast<uintptr_t>(handle)) : TEV_NO_HANDLE;
}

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

void NotProvided(const char* call)
{
    ReportNotProvided("TevPlatformHooks", call);
}

// The porting layer's fonts, context getters, stroke styles, soft keys and
// drawing operations (other than filling) are not in this build yet: each
// such slot says so and answers its failure value.
int32_t FontBySpecifier(int32_t)
{
    NotProvided("ZvFontGetFontBySpecifier");
    return -1;
}

int32_t FontHeight(int32_t)
{
    NotProvided("ZvFontGetHeight");
    return 0;
}

int32_t StringWidth(int32_t, const uint16_t*, int32_t)
{
    NotProvided("kjava_gfx_getStringWidth");
    return 0;
}

int32_t FitCount(int32_t, const uint16_t*, int32_t, int32_t)
{
    NotProvided("kjava_gfx_getFitCharCount");
    return 0;
}

int32_t CreateGraphics(int32_t surface)
{
    return ZvGraphicsCreate(surface);
}

void FreeGraphics(int32_t context)
{
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(context))));
}

int32_t GetFont(int32_t)
{
    NotProvided("ZvGraphicsGetFont");
    return -1;
}

void SetFont(int32_t, int32_t)
{
    NotProvided("ZvGraphicsSetFont");
}

uint32_t GetColor(int32_t)
{
    NotProvided("ZvGraphicsGetColor");
    return 0;
}

void SetColor(int32_t context, uint32_t rgb)
{
    ZvGraphicsSetColor(context, rgb);
}

int32_t GetStrokeStyle(int32_t)
{
    NotProvided("ZvGraphicsGetStrokeStyle");
    return 0;
}

void SetStrokeStyle(int32_t, int32_t)
{
    NotProvided("ZvGraphicsSetStrokeStyle");
}

void GetClip(int32_t, int32_t* rect)
{
    NotProvided("ZvGraphicsGetClip");
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
}

void SetClip(int32_t context, const int32_t* rect)
{
    ZvGraphicsSetClip(context, rect);
}

// An image record begins with its surface's fields.
const RasterSurface* ImageSurface(int32_t image)
{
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

void SetSoftKeyLabel(const uint16_t*, int32_t, int32_t)
{
    NotProvided("ZvSoftKeySetLabel");
}

void ClearSoftKeyLabels()
{
    NotProvided("ZvSoftKeyClearLabels");
}

void SetExtraMask(int32_t)
{
    NotProvided("ZvSoftKeySetExtraMask");
}

// The platform keeps no scroll geometry.
void SetScrollGeometry(const int32_t*, int32_t, int32_t) {}

void SetArrowMask(int32_t)
{
    NotProvided("ZvSoftKeySetArrowMask");
}

void ShowSoftKeyLabels()
{
    NotProvided("ZvSoftKeyShowLabels");
}

void GetVideoProperty(int32_t* record)
{
    ZvVideoProperty property{};
    ZvGetVideoProperty(&property);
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

void DrawLine(int32_t, int32_t, int32_t, int32_t, int32_t)
{
    NotProvided("ZvGraphicsDrawLine");
}

void DrawRect(int32_t, const int32_t*)
{
    NotProvided("ZvGraphicsDrawRect");
}

void FillRect(int32_t context, const int32_t* rect)
{
    ZvGraphicsFillRect(context, rect);
}

void DrawChars(int32_t, const uint16_t*, int32_t, int32_t, int32_t)
{
    NotProvided("ZvGraphicsDrawString");
}

void DrawImage(int32_t, int32_t, int32_t, int32_t, int32_t)
{
    NotProvided("ZvGraphicsDrawImage");
}

void DrawOffScreen(int32_t, int32_t, int32_t, int32_t, int32_t)
{
    NotProvided("ZvGraphicsDrawOffScreen");
}

void DrawRGB(int32_t, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    NotProvided("ZvGraphicsDrawRGB");
}

int32_t ConfirmBody(int32_t, int32_t, int32_t, const uint16_t*, int32_t, const uint16_t*, int32_t)
{
    NotProvided("ZvConfirmBoxUpdate");
    return 0;
}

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
