// The run services' tables and their "not provided" stand-ins. Kept apart
// from the VM thread handlers so that a program without the VM threads (the
// native benchmarks) takes the same tables and stand-ins.
#include "kve_run_services.h"

#include "vm_window_protocol.h"

#include "utils/not_provided.h"

namespace {

void Missing(const char* slot)
{
    ReportNotProvided("kve", slot);
}

// Every slot's stand-in: traced by the slot's name, answering the failure
// value the header gives for it.

namespace host {
void EnableRepaintTimer(int)
{
    Missing("enableRepaintTimer");
}
// Answers 0 where kve_runApp expects 1, so a transient suite counts as not loaded: the VM is not
// started and, if KmMoltraInitialize succeeded, the run result becomes MX_VM_START_FAILED. Both
// output arguments stay untouched.
int PrepareLaunch(ZVT_MIDP_Application*, int*)
{
    Missing("prepareLaunch");
    return 0;
}
// Reached even after PrepareLaunch has answered 0, because kve_runApp calls finishLaunch for each
// transient suite whatever the load gave. An implementation must therefore accept a launch block
// that was never filled.
void FinishLaunch(ZVT_MIDP_Application*)
{
    Missing("finishLaunch");
}
// LoadInstalledSuite tests for a value above 0, so with this answer an installed suite is launched
// with trusted = 0.
DWORD RunningSuiteTrust()
{
    Missing("runningSuiteTrust");
    return 0;
}
BOOL PostToManager(UINT, WPARAM, LPARAM)
{
    Missing("postToManager");
    return FALSE;
}
BOOL PostToVmWindow(UINT, WPARAM, LPARAM)
{
    Missing("postToVmWindow");
    return FALSE;
}
int FindTransientSuiteId(const char*, const char*)
{
    Missing("findTransientSuiteId");
    return -1;
}
// 0 is no button's id; Win32's MessageBox gives the same value when it fails.
int ShowMessageBox(HWND, const WCHAR*, const WCHAR*, UINT)
{
    Missing("messageBox");
    return 0;
}
// 0 means no test loop, so the execution thread does not outlive its run.
int TestLoopMode()
{
    Missing("testLoopMode");
    return 0;
}
const OVMS_SuiteInfo* RunningSuiteInfo()
{
    Missing("runningSuiteInfo");
    return nullptr;
}
}  // namespace host

namespace screen {
HWND VmWindow()
{
    Missing("vmWindow");
    return nullptr;
}
void FullScreenSetRequested(int)
{
    Missing("fullScreenSetRequested");
}
int FullScreenGetRequested()
{
    Missing("fullScreenGetRequested");
    return 0;
}
int FullScreenIsFullScreen()
{
    Missing("fullScreenIsFullScreen");
    return 0;
}
int FullScreenIsSoftKeyBarShown()
{
    Missing("fullScreenIsSoftKeyBarShown");
    return 0;
}
void SoftKeyBarShow(int)
{
    Missing("softKeyBarShow");
}
void SoftKeyBarSetKeyUnlessLocked(int, const WCHAR*)
{
    Missing("softKeyBarSetKeyUnlessLocked");
}
int GameKeyStates()
{
    Missing("gameKeyStates");
    return 0;
}
}  // namespace screen

namespace messages {
// The failure value is all ones, not the 0 of Win32's RegisterWindowMessage, so a test against 0
// would miss it.
UINT RegisterMessage(const char*, KveWindowMessageHandler)
{
    Missing("registerWindowMessage");
    return 0xFFFFFFFFu;
}
bool SetWindowMessageTraced(UINT, int)
{
    Missing("setWindowMessageTraced");
    return false;
}
LRESULT SendToVmWindow(UINT, WPARAM, LPARAM)
{
    Missing("sendToVmWindow");
    return 0;
}
LONG VmWindowState()
{
    Missing("vmWindowState");
    return VM_VMSTATE_NONE;
}
void EnterWindowMessage(UINT, const char*, KveWindowMessageHandler)
{
    Missing("enterWindowMessage");
}
}  // namespace messages

namespace softkeys {
int Height()
{
    Missing("softKeyBarHeight");
    return 0;
}
void SetLocked(int)
{
    Missing("softKeyBarSetLocked");
}
int SetKey(int, int, const WCHAR*)
{
    Missing("softKeyBarSetKey");
    return 0;
}
LRESULT OverrideKey(UINT, int)
{
    Missing("softKeyBarOverrideKey");
    return 0;
}
int CommandById(int)
{
    Missing("softKeyBarCommandById");
    return -1;
}
int CommandByKey(UINT)
{
    Missing("softKeyBarCommandByKey");
    return -1;
}
int DesktopMenuBarHeight()
{
    Missing("desktopMenuBarHeight");
    return 0;
}
}  // namespace softkeys

namespace bluetooth {
LRESULT AskUser(const WCHAR*, UINT)
{
    Missing("btMessageBox");
    return 0;
}
// The literal has static storage: the pointer stays valid and must be neither freed nor written
// through.
const char* TestPartner()
{
    Missing("btTestPartner");
    return "";
}
}  // namespace bluetooth

namespace storage {
// kve_handleCommand passes this -1 on as the result of both install commands. It differs from 2,
// the value that reports the run as over.
int DispatchInstall(const VmControlCommand*)
{
    Missing("dispatchInstall");
    return -1;
}
}  // namespace storage

template <typename Slot>
void Fill(Slot& slot, Slot standIn)
{
    if (!slot)
        slot = standIn;
}

KveRunServices WithStandIns(KveRunServices t)
{
    Fill(t.host.enableRepaintTimer, host::EnableRepaintTimer);
    Fill(t.host.prepareLaunch, host::PrepareLaunch);
    Fill(t.host.finishLaunch, host::FinishLaunch);
    Fill(t.host.runningSuiteTrust, host::RunningSuiteTrust);
    Fill(t.host.postToManager, host::PostToManager);
    Fill(t.host.postToVmWindow, host::PostToVmWindow);
    Fill(t.host.findTransientSuiteId, host::FindTransientSuiteId);
    Fill(t.host.messageBox, host::ShowMessageBox);
    Fill(t.host.testLoopMode, host::TestLoopMode);
    Fill(t.host.runningSuiteInfo, host::RunningSuiteInfo);

    Fill(t.screen.vmWindow, screen::VmWindow);
    Fill(t.screen.fullScreenSetRequested, screen::FullScreenSetRequested);
    Fill(t.screen.fullScreenGetRequested, screen::FullScreenGetRequested);
    Fill(t.screen.fullScreenIsFullScreen, screen::FullScreenIsFullScreen);
    Fill(t.screen.fullScreenIsSoftKeyBarShown, screen::FullScreenIsSoftKeyBarShown);
    Fill(t.screen.softKeyBarShow, screen::SoftKeyBarShow);
    Fill(t.screen.softKeyBarSetKeyUnlessLocked, screen::SoftKeyBarSetKeyUnlessLocked);
    Fill(t.screen.gameKeyStates, screen::GameKeyStates);

    Fill(t.windowMessages.registerWindowMessage, messages::RegisterMessage);
    Fill(t.windowMessages.setWindowMessageTraced, messages::SetWindowMessageTraced);
    Fill(t.windowMessages.sendToVmWindow, messages::SendToVmWindow);
    Fill(t.windowMessages.vmWindowState, messages::VmWindowState);
    Fill(t.windowMessages.enterWindowMessage, messages::EnterWindowMessage);

    Fill(t.softKeys.softKeyBarHeight, softkeys::Height);
    Fill(t.softKeys.softKeyBarSetLocked, softkeys::SetLocked);
    Fill(t.softKeys.softKeyBarSetKey, softkeys::SetKey);
    Fill(t.softKeys.softKeyBarOverrideKey, softkeys::OverrideKey);
    Fill(t.softKeys.softKeyBarCommandById, softkeys::CommandById);
    Fill(t.softKeys.softKeyBarCommandByKey, softkeys::CommandByKey);
    Fill(t.softKeys.desktopMenuBarHeight, softkeys::DesktopMenuBarHeight);

    Fill(t.bluetooth.btMessageBox, bluetooth::AskUser);
    Fill(t.bluetooth.btTestPartner, bluetooth::TestPartner);

    Fill(t.storage.dispatchInstall, storage::DispatchInstall);
    return t;
}

// Made on first use, so that a caller during another file's static start-up
// finds the stand-ins too.
KveRunServices& Installed()
{
    // An empty table has only null slots, so each Fill takes effect.
    static KveRunServices services = WithStandIns(KveRunServices{});
    return services;
}

}  // namespace

void kve_setRunServices(const KveRunServices& services)
{
    Installed() = WithStandIns(services);
}

// Refers to the one installed table, so a reference kept by a caller sees the slots of a later
// kve_setRunServices.
const KveRunServices& kve_runServices()
{
    return Installed();
}

HWND kve_vmWindow()
{
    return Installed().screen.vmWindow();
}
