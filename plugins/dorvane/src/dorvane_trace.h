// The filter's trace lines go to the debugger output of the process that
// loaded it (the browser keeps no trace file of its plug-ins).
#pragma once

#include <windef.h>

void DorvaneTrace(const WCHAR* format, ...);
