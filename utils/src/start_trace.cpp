/*
 * Logs for each step of the program start the milliseconds since the previous step and since the
 * beginning, kept as two process-wide tick counts.
 */
#include "utils/start_trace.h"

#include "utils/trace_log.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<DWORD> g_begin{0};
std::atomic<DWORD> g_last{0};

}  // namespace

void StartTrace_Begin()
{
    const DWORD now = GetTickCount();
    g_begin.store(now);
    g_last.store(now);
}

void StartTrace_Step(const char* step)
{
    const DWORD now = GetTickCount();
    // A program without WinMain (a test) begins at its first step.
    DWORD unset = 0;
    if (g_begin.compare_exchange_strong(unset, now))
        g_last.store(now);
    const DWORD last = g_last.exchange(now);
    // Unsigned subtraction keeps the differences right when the tick count wraps past zero.
    TraceLog_PrintfA(TRACE_INFO, "MIDlet start", __LINE__, false, true, "%s: %lu ms (%lu ms into the start)", step,
                     static_cast<unsigned long>(now - last), static_cast<unsigned long>(now - g_begin.load()));
}
