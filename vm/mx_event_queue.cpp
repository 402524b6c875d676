/*
 * Carries events from posting threads to waiting readers through ring buffers. A post finds its
 * queue by id in the registry, appends the words with a length and group stamp, and wakes the VM;
 * a take resolves a wait id to a queue, copies the oldest event into that queue's scratch buffer
 * and frees its room in the ring. The tables, the total of pending events and the live flag sit in
 * one shared structure, changed under the system lock once the run is set up. Initialization comes
 * first, then queues, then their groups, then the threads that wait on them.
 */
#include "mx_event_internal.h"

#include "mx_native_memory.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <cstring>

MX_VMBSS(mxEventSystem, g_mxEvents);

namespace {

constexpr int kInitialRegistry = 30;
constexpr int kInitialThreads = 20;
constexpr int kInitialCombined = 10;
constexpr uint32_t kStampLimit = 65535;

class SystemLock {
public:
    SystemLock() { ZvSystemLock(); }
    ~SystemLock() { ZvSystemUnlock(); }
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;
};

template <typename T>
T* AllocArray(int count)
{
    return static_cast<T*>(mxMemory_allocPointer(count * static_cast<int>(sizeof(T))));
}

// A pointer table of count positions; the run cannot go on without it.
template <typename T>
T** TableOrFatal(int count, const char* failure)
{
    T** table = AllocArray<T*>(count);
    if (!table)
        mxVm_fatal(failure);
    return table;
}

// Grows a pointer table by one position; false when memory is short.
template <typename T>
bool GrowByOne(T**& table, int32_t& capacity)
{
    // The old table stays in place until the copy is complete, so a failed allocation leaves both
    // the table and its capacity as they were.
    T** grown = AllocArray<T*>(capacity + 1);
    if (!grown)
        return false;
    if (table) {
        std::memcpy(grown, table, static_cast<size_t>(capacity) * sizeof(T*));
        mxMemory_freePointer(table);
    }
    table = grown;
    ++capacity;
    return true;
}

int WaitPosition(int waitId)
{
    return waitId & 0xFF;
}

int WaitKind(int waitId)
{
    return waitId & 0xFF00;
}

int NormalisedClass(int waitClass)
{
    // Other values, zero included, become class 2, so a wait id carries exactly one class bit.
    if (waitClass == MX_EVENT_CLASS_1 || waitClass == MX_EVENT_CLASS_3)
        return waitClass;
    return MX_EVENT_CLASS_2;
}

// Stamp of the queue's first event (0 in a fixed-size queue: no header).
uint16_t FirstStamp(const mxEventQueue* queue)
{
    if (queue->fixedSize)
        return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(queue->ring[queue->readPos]) >> 16);
}

int EventWords(const mxEventQueue* queue, int position)
{
    // The length has only the low byte of the header, which is why an event is limited to 255
    // words.
    return queue->fixedSize ? queue->maxEvent : (queue->ring[position] & 0xFF);
}

// Stamps only grow while a group has events, so the smallest first stamp is
// the oldest event; subtracting it from every stamp restarts the counter low.
void Renumber(mxEventGroup* group)
{
    // Example: two queues whose first stamps are 65530 and 65532, in a group whose next stamp is
    // 65535. The oldest is 65530, so the first stamps become 0 and 2 and the next stamp becomes 5;
    // the reading order between the queues is unchanged.
    bool any = false;
    uint16_t oldest = 0xFFFF;
    for (int q = 0; q < group->count; ++q) {
        const mxEventQueue* queue = group->queues[q];
        if (queue->eventCount > 0 && !queue->fixedSize) {
            uint16_t stamp = FirstStamp(queue);
            if (!any || stamp < oldest)
                oldest = stamp;
            any = true;
        }
    }
    if (!any) {
        // With no stamped event left there is no order to preserve, so counting can restart at
        // zero.
        group->sequence = 0;
        return;
    }
    for (int q = 0; q < group->count; ++q) {
        mxEventQueue* queue = group->queues[q];
        if (queue->fixedSize)
            continue;
        // Every queued event is visited, not just the first, because the later stamps are compared
        // once they reach the front. The walk steps from header to header by the stored length
        // plus one, wrapping at the ring's end.
        int position = queue->readPos;
        for (int e = 0; e < queue->eventCount; ++e) {
            uint32_t header = static_cast<uint32_t>(queue->ring[position]);
            uint32_t stamp = (header >> 16) - oldest;
            queue->ring[position] = static_cast<int32_t>((stamp << 16) | (header & 0xFFFF));
            position = (position + 1 + static_cast<int>(header & 0xFF)) % queue->capacity;
        }
    }
    group->sequence -= oldest;
}

