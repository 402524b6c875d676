// Platform diagnostics. Every Win32 function or option that the platform does
// not provide returns the API's own error and writes one line through
// TraceUnsupported, so a gap is never mistaken for success.
#pragma once

namespace platform::core {

void TraceUnsupported(const char* api, const char* detail = nullptr);

// One diagnostic line to standard error, printf-style (narrow, host format).
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::core
