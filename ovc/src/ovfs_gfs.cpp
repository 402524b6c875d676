// The gfs connector ("General-File-System Connector"): the storage roots of
// the device, over the Win32 file system of the porting layer.

#include "ovfs.h"

#include "ovc_lock.h"
#include "ovfs_internal.h"

#include <kjava_fs.h>

#include <cstring>

namespace {

// Open files, directory listings and root lists draw on the same slots, so eight is the limit for
// all of them together.
constexpr int kSlotCount = 8;
constexpr int kRootCount = 8;
// Counts the terminator, so a path has at most 127 characters, in its URI form as in its native
// form.
constexpr size_t kPathBytes = 128;
constexpr size_t kRootNameBytes = 32;
constexpr size_t kRootDirBytes = 64;

// kFree is 0, so clearing a slot with memset also marks it free.
enum SlotKind : DWORD { kFree = 0, kFile = 1, kListing = 2, kRoots = 3 };

// One storage root: the name used after "//" in a URI and the native directory it stands for.
// nameLength 0 marks an unused entry.
struct RootEntry {
    char name[kRootNameBytes];
    DWORD nameLength;
    char nativeDir[kRootDirBytes];
};

// One open file, directory listing or root list; its index is the handle given out. kind decides
// how native is cast and how ReleaseSlot disposes of it.
struct Slot {
    DWORD inUse;
    DWORD kind;
    void* native;  // file handle, directory listing or the root table
    const RootEntry* root;
    int nextRoot;  // list of roots: index of the next root to hand out
    // The path as given after the scheme, from which GfsFstat and GfsReadDir build native paths
    // again. Listings keep it with a trailing slash.
    char rest[kPathBytes];
};

// Filled from the front without gaps, so a search can stop at the first entry with nameLength 0.
RootEntry g_roots[kRootCount];
Slot g_slots[kSlotCount];
int g_error = 0;
// Shared work buffers for translated paths. They hold good only until the next operation
// translates a path, and their users rely on the process-wide lock.
char g_path[kPathBytes];
char g_secondPath[kPathBytes];
// GfsReadDir returns the address of this one entry, whose name points to g_entryName, so each call
// overwrites the previous result.
OVFS_DirEntry g_entry;
char g_entryName[kPathBytes];

int Fail(int error)
{
    g_error = error;
    return -1;
}

// The platform's last error as an ovfs code; a failure that left no error
// still reports one.
int FailMapped()
{
    // Has to be read before another platform call can change the platform's last error.
    int mapped = kjava_fs_getLastError();
    return Fail(mapped ? mapped : OVFS_ERR_OTHER);
}

// "//root/a/b" to "<native root dir>a\b"; empty rest to an empty path.
bool Translate(const char* rest, char* out, const RootEntry** rootOut = nullptr)
{
    // out must have room for kPathBytes. It is emptied first and filled only after all checks, so
    // a refused path leaves an empty string. An empty rest succeeds, and callers that need a real
    // path must test for that themselves.
    out[0] = 0;
    if (!rest)
        return false;
    size_t len = std::strlen(rest);
    if (len == 0)
        return true;
    if (len < 3 || std::strncmp(rest, "//", 2) != 0 || len >= kPathBytes)
        return false;
    const char* name = rest + 2;
    const char* slash = std::strchr(name, '/');
    size_t nameLen = slash ? static_cast<size_t>(slash - name) : std::strlen(name);
    const RootEntry* root = nullptr;
    for (const RootEntry& r : g_roots) {
        if (r.nameLength == 0)
            break;
        // Comparing lengths first keeps a root named "card" from matching "card2" or the reverse.
        if (r.nameLength == nameLen && std::strncmp(r.name, name, nameLen) == 0) {
            root = &r;
            break;
        }
    }
    if (!root)
        return false;
    // "//root" and "//root/" both leave an empty remainder and so translate to the native
    // directory alone.
    const char* remainder = slash ? slash + 1 : "";
    size_t dirLen = std::strlen(root->nativeDir);
    // Leaves space for the terminator: a directory of 10 characters takes a remainder of up to
    // 117, and 118 is refused. No separator is added between the two, so nativeDir has to bring
    // its own.
    if (dirLen + std::strlen(remainder) >= kPathBytes)
        return false;
    std::memcpy(out, root->nativeDir, dirLen);
    char separator = static_cast<char>(kjava_fs_getSeparator());
    size_t n = dirLen;
    for (const char* p = remainder; *p; ++p)
        out[n++] = (*p == '/') ? separator : *p;
    out[n] = 0;
    if (rootOut)
        *rootOut = root;
    return true;
}

int NativeStat(const char* path, KJavaFsStat* out)
{
    // Removes one trailing separator before asking, so a path such as "\card\" is looked up as
    // "\card". The work is done on a copy because path belongs to the caller.
    char copy[kPathBytes];
    std::strncpy(copy, path, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    size_t len = std::strlen(copy);
    if (len > 0 && copy[len - 1] == static_cast<char>(kjava_fs_getSeparator()))
        copy[len - 1] = 0;
    return kjava_fs_stat(copy, out);
}

Slot* ValidSlot(int handle)
{
    // Accepts a slot of any kind in use; operations that need a file go through FileSlot, which
    // also tests the kind.
    if (handle < 0 || handle >= kSlotCount)
        return nullptr;
    Slot* s = &g_slots[handle];
    if (!s->inUse || s->kind == kFree || !s->native)
        return nullptr;
    return s;
}

int FreeSlotIndex()
{
    for (int i = 0; i < kSlotCount; ++i)
        if (!g_slots[i].inUse)
            return i;
    return -1;
}

void ReleaseSlot(Slot& s)
{
    // A root list needs no release, as its native pointer is g_roots itself. The memset drops the
    // handle and makes the slot available again.
    if (s.kind == kFile)
        kjava_fs_close(static_cast<HANDLE>(s.native));
    if (s.kind == kListing)
        kjava_fs_closeDir(static_cast<KJavaFsDirListing*>(s.native));
    std::memset(&s, 0, sizeof(s));
}

int FirstBit(unsigned value, std::initializer_list<unsigned> bits)
{
    // The order of the list sets the priority: the first entry sharing a bit with value wins, and
    // 0 means none did.
    for (unsigned bit : bits)
        if (value & bit)
            return static_cast<int>(bit);
    return 0;
}

int GfsOpen(const char* rest, const OVFS_Mode* mode)
{
    g_error = 0;
    // An empty path stands for the list of roots, which can be opened as a directory but not as a
    // file.
    if (!Translate(rest, g_path) || g_path[0] == 0)
        return Fail(OVFS_ERR_BAD_PATH);
    KJavaFsStat st;
    // A directory is refused here. A failed stat is no error at this point, because the file may
    // be about to be created.
    if (NativeStat(g_path, &st) == 0 && kjava_fs_isDirectoryAttr(st.attributes))
        return Fail(OVFS_ERR_BAD_PATH);
    int flags = KJAVA_FS_READ;
    if (mode) {
        // One disposition and one access value are combined. If both create and open-always are
        // set, create is taken because it is listed first. A null mode means plain reading.
        flags = FirstBit(mode->disposition, {OVFS_CREATE, OVFS_OPEN_ALWAYS, OVFS_OPEN_EXISTING}) |
                FirstBit(mode->access,
                         {OVFS_ACCESS_READ, OVFS_ACCESS_WRITE, OVFS_ACCESS_READWRITE, OVFS_ACCESS_READWRITE2});
    }
    HANDLE file = kjava_fs_open(g_path, flags);
    if (!file)
        return FailMapped();
    // The slot is looked for after the open, so a full table means the file must be closed again
    // before returning.
    int index = FreeSlotIndex();
    if (index < 0) {
        kjava_fs_close(file);
        return Fail(OVFS_ERR_NO_CONNECTOR_HANDLE);
    }
    Slot& s = g_slots[index];
    std::memset(&s, 0, sizeof(s));
    s.inUse = 1;
    s.kind = kFile;
    s.native = file;
    // The copy fits because Translate refuses a rest of kPathBytes characters or more.
    std::strcpy(s.rest, rest);
    return index;
}

int GfsClose(int handle)
{
    g_error = 0;
    Slot* s = ValidSlot(handle);
    if (!s)
        return Fail(OVFS_ERR_BAD_HANDLE);
    // Works for any kind of slot, which is why GfsCloseDir can simply forward to this function.
    ReleaseSlot(*s);
    return 0;
}

Slot* FileSlot(int handle)
{
    Slot* s = ValidSlot(handle);
    if (!s || s->kind != kFile) {
        g_error = OVFS_ERR_BAD_HANDLE;
        return nullptr;
    }
    return s;
}

int GfsRead(int handle, void* buffer, int size)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    int n = kjava_fs_read(buffer, size, static_cast<HANDLE>(s->native));
    // Only a negative count is a failure; a short or zero count goes back to the caller.
    if (n < 0)
        return FailMapped();
    return n;
}

int GfsWrite(int handle, const void* buffer, int size)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    int n = kjava_fs_write(buffer, size, static_cast<HANDLE>(s->native));
    if (n < size)
        return FailMapped();  // a short write is a failure
    return n;
}

