// Client sockets: not provided yet; every entry answers its failure value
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

int32_t ZvSocketGetMaxSessions()
{
    return ZV_SOCKET_MAX_SESSIONS;
}

int32_t ZvSocketOpen(const char*, int32_t, int32_t)
{
    return NotProvided("ZvSocketOpen", ZV_INVALID_HANDLE);
}

int32_t ZvSocketConnect(int32_t)
{
    return NotProvided("ZvSocketConnect", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketSend(int32_t, const void*, int32_t)
{
    return NotProvided("ZvSocketSend", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketReceive(int32_t, void*, int32_t)
{
    return NotProvided("ZvSocketReceive", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetAvailable(int32_t)
{
    return NotProvided("ZvSocketGetAvailable", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetRemoteAddress(int32_t, char*, int32_t)
{
    return NotProvided("ZvSocketGetRemoteAddress", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetLocalAddress(int32_t, char*, int32_t)
{
    return NotProvided("ZvSocketGetLocalAddress", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetRemotePort(int32_t)
{
    return NotProvided("ZvSocketGetRemotePort", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetLocalPort(int32_t)
{
    return NotProvided("ZvSocketGetLocalPort", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketSetOption(int32_t, int32_t, int32_t)
{
    return NotProvided("ZvSocketSetOption", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketGetOption(int32_t, int32_t)
{
    return NotProvided("ZvSocketGetOption", ZV_NET_ERROR_OTHER);
}

int32_t ZvSocketShutdown(int32_t, int32_t)
{
    return NotProvided("ZvSocketShutdown", ZV_NET_OK);
}

int32_t ZvSocketClose(int32_t)
{
    return NotProvided("ZvSocketClose", ZV_NET_OK);
}
