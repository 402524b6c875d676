// WinInet's handles and their options: the process-wide table of sessions,
// HTTP connections and requests, the time-outs and proxies set on them, the
// security information of an https request, and closing (a handle with all
// made under it).
#include <wininet.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/wininet_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::net::wininet {

// Builds the table on first use and leaves it allocated for the life of the process, so no
// destructor at exit takes it from a thread still using it. Its lock guards the handles and the
// default time-outs.
Table& Handles()
{
    static auto* table = new Table();
    return *table;
}

// Copies the caller's text; null becomes an empty string, so callers need only test for empty.
std::u16string Text(LPCWSTR s)
{
    return s ? std::u16string(s) : std::u16string();
}

std::string Narrow(LPCWSTR s)
{
    return s ? platform::core::ToUtf8(s) : std::string();
}

// The caller must hold the table's lock. The shared pointer returned keeps the handle's object
// alive even if the handle is closed and leaves the table later. On failure the last error is
// already set, so callers just return.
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

// Tells two failures apart through the last error: an unknown handle keeps the
// ERROR_INVALID_HANDLE set by FindLocked, while a live handle of another kind gives
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
std::shared_ptr<Handle> FindKindLocked(HINTERNET h, Kind kind)
{
    std::shared_ptr<Handle> found = FindLocked(h);
    if (found && found->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return found;
}

// Climbs the parent links, for example request to connection to session, and answers null if a
// link leads to a handle no longer in the table. It needs the lock throughout, as it walks by raw
// pointers that the table's entries keep alive. The starting handle must itself be in the table,
// because the last lookup would otherwise insert an empty entry.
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

// Creates a handle with a value not in use and enters it in the table, with the lock held by the
// caller. Without a parent it starts from the process-wide time-outs.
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
        // Callback and time-outs are copied, not shared: a change on a session after this point
        // reaches handles made under it later, but not this one. The parent's list of children is
        // what InternetCloseHandle follows to close everything below a handle.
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

}  // namespace platform::net::wininet

namespace {

using namespace platform::net::wininet;

// As constructed it describes a direct connection, which is what a query reports for a session
// opened with direct access.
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

// Maps an option to its field in the given time-outs. Null means the option is no time-out, and
// the query and set functions also use it that way, to reject options they do not know. The
// pointer leads into the caller's structure, so reading or writing through it on table data needs
// the lock.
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

BOOL Unsupported(const char* api, DWORD option)
{
    char detail[32];
    std::snprintf(detail, sizeof(detail), "option %lu", option);
    platform::core::TraceUnsupported(api, detail);
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
}

// Copies text, terminator included, into memory from LocalAlloc, which the receiver releases with
// LocalFree. "ab" takes 6 bytes. The result is null when the allocation fails.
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
    // The first call only measures: it returns the length in characters with the terminator
    // counted. The second fills the string, and the resize cuts the terminator off: "CN=a"
    // measures 5 and ends as 4 characters.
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
    // Everything needed from the transfer is copied into these locals under the lock, so decoding
    // the certificate and filling the caller's buffer happen with the lock released, whatever
    // becomes of the request meanwhile.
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
        // A request with no transfer yet, or whose connection has not recorded TLS details and a
        // server certificate, has nothing to report; that is a matter of its state, not a bad
        // handle.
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
    // A null buffer serves as a size query: the needed size is stored and the call fails with
    // ERROR_INSUFFICIENT_BUFFER, so a caller can allocate and ask again.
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
        // The record is built locally and copied bytewise, so the caller's buffer need not be
        // aligned for it.
        std::memcpy(lpBuffer, &out, sizeof out);
        return TRUE;
    }
    PCCERT_CONTEXT certificate = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
    if (!certificate) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    // Only the pointer is copied out. The context is deliberately not freed on this path: it now
    // belongs to the caller, who releases it with CertFreeCertificateContext.
    if (dwOption == INTERNET_OPTION_SERVER_CERT_CONTEXT) {
        std::memcpy(lpBuffer, &certificate, sizeof certificate);
        return TRUE;
    }
    INTERNET_CERTIFICATE_INFO out{};
    out.ftStart = certificate->pCertInfo->NotBefore;
    out.ftExpiry = certificate->pCertInfo->NotAfter;
    // The name blobs point into the certificate context, so they must be turned into separate
    // strings before the context is freed below. Each string becomes the caller's to free.
    out.lpszSubjectInfo = LocalText(NameText(certificate, &certificate->pCertInfo->Subject));
    out.lpszIssuerInfo = LocalText(NameText(certificate, &certificate->pCertInfo->Issuer));
    out.lpszProtocolName = LocalText(info.dwProtocol == 128 ? u"TLS" : u"SSL");
    out.lpszSignatureAlgName = LocalText(signatureName);
    out.lpszEncryptionAlgName = nullptr;
    out.dwKeySize = info.dwCipherStrength;
    CertFreeCertificateContext(certificate);
    std::memcpy(lpBuffer, &out, sizeof out);
    return TRUE;
}

}  // namespace

using namespace platform::net::wininet;

