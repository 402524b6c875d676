// Entry of Moltra_VM: one process per device; a later start hands its
// command line to the first one and ends.
#include "demo/demo_scenario.h"
#include "host/own_message_params.h"
#include "host/vm_run_control.h"
#include "host/vm_run_wiring.h"
#include "host/vm_window.h"
#include "utils/exceptions.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "utils/prev_inst_checker.h"
#include "utils/settings_keys.h"
#include "utils/start_trace.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <kfuncs.h>
#include <objbase.h>
#include <winsock2.h>
#include <winuser.h>

#include <string>

namespace {

// The language module's texts of the warning that the device does not fully
// trust the program.
constexpr UINT kStrJava = 2522;
constexpr UINT kStrNotTrusted = 2523;

// Winsock 2.2 for the life of WinMain. A failed start ends the program:
// nothing catches the exception.
class Winsock2Obj {
public:
    Winsock2Obj()
    {
        const int result = WSAStartup(0x0202, &data_);
        if (result != 0) {
            TraceLog_PrintfA(TRACE_ERROR, "Winsock2Obj::Winsock2Obj", __LINE__, false, true,
                             "WSAStartup() failed, result=%d", result);
            throw Win32Exception(u"WSAStartup() failed", static_cast<DWORD>(result));
        }
    }
    ~Winsock2Obj() { WSACleanup(); }

    Winsock2Obj(const Winsock2Obj&) = delete;
    Winsock2Obj& operator=(const Winsock2Obj&) = delete;

private:
    WSADATA data_{};
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    StartTrace_Begin();
    // What was in front when the program started owns its start-up warning.
    HWND foreground = GetForegroundWindow();
    const std::u16string line = commandLine != nullptr ? commandLine : u"";
    // Created at the start of WinMain rather than before it, so the device
    // set up by the platform's entry is in place.
    static PrevInstChecker checker(u"Moltra_VM");
    if (checker.ActivatePreviousInstance(line, SettingName::kVmCommandLine, VM_COMMAND_LINE))
        return 0;

    if (!LocaleMgr_Init(instance))
        return 0;
    TraceLog_Init(u"Moltra_VM.trace.txt", true);
    StartTrace_Step("single-instance check, language module and trace");
    // A program the device does not fully trust warns once and starts all
    // the same; the trace is open by then, so a box that cannot be shown is
    // traced.
    if (CeGetCallerTrust() != OEM_CERTIFY_TRUST) {
        MoltraMessageBox(foreground, LocaleMgr_LoadStr(kStrNotTrusted), LocaleMgr_LoadStr(kStrJava), 0);
        StartTrace_Step("caller-trust warning");
    }
    Winsock2Obj winsock;
    // The window thread joins COM for the life of the program; a refusal
    // leaves COM to the threads that join it themselves.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The run path is in place before the window can receive a start request.
    VmProgram_InstallRunServices();
    DemoScenario_Install();

    if (!VmWnd_Create()) {
        LocaleMgr_Fini();
        TraceLog_Close();
        return 0;
    }
    StartTrace_Step("Winsock, COM and the VM window");
    VmWnd_PostMessage(VM_COMMAND_LINE, VM_NewCommandLineParam(line), 0);

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    VmWnd_Leave();
    VmRun_RestoreWaitCursor();
    CoUninitialize();
    TraceLog_Close();
    LocaleMgr_Fini();
    return static_cast<int>(msg.wParam);
}
