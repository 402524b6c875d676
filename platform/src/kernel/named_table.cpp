/*
 * Keeps the named objects of a device in one file that each process maps, so a store by one
 * process is seen by the others. Current opens and checks the file once and hands out the shared
 * table; callers then take Lock, work on slots and waits by index, and call Unlock. A slot lives
 * as long as some process has a hold on it, and Purge takes back what ended processes left behind.
 * Blocked threads register a wait entry, whose futex word WakeWaits and GrantWaits bump.
 */
#include "kernel/named_table.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "kernel/futex.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::kernel {

namespace {

constexpr uint32_t kMagic = 0x4A424F4Du;  // "MOBJ"
constexpr uint32_t kVersion = 1;

// The table this process uses now; lock guards the pointer only, while the contents of the table
// have their own lock.
struct CurrentTable {
    std::mutex lock;
    std::shared_ptr<NamedTable> table;
};

CurrentTable& TheCurrent()
{
    // Allocated once and never deleted, so it stays usable by code that runs during static
    // destruction.
    static CurrentTable* current = new CurrentTable;
    return *current;
}

// Runs as a device reset hook; the next call of Current then opens the table of the new device.
void DropCurrentTable()
{
    CurrentTable& c = TheCurrent();
    std::lock_guard<std::mutex> guard(c.lock);
    c.table.reset();  // objects still open keep the old device's table alive
}

// The stored name ends at its first zero unit, or at kNameUnits if there is none, so the scan
// never leaves the array.
bool SameName(const NamedSlot& slot, std::u16string_view name)
{
    size_t n = 0;
    while (n < kNameUnits && slot.name[n])
        ++n;
    return std::u16string_view(slot.name, n) == name;
}

}  // namespace

bool ProcessAlive(uint32_t pid)
{
    if (pid == 0)
        return false;
    if (pid == static_cast<uint32_t>(getpid()))
        return true;
    // EPERM means the process exists but may not be signalled, so it counts as alive so far.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended child that nobody reaped yet still answers kill(); its state
    // in /proc tells.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The line reads "pid (name) state ...", and the name may itself hold a ')'. Searching from
    // the end finds the real closing one: in "12 (a) b) Z 1" the state is Z, not b.
    const char* paren = std::strrchr(buf, ')');
    // A line that cannot be parsed counts as alive, so a doubtful process does not lose its holds
    // and mutexes.
    if (!paren || paren[1] != ' ')
        return true;
    char state = paren[2];
    return state != 'Z' && state != 'X';
}

