// The end of a VM run for the network families: what the run left open is
// closed, and the run's event queues outlive every thread that reports into
// them.
#include "jsecure_socket.h"
#include "judp_socket.h"
#include "overlapped_socket.h"
#include "reporting_object.h"
#include "zv_network.h"
#include "zv_server_socket.h"

#include "utils/thread_check.h"
#include "utils/trace_log.h"

namespace {

// Closed connections end at once (a close wakes what blocks); this bounds
// only a thread that is stuck, so that the end of the run still comes.
constexpr DWORD kThreadEndWait = 30000;

}  // namespace

int32_t ZvNetworkEndRun()
{
    THREAD_CHECK_VM_EXECUTION();
    // Server sockets first: an accept under way may still hand out a client
    // socket, which the closes below then take too.
    ZscServerSockets_closeAll();
    for (int32_t handle : COverlappedSocket::OpenHandles())
        ZvSocketClose(handle);
    for (int32_t handle : cJUDPSocketThread::openHandles())
        ZvUdpClose(handle);
    for (int32_t handle : cJSecureSocketThread::openHandles())
        ZvSecureSocketClose(handle);
    const int alive = ReportingObject::EndRun(kThreadEndWait);
    if (alive > 0)
        TraceLog_PrintfA(TRACE_ERROR, "ZvNetworkEndRun", __LINE__, false, false,
                         "%d connection threads did not end with the run\n", alive);
    return alive;
}
