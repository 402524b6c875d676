// Trace printers of the wrapper. Lines go through the kit's log printer to
// the VM log; mxTrace_always prints at every level, the others only when the
// trace level reaches 1 (error), 2 (warn) or 3 (info). Each returns the number
// of characters written, or -1 when the line was suppressed or the format is
// null.
#pragma once

int mxTrace_always(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mxTrace_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mxTrace_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
int mxTrace_info(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The current trace level (3 in this system: every line is printed).
int mxTrace_level();