int GfsSeek(int handle, long offset, int whence)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    if (whence < 0 || whence > 2)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    if (kjava_fs_seek(static_cast<HANDLE>(s->native), offset, whence) != 0)
        return FailMapped();
    return 0;
}

long GfsTell(int handle)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    long pos = kjava_fs_tell(static_cast<HANDLE>(s->native));
    if (pos == -1)
        return FailMapped();
    return pos;
}

int GfsFlush(int handle)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    if (kjava_fs_flush(static_cast<HANDLE>(s->native)) != 0)
        return FailMapped();
    return 0;
}

int GfsFstat(int handle, OVFS_Stat* out)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    // The stored path is looked up by name first, so the call fails if that name can no longer be
    // found. The second query overwrites st, so the size returned is that of the open handle.
    if (!Translate(s->rest, g_path))
        return Fail(OVFS_ERR_BAD_PATH);
    KJavaFsStat st;
    if (NativeStat(g_path, &st) != 0)
        return FailMapped();
    if (kjava_fs_fstat(static_cast<HANDLE>(s->native), &st) != 0)
        return FailMapped();
    *out = {st.size, 0, 0};
    return 0;
}

int GfsTruncate(int handle, long size)
{
    g_error = 0;
    Slot* s = FileSlot(handle);
    if (!s)
        return -1;
    if (kjava_fs_truncate(static_cast<HANDLE>(s->native), size) == -1)
        return FailMapped();
    return 0;
}

