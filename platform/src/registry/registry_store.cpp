/*
 * Reads and writes registry values by root, path and name, so that callers need not open a key
 * first. Each entry point resolves the handle and splits the path through Prepare, then does its
 * work in a single transaction. Writing creates whatever part of the path is missing, while
 * reading creates nothing. WriteString and WriteDword only shape their data and pass it to
 * WriteValue.
 */
#include "registry_store.h"

#include "registry_db.h"

#include <winerror.h>
#include <winreg.h>

namespace platform::registry {

namespace {

// Creates every missing key of the path inside the running transaction.
DWORD CreatePathIn(KeyId base, const std::vector<std::u16string_view>& parts, KeyId* key)
{
    if (LONG e = CheckKey(base))
        return e;
    KeyId current = base;
    for (auto part : parts) {
        // For "A\B\C" with only A present, A is found and B and C are inserted, each below the one
        // before. With no parts the result is base itself.
        KeyId child = FindChild(current, part);
        current = child ? child : CreateChild(current, part);
    }
    *key = current;
    return ERROR_SUCCESS;
}

// SplitKeyPath needs a terminated string and returns views into it, so the path is copied into a
// string the caller owns. That string must outlive parts and must not be changed meanwhile.
LONG Prepare(HKEY root, std::u16string_view keyPath, KeyId* base, std::vector<std::u16string_view>* parts,
             std::u16string* path)
{
    if (LONG e = KeyOfHandle(root, base))
        return e;
    *path = std::u16string(keyPath);
    return SplitKeyPath(path->c_str(), parts);
}

}  // namespace

LONG CreateKeyPath(HKEY root, std::u16string_view keyPath)
{
    KeyId base = 0, key = 0;
    std::vector<std::u16string_view> parts;
    std::u16string path;
    if (LONG e = Prepare(root, keyPath, &base, &parts, &path))
        return e;
    // The id of the last key is not needed here; running this on an existing path changes nothing
    // and succeeds.
    return Db().Run(file::TxKind::Write, [&] { return CreatePathIn(base, parts, &key); });
}

LONG WriteValue(HKEY root, std::u16string_view keyPath, std::u16string_view name, DWORD type, const void* data,
                size_t size)
{
    KeyId base = 0;
    std::vector<std::u16string_view> parts;
    std::u16string path;
    if (LONG e = Prepare(root, keyPath, &base, &parts, &path))
        return e;
    if (name.size() > kMaxValueNameLength || (!data && size))
        return ERROR_INVALID_PARAMETER;
    std::string blob = NameBlob(name), fold = FoldBlob(name);
    return Db().Run(file::TxKind::Write, [&]() -> DWORD {
        KeyId key = 0;
        // The keys and the value are written in the same transaction, so other calls do not see
        // the new path without its value.
        if (DWORD e = CreatePathIn(base, parts, &key))
            return e;
        file::Statement q(Db(),
                          "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                          " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        q.Bind(1, key)
            .BindBlob(2, blob.data(), blob.size())
            .BindBlob(3, fold.data(), fold.size())
            .Bind(4, type)
            .BindBlob(5, data, size);
        q.Step();
        Touch(key);
        return ERROR_SUCCESS;
    });
}

LONG WriteString(HKEY root, std::u16string_view keyPath, std::u16string_view name, std::u16string_view text)
{
    std::u16string withTerminator(text);
    // The terminator is stored as part of REG_SZ data: "ab" becomes 3 units, or 6 bytes, and an
    // empty text still takes 2.
    withTerminator.push_back(u'\0');
    return WriteValue(root, keyPath, name, REG_SZ, withTerminator.data(), withTerminator.size() * sizeof(char16_t));
}

LONG WriteDword(HKEY root, std::u16string_view keyPath, std::u16string_view name, DWORD value)
{
    // The four bytes are stored as they lie in memory, in the byte order of the machine.
    return WriteValue(root, keyPath, name, REG_DWORD, &value, sizeof value);
}

LONG ReadValue(HKEY root, std::u16string_view keyPath, std::u16string_view name, StoredValue* value)
{
    KeyId base = 0;
    std::vector<std::u16string_view> parts;
    std::u16string path;
    if (LONG e = Prepare(root, keyPath, &base, &parts, &path))
        return e;
    std::string fold = FoldBlob(name);
    return Db().Run(file::TxKind::Read, [&]() -> DWORD {
        if (LONG e = CheckKey(base))
            return e;
        KeyId key = Walk(base, parts);
        // A missing key and a missing value give the same error, so callers cannot tell them
        // apart. In both cases value is left as it was.
        if (key == 0)
            return ERROR_FILE_NOT_FOUND;
        file::Statement q(Db(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        q.Bind(1, key).BindBlob(2, fold.data(), fold.size());
        if (!q.Step())
            return ERROR_FILE_NOT_FOUND;
        value->type = static_cast<DWORD>(q.Int(0));
        std::string data = q.Blob(1);
        value->data.assign(data.begin(), data.end());
        return ERROR_SUCCESS;
    });
}

}  // namespace platform::registry
