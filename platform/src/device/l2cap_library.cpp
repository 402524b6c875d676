// The L2CAP library over host packet sockets (SOCK_SEQPACKET in the abstract
// name space), so that packets keep their boundaries between the devices of
// one world. A listener's name says its device and PSM; a caller binds a
// name of its own device first, so the accepting side learns who called.
// On connecting, each side sends the other one 2-byte packet with its
// receive MTU.
//
// A close may come on another thread while a call uses the descriptor (a
// program's close on its Bluetooth worker, its sends and receives on its own
// thread). A descriptor is therefore closed only when no call uses it any
// more, so that a number the host hands out again to a later connection
// never gets a packet or a read meant for the closed one.
#include <l2capapi.h>
#include <winerror.h>

#include "bluetooth/radio.h"
#include "device/bluetooth_library.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace radio = sim::bluetooth;

namespace {

constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFFULL;
constexpr unsigned short kFirstCid = 0x0040;

// A listening PSM. Its close wakes the accepts waiting on it and closes its
// descriptors once they have left (users), so that the PSM's name is free
// again when the close returns.
struct Listener {
    Listener(int fd, int wakeFd, unsigned short mtu) : fd(fd), wakeFd(wakeFd), mtu(mtu) {}
    const int fd;      // non-blocking: an accept that lost the caller to another waits on
    const int wakeFd;  // written when the PSM is closed, to end a waiting accept
    const unsigned short mtu;
    bool closed = false;  // g_lock
    int users = 0;        // accepts inside poll or accept4 on fd (g_lock)
};

// A connected channel. Each call holds it while it uses the descriptor, which
// closes with the last holder; a close only shuts the socket down, which ends
// the calls blocked in it.
struct Channel {
    Channel(int fd, unsigned short transmitMtu) : fd(fd), transmitMtu(transmitMtu) {}
    ~Channel() { close(fd); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    const int fd;
    const unsigned short transmitMtu;
    std::atomic<bool> closed{false};
    // The length of the packet at the head of the queue once a look found
    // it (-1 while unknown): only a read takes it away, so a further look
    // needs no system call. reads counts the reads, so that a look that
    // raced one does not keep a length the read has made stale. (g_lock)
    int64_t headLength = -1;
    uint64_t reads = 0;
};

using ListenerPtr = std::shared_ptr<Listener>;
using ChannelPtr = std::shared_ptr<Channel>;

std::mutex g_lock;
std::condition_variable g_listenerLeft;  // an accept left a closed listener
bool g_loaded = false;
std::map<unsigned short, ListenerPtr> g_listeners;
std::map<unsigned short, ChannelPtr> g_channels;
unsigned short g_nextCid = kFirstCid;
std::atomic<uint64_t> g_callers{0};

bool HostAddress(const std::string& name, sockaddr_un* address, socklen_t* length)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

void Log(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    radio::Log(text);
}

// Sends the 2-byte MTU packet and reads the other side's.
bool ExchangeMtu(int fd, unsigned short own, unsigned short* theirs)
{
    const unsigned char out[2] = {static_cast<unsigned char>(own >> 8), static_cast<unsigned char>(own)};
    if (send(fd, out, 2, MSG_NOSIGNAL) != 2)
        return false;
    unsigned char in[2];
    ssize_t n;
    do {
        n = recv(fd, in, 2, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 2)
        return false;
    *theirs = static_cast<unsigned short>(in[0] << 8 | in[1]);
    return true;
}

// A new channel for the connected socket: its id (0 when none is left).
unsigned short AddChannel(int fd, unsigned short transmitMtu)
{
    std::lock_guard guard(g_lock);
    for (int tries = 0; tries < 0xFFC0; ++tries) {
        const unsigned short cid = g_nextCid;
        g_nextCid = g_nextCid == 0xFFFF ? kFirstCid : static_cast<unsigned short>(g_nextCid + 1);
        if (!g_channels.count(cid)) {
            g_channels[cid] = std::make_shared<Channel>(fd, transmitMtu);
            return cid;
        }
    }
    return 0;
}

// The channel, held for one call (null when none); when asked, its read
// count and the head packet's known length.
ChannelPtr FindChannel(unsigned short cid, uint64_t* reads = nullptr, int64_t* headLength = nullptr)
{
    std::lock_guard guard(g_lock);
    auto it = g_channels.find(cid);
    if (!g_loaded || it == g_channels.end())
        return nullptr;
    if (reads)
        *reads = it->second->reads;
    if (headLength)
        *headLength = it->second->headLength;
    return it->second;
}

// Ends the calls on the channel and refuses further ones; its descriptor
// closes when the last holder lets go. The channel is already out of the
// table or about to leave it.
void ShutChannel(Channel& channel)
{
    channel.closed = true;
    shutdown(channel.fd, SHUT_RDWR);
}

// Keeps the head packet's length unless a read came between the look and now.
void KeepHeadLength(Channel& channel, uint64_t reads, int64_t length)
{
    std::lock_guard guard(g_lock);
    if (channel.reads == reads)
        channel.headLength = length;
}

// A read took the head packet: its length is unknown again.
void ForgetHeadLength(Channel& channel)
{
    std::lock_guard guard(g_lock);
    ++channel.reads;
    channel.headLength = -1;
}

// Wakes the accepts waiting on a listener that has left the table and
// closes its descriptors once they have left. guard holds g_lock (released
// while waiting).
void CloseListener(std::unique_lock<std::mutex>& guard, Listener& listener)
{
    listener.closed = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(listener.wakeFd, &one, sizeof one);
    shutdown(listener.fd, SHUT_RDWR);
    g_listenerLeft.wait(guard, [&] { return listener.users == 0; });
    close(listener.fd);
    close(listener.wakeFd);
}

// The descriptor of the next caller on the listener and the caller's name;
// -1 when the PSM was closed or the host failed. Counted among the
// listener's users meanwhile.
int AcceptCaller(Listener& listener, std::string* name)
{
    {
        std::lock_guard guard(g_lock);
        if (listener.closed)
            return -1;
        ++listener.users;
    }
    int fd = -1;
    for (;;) {
        pollfd fds[2] = {{listener.fd, POLLIN, 0}, {listener.wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_un caller = {};
        socklen_t length = sizeof caller;
        fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&caller), &length, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN))
            continue;
        const size_t base = offsetof(sockaddr_un, sun_path) + 1;
        if (fd >= 0 && length > base && caller.sun_path[0] == 0)
            name->assign(caller.sun_path + 1, length - base);
        break;
    }
    std::lock_guard guard(g_lock);
    if (--listener.users == 0)
        g_listenerLeft.notify_all();
    return fd;
}

// A socket that waits in the listener's queue of the PSM on the device at
// address, under a caller name of this device; -1 with the error when the
// call was refused or the host failed. The call is counted only once it is
// queued (or refused), so calls counted one after another are accepted in
// that order, as a stack takes its callers in the order they reach it.
int CallListener(uint64_t address, unsigned short psm, int* error)
{
    *error = ERROR_GEN_FAILURE;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un own, target;
    socklen_t ownLength = 0, targetLength = 0;
    HostAddress(
        radio::EndpointName(radio::LocalAddress(), 'c', static_cast<uint64_t>(getpid()) << 32 | ++g_callers), &own,
        &ownLength);
    HostAddress(radio::EndpointName(address, 'l', psm), &target, &targetLength);
    const bool queued = bind(fd, reinterpret_cast<sockaddr*>(&own), ownLength) == 0 &&
                        connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength) == 0;
    radio::CountQuery(radio::Query::L2capConnect);
    if (!queued) {
        close(fd);
        *error = ERROR_CONNECTION_REFUSED;
        return -1;
    }
    return fd;
}

}  // namespace

