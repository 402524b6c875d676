// The ROM extension image "OVFS2_Rom.bin": its node table, the copy shared
// by the programs in the named mapping "Moltra/ovfs2_rom.bin", and the
// read-only file system over it.

#include "kjava_fs.h"

#include "utils/trace_log.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Loads the ROM extension image from disk, turns its node table into g_nodes and serves files and
// directories from it through integer handles. Init reads the whole image, checks the table and
// maps the image into memory shared by name with other programs. Paths are resolved in the
// process's own table, while file bytes come from the shared view. Open and openDir resolve a path
// and claim a record in g_handles, through which the later calls find their state. Lookups fail
// until init has loaded a table, and fini drops handles, view and table together.
constexpr WORD kNone = 0xFFFF;
constexpr int kHandleCount = 128;  // handle 0 is never given out
constexpr DWORD kLockWaitMs = 30000;
const WCHAR kMappingName[] = u"Moltra/ovfs2_rom.bin";
// The loader holds this mutex while it fills the mapping, so a second
// program never sees a half-filled image.
const WCHAR kMutexName[] = u"Moltra/ovfs2_rom.bin/lock";

// firstChild and nextSibling are indexes into g_nodes or kNone. The children of a directory are
// its firstChild and then the chain of nextSibling links from there.
struct Node {
    WORD number;
    std::string name;  // system code page, as stored
    WORD second;
    WORD firstChild;
    WORD nextSibling;
    WORD isDirectory;
    DWORD size;
    DWORD dataOffset;  // bytes start at dataOffset + 4
};

// State of one open file or directory: position serves files, currentChild and nextChild serve
// directory walks. readDir hands out the address of entry, so a record must not move while in use,
// which the fixed array g_handles ensures.
struct HandleRecord {
    bool inUse;
    DWORD node;
    DWORD position;
    bool isDirectory;
    KJavaRomDirEntry entry;
    WORD currentChild;
    WORD nextChild;
};

std::vector<Node> g_nodes;
bool g_tableLoaded = false;
HANDLE g_mapping = nullptr;
HANDLE g_mutex = nullptr;
// Can be null although g_tableLoaded is true, so code that touches file bytes has to check it.
BYTE* g_view = nullptr;
DWORD g_imageSize = 0;
HandleRecord g_handles[kHandleCount];
int g_lastError = 0;

const KJavaRomNode kBuiltInTable[1] = {
    {"", nullptr, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
};

int Fail(int error)
{
    g_lastError = error;
    return -1;
}

// Little-endian reader over the image bytes that refuses to pass the end.
class Reader {
public:
    Reader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
    bool U16(WORD& out)
    {
        // Testing pos_ against the size first keeps the unsigned subtraction from wrapping to a
        // huge number, which would let the read through.
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < 2)
            return false;
        out = static_cast<WORD>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(DWORD& out)
    {
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < 4)
            return false;
        out = static_cast<DWORD>(bytes_[pos_]) | (static_cast<DWORD>(bytes_[pos_ + 1]) << 8) |
              (static_cast<DWORD>(bytes_[pos_ + 2]) << 16) | (static_cast<DWORD>(bytes_[pos_ + 3]) << 24);
        pos_ += 4;
        return true;
    }
    bool Name(size_t length, std::string& out)
    {
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < length + 1)
            return false;
        const char* start = reinterpret_cast<const char*>(&bytes_[pos_]);
        // The text ends at a zero byte or after length characters, but the position moves by
        // length + 1 either way: "ab" stored with length 8 takes 9 bytes, and the next field is
        // still read from its right place.
        out.assign(start, strnlen(start, length));
        pos_ += length + 1;
        return true;
    }

private:
    const std::vector<BYTE>& bytes_;
    size_t pos_ = 0;
};

