#include "daemon_ipc.h"

#include "utils/byte_array.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <winsock2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DaemonProtocol;

void LogException(const char* function, int line, const char16_t* prefix, const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfW(TRACE_ERROR, function, line, false, true, u"%s%s", prefix, text.c_str());
}

// A connection's input. While a request waits (a harness wait for an SMS),
// what the client sends behind it is read ahead into a bounded buffer of the
// connection's own: only once those bytes are read can a close behind them be
// seen. The next requests are served from that buffer first.
class ConnectionInput final : public IInputStream {
public:
    explicit ConnectionInput(SocketConn& conn) : conn_(conn), socket_(conn) {}

    int Read(void* destination, int length) override
    {
        const int buffered = TakeBuffered(destination, length);
        return buffered + (length > buffered
                               ? socket_.Read(static_cast<char*>(destination) + buffered, length - buffered)
                               : 0);
    }
    int ReadByte() override
    {
        uint8_t b = 0;
        return Read(&b, 1) == 1 ? b : -1;
    }
    int Skip(int count) override
    {
        const int buffered = TakeBuffered(nullptr, count);
        return buffered + (count > buffered ? socket_.Skip(count - buffered) : 0);
    }
    int Available() override { return static_cast<int>(ahead_.size() - next_) + socket_.Available(); }

    // Reads what the client has sent meanwhile, without blocking: true when
    // it has closed its end of the connection (or it broke), or has sent
    // more than the connection keeps. Only the connection's own thread
    // reads its socket, so the socket may briefly not block.
    bool ClientGone()
    {
        const SOCKET s = static_cast<SOCKET>(conn_.GetSocket());
        u_long nonBlocking = 1;
        if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR)
            return false;
        ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(next_));
        next_ = 0;
        int got = 0;
        bool full = false;
        do {
            full = ahead_.size() == kMaxReadAheadBytes;
            got = ReadAhead(s);
        } while (got > 0 && !full);
        const int err = got == SOCKET_ERROR ? WSAGetLastError() : 0;
        nonBlocking = 0;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        if (got > 0)
            TraceLog_PrintfA(TRACE_ERROR, "ConnectionInput::ClientGone", __LINE__, false, true,
                             "the client sent more than %d bytes behind a request that waits, the connection ends",
                             kMaxReadAheadBytes);
        return got >= 0 || err != WSAEWOULDBLOCK;
    }

private:
    // One receive into the buffer: what recv answered. Once the buffer is
    // full, a look that takes nothing tells whether more came.
    int ReadAhead(SOCKET s)
    {
        const size_t held = ahead_.size();
        char more = 0;
        if (held == kMaxReadAheadBytes)
            return recv(s, &more, 1, MSG_PEEK);
        ahead_.resize(std::min<size_t>(kMaxReadAheadBytes, held + 4096));
        const int got = recv(s, ahead_.data() + held, static_cast<int>(ahead_.size() - held), 0);
        ahead_.resize(held + static_cast<size_t>(std::max(got, 0)));
        return got;
    }

    // Moves up to length buffered bytes to destination (dropped when null):
    // how many.
    int TakeBuffered(void* destination, int length)
    {
        const int count = std::max(0, std::min(length, static_cast<int>(ahead_.size() - next_)));
        if (destination && count > 0)
            std::memcpy(destination, ahead_.data() + next_, static_cast<size_t>(count));
        next_ += static_cast<size_t>(count);
        return count;
    }

    SocketConn& conn_;
    SocketInputStream socket_;
    std::vector<char> ahead_;
    // The first byte of ahead_ not read yet.
    size_t next_ = 0;
};

HWND WindowFromWire(int32_t value)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

}  // namespace

