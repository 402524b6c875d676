// Lifecycle, confirmation-dialog and process-event natives. The flags and
// the application state word they read and write are those of the
// application lifecycle (mx_app_lifecycle.h); the tables kept here live in
// the VM data sections, so every run starts with them cleared.

#include "mx_lifecycle_natives.h"

#include "km_service.h"
#include "mx_app_lifecycle.h"
#include "mx_event_threads.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_vm_start.h"
#include "zv_confirm_ui.h"

#include <vmkit/standin.h>

#include <cstring>

namespace {

constexpr char kConfirmDialog[] = "com/moltra/security/UserConfirmDialog";
constexpr char kConfirmDialogImpl[] = "com/moltra/security/midp20/UserConfirmDialogImpl";
constexpr char kConfirmImplName[] = "com.moltra.security.midp20.UserConfirmDialogImpl";
constexpr char kProcessEventHandler[] = "com/moltra/micro/event/ProcessEventHandler";
constexpr char kMidletSelector[] = "javax/microedition/midlet/MidletSelector";
constexpr char kDisplayManager[] = "com/moltra/display/DisplayManager";
constexpr char kMidlet[] = "javax/microedition/midlet/MIDlet";
constexpr char kHarnessProtocol[] = "com/moltra/tck/socket2http/Protocol";

constexpr char kInterrupted[] = "[permission] InterruptedException occurred in Permission Confirmation Dialog.";

constexpr int32_t kExitDenied = -127;
constexpr int32_t kStateAnyChange = 2 | 4 | 8;
constexpr int32_t kStateRequests = MX_APP_STATE_SYSTEM_PAUSE | MX_APP_STATE_PAUSE | MX_APP_STATE_DESTROY;
constexpr uint32_t kWhite = 0xFFFFFF;

// Lifecycle methods of MIDlet that call the application's own.
enum : int32_t { kInStartApp = 2, kInPauseApp = 3, kInDestroyApp = 4 };

struct LifecycleNativeState {
    int32_t selectorMarker;  // the selector was shown in this run
    int32_t softKeysFilled;
    int32_t softKeys[ZV_SOFTKEY_COMMANDS];
    int32_t fullScreen;
    int32_t stateFieldResolved;
    int32_t stateFieldId;
};

MX_VMBSS(LifecycleNativeState, g_life);

// The display list: no displays in this system.
constexpr int kDisplayCount = 0;

void ReturnBoolean(bool value)
{
    vmkitReturnInt(value ? 1 : 0);
}

int SoftKeyNumber(int32_t softKey, int fallback)
{
    switch (softKey) {
    case ZV_SOFTKEY_LEFT: return 1;
    case ZV_SOFTKEY_RIGHT: return 2;
    case ZV_SOFTKEY_MENU: return 3;
    default: return fallback;
    }
}

// ---- com/moltra/security/UserConfirmDialog ----

void GetImplClassName()
{
    vmkitReturnObject(mxNativeMethod_newStringUtf8(kConfirmImplName, sizeof kConfirmImplName - 1));
}

void BeginSystemDialog()
{
    KmBeginSystemDialog();
}

void EndSystemDialog()
{
    KmEndSystemDialog();
}

// boolean isStateChanging(int bits): a change is under way and its request
// bits are not the ones asked about.
void IsStateChanging()
{
    const int32_t bits = vmkitParamInt(1);
    const int32_t state = g_mxVm.appState;
    ReturnBoolean((state & kStateAnyChange) != 0 && (state & kStateRequests) != bits);
}

void GetAppState()
{
    vmkitReturnInt(g_mxVm.appState);
}

void SyncPausedState()
{
    if (g_mxVm.appState & 1)
        g_mxApp.paused = 1;
}

bool NameIs(const char* name, int32_t length, const char* expected)
{
    return length == static_cast<int32_t>(std::strlen(expected)) && std::memcmp(name, expected, length) == 0;
}

// Which lifecycle method of MIDlet the calling thread is inside: the first
// MIDlet frame outward from the caller's caller decides; a frame of another
// class ends the search.
void GetCallingLifecycleMethod()
{
    for (int32_t frame = 2;; ++frame) {
        int32_t length = 0;
        const char* name = vmkitGetCallerMethodName(frame, kMidlet, &length);
        if (!name) {
            vmkitReturnInt(0);
            return;
        }
        if (NameIs(name, length, "startAppWrap")) {
            vmkitReturnInt(kInStartApp);
            return;
        }
        if (NameIs(name, length, "pauseAppWrap")) {
            vmkitReturnInt(kInPauseApp);
            return;
        }
        if (NameIs(name, length, "destroyAppWrap")) {
            vmkitReturnInt(kInDestroyApp);
            return;
        }
    }
}

void OnInterrupted()
{
    mxNativeMethod_fatal(kInterrupted);
}

// ---- com/moltra/security/midp20/UserConfirmDialogImpl ----

void ExitDenied()
{
    mxNativeMethod_exit(kExitDenied);
}

void GetSoftKeyOf104()
{
    vmkitReturnInt(SoftKeyNumber(mxSoftKeyCommandTable_get()[104 - 100], 1));
}

void GetSoftKeyOf101()
{
    vmkitReturnInt(SoftKeyNumber(mxSoftKeyCommandTable_get()[101 - 100], 2));
}

// void invokeResponseHandler(int component, int peer, int eventID, int p1,
//     int p2, int p3, int p4, int eventType, int handler)
// The handler is the id the toolkit registered it under; an id nobody
// registered calls nothing.
void InvokeResponseHandler()
{
    const int32_t record[7] = {vmkitParamInt(8), vmkitParamInt(1), vmkitParamInt(3), vmkitParamInt(4),
                               vmkitParamInt(5), vmkitParamInt(6), vmkitParamInt(7)};
    KmInvokeGuiResponseHandler(vmkitParamInt(9), record);
}

void RepaintNow()
{
    ZvScreenEndUpdate(1);
}

void PostRefresh()
{
    KmPostGuiRefreshEvent();
}

void PostHideNotify()
{
    KmPostVisibilityEvent(0);
}

// void clearRect(int graphics, int x, int y, int w, int h)
void ClearRect()
{
    const int graphics = vmkitParamInt(1);
    const int32_t rect[4] = {vmkitParamInt(2), vmkitParamInt(3), vmkitParamInt(4), vmkitParamInt(5)};
    ZvGraphicsSetClip(graphics, rect);
    ZvGraphicsSetColor(graphics, kWhite);
    ZvGraphicsFillRect(graphics, rect);
}

void IsTrusted()
{
    ReturnBoolean(mxVm_isTrusted() == 1);
}

void SetFullScreen()
{
    ReturnBoolean(Displayable_setFullScreenFlag(vmkitParamInt(1)) != 0);
}

void IsFullScreen()
{
    ReturnBoolean(mxDisplay_getFullScreenMode() != 0);
}

// ---- com/moltra/micro/event/ProcessEventHandler ----

void ExitApplication()
{
    mxVm_exitNormal(mxVm_getVmId());
}

void SuspendVm()
{
    mxVm_suspend(mxVm_getVmId());
}

void ResumeVm()
{
    mxVm_resume(mxVm_getVmId());
}

void ClearKeyEvents()
{
    mxKeyEvent_clearQueue();
}

// ---- javax/microedition/midlet/MidletSelector ----

void SelectorShown()
{
    if (!g_life.selectorMarker) {
        g_mxApp.selectorShownOnce = 1;
        g_life.selectorMarker = 1;
    } else {
        g_mxApp.pauseNotifyPending = 0;
    }
    g_mxApp.selectorShowing = 1;
}

void SelectorHidden()
{
    g_mxApp.selectorShowing = 0;
}

void SelectorActivated()
{
    g_mxApp.selectorActive = 1;
}

// ---- com/moltra/display/DisplayManager ----

void SwitchDisplay() {}

void ResolveStateField()
{
    VmkitClass midlet = vmkitFindLoadedClass(kMidlet);
    if (!midlet)
        return;
    g_life.stateFieldId = mxNativeMethod_getFieldId("_state", "I", midlet);
    g_life.stateFieldResolved = 1;
}

void InitFieldIds()
{
    ResolveStateField();
}

// int getMidletState(MIDlet midlet)
void GetMidletState()
{
    VmkitObject midlet = vmkitParamObject(1);
    // A MIDlet object means its class is loaded, so the field can be had
    // even when initFieldIds came too early.
    if (!g_life.stateFieldResolved && midlet)
        ResolveStateField();
    if (!midlet || !g_life.stateFieldResolved) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnInt(0);
        return;
    }
    vmkitReturnInt(mxNativeMethod_getIntField(g_life.stateFieldId, midlet));
}

