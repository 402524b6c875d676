// The Win32 face of Winsock: argument checks, the Windows socket structures
// and error reporting through the thread's last error.
#include <sslsock.h>
#include <winsock2.h>
#include <ws2bth.h>

#include "core/trace.h"
#include "kernel/blocking.h"
#include "net/bth_socket.h"
#include "net/device_net.h"
#include "net/host_socket.h"
#include "net/secure_socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::net::Endpoint;

// Records the error where WSAGetLastError reads it and returns SOCKET_ERROR, so int calls can
// write "return Fail(err)". Calls that report failure as INVALID_SOCKET, FALSE or nullptr use it
// for the stored code alone and return their own value.
int Fail(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// Every socket call but WSAStartup needs a started Winsock.
bool Ready()
{
    // Comes before the started check, so a call that is about to fail with WSANOTINITIALISED
    // passes the suspension point as well.
    platform::kernel::SuspensionPoint();
    if (platform::net::Started())
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

// Turns the handle into the 32-bit number by which platform::net, bth and secure know a socket.
// socket() and accept() widen such a number to make a SOCKET, so the way back loses nothing.
uint32_t Value(SOCKET s)
{
    return static_cast<uint32_t>(s);
}

namespace bth = platform::net::bth;

// A Bluetooth socket address given by the caller.
int ReadBluetoothAddress(const sockaddr* name, int namelen, SOCKADDR_BTH* out)
{
    // The length is checked before the copy, because memcpy reads a whole SOCKADDR_BTH whatever
    // namelen says. A longer buffer is accepted and its tail ignored.
    if (!name || namelen < static_cast<int>(sizeof(SOCKADDR_BTH)))
        return WSAEFAULT;
    std::memcpy(out, name, sizeof(SOCKADDR_BTH));
    // The family is judged on the copy, so out is filled even when WSAEAFNOSUPPORT is returned.
    // Callers must look at the result before they use it.
    return out->addressFamily == AF_BTH ? 0 : WSAEAFNOSUPPORT;
}

// On WSAEFAULT neither the buffer nor the length is touched. On success the length becomes the
// size written, which may be less than the size the caller passed.
int WriteBluetoothAddress(const SOCKADDR_BTH& address, sockaddr* name, int* namelen)
{
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_BTH)))
        return WSAEFAULT;
    std::memcpy(name, &address, sizeof address);
    *namelen = sizeof address;
    return 0;
}

// Reads an IPv4 socket address given by the caller; other families are not
// provided.
int ReadAddress(const char* api, const sockaddr* name, int namelen, Endpoint* out)
{
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in)))
        return WSAEFAULT;
    sockaddr_in in;
    std::memcpy(&in, name, sizeof(in));
    if (in.sin_family != AF_INET) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "address family %d", in.sin_family);
        platform::core::TraceUnsupported(api, detail);
        return WSAEAFNOSUPPORT;
    }
    // Address and port are taken over in network byte order, as the caller stored them, and
    // WriteAddress puts them back the same way. Port 0 passes here; connect and sendto refuse it
    // themselves, while bind lets it through.
    out->address = in.sin_addr.s_addr;
    out->port = in.sin_port;
    return 0;
}

int WriteAddress(const Endpoint& e, sockaddr* name, int* namelen)
{
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in)))
        return WSAEFAULT;
    // Zeroed first because the whole structure is copied out, and the sin_zero padding would
    // otherwise carry stack bytes to the caller.
    sockaddr_in out = {};
    out.sin_family = AF_INET;
    out.sin_port = e.port;
    out.sin_addr.s_addr = e.address;
    std::memcpy(name, &out, sizeof(out));
    *namelen = sizeof(out);
    return 0;
}

// Maps a level and option name to the option platform::net knows. On false *option is left unset,
// so setsockopt and getsockopt return WSAENOPROTOOPT without reading it.
bool OptionFor(int level, int optname, platform::net::SocketOption* option)
{
    using platform::net::SocketOption;
    if (level == SOL_SOCKET) {
        switch (optname) {
        case SO_REUSEADDR: *option = SocketOption::ReuseAddress; return true;
        case SO_KEEPALIVE: *option = SocketOption::KeepAlive; return true;
        // platform::net holds this option as one int, not as a LINGER: -1 for off, otherwise the
        // seconds. setsockopt and getsockopt convert at the border.
        case SO_LINGER: *option = SocketOption::LingerSeconds; return true;
        case SO_SNDBUF: *option = SocketOption::SendBuffer; return true;
        case SO_RCVBUF: *option = SocketOption::ReceiveBuffer; return true;
        case SO_SNDTIMEO: *option = SocketOption::SendTimeout; return true;
        case SO_RCVTIMEO: *option = SocketOption::ReceiveTimeout; return true;
        case SO_ERROR: *option = SocketOption::PendingError; return true;
        case SO_TYPE: *option = SocketOption::Type; return true;
        default: return false;
        }
    }
    if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
        *option = SocketOption::NoDelay;
        return true;
    }
    return false;
}

// Flags outside `allowed` are not provided.
int CheckFlags(const char* api, int flags, int allowed)
{
    // Any bit outside the allowed set refuses the whole call. With MSG_OOB | MSG_PEEK allowed (3),
    // MSG_DONTROUTE (4) leaves 4 & ~3 = 4 and fails.
    if ((flags & ~allowed) == 0)
        return 0;
    char detail[32];
    std::snprintf(detail, sizeof(detail), "flags 0x%X", static_cast<unsigned>(flags));
    platform::core::TraceUnsupported(api, detail);
    return WSAEOPNOTSUPP;
}

