/*
 * Runs up to 16 plain HTTP GET requests, each on its own detached thread, and reports their
 * progress as events through KmNotifyHttpEvent. Opening parses the URL, takes a table slot and
 * starts the worker; finishing and reading only leave an operation in the shared Request, which
 * the worker carries out with blocking Winsock calls. A return value of 0 therefore means
 * accepted, and the outcome arrives as an event. The order is open, finish, any number of reads,
 * close, with one operation under way at a time.
 */
#include "zv_http.h"

#include "km_notifiers.h"

#include "utils/not_provided.h"
#include "utils/trace_log.h"

#include <winsock2.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kMaxRequests = 16;
constexpr size_t kMaxHost = 255;
// The response head is read whole before the request counts as finished;
// a head longer than this is handed on as it is, cut there.
constexpr size_t kMaxHead = 16 * 1024;
constexpr char kScheme[] = "http://";
// sizeof counts the terminating zero, so this is 7.
constexpr size_t kSchemeLength = sizeof kScheme - 1;

// Close is never put in pending; the worker derives it from closeAsked.
enum class Operation { None, Finish, Read, Close };

// Shared by the table and the worker, and freed when the last of them lets go. The lock guards the
// fields both sides touch while the worker runs; host, path, port and userData are set before it
// starts and stay as they are.
struct Request {
    std::mutex lock;
    std::condition_variable wake;
    Operation pending = Operation::None;
    bool working = false;  // the worker carries out an operation
    bool closeAsked = false;
    bool sent = false;
    int32_t userData = 0;
    // Without the port, for the name lookup; hostField keeps it, as in "host:8080".
    std::string host;
    std::string hostField;  // the Host header's value
    std::string path;
    u_short port = 80;
    SOCKET socket = INVALID_SOCKET;
    // May hold the first body bytes too, since recv does not stop at the blank line.
    std::string head;  // received with the head, not yet read
    size_t headRead = 0;
    // The caller's memory, written from the worker thread: it must stay valid until the read's
    // event, or the closed event when a close overtakes the read.
    void* buffer = nullptr;
    int size = 0;
};

std::mutex g_tableLock;
std::array<std::shared_ptr<Request>, kMaxRequests> g_requests;

void Trace(const char* function, const char* format, int value)
{
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, format, value);
}

// Returns a shared reference, so the request outlives a close that empties its slot meanwhile.
std::shared_ptr<Request> Find(int handle)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    if (handle < 1 || handle > kMaxRequests)
        return nullptr;
    return g_requests[static_cast<size_t>(handle - 1)];
}

// "http://host[:port][/path]": false for anything else. Bytes that would
// break the request line or a header (controls, spaces) are refused.
bool ParseUrl(const char* url, int length, Request* request)
{
    if (!url || length <= static_cast<int>(kSchemeLength))
        return false;
    std::string text(url, static_cast<size_t>(length));
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    for (size_t i = 0; i < kSchemeLength; ++i) {
        char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[i])
            return false;
    }
    size_t start = kSchemeLength;
    size_t slash = text.find('/', start);
    std::string authority = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    request->path = slash == std::string::npos ? "/" : text.substr(slash);
    size_t colon = authority.find(':');
    request->host = authority.substr(0, colon);
    if (request->host.empty() || request->host.size() > kMaxHost)
        return false;
    if (colon != std::string::npos) {
        std::string digits = authority.substr(colon + 1);
        // Five digits give at most 99999, so the sum cannot overflow before the range check.
        if (digits.empty() || digits.size() > 5)
            return false;
        long port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return false;
        request->port = static_cast<u_short>(port);
    }
    request->hostField = authority;
    return true;
}

