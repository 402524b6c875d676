// Message 1234: the program's own command line or one handed over by a
// second start, and what it asks for given what the window is doing.
#include "host/ams_window.h"
#include "host/cmd_line.h"
#include "host/own_message_params.h"
#include "host/vm_msg_box.h"
#include "host/vm_run_control.h"
#include "host/vm_services.h"
#include "host/vm_window.h"
#include "kjava_fs.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <winuser.h>

#include <cstring>
#include <memory>

namespace {

constexpr UINT kStrMidletAlreadyRunning = 1478;

char g_btPartner[13];  // read by the Bluetooth code

// Set while the program's own command line (not one handed over by a later
// start) is being acted on.
bool g_ownCommandLine = false;

void PostStart(const MoltraVmCmdLine& request)
{
    VmWnd_State().stopFlags = 0;
    const WPARAM ids = (static_cast<DWORD>(request.suiteId) & 0xFFFF) |
                       (static_cast<DWORD>(request.midletId) << 16);
    VmWnd_PostMessage(VM_CMD_START_MIDLET, ids, 0);
}

void StartTestLoop(const MoltraVmCmdLine& request)
{
    VmWndState& s = VmWnd_State();
    std::memset(g_btPartner, 0, sizeof g_btPartner);
    s.tckLoop = true;
    if (request.btPartner.size() == 12) {
        std::string narrow = StringUtil::WStringToAnsiString(request.btPartner);
        std::strncpy(g_btPartner, narrow.c_str(), 12);
    }
    s.stopFlags = 16;
    HRESULT hr = JvmMidletLoader_BeginTckLoop(request.jadPath, request.domainId);
    if (FAILED(hr)) {
        TraceLog_PrintfW(TRACE_ERROR, "VM_HandleDuplicateInstance", __LINE__, false, true,
                         u"JvmMidletLoader.BeginTckLoop(jadFile='%s') failed, hr=0x%08X", request.jadPath.c_str(),
                         static_cast<unsigned>(hr));
        VmWnd_End();
        return;
    }
    VmWnd_PostMessage(VM_CMD_START_MIDLET, static_cast<WPARAM>(-1), VM_START_TESTRUN);
}

void RefuseSecondMidlet()
{
    if (HWND info = FindWindowW(u"Dialog", u"Java Information"))
        PostMessageW(info, WM_CLOSE, 0, 0);
    const OVMS_SuiteInfo& running = VmWnd_State().suiteInfo;
    std::u16string name;
    StringUtil::Utf8StringToWString(std::string(running.name, strnlen(running.name, sizeof running.name)), name);
    std::u16string text;
    LocaleMgr_FormatStr(&text, kStrMidletAlreadyRunning, name.c_str());
    VmMsgBox_Show(VmWnd_GetHandle(), 4, text);
}

}  // namespace

const char* VM_GetBtPartner()
{
    return g_btPartner;
}

namespace {

void ActWhileIdle(const MoltraVmCmdLine& request)
{
    switch (request.kind) {
    case CMDLINE_EMPTY:
        if (HWND ams = AMS_GetWindow())
            SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(ams) | 1));
        return;
    case CMDLINE_RUN:
    case CMDLINE_PUSH: PostStart(request); return;
    case CMDLINE_TCKLOOP: StartTestLoop(request); return;
    default: return;
    }
}

// CMDLINE_RUN or CMDLINE_PUSH while a MIDlet runs.
void ActWhileBusy(const MoltraVmCmdLine& request)
{
    VmWnd_State().stopFlags = 0;
    if (request.kind == CMDLINE_PUSH) {
        // Queued at once rather than by a posted start: the run may end
        // before such a post is handled, and the program with it.
        VmRun_QueueStart(request.suiteId, request.midletId, 0, SameMidlet::FrontAndRunAgain);
        return;
    }
    // A run: only the running MIDlet is brought up.
    if (VmWnd_IsRunningMidlet(request.suiteId, request.midletId) && kjava_getSpecialMode() == 0) {
        TraceLog_PrintfA(TRACE_INFO, "VM_HandleDuplicateInstance", __LINE__, false, true,
                         "suite %d MIDlet %d runs already; it is brought to the front", request.suiteId,
                         request.midletId);
        SetForegroundWindow(VmWnd_GetHandle());
        return;
    }
    TraceLog_PrintfA(TRACE_INFO, "VM_HandleDuplicateInstance", __LINE__, false, true, "suite %d MIDlet %d %s",
                     request.suiteId, request.midletId, kVmStartRefusedTrace);
    RefuseSecondMidlet();
}

}  // namespace

void VM_HandleDuplicateInstance(const std::u16string& commandLine)
{
    MoltraVmCmdLine request(commandLine);
    VmWndState& s = VmWnd_State();
    if (request.kind == CMDLINE_IGNORED) {
        TraceLog_PrintfW(TRACE_WARN, "VM_HandleDuplicateInstance", __LINE__, false, true,
                         u"the command line names no MIDlet that can be run: %s", commandLine.c_str());
        // Started to run that MIDlet and nothing else: staying resident with
        // a hidden window would leave the user waiting for nothing.
        if (g_ownCommandLine && s.lVmState == VM_VMSTATE_NONE && !s.midletStartedInProcess && !s.tckLoop)
            VmRun_EndFailedStart();
        return;
    }
    if (s.tckLoop ||
        (s.lVmState != VM_VMSTATE_NONE && (request.kind == CMDLINE_EMPTY || request.kind == CMDLINE_TCKLOOP)))
        VmWnd_PostMessage(VM_CMD_RESUME_MIDLET, 0, 0);
    else if (s.lVmState == VM_VMSTATE_NONE)
        ActWhileIdle(request);
    else
        ActWhileBusy(request);
}

LRESULT OnVmCommandLine(UINT, WPARAM wParam, LPARAM)
{
    std::u16string commandLine;
    if (wParam != 0) {
        // Only a string this process queued is taken and deleted: another
        // process's address means nothing here.
        if (!OwnMessageParam_Take(VM_COMMAND_LINE, wParam)) {
            TraceLog_PrintfA(TRACE_ERROR, "OnVmCommandLine", __LINE__, false, true,
                             "wParam 0x%08X was not queued by this process; the message is ignored",
                             static_cast<unsigned>(wParam));
            return 1;
        }
        std::unique_ptr<std::u16string> owned(reinterpret_cast<std::u16string*>(wParam));
        commandLine = *owned;
    } else {
        if (VmWnd_State().ending) {
            // Too late to run it here: the later start that wrote it waits
            // for this process to end and then runs it itself.
            TraceLog_PrintfA(TRACE_INFO, "OnVmCommandLine", __LINE__, false, true,
                             "the program is ending; the command line handed over is left to its start");
            return 1;
        }
        // A missing value (the second start could not write it) reads as empty.
        if (RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine, commandLine))
            RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine);
    }
    StringUtil::TrimW(commandLine);
    g_ownCommandLine = wParam != 0;
    VM_HandleDuplicateInstance(commandLine);
    g_ownCommandLine = false;
    return 1;
}
