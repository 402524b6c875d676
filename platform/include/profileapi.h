// High-resolution counter: microseconds on the device clock (it follows the
// virtual clock in tests).
#pragma once

#include <windef.h>

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
