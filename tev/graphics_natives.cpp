/*
 * Draws for the Java Graphics class on a native context whose handle the object keeps in its _nId
 * field. Colour, origin, clip and upper clip live in the Java object's int fields, and the native
 * context is given the values worked out from them. Instance natives go through Receiver, which
 * looks up the field ids on first need and yields null when there is nothing to work on. Clip and
 * upper clip are stored relative to the origin, so a change of origin has to go through MoveOrigin
 * and a change of clip through ApplyClip. createContext makes the context that finalize later
 * frees.
 */
#include "graphics_natives.h"

#include "graphics_geometry.h"
#include "km_service.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include <vmkit/vmkit.h>

namespace {

const char kGraphics[] = "javax/microedition/lcdui/Graphics";
const char kImage[] = "javax/microedition/lcdui/Image";
const char kFont[] = "javax/microedition/lcdui/Font";

// Index into both kGraphicsFieldNames and the ids array. The enum and the name table must keep the
// same order, or a field would be read under another field's name.
enum GraphicsField : int {
    kWidth,
    kHeight,
    kId,
    kIdScreen,
    kClipX,
    kClipY,
    kClipW,
    kClipH,
    kOriginX,
    kOriginY,
    kUpperX,
    kUpperY,
    kUpperW,
    kUpperH,
    kRgb,
    kGraphicsFields
};

const char* const kGraphicsFieldNames[kGraphicsFields] = {
    "WIDTH",        "HEIGHT",       "_nId",         "_nIdScreen",      "_nClipX",
    "_nClipY",      "_nClipW",      "_nClipH",      "_nOriginOffsetX", "_nOriginOffsetY",
    "_nUpperClipX", "_nUpperClipY", "_nUpperClipW", "_nUpperClipH",    "_nRGB"};

// Field ids shared by the natives here. The ids may be used only once resolved is 1, which
// GraphicsInit sets as its last step.
struct GraphicsNativesState {
    int32_t resolved;
    int32_t ids[kGraphicsFields];
    int32_t imageId, imageWidth, imageHeight, imageOffScreen;
};

MX_VMBSS(GraphicsNativesState, g_graphics);

int32_t Get(VmkitObject g, GraphicsField field)
{
    return mxNativeMethod_getIntField(g_graphics.ids[field], g);
}

void Set(VmkitObject g, GraphicsField field, int32_t value)
{
    mxNativeMethod_setIntField(g_graphics.ids[field], g, value);
}

// static void initFieldIds()
void GraphicsInit()
{
    VmkitClass graphics = mxNativeMethod_findClass(kGraphics);
    VmkitClass image = mxNativeMethod_findClass(kImage);
    // With either class missing, resolved stays 0, so the next call to Receiver tries the lookup
    // again.
    if (!graphics || !image) {
        mxTrace_error("Could not get class Graphics.\n");
        return;
    }
    for (int i = 0; i < kGraphicsFields; ++i)
        g_graphics.ids[i] = mxNativeMethod_getFieldId(kGraphicsFieldNames[i], "I", graphics);
    g_graphics.imageId = mxNativeMethod_getFieldId("_nId", "I", image);
    g_graphics.imageWidth = mxNativeMethod_getFieldId("_nWidth", "I", image);
    g_graphics.imageHeight = mxNativeMethod_getFieldId("_nHeight", "I", image);
    g_graphics.imageOffScreen = mxNativeMethod_getFieldId("isOffScreen", "Z", image);
    g_graphics.resolved = 1;
}

// The receiver of an instance native, once the field ids are known.
VmkitObject Receiver()
{
    VmkitObject self = mxNativeMethod_getThis();
    if (self && !g_graphics.resolved)
        GraphicsInit();
    // Null covers both a missing receiver and ids that could not be resolved. The drawing and
    // state natives then return without touching a field.
    return self && g_graphics.resolved ? self : nullptr;
}

int Context(VmkitObject g)
{
    return Get(g, kId);
}

// static int createContext(int surface)
void GraphicsCreateContext()
{
    int32_t surface = vmkitPopInt();
    // Surface 0 stands for the screen and is replaced by the current screen surface. Surface -1 is
    // a failed surface and is reported as out of memory.
    if (surface == 0) {
        ZvVideoProperty video{};
        ZvGetVideoProperty(&video);
        surface = video.screenSurface;
        if (surface == 0 || surface == -1) {
            mxNativeMethod_throwExceptionWithMessage("java/lang/RuntimeException",
                                                     "virtual screen cannot be used.");
            vmkitReturnInt(-1);
            return;
        }
    } else if (surface == -1) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnInt(-1);
        return;
    }
    // A failed creation also returns -1, with the exception pending.
    const int context = ZvGraphicsCreate(surface);
    if (context == -1)
        mxNativeMethod_throwOutOfMemoryError();
    vmkitReturnInt(context);
}

