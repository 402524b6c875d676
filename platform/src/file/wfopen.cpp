// _wfopen and friends: C streams over device files, opened through the same
// rules as CreateFileW (case-insensitive paths, read-only attribute, share
// modes).
#include "file_object.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <stdio16.h>
#include <winerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using namespace platform::file;

// State behind one FILE, handed to the callbacks as their cookie. It owns the descriptor, and
// StreamClose frees both.
struct Stream {
    int fd;
    bool commit;
    bool append;
};

ssize_t StreamRead(void* cookie, char* buf, size_t size)
{
    auto* s = static_cast<Stream*>(cookie);
    for (;;) {
        ssize_t n = read(s->fd, buf, size);
        // A read interrupted by a signal is repeated, so stdio does not take it for a stream
        // error. Zero passes through as end of file.
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t StreamWrite(void* cookie, const char* buf, size_t size)
{
    auto* s = static_cast<Stream*>(cookie);
    // In append mode the position is moved to the end before each write, so data lands there even
    // if the program has read or sought elsewhere since.
    if (s->append)
        lseek(s->fd, 0, SEEK_END);
    size_t written = 0;
    DWORD error = WriteWithDiskRules(s->fd, buf, size, &written);
    // The 'c' mode flag forces data to disk after each buffer stdio hands over, not after each
    // call the program makes.
    if (s->commit && written)
        fdatasync(s->fd);
    if (error != ERROR_SUCCESS && written == 0) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(written);
}

int StreamSeek(void* cookie, off64_t* offset, int whence)
{
    auto* s = static_cast<Stream*>(cookie);
    // The offset works both ways: it brings the requested move and must carry the resulting
    // absolute position back to stdio.
    off64_t at = lseek64(s->fd, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int StreamClose(void* cookie)
{
    auto* s = static_cast<Stream*>(cookie);
    int rc = close(s->fd);
    // The cookie is freed even when close reports an error, since stdio does not use it again
    // after this callback.
    delete s;
    return rc;
}

int ErrnoFrom(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    // Codes without a case of their own, sharing violations among them, read as access denied.
    default: return EACCES;
    }
}

}  // namespace

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode)
{
    if (!filename || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD access = 0, disposition = 0;
    bool append = false, plus = false, commit = false;
    switch (mode[0]) {
    case u'r':
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
        break;
    case u'w':
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case u'a':
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        append = true;
        break;
    default:
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The flags may come in any order after the first letter. An unknown one fails the call before
    // a file is opened, so a bad mode with 'w' cannot empty an existing file.
    for (const WCHAR* m = mode + 1; *m; ++m) {
        switch (*m) {
        case u'+': plus = true; break;
        case u'b':
        case u't':
        case u'n': break;  // 'n': no commit, the default
        case u'c': commit = true; break;
        default:
            errno = EINVAL;
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    // The plus widens the access only and leaves the disposition alone: "r+" still needs an
    // existing file and "w+" still empties it.
    if (plus)
        access = GENERIC_READ | GENERIC_WRITE;
    // The C runtime shares its files for reading and writing.
    OpenedFile f = OpenDeviceFile(filename, access, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                                  FILE_ATTRIBUTE_NORMAL, WriteThrough::No);
    if (f.error != ERROR_SUCCESS) {
        errno = ErrnoFrom(f.error);
        SetLastError(f.error);
        return nullptr;
    }
    auto* stream = new Stream{f.fd, commit, append};
    cookie_io_functions_t io{StreamRead, StreamWrite, StreamSeek, StreamClose};
    // stdio gets only the letter and the plus, as the other flags have been dealt with here.
    char cmode[4] = {static_cast<char>(mode[0]), plus ? '+' : '\0', '\0', '\0'};
    FILE* file = fopencookie(stream, cmode, io);
    // The close callback does not run for a stream that was never made, so the descriptor and the
    // cookie are released by hand.
    if (!file) {
        close(f.fd);
        delete stream;
        errno = ENOMEM;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return file;
}

int _wremove(const WCHAR* path)
{
    if (DeleteFileW(path))
        return 0;
    errno = ErrnoFrom(GetLastError());
    return -1;
}

int _wrename(const WCHAR* oldname, const WCHAR* newname)
{
    if (MoveFileW(oldname, newname))
        return 0;
    errno = ErrnoFrom(GetLastError());
    return -1;
}
