// Kernel functions of Windows CE outside the desktop headers' set.
#pragma once

#include <windef.h>

// Makes code written into [lpBaseAddress, +dwSize) executable as written.
// The processor keeps its caches coherent here, so this only checks the
// process handle: TRUE for a process handle, FALSE with ERROR_INVALID_HANDLE
// for a null handle.
BOOL WINAPI FlushInstructionCache(HANDLE hProcess, LPCVOID lpBaseAddress, SIZE_T dwSize);
