/*
 * Answers the user and system language queries from a single profile value, so that they agree;
 * GetLocaleInfoW reports failure.
 */
#include "core/device_root.h"
#include "core/trace.h"

#include <windows.h>

namespace {

// US English when the profile names no language.
constexpr LANGID kDefaultLanguage = 0x0409;

LANGID DeviceLanguage()
{
    // Without a device root the profile is not consulted.
    if (!platform::device::HasRoot())
        return kDefaultLanguage;
    int64_t value = platform::device::ProfileInt("langid", kDefaultLanguage);
    // Only the low 16 bits count, and zero falls back to the default: 0x10000 masks to 0 and gives
    // 0x0409.
    LANGID language = static_cast<LANGID>(value & 0xFFFF);
    return language ? language : kDefaultLanguage;
}

}  // namespace

LANGID WINAPI GetUserDefaultUILanguage()
{
    return DeviceLanguage();
}
LANGID WINAPI GetSystemDefaultUILanguage()
{
    return DeviceLanguage();
}
LANGID WINAPI GetUserDefaultLangID()
{
    return DeviceLanguage();
}
LANGID WINAPI GetSystemDefaultLangID()
{
    return DeviceLanguage();
}
LCID WINAPI GetUserDefaultLCID()
{
    return MAKELCID(DeviceLanguage(), SORT_DEFAULT);
}
LCID WINAPI GetSystemDefaultLCID()
{
    return MAKELCID(DeviceLanguage(), SORT_DEFAULT);
}

// Fails for any arguments and leaves lpLCData untouched.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    platform::core::TraceUnsupported("GetLocaleInfoW");
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}