// Reads and checks the node table: every link names a node, every file lies
// inside the image, and the links form a tree below node 0, so walks over
// child chains always end.
bool ParseNodeTable(const std::vector<BYTE>& image, std::vector<Node>& nodes, const char** why)
{
    Reader in(image);
    WORD count = 0;
    // With a 16-bit count the highest possible index is 65534, so kNone can never be a real node.
    if (!in.U16(count) || count == 0) {
        *why = "no nodes";
        return false;
    }
    nodes.assign(count, Node{});
    for (Node& node : nodes) {
        WORD nameLength = 0;
        if (!in.U16(node.number) || !in.U16(nameLength) || !in.Name(nameLength, node.name) ||
            !in.U16(node.second) || !in.U16(node.firstChild) || !in.U16(node.nextSibling) ||
            !in.U16(node.isDirectory) || !in.U32(node.size) || !in.U32(node.dataOffset)) {
            *why = "node table truncated";
            return false;
        }
        node.isDirectory = node.isDirectory == 1 ? 1 : 0;
    }
    if (!nodes[0].isDirectory) {
        *why = "root is not a directory";
        return false;
    }
    std::vector<BYTE> referenced(count, 0);
    for (const Node& node : nodes) {
        for (WORD link : {node.firstChild, node.nextSibling}) {
            if (link == kNone)
                continue;
            // The root may not be linked to and no other node may be linked twice. A loop from
            // node 2 back to node 1 can't be reached from the root, as that would take a second
            // link to one of the two.
            if (link >= count || link == 0 || referenced[link]) {
                *why = "bad node link";
                return false;
            }
            referenced[link] = 1;
        }
        // Summed in 64 bits, because a dataOffset of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits
        // and pass. The copy in read relies on this check.
        if (!node.isDirectory && static_cast<unsigned long long>(node.dataOffset) + 4 + node.size > image.size()) {
            *why = "file data outside the image";
            return false;
        }
    }
    return true;
}

bool LockImage()
{
    // An abandoned mutex is acquired too, so both results mean that this thread owns it and has to
    // call UnlockImage. After a timeout or a failed wait there is nothing to release.
    DWORD wait = WaitForSingleObject(g_mutex, kLockWaitMs);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void UnlockImage()
{
    ReleaseMutex(g_mutex);
}

// Copes with a partly built set, since MapSharedImage can stop after opening only the mutex or the
// mapping. Clearing the globals lets it be called twice.
void ReleaseSharedImage()
{
    if (g_view)
        UnmapViewOfFile(g_view);
    if (g_mapping)
        CloseHandle(g_mapping);
    if (g_mutex)
        CloseHandle(g_mutex);
    g_view = nullptr;
    g_mapping = nullptr;
    g_mutex = nullptr;
    g_imageSize = 0;
}

// Maps the shared image; fills it when this process created it, or when
// its loader died while filling it (the mutex comes back abandoned).
bool MapSharedImage(const std::vector<BYTE>& image)
{
    const DWORD size = static_cast<DWORD>(image.size());
    g_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!g_mutex)
        return false;
    DWORD wait = WaitForSingleObject(g_mutex, kLockWaitMs);
    // On failure the handles opened so far stay in the globals, and init releases them through
    // ReleaseSharedImage.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED)
        return false;
    bool ok = false;
    g_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, size,
                                   kMappingName);
    if (g_mapping) {
        // Has to be read straight after CreateFileMappingW, which also succeeds for an existing
        // mapping and tells the two cases apart only through the last error.
        bool created = GetLastError() != ERROR_ALREADY_EXISTS;
        g_view = static_cast<BYTE*>(MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
        if (g_view) {
            if (created || wait == WAIT_ABANDONED)
                std::memcpy(g_view, image.data(), size);
            g_imageSize = size;
            ok = true;
        }
    }
    ReleaseMutex(g_mutex);
    return ok;
}

