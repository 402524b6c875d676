// What the parts of WinInet share: the handle table with its sessions,
// connections and requests, the transfer a request's sending runs as, and the
// calls one part makes into another. wininet_handles.cpp keeps the table and
// the options, wininet_request.cpp makes and sends requests (redirects,
// credentials, URLs), wininet_receive.cpp runs the WinInet thread and takes
// the response (head, body, trailers), wininet_callbacks.cpp indicates the
// status callbacks. Every "...Locked" function runs under the table lock.
#pragma once

#include <wininet.h>

#include "core/handle_map.h"
#include "net/curl_device.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::net::wininet {

using Clock = std::chrono::steady_clock;

enum class Kind { Session, Connect, Request };

struct Credentials {
    std::string user;
    std::string password;
};

// Option values of a handle; children start with their parent's.
struct Timeouts {
    DWORD connect = 60000;
    DWORD retries = 5;
    DWORD send = 30000;
    DWORD receive = 30000;
};

struct Transfer;

struct Handle {
    Kind kind = Kind::Session;
    UINT_PTR value = 0;
    UINT_PTR parent = 0;
    std::vector<UINT_PTR> children;
    DWORD_PTR context = 0;
    INTERNET_STATUS_CALLBACK callback = nullptr;
    Timeouts timeouts;
    // Threads running the callback for this handle right now.
    std::vector<std::thread::id> inCallback;

    // Session.
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::u16string proxy;
    std::u16string bypass;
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
    std::shared_ptr<Transfer> transfer;
    // Header lines of HttpAddRequestHeadersW, sent with every sending.
    std::vector<std::pair<std::string, std::string>> addedHeaders;
    // A sending opened by HttpSendRequestExW: the body written so far.
    bool bodyOpen = false;
    std::string writtenBody;
};

// One sending of a request and its response. Fields below the easy handle are
// guarded by the table lock.
struct Transfer {
    CURL* easy = nullptr;
    platform::net::CurlDeviceNetwork network;
    curl_slist* headerList = nullptr;
    std::string proxy;
    std::string noProxy;
    std::string body;

    UINT_PTR handle = 0;
    bool async = false;
    bool follow = false;
    DWORD_PTR completeResult = TRUE;  // what REQUEST_COMPLETE carries on success
    DWORD receiveTimeout = 0;

    bool openPending = false;  // the open or send completes through the callback
    bool headDone = false;
    bool finished = false;
    bool closed = false;
    bool paused = false;
    bool unpauseAsked = false;
    DWORD error = 0;  // of a finished transfer
    bool cutShort = false;
    Clock::time_point lastActivity = Clock::now();
    // Bytes sent so far, and those the connection still holds for the peer:
    // a long upload moves, by either, though nothing is received.
    curl_off_t sentSoFar = 0;
    int unsentQueued = -1;
    curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, the WinInet thread's own
    // Set when the response is refused in a header callback (libcurl then
    // ends the transfer with a write error): the request's error.
    DWORD refused = 0;

    // The response head of the block being received, then of the final one.
    long status = 0;
    std::string statusText;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string rawHead;

    // The body received and not read yet, in the pieces libcurl handed
    // over, oldest first; the first piece's first pieceStart bytes are read.
    // A piece is filled and emptied outside the lock (the table lock would
    // otherwise be held for a copy the size of a piece), so a piece only
    // joins the list once filled and leaves it before it is emptied. Pieces
    // emptied are kept for reuse.
    std::deque<std::string> pieces;
    size_t pieceStart = 0;
    size_t buffered = 0;
    std::vector<std::string> sparePieces;

    // The TLS connection that carried an https response: its server
    // certificate (DER) and negotiated algorithms, taken at the first header
    // line while the connection is certainly alive.
    bool https = false;
    bool tlsSeen = false;
    std::string peerCertificate;
    SecPkgContext_ConnectionInfo tlsInfo{};
    SecPkgContext_CipherInfo tlsCipher{};
    std::u16string signatureName;

    // An asynchronous read waiting for bytes.
    bool readPending = false;
    char* readBuffer = nullptr;
    DWORD readLength = 0;
    LPDWORD readOut = nullptr;

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    size_t Buffered() const { return buffered; }
};

struct Completion {
    UINT_PTR handle;
    DWORD status;
    INTERNET_ASYNC_RESULT result;
};

struct Table {
    std::mutex lock;
    std::condition_variable changed;
    std::map<UINT_PTR, std::shared_ptr<Handle>> handles;
    platform::core::HandleValues values{platform::core::HandleKind::Internet};
    Timeouts defaults;
};

// Handles and options (wininet_handles.cpp).
Table& Handles();
std::u16string Text(LPCWSTR s);
std::string Narrow(LPCWSTR s);
// The live handle of that value; nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<Handle> FindLocked(HINTERNET h);
// The live handle of that value and kind; nullptr with ERROR_INVALID_HANDLE
// or ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
std::shared_ptr<Handle> FindKindLocked(HINTERNET h, Kind kind);
std::shared_ptr<Handle> SessionOfLocked(const Handle& h);
std::shared_ptr<Handle> AddLocked(Kind kind, const std::shared_ptr<Handle>& parent, DWORD_PTR context);

// Requests (wininet_request.cpp).
DWORD ErrorOf(CURLcode code, CURL* easy, bool headDone);
std::string HostPortOf(const std::string& url);
// 0, ERROR_INTERNET_INVALID_URL or ERROR_INTERNET_UNRECOGNIZED_SCHEME.
DWORD CheckUrl(const std::string& url);

// The receive side and the WinInet thread (wininet_receive.cpp).
// Hands a transfer to the WinInet thread, takes it back, or wakes the thread
// to look at its transfers again.
void StartTransfer(const std::shared_ptr<Transfer>& t);
void StopTransfer(const std::shared_ptr<Transfer>& t);
void WakeTransfers();
// libcurl's callbacks of a transfer; the context is the Transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* context);
int OnSocket(void* context, curl_socket_t socket, curlsocktype purpose);
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
size_t OnBody(char* data, size_t size, size_t count, void* context);

// Completions, under the table lock; the caller indicates them afterwards
// (wininet_callbacks.cpp).
void Indicate(const Completion& c);
void IndicateCreated(UINT_PTR value);
void CompleteOpenLocked(Transfer& t, std::vector<Completion>& out);
// Completions found inside libcurl's callbacks (under the table lock),
// indicated once the multi handle's call returns.
std::vector<Completion>& Deferred();

}  // namespace platform::net::wininet
