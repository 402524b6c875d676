/*
 * Carries wireless messages between Java connections and the daemon proxy, keeping a table that
 * maps each open handle to its listening port, or to -1 for a client. A server connection opens a
 * listener for its port; the daemon's notification is turned back into a handle and posted as an
 * arrival event. Receiving then takes two calls in order: the info call fetches one message and
 * holds it, and the receive call copies it out and frees the holding place, which is shared by all
 * connections. Sending is checked here and then handed to an asynchronous function. One mutex
 * guards the table and the held message.
 */
#include "zv_wma.h"

#include "zsc_sms_send.h"

#include "km_notifiers.h"
#include "kve_run_services.h"
#include "moltra_daemon_proxy.h"
#include "sms_msg.h"
#include "utils/exceptions.h"
#include "utils/gsm7bit_codec.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

constexpr char kNotifyName[] = "MoltraDaemon/MsgNotify";
// Marks a client in the handle table. It cannot be confused with a listener, because opening a
// server refuses a negative port.
constexpr int32_t kClientPort = -1;
constexpr int32_t kMaxSegments = 10;

// Ports of the system's own services: no MIDlet listens on them or sends to
// them.
constexpr int32_t kRestrictedPorts[] = {2805, 2923, 2948, 2949, 5502, 5503, 5508,  5511,
                                        5512, 9200, 9201, 9202, 9203, 9207, 49996, 49999};

// At most one message is held at a time, whatever the number of connections, so an unread message
// makes the info call fail for the other handles too.
struct WmaState {
    // Read by the arrival handler on the window's thread as well.
    std::mutex lock;
    std::map<int32_t, int32_t> handles;  // handle -> local port, -1 for a client
    int32_t lastHandle = 0;              // never reset: handles stay unique
    // The message fetched by the info call and not yet handed over, and the
    // handle it was fetched for.
    std::unique_ptr<SmsMsg> held;
    int32_t heldHandle = 0;
    UINT notifyId = 0;
};

// A function-local static is built on first use, and C++ makes that safe even when two threads
// arrive together.
WmaState& State()
{
    static WmaState state;
    return state;
}

void Trace(int level, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text is formatted first and then logged through "%s", so a percent sign inside a logged URL
// is not taken for a format directive a second time.
void Trace(int level, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    StringUtil::VFormatA(text, format, args);
    va_end(args);
    TraceLog_PrintfA(level, "ZVWirelessMessaging_Ril", line, false, true, "%s", text.c_str());
}

std::string ClassName(const CppException& e)
{
    return DynamicTypeName(typeid(e));
}

std::string Text(const CppException& e)
{
    return StringUtil::WStringToAnsiString(e.message);
}

// Copies the port out under the lock, so callers can go on to the daemon without holding it. The
// port is left untouched when the handle is unknown.
bool FindPort(int32_t handle, int32_t* port)
{
    WmaState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.handles.find(handle);
    if (it == s.handles.end())
        return false;
    *port = it->second;
    return true;
}

bool IsRestricted(int32_t port)
{
    return std::find(std::begin(kRestrictedPorts), std::end(kRestrictedPorts), port) != std::end(kRestrictedPorts);
}

// The leading decimal digits of a port text; -1 when it has none.
int32_t LeadingPort(const std::u16string& text)
{
    if (text.empty() || text[0] < u'0' || text[0] > u'9')
        return -1;
    int64_t port = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        // The sum is made in 64 bits and clamped at each digit, so a long text cannot overflow:
        // "5000x" gives 5000 and "99999999999" gives 2147483647.
        port = std::min<int64_t>(port * 10 + (c - u'0'), INT32_MAX);
    }
    return static_cast<int32_t>(port);
}

// Turns the parser's exception into false, so no exception of that type reaches the caller. A null
// URL or a length of zero or less is parsed as an empty text.
bool ParseUrl(const char* url, int32_t length, ConnUrl& out)
{
    std::string bytes(url ? url : "", url && length > 0 ? static_cast<size_t>(length) : 0);
    std::u16string wide;
    StringUtil::Utf8StringToWString(bytes, wide);
    try {
        out.Parse(wide);
        return true;
    } catch (const CppException& e) {
        Trace(TRACE_ERROR, __LINE__, "connUrl.Parse(%s) failed, caught %s(%s)", bytes.c_str(), ClassName(e).c_str(),
              Text(e).c_str());
        return false;
    }
}

