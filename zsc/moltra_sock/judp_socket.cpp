/*
 * Binds, receives and closes IPv4 datagram sockets on a loop thread and reports each outcome as an
 * event keyed by a handle. Constructing the thread object reserves the handle number, publish
 * makes it findable, and startThread must succeed before post accepts commands. Commands run in
 * posting order, while sendTo uses the same socket without the queue. Closing takes two steps,
 * requestClose and then the posted close command, after which the loop thread deletes the thread
 * object and its socket object.
 */
#include "judp_socket.h"

#include "ipv4_address.h"
#include "km_notifiers.h"
#include "zsc_net.h"
#include "zv_network.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/handle_table.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const char kSource[] = "zsc/cJUDPSocket";
// A destination text is copied into a terminated buffer of this size.
constexpr uint32_t kHostBufferSize = 256;

// Never destroyed: a loop thread may still destroy its object while the
// process ends.
HandleTable<cJUDPSocketThread*>& Datagrams()
{
    static auto* table = new HandleTable<cJUDPSocketThread*>;
    return *table;
}

int LastSocketError()
{
    return WSAGetLastError();
}

}  // namespace

// ---- cJUDPSocket ------------------------------------------------------------------------

cJUDPSocket::cJUDPSocket(const char* host, uint32_t hostLength, int32_t port)
    : socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)),
      port(port == -1 ? 0 : port),
      address(host),
      addressLength(hostLength),
      sendHost(nullptr),
      sendHostLength(0),
      sendPort(0),
      receiveAddress(nullptr),
      receiveAddressSize(0),
      receiveAddressLength(0),
      receivePort(0),
      valid(socket != INVALID_SOCKET)
{
    if (!valid)
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::cJUDPSocket", __LINE__, false, true,
                         "socket() failed with error %d", LastSocketError());
}

cJUDPSocket::~cJUDPSocket()
{
    if (valid)
        close();
}

// Binds and contacts no peer: the device's address is looked up, turned into dotted text and
// parsed into the local endpoint. With port 0 the platform picks a port, which localPort() can
// then tell.
int cJUDPSocket::connect()
{
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(port));
    std::string dotted;
    try {
        in_addr own;
        if (!ZscNet_deviceAddress(&own)) {
            // Read before the report is built, since calls made in between could replace the
            // thread's last error.
            int error = LastSocketError();
            std::u16string message;
            {
                ErrorReport report(TRACE_ERROR, "cJUDPSocket::connect", __LINE__, kSource);
                report << "the device's host name or address cannot be had, "
                       << "err"
                       << "=" << error;
                report.GetText(message);
            }
            throw Win32Exception(message, static_cast<DWORD>(error));
        }
        dotted = ZscNet_dottedText(own);
        IPv4Address address;
        address.OpenHostAddr(dotted.c_str());
        local.sin_addr.s_addr = address.NetworkOrder();
    } catch (const CppException& e) {
        ErrorReport report(TRACE_ERROR, "cJUDPSocket::connect", __LINE__, kSource);
        report << "Resolving HostName="
               << "\"" << dotted << "\""
               << " failed, caught " << e;
        return -1;
    }
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::connect", __LINE__, false, true,
                         "ERROR: bind failed with error %d", LastSocketError());
        return -1;
    }
    return 0;
}

int cJUDPSocket::sendTo(const void* data, int32_t length, const char* host, uint32_t hostLength, int32_t port)
{
    sendHost = host;
    sendHostLength = hostLength;
    sendPort = port;
    if (!ZscNet_portValid(port, PortUse::Exact)) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::sendTo", __LINE__, false, true, "bad port %d", port);
        return ZV_UDP_ERROR_OTHER;
    }
    // The longest text accepted has 255 characters, leaving the last of the 256 bytes for the
    // terminator. A null host passes only with length 0, and the copy below is then skipped.
    if ((!host && hostLength > 0) || hostLength >= kHostBufferSize) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::sendTo", __LINE__, false, true, "bad host text, length %u",
                         hostLength);
        return ZV_UDP_ERROR_OTHER;
    }
    char text[kHostBufferSize];
    if (hostLength > 0)
        std::memcpy(text, host, hostLength);
    text[hostLength] = '\0';
    // A text with a NUL inside would name another host than the one given.
    if (std::strlen(text) != hostLength) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::sendTo", __LINE__, false, true, "host text holds a NUL");
        return ZV_UDP_ERROR_OTHER;
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    // The resolver is asked first, which may block the caller; inet_addr is the fallback when it
    // gives no usable entry. The h_length test matters because exactly 4 bytes are copied, already
    // in network order.
    hostent* found = gethostbyname(text);
    if (found && found->h_length == 4 && found->h_addr_list && found->h_addr_list[0]) {
        std::memcpy(&to.sin_addr.s_addr, found->h_addr_list[0], 4);
    } else {
        to.sin_addr.s_addr = inet_addr(text);
        if (to.sin_addr.s_addr == INADDR_NONE) {
            TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::sendTo", __LINE__, false, true,
                             "destination %s does not resolve", text);
            return ZV_UDP_ERROR_OTHER;
        }
    }
    int sent = sendto(socket, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    // A result of 0, as for an empty datagram, counts as failure too. No socket error belongs to
    // it, so the trace shows 0 instead of a stale number.
    if (sent <= 0) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::sendTo", __LINE__, false, true, "sendto failed with error %d",
                         sent == 0 ? 0 : LastSocketError());
        return ZV_UDP_ERROR_OTHER;
    }
    return 0;
}

