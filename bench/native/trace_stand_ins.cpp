// Native stand-in for the run's trace log (its files and settings) in the
// benchmarks whose code calls the platform: errors and warnings go to
// standard error, narrow and wide lines alike; informational lines are
// dropped (a socket's open writes one for every connection).
#include "utils/not_provided.h"
#include "utils/trace_log.h"

#include "core/utf.h"
#include "strings/ms_format.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void TraceLog_PrintfA(int level, const char* function, int, bool, bool, const char* format, ...)
{
    if (level == TRACE_INFO)
        return;
    std::fprintf(stderr, "[%s] ", function ? function : "");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void TraceLog_PrintfW(int level, const char* function, int, bool, bool, const WCHAR* format, ...)
{
    if (level == TRACE_INFO)
        return;
    std::u16string text;
    va_list args;
    va_start(args, format);
    platform::strings::FormatWide(text, format, args);
    va_end(args);
    std::fprintf(stderr, "[%s] %s\n", function ? function : "", platform::core::ToUtf8(text).c_str());
}

void ReportNotProvided(const char* caller, const char* call)
{
    std::fprintf(stderr, "[ERROR][%s]%s not provided\n", caller, call);
}
