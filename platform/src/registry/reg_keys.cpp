// Registry keys: create, open, close, delete, enumerate, describe.
#include "core/handle_table.h"
#include "core/trace.h"
#include "registry_db.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <cstring>

using namespace platform::registry;
using platform::file::Statement;
using platform::file::TxKind;

namespace {

// Opens or creates the key at path below hKey. Creation makes only the last
// key: a missing key above it is ERROR_FILE_NOT_FOUND, as on the device.
enum class Mode { Open, Create };

// Backs both RegCreateKeyExW and RegOpenKeyExW. The handle and the path are decoded first; the
// lookup and any insert then share one transaction, so no other call can change the tree between
// them. The result is set to null before anything can fail, so a caller never reads a stale handle
// after an error from here on.
LONG OpenOrCreate(HKEY hKey, LPCWSTR path, Mode mode, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyId base = 0;
    if (LONG e = KeyOfHandle(hKey, &base))
        return e;
    std::vector<std::u16string_view> parts;
    if (LONG e = SplitKeyPath(path, &parts))
        return e;
    KeyId key = 0;
    bool created = false;
    LONG error = Db().Run(mode == Mode::Create ? TxKind::Write : TxKind::Read, [&]() -> DWORD {
        // The handle stores only an id, so its key may have been deleted since it was opened. This
        // has to be asked inside the transaction to hold for the steps that follow.
        if (LONG e = CheckKey(base))
            return e;
        // A null or empty path, or one made only of backslashes, names the base key itself. The
        // caller gets a second, independent handle to it, and Create reports it as an existing
        // key. Returning here also keeps parts.end() - 1 and parts.back() below valid.
        if (parts.empty()) {
            key = base;
            return ERROR_SUCCESS;
        }
        // For "A\B\C" this holds A and B. Walk must find both, and only C may be created. With a
        // single part it is empty and Walk returns base.
        std::vector<std::u16string_view> above(parts.begin(), parts.end() - 1);
        KeyId parent = Walk(base, above);
        if (parent == 0)
            return ERROR_FILE_NOT_FOUND;
        key = FindChild(parent, parts.back());
        if (key != 0)
            return ERROR_SUCCESS;
        if (mode == Mode::Open)
            return ERROR_FILE_NOT_FOUND;
        key = CreateChild(parent, parts.back());
        created = true;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    // The handle is made only after the transaction has succeeded, so a failed one leaves no
    // handle behind. If this step fails, a key created above stays in the registry.
    HKEY handle = NewKeyHandle(key);
    if (!handle)
        return ERROR_NOT_ENOUGH_MEMORY;
    *result = handle;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Copies name into buffer (capacity in units, terminator included);
// ERROR_MORE_DATA when it does not fit.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity)
{
    if (!buffer || !capacity)
        return ERROR_INVALID_PARAMETER;
    // The terminator needs a unit too: a name of 9 units fits a capacity of 10, while a name of 10
    // does not. On failure neither the buffer nor the capacity is changed; on success the capacity
    // becomes the length without the terminator.
    if (*capacity <= name.size())
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = 0;
    *capacity = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Keys keep no class; the class asked for is the empty string.
LONG EmptyClass(LPWSTR lpClass, LPDWORD lpcchClass)
{
    // The class is optional. Without a buffer the call still succeeds and reports length 0 if a
    // count was passed.
    if (!lpClass || !lpcchClass) {
        if (lpcchClass)
            *lpcchClass = 0;
        return ERROR_SUCCESS;
    }
    if (*lpcchClass < 1)
        return ERROR_MORE_DATA;
    lpClass[0] = 0;
    *lpcchClass = 0;
    return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                            REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition)
{
    // Volatile keys and named classes are refused rather than ignored, since the database would
    // keep the key for good and has no column for a class.
    if (dwOptions & REG_OPTION_VOLATILE) {
        platform::core::TraceUnsupported("RegCreateKeyExW", "volatile keys");
        return ERROR_INVALID_PARAMETER;
    }
    if (lpClass && lpClass[0]) {
        platform::core::TraceUnsupported("RegCreateKeyExW", "key classes");
        return ERROR_INVALID_PARAMETER;
    }
    return OpenOrCreate(hKey, lpSubKey, Mode::Create, phkResult, lpdwDisposition);
}

LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult)
{
    return OpenOrCreate(hKey, lpSubKey, Mode::Open, phkResult, nullptr);
}

LONG WINAPI RegCloseKey(HKEY hKey)
{
    KeyId key = 0;
    // Only handles that KeyOfHandle accepts as keys get past this point, so a handle to another
    // kind of object is not removed by mistake.
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    if (IsRootHandle(hKey))
        return ERROR_SUCCESS;  // the predefined roots are never closed
    // Registry calls report errors through their return value, so the thread's last error is put
    // back whatever RemoveHandle does to it.
    DWORD saved = GetLastError();
    bool removed = platform::core::RemoveHandle(reinterpret_cast<HANDLE>(hKey));
    SetLastError(saved);
    return removed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG WINAPI RegFlushKey(HKEY hKey)
{
    // Every change is committed before its call returns; there is nothing
    // left to write.
    KeyId key = 0;
    // Only the handle is checked. The row is not looked up, so a handle whose key has been deleted
    // still succeeds here.
    return KeyOfHandle(hKey, &key);
}

LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    KeyId base = 0;
    if (LONG e = KeyOfHandle(hKey, &base))
        return e;
    std::vector<std::u16string_view> parts;
    if (LONG e = SplitKeyPath(lpSubKey, &parts))
        return e;
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;  // never the key itself, nor a root
    return Db().Run(TxKind::Write, [&]() -> DWORD {
        if (LONG e = CheckKey(base))
            return e;
        KeyId key = Walk(base, parts);
        if (key == 0)
            return ERROR_FILE_NOT_FOUND;
        // Subkeys do not block the deletion; they go with the key. Handles open on any removed key
        // stay in the handle table, and later calls that use CheckKey answer ERROR_KEY_DELETED for
        // them.
        DeleteTree(key);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                          LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    std::u16string name;
    int64_t written = 0;
    LONG error = Db().Run(TxKind::Read, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        // Sorted by the folded name: the order does not depend on history.
        Statement q(Db(), "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        // The index is a plain row offset, worked out afresh on each call. Deleting the subkey at
        // index 0 moves the one at index 1 down to 0, so a caller that deletes while counting
        // upwards skips keys.
        q.Bind(1, key).Bind(2, dwIndex);
        if (!q.Step())
            return ERROR_NO_MORE_ITEMS;
        name = NameFromBlob(q.Blob(0));
        written = q.Int(1);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    // The outputs are filled one after another. If the class buffer turns out too small, the name
    // has already been delivered and its count overwritten.
    if (LONG e = CopyName(name, lpName, lpcchName))
        return e;
    if (LONG e = EmptyClass(lpClass, lpcchClass))
        return e;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FileTimeFromTicks(written);
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                             LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                             LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    int64_t subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0, written = 0;
    LONG error = Db().Run(TxKind::Read, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        // The length of a blob is in bytes and names are UTF-16, hence the division by 2 below:
        // "Software" takes 16 bytes and is reported as 8 units, without terminator. max() over no
        // rows is NULL, which coalesce turns into 0.
        Statement k(Db(), "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1");
        k.Bind(1, key);
        if (k.Step()) {
            subKeys = k.Int(0);
            maxSubKey = k.Int(1) / 2;
        }
        Statement v(Db(),
                    "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0)"
                    " FROM vals WHERE key = ?1");
        v.Bind(1, key);
        if (v.Step()) {
            values = v.Int(0);
            maxValueName = v.Int(1) / 2;
            // Value data is reported in bytes, so unlike the two name lengths it is not halved.
            maxValue = v.Int(2);
        }
        // The roots are inserted without a time, so a root shows 0 here until Touch has been
        // called for it.
        Statement w(Db(), "SELECT written FROM keys WHERE id = ?1");
        w.Bind(1, key);
        if (w.Step())
            written = w.Int(0);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    if (LONG e = EmptyClass(lpClass, lpcchClass))
        return e;
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(subKeys);
    if (lpcbMaxSubKeyLen)
        *lpcbMaxSubKeyLen = static_cast<DWORD>(maxSubKey);
    if (lpcbMaxClassLen)
        *lpcbMaxClassLen = 0;
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(values);
    if (lpcbMaxValueNameLen)
        *lpcbMaxValueNameLen = static_cast<DWORD>(maxValueName);
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = static_cast<DWORD>(maxValue);
    if (lpcbSecurityDescriptor)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FileTimeFromTicks(written);
    return ERROR_SUCCESS;
}
