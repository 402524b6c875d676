// WinInet over libcurl. Every HINTERNET is an entry of one process-wide
// table: sessions, HTTP connections under them and requests under those (or
// straight under a session for InternetOpenUrlW). Each request runs as one
// libcurl easy handle on the process's WinInet thread, which drives a multi
// handle; the calling thread waits for the response head (synchronous
// sessions) or gets ERROR_IO_PENDING and the completion through the status
// callback (asynchronous sessions). The body is kept in the request until it
// is read; a reader that falls behind pauses the transfer.
#include <wininet.h>
#include <winuser.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/curl_device.h"
#include "net/tls_info.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <strings.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes a request holds before the transfer waits for its reader.
constexpr size_t kBufferedBody = 256 * 1024;
// What one receive of a transfer takes from its connection at most (libcurl
// takes 16 KiB otherwise). Every piece is handed to the request's reader
// under the table lock, completing a read that waits for it; at 16 KiB those
// hand-overs, not the copies, are what a fast connection costs its reader.
constexpr long kReceivePiece = 128 * 1024;
// How often the WinInet thread looks for stalled transfers at the longest.
constexpr int kWatchSliceMs = 100;

// Parent links run upward only: a Connect is made under a Session, and a Request under either a
// Connect (HttpOpenRequestW) or directly under a Session (InternetOpenUrlW). SessionOfLocked
// depends on such a chain ending at a Session.
enum class Kind { Session, Connect, Request };

// UTF-8 text, as handed to libcurl. For the proxy an empty user means that no proxy authentication
// is set up; for servers it is the presence of a map entry that counts.
struct Credentials {
    std::string user;
    std::string password;
};

// Option values of a handle; children start with their parent's.
struct Timeouts {
    // Milliseconds. Zero leaves the libcurl option unset, so libcurl's own connect limit applies
    // instead of none.
    DWORD connect = 60000;
    DWORD retries = 5;
    DWORD send = 30000;
    // Milliseconds. BeginLocked copies it into the Transfer, where zero turns off the stall check
    // in Watch.
    DWORD receive = 30000;
};

struct Transfer;

// Held by shared_ptr because a handle can outlive its table entry: a thread inside Indicate or
// waiting in a call still uses the object after InternetCloseHandle has erased it. Being in the
// table is what makes a handle live, not the existence of the object.
struct Handle {
    Kind kind = Kind::Session;
    // The number the application holds as its HINTERNET and the key in the table. AddLocked sets
    // it once.
    UINT_PTR value = 0;
    // The parent's value rather than a pointer, so a link to a closed parent simply fails its
    // lookup. Zero for a session.
    UINT_PTR parent = 0;
    // Followed by InternetCloseHandle to close what was made under this handle. A child closed on
    // its own is struck from its parent's list.
    std::vector<UINT_PTR> children;
    // Zero silences the callback for this handle, see Indicate. Sessions are created with zero, so
    // the callback set on a session serves the handles made under it.
    DWORD_PTR context = 0;
    // Copied from the parent at creation. Setting another callback on the parent later does not
    // reach children that already exist.
    INTERNET_STATUS_CALLBACK callback = nullptr;
    Timeouts timeouts;
    // Threads running the callback for this handle right now.
    std::vector<std::thread::id> inCallback;

    // Session.
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    // In WinInet's own notation; WinInetProxy turns it into libcurl's form at each sending. Filled
    // when the access type is INTERNET_OPEN_TYPE_PROXY and empty otherwise.
    std::u16string proxy;
    std::u16string bypass;
    // On a session this carries INTERNET_FLAG_ASYNC, on a connection INTERNET_FLAG_SECURE. A
    // request keeps its flags in requestFlags instead.
    DWORD flags = 0;
    std::string agent;
    std::map<std::string, Credentials> serverCredentials;  // by "host:port"
    Credentials proxyCredentials;

    // Connect.
    std::string host;
    INTERNET_PORT port = 0;

    // Request.
    std::string url;
    std::string method = "GET";
    bool http10 = false;
    DWORD requestFlags = 0;
    // Null until the first sending. Sending again replaces it, so code that waits or reads takes
    // its own shared_ptr or checks the closed flag.
    std::shared_ptr<Transfer> transfer;
    // Header lines of HttpAddRequestHeadersW, sent with every sending.
    std::vector<std::pair<std::string, std::string>> addedHeaders;
    // A sending opened by HttpSendRequestExW: the body written so far.
    bool bodyOpen = false;
    // Collected by InternetWriteFile and moved out by HttpEndRequestW. It means something only
    // while bodyOpen is true.
    std::string writtenBody;
};

// One sending of a request and its response. Fields below the easy handle are
// guarded by the table lock.
struct Transfer {
    // Owned here and freed by the destructor. While the multi handle has it, the engine's active_
    // map keeps the Transfer alive, so it is not cleaned up while still attached.
    CURL* easy = nullptr;
    platform::net::CurlDeviceNetwork network;
    // libcurl keeps the list pointer it is given and copies nothing, so the list must live until
    // the easy handle is cleaned up.
    curl_slist* headerList = nullptr;
    std::string proxy;
    std::string noProxy;
    // CURLOPT_POSTFIELDS points straight into this string. It must not be changed or freed after
    // the transfer has started.
    std::string body;

    // The request's value, not a pointer. A completion for a request closed in the meantime then
    // finds no table entry and is dropped.
    UINT_PTR handle = 0;
    bool async = false;
    bool follow = false;
    DWORD_PTR completeResult = TRUE;  // what REQUEST_COMPLETE carries on success
    // A copy of the request's receive time-out. InternetSetOptionW updates it as well, so a change
    // takes effect on a transfer already under way.
    DWORD receiveTimeout = 0;

    bool openPending = false;  // the open or send completes through the callback
    // True once the response head is final: not a 1xx reply and not a redirect being followed.
    // Body bytes or an end without error also set it. Header lines after that are ignored.
    bool headDone = false;
    // Set once, by FinishLocked. Buffered bytes may still be waiting to be read, so a finished
    // transfer is not necessarily at its end for the reader.
    bool finished = false;
    // The request was closed or sent again. The header and body callbacks then return 0, which
    // makes libcurl end the transfer, and waiting threads give up with
    // ERROR_INTERNET_OPERATION_CANCELLED.
    bool closed = false;
    // Set by OnBody when the buffer is full and cleared by Unpause. Watch skips paused transfers,
    // since it is the reader and not the peer that holds them up.
    bool paused = false;
    // A reader may not touch the easy handle while the WinInet thread drives it, so it leaves this
    // request and Unpause does the resuming.
    bool unpauseAsked = false;
    DWORD error = 0;  // of a finished transfer
    // The connection ended before the announced length was reached. Reads still succeed up to and
    // including the zero-byte end, where InternetReadFile sets ERROR_INTERNET_CONNECTION_ABORTED
    // as the last error.
    bool cutShort = false;
    // Starts running when the Transfer is made, so the time spent resolving and connecting counts
    // towards the receive time-out as well.
    Clock::time_point lastActivity = Clock::now();
    // Bytes sent so far, and those the connection still holds for the peer:
    // a long upload moves, by either, though nothing is received.
    curl_off_t sentSoFar = 0;
    // Minus one differs from any real queue length, so the first successful look in Watch counts
    // as activity.
    int unsentQueued = -1;
    curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, the WinInet thread's own
    // Set when the response is refused in a header callback (libcurl then
    // ends the transfer with a write error): the request's error.
    DWORD refused = 0;

    // The response head of the block being received, then of the final one.
    long status = 0;
    // Everything after the second blank of the status line, blanks included, for example "Not
    // Found". Empty when the server gave no reason.
    std::string statusText;
    // In order of arrival with repeated names kept apart, which is what lets HttpQueryInfoW number
    // the occurrences of one name.
    std::vector<std::pair<std::string, std::string>> headers;
    // The head as HTTP_QUERY_RAW_HEADERS_CRLF returns it: each line with CR LF put back, then the
    // closing blank line.
    std::string rawHead;

    std::string data;
    // How much of data the reader has already taken. Moving this offset saves shifting the string
    // at each small read; TakeLocked trims the front now and then. It stays at or below
    // data.size().
    size_t dataStart = 0;

    // The TLS connection that carried an https response: its server
    // certificate (DER) and negotiated algorithms, taken at the first header
    // line while the connection is certainly alive.
    bool https = false;
    // Reset at each status line, so after a redirect the captured details are taken anew.
    bool tlsSeen = false;
    std::string peerCertificate;
    SecPkgContext_ConnectionInfo tlsInfo{};
    SecPkgContext_CipherInfo tlsCipher{};
    std::u16string signatureName;

    // An asynchronous read waiting for bytes.
    bool readPending = false;
    // The caller's own memory, written on the WinInet thread when bytes arrive. It has to stay
    // valid until the completion is indicated or the handle is closed, which clears readPending.
    char* readBuffer = nullptr;
    DWORD readLength = 0;
    LPDWORD readOut = nullptr;

