// The rom connector ("ROM-Files Connector"): the read-only files of the ROM
// extension image, with the small built-in node table and the memory files
// behind it.

#include "ovfs.h"

#include "ovc_lock.h"
#include "ovfs_internal.h"

#include "utils/trace_log.h"

#include <kjava_fs.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Files and directories share these slots, so at most ten built-in nodes are open at once, with
// handles 128 to 137.
constexpr int kBuiltInHandles = 10;
constexpr int kMemoryFiles = 32;
// Ends a child or sibling chain in the node table. Zero could not do this, because index 0 is the
// root.
constexpr DWORD kNone = 0xFFFFFFFFu;
// Built-in handles are given out above the image's handles (1..127), so the
// two kinds can never be taken for each other.
constexpr int kBuiltInBase = 128;

// One open built-in node. It points at the node and its data without copying them, so both must
// outlive the handle.
struct BuiltInHandle {
    DWORD inUse;
    const BYTE* data;
    DWORD size;
    DWORD position;  // directories: children already returned
    DWORD isDirectory;
    const KJavaRomNode* node;
};

// Index 0 is the root, and nodes link to each other by index. While this is null, Lookup finds
// nothing, not even memory files.
const KJavaRomNode* g_table = nullptr;
KJavaRomNode g_memoryFiles[kMemoryFiles];
int g_memoryFileCount = 0;
BuiltInHandle g_handles[kBuiltInHandles];
// Must equal the number of slots with inUse set, so it changes together with the slot.
int g_openCount = 0;
int g_error = 0;
// Whether the image answered the last call; its error is reported then.
bool g_lastFromImage = false;
// The one entry RomReadDir hands out for any handle. The next call overwrites it, so a caller must
// copy what it wants to keep.
OVFS_DirEntry g_entry;
char g_entryName[256];

int Fail(int error)
{
    g_lastFromImage = false;
    g_error = error;
    return -1;
}

// Fetches no error code here; RomLastError asks the image for it later, so it has to be called
// before another image operation.
int FailImage()
{
    g_lastFromImage = true;
    return -1;
}

void Begin()
{
    g_error = 0;
    g_lastFromImage = false;
}

// The built-in tree first, then the memory files by their first component.
const KJavaRomNode* Lookup(const char* path)
{
    if (!g_table || !path)
        return nullptr;
    std::string_view rest(path);
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    // An empty path, or one of slashes only, means the root.
    if (rest.empty())
        return &g_table[0];
    const KJavaRomNode* parent = &g_table[0];
    std::string_view first;
    bool isFirst = true;
    // Takes one component per turn: "a/b" gives "a" with "b" left, then "b" with nothing left,
    // which ends the search. "a/" finds the same node as "a", since nothing is left after its
    // slash.
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (isFirst)
            first = component;
        isFirst = false;
        DWORD child = parent->firstChild;
        const KJavaRomNode* match = nullptr;
        while (child != kNone) {
            const KJavaRomNode& n = g_table[child];
            // The comparison is exact, including case.
            if (n.name && component == n.name) {
                match = &n;
                break;
            }
            child = n.nextSibling;
        }
        if (!match)
            break;
        if (rest.empty())
            return match;
        parent = match;
    }
    // Reached when some component had no match. Only the first component counts, so "x/y" finds a
    // memory file named "x". Empty slots have a null name and are passed over.
    for (const KJavaRomNode& m : g_memoryFiles) {
        if (m.name && first == m.name)
            return &m;
    }
    return nullptr;
}

int AllocateBuiltIn(const KJavaRomNode* node)
{
    if (g_openCount >= kBuiltInHandles)
        return Fail(OVFS_ERR_NO_CONNECTOR_HANDLE);
    for (int i = 0; i < kBuiltInHandles; ++i) {
        if (g_handles[i].inUse)
            continue;
        // The slot index becomes the handle by adding the base: slot 3 is handle 131.
        g_handles[i] = {1, node->data, node->size, 0, node->isDirectory, node};
        ++g_openCount;
        return kBuiltInBase + i;
    }
    return Fail(OVFS_ERR_NO_CONNECTOR_HANDLE);
}

