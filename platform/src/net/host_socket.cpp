#include "net/host_socket.h"

#include "core/handle_map.h"
#include "kernel/blocking.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::net {

namespace {

// Winsock codes (winsock2.h cannot be included next to the host's headers).
enum : int {
    kWsaEintr = 10004,
    kWsaEbadf = 10009,
    kWsaEacces = 10013,
    kWsaEfault = 10014,
    kWsaEinval = 10022,
    kWsaEmfile = 10024,
    kWsaEwouldblock = 10035,
    kWsaEinprogress = 10036,
    kWsaEalready = 10037,
    kWsaEnotsock = 10038,
    kWsaEmsgsize = 10040,
    kWsaEnoprotoopt = 10042,
    kWsaEopnotsupp = 10045,
    kWsaEafnosupport = 10047,
    kWsaEaddrinuse = 10048,
    kWsaEaddrnotavail = 10049,
    kWsaEnetdown = 10050,
    kWsaEnetunreach = 10051,
    kWsaEnetreset = 10052,
    kWsaEconnaborted = 10053,
    kWsaEconnreset = 10054,
    kWsaEnobufs = 10055,
    kWsaEisconn = 10056,
    kWsaEnotconn = 10057,
    kWsaEshutdown = 10058,
    kWsaEtimedout = 10060,
    kWsaEconnrefused = 10061,
    kWsaEhostdown = 10064,
    kWsaEhostunreach = 10065,
};

int WsaFromErrno(int e)
{
    switch (e) {
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    case EACCES:
    case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE:
    case ENFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EMSGSIZE: return kWsaEmsgsize;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET:
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return kWsaEinval;
    }
}

std::mutex& WakeLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// A wake-up line for one thread blocked in poll: interrupts from
// TerminateThread and SuspendThread write to it. An interrupt may arrive
// after the call it was meant for has returned, even after the thread has
// ended (kernel/blocking.h), so a line is never freed: its descriptor is
// closed when its thread ends and the line goes to a pool, whose next user
// opens a new one. A late interrupt then writes nowhere, or wakes the line's
// next user, who takes it as spurious.
struct WakeLine {
    int fd = -1;  // written under WakeLock, read by its own thread without it
    static void Wake(void* context)
    {
        std::lock_guard<std::mutex> guard(WakeLock());
        const int fd = static_cast<WakeLine*>(context)->fd;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = fd >= 0 ? write(fd, &one, sizeof(one)) : 0;
    }
    void Drain()
    {
        uint64_t value;
        while (read(fd, &value, sizeof(value)) > 0) {
        }
    }
};

std::vector<WakeLine*>& WakePool()
{
    static auto* pool = new std::vector<WakeLine*>();
    return *pool;
}

// A thread's line: a thread that blocked once keeps its descriptor until it
// ends, so that every thread blocked at the same time has one and no more.
struct ThreadWakeLine {
    WakeLine* line = nullptr;
    ~ThreadWakeLine()
    {
        if (!line)
            return;
        std::lock_guard<std::mutex> guard(WakeLock());
        close(line->fd);
        line->fd = -1;
        WakePool().push_back(line);
    }
};

thread_local ThreadWakeLine t_wake;

WakeLine* ThisThreadWakeLine()
{
    if (t_wake.line)
        return t_wake.line;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(WakeLock());
    if (WakePool().empty()) {
        t_wake.line = new WakeLine;
    } else {
        t_wake.line = WakePool().back();
        WakePool().pop_back();
    }
    t_wake.line->fd = fd;
    return t_wake.line;
}

// One overlapped operation waiting for the I/O thread.
struct Operation {
    char* data;
    uint32_t length;
    uint32_t done;  // bytes sent so far
    int flags;
    CompletionFn complete;
    void* context;
};

class HostSocket {
public:
    HostSocket(int fd, int closeFd, bool datagram) : fd(fd), closeFd(closeFd), datagram(datagram) {}
    ~HostSocket()
    {
        close(fd);
        close(closeFd);
    }
    HostSocket(const HostSocket&) = delete;
    HostSocket& operator=(const HostSocket&) = delete;