// The parts a message takes, counted by the packing the send uses (an
// extension character takes two septets, an escape or surrogate pair is never
// split), so that the count told to Java is the count that goes out.
int32_t WmaCountSegments(const ZvWmaMessage* message, int32_t port)
{
    const bool binary = message->kind == ZV_WMA_KIND_BINARY;
    const WCHAR* text = binary ? nullptr : message->text;
    int32_t length = binary ? message->binaryLength : (text ? message->textLength : 0);
    SmsSegmentInfo info = {};
    SmsSegment_Calculate(&info, port, binary, length, text, false);
    // Reports at least one part, even where the calculation gives none.
    return std::max<int32_t>(info.parts, 1);
}

void FillInfo(const SmsMsg& msg, ZvWmaMessage* message)
{
    message->kind = msg.binary ? ZV_WMA_KIND_BINARY : ZV_WMA_KIND_TEXT;
    message->timeStampAvailable = 1;
    // Java takes the 64-bit time as two halves: 0x0000018C12345678 becomes high 0x18C and low
    // 0x12345678. The unsigned cast keeps the shift free of sign extension.
    message->timeStampHigh = static_cast<int32_t>(static_cast<uint64_t>(msg.timeStamp) >> 32);
    message->timeStampLow = static_cast<int32_t>(static_cast<uint64_t>(msg.timeStamp) & 0xFFFFFFFFu);
}

}  // namespace

void WMA_SMS_Module_Init()
{
    WmaState& s = State();
    // The id is zero until registration succeeds, so a failed attempt is repeated at the next
    // init, and no handler is entered under id zero.
    if (s.notifyId == 0)
        s.notifyId = RegisterWindowMessageW(u"MoltraDaemon/MsgNotify");
    if (s.notifyId != 0)
        kve_runServices().windowMessages.enterWindowMessage(s.notifyId, kNotifyName,
                                                            OnMoltraDaemon_MsgArrivedNotify);
    std::lock_guard<std::mutex> hold(s.lock);
    s.held.reset();
}

// Empties the table first and closes the listeners afterwards. The handle counter keeps its value,
// so a handle from before cannot match one opened later.
void WMA_SMS_Module_Uninit()
{
    WmaState& s = State();
    std::map<int32_t, int32_t> handles;
    {
        // The table is swapped out under the lock and walked without it, so an arrival handled
        // meanwhile does not wait for the daemon calls; it simply finds no handle.
        std::lock_guard<std::mutex> hold(s.lock);
        s.held.reset();
        handles.swap(s.handles);
    }
    bool listening = std::any_of(handles.begin(), handles.end(), [](const auto& h) { return h.second != -1; });
    if (!listening)
        return;
    try {
        MoltraDaemonProxy& proxy = MoltraDaemonProxy::GetInstance();
        for (const auto& [handle, port] : handles)
            if (port != kClientPort)
                proxy.CloseListener(port);
    } catch (const CppException& e) {
        Trace(TRACE_ERROR, __LINE__, "daemonProxy.CloseListener() failed, caught %s(%s)", ClassName(e).c_str(),
              Text(e).c_str());
    }
}

