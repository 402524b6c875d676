/*
 * Carries the running application through start, pause, resume and destruction, and supplies the
 * natives of the MIDlet class. Requests such as mxVmPauseMIDP check the shared flags in g_mxVm and
 * g_mxApp, change them and post process events; natives called from Java report what happened, and
 * the mxAppEvent functions pass that on to the host. Where a flag releases a waiting VM thread,
 * the order of flag writes and posts matters. A separate part reads attributes of the suite,
 * opening its descriptors anew for a lookup and closing them at its end.
 */
#include "mx_app_lifecycle.h"

#include "kams_descriptor.h"
#include "kams_jar.h"
#include "km_service.h"
#include "mx_callbacks.h"
#include "mx_env.h"
#include "mx_event_wait.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_process_event.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_utf.h"
#include "mx_video.h"
#include "zv_device.h"
#include "zv_graphics.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstring>
#include <initializer_list>

MX_VMBSS(mxAppFlags, g_mxApp);

namespace {

bool IsRunningVm(int vmId)
{
    return g_mxVm.running && vmId == g_mxVm.vmId;
}

// A foreign id is only traced; mxVm_suspend and mxVm_resume carry on and act on the one VM.
void WarnIfOtherVm(int vmId)
{
    if (vmId != g_mxVm.vmId)
        mxTrace_warn("Warning: Illegal vmId.\n");
}

void HostEvent(const char* name, int code)
{
    mxTrace_info("----- APP %s callback begin.\n", name);
    mxVmEvent_notify(g_mxVm.vmId, code, 0);
    mxTrace_info("----- APP %s callback end.\n", name);
}

}  // namespace

int mxVmPauseMIDP(int vmId)
{
    // While the selector is active but not showing, a pause takes the system route with kind 1,
    // which still raises the pausing flag.
    if (g_mxApp.selectorActive && !g_mxApp.selectorShowing)
        return mxVm_systemPause(vmId, 1);
    if (!IsRunningVm(vmId) || g_mxVm.suspended || g_mxVm.pausing)
        return -2;
    // Raised before the event is posted, so a second pause request is refused with -2.
    g_mxVm.pausing = 1;
    // Once the selector has been shown, a resume must also post a system event; this flag tells
    // mxVmResumeMIDP so.
    if (g_mxApp.selectorShownOnce)
        g_mxApp.pauseNotifyPending = 1;
    g_mxVm.appState |= MX_APP_STATE_PAUSE;
    mxProcessEvent_postPause(0);
    return 0;
}

int mxVm_systemPause(int vmId, int kind)
{
    if (!IsRunningVm(vmId) || g_mxApp.paused || g_mxVm.pausing || g_mxApp.systemPausePending ||
        g_mxApp.selectorShowing)
        return -2;
    // Kind 1 counts as an ordinary pause in progress. Other kinds raise systemPausePending, which
    // mxAppEvent_paused later takes as the sign that this pause was already announced.
    if (kind == 1)
        g_mxVm.pausing = 1;
    else
        g_mxApp.systemPausePending = 1;
    g_mxVm.appState |= MX_APP_STATE_SYSTEM_PAUSE;
    mxProcessEvent_postSystem(MX_SYSTEM_EVENT_SELECTOR_PAUSE);
    return 0;
}

int mxVmResumeMIDP(int vmId)
{
    if (!IsRunningVm(vmId) || !g_mxVm.suspended)
        return -2;
    g_mxVm.appState &= ~(MX_APP_STATE_SYSTEM_PAUSE | MX_APP_STATE_PAUSE);
    if (g_mxVm.suspended) {
        // The resume event goes first, so the runtime finds it as soon as
        // the cleared flag ends the suspension's busy wait.
        mxProcessEvent_postResume(0);
        g_mxVm.suspended = 0;
    }
    // At most one system resume event is posted here, even when the application is paused and a
    // notification is pending as well.
    if (g_mxApp.paused) {
        g_mxApp.paused = 0;
        mxProcessEvent_postSystem(MX_SYSTEM_EVENT_RESUME);
    } else if (g_mxApp.pauseNotifyPending) {
        mxProcessEvent_postSystem(MX_SYSTEM_EVENT_RESUME);
    }
    return 0;
}

