// Thin operating-system wrappers used by the VM threads, the Bluetooth layer
// and the media players: each is the platform call of the same name.
#pragma once

#include "kjava_thread.h"

#include <windows.h>

#include <cstddef>

HANDLE kjava_createEvent();  // manual reset, not signalled, unnamed
// 0 signalled, 1 time-out, -1 any other outcome.
int kjava_waitForObject(HANDLE handle, DWORD ms);
void kjava_eventSet(HANDLE event);
void kjava_eventReset(HANDLE event);
void* kjava_malloc(size_t size);
void kjava_free(void* p);
HANDLE kjava_createMutex();  // unnamed, not owned
void kjava_closeHandle(HANDLE handle);
int kjava_lockMutex(HANDLE mutex);    // waits without limit; 0
int kjava_unlockMutex(HANDLE mutex);  // 0
