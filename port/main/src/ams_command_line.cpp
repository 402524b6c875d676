/*
 * Turns a command line, from this start or handed over by a later one, into an action of the
 * running manager. The message handler fetches the text from the message or from the setting and
 * sorts it into one kind of command. What happens then depends on whether a MIDlet runs and
 * whether an install is under way: install targets go to the installer or its queue, run requests
 * to the list's run handler, deletions through a confirmation. The code reads and changes the
 * shared window state, so it belongs on the UI thread.
 */
#include "port_main/ams_command_line.h"

#include "ovms_list.h"
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_list.h"
#include "port_main/ams_window.h"
#include "port_main/ota_inst_thread.h"
#include "port_main/vm_wnd_proxy.h"
#include "utils/cmd_line_args.h"
#include "utils/error_report.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "utils/own_message_params.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <winuser.h>

#include <memory>

namespace {

// The numbers show up as kind=%d in the trace line of AmsWnd_HandleDuplicateInstance.
enum CommandKind : int {
    COMMAND_INSTALL = 0,
    COMMAND_RUN = 1,
    COMMAND_NONE = 2,
    COMMAND_DELETE = 3,
};

// A run request whose value names no suite id ("-R abc", "-R _0", an empty
// value) is ignored: the line is read as though it had no "R".
bool NamesASuite(const CmdLineArgs& args)
{
    std::u16string value;
    args.GetString(value, u"R");
    int suiteId = -1;
    int midletId = 0;
    // Only an unreadable value is turned down. Numbers that are out of range still count as a run
    // request and are answered later as a suite that cannot be found.
    return ReadRunIds(value, &suiteId, &midletId) != RunIdsForm::Unreadable;
}

// The order of the tests is the precedence: a line with both "I" and "R" installs. An "R" that
// names no suite falls through, so a "Delete" on the same line still takes effect.
CommandKind KindOf(const CmdLineArgs& args)
{
    if (args.HasKey(u"I"))
        return COMMAND_INSTALL;
    if (args.HasKey(u"R") && NamesASuite(args))
        return COMMAND_RUN;
    if (args.HasKey(u"Delete"))
        return COMMAND_DELETE;
    return COMMAND_NONE;
}

void CloseOpenBox()
{
    AmsWindowState& s = AmsWnd_State();
    // Sent, not posted, so the box has handled the request before the caller goes on. IsWindow
    // guards against a handle left from a box that is already gone.
    if (s.openMessageBox != nullptr && IsWindow(s.openMessageBox))
        SendMessageW(s.openMessageBox, AMS_CLOSE_MSGBOX, 0, 0);
    s.openMessageBox = nullptr;
}

// Whether the VM runs just this MIDlet, in the manager's storage mode.
bool IsRunningNow(int suiteId, int midletId)
{
    int runningSuite = 0;
    int runningMidlet = 0;
    int runningSpecial = 0;
    if (!VmWndProxy_GetRunningIds(&runningSuite, &runningMidlet, &runningSpecial))
        return false;
    TraceLog_PrintfA(TRACE_INFO, "AMS_PostActivateSuiteCommand", __LINE__, false, false,
                     "[AMS_PostActivateSuiteCommand] Vm is running SuiteID=%d, MIDletID=%d, runningSpecial=%d\n",
                     runningSuite, runningMidlet, runningSpecial);
    // All three values must match. The same MIDlet running in the other storage mode counts as a
    // different one, so the run request still goes ahead.
    if (runningSuite != suiteId || runningMidlet != midletId || runningSpecial != AmsWnd_State().specialMode)
        return false;
    TraceLog_PrintfA(TRACE_INFO, "AMS_PostActivateSuiteCommand", __LINE__, false, false,
                     "[AMS_PostActivateSuiteCommand] first instance and second instance are running same "
                     "MIDlet, don't do anything\n");
    return true;
}

// The suite's position in the list, or -1 when the list does not hold it or
// the suite has no MIDlet of that number (negative, or one the run request
// could not even carry, must not alias another MIDlet).
int ListPositionOf(int suiteId, int midletId)
{
    const auto& suites = cOvmsList::Suites();
    // With midletCount 2 the numbers 0 and 1 are accepted and 2 gives -1. Without the check 65536
    // would be cut to 16 bits in the run request and start MIDlet 0. The position holds only until
    // the suite list is reloaded.
    for (size_t i = 0; i < suites.size(); ++i)
        if (suites[i].suiteId == suiteId)
            return midletId >= 0 && midletId < suites[i].midletCount ? static_cast<int>(i) : -1;
    return -1;
}

}  // namespace