// Connects and sends the request: 0, or the Winsock error.
int Connect(Request& r)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(r.port);
    address.sin_addr.s_addr = inet_addr(r.host.c_str());
    // Not a dotted address, so the text is looked up as a name.
    if (address.sin_addr.s_addr == INADDR_NONE) {
        hostent* entry = gethostbyname(r.host.c_str());
        if (!entry || entry->h_length != 4 || !entry->h_addr_list || !entry->h_addr_list[0])
            return WSAGetLastError() ? WSAGetLastError() : WSAHOST_NOT_FOUND;
        std::memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    {
        // The socket is published under the lock so that ZvHttpClose can shut it down. A close
        // during the name lookup found no socket to shut down; the check here catches it.
        std::lock_guard<std::mutex> hold(r.lock);
        r.socket = s;
        if (r.closeAsked)
            return WSAECONNABORTED;
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return WSAGetLastError();
    // With HTTP/1.0 and "Connection: close" the server ends the connection after the answer, so a
    // recv of 0 marks the end of the body.
    std::string line = "GET " + r.path + " HTTP/1.0\r\nHost: " + r.hostField + "\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    // send may take only part of the line.
    while (sent < line.size()) {
        int n = send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n <= 0)
            return WSAGetLastError();
        sent += static_cast<size_t>(n);
    }
    return 0;
}

// Sends the request and reads until the head is complete (or the answer
// ends): the event and its value.
std::pair<int32_t, int32_t> Finish(Request& r)
{
    if (int error = Connect(r))
        return {ZV_HTTP_EVENT_ERROR, error};
    char chunk[2048];
    while (r.head.find("\r\n\r\n") == std::string::npos && r.head.size() < kMaxHead) {
        // Keeps the head within its limit: with 15000 bytes held, at most 1384 more are asked for.
        size_t room = std::min(sizeof chunk, kMaxHead - r.head.size());
        int n = recv(r.socket, chunk, static_cast<int>(room), 0);
        if (n < 0)
            return {ZV_HTTP_EVENT_ERROR, WSAGetLastError()};
        if (n == 0)
            break;
        r.head.append(chunk, static_cast<size_t>(n));
    }
    r.sent = true;
    return {ZV_HTTP_EVENT_FINISHED, 0};
}

// Hands out the stored bytes, response head included, before touching the socket, and never mixes
// the two in one read. With 1500 bytes stored and a size of 1000, the reads give 1000, then 500,
// then whatever recv brings. As size is at least 1, a count of 0 means the end of the answer.
std::pair<int32_t, int32_t> Read(Request& r)
{
    if (r.headRead < r.head.size()) {
        size_t count = std::min(static_cast<size_t>(r.size), r.head.size() - r.headRead);
        std::memcpy(r.buffer, r.head.data() + r.headRead, count);
        r.headRead += count;
        return {ZV_HTTP_EVENT_READ, static_cast<int32_t>(count)};
    }
    int n = recv(r.socket, static_cast<char*>(r.buffer), r.size, 0);
    if (n < 0)
        return {ZV_HTTP_EVENT_ERROR, WSAGetLastError()};
    return {ZV_HTTP_EVENT_READ, n};
}

void Worker(std::shared_ptr<Request> request)
{
    Request& r = *request;
    // May arrive before ZvHttpOpen has returned the handle; userData is what identifies the
    // request.
    KmNotifyHttpEvent(r.userData, ZV_HTTP_EVENT_OPENED, 0);
    for (;;) {
        Operation operation;
        {
            std::unique_lock<std::mutex> hold(r.lock);
            r.wake.wait(hold, [&] { return r.pending != Operation::None || r.closeAsked; });
            // A close wins over an operation not yet started, which then gets no event of its own.
            operation = r.closeAsked ? Operation::Close : r.pending;
            r.pending = Operation::None;
            r.working = operation != Operation::Close;
        }
        if (operation == Operation::Close) {
            SOCKET s;
            {
                std::lock_guard<std::mutex> hold(r.lock);
                s = r.socket;
                r.socket = INVALID_SOCKET;
            }
            if (s != INVALID_SOCKET)
                closesocket(s);
            KmNotifyHttpEvent(r.userData, ZV_HTTP_EVENT_CLOSED, 0);
            return;
        }
        std::pair<int32_t, int32_t> outcome = operation == Operation::Finish ? Finish(r) : Read(r);
        {
            // Cleared before the event goes out, so whoever receives it can hand over the next
            // operation without being refused as busy.
            std::lock_guard<std::mutex> hold(r.lock);
            r.working = false;
        }
        KmNotifyHttpEvent(r.userData, outcome.first, outcome.second);
    }
}