bool ReadImageFile(const WCHAR* path, std::vector<BYTE>& image)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        TraceLog_PrintfA(TRACE_ERROR, "TreeNodeArray::ReadBinaryFile", __LINE__, false, false,
                         "Open ROM file failed, error=%d\n", static_cast<int>(GetLastError()));
        return false;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // Images of 2 GB and more are refused. As ParseNodeTable keeps each file inside the image,
    // file sizes and positions then also fit the int and long that read and tell return.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= 0x7FFFFFFF;
    if (ok) {
        image.resize(size);
        DWORD read = 0;
        ok = size == 0 || (ReadFile(file, image.data(), size, &read, nullptr) && read == size);
    }
    if (!ok) {
        TraceLog_PrintfA(TRACE_ERROR, "TreeNodeArray::ReadBinaryFile", __LINE__, false, false,
                         "Read ROM file failed, error=%d\n", static_cast<int>(GetLastError()));
    }
    CloseHandle(file);
    return ok;
}

// Empty components are skipped; names compare exactly.
bool Lookup(const char* path, DWORD* out)
{
    if (!g_tableLoaded)
        return false;
    // "a//b/" gives the components "a" and "b", while "" and "/" give none and resolve to node 0,
    // the root. A file's name followed by a slash resolves too, because the directory test runs
    // only when another component follows.
    DWORD current = 0;
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty())
            continue;
        const Node& dir = g_nodes[current];
        if (!dir.isDirectory)
            return false;
        WORD child = dir.firstChild;
        while (child != kNone && g_nodes[child].name != component)
            child = g_nodes[child].nextSibling;
        if (child == kNone)
            return false;
        current = child;
    }
    *out = current;
    return true;
}

int AllocateHandle(DWORD node, bool isDirectory)
{
    // Searches from the top, so the first handle given out is 127. The result is -1 when the 127
    // usable records are all taken.
    for (int h = kHandleCount - 1; h >= 1; --h) {
        if (g_handles[h].inUse)
            continue;
        HandleRecord& r = g_handles[h];
        r = HandleRecord{};
        r.inUse = true;
        r.node = node;
        r.isDirectory = isDirectory;
        r.entry.name = r.entry.nameStorage;
        r.currentChild = kNone;
        r.nextChild = isDirectory ? g_nodes[node].firstChild : kNone;
        return h;
    }
    return -1;
}

enum class HandleKind { File, Directory, Any };

// Tests the range before touching the array. Asking for a kind keeps directory handles out of read
// and seek, and file handles out of readDir.
HandleRecord* GetHandle(int handle, HandleKind kind)
{
    if (handle < 1 || handle >= kHandleCount || !g_handles[handle].inUse)
        return nullptr;
    HandleRecord* r = &g_handles[handle];
    if (kind == HandleKind::File && r->isDirectory)
        return nullptr;
    if (kind == HandleKind::Directory && !r->isDirectory)
        return nullptr;
    return r;
}

void FillStat(DWORD node, KJavaRomStat* out)
{
    const Node& n = g_nodes[node];
    out->size = n.isDirectory ? 0 : n.size;
    out->attributes = n.isDirectory ? KJAVA_ROM_ATTR_DIRECTORY : KJAVA_ROM_ATTR_FILE;
    out->one = 1;
}

}  // namespace

const KJavaRomNode* kjava_fs_getRomNodeTable()
{
    return kBuiltInTable;
}

int kjava_fs_romExtFile_init(const WCHAR* imagePath)
{
    // Lets init be called again for another image. It also means that a failed init leaves no
    // earlier image in place and that open handles end here.
    kjava_fs_romExtFile_fini();
    if (!imagePath)
        return -1;
    std::vector<BYTE> image;
    if (!ReadImageFile(imagePath, image))
        return -1;
    const char* why = "";
    if (!ParseNodeTable(image, g_nodes, &why)) {
        TraceLog_PrintfA(TRACE_ERROR, "TreeNodeArray::ReadBinaryFile", __LINE__, false, false,
                         "Bad ROM image: %s\n", why);
        g_nodes.clear();
        return -1;
    }
    g_tableLoaded = true;
    // A mapping failure is logged, but init still returns 0: open, stat and the directory calls
    // need only g_nodes, whereas reading file bytes and getFileDataPointer fail while g_view is
    // null.
    if (!MapSharedImage(image)) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_fs_romExtFile_init", __LINE__, false, false,
                         "FileUtil::LoadFile failed(), err=%d (ksc\\src\\win32\\kjava_sys_fs_romExtFile)\n",
                         static_cast<int>(GetLastError()));
        ReleaseSharedImage();
    }
    return 0;
}

