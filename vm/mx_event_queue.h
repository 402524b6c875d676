// The VM's native event queues. Producers on any thread post events (runs of
// 32-bit words) into rings; Java event threads take them on the VM execution
// thread. In a normal queue each event is a header word {bits 0-7 length,
// bits 16-31 group stamp} and its words; a fixed-size queue holds events of
// exactly its maximum size without a header. Queues in a group are read
// oldest first by stamp; groups are read in ascending priority value. A wait
// id names either one queue (event thread) or a set of groups (combined
// event thread). Every operation on shared state runs under the porting
// layer's system lock.
#pragma once

#include <cstdint>
#include <windef.h>

struct mxEventGroup;

struct mxEventQueue {
    int32_t id;  // -1 until registered
    int32_t* ring;
    int32_t writePos;
    int32_t readPos;
    int32_t capacity;  // words
    int32_t used;      // words
    int32_t* scratch;  // receives the event handed to a reader
    int32_t maxEvent;  // words, at most 255
    int32_t waitId;    // -1 until an event thread is registered
    mxEventGroup* group;
    int32_t fixedSize;
    int32_t eventCount;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxEventQueue) == 48);

struct mxEventGroup {
    int32_t priority;  // smaller is served first
    mxEventQueue** queues;
    int32_t count;
    int32_t sequence;  // next stamp
    int32_t waitId;    // -1 until registered
};
DEVICE_LAYOUT_ASSERT(sizeof(mxEventGroup) == 20);

enum : int32_t {
    MX_EVENT_KIND_THREAD = 0x100,
    MX_EVENT_KIND_COMBINED = 0x200,
    MX_EVENT_CLASS_1 = 0x10000,  // process events, native-thread joiner
    MX_EVENT_CLASS_2 = 0x20000,  // every other wait
    MX_EVENT_CLASS_3 = 0x40000,
    MX_EVENT_MAX_WORDS = 255,
};

// Sets up the registry and the wait tables for a run; fatal when memory is
// short.
void mxEvent_initialize();
// Ends the run's event system: from now on every post is refused without
// touching a queue. At the run's end, once no thread of the porting layer
// reports into it any more.
void mxEvent_finalize();

// Creation and registration; exhaustion is fatal to the VM.
mxEventQueue* mxEvent_createQueue(int capacity, int maxEvent, int fixedSize);
mxEventGroup* mxEvent_createGroup(mxEventQueue** queues, int count, int priority);
int mxEvent_registerQueue(mxEventQueue* queue);
int mxEvent_registerThread(mxEventQueue* queue, int waitClass);
int mxEvent_registerCombinedThread(mxEventGroup** groups, int count, int waitClass);

// 1 when queued, 0 when not (no VM core or no event system, bad id or
// arguments, queue full).
int mxEvent_post(const int32_t* words, int count, int queueId);
// As mxEvent_post, but refused while the VM is being suspended.
int mxEvent_postUnlessSuspended(const int32_t* words, int count, int queueId);
// The next event for the wait id in the queue's scratch buffer (valid until
// the next take from that queue), or null with *count 0.
int32_t* mxEvent_take(int waitId, int* count);
// Copies the first event of the queue without taking it (count 0 when none).
void mxEvent_peek(int queueId, int32_t* buffer, int* count);
// 1 after emptying the queue, 0 for an unknown id.
int mxEvent_clearQueue(int queueId);
// Removes the queue's events for which drop(words, count) is true and keeps
// the others in their order; the number removed (0 for an unknown id, or
// while no VM core runs).
int mxEvent_removeEvents(int queueId, bool (*drop)(const int32_t* words, int count));
// Whether an event waits for the wait id (0: for any registered wait).
int mxEvent_hasEvents(int waitId);

// The queue registered under id, or null. VM execution thread (its memory
// is the run's).
mxEventQueue* mxEvent_queueOf(int queueId);
// 1 when the queue has no room for an event of count words; 0 otherwise, for
// an unknown id and once the event system has ended. Any thread.
int mxEvent_isFull(int queueId, int count);
// Events queued in all queues together.
int mxEvent_pendingCount();
