// WinInet's requests: a request made from a URL or under an HTTP
// connection, its easy handle (proxy, credentials, redirects, the body and
// the added headers) and its sending; the URL helpers; the credential dialog
// that answers a challenge. A request runs as one libcurl easy handle on the
// process's WinInet thread (wininet_receive.cpp); the calling thread waits for
// the response head (synchronous sessions) or gets ERROR_IO_PENDING and the
// completion through the status callback (asynchronous sessions).
#include <wininet.h>
#include <winuser.h>

#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/tls_info.h"
#include "net/wininet_internal.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::net::wininet {

namespace {

// What one receive of a transfer takes from its connection at most (libcurl
// takes 16 KiB otherwise). Every piece is handed to the request's reader
// under the table lock, completing a read that waits for it; at 16 KiB those
// hand-overs, not the copies, are what a fast connection costs its reader.
constexpr long kReceivePiece = 128 * 1024;

// ErrorOf calls this when the peer's certificate was refused. The verify result is still stored in
// the easy handle, so the handle must not have been cleaned up yet. Results without a case of
// their own become the general certificate error.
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

}  // namespace

// Translates the result of a finished transfer into the code a WinInet caller expects. The easy
// handle is read for CURLE_PEER_FAILED_VERIFICATION alone, where the curl code does not say which
// certificate check failed.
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
    // For a code with no mapping, the moment of failure decides: once the response head was whole
    // there had been a working connection, so it counts as aborted; before that it counts as never
    // made.
    default: return headDone ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INTERNET_CANNOT_CONNECT;
    }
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
        // Both pointers are still null when an earlier step of the chain failed, and curl_free
        // accepts null, so one clean-up serves every outcome.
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