mxEventQueue* QueueForWait(int waitId)
{
    // An event thread has at most one queue, so no stamps are compared; a thread registered
    // without a queue simply has no events.
    if (WaitKind(waitId) == MX_EVENT_KIND_THREAD) {
        mxEventThread* thread = mxEvent_threadOf(waitId);
        if (thread && thread->queue && thread->queue->eventCount > 0)
            return thread->queue;
        return nullptr;
    }
    mxCombinedThread* combined = mxEvent_combinedOf(waitId);
    if (!combined)
        return nullptr;
    // The groups were sorted at registration, so the first group holding an event wins, even when
    // a later group holds an older one. Stamps are comparable only inside one group, since each
    // group counts for itself.
    for (int g = 0; g < combined->count; ++g) {
        mxEventGroup* group = combined->groups[g];
        mxEventQueue* best = nullptr;
        uint16_t bestStamp = 0;
        for (int q = 0; q < group->count; ++q) {
            mxEventQueue* queue = group->queues[q];
            if (queue->eventCount == 0)
                continue;
            uint16_t stamp = FirstStamp(queue);
            // The strict comparison lets the earlier queue win a tie. A fixed-size queue reports
            // stamp 0, so it goes ahead of a queue whose first stamp is higher: with stamps 0 and
            // 7 the fixed-size queue is read first.
            if (!best || stamp < bestStamp) {
                best = queue;
                bestStamp = stamp;
            }
        }
        if (best)
            return best;
    }
    return nullptr;
}

bool QueueIdValid(int queueId)
{
    return queueId >= 1 && queueId < g_mxEvents.registryCount;
}

// Whether an event of count words (and its header) has room in the ring.
bool Fits(const mxEventQueue* queue, int count)
{
    // With 6 of 10 words used, a normal queue takes an event of 3 words (6 + 3 + 1 = 10) but not
    // one of 4; a fixed-size queue, having no header, still takes 4.
    return queue->used + count + (queue->fixedSize ? 0 : 1) <= queue->capacity;
}

// Writes the event (with its header and the group's stamp in a normal queue)
// at the write position; the caller has checked that it fits.
void Append(mxEventQueue* queue, const int32_t* words, int count)
{
    int position = queue->writePos;
    if (!queue->fixedSize) {
        uint32_t header = static_cast<uint32_t>(count);
        if (mxEventGroup* group = queue->group) {
            // The stamp has 16 bits in the header, so the counter is lowered before it outgrows
            // them. This must happen before the new header is built, because the header takes its
            // stamp from the lowered counter.
            if (static_cast<uint32_t>(group->sequence) >= kStampLimit)
                Renumber(group);
            // Three words posted at sequence 5 give the header 0x00050003. A queue without a group
            // keeps stamp 0.
            header |= static_cast<uint32_t>(group->sequence) << 16;
            ++group->sequence;
        }
        queue->ring[position] = static_cast<int32_t>(header);
        position = (position + 1) % queue->capacity;
        ++queue->used;
    }
    // The event may wrap: with capacity 10 and the header at position 8, three words go to 9, 0
    // and 1, and the next event starts at 2.
    for (int i = 0; i < count; ++i) {
        queue->ring[position] = words[i];
        position = (position + 1) % queue->capacity;
    }
    queue->writePos = position;
    queue->used += count;
    ++queue->eventCount;
    g_mxEvents.pending = g_mxEvents.pending + 1;
}

}  // namespace