    // The host descriptor is closed only when the last call using it has
    // returned, so a blocked call never sees the number reused.
    const int fd;
    // Readable for good once the socket is closed: wakes every blocked call.
    const int closeFd;
    const bool datagram;
    std::atomic<bool> closed{false};
    std::atomic<bool> nonBlocking{false};
    std::atomic<bool> sendShut{false};
    std::atomic<bool> receiveShut{false};
    std::atomic<int> sendTimeoutMs{0};
    std::atomic<int> receiveTimeoutMs{0};
    std::atomic<bool> reuseAddress{false};
    // The buffer sizes asked for: the host reports twice what it was given.
    std::atomic<int> sendBufferSet{-1};
    std::atomic<int> receiveBufferSet{-1};

    // Overlapped operations, in the order they were started. The I/O thread
    // reads and writes their buffers with opLock held, so a cancel that takes
    // the lock knows no transfer is under way.
    std::mutex opLock;
    std::deque<Operation> sends;
    std::deque<Operation> receives;
    uint32_t watchedEvents = 0;  // what the I/O thread waits for (opLock)
    // The epoll set of a thread waiting for a receive's completion, which
    // watches the input instead of the I/O thread, and whether the socket
    // is in it now (opLock).
    std::atomic<int> receiveSet{-1};
    bool inReceiveSet = false;
};

using SocketPtr = std::shared_ptr<HostSocket>;

struct SocketTable {
    std::mutex lock;
    core::HandleMap<SocketPtr> sockets{core::HandleKind::Socket};
    std::atomic<int> starts{0};
};

SocketTable& Table()
{
    static auto* table = new SocketTable();
    return *table;
}

SocketPtr Find(uint32_t socket)
{
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const SocketPtr* found = t.sockets.Find(socket);
    return found ? *found : nullptr;
}

// The process's I/O thread: one epoll set over the sockets that have
// overlapped operations outstanding, level-triggered, keyed by socket value
// (a value comes back only after the socket range has gone round, so a
// late event for a closed socket finds nothing).
struct IoEngine {
    std::mutex lock;
    int epollFd = -1;
    std::map<uint32_t, SocketPtr> watched;
    std::atomic<size_t> pending{0};
};

IoEngine& Engine()
{
    static auto* engine = new IoEngine();
    return *engine;
}

void Finish(Operation& op, int error, uint32_t bytes)
{
    --Engine().pending;
    op.complete(op.context, error, bytes);
}

// Moves what the socket can take now. opLock held.
void DriveLocked(HostSocket& s)
{
    while (!s.receives.empty()) {
        Operation& op = s.receives.front();
        int hostFlags = MSG_DONTWAIT | (op.flags & kFlagPeek ? MSG_PEEK : 0) | (op.flags & kFlagOob ? MSG_OOB : 0);
        ssize_t n = recv(s.fd, op.data, op.length, hostFlags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        Operation finished = op;
        s.receives.pop_front();
        if (n < 0)
            Finish(finished, WsaFromErrno(errno), 0);
        else
            Finish(finished, 0, static_cast<uint32_t>(n));
    }
    while (!s.sends.empty()) {
        Operation& op = s.sends.front();
        int hostFlags = MSG_DONTWAIT | MSG_NOSIGNAL | (op.flags & kFlagOob ? MSG_OOB : 0) |
                        (op.flags & kFlagDontRoute ? MSG_DONTROUTE : 0);
        ssize_t n = send(s.fd, op.data + op.done, op.length - op.done, hostFlags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n >= 0) {
            op.done += static_cast<uint32_t>(n);
            if (op.done < op.length)
                continue;
        }
        Operation finished = op;
        s.sends.pop_front();
        if (n < 0)
            Finish(finished, WsaFromErrno(errno), finished.done);
        else
            Finish(finished, 0, finished.length);
    }
}

// Puts the socket in the waiting thread's set or takes it out; false when
// the host refused to add it. opLock held.
bool WatchReceiveSetLocked(uint32_t id, HostSocket& s, bool wanted)
{
    if (wanted == s.inReceiveSet)
        return true;
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(s.receiveSet, wanted ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, s.fd, &ev) != 0 && wanted)
        return false;
    s.inReceiveSet = wanted;
    return true;
}

// Tells the I/O thread (and a waiting thread's set) what the socket waits
// for now. opLock held.
void WatchLocked(uint32_t id, const SocketPtr& s)
{
    bool input = !s->receives.empty();
    // The waiting thread's set watches the input while a receive is
    // outstanding; where the host refuses, the I/O thread does. With none
    // outstanding the socket leaves the set, and the thread that waits for
    // the next receive takes it.
    if (s->receiveSet >= 0) {
        if (WatchReceiveSetLocked(id, *s, input && !s->closed) && input)
            input = false;
        else
            s->receiveSet = -1;
    }
    uint32_t wanted = (input ? static_cast<uint32_t>(EPOLLIN) : 0u) |
                      (s->sends.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
    if (wanted == s->watchedEvents)
        return;
    IoEngine& e = Engine();
    std::lock_guard<std::mutex> guard(e.lock);
    epoll_event ev = {};
    ev.events = wanted;
    ev.data.u64 = id;
    if (wanted == 0) {
        epoll_ctl(e.epollFd, EPOLL_CTL_DEL, s->fd, &ev);
        e.watched.erase(id);
    } else if (s->watchedEvents == 0) {
        epoll_ctl(e.epollFd, EPOLL_CTL_ADD, s->fd, &ev);
        e.watched[id] = s;
    } else {
        epoll_ctl(e.epollFd, EPOLL_CTL_MOD, s->fd, &ev);
    }
    s->watchedEvents = wanted;
}

// Moves what the socket can take now that it is ready, unless it was
// closed meanwhile.
void DriveReady(uint32_t id, const SocketPtr& s)
{
    std::lock_guard<std::mutex> guard(s->opLock);
    if (s->closed)
        return;
    DriveLocked(*s);
    WatchLocked(id, s);
}

void IoThreadMain()
{
    IoEngine& e = Engine();
    epoll_event events[32];
    for (;;) {
        int n = epoll_wait(e.epollFd, events, 32, -1);
        for (int i = 0; i < n; ++i) {
            uint32_t id = static_cast<uint32_t>(events[i].data.u64);
            SocketPtr s;
            {
                std::lock_guard<std::mutex> guard(e.lock);
                auto it = e.watched.find(id);
                if (it != e.watched.end())
                    s = it->second;
            }
            if (s)
                DriveReady(id, s);
        }
    }
}

// Starts the I/O thread on first use; false when the host refuses.
bool StartEngine()
{
    IoEngine& e = Engine();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.epollFd >= 0)
        return true;
    e.epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (e.epollFd < 0)
        return false;
    std::thread(IoThreadMain).detach();
    return true;
}

// Every outstanding operation of the directions ends as aborted, before the
// caller goes on.
// opLock held.
void CancelLocked(uint32_t id, const SocketPtr& s, bool receives, bool sends)
{
    std::deque<Operation> cancelled;
    if (receives)
        cancelled.swap(s->receives);
    if (sends)
        cancelled.insert(cancelled.end(), s->sends.begin(), s->sends.end());
    if (sends)
        s->sends.clear();
    if (s->closed && s->receiveSet >= 0)
        WatchReceiveSetLocked(id, *s, false);
    if (s->closed && s->watchedEvents) {
        IoEngine& e = Engine();
        std::lock_guard<std::mutex> engineGuard(e.lock);
        epoll_event ev = {};
        epoll_ctl(e.epollFd, EPOLL_CTL_DEL, s->fd, &ev);
        e.watched.erase(id);
        s->watchedEvents = 0;
    } else {
        WatchLocked(id, s);
    }
    for (Operation& op : cancelled)
        Finish(op, kAborted, 0);
}

void CancelOperations(uint32_t id, const SocketPtr& s, bool receives, bool sends)
{
    std::lock_guard<std::mutex> guard(s->opLock);
    CancelLocked(id, s, receives, sends);
}

void MarkClosed(uint32_t id, const SocketPtr& s)
{
    s->closed = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(s->closeFd, &one, sizeof(one));
    CancelOperations(id, s, true, true);
}

int Insert(int fd, bool nonBlocking, bool datagram, uint32_t* socket)
{
    int closeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (closeFd < 0) {
        int err = WsaFromErrno(errno);
        close(fd);
        return err;
    }
    auto s = std::make_shared<HostSocket>(fd, closeFd, datagram);
    s->nonBlocking = nonBlocking;
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The socket range holds neither 0 nor INVALID_SOCKET.
    const uint32_t value = t.sockets.Add(s);
    if (!value)
        return kWsaEmfile;  // the socket closes its descriptors as it goes
    *socket = value;
    return 0;
}

std::atomic<int> g_blockedCalls{0};

// Waits until the socket is ready for events, honouring a time-out in
// milliseconds (0 = none). Returns 0 when ready, WSAEINTR when the socket was
// closed meanwhile, WSAETIMEDOUT, or another Winsock error. A thread asked to
// terminate ends here; a suspended one parks here and then waits on.
int WaitReady(HostSocket& s, short events, int timeoutMs)
{
    WakeLine* line = ThisThreadWakeLine();
    if (!line)
        return kWsaEnobufs;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        kernel::InterruptScope scope(&WakeLine::Wake, line);
        // After the interrupt is registered, so a request made just before
        // is seen here and one made later wakes the poll.
        kernel::BlockingPoint();
        if (s.closed)
            return kWsaEintr;
        int wait = -1;
        if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return kWsaEtimedout;
            wait = static_cast<int>(left);
        }
        pollfd fds[3] = {{s.fd, events, 0}, {s.closeFd, POLLIN, 0}, {line->fd, POLLIN, 0}};
        ++g_blockedCalls;
        int r = poll(fds, 3, wait);
        int pollError = errno;
        --g_blockedCalls;
        errno = pollError;
        if (r < 0 && errno != EINTR)
            return WsaFromErrno(errno);
        if (fds[2].revents)
            line->Drain();
        if (s.closed)
            return kWsaEintr;
        if (r > 0 && fds[0].revents)
            return 0;
    }
}