void GetDisplayCount()
{
    vmkitReturnInt(kDisplayCount);
}

// String getDisplayName(int index): the list is empty, so every index is
// outside it.
void GetDisplayName()
{
    mxNativeMethod_throwException("java/lang/IllegalArgumentException");
    vmkitReturnObject(nullptr);
}

// ---- com/moltra/tck/socket2http/Protocol ----

void ExitVm()
{
    mxNativeMethod_exit(0);
}

}  // namespace

const int32_t* mxSoftKeyCommandTable_get()
{
    if (!g_life.softKeysFilled) {
        ZvSoftKeyInitCommandTable(g_life.softKeys);
        g_life.softKeysFilled = 1;
    }
    return g_life.softKeys;
}

int Displayable_setFullScreenFlag(int flag)
{
    const int result = kjava_gfx_setFullScreenMode(flag != 0 ? 1 : 0);
    if (result)
        g_life.fullScreen = flag;
    return result;
}

int mxDisplay_getFullScreenMode()
{
    return g_life.fullScreen;
}

namespace {

const MxNativeEntry kNatives[] = {
    {kConfirmDialog, "getImplClassName", nullptr, GetImplClassName},
    {kConfirmDialog, "beginSystemDialog", nullptr, BeginSystemDialog},
    {kConfirmDialog, "endSystemDialog", nullptr, EndSystemDialog},
    {kConfirmDialog, "isStateChanging", nullptr, IsStateChanging},
    {kConfirmDialog, "getAppState", nullptr, GetAppState},
    {kConfirmDialog, "syncPausedState", nullptr, SyncPausedState},
    {kConfirmDialog, "getCallingLifecycleMethod", nullptr, GetCallingLifecycleMethod},
    {kConfirmDialog, "onInterrupted", nullptr, OnInterrupted},

    {kConfirmDialogImpl, "exitDenied", nullptr, ExitDenied},
    {kConfirmDialogImpl, "getSoftKeyOf104", nullptr, GetSoftKeyOf104},
    {kConfirmDialogImpl, "getSoftKeyOf101", nullptr, GetSoftKeyOf101},
    {kConfirmDialogImpl, "invokeResponseHandler", nullptr, InvokeResponseHandler},
    {kConfirmDialogImpl, "repaintNow", nullptr, RepaintNow},
    {kConfirmDialogImpl, "postRefresh", nullptr, PostRefresh},
    {kConfirmDialogImpl, "postHideNotify", nullptr, PostHideNotify},
    {kConfirmDialogImpl, "clearRect", nullptr, ClearRect},
    {kConfirmDialogImpl, "isTrusted", nullptr, IsTrusted},
    {kConfirmDialogImpl, "setFullScreen", nullptr, SetFullScreen},
    {kConfirmDialogImpl, "isFullScreen", nullptr, IsFullScreen},
    {kMidlet, "nativePostHideNotify", nullptr, PostHideNotify},

    {kProcessEventHandler, "exitApplication", nullptr, ExitApplication},
    {kProcessEventHandler, "suspendVm", nullptr, SuspendVm},
    {kProcessEventHandler, "resumeVm", nullptr, ResumeVm},
    {kProcessEventHandler, "clearKeyEvents", nullptr, ClearKeyEvents},

    {kMidletSelector, "selectorShown", nullptr, SelectorShown},
    {kMidletSelector, "selectorHidden", nullptr, SelectorHidden},
    {kMidletSelector, "selectorActivated", nullptr, SelectorActivated},

    {kDisplayManager, "switchDisplay", nullptr, SwitchDisplay},
    {kDisplayManager, "getMidletState", nullptr, GetMidletState},
    {kDisplayManager, "initFieldIds", nullptr, InitFieldIds},
    {kDisplayManager, "getDisplayCount", nullptr, GetDisplayCount},
    {kDisplayManager, "getDisplayName", nullptr, GetDisplayName},

    {kHarnessProtocol, "exitVm", nullptr, ExitVm},
};

}  // namespace

void mxLifecycleNatives_registerNatives()
{
    mxNatives_register(kNatives);
}
