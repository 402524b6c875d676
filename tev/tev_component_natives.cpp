/*
 * Binds the Java component, scroll bar and GUI event classes to the native toolkit. A native takes
 * its arguments from the VM stack, last one first, and an instance native then pops the receiver
 * as a toolkit handle; the toolkit function does the work and an int result goes back to Java.
 * Notifications run the other way: TevGuiEvent_post queues them as GUI events with a response id,
 * and NotifyDone later reads a Java event's fields and runs the callback under its id. Hooks must
 * be chosen before nativeInitToolkit runs, and the event class's nativeInit must come before any
 * notifyDone.
 */
#include "tev_component_natives.h"

#include "tev_component.h"
#include "tev_gfx.h"
#include "tev_native.h"
#include "tev_platform_hooks.h"
#include "tev_scroll_bar.h"
#include "tev_toolkit.h"

#include "km_service.h"
#include "mx_callbacks.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"

namespace {

constexpr char kComponentClass[] = "com/moltra/tev/TevComponent";
constexpr char kScrollBarClass[] = "com/moltra/tev/TevScrollBar";
constexpr char kAbstractEventClass[] = "com/moltra/tev/AbstractTevGUIEvent";
constexpr char kEventClass[] = "javax/microedition/lcdui/TevGUIEvent";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";
constexpr char kToolkitError[] = "GUIToolKit error";

// The GUI-event fields, in the order of their id block.
enum EventField {
    // These values index both kEventFieldNames and g_eventFieldIds, so a new field needs its name
    // at the same position in the name table. kFields stays last because it serves as the count
    // and sizes the arrays.
    kEventId,
    kComponentHandle,
    kType,
    kParam1,
    kParam2,
    kParam3,
    kParam4,
    kResponseHandler,
    kFields
};
// The strings are looked up as Java field names, each with descriptor I, so they must match the
// Java class exactly.
const char* const kEventFieldNames[kFields] = {"eventID", "componentHandle", "type",   "param1",
                                               "param2",  "param3",          "param4", "responseHandler"};

// The eight field ids of the GUI-event classes (-1 while not resolved).
MX_VMBSS(int32_t*, g_eventFieldIds);

// Process configuration for tests: not VM-side state.
const TevPlatformHooks* g_hooksOverride = nullptr;

// ---- Shapes of the natives --------------------------------------------------------

void VoidOf(void (*operation)(TevHandle))
{
    // For natives without arguments the receiver is the only thing on the stack, so it is popped
    // straight away.
    TevHandle handle = TevNative_popThisHandle();
    operation(handle);
}

// Serves (II)V natives; the operation's int result is dropped because Java expects none.
void PairOf(int32_t (*operation)(TevHandle, int32_t, int32_t))
{
    // The last Java argument is on top of the stack. For setSize(240, 20) the first pop gives 20,
    // the second 240, and only then is the receiver reachable; swapping the pops would exchange
    // width and height.
    int32_t second = vmkitPopInt();
    int32_t first = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    operation(handle, first, second);
}

void IntToIntOf(int32_t (*operation)(TevHandle, int32_t))
{
    int32_t value = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    vmkitReturnInt(operation(handle, value));
}

// ---- TevComponent -------------------------------------------------------------------

void NativeInitToolkit()
{
    vmkitReturnInt(TevComponent_nativeInitToolkit());
}

void NativeUIGraphicsInit()
{
    // Only a negative result counts as failure. Java therefore sees either true or an
    // OutOfMemoryError, never false.
    if (TevScreen_refresh() < 0) {
        mxNativeMethod_throwException(kOutOfMemory);
        return;
    }
    vmkitReturnInt(1);
}

// Pops the index only and no receiver, as do the other natives here that act on the whole toolkit
// rather than on one component. The colour is unsigned natively and crosses to Java as an int with
// the same bits.
void GetPrefGlobalColor()
{
    vmkitReturnInt(static_cast<int32_t>(TevDefaults_getGlobalColor(vmkitPopInt())));
}

void GetGraphics()
{
    vmkitReturnInt(TevScreen_getGraphics());
}

void RelayoutAll()
{
    TevComponent_relayoutAll();
}

void SetGlobalLanguageDirection()
{
    TevDefaults_setLanguageDirection(vmkitPopInt());
}

void SetLocation()
{
    PairOf(TevComponent_setLocation);
}

void SetSize()
{
    PairOf(TevComponent_setSize);
}

void SetScreenRotation()
{
    // The lambda drops the int result of the notification, since VoidOf accepts only a pointer to
    // a function returning void.
    VoidOf([](TevHandle handle) { TevComponent_notifyScreenRotation(handle); });
}

void PreferredWidthForHeight()
{
    IntToIntOf(TevComponent_getPreferredWidthForHeight);
}

void PreferredHeightForWidth()
{
    IntToIntOf(TevComponent_getPreferredHeightForWidth);
}

void SetFont()
{
    // The setter returns an int while the Java method is void, so the lambda discards it. Show and
    // Paint need no such wrapper because their toolkit functions already return void.
    TevNative_setInt([](TevHandle handle, int32_t font) { TevComponent_setFont(handle, font); });
}

void Show()
{
    TevNative_setInt(TevComponent_show);
}

void Paint()
{
    TevNative_setInt(TevComponent_paint);
}

void Hide()
{
    VoidOf(TevComponent_hide);
}

void ProcessKeyEvent()
{
    // The pops run backwards through processKeyEvent(type, keyCode, extra), whereas the record
    // below is filled in its own field order: component, type, key code, extra.
    int32_t extra = vmkitPopInt();
    int32_t keyCode = vmkitPopInt();
    int32_t type = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    const TevKeyRecord key = {handle, type, keyCode, extra};
    // The dispatcher answers 1 when the key was handled and 0 otherwise, which is directly the
    // Java boolean.
    vmkitReturnInt(TevComponent_dispatchKey(&key));
}

void ProcessPointerEvent()
{
    TevPointerRecord pointer = {};
    // Counting down puts the Java arguments back in order: processPointerEvent(1, 2, 3, 4) pops 4
    // into words[3] first and ends with words equal to {1, 2, 3, 4}. The receiver lies below them,
    // so it must be popped after the loop.
    for (int i = 3; i >= 0; --i)
        pointer.words[i] = vmkitPopInt();
    pointer.component = TevNative_popThisHandle();
    vmkitReturnInt(TevComponent_dispatchPointer(&pointer));
}

void GetType()
{
    TevNative_getInt(TevComponent_getType);
}

void SetFocusPolicy()
{
    TevNative_setInt([](TevHandle handle, int32_t policy) { TevComponent_setFocusPolicy(handle, policy); });
}

void GetFocusPolicy()
{
    TevNative_getInt(TevComponent_getFocusPolicy);
}

void SetState()
{
    TevNative_setInt([](TevHandle handle, int32_t state) { TevComponent_setState(handle, state); });
}

void GetState()
{
    TevNative_getInt(TevComponent_getState);
}

void SetAlignmentX()
{
    TevNative_setInt([](TevHandle handle, int32_t alignment) { TevComponent_setAlignmentX(handle, alignment); });
}

void GetX()
{
    TevNative_getInt(TevComponent_getX);
}

void GetY()
{
    TevNative_getInt(TevComponent_getY);
}

void GetWidth()
{
    TevNative_getInt(TevComponent_getWidth);
}

void GetHeight()
{
    TevNative_getInt(TevComponent_getHeight);
}

void GetPreferredWidth()
{
    TevNative_getInt(TevComponent_getPreferredWidth);
}

void GetPreferredHeight()
{
    TevNative_getInt(TevComponent_getPreferredHeight);
}

void GetMinimumWidth()
{
    TevNative_getInt(TevComponent_getMinimumWidth);
}

void GetMinimumHeight()
{
    TevNative_getInt(TevComponent_getMinimumHeight);
}

void GetInsetTop()
{
    TevNative_getInt(TevComponent_getInsetTop);
}

void GetInsetLeft()
{
    TevNative_getInt(TevComponent_getInsetLeft);
}

void GetInsetRight()
{
    TevNative_getInt(TevComponent_getInsetRight);
}

void GetInsetBottom()
{
    TevNative_getInt(TevComponent_getInsetBottom);
}

void SetTruncateMode()
{
    TevNative_setInt([](TevHandle handle, int32_t mode) { TevComponent_setTruncateMode(handle, mode); });
}

// ---- TevScrollBar -------------------------------------------------------------------

void ScrollBarCreate()
{
    // No receiver is popped: the argument is the only input, and the new handle is returned to
    // Java as a plain int, the same form in which nativeDestroy takes it.
    TevHandle handle = TevScrollBar_create(vmkitPopInt());
    if (handle == TEV_NO_HANDLE)
        mxNativeMethod_throwException(kOutOfMemory);
    vmkitReturnInt(static_cast<int32_t>(handle));
}

void ScrollBarDestroy()
{
    TevScrollBar_destroy(static_cast<TevHandle>(vmkitPopInt()));
}

void SetPageSize()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevScrollBar_setPageSize(handle, value); });
}

