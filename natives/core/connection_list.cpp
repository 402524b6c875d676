#include "connection_list.h"

#include "mx_ext_modules.h"
#include "mx_sections.h"
#include "mx_vm_start.h"

#include <cstdint>

namespace {

// What the porting layer's socket families allow at once.
constexpr int kClientSockets = 32;
constexpr int kServerSockets = 7;
constexpr int kDatagrams = 3;
constexpr int kSecureSockets = 6;

struct ConnectionList {
    int32_t maxSockets;
    int32_t maxServerSockets;
    int32_t maxDatagrams;
    int32_t maxSecureSockets;
    int32_t initialized;
};

// No deferred request exists yet, so the list has nothing to let go or take
// back; the hooks keep their places for the requests to come.
void SuspendConnections() {}
void ResumeConnections() {}
void TerminateConnections() {}

}  // namespace

MX_VMBSS(ConnectionList, g_mxConnectionList);
MX_VMBSS(mxPlatformResource, g_mxConnectionResource);

int Connection_getMaxSockets()
{
    return g_mxConnectionList.maxSockets;
}

int Connection_getMaxServerSockets()
{
    return g_mxConnectionList.maxServerSockets;
}

int Connection_getMaxDatagrams()
{
    return g_mxConnectionList.maxDatagrams;
}

int Connection_getMaxSecureSockets()
{
    return g_mxConnectionList.maxSecureSockets;
}

void Connection_initialize()
{
    ConnectionList& list = g_mxConnectionList;
    list.maxSockets = kClientSockets;
    list.maxServerSockets = kServerSockets;
    list.maxDatagrams = kDatagrams;
    list.maxSecureSockets = kSecureSockets;
    if (list.initialized)
        return;
    g_mxConnectionResource.suspend = SuspendConnections;
    g_mxConnectionResource.resume = ResumeConnections;
    g_mxConnectionResource.terminate = TerminateConnections;
    if (!mxPlatformResource_register(&g_mxConnectionResource))
        mxVm_fatal("CONNECTION: initialize error.");
    list.initialized = 1;
}
