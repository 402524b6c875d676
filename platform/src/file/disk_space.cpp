// Storage sizes of the device: its size is the device profile's
// (disk.total, in bytes), never the host disk's, so the programs' 32-bit
// arithmetic sees what a phone would give them; what is free is that size
// less what the device's files hold, unless the profile fixes it
// (disk.free).
#include "disk_space.h"

#include "core/device_root.h"
#include "device_path.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace {

constexpr int64_t kDefaultTotal = 128LL * 1024 * 1024;

std::atomic<void (*)(const std::string&)> g_folderHook{nullptr};

// The bytes of every file in the device's file system. What cannot be read
// (a folder removed while the walk goes on) is skipped: the rest still
// counts.
int64_t FilesBytes()
{
    namespace fs = std::filesystem;
    int64_t bytes = 0;
    std::vector<fs::path> folders{platform::device::HostPath("fs")};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        if (void (*hook)(const std::string&) = g_folderHook.load())
            hook(folder.string());
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            const fs::file_status status = it->symlink_status(entryError);
            if (fs::is_directory(status)) {
                folders.push_back(it->path());
            } else if (fs::is_regular_file(status)) {
                const uintmax_t size = it->file_size(entryError);
                if (!entryError)
                    bytes += static_cast<int64_t>(size);
            }
        }
    }
    return bytes;
}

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
    int64_t free = platform::device::ProfileString("disk.free", "").empty()
                       ? total - FilesBytes()
                       : platform::device::ProfileInt("disk.free", 0);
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

void platform::file::SetFolderWalkTestHook(void (*hook)(const std::string& folder))
{
    g_folderHook.store(hook);
}