void GetHostIpList(std::vector<std::string>& out)
{
    char name[128] = {};
    if (gethostname(name, sizeof(name)) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "GetHostIpList", __LINE__, false, true, "gethostname error %ld",
                         static_cast<long>(WSAGetLastError()));
        return;
    }
    hostent* host = gethostbyname(name);
    if (!host) {
        TraceLog_PrintfA(TRACE_ERROR, "GetHostIpList", __LINE__, false, true, "gethostbyname returns NULL");
        return;
    }
    for (char** entry = host->h_addr_list; entry && *entry; ++entry) {
        in_addr address;
        std::memcpy(&address, *entry, sizeof(address));
        out.emplace_back(inet_ntoa(address));
    }
}

bool IsPrivateNetworkAddress(const std::string& address)
{
    return StringUtil::StartsWithA(address, "169.254.") || StringUtil::StartsWithA(address, "192.168.");
}

std::string GetDeviceServerIP(const std::function<void(std::vector<std::string>&)>& hostList)
{
    if (!FindWindowW(u"ActiveSync", nullptr))
        return "127.0.0.1";
    std::vector<std::string> addresses;
    hostList(addresses);
    for (const std::string& address : addresses)
        if (IsPrivateNetworkAddress(address))
            return address;
    TraceLog_PrintfA(TRACE_WARN, "GetDeviceServerIP", __LINE__, false, true,
                     "ActiveSync is running but none of private network IP found");
    return "127.0.0.1";
}

bool HarnessOpenToPeers()
{
    DWORD enabled = 0;
    return RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kTestHarness, &enabled) &&
           enabled != 0;
}

bool DaemonIpcPacketProcessor::ProcessPacket(IInputStream& in, IOutputStream& out)
{
    int type = in.ReadByte();
    switch (type) {
    case -1: return false;
    case kConnSms:
        if (!ownDevice_) {
            // The SMS service is for the device's own programs only.
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::ProcessPacket", __LINE__, false, true,
                             "connType=2 refused: the peer is not on this device");
            throw IOException::WithPlainCode(u"connection type 2 refused for a peer of another device",
                                             IOERR_INVALID_ARG);
        }
        HandleSms(in, out);
        break;
    case kConnHarness:
        if (!ownDevice_ && !HarnessOpenToPeers()) {
            // The harness sends SMS at the user's cost and takes MIDlets'
            // messages: a host of the network may use it only when the
            // device's owner has enabled it.
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::ProcessPacket", __LINE__, false, true,
                             "connType=8 refused: the peer is not on this device and the harness is not enabled");
            throw IOException::WithPlainCode(u"connection type 8 refused for a peer of another device",
                                             IOERR_INVALID_ARG);
        }
        HandleWmaNciTck(in, out);
        break;
    default:
        TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::ProcessPacket", __LINE__, false, true,
                         "Error connType=%d, not implemented", type);
        break;
    }
    return true;
}

void DaemonIpcPacketProcessor::OpenListener(IDataInputStream& reader, IDataOutputStream& writer)
{
    int32_t port = 0;
    int32_t window = 0;
    reader >> port >> window;
    if (auto existing = context_.listeners.FindListener(port)) {
        if (existing->IsAlive()) {
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleSms", __LINE__, false, true,
                             "The opener of pListener(%p) is still alive, ERROR_ALREADY_EXISTS",
                             static_cast<void*>(existing.get()));
            writer << kStatusExists;
            return;
        }
        context_.listeners.RemoveListener(existing);
    }
    context_.listeners.AddListener(std::make_shared<SmsListener>(port, WindowFromWire(window)));
    context_.launches.Answered(port);
    writer << int32_t{0};
}

void DaemonIpcPacketProcessor::CloseListener(IDataInputStream& reader, IDataOutputStream& writer)
{
    int32_t port = 0;
    reader >> port;
    auto existing = context_.listeners.FindListener(port);
    if (!existing) {
        TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleSms", __LINE__, false, true,
                         "failed to find Sms Listener");
        writer << kStatusNotFound;
        return;
    }
    context_.listeners.RemoveListener(existing);
    // Messages still waiting for a push-registered port start its MIDlet
    // again.
    context_.launches.ListenerGone(port);
    writer << int32_t{0};
}

