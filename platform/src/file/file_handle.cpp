// CreateFileW and the calls on an open file handle.
#include "file_object.h"

#include "attribute_store.h"
#include "core/device_root.h"
#include "core/fault.h"
#include "core/trace.h"
#include "device_path.h"
#include "entry_info.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace platform::file {

// The object owns the descriptor it was built with, so nothing else may close it once CreateFileW
// has handed it over.
FileObject::~FileObject()
{
    close(fd_);
}

namespace {

// CreateFileW refuses these outright, because a caller that asks for one depends on behaviour this
// code does not give.
constexpr DWORD kUnsupportedFlags = FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE |
                                    FILE_FLAG_BACKUP_SEMANTICS;

// The value is a bit set, 1 for reading and 2 for writing, and OpenDeviceFile tests the 2
// directly. GENERIC_READ | GENERIC_WRITE gives 3; a request with no generic right gives 0 and
// still opens the host file O_RDONLY.
Access AccessFrom(DWORD desired)
{
    unsigned a = 0;
    if (desired & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL))
        a |= 1;
    if (desired & (GENERIC_WRITE | GENERIC_ALL))
        a |= 2;
    return static_cast<Access>(a);
}

// Expects errno as the failed call left it, so it must run before any other call that could change
// it.
DWORD ErrorFromErrno(int e)
{
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ELOOP: return ERROR_ACCESS_DENIED;  // a link put where an entry was
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
    }
}

// The returned pointer keeps the object, and with it the descriptor, alive for the whole call.
// Callers return at once on null without setting an error of their own.
std::shared_ptr<FileObject> LookupFile(HANDLE h)
{
    return core::LookupHandleAs<FileObject>(h, core::ObjectKind::File);
}

}  // namespace

// Maps the path, decides by disposition, opens or creates the file, takes the share locks and only
// then truncates. On success the descriptor in the result belongs to the caller; on failure it has
// been closed already.
OpenedFile OpenDeviceFile(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                          DWORD attributesForNew, WriteThrough writeThrough)
{
    OpenedFile out;
    out.access = AccessFrom(desiredAccess);
    bool write = (static_cast<unsigned>(out.access) & 2) != 0;
    // TRUNCATE_EXISTING needs write access because ftruncate works only on a descriptor open for
    // writing.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !write)) {
        out.error = ERROR_INVALID_PARAMETER;
        return out;
    }
    // A write-only request is opened O_RDWR as well; the narrower access survives in out.access,
    // which CreateFileW passes on to the FileObject. O_DSYNC makes each write wait until its data
    // has reached the storage.
    int baseFlags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | (writeThrough == WriteThrough::Yes ? O_DSYNC : 0);
    // An entry may appear or vanish between the look and the open (another
    // process); the whole decision is then taken again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        MappedPath m = MapDevicePath(path);
        if (!m.ok()) {
            out.error = m.error;
            return out;
        }
        if (m.isRoot) {
            out.error = ERROR_ACCESS_DENIED;
            return out;
        }
        // A missing folder is told apart here from a missing file, which gives
        // ERROR_FILE_NOT_FOUND further down.
        if (!m.parentExists) {
            out.error = ERROR_PATH_NOT_FOUND;
            return out;
        }
        out.key = m.key;
        int fd = -1;
        if (m.exists) {
            struct stat st {};
            if (lstat(m.host.c_str(), &st) != 0)
                continue;
            // This comes before the folder check, so CREATE_NEW on the name of an existing folder
            // reports that the name is taken rather than that access is denied.
            if (disposition == CREATE_NEW) {
                out.error = ERROR_FILE_EXISTS;
                return out;
            }
            if (S_ISDIR(st.st_mode)) {
                out.error = ERROR_ACCESS_DENIED;
                return out;
            }
            // The read-only flag comes from the side store, so it has to be tested before the host
            // open. Plain reading stays allowed, while CREATE_ALWAYS is refused even without write
            // access because it would empty the file.
            DWORD attrs = attributes::Get(m.key, FILE_ATTRIBUTE_ARCHIVE);
            if ((attrs & FILE_ATTRIBUTE_READONLY) &&
                (write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
                out.error = ERROR_ACCESS_DENIED;
                return out;
            }
            fd = OpenBelowRoot(m.key, baseFlags);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                out.error = ErrorFromErrno(errno);
                return out;
            }
            out.existed = true;
        } else {
            if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
                out.error = ERROR_FILE_NOT_FOUND;
                return out;
            }
            // O_EXCL makes the check and the creation one step. If another process creates the
            // file first, the open fails with EEXIST and the next round treats it as existing, so
            // its data and stored attributes are not mistaken for those of a new file.
            fd = OpenBelowRoot(m.key, baseFlags | O_CREAT | O_EXCL, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                out.error = ErrorFromErrno(errno);
                return out;
            }
            // An earlier file of the same name may have left flags under this key; the new file
            // must not inherit them. This waits until the creation has succeeded.
            attributes::Remove(m.key);
            DWORD flags = attributesForNew & kSettableAttributes;
            // ARCHIVE is the default that Get is asked for when nothing is stored, so ARCHIVE
            // alone needs no record. HIDDEN (0x2) is stored as 0x22. A new file may be given
            // READONLY and still be written through this handle, since the flag is tested only for
            // existing files.
            if (flags & ~FILE_ATTRIBUTE_ARCHIVE)
                attributes::Set(m.key, flags | FILE_ATTRIBUTE_ARCHIVE);
        }
        DWORD shared;
        {
            // The inner block ends the gate as soon as the locks are settled, so it is not held
            // during truncation.
            ShareGate gate(fd);
            shared = TakeShareLocks(fd, out.access, shareMode);
        }
        // No FileObject owns the descriptor yet, so the failure paths from here on must close it
        // themselves.
        if (shared != ERROR_SUCCESS) {
            close(fd);
            out.error = shared;
            return out;
        }
        // Truncation waits until the sharing check has passed, so a refused
        // open leaves the other handle's data alone.
        if (out.existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
            if (ftruncate(fd, 0) != 0) {
                // The error is translated before close, which may overwrite errno.
                out.error = ErrorFromErrno(errno);
                close(fd);
                return out;
            }
        }
        out.fd = fd;
        out.error = ERROR_SUCCESS;
        return out;
    }
    // Eight rounds in a row met a change between look and open; the caller is told that the file
    // is in use.
    out.error = ERROR_SHARING_VIOLATION;
    return out;
}

