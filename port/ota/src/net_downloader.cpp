/*
 * Runs HTTP transfers on WinInet handles: Open makes one session with the connection manager's
 * proxy, Download streams a GET into an output stream and Send posts a body. In an asynchronous
 * session a call returns ERROR_IO_PENDING, and the status callback stores the new handle and the
 * error in atomic members, then signals m_hEvent, on which the calling thread waits in
 * WaitForWinInetOperation. m_phase tells the callback how to read a notification, so it must be
 * set before the WinInet call it belongs to. Download and Send open the session when there is
 * none, and Close ends it together with the event.
 */
#include "port_ota/net_downloader.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <vector>

namespace {

// Upper bound in milliseconds on how long a cancel request goes unnoticed during a wait; time-outs
// are also counted in these steps.
constexpr DWORD kWaitSliceMs = 500;
// Given when the connection manager holds no connection.
constexpr DWORD kNotConnected = 10057;
// Given when a body ends before its Content-Length and nothing names a
// better reason.
constexpr DWORD kCutShort = ERROR_INTERNET_CONNECTION_ABORTED;
constexpr DWORD kNoLength = 12153;
// WinInet flags of the credential dialog.
constexpr DWORD kDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

struct StatusName {
    DWORD status;
    const char* name;
};

const StatusName kStatusNames[] = {
    {10, "INTERNET_STATUS_RESOLVING_NAME"},
    {11, "INTERNET_STATUS_NAME_RESOLVED"},
    {20, "INTERNET_STATUS_CONNECTING_TO_SERVER"},
    {21, "INTERNET_STATUS_CONNECTED_TO_SERVER"},
    {30, "INTERNET_STATUS_SENDING_REQUEST"},
    {31, "INTERNET_STATUS_REQUEST_SENT"},
    {40, "INTERNET_STATUS_RECEIVING_RESPONSE"},
    {41, "INTERNET_STATUS_RESPONSE_RECEIVED"},
    {42, "INTERNET_STATUS_CTL_RESPONSE_RECEIVED"},
    {43, "INTERNET_STATUS_PREFETCH"},
    {50, "INTERNET_STATUS_CLOSING_CONNECTION"},
    {51, "INTERNET_STATUS_CONNECTION_CLOSED"},
    {60, "INTERNET_STATUS_HANDLE_CREATED"},
    {70, "INTERNET_STATUS_HANDLE_CLOSING"},
    {80, "INTERNET_STATUS_DETECTING_PROXY"},
    {100, "INTERNET_STATUS_REQUEST_COMPLETE"},
    {110, "INTERNET_STATUS_REDIRECT"},
    {120, "INTERNET_STATUS_INTERMEDIATE_RESPONSE"},
    {140, "INTERNET_STATUS_USER_INPUT_REQUIRED"},
    {200, "INTERNET_STATUS_STATE_CHANGE"},
    {320, "INTERNET_STATUS_COOKIE_SENT"},
    {321, "INTERNET_STATUS_COOKIE_RECEIVED"},
    {324, "INTERNET_STATUS_PRIVACY_IMPACTED"},
};

// The browser's user agent, which servers of suites may expect.
std::u16string UserAgent()
{
    std::u16string agent;
    if (RegUtil::GetString(HKEY_LOCAL_MACHINE, ForeignSetting::kIeAgentKey, ForeignSetting::kIeAgent, agent))
        return agent;
    // Asked only when the first key gives nothing; with neither value the session is opened with
    // an empty agent string.
    if (RegUtil::GetString(HKEY_LOCAL_MACHINE, ForeignSetting::kBrowserAgentKey, ForeignSetting::kBrowserAgent,
                           agent))
        return agent;
    return std::u16string();
}

// The fallback covers a header that is absent or not a number. Callers pass 0, so a missing
// Content-Length reads as 0 and means "length unknown" in Download.
DWORD QueryNumber(HINTERNET request, DWORD level, DWORD fallback)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
        return fallback;
    return value;
}

