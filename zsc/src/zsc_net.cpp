/*
 * Gives network code its common steps: checking ports and host texts, holding the shared
 * connection and socket environment, finding the device's address and translating socket options.
 * The two shared resources are counted by reference, so a successful take must be paired with one
 * give. The connection check relies on the holder that the take created, because without one there
 * is nothing to reconnect.
 */
#include "zsc_net.h"

#include "kve_run_services.h"
#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"
#include "zv_network.h"

#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>

// Port 0 passes for either use; -1 passes only where the caller allows any port.
bool ZscNet_portValid(int32_t port, PortUse use)
{
    return (port >= 0 && port <= 0xFFFF) || (use == PortUse::AnyAllowed && port == -1);
}

bool ZscNet_hostTextValid(const char* host, int32_t length)
{
    // The length test comes first, so a negative length never reaches the cast to size_t. A NUL
    // inside would cut the name short for functions that take C strings.
    return host && length > 0 && !std::memchr(host, '\0', static_cast<size_t>(length));
}

bool ZscNet_testLoopRuns()
{
    return kve_runServices().host.testLoopMode() != 0;
}

bool ZscNet_takeReferences(const char* function, const char* connectionFailure, const char* environmentFailure)
{
    if (!cJConnManager::openConnection()) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s", connectionFailure);
        // openConnection takes a reference even when the connection does not come up, so it is
        // given back here. If it was the only one, the holder goes too and the next call tries
        // afresh.
        cJConnManager::closeConnection(false);
        return false;
    }
    if (!cJWinSocketEnv::init()) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s", environmentFailure);
        // On this path both are given back, so a caller that gets false holds nothing and must not
        // call ZscNet_giveReferences.
        cJWinSocketEnv::fini(false);
        cJConnManager::closeConnection(false);
        return false;
    }
    return true;
}

void ZscNet_giveReferences()
{
    cJConnManager::closeConnection(false);
    cJWinSocketEnv::fini(false);
}

bool ZscNet_checkConnection()
{
    if (cJConnManager::getStatus() != kConnMgrStatusDisconnected)
        return true;
    // Without a holder the status is also disconnected, and reconnect then returns 0, so the check
    // fails.
    return cJConnManager::reconnect() != 0;
}

bool ZscNet_deviceAddress(in_addr* address)
{
    // A name longer than this is no name the hosts table holds.
    char name[256] = {};
    if (gethostname(name, sizeof name) == SOCKET_ERROR)
        return false;
    hostent* host = gethostbyname(name);
    // The result belongs to Winsock and may be overwritten by a later call, so the first IPv4
    // address is copied out at once.
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return false;
    std::memcpy(&address->s_addr, host->h_addr_list[0], 4);
    return true;
}

std::string ZscNet_dottedText(in_addr address)
{
    // The address is stored in network order, so its bytes in memory already run from left to
    // right as written.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += '.';
        text += std::to_string(bytes[i]);
    }
    return text;
}

// Copies as much as fits and adds no terminator, so the caller must use the returned count: 12
// characters into a buffer of 8 return 8.
int32_t ZscNet_copyText(const std::string& text, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    int32_t count = std::min<int32_t>(size, static_cast<int32_t>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<size_t>(count));
    return count;
}

int32_t ZscNet_setSocketOption(SOCKET socket, int32_t option, int32_t value)
{
    int flag = 0;
    switch (option) {
    case ZV_SOCKET_OPTION_DELAY:
        // The API's value is the delay; the platform's flag switches it off.
        flag = value == 0 ? 1 : 0;
        return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&flag), sizeof flag) == 0
                   ? ZV_NET_OK
                   : ZV_NET_ERROR_OTHER;
    case ZV_SOCKET_OPTION_KEEPALIVE:
        flag = value != 0 ? 1 : 0;
        return setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&flag), sizeof flag) == 0
                   ? ZV_NET_OK
                   : ZV_NET_ERROR_OTHER;
    case ZV_SOCKET_OPTION_LINGER: {
        // l_linger is 16 bits wide. Without this check 65536 would be cut to 0.
        if (value < 0 || value > 65535)
            return ZV_NET_ERROR_OTHER;
        LINGER linger{};
        linger.l_onoff = value != 0 ? 1 : 0;
        linger.l_linger = static_cast<u_short>(value);
        return setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), sizeof linger) == 0
                   ? ZV_NET_OK
                   : ZV_NET_ERROR_OTHER;
    }
    case ZV_SOCKET_OPTION_RCVBUF:
    case ZV_SOCKET_OPTION_SNDBUF:
        // A size the platform does not take is no failure: it keeps its own.
        flag = value;
        setsockopt(socket, SOL_SOCKET, option == ZV_SOCKET_OPTION_RCVBUF ? SO_RCVBUF : SO_SNDBUF,
                   reinterpret_cast<const char*>(&flag), sizeof flag);
        return ZV_NET_OK;
    default:
        TraceLog_PrintfA(TRACE_ERROR, "SetOption", __LINE__, false, true, "error in default (option %d)", option);
        return ZV_NET_ERROR_OTHER;
    }
}

int32_t ZscNet_getSocketOption(SOCKET socket, int32_t option)
{
    int level = SOL_SOCKET;
    int name = 0;
    switch (option) {
    case ZV_SOCKET_OPTION_DELAY:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        break;
    case ZV_SOCKET_OPTION_KEEPALIVE: name = SO_KEEPALIVE; break;
    case ZV_SOCKET_OPTION_LINGER: name = SO_LINGER; break;
    case ZV_SOCKET_OPTION_RCVBUF: name = SO_RCVBUF; break;
    case ZV_SOCKET_OPTION_SNDBUF: name = SO_SNDBUF; break;
    default: return ZV_NET_ERROR_OTHER;
    }
    // Every option the API reads is four bytes long; an answer of another
    // length is not one of them.
    union {
        int value;
        LINGER linger;
    } answer{};
    // getsockopt overwrites this with the size of its answer. LINGER is two 16-bit fields, so both
    // views of the union are four bytes.
    int length = sizeof answer;
    if (getsockopt(socket, level, name, reinterpret_cast<char*>(&answer), &length) == SOCKET_ERROR || length != 4)
        return ZV_NET_ERROR_OTHER;
    switch (option) {
    // Reverses the inversion made when setting: a TCP_NODELAY of 1 reads back as delay 0.
    case ZV_SOCKET_OPTION_DELAY: return answer.value == 0 ? 1 : 0;
    case ZV_SOCKET_OPTION_KEEPALIVE: return answer.value != 0 ? 1 : 0;
    // With lingering off the seconds mean nothing, so 0 is reported, the same value that switches
    // it off when set.
    case ZV_SOCKET_OPTION_LINGER: return answer.linger.l_onoff ? answer.linger.l_linger : 0;
    // Only the two buffer sizes get here, as unknown options returned in the first switch.
    default: return answer.value < 0 ? ZV_NET_ERROR_OTHER : answer.value;
    }
}
