// The SIM manager's phone-book calls, which "cellcore.dll" exports by
// ordinal only: load the library and take each function by its ordinal.
#pragma once

#include <windef.h>

// Gives callers the types to use the phone book through run-time function pointers. The initialize
// call yields an HSIM through its last argument; the capability and read calls take that handle,
// and the deinitialize call takes it last.
DECLARE_HANDLE(HSIM);

typedef void(CALLBACK* SIMCALLBACK)(DWORD notifyCode, const void* data, DWORD dataSize, DWORD param);

#define SIM_CAPSTYPE_PBINDEXRANGE 8
#define SIM_PBSTORAGE_SIM 16
#define MAX_LENGTH_ADDRESS 256
#define MAX_LENGTH_PHONEBOOKENTRYTEXT 256
// Both codes have the top bit set, so FAILED() is true for them.
#define SIM_E_NOTFOUND ((HRESULT)0x88000030L)
#define SIM_E_NOSIM ((HRESULT)0x88000020L)

typedef struct simcaps_tag {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwMinPBIndex;
    DWORD dwMaxPBIndex;
} SIMCAPS, *LPSIMCAPS;

typedef struct simphonebookentry_tag {
    DWORD cbSize;
    DWORD dwParams;
    // An inline array despite the pointer-like prefix: 256 WCHARs take 512 bytes inside the
    // record.
    WCHAR lpszAddress[MAX_LENGTH_ADDRESS];
    DWORD dwAddressType;
    DWORD dwNumPlan;
    WCHAR lpszText[MAX_LENGTH_PHONEBOOKENTRYTEXT];
} SIMPHONEBOOKENTRY, *LPSIMPHONEBOOKENTRY;

// Ordinals in "cellcore.dll".
enum SimManagerOrdinal : WORD {
    // An ordinal goes to GetProcAddress in the low word of the name pointer, so it must fit a
    // WORD.
    SIM_ORDINAL_INITIALIZE = 201,
    SIM_ORDINAL_DEINITIALIZE = 202,
    SIM_ORDINAL_GET_DEV_CAPS = 203,
    SIM_ORDINAL_READ_PHONEBOOK_ENTRY = 204,
};

typedef HRESULT(WINAPI* PFN_SimInitialize)(DWORD flags, SIMCALLBACK callback, DWORD param, HSIM* sim);
typedef HRESULT(WINAPI* PFN_SimDeinitialize)(HSIM sim);
typedef HRESULT(WINAPI* PFN_SimGetDevCaps)(HSIM sim, DWORD capsType, LPSIMCAPS caps);
typedef HRESULT(WINAPI* PFN_SimReadPhonebookEntry)(HSIM sim, DWORD location, DWORD index,
                                                   LPSIMPHONEBOOKENTRY entry);
