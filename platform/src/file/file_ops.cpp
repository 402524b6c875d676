// Deleting, moving and copying files; creating and removing folders.
#include "attribute_store.h"
#include "core/trace.h"
#include "device_path.h"
#include "entry_info.h"
#include "file_object.h"
#include "share_lock.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

using namespace platform::file;

// Implements the Win32 calls that delete, move and copy files and create and remove folders on top
// of POSIX calls. A device path is mapped to a host path, used for the system calls, and to a key,
// used for the attribute side store. Checks come first, then the host operation, and the attribute
// record is changed only once the host has succeeded, so a refused delete or move leaves both as
// they were. Deletes and file moves run their host call through WhileNotOpen, which respects the
// share locks. Failures set the last error and return FALSE; successes set ERROR_SUCCESS.
bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// On failure the last error is already set, so callers just return FALSE. True means only that the
// path could be mapped; the entry may still be missing, which callers test through exists and
// parentExists.
bool Map(LPCWSTR path, MappedPath* out)
{
    if (!path)
        return Fail(ERROR_INVALID_PARAMETER);
    *out = MapDevicePath(path);
    if (!out->ok())
        return Fail(out->error);
    return true;
}

// "a/b/c" gives "a/b"; a key without a slash, such as "a", gives the empty key of the root.
std::string ParentKey(const std::string& key)
{
    size_t cut = key.rfind('/');
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// An entry directly in the root has no leading slash in its key, hence the case for an empty
// parent.
std::string JoinKey(const std::string& parent, const std::string& leaf)
{
    return parent.empty() ? leaf : parent + "/" + leaf;
}

// Renames without replacing an entry that appeared meanwhile.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // ENOSYS means the kernel lacks renameat2, EINVAL that the file system does not take the flag.
    // Other errors are real results and go to the caller in errno.
    if (errno != ENOSYS && errno != EINVAL)
        return -1;
    // The fallback looks for the target itself and reports EEXIST, so callers handle both ways
    // alike. lstat also counts a dangling link as an existing entry.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// Runs action while no handle has the file open; ERROR_SHARING_VIOLATION
// otherwise. An open that comes later waits for the gate and then finds the
// entry gone or moved.
template <class Action>
DWORD WhileNotOpen(const MappedPath& m, Action action)
{
    // This descriptor takes no share locks of its own, so any "open" lock found through it belongs
    // to another handle. Reading access is enough for both the gate and the probe.
    int fd = OpenBelowRoot(m.key, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    DWORD result;
    {
        // The inner block ends the gate before close(fd): its destructor unlocks through the
        // descriptor, which must still be open then.
        ShareGate gate(fd);
        result = IsOpenElsewhere(fd) ? ERROR_SHARING_VIOLATION : action();
    }
    close(fd);
    return result;
}

}  // namespace

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    MappedPath m;
    if (!Map(lpFileName, &m))
        return FALSE;
    if (m.isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    struct stat st {};
    if (!m.exists || lstat(m.host.c_str(), &st) != 0)
        return Fail(m.MissingError());
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (attributes::Get(m.key, FILE_ATTRIBUTE_ARCHIVE) & FILE_ATTRIBUTE_READONLY)
        return Fail(ERROR_ACCESS_DENIED);
    // An open file stays: its handles would otherwise go on writing into a
    // file nobody can find.
    DWORD error = WhileNotOpen(m, [&]() -> DWORD {
        // The entry can vanish between the checks above and this call, so ENOENT is still reported
        // as a missing file.
        if (unlink(m.host.c_str()) != 0)
            return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return Fail(error);
    // Without this, a new file of the same name would take over the deleted file's attributes.
    attributes::Remove(m.key);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {

// Both paths of a move, and the source's status: false (with the last
// error set) when either cannot take part in one.
bool MapMove(LPCWSTR existing, LPCWSTR target, MappedPath* from, MappedPath* to, struct stat* src)
{
    if (!Map(existing, from) || !Map(target, to))
        return false;
    if (from->isRoot || to->isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    if (!from->exists || lstat(from->host.c_str(), src) != 0)
        return Fail(from->MissingError());
    // Only the target's folder must exist. Whether the target itself may exist differs between the
    // callers, so they decide it.
    if (!to->parentExists)
        return Fail(ERROR_PATH_NOT_FOUND);
    return true;
}

}  // namespace

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    MappedPath from, to;
    struct stat src {};
    if (!MapMove(lpExistingFileName, lpNewFileName, &from, &to, &src))
        return FALSE;
    // The target's name in the caller's case: a move onto the same entry in
    // another case is a change of case, not a clash.
    std::string target = to.parent + "/" + to.leaf;
    // For an existing "Docs/readme.txt" and a requested leaf "README.TXT", this gives
    // "Docs/README.TXT", the key the attributes move to.
    std::string targetKey = JoinKey(ParentKey(to.key), to.leaf);
    if (to.exists) {
        struct stat dst {};
        // Inode and device together identify a host entry. The move goes on only if both match and
        // the spelling differs; moving a file onto its exact own name is a clash.
        bool same = lstat(to.host.c_str(), &dst) == 0 && dst.st_ino == src.st_ino && dst.st_dev == src.st_dev;
        if (!same || to.host == target)
            return Fail(ERROR_ALREADY_EXISTS);
    }
    // The slash keeps siblings apart: from "a/b", the target "a/b/c" is refused, but "a/bc" is
    // not. A bare "a/b" does not match either, so a folder can still change case.
    if (S_ISDIR(src.st_mode) && targetKey.compare(0, from.key.size() + 1, from.key + "/") == 0)
        return Fail(ERROR_ACCESS_DENIED);  // a folder cannot move into itself
    auto rename = [&]() -> DWORD {
        if (RenameNoReplace(from.host, target) != 0) {
            if (errno == EEXIST || errno == ENOTEMPTY)
                return ERROR_ALREADY_EXISTS;
            if (errno == ENOENT)
                return ERROR_FILE_NOT_FOUND;
            return ERROR_ACCESS_DENIED;
        }
        return ERROR_SUCCESS;
    };
    // The open-handle check applies to files only; a folder is renamed directly.
    DWORD error = S_ISDIR(src.st_mode) ? rename() : WhileNotOpen(from, rename);
    if (error != ERROR_SUCCESS)
        return Fail(error);
    attributes::Move(from.key, targetKey);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    if (dwFlags == 0)
        return MoveFileW(lpExistingFileName, lpNewFileName);
    // The comparison is exact, so replace combined with another flag is refused too.
    if (dwFlags != MOVEFILE_REPLACE_EXISTING) {
        platform::core::TraceUnsupported("MoveFileExW", "flags other than MOVEFILE_REPLACE_EXISTING");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!lpExistingFileName || !lpNewFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    MappedPath from, to;
    struct stat src {};
    if (!MapMove(lpExistingFileName, lpNewFileName, &from, &to, &src))
        return FALSE;
    if (S_ISDIR(src.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    // An existing target keeps its own spelling on the host, so the file
    // takes its place rather than a second name that differs in case.
    std::string target = to.exists ? to.host : to.parent + "/" + to.leaf;
    // The key follows the same choice as the host path, so the attributes end up under the name
    // the file really gets.
    std::string targetKey = to.exists ? to.key : JoinKey(ParentKey(to.key), to.leaf);
    if (to.exists) {
        struct stat dst {};
        if (lstat(to.host.c_str(), &dst) == 0 && S_ISDIR(dst.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        // Only the target's read-only attribute blocks the move; the source's is not looked at.
        if (attributes::Get(to.key, FILE_ATTRIBUTE_ARCHIVE) & FILE_ATTRIBUTE_READONLY)
            return Fail(ERROR_ACCESS_DENIED);
    }
    DWORD error = WhileNotOpen(from, [&]() -> DWORD {
        if (rename(from.host.c_str(), target.c_str()) != 0)
            return errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return Fail(error);
    if (to.exists)
        attributes::Remove(targetKey);
    attributes::Move(from.key, targetKey);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    if (!lpExistingFileName || !lpNewFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    // Sharing only reading keeps writers out while the copy runs. It also makes a copy of a file
    // onto itself fail at the second open, before the file could be emptied.
    OpenedFile src = OpenDeviceFile(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0,
                                    WriteThrough::No);
    if (src.error != ERROR_SUCCESS)
        return Fail(src.error);
    FileObject srcFile(src.fd, src.access, src.key);  // closes the descriptor
    struct stat st {};
    // The times are taken before the first read, which may change the access time.
    fstat(src.fd, &st);
    DWORD flags = attributes::Get(src.key, FILE_ATTRIBUTE_ARCHIVE);
    OpenedFile dst = OpenDeviceFile(lpNewFileName, GENERIC_WRITE, 0, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, 0,
                                    WriteThrough::No);
    if (dst.error != ERROR_SUCCESS)
        return Fail(dst.error);
    DWORD error = ERROR_SUCCESS;
    {
        // The block closes the target before its attributes are set or a failed copy is deleted.
        FileObject dstFile(dst.fd, dst.access, dst.key);
        std::vector<char> buffer(64 * 1024);
        // A file of 150000 bytes passes as 65536, 65536 and 18928 bytes; the next read returns 0
        // and ends the loop.
        for (;;) {
            ssize_t n = read(src.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = ERROR_READ_FAULT;
                break;
            }
            if (n == 0)
                break;
            size_t written = 0;
            error = WriteWithDiskRules(dst.fd, buffer.data(), static_cast<size_t>(n), &written);
            if (error != ERROR_SUCCESS)
                break;
        }
        if (error == ERROR_SUCCESS) {
            // The copy keeps the source's last write time, as on the device.
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            // This must follow the last write, since writing would set a new modification time.
            futimens(dst.fd, times);
        }
    }
    MappedPath target = MapDevicePath(lpNewFileName);
    if (error != ERROR_SUCCESS) {
        // No half copy is left behind.
        unlink(target.host.c_str());
        attributes::Remove(dst.key);
        return Fail(error);
    }
    // Set last, so a read-only source makes its copy read-only only after the data is written.
    attributes::Set(dst.key, flags);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    MappedPath m;
    if (!Map(lpPathName, &m))
        return FALSE;
    if (m.isRoot || m.exists)
        return Fail(ERROR_ALREADY_EXISTS);
    if (!m.parentExists)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(m.host.c_str(), 0777) != 0) {
        // Another process may have created the entry since the lookup, so the host's answer is
        // checked again.
        if (errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(ERROR_PATH_NOT_FOUND);
        return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
    }
    // Clears any record left under this key, so the new folder does not start with an earlier
    // entry's attributes.
    attributes::Remove(m.key);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    MappedPath m;
    if (!Map(lpPathName, &m))
        return FALSE;
    if (m.isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    struct stat st {};
    if (!m.exists || lstat(m.host.c_str(), &st) != 0)
        return Fail(m.MissingError());
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (attributes::Get(m.key, 0) & FILE_ATTRIBUTE_READONLY)
        return Fail(ERROR_ACCESS_DENIED);
    // rmdir itself refuses a folder with contents, so no listing is needed first. Hosts may report
    // that as ENOTEMPTY or EEXIST.
    if (rmdir(m.host.c_str()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        if (errno == ENOENT)
            return Fail(ERROR_FILE_NOT_FOUND);
        return Fail(ERROR_ACCESS_DENIED);
    }
    attributes::Remove(m.key);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