namespace {

// https requests verify against the device's anchors at the device's time.
CURLcode OnSslContext(CURL* easy, void* context, void* data)
{
    (void)easy;
    (void)data;
    platform::net::UseDeviceTrust(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

// Picks the proxy out of WinInet's per-scheme list. "http=p:80;https=q:81" is cut after "http=" to
// "p:80;https=q:81" and then at the ';' to "p:80". Text without "http=" is returned unchanged.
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

// Replaces separators one for one and leaves the entries themselves alone: "a.test;b.test c.test"
// becomes "a.test,b.test,c.test".
std::string BypassList(const std::string& wininet)
{
    // WinInet separates the list by ';' or blanks, libcurl by ','.
    std::string list;
    for (char c : wininet)
        list += (c == ';' || c == ' ') ? ',' : c;
    return list;
}

// Appends each non-empty line of a caller's header block to the list, without checking its form.
// For "A: 1\r\nB: 2" the first line ends at offset 4, the empty stretch between CR and LF at
// offset 5 is skipped, and the second line starts at 6. The list head is passed by address because
// the first append creates it.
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
    // The flags, the proxy, the agent and the credentials belong to the session, so a request
    // whose session can't be found can't be started.
    std::shared_ptr<Handle> session = SessionOfLocked(request);
    if (!session)
        return ERROR_INVALID_HANDLE;
    // A request holds one transfer at a time. Sending again marks the earlier one closed, stops it
    // and lets go of it before a new one is made, so a retry after a challenge starts from a fresh
    // easy handle.
    if (request.transfer) {
        request.transfer->closed = true;
        StopTransfer(request.transfer);
        request.transfer.reset();
    }
    auto t = std::make_shared<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy)
        return ERROR_NOT_ENOUGH_MEMORY;
    t->handle = request.value;
    // Copied from the session at the start. The callers look at this flag after BeginLocked to
    // choose between ERROR_IO_PENDING and waiting for the head.
    t->async = (session->flags & INTERNET_FLAG_ASYNC) != 0;
    t->follow = !(request.requestFlags & INTERNET_FLAG_NO_AUTO_REDIRECT);
    t->receiveTimeout = request.timeouts.receive;
    // The value an asynchronous completion is to report: InternetOpenUrlW passes the new request's
    // handle value, the sending functions pass TRUE.
    t->completeResult = completeResult;
    CURL* e = t->easy;

    // The proxy the session says; a direct session also keeps libcurl from
    // taking one from the environment.
    std::u16string proxy;
    std::u16string bypass;
    // An explicit proxy comes from the session and a preconfigured one from the device profile.
    // With other access types both strings stay empty, and the bypass list is then not looked at.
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
        // For https through a proxy libcurl first sends CONNECT. Without this option the proxy's
        // reply to it would also reach OnHeader, ahead of the head of the real response.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!session->proxyCredentials.user.empty()) {
            // Naming Basic as the one method lets libcurl send the credentials with the first
            // request instead of waiting for a 407. They are there once InternetErrorDlg has
            // stored them in the session.
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, session->proxyCredentials.user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, session->proxyCredentials.password.c_str());
        }
    }
    if (!t->network.Apply(e, request.url, !t->proxy.empty())) {
        // The transfer gives up its pointer before the handle is cleaned up, so it is not left
        // holding a freed one. It has not been attached to the request yet and goes away on
        // return.
        t->easy = nullptr;
        curl_easy_cleanup(e);
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    }
    // The lookup uses the host and port of the request's own URL, so credentials given for "h:80"
    // are not used for "h:8080". With libcurl's defaults they are also not passed on to another
    // host that a redirect leads to.
    auto cred = session->serverCredentials.find(HostPortOf(request.url));
    if (cred != session->serverCredentials.end()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, cred->second.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, cred->second.password.c_str());
    }

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    t->https = strncasecmp(request.url.c_str(), "https:", 6) == 0;
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https request never drops to plain http on a redirect.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t->https ? "https" : "http,https");
    // Keeps libcurl from using signals for its timeouts, which a process with several threads
    // can't have.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follow ? 1L : 0L);
    // The eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which ErrorOf turns
    // into ERROR_HTTP_REDIRECT_FAILED.
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // A connect timeout of zero is not passed on, which leaves libcurl's own default in force.
    if (request.timeouts.connect)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect));
    if (request.http10)
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!session->agent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, session->agent.c_str());
    if (request.method == "POST") {
        // libcurl does not copy what CURLOPT_POSTFIELDS points at, so the bytes must live in the
        // transfer until it ends. This copy is also what lets the caller's buffer go away as soon
        // as the send returns ERROR_IO_PENDING. A null body counts as empty whatever length came
        // with it.
        t->body.assign(static_cast<const char*>(body), body ? bodyLength : 0);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        // The explicit size lets a body contain zero bytes; without it libcurl would measure the
        // data as a C string and stop at the first zero.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
        // WinInet adds no type of its own and does not wait for 100-continue.
        t->headerList = curl_slist_append(t->headerList, "Content-Type:");
        t->headerList = curl_slist_append(t->headerList, "Expect:");
    } else if (request.method == "HEAD") {
        // A HEAD response announces a length but carries no body. CURLOPT_NOBODY tells libcurl so;
        // setting just the method name would leave it waiting for data that does not come.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // The kept headers go in before those of this one send. They stay with the request and are
    // added again at every later send, while extraHeaders apply once.
    for (auto& [name, value] : request.addedHeaders)
        t->headerList = curl_slist_append(t->headerList, (name + ": " + value).c_str());
    AddHeaderLines(&t->headerList, extraHeaders);
    // libcurl keeps the pointer to the list and does not copy it, so the list belongs to the
    // transfer and must last as long as the easy handle uses it.
    if (t->headerList)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    // The callbacks get a bare pointer that holds no reference, so the Transfer has to outlive its
    // easy handle's activity.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // Progress reporting is off by default in libcurl, and OnProgress would not be called without
    // this.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceivePiece);

    // Everything the worker and the callbacks may look at is set before StartTransfer: first this
    // flag, then the request's link to its transfer. After the start the transfer can make
    // progress, so new settings belong above this point.
    t->openPending = t->async;
    request.transfer = t;
    StartTransfer(t);
    return 0;
}

// Waits (synchronous sessions) for the response head or the end; the
// request's error, or ERROR_INTERNET_OPERATION_CANCELLED when it was closed.
// Once the head is whole the request has succeeded, even when the body
// failed before this thread woke: the reader gets the data that came before
// the failure, and the failure after it.
DWORD AwaitHeadLocked(std::unique_lock<std::mutex>& guard, const std::shared_ptr<Transfer>& t)
{
    // The wait releases the table lock, so other threads can use or close handles meanwhile, and
    // anything read before it may have changed. The predicate is checked again on each wake,
    // because the condition variable is shared by the whole table.
    Handles().changed.wait(guard, [&] { return t->headDone || t->finished || t->closed; });
    // Closing is tested first, so a request that was closed reports cancellation even if its head
    // had arrived as well.
    if (t->closed)
        return ERROR_INTERNET_OPERATION_CANCELLED;
    return t->finished && !t->headDone ? t->error : 0;
}

}  // namespace

}  // namespace platform::net::wininet

using namespace platform::net::wininet;