int GfsStat(const char* rest, OVFS_Stat* out)
{
    g_error = 0;
    if (!Translate(rest, g_path))
        return Fail(OVFS_ERR_BAD_PATH);
    // Here the attributes are passed on as well, reduced to 0x10 for a directory and 0 for
    // anything else.
    KJavaFsStat st;
    if (NativeStat(g_path, &st) != 0)
        return FailMapped();
    *out = {st.size, 0, kjava_fs_isDirectoryAttr(st.attributes) ? 0x10u : 0u};
    return 0;
}

// Shared frame of the operations on a single path: translate into g_path, run call on it and map a
// non-zero result to an error. An empty rest is not refused here and reaches call as an empty
// path.
template <typename Call>
int PathOperation(const char* rest, Call call)
{
    g_error = 0;
    if (!Translate(rest, g_path))
        return Fail(OVFS_ERR_BAD_PATH);
    if (call(g_path) != 0)
        return FailMapped();
    return 0;
}

int GfsRemove(const char* rest)
{
    return PathOperation(rest, [](const char* p) { return kjava_fs_remove(p); });
}

int GfsMkdir(const char* rest)
{
    return PathOperation(rest, [](const char* p) { return kjava_fs_mkdir(p); });
}

int GfsRmdir(const char* rest)
{
    return PathOperation(rest, [](const char* p) { return kjava_fs_rmdir(p); });
}

int GfsTruncateByName(const char* rest, long size)
{
    return PathOperation(rest, [size](const char* p) { return kjava_fs_truncateByName(p, size); });
}

int GfsRename(const char* oldRest, const char* newRest)
{
    g_error = 0;
    // Two buffers are needed because both native paths must exist at the same time; a bad path on
    // either side stops the rename before the platform is asked.
    if (!Translate(oldRest, g_path) || !Translate(newRest, g_secondPath))
        return Fail(OVFS_ERR_BAD_PATH);
    if (kjava_fs_rename(g_path, g_secondPath) != 0)
        return FailMapped();
    return 0;
}

int GfsCopy(const char* sourceRest, const char* destinationRest, int failIfExists)
{
    g_error = 0;
    // Both paths are translated before anything is copied, as in GfsRename.
    if (!Translate(sourceRest, g_path) || !Translate(destinationRest, g_secondPath))
        return Fail(OVFS_ERR_BAD_PATH);
    if (kjava_fs_copy(g_path, g_secondPath, failIfExists) != 0)
        return FailMapped();
    return 0;
}

