#include "port_main/vm_wnd_proxy.h"

#include "ovms_list.h"
#include "port_main/ams_list.h"
#include "port_main/ams_window.h"
#include "utils/java_thread.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"
#include "vm_window_protocol.h"

#include <winuser.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The installer thread asks about the VM too (a running copy of the suite
// it updates), so the cached window is shared between two threads.
std::atomic<HWND> g_vmWindow{nullptr};
std::atomic<bool> g_withLogo{false};

// Starts the VM program; one object for the program's life, reused for
// every launch once the previous one has ended.
class RunExeThread : public CJavaThread {
public:
    RunExeThread() : CJavaThread("LaunchVmThread", 4096, false) {}

    std::u16string exePath;
    std::u16string commandLine;
    // The VM process this thread created, kept until its window shows or it
    // ends; written by the thread, read by the UI thread once it has ended.
    HANDLE process = nullptr;

    void run() override
    {
        TraceLog_PrintfA(TRACE_INFO, "RunExeThread::run", __LINE__, false, false, "RunExeThread::run() begin\n");
        PROCESS_INFORMATION pi{};
        std::u16string line = commandLine;
        const BOOL started = CreateProcessW(exePath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            nullptr, nullptr, &pi);
        if (started) {
            CloseHandle(pi.hThread);
            process = pi.hProcess;
        } else {
            TraceLog_PrintfW(TRACE_ERROR, "RunExeThread::run", __LINE__, false, true,
                             u"CreateProcess(strExeFile=%s, strCmdLine=%s) failed, err=%d", exePath.c_str(),
                             commandLine.c_str(), static_cast<int>(GetLastError()));
        }
        // Posted, never sent: the UI thread may be waiting for this thread to
        // end (a second launch, the program's end), and a sent message would
        // only be served once that wait is over.
        HWND main = AmsWnd_State().mainWindow;
        PostMessageW(main, AMS_LOAD_VM_RESULT, started ? 1 : 0, 0);
        PostMessageW(main, g_withLogo ? AMS_SHOW_JAVA_LOGO : AMS_ANIMATION, 0, 0);
    }

    void finalize() override
    {
        TraceLog_PrintfA(TRACE_INFO, "RunExeThread::finalize", __LINE__, false, false,
                         "RunExeThread::finalize()\n");
    }

    void RunHere()
    {
        run();
        finalize();
    }
};

RunExeThread& Launcher()
{
    static RunExeThread* thread = new RunExeThread;  // lives for the whole process
    return *thread;
}

// Whether a VM window has announced itself since the last launch began (UI
// thread).
bool g_launchAnnounced = false;

// True while the VM of the last launch has not shown its window yet: the
// launcher still creates the process, or the process lives and no VM window
// has announced itself since. A second launch meanwhile would start a second
// VM. Once its window has shown, the process is a VM like any other: one
// that is ending lives on for a while after its window has gone, and a
// launch then is no second VM (the new one runs once the old has ended).
bool LaunchPending(RunExeThread& launcher)
{
    if (launcher.m_hThread != nullptr && WaitForSingleObject(launcher.m_hThread, 0) == WAIT_TIMEOUT)
        return true;
    if (launcher.process == nullptr)
        return false;
    if (!g_launchAnnounced && WaitForSingleObject(launcher.process, 0) == WAIT_TIMEOUT &&
        FindWindowW(u"Moltra_VM", nullptr) == nullptr)
        return true;
    CloseHandle(launcher.process);
    launcher.process = nullptr;
    return false;
}

bool RunVmSetting()
{
    DWORD value = 0;
    RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsRunVm, &value);
    return value == 1;
}

}  // namespace

HWND VmWndProxy_FindVmWindow()
{
    HWND cached = g_vmWindow.load();
    if (cached != nullptr && IsWindow(cached))
        return cached;
    cached = FindWindowW(u"Moltra_VM", nullptr);
    g_vmWindow.store(cached);
    return cached;
}

LRESULT VmWndProxy_GetState()
{
    HWND vm = VmWndProxy_FindVmWindow();
    return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : 0;
}

bool VmWndProxy_IsRunning()
{
    return VmWndProxy_GetState() != 0;
}

bool VmWndProxy_IsSpecialMode()
{
    HWND vm = VmWndProxy_FindVmWindow();
    return vm != nullptr && SendMessageW(vm, VM_CMD_GET_SPECIAL_MODE, 0, 0) == 1;
}

bool VmWndProxy_StopMidlet()
{
    // A post to no window would land in the caller's own queue and pass
    // for a success.
    HWND vm = VmWndProxy_FindVmWindow();
    return vm != nullptr && PostMessageW(vm, VM_CMD_STOP_MIDLET, 12, 12) != FALSE;
}

bool VmWndProxy_GetRunningSuiteInfo(OVMS_SuiteInfo* out)
{
    std::memset(out, 0, sizeof(*out));
    HWND vm = VmWndProxy_FindVmWindow();
    if (vm == nullptr)
        return false;
    SendMessageW(vm, VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO, 0, 0);
    const bool read = RegUtil::GetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY,
                                         SettingName::kRunningMidletSuiteInfo, out, sizeof(*out));
    RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningMidletSuiteInfo);
    return read;
}

