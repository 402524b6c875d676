// Entry of Moltra_AMS: one manager per device; a later start hands its
// command line to the first one and ends.
#include "ovms_list.h"
#include "port_main/ams_window.h"
#include "port_main/vm_wnd_proxy.h"
#include "utils/locale_mgr.h"
#include "utils/prev_inst_checker.h"
#include "utils/settings_keys.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <kfuncs.h>
#include <objbase.h>
#include <winuser.h>

#include <string>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showFlag)
{
    // What was in front when the program started owns its start-up warning.
    HWND foreground = GetForegroundWindow();
    const std::u16string line = commandLine != nullptr ? commandLine : u"";
    // Created at the start of WinMain rather than before it, so the device
    // set up by the platform's entry is in place.
    static PrevInstChecker checker(u"Moltra_AMS");
    if (checker.ActivatePreviousInstance(line, SettingName::kAmsCommandLine, AMS_COMMAND_LINE))
        return 0;

    if (!LocaleMgr_Init(instance))
        return 0;
    // A program the device does not fully trust warns once and starts all
    // the same.
    if (CeGetCallerTrust() != OEM_CERTIFY_TRUST)
        MessageBoxW(foreground, LocaleMgr_LoadStr(AMS_STR_NOT_TRUSTED), LocaleMgr_LoadStr(AMS_STR_CAPTION), 0);
    if (!SoftwareReg_Init()) {
        LocaleMgr_Fini();
        return 0;
    }
    TraceLog_Init(u"Moltra_ams.trace.txt", true);
    TraceLog_SetAutoFlush(true);
    if (cOvmsList::Init() == 0) {
        TraceLog_Close();
        LocaleMgr_Fini();
        return 0;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    AmsWnd_RegisterMessages();
    HWND window = AmsWnd_RegisterClass() != 0 ? AmsWnd_Create() : nullptr;
    if (window == nullptr) {
        TraceLog_PrintfA(TRACE_ERROR, "WinMain", __LINE__, false, true, "main window creation failed");
        cOvmsList::Fini();
        CoUninitialize();
        TraceLog_Close();
        LocaleMgr_Fini();
        return 0;
    }
    ShowWindow(window, showFlag);
    UpdateWindow(window);
    // Every start, the first one too, goes through the one dispatcher.
    PostMessageW(window, AMS_COMMAND_LINE, AmsWnd_NewCommandLineParam(line), 0);

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    VmWndProxy_Fini();
    cOvmsList::Fini();
    TraceLog_Close();
    CoUninitialize();
    LocaleMgr_Fini();
    return static_cast<int>(msg.wParam);
}
