// Client sockets: each entry point finds the connection object of its
// handle and hands the call on. A handle that is no live connection answers
// the family's failure value without an event.
#include "overlapped_socket.h"
#include "zv_network.h"

#include "utils/thread_check.h"

namespace {

// Looks the handle up and runs call on the connection found, or answers failure without running
// it. The call finishes before this returns, which is why the entry points may capture their
// arguments by reference. The pointer is not kept: each entry point looks its handle up afresh.
template <typename Call>
int32_t WithSocket(int32_t handle, int32_t failure, Call call)
{
    COverlappedSocket* socket = COverlappedSocket::Find(handle);
    return socket ? call(*socket) : failure;
}

}  // namespace

int32_t ZvSocketGetMaxSessions()
{
    THREAD_CHECK_VM_EXECUTION();
    return ZV_SOCKET_MAX_SESSIONS;
}

int32_t ZvSocketOpen(const char* address, int32_t length, int32_t port)
{
    THREAD_CHECK_VM_EXECUTION();
    // No handle exists yet, so this goes to the class directly. Connections accepted by a server
    // socket are made through COverlappedSocket::Accepted instead, and their handles are served by
    // the same entry points below.
    return COverlappedSocket::Open(address, length, port);
}

int32_t ZvSocketConnect(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [](COverlappedSocket& s) { return s.Connect(); });
}

int32_t ZvSocketSend(int32_t handle, const void* data, int32_t length)
{
    THREAD_CHECK_VM_EXECUTION();
    // The data pointer is handed on as it came; no copy is made at this level.
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [&](COverlappedSocket& s) { return s.Send(data, length); });
}

int32_t ZvSocketReceive(int32_t handle, void* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [&](COverlappedSocket& s) { return s.Receive(buffer, size); });
}

int32_t ZvSocketGetAvailable(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [](COverlappedSocket& s) { return s.GetAvailable(); });
}

int32_t ZvSocketGetRemoteAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER,
                      [&](COverlappedSocket& s) { return s.GetRemoteAddress(buffer, size); });
}

int32_t ZvSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER,
                      [&](COverlappedSocket& s) { return s.GetLocalAddress(buffer, size); });
}

int32_t ZvSocketGetRemotePort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    // The failure value is negative, so it cannot be mistaken for a port from 0 to 65535.
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [](COverlappedSocket& s) { return s.GetRemotePort(); });
}

int32_t ZvSocketGetLocalPort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [](COverlappedSocket& s) { return s.GetLocalPort(); });
}

int32_t ZvSocketSetOption(int32_t handle, int32_t option, int32_t value)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [&](COverlappedSocket& s) { return s.SetOption(option, value); });
}

int32_t ZvSocketGetOption(int32_t handle, int32_t option)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [&](COverlappedSocket& s) { return s.GetOption(option); });
}

int32_t ZvSocketShutdown(int32_t handle, int32_t direction)
{
    THREAD_CHECK_VM_EXECUTION();
    // An unknown handle is a failure here, whereas the secure socket's shutdown and close answer 0
    // for one.
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [&](COverlappedSocket& s) { return s.Shutdown(direction); });
}

int32_t ZvSocketClose(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    // The reference must not be used after Close returns, so the result is passed straight on.
    return WithSocket(handle, ZV_NET_ERROR_OTHER, [](COverlappedSocket& s) { return s.Close(); });
}
