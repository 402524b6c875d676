// Kernel functions of Windows CE outside the desktop headers' set.
#pragma once

#include <windef.h>

// Makes code written into [lpBaseAddress, +dwSize) executable as written.
// The processor keeps its caches coherent here, so this only checks the
// process handle: TRUE for a process handle, FALSE with ERROR_INVALID_HANDLE
// for a null handle.
BOOL WINAPI FlushInstructionCache(HANDLE hProcess, LPCVOID lpBaseAddress, SIZE_T dwSize);

// Trust levels the device gives a module.
#define OEM_CERTIFY_FALSE 0
#define OEM_CERTIFY_RUN 1
#define OEM_CERTIFY_TRUST 2

// The trust level of the calling program: OEM_CERTIFY_TRUST unless the
// device profile's caller.trust lowers it (0 or 1; any other value is full
// trust). The profile is read at every call.
DWORD WINAPI CeGetCallerTrust(void);
