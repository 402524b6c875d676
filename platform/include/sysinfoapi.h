// Device clock, wall clock and memory status.
//
// GetTickCount: milliseconds since the device booted, wrapping at 32 bits.
// GetSystemTime: the device's UTC wall clock (host UTC moved by the device
// profile's clock.offset_ms); GetLocalTime: the same in the device's time zone
// (see timezoneapi.h). SetSystemTime moves clock.offset_ms, for every process
// of the device.
//
// GlobalMemoryStatus answers the device profile (bytes):
//   memory.total_phys, memory.avail_phys          physical memory; without
//                                                 avail_phys, what the
//                                                 device's running programs
//                                                 do not hold through the
//                                                 memory API (committed
//                                                 VirtualAlloc pages, heap
//                                                 blocks)
//   memory.total_virtual, memory.avail_virtual    the process's address space
//                                                 (default 32 MiB, all free)
//   memory.total_page_file, memory.avail_page_file  (default 0: no page file)
// Each value is kept within 0 .. 2 GiB - 1 and an available amount never
// exceeds its total, because callers do their arithmetic in signed 32 bits.
#pragma once

#include <profileapi.h>
#include <windef.h>

DWORD WINAPI GetTickCount();

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
BOOL WINAPI SetSystemTime(const SYSTEMTIME* lpSystemTime);

typedef struct _MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
DEVICE_LAYOUT_ASSERT(sizeof(MEMORYSTATUS) == 32);

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