// Writes at the descriptor's current position. The count in written is valid on failure too, so
// bytes stored before an error are still reported.
DWORD WriteWithDiskRules(int fd, const void* data, size_t size, size_t* written)
{
    *written = 0;
    if (size == 0)
        return ERROR_SUCCESS;
    // A zero-byte write has already succeeded above and is subject neither to this forced failure
    // nor to the full-disk rule.
    if (core::ShouldFail("WriteFile"))
        return ERROR_DISK_FULL;
    size_t allowed = size;
    bool full = device::ProfileInt("disk.full", 0) != 0;
    if (full) {
        // A full disk still takes bytes that overwrite existing data; the
        // write stops at the end of the file.
        off_t pos = lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (pos < 0 || fstat(fd, &st) != 0)
            return ERROR_DISK_FULL;
        // With a 100-byte file and the position at 90, a 20-byte write is cut to 10; at position
        // 100 or beyond nothing is allowed.
        allowed = pos >= st.st_size
                      ? 0
                      : static_cast<size_t>(std::min<off_t>(st.st_size - pos, static_cast<off_t>(size)));
    }
    const char* p = static_cast<const char*>(data);
    // A single write may take fewer bytes than asked, so the loop goes on from the count reached;
    // an interrupted call is simply repeated.
    while (*written < allowed) {
        ssize_t n = write(fd, p + *written, allowed - *written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorFromErrno(errno);
        }
        *written += static_cast<size_t>(n);
    }
    // The count falls short here only when the full-disk rule cut the request, so the partial
    // write is reported together with the error.
    return *written < size ? ERROR_DISK_FULL : ERROR_SUCCESS;
}

}  // namespace platform::file

