/*
 * Creates the event queues for connection results and posts to them. Five queues, one for each
 * connection kind, form a group served by one combined thread; UDP queries have a queue and thread
 * of their own, created separately. Posts look up the registered id in g_mxConnQueues and are
 * refused with 0 while it is still -1, so creation has to come first. One HTTP result travels
 * outside the queues, in a slot of two atomically accessed words.
 */
#include "mx_conn_event.h"

#include "connection_list.h"
#include "mx_event_queue.h"
#include "mx_native_memory.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_vm_start.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

namespace {

struct ConnQueueIds {
    int32_t http;
    int32_t socket;
    int32_t serverSocket;
    int32_t udp;
    int32_t secureSocket;
    int32_t udpQuery;
};

struct TckHttpSlot {
    int32_t event;
    int32_t value;
};

constexpr char kQueueMessage[] = "Could not create connection event queue.";

}  // namespace

// Before the queues exist every id is -1.
MX_VMDATA(ConnQueueIds, g_mxConnQueues) = {-1, -1, -1, -1, -1, -1};
// An event of -1 means that no result is waiting; value has meaning only while event is something
// else.
MX_VMDATA(TckHttpSlot, g_mxTckHttpSlot) = {-1, 0};

namespace {

// Null for an unknown kind. The UDP query queue has no kind and so cannot be reached from here.
int32_t* QueueIdOf(int kind)
{
    switch (kind) {
    case MX_CONN_KIND_SOCKET: return &g_mxConnQueues.socket;
    case MX_CONN_KIND_SERVER_SOCKET: return &g_mxConnQueues.serverSocket;
    case MX_CONN_KIND_SECURE_SOCKET: return &g_mxConnQueues.secureSocket;
    case MX_CONN_KIND_UDP: return &g_mxConnQueues.udp;
    case MX_CONN_KIND_HTTP: return &g_mxConnQueues.http;
    default: return nullptr;
    }
}

// A refused post on a registered queue: say when the queue was full, so the
// lost result shows in the log and not only in the notifier's return value.
// Runs on the reporting thread, which may come after the run's end: the
// queue is looked at only under the event system's lock.
void TraceRefusal(int queueId, int count, const char* what)
{
    // A refusal for any other reason is not traced here; the caller sees it as the 0 it gets back.
    if (mxEvent_isFull(queueId, count))
        mxTrace_error("----- %s: queue is full, event refused.\n", what);
}

void NativeInitEventQueue()
{
    vmkitReturnInt(mxConnEvent_createQueues());
}

}  // namespace

int mxConnEvent_createQueues()
{
    // Capacities are in words. Reckoned as in mxConnEvent_createUdpQueryQueue, an event takes its
    // own words plus one, so 45 holds nine HTTP events of four words and 20 gives each socket room
    // for four. The socket and datagram queues grow with the configured maximum of connections.
    struct Spec {
        int32_t capacity;
        int32_t maxEvent;
        int32_t* id;
    } specs[] = {
        {45, 4, &g_mxConnQueues.http},
        {20 * Connection_getMaxSockets(), 4, &g_mxConnQueues.socket},
        {12 * Connection_getMaxServerSockets(), 5, &g_mxConnQueues.serverSocket},
        {35 * Connection_getMaxDatagrams(), 6, &g_mxConnQueues.udp},
        {20 * Connection_getMaxSecureSockets(), 4, &g_mxConnQueues.secureSocket},
    };
    constexpr int kCount = static_cast<int>(sizeof specs / sizeof specs[0]);
    auto** queues = static_cast<mxEventQueue**>(
        mxMemory_allocPointer(kCount * static_cast<int>(sizeof(mxEventQueue*))));
    auto** groups = static_cast<mxEventGroup**>(mxMemory_allocPointer(static_cast<int>(sizeof(mxEventGroup*))));
    if (!queues || !groups)
        mxVm_fatal(kQueueMessage);
    for (int i = 0; i < kCount; ++i)
        queues[i] = mxEvent_createQueue(specs[i].capacity, specs[i].maxEvent, 0);
    groups[0] = mxEvent_createGroup(queues, kCount, 0);
    // The ids are stored only after the queues are grouped; until then a first run's posts find -1
    // and are refused.
    for (int i = 0; i < kCount; ++i)
        *specs[i].id = mxEvent_registerQueue(queues[i]);
    return mxEvent_registerCombinedThread(groups, 1, MX_EVENT_CLASS_2);
}

