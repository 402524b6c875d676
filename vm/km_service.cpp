/*
 * Implements the service calls that feed the VM with key, pointer, GUI, display, visibility and
 * signal events, next to small wrappers for memory and VM control. A post builds a record of
 * 32-bit words that starts with the event kind and hands it to a queue; while a system dialog is
 * shown, keys, pointers and GUI events go to the dialog's queues instead of the UI's. Repaint
 * events share a merge queue, where a new event that finds no room is folded into the pending one
 * and the response handlers are called for what was folded. Key posts and the key fence share
 * lists of held keys under the porting lock.
 */
#include "km_service.h"

#include "mx_app_lifecycle.h"
#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_memory.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

enum : int32_t {
    kKeyEvent = KM_EVENT_KEY,
    kPointerEvent = KM_EVENT_POINTER,
    kGuiEvent = 2,
    kMidpEvent = 3,
    kSignal4Event = 4,
    kSignal5Event = 5,
    kDisplayEvent = 6,
    kShownEvent = 7,
    kHiddenEvent = 8,
};

// Host event of an acknowledged display-size change.
constexpr int kDisplaySizeChangeAcknowledged = 51;

constexpr int kGuiWords = 10;
constexpr int kResponseWords = 7;

}  // namespace

// Reset with the data sections before every run.
struct kmServiceState {
    // A flag, not a counter: one KmEndSystemDialog sends input back to the UI queues however many
    // begins came before.
    volatile int32_t systemDialog;
    // Set from the report of a new size until Java acknowledges it; meanwhile another report is
    // refused with -3.
    volatile int32_t displayChangePending;
};
MX_VMBSS(kmServiceState, g_kmService);

// The keys held down (pressed, not yet released) as the posts show them, and
// those that were held when the key input was last fenced. Used under the
// porting lock: keys are posted on the window thread, the fence is set on
// the VM execution thread.
enum : int32_t { KM_HELD_KEYS = 16 };
struct kmKeyState {
    // The order of entries means nothing, since Forget moves the last one into the gap.
    int32_t held[KM_HELD_KEYS];
    int32_t heldCount;
    // Keys whose press predates the last fence. Their repeated and typed events are dropped until
    // the key is released or pressed anew.
    int32_t fenced[KM_HELD_KEYS];
    int32_t fencedCount;
};
MX_VMBSS(kmKeyState, g_kmKeys);

namespace {

// Registered by the toolkit once per process; slot i holds id i + 1.
std::atomic<KmGuiResponseHandler> g_responseHandlers[KM_GUI_RESPONSE_HANDLERS];

// Queue ids start at 1, so 0 or less means there is no queue and the event counts as refused.
int Post(const int32_t* words, int count, int queueId)
{
    return queueId > 0 ? mxEvent_postUnlessSuspended(words, count, queueId) : 0;
}

// For visibility and merged GUI events, which are to be queued even while the VM is suspended.
int PostPlain(const int32_t* words, int count, int queueId)
{
    return queueId > 0 ? mxEvent_post(words, count, queueId) : 0;
}

// The first pending event of the queue (count 0 when none or no queue).
void Peek(int queueId, int32_t* buffer, int* count)
{
    *count = 0;
    if (queueId > 0)
        mxEvent_peek(queueId, buffer, count);
}

bool DialogShown()
{
    return g_kmService.systemDialog != 0;
}

// The response record of a GUI event record.
void ResponseOf(const int32_t* event, int32_t* record)
{
    // The event's words are kind, component handle, peer, event id, p1 to p4, event type and
    // handler id. The response takes type, handle, event id and p1 to p4; peer and handler id are
    // left out.
    record[0] = event[8];
    record[1] = event[1];
    record[2] = event[3];
    for (int i = 0; i < 4; ++i)
        record[3 + i] = event[4 + i];
}

}  // namespace

void* KmMemAllocPointer(int size)
{
    if (size < 1) {
        mxTrace_warn("Warning: KmMemAllocPointer(%d) is illegal.\n", size);
        return nullptr;
    }
    return mxMemory_allocPointer(size);
}

