#include "moltra_sms_msg_filter.h"

#include "daemon_protocol.h"
#include "moltra_daemon_proxy.h"

#include "utils/exceptions.h"
#include "utils/java_thread.h"
#include "utils/socket_stream.h"
#include "utils/time_util.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <debugapi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

std::atomic<long> g_moltraSmsFilterLocks{0};

namespace {

// How long the filter asks again while the daemon answers that the radio may
// not have handed it the SMS's notification yet; how long while it answers
// that it is not finished with it yet; and the pause between two questions,
// which the daemon's next notification ends early.
constexpr DWORD kDaemonSettleMs = 1500;
constexpr DWORD kDaemonBusyMs = 5000;
constexpr DWORD kAskAgainMs = 75;

void DebugLine(const char* format, long value)
{
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    std::u16string wide(line, line + std::char_traits<char>::length(line));
    OutputDebugStringW(wide.c_str());
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

void LogCaught(int level, const char* function, const char* what, const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfA(level, function, __LINE__, false, true, "%s%s", what, Narrow(text).c_str());
}

// An exception that is not one of ours (std::bad_alloc above all); the
// trace itself may fail as well, which is ignored.
void LogUnknown(const char* function, const char* what) noexcept
{
    try {
        const char* name = "unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            name = e.what();
        } catch (...) {
        }
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s%s", what, name);
    } catch (...) {
    }
}

// "%04d-%02d-%02d, %02d:%02d:%02d.%03d", the time as it stands (no zone).
std::string FileTimeToLogText(const FILETIME& time)
{
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&time, &st))
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d, %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

// Waits up to timeoutMs for the daemon's event and resets it, so that a set
// left from an earlier notification ends no later pause. A failure only
// shortens the pause. Each pause is traced: a backlog of SMS the daemon has
// handled must cost none.
void PauseForDaemon(DWORD timeoutMs, const char* function)
{
    TraceLog_PrintfA(TRACE_INFO, function, __LINE__, false, true, "pause of up to %u ms before the next question",
                     static_cast<unsigned>(timeoutMs));
    try {
        CEvent event(TRUE, u"MoltraOnlySmsMsgEvent");
        event.Wait(timeoutMs);
        if (!ResetEvent(event.GetHandle()))
            throw Win32Exception(u"ResetEvent(MoltraOnlySmsMsgEvent) failed", GetLastError());
    } catch (const CppException& e) {
        LogCaught(TRACE_INFO, function, "Wait timeout, do nothing. Caught ", e);
    } catch (...) {
        LogUnknown(function, "Wait timeout, do nothing. Caught ");
    }
}

// What tells an inbox SMS apart from another of the same second: its
// sender and its text as well as its delivery time.
struct InboxSms {
    FILETIME delivered{};
    int64_t javaTime = 0;
    std::u16string sender;
    bool hasText = false;
    uint64_t textDigest = 0;
};

// Reads the SMS's delivery time, sender and text; false when the time
// cannot be read. A missing sender reads as an empty one, which no
// port-addressed message has.
bool ReadInboxSms(IMessage* message, InboxSms& sms)
{
    SizedSPropTagArray(3, tags) = {3, {PR_MESSAGE_DELIVERY_TIME, PR_SENDER_EMAIL_ADDRESS, PR_SUBJECT}};
    ULONG count = 0;
    LPSPropValue props = nullptr;
    const HRESULT got = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &props);
    const bool ok = SUCCEEDED(got) && count == 3 && props && props[0].ulPropTag == PR_MESSAGE_DELIVERY_TIME;
    if (ok) {
        sms.delivered = props[0].Value.ft;
        TimeUtil::FileTimeToJavaMillis(&sms.delivered, &sms.javaTime);
        if (props[1].ulPropTag == PR_SENDER_EMAIL_ADDRESS && props[1].Value.lpszW)
            sms.sender = props[1].Value.lpszW;
        sms.hasText = props[2].ulPropTag == PR_SUBJECT && props[2].Value.lpszW;
        if (sms.hasText)
            sms.textDigest = SmsTextDigest(props[2].Value.lpszW);
    }
    MAPIFreeBuffer(props);
    return ok;
}

