#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform::core {

namespace {
std::mutex& TraceLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
}  // namespace

void TraceUnsupported(const char* api, const char* detail)
{
    std::lock_guard<std::mutex> guard(TraceLock());
    // The same shape as the system's own "not provided" line (the trace
    // log's error line with its caller), so one search finds every gap.
    if (detail)
        std::fprintf(stderr, "[ERROR][moltra-platform]%s not provided (%s)\n", api, detail);
    else
        std::fprintf(stderr, "[ERROR][moltra-platform]%s not provided\n", api);
}

void TraceLine(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(TraceLock());
    std::fputs("moltra-platform: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace platform::core