void KmMemFreePointer(void* pointer)
{
    if (!pointer)
        return;
    if (mxMemory_freePointer(pointer) != 0)
        mxTrace_warn("Warning: KmMemFreePointer(%08x) is illegal.\n",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
}

int KmVmDestroyMIDP(int vmId)
{
    return mxVmDestroyMIDP(vmId);
}

int KmVmPauseMIDP(int vmId)
{
    return mxVmPauseMIDP(vmId);
}

int KmVmResumeMIDP(int vmId)
{
    return mxVmResumeMIDP(vmId);
}

int KmVmTerminate(int vmId)
{
    return mxVmTerminate(vmId);
}

void KmAbortOnPlatformError(int error)
{
    mxVm_abortOnPlatformError(error);
}

int KmMoltraInitialize()
{
    mxTrace_info("=== service API trace: KmMoltraInitialize()\n");
    return mxSection_reinitializeAll();
}

int KmRegisterKeyTable(const mxKeyEntry* table, const mxKeyTableExt* extension)
{
    // Either table may be absent, but not both.
    if (!table && !extension)
        return 0;
    return mxKeyTable_register(table, extension) == 1 ? 1 : 0;
}

namespace {

enum : int32_t { kKeyPressed = 0, kKeyReleased = 1, kKeyRepeated = 2, kKeyTyped = 3 };

bool Holds(const int32_t* keys, int32_t count, int32_t keyId)
{
    for (int32_t i = 0; i < count; ++i)
        if (keys[i] == keyId)
            return true;
    return false;
}

void Forget(int32_t* keys, int32_t* count, int32_t keyId)
{
    for (int32_t i = 0; i < *count; ++i) {
        if (keys[i] == keyId) {
            // Filling the gap from the end keeps the list dense: {5, 7, 9} without 5 becomes {9,
            // 7}. A key is listed at most once, so the first match is enough.
            keys[i] = keys[--*count];
            return;
        }
    }
}

bool StaleKeyEvent(const int32_t* words, int count)
{
    // Releases stay queued, because a receiver that has already taken the press would otherwise
    // not learn that the key went up.
    return count >= 2 && words[0] == kKeyEvent && words[1] != kKeyReleased;
}

}  // namespace

int KmPostKeyEvent(int kind, int keyId, int character)
{
    // Without a running core nothing is queued and no key state is kept.
    if (kind < 0 || kind > 3 || !g_mxVm.coreRunning)
        return 0;
    // The lock spans the key lists and the post, so a fence cannot fall between them: an event is
    // either in the queue when the fence sweeps it or is judged against the new fenced list.
    ZvSystemLock();
    kmKeyState& keys = g_kmKeys;
    if (kind == kKeyPressed) {
        Forget(keys.fenced, &keys.fencedCount, keyId);
        // With 16 keys held, a further press is still posted but not remembered.
        if (!Holds(keys.held, keys.heldCount, keyId) && keys.heldCount < KM_HELD_KEYS)
            keys.held[keys.heldCount++] = keyId;
    } else if (kind == kKeyReleased) {
        Forget(keys.held, &keys.heldCount, keyId);
        Forget(keys.fenced, &keys.fencedCount, keyId);
    } else if (Holds(keys.fenced, keys.fencedCount, keyId)) {
        // The rest of a press made before the fence: taken, and dropped.
        ZvSystemUnlock();
        return 1;
    }
    const int32_t event[4] = {kKeyEvent, kind, keyId, character};
    int queue = DialogShown() ? mxDialogEvent_queues()->key : mxUiEvent_queues()->key;
    const int posted = Post(event, 4, queue);
    ZvSystemUnlock();
    return posted;
}

// With key 5 held at the fence, its queued press and repeats are removed, later repeats are
// swallowed by KmPostKeyEvent, its release still goes through, and the next press counts as new.
void KmFenceKeyInput()
{
    if (!g_mxVm.coreRunning)
        return;
    ZvSystemLock();
    // Both queues are swept, since a dialog may have opened or closed between the posts.
    for (int queue : {mxUiEvent_queues()->key, mxDialogEvent_queues()->key}) {
        if (queue > 0)
            mxEvent_removeEvents(queue, StaleKeyEvent);
    }
    kmKeyState& keys = g_kmKeys;
    std::memcpy(keys.fenced, keys.held, sizeof keys.fenced);
    keys.fencedCount = keys.heldCount;
    ZvSystemUnlock();
}

int KmPostPointerEvent(int kind, int extra, int x, int y)
{
    if (kind < 0 || kind > 3)
        return 0;
    const int32_t event[5] = {kPointerEvent, kind, extra, x, y};
    int queue = DialogShown() ? mxDialogEvent_queues()->pointer : mxUiEvent_queues()->pointer;
    return Post(event, 5, queue);
}

// Returns 0 when queued, -1 for an empty size, -2 when the event could not be queued and -3 while
// an earlier change is unacknowledged.
int KmNotifyDisplaySizeChanged(int width, int height)
{
    if (width < 1 || height < 1)
        return -1;
    if (g_kmService.displayChangePending)
        return -3;
    // Set before the event is posted. An acknowledgement can arrive as soon as the event is
    // queued, and a flag set after it would stay set.
    g_kmService.displayChangePending = 1;
    mxVmEvent_notify(mxVm_getVmId(), ZV_VMEVENT_DISPLAYSIZECHANGED, 0);
    if (!KmPostDisplaySizeEvent(width, height)) {
        // No acknowledgement can come for an event that never got queued;
        // a flag left set would refuse every later change.
        g_kmService.displayChangePending = 0;
        mxTrace_error("ERROR: display size event %dx%d could not be queued.\n", width, height);
        return -2;
    }
    return 0;
}

int KmPostDisplaySizeEvent(int width, int height)
{
    // A size not yet read is out of date once a newer one arrives, so it is discarded first.
    int queue = mxUiEvent_queues()->display;
    if (queue > 0)
        mxEvent_clearQueue(queue);
    const int32_t event[3] = {kDisplayEvent, width, height};
    return Post(event, 3, queue);
}

int KmPostMidpEvent(int type, int p1, int p2, int p3, int p4)
{
    const int32_t event[6] = {kMidpEvent, type, p1, p2, p3, p4};
    return Post(event, 6, mxUiEvent_queues()->midp);
}

int KmPostSignalEvent4()
{
    const int32_t event[1] = {kSignal4Event};
    return Post(event, 1, mxUiEvent_queues()->signal4);
}

void KmClearSignalEvent4()
{
    int queue = mxUiEvent_queues()->signal4;
    if (queue > 0)
        mxEvent_clearQueue(queue);
}

int KmPostSignalEvent5()
{
    const int32_t event[1] = {kSignal5Event};
    return Post(event, 1, mxUiEvent_queues()->signal5);
}

int KmPostVisibilityEvent(int shown)
{
    const int32_t event[1] = {shown ? kShownEvent : kHiddenEvent};
    int queue = mxUiEvent_queues()->showNotify;
    int32_t pending[MX_EVENT_MAX_WORDS];
    int count = 0;
    Peek(queue, pending, &count);
    if (count > 1)
        return 0;
    if (count == 0)
        return PostPlain(event, 1, queue);
    // A successful post next to a different first event leaves both to be read in order: hidden
    // pending, shown added. If the first event is the same, or there was no room, the queue is
    // emptied and only the newest state posted; shown, hidden and another shown collapse into one
    // shown.
    int posted = PostPlain(event, 1, queue);
    if (posted && pending[0] != event[0])
        return 1;
    mxEvent_clearQueue(queue);
    return PostPlain(event, 1, queue);
}

int32_t KmRegisterGuiResponseHandler(KmGuiResponseHandler handler)
{
    if (!handler)
        return 0;
    for (int i = 0; i < KM_GUI_RESPONSE_HANDLERS; ++i) {
        KmGuiResponseHandler expected = nullptr;
        // Claims an empty slot atomically or finds the handler already there, so registering the
        // same handler twice gives the same id.
        if (g_responseHandlers[i].compare_exchange_strong(expected, handler) || expected == handler)
            return i + 1;
    }
    mxTrace_error("ERROR: GUI response handler table is full.\n");
    return 0;
}

int KmInvokeGuiResponseHandler(int32_t handlerId, const int32_t* record)
{
    // No handler was asked for, so there is nobody to tell and the call succeeds.
    if (handlerId == KM_GUI_RESPONSE_NONE)
        return 1;
    KmGuiResponseHandler handler = nullptr;
    if (handlerId > 0 && handlerId <= KM_GUI_RESPONSE_HANDLERS)
        handler = g_responseHandlers[handlerId - 1].load();
    if (!handler || !record) {
        mxTrace_error("ERROR: no GUI response handler %d.\n", static_cast<int>(handlerId));
        return 0;
    }
    handler(record);
    return 1;
}

int KmPostGuiEvent(int32_t componentHandle, int32_t componentPeer, int32_t eventId, int32_t p1, int32_t p2,
                   int32_t p3, int32_t p4, int32_t eventType, int32_t responseHandlerId)
{
    // Word positions matter: ResponseOf and the merging below read the handle at 1 and the handler
    // id at 9.
    const int32_t event[kGuiWords] = {kGuiEvent, componentHandle, componentPeer,    eventId, p1, p2, p3,
                                      p4,        eventType,       responseHandlerId};
    bool dialog = DialogShown();
    // Events other than component and refresh are not merged; they need room in the gui queue and
    // are refused while the VM is suspended.
    if (eventId != KM_GUI_EVENT_COMPONENT && eventId != KM_GUI_EVENT_REFRESH)
        return Post(event, kGuiWords, dialog ? mxDialogEvent_queues()->gui : mxUiEvent_queues()->gui);

    int merge = dialog ? mxDialogEvent_queues()->guiMerge : mxUiEvent_queues()->guiMerge;
    if (PostPlain(event, kGuiWords, merge))
        return 1;
    int32_t pending[MX_EVENT_MAX_WORDS];
    int count = 0;
    Peek(merge, pending, &count);
    // No pending GUI record to merge with, so the event is refused and no handler is called.
    if (count != kGuiWords)
        return 0;

    int32_t own[kResponseWords];
    ResponseOf(event, own);
    // The pending event's handler hears its own component with the new
    // event's fields: its event is being replaced by that one.
    int32_t replaced[kResponseWords];
    ResponseOf(event, replaced);
    replaced[1] = pending[1];

    // A refresh covers whatever was pending, so it takes that event's place once the pending
    // handler has been answered.
    if (eventId == KM_GUI_EVENT_REFRESH) {
        KmInvokeGuiResponseHandler(pending[9], replaced);
        mxEvent_clearQueue(merge);
        return PostPlain(event, kGuiWords, merge);
    }
    // The pending event already covers this component. It stays queued, and the new event's
    // handler is answered at once.
    if (componentHandle == pending[1]) {
        KmInvokeGuiResponseHandler(responseHandlerId, own);
        return 1;
    }
    // Two different components, say 12 pending and 15 new: both handlers are answered and one
    // refresh replaces both events. That refresh re-enters KmPostGuiEvent, but its branch above
    // ends in a plain post, so the recursion stops there.
    KmInvokeGuiResponseHandler(pending[9], replaced);
    KmInvokeGuiResponseHandler(responseHandlerId, own);
    mxEvent_clearQueue(merge);
    return KmPostGuiRefreshEvent();
}

int KmPostGuiRefreshEvent()
{
    return KmPostGuiEvent(-1, 0, KM_GUI_EVENT_REFRESH, 0, 0, 0, 0, 0, KM_GUI_RESPONSE_NONE);
}

void KmBeginSystemDialog()
{
    g_kmService.systemDialog = 1;
}

void KmEndSystemDialog()
{
    g_kmService.systemDialog = 0;
}

void Displayable_ackDisplaySizeChange()
{
    // The host is told first, so a new size reported during this call is still refused with -3.
    mxVmEvent_notify(mxVm_getVmId(), kDisplaySizeChangeAcknowledged, 0);
    g_kmService.displayChangePending = 0;
}

int Displayable_isDisplaySizeChangePending()
{
    return g_kmService.displayChangePending;
}
