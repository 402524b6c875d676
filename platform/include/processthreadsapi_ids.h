// Ids of the calling thread and process (host thread and process ids).
#pragma once

#include <windef.h>

DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();

// Pseudo handles: the calling process and thread.
inline HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(-1);
}
inline HANDLE GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(-2);
}