int mxVmDestroyMIDP(int vmId)
{
    // An id below 1 gives -1; an id that is not the running VM's gives -2.
    if (vmId < 1)
        return -1;
    if (!IsRunningVm(vmId))
        return -2;
    // A suspended VM must leave its busy wait before it can handle the destroy event. As in
    // mxVmResumeMIDP, the resume event precedes the cleared flag.
    if (g_mxVm.suspended) {
        mxProcessEvent_postResume(0);
        g_mxVm.suspended = 0;
    }
    g_mxApp.paused = 0;
    mxProcessEvent_postSystem(MX_SYSTEM_EVENT_DESTROYING);
    // Set before the destroy event is posted, so whoever takes that event finds the request in
    // place.
    g_mxVm.destroyRequested = 1;
    g_mxVm.appState |= MX_APP_STATE_DESTROY;
    g_mxApp.paused = 0;
    mxProcessEvent_postDestroy(0);
    return 0;
}

// Unlike mxVmDestroyMIDP, this posts no process event: the VM learns of the end from the flags
// alone.
int mxVmTerminate(int vmId)
{
    if (!IsRunningVm(vmId))
        return -2;
    // The running flag stays set: the VM is still inside mxVmStartMIDP, and
    // the exit that ends it at the next wait acts only on a running VM.
    g_mxVm.forcedTermination = 1;
    // Requested before the suspension is released, so a VM thread leaving
    // the busy wait sees the request.
    g_mxVm.terminateRequested = 1;
    g_mxVm.suspended = 0;
    g_mxVm.appState |= MX_APP_STATE_SYSTEM_PAUSE | MX_APP_STATE_PAUSE | MX_APP_STATE_DESTROY;
    g_mxApp.paused = 0;
    // Needed for a VM thread blocked in a wait, which would not look at the flags until something
    // woke it.
    mxVm_wake();
    return 0;
}

int mxVm_suspend(int vmId)
{
    WarnIfOtherVm(vmId);
    // Suspending twice, or without a running core, is refused with -1.
    if (!g_mxVm.vmActive || !g_mxVm.coreRunning)
        return -1;
    // Cleared before the callback, while mxVm_resume sets it only after its own, so the VM counts
    // as inactive during both callbacks.
    g_mxVm.vmActive = 0;
    g_mxVm.suspending = 1;
    mxVmCallback_suspended();
    g_mxVm.suspending = 0;
    return 0;
}

int mxVm_resume(int vmId)
{
    WarnIfOtherVm(vmId);
    if (g_mxVm.vmActive || !g_mxVm.coreRunning)
        return -1;
    mxVmCallback_resumed();
    g_mxVm.vmActive = 1;
    return 0;
}

void mxAppEvent_started()
{
    HostEvent("ZV_VMEVENT_APPSTARTED", ZV_VMEVENT_APPSTARTED);
}

void mxAppEvent_paused()
{
    if (!g_mxVm.running)
        return;
    // Recorded even without a running core; only the report to the host depends on the core.
    g_mxApp.paused = 1;
    if (g_mxVm.coreRunning)
        HostEvent("ZV_VMEVENT_APPPAUSED", ZV_VMEVENT_APPPAUSED);
    // A pause begun by mxVm_systemPause with a kind other than 1 has already posted its own system
    // event. The flag is used up here and no further pause event follows.
    if (g_mxApp.systemPausePending) {
        g_mxApp.systemPausePending = 0;
        return;
    }
    if (g_mxApp.selectorShownOnce)
        g_mxApp.pauseNotifyPending = 1;
    g_mxVm.appState |= MX_APP_STATE_PAUSE;
    mxProcessEvent_postPause(0);
}

void mxAppEvent_resumed()
{
    g_mxApp.paused = 0;
    if (g_mxVm.coreRunning)
        HostEvent("ZV_VMEVENT_APPRESUMED", ZV_VMEVENT_APPRESUMED);
}

void mxAppEvent_destroyed()
{
    g_mxApp.selectorActive = 0;
    g_mxApp.paused = 0;
    HostEvent("ZV_VMEVENT_APPDESTROYED", ZV_VMEVENT_APPDESTROYED);
}

void mxAppEvent_paintReady()
{
    mxTrace_info("----- VM ZV_VMEVENT_VMPAINTREADY callback begin.\n");
    mxVmEvent_notify(g_mxVm.vmId, ZV_VMEVENT_VMPAINTREADY, 0);
    mxTrace_info("----- VM ZV_VMEVENT_VMPAINTREADY callback end.\n");
}

void mxDisplay_setBacklightFlashPending(int flag)
{
    g_mxApp.backlightFlashPending = flag;
}

int mxDisplay_isBacklightFlashPending()
{
    return g_mxApp.backlightFlashPending;
}

// ---- Attributes of the running suite ----------------------------------------------

