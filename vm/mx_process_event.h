// Life-cycle requests to the Java runtime (pause, resume, destroy, system
// events) travel through the process event queue as fixed two-word events
// {code, parameter}. Requests made before the Java side created that queue,
// or refused by it, wait in a small backlog and are posted again when the
// queue is created.
#pragma once

#include <cstdint>

enum : int32_t {
    MX_PROCESS_EVENT_PAUSE = 11,
    MX_PROCESS_EVENT_RESUME = 12,
    MX_PROCESS_EVENT_DESTROY = 13,
    MX_PROCESS_EVENT_SYSTEM = 100,
    MX_PROCESS_EVENT_BACKLOG = 5,
};

// Each returns 1 when the event went into the queue, 0 when it went into the
// backlog or was dropped (backlog full).
int mxProcessEvent_postPause(int32_t parameter);  // refused while suspending
int mxProcessEvent_postResume(int32_t parameter);
int mxProcessEvent_postDestroy(int32_t parameter);
int mxProcessEvent_postSystem(int32_t subCode);

// The queue id of the process event queue, kept by the native that creates
// it (0: no queue yet).
void mxProcessEvent_setQueueId(int queueId);
int mxProcessEvent_queueId();
// Posts the backlog again, in order (run right after the queue exists).
void mxK6Event_processEvent_resendPendingEvent();
int mxK6Event_hasPendingEvents();
// Empties the backlog and forgets the queue (at each VM start).
void mxProcessEvent_reset();

// The messaging queue: registered by the messaging event thread's native.
int mxWmaEvent_registerQueue(struct mxEventQueue* queue);
int mxWmaEvent_post(const int32_t* words, int count);
