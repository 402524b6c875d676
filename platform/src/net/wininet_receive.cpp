// The WinInet thread and the receive side of a request: one thread drives
// every transfer through libcurl's multi handle, takes each response head
// line by line (interim and followed heads replaced, a chunked body's
// trailers consumed by the transfer), keeps the body until it is read and
// pauses a transfer whose reader falls behind.
#include <wininet.h>

#include "core/trace.h"
#include "core/utf.h"
#include "net/tls_info.h"
#include "net/wininet_internal.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <strings.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::net::wininet {

namespace {

// Body bytes a request holds before the transfer waits for its reader.
constexpr size_t kBufferedBody = 256 * 1024;
// How often the WinInet thread looks for stalled transfers at the longest.
constexpr int kWatchSliceMs = 100;

// Pieces emptied and kept for reuse, at most.
constexpr size_t kSparePieces = 4;

void KeepSpareLocked(Transfer& t, std::string&& piece)
{
    if (t.sparePieces.size() < kSparePieces) {
        piece.clear();
        t.sparePieces.push_back(std::move(piece));
    }
}

// Takes up to length bytes of the body. Whole pieces are handed to
// *outside, with the place of their bytes in the buffer, to be copied once
// the lock is let go; a piece read in part is copied here. Without outside,
// everything is copied here.
struct OutsideCopy {
    size_t at;
    size_t from;
    std::string piece;
};

DWORD TakeLocked(Transfer& t, char* buffer, DWORD length, std::vector<OutsideCopy>* outside = nullptr)
{
    size_t n = 0;
    while (n < length && !t.pieces.empty()) {
        std::string& front = t.pieces.front();
        const size_t rest = front.size() - t.pieceStart;
        const size_t take = std::min<size_t>(rest, length - n);
        if (take == rest && outside) {
            outside->push_back({n, t.pieceStart, std::move(front)});
        } else {
            std::memcpy(buffer + n, front.data() + t.pieceStart, take);
        }
        n += take;
        t.buffered -= take;
        if (take == rest) {
            if (!outside)
                KeepSpareLocked(t, std::move(front));
            t.pieces.pop_front();
            t.pieceStart = 0;
        } else {
            t.pieceStart += take;
        }
    }
    return static_cast<DWORD>(n);
}

// A pending read takes what has arrived, or learns of the end.
void CompleteReadLocked(Transfer& t, std::vector<Completion>& out);

void FinishLocked(Transfer& t, DWORD error, std::vector<Completion>& out)
{
    if (t.finished)
        return;
    t.finished = true;
    t.error = error;
    if (!t.headDone && !error)
        t.headDone = true;
    CompleteOpenLocked(t, out);
    CompleteReadLocked(t, out);
    Handles().changed.notify_all();
}

class Engine {
public:
    static Engine& Get()
    {
        static Engine* engine = new Engine();
        return *engine;
    }

    void Start(const std::shared_ptr<Transfer>& t)
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        toAdd_.push_back(t);
        curl_multi_wakeup(multi_);
    }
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
        std::thread([this] { Run(); }).detach();
    }

    void Remove(const std::shared_ptr<Transfer>& t)
    {
        auto it = active_.find(t->easy);
        if (it == active_.end())
            return;
        curl_multi_remove_handle(multi_, t->easy);
        active_.erase(it);
    }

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
            curl_multi_perform(multi_, &running);
            std::vector<Completion> done;
            {
                std::lock_guard<std::mutex> guard(Handles().lock);
                done.swap(Deferred());
            }
            Collect(done);
            Watch(done);
            for (const Completion& c : done)
                Indicate(c);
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
                    t->unpauseAsked = false;
                    t->paused = false;
                    t->lastActivity = Clock::now();
                    resume.push_back(easy);
                }
            }
        }
        for (CURL* easy : resume)
            curl_easy_pause(easy, CURLPAUSE_CONT);
    }

    void Collect(std::vector<Completion>& done)
    {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            auto it = active_.find(m->easy_handle);
            if (it == active_.end())
                continue;
            std::shared_ptr<Transfer> t = it->second;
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
                if (t->socket != CURL_SOCKET_BAD && ioctl(t->socket, SIOCOUTQ, &queued) == 0 &&
                    queued != t->unsentQueued) {
                    t->unsentQueued = queued;
                    t->lastActivity = now;
                }
                if (now - t->lastActivity >= std::chrono::milliseconds(t->receiveTimeout)) {
                    FinishLocked(*t, ERROR_INTERNET_TIMEOUT, done);
                    stalled.push_back(t);
                }
            }
        }
        for (auto& t : stalled)
            Remove(t);
    }

    CURLM* multi_ = nullptr;
    std::mutex queueLock_;
    std::vector<std::shared_ptr<Transfer>> toAdd_;
    std::vector<std::shared_ptr<Transfer>> toRemove_;
    std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the WinInet thread's own
};

}  // namespace

