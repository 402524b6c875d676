/*
 * Carries window messages between processes as fixed-size datagrams, with one bound Unix socket
 * per process. A sender fills a Datagram and writes it to the address derived from the target's
 * pid; there a receiver thread hands it to the queue of the thread concerned. A send also leaves
 * an entry in the pending map, and the Reply datagram with the same id completes it and wakes the
 * waiting thread. EnsureStarted binds the socket and starts the receiver, and Reset undoes both so
 * that a later call can start again. UserLock guards the pending map.
 */
#include "user/message_socket.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "kernel/blocking.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace platform::user::transport {

namespace {

// The numbers travel in the datagram, so both processes must agree on them. Of the four requests
// only Send is answered with a Reply.
enum class Kind : uint32_t { Post = 1, ThreadPost = 2, Send = 3, Notify = 4, Reply = 5 };

// Sent as raw memory; fields that a kind does not use stay zero from Make.
struct Datagram {
    uint32_t magic;
    Kind kind;
    int32_t senderPid;
    uint32_t senderTid;
    uint32_t hwnd;
    uint32_t tid;
    uint32_t msg;
    uint32_t wParam;
    int32_t lParam;
    uint32_t id;
    int32_t result;
    uint32_t time;  // the sender's tick count when it was made (a post's message time)
};
// Twelve fields of four bytes, no padding. ReceiverMain drops a datagram of another size.
static_assert(sizeof(Datagram) == 48);
constexpr uint32_t kMagic = 0x4D4D5347u;

struct State {
    int fd = -1;
    std::thread receiver;
    uint32_t nextId = 1;
    std::map<uint32_t, std::shared_ptr<SentMessage>> pending;  // under UserLock
    bool hookAdded = false;
    sockaddr_un self{};  // where our socket is bound (kept for Reset)
    socklen_t selfLen = 0;
    pid_t owner = 0;  // the process that bound it (a forked child does not own it)
};

State& TheState()
{
    // Never deleted: the exit hook and the receiver thread may still use it late in the process,
    // and destroying a joinable std::thread would terminate.
    static State* s = new State;
    return *s;
}

// Socket address of a process. Long device roots do not fit a socket path, so
// the name is taken from the abstract namespace, made unique per device.
socklen_t AddressOf(int32_t pid, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::string path = device::HostPath("run/msg-" + std::to_string(pid));
    // Strictly less, to leave room for the terminator: with Linux's 108-byte sun_path, 107
    // characters fit and 108 take the abstract name.
    if (path.size() < sizeof(addr->sun_path)) {
        std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
        return socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    }
    std::string name = "moltra-" + std::to_string(std::hash<std::string>()(device::RootPath())) + "-" +
                       std::to_string(pid);
    // Byte 0 stays zero, which marks an abstract name. The length must be exact, since every byte
    // it covers is part of such a name.
    std::memcpy(addr->sun_path + 1, name.c_str(), name.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool SendDatagram(int32_t pid, const Datagram& d)
{
    // An unbound socket is enough for sending: replies are addressed by senderPid, not by where
    // the datagram came from.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    socklen_t len = AddressOf(pid, &addr);
    ssize_t n;
    do {
        n = sendto(fd, &d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&addr), len);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // True means the datagram was handed to the other socket, not that anybody has handled it.
    return n == ssize_t(sizeof(d));
}

Datagram Make(Kind kind)
{
    Datagram d{};
    d.magic = kMagic;
    d.kind = kind;
    d.senderPid = int32_t(GetCurrentProcessId());
    d.senderTid = GetCurrentThreadId();
    d.time = uint32_t(TimerNowMs());
    return d;
}

// Runs on the receiver thread, so it only queues; the window procedure is called later by the
// window's own thread in ServiceOneSent.
void Deliver(const Datagram& d)
{
    switch (d.kind) {
    case Kind::Post:
    case Kind::Send:
    case Kind::Notify: {
        std::shared_ptr<Window> w = FindLocal(d.hwnd);
        if (d.kind == Kind::Post) {
            if (!w)
                return;
            MSG m{ToHwnd(d.hwnd), d.msg, d.wParam, d.lParam, d.time, {0, 0}};
            PostToLocalThread(w->tid, m);
            return;
        }
        auto s = std::make_shared<SentMessage>();
        s->hwnd = d.hwnd;
        s->msg = d.msg;
        s->wParam = d.wParam;
        s->lParam = d.lParam;
        s->senderTid = d.senderTid;
        // Complete sends a Reply only when remotePid is set, so a notify leaves it alone.
        if (d.kind == Kind::Send) {
            s->remotePid = d.senderPid;
            s->remoteId = d.id;
        }
        // A send that cannot be queued is answered with 0 here, because the sender's liveness
        // check does not end its wait while this process lives.
        if (!w || !QueueSentMessage(w->tid, s)) {
            if (d.kind == Kind::Send)
                Reply(d.senderPid, d.id, 0);
        }
        return;
    }
    case Kind::ThreadPost: {
        MSG m{nullptr, d.msg, d.wParam, d.lParam, d.time, {0, 0}};
        PostToLocalThread(d.tid, m);
        return;
    }
    case Kind::Reply: {
        State& s = TheState();
        std::lock_guard<std::mutex> guard(UserLock());
        // An id is missing when the sender gave up or Reset cleared the map; such a late reply is
        // dropped.
        auto it = s.pending.find(d.id);
        if (it == s.pending.end())
            return;
        it->second->result = d.result;
        it->second->done = true;
        // Read before the erase, which invalidates the iterator. The waiter holds its own
        // reference to the message.
        DWORD waiter = it->second->senderTid;
        s.pending.erase(it);
        if (auto q = QueueOfThread(waiter))
            WakeQueue(*q);
        return;
    }
    }
}

void ReceiverMain(int fd)
{
    for (;;) {
        Datagram d;
        sockaddr_un from;
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(fd, &d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // shut down
        if (n != ssize_t(sizeof(d)) || d.magic != kMagic) {
            core::TraceLine("message socket: dropped a malformed datagram (%d bytes)", int(n));
            continue;
        }
        Deliver(d);
    }
}

// Removes the sockets that processes of this device left in run/ when they
// ended without removing them (killed, or crashed). A socket of a live
// process stays.
void SweepDeadSockets()
{
    const std::filesystem::path dir = device::HostPath("run");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("msg-", 0) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + 4, &end, 10);
        // Only a whole positive number counts: "msg-412" gives 412, while "msg-" and "msg-4a" are
        // skipped.
        if (end == name.c_str() + 4 || *end != '\0' || pid <= 0 || pid == getpid())
            continue;
        if (!ProcessAlive(static_cast<int32_t>(pid)))
            unlink(entry.path().c_str());
    }
}

// At the end of the process its socket goes with it, so run/ does not fill
// up with the sockets of processes long gone.
void RemoveOwnSocket()
{
    State& s = TheState();
    // A forked child inherits this state, and without the owner check its exit would remove the
    // parent's socket. An abstract name has no file to remove.
    if (s.fd >= 0 && s.owner == getpid() && s.self.sun_path[0])
        unlink(s.self.sun_path);
}

}  // namespace

// Does nothing once the socket is bound; after a failure fd is still -1, so the next call tries
// again. The caller must not hold UserLock, which is not recursive.
void EnsureStarted()
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(UserLock());
    if (!s.hookAdded) {
        s.hookAdded = true;
        device::AddResetHook([] { Reset(); });
        device::AddExitHook(RemoveOwnSocket);
    }
    if (s.fd >= 0 || !device::HasRoot())
        return;
    SweepDeadSockets();
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr;
    socklen_t len = AddressOf(getpid(), &addr);
    // A file left by an earlier process with the same pid would make bind fail.
    if (addr.sun_path[0])
        unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        core::TraceLine("message socket: bind failed (%s)", strerror(errno));
        close(fd);
        return;
    }
    s.fd = fd;
    s.self = addr;
    s.selfLen = len;
    s.owner = getpid();
    s.receiver = std::thread(ReceiverMain, fd);
}