// What every send and receive checks: flags it takes (others are not
// provided) and a buffer for len bytes.
int CheckTransfer(const char* api, int flags, int allowed, const char* buf, int len)
{
    // Flags are judged first, so a call with both a bad flag and a bad buffer reports
    // WSAEOPNOTSUPP.
    if (int err = CheckFlags(api, flags, allowed))
        return err;
    // A null buffer is accepted only together with length 0.
    if (len < 0 || (!buf && len > 0))
        return WSAEFAULT;
    return 0;
}

// A socket that speaks before it was bound speaks from the device's own
// address, so its peer sees which device it is.
int BindToDevice(uint32_t socket)
{
    Endpoint local;
    // Asking for the local name serves as the test for being bound: WSAEINVAL means not yet.
    // Success means there is nothing to do, which keeps an address the caller chose with bind, and
    // any other error goes back to the caller.
    int err = platform::net::LocalName(socket, &local);
    if (err != WSAEINVAL)
        return err;
    local.address = platform::net::OwnAddress();
    return platform::net::Bind(socket, local);
}

// Overlapped completions: the count, then the status land in the caller's
// WSAOVERLAPPED (a reader that sees the status sees the count), then its
// event is set. A cancelled operation is only marked aborted.
void Completed(void* context, int error, uint32_t bytes)
{
    // The context is the structure StartOverlapped passed on, so the caller has to keep it alive
    // until the operation has ended.
    auto* overlapped = static_cast<LPWSAOVERLAPPED>(context);
    // The release stores pair with the acquire loads in WSAGetOverlappedResult. If the status were
    // stored first, a reader could see a finished operation and still pick up the old count.
    __atomic_store_n(&overlapped->InternalHigh, static_cast<DWORD>(bytes), __ATOMIC_RELEASE);
    __atomic_store_n(&overlapped->Internal, static_cast<DWORD>(error), __ATOMIC_RELEASE);
    if (error != platform::net::kAborted && overlapped->hEvent)
        SetEvent(overlapped->hEvent);
}

// Threads waiting in WSAWaitForMultipleEvents, with the events they wait for
// and their epoll sets. A receive whose event such a thread waits for is
// watched by that thread itself while it is outstanding, so its data wakes
// the thread that reports it, not the I/O thread first.
class EventWaiter final : public platform::kernel::WaitInput {
public:
    // Copies the handles, so the waiter does not depend on the caller's array.
    EventWaiter(const WSAEVENT* events, DWORD count) : events_(events, events + count) {}

    static std::mutex& Lock()
    {
        // Allocated once and never freed, so the mutex outlives static destruction and threads
        // still running at process exit can use it.
        static auto* lock = new std::mutex;
        return *lock;
    }

    // The set of a thread that waits for the event, or -1; notes the socket
    // as watched by it. Lock() held.
    static int SetFor(HANDLE event, uint32_t socket)
    {
        // The first waiter that lists the event gets the socket; later waiters on the same event
        // are not looked at.
        for (EventWaiter* waiter : Waiters()) {
            for (WSAEVENT watched : waiter->events_) {
                if (watched != event)
                    continue;
                auto& given = waiter->given_;
                // A socket is noted once per waiter, even if several receives start on it during
                // one wait, so that End gives it back once.
                if (std::find(given.begin(), given.end(), socket) == given.end())
                    given.push_back(socket);
                return waiter->set_;
            }
        }
        return -1;
    }

    // The set is stored before the waiter joins the list, both under the lock, so SetFor can only
    // find waiters whose set is known.
    void Begin(int epollFd) override
    {
        std::lock_guard<std::mutex> hold(Lock());
        set_ = epollFd;
        Waiters().push_back(this);
    }

    // Within this class the name hides the free function Ready(), which checks for a started
    // Winsock.
    void Ready(uint64_t key) override { platform::net::TakeReceiveInput(key); }

    void End() override
    {
        std::vector<uint32_t> given;
        {
            std::lock_guard<std::mutex> hold(Lock());
            auto& waiters = Waiters();
            // Leaving the list and taking the noted sockets happen under one hold of the lock.
            // After that SetFor can no longer find this waiter, so no socket can be added that End
            // would fail to return.
            waiters.erase(std::remove(waiters.begin(), waiters.end(), this), waiters.end());
            given.swap(given_);
        }
        // The sockets are in a local list by now, so handing them back needs no lock.
        for (uint32_t socket : given)
            platform::net::ReturnReceiveInput(socket, set_);
    }

private:
    // Call with Lock() held. The list holds plain pointers to waiters on the stacks of
    // WSAWaitForMultipleEvents, so each waiter must leave it through End before that call returns.
    static std::vector<EventWaiter*>& Waiters()
    {
        static auto* waiters = new std::vector<EventWaiter*>;
        return *waiters;
    }

    std::vector<WSAEVENT> events_;
    std::vector<uint32_t> given_;  // under Lock()
    int set_ = -1;
};

