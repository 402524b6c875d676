/*
 * Formats a message on the stack, then prints it to stderr.
 */
#include "zv_trace.h"

#include <cstdarg>
#include <cstdio>

void ZvTraceError(const char* function, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Cuts longer text to 255 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "[ERROR] %s: %s\n", function, text);
}
