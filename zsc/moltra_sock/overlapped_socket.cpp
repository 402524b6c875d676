#include "overlapped_socket.h"

#include "km_notifiers.h"
#include "zsc_net.h"
#include "zv_network.h"

#include "utils/handle_table.h"
#include "utils/trace_log.h"

#include <climits>
#include <cstring>
#include <mutex>

namespace {

constexpr char kDottedCharacters[] = "0123456789.";

std::atomic<DWORD> g_waitTime{COverlappedSocket::kWaitTime};
std::atomic<void (*)(COverlappedSocket::Step)> g_stepHook{nullptr};

void AtStep(COverlappedSocket::Step step)
{
    if (auto hook = g_stepHook.load())
        hook(step);
}

// The handles the natives may use. Never destroyed: an event thread may
// still destroy its object while the process ends.
HandleTable<COverlappedSocket*>& Sockets()
{
    static auto* table = new HandleTable<COverlappedSocket*>;
    return *table;
}

// The socket error of a failed call as the API's value.
int32_t ErrorValue()
{
    return WSAGetLastError() == WSAETIMEDOUT ? ZV_NET_ERROR_TIMEOUT : ZV_NET_ERROR_OTHER;
}

const char* WaitErrorText(int error)
{
    switch (error) {
    case WSA_INVALID_HANDLE: return "invalid handle";
    case WSA_NOT_ENOUGH_MEMORY: return "not enough memory";
    case WSA_INVALID_PARAMETER: return "bad event count";
    case WSAEINPROGRESS: return "a blocking call is in progress";
    case WSAENETDOWN: return "the network is down";
    case WSANOTINITIALISED: return "the socket library is not started";
    default: return "unknown error";
    }
}

void Trace(int level, const char* function, const char* format, int value)
{
    TraceLog_PrintfA(level, function, __LINE__, false, true, format, value);
}

}  // namespace

// ---- Open, accept and the handle table --------------------------------------------

