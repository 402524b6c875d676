// The phone library ("phone.dll"): placing a voice call. Programs load the
// library and bind its make-call function by ordinal.
#pragma once

#include <windef.h>

// The make-call function's ordinal in "phone.dll".
#define PHONE_ORDINAL_MAKECALL 5

// Flags of a call request.
#define PMCF_DEFAULT 0x00000001
#define PMCF_PROMPTBEFORECALLING 0x00000002

// A call request; cbSize must be sizeof(PHONEMAKECALLINFO). Only the
// destination is needed; the other texts are shown by the dialler.
typedef struct tagPHONEMAKECALLINFO {
    DWORD cbSize;
    DWORD dwFlags;
    LPCWSTR pszDestAddress;
    LPCWSTR pszAppName;
    LPCWSTR pszCalledParty;
    LPCWSTR pszComment;
    DWORD dwReserved;
} PHONEMAKECALLINFO, *PPHONEMAKECALLINFO;
DEVICE_LAYOUT_ASSERT(sizeof(PHONEMAKECALLINFO) == 28);

// 0 when the call was placed; E_INVALIDARG for a malformed request,
// E_FAIL when the call could not be placed.
typedef LONG(WINAPI* PFN_PHONEMAKECALL)(PHONEMAKECALLINFO* info);
