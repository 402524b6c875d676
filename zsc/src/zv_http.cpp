// The HTTP engine: every open request is a WinInet request worked by one
// thread of a pool made once per session (one worker per request slot). The
// entry points run on the VM execution thread: they store their arguments,
// set the slot's pending operation and its event, and return; the worker
// carries the operation out and reports through KmNotifyHttpEvent.
#include "zsc_conn_manager.h"
#include "zsc_http.h"
#include "zsc_net.h"

#include "kjava_suspend.h"
#include "km_notifiers.h"
#include "kve_run_services.h"
#include "ota_connmgr.h"
#include "zv_http.h"

#include "utils/reg_util.h"
#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr DWORD kDefaultMaxConnections = 4;
constexpr DWORD kSessionTimeoutMs = 30000;
// How long the module's end waits for a worker told to exit before it stops
// it at its next wait.
constexpr DWORD kWorkerExitWaitMs = 200;
constexpr DWORD kWorkerStopWaitMs = 5000;
// What one read of the body takes from WinInet at most: the reads that
// follow are served from it on the calling thread, without a round trip to
// the request's worker.
constexpr uint32_t kReadAhead = 256 * 1024;
constexpr DWORD kOpenRequestFlags = INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_NO_CACHE_WRITE |
                                    INTERNET_FLAG_KEEP_CONNECTION;
static_assert(kOpenRequestFlags == 0x44400000);

enum Operation : uint32_t {
    kOpNone = 0,
    kOpOpen = 1,
    kOpSendHeaders = 2,
    kOpWriteBody = 3,
    kOpFinish = 4,
    kOpRead = 5,
    kOpClose = 6,
    kOpExit = 7,
};

struct HttpResource {
    uint32_t handle = kFree;
    HINTERNET connection = nullptr;
    // Read by the worker while the VM thread's close may take it away to
    // wake the worker.
    std::atomic<HINTERNET> request{nullptr};
    std::u16string host;
    INTERNET_PORT port = 0;
    std::u16string path;
    char16_t method[6] = {};
    const ZvHttpHeaderEntry* headers = nullptr;
    uint32_t headerCount = 0;
    const void* body = nullptr;
    uint32_t bodyLength = 0;
    void* readBuffer = nullptr;
    uint32_t readSize = 0;
    // What the request holds for its reader, guarded by readLock: the VM
    // thread builds the head for the available count and serves reads from
    // what was read ahead, while the worker reads from WinInet.
    std::mutex readLock;
    // The response head and how much of it the reader has had.
    std::string head;
    uint32_t headDelivered = 0;
    bool headBuilt = false;
    bool headDone = false;
    // A framed chunk the reader has not had all of yet (read buffers too
    // small for a whole chunk with its framing).
    std::string framed;
    size_t framedDelivered = 0;
    // Body bytes read ahead and not yet delivered: [aheadStart, aheadEnd) of
    // ahead, whose storage is kept until the request closes. While the
    // worker fills it (outside the lock) nobody else touches it.
    std::vector<char> ahead;
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
    bool filling = false;
    bool https = false;
    HttpSecurityInfo* sinfo = nullptr;
    bool rechunk = false;
};

struct HttpThreadSlot {
    std::atomic<uint32_t> handle{kFree};
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    std::atomic<uint32_t> state{kOpNone};
    std::atomic<uint32_t> pending{kOpNone};
    std::atomic<int32_t> userData{0};
    bool started = false;
    // The worker is inside a WinInet call that can block on the network.
    std::atomic<bool> inTransfer{false};
};

// The module's state. The tables are made by the first open of a run and
// kept until the module's end; the lock guards finding and freeing entries.
std::mutex g_lock;
std::vector<std::unique_ptr<HttpResource>> g_resources;
std::vector<std::unique_ptr<HttpThreadSlot>> g_slots;
HINTERNET g_session = nullptr;
std::atomic<int32_t> g_useCount{0};
int32_t g_openCount = 0;
bool g_holdsConnection = false;
uint32_t g_nextHandle = 1;
std::u16string g_userAgent;

void Trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(const char* function, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, false, "%s", text);
}

bool SuiteTrusted()
{
    return kve_runServices().host.runningSuiteTrust() > 0;
}

bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string Narrow(const std::u16string& wide)
{
    // The head is ASCII; one byte per character as WinInet's ANSI form.
    std::string text(wide.size(), '\0');
    for (size_t i = 0; i < wide.size(); ++i)
        text[i] = static_cast<char>(wide[i] & 0xFF);
    return text;
}