std::u16string QueryText(HINTERNET request, DWORD level, DWORD* index)
{
    // Two passes: the first call has no buffer and fails with the size in bytes, terminator
    // included; the second reports the size without it. For "OK" the first gives 6, so 4
    // characters are reserved, and the second gives 4, which trims the text to 2.
    DWORD size = 0;
    // The sizing call works on a copy of the index, so just the call that fetches the text can
    // move the caller on to the next header of the same name.
    DWORD probe = index ? *index : 0;
    if (HttpQueryInfoW(request, level, nullptr, &size, index ? &probe : nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::u16string();
    std::u16string text(size / sizeof(WCHAR) + 1, u'\0');
    if (!HttpQueryInfoW(request, level, text.data(), &size, index))
        return std::u16string();
    text.resize(size / sizeof(WCHAR));
    return text;
}

// The owner of the credential dialog: the manager's main window, when there
// is one.
HWND DialogOwner()
{
    return FindWindowW(u"Moltra_AMS", nullptr);
}

}  // namespace

std::string NetStatus_GetName(DWORD status)
{
    for (const StatusName& row : kStatusNames)
        if (row.status == status)
            return row.name;
    // A value without a row is still readable in a trace: 99 gives "99".
    return std::to_string(status);
}

NetDownloader::NetDownloader(IUserCancel* cancel, IProgressReporter* progress)
    : m_cancel(cancel), m_progress(progress)
{
    // Auto-reset and initially unsignalled: a completion that arrives before the wait begins is
    // kept, and one wait consumes it.
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

NetDownloader::~NetDownloader()
{
    // Close leaves the handle fields it has closed null, so the calls below cannot close the same
    // handle twice.
    Close();
    m_connMgr.Release();
    CloseHandleField(m_hRequest);
    CloseHandleField(m_hConnect);
    CloseHandleField(m_hFile);
    CloseHandleField(m_hInternet);
}

void NetDownloader::CloseHandleField(std::atomic<HINTERNET>& field)
{
    // The exchange takes the handle out in one step. The callback changes these fields from
    // WinInet's thread, and two threads must not both get the same handle to close.
    if (HINTERNET h = field.exchange(nullptr))
        InternetCloseHandle(h);
}

bool NetDownloader::CancelAsked()
{
    // The answer sticks: after the first non-zero reply m_cancelled stays true whatever the cancel
    // object says later, and nothing in this class resets it. A null cancel object means that
    // nobody asks to cancel.
    if (m_cancel && m_cancel->IsCancelled())
        m_cancelled = true;
    return m_cancelled;
}

DWORD NetDownloader::Open(DWORD timeout, bool async)
{
    (void)timeout;
    // An open session is kept as it is, whatever async says. Send can therefore find itself on the
    // asynchronous session of an earlier Download and has to cope with pending calls.
    if (m_hInternet)
        return 0;
    // Close also destroys the event, so a reopened downloader needs a new one.
    if (!m_hEvent)
        m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_connMgr.Init())
        return kNotConnected;
    m_connMgr.GetStatus();
    // Read only after Init has succeeded; an empty name selects a direct session.
    std::u16string proxy = m_connMgr.getProxy();
    std::u16string agent = UserAgent();
    HINTERNET session = proxy.empty() ? InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                                                      async ? INTERNET_FLAG_ASYNC : 0)
                                      : InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy.c_str(),
                                                      nullptr, async ? INTERNET_FLAG_ASYNC : 0);
    if (!session)
        return GetLastError();
    m_hInternet = session;
    // Set before any connection or request exists, because handles derived from the session
    // inherit the callback it has when they are created.
    InternetSetStatusCallbackW(session, &NetDownloader::SInternetStatusCallback);
    // The installer's transfers run over slow links: every time-out of the
    // session is eight times WinInet's own.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_CONNECT_RETRIES,
                         INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (InternetQueryOptionW(session, option, &value, &size)) {
            // The list also holds the number of connection retries, which is a count and not a
            // time; it grows by the same factor, so 5 becomes 40.
            value *= 8;
            InternetSetOptionW(session, option, &value, sizeof(value));
        }
    }
    return 0;
}

