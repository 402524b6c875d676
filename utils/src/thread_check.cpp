/*
 * Debug builds let a thread take a role and abort the process when a function expects a different
 * one; with NDEBUG defined the whole implementation drops out.
 */
#include "utils/thread_check.h"

#ifndef NDEBUG

#include "utils/trace_log.h"

#include <cstdio>
#include <cstdlib>

namespace {

thread_local ThreadRole t_role = ThreadRole::None;

const char* NameOf(ThreadRole role)
{
    switch (role) {
    case ThreadRole::VmExecution: return "the VM execution thread";
    case ThreadRole::Window: return "the VM window's thread";
    default: return "an unmarked thread";
    }
}

}  // namespace

void ThreadCheck_Mark(ThreadRole role)
{
    t_role = role;
}

ThreadRole ThreadCheck_Role()
{
    return t_role;
}

void ThreadCheck_Expect(ThreadRole role, const char* function)
{
    // Unmarked threads pass, so a check binds a thread only once ThreadCheck_Mark has run on it.
    if (t_role == ThreadRole::None || t_role == role)
        return;
    std::fprintf(stderr, "thread check: %s runs on %s only, called on %s\n", function, NameOf(role),
                 NameOf(t_role));
    // The error level also asks for a flush of the trace file, ahead of the abort.
    TraceLog_PrintfA(TRACE_ERROR, function, 0, false, true, "runs on %s only, called on %s", NameOf(role),
                     NameOf(t_role));
    std::abort();
}

#endif
