/*
 * Carries out the native methods of the Java Graphics class by turning their arguments into calls
 * on a drawing context of the porting layer. A native reads its parameters, gets the object from
 * Receiver, checks the arguments, adds the origin and then draws. Clip, upper clip, origin and
 * colour live in int fields of the Java object, while the context holds the clip and colour that
 * drawing really uses; ApplyClip and StoreColour write both sides. The field ids are shared by all
 * the natives and must be resolved before a field is touched, which Receiver sees to. Image
 * regions, pixel arrays and area copies narrow the context's clip for one operation and then put
 * it back.
 */
#include "graphics_natives.h"

#include "font_natives.h"
#include "graphics_geometry.h"
#include "km_service.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "text_natives.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include <vmkit/vmkit.h>

#include <algorithm>
#include <cstdlib>

namespace {

const char kGraphics[] = "javax/microedition/lcdui/Graphics";
const char kImage[] = "javax/microedition/lcdui/Image";
const char kFont[] = "javax/microedition/lcdui/Font";

// The values index both kGraphicsFieldNames and the ids array, so a new field goes at the same
// position in the enum and in the name table, before kGraphicsFields.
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

// Looked up with the signature "I" in GraphicsInit, so only int fields of Graphics can stand here.
const char* const kGraphicsFieldNames[kGraphicsFields] = {
    "WIDTH",        "HEIGHT",       "_nId",         "_nIdScreen",      "_nClipX",
    "_nClipY",      "_nClipW",      "_nClipH",      "_nOriginOffsetX", "_nOriginOffsetY",
    "_nUpperClipX", "_nUpperClipY", "_nUpperClipW", "_nUpperClipH",    "_nRGB"};

// The ids array belongs to Graphics and the four image ids to Image. They may be used only while
// resolved is not 0.
struct GraphicsNativesState {
    int32_t resolved;
    int32_t ids[kGraphicsFields];
    int32_t imageId, imageWidth, imageHeight, imageOffScreen;
};

MX_VMBSS(GraphicsNativesState, g_graphics);

// Get and Set do not check the ids; g should come from Receiver, which returns an object only once
// they are resolved.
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
    // Without both classes resolved stays 0, so Receiver returns null and the instance natives do
    // nothing; the next one to run tries the lookup again.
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
    // Set last, once every id has been stored.
    g_graphics.resolved = 1;
}

// The receiver of an instance native, once the field ids are known.
VmkitObject Receiver()
{
    VmkitObject self = mxNativeMethod_getThis();
    // Resolves the ids on first use, so the natives also work when initFieldIds has not run before
    // them.
    if (self && !g_graphics.resolved)
        GraphicsInit();
    return self && g_graphics.resolved ? self : nullptr;
}

int Context(VmkitObject g)
{
    return Get(g, kId);
}

// static int createContext(int surface)
void GraphicsCreateContext()
{
    // Surface 0 asks for the virtual screen, whose real handle comes from the video properties. -1
    // stands for a surface that could not be made and is reported as lack of memory.
    int32_t surface = vmkitPopInt();
    if (surface == 0) {
        ZvVideoProperty video{};
        ZvGetVideoProperty(&video);
        surface = video.screenSurface;
        // video starts zeroed, so a query that fills in nothing also ends here.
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
    const int context = ZvGraphicsCreate(surface);
    // The -1 is still returned alongside the exception, the same value the other failures give.
    if (context == -1)
        mxNativeMethod_throwOutOfMemoryError();
    vmkitReturnInt(context);
}

// Every colour setter ends here. The field is what getGrayScale reads back and the context's
// colour is what drawing uses, so the two are written together.
void StoreColour(VmkitObject g, int32_t rgb)
{
    Set(g, kRgb, rgb);
    ZvGraphicsSetColor(Context(g), static_cast<uint32_t>(rgb));
}

// void setColor(int rgb)
void GraphicsSetColor()
{
    // The top byte is dropped rather than refused: 0xFF102030 is stored as 0x102030.
    const int32_t rgb = vmkitParamInt(1);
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
    // The unsigned comparison catches negative values too: -1 becomes 4294967295, which is above
    // 255. Nothing is stored unless all three components are in range.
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
    // The same value goes into all three components: 128 gives 0x808080.
    StoreColour(g, value << 16 | value << 8 | value);
}

void GraphicsGetGrayScale()
{
    VmkitObject g = Receiver();
    const int32_t rgb = g ? Get(g, kRgb) : 0;
    const int32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    // The weights add up to 1024, which the shift by 10 divides out, so a grey of 128 comes back
    // as 128. Pure red gives 255 * 306 = 78030, and shifted that is 76.
    vmkitReturnInt((green * 601 + red * 306 + blue * 117) >> 10);
}

// void fillRect(int x, int y, int w, int h)
void GraphicsFillRect()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    // An empty or negative size draws nothing and raises no exception.
    if (!g || w < 1 || h < 1)
        return;
    const int32_t rect[4] = {x + Get(g, kOriginX), y + Get(g, kOriginY), w, h};
    ZvGraphicsFillRect(Context(g), rect);
}