void CALLBACK NetDownloader::SInternetStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                                     DWORD length)
{
    TraceLog_PrintfA(TRACE_INFO, nullptr, __LINE__, false, false,
                     "[NetDownloader::SInternetStatusCallback]status = %d \n", static_cast<int>(status));
    auto* self = reinterpret_cast<NetDownloader*>(context);
    // The data behind info differs from status to status and the length alone does not identify
    // it. OnInternetStatus therefore uses the result only for HANDLE_CREATED and REQUEST_COMPLETE,
    // which do carry this structure.
    const INTERNET_ASYNC_RESULT* result = length >= sizeof(INTERNET_ASYNC_RESULT)
                                              ? static_cast<const INTERNET_ASYNC_RESULT*>(info)
                                              : nullptr;
    if (self)
        self->OnInternetStatus(status, result);
}

void NetDownloader::OnInternetStatus(DWORD status, const INTERNET_ASYNC_RESULT* result)
{
    // Asking here lets a cancel be noted on WinInet's thread while the caller is still waiting;
    // progress reports of status values stop from then on, but handles and errors are still
    // recorded so that the wait can end.
    bool cancelled = CancelAsked();
    DWORD phase = m_phase;
    bool created = status == INTERNET_STATUS_HANDLE_CREATED && result;
    bool complete = status == INTERNET_STATUS_REQUEST_COMPLETE && result;
    switch (phase) {
    case kGetOpening:
        // Download uses m_hFile as soon as its wait succeeds, so a completion that comes before
        // any handle is stored must not signal the event.
        if (complete && !m_hFile)
            return;
        if (!cancelled && m_progress)
            m_progress->OnStatus(status);
        if (created) {
            // No signal here: the response headers can be queried only at completion. After a
            // credential retry the field still holds the handle of the refused attempt, which is
            // replaced and closed.
            HINTERNET previous = m_hFile.exchange(reinterpret_cast<HINTERNET>(result->dwResult));
            if (previous)
                InternetCloseHandle(previous);
            m_lastError = 0;
        } else if (complete) {
            m_lastError = result->dwError;
            SetEvent(m_hEvent);
        }
        return;
    case kGetReading:
        // Only the end of a read matters in this phase; Download itself reports the progress,
        // through OnBytes.
        if (complete) {
            m_lastError = result->dwError;
            SetEvent(m_hEvent);
        }
        return;
    case kPostSending:
        if (status == INTERNET_STATUS_CONNECTING_TO_SERVER || status == INTERNET_STATUS_CONNECTED_TO_SERVER)
            return;
        [[fallthrough]];
    default:
        if (!cancelled && m_progress)
            m_progress->OnStatus(status);
        // Unlike in a GET, the creation of a handle is itself the result of the connecting and
        // opening phases, so it signals at once. The error is stored before the event is set,
        // since the woken thread reads it straight away.
        if (created) {
            HINTERNET h = reinterpret_cast<HINTERNET>(result->dwResult);
            if (phase == kPostConnecting) {
                if (HINTERNET previous = m_hConnect.exchange(h))
                    InternetCloseHandle(previous);
            } else if (phase == kPostOpening) {
                m_hRequest = h;
            }
            m_lastError = 0;
            SetEvent(m_hEvent);
        } else if (complete) {
            m_lastError = result->dwError;
            SetEvent(m_hEvent);
        }
        return;
    }
}

DWORD NetDownloader::WaitForWinInetOperation(DWORD timeout)
{
    // Time is counted in slices, not measured: with a timeout of 1200 the sum goes 500, 1000,
    // 1500, and the wait gives up after the third slice.
    DWORD elapsed = 0;
    for (;;) {
        DWORD waited = WaitForSingleObject(m_hEvent, kWaitSliceMs);
        elapsed += kWaitSliceMs;
        // Asked before the wait result is looked at, so a cancel wins even over an operation that
        // has just completed.
        if (CancelAsked())
            return ERROR_CANCELLED;
        if (waited == WAIT_OBJECT_0)
            return m_lastError;
        if (waited != WAIT_TIMEOUT)
            return waited;
        if (elapsed >= timeout) {
            TraceLog_PrintfA(TRACE_WARN, nullptr, __LINE__, false, false,
                             "[WaitForWinInetOperation] return WAIT_TIMEOUT \n");
            return WAIT_TIMEOUT;
        }
    }
}