// Common body of WSASend and WSARecv. Without an overlapped structure it blocks and returns 0 with
// the count. With one it returns 0 if the operation finished at once, or SOCKET_ERROR with
// WSA_IO_PENDING while it is still running, which callers must not treat as a failure.
int StartOverlapped(const char* api, SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpBytes,
                    DWORD flags, LPWSAOVERLAPPED lpOverlapped,
                    LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine, platform::net::Direction direction)
{
    // Completion is reported through the structure and its event alone, so a routine is refused
    // outright; accepting it would leave the caller waiting for a call that does not come.
    if (lpCompletionRoutine) {
        platform::core::TraceUnsupported(api, "completion routines");
        return Fail(WSAEOPNOTSUPP);
    }
    if (!lpBuffers || dwBufferCount == 0)
        return Fail(WSAEFAULT);
    if (dwBufferCount != 1) {
        platform::core::TraceUnsupported(api, "more than one buffer");
        return Fail(WSAEOPNOTSUPP);
    }
    const bool sending = direction == platform::net::Direction::Send;
    // The two directions take different flags: a send may ask for MSG_DONTROUTE, a receive for
    // MSG_PEEK, and both for MSG_OOB.
    if (int err = CheckFlags(api, static_cast<int>(flags), sending ? MSG_OOB | MSG_DONTROUTE : MSG_OOB | MSG_PEEK))
        return Fail(err);
    // Only the descriptor is copied. The bytes it points to are still the caller's and must stay
    // valid until an overlapped operation ends.
    WSABUF buffer = lpBuffers[0];
    // The length is unsigned here but becomes an int for Send and Receive. 0x80000000 would turn
    // into a negative length, so 0x7FFFFFFF is the largest accepted.
    if (buffer.len > 0x7FFFFFFF || (!buffer.buf && buffer.len > 0))
        return Fail(WSAEFAULT);
    if (!lpOverlapped) {
        // Without an overlapped structure the call blocks, as send and recv do.
        int done = 0;
        const int length = static_cast<int>(buffer.len);
        int err = sending ? platform::net::Send(Value(s), buffer.buf, length, static_cast<int>(flags), &done)
                          : platform::net::Receive(Value(s), buffer.buf, length, static_cast<int>(flags), &done);
        if (err)
            return Fail(err);
        if (lpBytes)
            *lpBytes = static_cast<DWORD>(done);
        return 0;
    }
    // The structure is marked incomplete before the operation starts, because the completion may
    // run on another thread before StartOverlapped returns. Done afterwards, these stores could
    // wipe out the final status and the operation would look unfinished for good.
    __atomic_store_n(&lpOverlapped->InternalHigh, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&lpOverlapped->Internal, static_cast<DWORD>(WSA_IO_INCOMPLETE), __ATOMIC_RELEASE);
    uint32_t bytes = 0;
    // A receive's waiting lock is held until the socket is in the waiting
    // thread's set, so that the thread cannot have stopped watching its set
    // by then.
    std::unique_lock<std::mutex> waiting(EventWaiter::Lock(), std::defer_lock);
    // Stays -1 when no thread is waiting for the event, for sends, and for receives without an
    // event.
    int receiveSet = -1;
    if (direction == platform::net::Direction::Receive && lpOverlapped->hEvent) {
        waiting.lock();
        receiveSet = EventWaiter::SetFor(lpOverlapped->hEvent, Value(s));
    }
    // bytes is used only when the operation finishes within this call; otherwise the count arrives
    // through Completed.
    int err = platform::net::StartOverlapped(Value(s), direction, buffer.buf, buffer.len, static_cast<int>(flags),
                                             &Completed, lpOverlapped, &bytes, receiveSet);
    if (waiting.owns_lock())
        waiting.unlock();
    // The caller's byte count is left alone here. It is fetched later with WSAGetOverlappedResult.
    if (err == platform::net::kPending)
        return Fail(WSA_IO_PENDING);
    // The operation failed before it got under way. The status is stored so that
    // WSAGetOverlappedResult gives the same error, but the event is not set, since the caller
    // learns of the failure from the return value.
    if (err) {
        __atomic_store_n(&lpOverlapped->Internal, static_cast<DWORD>(err), __ATOMIC_RELEASE);
        return Fail(err);
    }
    // Done at once: reported through the event as well, like any completion.
    if (lpBytes)
        *lpBytes = bytes;
    // For 10 bytes this stores 10 in InternalHigh, then 0 in Internal, then sets the event, so
    // code that always waits for the event after the call works here too.
    Completed(lpOverlapped, 0, bytes);
    return 0;
}

void TraceOption(const char* api, int level, int optname)
{
    char detail[48];
    std::snprintf(detail, sizeof(detail), "level 0x%X option 0x%X", level, optname);
    platform::core::TraceUnsupported(api, detail);
}

// Data only the calling thread reads: gethostbyname's record and
// inet_ntoa's text.
struct HostRecord {
    std::string name;
    // One IPv4 address per element, in the order the lookup gave them. addressList points into
    // this storage, so it must not be resized once the pointers are taken.
    std::vector<ULONG> addresses;
    std::vector<char*> addressList;
    // hostent wants a list that ends in a null pointer, so "no aliases" is a list with just that
    // end and not a null h_aliases.
    char* noAliases[1] = {nullptr};
    // Its pointers lead to the members above, so a caller's result holds until the same thread
    // calls gethostbyname again or ends.
    hostent entry = {};
};
thread_local HostRecord t_host;
thread_local char t_dotted[16];

}  // namespace

// Reports errors by its return value and leaves the thread's last error alone, as Winsock defines
// for this call. It does not go through Ready(), since it is the call that makes Ready() succeed.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The major version is in the low byte: MAKEWORD(1, 1) is 0x0101, and version 2.0 is 0x0002.
    BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (!lpWSAData)
        return WSAEFAULT;
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    // A request for 2.0 or anything higher is answered with 2.2, while a 1.x request gets its own
    // number back: 1.1 stays 1.1.
    lpWSAData->wVersion = major >= 2 ? MAKEWORD(2, 2) : wVersionRequested;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(lpWSAData->szDescription, "WinSock 2.2");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    lpWSAData->iMaxSockets = 0;
    lpWSAData->iMaxUdpDg = 0;
    // Comes last, so a refused call does not start Winsock and needs no matching WSACleanup.
    platform::net::Startup();
    return 0;
}

// Skips Ready() and lets Cleanup itself say whether Winsock was started; false becomes
// WSANOTINITIALISED.
int WSACleanup()
{
    if (!platform::net::Cleanup())
        return Fail(WSANOTINITIALISED);
    return 0;
}