void GetPageSize()
{
    TevNative_getInt(TevScrollBar_getPageSize);
}

void SetMaxValue()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevScrollBar_setMaxValue(handle, value); });
}

void GetMaxValue()
{
    TevNative_getInt(TevScrollBar_getMaxValue);
}

void SetValue()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevScrollBar_setValue(handle, value); });
}

void GetValue()
{
    TevNative_getInt(TevScrollBar_getValue);
}

// Unlike nativeDestroy, which gets the handle as an argument, this takes it from the object
// itself. An object holding no handle has nothing to destroy and is skipped.
void ScrollBarFinalize()
{
    TevHandle handle = TevNative_popThisHandle();
    if (handle != TEV_NO_HANDLE)
        TevScrollBar_destroy(handle);
}

// ---- GUI events ---------------------------------------------------------------------

void EventNativeInit()
{
    // The id block is allocated once and kept, so calling nativeInit again only looks the fields
    // up anew.
    if (!g_eventFieldIds) {
        g_eventFieldIds = static_cast<int32_t*>(mxMemory_allocPointer(kFields * sizeof(int32_t)));
        if (!g_eventFieldIds) {
            mxNativeMethod_throwException(kOutOfMemory);
            return;
        }
        // Marks every id as unresolved before the class lookup, which can fail. NotifyDone tests
        // for a negative id, so the block must never hold uninitialised values.
        for (int i = 0; i < kFields; ++i)
            g_eventFieldIds[i] = -1;
    }
    VmkitClass klass = mxNativeMethod_findClass(kAbstractEventClass);
    if (!klass) {
        vmkitReturnInt(0);
        return;
    }
    // The ids are resolved on the abstract class but used on objects of kEventClass, so these
    // fields have to be declared in the abstract class or above it.
    for (int i = 0; i < kFields; ++i)
        g_eventFieldIds[i] = mxNativeMethod_getFieldId(kEventFieldNames[i], "I", klass);
    vmkitReturnInt(1);
}