std::u16string Widen(const char* text, uint32_t length)
{
    std::u16string wide(length, u'\0');
    for (uint32_t i = 0; i < length; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

int32_t WinInetErrorToCode(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT: return ZV_HTTP_ERROR_TIMEOUT;
    case ERROR_INTERNET_SEC_INVALID_CERT: return ZV_HTTP_ERROR_CERT_BAD_EXTENSIONS;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID: return ZV_HTTP_ERROR_CERT_EXPIRED;
    case ERROR_INTERNET_SEC_CERT_CN_INVALID: return ZV_HTTP_ERROR_CERT_SITENAME_MISMATCH;
    case ERROR_INTERNET_INVALID_CA: return ZV_HTTP_ERROR_CERT_UNRECOGNIZED_ISSUER;
    case ERROR_INTERNET_SEC_CERT_ERRORS: return ZV_HTTP_ERROR_CERT_VERIFICATION_FAILED;
    default: return ZV_HTTP_ERROR_OTHER;
    }
}

HttpResource* FindResourceLocked(uint32_t handle)
{
    if (handle == kFree)
        return nullptr;
    for (auto& r : g_resources)
        if (r->handle == handle)
            return r.get();
    return nullptr;
}

HttpThreadSlot* FindSlotLocked(uint32_t handle)
{
    if (handle == kFree)
        return nullptr;
    for (auto& s : g_slots)
        if (s->handle == handle)
            return s.get();
    return nullptr;
}

// Frees what a resource holds and makes it free again; under g_lock.
void FreeResourceLocked(HttpResource& r)
{
    if (HINTERNET request = r.request.exchange(nullptr))
        InternetCloseHandle(request);
    if (r.connection)
        InternetCloseHandle(r.connection);
    r.request = nullptr;
    r.connection = nullptr;
    r.host.clear();
    r.path.clear();
    std::memset(r.method, 0, sizeof r.method);
    r.headers = nullptr;
    r.headerCount = 0;
    r.body = nullptr;
    r.bodyLength = 0;
    r.readBuffer = nullptr;
    r.readSize = 0;
    {
        std::lock_guard<std::mutex> hold(r.readLock);
        r.head.clear();
        r.headDelivered = 0;
        r.headBuilt = false;
        r.headDone = false;
        r.framed.clear();
        r.framedDelivered = 0;
        r.aheadStart = 0;
        r.aheadEnd = 0;
        r.filling = false;
        std::vector<char>().swap(r.ahead);
    }
    r.https = false;
    HttpSecurityInfo_free(r.sinfo);
    r.sinfo = nullptr;
    r.rechunk = false;
    r.handle = kFree;
}

void FreeSlotLocked(HttpThreadSlot& slot)
{
    slot.handle = kFree;
    slot.state = kOpNone;
    slot.pending = kOpNone;
    slot.userData = 0;
    slot.started = false;
}

// ---- The worker ----------------------------------------------------------------------

// Marks the worker as inside a call that can block on the network, unless
// the request is being closed. The close stores its state before it looks at
// the mark, and the worker marks before it looks at the state, so either the
// close sees the mark and cuts the call short, or the worker sees the close.
bool EnterTransfer(HttpThreadSlot& slot)
{
    slot.inTransfer = true;
    if (slot.state == kOpClose) {
        slot.inTransfer = false;
        return false;
    }
    return true;
}

// An operation's outcome, unless the request is being closed meanwhile (the
// close may have cut its call short): its closed event is the last word.
void Report(HttpThreadSlot& slot, int32_t event, int32_t value)
{
    if (slot.state == kOpClose)
        return;
    KmNotifyHttpEvent(slot.userData, event, value);
}

void ReportError(HttpThreadSlot& slot, DWORD error)
{
    Report(slot, ZV_HTTP_EVENT_ERROR, WinInetErrorToCode(error));
}

// Header lines as the engine hands them to WinInet: split at CR (the CR and
// LF characters after it skipped), a line without ':' joined to the one
// before, each line closed by CR LF and one more CR LF after the block.
std::u16string NormalizeHeaderLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(u'\r', at);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(at, end - at);
        at = end;
        while (at < text.size() && (text[at] == u'\r' || text[at] == u'\n'))
            ++at;
        if (line.empty())
            continue;
        if (line.find(u':') == std::u16string::npos && !lines.empty())
            lines.back() += line;
        else
            lines.push_back(line);
    }
    std::u16string block;
    for (const auto& line : lines)
        block += line + u"\r\n";
    return block + u"\r\n";
}

// A header text as the MIDlet gave it, with CR and LF made blanks: neither a
// name nor a value may add a line of its own (a second user agent escaping
// the untrusted mark among them).
std::u16string HeaderText(const char* text, uint32_t length)
{
    std::u16string wide = Widen(text, length);
    for (auto& c : wide)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return wide;
}

void SendHeaders(HttpThreadSlot& slot, HttpResource& r)
{
    bool trusted = SuiteTrusted();
    for (uint32_t i = 0; i < r.headerCount; ++i) {
        const ZvHttpHeaderEntry& entry = r.headers[i];
        if (entry.valueLength == 0)
            continue;
        if (!entry.name || !entry.value) {
            Report(slot, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER);
            return;
        }
        std::u16string name = HeaderText(entry.name, entry.nameLength);
        std::u16string value = HeaderText(entry.value, entry.valueLength);
        if (!trusted && value.find(u"UNTRUSTED") != std::u16string::npos)
            value = g_userAgent;
        // The suite's own user agent replaces the session's: it keeps the
        // untrusted mark all the same.
        else if (!trusted && name.size() == 10 && EqualNoCase(Narrow(name).c_str(), "User-Agent", 10))
            value += u" UNTRUSTED/1.0";
        std::u16string text = NormalizeHeaderLines(name + u": " + value + u"\r\n");
        if (!HttpAddRequestHeadersW(r.request, text.c_str(), static_cast<DWORD>(text.size()),
                                    HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA)) {
            DWORD error = GetLastError();
            Trace("lHttpSendHeader", "HttpAddRequestHeaders failed, err = %lu\n", error);
            Trace("lHttpSendHeader", "===== Http Header ===== \n%s\n===== Header End  ===== \n",
                  Narrow(text).c_str());
            ReportError(slot, error);
            return;
        }
    }
    Report(slot, ZV_HTTP_EVENT_HEADERS_ADDED, 0);
}