int mxConnEvent_getHttpKind()
{
    return MX_CONN_KIND_HTTP;
}

int mxConnEvent_queueId(int kind)
{
    if (kind == 0)
        return -1;
    const int32_t* id = QueueIdOf(kind);
    return id ? *id : -1;
}

// Builds the event as kind, handle, then the parameters, and returns the result of mxEvent_post, 0
// when refused. The kind leads because the five queues share one thread.
int mxConnEvent_post(int kind, int32_t handle, const int32_t* parameters, int parameterCount)
{
    const int32_t* id = QueueIdOf(kind);
    if (!id) {
        mxTrace_error("----- connection event: unkown queue.\n");
        mxTrace_error("----- connection event: no init queue.\n");
        return 0;
    }
    if (*id < 0) {
        mxTrace_error("----- connection event: no init queue.\n");
        return 0;
    }
    // The largest connection event is six words.
    int32_t words[8];
    // Must precede the copy: words has room for the two leading words and six parameters. Null
    // parameters are accepted only with a count of 0.
    if (parameterCount < 0 || parameterCount > 6 || (parameterCount > 0 && !parameters)) {
        mxTrace_error("----- connection event: bad parameter count %d.\n", parameterCount);
        return 0;
    }
    words[0] = kind;
    words[1] = handle;
    for (int i = 0; i < parameterCount; ++i)
        words[2 + i] = parameters[i];
    int result = mxEvent_post(words, parameterCount + 2, *id);
    if (!result)
        TraceRefusal(*id, parameterCount + 2, "connection event");
    return result;
}

int mxConnEvent_postSecureSocket(int32_t handle, int32_t event, int32_t parameter)
{
    const int32_t parameters[] = {event, parameter};
    return mxConnEvent_post(MX_CONN_KIND_SECURE_SOCKET, handle, parameters, 2);
}

// Makes room for count events of size words each, with one extra word per event: 10 events of 4
// words need 50.
int mxConnEvent_createUdpQueryQueue(int count, int size)
{
    // The division keeps count * (size + 1) within a 32-bit int. It comes last, after size is
    // known to be positive and limited.
    if (count < 1 || size < 1 || size > MX_EVENT_MAX_WORDS || count > 0x7FFFFFFF / (size + 1))
        mxVm_fatal("Could not create UDP query event queue.");
    mxEventQueue* queue = mxEvent_createQueue(count * (size + 1), size, 0);
    g_mxConnQueues.udpQuery = mxEvent_registerQueue(queue);
    return mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
}

// The words go out exactly as given, with no kind or handle put in front, unlike mxConnEvent_post.
int mxConnEvent_postUdpQuery(const int32_t* words, int count)
{
    if (g_mxConnQueues.udpQuery < 0) {
        mxTrace_error("UDP query event queue is not initialized.\n");
        return 0;
    }
    int result = mxEvent_post(words, count, g_mxConnQueues.udpQuery);
    if (!result)
        TraceRefusal(g_mxConnQueues.udpQuery, count, "UDP query event");
    return result;
}

void mxConnEvent_setTckHttpResult(int32_t event, int32_t value)
{
    // The value is written first and the event released after it, so a reader that sees the new
    // event also sees its value. Swapping the two stores could pair a new event with an old value.
    __atomic_store_n(&g_mxTckHttpSlot.value, value, __ATOMIC_RELAXED);
    __atomic_store_n(&g_mxTckHttpSlot.event, event, __ATOMIC_RELEASE);
}

int32_t mxConnEvent_tckHttpEvent()
{
    return __atomic_load_n(&g_mxTckHttpSlot.event, __ATOMIC_ACQUIRE);
}

int32_t mxConnEvent_tckHttpValue()
{
    // Relaxed is enough provided mxConnEvent_tckHttpEvent was called first and returned the event;
    // its acquire load orders this read.
    return __atomic_load_n(&g_mxTckHttpSlot.value, __ATOMIC_RELAXED);
}

void mxConnEvent_clearTckHttpResult()
{
    // Only the event is reset; the old value stays until the next result overwrites it.
    __atomic_store_n(&g_mxTckHttpSlot.event, -1, __ATOMIC_RELEASE);
}

namespace {

const MxNativeEntry kNatives[] = {
    {"jp/co/ornix/cldc/micro/event/ConnectionEventThread", "initEventQueue", nullptr, NativeInitEventQueue},
};

}  // namespace

void mxConnEvent_registerNatives()
{
    mxNatives_register(kNatives);
}