// The copy is recorded under its message, which lets AmsWnd_OnCommandLine tell a pointer made here
// from a number sent by someone else.
WPARAM AmsWnd_NewCommandLineParam(const std::u16string& commandLine)
{
    return OwnMessageParam_Add(AMS_COMMAND_LINE, new std::u16string(commandLine));
}

LRESULT AmsWnd_OnCommandLine(UINT, WPARAM wParam, LPARAM)
{
    std::u16string line;
    // Zero means the line waits in the setting. It is deleted once read, so a later message does
    // not carry out the same command again.
    if (wParam == 0) {
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsCommandLine, line);
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsCommandLine);
    } else if (OwnMessageParam_Take(AMS_COMMAND_LINE, wParam)) {
        // The handler owns the copy from here and frees it at the end of the block; line keeps the
        // text for the dispatch below.
        std::unique_ptr<std::u16string> own(reinterpret_cast<std::u16string*>(wParam));
        line = *own;
    } else {
        // Another process's line travels only through the setting; a
        // pointer we did not post is neither read nor freed.
        TraceLog_PrintfA(TRACE_ERROR, "AmsWnd_OnCommandLine", __LINE__, false, true,
                         "AMS_COMMAND_LINE with a wParam this process did not post (0x%08X), ignored",
                         static_cast<unsigned>(wParam));
        return 1;
    }
    AmsWnd_HandleDuplicateInstance(line);
    return 1;
}

// Serves the first start's own line as well as those of later starts. Both flags are read once,
// before anything is changed, so every case decides by the state in which the command arrived.
void AmsWnd_HandleDuplicateInstance(const std::u16string& commandLine)
{
    AmsWindowState& s = AmsWnd_State();
    const CmdLineArgs args(commandLine);
    const CommandKind kind = KindOf(args);
    const bool running = VmWndProxy_IsRunning();
    const bool installing = s.mode != AMS_MODE_LIST;
    TraceLog_PrintfW(TRACE_INFO, "AmsWnd_HandleDuplicateInstance", __LINE__, false, true,
                     u"command line '%s', kind=%d, mode=%d, running=%d", commandLine.c_str(),
                     static_cast<int>(kind), s.mode, running ? 1 : 0);
    switch (kind) {
    case COMMAND_NONE:
        if (installing) {
            if (running)
                ShowWindow(s.mainWindow, SW_SHOW);
            AmsWnd_BringForward(s.mainWindow);
            if (!running)
                AmsInstall_Focus();
        } else if (running) {
            AmsWnd_BringForward(VmWndProxy_FindVmWindow());
        } else {
            AmsWnd_BringForward(s.mainWindow);
            // The lists are built on the first plain start; a later one only brings the window
            // forward.
            if (!s.listsCreated)
                SendMessageW(s.mainWindow, AMS_LIST_BEGIN, 0, 0);
        }
        break;
    case COMMAND_INSTALL: {
        std::u16string path;
        args.GetString(path, u"I");
        // A second installer is not started while a job runs: the path joins that job's queue and
        // is installed after it.
        if (installing) {
            AmsWnd_BringForward(s.mainWindow);
            OtaJob_AppendTarget(path);
            AmsInstall_AnswerDefault();
        } else if (running) {
            // Install mode is set before the thread starts. If the thread cannot be started,
            // StartOtaInstall puts the window back in list mode.
            s.mode = AMS_MODE_INSTALL;
            ShowWindow(s.mainWindow, SW_SHOW);
            StartOtaInstall(path, true);
        } else {
            CloseOpenBox();
            ShowWindow(s.mainWindow, SW_SHOW);
            // The posted message does not carry the path, so the target must be in the state
            // record before AMS_START_INSTALL is posted.
            s.pendingInstallTarget = path;
            PostMessageW(s.mainWindow, AMS_START_INSTALL, 0, 1);
        }
        break;
    }
    case COMMAND_RUN: {
        std::u16string value;
        args.GetString(value, u"R");
        if (running) {
            // In special mode the request is dropped and the user only sees the VM that is already
            // running.
            if (VmWndProxy_IsSpecialMode())
                AmsWnd_BringForward(VmWndProxy_FindVmWindow());
            else
                AMS_PostActivateSuiteCommand(value);
            break;
        }
        if (installing) {
            CloseOpenBox();
            ShowWindow(s.mainWindow, SW_SHOW);
        } else {
            ShowWindow(s.mainWindow, SW_SHOW);
            CloseOpenBox();
        }
        AMS_PostActivateSuiteCommand(value);
        break;
    }
    case COMMAND_DELETE:
        if (running || installing) {
            // Not while a MIDlet runs or an install is under way.
            std::u16string text;
            // A running MIDlet is named as the reason even when an install is under way too.
            if (running)
                LocaleMgr_FormatStr(&text, AMS_STR_DELETE_REFUSED_RUNNING, u"MIDlet");
            else
                text = LocaleMgr_LoadStr(AMS_STR_DELETE_REFUSED_INSTALLING);
            MoltraMessageBox(s.mainWindow, text.c_str(), LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION),
                             MB_ICONEXCLAMATION);
        } else {
            const int suiteId = GetSuiteIdByCmdLine(args);
            if (suiteId != -1) {
                CloseOpenBox();
                DeleteSuiteById(suiteId);
            }
        }
        // Without lists there is nothing to go back to, so the program is told to end. This also
        // holds after a refusal or an unknown suite.
        if (!s.listsCreated)
            PostMessageW(s.mainWindow, WM_DESTROY, 0, 0);
        break;
    }
}