// An empty host makes a server and needs a port that is neither restricted nor already open; any
// other host makes a client, which needs no listener. The handle is written on success alone.
int32_t ZvWmaOpen(const char* url, int32_t length, int32_t* handle)
{
    ConnUrl conn;
    if (!ParseUrl(url, length, conn))
        return ZV_WMA_ERROR_IO_ERROR;
    WmaState& s = State();
    int32_t port = kClientPort;
    if (conn.host.empty()) {
        port = LeadingPort(conn.port);
        if (port < 0)
            return ZV_WMA_ERROR_CONNECTION_CANT_CREATE;
        if (IsRestricted(port)) {
            Trace(TRACE_ERROR, __LINE__, "exit with ZV_WMA_ERROR_CONNECTION_CANT_CREATE, nLocalPort=%d", port);
            return ZV_WMA_ERROR_CONNECTION_CANT_CREATE;
        }
    }
    int32_t opened = 0;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (port != kClientPort) {
            for (const auto& entry : s.handles)
                if (entry.second == port) {
                    Trace(TRACE_ERROR, __LINE__, "return ZV_WMA_ERROR_IO_ERROR, port %d is alreay opened", port);
                    return ZV_WMA_ERROR_IO_ERROR;
                }
        }
        // The port is entered before the daemon is asked for it, so a second open of the same port
        // fails meanwhile and an early arrival already finds its handle. Counting starts at 1,
        // which leaves 0 free to mean no handle.
        opened = ++s.lastHandle;
        s.handles[opened] = port;
    }
    if (port != kClientPort) {
        try {
            MoltraDaemonProxy::GetInstance().OpenListener(port, kve_vmWindow());
        } catch (const CppException& e) {
            Trace(TRACE_ERROR, __LINE__, "daemonProxy.OpenListener() failed, Caught exception(%s) what=%s",
                  ClassName(e).c_str(), Text(e).c_str());
            std::lock_guard<std::mutex> hold(s.lock);
            // Takes the early entry back, so the port can be opened again. The handle number stays
            // used up.
            s.handles.erase(opened);
            return ZV_WMA_ERROR_IO_ERROR;
        }
    }
    *handle = opened;
    return ZV_WMA_OK;
}

int32_t ZvWmaClose(int32_t handle)
{
    int32_t port = 0;
    if (!FindPort(handle, &port)) {
        Trace(TRACE_ERROR, __LINE__, "ZV_WMA_ERROR_IO_ERROR: cannot find zvHandle %d", handle);
        return ZV_WMA_ERROR_IO_ERROR;
    }
    if (port != kClientPort) {
        try {
            MoltraDaemonProxy::GetInstance().CloseListener(port);
        } catch (const CppException& e) {
            Trace(TRACE_ERROR, __LINE__, "MoltraDaemonProxy.CloseListener() failed, Caught exception(%s) what=%s",
                  ClassName(e).c_str(), Text(e).c_str());
            // The entry remains in the table when the daemon fails, so the caller can close the
            // same handle again.
            return ZV_WMA_ERROR_IO_ERROR;
        }
    }
    WmaState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.handles.erase(handle);
    // A message fetched for this handle has no one left to take it.
    if (s.held && s.heldHandle == handle)
        s.held.reset();
    return ZV_WMA_OK;
}

// The handle must be open, but its own port plays no part in the checks: the restriction and the
// segment count go by the destination in the message's address.
int32_t ZvWmaSendMessage(int32_t handle, ZvWmaMessage* message)
{
    int32_t port = 0;
    if (!FindPort(handle, &port)) {
        Trace(TRACE_ERROR, __LINE__, "ZV_WMA_ERROR_IO_ERROR: cannot find zvHandle %d", handle);
        return ZV_WMA_ERROR_IO_ERROR;
    }
    ConnUrl conn;
    if (!ParseUrl(message->address, message->addressLength, conn))
        return ZV_WMA_ERROR_IO_ERROR;
    const int32_t destPort = conn.port.empty() ? -1 : LeadingPort(conn.port);
    if (destPort != -1 && IsRestricted(destPort))
        return ZV_WMA_ERROR_NOT_PERMITTED;
    // Ten parts still go out; eleven are refused before anything is queued.
    if (WmaCountSegments(message, destPort) > kMaxSegments)
        return ZV_WMA_ERROR_TOO_MANY_SEGMENTS;
    const bool binary = message->kind == ZV_WMA_KIND_BINARY;
    try {
        AsyncFuncRunner runner(&MixedSmsMsgSendFunc, "MixedSmsMsgSendFunc");
        // The two buffers travel as addresses, not as copies of their contents. The order of the
        // arguments has to match what the called function takes out.
        runner.Args() << conn.host << destPort << static_cast<uint8_t>(binary ? 1 : 0)
                      << (binary ? message->binaryLength : message->textLength)
                      << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message->binary))
                      << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message->text)) << handle;
        // Closing the thread's handle does not end the thread; it only gives up this reference to
        // it.
        if (HANDLE thread = runner.Flush())
            CloseHandle(thread);
    } catch (const CppException& e) {
        Trace(TRACE_ERROR, __LINE__, "_RunFuncAsync(MixedSmsMsgSendFunc) failed, Caught %s(%s)",
              ClassName(e).c_str(), Text(e).c_str());
        return ZV_WMA_ERROR_IO_ERROR;
    }
    return ZV_WMA_OK;
}

