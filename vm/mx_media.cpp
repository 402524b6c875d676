/*
 * Connects media types, live players and the media event queue with the life of the VM.
 * Initialisation collects the type handlers and registers VM callbacks; from then on, suspending,
 * resuming or stopping the VM walks the player list and calls the matching function of each
 * player's handler. Players' threads report through KmMediaEventPost, which needs the queue that
 * KmMediaCreateEventQueue publishes. The shared state is one zero-initialised record.
 */
#include "mx_media.h"

#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_native_memory.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_media.h"

// Zero is the meaningful start value of each field: no handlers, no players, not suspended, and
// queue id 0 for "no queue yet".
struct KmMediaState {
    int32_t initialised;
    int32_t callbacksRegistered;
    const ZvMediaController** handlers;
    int32_t handlerCount;
    KmMediaPlayer* players;
    int32_t suspended;
    // Read by the players' threads.
    volatile int32_t eventQueueId;
};

MX_VMBSS(KmMediaState, g_kmMedia);

namespace {

constexpr mxVmCallbackTable kMediaCallbacks = {nullptr, KmMediaOnVmSuspended, KmMediaOnVmResumed,
                                               KmMediaOnVmStopped};

// Registers once and remembers success only, so a failed attempt is repeated by the next
// KmMediaInitialize or KmMediaTonePlayNote.
int RegisterCallbacks()
{
    if (g_kmMedia.callbacksRegistered)
        return 0;
    if (!mxVmCallback_registerFunction(&kMediaCallbacks)) {
        mxTrace_error("KmMedia: VM callback table cannot be registered.\n");
        return -1;
    }
    g_kmMedia.callbacksRegistered = 1;
    return 0;
}

// On an empty type list, a refused count or lack of memory the handler count stays 0, so the
// lookups find nothing and never read the null array.
void BuildHandlerTable()
{
    int32_t count = 0;
    const uint32_t* types = ZvMediaTypeGetList(&count);
    if (!types || count < 1)
        return;
    if (count > 0x10000) {
        mxTrace_error("KmMediaInitialize: %d media types refused.\n", count);
        return;
    }
    auto* handlers = static_cast<const ZvMediaController**>(
        mxMemory_allocPointer(count * static_cast<int>(sizeof(ZvMediaController*))));
    if (!handlers) {
        mxTrace_error("KmMediaInitialize: no memory for the handler table.\n");
        return;
    }
    // The array is sized for the whole type list, but types without a handler leave no gaps: with
    // 5 types and 2 of them unhandled, kept ends at 3 and the last 2 elements stay unused.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (const ZvMediaController* handler = ZvMediaTypeGetController(types[i]))
            handlers[kept++] = handler;
    }
    g_kmMedia.handlers = handlers;
    g_kmMedia.handlerCount = kept;
}

void Unlink(KmMediaPlayer* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        g_kmMedia.players = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->previous = nullptr;
    node->next = nullptr;
}

// The node is unlinked before the player is destroyed, so a destroy that
// calls back into the registry finds it gone.
void CloseAndFree(KmMediaPlayer* node)
{
    Unlink(node);
    if (node->handler->destroy)
        node->handler->destroy(node->playerHandle);
    mxMemory_freePointer(node);
}

}  // namespace

int KmMediaInitialize()
{
    if (!g_kmMedia.initialised) {
        // Set before the table is built, so an unsuccessful build is not tried again in this run.
        g_kmMedia.initialised = 1;
        BuildHandlerTable();
    }
    return RegisterCallbacks();
}

const ZvMediaController* KmMediaGetHandler(uint32_t typeId)
{
    for (int32_t i = 0; i < g_kmMedia.handlerCount; ++i) {
        if (g_kmMedia.handlers[i]->typeId == typeId)
            return g_kmMedia.handlers[i];
    }
    return nullptr;
}

// Handlers are probed in table order, so the order decides when several would accept the same
// data. Handlers without a probe are passed over.
int32_t KmMediaDetectType(const uint8_t* data, int32_t length)
{
    for (int32_t i = 0; i < g_kmMedia.handlerCount; ++i) {
        const ZvMediaController* handler = g_kmMedia.handlers[i];
        if (handler->isData && handler->isData(data, length) == 1)
            return static_cast<int32_t>(handler->typeId);
    }
    return -1;
}

