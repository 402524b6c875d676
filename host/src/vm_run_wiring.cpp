#include "host/vm_run_wiring.h"

#include "canvas_natives.h"
#include "graphics_natives.h"
#include "host/ams_window.h"
#include "host/jvm_midlet_loader.h"
#include "host/key_input.h"
#include "host/own_message_params.h"
#include "host/vm_msg_box.h"
#include "host/vm_run_control.h"
#include "host/vm_screen.h"
#include "host/vm_services.h"
#include "host/vm_window.h"
#include "image_natives.h"
#include "kjava_suspend.h"
#include "kjava_vm_thread.h"
#include "km_service.h"
#include "kve_exec.h"
#include "kve_run_services.h"
#include "library_natives.h"
#include "m3g_engine_start.h"
#include "mx_vm_start.h"
#include "natives_registration.h"
#include "ovms_ota.h"
#include "sprite_natives.h"
#include "svg_natives.h"
#include "tev_alert_natives.h"
#include "tev_component_natives.h"
#include "tev_confirm_natives.h"
#include "tev_control_natives.h"
#include "tev_dialog_natives.h"
#include "tev_host_services.h"
#include "tev_list_natives.h"
#include "tev_peer_toolkit.h"
#include "tev_text_input.h"
#include "tev_text_natives.h"
#include "tiled_layer_natives.h"
#include "utils/ov_dialog.h"
#include "utils/soft_key_bar.h"
#include "utils/wnd_msg_table.h"
#include "zv_media.h"

namespace {

void EnableRepaintTimer(int on)
{
    VmWnd_EnableRepaintTimer(on != 0);
}

// The suite record's protection domain is its trust value: 0 is the
// untrusted domain.
DWORD RunningSuiteTrust()
{
    const int domain = GetRunningSuiteInfo()->domainId;
    return domain > 0 ? static_cast<DWORD>(domain) : 0;
}

const OVMS_SuiteInfo* RunningSuiteInfo()
{
    return GetRunningSuiteInfo();
}

int TestLoopMode()
{
    return VmWnd_State().tckLoop ? 1 : 0;
}

// The VM start answers 1 for a MIDlet that ended through its own exit or
// destroy, a normal end like 0; only the error codes make the window report
// a failed start and end the program.
int StartResult()
{
    const int result = kve_getRunResult();
    return result == MX_VM_START_EXITED ? MX_VM_START_OK : result;
}

int IsFullScreen()
{
    return FullScreenPolicy_IsFullScreen() ? 1 : 0;
}

int IsSoftKeyBarShown()
{
    return FullScreenPolicy_IsSoftKeyBarShown() ? 1 : 0;
}

void ShowSoftKeyBar(int show)
{
    SoftKeyBar_Show(show != 0);
}

void OpenTextEditor(TevHandle component)
{
    ZvTextEditorOpen(static_cast<int32_t>(component));
}

void CloseTextEditor(TevHandle component)
{
    ZvTextEditorClose(static_cast<int32_t>(component));
}

LRESULT OverrideSoftKey(UINT virtualKey, int takeOver)
{
    return SoftKeyBar_OverrideKey(virtualKey, takeOver != 0);
}

// Other programs post these by the id the device gives the name, so the
// id is entered as it is instead of a private one.
void EnterWindowMessage(UINT message, const char* name, KveWindowMessageHandler handler)
{
    WndMsgTableEntry entry{};
    if (!WndMsgTable_Lookup(message, &entry))
        WndMsgTable_Register(message, name, handler);
}

LONG VmWindowState()
{
    return VmWnd_State().lVmState;
}

int SuspendAllowed()
{
    return kjava_suspendAllowed.load();
}

// The natives of the modules above the runtime core, for every VM start.
constexpr mxNativeRegistration kNativeRegistrations[] = {
    TevComponentNatives_register,
    TevCanvasNatives_register,
    TevGraphicsNatives_register,
    TevLibraryNatives_register,
    TevTextNatives_register,
    TevListNatives_register,
    TevAlertNatives_register,
    TevImageNatives_register,
    TevSpriteNatives_register,
    TevTiledLayerNatives_register,
    TevControlNatives_register,
    TevDialogNatives_register,
    TevConfirmNatives_register,
    // The data, communications and media natives: one registration for all.
    MoltraNatives_register,
};

// The audio engine's output and the tone scheduler's timer stop with the
// VM; the players themselves are paused through the VM's media callbacks.
void SuspendMedia()
{
    BeatnikEngine_Suspend();
    ToneSeq_Suspend();
}

void ResumeMedia()
{
    BeatnikEngine_Resume();
    ToneSeq_Resume();
}

}  // namespace