int cJUDPSocket::receiveFrom(char* buffer, int32_t size, char* addressBuffer, uint32_t addressSize)
{
    sockaddr_in from = {};
    int fromLength = sizeof from;
    int received = recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A datagram longer than size also ends here: Winsock returns SOCKET_ERROR with WSAEMSGSIZE,
    // so the caller gets the error value and no sender.
    if (received == SOCKET_ERROR) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocket::receiveFrom", __LINE__, false, true,
                         "recvfrom failed with error %d", LastSocketError());
        receiveAddressLength = 0;
        receivePort = 0;
        return ZV_UDP_ERROR_OTHER;
    }
    const char* text = inet_ntoa(from.sin_addr);
    uint32_t length = addressBuffer ? std::min<uint32_t>(static_cast<uint32_t>(std::strlen(text)), addressSize) : 0;
    if (length > 0)
        std::memcpy(addressBuffer, text, length);
    receiveAddressLength = length;
    receivePort = ntohs(from.sin_port);
    return received > 0 ? received : ZV_UDP_ERROR_OTHER;
}

// Field and flag are cleared whatever closesocket returned, so the destructor does not try a
// failed close again.
int cJUDPSocket::close()
{
    int result = closesocket(socket) == 0 ? 0 : LastSocketError();
    socket = INVALID_SOCKET;
    valid = false;
    return result;
}

// Asks the platform because the port field holds 0 when the platform was left to choose. An
// unbound socket makes getsockname fail, which gives -1.
int cJUDPSocket::localPort()
{
    sockaddr_in local = {};
    int length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return -1;
    return ntohs(local.sin_port);
}

// ---- cJUDPSocketThread ------------------------------------------------------------------

cJUDPSocketThread::cJUDPSocketThread(cJUDPSocket* socket, bool tookReferences)
    : thread(nullptr),
      socket(socket),
      threadId(0xFFFFFFFF),
      tookReferences(tookReferences),
      handle_(Datagrams().Reserve())
{
}

cJUDPSocketThread::~cJUDPSocketThread()
{
    delete socket;
    Datagrams().Release(handle_);
}

int cJUDPSocketThread::liveCount()
{
    return ReportingObject::Count(ReportingObject::Kind::Datagram);
}

int32_t cJUDPSocketThread::handle() const
{
    return handle_;
}

void cJUDPSocketThread::publish()
{
    Datagrams().Publish(handle_, this);
}

cJUDPSocketThread* cJUDPSocketThread::find(int32_t handle)
{
    return Datagrams().Find(handle);
}

cJUDPSocketThread* cJUDPSocketThread::withdraw(int32_t handle)
{
    return Datagrams().Withdraw(handle);
}

std::vector<int32_t> cJUDPSocketThread::openHandles()
{
    return Datagrams().Published();
}

bool cJUDPSocketThread::startThread()
{
    DWORD id = 0;
    thread = CreateThread(nullptr, 0, &cJUDPSocketThread::sThreadFunc, this, 0, &id);
    if (!thread) {
        TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocketThread::startThread", __LINE__, false, true,
                         "CreateThread failed with error %lu", GetLastError());
        return false;
    }
    threadId = id;
    // Closing the handle does not stop the thread. From here on it is reached through threadId
    // alone and ends through the close command.
    CloseHandle(thread);
    thread = nullptr;
    return true;
}