    ~Transfer()
    {
        // The easy handle goes first because it still refers to the header list, the body and the
        // network member. Members are destroyed after this body has run, so they outlast it too.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    size_t Buffered() const { return data.size() - dataStart; }
};

// Gathered under the table lock and passed to Indicate after it is released. A callback may call
// back into WinInet, and the lock is not recursive.
struct Completion {
    UINT_PTR handle;
    DWORD status;
    INTERNET_ASYNC_RESULT result;
};

struct Table {
    std::mutex lock;
    // One condition for many events: a head arrived, bytes arrived, a transfer ended, a handle
    // closed, a callback returned. Hence notify_all everywhere, and each waiter tests its own
    // predicate.
    std::condition_variable changed;
    std::map<UINT_PTR, std::shared_ptr<Handle>> handles;
    platform::core::HandleValues values{platform::core::HandleKind::Internet};
    // Read and set through the option calls with a null handle. New sessions copy it; existing
    // handles do not follow later changes.
    Timeouts defaults;
};

// Allocated once and not destroyed, so the detached WinInet thread can still use the table while
// the process tears down its static objects.
Table& Handles()
{
    static auto* table = new Table();
    return *table;
}

// A null pointer counts as an empty string here and in Narrow, so callers can test for empty
// alone.
std::u16string Text(LPCWSTR s)
{
    return s ? std::u16string(s) : std::u16string();
}

std::string Narrow(LPCWSTR s)
{
    return s ? platform::core::ToUtf8(s) : std::string();
}

// The live handle of that value; nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<Handle> FindLocked(HINTERNET h)
{
    Table& t = Handles();
    auto it = t.handles.find(reinterpret_cast<UINT_PTR>(h));
    if (it == t.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The live handle of that value and kind; nullptr with ERROR_INVALID_HANDLE
// or ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
std::shared_ptr<Handle> FindKindLocked(HINTERNET h, Kind kind)
{
    std::shared_ptr<Handle> found = FindLocked(h);
    if (found && found->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return found;
}

// Climbs the parent values: two steps from a request under a connection, one from a request under
// a session, none from a session. Answers nullptr without setting the last error when a parent is
// no longer in the table; the caller chooses the error.
std::shared_ptr<Handle> SessionOfLocked(const Handle& h)
{
    const Handle* at = &h;
    Table& t = Handles();
    while (at->kind != Kind::Session) {
        auto it = t.handles.find(at->parent);
        if (it == t.handles.end())
            return nullptr;
        at = it->second.get();
    }
    return t.handles[at->value];
}

// A null parent makes a session and starts from the process defaults. Otherwise the callback and
// time-outs are copied as they stand now. The caller fills in the remaining fields before
// releasing the lock, so other threads do not see a half-made handle.
std::shared_ptr<Handle> AddLocked(Kind kind, const std::shared_ptr<Handle>& parent, DWORD_PTR context)
{
    Table& t = Handles();
    auto h = std::make_shared<Handle>();
    h->kind = kind;
    // The range cannot fill: its millions of live handles would take more
    // memory than the process has.
    h->value = t.values.Next(t.handles.size(), [&t](uint32_t v) { return t.handles.count(v) != 0; });
    h->context = context;
    if (parent) {
        h->parent = parent->value;
        h->callback = parent->callback;
        h->timeouts = parent->timeouts;
        parent->children.push_back(h->value);
    } else {
        h->timeouts = t.defaults;
    }
    t.handles[h->value] = h;
    return h;
}

// Calls the handle's callback outside the lock; the handle's close waits
// for it to return.
void Indicate(const Completion& c)
{
    Table& t = Handles();
    INTERNET_STATUS_CALLBACK callback;
    DWORD_PTR context;
    std::shared_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.handles.find(c.handle);
        // Looked up afresh for each completion: between queueing and this point the handle may
        // have been closed or its callback removed.
        if (it == t.handles.end() || !it->second->callback || !it->second->context)
            return;
        h = it->second;
        callback = h->callback;
        context = h->context;
        // Recorded under the same lock as the lookup. A close therefore either erases the handle
        // first, and this call drops out above, or sees the record and waits for it to go.
        h->inCallback.push_back(std::this_thread::get_id());
    }
    // A local copy for the callback, which gets a plain pointer. The pointer is good only until
    // the callback returns.
    INTERNET_ASYNC_RESULT result = c.result;
    callback(reinterpret_cast<HINTERNET>(c.handle), context, c.status, &result, sizeof(result));
    // The record is struck from the handle itself: one closed meanwhile is no
    // longer in the table, and its closing thread waits for exactly this.
    std::lock_guard<std::mutex> guard(t.lock);
    auto self = std::find(h->inCallback.begin(), h->inCallback.end(), std::this_thread::get_id());
    if (self != h->inCallback.end())
        h->inCallback.erase(self);
    t.changed.notify_all();
}

// ---------------------------------------------------------------------------
// libcurl results

DWORD CertificateError(CURL* easy)
{
    long verify = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    switch (verify) {
    case 0:                                             // the chain held; the name did not
    case 1: return ERROR_INTERNET_SEC_CERT_CN_INVALID;  // libcurl's own name check refused it
    case 9:                                             // not yet valid
    case 10: return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case 2:   // issuer certificate unavailable
    case 18:  // self-signed leaf
    case 19:  // self-signed in chain
    case 20:  // local issuer unknown
    case 21:  // leaf cannot be verified
    case 27:  // untrusted
        return ERROR_INTERNET_INVALID_CA;
    case 62: return ERROR_INTERNET_SEC_CERT_CN_INVALID;  // host name mismatch
    default: return ERROR_INTERNET_SEC_CERT_ERRORS;
    }
}

// For codes without an entry of their own, headDone decides: before the head the connection counts
// as not made, afterwards as broken off. A failed TLS handshake (CURLE_SSL_CONNECT_ERROR), for
// instance, gives ERROR_INTERNET_CANNOT_CONNECT.
DWORD ErrorOf(CURLcode code, CURL* easy, bool headDone)
{
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION: return CertificateError(easy);
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    default: return headDone ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INTERNET_CANNOT_CONNECT;
    }
}

// ---------------------------------------------------------------------------
// Completions, under the table lock; the caller indicates them afterwards.

void CompleteOpenLocked(Transfer& t, std::vector<Completion>& out)
{
    if (!t.openPending)
        return;
    t.openPending = false;
    if (t.error)
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {0, t.error}});
    else
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {t.completeResult, 0}});
}

// Copies at most length bytes and moves the read offset. With 300000 bytes held, 200000 already
// taken and 65536 asked for, the offset becomes 265536; that is over 262144, so the consumed front
// is cut off and 34464 bytes remain at offset 0.
DWORD TakeLocked(Transfer& t, char* buffer, DWORD length)
{
    // The minimum is taken as size_t before narrowing, so the result cannot exceed the caller's
    // DWORD length.
    DWORD n = static_cast<DWORD>(std::min<size_t>(length, t.Buffered()));
    std::memcpy(buffer, t.data.data() + t.dataStart, n);
    t.dataStart += n;
    if (t.dataStart == t.data.size()) {
        t.data.clear();
        t.dataStart = 0;
    } else if (t.dataStart > kBufferedBody) {
        t.data.erase(0, t.dataStart);
        t.dataStart = 0;
    }
    return n;
}

// A pending read takes what has arrived, or learns of the end.
void CompleteReadLocked(Transfer& t, std::vector<Completion>& out);

// Ends a transfer; the first call wins and later ones change nothing. The caller must hold the
// table lock and indicate what is put into out after releasing it.
void FinishLocked(Transfer& t, DWORD error, std::vector<Completion>& out)
{
    if (t.finished)
        return;
    t.finished = true;
    t.error = error;
    // An end without error implies a complete response even when no final head was recognised, for
    // example after a redirect head. Without this a reader or a query would find the head missing.
    if (!t.headDone && !error)
        t.headDone = true;
    // The open is completed before the read: an asynchronous caller may already have a read
    // pending, and it should hear of the request before it hears of its data.
    CompleteOpenLocked(t, out);
    CompleteReadLocked(t, out);
    Handles().changed.notify_all();
}

// ---------------------------------------------------------------------------
// The WinInet thread

// Completions found inside libcurl's callbacks (under the table lock),
// indicated once the multi handle's call returns.
std::vector<Completion>& Deferred()
{
    static auto* deferred = new std::vector<Completion>();
    return *deferred;
}

// One thread owns the multi handle and active_. Other threads only put transfers into the two
// queues and call curl_multi_wakeup, which libcurl allows from any thread. Start and Stop are
// called with the table lock held and then take queueLock_, so the table lock must not be taken
// while queueLock_ is held.
class Engine {
public:
    // The first use creates the multi handle and starts the thread; nothing takes them down again.
    static Engine& Get()
    {
        static Engine* engine = new Engine();
        return *engine;
    }

    // The queue's shared_ptr keeps the transfer alive until the WinInet thread picks it up. The
    // wakeup ends a running curl_multi_poll, or makes the next one return at once, so a start does
    // not wait out the watch slice.
    void Start(const std::shared_ptr<Transfer>& t)
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        toAdd_.push_back(t);
        curl_multi_wakeup(multi_);
    }
    // Returns before the transfer is detached. libcurl may still call its callbacks until the next
    // round of Run, so the caller sets closed first.
    void Stop(const std::shared_ptr<Transfer>& t)
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        toRemove_.push_back(t);
        curl_multi_wakeup(multi_);
    }
    void Wake() { curl_multi_wakeup(multi_); }