// Looks the suite up by its name and vendor together. A failed lookup or a negative id is reported
// in the trace and answered with -1, which the caller takes as nothing to delete.
int GetSuiteIdByCmdLine(const CmdLineArgs& args)
{
    std::u16string name;
    std::u16string vendor;
    args.GetString(name, u"SuiteName");
    args.GetString(vendor, u"VendorName");
    int suiteId = -1;
    int midletIndex = -1;
    if (cOvmsList::ConvertSuiteVendorClassToID(name, vendor, u"", suiteId, midletIndex) == 0 || suiteId < 0) {
        ErrorReport report(TRACE_ERROR, "GetSuiteIdByCmdLine", __LINE__, "AmsWnd_HandleDuplicateInstance");
        report << "Unknown suite:{"
               << "suiteName"
               << "=" << name << ", "
               << "vendorName"
               << "=" << vendor << "}";
        return -1;
    }
    return suiteId;
}

void DeleteSuiteById(int suiteId)
{
    OVMS_SuiteInfo record{};
    if (!cOvmsList::GetSuiteInfo(suiteId, &record))
        return;
    bool failed = false;
    if (ConfirmAndDeleteSuite(record, true, GetForegroundWindow(), &failed)) {
        // Reloaded before the window is told, so that the lists are not rebuilt from data that
        // still holds the deleted suite.
        cOvmsList::Reload();
        if (AmsWnd_State().listsCreated)
            SendMessageW(AmsWnd_State().mainWindow, AMS_LIST_BEGIN, 1, 0);
    }
}

// Calls the run handler directly instead of posting, so the request has been handled when this
// returns. An unreadable value, or the MIDlet that already runs, ends it without any action.
void AMS_PostActivateSuiteCommand(const std::u16string& value)
{
    int suiteId = -1;
    int midletId = 0;
    const RunIdsForm form = ReadRunIds(value, &suiteId, &midletId);
    if (form == RunIdsForm::Unreadable || (form == RunIdsForm::Read && IsRunningNow(suiteId, midletId)))
        return;
    // Numbers out of range name nothing on the device: position -1, which
    // the run request answers as a suite it cannot find.
    const int index = form == RunIdsForm::Read ? ListPositionOf(suiteId, midletId) : -1;
    // Position 3 and MIDlet 1 give 0x00030001. Position -1 becomes 0xFFFF in the upper half, and
    // the masks keep either number from spilling into the other.
    AMS_OnAmsListRunMidlet(AMS_LIST_RUN_MIDLET,
                           (static_cast<WPARAM>(index & 0xFFFF) << 16) | static_cast<WPARAM>(midletId & 0xFFFF), 0);
}