int L2CAPLoad()
{
    if (radio::CallFails(radio::Call::L2capLoad))
        return ERROR_GEN_FAILURE;
    std::lock_guard guard(g_lock);
    g_loaded = true;
    return ERROR_SUCCESS;
}

int L2CAPUnload()
{
    std::unique_lock guard(g_lock);
    g_loaded = false;
    for (auto& [cid, channel] : g_channels)
        ShutChannel(*channel);
    g_channels.clear();
    // Out of the table first: the lock is let go while accepts leave.
    const auto listeners = std::exchange(g_listeners, {});
    for (const auto& [psm, listener] : listeners)
        CloseListener(guard, *listener);
    return ERROR_SUCCESS;
}

int L2CAPListen(unsigned short psm, unsigned short mtu)
{
    if (radio::Mode() == radio::kRadioOff)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (mtu == 0 || (psm & 1) == 0)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(g_lock);
    if (!g_loaded)
        return ERROR_NOT_READY;
    if (g_listeners.count(psm))
        return ERROR_ALREADY_EXISTS;
    sockaddr_un address;
    socklen_t length = 0;
    HostAddress(radio::EndpointName(radio::LocalAddress(), 'l', psm), &address, &length);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ERROR_GEN_FAILURE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
        const int error = errno == EADDRINUSE ? ERROR_ALREADY_EXISTS : ERROR_GEN_FAILURE;
        close(fd);
        return error;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        close(fd);
        return ERROR_GEN_FAILURE;
    }
    g_listeners[psm] = std::make_shared<Listener>(fd, wakeFd, mtu);
    return ERROR_SUCCESS;
}

