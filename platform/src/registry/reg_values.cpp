// Registry values: query, set, delete, enumerate.
#include "registry_db.h"

#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <cstring>

using namespace platform::registry;
using platform::file::Statement;
using platform::file::TxKind;

namespace {

// A null name and an empty one mean the same value, the unnamed one of the key, stored under a
// name of zero length. The view points into the caller's string and must not outlive the call.
std::u16string_view ValueName(LPCWSTR name)
{
    return name ? std::u16string_view(name) : std::u16string_view();
}

// Hands data to a caller's buffer: a size query without a buffer; a short
// buffer gets what fits and ERROR_MORE_DATA; the full size is reported.
LONG HandOut(const std::string& data, LPBYTE buffer, LPDWORD size)
{
    if (!size)
        return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The capacity has to be read before the same variable is overwritten with the full size. With
    // 12 bytes of data and a capacity of 8, the caller gets 8 bytes, a size of 12 and
    // ERROR_MORE_DATA; without a buffer it gets 12 and ERROR_SUCCESS.
    DWORD capacity = *size;
    *size = static_cast<DWORD>(data.size());
    if (!buffer)
        return ERROR_SUCCESS;
    std::memcpy(buffer, data.data(), std::min<size_t>(capacity, data.size()));
    return capacity < data.size() ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    // Checked before the lookup, so a bad pair of arguments is reported even when the value does
    // not exist.
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name = ValueName(lpValueName);
    std::string fold = FoldBlob(name);
    DWORD type = 0;
    std::string data;
    LONG error = Db().Run(TxKind::Read, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        // The match is on the folded name, and UNIQUE(key, fold) allows one row at most, so a
        // single Step is enough.
        Statement q(Db(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        q.Bind(1, key).BindBlob(2, fold.data(), fold.size());
        if (!q.Step())
            return ERROR_FILE_NOT_FOUND;
        type = static_cast<DWORD>(q.Int(0));
        data = q.Blob(1);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    // The type is written before the data is handed out, so it is valid even when the call ends in
    // ERROR_MORE_DATA. Passing neither buffer nor size asks for the type alone.
    if (lpType)
        *lpType = type;
    return HandOut(data, lpData, lpcbData);
}

LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                           DWORD cbData)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    // A null pointer is accepted together with a size of 0, which asks for a value without data.
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name = ValueName(lpValueName);
    // The limit is inclusive: 16383 units pass, 16384 are refused. Lookups and deletes have no
    // such check; a longer name simply matches no row.
    if (name.size() > kMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    // Both strings live outside the lambda, so the pointers bound below remain valid until the
    // statement has run.
    std::string blob = NameBlob(name), fold = FoldBlob(name);
    return Db().Run(TxKind::Write, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        // An existing value keeps its place in the enumeration and the case
        // of its name.
        Statement q(Db(),
                    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        q.Bind(1, key)
            .BindBlob(2, blob.data(), blob.size())
            .BindBlob(3, fold.data(), fold.size())
            .Bind(4, dwType)
            .BindBlob(5, lpData, cbData);
        q.Step();
        Touch(key);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    std::string fold = FoldBlob(ValueName(lpValueName));
    return Db().Run(TxKind::Write, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        Statement q(Db(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        q.Bind(1, key).BindBlob(2, fold.data(), fold.size());
        q.Step();
        // The count must be read before Touch, whose own UPDATE would replace it. Returning early
        // also keeps the key's write time unchanged when nothing was deleted.
        if (Db().Changes() == 0)
            return ERROR_FILE_NOT_FOUND;
        Touch(key);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    KeyId key = 0;
    if (LONG e = KeyOfHandle(hKey, &key))
        return e;
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::u16string name;
    DWORD type = 0;
    std::string data;
    LONG error = Db().Run(TxKind::Read, [&]() -> DWORD {
        if (LONG e = CheckKey(key))
            return e;
        // In the order the values were first set.
        Statement q(Db(), "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
        // The table has no integer key of its own, so rowid is the implicit one SQLite assigns on
        // insert. Overwriting a value keeps its rowid; deleting it and setting it again moves it
        // to the end.
        q.Bind(1, key).Bind(2, dwIndex);
        if (!q.Step())
            return ERROR_NO_MORE_ITEMS;
        name = NameFromBlob(q.Blob(0));
        type = static_cast<DWORD>(q.Int(1));
        data = q.Blob(2);
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    // The name is checked first, and the terminator counts: a name of 5 units needs a capacity of
    // 6. When it does not fit, no output has been written yet, so the caller can repeat the same
    // index with a larger buffer.
    if (*lpcchValueName <= name.size())
        return ERROR_MORE_DATA;
    std::memcpy(lpValueName, name.data(), name.size() * sizeof(WCHAR));
    lpValueName[name.size()] = 0;
    *lpcchValueName = static_cast<DWORD>(name.size());
    if (lpType)
        *lpType = type;
    // By now the name and type are delivered. ERROR_MORE_DATA from here concerns the data alone,
    // and the name count already holds the name's length instead of the buffer's capacity.
    return HandOut(data, lpData, lpcbData);
}
