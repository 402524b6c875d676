// Error lines of the porting layer: "[ERROR] <function>: <text>" on the
// diagnostic stream.
#pragma once

void ZvTraceError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
