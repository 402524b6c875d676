// The input panel (soft keyboard).
#pragma once

#include <windef.h>

// Declares the calls that query and show the input panel, and the record the query takes.
typedef struct {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
} SIPINFO;
// With 4-byte pointers: 8 + two 16-byte RECTs + 8 = 48.
DEVICE_LAYOUT_ASSERT(sizeof(SIPINFO) == 48);
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
BOOL WINAPI SipGetInfo(SIPINFO* pSipInfo);
BOOL WINAPI SipShowIM(DWORD dwFlag);
