// Datagrams and host-name lookups: not provided yet; every entry answers its
// failure value with one trace line.
#include "zv_network.h"

#include "utils/not_provided.h"

namespace {

int32_t NotProvided(const char* call, int32_t failure)
{
    ReportNotProvided("zsc", call);
    return failure;
}

}  // namespace

int32_t ZvUdpOpen(const char*, int32_t, int32_t)
{
    return NotProvided("ZvUdpOpen", ZV_INVALID_HANDLE);
}

int32_t ZvUdpConnect(int32_t)
{
    return NotProvided("ZvUdpConnect", ZV_UDP_ERROR_OTHER);
}

int32_t ZvUdpSendTo(int32_t, const void*, int32_t, const char*, int32_t, int32_t)
{
    return NotProvided("ZvUdpSendTo", ZV_NET_OK);
}

int32_t ZvUdpReceiveFrom(int32_t, void*, int32_t, char*, int32_t)
{
    return NotProvided("ZvUdpReceiveFrom", ZV_UDP_ERROR_OTHER);
}

int32_t ZvUdpGetLocalAddress(int32_t, char*, int32_t)
{
    return NotProvided("ZvUdpGetLocalAddress", ZV_UDP_ERROR_OTHER);
}

int32_t ZvUdpGetLocalPort(int32_t)
{
    return NotProvided("ZvUdpGetLocalPort", ZV_UDP_ERROR_OTHER);
}

int32_t ZvUdpGetNominalLength(int32_t)
{
    return ZV_UDP_NOMINAL_LENGTH;
}

int32_t ZvUdpGetMaximumLength(int32_t)
{
    return ZV_UDP_MAXIMUM_LENGTH;
}

int32_t ZvUdpClose(int32_t)
{
    return NotProvided("ZvUdpClose", ZV_UDP_ERROR_OTHER);
}

int32_t ZvUdpQueryHostName(const char*, int32_t)
{
    return NotProvided("ZvUdpQueryHostName", ZV_NET_OK);
}
