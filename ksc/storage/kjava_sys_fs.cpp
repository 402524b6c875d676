// The Win32 file system under the gfs connector: UTF-8 native paths over the
// platform's file functions, and the two storage roots.

#include "kjava_fs.h"

#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// 127 units and the terminating zero.
constexpr int kNativeUnits = 128;
// The listing appends "\*.*" to the directory.
constexpr int kListingSuffixUnits = 4;

// Zero picks the "\java" root and any other value "\specialjava". The value is read at each root
// lookup, so a change affects the next kjava_fs_getRootInfo or kjava_fs_toNativePath, not paths
// already handed out.
int g_specialMode = 0;

// Each UTF-8 sequence becomes one unit; anything malformed becomes U+0080.
// Returns false when the path does not fit into limit units (terminator
// included), so an over-long path is refused rather than cut.
bool Utf8ToNative(const char* path, WCHAR* out, int limit)
{
    // Unsigned bytes keep the range tests below right where plain char is signed: a lead byte such
    // as 0xC3 would otherwise widen to a huge value.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
    int n = 0;
    while (*p) {
        // One unit stays reserved for the terminator: with a limit of 128, 127 units pass and a
        // 128th is refused.
        if (n >= limit - 1)
            return false;
        unsigned c = p[0];
        WCHAR unit;
        if (c < 0x80) {
            unit = static_cast<WCHAR>(c);
            p += 1;
        } else if (c >= 0xC0 && c <= 0xDF && (p[1] & 0xC0) == 0x80) {
            // Five bits of the lead and six of the continuation: C3 A9 gives 0xC0 | 0x29 = U+00E9.
            unit = static_cast<WCHAR>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF && (p[1] & 0xC0) == 0x80) {
            if ((p[2] & 0xC0) == 0x80) {
                // Four, six and six bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
                unit = static_cast<WCHAR>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
            } else {
                // The lead and its one good continuation byte are used up together; the third byte
                // is judged afresh in the next round, where a terminator ends the loop. p[2] is
                // read only after p[1] proved to be non-zero, so the read stays inside the string.
                unit = 0x80;
                p += 2;
            }
        } else {
            // Stray continuation bytes and leads from F0 up land here one byte at a time, so a
            // four-byte sequence becomes four units of U+0080.
            unit = 0x80;
            p += 1;
        }
        // The overlong pair C0 80 decodes to zero. It ends the path here as a terminator would,
        // and the call still succeeds.
        if (unit == 0)
            break;
        out[n++] = unit;
    }
    out[n] = 0;
    return true;
}

// Each unit on its own; stops before a sequence that leaves no room for the
// terminator.
void NativeToUtf8(const WCHAR* name, char* out, int size)
{
    int n = 0;
    for (; *name; ++name) {
        unsigned u = *name;
        unsigned char bytes[3];
        int len;
        if (u >= 1 && u <= 0x7F) {
            bytes[0] = static_cast<unsigned char>(u);
            len = 1;
        } else if (u <= 0x7FF) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            len = 2;
        } else {
            // A surrogate half is encoded here as three bytes of its own. Utf8ToNative reads them
            // back to the same unit, so a listed name with a surrogate pair can be passed to the
            // path operations again.
            bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            len = 3;
        }
        // A sequence is written whole or not at all. With size 4, as kjava_fs_getRootInfo passes
        // it, one three-byte sequence and the terminator just fit.
        if (n + len > size - 1)
            break;
        std::memcpy(out + n, bytes, len);
        n += len;
    }
    out[n] = 0;
}

// The two path buffers of the layer. Callers serialise the path operations
// (the suite storage holds its lock around them).
WCHAR g_pathBuffer[kNativeUnits];
// Operations on two paths need both converted at once; a second conversion into g_pathBuffer would
// overwrite the first.
WCHAR g_secondPathBuffer[kNativeUnits];

// The result is the given buffer itself, valid until the next conversion into it. On failure the
// last error is set before null is returned, so callers can simply fail; kjava_fs_getLastError
// then reports 21 for a null path and 255 for an over-long one.
const WCHAR* ConvertPath(const char* path, WCHAR* buffer, int limit = kNativeUnits)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!Utf8ToNative(path, buffer, limit)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return buffer;
}

struct OpenFlags {
    DWORD disposition;
    DWORD access;
};