// The process's daemon proxy, started when needed; null when it cannot be
// reached.
MoltraDaemonProxy* ConnectDaemon(const char* function)
{
    try {
        // The module's own use of Winsock, ended after the proxy's
        // connection when the module unloads (statics end in reverse order).
        static Winsock2Obj winsock;
        static struct ProxyEnd {
            ~ProxyEnd() { MoltraDaemonProxy::EndInstance(); }
        } proxyEnd;
        return &MoltraDaemonProxy::GetInstance();
    } catch (const CppException& e) {
        LogCaught(TRACE_ERROR, function, "Failed to connecto to MoltraDaemonProxy. Caught ", e);
    } catch (...) {
        // Nothing may unwind into the messaging store: the message passes on.
        LogUnknown(function, "Failed to connecto to MoltraDaemonProxy. Caught ");
    }
    return nullptr;
}

// How long the filter asks again while the daemon gives answer.
DWORD AskAgainFor(uint8_t answer)
{
    return answer == DaemonProtocol::kClaimPending  ? kDaemonBusyMs
           : answer == DaemonProtocol::kClaimUnseen ? kDaemonSettleMs
                                                    : 0;
}

// Whether the daemon claims the SMS as the copy of one it handed to a
// MIDlet. Asked at once: a daemon that may not have seen the SMS yet says so
// (pending, unseen), and is asked again after a short pause, within the
// bound of that answer, counted from the question that first gave it (a
// pending that turns unseen still gets the time an unseen SMS is given), and
// within both bounds in all. Throws the proxy's exceptions.
bool ClaimedByDaemon(MoltraDaemonProxy& proxy, const InboxSms& sms, const char* function)
{
    const DWORD start = GetTickCount();
    DWORD answerStart = start;
    int last = -1;
    for (int asked = 1;; ++asked) {
        const DWORD askedAt = GetTickCount();
        const uint8_t answer = proxy.SmsClaimMoltraOnlyMsg(sms.javaTime, sms.sender, sms.textDigest);
        if (answer != last)
            answerStart = askedAt;
        last = answer;
        const DWORD now = GetTickCount();
        const DWORD bound = AskAgainFor(answer);
        if (now - answerStart >= bound || now - start >= kDaemonBusyMs + kDaemonSettleMs) {
            TraceLog_PrintfA(TRACE_INFO, function, __LINE__, false, true,
                             "SmsClaimMoltraOnlyMsg() returns %d, asked %d times", answer, asked);
            return answer == DaemonProtocol::kClaimOwn;
        }
        PauseForDaemon(std::min(kAskAgainMs, bound - (now - answerStart)), function);
    }
}

// Closes the trace when processing ends, whichever way.
struct TraceScope {
    TraceScope() { TraceLog_Init(u"MoltraSmsMsgFilter.log.txt", false); }
    ~TraceScope() { TraceLog_Close(); }
};

}  // namespace

void CFactory::CountChanged(CountChange, ULONG count)
{
    DebugLine("Factory Reference is now %d\r\n", static_cast<long>(count));
    if (count == 0)
        OutputDebugStringW(u"CFactory Deleted!\r\n");
}

HRESULT CFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* filter = new (std::nothrow) MoltraSmsMsgFilter;
    if (!filter)
        return E_OUTOFMEMORY;
    const HRESULT hr = filter->QueryInterface(riid, ppv);
    filter->Release();
    return hr;
}

HRESULT CFactory::LockServer(BOOL lock)
{
    if (lock)
        ++g_moltraSmsFilterLocks;
    else
        --g_moltraSmsFilterLocks;
    return S_OK;
}

void MoltraSmsMsgFilter::CountChanged(CountChange change, ULONG count)
{
    const char* where = change == CountChange::Added ? "MoltraSmsMsgFilter::AddRef" : "MoltraSmsMsgFilter::Release";
    TraceLog_PrintfA(TRACE_INFO, where, __LINE__, false, true, "MoltraSmsMsgFilter reference is now %d",
                     static_cast<int>(count));
    if (count == 0)
        TraceLog_PrintfA(TRACE_INFO, where, __LINE__, false, true, "MoltraSmsMsgFilter Deleted!");
}

HRESULT MoltraSmsMsgFilter::Initialize(IMsgStore*, MRCACCESS* access)
{
    if (access)
        *access = MRC_ACCESS_WRITE;
    return S_OK;
}

HRESULT MoltraSmsMsgFilter::ProcessMessage(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                           LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled)
{
    // This is the messaging store's call into the plug-in: no exception of
    // any kind may unwind into it. What is left over is reported as not
    // handled, so the SMS stays in the inbox.
    try {
        return Process(store, cbMsg, lpMsg, cbDestFolder, lpDestFolder, eventType, handled);
    } catch (...) {
        LogUnknown("MoltraSmsMsgFilter::ProcessMessage", "processing failed, the message passes on, caught ");
    }
    if (handled)
        *handled = MRC_NOT_HANDLED;
    return S_OK;
}