int kjava_fs_romExtFile_fini()
{
    // Handles hold indexes into g_nodes, so they must not outlive the table cleared below.
    for (HandleRecord& r : g_handles)
        r.inUse = false;
    ReleaseSharedImage();
    g_nodes.clear();
    g_tableLoaded = false;
    return 0;
}

int kjava_fs_romExtFile_open(const char* path)
{
    DWORD node;
    if (!path)
        return Fail(KJAVA_ROM_BAD_ARGUMENT);
    if (!Lookup(path, &node) || g_nodes[node].isDirectory)
        return Fail(KJAVA_ROM_NOT_FOUND);
    int h = AllocateHandle(node, false);
    if (h < 0)
        return Fail(KJAVA_ROM_NO_HANDLE);
    g_lastError = 0;
    return h;
}

int kjava_fs_romExtFile_close(int handle)
{
    HandleRecord* r = GetHandle(handle, HandleKind::File);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    r->inUse = false;
    g_lastError = 0;
    return 0;
}

int kjava_fs_romExtFile_read(int handle, void* buffer, int length)
{
    HandleRecord* r = GetHandle(handle, HandleKind::File);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    // Comes before the buffer test, so length 0 succeeds even with a null buffer or at the end of
    // the file.
    if (length == 0) {
        g_lastError = 0;
        return 0;
    }
    if (!buffer || length < 0)
        return Fail(KJAVA_ROM_BAD_ARGUMENT);
    const Node& node = g_nodes[r->node];
    // Unsigned on purpose: an empty file passes and reads nothing.
    if (r->position > node.size - 1)
        return Fail(KJAVA_ROM_OUT_OF_RANGE);
    // With size 10, position 9 leaves one byte to read, while position 10 has already failed above
    // with KJAVA_ROM_OUT_OF_RANGE instead of giving 0. So n is 0 only for an empty file, whose
    // size - 1 wraps to 0xFFFFFFFF.
    DWORD n = node.size - r->position;
    if (n > static_cast<DWORD>(length))
        n = static_cast<DWORD>(length);
    if (n > 0) {
        // The image went away after a failed load: nothing to read from.
        if (!g_view)
            return Fail(KJAVA_ROM_OUT_OF_RANGE);
        if (!LockImage())
            return Fail(KJAVA_ROM_OUT_OF_RANGE);
        std::memcpy(buffer, g_view + node.dataOffset + 4 + r->position, n);
        UnlockImage();
    }
    r->position += n;
    g_lastError = 0;
    return static_cast<int>(n);
}

int kjava_fs_romExtFile_seek(int handle, long offset, int whence)
{
    HandleRecord* r = GetHandle(handle, HandleKind::File);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    const long long size = g_nodes[r->node].size;
    long long base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = r->position; break;
    case 2: base = size; break;
    default: return Fail(KJAVA_ROM_BAD_ARGUMENT);
    }
    // The end itself is a valid target: with size 100 and whence 2, offset -10 gives 90 and offset
    // 0 gives 100, while offset 1 is refused and leaves the position as it was.
    long long target = base + offset;
    if (target < 0 || target > size)
        return Fail(KJAVA_ROM_OUT_OF_RANGE);
    r->position = static_cast<DWORD>(target);
    g_lastError = 0;
    return 0;
}

long kjava_fs_romExtFile_tell(int handle)
{
    HandleRecord* r = GetHandle(handle, HandleKind::File);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    g_lastError = 0;
    return static_cast<long>(r->position);
}