// Forgets the previous response: the next read starts with the new head.
void DiscardHead(HttpResource& r)
{
    std::lock_guard<std::mutex> hold(r.readLock);
    r.head.clear();
    r.headDelivered = 0;
    r.headBuilt = false;
    r.headDone = false;
    r.framed.clear();
    r.framedDelivered = 0;
    r.aheadStart = 0;
    r.aheadEnd = 0;
}

void ReplaceSecurityInfo(HttpResource& r, HttpSecurityInfo* info)
{
    std::lock_guard<std::mutex> hold(g_lock);
    HttpSecurityInfo_free(r.sinfo);
    r.sinfo = info;
}

// Makes the security information of an HTTPS request: 0, or the error value
// when it could not be made.
int ReadCert(HttpResource& r)
{
    HttpSecurityInfo* info = nullptr;
    int result = lHttpReadCert(r.request, &info);
    ReplaceSecurityInfo(r, info);
    return result;
}

void FinishRequest(HttpThreadSlot& slot, HttpResource& r)
{
    if (slot.started) {
        slot.started = false;
        if (r.https && ReadCert(r) > 0)
            Trace("lHttpFinishRequest", "lHttpReadCert() failed\n");
        if (!EnterTransfer(slot))
            return;
        BOOL ended = HttpEndRequestW(r.request, nullptr, 0, 0);
        DWORD error = GetLastError();
        slot.inTransfer = false;
        if (!ended) {
            ReportError(slot, error);
            return;
        }
    } else {
        if (!EnterTransfer(slot))
            return;
        BOOL sent = HttpSendRequestW(r.request, nullptr, 0, nullptr, 0);
        DWORD error = GetLastError();
        slot.inTransfer = false;
        if (!sent) {
            if (r.https) {
                ReadCert(r);
                Trace("lHttpFinishRequest", "Resource->sinfo = 0x%08X \n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(r.sinfo)));
            }
            ReportError(slot, error);
            return;
        }
        if (r.https) {
            int certResult = ReadCert(r);
            Trace("lHttpFinishRequest", "sinfo->Type = %s \n", r.sinfo ? r.sinfo->type : "");
            Trace("lHttpFinishRequest", "KmNotifyHttpEvent : ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION / param:%d\n", 0);
            Report(slot, ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION, 0);
            Trace("lHttpFinishRequest", "-----HttpSessionOpenRequest HTTPS Connection success !!-----\n");
            if (certResult > 0)
                Report(slot, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER);
        }
    }
    // Before the event: the read it lets the caller make may be served at
    // once on the caller's thread.
    DiscardHead(r);
    Report(slot, ZV_HTTP_EVENT_FINISHED, 0);
}

// Whether the head frames its body in chunks: a Transfer-Encoding header
// (its name at a line's start) whose last coding is chunked. The words in
// another header's value say nothing.
bool ChunkedHead(const std::string& head)
{
    static const char kName[] = "Transfer-Encoding";
    const size_t n = sizeof kName - 1;
    for (size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
        size_t at = line + 2;
        if (head.size() - at < n || !EqualNoCase(head.c_str() + at, kName, n))
            continue;
        at += n;
        while (at < head.size() && (head[at] == ' ' || head[at] == '\t'))
            ++at;
        if (at >= head.size() || head[at] != ':')
            continue;
        size_t end = head.find("\r\n", at);
        std::string value = head.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        size_t comma = value.find_last_of(',');
        std::string last = comma == std::string::npos ? value : value.substr(comma + 1);
        size_t start = last.find_first_not_of(" \t");
        last = start == std::string::npos ? std::string() : last.substr(start);
        return last.size() == 7 && EqualNoCase(last.c_str(), "chunked", 7);
    }
    return false;
}

// Builds the response head once per finished request; under readLock.
bool BuildHeadLocked(HttpResource& r)
{
    if (r.headBuilt)
        return true;
    DWORD size = 0;
    if (HttpQueryInfoW(r.request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::vector<char16_t> buffer(size / sizeof(char16_t) + 2, u'\0');
    DWORD room = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    if (!HttpQueryInfoW(r.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &room, nullptr))
        return false;
    std::string head = Narrow(std::u16string(buffer.data(), room / sizeof(char16_t)));
    // A status line without reason phrase is read as the usual one.
    static const char kBare[] = "HTTP/1.1 200\r\n";
    for (size_t i = 0; i + sizeof kBare - 1 <= head.size(); ++i) {
        if (EqualNoCase(head.c_str() + i, kBare, sizeof kBare - 1)) {
            head.replace(i, sizeof kBare - 1, "HTTP/1.1 200 OK\r\n");
            break;
        }
    }
    auto contains = [&](const char* what) {
        size_t n = std::strlen(what);
        for (size_t i = 0; i + n <= head.size(); ++i)
            if (EqualNoCase(head.c_str() + i, what, n))
                return true;
        return false;
    };
    r.rechunk = ChunkedHead(head) && !contains("Content-Type: application/octet-stream");
    r.head = std::move(head);
    r.headDelivered = 0;
    r.headBuilt = true;
    return true;
}

// The bound of one body read: the Content-Length, 0 for 204 and 404, -1
// when the status cannot be had.
int64_t ContentLength(HINTERNET request)
{
    DWORD length = 0;
    DWORD size = sizeof length;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr))
        length = 0;
    DWORD status = 0;
    size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return -1;
    if (status == 204 || status == 404)
        return 0;
    if (status == 100 || status == 101) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0))
            return -1;
    }
    return length;
}