void NotifyDone()
{
    VmkitObject self = vmkitPopObject();
    // The first id stands for the whole block here: it is -1 until nativeInit has found the class.
    // Reading fields before that is treated as fatal instead of using a bad id.
    if (!g_eventFieldIds || g_eventFieldIds[0] < 0)
        mxNativeMethod_fatal("AbstractTevGUIEvent fields are not resolved");
    int32_t fields[kFields];
    for (int i = 0; i < kFields; ++i)
        fields[i] = mxNativeMethod_getIntField(g_eventFieldIds[i], self);
    // The callback's word order differs from the field order: type, component, event id, then the
    // four parameters. An event with eventID 13, componentHandle 7 and type 2 starts the record
    // with 2, 7, 13.
    const int32_t record[TEV_RESPONSE_WORDS] = {fields[kType],   fields[kComponentHandle], fields[kEventId],
                                                fields[kParam1], fields[kParam2],          fields[kParam3],
                                                fields[kParam4]};
    // The id selects a registered callback; an id nobody registered calls
    // nothing.
    KmInvokeGuiResponseHandler(fields[kResponseHandler], record);
}

// Each entry ties a Java class, method name and descriptor to a function above. The names are data
// that must agree with the Java declarations, unusual spellings included, and the descriptor must
// agree with what the function pops and pushes.
const MxNativeEntry kNatives[] = {
    {kComponentClass, "nativeInitToolkit", "()Z", NativeInitToolkit},
    {kComponentClass, "nativeUIGraphicsInit", "()Z", NativeUIGraphicsInit},
    {kComponentClass, "getPrefGlobalColor", "(I)I", GetPrefGlobalColor},
    {kComponentClass, "getGraphics", "()I", GetGraphics},
    {kComponentClass, "relayoutAll", "()V", RelayoutAll},
    {kComponentClass, "setGrobalLanguageDirection", "(I)V", SetGlobalLanguageDirection},
    {kComponentClass, "setLocation", "(II)V", SetLocation},
    {kComponentClass, "setSize", "(II)V", SetSize},
    {kComponentClass, "setScreenRotation", "()V", SetScreenRotation},
    {kComponentClass, "getPreferredWidthWithRespectToHeight", "(I)I", PreferredWidthForHeight},
    {kComponentClass, "getPreferredHeightWithRespectToWidth", "(I)I", PreferredHeightForWidth},
    {kComponentClass, "setFont", "(I)V", SetFont},
    {kComponentClass, "show", "(I)V", Show},
    {kComponentClass, "paint", "(I)V", Paint},
    {kComponentClass, "hide", "()V", Hide},
    {kComponentClass, "processKeyEvent", "(III)Z", ProcessKeyEvent},
    {kComponentClass, "processPointerEvent", "(IIII)I", ProcessPointerEvent},
    {kComponentClass, "getType", "()I", GetType},
    {kComponentClass, "setFocusPolicy", "(I)V", SetFocusPolicy},
    {kComponentClass, "getFocusPolicy", "()I", GetFocusPolicy},
    {kComponentClass, "setState", "(I)V", SetState},
    {kComponentClass, "getState", "()I", GetState},
    {kComponentClass, "setAlignmentX", "(I)V", SetAlignmentX},
    {kComponentClass, "getX", "()I", GetX},
    {kComponentClass, "getY", "()I", GetY},
    {kComponentClass, "getWidth", "()I", GetWidth},
    {kComponentClass, "getHeight", "()I", GetHeight},
    {kComponentClass, "getPreferredWidth", "()I", GetPreferredWidth},
    {kComponentClass, "getPreferredHeight", "()I", GetPreferredHeight},
    {kComponentClass, "getMinimumWidth", "()I", GetMinimumWidth},
    {kComponentClass, "getMinimumHeight", "()I", GetMinimumHeight},
    {kComponentClass, "getInsetTop", "()I", GetInsetTop},
    {kComponentClass, "getInsetLeft", "()I", GetInsetLeft},
    {kComponentClass, "getInsetRight", "()I", GetInsetRight},
    {kComponentClass, "getInsetBottom", "()I", GetInsetBottom},
    {kComponentClass, "setTruncateMode", "(I)V", SetTruncateMode},
    {kScrollBarClass, "nativeCreate", "(I)I", ScrollBarCreate},
    {kScrollBarClass, "nativeDestroy", "(I)V", ScrollBarDestroy},
    {kScrollBarClass, "setPageSize", "(I)V", SetPageSize},
    {kScrollBarClass, "getPageSize", "()I", GetPageSize},
    {kScrollBarClass, "setMaxValue", "(I)V", SetMaxValue},
    {kScrollBarClass, "getMaxValue", "()I", GetMaxValue},
    {kScrollBarClass, "setValue", "(I)V", SetValue},
    {kScrollBarClass, "getValue", "()I", GetValue},
    {kScrollBarClass, "finalize", "()V", ScrollBarFinalize},
    {kAbstractEventClass, "nativeInit", "()Z", EventNativeInit},
    {kEventClass, "notifyDone", "()V", NotifyDone},
};

}  // namespace