int L2CAPAccept(unsigned short psm, BT_ADDR* pba, unsigned short* pcid, unsigned short* pimtu,
                unsigned short* pomtu)
{
    if (!pba || !pcid || !pimtu || !pomtu)
        return ERROR_INVALID_PARAMETER;
    ListenerPtr listener;
    {
        std::lock_guard guard(g_lock);
        auto it = g_listeners.find(psm);
        if (!g_loaded || it == g_listeners.end())
            return ERROR_NOT_FOUND;
        listener = it->second;
    }
    for (;;) {
        std::string name;
        const int fd = AcceptCaller(*listener, &name);
        if (fd < 0)
            return ERROR_CANCELLED;
        unsigned short theirs = 0;
        if (!ExchangeMtu(fd, listener->mtu, &theirs)) {
            close(fd);
            continue;  // the caller went away: wait for the next
        }
        const unsigned short cid = AddChannel(fd, theirs);
        if (cid == 0) {
            close(fd);
            return ERROR_GEN_FAILURE;
        }
        *pba = radio::AddressOfEndpointName(name);
        *pcid = cid;
        *pimtu = listener->mtu;
        *pomtu = theirs;
        Log("l2cap accept %012llx psm %u cid %u", static_cast<unsigned long long>(*pba), psm, cid);
        return ERROR_SUCCESS;
    }
}

int L2CAPConnect(BT_ADDR* pba, unsigned short psm, unsigned short mtu, unsigned short* pcid, unsigned short* pimtu,
                 unsigned short* pomtu)
{
    if (!pba || !pcid || !pimtu || !pomtu || mtu == 0)
        return ERROR_INVALID_PARAMETER;
    if (radio::Mode() == radio::kRadioOff)
        return ERROR_SERVICE_NOT_ACTIVE;
    {
        std::lock_guard guard(g_lock);
        if (!g_loaded)
            return ERROR_NOT_READY;
    }
    int error = ERROR_SUCCESS;
    const int fd = CallListener(*pba & kAddressMask, psm, &error);
    if (fd < 0)
        return error;
    unsigned short theirs = 0;
    if (!ExchangeMtu(fd, mtu, &theirs)) {
        close(fd);
        return ERROR_CONNECTION_REFUSED;
    }
    const unsigned short cid = AddChannel(fd, theirs);
    if (cid == 0) {
        close(fd);
        return ERROR_GEN_FAILURE;
    }
    *pcid = cid;
    *pimtu = mtu;
    *pomtu = theirs;
    Log("l2cap connect %012llx psm %u cid %u", static_cast<unsigned long long>(*pba & kAddressMask), psm, cid);
    return ERROR_SUCCESS;
}