// Creates a request directly under the session, with no connection handle between, and starts it
// in the same call. A synchronous session gets the handle once the response head is in. An
// asynchronous one gets null with ERROR_IO_PENDING, and the handle comes later as the result of
// the completion.
HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext)
{
    std::string url = Narrow(lpszUrl);
    std::u16string headers;
    // A length of -1 means that the text ends at its terminator; otherwise exactly that many
    // characters are taken.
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
        // The URL is checked before a handle is made, so a bad one leaves nothing behind to close.
        if (DWORD error = CheckUrl(url)) {
            SetLastError(error);
            return nullptr;
        }
        request = AddLocked(Kind::Request, session, dwContext);
        request->url = url;
        request->requestFlags = dwFlags;
    }
    // Called with the table unlocked, because the lock is not recursive and a callback may itself
    // use WinInet handles.
    IndicateCreated(request->value);
    std::unique_lock<std::mutex> guard(t.lock);
    // While the table was unlocked the new handle may have been closed, for example by the
    // application's callback. The shared pointer keeps the object alive, but a request no longer
    // in the table must not be started.
    if (!t.handles.count(request->value)) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return nullptr;
    }
    DWORD error = BeginLocked(*request, headers, nullptr, 0, request->value);
    // Holding the transfer through its own pointer keeps it alive through the wait below, even if
    // the request lets go of it.
    std::shared_ptr<Transfer> transfer = request->transfer;
    if (!error && transfer->async) {
        SetLastError(ERROR_IO_PENDING);
        return nullptr;
    }
    if (!error)
        error = AwaitHeadLocked(guard, transfer);
    if (error) {
        // The lock is given up before the close, which works on the same table. SetLastError comes
        // after the close, so that nothing done there replaces the error the caller is to see. The
        // caller never receives this handle, so it has to be closed here.
        guard.unlock();
        InternetCloseHandle(reinterpret_cast<HINTERNET>(request->value));
        SetLastError(error);
        return nullptr;
    }
    return reinterpret_cast<HINTERNET>(request->value);
}

// Splits an http or https URL into the caller's component structure. Scheme, host, user, password
// and port come from libcurl's parse; path and extra information are cut from the text itself, so
// they keep the caller's spelling.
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
    // A length of zero means that the text is terminated.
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
    // Flags of 0 ask for no decoding, so an escape such as "%40" in a password stays as written. A
    // part that the URL lacks comes back as an empty string. The value libcurl allocates is copied
    // and freed at once.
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
    // A caller who gives neither a buffer nor a length for the extra information gets it as part
    // of the path: "/a?x=1" whole, instead of "/a" and "?x=1".
    bool keepExtra = !lpUrlComponents->lpszExtraInfo && lpUrlComponents->dwExtraInfoLength == 0;
    if (pathAt != std::string::npos) {
        size_t extraAt = keepExtra ? std::string::npos : narrow.find_first_of("?#", pathAt);
        path = narrow.substr(pathAt, extraAt == std::string::npos ? std::string::npos : extraAt - pathAt);
        if (extraAt != std::string::npos)
            extra = narrow.substr(extraAt);
    }
    bool https = strcasecmp(scheme.c_str(), "https") == 0;
    // CheckUrl has let through no scheme but http and https, so whatever is not https is http.
    lpUrlComponents->nScheme = https ? INTERNET_SCHEME_HTTPS : INTERNET_SCHEME_HTTP;
    lpUrlComponents->nPort = portText.empty()
                                 ? (https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT)
                                 : static_cast<INTERNET_PORT>(std::strtoul(portText.c_str(), nullptr, 10));

    // Each part: copied when the caller gave a buffer, else pointed at in
    // the caller's text when its length field is non-zero.
    bool ok = true;
    // Serves each component in one of three ways. With a buffer, the text is copied with its
    // terminator. With no buffer but a non-zero length, the pointer is aimed into the caller's URL
    // and the length set; that text is not terminated at the part's end. With neither, the field
    // is left alone.
    auto fill = [&](LPWSTR& buffer, DWORD& length, const std::string& value) {
        std::u16string wide = platform::core::FromUtf8(value);
        if (buffer) {
            // The length must leave room for the terminator. A host "h.test" has 6 characters, so
            // a length of 6 fails and is replaced by the 7 needed, while a length of 7 succeeds
            // and is replaced by 6. A failure leaves this one part uncopied; the remaining parts
            // are still filled, so one call reports every size that is too small.
            if (length <= wide.size()) {
                length = static_cast<DWORD>(wide.size() + 1);
                ok = false;
                return;
            }
            std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
            length = static_cast<DWORD>(wide.size());
        } else if (length) {
            size_t at = wide.empty() ? std::u16string::npos : url.find(wide);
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

HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    (void)lpszReferrer;
    (void)lplpszAcceptTypes;
    // A missing or empty verb means GET and a missing or empty object the root path, so object is
    // not empty when its first character is tested below.
    std::string verb = lpszVerb && *lpszVerb ? Narrow(lpszVerb) : "GET";
    std::string object = lpszObjectName && *lpszObjectName ? Narrow(lpszObjectName) : "/";
    std::string version = Narrow(lpszVersion);
    for (char c : verb + object) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there
        // and would be refused as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            // A blank or control character would change the request line.
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return nullptr;
        }
    }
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
        // Either the connection or this request can ask for https; a request can't turn it off for
        // a secure connection.
        bool secure = ((dwFlags | connect->flags) & INTERNET_FLAG_SECURE) != 0;
        r->url = std::string(secure ? "https://" : "http://") + connect->host + ":" +
                 std::to_string(connect->port) + object;
        r->method = verb;
        // Any other version text leaves the choice of protocol version to libcurl, since
        // BeginLocked sets one for 1.0 alone.
        r->http10 = version == "HTTP/1.0";
        r->requestFlags = dwFlags;
        value = r->value;
    }
    // The handle value was copied out under the lock, because the status callback must run without
    // it and may close the request.
    IndicateCreated(value);
    return reinterpret_cast<HINTERNET>(value);
}