long GfsFreeSpace(const char* rest)
{
    g_error = 0;
    if (!Translate(rest, g_path))
        return Fail(OVFS_ERR_BAD_PATH);
    return static_cast<long>(kjava_fs_getFreeSpace(g_path));
}

int GfsOpenDir(const char* rest)
{
    g_error = 0;
    if (!Translate(rest, g_path))
        return Fail(OVFS_ERR_BAD_PATH);
    // An empty rest lists the roots. No platform listing is opened; the slot only counts through
    // g_roots.
    if (g_path[0] == 0) {
        int index = FreeSlotIndex();
        if (index < 0)
            return Fail(OVFS_ERR_NO_HANDLE);
        Slot& s = g_slots[index];
        std::memset(&s, 0, sizeof(s));
        s.inUse = 1;
        s.kind = kRoots;
        s.native = g_roots;
        s.nextRoot = 0;
        return index;
    }
    // A non-empty translated path implies a rest of at least 3 characters, so indexing len - 1 is
    // valid.
    size_t len = std::strlen(rest);
    bool addSlash = rest[len - 1] != '/';
    // Room for the added slash is checked before the listing is opened: 126 characters without a
    // slash fit, 127 do not.
    if (len + (addSlash ? 1 : 0) >= kPathBytes)
        return Fail(OVFS_ERR_BAD_PATH);
    KJavaFsDirListing* listing = kjava_fs_openDir(g_path);
    if (!listing)
        return FailMapped();
    int index = FreeSlotIndex();
    if (index < 0) {
        kjava_fs_closeDir(listing);
        return Fail(OVFS_ERR_NO_HANDLE);
    }
    Slot& s = g_slots[index];
    std::memset(&s, 0, sizeof(s));
    s.inUse = 1;
    s.kind = kListing;
    s.native = listing;
    std::strcpy(s.rest, rest);
    if (addSlash)
        std::strcat(s.rest, "/");
    return index;
}

OVFS_DirEntry* GfsReadDir(int handle)
{
    // At the end of a listing null is returned with g_error still 0, whereas a bad handle sets
    // OVFS_ERR_BAD_HANDLE.
    g_error = 0;
    Slot* s = ValidSlot(handle);
    if (!s) {
        g_error = OVFS_ERR_BAD_HANDLE;
        return nullptr;
    }
    std::memset(&g_entry, 0, sizeof(g_entry));
    g_entry.name = g_entryName;
    g_entryName[0] = 0;
    if (s->kind == kListing) {
        auto* listing = static_cast<KJavaFsDirListing*>(s->native);
        const char* name;
        // Skips the entries for the directory itself and its parent, so callers see only real
        // children.
        do {
            name = kjava_fs_readDir(listing);
        } while (name && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0));
        if (!name)
            return nullptr;
        char dir[kPathBytes];
        // s->rest ends in a slash, so the name can be appended directly. If the path is too long
        // or the stat fails, size and attributes stay 0 and the entry is still returned.
        if (Translate(s->rest, dir) && std::strlen(dir) + std::strlen(name) < kPathBytes) {
            char full[kPathBytes];
            std::strcpy(full, dir);
            std::strcat(full, name);
            KJavaFsStat st;
            if (NativeStat(full, &st) == 0) {
                g_entry.size = st.size;
                g_entry.attributes = kjava_fs_isDirectoryAttr(st.attributes) ? 0x10 : 0;
            }
        }
        // Gives the name as a full path, such as "//root/a/" plus "b" as "//root/a/b". One that
        // would not fit is left empty rather than cut.
        if (std::strlen(s->rest) + std::strlen(name) < kPathBytes) {
            std::strcpy(g_entryName, s->rest);
            std::strcat(g_entryName, name);
        }
        return &g_entry;
    }
    if (s->kind == kRoots) {
        if (s->nextRoot >= kRootCount || g_roots[s->nextRoot].nameLength == 0)
            return nullptr;
        // The index moves on as the root is taken, so the next call yields the following one.
        const RootEntry& r = g_roots[s->nextRoot++];
        std::strcpy(g_entryName, "//");
        std::strcat(g_entryName, r.name);
        // The value includes the 0x10 bit that marks directories in the other branch.
        g_entry.attributes = 0x1A;
        g_entry.volume = 1;
        return &g_entry;
    }
    return nullptr;
}

int GfsCloseDir(int handle)
{
    return GfsClose(handle);
}