bool VmWndProxy_GetRunningIds(int* suiteId, int* midletId, int* special)
{
    HWND vm = VmWndProxy_FindVmWindow();
    if (vm == nullptr)
        return false;
    SendMessageW(vm, VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL, 0, 0);
    std::u16string value;
    const bool read = RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY,
                                         SettingName::kSuiteIdMidletIdSpecial, value);
    RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kSuiteIdMidletIdSpecial);
    if (!read)
        return false;
    std::string narrow(value.begin(), value.end());
    int a = 0;
    int b = 0;
    int c = 0;
    char rest = 0;
    if (std::sscanf(narrow.c_str(), "%d_%d_%d%c", &a, &b, &c, &rest) != 3)
        return false;
    *suiteId = a;
    *midletId = b;
    *special = c;
    return true;
}

void VmWndProxy_KillOnExit()
{
    if (!RunVmSetting())
        return;
    if (HWND vm = VmWndProxy_FindVmWindow())
        PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
}

bool VmWndProxy_LaunchPending()
{
    return VmWndProxy_FindVmWindow() == nullptr && LaunchPending(Launcher());
}

void VmWndProxy_Init(bool asynchronous, bool withLogo)
{
    HWND cached = g_vmWindow.load();
    if (cached != nullptr && IsWindow(cached))
        return;
    if (VmWndProxy_FindVmWindow() != nullptr)
        return;
    if (!RunVmSetting())
        return;
    RunExeThread& launcher = Launcher();
    if (LaunchPending(launcher)) {
        TraceLog_PrintfA(TRACE_INFO, "VmWndProxy_Init", __LINE__, false, false,
                         "the VM of the last launch is still starting\n");
        return;
    }
    g_withLogo = withLogo;
    TraceLog_PrintfA(TRACE_INFO, "VmWndProxy_Init", __LINE__, false, false, "m_RunExeThread.WaitUntilExit()\n");
    if (launcher.m_hThread != nullptr)
        launcher.WaitUntilExit();
    TraceLog_PrintfA(TRACE_INFO, "VmWndProxy_Init", __LINE__, false, false, "m_RunExeThread.clear()\n");
    launcher.clear();
    std::u16string dir;
    RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir, dir);
    launcher.exePath = dir + u"\\Moltra_VM.exe";
    launcher.commandLine.clear();
    g_launchAnnounced = false;
    TraceLog_PrintfA(TRACE_INFO, "VmWndProxy_Init", __LINE__, false, false,
                     "m_RunExeThread.WaitUntilExit(INFINITE)\n");
    HWND main = AmsWnd_State().mainWindow;
    if (withLogo)
        SendMessageW(main, AMS_SHOW_JAVA_LOGO, 1, 0);
    else
        SendMessageW(main, AMS_ANIMATION, 5, 0);
    if (asynchronous) {
        try {
            launcher.start(JAVA_THREAD_START_RUNNING);
        } catch (...) {
            TraceLog_PrintfA(TRACE_ERROR, "VmWndProxy_Init", __LINE__, false, true, "LaunchVmThread not started");
            PostMessageW(main, AMS_LOAD_VM_RESULT, 0, 0);
            SendMessageW(main, withLogo ? AMS_SHOW_JAVA_LOGO : AMS_ANIMATION, 0, 0);
        }
    } else {
        launcher.RunHere();
    }
}

void VmWndProxy_Fini()
{
    RunExeThread& launcher = Launcher();
    if (launcher.m_hThread != nullptr)
        launcher.WaitUntilExit();
}

LRESULT VmWndProxy_OnVmCreated(UINT, WPARAM, LPARAM)
{
    g_launchAnnounced = true;
    return 1;
}

LRESULT AMS_OnAmsListRunMidlet(UINT, WPARAM wParam, LPARAM)
{
    AmsWindowState& s = AmsWnd_State();
    const int index = static_cast<int>((wParam >> 16) & 0xFFFF);
    const int midletId = static_cast<int>(wParam & 0xFFFF);
    const auto& suites = cOvmsList::Suites();
    const int suiteId = index < static_cast<int>(suites.size()) ? suites[static_cast<size_t>(index)].suiteId : -1;
    TraceLog_PrintfA(TRACE_INFO, "AMS_OnAmsListRunMidlet", __LINE__, false, false,
                     "AMS_OnAmsListRunMidlet  suiteIndex=%d, midletID=%d, suiteID=%d\n", index, midletId, suiteId);
    if (suiteId == -1) {
        // The manager's own answer for a run that finds nothing, over the
        // list, as for a MIDlet that the VM cannot find.
        s.activationGuard = false;
        if (s.mode == AMS_MODE_LIST) {
            ShowWindow(s.mainWindow, SW_SHOW);
            AMS_OnAmsListBegin(AMS_LIST_BEGIN, 0, 0);
        }
        AmsWnd_MessageBox(AMS_STR_EXIT_NOT_FOUND, MB_OK);
        return 0;
    }
    HWND vm = VmWndProxy_FindVmWindow();
    if (vm == nullptr && VmWndProxy_LaunchPending()) {
        // One launch at a time: the run that started it goes on.
        TraceLog_PrintfA(TRACE_INFO, "AMS_OnAmsListRunMidlet", __LINE__, false, false,
                         "a VM is being started; the request is dropped\n");
        return 0;
    }
    if (vm == nullptr) {
        // Replayed by the dispatcher once the new VM window announces itself.
        DeferredPostList::Add(MainWnd_DeferredPosts(), VM_NOTIFY_CREATE_VM_PROCESS,
                              PostedMessage{s.mainWindow, AMS_LIST_RUN_MIDLET, wParam, 0});
        VmWndProxy_Init(true, false);
        return 0;
    }
    const WPARAM ids = (static_cast<WPARAM>(suiteId) & 0xFFFF) | (static_cast<WPARAM>(midletId) << 16);
    PostMessageW(vm, VM_CMD_START_MIDLET, ids, s.specialMode != 0 ? 3 : 2);
    return 0;
}