COverlappedSocket::COverlappedSocket(bool tookReferences)
    : m_tookReferences(tookReferences), m_handle(Sockets().Reserve())
{
    m_socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    // Auto-reset: the event thread's wait takes the event it answers, with no
    // reset of its own under the platform's lock of kernel waits. Nothing
    // waits on these events but that thread.
    for (WSAEVENT& event : m_events)
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

COverlappedSocket::~COverlappedSocket()
{
    CloseSocket();
    if (m_thread)
        CloseHandle(m_thread);
    for (WSAEVENT event : m_events) {
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
    }
    Sockets().Release(m_handle);
}

int32_t COverlappedSocket::Open(const char* address, int32_t length, int32_t port)
{
    TraceLog_PrintfA(TRACE_INFO, "ZvSocketOpen", __LINE__, false, true, "enter, addr=%.*s, port=%d",
                     address && length > 0 ? length : 0, address ? address : "", port);
    // Checked before any reference is taken, so a refused open leaves none.
    if (!ZscNet_hostTextValid(address, length) || !ZscNet_portValid(port, PortUse::Exact))
        return ZV_INVALID_HANDLE;
    if (!ZscNet_takeReferences("ZvSocketOpen", "cJConnManager::openConnection() error",
                               "cJWinSocketEnv::init() error"))
        return ZV_INVALID_HANDLE;
    auto* socket = new COverlappedSocket(true);
    socket->m_address.assign(address, static_cast<size_t>(length));
    socket->m_port = port;
    if (socket->Handle() == 0 || !socket->Init()) {
        delete socket;
        ZscNet_giveReferences();
        return ZV_INVALID_HANDLE;
    }
    Sockets().Publish(socket->Handle(), socket);
    return socket->Handle();
}

int32_t COverlappedSocket::Accepted(SOCKET accepted, const char* peerAddress, int32_t peerPort)
{
    auto* socket = new COverlappedSocket(false);
    // The socket made for the object gives way to the accepted one.
    socket->CloseSocket();
    socket->m_socket = accepted;
    socket->m_address = peerAddress ? peerAddress : "";
    socket->m_port = peerPort;
    socket->m_connected = true;
    if (socket->Handle() == 0 || !socket->Init()) {
        delete socket;  // closes the accepted socket
        return ZV_INVALID_HANDLE;
    }
    Sockets().Publish(socket->Handle(), socket);
    socket->Connect();
    return socket->Handle();
}

COverlappedSocket* COverlappedSocket::Find(int32_t handle)
{
    return Sockets().Find(handle);
}

int32_t COverlappedSocket::Handle() const
{
    return m_handle;
}

std::vector<int32_t> COverlappedSocket::OpenHandles()
{
    return Sockets().Published();
}

int COverlappedSocket::LiveCount()
{
    return ReportingObject::Count(ReportingObject::Kind::Socket);
}

void COverlappedSocket::SetWaitTime(DWORD milliseconds)
{
    g_waitTime.store(milliseconds);
}

void COverlappedSocket::SetStepHook(void (*hook)(Step step))
{
    g_stepHook.store(hook);
}

bool COverlappedSocket::Init()
{
    if (m_socket == INVALID_SOCKET)
        return false;
    for (WSAEVENT event : m_events) {
        if (event == WSA_INVALID_EVENT)
            return false;
    }
    if (!m_connected && !ParseServerAddress())
        return false;
    m_thread = CreateThread(nullptr, 0, SocketThreadFunc, this, CREATE_SUSPENDED, &m_threadId);
    return m_thread != nullptr;
}

bool COverlappedSocket::ParseServerAddress()
{
    m_serverAddress = {};
    m_serverAddress.sin_family = AF_INET;
    m_serverAddress.sin_port = htons(static_cast<u_short>(m_port));
    if (m_address.find_first_not_of(kDottedCharacters) == std::string::npos) {
        ULONG address = inet_addr(m_address.c_str());
        if (address == INADDR_NONE) {
            Trace(TRACE_ERROR, "COverlappedSocket::ParseServerAddress", "inet_addr() failed, returns %d",
                  static_cast<int>(address));
            return false;
        }
        m_serverAddress.sin_addr.s_addr = address;
        return true;
    }
    hostent* host = gethostbyname(m_address.c_str());
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0]) {
        Trace(TRACE_ERROR, "COverlappedSocket::ParseServerAddress", "gethostbyname() failed, returns %d",
              WSAGetLastError());
        return false;
    }
    std::memcpy(&m_serverAddress.sin_addr.s_addr, host->h_addr_list[0], 4);
    return true;
}

// ---- Entry points (VM execution thread) ---------------------------------------------

int32_t COverlappedSocket::Connect()
{
    if (!m_started) {
        m_started = true;
        ResumeThread(m_thread);
    }
    return ZV_NET_OK;
}

int32_t COverlappedSocket::Send(const void* data, int32_t length)
{
    if (!data || length < 0)
        return ZV_NET_ERROR_OTHER;
    std::lock_guard<std::mutex> hold(m_startLock);
    m_overlapped[kSend] = {};
    m_overlapped[kSend].hEvent = m_events[kSend];
    m_sendBuffer.buf = static_cast<char*>(const_cast<void*>(data));
    m_sendBuffer.len = static_cast<u_long>(length);
    DWORD sent = 0;
    if (WSASend(m_socket, &m_sendBuffer, 1, &sent, 0, &m_overlapped[kSend], nullptr) == 0) {
        // Done at once: reported here, which spares the connection two
        // thread switches per send. The completion still sets its event,
        // which the event thread does not watch while no send is outstanding.
        Notify(ZV_SOCKET_EVENT_SEND, static_cast<int32_t>(sent));
        return ZV_NET_OK;
    }
    int error = WSAGetLastError();
    if (error == WSA_IO_PENDING) {
        m_sendWaiting = true;
        WSASetEvent(m_events[kSendStarted]);
        return ZV_NET_OK;
    }
    Trace(TRACE_ERROR, "COverlappedSocket::Send", "startup send error!error code: %d", error);
    return ZV_NET_ERROR_OTHER;
}