void DaemonIpcPacketProcessor::RecvMsg(IDataInputStream& reader, IDataOutputStream& writer)
{
    int32_t port = 0;
    reader >> port;
    int slot = context_.store.FindSmsMsgByDstPort(port);
    if (slot < 0) {
        TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleSms", __LINE__, false, true,
                         "FindSmsMsgByDstPort(nLocalPort=%d) failed", port);
        writer << kStatusNotFound;
        return;
    }
    // Taken out in one step: another connection may fetch the same slot.
    std::unique_ptr<GenericMsg> msg = context_.store.TakeMsg(slot);
    auto* sms = dynamic_cast<SmsMsg*>(msg.get());
    if (!sms) {
        TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleSms", __LINE__, false, true,
                         "dynamic_cast pGenMsg to SmsMsg failed, type of pGenMsg=%s ",
                         msg ? DynamicTypeName(typeid(*msg)).c_str() : "null");
        writer << kStatusNotFound;
        return;
    }
    context_.launches.Fetched(port);
    std::string address;
    sms->GetAddressUrl(address);
    ByteArray payload;
    sms->GetPayload(payload);
    writer << int32_t{0} << address << static_cast<uint8_t>(sms->binary ? 1 : 0) << sms->timeStamp;
    writer << static_cast<const ISerializable&>(payload);
}

void DaemonIpcPacketProcessor::ClaimOwnMessage(IDataInputStream& reader, IDataOutputStream& writer)
{
    // The SMS filter's claim of one inbox SMS: its time stamp, its sender
    // (UTF-8) and the digest of its text must be those of a message handed
    // to a MIDlet whose inbox copy nobody has claimed yet.
    int64_t timeStamp = 0;
    int32_t count = 0;
    reader >> timeStamp >> count;
    if (count < 0 || count > kMaxUrlBytes)
        throw IOException::WithPlainCode(u"request count out of bounds", IOERR_INVALID_ARG);
    std::string sender(static_cast<size_t>(count), '\0');
    if (count > 0)
        reader.ReadFully(sender.data(), count);
    uint64_t textDigest = 0;
    reader >> textDigest;
    std::u16string address = StringUtil::Utf8ToWString(sender.data(), count);
    // Settled: the notification of the SMS itself has been handled (its
    // record made), and no parts of the sender wait that may complete a
    // message it is the copy of; what else the radio holds or the daemon
    // handles does not matter. Unsettled: the SMS may be a message whose
    // notification the radio still holds or the daemon is handling, or whose
    // parts wait. Unseen: the radio cannot say what it holds and no
    // notification of the SMS or a part of it has been handled. All read
    // before the claim, so that a notification that ends in between has made
    // its record by the claim.
    const int64_t held = RadioHeldNotifications(context_);
    const bool waitingParts = context_.store.HasWaitingParts(address);
    const bool settled = !waitingParts &&
                         context_.notified.Contains(timeStamp, address, textDigest, NotifiedSms::Match::Whole);
    const bool unsettled = !settled && (context_.handling > 0 || held > 0 || waitingParts);
    const bool unseen = held < 0 && !context_.notified.Contains(timeStamp, address, textDigest);
    const bool own = context_.store.ClaimMoltraOnlyMessage(timeStamp, address, textDigest);
    if (auto tried = context_.claimTried.load())
        tried(context_);
    writer << (own ? kClaimOwn : unsettled ? kClaimPending : unseen ? kClaimUnseen : kClaimNotOwn);
}

