/*
 * Reads and writes typed registry values, with shortcuts for the program's own settings under
 * HKEY_CURRENT_USER. Reads open the key for one call through OpenKey, ask for type and size, and
 * fetch the data only if those suit. Writes meet in SetValue, which gets its key from OpenForWrite
 * and leaves closing it to a RegObj. Failed writes and deletes are traced; failed reads only
 * return false, and the setting getters turn that into 0 or an empty string.
 */
#include "utils/reg_util.h"

#include "utils/trace_log.h"

#include <vector>

namespace {

// Opens and closes one key around a read.
class OpenKey {
public:
    OpenKey(HKEY root, const std::u16string& path)
    {
        // A failed open leaves key_ null; callers test Get() before using it, and the destructor
        // then has nothing to close.
        if (RegOpenKeyExW(root, path.c_str(), 0, 0, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool QueryTypeAndSize(HKEY key, const std::u16string& valueName, DWORD* type, DWORD* size)
{
    *type = 0;
    *size = 0;
    // With no data buffer the call reports only the type and the byte count, which lets callers
    // reject a value or size a buffer first.
    return RegQueryValueExW(key, valueName.c_str(), nullptr, type, nullptr, size) == ERROR_SUCCESS;
}

// Opens the key for a write: all missing levels with createPath, else only
// the last one. Traces and returns false on failure.
bool OpenForWrite(RegObj& obj, HKEY root, const std::u16string& path, bool createPath)
{
    LONG error;
    if (createPath) {
        error = obj.CreateKeyRecursively(root, path);
        if (error != ERROR_SUCCESS) {
            TraceLog_PrintfA(TRACE_ERROR, "RegUtil::OpenForWrite", __LINE__, false, true,
                             "regObj.CreateKeyRecursively(hMainKey=%p, strPath='%S') failed, error=%d", root,
                             path.c_str(), static_cast<int>(error));
            return false;
        }
        return true;
    }
    HKEY key = nullptr;
    error = RegUtil::CreateKey(&key, root, path);
    if (error != ERROR_SUCCESS) {
        TraceLog_PrintfA(TRACE_ERROR, "RegUtil::OpenForWrite", __LINE__, false, true,
                         "regObj.CreateKey(hMainKey=%p, strPath='%S') failed, error=%d", root, path.c_str(),
                         static_cast<int>(error));
        return false;
    }
    // The object owns the key from here, so it is closed on every path.
    obj.Attach(key);
    return true;
}

// failureFormat has to take the path, the value name and the error number, in that order, since
// these are the arguments passed with it below.
bool SetValue(HKEY root, const std::u16string& path, const std::u16string& valueName, DWORD type, const BYTE* data,
              DWORD size, bool createPath, const char* failureFormat)
{
    RegObj obj;
    if (!OpenForWrite(obj, root, path, createPath))
        return false;
    LONG error = RegSetValueExW(obj.Get(), valueName.c_str(), 0, type, data, size);
    if (error != ERROR_SUCCESS) {
        TraceLog_PrintfA(TRACE_ERROR, "RegUtil::SetValue", __LINE__, false, true, failureFormat, path.c_str(),
                         valueName.c_str(), static_cast<int>(error));
        return false;
    }
    return true;
}

}  // namespace

namespace RegUtil {

bool GetDword(HKEY root, const std::u16string& path, const std::u16string& valueName, DWORD* out)
{
    OpenKey key(root, path);
    if (!key.Get())
        return false;
    DWORD type, size;
    if (!QueryTypeAndSize(key.Get(), valueName, &type, &size) || type != REG_DWORD || size != 4)
        return false;
    // Type and size are checked again after this read, because another process can replace the
    // value between the two queries. *out is written only once both checks pass.
    DWORD value = 0;
    size = sizeof(value);
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != 4)
        return false;
    *out = value;
    return true;
}

// Accepts REG_SZ only. When it returns false, out is as the caller left it.
bool GetString(HKEY root, const std::u16string& path, const std::u16string& valueName, std::u16string& out)
{
    OpenKey key(root, path);
    if (!key.Get())
        return false;
    DWORD type, size;
    if (!QueryTypeAndSize(key.Get(), valueName, &type, &size) || type != REG_SZ)
        return false;
    // The whole value is read and its last unit (the terminator) dropped; a
    // value shorter than one unit reads as empty.
    std::vector<BYTE> bytes(size + 2, 0);
    DWORD got = size;
    LONG error = size > 0 ? RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, bytes.data(), &got)
                          : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA)
        return false;
    // 8 bytes, "abc" and its terminator, give (8 - 2) / 2 = 3 units; 0 or 1 byte gives none.
    size_t units = size >= 2 ? (size - 2) / 2 : 0;
    out.resize(units);
    // Units are joined low byte first: 0x41 0x04 becomes 0x0441.
    for (size_t i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

// The type is not compared, so a value of another type is copied as raw bytes too. A value larger
// than capacity fails before the buffer is touched; for a smaller one the caller isn't told how
// many bytes arrived.
bool GetBinary(HKEY root, const std::u16string& path, const std::u16string& valueName, void* buffer, DWORD capacity)
{
    OpenKey key(root, path);
    if (!key.Get())
        return false;
    DWORD type, size;
    if (!QueryTypeAndSize(key.Get(), valueName, &type, &size) || size > capacity)
        return false;
    return RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, static_cast<BYTE*>(buffer), &size) ==
           ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const std::u16string& path, const std::u16string& valueName)
{
    OpenKey key(root, path);
    DWORD type, size;
    // The key is tested first, so no query runs on a null key. A value of whatever type counts as
    // existing.
    return key.Get() && QueryTypeAndSize(key.Get(), valueName, &type, &size);
}

bool DeleteValue(HKEY root, const std::u16string& path, const std::u16string& valueName)
{
    OpenKey key(root, path);
    // A key that can't be opened returns false without a trace; a failed delete, also of a value
    // that isn't there, is traced.
    if (!key.Get())
        return false;
    LONG error = RegDeleteValueW(key.Get(), valueName.c_str());
    if (error != ERROR_SUCCESS) {
        TraceLog_PrintfA(TRACE_ERROR, "RegUtil::DeleteValue", __LINE__, false, true,
                         "RegDeleteValue(strPath='%S', strValueName='%S') failed, error=%d", path.c_str(),
                         valueName.c_str(), static_cast<int>(error));
        return false;
    }
    return true;
}

// Opens the key if it already exists. On success the caller owns *out and has to close it or
// attach it to a RegObj.
LONG CreateKey(HKEY* out, HKEY root, const std::u16string& path)
{
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, 0, nullptr, out, nullptr);
}

bool SetBinary(HKEY root, const std::u16string& path, const std::u16string& valueName, const BYTE* data, DWORD size,
               bool createPath)
{
    return SetValue(root, path, valueName, REG_BINARY, data, size, createPath,
                    "regObj.SetBinary(strPath='%S', strValueName='%S') failed, error=%d");
}

bool SetDword(HKEY root, const std::u16string& path, const std::u16string& valueName, DWORD value, bool createPath)
{
    return SetValue(root, path, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4, createPath,
                    "regObj.SetValue(strPath='%S', strValueName='%S') failed, error=%d");
}

bool SetString(HKEY root, const std::u16string& path, const std::u16string& valueName, const std::u16string& value,
               bool createPath)
{
    // The size is in bytes and includes the terminator, which GetString drops again: "abc" is
    // stored as (3 + 1) * 2 = 8 bytes.
    return SetValue(root, path, valueName, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>((value.size() + 1) * 2), createPath,
                    "regObj.SetValue(strPath='%S', strValueName='%S') failed, error=%d");
}

// 0 means a stored 0 as well as a missing value or one of another type; SettingValueExists tells
// whether there is a value at all.
DWORD GetSettingDword(const std::u16string& valueName)
{
    DWORD value = 0;
    return GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, &value) ? value : 0;
}

DWORD GetSettingDwordByName(const WCHAR* valueName)
{
    // A null pointer is replaced first, because a std::u16string can't be built from one.
    return GetSettingDword(valueName ? valueName : u"");
}

std::u16string GetSettingString(const std::u16string& valueName)
{
    std::u16string out;
    return GetMoltraRegString(out, valueName);
}

bool SettingValueExists(const std::u16string& valueName)
{
    return ValueExists(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName);
}

bool SettingExists(const WCHAR* valueName)
{
    return SettingValueExists(valueName ? valueName : u"");
}

}  // namespace RegUtil