const ZvMediaController* const* KmMediaGetHandlers(int32_t* count)
{
    if (count)
        *count = g_kmMedia.handlerCount;
    return g_kmMedia.handlers;
}

// The new node goes in at the head. Neither the id nor the handle is checked for duplicates;
// removal takes the first node that matches both.
int KmMediaAddPlayer(int32_t playerId, int32_t playerHandle, const ZvMediaController* handler)
{
    if (!handler)
        return -1;
    auto* node = static_cast<KmMediaPlayer*>(mxMemory_allocPointerWithFallback(sizeof(KmMediaPlayer)));
    if (!node)
        return -1;
    node->previous = nullptr;
    node->next = g_kmMedia.players;
    node->playerId = playerId;
    node->playerHandle = playerHandle;
    node->handler = handler;
    if (g_kmMedia.players)
        g_kmMedia.players->previous = node;
    g_kmMedia.players = node;
    return 0;
}

int KmMediaRemovePlayer(int32_t playerId, int32_t playerHandle)
{
    for (KmMediaPlayer* node = g_kmMedia.players; node; node = node->next) {
        if (node->playerId == playerId && node->playerHandle == playerHandle) {
            // The node is freed here, so the loop must be left without reading node->next.
            CloseAndFree(node);
            return 0;
        }
    }
    return -1;
}

void KmMediaStopAllPlayers()
{
    ZvMediaToneStopAllNotes();
    // Starts again from the head each time instead of keeping a next pointer, which a destroy that
    // removes other players could leave dangling.
    while (g_kmMedia.players)
        CloseAndFree(g_kmMedia.players);
}

// Tones need no KmMediaInitialize beforehand, so the callbacks are secured here; they are what
// silences a note when the VM is suspended or stopped.
int KmMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume)
{
    if (RegisterCallbacks() != 0)
        return -1;
    return ZvMediaTonePlayNote(note, duration, volume);
}

int KmMediaCreateEventQueue(int32_t n)
{
    // Multiplied as unsigned so that a large n wraps instead of overflowing: 10 gives 60, while
    // 10923 gives 65538 and is cut to 2.
    const int capacity = static_cast<int>((static_cast<uint32_t>(n) * 6u) & 0xFFFFu);
    mxEventQueue* queue = mxEvent_createQueue(capacity, KM_MEDIA_EVENT_WORDS, 0);
    const int queueId = mxEvent_registerQueue(queue);
    const int waitId = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
    // Published last: a player thread that sees the id finds the queue
    // complete with its event thread.
    g_kmMedia.eventQueueId = queueId;
    return waitId;
}

// The event must hold KM_MEDIA_EVENT_WORDS words. An event that arrives before the queue exists is
// dropped and still answered with 0, so 0 does not prove delivery.
int KmMediaEventPost(const int32_t* event)
{
    if (!event)
        return -1;
    // Read once, so the test and the post use the same id even if another thread publishes it in
    // between.
    const int32_t queueId = g_kmMedia.eventQueueId;
    if (queueId == 0) {
        mxTrace_info("KmMediaEventPost: no media event queue yet, event %d dropped.\n", event[0]);
        return 0;
    }
    if (!mxEvent_post(event, KM_MEDIA_EVENT_WORDS, queueId)) {
        mxTrace_warn("KmMediaEventPost: media event queue refused event %d.\n", event[0]);
        return -1;
    }
    return 0;
}

int KmMediaRunDeferredCallback(int32_t /*selector*/)
{
    return 0;
}

// Tones are silenced on every call, but the flag keeps players from being suspended twice. It is
// set before the walk, and the handlers' suspend function is optional.
void KmMediaOnVmSuspended()
{
    ZvMediaToneStopAllNotes();
    if (g_kmMedia.suspended)
        return;
    g_kmMedia.suspended = 1;
    for (KmMediaPlayer* node = g_kmMedia.players; node; node = node->next) {
        if (node->handler->suspend)
            node->handler->suspend(node->playerHandle);
    }
}

// Does nothing without a preceding suspend, so handlers see the two calls in pairs.
void KmMediaOnVmResumed()
{
    if (!g_kmMedia.suspended)
        return;
    g_kmMedia.suspended = 0;
    for (KmMediaPlayer* node = g_kmMedia.players; node; node = node->next) {
        if (node->handler->resumeFromSuspend)
            node->handler->resumeFromSuspend(node->playerHandle);
    }
}

void KmMediaOnVmStopped()
{
    KmMediaStopAllPlayers();
}
