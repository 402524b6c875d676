// Multimedia services: timers (here) and wave output (mmeapi.h).
//
// Multimedia timers: every callback of the process runs on one dispatcher
// thread, in due order (timers due at the same moment in the order they were
// set). A callback that blocks delays every other timer, as on the device.
// A periodic timer whose callbacks fall behind real time skips the periods it
// missed instead of firing them in a burst. With the virtual clock
// (platform/src/time/clock.h) callbacks fire only as the clock is advanced,
// every period included.
//
// timeKillEvent may be called from inside any callback, its own timer's
// included. Called from another thread while the timer's callback runs, it
// waits for that callback to return, so no callback of the timer runs after
// it returns (the device's own version does not wait). A callback must
// therefore not wait for a thread that kills its timer.
#pragma once

#include <windef.h>

typedef UINT MMRESULT;

#define MMSYSERR_BASE 0
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR (MMSYSERR_BASE + 1)
#define MMSYSERR_BADDEVICEID (MMSYSERR_BASE + 2)
#define MMSYSERR_NOTENABLED (MMSYSERR_BASE + 3)
#define MMSYSERR_ALLOCATED (MMSYSERR_BASE + 4)
#define MMSYSERR_INVALHANDLE (MMSYSERR_BASE + 5)
#define MMSYSERR_NODRIVER (MMSYSERR_BASE + 6)
#define MMSYSERR_NOMEM (MMSYSERR_BASE + 7)
#define MMSYSERR_NOTSUPPORTED (MMSYSERR_BASE + 8)
#define MMSYSERR_BADERRNUM (MMSYSERR_BASE + 9)
#define MMSYSERR_INVALFLAG (MMSYSERR_BASE + 10)
#define MMSYSERR_INVALPARAM (MMSYSERR_BASE + 11)

#define TIMERR_BASE 96
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO (TIMERR_BASE + 1)
#define TIMERR_STRUCT (TIMERR_BASE + 33)

#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIME_KILL_SYNCHRONOUS 0x0100

typedef void(CALLBACK TIMECALLBACK)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
typedef TIMECALLBACK* LPTIMECALLBACK;

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;
static_assert(sizeof(TIMECAPS) == 8);

// Milliseconds on the device clock, the same clock as GetTickCount.
DWORD WINAPI timeGetTime();

// Delay and period 1 .. 1000000 ms; the resolution is accepted and ignored.
// Returns the timer id, 0 on failure. Event callbacks (TIME_CALLBACK_EVENT_*)
// are not provided.
MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                             UINT fuEvent);
// TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an unknown id.
MMRESULT WINAPI timeKillEvent(UINT uTimerID);
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
// Accepted for periods within the device caps; they change nothing.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
MMRESULT WINAPI timeEndPeriod(UINT uPeriod);

#include <mmeapi.h>
