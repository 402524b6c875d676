/*
 * Implements events, mutexes and semaphores. The state of an unnamed object sits in the object
 * itself, that of a named one in a NamedTable slot that other processes can use too.
 * CreateSyncObject makes or finds an object and puts it behind a handle, and LookupSync gets it
 * back from there. Ready tells whether a thread may have the object and Take then consumes it, so
 * Take relies on a Ready that said yes. Mutex ownership is recorded both in the state and in the
 * owning thread's ownedMutexes and heldMutexes.
 */
#include "kernel/sync_object.h"

#include "kernel/futex.h"

#include "core/trace.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <unistd.h>

#include <algorithm>

namespace platform::kernel {

namespace {
uint32_t MyPid()
{
    return static_cast<uint32_t>(getpid());
}
}  // namespace

SyncObject::SyncObject(SyncKind kind) : kind_(kind), state_(&local_)
{
    local_.kind = static_cast<uint32_t>(kind);
}

// The slot must be read before table is moved from. Initialisers run in the order the class
// declares its members, so state_ has to stay declared ahead of table_.
SyncObject::SyncObject(SyncKind kind, std::shared_ptr<NamedTable> table, int slot)
    : kind_(kind), state_(&table->Slot(slot).state), table_(std::move(table)), slot_(slot)
{
}

SyncObject::~SyncObject()
{
    // Owning a mutex does not keep it alive: when this process's last handle
    // goes, a mutex still owned here is abandoned to the other processes.
    if (kind_ == SyncKind::Mutex) {
        std::lock_guard<std::mutex> guard(WaitLock());
        NamedTableLock lock(table_.get());
        if (state_->ownerTid && state_->ownerPid == MyPid()) {
            if (std::shared_ptr<ThreadState> owner = FindThread(state_->ownerTid)) {
                auto& owned = owner->ownedMutexes;
                // The weak references to this object have already expired by the time its
                // destructor runs, so dropping expired entries drops its own.
                owned.erase(std::remove_if(owned.begin(), owned.end(),
                                           [](const std::weak_ptr<Waitable>& m) { return m.expired(); }),
                            owned.end());
                --owner->heldMutexes;
            }
            state_->ownerPid = 0;
            state_->ownerTid = 0;
            state_->count = 0;
            state_->abandoned = 1;
            Signal();
        }
    }
    if (!table_)
        return;
    NamedTableLock lock(table_.get());
    // The hold goes last, because state_ points into the slot and the code above still uses it.
    table_->DropHold(slot_);
}

core::ObjectKind SyncObject::Kind() const
{
    switch (kind_) {
    case SyncKind::Event: return core::ObjectKind::Event;
    case SyncKind::Mutex: return core::ObjectKind::Mutex;
    case SyncKind::Semaphore: return core::ObjectKind::Semaphore;
    default: return core::ObjectKind::Other;
    }
}

bool SyncObject::OwnedBy(const ThreadState& me) const
{
    return state_->ownerTid == me.tid && state_->ownerPid == MyPid();
}

bool SyncObject::Ready(ThreadState& me, bool* poll)
{
    SyncState& s = *state_;
    if (kind_ != SyncKind::Mutex)
        return s.count > 0;
    if (s.ownerTid == 0)
        return true;
    if (s.ownerPid == MyPid())
        return s.ownerTid == me.tid;
    // Another process owns the mutex. If that process is dead, the mutex is freed here and marked
    // for Take to report. If it is alive, poll is set, since its death would be noticed only by
    // running Ready again.
    if (!ProcessAlive(s.ownerPid)) {
        // The owner process died holding the mutex.
        s.ownerPid = 0;
        s.ownerTid = 0;
        s.count = 0;
        s.abandoned = 1;
        return true;
    }
    *poll = true;
    return false;
}

// Checks nothing again: without a true Ready beforehand, a semaphore at 0 would drop to -1. The
// result is 0, or WAIT_ABANDONED_0 for the first taker of an abandoned mutex.
DWORD SyncObject::Take(ThreadState& me)
{
    SyncState& s = *state_;
    switch (kind_) {
    case SyncKind::Event:
        if (!s.manualReset)
            s.count = 0;
        return 0;
    case SyncKind::Semaphore: --s.count; return 0;
    case SyncKind::Mutex:
        // A repeated take by the owner only deepens count: after two takes count is 2, but the
        // thread lists the mutex once and heldMutexes rose by one.
        if (OwnedBy(me)) {
            ++s.count;
            return 0;
        }
        s.ownerPid = MyPid();
        s.ownerTid = me.tid;
        s.count = 1;
        me.ownedMutexes.push_back(shared_from_this());
        ++me.heldMutexes;
        if (s.abandoned) {
            s.abandoned = 0;
            return 0x80;  // WAIT_ABANDONED_0
        }
        return 0;
    default: return 0;
    }
}

// Frees the mutex at any recursion depth, but leaves the owner's ownedMutexes and heldMutexes as
// they are.
void SyncObject::Abandon(ThreadState& owner)
{
    if (!OwnedBy(owner))
        return;
    state_->ownerPid = 0;
    state_->ownerTid = 0;
    state_->count = 0;
    state_->abandoned = 1;
    Signal();
}

// Gives the mutex up whatever count is and does not check the owner. The caller must know that me
// owns it and that no recursive take is outstanding.
void SyncObject::Release(ThreadState& me)
{
    state_->ownerPid = 0;
    state_->ownerTid = 0;
    state_->count = 0;
    auto& owned = me.ownedMutexes;
    owned.erase(std::remove_if(owned.begin(), owned.end(),
                               [this](const std::weak_ptr<Waitable>& m) {
                                   std::shared_ptr<Waitable> held = m.lock();
                                   return !held || held.get() == this;
                               }),
                owned.end());
    --me.heldMutexes;
    Signal();
}

void SyncObject::Signal()
{
    if (table_)
        table_->WakeWaits(slot_);
    else
        WakeWaiters(*this);
}

// Lets go only threads that are waiting now: count is not raised, so a later wait finds nothing.
// An auto-reset object stops after the first waiter that qualifies.
void SyncObject::Pulse()
{
    const bool stopAfterOne = !state_->manualReset;
    if (table_) {
        table_->GrantWaits(slot_, stopAfterOne);
        return;
    }
    std::vector<Waiter*> current = waiters;
    for (Waiter* w : current) {
        if (w->waitAll || w->granted >= 0)
            continue;
        for (DWORD i = 0; i < w->count; ++i) {
            if (w->objects[i].get() == this) {
                // The waiter learns which object woke it by position: if it waits on {A, this},
                // granted becomes 1.
                w->granted = static_cast<int>(i);
                FutexBumpAndWake(w->word);
                break;
            }
        }
        if (stopAfterOne)
            return;
    }
}

HANDLE CreateSyncObject(const char16_t* name, SyncKind kind, NamedOpen open,
                        void (*init)(SyncState& state, ThreadState& me, const void* args), const void* args)
{
    ThreadState& me = CurrentThread();
    std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // An empty name counts as no name, so it creates an unnamed object and cannot be opened.
    if (text.empty()) {
        if (open == NamedOpen::OpenOnly) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto object = std::make_shared<SyncObject>(kind);
        {
            SyncLocks locks(nullptr);
            init(object->State(), me, args);
            // init can make the creating thread the owner without going through Take, so the
            // thread's own records are filled in here.
            if (kind == SyncKind::Mutex && object->State().ownerTid) {
                me.ownedMutexes.push_back(object);
                ++me.heldMutexes;
            }
        }
        HANDLE handle = core::InsertHandle(object);
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    }
    if (text.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::shared_ptr<NamedTable> table = NamedTable::Current();
    if (!table)
        return nullptr;
    std::shared_ptr<SyncObject> object;
    bool existed = false;
    {
        SyncLocks locks(table.get());
        table->Purge();
        int slot = table->Find(text);
        if (slot >= 0) {
            if (table->Slot(slot).state.kind != static_cast<uint32_t>(kind)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
            // While this process still has an object for the slot, it is shared and its hold
            // serves the new handle too. A further hold is taken only when a new object must be
            // made.
            object = std::static_pointer_cast<SyncObject>(table->LocalObject(slot).lock());
            if (!object && !table->AddHold(slot)) {
                core::TraceLine("named object has too many holding processes");
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
        } else {
            if (open == NamedOpen::OpenOnly) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            slot = table->Create(text, kind);
            if (slot < 0) {
                core::TraceLine("the device's named-object table is full");
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            init(table->Slot(slot).state, me, args);
        }
        if (!object) {
            object = std::make_shared<SyncObject>(kind, table, slot);
            table->LocalObject(slot) = object;
        }
        // Opening an existing mutex never runs init, so it gives the caller no ownership. Without
        // the existed test, an owner reopening its mutex would be counted twice.
        if (!existed && kind == SyncKind::Mutex && object->OwnedBy(me)) {
            me.ownedMutexes.push_back(object);
            ++me.heldMutexes;
        }
    }
    HANDLE handle = core::InsertHandle(object);
    // An open that succeeds leaves the last error alone, as on the device.
    if (handle && open == NamedOpen::CreateOrOpen)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

std::shared_ptr<SyncObject> LookupSync(HANDLE handle, SyncKind kind)
{
    core::ObjectKind objectKind = kind == SyncKind::Event   ? core::ObjectKind::Event
                                  : kind == SyncKind::Mutex ? core::ObjectKind::Mutex
                                                            : core::ObjectKind::Semaphore;
    return core::LookupHandleAs<SyncObject>(handle, objectKind);
}

}  // namespace platform::kernel