// Shares its slot with GetLastError, so another call that sets the last error in between replaces
// the socket error. It has no started check, so it can still report WSANOTINITIALISED.
int WSAGetLastError()
{
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int iError)
{
    SetLastError(static_cast<DWORD>(iError));
}

SOCKET socket(int af, int type, int protocol)
{
    if (!Ready())
        return INVALID_SOCKET;
    // Bluetooth sockets are made by their own layer. Later calls tell them apart by IsBluetooth,
    // not by anything in the handle.
    if (af == AF_BTH) {
        if (type != SOCK_STREAM || (protocol != 0 && protocol != BTHPROTO_RFCOMM)) {
            // Fail returns an int SOCKET_ERROR, so this function returns INVALID_SOCKET in a
            // statement of its own.
            Fail(WSAEPROTONOSUPPORT);
            return INVALID_SOCKET;
        }
        uint32_t value = 0;
        if (int err = bth::Create(&value)) {
            Fail(err);
            return INVALID_SOCKET;
        }
        return static_cast<SOCKET>(value);
    }
    if (af != AF_INET) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "address family %d", af);
        platform::core::TraceUnsupported("socket", detail);
        Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "socket type %d", type);
        platform::core::TraceUnsupported("socket", detail);
        Fail(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    const bool datagram = type == SOCK_DGRAM;
    // Protocol 0 picks the one natural to the type. Otherwise they must agree: SOCK_DGRAM with
    // IPPROTO_TCP fails with WSAEPROTONOSUPPORT.
    if (protocol != 0 && protocol != (datagram ? IPPROTO_UDP : IPPROTO_TCP)) {
        Fail(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    uint32_t value = 0;
    auto kind = datagram ? platform::net::SocketType::Datagram : platform::net::SocketType::Stream;
    if (int err = platform::net::Create(kind, &value)) {
        Fail(err);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(value);
}

SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo, GROUP g, DWORD dwFlags)
{
    if (!Ready())
        return INVALID_SOCKET;
    // The mask keeps every bit but WSA_FLAG_OVERLAPPED, so flags of 0 and that flag alone both
    // pass.
    if (lpProtocolInfo || g != 0 || (dwFlags & ~static_cast<DWORD>(WSA_FLAG_OVERLAPPED))) {
        platform::core::TraceUnsupported("WSASocketW",
                                         "protocol information, groups or flags other than WSA_FLAG_OVERLAPPED");
        Fail(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // Every socket takes overlapped calls, as sockets made by socket() do on
    // the device.
    return socket(af, type, protocol);
}

int bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    if (!Ready())
        return SOCKET_ERROR;
    // The kind of socket decides how the address is read, since the Bluetooth and IPv4 structures
    // differ in size and family.
    if (bth::IsBluetooth(Value(s))) {
        SOCKADDR_BTH local;
        int err = ReadBluetoothAddress(name, namelen, &local);
        if (!err)
            err = bth::Bind(Value(s), local);
        return err ? Fail(err) : 0;
    }
    Endpoint local;
    if (int err = ReadAddress("bind", name, namelen, &local))
        return Fail(err);
    // connect and sendto put their addresses through the same mapping, so an address bound here
    // and the same one used as a destination are translated alike.
    local.address = platform::net::DeviceLocal(local.address);
    if (int err = platform::net::Bind(Value(s), local))
        return Fail(err);
    return 0;
}

// Has no Bluetooth branch: both kinds of socket begin to listen through platform::net, and accept
// tells them apart again.
int listen(SOCKET s, int backlog)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = platform::net::Listen(Value(s), backlog))
        return Fail(err);
    return 0;
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen)
{
    if (!Ready())
        return INVALID_SOCKET;
    if (bth::IsBluetooth(Value(s))) {
        // The address buffer is checked before a connection is taken. A failure afterwards would
        // leave an accepted socket whose handle the caller never gets. It also means the write
        // below cannot fail, so its result is not looked at.
        if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_BTH)))) {
            Fail(WSAEFAULT);
            return INVALID_SOCKET;
        }
        uint32_t accepted = 0;
        SOCKADDR_BTH peer;
        if (int err = bth::Accept(Value(s), &accepted, &peer)) {
            Fail(err);
            return INVALID_SOCKET;
        }
        if (addr)
            WriteBluetoothAddress(peer, addr, addrlen);
        return static_cast<SOCKET>(accepted);
    }
    // The same check in advance as for Bluetooth, with the smaller sockaddr_in. With a null addr
    // the length pointer is ignored.
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in)))) {
        Fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    uint32_t accepted = 0;
    Endpoint peer;
    if (int err = platform::net::Accept(Value(s), &accepted, &peer)) {
        Fail(err);
        return INVALID_SOCKET;
    }
    if (addr)
        WriteAddress(peer, addr, addrlen);
    return static_cast<SOCKET>(accepted);
}

int connect(SOCKET s, const struct sockaddr* name, int namelen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (bth::IsBluetooth(Value(s))) {
        SOCKADDR_BTH remote;
        int err = ReadBluetoothAddress(name, namelen, &remote);
        if (!err)
            err = bth::Connect(Value(s), remote);
        return err ? Fail(err) : 0;
    }
    Endpoint remote;
    if (int err = ReadAddress("connect", name, namelen, &remote))
        return Fail(err);
    if (remote.port == 0)
        return Fail(WSAEADDRNOTAVAIL);
    remote.address = platform::net::DeviceLocal(remote.address);
    // Must come before Connect, which would otherwise leave the choice of local address to the
    // system. A socket the caller has bound keeps its address.
    if (int err = BindToDevice(Value(s)))
        return Fail(err);
    if (int err = platform::net::Connect(Value(s), remote))
        return Fail(err);
    // A secure socket's handshake runs here, on the connecting thread.
    if (platform::net::secure::IsSecure(Value(s))) {
        // If the handshake fails, the connection below it has already been made and is not closed
        // here. The caller sees the error and still has to call closesocket.
        if (int err = platform::net::secure::Handshake(Value(s)))
            return Fail(err);
    }
    return 0;
}

