// The registry database (registry.db in the device root). Keys form a tree of
// rows (id, parent, name); values belong to a key. Names are stored as their
// UTF-16 code units, exactly as given, beside a folded copy that lookups
// match, so any text is a valid name and case never decides. Every function
// here runs inside a transaction of Db().Run.
#pragma once

#include "file/sqlite_db.h"

#include <windef.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

using KeyId = int64_t;

file::SqliteDb& Db();

// Longest key-name component and value name the device takes, in units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// HKEY_CLASSES_ROOT ... HKEY_USERS themselves (not an open handle to a root).
bool IsRootHandle(HKEY handle);

// The key an HKEY names (a root or an open key); ERROR_INVALID_HANDLE
// otherwise. Outside a transaction.
LONG KeyOfHandle(HKEY handle, KeyId* key);

// Inside a transaction: ERROR_SUCCESS when the key still exists,
// ERROR_KEY_DELETED when another call removed it.
LONG CheckKey(KeyId key);

// Splits "a\b\c" (a leading "\" ignored, empty parts skipped) into its parts;
// ERROR_INVALID_PARAMETER for a part longer than a key name may be.
LONG SplitKeyPath(const WCHAR* path, std::vector<std::u16string_view>* parts);

// The child of parent with the name (any case), or 0.
KeyId FindChild(KeyId parent, std::u16string_view name);
KeyId CreateChild(KeyId parent, std::u16string_view name);

// Walks parts below start; 0 when a key on the way is missing.
KeyId Walk(KeyId start, const std::vector<std::u16string_view>& parts);

// Removes the key with every key and value below it.
void DeleteTree(KeyId key);

// Records a change of the key (its last write time).
void Touch(KeyId key);

std::string NameBlob(std::u16string_view name);
std::string FoldBlob(std::u16string_view name);
std::u16string NameFromBlob(const std::string& blob);

// Opens a handle for a key (NULL on failure, last error set).
HKEY NewKeyHandle(KeyId key);

FILETIME FileTimeFromTicks(int64_t ticks);

}  // namespace platform::registry
