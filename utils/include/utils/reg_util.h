// Typed registry values. The system's settings live under HKEY_CURRENT_USER
// \Software\Moltra; the programs write no defaults, so every reader applies
// its own default when a value is missing (a missing or mistyped DWORD reads
// as 0, a missing string as empty).
#pragma once

#include "utils/settings_keys.h"

#include <windows.h>

#include <string>

namespace RegUtil {

// True only for a REG_DWORD of exactly 4 bytes; out is untouched otherwise.
bool GetDword(HKEY root, const std::u16string& path, const std::u16string& valueName, DWORD* out);
// True for a REG_SZ value; the terminator is dropped (a value stored
// without one loses its last character).
bool GetString(HKEY root, const std::u16string& path, const std::u16string& valueName, std::u16string& out);
// True when a value of at most capacity bytes was read into buffer.
bool GetBinary(HKEY root, const std::u16string& path, const std::u16string& valueName, void* buffer,
               DWORD capacity);
bool ValueExists(HKEY root, const std::u16string& path, const std::u16string& valueName);
bool DeleteValue(HKEY root, const std::u16string& path, const std::u16string& valueName);
LONG CreateKey(HKEY* out, HKEY root, const std::u16string& path);
bool SetBinary(HKEY root, const std::u16string& path, const std::u16string& valueName, const BYTE* data, DWORD size,
               bool createPath);
bool SetDword(HKEY root, const std::u16string& path, const std::u16string& valueName, DWORD value, bool createPath);
bool SetString(HKEY root, const std::u16string& path, const std::u16string& valueName, const std::u16string& value,
               bool createPath);

DWORD GetSettingDword(const std::u16string& valueName);
DWORD GetSettingDwordByName(const WCHAR* valueName);
std::u16string GetSettingString(const std::u16string& valueName);
bool SettingValueExists(const std::u16string& valueName);
bool SettingExists(const WCHAR* valueName);

}  // namespace RegUtil

// One open registry key, closed when the object is destroyed or reused.
class RegObj {
public:
    RegObj() = default;
    ~RegObj() { Close(); }
    RegObj(const RegObj&) = delete;
    RegObj& operator=(const RegObj&) = delete;

    // Creates or opens every "\"-separated component of path in turn and
    // keeps the last key; the result is the last RegCreateKeyExW error.
    LONG CreateKeyRecursively(HKEY root, const std::u16string& path);
    void Close();
    // Takes ownership of an open key.
    void Attach(HKEY key)
    {
        Close();
        key_ = key;
    }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The string setting valueName, empty when missing or not a string.
std::u16string& GetMoltraRegString(std::u16string& out, const std::u16string& valueName);
// 16 for a screen rotated by 90 or 270 degrees, else 17.
int GetScreenRotationMode();