sockaddr_in HostAddress(const Endpoint& e)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = e.port;
    a.sin_addr.s_addr = e.address;
    return a;
}

Endpoint FromHost(const sockaddr_in& a)
{
    Endpoint e;
    e.address = a.sin_addr.s_addr;
    e.port = a.sin_port;
    return e;
}

}  // namespace

void Startup()
{
    ++Table().starts;
}

bool Cleanup()
{
    SocketTable& t = Table();
    core::HandleMap<SocketPtr>::Entries closing;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.starts.load() == 0)
            return false;
        if (--t.starts > 0)
            return true;
        closing = t.sockets.TakeAll();
    }
    for (auto& entry : closing)
        MarkClosed(entry.first, entry.second);
    return true;
}

bool Started()
{
    return Table().starts.load() > 0;
}

int Create(SocketType type, uint32_t* socket)
{
    const bool datagram = type == SocketType::Datagram;
    int fd = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      datagram ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0)
        return WsaFromErrno(errno);
    // A port whose earlier connections linger in TIME_WAIT binds again at
    // once, as on the device. Not for datagrams: there it would let two
    // sockets share a port.
    if (!datagram) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    return Insert(fd, false, datagram, socket);
}

int Close(uint32_t socket)
{
    SocketPtr s;
    {
        SocketTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (!t.sockets.Remove(socket, &s))
            return kWsaEnotsock;
    }
    MarkClosed(socket, s);
    return 0;
}