void NetDownloader::CheckAuthOrRedirect(HINTERNET request, bool* authNeeded, bool* redirect)
{
    *authNeeded = false;
    *redirect = false;
    DWORD status = QueryNumber(request, HTTP_QUERY_STATUS_CODE, 0);
    if (status == 302 || status == 303) {
        *redirect = true;
    } else if (status == 401 || status == 407) {
        // 401 comes from the server and 407 from the proxy, and each has its own challenge header.
        // The loop below only traces the challenges; the status alone decides that credentials are
        // needed.
        DWORD level = status == 401 ? HTTP_QUERY_WWW_AUTHENTICATE : HTTP_QUERY_PROXY_AUTHENTICATE;
        DWORD index = 0;
        for (;;) {
            DWORD before = index;
            std::u16string challenge = QueryText(request, level, &index);
            // WinInet advances the index for each header found: two challenges move it from 0 to 1
            // to 2, and the third query leaves it at 2, which ends the loop.
            if (index == before)
                break;
            TraceLog_PrintfW(TRACE_INFO, "NetDownloader::CheckAuthOrRedirect", __LINE__, false, true,
                             u"challenge: %s", challenge.c_str());
        }
        *authNeeded = true;
    }
}

DWORD NetDownloader::Download(const std::u16string& url, const std::u16string& headers, IOutputStream& out,
                              DWORD bufferSize, DWORD timeout, DWORD limit)
{
    // The handle of an earlier download goes first, so that a non-null m_hFile below belongs to
    // this one.
    CloseHandleField(m_hFile);
    m_phase = kGetOpening;
    m_statusCode = 0;
    m_statusText.clear();
    if (!m_hInternet)
        if (DWORD error = Open(timeout, true))
            return error;

    DWORD contentLength = 0;
    for (;;) {
        if (CancelAsked())
            return ERROR_CANCELLED;
        // Redirects are the installer's to refuse (it would not know where
        // the suite came from), so WinInet hands them over as they are.
        HINTERNET opened = InternetOpenUrlW(
            m_hInternet, url.c_str(), headers.empty() ? nullptr : headers.c_str(), headers.empty() ? 0 : DWORD(-1),
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT,
            reinterpret_cast<DWORD_PTR>(this));
        // Null with ERROR_IO_PENDING is the normal course in an asynchronous session: the handle
        // then arrives through the callback. A synchronous session returns it directly, and it is
        // stored here unless the callback has already done so.
        if (!opened) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                return error;
            if (DWORD waited = WaitForWinInetOperation(timeout))
                return waited;
        } else if (!m_hFile) {
            m_hFile = opened;
        }
        bool authNeeded = false;
        bool redirect = false;
        CheckAuthOrRedirect(m_hFile, &authNeeded, &redirect);
        if (authNeeded) {
            DWORD answer = InternetErrorDlg(DialogOwner(), m_hFile, ERROR_INTERNET_INCORRECT_PASSWORD, kDialogFlags,
                                            nullptr);
            // This answer means that the user has supplied credentials and the request should be
            // sent again; the loop then starts over, with a new cancel check.
            if (answer == ERROR_INTERNET_FORCE_RETRY)
                continue;
            TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Download", __LINE__, false, true,
                             "InternetErrorDlg failed, errno=%d", static_cast<int>(answer));
            return answer;
        }
        if (redirect) {
            TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Download", __LINE__, false, true,
                             "Cannot handle this status code");
            return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        }
        contentLength = QueryNumber(m_hFile, HTTP_QUERY_CONTENT_LENGTH, 0);
        // Code and text are stored before the error return below, so after a 12029 the caller can
        // still learn from GetStatusCode that it was, say, a 404.
        m_statusCode = QueryNumber(m_hFile, HTTP_QUERY_STATUS_CODE, 0);
        m_statusText = QueryText(m_hFile, HTTP_QUERY_STATUS_TEXT, nullptr);
        if (m_statusCode >= 400 && m_statusCode <= 599)
            return ERROR_INTERNET_CANNOT_CONNECT;
        break;
    }

    // A server that is not to be trusted decides the length of what it
    // sends: the caller's limit bounds what the process takes in.
    if (limit != 0 && contentLength != 0 && contentLength != limit) {
        TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Download", __LINE__, false, true,
                         "Content-Length %u, expected %u", static_cast<unsigned>(contentLength),
                         static_cast<unsigned>(limit));
        CloseHandleField(m_hFile);
        return kBeyondLimit;
    }
    // With bufferSize 0 and a length of 5000 one buffer of 5000 bytes is used; with neither there
    // is no size to allocate.
    DWORD chunk = bufferSize ? bufferSize : contentLength;
    if (chunk == 0)
        return kNoLength;
    std::vector<char> buffer(chunk);
    m_phase = kGetReading;
    DWORD total = 0;
    int emptyReads = 0;
    for (;;) {
        if (CancelAsked()) {
            CloseHandleField(m_hFile);
            return ERROR_CANCELLED;
        }
        // In a pending read WinInet fills n and the buffer before it signals completion, so
        // neither may be looked at until the wait has returned 0.
        DWORD n = 0;
        if (!InternetReadFile(m_hFile, buffer.data(), chunk, &n)) {
            DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING)
                error = WaitForWinInetOperation(timeout);
            if (error) {
                // A read still pending would fill the buffer later: the
                // handle goes before the buffer does.
                CloseHandleField(m_hFile);
                return error;
            }
        }
        // An empty read while bytes are still owed, such as 600 received of 1000. A complete body
        // never gets here, as the loop ends below once total reaches the length.
        if (n == 0 && contentLength) {
            // The body ended before its length: never a success, even when
            // nothing says why.
            DWORD error = m_lastError ? DWORD(m_lastError) : GetLastError();
            return error && error != ERROR_IO_PENDING ? error : kCutShort;
        }
        if (n > 0) {
            // Written as a subtraction because total never exceeds limit, so it cannot wrap, while
            // total + n could. With limit 1000 and total 900, a block of 200 exceeds the remaining
            // 100 and is refused whole; the stream keeps the 900 already written.
            if (limit != 0 && n > limit - total) {
                TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Download", __LINE__, false, true,
                                 "more than the %u bytes expected", static_cast<unsigned>(limit));
                CloseHandleField(m_hFile);
                return kBeyondLimit;
            }
            out.Write(buffer.data(), static_cast<int>(n));
            total += n;
            emptyReads = 0;
        }
        if (m_progress)
            m_progress->OnBytes(total, contentLength);
        if (contentLength && total >= contentLength)
            break;
        // Without a Content-Length the end shows only as empty reads. The fifth in a row ends the
        // loop, since the counter is compared before it is raised (0 to 3 go on, 4 stops); any
        // data resets it.
        if (n == 0 && emptyReads++ > 3)
            break;
    }
    return 0;
}