// Hands the reader what is left of a framed chunk; under readLock.
uint32_t DeliverFramedLocked(HttpResource& r, char* buffer, uint32_t size)
{
    size_t count = std::min<size_t>(size, r.framed.size() - r.framedDelivered);
    std::memcpy(buffer, r.framed.data() + r.framedDelivered, count);
    r.framedDelivered += count;
    if (r.framedDelivered == r.framed.size()) {
        r.framed.clear();
        r.framedDelivered = 0;
    }
    return static_cast<uint32_t>(count);
}

uint32_t HexDigits(uint32_t value)
{
    uint32_t digits = 1;
    while (value >>= 4)
        ++digits;
    return digits;
}

// Writes a chunk's size line (upper-case hexadecimal without leading zeros,
// CR LF): its length.
uint32_t PutSizeLine(char* at, uint32_t size)
{
    const uint32_t digits = HexDigits(size);
    for (uint32_t i = digits; i-- > 0; size >>= 4)
        at[i] = "0123456789ABCDEF"[size & 0xF];
    at[digits] = '\r';
    at[digits + 1] = '\n';
    return digits + 2;
}

// Serves a read from what the request holds: the rest of a framed chunk,
// else body bytes read ahead (framed as one chunk while re-chunking). Under
// readLock; false when nothing is held and WinInet has to be read.
bool TakeHeldLocked(HttpResource& r, char* buffer, uint32_t size, uint32_t* count)
{
    if (!r.framed.empty()) {
        *count = DeliverFramedLocked(r, buffer, size);
        return true;
    }
    if (r.filling || r.aheadEnd == r.aheadStart)
        return false;
    const size_t held = r.aheadEnd - r.aheadStart;
    const char* data = r.ahead.data() + r.aheadStart;
    if (!r.rechunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, held));
        std::memcpy(buffer, data, n);
        r.aheadStart += n;
        *count = n;
        return true;
    }
    // The chunk fills what the buffer has beside its size line and the two
    // CR LF (the size has no more digits than the buffer's). A buffer too
    // small for any chunk still moves a byte, and its frame is handed over
    // by the following reads.
    const uint32_t framing = HexDigits(size) + 4;
    if (size > framing) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size - framing, held));
        const uint32_t line = PutSizeLine(buffer, n);
        std::memcpy(buffer + line, data, n);
        std::memcpy(buffer + line + n, "\r\n", 2);
        r.aheadStart += n;
        *count = line + n + 2;
        return true;
    }
    r.framed.assign("1\r\n");
    r.framed += data[0];
    r.framed += "\r\n";
    r.framedDelivered = 0;
    r.aheadStart += 1;
    *count = DeliverFramedLocked(r, buffer, size);
    return true;
}

// Bytes WinInet holds already are taken on the caller's thread: a read that
// finds the read-ahead empty goes to the worker only when it has to wait for
// the connection, which spares the reader two thread switches per fill.
// Under readLock, when TakeHeldLocked found nothing held.
bool TakeBufferedLocked(HttpResource& r, char* buffer, uint32_t size, uint32_t* count)
{
    HINTERNET request = r.request;
    DWORD available = 0;
    if (!request || r.filling || !InternetQueryDataAvailable(request, &available, 0, 0) || available == 0)
        return false;
    const DWORD n = std::min<DWORD>(available, kReadAhead);
    if (r.ahead.size() < n)
        r.ahead.resize(n);
    DWORD got = 0;
    if (!InternetReadFile(request, r.ahead.data(), n, &got) || got == 0)
        return false;
    r.aheadStart = 0;
    r.aheadEnd = got;
    return TakeHeldLocked(r, buffer, size, count);
}