// The four clip fields take (x, y, w, h); the device clip is that rectangle
// translated, within the translated upper clip and the surface.
void ApplyClip(VmkitObject g, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The fields keep the rectangle as requested, even where it reaches past the surface; only the
    // device clip is cut. With origin (10, 0), a 240 x 320 surface and an upper clip covering it,
    // the request (0, 0, 300, 300) is stored unchanged while the device clip becomes (10, 0, 230,
    // 300).
    Set(g, kClipX, x);
    Set(g, kClipY, y);
    Set(g, kClipW, w);
    Set(g, kClipH, h);
    const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
    GraphicsRect r = {x + tx, y + ty, w, h};
    // A local copy, since Graphics_clipRectToBounds cuts it down to the surface; the upper clip
    // fields must stay whole for later calls.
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
    // A negative size gives an empty clip, so nothing is drawn until the clip is set again.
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
    // Starts from the Java fields and not from the device clip. These are relative to the origin
    // like the parameters, so no translation is needed before ApplyClip.
    const GraphicsRect clip = {Get(g, kClipX), Get(g, kClipY), Get(g, kClipW), Get(g, kClipH)};
    const GraphicsRect r = Graphics_clipRectWithin(clip, x, y, w, h);
    ApplyClip(g, r.x, r.y, r.width, r.height);
}

// Moves the origin by (dx, dy): the clip and the upper clip, kept relative
// to the origin, move the other way, so the device clip stays.
void MoveOrigin(VmkitObject g, int32_t dx, int32_t dy)
{
    // Origin plus field stays constant: a clip x of 5 at origin 0 becomes -5 after a move by 10,
    // and 10 - 5 is still 5. That is why the context need not be told.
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
    // Expressed as a move by the difference, so the clips are adjusted as in translate: from
    // origin 10 to 4 is a move by -6.
    if (VmkitObject g = Receiver())
        MoveOrigin(g, x - Get(g, kOriginX), y - Get(g, kOriginY));
}

// Reads the clip in force on the context, in surface coordinates. It can be smaller than the Java
// clip fields say.
GraphicsRect DeviceClip(int context)
{
    int32_t rect[4] = {};
    ZvGraphicsGetClip(context, rect);
    return {rect[0], rect[1], rect[2], rect[3]};
}

void SetDeviceClip(int context, const GraphicsRect& r)
{
    const int32_t rect[4] = {r.x, r.y, r.width, r.height};
    ZvGraphicsSetClip(context, rect);
}

// void setUpperClip(int x, int y, int w, int h)
void GraphicsSetUpperClip()
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // The upper clip is stored relative to the current origin, like the clip, and MoveOrigin
    // shifts it along later.
    Set(g, kUpperX, x);
    Set(g, kUpperY, y);
    Set(g, kUpperW, w);
    Set(g, kUpperH, h);
    const int context = Context(g);
    // Narrows the device clip in force instead of starting from the Java clip. A larger upper clip
    // therefore widens nothing here; it takes effect when ApplyClip next runs.
    GraphicsRect clip = DeviceClip(context);
    if (clip.width <= 0 || clip.height == 0)
        return;
    GraphicsRect upper = {x + Get(g, kOriginX), y + Get(g, kOriginY), w, h};
    Graphics_clipRectToBounds(&clip, &upper, Get(g, kWidth), Get(g, kHeight));
    SetDeviceClip(context, clip);
}