// Field and context are set together, because getGrayScale answers from the field while drawing
// uses the context's colour.
void StoreColour(VmkitObject g, int32_t rgb)
{
    Set(g, kRgb, rgb);
    ZvGraphicsSetColor(Context(g), static_cast<uint32_t>(rgb));
}

// void setColor(int rgb)
void GraphicsSetColor()
{
    const int32_t rgb = vmkitParamInt(1);
    // The top byte is dropped: 0xFF123456 is stored as 0x123456.
    if (VmkitObject g = Receiver())
        StoreColour(g, rgb & 0xFFFFFF);
}

// void setColor(int red, int green, int blue)
void GraphicsSetColorRgb()
{
    const int32_t red = vmkitParamInt(1), green = vmkitParamInt(2), blue = vmkitParamInt(3);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // The unsigned cast lets one comparison catch both ends of the range: -1 becomes 4294967295,
    // which is above 255. The check comes before any store, so a refused call leaves the old
    // colour.
    if (static_cast<uint32_t>(red) > 255 || static_cast<uint32_t>(green) > 255 ||
        static_cast<uint32_t>(blue) > 255) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    StoreColour(g, red << 16 | green << 8 | blue);
}

// void setGrayScale(int value)
void GraphicsSetGrayScale()
{
    const int32_t value = vmkitParamInt(1);
    VmkitObject g = Receiver();
    if (!g)
        return;
    if (static_cast<uint32_t>(value) > 255) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    // The value is copied into all three channels: 128 gives 0x808080.
    StoreColour(g, value << 16 | value << 8 | value);
}

// The weights 306, 601 and 117 add up to 1024, so the shift by 10 divides by their sum. A grey
// keeps its value, and pure red gives 255 * 306 >> 10 = 76. Without a receiver the answer is that
// of black, 0.
void GraphicsGetGrayScale()
{
    VmkitObject g = Receiver();
    const int32_t rgb = g ? Get(g, kRgb) : 0;
    const int32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    vmkitReturnInt((green * 601 + red * 306 + blue * 117) >> 10);
}

// void fillRect(int x, int y, int w, int h)
void GraphicsFillRect()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g || w < 1 || h < 1)
        return;
    // Only the position is translated, since the size does not depend on the origin. The clip is
    // not looked at here, as ApplyClip has already put it on the context.
    const int32_t rect[4] = {x + Get(g, kOriginX), y + Get(g, kOriginY), w, h};
    ZvGraphicsFillRect(Context(g), rect);
}

// The four clip fields take (x, y, w, h); the device clip is that rectangle
// translated, within the translated upper clip and the surface.
void ApplyClip(VmkitObject g, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Set(g, kClipX, x);
    Set(g, kClipY, y);
    Set(g, kClipW, w);
    Set(g, kClipH, h);
    // The fields keep the rectangle as it was passed in, and only the local copy is cut to the
    // bounds. With the origin at (10, 20), a clip of (0, 0, 50, 50) starts out as (10, 20, 50, 50)
    // on the surface.
    const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
    GraphicsRect r = {x + tx, y + ty, w, h};
    GraphicsRect upper = {Get(g, kUpperX) + tx, Get(g, kUpperY) + ty, Get(g, kUpperW), Get(g, kUpperH)};
    Graphics_clipRectToBounds(&r, &upper, Get(g, kWidth), Get(g, kHeight));
    const int32_t rect[4] = {r.x, r.y, r.width, r.height};
    ZvGraphicsSetClip(Context(g), rect);
}

