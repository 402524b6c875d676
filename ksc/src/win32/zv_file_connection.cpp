// FileConnection over the device's file system. "root1" stands for
// "\My Documents". Each operation makes its checks in a fixed order and
// answers the first that fails; the natives turn the codes into Java results
// and exceptions.
//
// A connection's path can change after its open, so every operation, not only
// the open, brings the path to one canonical form and checks that form: no
// control character, no ".." component, and a place under the root. The
// platform calls then get that same form, so what is checked is what is used;
// the platform refuses host links below the device's root.

#include "zv_file_connection.h"

#include "km_notifiers.h"
#include "km_service.h"
#include "zv_system.h"

#include "utils/trace_log.h"

#include <windows.h>
#include <stdio16.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::u16string_view kRoot = u"root1";
constexpr std::u16string_view kRootFolder = u"\\My Documents";
constexpr std::u16string_view kNoAccessFolder = u"\\WINDOWS\\";
// Characters a path given by a MIDlet may not hold, before and after mapping.
constexpr std::u16string_view kRawRefused = u":*?\"<>|\r\n\t\\";
constexpr std::u16string_view kNativeRefused = u":*?\"<>|\r\n\t";
constexpr std::u16string_view kFilterRefused = u"?\"<>|:";

constexpr int kAccessRead = 1;
constexpr int kAccessWrite = 2;

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifferenceMs = 11644473600000LL;

// The stream table: a stream's index is its handle, and the lowest free slot
// is taken. It is VM-side state, reset with every run, so the streams a run
// leaves open are closed when the run ends (DevFileConnectionCloseStreams),
// before the reset would lose them. A MIDlet gets a bounded number of open
// streams: each holds a file descriptor of the VM's process.
constexpr int32_t kMaxStreams = 32;
struct StreamTable {
    FILE* streams[kMaxStreams];
};
ZV_VMBSS(StreamTable, g_streams);

// Module flags: set at the natives' start and end of FileConnection support.
int32_t g_initialized = 0;
int32_t g_finalized = 0;
bool g_started = false;

// ---- Paths -------------------------------------------------------------------------------

std::u16string_view RawPath(const DevFileConnectionRecord* connection)
{
    if (!connection || !connection->path || connection->pathLength < 0)
        return {};
    return std::u16string_view(connection->path, static_cast<size_t>(connection->pathLength));
}

bool HasPath(const DevFileConnectionRecord* connection)
{
    return connection && connection->path && connection->pathLength >= 0;
}

bool Contains(std::u16string_view text, std::u16string_view characters)
{
    return text.find_first_of(characters) != std::u16string_view::npos;
}

// NUL and the other control characters: the platform's calls take names up
// to the first NUL, so a name holding one would be checked as one path and
// used as another.
bool HasControlCharacter(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20; });
}

