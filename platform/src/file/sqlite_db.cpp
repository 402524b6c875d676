#include "sqlite_db.h"

#include "core/device_root.h"
#include "core/trace.h"

#include <winerror.h>

#include <sqlite3.h>
#include <unistd.h>

namespace platform::file {

namespace {
constexpr int kBusyTimeoutMs = 5000;
constexpr int kAttempts = 20;

bool IsBusy(int rc)
{
    int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
}  // namespace

Statement::Statement(SqliteDb& db, const char* sql) : db_(db)
{
    std::lock_guard<std::recursive_mutex> guard(db.lock_);
    generation_ = db.generation_;
    std::vector<sqlite3_stmt*>& pool = db.statements_[sql];
    pool_ = &pool;
    if (!pool.empty()) {
        stmt_ = pool.back();
        pool.pop_back();
        return;
    }
    int rc = sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        db_.NoteError(rc);
    }
}

Statement::~Statement()
{
    if (!stmt_)
        return;
    std::lock_guard<std::recursive_mutex> guard(db_.lock_);
    if (generation_ != db_.generation_) {
        // Its connection was dropped while it ran; closing that connection
        // waits for this statement.
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    pool_->push_back(stmt_);
}

Statement& Statement::Bind(int index, int64_t value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size)
{
    // A zero-length blob is still a value, never NULL.
    if (stmt_)
        sqlite3_bind_blob(stmt_, index, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindText(int index, std::string_view text)
{
    if (stmt_)
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Statement::Step()
{
    if (!stmt_)
        return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        db_.NoteError(rc);
    return false;
}

void Statement::Reset()
{
    if (stmt_)
        sqlite3_reset(stmt_);
}

int64_t Statement::Int(int column)
{
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

std::string Statement::Blob(int column)
{
    if (!stmt_)
        return {};
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

bool Statement::IsNull(int column)
{
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SqliteDb::SqliteDb(std::string relativePath, std::string schema, DiskFullRule diskFull)
    : relativePath_(std::move(relativePath)), schema_(std::move(schema)), diskFull_(diskFull)
{
}

int64_t SqliteDb::LastInsertId()
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SqliteDb::Changes()
{
    return db_ ? sqlite3_changes(db_) : 0;
}

void SqliteDb::NoteError(int rc)
{
    if (failure_ == 0)
        failure_ = rc;
}

void SqliteDb::DropStatementsLocked(bool finalize)
{
    if (finalize)
        for (auto& entry : statements_)
            for (sqlite3_stmt* stmt : entry.second)
                sqlite3_finalize(stmt);
    statements_.clear();
    ++generation_;
}

void SqliteDb::CloseLocked()
{
    // A connection inherited through fork belongs to the parent; it is left
    // alone rather than closed under the parent's feet.
    const bool own = db_ && owner_ == getpid();
    DropStatementsLocked(own);
    if (own)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqliteDb::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CloseLocked();
}

bool SqliteDb::ExecLocked(const char* sql)
{
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (!IsBusy(rc))
            core::TraceLine("%s: %s", relativePath_.c_str(), message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        NoteError(rc);
        return false;
    }
    return true;
}

// The schema's own mark, kept in the database's user version once the schema
// is in place: every later open of the database (each start of a program)
// only reads the mark instead of taking the write lock to run the schema
// again. A changed schema has another mark and is run once more.
int32_t SqliteDb::SchemaMark() const
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : schema_)
        hash = (hash ^ c) * 16777619u;
    // Zero is the mark of a database the schema never ran in.
    return hash == 0 ? 1 : static_cast<int32_t>(hash);
}

bool SqliteDb::SchemaInPlaceLocked()
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    const bool inPlace = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == SchemaMark();
    sqlite3_finalize(stmt);
    return inPlace;
}

bool SqliteDb::StepLocked(const char* sql)
{
    Statement q(*this, sql);
    q.Step();
    return failure_ == 0;
}

bool SqliteDb::OpenLocked()
{
    if (db_ && owner_ == getpid())
        return true;
    // Inherited through fork: neither the connection nor its statements are
    // this process's to finalize.
    DropStatementsLocked(false);
    db_ = nullptr;
    std::string path = device::HostPath(relativePath_);
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        core::TraceLine("%s: cannot open (%s)", path.c_str(), sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    owner_ = getpid();
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL keeps readers and the writer apart; a commit is durable against a
    // crash of the process at once, which is what the programs rely on.
    // Programs end without closing the database, so the log is never removed
    // by a last close: it is checkpointed often and cut back after each
    // checkpoint, so it stays small however long the device is used.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        failure_ = 0;
        if (ExecLocked("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=64; "
                       "PRAGMA journal_size_limit=262144;") &&
            (SchemaInPlaceLocked() || ExecLocked(("BEGIN IMMEDIATE;" + schema_ + "PRAGMA user_version=" +
                                                  std::to_string(SchemaMark()) + ";COMMIT;")
                                                     .c_str())))
            return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!IsBusy(failure_))
            break;
    }
    core::TraceLine("%s: cannot prepare the database (%s)", path.c_str(), sqlite3_errstr(failure_));
    CloseLocked();
    return false;
}

DWORD SqliteDb::Run(TxKind kind, const std::function<DWORD()>& body)
{
    // The simulated full disk takes no new pages, so no write transaction
    // can commit; the store stays as it was.
    if (kind == TxKind::Write && diskFull_ == DiskFullRule::Applies && device::ProfileInt("disk.full", 0) != 0)
        return ERROR_DISK_FULL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!OpenLocked())
        return ERROR_BADDB;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        failure_ = 0;
        if (!StepLocked(kind == TxKind::Write ? "BEGIN IMMEDIATE" : "BEGIN")) {
            if (IsBusy(failure_))
                continue;
            core::TraceLine("%s: %s", relativePath_.c_str(), sqlite3_errstr(failure_));
            return ERROR_BADDB;
        }
        DWORD result = body();
        if (failure_ == 0 && result == ERROR_SUCCESS && kind == TxKind::Write) {
            if (StepLocked("COMMIT"))
                return ERROR_SUCCESS;
        }
        if (db_ && !sqlite3_get_autocommit(db_)) {
            // The rollback's own result does not replace the failure.
            const int failure = failure_;
            StepLocked("ROLLBACK");
            failure_ = failure;
        }
        if (failure_ == 0)
            return result;
        if ((failure_ & 0xFF) == SQLITE_FULL) {
            core::TraceLine("%s: %s", relativePath_.c_str(), sqlite3_errstr(failure_));
            return ERROR_DISK_FULL;
        }
        if (!IsBusy(failure_)) {
            core::TraceLine("%s: %s", relativePath_.c_str(), sqlite3_errstr(failure_));
            return ERROR_BADDB;
        }
    }
    core::TraceLine("%s: still locked after %d attempts", relativePath_.c_str(), kAttempts);
    return ERROR_BUSY;
}

}  // namespace platform::file
