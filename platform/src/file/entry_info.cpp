/*
 * Builds the Windows view of a file or folder: size, times and index come from the host's stat,
 * and the attribute flags from the side store under the entry's key. Both time conversions work in
 * 100 ns ticks, so finer host nanoseconds are dropped, and times before 1601 become zero.
 */
#include "entry_info.h"

#include "attribute_store.h"

#include <fileapi.h>

namespace platform::file {

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDelta = 116444736000000000ULL;
}  // namespace

FILETIME FileTimeFromTimespec(const struct timespec& ts)
{
    LONGLONG ticks = static_cast<LONGLONG>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 +
                     static_cast<LONGLONG>(kEpochDelta);
    if (ticks < 0)
        ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
    return ft;
}

struct timespec TimespecFromFileTime(const FILETIME& ft)
{
    LONGLONG ticks = static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
                     static_cast<LONGLONG>(kEpochDelta);
    struct timespec ts;
    LONGLONG sec = ticks / 10000000LL;
    LONGLONG rest = ticks % 10000000LL;
    // Division truncates toward zero, so a time before 1970 can leave a negative rest, which
    // tv_nsec may not hold: tick -1 becomes second -1 with 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

EntryInfo DescribeEntry(const struct stat& st, std::string_view key)
{
    EntryInfo info;
    bool folder = S_ISDIR(st.st_mode);
    DWORD stored = attributes::Get(key, folder ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    if (folder) {
        info.attributes = FILE_ATTRIBUTE_DIRECTORY | (stored & kSettableAttributes);
    } else {
        info.attributes = stored & kSettableAttributes;
        // NORMAL is reported only when no other flag is left; a folder has its directory bit and
        // needs no filler.
        if (info.attributes == 0)
            info.attributes = FILE_ATTRIBUTE_NORMAL;
        info.size = static_cast<ULONGLONG>(st.st_size);
    }
    // Linux keeps no creation time; the last write time stands in for it.
    info.creation = FileTimeFromTimespec(st.st_mtim);
    info.lastAccess = FileTimeFromTimespec(st.st_atim);
    info.lastWrite = FileTimeFromTimespec(st.st_mtim);
    info.index = static_cast<ULONGLONG>(st.st_ino);
    return info;
}

}  // namespace platform::file
