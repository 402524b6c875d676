/*
 * Keeps the Java clock and decides when a time slice is over, both from the state in g_mxTime.
 * Clock reads add the monotonic time since the last base to that base, so they give wall time only
 * once mxTime_takeBase has run. The timer callback ticks the kit and sets a flag; slice expiry
 * comes from that flag when slice length and timer period are equal, otherwise from the monotonic
 * clock.
 */
#include "mx_time.h"

#include "mx_sections.h"
#include "zv_system.h"

#include <vmkit/vmkit.h>

struct mxTimeState {
    int64_t wallBase;
    int64_t monotonicBase;
    int32_t baseTaken;
    volatile int32_t ticksEnabled;
    volatile int32_t tickPending;
    int32_t period;
    int64_t sliceStart;
    int32_t sliceRecorded;  // a start of 0 ms on the monotonic clock is a start too
    int32_t sliceLength;
};

MX_VMDATA(mxTimeState, g_mxTime) = {0, 0, 0, 0, 0, MX_TIMER_PERIOD_MS, 0, 0, MX_TIME_SLICE_MS};

namespace {

int64_t Join(DWORD high, DWORD low)
{
    // Widened before the shift, or the high half would be lost: high 1, low 0 gives 4294967296.
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int64_t WallNow()
{
    DWORD high = 0;
    DWORD low = 0;
    kjava_getCurrentTimeMillis(&high, &low);
    return Join(high, low);
}

void CALLBACK TickHandler(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (g_mxTime.ticksEnabled) {
        vmkitTick();
        g_mxTime.tickPending = 1;
    }
}

}  // namespace

void mxTime_takeBase()
{
    int64_t wall = WallNow();
    int64_t monotonic = mxTime_monotonicMillis();
    // A wall clock that cannot be read keeps the base of the run.
    if (g_mxTime.baseTaken && wall == 0)
        return;
    g_mxTime.wallBase = wall;
    g_mxTime.monotonicBase = monotonic;
    g_mxTime.baseTaken = 1;
}

int64_t mxTime_currentTimeMillis()
{
    // With a base of wall 1000000 at monotonic 500, a read at monotonic 800 gives 1000300.
    return mxTime_monotonicMillis() - g_mxTime.monotonicBase + g_mxTime.wallBase;
}

int64_t mxTime_monotonicMillis()
{
    DWORD high = 0;
    DWORD low = 0;
    kjava_getUptimeMillis(&high, &low);
    return Join(high, low);
}

int32_t mxTimer_startTicks()
{
    g_mxTime.ticksEnabled = 1;
    g_mxTime.period = ZvSetVmTimerHandler(TickHandler, MX_TIMER_PERIOD_MS);
    return 1;
}

void mxTimer_stopTicks()
{
    if (g_mxTime.ticksEnabled) {
        // Cleared before the handler is removed, so a callback arriving in between does nothing.
        g_mxTime.ticksEnabled = 0;
        ZvSetVmTimerHandler(nullptr, 0);
    }
}

void mxTimer_suspendTicks()
{
    // The handler stays installed and its callbacks do nothing, so resuming only has to set the
    // flag again.
    g_mxTime.ticksEnabled = 0;
}

void mxTimer_resumeTicks()
{
    g_mxTime.ticksEnabled = 1;
}

void mxTimer_startSlice()
{
    // At 30 ms against a 10 ms period the clock measures the slice; at equal values one tick ends
    // it, and a tick left from before must be dropped.
    if (g_mxTime.sliceLength != g_mxTime.period) {
        g_mxTime.sliceStart = mxTime_monotonicMillis();
        g_mxTime.sliceRecorded = 1;
    } else {
        g_mxTime.sliceStart = 0;
        g_mxTime.sliceRecorded = 0;
        g_mxTime.tickPending = 0;
    }
}

int32_t mxTimer_isSliceExpired()
{
    if (!g_mxTime.sliceRecorded)
        return g_mxTime.tickPending;
    // A slice started at 1000 with length 30 is over from 1030 on.
    uint32_t elapsed = static_cast<uint32_t>(mxTime_monotonicMillis() - g_mxTime.sliceStart);
    return elapsed >= static_cast<uint32_t>(g_mxTime.sliceLength) ? 1 : 0;
}

void mxTimer_setSliceLength(int32_t milliseconds)
{
    // A running clock-measured slice is checked against the new length at once; the choice between
    // clock and tick waits for the next mxTimer_startSlice.
    g_mxTime.sliceLength = milliseconds;
}