// The disposition bits are tested in a fixed order, OPEN_EXISTING, CREATE, OPEN_ALWAYS, and the
// first one present decides. Mode 0x12 (CREATE and WRITE) thus gives CREATE_ALWAYS with write
// access, which empties a file that exists.
OpenFlags MapMode(int mode)
{
    if (mode & KJAVA_FS_OPEN_EXISTING) {
        if (mode & KJAVA_FS_READ)
            return {OPEN_EXISTING, GENERIC_READ};
        // Tested before plain WRITE, so 0x46 (OPEN_EXISTING, READWRITE, WRITE) gets both kinds of
        // access.
        if (mode & (KJAVA_FS_APPEND | KJAVA_FS_READWRITE))
            return {OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE};
        if (mode & KJAVA_FS_WRITE)
            return {OPEN_EXISTING, GENERIC_WRITE};
        return {OPEN_EXISTING, GENERIC_READ | GENERIC_WRITE};
    }
    if (mode & KJAVA_FS_CREATE) {
        if (mode & KJAVA_FS_WRITE)
            return {CREATE_ALWAYS, GENERIC_WRITE};
        return {CREATE_ALWAYS, GENERIC_READ | GENERIC_WRITE};
    }
    if (mode & KJAVA_FS_OPEN_ALWAYS)
        return {OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE};
    // With no disposition bit the access bits are not looked at: an existing file is opened for
    // reading.
    return {OPEN_EXISTING, GENERIC_READ};
}

// Set when a write fails for want of space, taken by the installer, which
// reports such a failure as a want of memory rather than as an error.
std::atomic<int> g_diskFull{0};

// Must run straight after the failing call, before another platform call replaces the thread's
// last error. The mark stays set through later successful writes until kjava_fs_takeDiskFull
// collects it.
void NoteDiskFull()
{
    if (GetLastError() == ERROR_DISK_FULL)
        g_diskFull = 1;
}

}  // namespace

int kjava_fs_getRootCount()
{
    return 1;
}

int kjava_fs_getRootInfo(int index, KJavaFsRootInfo* info)
{
    if (index != 0 || !info)
        return -1;
    std::memset(info, 0, sizeof(*info));
    std::strcpy(info->name, "java");
    std::u16string root = kjava_getStorageRoot(kjava_getSpecialMode()) + u"\\";
    // The connector hands this directory back to the path operations, which
    // read UTF-8, so it is written as UTF-8.
    char* p = info->nativeDir;
    // Counts the terminator's byte too: the test len >= left below keeps one byte free, so at most
    // 259 bytes of text go in.
    int left = sizeof(info->nativeDir);
    // Encoding unit by unit lets the loop notice a root that does not fit; NativeToUtf8 over the
    // whole string would cut it without a sign.
    for (char16_t unit : root) {
        char one[4];
        const WCHAR text[2] = {unit, 0};
        NativeToUtf8(text, one, sizeof(one));
        int len = static_cast<int>(std::strlen(one));
        if (len >= left)
            return -1;  // the caller's record cannot hold the root
        std::memcpy(p, one, len);
        p += len;
        left -= len;
    }
    *p = 0;
    return 0;
}

int kjava_fs_getSeparator()
{
    return '\\';
}

// Share mode 0 makes the open exclusive: until the handle is closed, another open of the same file
// fails, in this process too. Failure is returned as null rather than INVALID_HANDLE_VALUE, so
// callers test for null.
HANDLE kjava_fs_open(const char* path, int mode)
{
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (native) {
        OpenFlags flags = MapMode(mode);
        file = CreateFileW(native, flags.access, 0, nullptr, flags.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        // Kept across the trace call, which could change the last error before the caller asks for
        // it.
        DWORD error = GetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "kjava_fs_open", __LINE__, false, false, "CreateFileW() failed, err=%d\n",
                         static_cast<int>(error));
        SetLastError(error);
        return nullptr;
    }
    return file;
}

int kjava_fs_close(HANDLE file)
{
    if (!file)
        return 0;
    return CloseHandle(file) ? 0 : -1;
}

int kjava_fs_read(void* buffer, int length, HANDLE file)
{
    DWORD read = 0;
    // A negative length would turn into a huge DWORD in the cast below. The result 0 stands for
    // this case, the end of the file and a failed read alike.
    if (length <= 0)
        return 0;
    if (!ReadFile(file, buffer, static_cast<DWORD>(length), &read, nullptr))
        return 0;
    return static_cast<int>(read);
}

int kjava_fs_write(const void* buffer, int length, HANDLE file)
{
    DWORD written = 0;
    if (length <= 0)
        return 0;
    if (!WriteFile(file, buffer, static_cast<DWORD>(length), &written, nullptr)) {
        NoteDiskFull();
        return 0;
    }
    return static_cast<int>(written);
}

int kjava_fs_takeDiskFull()
{
    // Reading and clearing in one step keeps a failure that another thread notes at the same
    // moment from being lost.
    return g_diskFull.exchange(0);
}

int kjava_fs_flush(HANDLE file)
{
    return FlushFileBuffers(file) ? 0 : -1;
}