// Turns a handle back into its slot, or null when it is out of range or not open. The callers
// report null as a bad handle.
BuiltInHandle* BuiltIn(int handle)
{
    int i = handle - kBuiltInBase;
    if (i < 0 || i >= kBuiltInHandles)
        return nullptr;
    BuiltInHandle* h = &g_handles[i];
    if (!h->inUse || (!h->isDirectory && !h->data))
        return nullptr;
    return h;
}

// Negative handles count as the image's too, so the image is the one to judge them.
bool IsImageHandle(int handle)
{
    return handle < kBuiltInBase;
}

// The image is asked first, so a path known to both opens the image's file. The mode is ignored.
int RomOpen(const char* rest, const OVFS_Mode*)
{
    Begin();
    int h = kjava_fs_romExtFile_open(rest);
    if (h != -1)
        return h;
    // Lookup makes no image call, so the image's last error checked below still belongs to the
    // failed open.
    const KJavaRomNode* node = Lookup(rest);
    if (!node || node->isDirectory) {
        // The image's own "not found" is the answer.
        return kjava_fs_romExtFile_getLastError() ? FailImage() : Fail(OVFS_ERR_BAD_PATH);
    }
    return AllocateBuiltIn(node);
}

int RomClose(int handle)
{
    Begin();
    if (IsImageHandle(handle))
        return kjava_fs_romExtFile_close(handle) == 0 ? 0 : FailImage();
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    *h = BuiltInHandle{};
    --g_openCount;
    return 0;
}

int RomRead(int handle, void* buffer, int size)
{
    Begin();
    if (IsImageHandle(handle)) {
        int n = kjava_fs_romExtFile_read(handle, buffer, size);
        return n == -1 ? FailImage() : n;
    }
    BuiltInHandle* h = BuiltIn(handle);
    if (!h || h->isDirectory)
        return Fail(OVFS_ERR_BAD_HANDLE);
    // Must come before the cast below: -1 would turn into 4294967295 and pass as a huge request.
    if (size < 0)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    // Reading at the end gives 0 with an error set, while a zero-sized read before the end gives 0
    // without one.
    if (h->position >= h->size) {
        g_error = OVFS_ERR_OUT_OF_RANGE;
        return 0;
    }
    // Cannot wrap, since the position is below the size here. With size 100 and position 90, a
    // request for 20 bytes copies 10.
    DWORD n = h->size - h->position;
    if (n > static_cast<DWORD>(size))
        n = static_cast<DWORD>(size);
    std::memcpy(buffer, h->data + h->position, n);
    h->position += n;
    return static_cast<int>(n);
}

int RomSeek(int handle, long offset, int whence)
{
    Begin();
    if (IsImageHandle(handle))
        return kjava_fs_romExtFile_seek(handle, offset, whence) == 0 ? 0 : FailImage();
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    // Wider than the position, so that adding the offset cannot wrap. With size 100 and position
    // 90, an offset of 20 from the current place gives 110 and ends at 100; an offset of -95 gives
    // -5 and also ends at 100, not at 0.
    long long target;
    switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<long long>(h->position) + offset; break;
    case 2: target = static_cast<long long>(h->size) + offset; break;
    default: return Fail(OVFS_ERR_INVALID_ARGUMENT);
    }
    // Compared unsigned, as the position is: anything outside becomes the size.
    if (target < 0 || static_cast<unsigned long long>(target) > h->size)
        target = h->size;
    h->position = static_cast<DWORD>(target);
    return 0;
}

long RomTell(int handle)
{
    Begin();
    if (IsImageHandle(handle)) {
        long pos = kjava_fs_romExtFile_tell(handle);
        return pos == -1 ? FailImage() : pos;
    }
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    return static_cast<long>(h->position);
}

// Shared by RomFstat and RomStat, so a built-in node reports the same values by handle and by
// path.
void FillBuiltInStat(const KJavaRomNode* node, OVFS_Stat* out)
{
    *out = {node->size, 8, node->isDirectory ? 0x10u : 0u};
}

int RomFstat(int handle, OVFS_Stat* out)
{
    Begin();
    if (IsImageHandle(handle)) {
        KJavaRomStat st;
        if (kjava_fs_romExtFile_fstat(handle, &st) != 0)
            return FailImage();
        *out = {st.size, st.attributes, st.one};
        return 0;
    }
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    FillBuiltInStat(h->node, out);
    return 0;
}

