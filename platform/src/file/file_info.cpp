// Attributes, sizes and times of files and folders.
#include "attribute_store.h"
#include "core/trace.h"
#include "device_path.h"
#include "entry_info.h"
#include "file_object.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace platform::file;

// Looks a device path up; false with the last error set when it is missing.
bool StatDevicePath(LPCWSTR path, MappedPath* mapped, struct stat* st)
{
    // A null path is an invalid argument, kept apart from an empty one, which the mapping refuses
    // as not found.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *mapped = MapDevicePath(path);
    if (!mapped->ok()) {
        SetLastError(mapped->error);
        return false;
    }
    // The entry can vanish after the mapping, so a failed lstat is reported like an entry that was
    // never there. lstat describes the entry itself and would not follow a link put in its place.
    if (!mapped->exists || lstat(mapped->host.c_str(), st) != 0) {
        SetLastError(mapped->MissingError());
        return false;
    }
    return true;
}

}  // namespace

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    auto file = platform::core::LookupHandleAs<FileObject>(hFile, platform::core::ObjectKind::File);
    if (!file)
        return FALSE;
    if (!lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st {};
    if (fstat(file->Fd(), &st) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Size and times come from the open descriptor, but the attributes are looked up by the key
    // the file was opened under.
    EntryInfo info = DescribeEntry(st, file->Key());
    BY_HANDLE_FILE_INFORMATION out;
    // The result is built in a zeroed local and copied in one go, so the caller's structure stays
    // untouched on failure.
    std::memset(&out, 0, sizeof out);
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.lastAccess;
    out.ftLastWriteTime = info.lastWrite;
    out.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    out.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    out.nFileIndexHigh = static_cast<DWORD>(info.index >> 32);
    out.nFileIndexLow = static_cast<DWORD>(info.index & 0xFFFFFFFFu);
    out.dwOID = out.nFileIndexLow;
    *lpFileInformation = out;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Each output pointer is optional. The creation time returned equals the last write time, because
// DescribeEntry fills both from the same stat field.
BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime)
{
    auto file = platform::core::LookupHandleAs<FileObject>(hFile, platform::core::ObjectKind::File);
    if (!file)
        return FALSE;
    struct stat st {};
    if (fstat(file->Fd(), &st) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    EntryInfo info = DescribeEntry(st, file->Key());
    if (lpCreationTime)
        *lpCreationTime = info.creation;
    if (lpLastAccessTime)
        *lpLastAccessTime = info.lastAccess;
    if (lpLastWriteTime)
        *lpLastWriteTime = info.lastWrite;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime)
{
    auto file = platform::core::LookupHandleAs<FileObject>(hFile, platform::core::ObjectKind::File);
    if (!file)
        return FALSE;
    // Refused before anything is changed, so the other two times are not applied either when a
    // creation time comes with them.
    if (lpCreationTime) {
        // The host keeps no creation time to set.
        platform::core::TraceUnsupported("SetFileTime", "creation time");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!file->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // futimens takes the access time first and the write time second. UTIME_OMIT keeps the file's
    // present value for a pointer that is null; without it the uninitialised entry would be
    // applied as a time.
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lpLastAccessTime)
        times[0] = TimespecFromFileTime(*lpLastAccessTime);
    if (lpLastWriteTime)
        times[1] = TimespecFromFileTime(*lpLastWriteTime);
    if (futimens(file->Fd(), times) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Works by path and opens nothing, so it serves folders and the root as well as files.
DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    MappedPath m;
    struct stat st {};
    if (!StatDevicePath(lpFileName, &m, &st))
        return INVALID_FILE_ATTRIBUTES;
    SetLastError(ERROR_SUCCESS);
    return DescribeEntry(st, m.key).attributes;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation)
{
    // Only the standard level is handled, and it fixes the type of the untyped output buffer as
    // WIN32_FILE_ATTRIBUTE_DATA.
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MappedPath m;
    struct stat st {};
    if (!StatDevicePath(lpFileName, &m, &st))
        return FALSE;
    EntryInfo info = DescribeEntry(st, m.key);
    WIN32_FILE_ATTRIBUTE_DATA out;
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = info.creation;
    out.ftLastAccessTime = info.lastAccess;
    out.ftLastWriteTime = info.lastWrite;
    // Folders keep the default size of 0 from EntryInfo, whatever size the host gives for them.
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    std::memcpy(lpFileInformation, &out, sizeof out);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    // The folder bit describes the entry and cannot be set or cleared; it is
    // ignored as Windows ignores it. Other flags the device has no use for
    // are refused.
    DWORD flags = dwFileAttributes & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    // DIRECTORY | HIDDEN (0x12) has been reduced to 0x2 and passes; a flag such as OFFLINE remains
    // and fails the whole call, so nothing is stored in part.
    if (flags & ~kSettableAttributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MappedPath m;
    struct stat st {};
    if (!StatDevicePath(lpFileName, &m, &st))
        return FALSE;
    if (m.isRoot) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Clearing every flag is stored as NORMAL, because a file with no record reads back as
    // ARCHIVE. DescribeEntry masks the stored NORMAL away, finds nothing left and reports NORMAL
    // for a file, or just the directory bit for a folder.
    DWORD error = attributes::Set(m.key, flags == 0 ? FILE_ATTRIBUTE_NORMAL : flags);
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}
