// Per-thread last error.
#pragma once

#include <windef.h>

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