void Read(HttpThreadSlot& slot, HttpResource& r)
{
    char* const buffer = static_cast<char*>(r.readBuffer);
    uint32_t count = 0;
    bool headless = false;
    bool fill = false;
    {
        std::lock_guard<std::mutex> hold(r.readLock);
        if (!r.headDone) {
            // The head first, and no body byte in the same read.
            if (!BuildHeadLocked(r)) {
                headless = true;
            } else {
                count = std::min<uint32_t>(r.readSize, static_cast<uint32_t>(r.head.size()) - r.headDelivered);
                std::memcpy(buffer, r.head.data() + r.headDelivered, count);
                r.headDelivered += count;
                if (r.headDelivered == r.head.size()) {
                    r.head.clear();
                    r.head.shrink_to_fit();
                    r.headDone = true;
                }
            }
        } else if (!TakeHeldLocked(r, buffer, r.readSize, &count)) {
            r.filling = fill = true;
        }
    }
    if (headless) {
        Report(slot, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER);
        return;
    }
    if (!fill) {
        Report(slot, ZV_HTTP_EVENT_READ, static_cast<int32_t>(count));
        return;
    }
    auto stopFilling = [&r] {
        std::lock_guard<std::mutex> hold(r.readLock);
        r.filling = false;
    };
    // WinInet is read for more than this read asks: the bytes left over serve
    // the following reads.
    int64_t n = ContentLength(r.request);
    if (n < 0) {
        stopFilling();
        Report(slot, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER);
        return;
    }
    if (n == 0 || n > kReadAhead)
        n = kReadAhead;
    if (r.ahead.size() < static_cast<size_t>(n))
        r.ahead.resize(static_cast<size_t>(n));
    DWORD got = 0;
    SetLastError(0);
    if (!EnterTransfer(slot)) {
        stopFilling();
        return;
    }
    BOOL ok = InternetReadFile(r.request, r.ahead.data(), static_cast<DWORD>(n), &got);
    DWORD error = GetLastError();
    slot.inTransfer = false;
    // A body cut short ends like a whole one to WinInet's reader; it is an
    // error here, so the MIDlet does not take a part for the whole.
    if (!ok || (got == 0 && error == ERROR_INTERNET_CONNECTION_ABORTED)) {
        stopFilling();
        ReportError(slot, error);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(r.readLock);
        r.filling = false;
        r.aheadStart = 0;
        r.aheadEnd = got;
        if (got > 0) {
            TakeHeldLocked(r, buffer, r.readSize, &count);
        } else if (r.rechunk) {
            // The final frame, followed by a terminating zero byte when it
            // fits.
            r.framed.assign("0\r\n");
            r.framedDelivered = 0;
            r.rechunk = false;
            count = DeliverFramedLocked(r, buffer, r.readSize);
            if (r.framed.empty() && count < r.readSize)
                buffer[count] = '\0';
        }
    }
    Report(slot, ZV_HTTP_EVENT_READ, static_cast<int32_t>(count));
}

void Open(HttpThreadSlot& slot, HttpResource& r)
{
    r.connection = InternetConnectW(g_session, r.host.c_str(), r.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                    0);
    if (!r.connection) {
        ReportError(slot, GetLastError());
        return;
    }
    DWORD flags = kOpenRequestFlags | (r.https ? INTERNET_FLAG_SECURE : 0);
    r.request = HttpOpenRequestW(r.connection, r.method, r.path.c_str(), u"HTTP/1.1", nullptr, nullptr, flags, 0);
    if (!r.request) {
        ReportError(slot, GetLastError());
        return;
    }
    Report(slot, ZV_HTTP_EVENT_OPENED, 0);
}

void WriteBody(HttpThreadSlot& slot, HttpResource& r)
{
    if (!slot.started) {
        if (!HttpSendRequestExW(r.request, nullptr, nullptr, 0, 0)) {
            ReportError(slot, GetLastError());
            return;
        }
        slot.started = true;
    }
    DWORD written = 0;
    if (!InternetWriteFile(r.request, r.body, r.bodyLength, &written)) {
        ReportError(slot, GetLastError());
        return;
    }
    Report(slot, ZV_HTTP_EVENT_BODY_WRITTEN, static_cast<int32_t>(written));
}

void Close(HttpThreadSlot& slot)
{
    int32_t userData = slot.userData;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (HttpResource* r = FindResourceLocked(slot.handle))
            FreeResourceLocked(*r);
        FreeSlotLocked(slot);
    }
    KmNotifyHttpEvent(userData, ZV_HTTP_EVENT_CLOSED, 0);
}

DWORD WINAPI HttpRequestThread(LPVOID parameter)
{
    auto& slot = *static_cast<HttpThreadSlot*>(parameter);
    for (;;) {
        if (WaitForSingleObject(slot.event, INFINITE) != WAIT_OBJECT_0 || !ResetEvent(slot.event))
            return 1;
        uint32_t operation = slot.pending.exchange(kOpNone);
        if (operation == kOpExit)
            return 0;
        if (slot.state == kOpClose)
            operation = kOpClose;
        else if (slot.state == kOpNone || operation == kOpNone)
            continue;
        if (operation == kOpClose) {
            Close(slot);
            continue;
        }
        HttpResource* r;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            r = FindResourceLocked(slot.handle);
        }
        if (!r) {
            Report(slot, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER);
            continue;
        }
        switch (operation) {
        case kOpOpen: Open(slot, *r); break;
        case kOpSendHeaders: SendHeaders(slot, *r); break;
        case kOpWriteBody: WriteBody(slot, *r); break;
        case kOpFinish: FinishRequest(slot, *r); break;
        case kOpRead: Read(slot, *r); break;
        default: break;
        }
    }
}