int32_t ZvWmaNumberOfSegments(int32_t handle, const ZvWmaMessage* message)
{
    int32_t port = 0;
    if (!FindPort(handle, &port)) {
        Trace(TRACE_ERROR, __LINE__, "ZV_WMA_ERROR_IO_ERROR: cannot find zvHandle %d", handle);
        return ZV_WMA_ERROR_IO_ERROR;
    }
    return WmaCountSegments(message, port);
}

// Gives -1 for a URL that does not parse and 0 for a scheme other than "sms"; a counted message
// gives at least 1, so the three outcomes stay apart.
int32_t ZvWmaNumberOfSegmentsByUrl(const char* url, int32_t length, const ZvWmaMessage* message)
{
    ConnUrl conn;
    if (!ParseUrl(url, length, conn))
        return -1;
    if (conn.scheme != u"sms")
        return 0;
    return WmaCountSegments(message, LeadingPort(conn.port));
}

// First half of receiving: takes the next message for the port from the daemon, tells the caller
// its kind, time and lengths, and holds it so that buffers can be sized before the receive call.
int32_t ZvWmaGetReceivedMessageInfo(int32_t handle, ZvWmaMessage* message)
{
    int32_t port = 0;
    if (!FindPort(handle, &port)) {
        Trace(TRACE_ERROR, __LINE__, "ZV_WMA_ERROR_IO_ERROR: cannot find zvHandle %d", handle);
        return ZV_WMA_ERROR_IO_ERROR;
    }
    if (port == kClientPort) {
        Trace(TRACE_ERROR, __LINE__, "ZV_WMA_ERROR_NOT_PERMITTED");
        return ZV_WMA_ERROR_NOT_PERMITTED;
    }
    WmaState& s = State();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.held) {
            Trace(TRACE_ERROR, __LINE__,
                  "m_RecvMsg is not NULL(%p), it has to be deleted in last calling of ZvWmaReceiveMessage",
                  static_cast<void*>(s.held.get()));
            return ZV_WMA_ERROR_IO_ERROR;
        }
    }
    auto msg = std::make_unique<SmsMsg>();
    try {
        if (!MoltraDaemonProxy::GetInstance().RecvMsg(port, *msg))
            return ZV_WMA_ERROR_NO_DATA_RECEIVED;
    } catch (const CppException& e) {
        Trace(TRACE_ERROR, __LINE__, "daemonProxy RecvMsg failed, Caught exception(%s) what=%s",
              ClassName(e).c_str(), Text(e).c_str());
        return ZV_WMA_ERROR_IO_ERROR;
    }
    FillInfo(*msg, message);
    std::string url;
    msg->GetAddressUrl(url);
    // The address and text lengths count no terminator. Only the length that fits the message's
    // kind is set; the other keeps the caller's value.
    message->addressLength = static_cast<int32_t>(url.size());
    if (msg->binary)
        message->binaryLength = msg->payload.GetSize();
    else
        message->textLength = static_cast<int32_t>(msg->text.size());
    std::lock_guard<std::mutex> hold(s.lock);
    s.held = std::move(msg);
    s.heldHandle = handle;
    return ZV_WMA_OK;
}