DWORD NetDownloader::Send(const std::u16string& url, const std::string& body, DWORD timeout)
{
    if (!m_hInternet)
        if (DWORD error = Open(timeout, false))
            return error;

    // On input the lengths give the room in each buffer, and on success they hold the length of
    // each part. A part that does not fit, such as a host of 300 characters, makes the split fail
    // and the URL is refused.
    WCHAR scheme[16], host[256], user[128], password[128], path[2048], extra[2048];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = 16;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 128;
    parts.lpszPassword = password;
    parts.dwPasswordLength = 128;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 2048;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts))
        return ERROR_INTERNET_INVALID_URL;

    m_phase = kPostConnecting;
    HINTERNET connect = InternetConnectW(m_hInternet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                         parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0,
                                         reinterpret_cast<DWORD_PTR>(this));
    // The callback may have stored this handle during the call itself, so the returned value is
    // used only when the field is still empty.
    if (connect && !m_hConnect)
        m_hConnect = connect;
    if (!m_hConnect) {
        DWORD error = GetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Send", __LINE__, false, true, "InternetConnect error");
        return error;
    }

    m_phase = kPostOpening;
    std::u16string object(path, parts.dwUrlPathLength);
    object.append(extra, parts.dwExtraInfoLength);
    if (object.empty())
        object.push_back(u'/');
    HINTERNET request = HttpOpenRequestW(
        m_hConnect, u"POST", object.c_str(), u"HTTP/1.0", nullptr, nullptr,
        INTERNET_FLAG_NO_AUTO_REDIRECT | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0),
        reinterpret_cast<DWORD_PTR>(this));
    if (request && !m_hRequest)
        m_hRequest = request;
    if (!m_hRequest) {
        DWORD error = GetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Send", __LINE__, false, true, "HttpOpenRequest error");
        return error;
    }

    m_phase = kPostSending;
    for (;;) {
        // Handle creations signalled the event; only the send's completion
        // may end the wait below.
        ResetEvent(m_hEvent);
        BOOL sent = HttpSendRequestW(m_hRequest, nullptr, 0, const_cast<char*>(body.data()),
                                     static_cast<DWORD>(body.size()));
        DWORD error = sent ? 0 : GetLastError();
        if (error == ERROR_IO_PENDING) {
            // A session opened for downloads completes the send later.
            error = WaitForWinInetOperation(timeout);
            sent = error == 0;
        }
        TraceLog_PrintfA(TRACE_INFO, "NetDownloader::Send", __LINE__, false, true,
                         "HttpSendRequest() returns dwErr = %d", static_cast<int>(error));
        if (sent)
            break;
        bool authNeeded = false;
        bool redirect = false;
        // A failed send can still have an HTTP answer behind it, so the status is examined before
        // the error is given back.
        CheckAuthOrRedirect(m_hRequest, &authNeeded, &redirect);
        if (authNeeded) {
            DWORD answer = InternetErrorDlg(DialogOwner(), m_hRequest, error, kDialogFlags, nullptr);
            if (answer == ERROR_INTERNET_FORCE_RETRY)
                continue;
            return answer;
        }
        if (redirect) {
            TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Send", __LINE__, false, true,
                             "Cannot handle this status code");
            return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        }
        m_phase = kPostFinished;
        return error;
    }
    // A redirect answer also counts as a completed send. Automatic redirects are off, so the body
    // has not gone to the new address, and the caller is told so by an error instead of 0.
    DWORD status = QueryNumber(m_hRequest, HTTP_QUERY_STATUS_CODE, 0);
    if (status == 302 || status == 303)
        return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    m_phase = kPostFinished;
    return 0;
}

void NetDownloader::Close()
{
    // Each step tests its own handle, so Close may be called again at any time, as the destructor
    // does. The file handle is closed before the session it was opened from.
    if (HINTERNET file = m_hFile.exchange(nullptr)) {
        if (!InternetCloseHandle(file))
            TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Close", __LINE__, false, true,
                             "NetDownloader::m_hFile Clean failed, Err=%d", static_cast<int>(GetLastError()));
    }
    if (HINTERNET session = m_hInternet.exchange(nullptr)) {
        // Detached first, so that the closing of the session handle is not reported to this
        // object.
        InternetSetStatusCallbackW(session, nullptr);
        if (!InternetCloseHandle(session))
            TraceLog_PrintfA(TRACE_ERROR, "NetDownloader::Close", __LINE__, false, true,
                             "NetDownloader::m_hInternet Clean failed");
        // The session's close took its connection and request with it.
        m_hConnect = nullptr;
        m_hRequest = nullptr;
    }
    // The event goes last because the callback signals it for as long as operations can complete;
    // Open creates a new one when it is next needed.
    if (m_hEvent) {
        CloseHandle(m_hEvent);
        m_hEvent = nullptr;
    }
}