// ---- Session --------------------------------------------------------------------------

DWORD MaxConnections()
{
    DWORD value = 0;
    if (!RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kHttpMaxConnection, &value) ||
        value == 0)
        return kDefaultMaxConnections;
    return value;
}

void EndPool();

bool HttpSessionInit()
{
    DWORD n = MaxConnections();
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_resources.clear();
        for (DWORD i = 0; i < n; ++i)
            g_resources.push_back(std::make_unique<HttpResource>());
        g_slots.clear();
        for (DWORD i = 0; i < n; ++i)
            g_slots.push_back(std::make_unique<HttpThreadSlot>());
    }
    for (auto& slot : g_slots) {
        slot->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!slot->event)
            return false;
        slot->thread = CreateThread(nullptr, 0, HttpRequestThread, slot.get(), CREATE_SUSPENDED, nullptr);
        if (!slot->thread)
            return false;
        SetThreadPriority(slot->thread, THREAD_PRIORITY_HIGHEST);
        ResumeThread(slot->thread);
    }

    kjava_suspendAllowed.store(0);
    std::u16string agent;
    RegUtil::GetString(HKEY_LOCAL_MACHINE, ForeignSetting::kIeAgentKey, ForeignSetting::kIeAgent, agent);
    if (!SuiteTrusted())
        agent += u" UNTRUSTED/1.0";
    g_userAgent = agent;
    DWORD initGprs = 0;
    RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kInitGprsAtStart, &initGprs);
    OtaConnMgr connection;
    if (initGprs != 0) {
        int connected = connection.Init();
        Trace("HttpSessionInit", "bConnMgrInit = %d\n", connected);
    }
    std::u16string proxy = connection.getProxy();
    kjava_suspendAllowed.store(1);
    Trace("HttpSessionInit", "strProxy = %s\n", Narrow(proxy).c_str());
    Trace("HttpSessionInit", "InternetOpen(UserAgent: \"%s\") \n", Narrow(g_userAgent).c_str());

    if (!g_session) {
        DWORD direct = 0;
        RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kHttpWithoutProxy, &direct);
        if (direct == 1)
            g_session = InternetOpenW(g_userAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        else if (!proxy.empty())
            g_session = InternetOpenW(g_userAgent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
        else
            g_session = InternetOpenW(g_userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!g_session)
            return false;
    }
    DWORD timeout = kSessionTimeoutMs;
    return InternetSetOptionW(g_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout) &&
           InternetSetOptionW(g_session, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
}

void HttpModuleInit()
{
    if (g_useCount.load() == 0 && !HttpSessionInit())
        Trace("HttpModuleInit", "HttpSessionInit failed\n");
    g_useCount.fetch_add(1);
}

// Posts an operation to the slot's worker: 0, or -1 when its event cannot be
// set.
int Post(HttpThreadSlot& slot, uint32_t operation)
{
    slot.pending = operation;
    slot.state = operation;
    if (!SetEvent(slot.event)) {
        slot.state = kOpNone;
        return -1;
    }
    return 0;
}

bool StateIn(uint32_t state, std::initializer_list<uint32_t> allowed)
{
    for (uint32_t a : allowed)
        if (state == a)
            return true;
    return false;
}

// The URL refused before WinInet sees it: bytes that would break the request
// line or a header.
bool UrlRefused(const char* url, int length)
{
    if (length <= 0)
        return true;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// The URL's characters: its bytes read as UTF-8, as a MIDlet encodes a
// String, so that WinInet escapes each of them once; bytes that are no
// UTF-8 stand for themselves.
std::u16string UrlText(const char* url, int length)
{
    if (length <= 0)
        return {};
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url, length, nullptr, 0);
    if (count <= 0)
        return Widen(url, static_cast<uint32_t>(length));
    std::u16string wide(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url, length, wide.data(), count);
    return wide;
}

bool HttpParseUrl(const char* url, int length, HttpResource& r)
{
    std::u16string wide = UrlText(url, length);
    // Canonicalised without decoding: the request target keeps the MIDlet's
    // escapes (a decoded %2F or %3F would change the path or the query).
    DWORD size = 1;
    char16_t probe[1];
    if (InternetCanonicalizeUrlW(wide.c_str(), probe, &size, 0) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        Trace("HttpParseUrl", "InternetCanonicalizeUrl failed, err=%lu\n", GetLastError());
        return false;
    }
    std::vector<char16_t> canonical(size, u'\0');
    if (!InternetCanonicalizeUrlW(wide.c_str(), canonical.data(), &size, 0)) {
        Trace("HttpParseUrl", "InternetCanonicalizeUrl failed, err=%lu\n", GetLastError());
        return false;
    }
    std::vector<char16_t> host(size + 1, u'\0');
    std::vector<char16_t> path(size + 1, u'\0');
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = size + 1;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = size + 1;
    if (!InternetCrackUrlW(canonical.data(), size, 0, &parts)) {
        Trace("HttpParseUrl", "InternetCrackUrl failed, url=%s,err=%lu\n", Narrow(wide).c_str(), GetLastError());
        return false;
    }
    r.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    r.port = parts.nPort ? parts.nPort : (r.https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    r.host.assign(host.data(), parts.dwHostNameLength);
    r.path.assign(path.data(), parts.dwUrlPathLength);
    return true;
}

void EndPool()
{
    std::vector<HttpThreadSlot*> slots;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto& s : g_slots)
            slots.push_back(s.get());
    }
    for (HttpThreadSlot* s : slots) {
        if (s->thread) {
            s->pending = kOpExit;
            SetEvent(s->event);
        }
    }
    for (HttpThreadSlot* s : slots) {
        if (!s->thread)
            continue;
        if (WaitForSingleObject(s->thread, kWorkerExitWaitMs) != WAIT_OBJECT_0) {
            // Stopped at its next wait, where it holds no lock: never inside
            // the notifier with the VM's event lock held.
            TerminateThread(s->thread, 1);
            WaitForSingleObject(s->thread, kWorkerStopWaitMs);
        }
        CloseHandle(s->thread);
        s->thread = nullptr;
    }
    for (HttpThreadSlot* s : slots) {
        if (s->event && !CloseHandle(s->event))
            Trace("HttpEventDelete", "CloseHandle(eventHandle) failed, dwErr=%lu\n", GetLastError());
        s->event = nullptr;
    }
}

