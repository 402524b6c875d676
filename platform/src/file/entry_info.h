// What Windows reports about a file or folder (attributes, times, size),
// taken from the host's stat and the attribute side store.
#pragma once

#include <windef.h>

#include <string_view>

#include <sys/stat.h>
#include <time.h>

namespace platform::file {

struct EntryInfo {
    DWORD attributes = 0;
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
    ULONGLONG size = 0;
    ULONGLONG index = 0;  // host inode: unique while the entry exists
};

EntryInfo DescribeEntry(const struct stat& st, std::string_view key);

FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

// The flags SetFileAttributesW and CreateFileW store for an entry.
constexpr DWORD kSettableAttributes = 0x00000001 | 0x00000002 | 0x00000004 | 0x00000020 | 0x00000100;

}  // namespace platform::file