// Unlike RomOpen, this accepts directories, the root included. When neither side knows the path,
// the image's own error is dropped for a bad path error.
int RomStat(const char* rest, OVFS_Stat* out)
{
    Begin();
    KJavaRomStat st;
    if (kjava_fs_romExtFile_stat(rest, &st) == 0) {
        *out = {st.size, st.attributes, st.one};
        return 0;
    }
    const KJavaRomNode* node = Lookup(rest);
    if (!node)
        return Fail(OVFS_ERR_BAD_PATH);
    FillBuiltInStat(node, out);
    return 0;
}

int RomOpenDir(const char* rest)
{
    Begin();
    int h = kjava_fs_romExtFile_openDir(rest);
    if (h != -1)
        return h;
    const KJavaRomNode* node = Lookup(rest);
    if (!node)
        return Fail(OVFS_ERR_BAD_PATH);
    if (!node->isDirectory)
        return Fail(OVFS_ERR_NOT_DIRECTORY);
    return AllocateBuiltIn(node);
}

// Null means either the end or a failure. For built-in directories the error tells them apart: it
// stays 0 at the end.
OVFS_DirEntry* RomReadDir(int handle)
{
    Begin();
    std::memset(&g_entry, 0, sizeof(g_entry));
    // Has to follow the memset, which also clears this pointer.
    g_entry.name = g_entryName;
    g_entryName[0] = 0;
    if (IsImageHandle(handle)) {
        KJavaRomDirEntry* e = kjava_fs_romExtFile_readDir(handle);
        if (!e) {
            FailImage();
            return nullptr;
        }
        // The image's entry, field by field in the same places.
        g_entry.volume = e->zero;
        g_entry.reserved = e->attributes;
        g_entry.attributes = e->one;
        g_entry.size = e->size;
        // At most 255 bytes are copied. The last byte of the buffer is never written and stays
        // zero, so a longer name is cut but still terminated.
        std::strncpy(g_entryName, e->name, sizeof(g_entryName) - 1);
        return &g_entry;
    }
    BuiltInHandle* h = BuiltIn(handle);
    if (!h || !h->isDirectory) {
        Fail(OVFS_ERR_BAD_HANDLE);
        return nullptr;
    }
    // Walks from the first child on every call, passing over as many siblings as were already
    // returned: position 2 gives the third child.
    DWORD child = h->node->firstChild;
    for (DWORD skipped = 0; child != kNone && skipped < h->position; ++skipped)
        child = g_table[child].nextSibling;
    if (child == kNone)
        return nullptr;  // the end, error 0
    const KJavaRomNode& n = g_table[child];
    std::string name = n.name ? n.name : "";
    // Climbs through the parents and stops before the root, whose name is left out. A node "c" in
    // the top directory "b" becomes "b/c", then "//b/c".
    for (DWORD up = n.parent; up != kNone && up != 0; up = g_table[up].parent)
        name = std::string(g_table[up].name ? g_table[up].name : "") + "/" + name;
    name = "//" + name;
    std::strncpy(g_entryName, name.c_str(), sizeof(g_entryName) - 1);
    g_entry.attributes = n.isDirectory ? 0x10 : n.size;
    g_entry.size = n.size;
    // Moves only after an entry was found, so further calls at the end keep returning null.
    ++h->position;
    return &g_entry;
}

int RomCloseDir(int handle)
{
    Begin();
    if (IsImageHandle(handle))
        return kjava_fs_romExtFile_closeDir(handle) == 0 ? 0 : FailImage();
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    *h = BuiltInHandle{};
    --g_openCount;
    return 0;
}

int RomRewindDir(int handle)
{
    Begin();
    if (IsImageHandle(handle))
        return kjava_fs_romExtFile_rewindDir(handle) == 0 ? 0 : FailImage();
    BuiltInHandle* h = BuiltIn(handle);
    if (!h)
        return Fail(OVFS_ERR_BAD_HANDLE);
    h->position = 0;
    return 0;
}

