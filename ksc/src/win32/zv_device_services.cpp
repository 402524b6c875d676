// Device services: instruction-cache flush, alert sounds, vibration and
// backlight flashes through the notification-LED driver, and the default
// soft key of each command code.
#include "zv_device_services.h"

#include "zv_system.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <kfuncs.h>
#include <mmsystem.h>
#include <nled.h>

namespace {

// The process whose instruction cache the flushes synchronise; set at VM
// start, before the kit's compiler or the glyph compiler writes code.
ZV_VMBSS(HANDLE, g_cacheFlushProcess);

enum : int { kLedOff = 0, kLedOn = 1, kLedBlink = 2 };
constexpr UINT kTimerResolution = 50;

// Every change fills a record of its own: the VM execution thread and the
// timer callbacks switch LEDs at the same time, and a shared record could
// send one caller's state to the other's LED.
BOOL SetLed(DWORD led, int state)
{
    NLED_SETTINGS_INFO settings{};
    settings.LedNum = led;
    settings.OffOnBlink = state;
    return NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
}

DWORD VibrationLed()
{
    return RegUtil::GetSettingDwordByName(SettingName::kVibrationLed);
}

DWORD BacklightLed()
{
    return RegUtil::GetSettingDwordByName(SettingName::kBacklightFlashLed);
}

// One-shot timers: the LED number is read again when the timer expires, as
// the setting may have changed meanwhile.
void CALLBACK VibrationExpired(UINT timer, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    timeKillEvent(timer);
    SetLed(VibrationLed(), kLedOff);
}

void CALLBACK BacklightFlashExpired(UINT timer, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    timeKillEvent(timer);
    SetLed(BacklightLed(), kLedOn);
}

void StartTimer(int duration, LPTIMECALLBACK callback, const char* function)
{
    if (timeSetEvent(static_cast<UINT>(duration), kTimerResolution, callback, 0, TIME_ONESHOT) == 0)
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "timer of %d ms could not be started",
                         duration);
}

}  // namespace

void ZvSysInitCacheFlush()
{
    g_cacheFlushProcess = GetCurrentProcess();
}

int ZvSysFlushInstructionCache(void* address, int size)
{
    return FlushInstructionCache(g_cacheFlushProcess, address, static_cast<SIZE_T>(size < 0 ? 0 : size)) ? 1 : 0;
}

int ZvDeviceBeep(int type)
{
    static const UINT kSounds[] = {0, MB_ICONQUESTION, MB_ICONHAND, MB_ICONASTERISK, MB_ICONEXCLAMATION};
    if (type < 0 || type >= static_cast<int>(sizeof kSounds / sizeof kSounds[0]))
        return 0;
    return MessageBeep(kSounds[type]) ? 1 : 0;
}

int ZvDeviceStartVibration(int duration)
{
    TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "\n ZvDeviceStartVibration: duruation=%d\n",
                     duration);
    DWORD led = VibrationLed();
    SetLed(led, kLedOff);
    if (duration < 1)
        return 1;
    if (!SetLed(led, kLedOn))
        TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "ZvDeviceStartVibration() Failed.\n");
    StartTimer(duration, VibrationExpired, "ZvDeviceStartVibration");
    return 1;
}

int ZvDeviceStopVibration()
{
    SetLed(VibrationLed(), kLedOff);
    return 1;
}

int ZvDeviceStartBacklightFlash(int duration)
{
    TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "\n ZvDeviceStartBacklightFlash: duruation=%d\n",
                     duration);
    DWORD led = BacklightLed();
    SetLed(led, kLedOn);
    if (duration < 1)
        return 1;
    SetLed(led, kLedBlink);
    StartTimer(duration, BacklightFlashExpired, "ZvDeviceStartBacklightFlash");
    return 1;
}

int ZvDeviceStopBacklightFlash()
{
    TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "\n ZvDeviceStopBacklightFlash\n");
    SetLed(BacklightLed(), kLedOn);
    return 1;
}

void ZvSoftKeyInitCommandTable(int32_t* table)
{
    if (!table)
        return;
    for (int i = 0; i < ZV_SOFTKEY_COMMANDS; ++i)
        table[i] = i < 4 ? ZV_SOFTKEY_LEFT : ZV_SOFTKEY_RIGHT;
}
