// Direct access to the device registry for seeding and tests: the device tool
// writes a new phone's defaults through it. Unlike RegCreateKeyExW, writing
// creates every missing key of the path. Paths are relative to a root or an
// open key, as with the Reg* functions.
#pragma once

#include <windef.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

LONG CreateKeyPath(HKEY root, std::u16string_view keyPath);
LONG WriteValue(HKEY root, std::u16string_view keyPath, std::u16string_view name, DWORD type, const void* data,
                size_t size);
// REG_SZ with its terminator, as the programs write strings.
LONG WriteString(HKEY root, std::u16string_view keyPath, std::u16string_view name, std::u16string_view text);
LONG WriteDword(HKEY root, std::u16string_view keyPath, std::u16string_view name, DWORD value);
// ERROR_FILE_NOT_FOUND when the key or the value is missing.
LONG ReadValue(HKEY root, std::u16string_view keyPath, std::u16string_view name, StoredValue* value);

}  // namespace platform::registry