// The handle's slot, after the reconnect rule; null when the call fails.
HttpThreadSlot* CheckedSlot(int handle, const char* function)
{
    if (handle == -1)
        return nullptr;
    if (!ZscNet_checkConnection()) {
        Trace(function, "data connection lost\n");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    return FindSlotLocked(static_cast<uint32_t>(handle));
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------

int ZvHttpOpen(const char* url, int length, int method, int32_t userData)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!url)
        return -1;
    HttpModuleInit();
    if (g_openCount == 0 && !g_holdsConnection) {
        if (cJConnManager::openConnection())
            g_holdsConnection = true;
        else
            cJConnManager::closeConnection(false);
    } else if (!ZscNet_checkConnection()) {
        return -1;
    }
    if (UrlRefused(url, length)) {
        Trace("ZvHttpOpen", "refused URL of %d bytes\n", length);
        return -1;
    }
    static const char16_t* const kMethods[] = {u"GET", u"HEAD", u"POST"};
    if (method < ZV_HTTP_METHOD_GET || method > ZV_HTTP_METHOD_POST)
        return -1;

    std::lock_guard<std::mutex> hold(g_lock);
    if (g_nextHandle == kFree)
        g_nextHandle = 0;
    uint32_t handle = g_nextHandle++;
    HttpResource* resource = nullptr;
    for (auto& r : g_resources)
        if (!resource && r->handle == kFree)
            resource = r.get();
    HttpThreadSlot* slot = nullptr;
    for (auto& s : g_slots)
        if (!slot && s->handle == kFree && s->thread)
            slot = s.get();
    if (!resource || !slot) {
        Trace("ZvHttpOpen", "no free request slot\n");
        return -1;
    }
    if (!HttpParseUrl(url, length, *resource)) {
        FreeResourceLocked(*resource);
        return -1;
    }
    resource->handle = handle;
    std::memcpy(resource->method, kMethods[method - 1],
                (std::char_traits<char16_t>::length(kMethods[method - 1]) + 1) * sizeof(char16_t));
    slot->handle = handle;
    slot->userData = userData;
    ++g_openCount;
    if (Post(*slot, kOpOpen) != 0) {
        --g_openCount;
        FreeResourceLocked(*resource);
        FreeSlotLocked(*slot);
        return -1;
    }
    return static_cast<int>(handle);
}

int ZvHttpSendHeader(int handle, const ZvHttpHeaderEntry* entries, int count)
{
    THREAD_CHECK_VM_EXECUTION();
    HttpThreadSlot* slot = CheckedSlot(handle, "ZvHttpSendHeader");
    if (!slot || count < 0 || (count > 0 && !entries))
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
    if (!r || !StateIn(slot->state, {kOpOpen, kOpSendHeaders, kOpRead}))
        return -1;
    r->headers = entries;
    r->headerCount = static_cast<uint32_t>(count);
    return Post(*slot, kOpSendHeaders);
}

int ZvHttpWriteBody(int handle, const void* data, int length)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!data || length < 0)
        return -1;
    HttpThreadSlot* slot = CheckedSlot(handle, "ZvHttpWriteBody");
    if (!slot)
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
    if (!r || !StateIn(slot->state, {kOpSendHeaders, kOpWriteBody}))
        return -1;
    r->body = data;
    r->bodyLength = static_cast<uint32_t>(length);
    return Post(*slot, kOpWriteBody);
}

int ZvHttpFlush(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    HttpThreadSlot* slot = CheckedSlot(handle, "ZvHttpFlush");
    if (!slot)
        return -1;
    KmNotifyHttpEvent(slot->userData, ZV_HTTP_EVENT_FLUSHED, 0);
    return 0;
}

