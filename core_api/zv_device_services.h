// Device services of the porting layer: the instruction-cache flush for code
// generated at run time, the alert sounds, vibration and backlight flashes
// through the notification-LED driver, and the default soft key of each
// command code.
//
// VM execution thread; the timers that switch the vibrator and the backlight
// back run on the multimedia-timer thread.
#pragma once

#include <cstdint>

// Records the current process for later flushes. Called at VM start.
void ZvSysInitCacheFlush();
// Makes [address, address + size) executable as written; the platform's
// result (non-zero on success).
int ZvSysFlushInstructionCache(void* address, int size);

// Plays the system sound of an alert type (0 plain beep, 1 question, 2 error,
// 3 information, 4 exclamation): 1 when it was played, 0 for any other type
// or a failure.
int ZvDeviceBeep(int type);

// Vibrates for duration ms (the LED of the setting VibrationLED); a duration
// below 1 only switches the vibrator off. 1.
int ZvDeviceStartVibration(int duration);
// Switches the vibrator off; a pending timer is not cancelled. 1.
int ZvDeviceStopVibration();
// Blinks the backlight (the LED of BacklightFlashLED) for duration ms, then
// leaves it steadily on; a duration below 1 only switches it on. 1.
int ZvDeviceStartBacklightFlash(int duration);
// Backlight steadily on; a pending timer is not cancelled. 1.
int ZvDeviceStopBacklightFlash();

// Soft key of each command code 100 + i, for the seven codes 100 to 106.
enum : int32_t { ZV_SOFTKEY_COMMANDS = 7, ZV_SOFTKEY_LEFT = 21, ZV_SOFTKEY_RIGHT = 22, ZV_SOFTKEY_MENU = 23 };

// Codes 100 to 103 show on the left soft key, 104 to 106 on the right;
// nothing for a null table.
void ZvSoftKeyInitCommandTable(int32_t* table);
