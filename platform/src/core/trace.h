// Platform diagnostics. Every Win32 function or option that the platform does
// not provide returns the API's own error and writes one line through
// TraceUnsupported, so a gap is never mistaken for success. The line has the
// shape of the system's ReportNotProvided (utils/not_provided.h), which the
// platform, lying below the system, cannot call:
// "[ERROR][moltra-platform]<call> not provided".
#pragma once

namespace platform::core {

void TraceUnsupported(const char* api, const char* detail = nullptr);

// One diagnostic line to standard error, printf-style (narrow, host format).
void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform::core
