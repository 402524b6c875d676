// GlobalMemoryStatus from the device profile (keys in sysinfoapi.h) and the
// memory the device's programs hold.
#include "core/device_root.h"
#include "core/trace.h"
#include "memory_use.h"

#include <sysinfoapi.h>

#include <string>

namespace {

constexpr int64_t kMaxReported = 0x7FFFFFFF;  // callers compare as signed 32-bit

SIZE_T ProfileBytes(const char* key, int64_t fallback)
{
    int64_t value = platform::device::ProfileInt(key, fallback);
    if (value < 0 || value > kMaxReported) {
        int64_t clamped = value < 0 ? 0 : kMaxReported;
        platform::core::TraceLine("GlobalMemoryStatus: %s=%lld is outside 0..0x7FFFFFFF, reporting %lld", key,
                                  static_cast<long long>(value), static_cast<long long>(clamped));
        value = clamped;
    }
    return static_cast<SIZE_T>(value);
}

}  // namespace

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer)
{
    if (!lpBuffer)
        return;
    MEMORYSTATUS status{};
    status.dwLength = sizeof(MEMORYSTATUS);
    status.dwTotalPhys = ProfileBytes("memory.total_phys", 64 << 20);
    // What the device's programs do not hold, unless the profile fixes it.
    const int64_t inUse = platform::kernel::MemoryUse_OfDevice();
    const int64_t unused = static_cast<int64_t>(status.dwTotalPhys) - inUse;
    status.dwAvailPhys = ProfileBytes("memory.avail_phys", unused < 0 ? 0 : unused);
    status.dwTotalPageFile = ProfileBytes("memory.total_page_file", 0);
    status.dwAvailPageFile = ProfileBytes("memory.avail_page_file", status.dwTotalPageFile);
    status.dwTotalVirtual = ProfileBytes("memory.total_virtual", 32 << 20);
    status.dwAvailVirtual = ProfileBytes("memory.avail_virtual", status.dwTotalVirtual);
    // An available amount above its total would make the load negative.
    if (status.dwAvailPhys > status.dwTotalPhys)
        status.dwAvailPhys = status.dwTotalPhys;
    if (status.dwAvailPageFile > status.dwTotalPageFile)
        status.dwAvailPageFile = status.dwTotalPageFile;
    if (status.dwAvailVirtual > status.dwTotalVirtual)
        status.dwAvailVirtual = status.dwTotalVirtual;
    status.dwMemoryLoad = status.dwTotalPhys == 0
                              ? 0
                              : static_cast<DWORD>(
                                    (static_cast<uint64_t>(status.dwTotalPhys - status.dwAvailPhys) * 100) /
                                    status.dwTotalPhys);
    *lpBuffer = status;
}
