// Native stand-ins for what the client sockets need of the runtime around
// them: the data connection (always up: the loopback needs none) and the
// platform's Bluetooth family, which
// Winsock asks about every socket it closes and which no socket of these
// programs belongs to (the secure-socket family likewise, in
// secure_stand_ins.cpp, for the programs that do not measure it).
#include "net/bth_socket.h"
#include "zsc_conn_manager.h"

#include <winsock2.h>

namespace {
uint32_t g_connections = 0;
}  // namespace

namespace cJConnManager {

int openConnection()
{
    ++g_connections;
    return 1;
}

void closeConnection(bool force)
{
    if (force)
        g_connections = 0;
    else if (g_connections > 0)
        --g_connections;
}

DWORD getStatus()
{
    return g_connections ? 0 : kConnMgrStatusDisconnected;
}

int reconnect()
{
    return g_connections ? 1 : 0;
}

bool exists()
{
    return g_connections != 0;
}

uint32_t references()
{
    return g_connections;
}

}  // namespace cJConnManager

namespace platform::net::bth {

bool IsBluetooth(uint32_t)
{
    return false;
}
int Create(uint32_t*)
{
    return WSAEAFNOSUPPORT;
}
int Bind(uint32_t, const _SOCKADDR_BTH&)
{
    return WSAENOTSOCK;
}
int Accept(uint32_t, uint32_t*, _SOCKADDR_BTH*)
{
    return WSAENOTSOCK;
}
int Connect(uint32_t, const _SOCKADDR_BTH&)
{
    return WSAENOTSOCK;
}
int LocalName(uint32_t, _SOCKADDR_BTH*)
{
    return WSAENOTSOCK;
}
int PeerName(uint32_t, _SOCKADDR_BTH*)
{
    return WSAENOTSOCK;
}
int SetOption(uint32_t, int, int)
{
    return WSAENOTSOCK;
}
int GetOption(uint32_t, int, int*)
{
    return WSAENOTSOCK;
}
void Forget(uint32_t) {}
void Transferred(uint32_t, const char*, int) {}

}  // namespace platform::net::bth