int TevComponentNatives_register()
{
    return mxNatives_register(kNatives);
}

// Only TevComponent_nativeInitToolkit reads this pointer, so a change afterwards has no effect
// until the toolkit is initialised again. Null selects the system hooks. The pointer is kept, not
// the contents, so the hooks must still exist at that time.
void TevComponentNatives_useHooks(const TevPlatformHooks* hooks)
{
    g_hooksOverride = hooks;
}

// Starts the toolkit, routes its notifications to TevGuiEvent_post, registers its VM callbacks and
// resolves the field holding a component's handle. Answers 1 only when all of this succeeded.
int32_t TevComponent_nativeInitToolkit()
{
    const TevPlatformHooks* hooks = g_hooksOverride ? g_hooksOverride : TevPlatformHooks_system();
    if (TevToolkit_initialize(0, nullptr, hooks) < 0)
        return 0;
    TevToolkit_setListener(TevGuiEvent_post);
    if (!mxVmCallback_registerFunction(TevToolkit_vmCallbacks())) {
        // Without the VM callbacks the toolkit is not kept running, so the initialisation made
        // just above is taken back before reporting failure.
        TevToolkit_finalize();
        return 0;
    }
    // The block of the field id is made first; the id stays -1 while the
    // class is not loaded.
    TevNative_setHandleFieldId(-1);
    VmkitClass klass = mxNativeMethod_findClass(kComponentClass);
    if (!klass)
        return 0;
    // The receiver's handle is read through this field, so a negative id makes the start fail here
    // rather than in the first instance native.
    TevNative_setHandleFieldId(mxNativeMethod_getFieldId("tevHandle", "I", klass));
    return TevNative_handleFieldId() >= 0 ? 1 : 0;
}

int32_t TevGuiEvent_post(TevCallback callback, const TevNotification* notification)
{
    // The empty callback needs no answer, so its event carries the "none" id and takes up no
    // response registration.
    int32_t responseId = KM_GUI_RESPONSE_NONE;
    if (callback != TevEvent_emptyCallback) {
        // Registration comes before posting because the event has to carry the id with it.
        responseId = KmRegisterGuiResponseHandler(callback);
        if (responseId == KM_GUI_RESPONSE_NONE) {
            // A callback without an id could never run: the toolkit would
            // wait for it for ever.
            mxTrace_error("GUI response handler not registered!\n");
            mxNativeMethod_fatal(kToolkitError);
        }
    }
    TevHandle component = notification->component;
    // A notification may concern no component; type 0 is then sent, since there is no record to
    // ask for a type.
    int32_t type = component == TEV_NO_HANDLE ? 0 : TevComponent_getType(component);
    int posted = KmPostGuiEvent(static_cast<int32_t>(component), type, notification->code, notification->p1,
                                notification->p2, notification->p3, notification->p4, notification->word0,
                                responseId);
    if (!posted) {
        mxTrace_error("GUI event queue full!\n");
        mxNativeMethod_fatal(kToolkitError);
    }
    return posted;
}
