/*
 * Stores attribute flags in an SQLite table with one row per entry path, and reads, replaces,
 * deletes and renames those rows. Each operation is one Run call on the shared database that Db()
 * creates at first use. Remove and Move act on a whole subtree through the kBelow condition. Only
 * Set hands the status of Run to its caller.
 */
#include "attribute_store.h"

#include "core/device_root.h"
#include "sqlite_db.h"

#include <winerror.h>

namespace platform::file::attributes {

namespace {

SqliteDb& Db()
{
    // Allocated and not deleted, so no destructor runs at exit. The reset hook goes through Db()
    // and therefore must not run before this initialiser has finished.
    static SqliteDb* db = [] {
        auto* d = new SqliteDb("attributes.db",
                               "CREATE TABLE IF NOT EXISTS attributes("
                               " path BLOB PRIMARY KEY, flags INTEGER NOT NULL);",
                               DiskFullRule::Exempt);
        device::AddResetHook([] { Db().Reset(); });
        return d;
    }();
    return *db;
}

// Keys below a folder start with "<folder>/"; compared as bytes, never with
// LIKE, so names with '%' or '_' are just names.
constexpr const char* kBelow = "substr(path, 1, length(?1) + 1) = CAST(?1 || '/' AS BLOB)";

}  // namespace

DWORD Get(std::string_view key, DWORD defaultValue)
{
    // Stays at the default when there is no row, as the status of Run is not looked at.
    DWORD flags = defaultValue;
    Db().Run(TxKind::Read, [&] {
        Statement q(Db(), "SELECT flags FROM attributes WHERE path = ?1");
        q.BindBlob(1, key.data(), key.size());
        if (q.Step())
            flags = static_cast<DWORD>(q.Int(0));
        return DWORD(ERROR_SUCCESS);
    });
    return flags;
}

DWORD Set(std::string_view key, DWORD flags)
{
    return Db().Run(TxKind::Write, [&] {
        Statement q(Db(),
                    "INSERT INTO attributes(path, flags) VALUES(?1, ?2)"
                    " ON CONFLICT(path) DO UPDATE SET flags = excluded.flags");
        q.BindBlob(1, key.data(), key.size()).Bind(2, flags);
        q.Step();
        return DWORD(ERROR_SUCCESS);
    });
}

void Remove(std::string_view key)
{
    Db().Run(TxKind::Write, [&] {
        // For the key "a/b" this matches "a/b" and "a/b/c" but not "a/bc", whose first 4 bytes
        // differ from "a/b/".
        Statement q(Db(), (std::string("DELETE FROM attributes WHERE path = ?1 OR ") + kBelow).c_str());
        q.BindBlob(1, key.data(), key.size());
        q.Step();
        return DWORD(ERROR_SUCCESS);
    });
}

void Move(std::string_view from, std::string_view to)
{
    Db().Run(TxKind::Write, [&] {
        // Whatever was stored for the target's old occupant is gone with it.
        Statement clear(Db(), (std::string("DELETE FROM attributes WHERE path = ?1 OR ") + kBelow).c_str());
        clear.BindBlob(1, to.data(), to.size());
        clear.Step();
        // Runs after the delete because path is the primary key and an old row at the target would
        // collide. Moving "a" to "x/y" turns "a/b" into "x/y" plus "/b". The cast is needed
        // because || yields text, which never equals a blob in SQLite.
        Statement move(Db(),
                       (std::string("UPDATE attributes SET path = CAST(?2 || substr(path, length(?1) + 1) AS BLOB)"
                                    " WHERE path = ?1 OR ") +
                        kBelow)
                           .c_str());
        move.BindBlob(1, from.data(), from.size()).BindBlob(2, to.data(), to.size());
        move.Step();
        return DWORD(ERROR_SUCCESS);
    });
}

}  // namespace platform::file::attributes
