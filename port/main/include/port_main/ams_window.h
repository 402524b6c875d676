// The application manager's main window: its process-wide state, the private
// messages it answers and the start-up checks made before it is shown.
#pragma once

#include "utils/wnd_msg_table.h"

#include <windows.h>

#include <atomic>
#include <string>

enum AmsWndMessage : UINT {
    AMS_COMMAND_LINE = 1224,
    AMS_LIST_BEGIN = 1225,
    AMS_LIST_RUN_MIDLET = 1226,
    AMS_LIST_EXIT = 1227,
    AMS_START_INSTALL = 1228,
    AMS_INST_COMPLETE = 1229,
    AMS_DL_COMPLETE = 1230,
    AMS_ANIMATION = 1231,
    AMS_LOAD_VM_RESULT = 1232,
    AMS_LOAD_VM = 1233,
    AMS_SHOW_JAVA_LOGO = 1234,
    AMS_DIALOG_NOTICE = 1235,
    AMS_CLOSE_MSGBOX = 1236,
};

// String ids of the manager's language module used by the window.
enum AmsStringId : UINT {
    AMS_STR_VM_START_FAILED = 1707,
    AMS_STR_CAPTION = 2522,
    AMS_STR_NOT_TRUSTED = 2523,
    AMS_STR_EXIT_OUT_OF_MEMORY = 2524,
    AMS_STR_EXIT_ERROR = 2525,
    AMS_STR_EXIT_ABORTED = 2526,
    AMS_STR_EXIT_NOT_FOUND = 2527,
    AMS_STR_DELETE_CAPTION = 1213,
    AMS_STR_DELETE_REFUSED_RUNNING = 1313,
    AMS_STR_DELETE_REFUSED_INSTALLING = 1332,
};

enum AmsWindowMode : int {
    AMS_MODE_LIST = 0,
    AMS_MODE_INSTALL_DOWNLOADED = 1,
    AMS_MODE_INSTALL = 2,
};

struct AmsWindowState {
    HWND mainWindow = nullptr;
    int mode = AMS_MODE_LIST;
    std::u16string pendingInstallTarget;
    HWND logoWindow = nullptr;
    HCURSOR waitCursor = nullptr;
    HCURSOR savedCursor = nullptr;
    bool busy = false;
    bool activationGuard = false;
    HWND openMessageBox = nullptr;
    // Set by the installer thread while it waits for a MIDlet to stop.
    std::atomic<HANDLE> stopWaitEvent{nullptr};
    int specialMode = 0;
    bool listsCreated = false;
};

// The one state record; UI thread only.
AmsWindowState& AmsWnd_State();

// The fourteen settings the manager needs, each of its own type; false after
// the trace line "Registry Value '<name>' not defined" for the first one
// missing or of another type.
bool SoftwareReg_Init();

void AmsWnd_RegisterMessages();
ATOM AmsWnd_RegisterClass();
HWND AmsWnd_Create();
LRESULT CALLBACK AmsWnd_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A box owned by the main window, with the program's caption; the pressed
// button as MoltraMessageBox answers it.
int AmsWnd_MessageBox(UINT textId, UINT type);

// The language module's string id used as a wide format.
std::u16string AmsWnd_FormatStr(UINT id, ...);

// The main window's size for the current work area (as at creation).
void AmsWnd_WorkAreaRect(RECT* out);

// Brings window forward: shows it when hidden and makes it the foreground.
void AmsWnd_BringForward(HWND window);

// The wParam of the manager's own 1224 post: a heap copy of commandLine that
// the handler takes and deletes.
WPARAM AmsWnd_NewCommandLineParam(const std::u16string& commandLine);