int send(SOCKET s, const char* buf, int len, int flags)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = CheckTransfer("send", flags, MSG_OOB | MSG_DONTROUTE, buf, len))
        return Fail(err);
    int sent = 0;
    // A secure socket has to take this branch: the plain Send would put unencrypted bytes in the
    // middle of the TLS stream.
    if (platform::net::secure::IsSecure(Value(s))) {
        if (int err = platform::net::secure::Send(Value(s), buf, len, &sent))
            return Fail(err);
        return sent;
    }
    if (int err = platform::net::Send(Value(s), buf, len, flags, &sent))
        return Fail(err);
    // Called for plain sockets of either kind, without asking IsBluetooth first.
    bth::Transferred(Value(s), "send", sent);
    return sent;
}

int recv(SOCKET s, char* buf, int len, int flags)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = CheckTransfer("recv", flags, MSG_OOB | MSG_PEEK, buf, len))
        return Fail(err);
    int received = 0;
    // The plain Receive would hand out encrypted records and take them away from the TLS layer, so
    // secure sockets are read through it.
    if (platform::net::secure::IsSecure(Value(s))) {
        if (int err = platform::net::secure::Receive(Value(s), buf, len, &received))
            return Fail(err);
        return received;
    }
    if (int err = platform::net::Receive(Value(s), buf, len, flags, &received))
        return Fail(err);
    bth::Transferred(Value(s), "receive", received);
    return received;
}

int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = CheckTransfer("sendto", flags, MSG_OOB | MSG_DONTROUTE, buf, len))
        return Fail(err);
    Endpoint remote;
    // Without a destination the call works like send on a connected socket: no address is read,
    // and the socket is not bound to the device's address.
    if (to) {
        if (int err = ReadAddress("sendto", to, tolen, &remote))
            return Fail(err);
        if (remote.port == 0)
            return Fail(WSAEADDRNOTAVAIL);
        // The destination is mapped and the socket bound before anything is sent, so the first
        // datagram already carries the device's own address.
        remote.address = platform::net::DeviceLocal(remote.address);
        if (int err = BindToDevice(Value(s)))
            return Fail(err);
    }
    int sent = 0;
    int err = to ? platform::net::SendTo(Value(s), buf, len, flags, remote, &sent)
                 : platform::net::Send(Value(s), buf, len, flags, &sent);
    if (err)
        return Fail(err);
    return sent;
}

int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = CheckTransfer("recvfrom", flags, MSG_OOB | MSG_PEEK, buf, len))
        return Fail(err);
    // Checked before receiving, because a datagram that has been taken from the queue could not be
    // put back if its sender had nowhere to go.
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in))))
        return Fail(WSAEFAULT);
    int received = 0;
    Endpoint sender;
    int err = platform::net::ReceiveFrom(Value(s), buf, len, flags, &received, &sender);
    // A datagram longer than the buffer is an error that still delivers. With a 150-byte datagram
    // and a 100-byte buffer the sender is written first, and then the call fails with WSAEMSGSIZE.
    if (err && err != WSAEMSGSIZE)
        return Fail(err);
    if (from)
        WriteAddress(sender, from, fromlen);
    if (err)
        return Fail(err);
    return received;
}

int shutdown(SOCKET s, int how)
{
    if (!Ready())
        return SOCKET_ERROR;
    platform::net::ShutdownHow h;
    switch (how) {
    case SD_RECEIVE: h = platform::net::ShutdownHow::Receive; break;
    case SD_SEND: h = platform::net::ShutdownHow::Send; break;
    case SD_BOTH: h = platform::net::ShutdownHow::Both; break;
    // An unknown value is refused before the socket is looked at, so it gives WSAEINVAL even for a
    // bad handle.
    default: return Fail(WSAEINVAL);
    }
    if (int err = platform::net::Shutdown(Value(s), h))
        return Fail(err);
    return 0;
}

int closesocket(SOCKET s)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (int err = platform::net::Close(Value(s)))
        return Fail(err);
    // The Bluetooth and secure layers drop their records only after the close has succeeded, so a
    // failed close leaves the socket usable as what it was. Both are told for every socket,
    // whatever its kind.
    bth::Forget(Value(s));
    platform::net::secure::Forget(Value(s));
    return 0;
}

int getsockname(SOCKET s, struct sockaddr* name, int* namelen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (bth::IsBluetooth(Value(s))) {
        SOCKADDR_BTH local;
        int err = bth::LocalName(Value(s), &local);
        if (!err)
            err = WriteBluetoothAddress(local, name, namelen);
        return err ? Fail(err) : 0;
    }
    Endpoint local;
    // For a socket not yet bound this gives WSAEINVAL, the same answer BindToDevice relies on.
    if (int err = platform::net::LocalName(Value(s), &local))
        return Fail(err);
    if (int err = WriteAddress(local, name, namelen))
        return Fail(err);
    return 0;
}