// Starts the request with this call's headers and body. On an asynchronous session FALSE with
// ERROR_IO_PENDING means that it was started. A synchronous call returns TRUE once the head has
// arrived, whatever the HTTP status, so the caller must look at the status for a 401 or 404.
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

namespace {

// One header line split into name and value (blanks around the value
// dropped); false when it has no colon or no name.
bool SplitHeaderLine(const std::string& line, std::string* name, std::string* value)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *name = line.substr(0, colon);
    // For "Accept:  a/b " the value runs from offset 9 to 11, giving "a/b". When only blanks
    // follow the colon no start is found and the value is empty.
    size_t start = line.find_first_not_of(" \t", colon + 1);
    size_t end = line.find_last_not_of(" \t");
    *value = start == std::string::npos ? std::string() : line.substr(start, end - start + 1);
    return true;
}

// Tells which bytes InternetCanonicalizeUrlW must escape. '%' is not among them, which is how
// existing escapes survive. Bytes from 0x80 up are, so "é" becomes its two UTF-8 bytes "%C3%A9".
bool UnsafeInUrl(unsigned char c)
{
    // The range test must come before strchr, which would also find a zero byte, as the terminator
    // of the set.
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

}  // namespace

// Changes the headers kept with the request, which BeginLocked adds at each send; a transfer
// already started is not affected. Names are compared without regard to case.
BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers)
{
    const DWORD known = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_ADD_IF_NEW | HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA |
                        HTTP_ADDREQ_FLAG_REPLACE;
    // An unknown modifier is refused and traced instead of ignored, so the caller does not take an
    // unsupported change for done.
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
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
        // For a name not yet present the modifiers make no difference, except that REPLACE with an
        // empty value asks for removal and there is nothing to remove.
        if (same == kept.end()) {
            if (!value.empty() || !(dwModifiers & HTTP_ADDREQ_FLAG_REPLACE))
                kept.emplace_back(name, value);
        } else if (dwModifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            return FALSE;
        } else if (dwModifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA) {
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

// Opens the request for a body written in pieces. Nothing goes to the network yet:
// InternetWriteFile collects the bytes in memory and HttpEndRequestW sends them in one go. Calling
// this again discards what was written so far.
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

// Adds to the body collected since HttpSendRequestExW and succeeds without touching the network,
// also on asynchronous sessions. Connection errors therefore show up at HttpEndRequestW.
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
    // Writing is allowed between HttpSendRequestExW and HttpEndRequestW; outside that span there
    // is no body to add to.
    if (!request->bodyOpen) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    request->writtenBody.append(static_cast<const char*>(lpBuffer), dwNumberOfBytesToWrite);
    *lpdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    return TRUE;
}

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
    // The body is closed before the send is tried, so after a failure the caller must begin again
    // with HttpSendRequestExW and write the data anew.
    request->bodyOpen = false;
    std::string body;
    // The swap takes the bytes without copying and leaves the request's buffer empty. The local
    // string may end with this call, because BeginLocked copies what it posts.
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

// Escapes unsafe characters in the path, query and fragment, and refuses what CheckUrl does not
// accept. It does not resolve "." or ".." segments.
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
    // With no path, query or fragment, rest is npos and this copies the whole URL, leaving nothing
    // to escape.
    std::string encoded = url.substr(0, rest);
    if (rest != std::string::npos) {
        for (size_t i = rest; i < url.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(url[i]);
            if (UnsafeInUrl(c)) {
                // Room for '%', two hex digits and the terminator; the unsigned byte keeps the
                // number to two digits.
                char escape[4];
                std::snprintf(escape, sizeof(escape), "%%%02X", c);
                encoded += escape;
            } else {
                encoded += static_cast<char>(c);
            }
        }
    }
    // The escaped form is checked even when ICU_NO_ENCODE asks for the original, because libcurl's
    // parser refuses blanks that are not escaped.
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

constexpr int kUserEdit = 1001;
constexpr int kPasswordEdit = 1002;

// Carries the dialog's input back to InternetErrorDlg, on whose stack it lives; that works because
// the dialog is modal and has ended before that function goes on.
struct CredentialAnswer {
    std::u16string user;
    std::u16string password;
};

// Keeps the pointer to the answer in the dialog's own storage at WM_INITDIALOG and uses it when OK
// is pressed. The answer is filled before EndDialog, whose second argument becomes the result of
// the dialog call. Cancel leaves the answer empty.
INT_PTR CALLBACK CredentialProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: SetWindowLongW(dialog, DWL_USER, static_cast<LONG>(lParam)); return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDOK) {
            auto* answer = reinterpret_cast<CredentialAnswer*>(GetWindowLongW(dialog, DWL_USER));
            // Holds 255 characters and the terminator; a longer entry is cut there.
            WCHAR text[256];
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
    // The buffer counts 16-bit units, not bytes, which is the unit the template format is built
    // from.
    void Word(uint16_t v) { bytes_.push_back(v); }
    void Dword(uint32_t v)
    {
        // The low half goes first, so the two units read back as one little-endian 32-bit value.
        Word(static_cast<uint16_t>(v & 0xFFFF));
        Word(static_cast<uint16_t>(v >> 16));
    }
    void Text(const char16_t* s)
    {
        for (; *s; ++s)
            Word(*s);
        Word(0);
    }
    void Align()
    {
        // Each item of a template must start on a 32-bit boundary. An odd number of 16-bit units
        // means that the next one would be off by two bytes, so one zero unit is put in.
        if (bytes_.size() % 2)
            Word(0);
    }
    // Writes one control in the order Windows reads it: style, extended style, position and size,
    // id, class, text and the size of its creation data, which is none. The 0xFFFF before the atom
    // says that a predefined class number follows in place of a class name.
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
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);
    }
    // The pointer goes into the vector, so it is good until the next write and as long as the
    // writer lives.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    std::vector<uint16_t> bytes_;
};

}  // namespace

