// The device shell: menu bars and soft keys, full-screen dialogs, activation
// and setting-change helpers, the Back key, gestures.
#pragma once

#include <windef.h>
#include <winuser.h>

typedef struct tagSHMENUBARINFO {
    // The caller sets this to the structure's size before the call, as with the other cbSize
    // members here.
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    // Filled in by SHCreateMenuBar with the new menu bar's window.
    HWND hwndMB;
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;
// Nine members of four bytes each make 36, which holds where handles are 32 bits wide.
DEVICE_LAYOUT_ASSERT(sizeof(SHMENUBARINFO) == 36);
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
// nToolBarId then names a menu resource instead of a toolbar.
#define SHCMBF_HMENU 0x0010
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi);
HWND WINAPI SHFindMenuBar(HWND hwnd);
// Sent to the menu bar with the key in wParam; lParam packs a mask of SHMBOF flags and their
// values.
#define SHCMBM_OVERRIDEKEY (WM_USER + 403)
#define SHMBOF_NODEFAULT 0x00000001
#define SHMBOF_NOTIFY 0x00000002
// bByIndex decides whether uid is a position or a command id.
BOOL WINAPI SHEnableSoftkey(HWND hwndMenuBar, UINT uid, BOOL bByIndex, BOOL bEnable);

typedef struct tagSHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;
// Says in dwMask that dwFlags is valid.
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);

// Show and hide are separate bits, so a part with neither given stays as it is.
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD dwState);

typedef struct {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    // Pads the three flags to 32 bits, which gives the structure its 12 bytes.
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;
DEVICE_LAYOUT_ASSERT(sizeof(SHACTIVATEINFO) == 12);
// The window keeps one SHACTIVATEINFO for its lifetime and passes it here and to
// SHHandleWMSettingChange, because it carries state between messages.
BOOL WINAPI SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai, DWORD dwFlags);
BOOL WINAPI SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai);

BOOL WINAPI SHInitExtraControls();
void WINAPI SHSendBackToFocusWindow(UINT uMsg, WPARAM wp, LPARAM lp);
// Hands the screen back to the application that had it before (ordinal 183).
BOOL WINAPI SHNavigateBack(HWND hwnd);
// Ordinal 2011: the stop-key request; recorded.
BOOL WINAPI SHStopKeyRequest(DWORD a, DWORD b);
BOOL WINAPI SHShowOutOfMemory(HWND hwndOwner, UINT grfFlags);

typedef struct tagSHRGI {
    DWORD cbSize;
    HWND hwndClient;
    POINT ptDown;
    DWORD dwFlags;
} SHRGINFO, *PSHRGINFO;
// The gesture comes back as the return value, GN_CONTEXTMENU for tap and hold, instead of as a
// notification.
#define SHRG_RETURNCMD 0x00000001
#define GN_CONTEXTMENU 1000
DWORD WINAPI SHRecognizeGesture(SHRGINFO* shrg);

// ---- ShellExecuteEx ----------------------------------------------------------------------
typedef struct _SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
typedef SHELLEXECUTEINFOW SHELLEXECUTEINFO;
// Fifteen members of four bytes each.
DEVICE_LAYOUT_ASSERT(sizeof(SHELLEXECUTEINFOW) == 60);
// Asks for hProcess to be filled in; the caller must then close that handle.
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
