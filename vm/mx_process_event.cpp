/*
 * Posts life-cycle requests to the process event queue and keeps those that cannot be posted in a
 * small backlog. The four post functions go through PostOrBacklog, which tries the queue first.
 * The creator of the queue stores its id and then calls the resend function, which moves the
 * backlog over. The backlog is changed only under the system lock. The messaging queue shares the
 * state record for its id but has no backlog.
 */
#include "mx_process_event.h"

#include "mx_event_internal.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_system.h"

struct mxProcessEventState {
    int32_t queueId;
    int32_t backlog[MX_PROCESS_EVENT_BACKLOG][2];
    int32_t backlogCount;
    int32_t wmaQueueId;
};

MX_VMBSS(mxProcessEventState, g_mxProcessEvents);

namespace {

enum class Post { Plain, UnlessSuspended };

// The failure path shared by the posts and the resend.
void Backlog(int32_t code, int32_t parameter)
{
    // PostOrBacklog already holds this lock when it calls here, so the lock has to nest; the
    // resend calls without holding it.
    ZvSystemLock();
    if (g_mxProcessEvents.backlogCount < MX_PROCESS_EVENT_BACKLOG) {
        int32_t* entry = g_mxProcessEvents.backlog[g_mxProcessEvents.backlogCount++];
        entry[0] = code;
        entry[1] = parameter;
    } else {
        mxTrace_error("pendingEventQueue is full\n");
    }
    // The VM is woken even when the backlog was full and the entry was dropped.
    mxVm_wake();
    ZvSystemUnlock();
}

bool TryPost(int32_t code, int32_t parameter, Post kind)
{
    const int32_t words[2] = {code, parameter};
    int queueId = g_mxProcessEvents.queueId;
    // An id below 1 means no queue yet, and the caller then uses the backlog.
    if (queueId < 1)
        return false;
    return (kind == Post::UnlessSuspended ? mxEvent_postUnlessSuspended(words, 2, queueId)
                                          : mxEvent_post(words, 2, queueId)) != 0;
}

int PostOrBacklog(int32_t code, int32_t parameter, Post kind)
{
    // Queue or backlog is decided under the system lock: a post racing with
    // the queue's creation would otherwise reach the backlog after the
    // resend had emptied it, and stay there.
    ZvSystemLock();
    const bool posted = TryPost(code, parameter, kind);
    if (!posted)
        Backlog(code, parameter);
    ZvSystemUnlock();
    return posted ? 1 : 0;
}

}  // namespace

int mxProcessEvent_postPause(int32_t parameter)
{
    return PostOrBacklog(MX_PROCESS_EVENT_PAUSE, parameter, Post::UnlessSuspended);
}

int mxProcessEvent_postResume(int32_t parameter)
{
    return PostOrBacklog(MX_PROCESS_EVENT_RESUME, parameter, Post::Plain);
}

int mxProcessEvent_postDestroy(int32_t parameter)
{
    return PostOrBacklog(MX_PROCESS_EVENT_DESTROY, parameter, Post::Plain);
}

int mxProcessEvent_postSystem(int32_t subCode)
{
    return PostOrBacklog(MX_PROCESS_EVENT_SYSTEM, subCode, Post::Plain);
}

// Storing the id moves nothing by itself. Call the resend afterwards: before it, each entry would
// fail in TryPost and go back to the backlog.
void mxProcessEvent_setQueueId(int queueId)
{
    g_mxProcessEvents.queueId = queueId;
}

int mxProcessEvent_queueId()
{
    return g_mxProcessEvents.queueId;
}

void mxK6Event_processEvent_resendPendingEvent()
{
    // Entries that fail again go back through the failure path, so work on a
    // copy of the backlog as it was.
    int32_t entries[MX_PROCESS_EVENT_BACKLOG][2];
    ZvSystemLock();
    int count = g_mxProcessEvents.backlogCount;
    for (int i = 0; i < count; ++i) {
        entries[i][0] = g_mxProcessEvents.backlog[i][0];
        entries[i][1] = g_mxProcessEvents.backlog[i][1];
    }
    // Emptied before the posting so that failed entries have room to return. New requests may take
    // that room once the lock is released, and an entry that finds the backlog full is dropped.
    g_mxProcessEvents.backlogCount = 0;
    ZvSystemUnlock();
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        // Plain for a pause too: one kept because of suspension is now posted without that test.
        if (!TryPost(entries[i][0], entries[i][1], Post::Plain)) {
            Backlog(entries[i][0], entries[i][1]);
            failed = true;
        }
    }
    if (failed)
        mxTrace_error("mxK6Event_processEvent_resendPendingEvent is failed.\n");
}

int mxK6Event_hasPendingEvents()
{
    return g_mxProcessEvents.backlogCount > 0 ? 1 : 0;
}

bool mxProcessEvent_hasBacklog()
{
    return g_mxProcessEvents.backlogCount > 0;
}

void mxProcessEvent_reset()
{
    ZvSystemLock();
    g_mxProcessEvents.backlogCount = 0;
    g_mxProcessEvents.queueId = 0;
    ZvSystemUnlock();
}

int mxWmaEvent_registerQueue(mxEventQueue* queue)
{
    g_mxProcessEvents.wmaQueueId = mxEvent_registerQueue(queue);
    return g_mxProcessEvents.wmaQueueId;
}

// A refused event is not kept here; the result goes straight back to the caller.
int mxWmaEvent_post(const int32_t* words, int count)
{
    return mxEvent_postUnlessSuspended(words, count, g_mxProcessEvents.wmaQueueId);
}