int Bind(uint32_t socket, const Endpoint& local)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    sockaddr_in a = HostAddress(local);
    if (bind(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        return WsaFromErrno(errno);
    return 0;
}

int Listen(uint32_t socket, int backlog)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (backlog < 1)
        backlog = 1;
    if (listen(s->fd, backlog) != 0)
        return WsaFromErrno(errno);
    return 0;
}

namespace {

// Accepts the next connection into the table, waiting as the listener's mode
// says; the caller's address buffer receives the peer's host address.
int AcceptInto(uint32_t socket, uint32_t* accepted, sockaddr* address, socklen_t* length)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    const socklen_t capacity = *length;
    for (;;) {
        *length = capacity;
        int fd = accept4(s->fd, address, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return Insert(fd, s->nonBlocking, false, accepted);
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return WsaFromErrno(errno);
        if (s->nonBlocking)
            return kWsaEwouldblock;
        int err = WaitReady(*s, POLLIN, 0);
        if (err)
            return err;
    }
}

}  // namespace

int Accept(uint32_t socket, uint32_t* accepted, Endpoint* peer)
{
    sockaddr_in a = {};
    socklen_t length = sizeof(a);
    int err = AcceptInto(socket, accepted, reinterpret_cast<sockaddr*>(&a), &length);
    if (err == 0 && peer)
        *peer = FromHost(a);
    return err;
}