int kjava_fs_seek(HANDLE file, long offset, int whence)
{
    DWORD method;
    switch (whence) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    // 0xFFFFFFFF can be a valid position as well as the failure value, so only the last error
    // tells them apart. It is cleared first, or an old error would turn a good seek into a
    // failure.
    SetLastError(ERROR_SUCCESS);
    DWORD result = SetFilePointer(file, static_cast<LONG>(offset), nullptr, method);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return -1;
    return 0;
}

long kjava_fs_tell(HANDLE file)
{
    SetLastError(ERROR_SUCCESS);
    DWORD result = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return -1;
    return static_cast<long>(result);
}

// SetEndOfFile cuts at the file pointer, hence the seek first. A file of 100 bytes truncated to 40
// ends with its pointer at 40; a size beyond the end extends the file.
int kjava_fs_truncate(HANDLE file, long size)
{
    if (size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (kjava_fs_seek(file, size, 0) != 0)
        return -1;
    return SetEndOfFile(file) ? 0 : -1;
}

int kjava_fs_truncateByName(const char* path, long size)
{
    // OPEN_ALWAYS creates a missing file, which then gets the requested size.
    HANDLE file = kjava_fs_open(path, KJAVA_FS_OPEN_ALWAYS | KJAVA_FS_READWRITE);
    if (!file)
        return -1;
    int result = kjava_fs_truncate(file, size);
    // Saved so that the caller sees the truncation's error and not one left by the close.
    DWORD error = GetLastError();
    kjava_fs_close(file);
    SetLastError(error);
    return result;
}

int kjava_fs_fstat(HANDLE file, KJavaFsStat* out)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!GetFileInformationByHandle(file, &info))
        return -1;
    out->attributes = info.dwFileAttributes;
    out->size = info.nFileSizeLow;
    return 0;
}

int kjava_fs_stat(const char* path, KJavaFsStat* out)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    if (!native || !out) {
        // A failed conversion has already set its own error; only a null out needs one here.
        if (native)
            SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!GetFileAttributesExW(native, GetFileExInfoStandard, &data))
        return -1;
    out->attributes = data.dwFileAttributes;
    out->size = data.nFileSizeLow;
    return 0;
}

