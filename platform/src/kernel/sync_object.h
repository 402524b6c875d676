// Events, mutexes and semaphores. The state of an unnamed object lives in the
// object; that of a named one in its slot of the device's named table.
#pragma once

#include "kernel/waitable.h"

namespace platform::kernel {

class SyncObject final : public Waitable {
public:
    explicit SyncObject(SyncKind kind);
    SyncObject(SyncKind kind, std::shared_ptr<NamedTable> table, int slot);
    ~SyncObject() override;

    core::ObjectKind Kind() const override;
    bool Ready(ThreadState& me, bool* poll) override;
    DWORD Take(ThreadState& me) override;
    NamedTable* Table() const override { return table_.get(); }
    int Slot() const override { return slot_; }
    void Abandon(ThreadState& owner) override;

    // With the object's locks held (SyncLocks).
    SyncState& State() { return *state_; }
    // Wakes the waits on the object after its state changed.
    void Signal();
    // Hands the event to waits blocked on it now.
    void Pulse();
    bool OwnedBy(const ThreadState& me) const;
    void Release(ThreadState& me);  // last release of a mutex by its owner

private:
    SyncKind kind_;
    SyncState local_{};
    SyncState* state_;
    std::shared_ptr<NamedTable> table_;
    int slot_ = -1;
};

enum class NamedOpen { CreateOrOpen, OpenOnly };

// Creates an unnamed object (name NULL or empty) or creates or opens a named
// one, and returns a handle to it. init sets up a new object's state, with
// its locks held. Sets the last error as Win32 does: ERROR_ALREADY_EXISTS when
// the name existed, ERROR_FILE_NOT_FOUND for OpenOnly and an unknown name,
// ERROR_INVALID_HANDLE when the name belongs to an object of another kind.
HANDLE CreateSyncObject(const char16_t* name, SyncKind kind, NamedOpen open,
                        void (*init)(SyncState& state, ThreadState& me, const void* args), const void* args);

// The object behind a handle of the kind, or nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<SyncObject> LookupSync(HANDLE handle, SyncKind kind);

// The locks that guard an object's state, in the fixed order.
class SyncLocks {
public:
    explicit SyncLocks(NamedTable* table) : wait_(WaitLock()), table_(table) {}

private:
    std::lock_guard<std::mutex> wait_;
    NamedTableLock table_;
};

}  // namespace platform::kernel