int getpeername(SOCKET s, struct sockaddr* name, int* namelen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (bth::IsBluetooth(Value(s))) {
        SOCKADDR_BTH peer;
        int err = bth::PeerName(Value(s), &peer);
        if (!err)
            err = WriteBluetoothAddress(peer, name, namelen);
        return err ? Fail(err) : 0;
    }
    Endpoint peer;
    if (int err = platform::net::PeerName(Value(s), &peer))
        return Fail(err);
    if (int err = WriteAddress(peer, name, namelen))
        return Fail(err);
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    if (!Ready())
        return SOCKET_ERROR;
    // On a socket that is not Bluetooth this level falls through to OptionFor, which does not know
    // it, and ends in WSAENOPROTOOPT.
    if (level == SOL_RFCOMM && bth::IsBluetooth(Value(s))) {
        if (!optval || optlen < static_cast<int>(sizeof(int)))
            return Fail(WSAEFAULT);
        int value = 0;
        // optval is a char pointer that need not be aligned for an int, so the value is copied out
        // and not read through a cast.
        std::memcpy(&value, optval, sizeof value);
        if (int err = bth::SetOption(Value(s), optname, value))
            return Fail(err);
        return 0;
    }
    // Kept out of OptionFor because it changes which layer carries the data. It has to be set
    // before connect, which looks at IsSecure once to decide on the handshake.
    if (level == SOL_SOCKET && optname == SO_SECURE) {
        DWORD mode = 0;
        if (!optval || optlen < static_cast<int>(sizeof mode))
            return Fail(WSAEFAULT);
        std::memcpy(&mode, optval, sizeof mode);
        if (mode != SO_SEC_SSL) {
            TraceOption("setsockopt", level, optname);
            return Fail(WSAEINVAL);
        }
        if (int err = platform::net::secure::Mark(Value(s)))
            return Fail(err);
        return 0;
    }
    platform::net::SocketOption option;
    if (!OptionFor(level, optname, &option)) {
        TraceOption("setsockopt", level, optname);
        return Fail(WSAENOPROTOOPT);
    }
    int value = 0;
    if (option == platform::net::SocketOption::LingerSeconds) {
        if (!optval || optlen < static_cast<int>(sizeof(LINGER)))
            return Fail(WSAEFAULT);
        LINGER l;
        std::memcpy(&l, optval, sizeof(l));
        // Folds two fields into one number: on with 5 seconds gives 5, and off gives -1. On with 0
        // seconds gives 0, which must stay distinct from off because it asks for an abortive
        // close.
        value = l.l_onoff ? l.l_linger : -1;
    } else {
        // One byte is enough. A length of 1 to 3 uses only the first byte, read as unsigned, so
        // 0xFF becomes 255 and not -1.
        if (!optval || optlen < 1)
            return Fail(WSAEFAULT);
        // Boolean options may come as a single byte; the others as a DWORD.
        if (optlen >= static_cast<int>(sizeof(int)))
            std::memcpy(&value, optval, sizeof(value));
        else
            value = static_cast<unsigned char>(optval[0]);
    }
    if (int err = platform::net::SetOption(Value(s), option, value))
        return Fail(err);
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (level == SOL_RFCOMM && bth::IsBluetooth(Value(s))) {
        if (!optval || !optlen || *optlen < static_cast<int>(sizeof(int)))
            return Fail(WSAEFAULT);
        int value = 0;
        if (int err = bth::GetOption(Value(s), optname, &value))
            return Fail(err);
        std::memcpy(optval, &value, sizeof value);
        *optlen = sizeof value;
        return 0;
    }
    platform::net::SocketOption option;
    // SO_SECURE is not in this table, so it can be set but not read back: asking for it gives
    // WSAENOPROTOOPT.
    if (!OptionFor(level, optname, &option)) {
        TraceOption("getsockopt", level, optname);
        return Fail(WSAENOPROTOOPT);
    }
    if (!optval || !optlen)
        return Fail(WSAEFAULT);
    bool isLinger = option == platform::net::SocketOption::LingerSeconds;
    int need = isLinger ? static_cast<int>(sizeof(LINGER)) : static_cast<int>(sizeof(int));
    // The room is checked before the option is read, because reading SO_ERROR normally clears the
    // pending error, and it would be lost if the buffer then proved too small.
    if (*optlen < need)
        return Fail(WSAEFAULT);
    int value = 0;
    if (int err = platform::net::GetOption(Value(s), option, &value))
        return Fail(err);
    if (isLinger) {
        // The reverse of setsockopt: 5 becomes {1, 5}, 0 becomes {1, 0} and -1 becomes {0, 0}.
        LINGER l = {static_cast<u_short>(value >= 0 ? 1 : 0), static_cast<u_short>(value >= 0 ? value : 0)};
        std::memcpy(optval, &l, sizeof(l));
    } else {
        std::memcpy(optval, &value, sizeof(value));
    }
    *optlen = need;
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    if (!Ready())
        return SOCKET_ERROR;
    if (!argp)
        return Fail(WSAEFAULT);
    if (cmd == static_cast<long>(FIONREAD)) {
        uint32_t count = 0;
        if (int err = platform::net::BytesAvailable(Value(s), &count))
            return Fail(err);
        // A secure socket also holds decrypted bytes not read yet.
        uint32_t pending = 0;
        // The result is ignored on purpose: pending starts at 0, so a socket for which nothing is
        // filled in adds nothing. With 40 bytes on the socket and 10 held decrypted, the caller
        // gets 50.
        platform::net::secure::Pending(Value(s), &pending);
        *argp = count + pending;
        return 0;
    }
    // The constant has its top bit set, so it is cast to long to match the signed cmd.
    if (cmd == static_cast<long>(FIONBIO)) {
        if (int err = platform::net::SetNonBlocking(Value(s), *argp != 0))
            return Fail(err);
        return 0;
    }
    char detail[32];
    std::snprintf(detail, sizeof(detail), "command 0x%lX", static_cast<unsigned long>(cmd));
    platform::core::TraceUnsupported("ioctlsocket", detail);
    return Fail(WSAEINVAL);
}

