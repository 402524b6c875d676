/*
 * Formats printf-style lines and passes the finished text to the kit's log printer. The four
 * printers share one macro body, which drops null formats and lines above the trace level before
 * Print does the formatting.
 */
#include "mx_trace.h"

#include <vmkit/vmkit.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Every line is printed in this system.
constexpr int kTraceLevel = 3;

int Print(const char* format, va_list args)
{
    char line[512];
    va_list copy;
    // The first pass consumes the copy, leaving args intact for the second pass that a long line
    // needs.
    va_copy(copy, args);
    int length = std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (length < 0)
        return -1;
    // 511 characters still fit beside the terminator; 512 or more are formatted again at full
    // length.
    if (static_cast<size_t>(length) < sizeof line)
        return vmkitLogPrintf("%s", line);
    std::string longLine(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(longLine.data(), longLine.size(), format, args);
    return vmkitLogPrintf("%s", longLine.c_str());
}

}  // namespace

int mxTrace_level()
{
    return kTraceLevel;
}

#define MX_TRACE_BODY(minimumLevel)              \
    if (!format || kTraceLevel < (minimumLevel)) \
        return -1;                               \
    va_list args;                                \
    va_start(args, format);                      \
    int written = Print(format, args);           \
    va_end(args);                                \
    return written;

int mxTrace_always(const char* format, ...)
{
    MX_TRACE_BODY(0)
}

int mxTrace_error(const char* format, ...)
{
    MX_TRACE_BODY(1)
}

int mxTrace_warn(const char* format, ...)
{
    MX_TRACE_BODY(2)
}

int mxTrace_info(const char* format, ...)
{
    MX_TRACE_BODY(3)
}