namespace {

// The descriptor readers take their own reader type; these forward to the
// launch block's readers during one lookup.
MX_VMBSS(ZVT_Reader, g_mxAttrJarReader);
MX_VMBSS(ZVT_Reader, g_mxAttrJadReader);

int ForwardJarRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    // 0x7FFFFFFF is the largest value an int holds; an offset of 0x80000000 could not be passed on
    // as a positive one.
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxAttrJarReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

int ForwardJadRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxAttrJadReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

void* EnvAlloc(int size)
{
    return mxMemory_allocPointer(size);
}

void EnvFree(void* pointer)
{
    mxMemory_freePointer(pointer);
}

// Owns what one lookup opens. Handles start invalid and the destructor skips those, so an early
// return closes just what was opened so far.
struct Descriptors {
    mxEnv* env = nullptr;
    KamsHandle jar = KAMS_INVALID_HANDLE;
    KamsHandle manifest = KAMS_INVALID_HANDLE;
    KamsHandle jad = KAMS_INVALID_HANDLE;
    KamsHandle merged = KAMS_INVALID_HANDLE;

    ~Descriptors()
    {
        // What was derived is closed before its source: the merged descriptor before the two it
        // came from, and the manifest before its JAR. The environment goes last because the
        // closing calls use it.
        for (KamsHandle handle : {merged, jad, manifest}) {
            if (handle != KAMS_INVALID_HANDLE)
                KamsDescriptorClose(env, handle);
        }
        if (jar != KAMS_INVALID_HANDLE)
            KamsJarClose(env, jar);
        mxEnvFinalize(env);
        g_mxAttrJarReader = nullptr;
        g_mxAttrJadReader = nullptr;
    }
};

}  // namespace

// Returns the number of bytes copied, -1 for bad arguments, an unreadable descriptor or an absent
// key, and -2 when there is no memory for the converted key. The value is not terminated and is
// cut to outSize: 14 bytes into room for 10 give 10. A null out with outSize 0 is accepted and
// returns 0 for a key that exists.
int mxAppProperty_lookup(const char16_t* key, int keyLength, char* out, int outSize, int sources)
{
    const ZVT_MIDP_Application* app = mxVm_getLaunchBlock();
    if (!key || keyLength < 1 || sources < 1 || sources > 3 || !app || (!out && outSize > 0) || outSize < 0)
        return -1;
    int status = 0;
    Descriptors d;
    d.env = mxEnvInitializeWithHeapManager(EnvAlloc, EnvFree, &status);
    if (!d.env)
        return -1;
    // A size, an address or a reader is enough to count as a JAD. Without one, a lookup in both
    // sources narrows to the manifest.
    bool haveJad = app->jadSize > 0 || app->jadAddr || app->jadRead;
    if (sources == MX_APP_PROPERTY_BOTH && !haveJad)
        sources = MX_APP_PROPERTY_MANIFEST;
    int err = 0;
    // Set before the opens below, since ForwardJarRead and ForwardJadRead call through these
    // pointers. The destructor of d clears them again.
    g_mxAttrJarReader = app->jarRead;
    g_mxAttrJadReader = app->jadRead;
    if (sources & MX_APP_PROPERTY_MANIFEST) {
        // An image in memory takes precedence; the reader is handed over only when there is no
        // address.
        d.jar = KamsJarOpen(d.env, app->jarSize, static_cast<const uint8_t*>(app->jarAddr),
                            app->jarAddr ? nullptr : ForwardJarRead, &err);
        if (d.jar != KAMS_INVALID_HANDLE)
            d.manifest = KamsManifestOpen(d.env, d.jar, &err);
    }
    if ((sources & MX_APP_PROPERTY_JAD) && haveJad && app->jadSize > 0)
        d.jad = KamsJadOpen(d.env, app->jadSize, static_cast<const uint8_t*>(app->jadAddr),
                            app->jadAddr ? nullptr : ForwardJadRead, &err);
    KamsHandle descriptor = KAMS_INVALID_HANDLE;
    // If merging fails, the lookup ends with -1 and does not fall back to one of the two.
    if (d.jad != KAMS_INVALID_HANDLE && d.manifest != KAMS_INVALID_HANDLE) {
        d.merged = KamsDescriptorMerge(d.env, d.jad, d.manifest, &err);
        descriptor = d.merged;
    } else {
        // Only one of the two could be read (a JAR without a manifest):
        // that one answers.
        descriptor = d.jad != KAMS_INVALID_HANDLE ? d.jad : d.manifest;
    }
    if (descriptor == KAMS_INVALID_HANDLE)
        return -1;

    // Three bytes hold any UTF-16 unit in UTF-8.
    auto* utf8Key = static_cast<unsigned char*>(mxMemory_allocPointer(keyLength * 3));
    if (!utf8Key)
        return -2;
    int produced = 0;
    int errors = 0;
    int converted = mxUtf_utf16ToUtf8(key, 0, keyLength, utf8Key, 0, keyLength * 3, &produced, &errors, 0);
    int result = -1;
    // The whole key must convert without error; otherwise the answer is -1 rather than a search
    // for part of a key.
    if (converted == keyLength && errors == 0) {
        uint32_t length = 0;
        const char* value = KamsDescriptorGetValueByKey(d.env, descriptor, reinterpret_cast<const char*>(utf8Key),
                                                        produced, &length, &err);
        if (value) {
            // Compared as unsigned, so the length is cast to int only when it is below outSize.
            int copy = length < static_cast<uint32_t>(outSize) ? static_cast<int>(length) : outSize;
            if (copy > 0)
                std::memcpy(out, value, static_cast<size_t>(copy));
            result = copy;
        }
    }
    mxMemory_freePointer(utf8Key);
    return result;
}