void mxEvent_initialize()
{
    {
        // A late reporter of the last run still reads `live` under the lock.
        SystemLock lock;
        std::memset(&g_mxEvents, 0, sizeof g_mxEvents);
    }
    g_mxEvents.registry = TableOrFatal<mxEventQueue>(kInitialRegistry, "Could not initialize event system #1.");
    g_mxEvents.registryCapacity = kInitialRegistry;
    // Counting starts at 1 so that id 0 stays unused; registration uses 0 to mean that no free
    // entry was found.
    g_mxEvents.registryCount = 1;
    g_mxEvents.threads = TableOrFatal<mxEventThread>(kInitialThreads, "Could not initialize event system #2.");
    g_mxEvents.threadCapacity = kInitialThreads;
    g_mxEvents.combined = TableOrFatal<mxCombinedThread>(kInitialCombined, "Could not initialize event system #3.");
    g_mxEvents.combinedCapacity = kInitialCombined;
    // Index 0 marks the event system's own waits in reentry data; it has no
    // handler.
    if (mxSystemEvent_register(nullptr) != 0)
        mxVm_fatal("Could not initialize event system #4.");
    // The flag is raised last, so a post from another thread is refused until all tables exist.
    SystemLock lock;
    g_mxEvents.live = 1;
}

void mxEvent_finalize()
{
    SystemLock lock;
    g_mxEvents.live = 0;
}

mxEventQueue* mxEvent_createQueue(int capacity, int maxEvent, int fixedSize)
{
    mxEventQueue* queue = AllocArray<mxEventQueue>(1);
    if (!queue)
        mxVm_fatal("Could not create event queue #1.");
    if (capacity < 1 || maxEvent < 1 || maxEvent > MX_EVENT_MAX_WORDS)
        mxVm_fatal("Could not create event queue #1.");
    queue->ring = AllocArray<int32_t>(capacity);
    if (!queue->ring)
        mxVm_fatal("Could not create event queue #2.");
    queue->scratch = AllocArray<int32_t>(maxEvent);
    if (!queue->scratch)
        mxVm_fatal("Could not create event queue #3.");
    // The read and write positions and the counts are not set here: the queue starts empty because
    // the allocation is relied on to be zero-filled.
    queue->id = -1;
    queue->capacity = capacity;
    queue->maxEvent = maxEvent;
    queue->waitId = -1;
    queue->fixedSize = fixedSize ? 1 : 0;
    return queue;
}

mxEventGroup* mxEvent_createGroup(mxEventQueue** queues, int count, int priority)
{
    mxEventGroup* group = AllocArray<mxEventGroup>(1);
    if (!group || count < 0)
        mxVm_fatal("Could not create event group #1.");
    group->priority = priority;
    // The group keeps the caller's array rather than a copy, so the array must live as long as the
    // group.
    group->queues = queues;
    group->count = count;
    group->waitId = -1;
    for (int q = 0; q < count; ++q)
        queues[q]->group = group;
    return group;
}

int mxEvent_registerQueue(mxEventQueue* queue)
{
    SystemLock lock;
    int id = 0;
    // Empty entries below the count are reused first; otherwise the id comes from the end. The
    // initial 30 positions hold ids 1 to 29, so the thirtieth queue makes the table grow.
    for (int i = 1; i < g_mxEvents.registryCount; ++i) {
        if (!g_mxEvents.registry[i]) {
            id = i;
            break;
        }
    }
    if (id == 0) {
        if (g_mxEvents.registryCount >= g_mxEvents.registryCapacity &&
            !GrowByOne(g_mxEvents.registry, g_mxEvents.registryCapacity)) {
            // The fatal exit is taken with the lock released, so that ending the VM does not run
            // while this thread holds it.
            ZvSystemUnlock();
            mxVm_fatal("Could not register event queue #1.");
        }
        id = g_mxEvents.registryCount++;
    }
    g_mxEvents.registry[id] = queue;
    queue->id = id;
    return id;
}

