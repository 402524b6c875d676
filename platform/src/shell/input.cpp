// Input panel, input method context and game input.
#include "core/device_root.h"
#include "core/trace.h"
#include "shell/control.h"
#include "user/user_state.h"

#include <gx.h>
#include <imm.h>
#include <sipapi.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace platform;

// Computed afresh on each call from the stored panel state and the screen metrics, so a rotation
// or a change of sip.on shows in the next call. cbSize must match exactly here; a larger structure
// is refused too.
BOOL WINAPI SipGetInfo(SIPINFO* info)
{
    if (!info || info->cbSize != sizeof(SIPINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool on = device::ProfileInt("sip.on", 0) != 0;
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int bar = GetSystemMetrics(SM_CYMENU);
    int sipH = int(device::ProfileInt("sip.height", 80));
    info->fdwFlags = on ? SIPF_ON | SIPF_DOCKED : SIPF_DOCKED;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // On a 240 by 320 screen with a 26-pixel bar and the default height of 80, the panel spans
    // rows 214 to 294. The visible desktop then ends at 214 with the panel on and at 294 with it
    // off.
    info->rcSipRect = RECT{0, h - bar - sipH, w, h - bar};
    info->rcVisibleDesktop = RECT{work.left, work.top, work.right, on ? h - bar - sipH : h - bar};
    info->dwImDataSize = 0;
    return TRUE;
}

// Only the SIPF_ON bit counts: flags without it turn the panel off.
BOOL WINAPI SipShowIM(DWORD dwFlag)
{
    device::ProfileSetInt("sip.on", (dwFlag & SIPF_ON) ? 1 : 0);
    return TRUE;
}

HIMC WINAPI ImmGetContext(HWND hWnd)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // One context per window; its value is the window's.
    return reinterpret_cast<HIMC>(hWnd);
}

// ImmGetContext allocates nothing, so there is nothing to free here.
BOOL WINAPI ImmReleaseContext(HWND, HIMC hIMC)
{
    return hIMC ? TRUE : FALSE;
}

// Sizes are in bytes and no terminator is added. Reading does not use the stored result up, so a
// size query and the read after it see the same text.
LONG WINAPI ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen)
{
    if (!hIMC)
        return IMM_ERROR_GENERAL;
    if (dwIndex != GCS_RESULTSTR && dwIndex != GCS_COMPSTR) {
        core::TraceUnsupported("ImmGetCompositionStringW", "index");
        return IMM_ERROR_GENERAL;
    }
    std::string hex = device::ProfileString("ime.result", "");
    std::u16string text;
    // Four hex digits make one UTF-16 unit: "00480069" gives "Hi". A shorter group at the end is
    // ignored.
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        text += char16_t(std::strtoul(hex.substr(i, 4).c_str(), nullptr, 16));
    if (dwIndex == GCS_COMPSTR)
        text.clear();  // no composition in progress
    LONG bytes = LONG(text.size() * 2);
    if (!lpBuf || dwBufLen == 0)
        return bytes;
    // An odd buffer size is rounded down so that no unit is split: 5 bytes hold two units.
    LONG n = std::min<LONG>(bytes, LONG(dwBufLen) & ~1);
    std::memcpy(lpBuf, text.data(), size_t(n));
    return n;
}

// Game input is a device-wide flag: open in one process means keys go to the
// application.
int WINAPI GXOpenInput()
{
    device::ProfileSetInt("gapi.input_open", 1);
    return 1;
}

// The flag is not a count, so one close ends game input however many opens came before.
int WINAPI GXCloseInput()
{
    device::ProfileSetInt("gapi.input_open", 0);
    return 1;
}

namespace platform::shell::control {
bool GapiInputOpen()
{
    return device::ProfileInt("gapi.input_open", 0) != 0;
}
}  // namespace platform::shell::control