namespace {

// The connect of a socket to a host address, waiting as the socket's mode says.
int ConnectAddress(uint32_t socket, const sockaddr* address, socklen_t addressLength)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (connect(s->fd, address, addressLength) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return WsaFromErrno(errno);
    if (s->nonBlocking)
        return kWsaEwouldblock;
    int err = WaitReady(*s, POLLOUT, 0);
    if (err)
        return err;
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        return WsaFromErrno(errno);
    if (pending)
        return WsaFromErrno(pending);
    // The host answers the next connect with success once more for a
    // connect that completed in the background; settle it here, so that a
    // second connect by the caller is refused as already connected.
    connect(s->fd, address, addressLength);
    return 0;
}

// An abstract name as a host address: false when it is too long.
bool LocalAddress(const std::string& name, sockaddr_un* address, socklen_t* length)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 > sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

int Connect(uint32_t socket, const Endpoint& remote)
{
    sockaddr_in a = HostAddress(remote);
    return ConnectAddress(socket, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

int CreateLocalStream(uint32_t* socket)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return WsaFromErrno(errno);
    return Insert(fd, false, false, socket);
}

int BindLocal(uint32_t socket, const std::string& name)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    sockaddr_un a;
    socklen_t length = 0;
    if (!LocalAddress(name, &a, &length))
        return kWsaEinval;
    if (bind(s->fd, reinterpret_cast<sockaddr*>(&a), length) != 0)
        return WsaFromErrno(errno);
    return 0;
}

int ConnectLocal(uint32_t socket, const std::string& name)
{
    sockaddr_un a;
    socklen_t length = 0;
    if (!LocalAddress(name, &a, &length))
        return kWsaEinval;
    return ConnectAddress(socket, reinterpret_cast<sockaddr*>(&a), length);
}

int AcceptLocal(uint32_t socket, uint32_t* accepted, std::string* peerName)
{
    sockaddr_un a = {};
    socklen_t length = sizeof(a);
    int err = AcceptInto(socket, accepted, reinterpret_cast<sockaddr*>(&a), &length);
    const size_t base = offsetof(sockaddr_un, sun_path) + 1;
    if (err == 0 && peerName)
        *peerName = length > base && a.sun_path[0] == 0 ? std::string(a.sun_path + 1, length - base) : "";
    return err;
}

static int HostSendFlags(int flags)
{
    return (flags & kFlagOob ? MSG_OOB : 0) | (flags & kFlagDontRoute ? MSG_DONTROUTE : 0);
}

static int HostReceiveFlags(int flags)
{
    return (flags & kFlagOob ? MSG_OOB : 0) | (flags & kFlagPeek ? MSG_PEEK : 0);
}

// Repeats one non-blocking host transfer until it has a result: its count
// (0 answered), or the error the socket's blocking mode and time-out make of
// a host that is not ready. io() answers what the host call answered.
template <typename Io>
int TransferWhenReady(HostSocket& s, short events, int timeoutMs, Io io, ssize_t* count)
{
    for (;;) {
        ssize_t n = io();
        if (n >= 0) {
            *count = n;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return WsaFromErrno(errno);
        if (s.nonBlocking)
            return kWsaEwouldblock;
        if (int err = WaitReady(s, events, timeoutMs))
            return err;
    }
}

int Send(uint32_t socket, const char* data, int length, int flags, int* sent)
{
    *sent = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (s->sendShut)
        return kWsaEshutdown;
    while (*sent < length) {
        ssize_t n = send(s->fd, data + *sent, static_cast<size_t>(length - *sent),
                         MSG_NOSIGNAL | MSG_DONTWAIT | HostSendFlags(flags));
        if (n >= 0) {
            *sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        int err;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (s->nonBlocking)
                return *sent > 0 ? 0 : kWsaEwouldblock;
            err = WaitReady(*s, POLLOUT, s->sendTimeoutMs);
            if (!err)
                continue;
        } else {
            err = (errno == EPIPE && s->sendShut) ? kWsaEshutdown : WsaFromErrno(errno);
        }
        // What already went out is reported; the caller sees the short count.
        return *sent > 0 ? 0 : err;
    }
    return 0;
}

int Receive(uint32_t socket, char* data, int length, int flags, int* received)
{
    *received = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (s->receiveShut)
        return kWsaEshutdown;
    ssize_t n = 0;
    if (int err = TransferWhenReady(
            *s, POLLIN, s->receiveTimeoutMs,
            [&] { return recv(s->fd, data, static_cast<size_t>(length), MSG_DONTWAIT | HostReceiveFlags(flags)); },
            &n))
        return err;
    *received = static_cast<int>(n);
    return 0;
}

int SendTo(uint32_t socket, const char* data, int length, int flags, const Endpoint& to, int* sent)
{
    *sent = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (!s->datagram)
        return Send(socket, data, length, flags, sent);
    if (s->sendShut)
        return kWsaEshutdown;
    sockaddr_in a = HostAddress(to);
    ssize_t n = 0;
    if (int err = TransferWhenReady(
            *s, POLLOUT, s->sendTimeoutMs,
            [&] {
                return sendto(s->fd, data, static_cast<size_t>(length),
                              MSG_NOSIGNAL | MSG_DONTWAIT | HostSendFlags(flags), reinterpret_cast<sockaddr*>(&a),
                              sizeof(a));
            },
            &n))
        return err;
    *sent = static_cast<int>(n);
    return 0;
}

int ReceiveFrom(uint32_t socket, char* data, int length, int flags, int* received, Endpoint* from)
{
    *received = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (s->receiveShut)
        return kWsaEshutdown;
    // A datagram socket that was never bound has nothing to receive (the
    // host would bind it to a port of its own choosing).
    if (s->datagram) {
        sockaddr_in a = {};
        socklen_t length = sizeof(a);
        if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_port == 0)
            return kWsaEinval;
    }
    sockaddr_in a = {};
    socklen_t addressLength = sizeof(a);
    // MSG_TRUNC tells a datagram's whole length; on a stream it would drop data.
    const int hostFlags = MSG_DONTWAIT | HostReceiveFlags(flags) | (s->datagram ? MSG_TRUNC : 0);
    ssize_t n = 0;
    if (int err = TransferWhenReady(
            *s, POLLIN, s->receiveTimeoutMs,
            [&] {
                a = {};
                addressLength = sizeof(a);
                return recvfrom(s->fd, data, static_cast<size_t>(length), hostFlags,
                                reinterpret_cast<sockaddr*>(&a), &addressLength);
            },
            &n))
        return err;
    if (from) {
        if (s->datagram) {
            *from = FromHost(a);
        } else {
            sockaddr_in peer = {};
            socklen_t peerLength = sizeof(peer);
            getpeername(s->fd, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            *from = FromHost(peer);
        }
    }
    if (n > length) {
        *received = length;
        return kWsaEmsgsize;
    }
    *received = static_cast<int>(n);
    return 0;
}

int StartOverlapped(uint32_t socket, Direction direction, char* data, uint32_t length, int flags, CompletionFn done,
                    void* context, uint32_t* bytes, int receiveSet)
{
    *bytes = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (!StartEngine())
        return kWsaEnobufs;
    std::lock_guard<std::mutex> guard(s->opLock);
    if (s->closed)
        return kWsaEnotsock;
    if (direction == Direction::Send ? s->sendShut.load() : s->receiveShut.load())
        return kWsaEshutdown;
    std::deque<Operation>& queue = direction == Direction::Send ? s->sends : s->receives;
    // Done at once when nothing is queued before it and the socket can take it now.
    if (queue.empty()) {
        if (direction == Direction::Receive) {
            for (;;) {
                ssize_t n = recv(s->fd, data, length, MSG_DONTWAIT | HostReceiveFlags(flags));
                if (n >= 0) {
                    *bytes = static_cast<uint32_t>(n);
                    return 0;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return WsaFromErrno(errno);
                break;
            }
        } else {
            uint32_t sent = 0;
            while (sent < length) {
                ssize_t n = send(s->fd, data + sent, length - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL | HostSendFlags(flags));
                if (n >= 0) {
                    sent += static_cast<uint32_t>(n);
                    continue;
                }
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return WsaFromErrno(errno);
                break;
            }
            if (sent == length) {
                *bytes = length;
                return 0;
            }
            queue.push_back(Operation{data, length, sent, flags, done, context});
            ++Engine().pending;
            WatchLocked(socket, s);
            return kPending;
        }
    }
    queue.push_back(Operation{data, length, 0, flags, done, context});
    ++Engine().pending;
    if (direction == Direction::Receive && receiveSet >= 0 && s->receiveSet < 0) {
        // Its waiting thread watches it from now on: the I/O thread lets go.
        s->receiveSet = receiveSet;
    }
    WatchLocked(socket, s);
    return kPending;
}

void TakeReceiveInput(uint64_t key)
{
    const uint32_t id = static_cast<uint32_t>(key);
    if (SocketPtr s = Find(id))
        DriveReady(id, s);
}

void ReturnReceiveInput(uint32_t socket, int receiveSet)
{
    SocketPtr s = Find(socket);
    // Only a start made while the thread was still listed gives a socket to
    // its set: after that, a socket whose receive is done stays out.
    if (!s || s->receiveSet.load() != receiveSet)
        return;
    std::lock_guard<std::mutex> guard(s->opLock);
    if (s->receiveSet != receiveSet)
        return;
    WatchReceiveSetLocked(socket, *s, false);
    s->receiveSet = -1;
    if (!s->closed)
        WatchLocked(socket, s);
}

int Shutdown(uint32_t socket, ShutdownHow how)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    int hostHow = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
    // Overlapped operations of a shut direction end as aborted: the host
    // would complete a receive with 0 bytes and fail a send, after the caller
    // gave up on them. With opLock held the I/O thread cannot see the shut
    // socket before they are gone.
    std::lock_guard<std::mutex> guard(s->opLock);
    if (shutdown(s->fd, hostHow) != 0)
        return WsaFromErrno(errno);
    if (how != ShutdownHow::Send)
        s->receiveShut = true;
    if (how != ShutdownHow::Receive)
        s->sendShut = true;
    CancelLocked(socket, s, how != ShutdownHow::Send, how != ShutdownHow::Receive);
    return 0;
}

int LocalName(uint32_t socket, Endpoint* local)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    sockaddr_in a = {};
    socklen_t length = sizeof(a);
    if (getsockname(s->fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return WsaFromErrno(errno);
    // An unbound socket has no name on the device.
    if (a.sin_port == 0 && a.sin_addr.s_addr == 0)
        return kWsaEinval;
    *local = FromHost(a);
    return 0;
}

int PeerName(uint32_t socket, Endpoint* peer)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    sockaddr_in a = {};
    socklen_t length = sizeof(a);
    if (getpeername(s->fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return WsaFromErrno(errno);
    *peer = FromHost(a);
    return 0;
}

int SetOption(uint32_t socket, SocketOption option, int value)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    int level = SOL_SOCKET, name = 0;
    switch (option) {
    case SocketOption::ReuseAddress:
        // The host socket already rebinds ports in TIME_WAIT; binding a port
        // another socket is using stays refused.
        s->reuseAddress = value != 0;
        return 0;
    case SocketOption::SendTimeout: s->sendTimeoutMs = value < 0 ? 0 : value; return 0;
    case SocketOption::ReceiveTimeout: s->receiveTimeoutMs = value < 0 ? 0 : value; return 0;
    case SocketOption::KeepAlive: name = SO_KEEPALIVE; break;
    case SocketOption::SendBuffer:
        name = SO_SNDBUF;
        s->sendBufferSet = value < 0 ? 0 : value;
        break;
    case SocketOption::ReceiveBuffer:
        name = SO_RCVBUF;
        s->receiveBufferSet = value < 0 ? 0 : value;
        break;
    case SocketOption::NoDelay:
        if (s->datagram)
            return kWsaEnoprotoopt;
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        break;
    case SocketOption::LingerSeconds: {
        if (s->datagram)
            return kWsaEnoprotoopt;
        linger l = {value >= 0 ? 1 : 0, value >= 0 ? value : 0};
        if (setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0)
            return WsaFromErrno(errno);
        return 0;
    }
    case SocketOption::PendingError:
    case SocketOption::Type: return kWsaEnoprotoopt;
    }
    int v = value ? value : 0;
    if (option == SocketOption::KeepAlive || option == SocketOption::NoDelay)
        v = value ? 1 : 0;
    if (setsockopt(s->fd, level, name, &v, sizeof(v)) != 0)
        return WsaFromErrno(errno);
    return 0;
}

int GetOption(uint32_t socket, SocketOption option, int* value)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    int level = SOL_SOCKET, name = 0;
    switch (option) {
    case SocketOption::ReuseAddress: *value = s->reuseAddress ? 1 : 0; return 0;
    case SocketOption::SendTimeout: *value = s->sendTimeoutMs; return 0;
    case SocketOption::ReceiveTimeout: *value = s->receiveTimeoutMs; return 0;
    case SocketOption::Type: *value = s->datagram ? 2 : 1; return 0;  // SOCK_DGRAM, SOCK_STREAM
    case SocketOption::KeepAlive: name = SO_KEEPALIVE; break;
    case SocketOption::SendBuffer:
        if (s->sendBufferSet >= 0) {
            *value = s->sendBufferSet;
            return 0;
        }
        name = SO_SNDBUF;
        break;
    case SocketOption::ReceiveBuffer:
        if (s->receiveBufferSet >= 0) {
            *value = s->receiveBufferSet;
            return 0;
        }
        name = SO_RCVBUF;
        break;
    case SocketOption::NoDelay:
        if (s->datagram)
            return kWsaEnoprotoopt;
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        break;
    case SocketOption::PendingError: name = SO_ERROR; break;
    case SocketOption::LingerSeconds: {
        if (s->datagram)
            return kWsaEnoprotoopt;
        linger l = {};
        socklen_t length = sizeof(l);
        if (getsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, &length) != 0)
            return WsaFromErrno(errno);
        *value = l.l_onoff ? l.l_linger : -1;
        return 0;
    }
    }
    int v = 0;
    socklen_t length = sizeof(v);
    if (getsockopt(s->fd, level, name, &v, &length) != 0)
        return WsaFromErrno(errno);
    if (option == SocketOption::PendingError)
        v = v ? WsaFromErrno(v) : 0;
    *value = v;
    return 0;
}

int BytesAvailable(uint32_t socket, uint32_t* count)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    int n = 0;
    if (ioctl(s->fd, FIONREAD, &n) != 0)
        return WsaFromErrno(errno);
    *count = static_cast<uint32_t>(n);
    return 0;
}

int SetNonBlocking(uint32_t socket, bool nonBlocking)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    s->nonBlocking = nonBlocking;
    return 0;
}

size_t PendingOverlappedCount()
{
    return Engine().pending.load();
}

size_t BlockedCallCount()
{
    return static_cast<size_t>(g_blockedCalls.load());
}

size_t OpenSocketCount()
{
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.sockets.Size();
}

// ---- Receives from inside a TLS library -------------------------------------

int ReceiveArrived(uint32_t socket, char* data, int length, int* received)
{
    *received = 0;
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (s->receiveShut)
        return kWsaEshutdown;
    for (;;) {
        ssize_t n = recv(s->fd, data, static_cast<size_t>(length), MSG_DONTWAIT);
        if (n >= 0) {
            *received = static_cast<int>(n);
            return 0;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWsaEwouldblock : WsaFromErrno(errno);
    }
}

int WaitReceivable(uint32_t socket)
{
    SocketPtr s = Find(socket);
    if (!s)
        return kWsaEnotsock;
    if (s->receiveShut)
        return 0;  // the next read answers at once
    if (s->nonBlocking)
        return kWsaEwouldblock;
    return WaitReady(*s, POLLIN, s->receiveTimeoutMs);
}

}  // namespace platform::net
