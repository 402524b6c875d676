// The notification-LED driver: LEDs, the vibrator and the keypad backlight
// are switched through one settings call. Over the simulated notification
// device (LED numbers 0 .. led.count - 1 of the device profile).
#pragma once

#include <windef.h>

// Info ids of NLedSetDevice.
#define NLED_SETTINGS_INFO_ID 2

typedef struct _NLED_SETTINGS_INFO {
    UINT LedNum;
    INT OffOnBlink;  // 0 off, 1 on, 2 blink
    LONG TotalCycleTime;
    LONG OnTime;
    LONG OffTime;
    INT MetaCycleOn;
    INT MetaCycleOff;
} NLED_SETTINGS_INFO, *PNLED_SETTINGS_INFO;
DEVICE_LAYOUT_ASSERT(sizeof(NLED_SETTINGS_INFO) == 28);

// nDeviceId NLED_SETTINGS_INFO_ID with an NLED_SETTINGS_INFO: sets the LED.
// FALSE with ERROR_INVALID_PARAMETER for a null record, an LED the device
// does not have or a state outside 0 .. 2; FALSE with ERROR_NOT_SUPPORTED
// (and one trace line) for any other info id.
BOOL WINAPI NLedSetDevice(UINT nDeviceId, void* pInput);
