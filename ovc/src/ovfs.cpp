// The ovfs core: the connector table, the process-wide handle table and the
// core error word.

#include "ovfs.h"

#include "ovc_lock.h"
#include "ovfs_internal.h"

#include "utils/trace_log.h"

#include <cstring>

namespace {

constexpr int kMaxConnectors = 10;
constexpr int kHandleCount = 256;
constexpr size_t kMaxScheme = 9;

// One open file as the caller sees it: the index in g_handles is the public handle, and
// connectorHandle is the number the connector returned. ops and connector point into g_connectors,
// so an entry must not outlive that table's contents.
struct HandleEntry {
    DWORD inUse;
    const OVFS_Operations* ops;
    const OVFS_Connector* connector;
    DWORD connectorHandle;
};

OVFS_Connector g_connectors[kMaxConnectors];
int g_connectorCount = 0;
HandleEntry g_handles[kHandleCount];
bool g_initialised = false;
int g_error = 0;

using Registration = int (*)(OVFS_Connector*);
// ovfs_init gives each function a record in turn, so this list must not grow beyond
// kMaxConnectors.
const Registration kRegistrations[] = {ovfs_gfs_register, ovfs_rom_register};

// Records the code and yields -1, so a caller can do both in one return statement, for int and
// long results alike.
int Fail(int error)
{
    g_error = error;
    return -1;
}

// Splits "scheme:rest"; the scheme is at most 9 characters.
const OVFS_Connector* Resolve(const char* uri, const char** rest)
{
    if (!uri || !*uri) {
        g_error = OVFS_ERR_BAD_PATH;
        return nullptr;
    }
    const char* colon = std::strchr(uri, ':');
    if (!colon) {
        g_error = OVFS_ERR_BAD_PATH;
        return nullptr;
    }
    size_t len = static_cast<size_t>(colon - uri);
    if (len > kMaxScheme) {
        g_error = OVFS_ERR_UNKNOWN_SCHEME;
        return nullptr;
    }
    for (int i = 0; i < g_connectorCount; ++i) {
        const char* scheme = g_connectors[i].scheme;
        // The lengths must be equal too; otherwise "gf:" would match "gfs" on its first two
        // characters.
        if (std::strlen(scheme) == len && std::strncmp(scheme, uri, len) == 0) {
            *rest = colon + 1;
            return &g_connectors[i];
        }
    }
    g_error = OVFS_ERR_UNKNOWN_SCHEME;
    return nullptr;
}

HandleEntry* Entry(int handle)
{
    // Refuses numbers outside 0 to 255 and entries not in use, so callers can use ops without a
    // null test.
    if (handle < 0 || handle >= kHandleCount || !g_handles[handle].inUse) {
        g_error = OVFS_ERR_BAD_HANDLE;
        return nullptr;
    }
    return &g_handles[handle];
}

int ConnectorFailure(const OVFS_Operations* ops)
{
    // Has to run straight after the failed operation, while the connector still holds its code.
    // The copy makes that code readable through ovfs_getLastError.
    return Fail(ops->lastError ? ops->lastError() : OVFS_ERR_OTHER);
}

void TraceNullBuffer(const char* function)
{
    // __LINE__ is the line in this helper, so the function name passed in is what tells the
    // callers apart in the trace.
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "error: The given buffer is NULL");
}

}  // namespace

int ovfs_init()
{
    OvcLockGuard lock;
    g_error = 0;
    // A second call returns -1 before touching the tables, so open handles survive it. The error
    // word stays 0 in this case.
    if (g_initialised)
        return -1;
    std::memset(g_connectors, 0, sizeof(g_connectors));
    std::memset(g_handles, 0, sizeof(g_handles));
    g_connectorCount = 0;
    for (Registration reg : kRegistrations) {
        // A record is kept only by advancing the count. After a failed registration the next
        // function clears and reuses the same record, which leaves no gaps for Resolve to meet.
        OVFS_Connector* record = &g_connectors[g_connectorCount];
        std::memset(record, 0, sizeof(*record));
        if (reg(record) == 0)
            ++g_connectorCount;
    }
    g_initialised = true;
    return 0;
}