private:
    Engine()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Detached, because Run has no exit. The engine object is not freed either, so the
        // captured pointer stays valid.
        std::thread([this] { Run(); }).detach();
    }

    // For the WinInet thread only. A transfer that has already ended is no longer in active_, and
    // stopping it again does nothing.
    void Remove(const std::shared_ptr<Transfer>& t)
    {
        auto it = active_.find(t->easy);
        if (it == active_.end())
            return;
        curl_multi_remove_handle(multi_, t->easy);
        active_.erase(it);
    }

    // One round takes in the queues, resumes paused transfers, lets libcurl work, gathers
    // completions, looks for stalls, and only then runs callbacks. Those run on this thread, so no
    // transfer moves while one of them is running.
    void Run()
    {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> add, remove;
            {
                std::lock_guard<std::mutex> guard(queueLock_);
                add.swap(toAdd_);
                remove.swap(toRemove_);
            }
            // Added before removed: a request closed before it started is
            // queued in both.
            for (auto& t : add) {
                if (curl_multi_add_handle(multi_, t->easy) == CURLM_OK)
                    active_[t->easy] = t;
            }
            for (auto& t : remove)
                Remove(t);
            Unpause();
            int running = 0;
            // Must run without the table lock: the header, body and progress callbacks called from
            // inside it take that lock themselves.
            curl_multi_perform(multi_, &running);
            std::vector<Completion> done;
            {
                std::lock_guard<std::mutex> guard(Handles().lock);
                // Taken before Collect adds the ends of transfers, so a head and an end found in
                // the same round are reported in that order.
                done.swap(Deferred());
            }
            Collect(done);
            Watch(done);
            for (const Completion& c : done)
                Indicate(c);
            // Sleeps until a socket is ready, a timer of libcurl runs out, someone calls the
            // wakeup, or 100 ms have passed. The upper limit is what keeps Watch running on a
            // silent connection.
            curl_multi_poll(multi_, nullptr, 0, kWatchSliceMs, nullptr);
        }
    }

    // Restarts transfers whose reader has made room (outside the table
    // lock: libcurl hands over the held bytes from inside the call).
    void Unpause()
    {
        std::vector<CURL*> resume;
        {
            Table& table = Handles();
            std::lock_guard<std::mutex> guard(table.lock);
            for (auto& [easy, t] : active_) {
                if (t->unpauseAsked) {
                    // Both flags are cleared before curl_easy_pause, because the resumed OnBody
                    // may fill the buffer and pause again inside that call. Clearing them
                    // afterwards would wipe out the new pause.
                    t->unpauseAsked = false;
                    t->paused = false;
                    // The time spent waiting for the reader must not count as a stall of the peer.
                    t->lastActivity = Clock::now();
                    resume.push_back(easy);
                }
            }
        }
        for (CURL* easy : resume)
            curl_easy_pause(easy, CURLPAUSE_CONT);
    }

    // Takes the transfers libcurl reports as done out of the multi handle and turns each result
    // into the request's final state. It locks per transfer and leaves the indicating to Run.
    void Collect(std::vector<Completion>& done)
    {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            auto it = active_.find(m->easy_handle);
            if (it == active_.end())
                continue;
            // A copy of the pointer, since erasing the map entry below could otherwise drop the
            // last reference while the transfer is still in use.
            std::shared_ptr<Transfer> t = it->second;
            // Read before curl_multi_remove_handle, after which the message m points to is no
            // longer valid.
            CURLcode code = m->data.result;
            curl_multi_remove_handle(multi_, t->easy);
            active_.erase(it);
            Table& table = Handles();
            std::lock_guard<std::mutex> guard(table.lock);
            t->cutShort = code == CURLE_PARTIAL_FILE;
            // A body cut short is an end of data to the reader, who learns of
            // it from the last error.
            DWORD error = t->cutShort && t->headDone ? 0 : ErrorOf(code, t->easy, t->headDone);
            if (t->refused)
                error = t->refused;
            // An https request meets a scheme it cannot take only in a redirect
            // away from https.
            if (code == CURLE_UNSUPPORTED_PROTOCOL && t->https)
                error = ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
            FinishLocked(*t, error, done);
        }
    }

    // A transfer that moved nothing for its receive time-out ends with
    // ERROR_INTERNET_TIMEOUT; one waiting for its reader is not stalled.
    void Watch(std::vector<Completion>& done)
    {
        std::vector<std::shared_ptr<Transfer>> stalled;
        {
            Table& table = Handles();
            std::lock_guard<std::mutex> guard(table.lock);
            Clock::time_point now = Clock::now();
            for (auto& [easy, t] : active_) {
                if (t->paused || t->receiveTimeout == 0 || t->finished)
                    continue;
                // Once the body is handed over, the peer taking it from the
                // connection's queue is what moves.
                int queued = 0;
                // SIOCOUTQ tells how many bytes the socket's send queue still holds. A drop from
                // 60000 to 45000 between two looks means the peer is taking data, so the clock
                // restarts; an unchanged count lets it run on.
                if (t->socket != CURL_SOCKET_BAD && ioctl(t->socket, SIOCOUTQ, &queued) == 0 &&
                    queued != t->unsentQueued) {
                    t->unsentQueued = queued;
                    t->lastActivity = now;
                }
                if (now - t->lastActivity >= std::chrono::milliseconds(t->receiveTimeout)) {
                    FinishLocked(*t, ERROR_INTERNET_TIMEOUT, done);
                    // Collected first and removed after the loop, since Remove erases from the map
                    // being walked here.
                    stalled.push_back(t);
                }
            }
        }
        for (auto& t : stalled)
            Remove(t);
    }

    CURLM* multi_ = nullptr;
    std::mutex queueLock_;
    // This queue and toRemove_ are guarded by queueLock_. Run swaps them out and works on its own
    // copies without holding it.
    std::vector<std::shared_ptr<Transfer>> toAdd_;
    std::vector<std::shared_ptr<Transfer>> toRemove_;
    std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the WinInet thread's own
};

// Leaves the read pending while there are no bytes and no end. Bytes that arrived before a failure
// are delivered as a success; the error is reported by the read that finds the buffer empty.
// Success with zero bytes is the end of the body.
void CompleteReadLocked(Transfer& t, std::vector<Completion>& out)
{
    if (!t.readPending)
        return;
    if (t.Buffered() == 0 && !t.finished)
        return;
    t.readPending = false;
    DWORD n = TakeLocked(t, t.readBuffer, t.readLength);
    if (t.readOut)
        *t.readOut = n;
    if (n == 0 && t.finished && t.error)
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {FALSE, t.error}});
    else
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {TRUE, 0}});
    // Asks for a resume without a wakeup, because this runs on the WinInet thread, whose next
    // round calls Unpause anyway.
    if (t.paused && t.Buffered() < kBufferedBody / 2)
        t.unpauseAsked = true;
}