// void clearRect(): the whole surface in white; the Java clip and colour
// stay as they are.
void GraphicsClearRect()
{
    VmkitObject g = Receiver();
    if (!g)
        return;
    const int context = Context(g);
    const GraphicsRect surface = {0, 0, Get(g, kWidth), Get(g, kHeight)};
    // The clip has to be opened to the whole surface before the fill, or only the clipped part
    // would turn white. The origin is not added, because the rectangle is already in surface
    // coordinates.
    SetDeviceClip(context, surface);
    ZvGraphicsSetColor(context, 0xFFFFFF);
    const int32_t rect[4] = {surface.x, surface.y, surface.width, surface.height};
    ZvGraphicsFillRect(context, rect);
}

// private void reset(int width, int height, int font)
void GraphicsReset()
{
    const int32_t width = vmkitParamInt(1), height = vmkitParamInt(2), font = vmkitParamInt(3);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // With the origin at 0 and both clips covering width x height, fields and device clip agree,
    // so the device clip can be set directly below without ApplyClip.
    for (GraphicsField f : {kOriginX, kOriginY, kClipX, kClipY, kUpperX, kUpperY})
        Set(g, f, 0);
    for (GraphicsField f : {kClipW, kUpperW})
        Set(g, f, width);
    for (GraphicsField f : {kClipH, kUpperH})
        Set(g, f, height);
    const int context = Context(g);
    SetDeviceClip(context, {0, 0, width, height});
    // Goes through StoreColour so that the colour field is reset along with the context.
    StoreColour(g, 0xFFFFFF);
    ZvGraphicsSetStrokeStyle(context, ZV_STROKE_SOLID);
    ZvGraphicsSetFont(context, Font_fromHandle(font));
}

// private void setNativeFont(int font)
void GraphicsSetFont()
{
    const int32_t font = vmkitParamInt(1);
    VmkitObject g = Receiver();
    // A handle that yields no font leaves the context's current font in place.
    if (g && Font_fromHandle(font))
        ZvGraphicsSetFont(Context(g), Font_fromHandle(font));
}

// int getDisplayColor(int rgb)
void GraphicsGetDisplayColor()
{
    const int32_t rgb = vmkitParamInt(1);
    // The top byte is cleared on the way in and on the way out, so the result is a plain 0xRRGGBB
    // value and never negative.
    vmkitReturnInt(static_cast<int32_t>(ZvGraphicsGetDisplayColor(rgb & 0xFFFFFF) & 0xFFFFFF));
}

// void setStrokeStyle(int style)
void GraphicsSetStrokeStyle()
{
    const int32_t style = vmkitParamInt(1);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // Checked before the context is touched, so a refused style leaves the old one in force.
    if (style != ZV_STROKE_SOLID && style != ZV_STROKE_DOTTED) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    ZvGraphicsSetStrokeStyle(Context(g), style);
}

void GraphicsGetStrokeStyle()
{
    VmkitObject g = Receiver();
    // Gives 1 for dotted and 0 for anything else, including a missing receiver.
    vmkitReturnInt(g && ZvGraphicsGetStrokeStyle(Context(g)) == ZV_STROKE_DOTTED ? 1 : 0);
}

// void drawLine(int x1, int y1, int x2, int y2)
void GraphicsDrawLine()
{
    const int32_t x1 = vmkitParamInt(1), y1 = vmkitParamInt(2), x2 = vmkitParamInt(3), y2 = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // Both end points move by the origin; clipping is left to the context.
    const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
    ZvGraphicsDrawLine(Context(g), x1 + tx, y1 + ty, x2 + tx, y2 + ty);
}

// The receiver and the translated box of a shape native whose first four
// parameters are x, y, w, h; null when the shape draws nothing (a size below
// minimum).
VmkitObject ShapeBox(int32_t minimum, int32_t rect[4])
{
    const int32_t x = vmkitParamInt(1), y = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    VmkitObject g = Receiver();
    // Outlines pass a minimum of 0 and fills a minimum of 1, so an outline of width 0 is still
    // handed on while a fill of width 0 is not. rect is written only when an object is returned.
    if (!g || w < minimum || h < minimum)
        return nullptr;
    rect[0] = x + Get(g, kOriginX);
    rect[1] = y + Get(g, kOriginY);
    rect[2] = w;
    rect[3] = h;
    return g;
}

// void drawRect(int x, int y, int w, int h)
void GraphicsDrawRect()
{
    int32_t rect[4];
    if (VmkitObject g = ShapeBox(0, rect))
        ZvGraphicsDrawRect(Context(g), rect);
}

