/*
 * Keeps the registry as two SQLite tables, one for keys and one for values, and supplies the steps
 * the registry calls are built from. A call turns its HKEY into a row id with KeyOfHandle, then
 * enters Db().Run, confirms the row with CheckKey and walks or changes the tree from that id.
 * Handles hold an id and nothing else, so they neither lock a key nor keep it alive. An id of 0 is
 * never a real key: it is the parent of the four roots and the answer for "not found".
 */
#include "registry_db.h"

#include "core/device_root.h"
#include "core/handle_table.h"
#include "file/case_fold.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <winreg.h>

#include <time.h>

#include <cstring>
#include <memory>

namespace platform::registry {

namespace {

// The four roots have fixed ids; their rows hang below the pseudo key 0.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " written INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),"
    " (2, 0, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),"
    " (3, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
    " (4, 0, CAST('HKEY_USERS' AS BLOB), CAST('HKEY_USERS' AS BLOB));";

// Gives a key id a place in the shared handle table. The class also serves as the type test:
// KeyOfHandle recognises key handles by casting to it, as Kind() only says Other.
class KeyObject : public core::KernelObject {
public:
    explicit KeyObject(KeyId id) : id_(id) {}
    core::ObjectKind Kind() const override { return core::ObjectKind::Other; }
    KeyId Id() const { return id_; }

private:
    KeyId id_;
};

int64_t NowTicks()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Counts 100-nanosecond steps from 1601, as FILETIME does; the last constant is the distance
    // from there to 1970. One second and 500 ns after the 1970 epoch gives 10000000 + 5 on top of
    // it.
    return static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + 116444736000000000LL;
}

}  // namespace

file::SqliteDb& Db()
{
    // Created on first use and never destroyed, so it remains usable while other static objects
    // are torn down. The reset hook calls Db() again and therefore must not run before this
    // initialiser has returned.
    static file::SqliteDb* db = [] {
        auto* d = new file::SqliteDb("registry.db", kSchema);
        device::AddResetHook([] { Db().Reset(); });
        return d;
    }();
    return *db;
}

bool IsRootHandle(HKEY handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    return value >= 0x80000000u && value <= 0x80000003u;
}

LONG KeyOfHandle(HKEY handle, KeyId* key)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Roots are computed, not looked up: 0x80000002 becomes 2 + 1 = 3, the id of the
    // HKEY_LOCAL_MACHINE row. The order of the rows in kSchema must keep matching the handle
    // values.
    if (IsRootHandle(handle)) {
        *key = static_cast<KeyId>(value - 0x80000000u + 1);
        return ERROR_SUCCESS;
    }
    DWORD saved = GetLastError();
    // The cast gives null both for an unknown handle and for one that belongs to another kind of
    // object, so both end as ERROR_INVALID_HANDLE.
    auto object = std::dynamic_pointer_cast<KeyObject>(core::LookupHandle(reinterpret_cast<HANDLE>(handle)));
    SetLastError(saved);
    if (!object)
        return ERROR_INVALID_HANDLE;
    *key = object->Id();
    return ERROR_SUCCESS;
}

HKEY NewKeyHandle(KeyId key)
{
    return reinterpret_cast<HKEY>(core::InsertHandle(std::make_shared<KeyObject>(key)));
}

LONG CheckKey(KeyId key)
{
    // AUTOINCREMENT never hands out an id twice, so a stale handle cannot come to mean a newer
    // key.
    file::Statement q(Db(), "SELECT 1 FROM keys WHERE id = ?1");
    q.Bind(1, key);
    return q.Step() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG SplitKeyPath(const WCHAR* path, std::vector<std::u16string_view>* parts)
{
    parts->clear();
    if (!path)
        return ERROR_SUCCESS;
    // The parts are views into path, not copies, so the caller must keep that string alive and
    // unchanged while using them. "\a\\b" yields an empty part, a, an empty part and b, of which a
    // and b are kept.
    std::u16string_view rest(path);
    while (!rest.empty()) {
        size_t cut = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, cut);
        if (part.size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        if (!part.empty())
            parts->push_back(part);
        if (cut == std::u16string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

std::string NameBlob(std::u16string_view name)
{
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
}

std::string FoldBlob(std::u16string_view name)
{
    return NameBlob(file::Fold(name));
}

std::u16string NameFromBlob(const std::string& blob)
{
    // Counted in units, so an odd trailing byte would be dropped. Copying the bytes avoids relying
    // on the blob's alignment.
    std::u16string name(blob.size() / sizeof(char16_t), u'\0');
    std::memcpy(name.data(), blob.data(), name.size() * sizeof(char16_t));
    return name;
}

KeyId FindChild(KeyId parent, std::u16string_view name)
{
    std::string fold = FoldBlob(name);
    file::Statement q(Db(), "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    q.Bind(1, parent).BindBlob(2, fold.data(), fold.size());
    return q.Step() ? q.Int(0) : 0;
}

KeyId CreateChild(KeyId parent, std::u16string_view name)
{
    std::string blob = NameBlob(name), fold = FoldBlob(name);
    // Fails on UNIQUE(parent, fold) if the name exists in any case, so callers run FindChild first
    // in the same write transaction.
    file::Statement q(Db(), "INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
    q.Bind(1, parent)
        .BindBlob(2, blob.data(), blob.size())
        .BindBlob(3, fold.data(), fold.size())
        .Bind(4, NowTicks());
    q.Step();
    return Db().LastInsertId();
}

KeyId Walk(KeyId start, const std::vector<std::u16string_view>& parts)
{
    KeyId key = start;
    for (auto part : parts) {
        key = FindChild(key, part);
        if (key == 0)
            return 0;
    }
    return key;
}

void DeleteTree(KeyId key)
{
    static const char* kTree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";
    // Values go first because the tree is found through the key rows. With those gone, the second
    // search would no longer reach the subkeys, and their values would be left behind.
    file::Statement values(Db(), (std::string(kTree) + "DELETE FROM vals WHERE key IN tree").c_str());
    values.Bind(1, key);
    values.Step();
    file::Statement keys(Db(), (std::string(kTree) + "DELETE FROM keys WHERE id IN tree").c_str());
    keys.Bind(1, key);
    keys.Step();
}

void Touch(KeyId key)
{
    file::Statement q(Db(), "UPDATE keys SET written = ?2 WHERE id = ?1");
    q.Bind(1, key).Bind(2, NowTicks());
    q.Step();
}

FILETIME FileTimeFromTicks(int64_t ticks)
{
    FILETIME ft;
    // The Unix epoch, 0x019DB1DED53E8000, splits into low 0xD53E8000 and high 0x019DB1DE.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

}  // namespace platform::registry