int kjava_fs_romExtFile_fstat(int handle, KJavaRomStat* out)
{
    if (!out)
        return Fail(KJAVA_ROM_BAD_ARGUMENT);
    HandleRecord* r = GetHandle(handle, HandleKind::Any);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    FillStat(r->node, out);
    g_lastError = 0;
    return 0;
}

int kjava_fs_romExtFile_stat(const char* path, KJavaRomStat* out)
{
    DWORD node;
    if (!out || !path)
        return Fail(KJAVA_ROM_BAD_ARGUMENT);
    if (!Lookup(path, &node))
        return Fail(KJAVA_ROM_NOT_FOUND);
    FillStat(node, out);
    return 0;
}

int kjava_fs_romExtFile_openDir(const char* path)
{
    DWORD node;
    if (!path)
        return Fail(KJAVA_ROM_BAD_ARGUMENT);
    if (!Lookup(path, &node) || !g_nodes[node].isDirectory)
        return Fail(KJAVA_ROM_NOT_FOUND);
    int h = AllocateHandle(node, true);
    if (h < 0)
        return Fail(KJAVA_ROM_NO_HANDLE);
    g_lastError = 0;
    return h;
}

KJavaRomDirEntry* kjava_fs_romExtFile_readDir(int handle)
{
    HandleRecord* r = GetHandle(handle, HandleKind::Directory);
    if (!r) {
        Fail(KJAVA_ROM_BAD_HANDLE);
        return nullptr;
    }
    // The end is sticky: further calls give the same error until rewindDir resets nextChild.
    if (r->nextChild == kNone) {
        Fail(KJAVA_ROM_END_OF_DIR);
        return nullptr;
    }
    r->currentChild = r->nextChild;
    const Node& child = g_nodes[r->currentChild];
    r->nextChild = child.nextSibling;
    KJavaRomDirEntry& e = r->entry;
    e.zero = 0;
    e.attributes = child.isDirectory ? KJAVA_ROM_ATTR_DIRECTORY : KJAVA_ROM_ATTR_FILE;
    e.one = 1;
    e.size = child.isDirectory ? 0 : child.size;
    // A longer name is cut to leave room for the closing zero. The storage belongs to the handle,
    // so the next readDir on it overwrites the entry returned before.
    size_t len = child.name.size() < sizeof(e.nameStorage) - 1 ? child.name.size() : sizeof(e.nameStorage) - 1;
    std::memcpy(e.nameStorage, child.name.data(), len);
    e.nameStorage[len] = 0;
    e.name = e.nameStorage;
    g_lastError = 0;
    return &e;
}

int kjava_fs_romExtFile_closeDir(int handle)
{
    HandleRecord* r = GetHandle(handle, HandleKind::Directory);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    r->inUse = false;
    g_lastError = 0;
    return 0;
}

int kjava_fs_romExtFile_rewindDir(int handle)
{
    HandleRecord* r = GetHandle(handle, HandleKind::Directory);
    if (!r)
        return Fail(KJAVA_ROM_BAD_HANDLE);
    r->currentChild = kNone;
    r->nextChild = g_nodes[r->node].firstChild;
    g_lastError = 0;
    return 0;
}

const BYTE* kjava_fs_romExtFile_getFileDataPointer(const char* path, DWORD* size)
{
    DWORD node;
    if (size)
        *size = 0;
    if (!path || !Lookup(path, &node) || g_nodes[node].isDirectory || !g_view) {
        Fail(KJAVA_ROM_NOT_FOUND);
        return nullptr;
    }
    // Taking the lock and dropping it again makes the call wait until a program that is filling
    // the mapping has finished. The caller then reads the bytes without the lock.
    if (!LockImage()) {
        Fail(KJAVA_ROM_NOT_FOUND);
        return nullptr;
    }
    const BYTE* base = g_view;
    UnlockImage();
    if (size)
        *size = g_nodes[node].size;
    // Points into the view itself, so it is valid only until fini or another init unmaps the
    // image.
    return base + g_nodes[node].dataOffset + 4;
}

int kjava_fs_romExtFile_getLastError()
{
    return g_lastError;
}