void DaemonIpcPacketProcessor::HandleSms(IInputStream& in, IOutputStream& out)
{
    DataInputStream reader(in);
    BufferedOutputStream buffer(out);
    DataOutputStream writer(buffer);
    SmsMsgStore& store = context_.store;

    uint8_t op = 0;
    reader >> op;
    switch (op) {
    case kOpOpenListener: OpenListener(reader, writer); break;
    case kOpCloseListener: CloseListener(reader, writer); break;
    case kOpRecvMsg: RecvMsg(reader, writer); break;
    case kOpFindByTimeStamp: {
        int64_t timeStamp = 0;
        reader >> timeStamp;
        writer << static_cast<int32_t>(store.FindSmsMsgByTimeStamp(timeStamp));
        break;
    }
    case kOpFindByDstPort: {
        int32_t port = 0;
        reader >> port;
        writer << static_cast<int32_t>(store.FindSmsMsgByDstPort(port));
        break;
    }
    case kOpIsOwnTimeStamp: {
        int64_t timeStamp = 0;
        reader >> timeStamp;
        writer << static_cast<uint8_t>(store.IsMoltraOnlyTimeStamp(timeStamp) ? 1 : 0);
        break;
    }
    case kOpClaimOwnMessage: ClaimOwnMessage(reader, writer); break;
    default: writer << kStatusNotImplemented; break;
    }
    buffer.Flush();
}

DaemonAccepterThread::DaemonAccepterThread(DaemonContext& context, std::unique_ptr<SocketConn> socket,
                                           const std::string& peer)
    : CJavaThread(("DaemonAccepterThread(" + peer + ")").c_str(), 4096, true),
      context_(context),
      socket_(std::move(socket))
{
    ++context_.connections;
    std::lock_guard<std::mutex> guard(context_.connectionLock);
    context_.connectionSockets.insert(socket_->GetSocket());
}

void DaemonAccepterThread::run()
{
    // A device's programs speak from its own address, so a peer with the
    // connection's own local address is a program of this device.
    std::string peer = socket_->PeerAddress();
    bool ownDevice = !peer.empty() && peer == socket_->LocalAddress();
    ConnectionInput in(*socket_);
    SocketOutputStream out(*socket_);
    DaemonIpcPacketProcessor processor(context_, ownDevice, [&in] { return in.ClientGone(); });
    try {
        while (processor.ProcessPacket(in, out)) {
        }
    } catch (const CppException& e) {
        LogException("DaemonAccepterThread::run", __LINE__, u"ProcessPacket() failed, Caught ", e);
    }
}

void DaemonAccepterThread::Unlist()
{
    // Before the socket closes: the daemon's end shuts down only sockets
    // that are still open.
    std::lock_guard<std::mutex> guard(context_.connectionLock);
    context_.connectionSockets.erase(socket_->GetSocket());
}

void DaemonAccepterThread::Abandon()
{
    Unlist();
    --context_.connections;
}

void DaemonAccepterThread::finalize()
{
    SOCKET s = static_cast<SOCKET>(socket_->GetSocket());
    Unlist();
    if (shutdown(s, SD_BOTH) == SOCKET_ERROR)
        TraceLog_PrintfA(TRACE_WARN, "DaemonAccepterThread::finalize", __LINE__, false, true,
                         "shutdown() failed, error=%d", WSAGetLastError());
    socket_->Close();
    --context_.connections;
}

void NotifiedSms::Add(int64_t timeStamp, const std::u16string& sender, std::optional<uint64_t> textDigest)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.size() == kKept)
        entries_.pop_front();
    entries_.push_back({timeStamp, sender, textDigest});
}

bool NotifiedSms::Contains(int64_t timeStamp, const std::u16string& sender, uint64_t textDigest, Match match)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        const bool text = e.textDigest ? *e.textDigest == textDigest : match == Match::WholeOrPart;
        return e.timeStamp == timeStamp && text && e.sender == sender;
    });
}

int64_t RadioHeldNotifications(const DaemonContext& context)
{
    // A handle closed meanwhile is refused by the layer.
    const auto queued = context.rilQueued.load();
    const HRIL ril = context.ril;
    DWORD count = 0;
    return ril && queued && SUCCEEDED(queued(ril, &count)) ? static_cast<int64_t>(count) : -1;
}