std::shared_ptr<NamedTable> NamedTable::Current()
{
    CurrentTable& c = TheCurrent();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.table)
        return c.table;
    if (!device::HasRoot()) {
        core::TraceLine("named objects need a device root (MOLTRA_DEVICE)");
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // The flag is read and set under c.lock, so the hook is added once however many devices the
    // process goes through.
    static bool hookAdded = false;
    if (!hookAdded) {
        device::AddResetHook(&DropCurrentTable);
        hookAdded = true;
    }
    std::string runDir = device::HostPath("run");
    mkdir(runDir.c_str(), 0755);
    std::string path = runDir + "/kernel_objects";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        core::TraceLine("cannot open the named-object table %s: %s", path.c_str(), std::strerror(errno));
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // Held across the header check below, so that two processes opening a new file at the same
    // time do not both initialise it.
    flock(fd, LOCK_EX);
    struct stat st {};
    fstat(fd, &st);
    // Every page has its blocks before it is mapped: on a full file system
    // the first store into a page without one would raise SIGBUS.
    const int reserved = device::ReserveFileBlocks(fd, sizeof(NamedTableLayout));
    void* base = reserved == 0 ? mmap(nullptr, sizeof(NamedTableLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                               : MAP_FAILED;
    if (base == MAP_FAILED) {
        flock(fd, LOCK_UN);
        close(fd);
        core::TraceLine("cannot map the named-object table %s: %s", path.c_str(),
                        std::strerror(reserved != 0 ? reserved : errno));
        SetLastError(reserved == ENOSPC ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* layout = static_cast<NamedTableLayout*>(base);
    // A new file reads as zeros, so magic 0 marks a table nobody has set up. Zero also means Free
    // for slots and pid 0 for waits, so only the header needs values.
    if (layout->header.magic == 0) {
        layout->header.magic = kMagic;
        layout->header.version = kVersion;
        layout->header.nextSerial = 1;
    }
    bool valid = layout->header.magic == kMagic && layout->header.version == kVersion;
    flock(fd, LOCK_UN);
    if (!valid) {
        munmap(base, sizeof(NamedTableLayout));
        close(fd);
        core::TraceLine("the named-object table %s has an unknown format", path.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // From here the destructor owns the mapping and the descriptor; the failure paths above had to
    // release them by hand. The constructor is private, which rules out make_shared.
    std::shared_ptr<NamedTable> table(new NamedTable);
    table->fd_ = fd;
    table->layout_ = layout;
    table->runDir_ = runDir;
    c.table = table;
    return table;
}

NamedTable::~NamedTable()
{
    if (layout_)
        munmap(layout_, sizeof(NamedTableLayout));
    if (fd_ >= 0)
        close(fd_);
}

// The mutex comes first: all threads share fd_, and an flock already held through it would be
// granted to a second thread at once. A signal can interrupt the wait, hence the retry.
void NamedTable::Lock()
{
    mutex_.lock();
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Reverse order of Lock: dropping the mutex first would let another thread take the flock on the
// same descriptor, and this call would then release it under that thread.
void NamedTable::Unlock()
{
    flock(fd_, LOCK_UN);
    mutex_.unlock();
}

void NamedTable::Purge()
{
    // Liveness is asked once per pid per purge.
    std::vector<std::pair<uint32_t, bool>> known;
    auto alive = [&known](uint32_t pid) {
        for (auto& [p, a] : known)
            if (p == pid)
                return a;
        bool a = ProcessAlive(pid);
        known.emplace_back(pid, a);
        return a;
    };
    // Waits go first, so the wakes further down skip the entries of ended processes.
    for (int w = 0; w < kMaxNamedWaits; ++w) {
        NamedWait& wait = layout_->waits[w];
        if (wait.pid && !alive(wait.pid))
            FreeWait(w);
    }
    for (int i = 0; i < kMaxNamedObjects; ++i) {
        NamedSlot& slot = layout_->slots[i];
        if (slot.state.kind == static_cast<uint32_t>(SyncKind::Free))
            continue;
        bool changed = false;
        // Clearing the owner makes the mutex free, and the abandoned mark keeps the fact that it
        // was not released. Waiters must be woken for this, but only if the slot survives the
        // holder check below.
        if (slot.state.kind == static_cast<uint32_t>(SyncKind::Mutex) && slot.state.ownerPid &&
            !alive(slot.state.ownerPid)) {
            slot.state.ownerPid = 0;
            slot.state.ownerTid = 0;
            slot.state.count = 0;
            slot.state.abandoned = 1;
            changed = true;
        }
        bool held = false;
        for (NamedHolder& h : slot.holders) {
            // All holds of an ended process go at once, whatever its count.
            if (h.pid && !alive(h.pid))
                h = NamedHolder{0, 0};
            if (h.pid)
                held = true;
        }
        if (!held)
            FreeSlot(i);
        else if (changed)
            WakeWaits(i);
    }
}

int NamedTable::Find(std::u16string_view name)
{
    for (int i = 0; i < kMaxNamedObjects; ++i) {
        NamedSlot& slot = layout_->slots[i];
        if (slot.state.kind != static_cast<uint32_t>(SyncKind::Free) && SameName(slot, name))
            return i;
    }
    return -1;
}

int NamedTable::Create(std::u16string_view name, SyncKind kind)
{
    // A name needs at least one zero unit after it, so 261 units is the longest accepted.
    if (name.size() >= static_cast<size_t>(kNameUnits))
        return -1;
    for (int i = 0; i < kMaxNamedObjects; ++i) {
        NamedSlot& slot = layout_->slots[i];
        if (slot.state.kind != static_cast<uint32_t>(SyncKind::Free))
            continue;
        std::memset(&slot, 0, sizeof(slot));
        slot.state.kind = static_cast<uint32_t>(kind);
        // The serial tells apart objects that use the same slot one after the other.
        slot.serial = layout_->header.nextSerial++;
        std::memcpy(slot.name, name.data(), name.size() * sizeof(char16_t));
        slot.holders[0] = NamedHolder{static_cast<uint32_t>(getpid()), 1};
        return i;
    }
    return -1;
}

// Each process has one entry per object, with a count of its holds. The first free entry is only
// remembered during the scan, because this process's own entry may come later and must not be
// duplicated.
bool NamedTable::AddHold(int index)
{
    NamedSlot& slot = layout_->slots[index];
    uint32_t pid = static_cast<uint32_t>(getpid());
    NamedHolder* freeEntry = nullptr;
    for (NamedHolder& h : slot.holders) {
        if (h.pid == pid) {
            ++h.count;
            return true;
        }
        if (!h.pid && !freeEntry)
            freeEntry = &h;
    }
    if (!freeEntry)
        return false;
    *freeEntry = NamedHolder{pid, 1};
    return true;
}

void NamedTable::DropHold(int index)
{
    NamedSlot& slot = layout_->slots[index];
    uint32_t pid = static_cast<uint32_t>(getpid());
    bool held = false;
    for (NamedHolder& h : slot.holders) {
        // An entry is freed when its count reaches 0: from 2 holds the first drop leaves 1 and the
        // pid in place. The loop goes on through the other entries to learn whether any process
        // still holds the object.
        if (h.pid == pid && h.count > 0 && --h.count == 0)
            h.pid = 0;
        if (h.pid)
            held = true;
    }
    if (!held)
        FreeSlot(index);
}

void NamedTable::FreeSlot(int index)
{
    NamedSlot& slot = layout_->slots[index];
    // The backing file of a mapping goes with its last hold. This has to precede the memset, which
    // wipes the name the path is built from.
    if (slot.state.kind == static_cast<uint32_t>(SyncKind::Mapping)) {
        size_t n = 0;
        while (n < kNameUnits && slot.name[n])
            ++n;
        unlink(MappingFile(std::u16string_view(slot.name, n)).c_str());
    }
    std::memset(&slot, 0, sizeof(slot));
    // A later object in this slot must not pick up the local object of the old one.
    local_[index].reset();
}

void NamedTable::WakeWaits(int index)
{
    // Wait entries store slot index + 1, so slot 0 is tag 1 and 0 stays free for objects outside
    // the table.
    uint16_t tag = static_cast<uint16_t>(index + 1);
    for (NamedWait& wait : layout_->waits) {
        if (!wait.pid)
            continue;
        for (uint32_t k = 0; k < wait.count && k < kMaxWaitObjects; ++k) {
            if (wait.objects[k] == tag) {
                // One bump is enough even when the wait lists the object twice.
                FutexBumpAndWake(&wait.word);
                break;
            }
        }
    }
}

void NamedTable::GrantWaits(int index, bool stopAfterOne)
{
    uint16_t tag = static_cast<uint16_t>(index + 1);
    for (NamedWait& wait : layout_->waits) {
        // A wait for all objects cannot be satisfied by one of them, and a wait already granted
        // keeps its first grant.
        if (!wait.pid || wait.waitAll || wait.granted >= 0)
            continue;
        for (uint32_t k = 0; k < wait.count && k < kMaxWaitObjects; ++k) {
            if (wait.objects[k] == tag) {
                // Stored before the bump, so the woken thread finds which object it got: tag 5 in
                // objects {3, 5} gives 1.
                wait.granted = static_cast<int32_t>(k);
                FutexBumpAndWake(&wait.word);
                if (stopAfterOne)
                    return;
                break;
            }
        }
    }
}

// Returns the entry's index, or -1 when the count is too large or all entries are in use. The word
// is left as it stands, and the entry stays taken until FreeWait or a purge.
int NamedTable::AllocateWait(uint32_t tid, bool waitAll, const uint16_t* objects, uint32_t count)
{
    if (count > static_cast<uint32_t>(kMaxWaitObjects))
        return -1;
    for (int w = 0; w < kMaxNamedWaits; ++w) {
        NamedWait& wait = layout_->waits[w];
        if (wait.pid)
            continue;
        wait.pid = static_cast<uint32_t>(getpid());
        wait.tid = tid;
        wait.granted = -1;
        wait.waitAll = waitAll ? 1 : 0;
        wait.count = count;
        std::memcpy(wait.objects, objects, count * sizeof(uint16_t));
        return w;
    }
    return -1;
}

void NamedTable::FreeWait(int index)
{
    NamedWait& wait = layout_->waits[index];
    wait.pid = 0;
    wait.tid = 0;
    wait.count = 0;
    wait.granted = -1;
    // The word keeps counting: a late wake of a reused entry is only a spurious wake.
}

std::string NamedTable::MappingFile(std::u16string_view name) const
{
    // Names may hold any character ('/' in "Moltra/ovfs2_rom.bin"); the file
    // name keeps letters, digits, '.', '-' and escapes every other unit as %XXXX.
    std::string file = runDir_ + "/shm/";
    char buf[8];
    for (char16_t c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
            c == u'-' || c == u'_') {
            file += static_cast<char>(c);
        } else {
            // '%' is escaped as well, so different names give different files: "a/b" becomes
            // "a%002Fb", and a literal "a%002Fb" becomes "a%0025002Fb".
            std::snprintf(buf, sizeof(buf), "%%%04X", static_cast<unsigned>(c));
            file += buf;
        }
    }
    // These would name the folder itself or its parent. The bare '%' cannot clash with an escape,
    // which has four digits after it.
    if (name.empty() || name == u"." || name == u"..")
        file += "%";
    return file;
}

std::vector<NamedObjectInfo> ListNamedObjects()
{
    std::vector<NamedObjectInfo> out;
    std::shared_ptr<NamedTable> table = NamedTable::Current();
    if (!table)
        return out;
    NamedTableLock lock(table.get());
    // Purging first keeps ended processes and the objects only they held out of the list. The
    // result is a copy, valid after the lock is gone.
    table->Purge();
    for (int i = 0; i < kMaxNamedObjects; ++i) {
        NamedSlot& slot = table->Slot(i);
        if (slot.state.kind == static_cast<uint32_t>(SyncKind::Free))
            continue;
        NamedObjectInfo info;
        size_t n = 0;
        while (n < kNameUnits && slot.name[n])
            ++n;
        info.name.assign(slot.name, n);
        info.kind = static_cast<SyncKind>(slot.state.kind);
        for (const NamedHolder& h : slot.holders)
            if (h.pid)
                info.holders.push_back(h);
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace platform::kernel
