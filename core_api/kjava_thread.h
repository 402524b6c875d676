// Thread creation of the porting layer, shared by the VM threads (ksc) and
// the Bluetooth worker and its job threads (zsc).
#pragma once

#include <windows.h>

// Creates the thread suspended with the given priority; the caller resumes it.
// Null when it cannot be created.
HANDLE kjava_createThread(LPTHREAD_START_ROUTINE entry, void* argument, int priority, DWORD stackSize);
void kjava_resumeThread(HANDLE thread);