int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer, LPVOID lpvOutBuffer,
             DWORD cbOutBuffer, LPDWORD lpcbBytesReturned, LPWSAOVERLAPPED lpOverlapped,
             LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    if (!Ready())
        return SOCKET_ERROR;
    char detail[32];
    std::snprintf(detail, sizeof(detail), "code 0x%lX", static_cast<unsigned long>(dwIoControlCode));
    // All codes below concern secure sockets, so the socket must first have been marked with
    // SO_SECURE. Overlapped use is refused for every code, as each one is answered within the
    // call.
    if (lpOverlapped || lpCompletionRoutine || !platform::net::secure::IsSecure(Value(s))) {
        platform::core::TraceUnsupported("WSAIoctl", detail);
        return Fail(WSAEINVAL);
    }
    switch (dwIoControlCode) {
    case SO_SSL_SET_VALIDATE_CERT_HOOK: {
        if (!lpvInBuffer || cbInBuffer < sizeof(SSLVALIDATECERTHOOK))
            return Fail(WSAEFAULT);
        SSLVALIDATECERTHOOK hook;
        std::memcpy(&hook, lpvInBuffer, sizeof hook);
        // pvArg is handed on untouched together with the function.
        if (int err = platform::net::secure::SetHook(
                Value(s), reinterpret_cast<platform::net::secure::ValidateFn>(hook.HookFunc), hook.pvArg))
            return Fail(err);
        return 0;
    }
    case SO_SSL_SET_PEERNAME: {
        if (!lpvInBuffer || cbInBuffer == 0)
            return Fail(WSAEFAULT);
        const char* text = static_cast<const char*>(lpvInBuffer);
        // The name need not be terminated: strnlen stops at the first null or at cbInBuffer. A
        // four-letter name gives the same string with a size of 4 or, counting its null, of 5.
        std::string name(text, strnlen(text, cbInBuffer));
        if (name.empty())
            return Fail(WSAEINVAL);
        if (int err = platform::net::secure::SetPeerName(Value(s), name))
            return Fail(err);
        return 0;
    }
    case SO_SSL_SET_PROTOCOLS:
        // The provider negotiates the TLS versions OpenSSL allows; the list
        // is taken as given.
        if (!lpvInBuffer || cbInBuffer < sizeof(SSLPROTOCOLS))
            return Fail(WSAEFAULT);
        return 0;
    case SO_SSL_GET_CONNECTION_INFO: {
        if (!lpvOutBuffer || cbOutBuffer < sizeof(SSLCONNECTIONINFO))
            return Fail(WSAEFAULT);
        // Filled locally and copied out only on success, so a failed query leaves the caller's
        // buffer as it was.
        SSLCONNECTIONINFO info{};
        if (int err = platform::net::secure::Info(Value(s), &info))
            return Fail(err);
        std::memcpy(lpvOutBuffer, &info, sizeof info);
        if (lpcbBytesReturned)
            *lpcbBytesReturned = sizeof info;
        return 0;
    }
    case SO_SSL_GET_ALGORITHM_NAMES: {
        if (!lpvOutBuffer || cbOutBuffer < sizeof(SSLALGORITHMNAMES))
            return Fail(WSAEFAULT);
        std::u16string suite;
        std::u16string signature;
        if (int err = platform::net::secure::AlgorithmNames(Value(s), &suite, &signature))
            return Fail(err);
        SSLALGORITHMNAMES names{};
        // u16string::copy writes no terminator. The structure was zeroed and at most
        // SZ_ALG_MAX_SIZE - 1 characters are copied, so the last one stays null and a longer name
        // is cut off.
        suite.copy(names.szCipherSuite, SZ_ALG_MAX_SIZE - 1);
        signature.copy(names.szSignatureAlg, SZ_ALG_MAX_SIZE - 1);
        std::memcpy(lpvOutBuffer, &names, sizeof names);
        if (lpcbBytesReturned)
            *lpcbBytesReturned = sizeof names;
        return 0;
    }
    default: platform::core::TraceUnsupported("WSAIoctl", detail); return Fail(WSAEINVAL);
    }
}

struct hostent* gethostbyname(const char* name)
{
    if (!Ready())
        return nullptr;
    // No name: the device itself.
    const std::string wanted = name ? name : platform::net::OwnName();
    std::string canonical;
    std::vector<uint32_t> addresses;
    // The lookup works on local variables, so a failed one leaves the thread's earlier result
    // intact.
    if (int err = platform::net::LookupName(wanted.c_str(), &canonical, &addresses)) {
        Fail(err);
        return nullptr;
    }
    HostRecord& r = t_host;
    r.name = canonical;
    // All addresses are stored before the first pointer to one is taken; growing the vector
    // afterwards could move them and leave addressList dangling.
    r.addresses.assign(addresses.begin(), addresses.end());
    r.addressList.clear();
    for (ULONG& a : r.addresses)
        r.addressList.push_back(reinterpret_cast<char*>(&a));
    // Callers walk h_addr_list until they meet a null pointer, so the list must end with one.
    r.addressList.push_back(nullptr);
    r.entry.h_name = r.name.data();
    r.entry.h_aliases = r.noAliases;
    r.entry.h_addrtype = AF_INET;
    r.entry.h_length = 4;
    r.entry.h_addr_list = r.addressList.data();
    return &r.entry;
}

int WSASend(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesSent, DWORD dwFlags,
            LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    if (!Ready())
        return SOCKET_ERROR;
    return StartOverlapped("WSASend", s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpOverlapped,
                           lpCompletionRoutine, platform::net::Direction::Send);
}

int WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd, LPDWORD lpFlags,
            LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    if (!Ready())
        return SOCKET_ERROR;
    // For receives the flags go in and come out through this pointer, so it is required even when
    // no flag is wanted.
    if (!lpFlags)
        return Fail(WSAEFAULT);
    int result = StartOverlapped("WSARecv", s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, *lpFlags,
                                 lpOverlapped, lpCompletionRoutine, platform::net::Direction::Receive);
    // Cleared only when the receive finished within this call. While it is pending the caller's
    // value stays, and WSAGetOverlappedResult supplies the flags later.
    if (result == 0)
        *lpFlags = 0;
    return result;
}

// Works from the overlapped structure alone, which holds all there is to know of the operation;
// the socket is not consulted.
BOOL WSAGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED lpOverlapped, LPDWORD lpcbTransfer, BOOL fWait,
                            LPDWORD lpdwFlags)
{
    (void)s;
    if (!lpOverlapped || !lpcbTransfer || !lpdwFlags) {
        Fail(WSAEFAULT);
        return FALSE;
    }
    DWORD status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
    // Waiting needs an event. With fWait but no event the call does not block, and an unfinished
    // operation is reported as WSA_IO_INCOMPLETE.
    if (status == static_cast<DWORD>(WSA_IO_INCOMPLETE) && fWait && lpOverlapped->hEvent) {
        // The completion sets the event after the status.
        if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) == WAIT_FAILED)
            return FALSE;
        status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
    }
    // Also reached after a wait if something other than the completion had set the event: the call
    // then reports the operation as unfinished and does not wait again.
    if (status == static_cast<DWORD>(WSA_IO_INCOMPLETE)) {
        Fail(WSA_IO_INCOMPLETE);
        return FALSE;
    }
    *lpcbTransfer = __atomic_load_n(&lpOverlapped->InternalHigh, __ATOMIC_ACQUIRE);
    *lpdwFlags = 0;
    // Count and flags have been written by now, so the caller gets them for a failed operation
    // too. The status is the Winsock error that was stored when it ended.
    if (status != 0) {
        Fail(static_cast<int>(status));
        return FALSE;
    }
    return TRUE;
}

WSAEVENT WSACreateEvent()
{
    // Manual reset and not set at first. A completion therefore stays visible after
    // WSAWaitForMultipleEvents has returned, and WSAGetOverlappedResult can wait on the same event
    // without hanging.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!h)
        Fail(WSA_NOT_ENOUGH_MEMORY);
    return h;
}

BOOL WSASetEvent(WSAEVENT hEvent)
{
    return SetEvent(hEvent);
}

// Events from WSACreateEvent stay set until this is called.
BOOL WSAResetEvent(WSAEVENT hEvent)
{
    return ResetEvent(hEvent);
}

BOOL WSACloseEvent(WSAEVENT hEvent)
{
    return CloseHandle(hEvent);
}

DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable)
{
    (void)fAlertable;
    if (!Ready())
        return WSA_WAIT_FAILED;
    if (cEvents == 0 || cEvents > WSA_MAXIMUM_WAIT_EVENTS || !lphEvents) {
        SetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    // A wait for all events goes the ordinary way and is not entered in the waiter list, so
    // receives started meanwhile find no set to join through it.
    if (fWaitAll)
        return WaitForMultipleObjects(cEvents, lphEvents, fWaitAll, dwTimeout);
    // Lives on this thread's stack for the length of the wait. Other threads can reach it only
    // between its Begin and its End.
    EventWaiter waiter(lphEvents, cEvents);
    return platform::kernel::WaitForObjectsWithInput(cEvents, lphEvents, platform::kernel::WaitMode::Any, dwTimeout,
                                                     waiter);
}

int gethostname(char* name, int namelen)
{
    if (!Ready())
        return SOCKET_ERROR;
    const std::string own = platform::net::OwnName();
    // The terminator counts: a name of 6 characters needs a namelen of 7. Negative lengths are
    // caught before the cast, which would turn -1 into a huge size.
    if (!name || namelen < 0 || static_cast<size_t>(namelen) < own.size() + 1)
        return Fail(WSAEFAULT);
    std::memcpy(name, own.c_str(), own.size() + 1);
    return 0;
}

ULONG inet_addr(const char* cp)
{
    // Dotted decimal with four parts only (a space may end it); anything
    // else is INADDR_NONE.
    if (!cp)
        return INADDR_NONE;
    std::string text = cp;
    text = text.substr(0, text.find(' '));
    uint32_t address = 0;
    return platform::net::ParseDotted(text.c_str(), &address) ? address : INADDR_NONE;
}

char* inet_ntoa(struct in_addr in)
{
    ULONG host = ntohl(in.s_addr);
    std::snprintf(t_dotted, sizeof(t_dotted), "%lu.%lu.%lu.%lu", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF);
    // The text belongs to the thread and is overwritten by its next call, so two results used in
    // one expression would show the same address.
    return t_dotted;
}

u_short htons(u_short hostshort)
{
    // The operands are ints, so the left shift keeps bits above 16 and the cast drops them: 0x1234
    // gives 0x12 | 0x123400 = 0x123412, cut to 0x3412. The swap is unconditional, which is right
    // for a little-endian host.
    return static_cast<u_short>((hostshort >> 8) | (hostshort << 8));
}
// Swapping two bytes is its own inverse, so one function serves both ways; ntohl relies on the
// same.
u_short ntohs(u_short netshort)
{
    return htons(netshort);
}

u_long htonl(u_long hostlong)
{
    // Each term moves one byte: 0x11223344 gives 0x44000000 | 0x330000 | 0x2200 | 0x11 =
    // 0x44332211. This counts on u_long having 32 bits, as it does on Windows.
    return ((hostlong & 0xFF) << 24) | ((hostlong & 0xFF00) << 8) | ((hostlong >> 8) & 0xFF00) | (hostlong >> 24);
}
u_long ntohl(u_long netlong)
{
    return htonl(netlong);
}