// Creates or opens one level per round, each under the key from the round before. For "\A\B" the
// leading backslash is skipped, "A" is opened under root, then "B" under "A", and key_ keeps "B".
// A key held from before is closed first.
LONG RegObj::CreateKeyRecursively(HKEY root, const std::u16string& path)
{
    Close();
    size_t position = !path.empty() && path[0] == u'\\' ? 1 : 0;
    HKEY current = root;
    LONG error = ERROR_SUCCESS;
    while (position <= path.size()) {
        size_t end = path.find(u'\\', position);
        if (end == std::u16string::npos)
            end = path.size();
        std::u16string component = path.substr(position, end - position);
        HKEY next = nullptr;
        error = RegCreateKeyExW(current, component.c_str(), 0, nullptr, 0, 0, nullptr, &next, nullptr);
        // The parent is no longer needed once its child has been tried. root belongs to the caller
        // and is never closed here.
        if (current != root)
            RegCloseKey(current);
        // Going back to root marks that no key is held, so after a failure key_ stays null instead
        // of taking a closed handle.
        current = root;
        if (error != ERROR_SUCCESS || !next)
            break;
        current = next;
        if (end == path.size())
            break;
        position = end + 1;
    }
    if (current != root)
        key_ = current;
    return error;
}

void RegObj::Close()
{
    if (key_)
        RegCloseKey(key_);
    // Cleared so that a second Close does not close the handle again.
    key_ = nullptr;
}

std::u16string& GetMoltraRegString(std::u16string& out, const std::u16string& valueName)
{
    // valueName must not be the same string as out, since it would be emptied here before the
    // lookup.
    out.clear();
    if (!RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, out))
        out.clear();
    return out;
}

int GetScreenRotationMode()
{
    DWORD angle = 0;
    if (!RegUtil::GetDword(HKEY_LOCAL_MACHINE, ForeignSetting::kRotationKey, ForeignSetting::kRotationAngle,
                           &angle))
        return 17;
    // An angle of 90 gives 16; 0, 180 and an unreadable setting give 17.
    return angle == 0 || angle == 180 ? 17 : 16;
}