// Second half of receiving. On entry the length fields give the room in the caller's buffers, and
// they are not changed to what was copied.
int32_t ZvWmaReceiveMessage(int32_t handle, ZvWmaMessage* message)
{
    int32_t port = 0;
    if (!FindPort(handle, &port))
        return ZV_WMA_ERROR_IO_ERROR;
    if (port == kClientPort) {
        Trace(TRACE_ERROR, __LINE__, "return ZV_WMA_ERROR_NO_DATA_RECEIVED, nLocalPort(%d) is not Listener", port);
        return ZV_WMA_ERROR_NO_DATA_RECEIVED;
    }
    WmaState& s = State();
    std::unique_ptr<SmsMsg> msg;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!s.held) {
            Trace(TRACE_ERROR, __LINE__, "return ZV_WMA_ERROR_NO_DATA_RECEIVED, m_RecvMsg==NULL");
            return ZV_WMA_ERROR_NO_DATA_RECEIVED;
        }
        // The message was fetched for another connection's port: it stays
        // for that connection.
        if (s.heldHandle != handle) {
            Trace(TRACE_ERROR, __LINE__,
                  "return ZV_WMA_ERROR_NO_DATA_RECEIVED, the held message belongs to zvHandle %d, not %d",
                  s.heldHandle, handle);
            return ZV_WMA_ERROR_NO_DATA_RECEIVED;
        }
        // Moving the message out frees the holding place for the next info call, even if the
        // caller's buffers turn out too small to take everything.
        msg = std::move(s.held);
    }
    FillInfo(*msg, message);
    std::string url;
    msg->GetAddressUrl(url);
    if (message->address && message->addressLength > 0)
        std::strncpy(message->address, url.c_str(), static_cast<size_t>(message->addressLength));
    if (msg->binary) {
        // Copies the smaller of the two sizes: a payload of 140 bytes with room for 100 gives the
        // first 100, and the rest goes with the message.
        const int32_t count = std::min(msg->payload.GetSize(), message->binaryLength);
        if (message->binary && count > 0)
            std::memcpy(message->binary, msg->payload.GetBuffer(), static_cast<size_t>(count));
    } else if (message->text && message->textLength > 0) {
        // The terminator is copied if there is room: three characters with room for five copy four
        // units and fill one, while room for three copies no terminator.
        const size_t count = std::min(msg->text.size() + 1, static_cast<size_t>(message->textLength));
        std::copy_n(msg->text.c_str(), count, message->text);
        // wcsncpy pads with zeros up to the given length.
        std::fill(message->text + count, message->text + message->textLength, u'\0');
    }
    return ZV_WMA_OK;
}

int32_t ZvWmaIsPermittedToReceive(int32_t handle)
{
    int32_t port = 0;
    if (!FindPort(handle, &port)) {
        Trace(TRACE_ERROR, __LINE__, "Error: cannot find zvHandle %d", handle);
        return 0;
    }
    if (port == kClientPort)
        return 0;
    try {
        // A message already waiting in the daemon is announced here, since its notification may
        // have come before anyone listened. A failed lookup is logged and the answer is still 1.
        if (MoltraDaemonProxy::GetInstance().SmsFindMsgByDstPort(port) != -1)
            KMWmaEventPost(handle, KM_WMA_EVENT_ARRIVED, 0);
    } catch (const CppException& e) {
        Trace(TRACE_ERROR, __LINE__, "daemonProxy.SmsFindMsgByDstPort() failed, Caught exception(%s) what=%s",
              ClassName(e).c_str(), Text(e).c_str());
    }
    return 1;
}

LRESULT OnMoltraDaemon_MsgArrivedNotify(UINT, WPARAM wParam, LPARAM)
{
    // The top byte of the parameter selects the notifications handled here and the low 16 bits
    // give the port: 0x02001388 passes and names port 5000.
    if ((static_cast<uint32_t>(wParam) >> 24) != 2)
        return 0;
    const int32_t port = static_cast<int32_t>(wParam & 0xFFFF);
    int32_t handle = 0;
    {
        WmaState& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        // A client's -1 cannot match, because the masked port lies between 0 and 65535.
        for (const auto& [h, p] : s.handles)
            if (p == port) {
                handle = h;
                break;
            }
    }
    if (handle == 0) {
        TraceLog_PrintfA(TRACE_WARN, "OnMoltraDaemon_MsgArrivedNotify", __LINE__, false, true,
                         "Cannot find port=%d", port);
        return 0;
    }
    KMWmaEventPost(handle, KM_WMA_EVENT_ARRIVED, 0);
    return 0;
}
