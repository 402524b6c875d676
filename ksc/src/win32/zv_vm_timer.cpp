// The VM kit's periodic time-slice timer over a multimedia timer.

#include "zv_system.h"

#include "utils/trace_log.h"

#include <atomic>

namespace {

// The handler is read on the multimedia-timer thread; the rest only on the
// threads that start and stop the timer (the VM execution thread and the
// window thread, one at a time by the run's protocol).
struct VmTimer {
    std::atomic<ZvVmTimerHandler> handler{nullptr};
    int period = 0;
    UINT timerId = 0;
};

VmTimer g_timer;

UINT StartPeriodic(int period)
{
    UINT ms = static_cast<UINT>(period);
    return timeSetEvent(ms, ms, ZvVmTimerCallback, 0, TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
}

// Kills the running timer; the platform's timeKillEvent waits for a callback
// in progress, so no tick arrives after this returns.
MMRESULT KillRunning()
{
    UINT id = g_timer.timerId;
    g_timer.timerId = 0;
    return id ? timeKillEvent(id) : static_cast<MMRESULT>(TIMERR_NOERROR);
}

}  // namespace

void CALLBACK ZvVmTimerCallback(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2)
{
    if (ZvVmTimerHandler handler = g_timer.handler.load())
        handler(timerId, msg, user, dw1, dw2);
}

int ZvSetVmTimerHandler(ZvVmTimerHandler handler, int periodMs)
{
    ZvKillVmTimer();
    if (!handler)
        return g_timer.period;
    g_timer.handler.store(handler);
    g_timer.period = periodMs;
    g_timer.timerId = StartPeriodic(periodMs);
    if (g_timer.timerId == 0)
        TraceLog_PrintfA(TRACE_ERROR, "ZvSetVmTimerHandler", __LINE__, false, false, "timeSetEvent failed\n");
    return periodMs;
}

void suspend_zv_vmTimer()
{
    if (g_timer.timerId == 0)
        return;
    MMRESULT result = KillRunning();
    if (result != TIMERR_NOERROR)
        TraceLog_PrintfA(TRACE_ERROR, "suspend_zv_vmTimer", __LINE__, false, false,
                         "timeKillEvent failed err = %d\n", static_cast<int>(result));
}

void resume_zv_vmTimer()
{
    if (!g_timer.handler.load())
        return;
    // The window resumes on stop as well as on resume; a timer that still
    // runs is not started twice.
    if (g_timer.timerId != 0)
        return;
    g_timer.timerId = StartPeriodic(g_timer.period);
    if (g_timer.timerId == 0)
        TraceLog_PrintfA(TRACE_ERROR, "resume_zv_vmTimer", __LINE__, false, false, "timeSetEvent failed\n");
}

void ZvKillVmTimer()
{
    KillRunning();
    // Forgotten also while the timer is paused: a handler of an ended run
    // must not come back with a later resume.
    g_timer.handler.store(nullptr);
}

void ZvVmTimerFini()
{
    ZvKillVmTimer();
}