int ZvHttpFinishRequest(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    HttpThreadSlot* slot = CheckedSlot(handle, "ZvHttpFinishRequest");
    if (!slot || !StateIn(slot->state, {kOpOpen, kOpSendHeaders, kOpWriteBody, kOpRead}))
        return -1;
    return Post(*slot, kOpFinish);
}

int ZvHttpRead(int handle, void* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!buffer || size < 1)
        return -1;
    HttpThreadSlot* slot = CheckedSlot(handle, "ZvHttpRead");
    if (!slot)
        return -1;
    uint32_t count = 0;
    int32_t userData = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
        if (!r || slot->state == kOpClose)
            return -1;
        // What was read ahead, or what WinInet holds, serves the read here,
        // at once; only a read that waits for the connection goes to the
        // worker.
        std::lock_guard<std::mutex> held(r->readLock);
        char* const into = static_cast<char*>(buffer);
        if (!r->headDone || !(TakeHeldLocked(*r, into, static_cast<uint32_t>(size), &count) ||
                              TakeBufferedLocked(*r, into, static_cast<uint32_t>(size), &count))) {
            r->readBuffer = buffer;
            r->readSize = static_cast<uint32_t>(size);
            return Post(*slot, kOpRead);
        }
        slot->state = kOpRead;
        userData = slot->userData;
    }
    KmNotifyHttpEvent(userData, ZV_HTTP_EVENT_READ, static_cast<int32_t>(count));
    return 0;
}

int ZvHttpGetAvailable(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    std::lock_guard<std::mutex> hold(g_lock);
    HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
    if (!r || !r->request)
        return -1;
    int64_t available = 0;
    {
        std::lock_guard<std::mutex> held(r->readLock);
        if (!r->headDone) {
            if (!BuildHeadLocked(*r))
                return -1;
            available = static_cast<int64_t>(r->head.size()) - r->headDelivered;
        }
        // Body bytes read ahead are readable now, as are those of a frame
        // handed over in parts.
        available += static_cast<int64_t>(r->aheadEnd - r->aheadStart);
        available += static_cast<int64_t>(r->framed.size() - r->framedDelivered);
    }
    if (std::u16string(r->method) == u"HEAD")
        return static_cast<int>(available);
    DWORD body = 0;
    if (!InternetQueryDataAvailable(r->request, &body, 0, 0))
        return -1;
    available += body;
    return static_cast<int>(std::min<int64_t>(available, 0x7FFFFFFF));
}

int ZvHttpClose(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    HINTERNET cut = nullptr;
    HttpThreadSlot* slot;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        slot = FindSlotLocked(static_cast<uint32_t>(handle));
        if (!slot || slot->state == kOpClose)
            return -1;
        slot->state = kOpClose;
        // A worker blocked in a transfer is woken by closing its request; it
        // then finds the close and carries it out.
        if (slot->inTransfer) {
            if (HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle))) {
                cut = r->request.exchange(nullptr);
            }
        }
    }
    if (cut)
        InternetCloseHandle(cut);
    if (--g_openCount <= 0) {
        g_openCount = 0;
        if (g_holdsConnection) {
            cJConnManager::closeConnection(true);
            g_holdsConnection = false;
        }
    }
    return Post(*slot, kOpClose);
}

void HTTP_Module_Uninit()
{
    if (g_useCount.load() <= 0)
        return;
    // The requests' handles go first, which wakes workers blocked in a
    // transfer, so that every worker reaches its wait and ends there.
    std::vector<HINTERNET> handles;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Told to exit before anything wakes them, so that a worker woken by
        // an operation posted earlier ends instead of reporting its close.
        for (auto& s : g_slots) {
            s->pending = kOpExit;
            if (s->handle != kFree)
                s->state = kOpClose;
        }
        for (auto& r : g_resources) {
            if (r->request)
                handles.push_back(r->request);
            r->request = nullptr;
        }
    }
    for (HINTERNET h : handles)
        InternetCloseHandle(h);
    if (g_session)
        InternetCloseHandle(g_session);
    g_session = nullptr;
    EndPool();
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto& r : g_resources)
            FreeResourceLocked(*r);
        g_resources.clear();
        g_slots.clear();
    }
    if (g_holdsConnection)
        cJConnManager::closeConnection(true);
    g_holdsConnection = false;
    g_openCount = 0;
    g_useCount.store(0);
}

// ---- What the security information reaches ---------------------------------------------

int ZscHttp_withSecurityInfo(int handle, int (*use)(const HttpSecurityInfo& info, void* context), void* context)
{
    if (handle == -1) {
        Trace("lHttpsGetCertificateInfo", "\r\n lHttpsGetCertificateInfo : Connection handle error \n");
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
    if (!r) {
        Trace("lHttpsGetCertificateInfo", "\r\n lHttpsGetCertificateInfo : Get resource error \n");
        return -1;
    }
    if (!r->sinfo)
        return -1;
    return use(*r->sinfo, context);
}

HINTERNET ZscHttp_requestHandle(int handle)
{
    std::lock_guard<std::mutex> hold(g_lock);
    HttpResource* r = FindResourceLocked(static_cast<uint32_t>(handle));
    return r ? r->request.load() : nullptr;
}
