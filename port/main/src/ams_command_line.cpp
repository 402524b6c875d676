#include "port_main/ams_command_line.h"

#include "ovms_list.h"
#include "port_main/ams_window.h"
#include "port_main/vm_wnd_proxy.h"
#include "utils/cmd_line_args.h"
#include "utils/own_message_params.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <winuser.h>

#include <memory>

namespace {

enum CommandKind : int {
    COMMAND_INSTALL = 0,
    COMMAND_RUN = 1,
    COMMAND_NONE = 2,
    COMMAND_DELETE = 3,
};

CommandKind KindOf(const CmdLineArgs& args)
{
    if (args.HasKey(u"I"))
        return COMMAND_INSTALL;
    if (args.HasKey(u"R"))
        return COMMAND_RUN;
    if (args.HasKey(u"Delete"))
        return COMMAND_DELETE;
    return COMMAND_NONE;
}

void CloseOpenBox()
{
    AmsWindowState& s = AmsWnd_State();
    if (s.openMessageBox != nullptr && IsWindow(s.openMessageBox))
        SendMessageW(s.openMessageBox, AMS_CLOSE_MSGBOX, 0, 0);
    s.openMessageBox = nullptr;
}

}  // namespace

WPARAM AmsWnd_NewCommandLineParam(const std::u16string& commandLine)
{
    return OwnMessageParam_Add(AMS_COMMAND_LINE, new std::u16string(commandLine));
}

LRESULT AmsWnd_OnCommandLine(UINT, WPARAM wParam, LPARAM)
{
    std::u16string line;
    if (wParam == 0) {
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"AMS_COMMAND_LINE", line);
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"AMS_COMMAND_LINE");
    } else if (OwnMessageParam_Take(AMS_COMMAND_LINE, wParam)) {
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

void AmsWnd_HandleDuplicateInstance(const std::u16string& commandLine)
{
    AmsWindowState& s = AmsWnd_State();
    const CmdLineArgs args(commandLine);
    const CommandKind kind = KindOf(args);
    const bool running = VmWndProxy_IsRunning();
    TraceLog_PrintfW(TRACE_INFO, "AmsWnd_HandleDuplicateInstance", __LINE__, false, true,
                     u"command line '%s', kind=%d, mode=%d, running=%d", commandLine.c_str(),
                     static_cast<int>(kind), s.mode, running ? 1 : 0);
    switch (kind) {
    case COMMAND_NONE:
        if (running && s.mode == AMS_MODE_LIST)
            AmsWnd_BringForward(VmWndProxy_FindVmWindow());
        else
            AmsWnd_BringForward(s.mainWindow);
        break;
    case COMMAND_RUN: {
        std::u16string value;
        args.GetString(value, u"R");
        if (running && VmWndProxy_IsSpecialMode()) {
            AmsWnd_BringForward(VmWndProxy_FindVmWindow());
            break;
        }
        if (!running) {
            ShowWindow(s.mainWindow, SW_SHOW);
            CloseOpenBox();
        }
        AMS_PostActivateSuiteCommand(value);
        break;
    }
    case COMMAND_INSTALL:
    case COMMAND_DELETE:
        // The installer and the suite lists are not part of this program yet:
        // say so instead of pretending.
        TraceLog_PrintfW(TRACE_ERROR, "AmsWnd_HandleDuplicateInstance", __LINE__, false, true,
                         u"command not served by this manager: '%s'", commandLine.c_str());
        AmsWnd_BringForward(s.mainWindow);
        break;
    }
}

void AMS_PostActivateSuiteCommand(const std::u16string& value)
{
    AmsWindowState& s = AmsWnd_State();
    int suiteId = -1;
    int midletId = 0;
    if (!ParseRunIds(value, &suiteId, &midletId))
        return;
    int runningSuite = 0;
    int runningMidlet = 0;
    int runningSpecial = 0;
    if (VmWndProxy_GetRunningIds(&runningSuite, &runningMidlet, &runningSpecial)) {
        TraceLog_PrintfA(
            TRACE_INFO, "AMS_PostActivateSuiteCommand", __LINE__, false, false,
            "[AMS_PostActivateSuiteCommand] Vm is running SuiteID=%d, MIDletID=%d, runningSpecial=%d\n",
            runningSuite, runningMidlet, runningSpecial);
        if (runningSuite == suiteId && runningMidlet == midletId && runningSpecial == s.specialMode) {
            TraceLog_PrintfA(TRACE_INFO, "AMS_PostActivateSuiteCommand", __LINE__, false, false,
                             "[AMS_PostActivateSuiteCommand] first instance and second instance are running same "
                             "MIDlet, don't do anything\n");
            return;
        }
    }
    int index = -1;
    const auto& suites = cOvmsList::Suites();
    for (size_t i = 0; i < suites.size(); ++i)
        if (suites[i].suiteId == suiteId)
            index = static_cast<int>(i);
    // An id the list does not hold goes on as position -1, which the run
    // request reports.
    AMS_OnAmsListRunMidlet(AMS_LIST_RUN_MIDLET,
                           (static_cast<WPARAM>(index & 0xFFFF) << 16) | static_cast<WPARAM>(midletId & 0xFFFF), 0);
}
