// Native stand-ins for what the manager's downloader needs of the runtime
// around it, off the measured path.
#include "ota_connmgr.h"
#include "utils/trace_log.h"

#include <winuser.h>

#include <malloc.h>

#include <string>

// Not a stand-in but the heap these programs need: large blocks (the
// loopback server's copies of a 16 MiB body) stay in the heap instead of
// being mapped afresh for each request, whose page faults would otherwise
// land on whichever side's download ran then; set before any thread starts.
[[maybe_unused]] const bool kLargeBlocksKept = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

// The manager's connection holder: the loopback needs no data connection.
// The real one reaches the platform's connection manager, whose handles do
// not fit the 32-bit integers it casts them to in a 64-bit build; it is
// asked once per session, not per download.
OtaConnMgr::~OtaConnMgr() = default;

int OtaConnMgr::Init()
{
    return 1;
}

int OtaConnMgr::Release()
{
    return 1;
}

DWORD OtaConnMgr::GetStatus()
{
    return 0x10;  // CONNMGR_STATUS_CONNECTED
}

int OtaConnMgr::Reinit()
{
    return 1;
}

std::u16string OtaConnMgr::getProxy()
{
    return std::u16string();
}

// The windows: the credential dialog of WinInet and the manager's lookup of
// its own main window come up only for a server that asks for a password,
// which the benchmark's does not; no window system runs here.
HWND WINAPI FindWindowW(LPCWSTR, LPCWSTR)
{
    return nullptr;
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}

BOOL WINAPI EndDialog(HWND, INT_PTR)
{
    return FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND, int, LPWSTR text, int size)
{
    if (text && size > 0)
        text[0] = 0;
    return 0;
}

LONG WINAPI GetWindowLongW(HWND, int)
{
    return 0;
}

LONG WINAPI SetWindowLongW(HWND, int, LONG)
{
    return 0;
}