int ovfs_fini()
{
    OvcLockGuard lock;
    g_error = 0;
    if (!g_initialised)
        return -1;
    // Files are closed before their connectors finish, and the tables are wiped last because e.ops
    // points into g_connectors. The results of the closes are ignored, so one failure does not
    // stop the rest.
    for (HandleEntry& e : g_handles) {
        if (e.inUse && e.ops->close)
            e.ops->close(static_cast<int>(e.connectorHandle));
    }
    for (int i = 0; i < g_connectorCount; ++i) {
        if (g_connectors[i].ops.finish)
            g_connectors[i].ops.finish();
    }
    std::memset(g_connectors, 0, sizeof(g_connectors));
    std::memset(g_handles, 0, sizeof(g_handles));
    g_connectorCount = 0;
    g_initialised = false;
    return 0;
}

int ovfs_open(const char* uri, const OVFS_Mode* mode)
{
    OvcLockGuard lock;
    g_error = 0;
    const char* rest = nullptr;
    const OVFS_Connector* connector = Resolve(uri, &rest);
    if (!connector)
        return -1;
    int handle = -1;
    // The free entry is found before the connector opens anything, so a full table leaves no
    // connector handle to undo. The lock keeps the entry free until it is filled below.
    for (int i = 0; i < kHandleCount; ++i) {
        if (!g_handles[i].inUse) {
            handle = i;
            break;
        }
    }
    if (handle < 0)
        return Fail(OVFS_ERR_NO_HANDLE);
    if (!connector->ops.open)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int h = connector->ops.open(rest, mode);
    // Only -1 means failure. Any other value is stored as a DWORD and cast back to int at each
    // use.
    if (h == -1)
        return ConnectorFailure(&connector->ops);
    g_handles[handle] = {1, &connector->ops, connector, static_cast<DWORD>(h)};
    return handle;
}

int ovfs_close(int handle)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    const OVFS_Operations* ops = e->ops;
    DWORD h = e->connectorHandle;
    // ops and h were copied out first because this wipes the entry. The public handle is gone even
    // if the connector then fails to close, and using it again gives OVFS_ERR_BAD_HANDLE until the
    // number is reused.
    std::memset(e, 0, sizeof(*e));
    if (!ops->close)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = ops->close(static_cast<int>(h));
    if (result == -1)
        return ConnectorFailure(ops);
    return result;
}

int ovfs_read(int handle, void* buffer, int size)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!buffer) {
        TraceNullBuffer("ovfs_read");
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    }
    if (!e->ops->read)
        return Fail(OVFS_ERR_UNSUPPORTED);
    // size is passed on as given, and a count smaller than size is returned unchanged, so callers
    // must look at the result.
    int result = e->ops->read(static_cast<int>(e->connectorHandle), buffer, size);
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_write(int handle, const void* buffer, int size)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!buffer) {
        TraceNullBuffer("ovfs_write");
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    }
    if (!e->ops->write)
        return Fail(OVFS_ERR_UNSUPPORTED);
    // What a short count means is up to the connector; the gfs one reports it as a failure.
    int result = e->ops->write(static_cast<int>(e->connectorHandle), buffer, size);
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_seek(int handle, long offset, int whence)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!e->ops->seek)
        return Fail(OVFS_ERR_UNSUPPORTED);
    // The core does not interpret whence; the gfs connector accepts 0 to 2.
    int result = e->ops->seek(static_cast<int>(e->connectorHandle), offset, whence);
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