int32_t COverlappedSocket::Receive(void* buffer, int32_t size)
{
    if (!buffer || size < 0)
        return ZV_NET_ERROR_OTHER;
    std::lock_guard<std::mutex> hold(m_startLock);
    // Bytes already here are taken and reported at once. An overlapped
    // receive done at once would also set its event, as every overlapped
    // completion does, and wake the event thread for nothing, which then
    // contends with the caller's next call.
    u_long available = 0;
    if (size > 0 && ioctlsocket(m_socket, FIONREAD, &available) == 0 && available > 0) {
        int received = recv(m_socket, static_cast<char*>(buffer), size, 0);
        if (received >= 0) {
            Notify(ZV_SOCKET_EVENT_RECEIVE, received);
            return ZV_NET_OK;
        }
    }
    m_overlapped[kReceive] = {};
    m_overlapped[kReceive].hEvent = m_events[kReceive];
    m_receiveBuffer.buf = static_cast<char*>(buffer);
    m_receiveBuffer.len = static_cast<u_long>(size);
    DWORD received = 0;
    DWORD flags = 0;
    if (WSARecv(m_socket, &m_receiveBuffer, 1, &received, &flags, &m_overlapped[kReceive], nullptr) == 0) {
        Notify(ZV_SOCKET_EVENT_RECEIVE, static_cast<int32_t>(received));
        return ZV_NET_OK;
    }
    int error = WSAGetLastError();
    if (error == WSA_IO_PENDING) {
        m_receiveWaiting = true;
        return ZV_NET_OK;
    }
    Trace(TRACE_ERROR, "COverlappedSocket::Receive", "startup receive error! error code: %d", error);
    return ZV_NET_ERROR_OTHER;
}

int32_t COverlappedSocket::GetAvailable()
{
    u_long available = 0;
    if (ioctlsocket(m_socket, FIONREAD, &available) == SOCKET_ERROR)
        return ErrorValue();
    return static_cast<int32_t>(std::min<u_long>(available, INT_MAX));
}

int32_t COverlappedSocket::GetRemoteAddress(char* buffer, int32_t size) const
{
    if (!buffer || size < 0 || m_address.size() > static_cast<size_t>(size))
        return ZV_NET_ERROR_OTHER;
    std::memcpy(buffer, m_address.data(), m_address.size());
    return static_cast<int32_t>(m_address.size());
}

int32_t COverlappedSocket::GetRemotePort() const
{
    return m_port >= 1 && m_port <= 65535 ? m_port : ZV_NET_ERROR_OTHER;
}

int32_t COverlappedSocket::GetLocalAddress(char* buffer, int32_t size) const
{
    in_addr address{};
    if (!ZscNet_deviceAddress(&address))
        return ZV_NET_ERROR_OTHER;
    std::string text = ZscNet_dottedText(address);
    int32_t written = ZscNet_copyText(text, buffer, size);
    return written < static_cast<int32_t>(text.size()) ? ZV_INVALID_HANDLE : written;
}

int32_t COverlappedSocket::GetLocalPort() const
{
    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR)
        return ZV_NET_ERROR_OTHER;
    return ntohs(local.sin_port);
}

int32_t COverlappedSocket::SetOption(int32_t option, int32_t value)
{
    return ZscNet_setSocketOption(m_socket, option, value);
}

int32_t COverlappedSocket::GetOption(int32_t option) const
{
    return ZscNet_getSocketOption(m_socket, option);
}

int32_t COverlappedSocket::Shutdown(int32_t direction)
{
    m_shutdownDirection = direction;
    m_shutdownWaiting = true;
    WSASetEvent(m_events[kShutdown]);
    return ZV_NET_OK;
}