bool EndConnections(DaemonContext& context, DWORD timeoutMs)
{
    {
        std::lock_guard<std::mutex> guard(context.connectionLock);
        for (UINT_PTR s : context.connectionSockets)
            shutdown(static_cast<SOCKET>(s), SD_BOTH);
    }
    const DWORD start = GetTickCount();
    while (context.connections > 0) {
        if (GetTickCount() - start >= timeoutMs) {
            TraceLog_PrintfA(TRACE_ERROR, "EndConnections", __LINE__, false, true,
                             "%d connection threads did not end", context.connections.load());
            return false;
        }
        Sleep(10);
    }
    return true;
}

DaemonIpcThread::DaemonIpcThread(DaemonContext& context, std::function<std::string()> chooseAddress)
    : CJavaThread("DaemonIpcThread", 4096, false), context_(context), chooseAddress_(std::move(chooseAddress))
{
}

DaemonIpcThread::~DaemonIpcThread()
{
    if (m_hThread) {
        Stop();
        WaitUntilExit();
    }
}

void DaemonIpcThread::Stop()
{
    listener_.Close();
}

void DaemonIpcThread::run()
{
    std::string address;
    try {
        listener_.Create();
        address = chooseAddress_();
        if (int err = listener_.Bind(address, DaemonProtocol::kPort)) {
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcThread::run", __LINE__, false, true,
                             "bind(%s:%d) failed, error=%d", address.c_str(), DaemonProtocol::kPort, err);
            throw Win32Exception(u"bind() failed", static_cast<DWORD>(err));
        }
        listener_.Listen(4);
        std::u16string value;
        StringUtil::FormatW(&value, u"%S:%d", address.c_str(), DaemonProtocol::kPort);
        if (!RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress, value, true))
            throw Win32Exception(u"writing the registry value MoltraDaemon failed", GetLastError());
        TraceLog_Flush();
        startedEvent_ = CreateEventW(nullptr, TRUE, FALSE, kStartedEvent);
        if (!startedEvent_ || !SetEvent(startedEvent_))
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcThread::run", __LINE__, false, true,
                             "SetEvent() failed, dwErr=%d", static_cast<int>(GetLastError()));
    } catch (const CppException& e) {
        LogException("DaemonIpcThread::run", __LINE__, u"Failed, caught ", e);
        return;
    }

    try {
        for (;;) {
            std::string peer;
            std::unique_ptr<SocketConn> conn = listener_.Accept(peer);
            Serve(std::move(conn), peer);
        }
    } catch (const CppException& e) {
        LogException("DaemonIpcThread::run", __LINE__, u"Accept() failed, caught ", e);
    }
    TraceLog_Flush();
    if (startedEvent_) {
        CloseHandle(startedEvent_);
        startedEvent_ = nullptr;
    }
}

void DaemonIpcThread::Serve(std::unique_ptr<SocketConn> conn, const std::string& peer)
{
    // Only this thread adds connections, so the count cannot grow meanwhile.
    if (context_.connections >= kMaxConnections) {
        TraceRefusal(peer);
        return;
    }
    auto* thread = new DaemonAccepterThread(context_, std::move(conn), peer);
    try {
        thread->start(JAVA_THREAD_START_RUNNING);
    } catch (...) {
        thread->Abandon();
        delete thread;
        throw;
    }
}

void DaemonIpcThread::TraceRefusal(const std::string& peer)
{
    const DWORD now = clock.load()();
    if (lastRefusalTraced_ && now - *lastRefusalTraced_ < kRefusalTraceMs) {
        ++refusalsUntraced_;
        return;
    }
    std::string others;
    if (refusalsUntraced_ > 0)
        others = "; " + std::to_string(refusalsUntraced_) + " more refused since the last such line";
    TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcThread::Serve", __LINE__, false, true,
                     "connection from %s refused: %d connections are served already%s", peer.c_str(),
                     kMaxConnections, others.c_str());
    lastRefusalTraced_ = now;
    refusalsUntraced_ = 0;
}

void DaemonIpcThread::finalize()
{
    if (context_.window)
        PostMessageW(context_.window, WM_DESTROY, 0, 0);
}
