// The L2CAP library over host packet sockets (SOCK_SEQPACKET in the abstract
// name space), so that packets keep their boundaries between the devices of
// one world. A listener's name says its device and PSM; a caller binds a
// name of its own device first, so the accepting side learns who called.
// On connecting, each side sends the other one 2-byte packet with its
// receive MTU.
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
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace radio = sim::bluetooth;

namespace {

constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFFULL;
constexpr unsigned short kFirstCid = 0x0040;

struct Listener {
    int fd = -1;
    int wakeFd = -1;  // written when the PSM is closed, to end a waiting accept
    unsigned short mtu = 0;
};

struct Channel {
    int fd = -1;
    unsigned short transmitMtu = 0;
    // The length of the packet at the head of the queue once a look found
    // it (-1 while unknown): only a read takes it away, so a further look
    // needs no system call. reads counts the reads, so that a look that
    // raced one does not keep a length the read has made stale.
    int64_t headLength = -1;
    uint64_t reads = 0;
};

std::mutex g_lock;
bool g_loaded = false;
std::map<unsigned short, Listener> g_listeners;
std::map<unsigned short, Channel> g_channels;
std::vector<int> g_retiredWakeFds;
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
            g_channels[cid] = {fd, transmitMtu};
            return cid;
        }
    }
    return 0;
}

// The channel's descriptor and, when asked, its read count and the head
// packet's known length.
int ChannelFd(unsigned short cid, unsigned short* transmitMtu = nullptr, uint64_t* reads = nullptr,
              int64_t* headLength = nullptr)
{
    std::lock_guard guard(g_lock);
    auto it = g_channels.find(cid);
    if (!g_loaded || it == g_channels.end())
        return -1;
    if (transmitMtu)
        *transmitMtu = it->second.transmitMtu;
    if (reads)
        *reads = it->second.reads;
    if (headLength)
        *headLength = it->second.headLength;
    return it->second.fd;
}

// Keeps the head packet's length unless a read came between the look and now.
void KeepHeadLength(unsigned short cid, uint64_t reads, int64_t length)
{
    std::lock_guard guard(g_lock);
    auto it = g_channels.find(cid);
    if (it != g_channels.end() && it->second.reads == reads)
        it->second.headLength = length;
}

// A read took the head packet: its length is unknown again.
void ForgetHeadLength(unsigned short cid)
{
    std::lock_guard guard(g_lock);
    auto it = g_channels.find(cid);
    if (it != g_channels.end()) {
        ++it->second.reads;
        it->second.headLength = -1;
    }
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
    std::lock_guard guard(g_lock);
    for (auto& [psm, listener] : g_listeners) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(listener.wakeFd, &one, sizeof one);
        close(listener.fd);
        close(listener.wakeFd);
    }
    g_listeners.clear();
    for (auto& [cid, channel] : g_channels)
        close(channel.fd);
    g_channels.clear();
    for (int fd : g_retiredWakeFds)
        close(fd);
    g_retiredWakeFds.clear();
    g_loaded = false;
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
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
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
    g_listeners[psm] = {fd, wakeFd, mtu};
    return ERROR_SUCCESS;
}

int L2CAPAccept(unsigned short psm, BT_ADDR* pba, unsigned short* pcid, unsigned short* pimtu,
                unsigned short* pomtu)
{
    if (!pba || !pcid || !pimtu || !pomtu)
        return ERROR_INVALID_PARAMETER;
    Listener listener;
    {
        std::lock_guard guard(g_lock);
        auto it = g_listeners.find(psm);
        if (!g_loaded || it == g_listeners.end())
            return ERROR_NOT_FOUND;
        listener = it->second;
    }
    for (;;) {
        pollfd fds[2] = {{listener.fd, POLLIN, 0}, {listener.wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return ERROR_CANCELLED;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_un caller = {};
        socklen_t length = sizeof caller;
        const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&caller), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return ERROR_CANCELLED;
        }
        const size_t base = offsetof(sockaddr_un, sun_path) + 1;
        const std::string name = length > base && caller.sun_path[0] == 0
                                     ? std::string(caller.sun_path + 1, length - base)
                                     : "";
        unsigned short theirs = 0;
        if (!ExchangeMtu(fd, listener.mtu, &theirs)) {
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
        *pimtu = listener.mtu;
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
    radio::CountQuery(radio::Query::L2capConnect);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ERROR_GEN_FAILURE;
    sockaddr_un own, target;
    socklen_t ownLength = 0, targetLength = 0;
    HostAddress(
        radio::EndpointName(radio::LocalAddress(), 'c', static_cast<uint64_t>(getpid()) << 32 | ++g_callers), &own,
        &ownLength);
    HostAddress(radio::EndpointName(*pba & kAddressMask, 'l', psm), &target, &targetLength);
    unsigned short theirs = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&own), ownLength) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength) != 0 || !ExchangeMtu(fd, mtu, &theirs)) {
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
    unsigned short transmitMtu = 0;
    const int fd = ChannelFd(cid, &transmitMtu);
    if (fd < 0)
        return ERROR_NOT_FOUND;
    if ((cBuffer > 0 && !pBuffer) || cBuffer > transmitMtu)
        return ERROR_INVALID_PARAMETER;
    const ssize_t sent = send(fd, pBuffer, cBuffer, MSG_NOSIGNAL);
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
    const int fd = ChannelFd(cid, nullptr, &reads, &known);
    if (fd < 0)
        return ERROR_NOT_FOUND;
    if (known > 0) {
        *pcbSize = static_cast<unsigned int>(known);
        return ERROR_SUCCESS;
    }
    // One look at the next packet answers nearly every call; only a length
    // of 0 needs a second look, since an empty packet and the end of the
    // connection both read 0 and only the end also hangs up.
    char probe;
    const ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? ERROR_NO_DATA : ERROR_GRACEFUL_DISCONNECT;
    if (n == 0) {
        pollfd p = {fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)))
            return ERROR_GRACEFUL_DISCONNECT;
    } else {
        KeepHeadLength(cid, reads, n);
    }
    *pcbSize = static_cast<unsigned int>(n);
    return ERROR_SUCCESS;
}

int L2CAPRead(unsigned short cid, unsigned int cBuffer, unsigned int* pRequired, char* pBuffer)
{
    if (!pRequired || (cBuffer > 0 && !pBuffer))
        return ERROR_INVALID_PARAMETER;
    const int fd = ChannelFd(cid);
    if (fd < 0)
        return ERROR_NOT_FOUND;
    char none;
    ssize_t n;
    do {
        n = recv(fd, cBuffer ? pBuffer : &none, cBuffer, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    ForgetHeadLength(cid);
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
    shutdown(it->second.fd, SHUT_RDWR);
    close(it->second.fd);
    g_channels.erase(it);
    Log("l2cap close cid %u", cid);
    return ERROR_SUCCESS;
}

int L2CAPClosePSM(unsigned short psm)
{
    std::lock_guard guard(g_lock);
    auto it = g_listeners.find(psm);
    if (it == g_listeners.end())
        return ERROR_NOT_FOUND;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(it->second.wakeFd, &one, sizeof one);
    shutdown(it->second.fd, SHUT_RDWR);
    close(it->second.fd);
    // A waiting accept may still look at the wake descriptor: it is closed
    // with the library.
    g_retiredWakeFds.push_back(it->second.wakeFd);
    g_listeners.erase(it);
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