int32_t COverlappedSocket::Close()
{
    Sockets().Withdraw(m_handle);
    if (m_tookReferences)
        ZscNet_giveReferences();
    {
        // One step against the event thread's report of its connect: that
        // report either came before this close or comes to nobody.
        std::unique_lock<std::mutex> hold(m_startLock, std::try_to_lock);
        if (!hold.owns_lock()) {
            AtStep(Step::kCloseWaits);
            hold.lock();
        }
        m_closeAsked = true;
        // A connect under way (a listener that never answers keeps it for
        // minutes) is ended now: its handle is closed, and its outcome is
        // reported to nobody.
        if (!m_connected)
            CloseSocket();
        Notify(ZV_SOCKET_EVENT_CLOSE, ZV_NET_OK);
    }
    // Once the request is set the object belongs to its event thread, which
    // destroys it as soon as it has handled the request: nothing of it is
    // read after that. A thread never resumed is still suspended then, so
    // it starts now and goes straight to the close.
    const bool resume = !m_started;
    m_started = true;
    const HANDLE thread = m_thread;
    WSASetEvent(m_events[kClose]);
    if (resume)
        ResumeThread(thread);
    return ZV_NET_OK;
}

// ---- The event thread ---------------------------------------------------------------

DWORD WINAPI COverlappedSocket::SocketThreadFunc(LPVOID parameter)
{
    auto* socket = static_cast<COverlappedSocket*>(parameter);
    socket->Run();
    delete socket;
    return 0;
}

void COverlappedSocket::ConnectAndReport()
{
    const bool failed = connect(m_socket, reinterpret_cast<const sockaddr*>(&m_serverAddress),
                                sizeof m_serverAddress) == SOCKET_ERROR;
    if (failed) {
        TraceLog_PrintfA(TRACE_ERROR, "SocketThreadFunc", __LINE__, false, false, "connect failed with error %d\n",
                         WSAGetLastError());
        CloseSocket();
    }
    AtStep(Step::kConnected);
    // Decided with Close() under one lock: a close that came first has been
    // reported, and a connect reported now would follow it.
    std::lock_guard<std::mutex> hold(m_startLock);
    m_connectFailed = failed;
    m_connected = !failed;
    if (m_closeAsked)
        return;
    AtStep(Step::kReportingConnect);
    Notify(ZV_SOCKET_EVENT_CONNECT, failed ? ZV_NET_ERROR_OTHER : ZV_NET_OK);
}

void COverlappedSocket::Run()
{
    if (!m_connected && !m_closeAsked)
        ConnectAndReport();
    while (!m_closed) {
        // Most sends complete at once and are reported by Send, yet their
        // completion sets the send's event as every overlapped completion
        // does. Watched all the time, that event would wake this thread for
        // nothing on each such send, and its wait would take the platform's
        // lock of kernel waits from under the sender's next completion. So it
        // is watched only while a send is outstanding; Send sets kSendStarted
        // when one goes so. A send event left set by a send done at once is
        // answered then, and finds the new send still under way.
        WSAEVENT watched[kEventCount];
        int index[kEventCount];
        DWORD count = 0;
        for (int i = 0; i < kEventCount; ++i) {
            if (i == kSend && !m_sendWaiting)
                continue;
            watched[count] = m_events[i];
            index[count++] = i;
        }
        DWORD result = WSAWaitForMultipleEvents(count, watched, FALSE, g_waitTime.load(), FALSE);
        if (result == WSA_WAIT_FAILED || result == WSA_WAIT_TIMEOUT) {
            int error = result == WSA_WAIT_TIMEOUT ? static_cast<int>(WSA_WAIT_TIMEOUT) : WSAGetLastError();
            TraceLog_PrintfA(TRACE_ERROR, "SocketThreadFunc", __LINE__, false, false,
                             "WSAWaitForMultipleEvents failed,err=%d\n", error);
            TraceLog_PrintfA(TRACE_ERROR, "SocketThreadFunc", __LINE__, false, true, "%s",
                             result == WSA_WAIT_TIMEOUT ? "time-out" : WaitErrorText(error));
            std::lock_guard<std::mutex> hold(m_startLock);
            CancelOutstanding();
            FailOutstanding();
            continue;
        }
        if (result - WSA_WAIT_EVENT_0 >= count)
            continue;
        // The wait answers the lowest event set; the others set meanwhile
        // answer the next wait at once, so none needs a look of its own.
        switch (index[result - WSA_WAIT_EVENT_0]) {
        case kReceive: HandleReceive(); break;
        case kSend: HandleSend(); break;
        case kShutdown: HandleShutdown(); break;
        case kClose: HandleClose(); break;
        default: break;  // kSendStarted: the next turn watches the send
        }
    }
}