namespace {

// First empty position of a table, growing it when full; -1 when it cannot.
template <typename T>
int FreePosition(T**& table, int32_t& capacity)
{
    for (int i = 0; i < capacity; ++i) {
        if (!table[i])
            return i;
    }
    int position = capacity;
    // A wait id has 8 bits for the position, so the table stops growing at 255 entries, with 254
    // as the highest position.
    if (capacity >= 0xFF || !GrowByOne(table, capacity))
        return -1;
    return position;
}

}  // namespace

int mxEvent_registerThread(mxEventQueue* queue, int waitClass)
{
    SystemLock lock;
    int position = FreePosition(g_mxEvents.threads, g_mxEvents.threadCapacity);
    if (position < 0) {
        ZvSystemUnlock();
        mxVm_fatal("Could not register event thread #2.");
    }
    mxEventThread* thread = AllocArray<mxEventThread>(1);
    if (!thread) {
        ZvSystemUnlock();
        mxVm_fatal("Could not register event thread #3.");
    }
    // The id combines position, kind and class in separate bits: position 0 with class 2 gives
    // 0x20100. The kind bit also keeps a wait id from being 0, which stands for any registered
    // wait.
    int waitId = position | MX_EVENT_KIND_THREAD | NormalisedClass(waitClass);
    thread->waitId = waitId;
    thread->queue = queue;
    g_mxEvents.threads[position] = thread;
    if (queue)
        queue->waitId = waitId;
    return waitId;
}

int mxEvent_registerCombinedThread(mxEventGroup** groups, int count, int waitClass)
{
    SystemLock lock;
    int position = FreePosition(g_mxEvents.combined, g_mxEvents.combinedCapacity);
    if (position < 0) {
        ZvSystemUnlock();
        mxVm_fatal("Could not register cevent thread #2.");
    }
    mxCombinedThread* combined = AllocArray<mxCombinedThread>(1);
    if (!combined) {
        ZvSystemUnlock();
        mxVm_fatal("Could not register cevent thread #3.");
    }
    // Insertion sort: the sets have a handful of groups.
    for (int i = 1; i < count; ++i) {
        // Sorts the caller's array in place, and that same array is kept for reading, so it must
        // outlive the wait. Priorities 3, 1, 2 end as 1, 2, 3; groups of equal priority keep the
        // order they were passed in.
        mxEventGroup* group = groups[i];
        int j = i;
        for (; j > 0 && groups[j - 1]->priority > group->priority; --j)
            groups[j] = groups[j - 1];
        groups[j] = group;
    }
    int waitId = position | MX_EVENT_KIND_COMBINED | NormalisedClass(waitClass);
    combined->waitId = waitId;
    combined->groups = groups;
    combined->count = count;
    g_mxEvents.combined[position] = combined;
    // Groups and queues must be complete by now, because the wait id is copied into each of them
    // once, here.
    for (int g = 0; g < count; ++g) {
        groups[g]->waitId = waitId;
        for (int q = 0; q < groups[g]->count; ++q)
            groups[g]->queues[q]->waitId = waitId;
    }
    return waitId;
}

mxEventThread* mxEvent_threadOf(int waitId)
{
    if (WaitKind(waitId) != MX_EVENT_KIND_THREAD || WaitPosition(waitId) >= g_mxEvents.threadCapacity)
        return nullptr;
    mxEventThread* thread = g_mxEvents.threads[WaitPosition(waitId)];
    // Comparing the whole id also checks the class bits, which the kind and position tests ignore:
    // 0x10100 does not find a thread registered as 0x20100.
    return thread && thread->waitId == waitId ? thread : nullptr;
}