int GfsRewindDir(int handle)
{
    g_error = 0;
    Slot* s = ValidSlot(handle);
    if (!s)
        return Fail(OVFS_ERR_BAD_HANDLE);
    // A listing is rewound by the platform, while a root list only needs its index set back to 0.
    if (s->kind == kListing)
        return kjava_fs_rewindDir(static_cast<KJavaFsDirListing*>(s->native));
    if (s->kind == kRoots) {
        s->nextRoot = 0;
        return 0;
    }
    return -1;
}

void GfsFinish()
{
    // Closes whatever is still open, directory listings included, so nothing native stays held
    // after the connector ends.
    for (Slot& s : g_slots)
        if (s.inUse)
            ReleaseSlot(s);
}

int GfsLastError()
{
    return g_error;
}

}  // namespace

int ovfs_gfs_register(OVFS_Connector* c)
{
    std::strcpy(c->displayName, "General-File-System Connector");
    std::strcpy(c->scheme, "gfs");
    OVFS_Operations& o = c->ops;
    // Clears the operations first, so one that is not assigned is null, which the core reports as
    // OVFS_ERR_UNSUPPORTED.
    o = OVFS_Operations{};
    o.open = GfsOpen;
    o.close = GfsClose;
    o.read = GfsRead;
    o.write = GfsWrite;
    o.seek = GfsSeek;
    o.tell = GfsTell;
    o.flush = GfsFlush;
    o.fstat = GfsFstat;
    o.truncate = GfsTruncate;
    o.remove = GfsRemove;
    o.rename = GfsRename;
    o.freeSpace = GfsFreeSpace;
    o.stat = GfsStat;
    o.mkdir = GfsMkdir;
    o.rmdir = GfsRmdir;
    o.truncateByName = GfsTruncateByName;
    o.openDir = GfsOpenDir;
    o.readDir = GfsReadDir;
    o.closeDir = GfsCloseDir;
    o.rewindDir = GfsRewindDir;
    o.copy = GfsCopy;
    o.finish = GfsFinish;
    o.lastError = GfsLastError;

    // Slots left from an earlier registration are released before the roots are wiped, as root
    // lists point into g_roots.
    GfsFinish();
    std::memset(g_roots, 0, sizeof(g_roots));
    int count = kjava_fs_getRootCount();
    // The limit applies to the roots asked for, so one beyond the eighth is not tried even if an
    // earlier one was left out.
    if (count > kRootCount)
        count = kRootCount;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        KJavaFsRootInfo info;
        if (kjava_fs_getRootInfo(i, &info) != 0)
            continue;
        // The bounded length stays within the array even if the text has no terminator.
        size_t nameLen = strnlen(info.name, sizeof(info.name));
        size_t dirLen = strnlen(info.nativeDir, sizeof(info.nativeDir));
        // A root that does not fit the entry is left out rather than cut.
        if (nameLen == 0 || nameLen >= kRootNameBytes || dirLen >= kRootDirBytes)
            continue;
        // n advances only for accepted roots, which keeps g_roots free of gaps. The table was
        // zeroed and the lengths are below the field sizes, so the copied texts are terminated.
        RootEntry& r = g_roots[n++];
        std::memcpy(r.name, info.name, nameLen);
        r.nameLength = static_cast<DWORD>(nameLen);
        std::memcpy(r.nativeDir, info.nativeDir, dirLen);
    }
    return 0;
}

int ovfs_gfs_replace(const char* oldUri, const char* newUri)
{
    static const char kScheme[] = "gfs:";
    OvcLockGuard lock;  // the path buffers are shared
    // This entry goes straight to the platform without the connector table, so it takes the lock
    // and sets the core error itself. It still depends on the roots filled in by registration:
    // before that, Translate finds no root and refuses any non-empty path.
    g_error = 0;
    if (!oldUri || !newUri || std::strncmp(oldUri, kScheme, 4) != 0 || std::strncmp(newUri, kScheme, 4) != 0) {
        ovfs_setCoreError(OVFS_ERR_BAD_PATH);
        return -1;
    }
    if (!Translate(oldUri + 4, g_path) || !Translate(newUri + 4, g_secondPath)) {
        ovfs_setCoreError(OVFS_ERR_BAD_PATH);
        return -1;
    }
    if (kjava_fs_replace(g_path, g_secondPath) != 0) {
        const int mapped = kjava_fs_getLastError();
        ovfs_setCoreError(mapped ? mapped : OVFS_ERR_OTHER);
        return -1;
    }
    return 0;
}