// void setClip(int x, int y, int w, int h)
void GraphicsSetClip()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // A negative width or height gives an empty clip, so nothing is drawn until another clip is
    // set.
    if (w < 0 || h < 0)
        ApplyClip(g, 0, 0, 0, 0);
    else
        ApplyClip(g, x, y, w, h);
}

// void clipRect(int x, int y, int w, int h)
void GraphicsClipRect()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // The stored clip and the new rectangle are both relative to the origin, so they can be
    // combined untranslated. ApplyClip adds the origin afterwards.
    const GraphicsRect clip = {Get(g, kClipX), Get(g, kClipY), Get(g, kClipW), Get(g, kClipH)};
    const GraphicsRect r = Graphics_clipRectWithin(clip, x, y, w, h);
    ApplyClip(g, r.x, r.y, r.width, r.height);
}

// Moves the origin by (dx, dy): the clip and the upper clip, kept relative
// to the origin, move the other way, so the device clip stays.
void MoveOrigin(VmkitObject g, int32_t dx, int32_t dy)
{
    Set(g, kOriginX, Get(g, kOriginX) + dx);
    Set(g, kOriginY, Get(g, kOriginY) + dy);
    Set(g, kClipX, Get(g, kClipX) - dx);
    Set(g, kClipY, Get(g, kClipY) - dy);
    Set(g, kUpperX, Get(g, kUpperX) - dx);
    Set(g, kUpperY, Get(g, kUpperY) - dy);
}

// void translate(int x, int y)
void GraphicsTranslate()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2);
    if (VmkitObject g = Receiver())
        MoveOrigin(g, x, y);
}

// void setOrigin(int x, int y)
void GraphicsSetOrigin()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2);
    // The absolute position is turned into a step from the present origin: from 10 to 4 is a move
    // of -6.
    if (VmkitObject g = Receiver())
        MoveOrigin(g, x - Get(g, kOriginX), y - Get(g, kOriginY));
}

void GraphicsFinalize()
{
    VmkitObject g = Receiver();
    if (!g)
        return;
    const int32_t context = Context(g);
    // 0 and -1 both mean that there is no context to free. The field is cleared after the free, so
    // a second call finds 0 and does not free the same memory again.
    if (context != 0 && context != -1) {
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(context)));
        Set(g, kId, 0);
    }
}

// The Java classes fetch their "no handle" value from here. It is the same -1 that createContext
// returns on failure and finalize skips.
void InvalidHandle()
{
    vmkitReturnInt(-1);
}

// setColor has two overloads, so its entries carry signatures to tell them apart. The other names
// are bound without one.
const MxNativeEntry kNatives[] = {
    {kGraphics, "initFieldIds", nullptr, GraphicsInit},
    {kGraphics, "createContext", nullptr, GraphicsCreateContext},
    {kGraphics, "setColor", "(I)V", GraphicsSetColor},
    {kGraphics, "setColor", "(III)V", GraphicsSetColorRgb},
    {kGraphics, "setGrayScale", nullptr, GraphicsSetGrayScale},
    {kGraphics, "getGrayScale", nullptr, GraphicsGetGrayScale},
    {kGraphics, "fillRect", nullptr, GraphicsFillRect},
    {kGraphics, "setClip", nullptr, GraphicsSetClip},
    {kGraphics, "clipRect", nullptr, GraphicsClipRect},
    {kGraphics, "translate", nullptr, GraphicsTranslate},
    {kGraphics, "setOrigin", nullptr, GraphicsSetOrigin},
    {kGraphics, "finalize", nullptr, GraphicsFinalize},
    {kGraphics, "getInvalidHandle", nullptr, InvalidHandle},
    {kImage, "getInvalidHandle", nullptr, InvalidHandle},
    {kFont, "getInvalidHandle", nullptr, InvalidHandle},
};

}  // namespace

void TevGraphicsNatives_register()
{
    mxNatives_register(kNatives);
}
