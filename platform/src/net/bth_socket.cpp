/*
 * Carries RFCOMM sockets over the host's local stream sockets and keeps, in one table under one
 * lock, what those sockets lack: channel, peer address and security options. Create enters a
 * socket in the table and Forget takes it out. Bind names a listener after its address and
 * channel, Connect builds the same name to reach it, and Accept reads the caller's address back
 * from the name the client bound first. Options must be set before Connect, which checks them. The
 * host socket calls run outside the lock.
 */
#include "net/bth_socket.h"

#include <ws2bth.h>

#include "bluetooth/radio.h"
#include "net/host_socket.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

namespace radio = sim::bluetooth;

namespace platform::net::bth {
namespace {

// A Bluetooth address is 48 bits wide; whatever a caller leaves in the upper 16 bits of btAddr is
// cut off before it is compared or put in a name.
constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFFULL;

struct State {
    int channel = 0;  // bound channel of a listener
    bool connected = false;
    bool named = false;  // a client bound to its own name
    // Set together with connected, and read only when that flag is true.
    uint64_t peer = 0;
    bool authenticate = false;
    bool encrypt = false;
};

std::mutex g_lock;
std::map<uint32_t, State> g_sockets;
// The low half of the number in a client name, with the process id above it: process 5 starts with
// 0x500000001. This keeps names apart between sockets and between processes.
std::atomic<uint32_t> g_clientNames{0};

std::string Format(const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string ListenerName(uint64_t address, int channel)
{
    return radio::EndpointName(address, 'r', static_cast<uint64_t>(channel));
}

// The caller must hold g_lock, and the pointer is good only until the lock is released, since
// Forget may erase the entry.
State* Lookup(uint32_t socket)
{
    auto it = g_sockets.find(socket);
    return it == g_sockets.end() ? nullptr : &it->second;
}

// The security the caller asked for, checked against the device called.
int CheckSecurity(const State& state, uint64_t address)
{
    // Without either option the peer is not looked up at all, so an unknown address passes here
    // and is left to ConnectLocal.
    if (!state.authenticate && !state.encrypt)
        return 0;
    auto peer = radio::FindPeer(address);
    // An unknown device cannot be shown to meet the demand, so it is refused like one that lacks
    // the feature.
    if (!peer || (state.authenticate && !peer->authenticates) || (state.encrypt && !peer->encrypts))
        return WSAEACCES;
    return 0;
}

}  // namespace

bool IsBluetooth(uint32_t socket)
{
    std::lock_guard guard(g_lock);
    return Lookup(socket) != nullptr;
}

int Create(uint32_t* socket)
{
    if (radio::Mode() == radio::kRadioOff)
        return WSAENETDOWN;
    if (int err = CreateLocalStream(socket))
        return err;
    // The entry is made only once the host socket exists, so a failed call leaves nothing in the
    // table.
    std::lock_guard guard(g_lock);
    g_sockets[*socket] = State{};
    return 0;
}

int Bind(uint32_t socket, const SOCKADDR_BTH& local)
{
    const uint64_t own = radio::LocalAddress();
    if (local.addressFamily != AF_BTH ||
        ((local.btAddr & kAddressMask) != 0 && (local.btAddr & kAddressMask) != own))
        return WSAEADDRNOTAVAIL;
    const bool any = local.port == 0 || local.port == BT_PORT_ANY;
    if (!any && (local.port < 1 || local.port > BT_MAX_CHANNEL))
        return WSAEINVAL;
    int err = WSAEADDRINUSE;
    int channel = 0;
    // A given port makes this loop run once; otherwise it walks up from channel 1 until a name is
    // free. If 1 and 2 are taken, BindLocal answers WSAEADDRINUSE twice and the socket gets 3. Any
    // other error ends the search at once.
    for (int c = any ? 1 : static_cast<int>(local.port); c <= (any ? BT_MAX_CHANNEL : static_cast<int>(local.port));
         ++c) {
        err = BindLocal(socket, ListenerName(own, c));
        if (err == 0) {
            channel = c;
            break;
        }
        if (err != WSAEADDRINUSE)
            return err;
    }
    if (err)
        return err;
    std::lock_guard guard(g_lock);
    if (State* state = Lookup(socket))
        state->channel = channel;
    return 0;
}

int Accept(uint32_t socket, uint32_t* accepted, SOCKADDR_BTH* peer)
{
    std::string name;
    if (int err = AcceptLocal(socket, accepted, &name))
        return err;
    State state;
    state.connected = true;
    state.peer = radio::AddressOfEndpointName(name);
    {
        std::lock_guard guard(g_lock);
        g_sockets[*accepted] = state;
    }
    if (peer) {
        *peer = SOCKADDR_BTH{};
        peer->addressFamily = AF_BTH;
        peer->btAddr = state.peer;
    }
    radio::Log(Format("rfcomm accept %012llx", state.peer));
    return 0;
}

int Connect(uint32_t socket, const SOCKADDR_BTH& remote)
{
    if (remote.addressFamily != AF_BTH || remote.port < 1 || remote.port > BT_MAX_CHANNEL)
        return WSAEINVAL;
    const uint64_t address = remote.btAddr & kAddressMask;
    State state;
    {
        std::lock_guard guard(g_lock);
        State* own = Lookup(socket);
        if (!own)
            return WSAENOTSOCK;
        if (own->connected)
            return WSAEISCONN;
        // Copied because the lock is dropped before the security check and the host calls. Results
        // are written back through a new Lookup, as the entry may be gone by then.
        state = *own;
    }
    if (int err = CheckSecurity(state, address))
        return err;
    // A name of this device's own, so that the listener sees the caller.
    const std::string name = radio::EndpointName(radio::LocalAddress(), 'c',
                                                 static_cast<uint64_t>(getpid()) << 32 | ++g_clientNames);
    // A listener's channel or a name from an earlier try is kept. named is set before ConnectLocal
    // runs, so a failed connect can be repeated without binding a second time.
    if (state.channel == 0 && !state.named) {
        if (int err = BindLocal(socket, name))
            return err;
        std::lock_guard guard(g_lock);
        if (State* own = Lookup(socket))
            own->named = true;
    }
    if (int err = ConnectLocal(socket, ListenerName(address, static_cast<int>(remote.port))))
        return err;
    {
        std::lock_guard guard(g_lock);
        if (State* own = Lookup(socket)) {
            own->connected = true;
            own->peer = address;
        }
    }
    radio::Log(Format("rfcomm connect %012llx channel %d", address, static_cast<int>(remote.port)));
    return 0;
}

int LocalName(uint32_t socket, SOCKADDR_BTH* local)
{
    std::lock_guard guard(g_lock);
    State* state = Lookup(socket);
    if (!state)
        return WSAENOTSOCK;
    *local = SOCKADDR_BTH{};
    local->addressFamily = AF_BTH;
    local->btAddr = radio::LocalAddress();
    // Stays 0 unless Bind succeeded, so a client socket reports port 0.
    local->port = static_cast<ULONG>(state->channel);
    return 0;
}

int PeerName(uint32_t socket, SOCKADDR_BTH* peer)
{
    std::lock_guard guard(g_lock);
    State* state = Lookup(socket);
    if (!state)
        return WSAENOTSOCK;
    if (!state->connected)
        return WSAENOTCONN;
    *peer = SOCKADDR_BTH{};
    peer->addressFamily = AF_BTH;
    peer->btAddr = state->peer;
    return 0;
}

int SetOption(uint32_t socket, int option, int value)
{
    std::lock_guard guard(g_lock);
    State* state = Lookup(socket);
    if (!state)
        return WSAENOTSOCK;
    // Connect checks the options once, so a change after that would have no effect.
    if (state->connected)
        return WSAEISCONN;
    switch (option) {
    case SO_BTH_AUTHENTICATE: state->authenticate = value != 0; return 0;
    case SO_BTH_ENCRYPT: state->encrypt = value != 0; return 0;
    default: return WSAENOPROTOOPT;
    }
}

int GetOption(uint32_t socket, int option, int* value)
{
    std::lock_guard guard(g_lock);
    State* state = Lookup(socket);
    if (!state)
        return WSAENOTSOCK;
    switch (option) {
    case SO_BTH_AUTHENTICATE: *value = state->authenticate; return 0;
    case SO_BTH_ENCRYPT: *value = state->encrypt; return 0;
    case SO_BTH_MTU: *value = BTH_RFCOMM_MTU; return 0;
    default: return WSAENOPROTOOPT;
    }
}

void Forget(uint32_t socket)
{
    std::lock_guard guard(g_lock);
    auto it = g_sockets.find(socket);
    if (it == g_sockets.end())
        return;
    if (it->second.connected)
        radio::Log(Format("rfcomm close %012llx", it->second.peer));
    g_sockets.erase(it);
}

void Transferred(uint32_t socket, const char* direction, int bytes)
{
    uint64_t peer = 0;
    {
        std::lock_guard guard(g_lock);
        State* state = Lookup(socket);
        if (!state || !state->connected)
            return;
        // Copied out so that the logging below runs without the lock.
        peer = state->peer;
    }
    if (radio::LogPackets())
        radio::Log(Format("rfcomm %s %012llx %d bytes", direction, peer, bytes));
}

}  // namespace platform::net::bth
