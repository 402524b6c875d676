// Native stand-ins for what the client sockets need of the runtime around
// them: the data connection (always up: the loopback needs none), the
// traces (to standard error) and the platform's Bluetooth family, which
// Winsock asks about every socket it closes and which no socket of these
// programs belongs to (the secure-socket family likewise, in
// secure_stand_ins.cpp, for the programs that do not measure it).
#include "net/bth_socket.h"
#include "utils/not_provided.h"
#include "utils/trace_log.h"
#include "zsc_conn_manager.h"

#include <winsock2.h>

#include <cstdarg>
#include <cstdio>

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

// Errors and warnings only: the open's informational line would fill the
// log with one line per connection.
void TraceLog_PrintfA(int level, const char* function, int, bool, bool, const char* format, ...)
{
    if (level == TRACE_INFO)
        return;
    std::fprintf(stderr, "[%s] ", function);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void ReportNotProvided(const char* caller, const char* call)
{
    std::fprintf(stderr, "[ERROR][%s]%s not provided\n", caller, call);
}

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
