// Shared memory: file mappings backed by the device. A named mapping's pages
// are the file <root>/run/shm/<escaped name>, made when the name is first
// created and removed with the last handle or view in any process; an unnamed
// one is an anonymous memory file of this process.
#include "kernel/named_table.h"

#include "core/device_root.h"
#include "core/fault.h"
#include "core/handle_table.h"
#include "core/trace.h"

#include <errhandlingapi.h>
#include <memoryapi.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace platform::kernel;

namespace {

// View offsets must be multiples of this: 65536 is accepted, 4096 is refused although it is a page
// boundary.
constexpr DWORD kViewAlignment = 64 * 1024;

// Owns the descriptor behind a mapping and, for a named one, a hold on its slot in the table. The
// handle and each view share the object, so both are given up when the last of them goes.
class MappingObject final : public platform::core::KernelObject {
public:
    ~MappingObject() override
    {
        if (fd >= 0)
            close(fd);
        if (table) {
            // The destructor takes the table lock itself. OpenNamed therefore declares its mapping
            // outside its own lock scope, so that the object dies after that lock is released.
            NamedTableLock lock(table.get());
            table->DropHold(slot);
        }
    }
    platform::core::ObjectKind Kind() const override { return platform::core::ObjectKind::FileMapping; }

    int fd = -1;
    SIZE_T size = 0;
    bool writable = true;  // PAGE_READWRITE mapping opened for writing
    // Null for an unnamed mapping, and in OpenNamed until the hold is secured; the destructor then
    // only closes the descriptor.
    std::shared_ptr<NamedTable> table;
    int slot = -1;
};

struct View {
    SIZE_T length;
    std::shared_ptr<MappingObject> mapping;  // a view keeps its mapping alive
};

// The views of this process keyed by base address. The lock guards the map, not the mapped memory.
struct Views {
    std::mutex lock;
    std::map<uintptr_t, View> byBase;
};

Views& TheViews()
{
    // Allocated once and never deleted, so views can still be unmapped while static destructors
    // run.
    static Views* views = new Views;
    return *views;
}

// Gets a file without a name, from memfd_create or else as an unnamed file in /tmp. Returns -1
// when both fail, which the caller checks.
int AnonymousFile()
{
    int fd = memfd_create("moltra-mapping", MFD_CLOEXEC);
    if (fd < 0)
        fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd;
}

HANDLE Insert(std::shared_ptr<MappingObject> mapping, bool existed)
{
    HANDLE handle = platform::core::InsertHandle(std::move(mapping));
    // The last error is written on success too, because a creator learns only from
    // ERROR_ALREADY_EXISTS that the name was there before. When no handle could be made it is left
    // alone.
    if (handle)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Creates or opens the named mapping. size 0: open only.
HANDLE OpenNamed(std::u16string_view name, SIZE_T size, bool writable)
{
    if (name.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::shared_ptr<NamedTable> table = NamedTable::Current();
    if (!table)
        return nullptr;
    auto mapping = std::make_shared<MappingObject>();
    bool existed = false;
    {
        // Held from the lookup to the recorded size, so two processes creating the same name
        // cannot both find it absent, nor can one open a mapping that is half set up.
        NamedTableLock lock(table.get());
        table->Purge();
        int slot = table->Find(name);
        std::string file = table->MappingFile(name);
        if (slot >= 0) {
            // Kinds of objects share the names: a name already taken by another kind is an error,
            // not a reason to create a second entry.
            if (table->Slot(slot).state.kind != static_cast<uint32_t>(SyncKind::Mapping)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
            // The hold is added only once the file is open, so a failed open has no hold to give
            // back. The descriptor is read-write even for a read-only mapping; MapViewOfFile
            // enforces the difference through writable.
            if (fd < 0 || !table->AddHold(slot)) {
                if (fd >= 0)
                    close(fd);
                platform::core::TraceLine("shared memory %s cannot be opened", file.c_str());
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            mapping->fd = fd;
            // The size fixed by the creator counts; the size asked for by a later caller is
            // ignored.
            mapping->size = table->Slot(slot).mappingSize;
            mapping->slot = slot;
            existed = true;
        } else {
            if (size == 0) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            slot = table->Create(name, SyncKind::Mapping);
            if (slot < 0) {
                platform::core::TraceLine("the device's named-object table is full");
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            // The result is not needed: the directory normally exists already, and if it cannot be
            // made the open below fails.
            mkdir((table->RunDir() + "/shm").c_str(), 0755);
            // A file left by a process that crashed is emptied: new pages are zero.
            int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Blocks before the views: a store into a page without one
            // raises SIGBUS on a full file system.
            if (fd < 0 || platform::device::ReserveFileBlocks(fd, static_cast<int64_t>(size)) != 0) {
                if (fd >= 0)
                    close(fd);
                // Gives back the creator's hold by hand, since the mapping has no table yet and
                // its destructor would not do it.
                table->DropHold(slot);
                SetLastError(ERROR_DISK_FULL);
                return nullptr;
            }
            // The cast loses nothing, as CreateFileMappingW admits at most 0x7FFFFFFF bytes.
            table->Slot(slot).mappingSize = static_cast<uint32_t>(size);
            mapping->fd = fd;
            mapping->size = size;
            mapping->slot = slot;
        }
        // Set only after every failure exit: from here on the destructor drops the hold, and doing
        // so earlier would drop it twice or drop one never taken.
        mapping->table = table;
        mapping->writable = writable;
    }
    return Insert(std::move(mapping), existed);
}

}  // namespace

HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCWSTR lpName)
{
    if (hFile != INVALID_HANDLE_VALUE) {
        platform::core::TraceUnsupported("CreateFileMappingW", "mapping a file");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD page = flProtect & 0xFF;
    const DWORD section = flProtect & ~static_cast<DWORD>(0xFF);
    if ((page != PAGE_READWRITE && page != PAGE_READONLY) || (section != 0 && section != SEC_COMMIT)) {
        platform::core::TraceUnsupported("CreateFileMappingW",
                                         "protection other than PAGE_READWRITE or PAGE_READONLY with SEC_COMMIT");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero must be refused here because OpenNamed takes a size of 0 to mean open only. The upper
    // limit also keeps the size within a signed 32-bit offset.
    if (dwMaximumSizeHigh != 0 || dwMaximumSizeLow == 0 || dwMaximumSizeLow > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::core::ShouldFail("CreateFileMappingW")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool writable = page == PAGE_READWRITE;
    if (lpName && *lpName)
        return OpenNamed(lpName, dwMaximumSizeLow, writable);
    auto mapping = std::make_shared<MappingObject>();
    mapping->fd = AnonymousFile();
    // Growing the empty file makes its pages read as zero. On failure the mapping's destructor
    // closes the descriptor.
    if (mapping->fd < 0 || ftruncate(mapping->fd, static_cast<off_t>(dwMaximumSizeLow)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    mapping->size = dwMaximumSizeLow;
    mapping->writable = writable;
    return Insert(std::move(mapping), false);
}

HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName)
{
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    return OpenNamed(lpName, 0, writable);
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    auto mapping = platform::core::LookupHandleAs<MappingObject>(hFileMappingObject,
                                                                 platform::core::ObjectKind::FileMapping);
    if (!mapping)
        return nullptr;
    // FILE_MAP_COPY is refused only when it stands alone: FILE_MAP_ALL_ACCESS contains that bit
    // along with FILE_MAP_WRITE and is treated as a plain writable view.
    if (dwDesiredAccess & FILE_MAP_COPY && !(dwDesiredAccess & FILE_MAP_WRITE)) {
        platform::core::TraceUnsupported("MapViewOfFile", "FILE_MAP_COPY");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !mapping->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (dwFileOffsetHigh != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwFileOffsetLow % kViewAlignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // With the offset below the size, the subtractions that follow cannot wrap around.
    if (dwFileOffsetLow >= mapping->size) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A count of 0 maps the rest: with a size of 100000 and an offset of 65536 the view is 34464
    // bytes long. An explicit count beyond that is refused, not cut short.
    SIZE_T length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->size - dwFileOffsetLow;
    if (length > mapping->size - dwFileOffsetLow) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* p = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, mapping->fd,
                   static_cast<off_t>(dwFileOffsetLow));
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Views& v = TheViews();
    std::lock_guard<std::mutex> guard(v.lock);
    // The view takes over this reference, so the memory and the name outlive a closed handle until
    // the view is unmapped.
    v.byBase[reinterpret_cast<uintptr_t>(p)] = View{length, std::move(mapping)};
    return p;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress)
{
    std::shared_ptr<MappingObject> release;  // dropped after the views lock
    Views& v = TheViews();
    std::lock_guard<std::mutex> guard(v.lock);
    // Only the exact base address returned by MapViewOfFile is found; an address inside a view
    // fails.
    auto it = v.byBase.find(reinterpret_cast<uintptr_t>(lpBaseAddress));
    if (it == v.byBase.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Unmapping and erasing share one lock. The host may hand the freed address to another
    // thread's mmap at once, and that thread must not record its view before the old entry is
    // gone.
    munmap(const_cast<void*>(lpBaseAddress), it->second.length);
    release = std::move(it->second.mapping);
    v.byBase.erase(it);
    return TRUE;
}

BOOL WINAPI FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpBaseAddress);
    Views& v = TheViews();
    std::lock_guard<std::mutex> guard(v.lock);
    // Any address inside a view will do here. The view with the greatest base not above the
    // address is the one before upper_bound: with views at 0x10000 and 0x30000, address 0x12000
    // finds the second and steps back to the first.
    auto it = v.byBase.upper_bound(address);
    if (it == v.byBase.begin()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;
    const uintptr_t end = it->first + it->second.length;
    if (address >= end) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // msync needs a page-aligned start, so it is rounded down. For an address 5000 bytes into a
    // view and a count of 100, the range runs from byte 4096 to 5100. A count of 0 flushes to the
    // end of the view.
    uintptr_t start = address / 4096 * 4096;
    uintptr_t stop = dwNumberOfBytesToFlush ? std::min<uintptr_t>(end, address + dwNumberOfBytesToFlush) : end;
    msync(reinterpret_cast<void*>(start), stop - start, MS_SYNC);
    return TRUE;
}