mxCombinedThread* mxEvent_combinedOf(int waitId)
{
    if (WaitKind(waitId) != MX_EVENT_KIND_COMBINED || WaitPosition(waitId) >= g_mxEvents.combinedCapacity)
        return nullptr;
    mxCombinedThread* combined = g_mxEvents.combined[WaitPosition(waitId)];
    return combined && combined->waitId == waitId ? combined : nullptr;
}

mxEventQueue* mxEvent_queueOf(int queueId)
{
    return QueueIdValid(queueId) ? g_mxEvents.registry[queueId] : nullptr;
}

int mxEvent_isFull(int queueId, int count)
{
    SystemLock lock;
    const mxEventQueue* queue = g_mxEvents.live ? mxEvent_queueOf(queueId) : nullptr;
    // Only room is tested, not the queue's size limit, so 0 does not promise that a post of that
    // length succeeds.
    return queue && !Fits(queue, count) ? 1 : 0;
}

int mxEvent_pendingCount()
{
    return g_mxEvents.pending;
}

int mxEvent_post(const int32_t* words, int count, int queueId)
{
    SystemLock lock;
    // The live flag must be tested before the registry is touched, since after the run the queues'
    // memory has been given back.
    if (!g_mxVm.coreRunning || !g_mxEvents.live)
        return 0;
    if (!QueueIdValid(queueId)) {
        mxTrace_warn("WARNING: eventQueueId is illegal.\n");
        return 0;
    }
    mxEventQueue* queue = g_mxEvents.registry[queueId];
    // A normal queue accepts 1 word up to its maximum; a fixed-size one needs exactly its maximum,
    // because its readers take the length from the queue and not from a header.
    bool sizeOk = queue && count >= 1 && count <= queue->maxEvent &&
                  (!queue->fixedSize || count == queue->maxEvent);
    const bool queued = words && sizeOk && Fits(queue, count);
    if (queued)
        Append(queue, words, count);
    // The wake also follows an event refused for its size or for lack of room; an illegal id
    // returns earlier without one.
    mxVm_wake();
    return queued ? 1 : 0;
}

int mxEvent_postUnlessSuspended(const int32_t* words, int count, int queueId)
{
    if (g_mxVm.suspending) {
        mxTrace_warn("WARNING: Can't notify this event while the JVM is suspended\n");
        // The loop condition tests the pointer, so a refused post with null words still logs its
        // warning.
        for (int i = 0; words && i < count; ++i)
            mxTrace_warn(" %d ", words[i]);
        mxTrace_warn("\n");
        return 0;
    }
    return mxEvent_post(words, count, queueId);
}

int32_t* mxEvent_take(int waitId, int* count)
{
    SystemLock lock;
    mxEventQueue* queue = QueueForWait(waitId);
    if (!queue) {
        if (count)
            *count = 0;
        return nullptr;
    }
    // With capacity 10, a read position of 8 and 3 words, the header is at 8 and the words at 9, 0
    // and 1; the read position becomes 2 and 4 words are freed. Copying to scratch gives the
    // caller one unbroken run and lets producers reuse the ring at once.
    int position = queue->readPos;
    int words = EventWords(queue, position);
    int taken = words;
    if (!queue->fixedSize) {
        position = (position + 1) % queue->capacity;
        ++taken;
    }
    for (int i = 0; i < words; ++i) {
        queue->scratch[i] = queue->ring[position];
        position = (position + 1) % queue->capacity;
    }
    queue->readPos = position;
    queue->used -= taken;
    --queue->eventCount;
    g_mxEvents.pending = g_mxEvents.pending - 1;
    if (count)
        *count = words;
    return queue->scratch;
}