// Arc sizes of a rounded rectangle: at most the box, both 0 when either is
// below 1.
void RoundArcs(const int32_t rect[4], int32_t* arcWidth, int32_t* arcHeight)
{
    *arcWidth = std::min(vmkitParamInt(5), rect[2]);
    *arcHeight = std::min(vmkitParamInt(6), rect[3]);
    // Reads parameters 5 and 6, so it fits only natives that carry the arc sizes there. In a 20 x
    // 10 box, arcs of 30 and 6 become 20 and 6, while 30 and 0 become 0 and 0.
    if (*arcWidth < 1 || *arcHeight < 1)
        *arcWidth = *arcHeight = 0;
}

// void drawRoundRect(int x, int y, int w, int h, int arcWidth, int arcHeight)
void GraphicsDrawRoundRect()
{
    int32_t rect[4], arcWidth, arcHeight;
    // RoundArcs needs the size in rect, so it may run only after ShapeBox has returned an object.
    if (VmkitObject g = ShapeBox(0, rect)) {
        RoundArcs(rect, &arcWidth, &arcHeight);
        ZvGraphicsDrawRoundRect(Context(g), rect, arcWidth, arcHeight);
    }
}

void GraphicsFillRoundRect()
{
    int32_t rect[4], arcWidth, arcHeight;
    if (VmkitObject g = ShapeBox(1, rect)) {
        RoundArcs(rect, &arcWidth, &arcHeight);
        ZvGraphicsFillRoundRect(Context(g), rect, arcWidth, arcHeight);
    }
}

// void drawArc(int x, int y, int w, int h, int startAngle, int arcAngle)
void DrawOrFillArc(int32_t minimum, void (*draw)(int, const int32_t*, int, int))
{
    int32_t rect[4];
    const int32_t start = vmkitParamInt(5), arc = vmkitParamInt(6);
    VmkitObject g = ShapeBox(minimum, rect);
    // An arc of 0 has to stop here: its two ends reduce to the same angle. Any other arc gives two
    // different ones, with a full turn or more passed on as 0 and 360.
    if (!g || arc == 0)
        return;
    int32_t from = 0, to = 0;
    Graphics_normalizeArcAngles(start, arc, &from, &to);
    draw(Context(g), rect, from, to);
}

void GraphicsDrawArc()
{
    // The outline and the filled arc differ only in the smallest size accepted and in the porting
    // call.
    DrawOrFillArc(0, ZvGraphicsDrawArc);
}

void GraphicsFillArc()
{
    DrawOrFillArc(1, ZvGraphicsFillArc);
}

// void fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3)
void GraphicsFillTriangle()
{
    int32_t xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
        // The corners alternate x and y after the receiver: corner 1 is in parameters 3 and 4.
        xs[i] = vmkitParamInt(1 + 2 * i);
        ys[i] = vmkitParamInt(2 + 2 * i);
    }
    VmkitObject g = Receiver();
    if (!g)
        return;
    // If any two corners coincide there is no area, and nothing is drawn. Three distinct corners
    // on one line are still passed on.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (xs[i] == xs[j] && ys[i] == ys[j])
                return;
    const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
    for (int i = 0; i < 3; ++i) {
        xs[i] += tx;
        ys[i] += ty;
    }
    ZvGraphicsFillPolygon(Context(g), xs, ys, 3);
}

// The image's record drawn at (x, y) with the transform, pinned meanwhile.
void DrawImageRecord(int context, VmkitObject image, int32_t x, int32_t y, int32_t transform)
{
    const int32_t record = mxNativeMethod_getIntField(g_graphics.imageId, image);
    mxMemory_objectLock(image);
    // The same _nId field holds the record of both kinds of image; the isOffScreen flag decides
    // which porting call understands it.
    if (mxNativeMethod_getByteField(g_graphics.imageOffScreen, image))
        ZvGraphicsDrawOffScreen(context, record, x, y, transform);
    else
        ZvGraphicsDrawImage(context, record, x, y, transform);
    mxMemory_objectUnlock(image);
}