int L2CAPWrite(unsigned short cid, unsigned int cBuffer, char* pBuffer)
{
    const ChannelPtr channel = FindChannel(cid);
    if (!channel)
        return ERROR_NOT_FOUND;
    if ((cBuffer > 0 && !pBuffer) || cBuffer > channel->transmitMtu)
        return ERROR_INVALID_PARAMETER;
    const ssize_t sent = send(channel->fd, pBuffer, cBuffer, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(cBuffer))
        return ERROR_GRACEFUL_DISCONNECT;
    if (radio::LogPackets())
        Log("l2cap send cid %u %u bytes", cid, cBuffer);
    return ERROR_SUCCESS;
}

int L2CAPIsReady(unsigned short cid, unsigned int* pcbSize)
{
    if (!pcbSize)
        return ERROR_INVALID_PARAMETER;
    uint64_t reads = 0;
    int64_t known = -1;
    const ChannelPtr channel = FindChannel(cid, &reads, &known);
    if (!channel)
        return ERROR_NOT_FOUND;
    if (known > 0) {
        *pcbSize = static_cast<unsigned int>(known);
        return ERROR_SUCCESS;
    }
    // One look at the next packet answers nearly every call; only a length
    // of 0 needs a second look, since an empty packet and the end of the
    // connection both read 0 and only the end also hangs up.
    char probe;
    const ssize_t n = recv(channel->fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? ERROR_NO_DATA : ERROR_GRACEFUL_DISCONNECT;
    if (n == 0) {
        pollfd p = {channel->fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)))
            return ERROR_GRACEFUL_DISCONNECT;
    } else {
        KeepHeadLength(*channel, reads, n);
    }
    *pcbSize = static_cast<unsigned int>(n);
    return ERROR_SUCCESS;
}

int L2CAPRead(unsigned short cid, unsigned int cBuffer, unsigned int* pRequired, char* pBuffer)
{
    if (!pRequired || (cBuffer > 0 && !pBuffer))
        return ERROR_INVALID_PARAMETER;
    const ChannelPtr channel = FindChannel(cid);
    if (!channel)
        return ERROR_NOT_FOUND;
    char none;
    ssize_t n;
    do {
        n = recv(channel->fd, cBuffer ? pBuffer : &none, cBuffer, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    ForgetHeadLength(*channel);
    // Ended by a close: no packet was taken, not even an empty one.
    if (n <= 0 && channel->closed)
        return ERROR_NOT_FOUND;
    if (n < 0)
        return ERROR_GRACEFUL_DISCONNECT;
    *pRequired = static_cast<unsigned int>(n);
    if (radio::LogPackets())
        Log("l2cap receive cid %u %u bytes", cid, static_cast<unsigned int>(n));
    return ERROR_SUCCESS;
}

int L2CAPCloseCID(unsigned short cid)
{
    std::lock_guard guard(g_lock);
    auto it = g_channels.find(cid);
    if (it == g_channels.end())
        return ERROR_NOT_FOUND;
    ShutChannel(*it->second);
    g_channels.erase(it);
    Log("l2cap close cid %u", cid);
    return ERROR_SUCCESS;
}

int L2CAPClosePSM(unsigned short psm)
{
    std::unique_lock guard(g_lock);
    auto it = g_listeners.find(psm);
    if (it == g_listeners.end())
        return ERROR_NOT_FOUND;
    const ListenerPtr listener = it->second;
    g_listeners.erase(it);
    CloseListener(guard, *listener);
    return ERROR_SUCCESS;
}

namespace platform::device {
namespace {

template <typename F>
FARPROC Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

std::vector<module::LibraryExport> L2capapiExports()
{
    return {
        {"L2CAPLoad", 0, Proc(&L2CAPLoad)},         {"L2CAPUnload", 0, Proc(&L2CAPUnload)},
        {"L2CAPListen", 0, Proc(&L2CAPListen)},     {"L2CAPAccept", 0, Proc(&L2CAPAccept)},
        {"L2CAPConnect", 0, Proc(&L2CAPConnect)},   {"L2CAPWrite", 0, Proc(&L2CAPWrite)},
        {"L2CAPRead", 0, Proc(&L2CAPRead)},         {"L2CAPIsReady", 0, Proc(&L2CAPIsReady)},
        {"L2CAPCloseCID", 0, Proc(&L2CAPCloseCID)}, {"L2CAPClosePSM", 0, Proc(&L2CAPClosePSM)},
    };
}

}  // namespace platform::device