int mxAppProperty_get(const char16_t* key, int keyLength, char* out, int outSize)
{
    return mxAppProperty_lookup(key, keyLength, out, outSize, MX_APP_PROPERTY_BOTH);
}

// ---- Natives of javax/microedition/midlet/MIDlet ----------------------------------

namespace {

// Longer attribute values reach Java cut to this many bytes.
constexpr int kPropertyBuffer = 4096;

// Which device effects end with the application: rows stopped / suspended,
// columns vibration / backlight flash. All set in this system.
enum { kWhenStopped = 0, kWhenSuspended = 1 };
constexpr bool kDeviceStops[2][2] = {{true, true}, {true, true}};

void StopDeviceEffects(int when)
{
    if (kDeviceStops[when][0])
        ZvDeviceStopVibration();
    if (kDeviceStops[when][1])
        ZvDeviceStopBacklightFlash();
}

void NativeInitialize()
{
    mxAppEvent_paintReady();
}

// void notifyResumeEvent(boolean)
void NativeNotifyResumeEvent()
{
    // A false argument marks the selector active, which sends later pauses through
    // mxVm_systemPause until mxAppEvent_destroyed clears it.
    if (!vmkitParamInt(1))
        g_mxApp.selectorActive = 1;
    mxProcessEvent_postSystem(MX_SYSTEM_EVENT_RESUME);
}

// void nativeSystemExit(int)
void NativeSystemExit()
{
    vmkitExit(vmkitParamInt(1));
}

// String nativeGetAppProperty(String)
void NativeGetAppProperty()
{
    VmkitObject key = vmkitParamObject(1);
    if (!key) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnObject(nullptr);
        return;
    }
    mxNativeString* copy = mxNativeMethod_copyString(key);
    auto* buffer = static_cast<char*>(copy ? mxMemory_allocPointer(kPropertyBuffer) : nullptr);
    // Without a copy of the key or a buffer, the length becomes -2, the code the lookup uses for
    // its own lack of memory, so these failures end in one OutOfMemoryError. A key not found gives
    // -1 and returns null without an exception.
    int length = buffer
                     ? mxAppProperty_get(mxNativeMethod_getStringChars(copy), copy->count, buffer, kPropertyBuffer)
                     : -2;
    VmkitObject value = nullptr;
    if (length >= 0)
        value = mxNativeMethod_newStringUtf8(buffer, length);
    else if (length == -2)
        mxNativeMethod_throwOutOfMemoryError();
    if (buffer)
        mxMemory_freePointer(buffer);
    if (copy)
        mxNativeMethod_freeString(copy);
    vmkitReturnObject(value);
}

// void nativeNotifyAppStopped(boolean)
void NativeNotifyAppStopped()
{
    StopDeviceEffects(kWhenStopped);
    mxAppEvent_destroyed();
    // Makes the next nativeNotifyAppResumed count as a start again.
    g_mxApp.applicationStarted = 0;
}

// void nativeNotifyAppSuspended(boolean, boolean)
void NativeNotifyAppSuspended()
{
    StopDeviceEffects(kWhenSuspended);
    mxAppEvent_paused();
}

// void nativeNotifyAppResumed(boolean)
void NativeNotifyAppResumed()
{
    // The first resume is reported as the start. With the core running, resumed, suspended,
    // resumed reaches the host as APPSTARTED, APPPAUSED, APPRESUMED.
    if (g_mxApp.applicationStarted) {
        mxAppEvent_resumed();
    } else {
        mxAppEvent_started();
        g_mxApp.applicationStarted = 1;
    }
}