// Hands the operation to the worker: 0, or -1 when another is under way.
int Hand(Request& r, Operation operation, const char* function)
{
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.pending != Operation::None || r.working || r.closeAsked) {
        Trace(function, "error: request busy (%d)", static_cast<int>(r.pending));
        return -1;
    }
    r.pending = operation;
    r.wake.notify_one();
    return 0;
}

}  // namespace

int ZvHttpOpen(const char* url, int length, int method, int32_t userData)
{
    if (method != ZV_HTTP_METHOD_GET) {
        // GET is the only method here.
        ReportNotProvided("ZvHttpOpen", ("HTTP method " + std::to_string(method)).c_str());
        return -1;
    }
    // Parsed before a slot is taken, so a refused URL uses none up.
    auto request = std::make_shared<Request>();
    if (!ParseUrl(url, length, request.get())) {
        Trace("ZvHttpOpen", "error: not an http URL (length %d)", length);
        return -1;
    }
    request->userData = userData;
    int handle = -1;
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        for (int i = 0; i < kMaxRequests; ++i) {
            if (!g_requests[static_cast<size_t>(i)]) {
                g_requests[static_cast<size_t>(i)] = request;
                // Handles run from 1 to 16, and a closed request's handle can be given out again.
                handle = i + 1;
                break;
            }
        }
    }
    if (handle < 0) {
        Trace("ZvHttpOpen", "error: all %d requests in use", kMaxRequests);
        return -1;
    }
    std::thread(Worker, request).detach();
    return handle;
}

int ZvHttpFinishRequest(int handle)
{
    std::shared_ptr<Request> r = Find(handle);
    if (!r) {
        Trace("ZvHttpFinishRequest", "error: unknown request %d", handle);
        return -1;
    }
    return Hand(*r, Operation::Finish, "ZvHttpFinishRequest");
}

int ZvHttpRead(int handle, void* buffer, int size)
{
    std::shared_ptr<Request> r = Find(handle);
    if (!r || !buffer || size < 1) {
        Trace("ZvHttpRead", "error: unknown request %d or no buffer", handle);
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (!r->sent || r->working || r->pending != Operation::None) {
            Trace("ZvHttpRead", "error: request %d not finished or busy", handle);
            return -1;
        }
        // Stored only while the worker is idle, since it uses both fields without the lock.
        r->buffer = buffer;
        r->size = size;
    }
    return Hand(*r, Operation::Read, "ZvHttpRead");
}

int ZvHttpClose(int handle)
{
    std::shared_ptr<Request> r;
    {
        // Emptying the slot makes the handle unknown at once, while the worker's own reference
        // keeps the request alive until its closed event.
        std::lock_guard<std::mutex> hold(g_tableLock);
        if (handle >= 1 && handle <= kMaxRequests)
            r.swap(g_requests[static_cast<size_t>(handle - 1)]);
    }
    if (!r) {
        Trace("ZvHttpClose", "error: unknown request %d", handle);
        return -1;
    }
    std::lock_guard<std::mutex> hold(r->lock);
    // Set under the lock the worker waits with, so the wake-up cannot be missed. Closing the
    // socket itself is left to the worker, which may still be using it.
    r->closeAsked = true;
    // A worker blocked on the socket wakes with an error and then closes.
    if (r->working && r->socket != INVALID_SOCKET)
        shutdown(r->socket, SD_BOTH);
    r->wake.notify_one();
    return 0;
}