bool PostRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Datagram d = Make(Kind::Post);
    d.hwnd = hwnd;
    d.msg = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    return SendDatagram(pid, d);
}

bool PostThreadRemote(int32_t pid, DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Datagram d = Make(Kind::ThreadPost);
    d.tid = tid;
    d.msg = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    return SendDatagram(pid, d);
}

bool NotifyRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Datagram d = Make(Kind::Notify);
    d.hwnd = hwnd;
    d.msg = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    return SendDatagram(pid, d);
}

// Waits like SendToLocalThread, but the result arrives through the receiver thread.
LRESULT SendRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    EnsureStarted();  // the reply comes to our own socket
    State& s = TheState();
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->senderTid = GetCurrentThreadId();
    Datagram d = Make(Kind::Send);
    {
        std::lock_guard<std::mutex> guard(UserLock());
        d.id = s.nextId++;
        // Registered before the datagram leaves: the reply may come before SendDatagram returns,
        // and would be dropped without an entry.
        s.pending[d.id] = sent;
    }
    d.hwnd = hwnd;
    d.msg = msg;
    d.wParam = wParam;
    d.lParam = lParam;
    if (!SendDatagram(pid, d)) {
        std::lock_guard<std::mutex> guard(UserLock());
        s.pending.erase(d.id);
        return 0;
    }
    for (;;) {
        // The other process may send back to this thread while handling our message; unless that
        // is served here, both would wait for each other.
        if (ServiceOneSent())
            continue;
        std::unique_lock<std::mutex> lock(UserLock());
        if (sent->done)
            return sent->result;
        // A message may have been queued between ServiceOneSent and taking the lock; sleeping now
        // would delay it.
        if (!q->sent.empty())
            continue;
        // The receiver's liveness is checked now and then: a process that
        // dies mid-call never replies.
        bool timedOut = q->cv.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout;
        // Checks done again, since the reply may have arrived just as the wait ran out.
        if (timedOut && !sent->done && !ProcessAlive(pid)) {
            s.pending.erase(d.id);
            return 0;
        }
        lock.unlock();
        kernel::BlockingPoint();
    }
}

void Reply(int32_t pid, uint32_t id, LRESULT result)
{
    Datagram d = Make(Kind::Reply);
    d.id = id;
    d.result = result;
    SendDatagram(pid, d);
}

void Reset()
{
    State& s = TheState();
    int fd;
    std::thread receiver;
    sockaddr_un addr;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        fd = s.fd;
        // Lets EnsureStarted bind anew, under the new device root.
        s.fd = -1;
        receiver = std::move(s.receiver);
        s.pending.clear();
        addr = s.self;
    }
    if (fd < 0)
        return;
    // Shutting the socket down wakes the receiver (recvfrom returns 0). The
    // old device's run/ folder may be gone already, so no datagram could
    // reach it by its path.
    shutdown(fd, SHUT_RDWR);
    // Joined without UserLock: the receiver may be inside Deliver waiting for that lock, and
    // holding it here would deadlock.
    if (receiver.joinable())
        receiver.join();
    // Closed only after the join, so the receiver cannot read from a descriptor number that has
    // been reused.
    close(fd);
    // Uses the address saved at bind time, as AddressOf may give another path once the root has
    // changed.
    if (addr.sun_path[0])
        unlink(addr.sun_path);
}

}  // namespace platform::user::transport