// boolean nativeNeedNullDisplayable(Displayable)
void NativeNeedNullDisplayable()
{
    static const char* const kKeepsDisplay[] = {"javax/microedition/lcdui/Alert"};
    VmkitObject displayable = vmkitParamObject(1);
    int need = 1;
    for (const char* name : kKeepsDisplay) {
        // A class that is not loaded can have no instances, so it is passed over. A null
        // displayable leaves the answer at 1.
        VmkitClass klass = vmkitFindLoadedClass(name);
        if (displayable && klass && vmkitIsInstanceOf(displayable, klass))
            need = 0;
    }
    vmkitReturnInt(need);
}

// void nativeStateCallbackToApp(int bits, boolean set)
void NativeStateCallbackToApp()
{
    int32_t bits = vmkitParamInt(1);
    // The bits act as a mask and others keep their value: clearing 4 in a state of 5 leaves 1.
    if (vmkitParamInt(2))
        g_mxVm.appState |= bits;
    else
        g_mxVm.appState &= ~bits;
}

void NativePostShowNotify()
{
    KmPostVisibilityEvent(1);
}

// void nativeInitializeDisplay(): the screen starts white.
void NativeInitializeDisplay()
{
    const ZvVideoProperty* video = mxVideo_getProperty();
    // Both 0 and -1 stand for no surface.
    if (video->screenSurface == 0 || video->screenSurface == -1)
        mxVm_fatal("Can't get video property.");
    int graphics = ZvGraphicsCreate(video->screenSurface);
    if (graphics == -1)
        mxVm_fatal("Can't create graphics context.");
    int width = ZvSurfaceGetWidth(video->screenSurface);
    int height = ZvSurfaceGetHeight(video->screenSurface);
    if (width < 1 || height < 1) {
        // The context is a pointer carried in an int, so it is widened back and given to
        // KmMemFreePointer, here and after the fill.
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
        mxVm_fatal("Invalid virtual screen size.");
    }
    ZvGraphicsSetColor(graphics, 0xFFFFFF);
    // The fill has to lie between begin and end of the update.
    ZvScreenBeginUpdate();
    const int32_t whole[4] = {0, 0, width, height};
    ZvGraphicsFillRect(graphics, whole);
    ZvScreenEndUpdate(1);
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
}

// int nativePlatformRequest(String url)
void NativePlatformRequest()
{
    VmkitObject url = vmkitParamObject(1);
    // A null copy has two meanings: no URL was given, which goes on, or copying one failed, which
    // the check below turns into an OutOfMemoryError.
    mxNativeString* copy = url ? mxNativeMethod_copyString(url) : nullptr;
    if (url && !copy) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnInt(0);
        return;
    }
    // An empty (or null) URL goes on as no URL at all.
    int length = copy ? copy->count : 0;
    int result = ZvPlatformRequest(length > 0 ? mxNativeMethod_getStringChars(copy) : nullptr, length);
    // Freed only after the request, which reads the characters inside the copy.
    if (copy)
        mxNativeMethod_freeString(copy);
    vmkitReturnInt(result);
}

const char kMidletClass[] = "javax/microedition/midlet/MIDlet";

// Binds Java method names to the functions above. Those take no C++ arguments: they read theirs
// with the vmkitParam calls and answer through vmkitReturn, so a changed Java signature must be
// followed there by hand.
const MxNativeEntry kNatives[] = {
    {kMidletClass, "initialize", nullptr, NativeInitialize},
    {kMidletClass, "notifyResumeEvent", nullptr, NativeNotifyResumeEvent},
    {kMidletClass, "nativeSystemExit", nullptr, NativeSystemExit},
    {kMidletClass, "nativeGetAppProperty", nullptr, NativeGetAppProperty},
    {kMidletClass, "nativeNotifyAppStopped", nullptr, NativeNotifyAppStopped},
    {kMidletClass, "nativeNotifyAppSuspended", nullptr, NativeNotifyAppSuspended},
    {kMidletClass, "nativeNotifyAppResumed", nullptr, NativeNotifyAppResumed},
    {kMidletClass, "nativeNeedNullDisplayable", nullptr, NativeNeedNullDisplayable},
    {kMidletClass, "nativeStateCallbackToApp", nullptr, NativeStateCallbackToApp},
    {kMidletClass, "nativePostShowNotify", nullptr, NativePostShowNotify},
    {kMidletClass, "nativeInitializeDisplay", nullptr, NativeInitializeDisplay},
    {kMidletClass, "nativePlatformRequest", nullptr, NativePlatformRequest},
};

}  // namespace

void mxAppLifecycle_registerNatives()
{
    mxNatives_register(kNatives);
}