// Takes one line at a time as libcurl delivers them. A status line starts a new block, other lines
// fill it, and the blank line decides whether the block is the final head. With a followed 302 and
// then a 200, the 302's fields are thrown away when the second status line arrives.
void ParseHeaderLineLocked(Transfer& t, std::string line)
{
    // Lines after the final head are a chunked body's trailers: the
    // transfer takes them, the head and the body stay as they were.
    if (t.headDone)
        return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new head: the status line "HTTP/1.1 200 OK" (the reason may be
        // missing).
        t.headers.clear();
        t.rawHead.clear();
        t.statusText.clear();
        t.status = 0;
        size_t sp = line.find(' ');
        if (sp != std::string::npos) {
            // In "HTTP/1.1 404 Not Found" the first blank is at 8 and the number read from 9 stops
            // at the next blank, giving 404. The blank at 12 then starts the reason "Not Found".
            t.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
            size_t sp2 = line.find(' ', sp + 1);
            if (sp2 != std::string::npos)
                t.statusText = line.substr(sp2 + 1);
        }
        t.rawHead = line + "\r\n";
        return;
    }
    if (line.empty()) {
        t.rawHead += "\r\n";
        // A 1xx reply such as 100 Continue is followed by another head, so it must not release the
        // waiting caller.
        bool interim = t.status >= 100 && t.status < 200;
        bool followed = false;
        // A redirect counts as followed only when it names a Location. Without one libcurl has
        // nowhere to go, and this head is the answer the caller gets.
        if (t.follow &&
            (t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308))
            for (auto& [name, value] : t.headers)
                if (strcasecmp(name.c_str(), "Location") == 0)
                    followed = true;
        if (!interim && !followed && !t.headDone) {
            t.headDone = true;
            // Queued rather than indicated: this runs inside a libcurl callback with the table
            // lock held.
            CompleteOpenLocked(t, Deferred());
            Handles().changed.notify_all();
        }
        return;
    }
    t.rawHead += line + "\r\n";
    size_t colon = line.find(':');
    // A line without a colon stays in the raw head but cannot be asked for by name.
    if (colon == std::string::npos)
        return;
    std::string value = line.substr(colon + 1);
    size_t start = value.find_first_not_of(" \t");
    value = start == std::string::npos ? std::string() : value.substr(start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    std::string name = line.substr(0, colon);
    // Two lengths that differ leave the body's end unknown: such a
    // response is refused, not read by either of them.
    if (strcasecmp(name.c_str(), "Content-Length") == 0)
        for (auto& [other, otherValue] : t.headers)
            if (strcasecmp(other.c_str(), "Content-Length") == 0 && otherValue != value)
                t.refused = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    t.headers.emplace_back(std::move(name), value);
}

// Takes what the request's TLS connection shows about itself.
void CaptureTlsLocked(Transfer& t)
{
    if (!t.https || t.tlsSeen)
        return;
    curl_tlssessioninfo* session = nullptr;
    // The session pointer can be read as an OpenSSL object only when libcurl reports that backend.
    // When nothing is available tlsSeen stays false, and the next header line tries again.
    if (curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return;
    const SSL* ssl = static_cast<const SSL*>(session->internals);
    t.tlsSeen = true;
    t.peerCertificate = platform::net::PeerCertificateDer(ssl);
    t.tlsInfo = platform::net::ConnectionInfoOf(ssl);
    t.tlsCipher = platform::net::CipherInfoOf(ssl);
    t.signatureName = platform::net::SignatureAlgorithmName(ssl);
}

// https requests verify against the device's anchors at the device's time.
CURLcode OnSslContext(CURL* easy, void* context, void* data)
{
    (void)easy;
    (void)data;
    platform::net::UseDeviceTrust(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

// Runs on the WinInet thread inside libcurl. Returning a number other than the bytes received
// makes libcurl end the transfer, which is how both a closed request and a refused response are
// stopped.
size_t OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    std::lock_guard<std::mutex> guard(Handles().lock);
    if (t.closed)
        return 0;
    t.lastActivity = Clock::now();
    // Each response of a redirect chain may come from another server: the
    // security information describes the one that answered last.
    if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
        t.tlsSeen = false;
    // Before the parsing, because the blank line may wake the caller, who can then ask for the
    // certificate straight away.
    CaptureTlsLocked(t);
    ParseHeaderLineLocked(t, std::string(data, bytes));
    return t.refused ? 0 : bytes;
}

// Notes the transfer's connection (the WinInet thread's own, as Watch).
int OnSocket(void* context, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<Transfer*>(context)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// Counts sending as activity, so that the time-out ends only a transfer
// that moves in neither direction.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto& t = *static_cast<Transfer*>(context);
    std::lock_guard<std::mutex> guard(Handles().lock);
    if (sent != t.sentSoFar) {
        t.sentSoFar = sent;
        t.lastActivity = Clock::now();
    }
    return 0;
}

// Appends a piece of the body to the buffer and serves a waiting read at once with what there is,
// without waiting for its full length.
size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    Table& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    if (t.closed)
        return 0;
    t.lastActivity = Clock::now();
    // Body bytes can only follow a complete head, so whoever waits for the head is released here
    // if the header lines did not do it.
    if (!t.headDone) {
        t.headDone = true;
        CompleteOpenLocked(t, Deferred());
    }
    // The check comes before the append, so the buffer may pass 256 KiB by one piece but takes
    // nothing more until the reader has made room.
    if (t.Buffered() >= kBufferedBody) {
        // libcurl keeps these bytes and hands them over again on resume.
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.data.append(data, bytes);
    CompleteReadLocked(t, Deferred());
    table.changed.notify_all();
    return bytes;
}

// From "http=proxy:8080;https=other:443" this gives "proxy:8080": it starts after "http=" and ends
// at the first semicolon or blank. Text without "http=" passes unchanged. The result serves http
// and https requests alike.
std::string WinInetProxy(const std::u16string& proxy)
{
    // "http=host:port" or "host:port"; libcurl takes the second form.
    std::string text = platform::core::ToUtf8(proxy);
    size_t eq = text.find("http=");
    if (eq != std::string::npos) {
        text = text.substr(eq + 5);
        size_t end = text.find_first_of("; ");
        if (end != std::string::npos)
            text.resize(end);
    }
    return text;
}

std::string BypassList(const std::string& wininet)
{
    // WinInet separates the list by ';' or blanks, libcurl by ','.
    std::string list;
    for (char c : wininet)
        list += (c == ';' || c == ' ') ? ',' : c;
    return list;
}

std::string HostPortOf(const std::string& url)
{
    std::string hostPort;
    if (CURLU* u = curl_url()) {
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            hostPort = std::string(host) + ":" + port;
        curl_free(host);
        curl_free(port);
        curl_url_cleanup(u);
    }
    return hostPort;
}

// Checks the URL as WinInet does: 12005 when it does not parse, 12006 for a
// scheme other than http and https.
DWORD CheckUrl(const std::string& url)
{
    CURLU* u = curl_url();
    if (!u)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD error = 0;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        error = ERROR_INTERNET_INVALID_URL;
    else if (strcasecmp(scheme, "http") != 0 && strcasecmp(scheme, "https") != 0)
        error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    else if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !*host)
        error = ERROR_INTERNET_INVALID_URL;
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return error;
}

// Header lines separated by CR LF (or LF); empty lines dropped.
void AddHeaderLines(curl_slist** list, const std::u16string& text)
{
    std::string all = platform::core::ToUtf8(text);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = all.size();
        if (end > at)
            *list = curl_slist_append(*list, all.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// Makes the request's easy handle from the request, its session's proxy and
// credentials, and starts it. Answers 0 or the error; under the table lock.
DWORD BeginLocked(Handle& request, const std::u16string& extraHeaders, const void* body, DWORD bodyLength,
                  DWORD_PTR completeResult)
{
    std::shared_ptr<Handle> session = SessionOfLocked(request);
    if (!session)
        return ERROR_INVALID_HANDLE;
    if (request.transfer) {
        // Sending again abandons the earlier response. The mark stops its callbacks from storing
        // anything more before the WinInet thread has detached it.
        request.transfer->closed = true;
        Engine::Get().Stop(request.transfer);
        request.transfer.reset();
    }
    auto t = std::make_shared<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy)
        return ERROR_NOT_ENOUGH_MEMORY;
    t->handle = request.value;
    t->async = (session->flags & INTERNET_FLAG_ASYNC) != 0;
    t->follow = !(request.requestFlags & INTERNET_FLAG_NO_AUTO_REDIRECT);
    t->receiveTimeout = request.timeouts.receive;
    t->completeResult = completeResult;
    CURL* e = t->easy;

    // The proxy the session says; a direct session also keeps libcurl from
    // taking one from the environment.
    std::u16string proxy;
    std::u16string bypass;
    if (session->accessType == INTERNET_OPEN_TYPE_PROXY) {
        proxy = session->proxy;
        bypass = session->bypass;
    } else if (session->accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
        proxy = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy", ""));
        bypass = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy_bypass", ""));
    }
    t->proxy = WinInetProxy(proxy);
    curl_easy_setopt(e, CURLOPT_PROXY, t->proxy.c_str());
    if (!t->proxy.empty()) {
        t->noProxy = BypassList(platform::core::ToUtf8(bypass));
        if (!t->noProxy.empty())
            curl_easy_setopt(e, CURLOPT_NOPROXY, t->noProxy.c_str());
        // Without this the proxy's own reply to CONNECT would go through OnHeader, and its 200
        // would be taken for the final head of the request.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!session->proxyCredentials.user.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, session->proxyCredentials.user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, session->proxyCredentials.password.c_str());
        }
    }
    if (!t->network.Apply(e, request.url, !t->proxy.empty())) {
        // The destructor cleans up whatever easy still points to, so it is cleared before the
        // handle is freed here.
        t->easy = nullptr;
        curl_easy_cleanup(e);
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    }
    // Found by the host and port of the URL being requested. libcurl keeps these credentials to
    // that host and does not send them to another one it is redirected to.
    auto cred = session->serverCredentials.find(HostPortOf(request.url));
    if (cred != session->serverCredentials.end()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, cred->second.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, cred->second.password.c_str());
    }

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Tells how the request began, not where redirects led. Collect uses it to recognise a
    // redirect to plain http, and CaptureTlsLocked to skip plain requests.
    t->https = strncasecmp(request.url.c_str(), "https:", 6) == 0;
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https request never drops to plain http on a redirect.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t->https ? "https" : "http,https");
    // libcurl must not use signals for its time-outs in a process with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow ? 1L : 0L);
    // One redirect more ends the transfer with CURLE_TOO_MANY_REDIRECTS, which ErrorOf turns into
    // ERROR_HTTP_REDIRECT_FAILED.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    if (request.timeouts.connect)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect));
    if (request.http10)
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!session->agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, session->agent.c_str());
    if (request.method == "POST") {
        // Copied, because an asynchronous caller gets control back while the body is still being
        // sent. A null body gives an empty string whatever its length says.
        t->body.assign(static_cast<const char*>(body), body ? bodyLength : 0);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        // The explicit size keeps libcurl from measuring the body as a zero-terminated string, so
        // bodies with zero bytes go out whole.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
        // WinInet adds no type of its own and does not wait for 100-continue.
        t->headerList = curl_slist_append(t->headerList, "Content-Type:");
        t->headerList = curl_slist_append(t->headerList, "Expect:");
    } else if (request.method == "HEAD") {
        // Besides sending HEAD this tells libcurl to expect no body. Changing the method name
        // alone would leave it waiting for the announced length.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    for (auto& [name, value] : request.addedHeaders)
        t->headerList = curl_slist_append(t->headerList, (name + ": " + value).c_str());
    AddHeaderLines(&t->headerList, extraHeaders);
    if (t->headerList)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    // A plain pointer, as for the other callbacks. The engine's queue and then active_ hold the
    // shared_ptr for as long as libcurl can call back.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // Progress callbacks are off by default in libcurl; OnProgress would not be called without
    // this.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceivePiece);

    // Set before the start, so the WinInet thread finds the flag whenever it completes the open.
    // From here on the completion comes through the callback and not through the return value.
    t->openPending = t->async;
    request.transfer = t;
    Engine::Get().Start(t);
    return 0;
}

// Waits (synchronous sessions) for the response head or the end; the
// request's error, or ERROR_INTERNET_OPERATION_CANCELLED when it was closed.
// Once the head is whole the request has succeeded, even when the body
// failed before this thread woke: the reader gets the data that came before
// the failure, and the failure after it.
DWORD AwaitHeadLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Transfer>& t)
{
    Handles().changed.wait(guard, [&] { return t->headDone || t->finished || t->closed; });
    if (t->closed)
        return ERROR_INTERNET_OPERATION_CANCELLED;
    return t->finished && !t->headDone ? t->error : 0;
}

// Must be called without the table lock. The callback may close the handle right away, so callers
// carry on with the value or look the handle up again.
void IndicateCreated(UINT_PTR value)
{
    Indicate({value, INTERNET_STATUS_HANDLE_CREATED, {value, 0}});
}

struct ProxySetting {
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::u16string proxy;
    std::u16string bypass;
};

// The device's own setting, as a preconfigured session sees it.
ProxySetting DeviceProxy()
{
    ProxySetting p;
    p.proxy = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy", ""));
    if (p.proxy.empty())
        return p;
    p.accessType = INTERNET_OPEN_TYPE_PROXY;
    p.bypass = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy_bypass", ""));
    return p;
}

// Maps an option to its field, and doubles as the test for a time-out option: the option calls use
// nullptr to turn away options they do not know.
DWORD* TimeoutSlot(Timeouts& t, DWORD option)
{
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: return &t.connect;
    case INTERNET_OPTION_CONNECT_RETRIES: return &t.retries;
    case INTERNET_OPTION_SEND_TIMEOUT: return &t.send;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: return &t.receive;
    default: return nullptr;
    }
}

// Returns FALSE so an option call can trace, set the error and leave in one statement.
BOOL Unsupported(const char* api, DWORD option)
{
    char detail[32];
    std::snprintf(detail, sizeof(detail), "option %lu", option);
    platform::core::TraceUnsupported(api, detail);
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
}