// The single-operation clip: the destination limited by the saved device
// clip, then by the translated upper clip, each within the surface. Keeps
// the saved clip for Restore.
class OperationClip {
public:
    OperationClip(VmkitObject g, const GraphicsRect& destination, int32_t width, int32_t height)
        : context_(Context(g))
    {
        // The clip must be read before it is changed below, as this is the value the destructor
        // puts back.
        saved_ = DeviceClip(context_);
        // The bounds call may shrink its second rectangle, so it gets a copy and saved_ stays as
        // it was read.
        GraphicsRect r = destination, saved = saved_;
        Graphics_clipRectToBounds(&r, &saved, width, height);
        const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
        GraphicsRect upper = {Get(g, kUpperX) + tx, Get(g, kUpperY) + ty, Get(g, kUpperW), Get(g, kUpperH)};
        Graphics_clipRectToBounds(&r, &upper, width, height);
        SetDeviceClip(context_, r);
    }
    // Runs on every way out of the enclosing scope, so the object has to be a named local that
    // outlives the drawing call.
    ~OperationClip() { SetDeviceClip(context_, saved_); }
    // A copy would restore the clip a second time, possibly over one set in between.
    OperationClip(const OperationClip&) = delete;
    OperationClip& operator=(const OperationClip&) = delete;

private:
    int context_;
    GraphicsRect saved_;
};

// void drawImage(Image img, int x, int y, int anchor)
void GraphicsDrawImage()
{
    VmkitObject image = vmkitParamObject(1);
    const int32_t x = vmkitParamInt(2), y = vmkitParamInt(3), anchor = vmkitParamInt(4);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // The image is tested before the anchor, so a call with both wrong raises the
    // NullPointerException.
    if (!image) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    if (!Graphics_isImageAnchor(anchor)) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = image;
    int32_t ax = 0, ay = 0;
    // The offsets move the anchor point to the top left corner: an image 16 wide with HCENTER gets
    // ax = -8.
    Graphics_anchorOffsets(anchor, mxNativeMethod_getIntField(g_graphics.imageWidth, image),
                           mxNativeMethod_getIntField(g_graphics.imageHeight, image), &ax, &ay);
    // The whole image is wanted, so the clip in force is enough and no OperationClip is needed.
    DrawImageRecord(Context(g), image, x + Get(g, kOriginX) + ax, y + Get(g, kOriginY) + ay, 0);
}

// void drawRegion(Image src, int xs, int ys, int w, int h, int transform,
//                 int xd, int yd, int anchor)
void GraphicsDrawRegion()
{
    VmkitObject source = vmkitParamObject(1);
    const int32_t xs = vmkitParamInt(2), ys = vmkitParamInt(3), w = vmkitParamInt(4), h = vmkitParamInt(5);
    const int32_t transform = vmkitParamInt(6), xd = vmkitParamInt(7), yd = vmkitParamInt(8);
    const int32_t anchor = vmkitParamInt(9);
    VmkitObject g = Receiver();
    if (!g)
        return;
    // A null source is given record 0, so it shares the exception with an image whose record is 0
    // or -1.
    const int32_t record = source ? mxNativeMethod_getIntField(g_graphics.imageId, source) : 0;
    if (record == 0 || record == -1) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    const int32_t target = Get(g, kIdScreen);
    // An image cannot be drawn onto the surface it belongs to. The unsigned test also refuses
    // negative transforms, which leaves 7 as the only value for the default case of
    // Graphics_regionPosition.
    if (record == target || !Graphics_isImageAnchor(anchor) || static_cast<uint32_t>(transform) > 7) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = source;
    const int32_t iw = mxNativeMethod_getIntField(g_graphics.imageWidth, source);
    const int32_t ih = mxNativeMethod_getIntField(g_graphics.imageHeight, source);
    // Comes before the range check, so an empty region returns quietly even when xs or ys lies
    // outside the image.
    if (w == 0 || h == 0)
        return;
    // The sums are made in 64 bits: xs 2147483647 with w 1 would wrap in 32 bits and pass.
    if (w < 0 || h < 0 || xs < 0 || ys < 0 || int64_t(xs) + w > iw || int64_t(ys) + h > ih) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    // Transforms 4 to 7 exchange the axes, so a 30 x 10 region covers 10 x 30 pixels. The anchor
    // and the clip must use that turned size.
    const bool swapped = transform >= 4;
    const int32_t dw = swapped ? h : w, dh = swapped ? w : h;
    int32_t ax = 0, ay = 0;
    Graphics_anchorOffsets(anchor, dw, dh, &ax, &ay);
    const int32_t x = xd + Get(g, kOriginX) + ax, y = yd + Get(g, kOriginY) + ay;
    int32_t px = 0, py = 0;
    // The porting call draws whole images, so the image is placed such that its region falls on
    // (x, y). With transform 2, a 100-wide image, xs 10, w 20 and x 40, px is -30, and mirrored
    // columns 70 to 89 land on 40 to 59.
    Graphics_regionPosition(transform, x, y, xs, ys, w, h, iw, ih, &px, &py);
    const int32_t width = target ? ZvSurfaceGetWidth(target) : Get(g, kWidth);
    const int32_t height = target ? ZvSurfaceGetHeight(target) : Get(g, kHeight);
    // This clip is what hides the rest of the image; without it everything around the region would
    // appear too.
    OperationClip clip(g, {x, y, dw, dh}, width, height);
    DrawImageRecord(Context(g), source, px, py, transform);
}