bool HasUnpairedSurrogate(std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

bool IsSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// root1/photos/a.jpg -> \My Documents\photos\a.jpg; any other path is taken
// as it is. Then the one form every check and every platform call sees:
// "\" between components and in front, no empty or "." component, and each
// name without the trailing dots and spaces that the file system drops, so
// "WINDOWS ./x" is checked as the "\WINDOWS\x" it opens. A ".." component
// or a name of only dots and spaces is refused (-6).
int Canonical(std::u16string_view raw, std::u16string* path)
{
    std::u16string mapped;
    if (raw.substr(0, kRoot.size()) == kRoot)
        mapped = std::u16string(kRootFolder) + std::u16string(raw.substr(kRoot.size()));
    else
        mapped = raw;
    path->clear();
    size_t i = 0;
    while (i < mapped.size()) {
        while (i < mapped.size() && IsSeparator(mapped[i]))
            ++i;
        const size_t start = i;
        while (i < mapped.size() && !IsSeparator(mapped[i]))
            ++i;
        std::u16string_view name = std::u16string_view(mapped).substr(start, i - start);
        if (name.empty() || name == u".")
            continue;
        if (name == u"..")
            return DEV_FC_INVALID_NAME;
        const size_t last = name.find_last_not_of(u". ");
        if (last == std::u16string_view::npos)
            return DEV_FC_INVALID_NAME;
        *path += u'\\';
        *path += name.substr(0, last + 1);
    }
    if (path->empty())
        *path = u"\\";
    return DEV_FC_OK;
}

// "\My Documents" itself or a path below it (canonical paths).
bool UnderRoot(std::u16string_view path)
{
    return path.substr(0, kRootFolder.size()) == kRootFolder &&
           (path.size() == kRootFolder.size() || path[kRootFolder.size()] == u'\\');
}

bool IsRoot(std::u16string_view path)
{
    return path == kRootFolder;
}

int AccessOf(std::u16string_view path)
{
    if (path.size() < kNoAccessFolder.size())
        return kAccessRead | kAccessWrite;
    for (size_t i = 0; i < kNoAccessFolder.size(); ++i) {
        char16_t c = path[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != kNoAccessFolder[i])
            return kAccessRead | kAccessWrite;
    }
    return 0;
}

// The checks of an open, on a raw path: allowed characters, a canonical form,
// under the root. The canonical path is left in *path.
enum class PathVerdict { Ok, BadCharacter, OutsideRoot };
PathVerdict CheckOpenPath(std::u16string_view raw, std::u16string* path, bool trace)
{
    if (Contains(raw, kRawRefused) || HasControlCharacter(raw) || HasUnpairedSurrogate(raw))
        return PathVerdict::BadCharacter;
    if (Canonical(raw, path) != DEV_FC_OK)
        return PathVerdict::BadCharacter;
    if (trace)
        TraceLog_PrintfW(TRACE_ERROR, "DevFileConnectionOpenConnection", __LINE__, false, false, u"strPath=%s \n",
                         path->c_str());
    if (Contains(*path, kNativeRefused))
        return PathVerdict::BadCharacter;
    return UnderRoot(*path) ? PathVerdict::Ok : PathVerdict::OutsideRoot;
}

// The connection's canonical path, after the checks of an open that every
// operation makes, since a connection's path can change after its open: a
// connection and a path (-2), allowed characters and names (-6), and a path
// under the root (-4: nothing outside it may be read or changed).
int Resolve(const DevFileConnectionRecord* connection, std::u16string* path)
{
    if (!HasPath(connection))
        return DEV_FC_MISSING;
    switch (CheckOpenPath(RawPath(connection), path, false)) {
    case PathVerdict::BadCharacter: return DEV_FC_INVALID_NAME;
    case PathVerdict::OutsideRoot: return DEV_FC_NO_ACCESS;
    case PathVerdict::Ok: break;
    }
    return DEV_FC_OK;
}

// ---- Entries -----------------------------------------------------------------------------

DWORD Attributes(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str());
}