HRESULT MoltraSmsMsgFilter::Process(IMsgStore* store, ULONG cbMsg, LPENTRYID lpMsg, ULONG cbDestFolder,
                                    LPENTRYID lpDestFolder, ULONG* eventType, MRCHANDLED* handled)
{
    static const char kFunction[] = "MoltraSmsMsgFilter::ProcessMessage";
    TraceScope trace;
    MRCHANDLED ignoredHandled = MRC_NOT_HANDLED;
    ULONG ignoredEvent = 0;
    if (!handled)
        handled = &ignoredHandled;
    if (!eventType)
        eventType = &ignoredEvent;
    *handled = MRC_NOT_HANDLED;
    if (!store)
        return S_OK;

    IMessage* message = nullptr;
    ULONG type = 0;
    if (FAILED(store->OpenEntry(cbMsg, lpMsg, nullptr, 0, &type, reinterpret_cast<LPUNKNOWN*>(&message))) ||
        !message) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true, "Unable to get the message!");
        return S_OK;
    }
    InboxSms sms;
    if (!ReadInboxSms(message, sms)) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true, "Couldn't get the sender's delevery time!");
        message->Release();
        return S_OK;
    }
    TraceLog_PrintfA(TRACE_INFO, kFunction, __LINE__, false, true, "TimeStamp= %s",
                     FileTimeToLogText(sms.delivered).c_str());
    TraceLog_PrintfA(TRACE_INFO, kFunction, __LINE__, false, true, "JavaTimeStamp= %lld",
                     static_cast<long long>(sms.javaTime));
    if (!sms.hasText) {
        // Without its text the SMS cannot be told from an ordinary one of the
        // same sender and second.
        TraceLog_PrintfA(TRACE_WARN, kFunction, __LINE__, false, true, "no text to compare, pass it on");
    } else if (MoltraDaemonProxy* proxy = ConnectDaemon(kFunction)) {
        try {
            if (ClaimedByDaemon(*proxy, sms, kFunction)) {
                TraceLog_PrintfA(TRACE_INFO, kFunction, __LINE__, false, true, "DeleteMessage");
                DeleteMessage(store, message, cbMsg, lpMsg, cbDestFolder, lpDestFolder, eventType, handled);
            } else {
                TraceLog_PrintfA(TRACE_INFO, kFunction, __LINE__, false, true, " a 'normal' message, pass it on");
            }
        } catch (const CppException& e) {
            // The daemon's and the socket's failures: the message stays.
            LogCaught(TRACE_ERROR, kFunction,
                      "daemonProxy.SmsFindMsgByTimeStamp() failed, don't delete message, caught ", e);
            *handled = MRC_NOT_HANDLED;
        } catch (...) {
            LogUnknown(kFunction, "daemonProxy.SmsFindMsgByTimeStamp() failed, don't delete message, caught ");
            *handled = MRC_NOT_HANDLED;
        }
    }
    message->Release();
    return S_OK;
}

void MoltraSmsMsgFilter::DeleteMessage(IMsgStore* store, IMessage*, ULONG cbMsg, LPENTRYID lpMsg,
                                       ULONG cbDestFolder, LPENTRYID lpDestFolder, ULONG* eventType,
                                       MRCHANDLED* handled)
{
    static const char kFunction[] = "MoltraSmsMsgFilter::DeleteMessage";
    TraceLog_PrintfA(TRACE_INFO, kFunction, __LINE__, false, true, "enter");
    IMAPIFolder* folder = nullptr;
    ULONG type = 0;
    if (FAILED(store->OpenEntry(cbDestFolder, lpDestFolder, nullptr, 0, &type,
                                reinterpret_cast<LPUNKNOWN*>(&folder))) ||
        !folder) {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true, "Couldn't get the folder!");
        *handled = MRC_NOT_HANDLED;
        return;
    }
    SBinary entry{cbMsg, reinterpret_cast<LPBYTE>(lpMsg)};
    ENTRYLIST list{1, &entry};
    if (folder->DeleteMessages(&list, 0, nullptr, 0) == S_OK) {
        *eventType = fnevObjectDeleted;
        *handled = MRC_HANDLED_DONTCONTINUE;
    } else {
        TraceLog_PrintfA(TRACE_ERROR, kFunction, __LINE__, false, true, "Couldn't delete messages!");
        *handled = MRC_NOT_HANDLED;
    }
    folder->Release();
}