// void drawRGB(int[] rgb, int offset, int scanlength, int x, int y, int w,
//              int h, boolean processAlpha)
void GraphicsDrawRGB()
{
    VmkitObject rgb = vmkitParamObject(1);
    const int32_t offset = vmkitParamInt(2), scan = vmkitParamInt(3), x = vmkitParamInt(4), y = vmkitParamInt(5);
    const int32_t w = vmkitParamInt(6), h = vmkitParamInt(7), processAlpha = vmkitParamInt(8);
    VmkitObject g = Receiver();
    if (!g)
        return;
    if (!rgb) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // Must come before the range check, which relies on w and h being at least 1.
    if (w < 1 || h < 1)
        return;
    // Tests the full w x h, before any clipping, so whether the exception is raised does not
    // depend on where the pixels would land.
    if (!Graphics_rgbRangeIsValid(offset, scan, w, h, mxNativeMethod_getArrayLength(rgb))) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const int32_t screenX = x + Get(g, kOriginX), screenY = y + Get(g, kOriginY);
    const int32_t width = Get(g, kWidth), height = Get(g, kHeight);
    // Only the right and bottom are trimmed: on a width of 240, screenX 230 with w 20 leaves 10
    // columns, and screenX 250 leaves -10, which returns below. Columns left of 0 stay in the
    // count and are cut by the clip, so data still starts at offset.
    const int32_t clippedW = int64_t(screenX) + w > width ? width - screenX : w;
    const int32_t clippedH = int64_t(screenY) + h > height ? height - screenY : h;
    if (clippedW < 1 || clippedH < 1)
        return;
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = rgb;
    OperationClip clip(g, {screenX, screenY, clippedW, clippedH}, width, height);
    const int context = Context(g);
    // Nothing below allocates from the Java heap, so the elements stay where
    // they are while the porting layer reads them.
    mxMemory_objectLock(rgb);
    const auto* data = static_cast<const uint32_t*>(mxNativeMethod_getArrayData(rgb));
    const int32_t s = std::abs(scan);
    // Rows that lie apart in the array go out in one call. A scan length that is negative, 0 or
    // shorter than the row takes the loop, where 0 repeats the same row.
    if (scan > 0 && clippedW <= s) {
        ZvGraphicsDrawRGB(context, data + offset, s * clippedH, scan, screenX, screenY, processAlpha);
    } else {
        // Row by row; with a negative scan length one call of |scan| words
        // per row would read row 0 past the range checked above.
        for (int32_t i = 0; i < clippedH; ++i)
            ZvGraphicsDrawRGB(context, data + offset + int64_t(i) * scan, clippedW, clippedW, screenX, screenY + i,
                              processAlpha);
    }
    // Released only after the last read through data; the clip is restored after that, when the
    // function ends.
    mxMemory_objectUnlock(rgb);
}