bool cJUDPSocketThread::post(UINT command, WPARAM wParam, LPARAM lParam)
{
    if (threadId == 0xFFFFFFFF)
        return false;
    return PostThreadMessageW(threadId, command, wParam, lParam) != FALSE;
}

// Pointer and size change together under the lock, and receive() copies both under it before
// waiting. A call made while a receive is blocked affects only later ones, so the earlier buffer
// must stay valid until that receive has reported.
void cJUDPSocketThread::setReceiveAddress(char* buffer, uint32_t size)
{
    std::lock_guard<std::mutex> hold(lock_);
    socket->receiveAddress = buffer;
    socket->receiveAddressSize = size;
}

// With no receive under way this only sets the flag and leaves the closing to closeAndEnd().
// Otherwise it closes the socket itself, which makes the blocked recvfrom fail and lets the loop
// thread reach the close command. A repeated call does not close the socket again.
void cJUDPSocketThread::requestClose()
{
    std::lock_guard<std::mutex> hold(lock_);
    closeRequested_ = true;
    // The loop thread handles one command at a time: while it waits for a
    // datagram the close command would wait behind it, maybe for ever.
    if (receiving_ && !socketClosed_) {
        // The socket field keeps its old value, since the loop thread may be reading it without
        // the lock; closeAndEnd() clears it on that thread.
        closeResult_ = closesocket(socket->socket) == 0 ? 0 : LastSocketError();
        socketClosed_ = true;
    }
}

DWORD WINAPI cJUDPSocketThread::sThreadFunc(void* self)
{
    static_cast<cJUDPSocketThread*>(self)->runLoop();
    return 0;
}

void cJUDPSocketThread::runLoop()
{
    for (;;) {
        MSG message;
        // A result of 0 means WM_QUIT, which matches no case below, so only the close command ends
        // the loop.
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            TraceLog_PrintfA(TRACE_ERROR, "cJUDPSocketThread::sThreadFunc", __LINE__, false, true,
                             "got an error: (%d)", static_cast<int>(GetLastError()));
            continue;
        }
        switch (message.message) {
        case UDP_COMMAND_BIND: KmNotifyUdpEvent(handle(), ZV_UDP_EVENT_CONNECT, socket->connect()); break;
        case UDP_COMMAND_RECEIVE:
            receive(reinterpret_cast<char*>(message.wParam), static_cast<int32_t>(message.lParam));
            break;
        // The object is deleted by now, so the loop must return without touching a member.
        case UDP_COMMAND_CLOSE: closeAndEnd(); return;
        default: break;
        }
    }
}

// Decides under the lock whether to wait at all, then waits without it: holding it across recvfrom
// would keep requestClose() from waking the wait.
void cJUDPSocketThread::receive(char* buffer, int32_t size)
{
    char* addressBuffer;
    uint32_t addressSize;
    bool closing;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing = closeRequested_;
        receiving_ = !closing;
        addressBuffer = socket->receiveAddress;
        addressSize = socket->receiveAddressSize;
    }
    // The close came first: this receive would wait in front of it.
    if (closing) {
        KmNotifyUdpReceiveEvent(handle(), ZV_UDP_ERROR_OTHER, 0, 0);
        return;
    }
    int received = socket->receiveFrom(buffer, size, addressBuffer, addressSize);
    {
        std::lock_guard<std::mutex> hold(lock_);
        receiving_ = false;
    }
    // An empty datagram comes back from receiveFrom() as the error value although its sender was
    // recorded, so address length and port are reported as 0 unless bytes arrived.
    bool got = received > 0;
    KmNotifyUdpReceiveEvent(handle(), received, got ? static_cast<int32_t>(socket->receiveAddressLength) : 0,
                            got ? socket->receivePort : 0);
}

void cJUDPSocketThread::closeAndEnd()
{
    int result;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (socketClosed_) {
            result = closeResult_;
            // requestClose() has closed this socket already. Clearing both fields keeps the
            // destructor from closing the same number again, which the platform may have reused by
            // then.
            socket->socket = INVALID_SOCKET;
            socket->valid = false;
        } else {
            result = socket->close();
        }
    }
    // The event goes out before the deletion because handle() reads the object. The lock's block
    // has ended first, as a mutex must not be destroyed while held.
    KmNotifyUdpEvent(handle(), ZV_UDP_EVENT_CLOSE, result);
    delete this;
}
