/*
 * Carries out requests to MoltraDaemon over one blocking TCP connection. Connecting makes sure the
 * daemon runs, reads its address from the registry and opens the socket; the constructor does this
 * first, and Transact repeats it when the connection is found dead. The public calls hand Transact
 * two lambdas, one that writes the operation and its arguments and one that reads the answer in
 * wire order. requestLock_ keeps exchanges from mixing on the shared socket, and broken_ marks a
 * connection that must be replaced before the next request.
 */
#include "moltra_daemon_proxy.h"
#include "daemon_protocol.h"

#include "utils/byte_array.h"
#include "utils/data_stream.h"
#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <winsock2.h>

#include <memory>

namespace {

const char kSource[] = "zsc/MoltraDaemonProxy";

constexpr DWORD kStartWaitMs = 5000;
constexpr int kMaxPort = 65535;

class HandleGuard {
public:
    explicit HandleGuard(HANDLE handle) : handle_(handle) {}
    ~HandleGuard()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

[[noreturn]] void ThrowStatus(const char16_t* text, int32_t status)
{
    throw IOException::WithPlainCode(text, status);
}

// Takes the named event as the sign of a running daemon: if it exists already, the function
// returns without waiting for its signal. Otherwise this call has just made it, so it starts the
// daemon and waits on the same handle.
void EnsureDaemonRunning()
{
    HandleGuard started(CreateEventW(nullptr, TRUE, FALSE, DaemonProtocol::kStartedEvent));
    // Read at once, before another call can replace it: a successful CreateEventW also reports
    // here whether the event existed.
    DWORD err = GetLastError();
    if (!started.Get())
        throw Win32Exception(u"CreateEvent(MoltraDaemonStartedEvent) failed", err);
    if (err == ERROR_ALREADY_EXISTS)
        return;
    TraceLog_PrintfA(TRACE_WARN, "EnsureDaemonRunning", __LINE__, false, true,
                     "Launch Daemon Process, because hMoltraDaemonStartedEvent not existed before, dwErr=%d",
                     static_cast<int>(err));
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    if (!LaunchProcess(dir + u"\\MoltraDaemon.exe", u""))
        throw Win32Exception(u"Cannot find MoltraDaemon.exe", GetLastError());
    DWORD waited = WaitForSingleObject(started.Get(), kStartWaitMs);
    if (waited != WAIT_OBJECT_0) {
        DWORD waitErr = GetLastError();
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "EnsureDaemonRunning", __LINE__, kSource);
            report << "WaitForSingleObject(hMoltraDaemonStartedEvent) failed, "
                   << "dwWaitRes"
                   << "=" << static_cast<unsigned long>(waited) << ", "
                   << "err"
                   << "=" << static_cast<unsigned long>(waitErr);
            report.GetText(text);
        }
        throw Win32Exception(text, waitErr);
    }
}

// "host:port" as the daemon publishes it; the port is the run of digits
// after the first colon.
void ParseDaemonAddress(const std::u16string& value, std::string& host, int& port)
{
    if (value.empty())
        throw IOException(u"MoltraDaemon registry key not found", ERROR_NOT_FOUND);
    // In "host:4000" the colon is at index 4, so the host is the first 4 characters and the port
    // grows as 4, 40, 400, 4000. Characters after the digits are ignored.
    size_t colon = value.find(u':');
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (colon == std::u16string::npos || colon + 1 >= value.size() || !isDigit(value[colon + 1]))
        throw IOException(u"MoltraDaemon registry key ill-formated", ERROR_BAD_FORMAT);
    port = 0;
    for (size_t i = colon + 1; i < value.size() && isDigit(value[i]); ++i) {
        port = port * 10 + (value[i] - u'0');
        // Testing after each digit keeps port within an int: at most 65535 * 10 + 9 = 655359 is
        // formed before the throw.
        if (port > kMaxPort)
            throw IOException(u"MoltraDaemon registry key ill-formated", ERROR_BAD_FORMAT);
    }
    host = StringUtil::WStringToAnsiString(value.substr(0, colon));
}

}  // namespace