// Uses LocalAlloc because the string goes out in an INTERNET_CERTIFICATE_INFO, whose strings the
// application releases with LocalFree. The size includes the final zero. A failed allocation gives
// a null field.
LPWSTR LocalText(const std::u16string& text)
{
    auto* copy = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (copy)
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

std::u16string NameText(PCCERT_CONTEXT certificate, CERT_NAME_BLOB* name)
{
    (void)certificate;
    // The first call measures and the second writes, and both count the final zero. A name "CN=a"
    // measures 5, and the string is cut back to 4 so that it does not carry the zero.
    DWORD size = CertNameToStrW(X509_ASN_ENCODING, name, CERT_X500_NAME_STR, nullptr, 0);
    std::u16string text(size, u'\0');
    if (size)
        text.resize(CertNameToStrW(X509_ASN_ENCODING, name, CERT_X500_NAME_STR, text.data(), size) - 1);
    return text;
}

// The security options of an https request, from its connection.
BOOL QuerySecurityOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    if (!lpdwBufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string der;
    SecPkgContext_ConnectionInfo info{};
    SecPkgContext_CipherInfo cipher{};
    std::u16string signatureName;
    {
        std::lock_guard<std::mutex> guard(Handles().lock);
        std::shared_ptr<Handle> request = FindKindLocked(hInternet, Kind::Request);
        if (!request)
            return FALSE;
        Transfer* t = request->transfer.get();
        // True for plain http requests, and for https ones whose first header line has not arrived
        // yet.
        if (!t || !t->tlsSeen || t->peerCertificate.empty()) {
            SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
            return FALSE;
        }
        der = t->peerCertificate;
        info = t->tlsInfo;
        cipher = t->tlsCipher;
        signatureName = t->signatureName;
    }
    DWORD need = dwOption == INTERNET_OPTION_SERVER_CERT_CONTEXT        ? sizeof(PCCERT_CONTEXT)
                 : dwOption == INTERNET_OPTION_SECURITY_CONNECTION_INFO ? sizeof(INTERNET_SECURITY_CONNECTION_INFO)
                                                                        : sizeof(INTERNET_CERTIFICATE_INFO);
    if (!lpBuffer || *lpdwBufferLength < need) {
        *lpdwBufferLength = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *lpdwBufferLength = need;
    if (dwOption == INTERNET_OPTION_SECURITY_CONNECTION_INFO) {
        INTERNET_SECURITY_CONNECTION_INFO out{};
        out.dwSize = sizeof out;
        out.fSecure = TRUE;
        out.connectionInfo = info;
        out.cipherInfo = cipher;
        std::memcpy(lpBuffer, &out, sizeof out);
        return TRUE;
    }
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    if (!certificate) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    if (dwOption == INTERNET_OPTION_SERVER_CERT_CONTEXT) {
        // The reference goes to the caller, who must release it with CertFreeCertificateContext,
        // so it is not freed on this path.
        std::memcpy(lpBuffer, &certificate, sizeof certificate);
        return TRUE;
    }
    INTERNET_CERTIFICATE_INFO out{};
    out.ftStart = certificate->pCertInfo->NotBefore;
    out.ftExpiry = certificate->pCertInfo->NotAfter;
    out.lpszSubjectInfo = LocalText(NameText(certificate, &certificate->pCertInfo->Subject));
    out.lpszIssuerInfo = LocalText(NameText(certificate, &certificate->pCertInfo->Issuer));
    out.lpszProtocolName = LocalText(info.dwProtocol == 128 ? u"TLS" : u"SSL");
    out.lpszSignatureAlgName = LocalText(signatureName);
    out.lpszEncryptionAlgName = nullptr;
    out.dwKeySize = info.dwCipherStrength;
    // The dates were copied and the names turned into separate strings above, so nothing in the
    // record points into the certificate any more.
    CertFreeCertificateContext(certificate);
    std::memcpy(lpBuffer, &out, sizeof out);
    return TRUE;
}

}  // namespace

// Nothing is contacted here; the session only records its settings. Flags other than
// INTERNET_FLAG_ASYNC are turned away, and that one decides how all requests of the session
// complete.
HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags)
{
    if (dwFlags & ~static_cast<DWORD>(INTERNET_FLAG_ASYNC)) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "flags 0x%lX", dwFlags);
        platform::core::TraceUnsupported("InternetOpenW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (dwAccessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_DIRECT: break;
    case INTERNET_OPEN_TYPE_PROXY:
        // A null and an empty proxy name are treated alike: a session that asks for a proxy has to
        // name one.
        if (Text(lpszProxy).empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        break;
    default: {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "access type %lu", dwAccessType);
        platform::core::TraceUnsupported("InternetOpenW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    }
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> h = AddLocked(Kind::Session, nullptr, 0);
    h->accessType = dwAccessType;
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
        h->proxy = Text(lpszProxy);
        h->bypass = Text(lpszProxyBypass);
    }
    h->flags = dwFlags;
    h->agent = Narrow(lpszAgent);
    return reinterpret_cast<HINTERNET>(h->value);
}

// A null handle asks for the process-wide values: the default time-outs, or the device's proxy.
// The length is in bytes, holds the needed size after ERROR_INSUFFICIENT_BUFFER and the size
// written after success.
BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    if (dwOption == INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT ||
        dwOption == INTERNET_OPTION_SECURITY_CONNECTION_INFO || dwOption == INTERNET_OPTION_SERVER_CERT_CONTEXT)
        return QuerySecurityOption(hInternet, dwOption, lpBuffer, lpdwBufferLength);
    if (dwOption != INTERNET_OPTION_PROXY && !TimeoutSlot(Handles().defaults, dwOption))
        return Unsupported("InternetQueryOptionW", dwOption);
    if (!lpdwBufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::core::ShouldFail("InternetQueryOptionW")) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> h;
    if (hInternet && !(h = FindLocked(hInternet)))
        return FALSE;
    if (dwOption != INTERNET_OPTION_PROXY) {
        DWORD value = *TimeoutSlot(h ? h->timeouts : t.defaults, dwOption);
        if (!lpBuffer || *lpdwBufferLength < sizeof(DWORD)) {
            *lpdwBufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(lpBuffer, &value, sizeof(DWORD));
        *lpdwBufferLength = sizeof(DWORD);
        return TRUE;
    }
    ProxySetting setting;
    // The proxy belongs to the session, so it can be asked for through a connection or a request
    // as well.
    std::shared_ptr<Handle> session = h ? SessionOfLocked(*h) : nullptr;
    guard.unlock();
    if (!session) {
        setting = DeviceProxy();
    } else if (session->accessType == INTERNET_OPEN_TYPE_PROXY) {
        setting.accessType = INTERNET_OPEN_TYPE_PROXY;
        setting.proxy = session->proxy;
        setting.bypass = session->bypass;
    } else if (session->accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
        setting = DeviceProxy();
    }
    // The strings follow the record in the caller's buffer; a direct
    // setting has none.
    bool hasProxy = setting.accessType == INTERNET_OPEN_TYPE_PROXY;
    // For the proxy "p:80" and an empty bypass list this is the record plus (5 + 1) * 2 = 12
    // bytes, as both strings bring their final zero.
    DWORD need = sizeof(INTERNET_PROXY_INFO);
    if (hasProxy)
        need += static_cast<DWORD>((setting.proxy.size() + 1 + setting.bypass.size() + 1) * sizeof(WCHAR));
    if (!lpBuffer || *lpdwBufferLength < need) {
        *lpdwBufferLength = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* info = static_cast<INTERNET_PROXY_INFO*>(lpBuffer);
    info->dwAccessType = setting.accessType;
    info->lpszProxy = nullptr;
    info->lpszProxyBypass = nullptr;
    if (hasProxy) {
        // The two pointers lead into the caller's own buffer right behind the record, so they hold
        // only as long as that buffer stays where it is.
        auto* text = reinterpret_cast<WCHAR*>(static_cast<BYTE*>(lpBuffer) + sizeof(INTERNET_PROXY_INFO));
        std::memcpy(text, setting.proxy.c_str(), (setting.proxy.size() + 1) * sizeof(WCHAR));
        info->lpszProxy = text;
        text += setting.proxy.size() + 1;
        std::memcpy(text, setting.bypass.c_str(), (setting.bypass.size() + 1) * sizeof(WCHAR));
        info->lpszProxyBypass = text;
    }
    *lpdwBufferLength = need;
    return TRUE;
}

BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength)
{
    Table& t = Handles();
    if (dwOption != INTERNET_OPTION_PROXY && !TimeoutSlot(t.defaults, dwOption))
        return Unsupported("InternetSetOptionW", dwOption);
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> h;
    if (hInternet && !(h = FindLocked(hInternet)))
        return FALSE;
    if (dwOption != INTERNET_OPTION_PROXY) {
        if (dwBufferLength < sizeof(DWORD)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Changes this handle, or the defaults when there is none. Handles made earlier under it
        // keep the values they copied.
        std::memcpy(TimeoutSlot(h ? h->timeouts : t.defaults, dwOption), lpBuffer, sizeof(DWORD));
        // The one time-out handed to a running transfer; the connect time-out is read when the
        // next sending begins.
        if (h && h->transfer && dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT)
            h->transfer->receiveTimeout = h->timeouts.receive;
        return TRUE;
    }
    // The proxy of a session; the process-wide one is the device's setting.
    if (!h || h->kind != Kind::Session) {
        if (!h) {
            platform::core::TraceUnsupported("InternetSetOptionW", "process-wide proxy");
            SetLastError(ERROR_INTERNET_INVALID_OPTION);
        } else {
            SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        }
        return FALSE;
    }
    if (dwBufferLength < sizeof(INTERNET_PROXY_INFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* info = static_cast<const INTERNET_PROXY_INFO*>(lpBuffer);
    if (info->dwAccessType == INTERNET_OPEN_TYPE_PROXY && Text(info->lpszProxy).empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // BeginLocked reads the session anew at each sending, so existing requests use the new proxy
    // when they are next sent. Transfers under way keep the old one.
    h->accessType = info->dwAccessType;
    h->proxy = info->dwAccessType == INTERNET_OPEN_TYPE_PROXY ? Text(info->lpszProxy) : std::u16string();
    h->bypass = info->dwAccessType == INTERNET_OPEN_TYPE_PROXY ? Text(info->lpszProxyBypass) : std::u16string();
    return TRUE;
}

// After this returns no other thread runs a callback for these handles, and no pending read writes
// into the caller's buffer. Threads blocked in a synchronous call on them are woken and get
// ERROR_INTERNET_OPERATION_CANCELLED.
BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> root = FindLocked(hInternet);
    if (!root)
        return FALSE;
    // The handle and everything made under it, children first.
    std::vector<std::shared_ptr<Handle>> closing;
    // An explicit stack instead of recursion. The whole tree is erased in one hold of the lock, so
    // no thread sees part of it closed.
    std::vector<std::shared_ptr<Handle>> stack{root};
    while (!stack.empty()) {
        std::shared_ptr<Handle> h = stack.back();
        stack.pop_back();
        closing.push_back(h);
        for (UINT_PTR child : h->children) {
            auto it = t.handles.find(child);
            if (it != t.handles.end())
                stack.push_back(it->second);
        }
    }
    for (auto& h : closing) {
        t.handles.erase(h->value);
        if (h->transfer) {
            h->transfer->closed = true;
            // The WinInet thread may still finish this transfer after the close. With both flags
            // down it neither fills the caller's buffer nor queues a completion.
            h->transfer->readPending = false;
            h->transfer->openPending = false;
            Engine::Get().Stop(h->transfer);
        }
    }
    // Only the root needs unlinking, as the parents of the other handles are closing with it. A
    // session has no parent to find.
    if (auto parent = t.handles.find(root->parent); parent != t.handles.end()) {
        auto& siblings = parent->second->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root->value), siblings.end());
    }
    t.changed.notify_all();
    // No callback of these handles may run on once the caller goes on to free
    // what the context names; one running on this very thread is the caller.
    std::thread::id self = std::this_thread::get_id();
    // New callbacks cannot start, since Indicate no longer finds the handles. Leaving out this
    // thread lets a callback close its own handle without waiting for itself.
    t.changed.wait(guard, [&] {
        for (auto& h : closing)
            for (auto& id : h->inCallback)
                if (id != self)
                    return false;
        return true;
    });
    return TRUE;
}

// Indicate reads the callback when it calls it, so a change also applies to a request already
// under way. Handles made under this one afterwards inherit it. Passing null switches the calls
// off.
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackW(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> h = FindLocked(hInternet);
    if (!h)
        return INTERNET_INVALID_STATUS_CALLBACK;
    INTERNET_STATUS_CALLBACK previous = h->callback;
    h->callback = lpfnInternetCallback;
    return previous;
}

// Creates a GET request straight under the session and sends it. A synchronous caller gets the
// handle once the head is there; an asynchronous one gets null with ERROR_IO_PENDING and receives
// the handle through the callback.
HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext)
{
    std::string url = Narrow(lpszUrl);
    std::u16string headers;
    if (lpszHeaders)
        headers = dwHeadersLength == static_cast<DWORD>(-1) ? std::u16string(lpszHeaders)
                                                            : std::u16string(lpszHeaders, dwHeadersLength);
    Table& t = Handles();
    std::shared_ptr<Handle> request;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        std::shared_ptr<Handle> session = FindKindLocked(hInternet, Kind::Session);
        if (!session)
            return nullptr;
        if (DWORD error = CheckUrl(url)) {
            SetLastError(error);
            return nullptr;
        }
        request = AddLocked(Kind::Request, session, dwContext);
        request->url = url;
        request->requestFlags = dwFlags;
    }
    // The lock is released for this callback, which may use the new handle or even close it. That
    // is why the table is asked again below.
    IndicateCreated(request->value);
    std::unique_lock<std::mutex> guard(t.lock);
    if (!t.handles.count(request->value)) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return nullptr;
    }
    // The handle's own value is the completion result, because an asynchronous caller has not been
    // given it as a return value.
    DWORD error = BeginLocked(*request, headers, nullptr, 0, request->value);
    std::shared_ptr<Transfer> transfer = request->transfer;
    if (!error && transfer->async) {
        SetLastError(ERROR_IO_PENDING);
        return nullptr;
    }
    if (!error)
        error = AwaitHeadLocked(guard, transfer);
    if (error) {
        // InternetCloseHandle takes the same lock, which is not recursive. The last error is set
        // after the close, which might change it.
        guard.unlock();
        InternetCloseHandle(reinterpret_cast<HINTERNET>(request->value));
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HINTERNET>(request->value);
}