void COverlappedSocket::Notify(int32_t event, int32_t value) const
{
    KmNotifySocketEvent(Handle(), event, value);
}

void COverlappedSocket::CancelOutstanding()
{
    if (m_sendWaiting || m_receiveWaiting)
        CloseSocket();
}

void COverlappedSocket::FailOutstanding()
{
    if (m_sendWaiting.exchange(false))
        Notify(ZV_SOCKET_EVENT_SEND, ZV_NET_ERROR_OTHER);
    if (m_receiveWaiting.exchange(false))
        Notify(ZV_SOCKET_EVENT_RECEIVE, ZV_NET_ERROR_OTHER);
    if (m_shutdownWaiting.exchange(false))
        Notify(ZV_SOCKET_EVENT_SHUTDOWN, ZV_NET_ERROR_OTHER);
}

void COverlappedSocket::HandleReceive()
{
    std::lock_guard<std::mutex> hold(m_startLock);
    HandleCompletion(kReceive, m_receiveWaiting, ZV_SOCKET_EVENT_RECEIVE);
}

void COverlappedSocket::HandleSend()
{
    std::lock_guard<std::mutex> hold(m_startLock);
    HandleCompletion(kSend, m_sendWaiting, ZV_SOCKET_EVENT_SEND);
}

void COverlappedSocket::HandleCompletion(int index, std::atomic<bool>& waiting, int32_t event)
{
    // Nothing waiting: the event of an operation reported when it started,
    // or of one already reported failed (by a shutdown).
    if (!waiting)
        return;
    DWORD transferred = 0;
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(m_socket, &m_overlapped[index], &transferred, FALSE, &flags)) {
        if (WSAGetLastError() == WSA_IO_INCOMPLETE)
            return;  // still under way: its own completion sets the event again
        waiting = false;
        Notify(event, ZV_NET_ERROR_OTHER);
        return;
    }
    m_transferred = transferred;
    m_flags = flags;
    waiting = false;
    Notify(event, static_cast<int32_t>(transferred));
}

void COverlappedSocket::HandleShutdown()
{
    int how = SD_BOTH;
    if (m_shutdownDirection == ZV_SOCKET_SHUTDOWN_RECEIVE)
        how = SD_RECEIVE;
    else if (m_shutdownDirection == ZV_SOCKET_SHUTDOWN_SEND)
        how = SD_SEND;
    int32_t value = ZV_NET_OK;
    {
        // The shutdown stops what is outstanding in its directions first;
        // only then are those operations reported, and their callers take
        // their buffers back. One that completed before reports its bytes.
        std::lock_guard<std::mutex> hold(m_startLock);
        value = shutdown(m_socket, how) == 0 ? ZV_NET_OK : ErrorValue();
        if (how == SD_SEND || how == SD_BOTH)
            HandleCompletion(kSend, m_sendWaiting, ZV_SOCKET_EVENT_SEND);
        if (how == SD_RECEIVE || how == SD_BOTH)
            HandleCompletion(kReceive, m_receiveWaiting, ZV_SOCKET_EVENT_RECEIVE);
    }
    AtStep(Step::kShutdownReported);
    m_shutdownWaiting = false;
    Notify(ZV_SOCKET_EVENT_SHUTDOWN, value);
}

void COverlappedSocket::HandleClose()
{
    AtStep(Step::kClosing);
    // The socket goes first: closing it cancels what is outstanding, so the
    // callers may take their buffers back once the failures are reported.
    int32_t value = ZV_NET_OK;
    SOCKET socket = m_socket.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET)
        value = closesocket(socket) == 0 ? ZV_NET_OK : ErrorValue();
    {
        std::lock_guard<std::mutex> hold(m_startLock);
        FailOutstanding();
    }
    // A socket whose connect failed was closed then; its close is reported
    // once, by ZvSocketClose.
    if (!m_connectFailed)
        Notify(ZV_SOCKET_EVENT_CLOSE, value);
    m_closed = true;
}

void COverlappedSocket::CloseSocket()
{
    SOCKET socket = m_socket.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET)
        closesocket(socket);
}
