// Screen metrics come from the device profile, so a test or the device tool
// can give the simulated telephone another screen or task bar.
#include "core/device_root.h"
#include "core/trace.h"

#include <windows.h>
#include <winuser.h>

#include <string>

namespace {

// Answers metric queries from the device profile, each with a built-in fallback, or from
// constants. SystemParametersInfoW builds the work area out of the same values, so the two calls
// agree on the screen size.
int Metric(const char* key, int fallback)
{
    return int(platform::device::ProfileInt(key, fallback));
}

}  // namespace

int WINAPI GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXSCREEN: return Metric("screen.width", 240);
    case SM_CYSCREEN: return Metric("screen.height", 320);
    case SM_CXVSCROLL: return Metric("metrics.cxvscroll", 13);
    case SM_CYHSCROLL: return Metric("metrics.cyhscroll", 13);
    case SM_CYCAPTION: return Metric("taskbar.height", 26);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return Metric("menubar.height", 26);
    // 0 is also what callers get for an index not handled here; the trace is the only sign of it.
    default: platform::core::TraceUnsupported("GetSystemMetrics", std::to_string(nIndex).c_str()); return 0;
    }
}

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT)
{
    // The work area is the screen below the task bar: with the fallbacks, {0, 26, 240, 320}.
    if (uiAction == SPI_GETWORKAREA && pvParam) {
        *static_cast<RECT*>(pvParam) = RECT{0, Metric("taskbar.height", 26), GetSystemMetrics(SM_CXSCREEN),
                                            GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    platform::core::TraceUnsupported("SystemParametersInfoW", std::to_string(uiAction).c_str());
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