// With a null lpszExtraInfo and a zero length for it, the query and fragment stay part of the
// path. A dwUrlLength of 0 means the text ends at its zero.
BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW lpUrlComponents)
{
    if (!lpszUrl || !lpUrlComponents || lpUrlComponents->dwStructSize < sizeof(URL_COMPONENTSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwFlags) {
        platform::core::TraceUnsupported("InternetCrackUrlW", "flags");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string url = dwUrlLength ? std::u16string(lpszUrl, dwUrlLength) : std::u16string(lpszUrl);
    std::string narrow = platform::core::ToUtf8(url);
    if (DWORD error = CheckUrl(narrow)) {
        SetLastError(error);
        return FALSE;
    }
    // The parts as they stand in the text: offsets found through libcurl's
    // parse, so that each pointer can point into the caller's string.
    CURLU* u = curl_url();
    curl_url_set(u, CURLUPART_URL, narrow.c_str(), 0);
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(u, which, &value, 0) == CURLUE_OK && value)
            text = value;
        curl_free(value);
        return text;
    };
    std::string scheme = part(CURLUPART_SCHEME);
    std::string host = part(CURLUPART_HOST);
    std::string user = part(CURLUPART_USER);
    std::string password = part(CURLUPART_PASSWORD);
    std::string portText = part(CURLUPART_PORT);
    curl_url_cleanup(u);

    // The path and the extra information follow the authority.
    size_t authority = narrow.find("//");
    size_t pathAt = narrow.find_first_of("/?#", authority == std::string::npos ? 0 : authority + 2);
    std::string path, extra;
    bool keepExtra = !lpUrlComponents->lpszExtraInfo && lpUrlComponents->dwExtraInfoLength == 0;
    if (pathAt != std::string::npos) {
        size_t extraAt = keepExtra ? std::string::npos : narrow.find_first_of("?#", pathAt);
        path = narrow.substr(pathAt, extraAt == std::string::npos ? std::string::npos : extraAt - pathAt);
        if (extraAt != std::string::npos)
            extra = narrow.substr(extraAt);
    }
    bool https = strcasecmp(scheme.c_str(), "https") == 0;
    lpUrlComponents->nScheme = https ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP;
    // A port written in the URL wins; otherwise the scheme decides.
    lpUrlComponents->nPort = portText.empty()
                                 ? (https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)
                                 : static_cast<INTERNET_PORT>(std::strtoul(portText.c_str(), nullptr, 10));

    // Each part: copied when the caller gave a buffer, else pointed at in
    // the caller's text when its length field is non-zero.
    bool ok = true;
    auto fill = [&](LPWSTR& buffer, DWORD& length, const std::string& value) {
        std::u16string wide = platform::core::FromUtf8(value);
        if (buffer) {
            // Lengths count characters and need room for the final zero: a 4-character host needs
            // 5. A short one is replaced by the needed length, and the other parts are still
            // filled, so one call reports all that are too small.
            if (length <= wide.size()) {
                length = static_cast<DWORD>(wide.size() + 1);
                ok = false;
                return;
            }
            std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
            length = static_cast<DWORD>(wide.size());
        } else if (length) {
            size_t at = wide.empty() ? std::u16string::npos : url.find(wide);
            // Points into the caller's text, where no zero follows the part; the length is what
            // ends it. An absent part gives null and 0.
            buffer = at == std::u16string::npos ? nullptr : const_cast<LPWSTR>(lpszUrl) + at;
            length = buffer ? static_cast<DWORD>(wide.size()) : 0;
        }
    };
    fill(lpUrlComponents->lpszScheme, lpUrlComponents->dwSchemeLength, scheme);
    fill(lpUrlComponents->lpszHostName, lpUrlComponents->dwHostNameLength, host);
    fill(lpUrlComponents->lpszUserName, lpUrlComponents->dwUserNameLength, user);
    fill(lpUrlComponents->lpszPassword, lpUrlComponents->dwPasswordLength, password);
    fill(lpUrlComponents->lpszUrlPath, lpUrlComponents->dwUrlPathLength, path);
    fill(lpUrlComponents->lpszExtraInfo, lpUrlComponents->dwExtraInfoLength, extra);
    if (!ok) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

// Opens no connection: it records host, port and flags for the requests made under it, and the
// network is used when one of those is sent.
HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    if (dwService != INTERNET_SERVICE_HTTP) {
        platform::core::TraceUnsupported("InternetConnectW", "service other than HTTP");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string host = Narrow(lpszServerName);
    if (host.empty()) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    Table& t = Handles();
    UINT_PTR value;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        std::shared_ptr<Handle> session = FindKindLocked(hInternet, Kind::Session);
        if (!session)
            return nullptr;
        std::shared_ptr<Handle> c = AddLocked(Kind::Connect, session, dwContext);
        c->host = host;
        c->flags = dwFlags;
        c->port = nServerPort ? nServerPort
                              : ((dwFlags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT
                                                                  : INTERNET_DEFAULT_HTTP_PORT);
        // Kept on the session under host and port, so they serve all its requests to that server,
        // including those of InternetOpenUrlW, and replace what was stored before.
        if (lpszUserName && *lpszUserName)
            session->serverCredentials[host + ":" + std::to_string(c->port)] = {Narrow(lpszUserName),
                                                                                Narrow(lpszPassword)};
        // Taken out under the lock: the callback may close the new handle before this call
        // returns.
        value = c->value;
    }
    IndicateCreated(value);
    return reinterpret_cast<HINTERNET>(value);
}

// Builds the full URL from the connection and the object name and keeps it for the sending. A
// missing or empty verb becomes GET, a missing or empty object "/".
HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    (void)lpszReferrer;
    (void)lplpszAcceptTypes;
    std::string verb = lpszVerb && *lpszVerb ? Narrow(lpszVerb) : "GET";
    std::string object = lpszObjectName && *lpszObjectName ? Narrow(lpszObjectName) : "/";
    std::string version = Narrow(lpszVersion);
    for (char c : verb + object) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            // A blank or control character would change the request line.
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return nullptr;
        }
    }
    // The object is not empty at this point, so the first character can be read. "index" becomes
    // "/index", which keeps it from running into the port number.
    if (object[0] != '/')
        object = "/" + object;
    Table& t = Handles();
    UINT_PTR value;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        std::shared_ptr<Handle> connect = FindKindLocked(hConnect, Kind::Connect);
        if (!connect)
            return nullptr;
        std::shared_ptr<Handle> r = AddLocked(Kind::Request, connect, dwContext);
        bool secure = ((dwFlags | connect->flags) & INTERNET_FLAG_SECURE) != 0;
        r->url = std::string(secure ? "https://" : "http://") + connect->host + ":" +
                 std::to_string(connect->port) + object;
        r->method = verb;
        // An exact match; with other version texts libcurl picks the version itself.
        r->http10 = version == "HTTP/1.0";
        r->requestFlags = dwFlags;
        value = r->value;
    }
    IndicateCreated(value);
    return reinterpret_cast<HINTERNET>(value);
}

