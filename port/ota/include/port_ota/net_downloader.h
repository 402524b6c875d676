// The manager's HTTP client over WinInet: a GET into an output stream with
// progress, cancellation and the credential dialog (the JAR download), and a
// short HTTP/1.0 POST (install and delete notifications). Before its first
// request it brings the data connection up through its own connection-
// manager holder, which also names the proxy. Every asynchronous step is
// awaited on one event, in slices that keep cancellation responsive.
#pragma once

#include "ota_connmgr.h"
#include "utils/streams.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <string>

class NetDownloader {
public:
    class IUserCancel {
    public:
        // Non-zero to cancel; may be asked from WinInet's thread.
        virtual int IsCancelled() = 0;

    protected:
        ~IUserCancel() = default;
    };
    class IProgressReporter {
    public:
        virtual void OnBytes(DWORD done, DWORD total) = 0;
        // A WinInet status value (INTERNET_STATUS_*).
        virtual void OnStatus(DWORD status) = 0;

    protected:
        ~IProgressReporter() = default;
    };
    class DefUserCancel final : public IUserCancel {
    public:
        int IsCancelled() override { return 0; }
    };
    class DefProgressReporter final : public IProgressReporter {
    public:
        void OnBytes(DWORD, DWORD) override {}
        void OnStatus(DWORD) override {}
    };

    enum Phase : DWORD {
        kGetOpening = 0,
        kGetReading = 1,
        kPostConnecting = 2,
        kPostOpening = 3,
        kPostSending = 4,
        kPostFinished = 5,
    };

    NetDownloader(IUserCancel* cancel, IProgressReporter* progress);
    virtual ~NetDownloader();
    NetDownloader(const NetDownloader&) = delete;
    NetDownloader& operator=(const NetDownloader&) = delete;

    // 0, 10057 without a data connection, or InternetOpen's error; 0 at once
    // when the session is open.
    DWORD Open(DWORD timeout, bool async);
    // 0, 1223 cancelled, 258 timed out, 12019 redirect, 12029 HTTP status
    // 400-599, 12153 neither buffer size nor content length, 12030 a body cut
    // short, kBeyondLimit, or the WinInet / system error. bufferSize 0 reads
    // the whole content length at once. A non-zero limit is the size the body
    // must have: a Content-Length other than it, or more bytes than it, ends
    // the download with kBeyondLimit.
    DWORD Download(const std::u16string& url, const std::u16string& headers, IOutputStream& out, DWORD bufferSize,
                   DWORD timeout, DWORD limit = 0);
    static constexpr DWORD kBeyondLimit = ERROR_INVALID_DATA;
    // POSTs body as HTTP/1.0: 0, 12019 redirect, 12005 URL not parsable, or
    // the WinInet / system error.
    DWORD Send(const std::u16string& url, const std::string& body, DWORD timeout);
    void Close();

    DWORD GetStatusCode() const { return m_statusCode; }
    const std::u16string& GetStatusText() const { return m_statusText; }

private:
    static void CALLBACK SInternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                                 DWORD length);
    void OnInternetStatus(DWORD status, const INTERNET_ASYNC_RESULT* result);
    DWORD WaitForWinInetOperation(DWORD timeout);
    void CheckAuthOrRedirect(HINTERNET request, bool* authNeeded, bool* redirect);
    bool CancelAsked();
    void CloseHandleField(std::atomic<HINTERNET>& field);

    std::atomic<HINTERNET> m_hInternet{nullptr};
    std::atomic<HINTERNET> m_hFile{nullptr};
    HANDLE m_hEvent = nullptr;
    std::atomic<HINTERNET> m_hConnect{nullptr};
    std::atomic<HINTERNET> m_hRequest{nullptr};
    IUserCancel* m_cancel;
    IProgressReporter* m_progress;
    std::atomic<bool> m_cancelled{false};
    DWORD m_expectedWait = 0;
    std::atomic<DWORD> m_phase{kGetOpening};
    std::atomic<DWORD> m_lastError{0};
    OtaConnMgr m_connMgr;
    DWORD m_statusCode = 0;
    std::u16string m_statusText;
};

// The INTERNET_STATUS_* name of a status value; its decimal text when it has
// none.
std::string NetStatus_GetName(DWORD status);
