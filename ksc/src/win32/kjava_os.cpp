/*
 * Forwards each call to one Windows or C runtime function, fixing the options the VM threads rely
 * on.
 */
#include "kjava_os.h"

#include <cstdlib>

HANDLE kjava_createEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

int kjava_waitForObject(HANDLE handle, DWORD ms)
{
    switch (WaitForSingleObject(handle, ms)) {
    case WAIT_OBJECT_0: return 0;
    case WAIT_TIMEOUT: return 1;
    default: return -1;
    }
}

void kjava_eventSet(HANDLE event)
{
    SetEvent(event);
}

void kjava_eventReset(HANDLE event)
{
    ResetEvent(event);
}

void* kjava_malloc(size_t size)
{
    return std::malloc(size);
}

// Only for memory from kjava_malloc; mailbox messages come from the process heap and need
// kjava_mbox_freeMessage.
void kjava_free(void* p)
{
    std::free(p);
}

HANDLE kjava_createMutex()
{
    return CreateMutexW(nullptr, FALSE, nullptr);
}

void kjava_closeHandle(HANDLE handle)
{
    CloseHandle(handle);
}

int kjava_lockMutex(HANDLE mutex)
{
    WaitForSingleObject(mutex, INFINITE);
    return 0;
}

int kjava_unlockMutex(HANDLE mutex)
{
    ReleaseMutex(mutex);
    return 0;
}

// Created suspended so that the priority is in place before the entry routine runs; nothing
// executes until kjava_resumeThread. The caller owns the returned handle, null on failure.
HANDLE kjava_createThread(LPTHREAD_START_ROUTINE entry, void* argument, int priority, DWORD stackSize)
{
    HANDLE thread = CreateThread(nullptr, stackSize, entry, argument, CREATE_SUSPENDED, nullptr);
    if (thread)
        SetThreadPriority(thread, priority);
    return thread;
}

void kjava_resumeThread(HANDLE thread)
{
    ResumeThread(thread);
}