void StartTransfer(const std::shared_ptr<Transfer>& t)
{
    Engine::Get().Start(t);
}

void StopTransfer(const std::shared_ptr<Transfer>& t)
{
    Engine::Get().Stop(t);
}

void WakeTransfers()
{
    Engine::Get().Wake();
}

namespace {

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
    if (t.paused && t.Buffered() < kBufferedBody / 2)
        t.unpauseAsked = true;
}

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
        bool interim = t.status >= 100 && t.status < 200;
        bool followed = false;
        if (t.follow &&
            (t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308))
            for (auto& [name, value] : t.headers)
                if (strcasecmp(name.c_str(), "Location") == 0)
                    followed = true;
        if (!interim && !followed && !t.headDone) {
            t.headDone = true;
            CompleteOpenLocked(t, Deferred());
            Handles().changed.notify_all();
        }
        return;
    }
    t.rawHead += line + "\r\n";
    size_t colon = line.find(':');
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

}  // namespace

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

size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    Table& table = Handles();
    std::unique_lock<std::mutex> guard(table.lock);
    if (t.closed)
        return 0;
    t.lastActivity = Clock::now();
    if (!t.headDone) {
        t.headDone = true;
        CompleteOpenLocked(t, Deferred());
    }
    if (t.Buffered() >= kBufferedBody) {
        // libcurl keeps these bytes and hands them over again on resume.
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (bytes == 0)
        return 0;
    // The piece is filled outside the lock, which a reader may be waiting
    // for: only this thread adds to the body.
    std::string piece;
    if (!t.sparePieces.empty()) {
        piece = std::move(t.sparePieces.back());
        t.sparePieces.pop_back();
    }
    guard.unlock();
    piece.assign(data, bytes);
    guard.lock();
    if (t.closed)
        return 0;
    t.pieces.push_back(std::move(piece));
    t.buffered += bytes;
    CompleteReadLocked(t, Deferred());
    table.changed.notify_all();
    return bytes;
}

}  // namespace platform::net::wininet

using namespace platform::net::wininet;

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
        std::memcpy(lpBuffer, wide.c_str(), need);
        *lpdwBufferLength = need - sizeof(WCHAR);
    }
    if (lpdwIndex && name)
        ++*lpdwIndex;
    return TRUE;
}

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
    std::shared_ptr<Transfer> tr = request->transfer;
    if (request->kind != Kind::Request || !tr) {
        SetLastError(request->kind != Kind::Request ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE
                                                    : ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (tr->readPending) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (tr->Buffered() == 0 && !tr->finished) {
        if (tr->async) {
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
    std::vector<OutsideCopy> outside;
    DWORD n = TakeLocked(*tr, static_cast<char*>(lpBuffer), dwNumberOfBytesToRead, &outside);
    *lpdwNumberOfBytesRead = n;
    if (tr->paused && tr->Buffered() < kBufferedBody / 2 && !tr->unpauseAsked) {
        tr->unpauseAsked = true;
        WakeTransfers();
    }
    if (!outside.empty()) {
        // The whole pieces are this call's alone now.
        guard.unlock();
        for (const OutsideCopy& copy : outside)
            std::memcpy(static_cast<char*>(lpBuffer) + copy.at, copy.piece.data() + copy.from,
                        copy.piece.size() - copy.from);
        guard.lock();
        for (OutsideCopy& copy : outside)
            KeepSpareLocked(*tr, std::move(copy.piece));
    }
    if (n == 0 && tr->finished) {
        if (tr->error) {
            SetLastError(tr->error);
            return FALSE;
        }
        if (tr->cutShort)
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return TRUE;
}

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
