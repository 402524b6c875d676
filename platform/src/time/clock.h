// The device clock behind GetTickCount, timeGetTime, QueryPerformanceCounter
// and the multimedia-timer dispatcher, and the device wall clock behind
// GetSystemTime.
//
// Device clock: milliseconds since the host booted (CLOCK_MONOTONIC), so every
// process of a device reads the same tick count. Tests may switch a process to
// a virtual clock that stands still until they advance it; the multimedia
// timers then fire as it is advanced, and other areas (SetTimer) follow it
// through NowMs() and AddClockAdvanceHook().
//
// Wall clock: host UTC plus the profile key clock.offset_ms (signed
// milliseconds). The device tool or a test in another process moves the
// device's clock by changing that key; SetSystemTime changes it too.
#pragma once

#include <cstdint>

namespace platform::time {

// Milliseconds on the device clock (virtual when enabled). GetTickCount is
// this value truncated to 32 bits.
uint64_t NowMs();

// Switches this process to the virtual clock, starting at startMs.
// EnableVirtualClock() starts it at the current real value, so that timers
// already set keep their due times.
void EnableVirtualClock();
void EnableVirtualClock(uint64_t startMs);
// Back to the real clock; the virtual time is forgotten.
void DisableVirtualClock();
bool VirtualClockEnabled();

// Moves the virtual clock forward by ms. Every multimedia-timer callback that
// falls due on the way runs on the dispatcher thread, in due order, with the
// clock standing at its due time; the call returns when they have all run
// (called from inside a timer callback it only extends the target and
// returns). Then the advance hooks run on the calling thread. Without the
// virtual clock the call does nothing and traces one line.
void AdvanceVirtualClock(uint64_t ms);

// Called after every AdvanceVirtualClock, so that waiters with deadlines on
// the device clock (window timers) can look again. Hooks stay registered for
// the life of the process.
void AddClockAdvanceHook(void (*hook)());

// Device wall clock in milliseconds since 1601-01-01 UTC (FILETIME / 10000).
int64_t WallClockMs();
// Makes the device wall clock read utcMs now (stored as clock.offset_ms in
// the profile, so that every process of the device sees it).
void SetWallClockMs(int64_t utcMs);

}  // namespace platform::time
