// Automation strings: a BSTR points at its UTF-16 units, preceded by their
// byte length (32 bits) and followed by a terminator.
#pragma once

#include <windef.h>

typedef WCHAR* BSTR;

// A copy of the terminated text (null for null or when out of memory).
BSTR WINAPI SysAllocString(const WCHAR* text);
void WINAPI SysFreeString(BSTR text);
// The length in units of a BSTR (0 for null).
UINT WINAPI SysStringLen(BSTR text);

// Automation dates: days since 1899-12-30, the time of day as the fraction.
typedef double DATE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