// void copyArea(int xs, int ys, int w, int h, int xd, int yd, int anchor)
void GraphicsCopyArea()
{
    const int32_t xs = vmkitParamInt(1), ys = vmkitParamInt(2), w = vmkitParamInt(3), h = vmkitParamInt(4);
    const int32_t xd = vmkitParamInt(5), yd = vmkitParamInt(6);
    // The anchor is settled first and can no longer cause an exception, unlike in drawImage and
    // drawRegion.
    const int32_t anchor = Graphics_copyAreaAnchor(vmkitParamInt(7));
    VmkitObject g = Receiver();
    if (!g)
        return;
    const int32_t surface = Get(g, kIdScreen);
    // MIDP refuses copyArea on the display device with this exception; here that is a Graphics
    // whose surface id is 0.
    if (surface == 0) {
        mxNativeMethod_throwException("java/lang/IllegalStateException");
        return;
    }
    if (w == 0 || h == 0)
        return;
    const int32_t tx = Get(g, kOriginX), ty = Get(g, kOriginY);
    const int64_t sourceX = int64_t(xs) + tx, sourceY = int64_t(ys) + ty;
    // The source must lie wholly on the surface. Once this has passed, sourceX and sourceY are
    // between 0 and the surface size, so the casts to 32 bits below lose nothing.
    if (w < 0 || h < 0 || sourceX < 0 || sourceX + w > Get(g, kWidth) || sourceY < 0 ||
        sourceY + h > Get(g, kHeight)) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    int32_t ax = 0, ay = 0;
    Graphics_anchorOffsets(anchor, w, h, &ax, &ay);
    const int32_t x = xd + tx + ax, y = yd + ty + ay;
    OperationClip clip(g, {x, y, w, h}, Get(g, kWidth), Get(g, kHeight));
    // Draws the surface onto itself, shifted so that the source falls on the destination: from
    // (10, 20) to (50, 60) the shift is (40, 40). The clip limits the result to the w x h box.
    ZvGraphicsDrawOffScreen(Context(g), surface, x - int32_t(sourceX), y - int32_t(sourceY), 0);
}

void GraphicsFinalize()
{
    VmkitObject g = Receiver();
    if (!g)
        return;
    const int32_t context = Context(g);
    // 0 means already released and -1 never created. Clearing the field afterwards keeps a second
    // call from freeing the same context again.
    if (context != 0 && context != -1) {
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(context)));
        Set(g, kId, 0);
    }
}

void InvalidHandle()
{
    // The same -1 that createContext returns on failure and that drawRegion and finalize test for.
    vmkitReturnInt(-1);
}

// setColor is the only name listed twice for one class, so its two entries carry signatures to
// tell them apart; the others leave the signature null.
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
    {kGraphics, "setUpperClip", nullptr, GraphicsSetUpperClip},
    {kGraphics, "clearRect", nullptr, GraphicsClearRect},
    {kGraphics, "reset", nullptr, GraphicsReset},
    {kGraphics, "setNativeFont", nullptr, GraphicsSetFont},
    {kGraphics, "getDisplayColor", nullptr, GraphicsGetDisplayColor},
    {kGraphics, "setStrokeStyle", nullptr, GraphicsSetStrokeStyle},
    {kGraphics, "getStrokeStyle", nullptr, GraphicsGetStrokeStyle},
    {kGraphics, "drawLine", nullptr, GraphicsDrawLine},
    {kGraphics, "drawRect", nullptr, GraphicsDrawRect},
    {kGraphics, "drawRoundRect", nullptr, GraphicsDrawRoundRect},
    {kGraphics, "fillRoundRect", nullptr, GraphicsFillRoundRect},
    {kGraphics, "drawArc", nullptr, GraphicsDrawArc},
    {kGraphics, "fillArc", nullptr, GraphicsFillArc},
    {kGraphics, "fillTriangle", nullptr, GraphicsFillTriangle},
    {kGraphics, "drawImage", nullptr, GraphicsDrawImage},
    {kGraphics, "drawRegion", nullptr, GraphicsDrawRegion},
    {kGraphics, "drawRGB", nullptr, GraphicsDrawRGB},
    {kGraphics, "copyArea", nullptr, GraphicsCopyArea},
    {kGraphics, "finalize", nullptr, GraphicsFinalize},
    {kGraphics, "getInvalidHandle", nullptr, InvalidHandle},
    {kImage, "getInvalidHandle", nullptr, InvalidHandle},
    {kFont, "getInvalidHandle", nullptr, InvalidHandle},
};

}  // namespace

int TevGraphicsNatives_register()
{
    // The font natives are registered only if this table was accepted. The text natives come last,
    // and their result is returned as it is.
    if (mxNatives_register(kNatives) != 0 || TevFontNatives_register() != 0)
        return -1;
    return TevGraphicsTextNatives_register();
}

bool Graphics_textTarget(int* context, int32_t* tx, int32_t* ty)
{
    // Uses the receiver of the native now running, so it can be called only from within an
    // instance native of Graphics. The three outputs are written only when it returns true.
    VmkitObject g = Receiver();
    if (!g)
        return false;
    *context = Context(g);
    *tx = Get(g, kOriginX);
    *ty = Get(g, kOriginY);
    return true;
}
