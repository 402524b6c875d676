/*
 * Bridges the Java methods of the title and alert classes to the native toolkit. Each native pops
 * its arguments from the VM stack, turns Java objects into toolkit handles and passes them to a
 * title or alert operation. Create, Dispose and SetComponent hold the argument handling that
 * several natives share and receive the operation as a function pointer. Java reaches these
 * functions through the table at the end, once it is registered.
 */
#include "tev_alert_natives.h"

#include "tev_alert.h"
#include "tev_native.h"
#include "tev_title.h"

#include "mx_native_table.h"

namespace {

constexpr char kTitleClass[] = "com/moltra/tev/TevTitle";
constexpr char kAlertClass[] = "com/moltra/tev/TevAlert";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// Static create (style) -> handle; -1 throws OutOfMemoryError.
void Create(TevHandle (*create)(int32_t style))
{
    const TevHandle handle = create(vmkitPopInt());
    if (handle == TEV_NO_HANDLE)
        mxNativeMethod_throwException(kOutOfMemory);
    vmkitReturnInt(static_cast<int32_t>(handle));
}

// dispose(): the field keeps its value; -1 is nothing to destroy.
void Dispose(void (*destroy)(TevHandle handle))
{
    const TevHandle handle = TevNative_popThisHandle();
    if (handle != TEV_NO_HANDLE)
        destroy(handle);
}

// (this, component or null): the component's handle, -1 for null.
void SetComponent(void (*operation)(TevHandle handle, TevHandle component))
{
    // Arguments leave the stack last first, so the component comes off before this; swapping the
    // two pops would hand the handles over in the wrong roles.
    VmkitObject component = vmkitPopObject();
    VmkitObject self = vmkitPopObject();
    VmkitObject* frame = vmkitStartHandles(2);
    frame[0] = self;
    frame[1] = component;
    const TevHandle handle = TevNative_handleOf(self);
    operation(handle, component ? TevNative_handleOf(component) : TEV_NO_HANDLE);
}

// ---- TevTitle -------------------------------------------------------------------------

void TitleCreate()
{
    Create(TevTitle_create);
}

void TitleDestroy()
{
    TevTitle_destroy(static_cast<TevHandle>(vmkitPopInt()));
}

void TitleDispose()
{
    Dispose(TevTitle_destroy);
}

void TitleSetText()
{
    TevNative_setString(TevTitle_setText);
}

// ---- TevAlert -------------------------------------------------------------------------

void AlertCreate()
{
    Create(TevAlert_create);
}

// A static native: the handle is its only argument, so there is no this to pop, and the -1 test of
// Dispose is not made.
void AlertDestroy()
{
    TevAlert_destroy(static_cast<TevHandle>(vmkitPopInt()));
}

void AlertDispose()
{
    Dispose(TevAlert_destroy);
}

void AlertSetType()
{
    // TevAlert_setType returns an int32_t, which the lambda drops because the Java method is void;
    // setImage and setOffscreen return nothing and are passed directly.
    TevNative_setInt([](TevHandle handle, int32_t type) { TevAlert_setType(handle, type); });
}

void AlertGetType()
{
    TevNative_getInt(TevAlert_getType);
}

void AlertSetTitle()
{
    TevNative_setString(TevAlert_setTitle);
}

void AlertSetText()
{
    TevNative_setString(TevAlert_setText);
}

void AlertSetTicker()
{
    SetComponent(TevAlert_setTicker);
}

void AlertSetIndicator()
{
    SetComponent(TevAlert_setIndicator);
}

void AlertSetImage()
{
    TevNative_setInt(TevAlert_setImage);
}

void AlertSetOffscreenImage()
{
    TevNative_setInt(TevAlert_setOffscreen);
}

// A native has no parameter that could tell getViewWidth from getScrollY, so each query code gets
// a function of its own. As a template argument the code needs no capture in the lambda.
template <int32_t kCode>
void AlertQuery()
{
    TevNative_getInt([](TevHandle handle) { return TevAlert_query(handle, kCode); });
}

// A descriptor does not tell static from instance methods, yet the pops must fit: nativeDestroy
// (I)V takes one int, setType (I)V an int and this.
const MxNativeEntry kNatives[] = {
    {kTitleClass, "nativeCreate", "(I)I", TitleCreate},
    {kTitleClass, "nativeDestroy", "(I)V", TitleDestroy},
    {kTitleClass, "dispose", "()V", TitleDispose},
    {kTitleClass, "setText", "(Ljava/lang/String;)V", TitleSetText},
    {kAlertClass, "nativeCreate", "(I)I", AlertCreate},
    {kAlertClass, "nativeDestroy", "(I)V", AlertDestroy},
    {kAlertClass, "dispose", "()V", AlertDispose},
    {kAlertClass, "setType", "(I)V", AlertSetType},
    {kAlertClass, "getType", "()I", AlertGetType},
    {kAlertClass, "setTitle", "(Ljava/lang/String;)V", AlertSetTitle},
    {kAlertClass, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", AlertSetTicker},
    {kAlertClass, "setText", "(Ljava/lang/String;)V", AlertSetText},
    {kAlertClass, "setImage", "(I)V", AlertSetImage},
    {kAlertClass, "setOffscreenImage", "(I)V", AlertSetOffscreenImage},
    {kAlertClass, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", AlertSetIndicator},
    {kAlertClass, "getViewWidth", "()I", AlertQuery<TEV_ALERT_VIEW_WIDTH>},
    {kAlertClass, "getViewHeight", "()I", AlertQuery<TEV_ALERT_VIEW_HEIGHT>},
    {kAlertClass, "getContentWidth", "()I", AlertQuery<TEV_ALERT_CONTENT_WIDTH>},
    {kAlertClass, "getContentHeight", "()I", AlertQuery<TEV_ALERT_CONTENT_HEIGHT>},
    {kAlertClass, "getScrollX", "()I", AlertQuery<TEV_ALERT_SCROLL_X>},
    {kAlertClass, "getScrollY", "()I", AlertQuery<TEV_ALERT_SCROLL_Y>},
};

}  // namespace

int TevAlertNatives_register()
{
    return mxNatives_register(kNatives);
}
