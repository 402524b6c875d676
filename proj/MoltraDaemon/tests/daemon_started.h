// Whether a daemon of the current device has its server running: the named
// started event exists and is set.
#pragma once

#include "daemon_protocol.h"

#include <windows.h>

inline bool DaemonStarted()
{
    HANDLE started = OpenEventW(EVENT_ALL_ACCESS, FALSE, DaemonProtocol::kStartedEvent);
    if (!started)
        return false;
    bool set = WaitForSingleObject(started, 0) == WAIT_OBJECT_0;
    CloseHandle(started);
    return set;
}