long ovfs_tell(int handle)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!e->ops->tell)
        return Fail(OVFS_ERR_UNSUPPORTED);
    long result = e->ops->tell(static_cast<int>(e->connectorHandle));
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_truncate(int handle, long size)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!e->ops->truncate)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = e->ops->truncate(static_cast<int>(e->connectorHandle), size);
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_stat(int handle, OVFS_Stat* out)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    // The handle was tested first, so a bad handle together with a null out is reported as
    // OVFS_ERR_BAD_HANDLE.
    if (!out) {
        TraceNullBuffer("ovfs_stat");
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    }
    if (!e->ops->fstat)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = e->ops->fstat(static_cast<int>(e->connectorHandle), out);
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_flush(int handle)
{
    OvcLockGuard lock;
    g_error = 0;
    HandleEntry* e = Entry(handle);
    if (!e)
        return -1;
    if (!e->ops->flush)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = e->ops->flush(static_cast<int>(e->connectorHandle));
    if (result == -1)
        return ConnectorFailure(e->ops);
    return result;
}

int ovfs_remove(const char* uri)
{
    OvcLockGuard lock;
    g_error = 0;
    // A null URI is an invalid argument, while an empty one passes this test and becomes
    // OVFS_ERR_BAD_PATH in Resolve.
    if (!uri)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    const char* rest = nullptr;
    const OVFS_Connector* c = Resolve(uri, &rest);
    if (!c)
        return -1;
    if (!c->ops.remove)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = c->ops.remove(rest);
    if (result == -1)
        return ConnectorFailure(&c->ops);
    return result;
}

long ovfs_getFreeSpace(const char* uri)
{
    OvcLockGuard lock;
    g_error = 0;
    if (!uri)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    const char* rest = nullptr;
    const OVFS_Connector* c = Resolve(uri, &rest);
    if (!c)
        return -1;
    if (!c->ops.freeSpace)
        return Fail(OVFS_ERR_UNSUPPORTED);
    long result = c->ops.freeSpace(rest);
    if (result == -1)
        return ConnectorFailure(&c->ops);
    return result;
}

int ovfs_stat2(const char* uri, OVFS_Stat* out)
{
    OvcLockGuard lock;
    g_error = 0;
    if (!uri)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    const char* rest = nullptr;
    const OVFS_Connector* c = Resolve(uri, &rest);
    if (!c)
        return -1;
    // Tested after Resolve, so when the URI is bad as well, the URI's error is the one reported.
    if (!out) {
        TraceNullBuffer("ovfs_stat2");
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    }
    if (!c->ops.stat)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = c->ops.stat(rest, out);
    if (result == -1)
        return ConnectorFailure(&c->ops);
    return result;
}

int ovfs_rename(const char* oldUri, const char* newUri)
{
    OvcLockGuard lock;
    g_error = 0;
    if (!oldUri || !newUri)
        return Fail(OVFS_ERR_INVALID_ARGUMENT);
    const char* oldRest = nullptr;
    const char* newRest = nullptr;
    const OVFS_Connector* from = Resolve(oldUri, &oldRest);
    const OVFS_Connector* to = from ? Resolve(newUri, &newRest) : nullptr;
    // A rename stays within one connector, which comparing the two table pointers ensures. Fail
    // replaces the code Resolve left, so an unknown scheme also ends as OVFS_ERR_BAD_PATH here.
    if (!from || !to || from != to)
        return Fail(OVFS_ERR_BAD_PATH);
    if (!from->ops.rename)
        return Fail(OVFS_ERR_UNSUPPORTED);
    int result = from->ops.rename(oldRest, newRest);
    if (result == -1)
        return ConnectorFailure(&from->ops);
    return result;
}

void ovfs_setCoreError(int error)
{
    // Takes no lock itself; ovfs_gfs_replace calls it with the lock held. It lets a function that
    // bypasses the connector table report through ovfs_getLastError.
    g_error = error;
}

int ovfs_getLastError()
{
    // Reading does not clear the word, but the next file operation does. As it is shared by all
    // threads, matching it to one failed call means holding ovc_lock across both; the lock's
    // recursion allows that.
    OvcLockGuard lock;
    return g_error;
}