// Checks all arguments before touching the table, so a refused call leaves no handle behind. The
// asynchronous flag is the only one accepted.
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
    // A session gets context 0, and Indicate skips handles without a context, so a callback set on
    // the session is never called for the session itself; it takes effect through the handles that
    // inherit it.
    std::shared_ptr<Handle> h = AddLocked(Kind::Session, nullptr, 0);
    h->accessType = dwAccessType;
    // Proxy strings passed with any other access type are ignored.
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
        h->proxy = Text(lpszProxy);
        h->bypass = Text(lpszProxyBypass);
    }
    h->flags = dwFlags;
    h->agent = Narrow(lpszAgent);
    return reinterpret_cast<HINTERNET>(h->value);
}

BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    if (dwOption == INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT ||
        dwOption == INTERNET_OPTION_SECURITY_CONNECTION_INFO || dwOption == INTERNET_OPTION_SERVER_CERT_CONTEXT)
        return QuerySecurityOption(hInternet, dwOption, lpBuffer, lpdwBufferLength);
    // Taking the address of a default's slot reads no value, so this check can run before the lock
    // is taken.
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
    // A null handle is valid and selects the process-wide time-outs or the device's proxy; a
    // handle that is given but unknown fails.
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
    std::shared_ptr<Handle> session = h ? SessionOfLocked(*h) : nullptr;
    guard.unlock();
    // No handle and a preconfigured session both report the device's proxy, a proxy session
    // reports its own strings, and a direct session leaves the setting as constructed.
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
    // Both strings count with their terminators: a proxy of 4 characters and an empty bypass list
    // add (4 + 1 + 0 + 1) * 2 = 12 bytes to the record.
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
        // The record's pointers lead into this same buffer, so the caller frees nothing
        // separately, but the strings last only as long as the buffer and do not follow a copy of
        // the record.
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

// With a null handle a time-out goes to the process-wide defaults, which AddLocked copies into
// sessions opened afterwards; existing handles keep theirs.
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
        std::memcpy(TimeoutSlot(h ? h->timeouts : t.defaults, dwOption), lpBuffer, sizeof(DWORD));
        // The transfer holds its own copy of the receive time-out, so a change must be passed on
        // to reach a request already under way.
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
    h->accessType = info->dwAccessType;
    // Access types without a proxy clear both strings, so no earlier proxy lingers. Text makes
    // copies, so the caller may free its own strings after the call.
    h->proxy = info->dwAccessType == INTERNET_OPEN_TYPE_PROXY ? Text(info->lpszProxy) : std::u16string();
    h->bypass = info->dwAccessType == INTERNET_OPEN_TYPE_PROXY ? Text(info->lpszProxyBypass) : std::u16string();
    return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    Table& t = Handles();
    std::unique_lock<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> root = FindLocked(hInternet);
    if (!root)
        return FALSE;
    // The handle and everything made under it, children first.
    std::vector<std::shared_ptr<Handle>> closing;
    // An explicit stack replaces recursion. A session S with connections A and B is gathered as S,
    // B, A. The shared pointers in the list keep the objects alive after they leave the table.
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
        // Once out of the table, a handle can no longer be found by Indicate, so no new callback
        // starts for it. Clearing openPending likewise stops CompleteOpenLocked from queuing a
        // completion.
        t.handles.erase(h->value);
        if (h->transfer) {
            h->transfer->closed = true;
            h->transfer->readPending = false;
            h->transfer->openPending = false;
            StopTransfer(h->transfer);
        }
    }
    // Only the root needs unlinking, since the parents of all handles below it are being closed
    // too. A root whose parent is not in the table has nothing to unlink.
    if (auto parent = t.handles.find(root->parent); parent != t.handles.end()) {
        auto& siblings = parent->second->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root->value), siblings.end());
    }
    t.changed.notify_all();
    // No callback of these handles may run on once the caller goes on to free
    // what the context names; one running on this very thread is the caller.
    std::thread::id self = std::this_thread::get_id();
    // The wait releases the lock, which Indicate needs to strike its record and signal the change.
    // Without the exception for this thread, a callback closing its own handle would wait for
    // itself forever.
    t.changed.wait(guard, [&] {
        for (auto& h : closing)
            for (auto& id : h->inCallback)
                if (id != self)
                    return false;
        return true;
    });
    return TRUE;
}

// Only records the server, port and credentials in a new handle under the session; nothing here
// contacts the server.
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
        // Port 0 asks for the scheme's default: 443 with the secure flag, otherwise 80.
        c->port = nServerPort ? nServerPort
                              : ((dwFlags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT
                                                                  : INTERNET_DEFAULT_HTTP_PORT);
        // Credentials are kept on the session under host and resolved port, such as "host:80", so
        // a later connection to the same pair with a user name replaces them, and one without
        // leaves them as they are.
        if (lpszUserName && *lpszUserName)
            session->serverCredentials[host + ":" + std::to_string(c->port)] = {Narrow(lpszUserName),
                                                                                Narrow(lpszPassword)};
        value = c->value;
    }
    // Must come after the block above has released the lock: Indicate takes the same non-recursive
    // mutex and then runs the application's callback, which may itself call back into these
    // functions.
    IndicateCreated(value);
    return reinterpret_cast<HINTERNET>(value);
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