bool Exists(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(DWORD attributes)
{
    return Exists(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnly(DWORD attributes)
{
    return Exists(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool OfKind(const DevFileConnectionRecord* connection, DWORD attributes)
{
    return Exists(attributes) && IsDirectory(attributes) == (connection->isDirectory != 0);
}

bool ReadOnlyMode(const DevFileConnectionRecord* connection)
{
    return connection->mode == DEV_FC_MODE_READ;
}

bool WriteOnlyMode(const DevFileConnectionRecord* connection)
{
    return connection->mode == DEV_FC_MODE_WRITE;
}

void Split(uint64_t value, int32_t* out)
{
    out[0] = static_cast<int32_t>(value >> 32);
    out[1] = static_cast<int32_t>(value & 0xFFFFFFFFu);
}

uint64_t Join(int32_t high, int32_t low)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
}

uint64_t SizeOf(DWORD high, DWORD low)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Attributes the platform takes back: the directory bit is a kind, not a
// setting, and no bit at all means a normal entry.
BOOL SetAttributes(const std::u16string& path, DWORD attributes)
{
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
    return SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// Checks shared by the questions: a connection and a path, no "..", read
// access, a mode that may read.
int ReadableQuestion(const DevFileConnectionRecord* connection, std::u16string* path)
{
    int result = Resolve(connection, path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(*path) & kAccessRead))
        return DEV_FC_NO_ACCESS;
    if (WriteOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    return DEV_FC_OK;
}

// A yes-or-no question on the entry, after the checks of a question.
int Answer(const DevFileConnectionRecord* connection, int32_t* answer,
           bool (*test)(const DevFileConnectionRecord*, DWORD attributes))
{
    if (!answer)
        return DEV_FC_MISSING;
    std::u16string path;
    int result = ReadableQuestion(connection, &path);
    if (result == DEV_FC_OK)
        *answer = test(connection, Attributes(path)) ? 1 : 0;
    return result;
}

// Checks shared by the attribute changes: write access, a mode that may
// write, an entry of the connection's kind.
int ChangeableEntry(const DevFileConnectionRecord* connection, std::u16string* path, DWORD* attributes)
{
    int result = Resolve(connection, path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(*path) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    *attributes = Attributes(*path);
    return OfKind(connection, *attributes) ? DEV_FC_OK : DEV_FC_NOT_FOUND;
}

// The sizes of the folder's files, and of its subfolders' when asked, walked
// with a list of folders still to visit rather than by recursion, so no depth
// of tree can exhaust the thread's stack. A folder whose path the device
// could not name (MAX_PATH characters or more: a tree made from outside the
// device) ends the walk with false. An empty or unreadable folder counts 0.
bool SumDirectory(const std::u16string& path, bool includeSubdirectories, uint64_t* total)
{
    *total = 0;
    std::vector<std::u16string> pending{path};
    while (!pending.empty()) {
        const std::u16string folder = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW entry{};
        HANDLE search = FindFirstFileW((folder + u"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::u16string_view name(entry.cFileName);
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                *total += SizeOf(entry.nFileSizeHigh, entry.nFileSizeLow);
            } else if (includeSubdirectories && name != u"." && name != u"..") {
                std::u16string below = folder + u"\\" + std::u16string(name);
                if (below.size() >= MAX_PATH) {
                    FindClose(search);
                    return false;
                }
                pending.push_back(std::move(below));
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return true;
}

// ---- Stream table ------------------------------------------------------------------------

FILE* StreamAt(int32_t index)
{
    if (index < 0 || index >= kMaxStreams)
        return nullptr;
    return g_streams.streams[index];
}

// The stream's index, or -1 when every slot is taken.
int32_t EnterStream(FILE* stream)
{
    for (int32_t i = 0; i < kMaxStreams; ++i) {
        if (!g_streams.streams[i]) {
            g_streams.streams[i] = stream;
            return i;
        }
    }
    return -1;
}

void LeaveStream(int32_t index)
{
    g_streams.streams[index] = nullptr;
}

int Enter(FILE* file, int32_t* stream)
{
    const int32_t index = EnterStream(file);
    if (index < 0) {
        std::fclose(file);
        return DEV_FC_MISSING;
    }
    *stream = index;
    return DEV_FC_OK;
}

// The checks of both output streams: a mode that may write, an existing
// file, not read-only.
int WritableFile(const DevFileConnectionRecord* connection, std::u16string* path, DWORD* attributes)
{
    int result = Resolve(connection, path);
    if (result != DEV_FC_OK)
        return result;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    *attributes = Attributes(*path);
    if (!Exists(*attributes) || IsDirectory(*attributes))
        return DEV_FC_NOT_FOUND;
    return IsReadOnly(*attributes) ? DEV_FC_NO_ACCESS : DEV_FC_OK;
}

}  // namespace

// ---- Module and roots ----------------------------------------------------------------------

int DevFileConnectionInitialize()
{
    if (!g_started) {
        g_finalized = 0;
        g_started = true;
    }
    g_initialized = 1;
    return DEV_FC_OK;
}

int DevFileConnectionFinalize()
{
    g_initialized = 0;
    g_finalized = 1;
    return DEV_FC_OK;
}

int DevFileConnectionListRoots(void* list)
{
    const std::u16string name = std::u16string(kRoot) + u"/";
    return KmStringListAdd(list, name.c_str(), static_cast<int>(name.size()));
}

int DevFileConnectionOpenConnection(const DevFileConnectionRecord* connection, int mustExist, int32_t* isDirectory)
{
    if (!HasPath(connection))
        return DEV_FC_MISSING;
    std::u16string path;
    switch (CheckOpenPath(RawPath(connection), &path, true)) {
    case PathVerdict::BadCharacter: return DEV_FC_INVALID_NAME;
    case PathVerdict::OutsideRoot: return DEV_FC_NOT_FOUND;
    case PathVerdict::Ok: break;
    }
    const int mode = connection->mode & (kAccessRead | kAccessWrite);
    if ((AccessOf(path) & mode) != mode)
        return DEV_FC_NO_ACCESS;
    const DWORD attributes = Attributes(path);
    if (!Exists(attributes))
        return mustExist ? DEV_FC_NOT_FOUND : DEV_FC_OK;
    if (isDirectory)
        *isDirectory = IsDirectory(attributes) ? 1 : 0;
    return DEV_FC_OK;
}

// ---- Questions ---------------------------------------------------------------------------

int DevFileConnectionExists(const DevFileConnectionRecord* connection, int32_t* answer)
{
    return Answer(connection, answer,
                  [](const DevFileConnectionRecord* c, DWORD attributes) { return OfKind(c, attributes); });
}

int DevFileConnectionCanWrite(const DevFileConnectionRecord* connection, int32_t* answer)
{
    return Answer(connection, answer, [](const DevFileConnectionRecord* c, DWORD attributes) {
        return OfKind(c, attributes) && !IsReadOnly(attributes);
    });
}

int DevFileConnectionIsHidden(const DevFileConnectionRecord* connection, int32_t* answer)
{
    return Answer(connection, answer, [](const DevFileConnectionRecord*, DWORD attributes) {
        return Exists(attributes) && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    });
}

int DevFileConnectionIsDirectory(const DevFileConnectionRecord* connection, int32_t* answer)
{
    if (!answer)
        return DEV_FC_MISSING;
    std::u16string path;
    int result = ReadableQuestion(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    const DWORD attributes = Attributes(path);
    if (!Exists(attributes))
        return DEV_FC_NOT_FOUND;
    *answer = IsDirectory(attributes) ? 1 : 0;
    return DEV_FC_OK;
}

int DevFileConnectionLastModified(const DevFileConnectionRecord* connection, int32_t out[2])
{
    if (!out)
        return DEV_FC_MISSING;
    std::u16string path;
    int result = ReadableQuestion(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        !OfKind(connection, data.dwFileAttributes))
        return DEV_FC_NOT_FOUND;
    const int64_t ticks = static_cast<int64_t>(
        SizeOf(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
    Split(static_cast<uint64_t>(ticks / 10000 - kEpochDifferenceMs), out);
    return DEV_FC_OK;
}

int DevFileConnectionFileSize(const DevFileConnectionRecord* connection, int32_t out[2])
{
    if (!out)
        return DEV_FC_MISSING;
    std::u16string path;
    int result = ReadableQuestion(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return DEV_FC_NOT_FOUND;
    FindClose(search);
    if (!OfKind(connection, entry.dwFileAttributes))
        return DEV_FC_NOT_FOUND;
    Split(SizeOf(entry.nFileSizeHigh, entry.nFileSizeLow), out);
    return DEV_FC_OK;
}

int DevFileConnectionDirectorySize(const DevFileConnectionRecord* connection, int includeSubdirectories,
                                   int32_t out[2])
{
    if (!HasPath(connection) || !out)
        return DEV_FC_MISSING;
    if (connection->pathLength == 0)
        return DEV_FC_NOT_FOUND;
    std::u16string path;
    int result = ReadableQuestion(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (!IsDirectory(Attributes(path)))
        return DEV_FC_NOT_FOUND;
    uint64_t total = 0;
    if (!SumDirectory(path, includeSubdirectories != 0, &total))
        return DEV_FC_IO_ERROR;
    Split(total, out);
    return DEV_FC_OK;
}

int DevFileConnectionGetVolumeSize(const DevFileConnectionRecord* connection, int32_t out[6])
{
    if (!out)
        return DEV_FC_MISSING;
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    // The volume is that of the path's first component.
    const size_t next = path.find(u'\\', 1);
    const std::u16string first = path.substr(0, next);
    if (!(AccessOf(first + u"\\") & kAccessRead))
        return DEV_FC_NO_ACCESS;
    if (WriteOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(first.c_str(), &available, &total, &free))
        return DEV_FC_NOT_FOUND;
    Split(total.QuadPart, out);
    Split(available.QuadPart, out + 2);
    Split(total.QuadPart - free.QuadPart, out + 4);
    return DEV_FC_OK;
}

// ---- Changes -----------------------------------------------------------------------------

int DevFileConnectionSetHidden(const DevFileConnectionRecord* connection, int hidden)
{
    std::u16string path;
    DWORD attributes = 0;
    int result = ChangeableEntry(connection, &path, &attributes);
    if (result != DEV_FC_OK)
        return result;
    attributes = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN
                        : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    return SetAttributes(path, attributes) ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

int DevFileConnectionSetReadable(const DevFileConnectionRecord* connection, int)
{
    // Files are always readable: the checks are all there is to do.
    std::u16string path;
    DWORD attributes = 0;
    return ChangeableEntry(connection, &path, &attributes);
}

int DevFileConnectionSetWritable(const DevFileConnectionRecord* connection, int writable)
{
    std::u16string path;
    DWORD attributes = 0;
    int result = ChangeableEntry(connection, &path, &attributes);
    if (result != DEV_FC_OK)
        return result;
    attributes = writable ? attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                          : attributes | FILE_ATTRIBUTE_READONLY;
    return SetAttributes(path, attributes) ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

int DevFileConnectionCreateFile(const DevFileConnectionRecord* connection)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(path) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return DEV_FC_OK;
    }
    if (Exists(Attributes(path)))
        return DEV_FC_EXISTS;
    const size_t slash = path.rfind(u'\\');
    const std::u16string folder = slash == 0 ? u"\\" : path.substr(0, slash);
    return IsDirectory(Attributes(folder)) ? DEV_FC_IO_ERROR : DEV_FC_NOT_FOUND;
}

int DevFileConnectionMkdir(const DevFileConnectionRecord* connection)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(path) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    if (IsDirectory(Attributes(path)))
        return DEV_FC_EXISTS;
    if (!IsDirectory(Attributes(path + u"\\..")))
        return DEV_FC_NOT_FOUND;
    return CreateDirectoryW(path.c_str(), nullptr) ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

int DevFileConnectionTruncateFile(const DevFileConnectionRecord* connection, int32_t sizeHigh, int32_t sizeLow)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(path) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    const DWORD attributes = Attributes(path);
    if (!Exists(attributes))
        return DEV_FC_NOT_FOUND;
    if (IsReadOnly(attributes))
        return DEV_FC_NO_ACCESS;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        TraceLog_PrintfW(TRACE_ERROR, "DevFileConnectionTruncateFile", __LINE__, false, false,
                         u"CreateFile on %s failed, error=%d\n", path.c_str(), static_cast<int>(GetLastError()));
        return DEV_FC_IO_ERROR;
    }
    result = DEV_FC_IO_ERROR;
    DWORD currentHigh = 0;
    const DWORD currentLow = GetFileSize(file, &currentHigh);
    if (currentLow != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) {
        // The file never grows.
        const uint64_t current = SizeOf(currentHigh, currentLow);
        uint64_t size = Join(sizeHigh, sizeLow);
        if (size > current)
            size = current;
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(size);
        if (SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && SetEndOfFile(file))
            result = DEV_FC_OK;
    }
    CloseHandle(file);
    return result;
}

int DevFileConnectionDeleteDirectory(const DevFileConnectionRecord* connection)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    // The root is where every connection lives: it stays.
    if (!(AccessOf(path) & kAccessWrite) || IsRoot(path))
        return DEV_FC_NO_ACCESS;
    const DWORD attributes = Attributes(path);
    if (!OfKind(connection, attributes))
        return DEV_FC_NOT_FOUND;
    if (IsReadOnly(attributes))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    return RemoveDirectoryW(path.c_str()) ? DEV_FC_OK : DEV_FC_NOT_REMOVED;
}

int DevFileConnectionDeleteFile(const DevFileConnectionRecord* connection)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    const DWORD attributes = Attributes(path);
    if (!OfKind(connection, attributes))
        return DEV_FC_NOT_FOUND;
    if (IsReadOnly(attributes) || !(AccessOf(path) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    if (!DeleteFileW(path.c_str())) {
        TraceLog_PrintfW(TRACE_ERROR, "DevFileConnectionDeleteFile", __LINE__, false, false,
                         u"DeleteFile %s failed, error=%d\n", path.c_str(), static_cast<int>(GetLastError()));
        return DEV_FC_IO_ERROR;
    }
    return DEV_FC_OK;
}

int DevFileConnectionRename(const DevFileConnectionRecord* connection, const DevFileConnectionRecord* target)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (!(AccessOf(path) & kAccessWrite) || IsRoot(path))
        return DEV_FC_NO_ACCESS;
    const DWORD attributes = Attributes(path);
    if (!Exists(attributes))
        return DEV_FC_NOT_FOUND;
    if (IsReadOnly(attributes))
        return DEV_FC_NO_ACCESS;
    if (ReadOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    if (!HasPath(target))
        return DEV_FC_MISSING;
    std::u16string newPath;
    if (CheckOpenPath(RawPath(target), &newPath, false) != PathVerdict::Ok)
        return DEV_FC_INVALID_NAME;
    if (!(AccessOf(newPath) & kAccessWrite))
        return DEV_FC_NO_ACCESS;
    if (MoveFileW(path.c_str(), newPath.c_str()))
        return DEV_FC_OK;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_PARAMETER: return DEV_FC_INVALID_NAME;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return DEV_FC_EXISTS;
    default: return DEV_FC_IO_ERROR;
    }
}

int DevFileConnectionList(const DevFileConnectionRecord* connection, const DevFileConnectionText* filter,
                          int includeHidden, void* list)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (WriteOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    // Only a directory has entries to list; a file is not of that kind.
    if (!IsDirectory(Attributes(path)))
        return DEV_FC_NOT_FOUND;
    if (!filter || !filter->chars || filter->length < 0)
        return DEV_FC_MISSING;
    const std::u16string_view pattern(filter->chars, static_cast<size_t>(filter->length));
    // A filter is a pattern of names: a separator would make it a path.
    if (Contains(pattern, kFilterRefused) || Contains(pattern, u"\\/") || HasControlCharacter(pattern))
        return DEV_FC_INVALID_NAME;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((path + u"\\" + std::u16string(pattern)).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return DEV_FC_OK;
    do {
        std::u16string name(entry.cFileName);
        if (name.empty() || name[0] == u'.')
            continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !includeHidden)
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            name += u'/';
        result = KmStringListAdd(list, name.c_str(), static_cast<int>(name.size()));
    } while (result == DEV_FC_OK && FindNextFileW(search, &entry));
    FindClose(search);
    return result;
}

// ---- Streams -----------------------------------------------------------------------------

int DevFileConnectionOpenInputStream(const DevFileConnectionRecord* connection, int32_t* stream, int32_t* word)
{
    std::u16string path;
    int result = Resolve(connection, &path);
    if (result != DEV_FC_OK)
        return result;
    if (WriteOnlyMode(connection))
        return DEV_FC_WRONG_MODE;
    if (!stream)
        return DEV_FC_MISSING;
    FILE* file = _wfopen(path.c_str(), u"rb");
    if (!file)
        return DEV_FC_NOT_FOUND;
    result = Enter(file, stream);
    if (result == DEV_FC_OK && word)
        *word = 0;
    return result;
}

int DevFileConnectionOpenOutputStream(const DevFileConnectionRecord* connection, int32_t* stream)
{
    if (!stream)
        return DEV_FC_MISSING;
    std::u16string path;
    DWORD attributes = 0;
    int result = WritableFile(connection, &path, &attributes);
    if (result != DEV_FC_OK)
        return result;
    FILE* file = _wfopen(path.c_str(), u"wbc");
    if (!file)
        return DEV_FC_IO_ERROR;
    return Enter(file, stream);
}

int DevFileConnectionOpenOutputStreamAt(const DevFileConnectionRecord* connection, int32_t offsetHigh,
                                        int32_t offsetLow, int32_t* stream)
{
    if (!stream)
        return DEV_FC_MISSING;
    std::u16string path;
    DWORD attributes = 0;
    int result = WritableFile(connection, &path, &attributes);
    if (result != DEV_FC_OK)
        return result;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    uint64_t offset = Join(offsetHigh, offsetLow);
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        offset = std::min<uint64_t>(offset, SizeOf(data.nFileSizeHigh, data.nFileSizeLow));
    if (offset > 0x7FFFFFFF)
        offset = 0x7FFFFFFF;
    FILE* file = _wfopen(path.c_str(), u"r+bc");
    if (!file)
        file = _wfopen(path.c_str(), u"wbc");
    if (!file)
        return DEV_FC_IO_ERROR;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        std::fclose(file);
        return DEV_FC_IO_ERROR;
    }
    return Enter(file, stream);
}

int DevFileConnectionRead(int32_t stream, void* buffer, int32_t* length)
{
    FILE* file = StreamAt(stream);
    if (!file || !length || *length < 0 || (!buffer && *length > 0))
        return DEV_FC_IO_ERROR;
    if (*length == 0)
        return DEV_FC_OK;
    const size_t read = std::fread(buffer, 1, static_cast<size_t>(*length), file);
    *length = static_cast<int32_t>(read);
    if (read > 0)
        return DEV_FC_OK;
    return std::feof(file) ? DEV_FC_END_OF_STREAM : DEV_FC_IO_ERROR;
}

int DevFileConnectionSkip(int32_t stream, int32_t count[2])
{
    FILE* file = StreamAt(stream);
    if (!file || !count)
        return DEV_FC_IO_ERROR;
    const uint64_t wanted = Join(count[0], count[1]);
    uint64_t skipped = 0;
    char scratch[512];
    while (skipped < wanted) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(wanted - skipped, sizeof scratch));
        const size_t read = std::fread(scratch, 1, chunk, file);
        skipped += read;
        if (read < chunk)
            break;
    }
    Split(skipped, count);
    return DEV_FC_OK;
}

int DevFileConnectionWrite(int32_t stream, const void* buffer, int32_t* length)
{
    FILE* file = StreamAt(stream);
    if (!file || !length || *length < 0 || (!buffer && *length > 0))
        return DEV_FC_IO_ERROR;
    const int32_t wanted = *length;
    const size_t written = wanted > 0 ? std::fwrite(buffer, 1, static_cast<size_t>(wanted), file) : 0;
    *length = static_cast<int32_t>(written);
    return written == static_cast<size_t>(wanted) ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

int DevFileConnectionFlush(int32_t stream)
{
    FILE* file = StreamAt(stream);
    if (!file)
        return DEV_FC_IO_ERROR;
    return std::fflush(file) == 0 ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

int DevFileConnectionAvailable(int32_t stream, int32_t* count)
{
    FILE* file = StreamAt(stream);
    if (!file || !count)
        return DEV_FC_MISSING;
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return DEV_FC_IO_ERROR;
    const long end = std::ftell(file);
    if (std::fseek(file, position, SEEK_SET) != 0 || end < 0)
        return DEV_FC_IO_ERROR;
    *count = end > position ? static_cast<int32_t>(end - position) : 0;
    return DEV_FC_OK;
}

int DevFileConnectionCloseStream(int32_t stream)
{
    FILE* file = StreamAt(stream);
    if (!file)
        return DEV_FC_IO_ERROR;
    const int closed = std::fclose(file);
    LeaveStream(stream);
    return closed == 0 ? DEV_FC_OK : DEV_FC_IO_ERROR;
}

void DevFileConnectionCloseStreams()
{
    for (int32_t i = 0; i < kMaxStreams; ++i) {
        if (g_streams.streams[i]) {
            std::fclose(g_streams.streams[i]);
            LeaveStream(i);
        }
    }
}

int DevFileConnectionFreeBuffer(void* holder)
{
    if (!holder)
        return DEV_FC_OK;
    void** block = static_cast<void**>(holder);
    if (*block) {
        KmMemFreePointer(*block);
        *block = nullptr;
    }
    return DEV_FC_OK;
}