int RomUnsupported()
{
    return Fail(OVFS_ERR_UNSUPPORTED);
}

// Built-in handles still open become invalid, as BuiltIn rejects a cleared slot. Handles of the
// image are not closed here.
void RomFinish()
{
    g_table = nullptr;
    for (BuiltInHandle& h : g_handles)
        h = BuiltInHandle{};
    g_openCount = 0;
}

// When the image failed but reports no error itself, the result is g_error, which Begin had set to
// 0.
int RomLastError()
{
    if (g_lastFromImage) {
        int e = kjava_fs_romExtFile_getLastError();
        if (e)
            return e;
    }
    return g_error;
}

}  // namespace

int ovfs_rom_register(OVFS_Connector* c)
{
    std::strcpy(c->displayName, "ROM-Files Connector");
    std::strcpy(c->scheme, "rom");
    OVFS_Operations& o = c->ops;
    o = OVFS_Operations{};
    o.open = RomOpen;
    o.close = RomClose;
    o.read = RomRead;
    // The lambdas give the one refusal the differing signatures of the operations.
    o.write = [](int, const void*, int) { return RomUnsupported(); };
    o.seek = RomSeek;
    o.tell = RomTell;
    o.flush = [](int) { return RomUnsupported(); };
    o.fstat = RomFstat;
    o.truncate = [](int, long) { return RomUnsupported(); };
    o.remove = [](const char*) { return RomUnsupported(); };
    o.rename = [](const char*, const char*) { return RomUnsupported(); };
    o.freeSpace = [](const char*) -> long { return RomUnsupported(); };
    o.stat = RomStat;
    o.mkdir = [](const char*) { return RomUnsupported(); };
    o.rmdir = [](const char*) { return RomUnsupported(); };
    o.truncateByName = [](const char*, long) { return RomUnsupported(); };
    o.openDir = RomOpenDir;
    o.readDir = RomReadDir;
    o.closeDir = RomCloseDir;
    o.rewindDir = RomRewindDir;
    o.finish = RomFinish;
    o.lastError = RomLastError;

    // Must run before the table is fetched, because it sets g_table to null.
    RomFinish();
    std::memset(g_memoryFiles, 0, sizeof(g_memoryFiles));
    g_memoryFileCount = 0;
    g_table = kjava_fs_getRomNodeTable();
    g_error = 0;
    return 0;
}

// Gives direct access to a file's bytes without opening a handle. For a built-in node the result
// is the node's own data pointer, not a copy. The size is optional and is left untouched on
// failure.
const BYTE* ovfs_rom_getFileDataPointer(const char* uri, DWORD* size)
{
    OvcLockGuard lock;
    ovfs_setCoreError(0);
    if (!uri || std::strncmp(uri, "rom://", 6) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "ovfs_rom_getFileDataPointer", __LINE__, false, true,
                         "not a vaild URI for ROM connector");
        ovfs_setCoreError(OVFS_ERR_BAD_PATH);
        return nullptr;
    }
    const char* path = uri + 6;
    DWORD imageSize = 0;
    const BYTE* data = kjava_fs_romExtFile_getFileDataPointer(path, &imageSize);
    if (data) {
        if (size)
            *size = imageSize;
        return data;
    }
    const KJavaRomNode* node = Lookup(path);
    if (!node || node->isDirectory) {
        g_error = OVFS_ERR_BAD_PATH;
        ovfs_setCoreError(OVFS_ERR_BAD_PATH);
        return nullptr;
    }
    if (size)
        *size = node->size;
    return node->data;
}

// Compares the whole name exactly, without the scheme or path handling of Lookup. Clearing the
// slot nulls its name, which hides it from later lookups.
int ovfs_rom_removeMemoryFile(const char* name)
{
    OvcLockGuard lock;
    ovfs_setCoreError(0);
    for (KJavaRomNode& m : g_memoryFiles) {
        if (m.name && name && std::strcmp(m.name, name) == 0) {
            m = KJavaRomNode{};
            --g_memoryFileCount;
            return 0;
        }
    }
    g_error = OVFS_ERR_BAD_PATH;
    ovfs_setCoreError(OVFS_ERR_BAD_PATH);
    return -1;
}