// Asks for credentials after a 401 or 407 and stores them in the session, then answers
// ERROR_INTERNET_FORCE_RETRY so that the caller sends the request again. The stored credentials
// are picked up by BeginLocked at that send.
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
        // Without a whole response head the status stays 0, which the test below treats as no
        // challenge.
        if (request->transfer && request->transfer->headDone)
            status = request->transfer->status;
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
    // The number of items, which must match the Item calls below: two labels, two edits and two
    // buttons. The four values after it are the position and size in dialog units.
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
    // The table is unlocked while the dialog is up, since the user may take any amount of time and
    // other requests must go on.
    INT_PTR chosen = DialogBoxIndirectParamW(nullptr, w.Get(), hWnd, &CredentialProc,
                                             reinterpret_cast<LPARAM>(&answer));
    // -1 means that the dialog could not be created, so the system's error is passed on; any other
    // result but IDOK counts as cancelled.
    if (chosen != IDOK)
        return chosen == -1 ? GetLastError() : ERROR_CANCELLED;

    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    // The handle is looked up again because it may have been closed while the dialog was open.
    // Status and host were taken before, so the answer is filed under the challenge that was
    // shown.
    std::shared_ptr<Handle> request = FindLocked(hRequest);
    std::shared_ptr<Handle> session = request ? SessionOfLocked(*request) : nullptr;
    if (!session)
        return ERROR_INVALID_HANDLE;
    Credentials given{platform::core::ToUtf8(answer.user), platform::core::ToUtf8(answer.password)};
    // A session has one set of proxy credentials but one set for each server's host and port. A
    // new answer replaces the earlier one, so a mistyped password can be corrected at the next
    // challenge.
    if (status == 407)
        session->proxyCredentials = given;
    else
        session->serverCredentials[hostPort] = given;
    return ERROR_INTERNET_FORCE_RETRY;
}
