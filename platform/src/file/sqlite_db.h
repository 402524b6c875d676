// A SQLite database in the device root, shared by every process of the device
// (WAL mode). Each call of Run is one transaction; a writer that finds the
// database locked waits (busy time-out) and then retries the whole
// transaction, so concurrent writers in several processes lose nothing.
// Statements take bound parameters only. A connection keeps the statements
// it has prepared, by their text, and hands them out again: the same few
// statements run in every transaction, and preparing them was most of the
// cost of a small one.
#pragma once

#include <windef.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::file {

enum class TxKind { Read, Write };

class SqliteDb;

class Statement {
public:
    Statement(SqliteDb& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& BindBlob(int index, const void* data, size_t size);
    Statement& BindText(int index, std::string_view text);
    // SQLITE_ROW -> true; SQLITE_DONE -> false; an error is recorded in the
    // database object (and aborts the transaction) and gives false.
    bool Step();
    void Reset();

    int64_t Int(int column);
    std::string Blob(int column);  // raw bytes
    bool IsNull(int column);

private:
    SqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<sqlite3_stmt*>* pool_ = nullptr;  // where it goes back to
    uint64_t generation_ = 0;                     // the connection it came from
};

// Whether the device's full disk (the profile's disk.full=1) refuses the
// store's write transactions, as it refuses file writes. The file system's
// own bookkeeping (attributes) is exempt: deleting a file on a full disk
// must still work.
enum class DiskFullRule { Applies, Exempt };

class SqliteDb {
public:
    // relativePath below the device root; schema runs once per connection.
    SqliteDb(std::string relativePath, std::string schema, DiskFullRule diskFull = DiskFullRule::Applies);

    // Runs body as one transaction. body returns a Win32 error; the
    // transaction commits when it returns ERROR_SUCCESS (Write) and rolls back
    // otherwise. A full disk gives ERROR_DISK_FULL, another database failure
    // ERROR_BADDB after one trace line.
    DWORD Run(TxKind kind, const std::function<DWORD()>& body);

    // Drops the connection (device root changed).
    void Reset();

    sqlite3* Handle() { return db_; }
    int64_t LastInsertId();
    int Changes();  // rows changed by the last statement
    void NoteError(int rc);

private:
    friend class Statement;

    bool OpenLocked();
    int32_t SchemaMark() const;
    bool SchemaInPlaceLocked();
    void CloseLocked();
    bool ExecLocked(const char* sql);
    // A single statement without results (BEGIN, COMMIT) through the pool.
    bool StepLocked(const char* sql);
    // The statements kept for reuse are finalized (a connection of this
    // process) or forgotten (one inherited through fork).
    void DropStatementsLocked(bool finalize);

    std::recursive_mutex lock_;
    std::string relativePath_;
    std::string schema_;
    DiskFullRule diskFull_;
    sqlite3* db_ = nullptr;
    pid_t owner_ = 0;
    int failure_ = 0;  // first SQLite error of the running transaction
    // Prepared statements not in use, by their text; the generation counts
    // connections, so that a statement of a dropped one is not reused.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> statements_;
    uint64_t generation_ = 1;
};

}  // namespace platform::file