void mxEvent_peek(int queueId, int32_t* buffer, int* count)
{
    SystemLock lock;
    // An id outside the registry ends the VM here, while the other calls return 0 or null for it.
    // Id 0 passes the test but has no queue, so it reports no event.
    if (queueId < 0 || queueId >= g_mxEvents.registryCount) {
        ZvSystemUnlock();
        mxVm_fatal("illegal eventQueueId.");
    }
    if (count)
        *count = 0;
    mxEventQueue* queue = g_mxEvents.registry[queueId];
    if (!queue || queue->eventCount == 0)
        return;
    int position = queue->readPos;
    int words = EventWords(queue, position);
    if (!queue->fixedSize)
        position = (position + 1) % queue->capacity;
    // The local position moves while the queue's own read position stays, so the event remains
    // queued. With a null buffer the caller still learns the length.
    for (int i = 0; buffer && i < words; ++i) {
        buffer[i] = queue->ring[position];
        position = (position + 1) % queue->capacity;
    }
    if (count)
        *count = words;
}

int mxEvent_clearQueue(int queueId)
{
    SystemLock lock;
    mxEventQueue* queue = mxEvent_queueOf(queueId);
    if (!queue)
        return 0;
    // The total must drop by the event count before that count is zeroed, or the two would
    // disagree.
    g_mxEvents.pending = g_mxEvents.pending - queue->eventCount;
    queue->readPos = queue->writePos = 0;
    queue->used = 0;
    queue->eventCount = 0;
    return 1;
}

int mxEvent_removeEvents(int queueId, bool (*drop)(const int32_t* words, int count))
{
    // Between runs the queue ids are left over from the last one, whose
    // queues are gone with its memory.
    SystemLock lock;
    if (!g_mxVm.coreRunning || !g_mxEvents.live)
        return 0;
    mxEventQueue* queue = mxEvent_queueOf(queueId);
    if (!queue || !drop)
        return 0;
    // Kept events move towards the front of the ring; each is read whole
    // before it is written, and the write position never passes the read
    // position.
    int32_t event[MX_EVENT_MAX_WORDS + 1];
    const int header = queue->fixedSize ? 0 : 1;
    int read = queue->readPos;
    int write = queue->readPos;
    int used = 0;
    int removed = 0;
    const int events = queue->eventCount;
    for (int e = 0; e < events; ++e) {
        const int words = EventWords(queue, read);
        const int total = words + header;
        // Header and words are copied together, so a kept event retains its stamp and its place in
        // the order across the group.
        for (int i = 0; i < total; ++i)
            event[i] = queue->ring[(read + i) % queue->capacity];
        read = (read + total) % queue->capacity;
        // The callback runs with the system lock held and sees the local copy without the header,
        // so it gets the words in one run even when they wrap in the ring.
        if (drop(event + header, words)) {
            ++removed;
            continue;
        }
        for (int i = 0; i < total; ++i)
            queue->ring[(write + i) % queue->capacity] = event[i];
        write = (write + total) % queue->capacity;
        used += total;
    }
    // The read position never moves. Example: events of 2, 3 and 1 words from position 0 use 9
    // words with headers; dropping the middle one moves the write position through 3 to 5, leaving
    // 5 words used and 2 events.
    queue->writePos = write;
    queue->used = used;
    queue->eventCount -= removed;
    g_mxEvents.pending = g_mxEvents.pending - removed;
    return removed;
}

bool mxEvent_hasEventsLocked(int waitId)
{
    if (waitId == 0) {
        // Tables can have empty positions, so the scan covers the full capacity and skips nulls.
        // Each wait is resolved just as a take would do it, so a positive answer means that some
        // registered wait has an event to take.
        for (int i = 0; i < g_mxEvents.threadCapacity; ++i) {
            if (g_mxEvents.threads[i] && QueueForWait(g_mxEvents.threads[i]->waitId))
                return true;
        }
        for (int i = 0; i < g_mxEvents.combinedCapacity; ++i) {
            if (g_mxEvents.combined[i] && QueueForWait(g_mxEvents.combined[i]->waitId))
                return true;
        }
        return false;
    }
    return QueueForWait(waitId) != nullptr;
}

int mxEvent_hasEvents(int waitId)
{
    // The lock is held only for the test, so the answer can be out of date as soon as it is
    // returned.
    SystemLock lock;
    return mxEvent_hasEventsLocked(waitId) ? 1 : 0;
}
