// The Java clocks and the time-slice timer of the VM kit.
//
// The Java clock is the wall clock taken at the last time base plus the
// monotonic time elapsed since: it never jumps while the VM runs and follows
// the wall clock again from the next base (taken at start and at resume).
#pragma once

#include <cstdint>

void mxTime_takeBase();
int64_t mxTime_currentTimeMillis();
int64_t mxTime_monotonicMillis();

// Time slices. The timer ticks every 10 ms on the porting layer's timer
// thread; a slice is over after the kit's slice length (30 ms unless the
// kit's options change it).
int32_t mxTimer_startTicks();
void mxTimer_stopTicks();
void mxTimer_suspendTicks();
void mxTimer_resumeTicks();
void mxTimer_startSlice();
int32_t mxTimer_isSliceExpired();
// The slice length the kit runs with (ms).
void mxTimer_setSliceLength(int32_t milliseconds);

enum : int { MX_TIMER_PERIOD_MS = 10, MX_TIME_SLICE_MS = 30 };
