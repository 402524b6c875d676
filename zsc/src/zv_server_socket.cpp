// Server sockets: not provided yet; every entry answers its failure value
// with one trace line.
#include "zv_network.h"

#include "utils/not_provided.h"

namespace {

int32_t NotProvided(const char* call, int32_t failure)
{
    ReportNotProvided("zsc", call);
    return failure;
}

}  // namespace

int32_t ZvServerSocketGetMaxSessions()
{
    return ZV_SERVER_SOCKET_MAX_SESSIONS;
}

int32_t ZvServerSocketOpen(int32_t)
{
    return NotProvided("ZvServerSocketOpen", ZV_INVALID_HANDLE);
}

int32_t ZvServerSocketListen(int32_t)
{
    return NotProvided("ZvServerSocketListen", ZV_NET_ERROR_OTHER);
}

int32_t ZvServerSocketAccept(int32_t)
{
    return NotProvided("ZvServerSocketAccept", ZV_NET_OK);
}

int32_t ZvServerSocketGetLocalAddress(int32_t, char*, int32_t)
{
    return NotProvided("ZvServerSocketGetLocalAddress", ZV_NET_ERROR_OTHER);
}

int32_t ZvServerSocketGetLocalPort(int32_t)
{
    return NotProvided("ZvServerSocketGetLocalPort", ZV_NET_ERROR_OTHER);
}

int32_t ZvServerSocketClose(int32_t)
{
    return NotProvided("ZvServerSocketClose", ZV_NET_OK);
}
