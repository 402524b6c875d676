// State shared by the event units (queues, waits, process events). Lives in
// the VM data sections.
#pragma once

#include "mx_event_queue.h"
#include "mx_event_wait.h"

struct mxEventThread {
    int32_t waitId;
    mxEventQueue* queue;
    int32_t waiting;
};

struct mxCombinedThread {
    int32_t waitId;
    mxEventGroup** groups;  // ascending priority
    int32_t count;
    int32_t waiting;
};

struct mxEventSystem {
    // Set once the run's event system is set up, cleared at the run's end
    // (under the system lock): a post that finds it clear touches nothing
    // else, since the queues lie in memory the run gives back.
    int32_t live;
    mxEventQueue** registry;
    int32_t registryCapacity;
    int32_t registryCount;  // id 0 is never given out
    mxEventThread** threads;
    int32_t threadCapacity;
    mxCombinedThread** combined;
    int32_t combinedCapacity;
    volatile int32_t pending;
    int32_t waiters;
    mxSystemEventHandler handlers[MX_SYSTEM_EVENT_HANDLERS];
    int32_t handlerUsed[MX_SYSTEM_EVENT_HANDLERS];
};

extern mxEventSystem g_mxEvents;

// Reentry data of a Java thread blocked in an event wait.
struct mxEventReentry {
    int32_t systemEventIndex;  // 0: the event system
    int32_t waitId;
    int32_t resumed;
};
static_assert(sizeof(mxEventReentry) == 12);

// Helpers that expect the caller to hold the system lock.
bool mxEvent_hasEventsLocked(int waitId);
mxEventThread* mxEvent_threadOf(int waitId);
mxCombinedThread* mxEvent_combinedOf(int waitId);
// Whether the process-event backlog holds entries.
bool mxProcessEvent_hasBacklog();