using platform::file::LookupFile;

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    using namespace platform::file;
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Tested before the path is touched, so a refused call neither creates nor truncates a file.
    if (dwFlagsAndAttributes & kUnsupportedFlags) {
        platform::core::TraceUnsupported("CreateFileW", "overlapped, unbuffered, delete-on-close or backup flag");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    OpenedFile f = OpenDeviceFile(
        lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes,
        (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) ? WriteThrough::Yes : WriteThrough::No);
    if (f.error != ERROR_SUCCESS) {
        SetLastError(f.error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = platform::core::InsertHandle(std::make_shared<FileObject>(f.fd, f.access, f.key));
    if (!h)
        return INVALID_HANDLE_VALUE;  // the object closed the descriptor
    // Both dispositions succeed whether or not the file was there, and the last error is how the
    // caller learns which it was. OPEN_EXISTING reports ERROR_SUCCESS, as the file's presence is
    // already implied.
    bool opened = f.existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    // Cleared before any check, so the failures below leave a count of 0 and not a stale value.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (lpOverlapped) {
        platform::core::TraceUnsupported("ReadFile", "overlapped");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A null buffer is accepted only for a zero-byte read, where the loop never touches it.
    if (!lpBuffer && nNumberOfBytesToRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    char* p = static_cast<char*>(lpBuffer);
    // Repeats short reads until the request is filled or the file ends, so fewer bytes with
    // success means the end was reached. With 30 bytes left, a request for 100 returns 30.
    while (done < nNumberOfBytesToRead) {
        ssize_t n = read(file->Fd(), p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        if (n == 0)
            break;  // end of file: success with fewer bytes
        done += static_cast<size_t>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(done);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    auto file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (lpOverlapped) {
        platform::core::TraceUnsupported("WriteFile", "overlapped");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!lpBuffer && nNumberOfBytesToWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t written = 0;
    DWORD error = platform::file::WriteWithDiskRules(file->Fd(), lpBuffer, nNumberOfBytesToWrite, &written);
    // Set even when the write failed, so a caller on a full disk can see how much was stored.
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = static_cast<DWORD>(written);
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

namespace {

// Works out the absolute target itself instead of passing the distance to lseek, so that a target
// before the start gets its own error. The position is left alone when that check fails.
bool Seek(HANDLE hFile, LONGLONG distance, DWORD method, LONGLONG* result)
{
    auto file = LookupFile(hFile);
    if (!file)
        return false;
    int whence;
    switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
    }
    off_t base = 0;
    if (whence != SEEK_SET) {
        struct stat st {};
        base = whence == SEEK_CUR ? lseek(file->Fd(), 0, SEEK_CUR)
                                  : (fstat(file->Fd(), &st) == 0 ? st.st_size : -1);
        if (base < 0) {
            SetLastError(ERROR_SEEK);
            return false;
        }
    }
    // In a 100-byte file, FILE_END with -101 gives -1 and is refused, while -100 lands on the
    // start. A target past the end is allowed and does not grow the file by itself.
    if ((distance < 0 && base + distance < 0)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t at = lseek(file->Fd(), base + distance, SEEK_SET);
    if (at < 0) {
        SetLastError(ERROR_SEEK);
        return false;
    }
    *result = at;
    return true;
}

}  // namespace

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    // With a high part the low half is unsigned; without one it is a signed distance. A low value
    // of -1 with high 0 moves 4294967295 bytes forward, but on its own it moves one byte back.
    LONGLONG distance = lpDistanceToMoveHigh
                            ? static_cast<LONGLONG>(
                                  (static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(lDistanceToMove))
                            : static_cast<LONGLONG>(lDistanceToMove);
    LONGLONG at = 0;
    if (!Seek(hFile, distance, dwMoveMethod, &at))
        return INVALID_SET_FILE_POINTER;
    if (lpDistanceToMoveHigh) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(at) >> 32);
    } else if (at > 0xFFFFFFFELL) {
        // The position cannot be told without the high part.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // 0xFFFFFFFF can be a valid low part; callers tell by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<ULONGLONG>(at) & 0xFFFFFFFFu);
}

// The 64-bit result goes out through a pointer and the return value only tells success, so no
// position can be confused with a failure.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod)
{
    LONGLONG at = 0;
    if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, &at))
        return FALSE;
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = at;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    auto file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Seeking by 0 only reads the position, which becomes the new length: at 50, a 100-byte file
    // loses its second half, and a 20-byte file grows with zeros.
    off_t at = lseek(file->Fd(), 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->Fd(), at) != 0) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    auto file = LookupFile(hFile);
    if (!file)
        return FALSE;
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Waits until the host has passed the file's data and metadata to the storage device.
    if (fsync(file->Fd()) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE, so the last error is cleared
// on success to tell them apart. A size of 0x100000005 gives high 1 and low 5.
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    auto file = LookupFile(hFile);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat st {};
    if (fstat(file->Fd(), &st) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_FILE_SIZE;
    }
    ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}
