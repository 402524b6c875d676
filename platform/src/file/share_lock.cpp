#include "share_lock.h"

#include <fileapi.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace platform::file {

namespace {

constexpr off_t kBase = 0x7FFFFFFF00000000LL;
constexpr off_t kOpen = kBase + 1;
constexpr off_t kHasRead = kBase + 2;
constexpr off_t kHasWrite = kBase + 3;
constexpr off_t kDeniesRead = kBase + 4;
constexpr off_t kDeniesWrite = kBase + 5;

bool Lock(int fd, int cmd, short type, off_t at)
{
    struct flock f;
    std::memset(&f, 0, sizeof f);
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = at;
    f.l_len = 1;
    for (;;) {
        if (fcntl(fd, cmd, &f) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// True when another open file description holds a lock on the byte.
bool Held(int fd, off_t at)
{
    struct flock f;
    std::memset(&f, 0, sizeof f);
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    f.l_start = at;
    f.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &f) != 0)
        return false;
    return f.l_type != F_UNLCK;
}

bool Has(Access a, Access bit)
{
    return (static_cast<unsigned>(a) & static_cast<unsigned>(bit)) != 0;
}

}  // namespace

// The gate is a flock on the file: exclusive, yet allowed on a descriptor
// opened for reading only, and independent of the OFD locks.
ShareGate::ShareGate(int fd) : fd_(fd)
{
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ShareGate::~ShareGate()
{
    flock(fd_, LOCK_UN);
}

DWORD TakeShareLocks(int fd, Access access, DWORD shareMode)
{
    bool read = Has(access, Access::Read);
    bool write = Has(access, Access::Write);
    // A handle without data access (attributes only) neither meets nor sets
    // share restrictions.
    bool data = read || write;
    bool denyRead = data && !(shareMode & FILE_SHARE_READ);
    bool denyWrite = data && !(shareMode & FILE_SHARE_WRITE);
    if ((read && Held(fd, kDeniesRead)) || (write && Held(fd, kDeniesWrite)) || (denyRead && Held(fd, kHasRead)) ||
        (denyWrite && Held(fd, kHasWrite)))
        return ERROR_SHARING_VIOLATION;
    bool ok = Lock(fd, F_OFD_SETLK, F_RDLCK, kOpen);
    if (ok && read)
        ok = Lock(fd, F_OFD_SETLK, F_RDLCK, kHasRead);
    if (ok && write)
        ok = Lock(fd, F_OFD_SETLK, F_RDLCK, kHasWrite);
    if (ok && denyRead)
        ok = Lock(fd, F_OFD_SETLK, F_RDLCK, kDeniesRead);
    if (ok && denyWrite)
        ok = Lock(fd, F_OFD_SETLK, F_RDLCK, kDeniesWrite);
    // Shared locks never conflict with each other, so a failure here is the
    // kernel running out of lock records.
    return ok ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
}

bool IsOpenElsewhere(int fd)
{
    return Held(fd, kOpen);
}

}  // namespace platform::file