int kjava_fs_isDirectoryAttr(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int kjava_fs_remove(const char* path)
{
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    // && binds tighter than ?:, so 0 needs both a converted path and a successful delete.
    return native && DeleteFileW(native) ? 0 : -1;
}

int kjava_fs_rename(const char* oldPath, const char* newPath)
{
    const WCHAR* from = ConvertPath(oldPath, g_pathBuffer);
    // The second path is converted only when the first succeeded, which leaves the first error in
    // place.
    const WCHAR* to = from ? ConvertPath(newPath, g_secondPathBuffer) : nullptr;
    // MoveFileW refuses an existing target file, unlike the call in kjava_fs_replace.
    return to && MoveFileW(from, to) ? 0 : -1;
}

int kjava_fs_replace(const char* oldPath, const char* newPath)
{
    const WCHAR* from = ConvertPath(oldPath, g_pathBuffer);
    const WCHAR* to = from ? ConvertPath(newPath, g_secondPathBuffer) : nullptr;
    return to && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int kjava_fs_copy(const char* source, const char* destination, int failIfExists)
{
    const WCHAR* from = ConvertPath(source, g_pathBuffer);
    const WCHAR* to = from ? ConvertPath(destination, g_secondPathBuffer) : nullptr;
    if (to && CopyFileW(from, to, failIfExists ? TRUE : FALSE))
        return 0;
    // Also reached when a path could not be converted; the last error is then a path error and the
    // mark is left as it was.
    NoteDiskFull();
    return -1;
}

int kjava_fs_mkdir(const char* path)
{
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    return native && CreateDirectoryW(native, nullptr) ? 0 : -1;
}

int kjava_fs_rmdir(const char* path)
{
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    // The platform removes only empty directories, so the contents must go first.
    return native && RemoveDirectoryW(native) ? 0 : -1;
}

DWORD kjava_fs_getFreeSpace(const char* path)
{
    ULARGE_INTEGER available;
    const WCHAR* native = ConvertPath(path, g_pathBuffer);
    if (!native || !GetDiskFreeSpaceExW(native, &available, nullptr, nullptr))
        return 0;
    return available.LowPart;
}

// Takes a snapshot in two passes, one to count the names and one to store them, so later changes
// in the folder do not show. The caller owns the listing and gives it back through
// kjava_fs_closeDir.
KJavaFsDirListing* kjava_fs_openDir(const char* path)
{
    WCHAR pattern[kNativeUnits];
    // A limit of 124 allows 123 units of path; with four of suffix and the terminator that fills
    // the 128 exactly.
    if (!ConvertPath(path, pattern, kNativeUnits - kListingSuffixUnits))
        return nullptr;
    size_t len = 0;
    while (pattern[len])
        ++len;
    const char16_t suffix[] = u"\\*.*";
    // Runs to and including index 4, so the suffix's terminator is copied too.
    for (int i = 0; i <= kListingSuffixUnits; ++i)
        pattern[len + i] = suffix[i];

    // The platform lists "." and ".." as well; they are no names of the
    // folder, so an empty folder lists as none.
    auto isDots = [](const WIN32_FIND_DATAW& d) {
        // Matches exactly "." and ".."; names such as ".a" or "..." are kept.
        return d.cFileName[0] == u'.' && (d.cFileName[1] == 0 || (d.cFileName[1] == u'.' && d.cFileName[2] == 0));
    };
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return nullptr;
    int count = 0;
    do {
        if (!isDots(data))
            ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    if (count == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    auto* listing = static_cast<KJavaFsDirListing*>(std::calloc(1, sizeof(KJavaFsDirListing)));
    auto* names = static_cast<char(*)[256]>(std::calloc(count, 256));
    if (!listing || !names) {
        // Either allocation may have failed alone; free accepts null, so both are released without
        // a test.
        std::free(listing);
        std::free(names);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    listing->names = names;
    find = FindFirstFileW(pattern, &data);
    int n = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while, continue goes to the condition, so the search still moves on to the
            // next entry.
            if (isDots(data))
                continue;
            NativeToUtf8(data.cFileName, names[n], 256);
            ++n;
        } while (n < count && FindNextFileW(find, &data));
        FindClose(find);
    }
    // The folder may change between the passes. Names beyond the first count are left out by the n
    // < count test, and if fewer are found, n and not count tells how many entries are filled.
    listing->count = n;
    listing->next = 0;
    return listing;
}

const char* kjava_fs_readDir(KJavaFsDirListing* listing)
{
    if (!listing || listing->next >= listing->count)
        return nullptr;
    // The name lies inside the listing, so it is valid only until kjava_fs_closeDir.
    return listing->names[listing->next++];
}

int kjava_fs_rewindDir(KJavaFsDirListing* listing)
{
    if (listing)
        listing->next = 0;
    return 0;
}

int kjava_fs_closeDir(KJavaFsDirListing* listing)
{
    if (listing) {
        std::free(listing->names);
        std::free(listing);
    }
    return 0;
}

int kjava_fs_getLastError()
{
    // Reads the thread's current last error, so it must be called before anything else replaces
    // it. Codes without a case of their own, such as ERROR_FILE_NOT_FOUND from an empty listing,
    // come out as 255.
    switch (GetLastError()) {
    case 0: return 0;
    case ERROR_ACCESS_DENIED: return 18;
    case ERROR_INVALID_HANDLE: return 19;
    case ERROR_NOT_ENOUGH_MEMORY: return 22;
    case ERROR_INVALID_PARAMETER: return 21;
    case ERROR_ALREADY_EXISTS: return 16;
    default: return 255;
    }
}

int kjava_fs_toNativePath(const char* path, char out[260])
{
    static const char kPrefix[] = "gfs://java";
    const size_t prefixLen = sizeof(kPrefix) - 1;
    if (!path || std::strncmp(path, kPrefix, prefixLen) != 0)
        return 0;
    std::u16string root = kjava_getStorageRoot(kjava_getSpecialMode());
    char rootText[260];
    int rootLen = WideCharToMultiByte(CP_ACP, 0, root.c_str(), static_cast<int>(root.size()), rootText,
                                      sizeof(rootText) - 1, nullptr, nullptr);
    if (rootLen < 0)
        rootLen = 0;
    int n = 0;
    for (int i = 0; i < rootLen && n < 259; ++i)
        out[n++] = rootText[i];
    for (const char* p = path + prefixLen; *p && n < 259; ++p)
        out[n++] = (*p == '/') ? '\\' : *p;
    out[n] = 0;
    return n;
}

void kjava_setSpecialMode(int mode)
{
    g_specialMode = mode;
}

int kjava_getSpecialMode()
{
    return g_specialMode;
}

// Looks the setting up on each call. The result has no trailing backslash: kjava_fs_getRootInfo
// adds one, and in kjava_fs_toNativePath it comes from the '/' after the prefix.
std::u16string kjava_getStorageRoot(int special)
{
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    return dir + (special ? u"\\specialjava" : u"\\java");
}

void kjava_createStorageRoots()
{
    // Both roots are made whatever the current mode, so a later kjava_setSpecialMode needs no
    // directory step of its own.
    PathUtil::CreateDirectoryRecursively(kjava_getStorageRoot(0));
    PathUtil::CreateDirectoryRecursively(kjava_getStorageRoot(1));
}
