// The manager's lists: in list mode the main window shows either the
// installed suites or the MIDlets of one suite, with their icons. Activating
// a suite with one MIDlet runs it; a larger suite opens its MIDlet list. The
// soft-key menu and the tap-and-hold popup offer launch, delete, delete all,
// permissions, properties, the suite's information page, the runtime
// information and settings dialogs and the download page.
#pragma once

#include "ovms.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

// Commands of the soft-key menus, the popup and the action key.
enum AmsListCommand : UINT {
    AMS_CMD_ACTIVATE = 1,
    AMS_CMD_DOWNLOAD_PAGE = 101,
    AMS_CMD_MENU = 102,
    AMS_CMD_DELETE = 103,
    AMS_CMD_PERMISSIONS = 106,
    AMS_CMD_PROPERTIES = 107,
    AMS_CMD_RUNTIME_INFO = 108,
    AMS_CMD_SETTINGS = 109,
    AMS_CMD_EXIT = 110,
    AMS_CMD_DELETE_ALL = 114,
    AMS_CMD_INFO_PAGE = 115,
    AMS_CMD_BACK = 116,
};

// String ids of the lists.
enum AmsListString : UINT {
    AMS_STR_OPEN = 1009,
    AMS_STR_INFO_URL = 1015,
    AMS_STR_DELETE_MIDLETS = 1211,
    AMS_STR_DELETE_QUESTION = 1212,
    AMS_STR_DELETED = 1214,
    AMS_STR_NO_SUITES = 1273,
    AMS_STR_DELETE_ALL_QUESTION = 1483,
    AMS_STR_LAUNCH = 1501,
    AMS_STR_DELETE = 1502,
    AMS_STR_PERMISSIONS = 1503,
    AMS_STR_PROPERTIES = 1504,
    AMS_STR_DOWNLOAD = 1505,
    AMS_STR_MENU = 1506,
    AMS_STR_DELETE_ALL = 1507,
    AMS_STR_RUNTIME_INFO = 1508,
    AMS_STR_SETTINGS = 1509,
    AMS_STR_EXIT = 1510,
    AMS_STR_BACK = 1511,
    AMS_STR_OPEN_INFO_QUESTION = 1700,
    AMS_STR_NO_SUCH_MIDLET = 1706,
    AMS_STR_NO_INFO_URL = 1709,
};

// Soft-key bars of the two views.
enum AmsListBar : UINT {
    AMS_LIST_BAR_SUITES = 201,
    AMS_LIST_BAR_MIDLETS = 202,
};

struct AmsListState {
    bool created = false;
    int view = 0;
    int currentSuite = 0xFFFF;
    HWND parent = nullptr;
    HWND lists[2] = {nullptr, nullptr};
    HIMAGELIST images = nullptr;
    HWND softKeyBar = nullptr;
    HFONT font = nullptr;
    int iconSide = 16;
};

AmsListState& AmsList_State();

void AmsList_Begin(HWND parent, bool background);
// The install prompt takes the window's place of the lists: their soft-key
// bar goes until the next AMS_LIST_BEGIN brings it back, so that the soft
// keys answer the prompt.
void AmsList_DropSoftKeys();
// Handler of AMS_LIST_BEGIN (wParam flags 0x1 reload, 0x10 select and run,
// 0x20 background; lParam suite index << 16 | MIDlet index).
LRESULT AMS_OnAmsListBegin(UINT msg, WPARAM wParam, LPARAM lParam);
void AmsList_ShowView(int view, bool reload, bool noFocus);
// The MIDlet index to run, or 0xFFFF.
int AmsList_Select(int suiteIndex, int midletIndex);
void AmsList_SelectAndRun(int suiteIndex, int midletIndex);
void AmsList_FillSuites();
void AmsList_FillMidlets();
// The image list index of MIDlet n's icon (0 the suite's own), or -1.
int AmsList_ItemIcon(const OVMS_SuiteInfo& record, int midlet);
void AmsList_Layout();
void AmsList_Destroy();
// Enables the items of the suite menu for the selection.
void AmsList_UpdateMenu(HMENU menu);
// The selected row of the current view, -1 for none.
int AmsList_Selected();

// True when the suite was deleted; failed is set when the question could
// not be shown.
bool ConfirmAndDeleteSuite(const OVMS_SuiteInfo& record, bool ask, HWND owner, bool* failed);
void OpenInfoUrl(const OVMS_SuiteInfo& record);
void LaunchDownloadURL();

// The list-mode handler of the main window: true when it claimed the
// message.
bool AmsList_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