// Success means that a response head arrived, whatever its status: a 404 returns TRUE too, and
// HttpQueryInfoW tells the status. Calling it again on the same request starts a new sending and
// drops the earlier response.
BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength)
{
    std::u16string headers;
    if (lpszHeaders)
        headers = dwHeadersLength == static_cast<DWORD>(-1) ? std::u16string(lpszHeaders)
                                                            : std::u16string(lpszHeaders, dwHeadersLength);
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    DWORD error = BeginLocked(*request, headers, lpOptional, dwOptionalLength, TRUE);
    if (!error && request->transfer->async) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    if (!error)
        error = AwaitHeadLocked(guard, request->transfer);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Answers from the stored head and does not wait for it. Lengths are in bytes. The index picks
// among headers of the same name and is advanced on success, so a caller can loop until
// ERROR_HTTP_HEADER_NOT_FOUND.
BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex)
{
    if (!lpdwBufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD level = dwInfoLevel & HTTP_QUERY_HEADER_MASK;
    DWORD modifiers = dwInfoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
    if (modifiers & ~static_cast<DWORD>(HTTP_QUERY_FLAG_NUMBER)) {
        platform::core::TraceUnsupported("HttpQueryInfoW", "modifier");
        SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
        return FALSE;
    }
    const char* name = nullptr;
    switch (level) {
    case HTTP_QUERY_CONTENT_TYPE: name = "Content-Type"; break;
    case HTTP_QUERY_CONTENT_LENGTH: name = "Content-Length"; break;
    case HTTP_QUERY_LOCATION: name = "Location"; break;
    case HTTP_QUERY_WWW_AUTHENTICATE: name = "WWW-Authenticate"; break;
    case HTTP_QUERY_PROXY_AUTHENTICATE: name = "Proxy-Authenticate"; break;
    case HTTP_QUERY_STATUS_CODE:
    case HTTP_QUERY_STATUS_TEXT:
    case HTTP_QUERY_RAW_HEADERS_CRLF: break;
    default: {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "level %lu", level);
        platform::core::TraceUnsupported("HttpQueryInfoW", detail);
        SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
        return FALSE;
    }
    }
    std::string value;
    DWORD index = lpdwIndex ? *lpdwIndex : 0;
    {
        Table& t = Handles();
        std::lock_guard<std::mutex> guard(t.lock);
        std::shared_ptr<Handle> request = FindKindLocked(hRequest, Kind::Request);
        if (!request)
            return FALSE;
        Transfer* tr = request->transfer.get();
        // A status of 0 means that no status line was parsed, so there is no head to query even if
        // the transfer has ended.
        if (!tr || !tr->headDone || tr->status == 0) {
            SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
            return FALSE;
        }
        if (level == HTTP_QUERY_STATUS_CODE) {
            value = std::to_string(tr->status);
        } else if (level == HTTP_QUERY_STATUS_TEXT) {
            value = tr->statusText;
        } else if (level == HTTP_QUERY_RAW_HEADERS_CRLF) {
            value = tr->rawHead;
        } else {
            DWORD seen = 0;
            bool found = false;
            for (auto& [header, text] : tr->headers) {
                if (strcasecmp(header.c_str(), name) != 0)
                    continue;
                // Counts matching names only. With index 1 the first match is passed over while
                // seen goes from 0 to 1, and the second is taken.
                if (seen++ == index) {
                    value = text;
                    found = true;
                    break;
                }
            }
            if (!found) {
                SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
                return FALSE;
            }
        }
    }
    if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
        if (!lpBuffer || *lpdwBufferLength < sizeof(DWORD)) {
            *lpdwBufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        char* end = nullptr;
        unsigned long number = std::strtoul(value.c_str(), &end, 10);
        // No digits at the start means no number. Text after leading digits is ignored.
        if (value.empty() || end == value.c_str()) {
            SetLastError(ERROR_HTTP_INVALID_QUERY_REQUEST);
            return FALSE;
        }
        DWORD n = static_cast<DWORD>(number);
        std::memcpy(lpBuffer, &n, sizeof(n));
        *lpdwBufferLength = sizeof(DWORD);
    } else {
        std::u16string wide = platform::core::FromUtf8(value);
        DWORD need = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
        if (!lpBuffer || *lpdwBufferLength < need) {
            *lpdwBufferLength = need;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Copies the final zero but reports the length without it: "200" needs 8 bytes and reports
        // 6.
        std::memcpy(lpBuffer, wide.c_str(), need);
        *lpdwBufferLength = need - sizeof(WCHAR);
    }
    // The status and the raw head have a single value and no name, so the index is left alone for
    // them.
    if (lpdwIndex && name)
        ++*lpdwIndex;
    return TRUE;
}

// Returns what is buffered, possibly less than asked for, and waits only when nothing is there.
// TRUE with zero bytes read is the end of the body.
BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead)
{
    if (!lpdwNumberOfBytesRead || (!lpBuffer && dwNumberOfBytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpdwNumberOfBytesRead = 0;
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindLocked(hFile);
    if (!request)
        return FALSE;
    // An own reference: the wait below releases the lock, and the request may be closed or sent
    // again meanwhile.
    std::shared_ptr<Transfer> tr = request->transfer;
    if (request->kind != Kind::Request || !tr) {
        SetLastError(request->kind != Kind::Request ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE
                                                    : ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // The transfer has room for one waiting read; a second would overwrite the first one's buffer
    // and count.
    if (tr->readPending) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (tr->Buffered() == 0 && !tr->finished) {
        if (tr->async) {
            // The caller's two pointers are kept until CompleteReadLocked uses them, so both must
            // stay valid after this call has returned.
            tr->readPending = true;
            tr->readBuffer = static_cast<char*>(lpBuffer);
            tr->readLength = dwNumberOfBytesToRead;
            tr->readOut = lpdwNumberOfBytesRead;
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        t.changed.wait(guard, [&] { return tr->Buffered() > 0 || tr->finished || tr->closed; });
        if (tr->closed) {
            SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return FALSE;
        }
    }
    DWORD n = TakeLocked(*tr, static_cast<char*>(lpBuffer), dwNumberOfBytesToRead);
    *lpdwNumberOfBytesRead = n;
    // Resuming only below half keeps small reads from stopping and starting the transfer each
    // time. From 262144 bytes, reads of 65536 leave 196608, then 131072, which is not yet below
    // half, then 65536, and that one asks.
    if (tr->paused && tr->Buffered() < kBufferedBody / 2 && !tr->unpauseAsked) {
        tr->unpauseAsked = true;
        // Ends the WinInet thread's poll, so the resume does not wait for the next watch slice.
        Engine::Get().Wake();
    }
    if (n == 0 && tr->finished) {
        // Reached with an empty read after the end, so data received before a failure has been
        // handed out before the failure is reported.
        if (tr->error) {
            SetLastError(tr->error);
            return FALSE;
        }
        if (tr->cutShort)
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return TRUE;
}

namespace {

// One header line split into name and value (blanks around the value
// dropped); false when it has no colon or no name.
bool SplitHeaderLine(const std::string& line, std::string* name, std::string* value)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *name = line.substr(0, colon);
    size_t start = line.find_first_not_of(" \t", colon + 1);
    // Searching from the end of the whole line is enough once a value has been found. For "A: b "
    // the value starts and ends at 3, which gives "b"; for "A:" no start is found and the value is
    // empty.
    size_t end = line.find_last_not_of(" \t");
    *value = start == std::string::npos ? std::string() : line.substr(start, end - start + 1);
    return true;
}

// Space, control characters, bytes of non-ASCII characters and a few ASCII signs. The percent sign
// is not among them, which keeps existing escapes from being escaped twice. A zero byte is caught
// by the first test, before strchr.
bool UnsafeInUrl(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

}  // namespace

// Changes the headers kept for the request; they go out from the next sending on. When several
// modifiers are given, ADD_IF_NEW is looked at first, then COALESCE_WITH_COMMA, then REPLACE.
BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers)
{
    const DWORD known = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_ADD_IF_NEW | HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA |
                        HTTP_ADDREQ_FLAG_REPLACE;
    if (dwModifiers & ~known) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "modifiers 0x%lX", dwModifiers);
        platform::core::TraceUnsupported("HttpAddRequestHeadersW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpszHeaders) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string text = dwHeadersLength == static_cast<DWORD>(-1) ? std::u16string(lpszHeaders)
                                                                    : std::u16string(lpszHeaders, dwHeadersLength);
    // Every line is checked before any is kept, so a bad line adds nothing.
    std::vector<std::pair<std::string, std::string>> lines;
    std::string all = platform::core::ToUtf8(text);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = all.size();
        if (end > at) {
            std::pair<std::string, std::string> line;
            if (!SplitHeaderLine(all.substr(at, end - at), &line.first, &line.second)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            lines.push_back(std::move(line));
        }
        at = end + 1;
    }
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    auto& kept = request->addedHeaders;
    for (auto& [name, value] : lines) {
        // Finds the first kept header of that name regardless of case. Coalescing, replacing and
        // removing act on that one alone.
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
        if (same == kept.end()) {
            // Replacing with an empty value means removing, and with no such header kept there is
            // nothing to do.
            if (!value.empty() || !(dwModifiers & HTTP_ADDREQ_FLAG_REPLACE))
                kept.emplace_back(name, value);
        } else if (dwModifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            return FALSE;
        } else if (dwModifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA) {
            // "a" joined with "b" becomes "a, b". The comma is left out when the kept value was
            // empty.
            same->second += same->second.empty() ? value : ", " + value;
        } else if (dwModifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (value.empty())
                kept.erase(same);
            else
                same->second = value;
        } else {
            kept.emplace_back(name, value);
        }
    }
    return TRUE;
}

// Sends nothing yet: it opens the request for InternetWriteFile and drops what an unfinished
// earlier round had written. The sending starts in HttpEndRequestW, when the length of the body is
// known.
BOOL WINAPI HttpSendRequestExW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersIn,
                               LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext)
{
    (void)dwFlags;
    (void)dwContext;
    if (lpBuffersIn || lpBuffersOut) {
        platform::core::TraceUnsupported("HttpSendRequestExW", "buffers");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    request->bodyOpen = true;
    request->writtenBody.clear();
    return TRUE;
}

// Valid between HttpSendRequestExW and HttpEndRequestW. The bytes are copied into memory, so the
// call takes them all, does not wait for the network and leaves the caller's buffer free for
// reuse.
BOOL WINAPI InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                              LPDWORD lpdwNumberOfBytesWritten)
{
    if (!lpdwNumberOfBytesWritten || (!lpBuffer && dwNumberOfBytesToWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpdwNumberOfBytesWritten = 0;
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hFile, Kind::Request);
    if (!request)
        return FALSE;
    if (!request->bodyOpen) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    request->writtenBody.append(static_cast<const char*>(lpBuffer), dwNumberOfBytesToWrite);
    *lpdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    return TRUE;
}

// Starts the sending with the collected body and completes as HttpSendRequestW does: waiting for
// the head in a synchronous session, ERROR_IO_PENDING in an asynchronous one.
BOOL WINAPI HttpEndRequestW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags,
                            DWORD_PTR dwContext)
{
    (void)dwFlags;
    (void)dwContext;
    if (lpBuffersOut) {
        platform::core::TraceUnsupported("HttpEndRequestW", "buffers");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    if (!request->bodyOpen) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // Closed before the sending and whatever its result, so another attempt has to begin with
    // HttpSendRequestExW and write the body again.
    request->bodyOpen = false;
    std::string body;
    // The swap leaves the request's copy empty. BeginLocked makes its own copy of a POST body, so
    // this local one may go when the function returns.
    body.swap(request->writtenBody);
    DWORD error = BeginLocked(*request, std::u16string(), body.data(), static_cast<DWORD>(body.size()), TRUE);
    if (!error && request->transfer->async) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    if (!error)
        error = AwaitHeadLocked(guard, request->transfer);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Reports the bytes held at this moment and does not wait for more. Zero by itself therefore does
// not mark the end; an empty InternetReadFile does.
BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD dwFlags,
                                       DWORD_PTR dwContext)
{
    (void)dwFlags;
    (void)dwContext;
    if (!lpdwNumberOfBytesAvailable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> request = FindKindLocked(hFile, Kind::Request);
    if (!request)
        return FALSE;
    Transfer* tr = request->transfer.get();
    if (!tr || !tr->headDone) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (tr->finished && tr->error && tr->Buffered() == 0) {
        SetLastError(tr->error);
        return FALSE;
    }
    *lpdwNumberOfBytesAvailable = static_cast<DWORD>(tr->Buffered());
    return TRUE;
}

// Lengths count characters: on success without the final zero, on ERROR_INSUFFICIENT_BUFFER with
// it. A URL that does not parse, or that is neither http nor https, fails as in CheckUrl.
BOOL WINAPI InternetCanonicalizeUrlW(LPCWSTR lpszUrl, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength, DWORD dwFlags)
{
    if (!lpszUrl || !lpdwBufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwFlags & ~static_cast<DWORD>(ICU_NO_ENCODE)) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "flags 0x%lX", dwFlags);
        platform::core::TraceUnsupported("InternetCanonicalizeUrlW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string url = platform::core::ToUtf8(lpszUrl);
    // Scheme and authority stay as they are; escapes already in the rest are
    // kept, so the server gets the target the caller wrote.
    size_t authority = url.find("//");
    size_t rest = url.find_first_of("/?#", authority == std::string::npos ? 0 : authority + 2);
    std::string encoded = url.substr(0, rest);
    if (rest != std::string::npos) {
        for (size_t i = rest; i < url.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(url[i]);
            if (UnsafeInUrl(c)) {
                char escape[4];
                // A byte always gives two hex digits, so with the percent sign and the zero it
                // just fits. A character of two UTF-8 bytes becomes two escapes, such as "%C3%A9".
                std::snprintf(escape, sizeof(escape), "%%%02X", c);
                encoded += escape;
            } else {
                encoded += static_cast<char>(c);
            }
        }
    }
    // The encoded form is checked even when the caller wants no encoding, since the parser would
    // refuse a raw blank that is acceptable here.
    if (DWORD error = CheckUrl(encoded)) {
        SetLastError(error);
        return FALSE;
    }
    const std::string& canonical = (dwFlags & ICU_NO_ENCODE) ? url : encoded;
    std::u16string wide = platform::core::FromUtf8(canonical);
    if (!lpszBuffer || *lpdwBufferLength <= wide.size()) {
        *lpdwBufferLength = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpszBuffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *lpdwBufferLength = static_cast<DWORD>(wide.size());
    return TRUE;
}

namespace {

// This and the next number tie the template built in InternetErrorDlg to the procedure that reads
// the edits.
constexpr int kUserEdit = 1001;
constexpr int kPasswordEdit = 1002;

struct CredentialAnswer {
    std::u16string user;
    std::u16string password;
};

// The dialog's parameter is a CredentialAnswer owned by the caller. It is written only on OK; on
// Cancel it stays empty. The value given to EndDialog is what DialogBoxIndirectParamW returns.
INT_PTR CALLBACK CredentialProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The pointer arrives with this message alone, so it is stored in the window for the later
    // WM_COMMAND. Returning TRUE lets the dialog manager set the first focus.
    case WM_INITDIALOG: SetWindowLongW(dialog, DWL_USER, static_cast<LONG>(lParam)); return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDOK) {
            auto* answer = reinterpret_cast<CredentialAnswer*>(GetWindowLongW(dialog, DWL_USER));
            WCHAR text[256];
            // The size counts the final zero, so up to 255 characters are taken and longer input
            // is cut.
            GetDlgItemTextW(dialog, kUserEdit, text, 256);
            answer->user = text;
            GetDlgItemTextW(dialog, kPasswordEdit, text, 256);
            answer->password = text;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// A dialog template in memory: the box, two labels, the two edits and the
// two buttons.
class TemplateWriter {
public:
    void Word(uint16_t v) { bytes_.push_back(v); }
    void Dword(uint32_t v)
    {
        // Low word first, which is how a DWORD lies in memory on a little-endian machine.
        Word(static_cast<uint16_t>(v & 0xFFFF));
        Word(static_cast<uint16_t>(v >> 16));
    }
    void Text(const char16_t* s)
    {
        for (; *s; ++s)
            Word(*s);
        Word(0);
    }
    // Each item must start on a DWORD boundary, which is an even number of words: after 13 words
    // one of padding is added. The title and labels vary in length, so this cannot be worked out
    // once.
    void Align()
    {
        if (bytes_.size() % 2)
            Word(0);
    }
    void Item(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id, uint16_t atom,
              const char16_t* text)
    {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(static_cast<uint16_t>(x));
        Word(static_cast<uint16_t>(y));
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        Word(id);
        // Says that the next word is the number of a predefined window class and not the start of
        // a class name. The calls below use 0x80 for buttons, 0x81 for edits and 0x82 for labels.
        Word(0xFFFF);
        Word(atom);
        Text(text);
        // No creation data follows the item.
        Word(0);
    }
    // Points into the vector: valid while the writer lives and nothing more is written.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    std::vector<uint16_t> bytes_;
};

}  // namespace

// After a 401 or 407 it asks the user for a name and password, stores them on the session and
// answers ERROR_INTERNET_FORCE_RETRY, on which the caller sends the request again. The result is
// returned directly and not through the last error.
DWORD WINAPI InternetErrorDlg(HWND hWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags, LPVOID* lppvData)
{
    (void)dwError;
    (void)lppvData;
    long status = 0;
    std::string hostPort;
    {
        Table& t = Handles();
        std::lock_guard<std::mutex> guard(t.lock);
        std::shared_ptr<Handle> request = FindLocked(hRequest);
        if (!request)
            return ERROR_INVALID_HANDLE;
        if (request->kind != Kind::Request)
            return ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
        if (request->transfer && request->transfer->headDone)
            status = request->transfer->status;
        // Taken now under the lock; it names the server the answer belongs to once the dialog has
        // closed.
        hostPort = HostPortOf(request->url);
    }
    // Only a challenge asks for credentials; other errors have no dialog here.
    if (status != 401 && status != 407) {
        if (!(dwFlags & FLAGS_ERROR_UI_FILTER_FOR_ERRORS))
            platform::core::TraceUnsupported("InternetErrorDlg", "dialog for an error other than a challenge");
        return ERROR_SUCCESS;
    }
    if (dwFlags & FLAGS_ERROR_UI_FLAGS_NO_UI)
        return ERROR_CANCELLED;

    TemplateWriter w;
    w.Dword(DS_MODALFRAME | WS_POPUP | WS_CAPTION);
    w.Dword(0);
    // The number of items; it must match the Item calls below, or the dialog manager reads too few
    // or runs past the end. The next four words are the position and size of the box.
    w.Word(6);
    w.Word(10);
    w.Word(30);
    w.Word(160);
    w.Word(80);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(u"Enter Network Password");
    w.Item(0, 6, 6, 50, 10, 0xFFFF, 0x82, status == 407 ? u"Proxy user name:" : u"User name:");
    w.Item(WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 60, 6, 94, 12, kUserEdit, 0x81, u"");
    w.Item(0, 6, 24, 50, 10, 0xFFFF, 0x82, u"Password:");
    w.Item(WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 60, 24, 94, 12, kPasswordEdit, 0x81, u"");
    w.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 30, 56, 44, 14, IDOK, 0x80, u"OK");
    w.Item(WS_TABSTOP | BS_PUSHBUTTON, 86, 56, 44, 14, IDCANCEL, 0x80, u"Cancel");

    CredentialAnswer answer;
    // Runs without the table lock, since the user may take as long as they like and other requests
    // must go on meanwhile.
    INT_PTR chosen = DialogBoxIndirectParamW(nullptr, w.Get(), hWnd, &CredentialProc,
                                             reinterpret_cast<LPARAM>(&answer));
    // Minus one means the dialog could not be created, and its own error is passed on; other
    // results count as cancelled.
    if (chosen != IDOK)
        return chosen == -1 ? GetLastError() : ERROR_CANCELLED;

    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    // Looked up again, because the request or its session may have been closed while the dialog
    // was open.
    std::shared_ptr<Handle> request = FindLocked(hRequest);
    std::shared_ptr<Handle> session = request ? SessionOfLocked(*request) : nullptr;
    if (!session)
        return ERROR_INVALID_HANDLE;
    Credentials given{platform::core::ToUtf8(answer.user), platform::core::ToUtf8(answer.password)};
    // A session has one set of proxy credentials but one set per server. BeginLocked picks up
    // either at the next sending.
    if (status == 407)
        session->proxyCredentials = given;
    else
        session->serverCredentials[hostPort] = given;
    return ERROR_INTERNET_FORCE_RETRY;
}

BOOL WINAPI DeleteUrlCacheEntryW(LPCWSTR lpszUrlName)
{
    if (!lpszUrlName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // There is no cache, so no entry is ever found.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
