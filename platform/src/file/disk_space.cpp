// Storage sizes of the device. The values are the device profile's
// (disk.free, disk.total, in bytes), never the host disk's, so the programs'
// 32-bit arithmetic sees what a phone would give them.
#include "core/device_root.h"
#include "device_path.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <sys/stat.h>

namespace {
constexpr int64_t kDefaultTotal = 128LL * 1024 * 1024;
constexpr int64_t kDefaultFree = 64LL * 1024 * 1024;
}  // namespace

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    using namespace platform::file;
    MappedPath m = MapDevicePath(lpDirectoryName ? lpDirectoryName : u"\\");
    if (!m.ok()) {
        SetLastError(m.error);
        return FALSE;
    }
    struct stat st {};
    if (!m.exists || lstat(m.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    int64_t total = platform::device::ProfileInt("disk.total", kDefaultTotal);
    int64_t free = platform::device::ProfileInt("disk.free", kDefaultFree);
    if (total < 0)
        total = 0;
    if (free < 0)
        free = 0;
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(free);
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(total);
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(free);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
