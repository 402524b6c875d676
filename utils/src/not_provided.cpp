#include "utils/not_provided.h"

#include "utils/trace_log.h"

void ReportNotProvided(const char* caller, const char* call)
{
    // An error line flushes the trace file: what went missing is on record
    // even when the run ends badly because of it.
    TraceLog_PrintfA(TRACE_ERROR, caller, 0, false, true, "%s not provided", call);
}
