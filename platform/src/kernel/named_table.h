// The device-wide table of named kernel objects: a file mapped by every
// process of the device (<root>/run/kernel_objects). It holds the state of
// named events, mutexes and semaphores, the names of file mappings, the
// processes holding each object, and the waits in progress on named objects.
//
// A process-shared lock that survives crashes is needed and qemu-user has no
// robust futexes, so the table lock is an flock on the table file (the kernel
// drops it when a process dies) under an in-process mutex (flock does not
// exclude threads of one process). Processes that died are found by pid and
// purged: their holds are dropped, their mutexes abandoned, their waits freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

enum class SyncKind : uint32_t { Free = 0, Event = 1, Mutex = 2, Semaphore = 3, Mapping = 4 };

// State of an event, mutex or semaphore, in a named slot or in process memory.
struct SyncState {
    uint32_t kind;         // SyncKind
    uint32_t manualReset;  // events
    int32_t count;         // event: 1 signalled; semaphore: count; mutex: recursion depth
    int32_t maxCount;      // semaphores
    uint32_t ownerPid;     // mutexes: owner, 0 when free
    uint32_t ownerTid;
    uint32_t abandoned;  // mutexes: the owner ended without releasing
    uint32_t reserved;
};
static_assert(sizeof(SyncState) == 32);

constexpr int kMaxHolders = 16;
constexpr int kNameUnits = 262;  // MAX_PATH units, the terminator and padding
constexpr int kMaxNamedObjects = 256;
constexpr int kMaxNamedWaits = 128;
constexpr int kMaxWaitObjects = 64;

struct NamedHolder {
    uint32_t pid;
    uint32_t count;
};
static_assert(sizeof(NamedHolder) == 8);

struct NamedSlot {
    SyncState state;  // state.kind == Free: the slot is unused
    uint32_t serial;
    uint32_t mappingSize;
    NamedHolder holders[kMaxHolders];
    char16_t name[kNameUnits];
};
static_assert(sizeof(NamedSlot) == 32 + 4 + 4 + 128 + 524);

// One thread blocked on named objects. Signallers bump word (a futex) of the
// waits that name their object; a pulse hands the object over in granted.
struct NamedWait {
    std::atomic<uint32_t> word;
    uint32_t pid;  // 0: the entry is free
    uint32_t tid;
    int32_t granted;  // position in objects, or -1
    uint32_t waitAll;
    uint32_t count;
    uint16_t objects[kMaxWaitObjects];  // slot index + 1; 0 for an object of this process only
};
static_assert(sizeof(NamedWait) == 24 + 128);

struct NamedTableHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t nextSerial;
    uint32_t reserved;
};
static_assert(sizeof(NamedTableHeader) == 16);

struct NamedTableLayout {
    NamedTableHeader header;
    NamedSlot slots[kMaxNamedObjects];
    NamedWait waits[kMaxNamedWaits];
};
static_assert(sizeof(NamedTableLayout) == 16 + 256 * 692 + 128 * 152);

class NamedTable {
public:
    // The table of the current device, opened on first use; nullptr with the
    // last error set when it cannot be opened.
    static std::shared_ptr<NamedTable> Current();

    ~NamedTable();
    NamedTable(const NamedTable&) = delete;
    NamedTable& operator=(const NamedTable&) = delete;

    void Lock();
    void Unlock();

    // Everything below: with the lock held.
    NamedSlot& Slot(int index) { return layout_->slots[index]; }
    NamedWait& Wait(int index) { return layout_->waits[index]; }

    // Drops holds and waits of processes that have ended, abandons their
    // mutexes and frees objects nobody holds any more.
    void Purge();
    int Find(std::u16string_view name);
    // A free slot, initialised for the name and kind with one hold of this
    // process; -1 when the table is full.
    int Create(std::u16string_view name, SyncKind kind);
    // Adds a hold of this process; false when the object has too many holders.
    bool AddHold(int index);
    // Drops a hold of this process; frees the slot after the last hold.
    void DropHold(int index);
    // Wakes every wait naming the slot.
    void WakeWaits(int index);
    // Hands an event over to waits blocked on it now (pulse). Wait-any and
    // single waits only; one of them when stopAfterOne.
    void GrantWaits(int index, bool stopAfterOne);
    int AllocateWait(uint32_t tid, bool waitAll, const uint16_t* objects, uint32_t count);
    void FreeWait(int index);

    // This process's object for a slot, so that every handle of the process
    // to one named object shares its ownership state (with the lock held).
    std::weak_ptr<void>& LocalObject(int index) { return local_[index]; }

    // Host file that backs a named mapping, and the folder of such files.
    std::string MappingFile(std::u16string_view name) const;
    const std::string& RunDir() const { return runDir_; }

private:
    NamedTable() = default;
    void FreeSlot(int index);

    std::mutex mutex_;
    int fd_ = -1;
    NamedTableLayout* layout_ = nullptr;
    std::string runDir_;
    std::weak_ptr<void> local_[kMaxNamedObjects];
};

// Locks the table for a scope; a null table is not locked.
class NamedTableLock {
public:
    explicit NamedTableLock(NamedTable* table) : table_(table)
    {
        if (table_)
            table_->Lock();
    }
    ~NamedTableLock()
    {
        if (table_)
            table_->Unlock();
    }
    NamedTableLock(const NamedTableLock&) = delete;
    NamedTableLock& operator=(const NamedTableLock&) = delete;

private:
    NamedTable* table_;
};

// True while the process runs (a zombie counts as ended).
bool ProcessAlive(uint32_t pid);

// For tests and the device tool: the named objects of the device and the
// number of handles each process holds on them.
struct NamedObjectInfo {
    std::u16string name;
    SyncKind kind;
    std::vector<NamedHolder> holders;
};
std::vector<NamedObjectInfo> ListNamedObjects();

}  // namespace platform::kernel