namespace {

std::mutex g_creation;
// Not destroyed at exit: the connection lasts as long as the process, and
// nothing may run the socket's end after the platform has ended.
MoltraDaemonProxy* g_instance = nullptr;

}  // namespace

// The lock is held while the constructor starts the daemon and connects, so threads that call
// meanwhile wait for the outcome and do not make a second instance.
MoltraDaemonProxy& MoltraDaemonProxy::GetInstance()
{
    std::lock_guard<std::mutex> hold(g_creation);
    if (!g_instance)
        g_instance = new MoltraDaemonProxy();
    return *g_instance;
}

void MoltraDaemonProxy::EndInstance()
{
    std::lock_guard<std::mutex> hold(g_creation);
    delete g_instance;
    g_instance = nullptr;
}

MoltraDaemonProxy::MoltraDaemonProxy(DWORD replyTimeoutMs) : replyTimeoutMs_(replyTimeoutMs)
{
    ConnectToDaemon();
}

// Takes no lock itself: Transact calls it with requestLock_ held. The daemon comes first because
// it publishes the address read next, and the address is parsed before a socket is created, so a
// bad value opens none.
void MoltraDaemonProxy::ConnectToDaemon()
{
    EnsureDaemonRunning();
    std::u16string value;
    GetMoltraRegString(value, SettingName::kDaemonAddress);
    std::string host;
    int port = 0;
    ParseDaemonAddress(value, host, port);
    Create();
    // Both directions: a daemon that stops reading or answering ends the
    // request with an error instead of blocking the caller.
    int timeout = static_cast<int>(replyTimeoutMs_);
    setsockopt(static_cast<SOCKET>(GetSocket()), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    setsockopt(static_cast<SOCKET>(GetSocket()), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    Connect(host, port);
}

// Peeks for one byte in non-blocking mode. Between requests the stream should be silent, so only
// WSAEWOULDBLOCK counts as a live connection: 0 is an orderly close, 1 a stray byte, and other
// errors a lost connection.
bool MoltraDaemonProxy::ClosedByDaemon()
{
    const SOCKET s = static_cast<SOCKET>(GetSocket());
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        return true;
    char next = 0;
    const int n = recv(s, &next, 1, MSG_PEEK);
    const int err = WSAGetLastError();
    nonBlocking = 0;
    // Replies are read in blocking mode, so a socket that cannot be switched back is reported as
    // closed and gets replaced.
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        return true;
    return n != SOCKET_ERROR || err != WSAEWOULDBLOCK;
}

// Holds the lock from the first byte written to the last byte read. Reconnecting happens before
// anything is sent; a request that fails after that is not sent again, and its exception goes to
// the caller.
template <typename Request, typename Reply>
void MoltraDaemonProxy::Transact(Request&& request, Reply&& reply)
{
    std::lock_guard<std::mutex> hold(requestLock_);
    if (broken_ || ClosedByDaemon()) {
        // The daemon ended (a crash, a restart) or an earlier request
        // failed: the daemon that runs now may have another address.
        TraceLog_PrintfA(TRACE_WARN, "MoltraDaemonProxy::Transact", __LINE__, false, true,
                         "the connection to MoltraDaemon is broken, connecting again");
        Close();
        // Set before the attempt, so that if ConnectToDaemon throws, the next request tries again.
        broken_ = true;
        ConnectToDaemon();
        broken_ = false;
    }
    try {
        SocketOutputStream socketOut(*this);
        BufferedOutputStream buffer(socketOut);
        DataOutputStream writer(buffer);
        writer << DaemonProtocol::kConnSms;
        request(writer);
        // Without the flush the request could stay in the buffer while the reader waits for its
        // answer.
        buffer.Flush();
        SocketInputStream socketIn(*this);
        DataInputStream reader(socketIn);
        reply(reader);
    } catch (const CppException&) {
        // A reply cut short or late may still arrive; it must never be read
        // as the answer to a later request.
        broken_ = true;
        Close();
        throw;
    }
}

void MoltraDaemonProxy::OpenListener(int32_t port, HWND window)
{
    int32_t status = 0;
    Transact(
        [&](IDataOutputStream& w) {
            w << uint8_t{DaemonProtocol::kOpOpenListener} << port
              << static_cast<int32_t>(reinterpret_cast<uintptr_t>(window));
        },
        [&](IDataInputStream& r) { r >> status; });
    // The exchange itself was complete, so a refusal throws outside Transact and does not mark the
    // connection broken.
    if (status < 0)
        ThrowStatus(u"_Sms_OpenListen failed", status);
}

void MoltraDaemonProxy::CloseListener(int32_t port)
{
    int32_t status = 0;
    Transact([&](IDataOutputStream& w) { w << uint8_t{DaemonProtocol::kOpCloseListener} << port; },
             [&](IDataInputStream& r) { r >> status; });
    if (status < 0)
        ThrowStatus(u"_Sms_CloseListen failed", status);
}

// Unlike in the listener calls, a negative value is a normal answer here and is returned without
// an exception.
int32_t MoltraDaemonProxy::SmsFindMsgByDstPort(int32_t port)
{
    int32_t slot = -1;
    Transact([&](IDataOutputStream& w) { w << uint8_t{DaemonProtocol::kOpFindByDstPort} << port; },
             [&](IDataInputStream& r) { r >> slot; });
    return slot;
}

bool MoltraDaemonProxy::RecvMsg(int32_t port, SmsMsg& out)
{
    int32_t status = 0;
    std::string address;
    uint8_t binary = 0;
    int64_t timeStamp = 0;
    ByteArray payload;
    Transact([&](IDataOutputStream& w) { w << uint8_t{DaemonProtocol::kOpRecvMsg} << port; },
             [&](IDataInputStream& r) {
                 r >> status;
                 // The message fields are read only after a status of 0 or more. The lambda must
                 // consume the whole reply, because a leftover byte makes ClosedByDaemon report
                 // the connection as closed at the next request.
                 if (status >= 0)
                     r >> address >> binary >> timeStamp >> static_cast<ISerializable&>(payload);
             });
    if (status == DaemonProtocol::kStatusNotFound)
        return false;
    if (status < 0)
        ThrowStatus(u"_Sms_RecvMsg failed", status);
    std::u16string url;
    StringUtil::AnsiStringToWString(address, url);
    // The address is parsed as a URL, and its host part is the sender's number.
    ConnUrl parsed;
    parsed.Parse(url);
    out.destPort = port;
    out.address = parsed.host;
    out.timeStamp = timeStamp;
    out.SetPayload(binary != 0, payload);
    return true;
}

uint8_t MoltraDaemonProxy::SmsClaimMoltraOnlyMsg(int64_t timeStamp, const std::u16string& sender,
                                                 uint64_t textDigest)
{
    std::string utf8;
    StringUtil::WStringToUtf8(sender, utf8);
    uint8_t answer = 0;
    Transact(
        [&](IDataOutputStream& w) {
            // The length is in UTF-8 bytes, not characters: a sender of one "é" is announced as 2.
            // It goes ahead of the bytes to mark where the digest begins.
            w << uint8_t{DaemonProtocol::kOpClaimOwnMessage} << timeStamp << static_cast<int32_t>(utf8.size());
            w.WriteFully(utf8.data(), static_cast<int>(utf8.size()));
            w << textDigest;
        },
        [&](IDataInputStream& r) { r >> answer; });
    return answer;
}

uint8_t MoltraDaemonProxy::SmsCheckMoltraOnlyMsgByTimeStamp(int64_t timeStamp)
{
    uint8_t answer = 0;
    Transact([&](IDataOutputStream& w) { w << uint8_t{DaemonProtocol::kOpIsOwnTimeStamp} << timeStamp; },
             [&](IDataInputStream& r) { r >> answer; });
    return answer;
}