void VmProgram_InstallRunServices()
{
    KveRunServices services{};
    KveProgramHost& host = services.host;
    host.enableRepaintTimer = EnableRepaintTimer;
    host.prepareLaunch = JvmMidletLoader_PrepareLaunch;
    host.finishLaunch = JvmMidletLoader_FinishLaunch;
    host.runningSuiteTrust = RunningSuiteTrust;
    host.postToManager = AMS_PostMessage;
    host.postToVmWindow = VmWnd_PostMessage;
    host.findTransientSuiteId = JvmMidletLoader_FindSuiteId;
    host.messageBox = MoltraMessageBox;
    host.testLoopMode = TestLoopMode;
    host.runningSuiteInfo = RunningSuiteInfo;
    // The virtual screen's view of the VM window.
    KveScreenServices& screen = services.screen;
    screen.vmWindow = VmWnd_GetHandle;
    screen.fullScreenSetRequested = FullScreenPolicy_SetRequested;
    screen.fullScreenGetRequested = FullScreenPolicy_GetRequested;
    screen.fullScreenIsFullScreen = IsFullScreen;
    screen.fullScreenIsSoftKeyBarShown = IsSoftKeyBarShown;
    screen.softKeyBarShow = ShowSoftKeyBar;
    screen.softKeyBarSetKeyUnlessLocked = SoftKeyBar_SetKeyUnlessLocked;
    screen.gameKeyStates = KeyMap_GetGameKeyStates;
    KveWindowMessages& messages = services.windowMessages;
    messages.registerWindowMessage = WndMsgTable_RegisterDynamic;
    messages.setWindowMessageTraced = WndMsgTable_SetTraced;
    messages.sendToVmWindow = VmWnd_SendMessage;
    messages.vmWindowState = VmWindowState;
    messages.enterWindowMessage = EnterWindowMessage;
    KveSoftKeyBar& softKeys = services.softKeys;
    softKeys.softKeyBarHeight = SoftKeyBar_GetHeight;
    softKeys.softKeyBarSetLocked = SoftKeyBar_SetLocked;
    softKeys.softKeyBarSetKey = SoftKeyBar_SetKey;
    softKeys.softKeyBarOverrideKey = OverrideSoftKey;
    softKeys.softKeyBarCommandById = SoftKeyBar_GetCommandById;
    softKeys.softKeyBarCommandByKey = SoftKeyBar_GetCommandByKey;
    softKeys.desktopMenuBarHeight = GetDesktopMenuBarHeight;
    services.bluetooth.btMessageBox = VmWnd_SendBtMsgBox;
    services.bluetooth.btTestPartner = VM_GetBtPartner;
    services.storage.dispatchInstall = ovms_ota_dispatchCommand;
    kve_setRunServices(services);
    kve_installVmThreadHandlers();

    // The toolkit and the user-interface natives: their window-side
    // services, and their natives for every VM start.
    TevHostServices tevServices{};
    tevServices.gameKeyStates = KeyMap_GetGameKeyStates;
    tevServices.gameActions = KeyMap_GetGameActions;
    TevHost_setServices(tevServices);
    ZvNativePeersSetToolkit(TevPeerToolkit_table());
    TevTextInput_setEditorPeer(TevTextEditorPeer{OpenTextEditor, CloseTextEditor});
    for (mxNativeRegistration registration : kNativeRegistrations)
        mxVm_addNativeRegistration(registration);
    // The 3D engine starts and stops with every run.
    mxVm_setM3gEngine(M3gEngine_start, M3gEngine_stop);
    // The vector-graphics classes' natives, found by name at link time.
    int svgNativeCount = 0;
    const ZvExtLibNativeRow* svgNatives = SvgNatives_rows(&svgNativeCount);
    ZvExtLibSetNatives(svgNatives, svgNativeCount);

    VmRunHooks hooks{};
    hooks.suspendAllowed = SuspendAllowed;
    hooks.vmStatus = GetZvVmStatus;
    hooks.startResult = StartResult;
    hooks.terminateVm = KmVmTerminate;
    hooks.suspendMedia = SuspendMedia;
    hooks.resumeMedia = ResumeMedia;
    hooks.resetMediaPauseCount = ZvMedia_ResetPauseCount;
    VmRun_SetHooks(hooks);
}

void VmProgram_UninstallRunServices()
{
    for (mxNativeRegistration registration : kNativeRegistrations)
        mxVm_removeNativeRegistration(registration);
    mxVm_setM3gEngine(nullptr, nullptr);
    VmRun_SetHooks(VmRunHooks{});
    ZvExtLibSetNatives(nullptr, 0);
    TevTextInput_setEditorPeer(TevTextEditorPeer{});
    ZvNativePeersSetToolkit(nullptr);
    TevHost_setServices(TevHostServices{});
    kjava_setVmThreadHandlers(KJavaVmThreadHandlers{});
    kve_setRunServices(KveRunServices{});
}
