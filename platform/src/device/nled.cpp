// NLedSetDevice over the simulated notification device.
#include "core/trace.h"
#include "led/notification.h"

#include <errhandlingapi.h>
#include <nled.h>
#include <winerror.h>

// The info id is checked before pInput is read, because the id decides which structure the pointer
// refers to. Each refusal leaves its reason in the last error.
BOOL WINAPI NLedSetDevice(UINT nDeviceId, void* pInput)
{
    if (nDeviceId != NLED_SETTINGS_INFO_ID) {
        platform::core::TraceUnsupported("NLedSetDevice", "info ids other than NLED_SETTINGS_INFO_ID");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const auto* settings = static_cast<const NLED_SETTINGS_INFO*>(pInput);
    // If LedCount() is 2, LedNum 0 and 1 pass and 2 fails. OffOnBlink must be 0 to 2 before the
    // cast to LedState.
    if (!settings || settings->OffOnBlink < 0 || settings->OffOnBlink > 2 ||
        settings->LedNum >= static_cast<UINT>(sim::led::LedCount())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!sim::led::SetLed(static_cast<int>(settings->LedNum),
                          static_cast<sim::led::LedState>(settings->OffOnBlink))) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}
