// The wide C-library functions the system uses, for UTF-16 (char16_t)
// strings: wcslen, wcscpy, _wcsicmp, swprintf and the rest of the family.
#pragma once

#include <windef.h>
