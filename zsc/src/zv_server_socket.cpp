// Server sockets: a fixed table of seven entries. Listening binds the entry's
// socket and starts its listen thread; each accept request is one accept on
// that thread, and an accepted connection becomes a client socket handed out
// in the accept event. Results go out as server-socket events.
#include "zv_server_socket.h"

#include "km_notifiers.h"
#include "overlapped_socket.h"
#include "zsc_net.h"
#include "zv_network.h"

#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One row of the table; its index is the handle. Rows are reset as a whole with positional
// initializers here, in the allocation, in a failed open and in the free, so a new or moved field
// has to be followed in all of those places.
struct ServerSocketResource {
    uint32_t inUse;
    SOCKET socket;          // INVALID_SOCKET: none
    int32_t requestedPort;  // -1: any
    uint32_t boundPort;     // a 16-bit port
    DWORD listenThreadId;   // 0: none
    // The listen thread, kept until the close has seen it end: its accept
    // is answered before the close event.
    HANDLE listenThread;
};

constexpr int kEntries = ZV_SERVER_SOCKET_MAX_SESSIONS;
constexpr uint16_t kFirstServerPort = 10000;
// Connections that arrive while no accept is under way wait in this Winsock queue.
constexpr int kBacklog = 3;
// The message that asks the listen thread for one accept (lParam: the index).
constexpr UINT kAcceptRequest = 1;
// A listen thread answers its outstanding accept as soon as its socket is
// closed; this only bounds a close that would otherwise wait on a stuck one.
constexpr DWORD kListenThreadEndWait = 30000;

// The table is filled by the VM thread and read by the listen threads.
std::mutex g_lock;
// The empty rows are written out because INVALID_SOCKET is not zero: a row left to zero filling
// would seem to hold socket 0. A larger table needs more rows here.
ServerSocketResource g_entries[kEntries] = {
    {0, INVALID_SOCKET, 0, 0, 0, nullptr}, {0, INVALID_SOCKET, 0, 0, 0, nullptr},
    {0, INVALID_SOCKET, 0, 0, 0, nullptr}, {0, INVALID_SOCKET, 0, 0, 0, nullptr},
    {0, INVALID_SOCKET, 0, 0, 0, nullptr}, {0, INVALID_SOCKET, 0, 0, 0, nullptr},
    {0, INVALID_SOCKET, 0, 0, 0, nullptr},
};
// The explicit port of the latest listen attempt, 0 for none. Only SetServerSocketListenCommand
// and the reset change it.
uint32_t g_lastListenedPort = 0;
// Moves on with each listen without a port, whether or not its bind then succeeds: the first gets
// 10000, the next 10001.
uint16_t g_nextServerPort = kFirstServerPort;

// Prints its second argument in hex whatever it is. The open passes its port, so port 10000 shows
// as 00002710.
void TraceEntry(const char* name, int32_t handle)
{
    TraceLog_PrintfA(TRACE_INFO, nullptr, 0, false, false, "[ServerSocket(ZSC)] %s(%08x):\n", name,
                     static_cast<unsigned>(handle));
}

bool ValidIndex(int32_t handle)
{
    return handle >= 0 && handle < kEntries;
}

// An open entry: the handle names one the natives hold.
bool OpenEntry(int32_t handle)
{
    // The mutex is not recursive, so this must not be called with g_lock held. The index is tested
    // first, as the table may be read only within its bounds.
    std::lock_guard<std::mutex> hold(g_lock);
    return ValidIndex(handle) && g_entries[handle].inUse;
}

// Takes the lowest free index and marks it used under the same lock, before a socket exists. With
// 0 and 2 in use it answers 1; with the table full, -1. The caller must free the row again if its
// socket cannot be made.
int ServerSocketResourceAlloc()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 0; i < kEntries; ++i) {
        if (!g_entries[i].inUse) {
            g_entries[i] = {1, INVALID_SOCKET, 0, 0, 0, nullptr};
            return i;
        }
    }
    return -1;
}

// One accept on the entry's socket, answered with the accept event.
void AcceptTaskProcess(int index)
{
    SOCKET listening = INVALID_SOCKET;
    {
        // Only the socket value is read under the lock. The accept below can block without limit,
        // and holding the lock meanwhile would stall the entry points, including the close that is
        // meant to end it.
        std::lock_guard<std::mutex> hold(g_lock);
        if (ValidIndex(index))
            listening = g_entries[index].socket;
    }
    int32_t accepted = ZV_INVALID_HANDLE;
    // A row freed in the meantime holds INVALID_SOCKET; the request is then answered as failed
    // without an accept.
    if (listening != INVALID_SOCKET) {
        sockaddr_in peer = {};
        int peerLength = sizeof peer;
        // Blocks the listen thread until a client connects or the socket is closed, so further
        // requests for this entry wait in the thread's queue and are served one by one.
        SOCKET socket = accept(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (socket != INVALID_SOCKET) {
            // inet_ntoa answers a buffer that later Winsock calls on this thread may overwrite, so
            // the text is copied at once.
            std::string address = inet_ntoa(peer.sin_addr);
            int32_t port = ntohs(peer.sin_port);
            accepted = COverlappedSocket::Accepted(socket, address.c_str(), port);
            TraceLog_PrintfA(TRACE_INFO, nullptr, 0, false, false, "[ServerSocket(ZSC)] : accepted, %s %d\n",
                             address.c_str(), port);
        } else {
            TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                             "[ServerSocket(ZSC)] : accept failed with error %d\n", WSAGetLastError());
        }
    }
    TraceLog_PrintfA(TRACE_INFO, nullptr, 0, false, false, "[ServerSocket(ZSC)] : notify\n");
    // Each processed request ends in one event, also when the client socket could not be made from
    // the accepted connection.
    if (accepted == ZV_INVALID_HANDLE)
        KmNotifyServerSocketAcceptEvent(index, ZV_INVALID_HANDLE, ZV_NET_ERROR_OTHER);
    else
        KmNotifyServerSocketAcceptEvent(index, accepted, ZV_NET_OK);
}

DWORD WINAPI ListenThreadFunc(LPVOID parameter)
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
    MSG message;
    // GetMessageW answers 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    // Posted messages come in order, so requests queued before the quit are served first.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A request is recognised by its lParam, which must be this thread's own index. Other
        // messages are dropped.
        if (message.lParam == static_cast<LPARAM>(index))
            AcceptTaskProcess(index);
    }
    return 0;
}

// A failed listen is told twice: by the event and by the return value.
int32_t ListenFailed(int32_t handle)
{
    KmNotifyServerSocketEvent(handle, ZV_SERVER_SOCKET_EVENT_LISTEN, ZV_NET_ERROR_OTHER);
    return ZV_NET_ERROR_OTHER;
}

// Picks the port, binds, listens, starts the listen thread and reports the result as an event. The
// caller must have checked that the entry is open.
int32_t SetServerSocketListenCommand(int32_t index)
{
    ServerSocketResource& entry = g_entries[index];
    if (entry.requestedPort != -1) {
        // The same explicit port twice in a row fails once, the next
        // attempt goes through.
        if (static_cast<uint32_t>(entry.requestedPort) == g_lastListenedPort) {
            // Listening on 8080 stores 8080; a second listen on 8080 stops here and clears it to
            // 0; a third goes on to the bind. Listens without a port leave the stored value alone.
            g_lastListenedPort = 0;
            return ListenFailed(index);
        }
        // Stored before the bind, so an attempt whose bind fails counts as the latest one too.
        g_lastListenedPort = static_cast<uint32_t>(entry.requestedPort);
        entry.boundPort = static_cast<uint16_t>(entry.requestedPort);
    } else {
        entry.boundPort = g_nextServerPort++;
        TraceLog_PrintfA(TRACE_INFO, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] SetServerSocketListenCommand, listening port:(%d)\n",
                         static_cast<int>(entry.boundPort));
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(entry.boundPort));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // listen is reached only if bind succeeded, so the error code traced below belongs to the call
    // that failed.
    if (bind(entry.socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(entry.socket, kBacklog) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] ERROR: bind or listen failed with error %d\n", WSAGetLastError());
        return ListenFailed(index);
    }
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ListenThreadFunc,
                                 reinterpret_cast<LPVOID>(static_cast<intptr_t>(index)), 0, &threadId);
    // Without a thread the id in the row stays 0, which makes a later accept request answer
    // failure at once.
    if (!thread) {
        TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] ERROR: CreateThread failed with error %d\n",
                         static_cast<int>(GetLastError()));
        return ListenFailed(index);
    }
    {
        // Id and handle are stored before the listen event goes out, so an accept made in answer
        // to that event finds the thread.
        std::lock_guard<std::mutex> hold(g_lock);
        entry.listenThreadId = threadId;
        entry.listenThread = thread;
    }
    KmNotifyServerSocketEvent(index, ZV_SERVER_SOCKET_EVENT_LISTEN, ZV_NET_OK);
    return ZV_NET_OK;
}

// Frees the entry and ends its listen thread once the requests queued before
// have been answered.
void ServerSocketResourceFree(int32_t index)
{
    HANDLE thread;
    DWORD threadId;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ServerSocketResource& entry = g_entries[index];
        thread = entry.listenThread;
        threadId = entry.listenThreadId;
        // The row is emptied before the quit is posted, so accept requests still queued find no
        // socket and answer failure. The lock must be released before the wait, because the listen
        // thread takes it in AcceptTaskProcess.
        entry = {0, INVALID_SOCKET, 0, 0, 0, nullptr};
    }
    // An entry that never listened has no thread to end.
    if (!thread)
        return;
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    // A thread that outlasts the wait is traced and left running, and the close goes on.
    if (WaitForSingleObject(thread, kListenThreadEndWait) != WAIT_OBJECT_0)
        TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] ERROR: listen thread of entry %d did not end\n", index);
    CloseHandle(thread);
}

}  // namespace

// Resets only the port memory; the rows of the table are not touched.
void ZscServerSockets_reset()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lastListenedPort = 0;
    g_nextServerPort = kFirstServerPort;
}

void ZscServerSockets_closeAll()
{
    // The open handles are collected first and closed after the lock is released, because
    // ZvServerSocketClose takes the same non-recursive lock.
    std::vector<int32_t> open;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (int32_t i = 0; i < kEntries; ++i) {
            if (g_entries[i].inUse)
                open.push_back(i);
        }
    }
    for (int32_t handle : open)
        ZvServerSocketClose(handle);
}

int32_t ZvServerSocketGetMaxSessions()
{
    THREAD_CHECK_VM_EXECUTION();
    return ZV_SERVER_SOCKET_MAX_SESSIONS;
}

// Only creates the socket and stores the wanted port, -1 for any; nothing is bound until the
// listen. Failures after the references were taken give them back, and a successful open keeps
// them until the close.
int32_t ZvServerSocketOpen(int32_t port)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketOpen", port);
    if (!ZscNet_portValid(port, PortUse::AnyAllowed))
        return ZV_INVALID_HANDLE;
    if (!ZscNet_takeReferences("ZvServerSocketOpen", "cJConnManager::openConnection() error",
                               "cJWinSocketEnv::init() error"))
        return ZV_INVALID_HANDLE;
    int index = ServerSocketResourceAlloc();
    if (index < 0) {
        TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] ERROR: No more server socket resource\n");
        ZscNet_giveReferences();
        return ZV_INVALID_HANDLE;
    }
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    std::lock_guard<std::mutex> hold(g_lock);
    if (socket == INVALID_SOCKET) {
        TraceLog_PrintfA(TRACE_ERROR, nullptr, 0, false, false,
                         "[ServerSocket(ZSC)] ERROR: PsaiSocketOpen()=%08x\n", WSAGetLastError());
        // The row was claimed before the socket was made, so it has to be freed here or it would
        // stay in use.
        g_entries[index] = {0, INVALID_SOCKET, 0, 0, 0, nullptr};
        ZscNet_giveReferences();
        return ZV_INVALID_HANDLE;
    }
    g_entries[index].socket = socket;
    g_entries[index].requestedPort = port;
    g_entries[index].boundPort = 0;
    return index;
}

int32_t ZvServerSocketListen(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketListen", handle);
    // An unknown handle fails without an event; failures further on do raise one.
    if (!OpenEntry(handle))
        return ZV_NET_ERROR_OTHER;
    return SetServerSocketListenCommand(handle);
}

// For an open entry the answer is always ZV_NET_OK, even if the request could not be posted. The
// outcome comes only in the accept event.
int32_t ZvServerSocketAccept(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketAccept", handle);
    if (!OpenEntry(handle))
        return ZV_NET_ERROR_OTHER;
    DWORD threadId;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        threadId = g_entries[handle].listenThreadId;
    }
    // Without a listen thread the request would never be answered.
    if (!threadId || !PostThreadMessageW(threadId, kAcceptRequest, 0, static_cast<LPARAM>(handle)))
        KmNotifyServerSocketAcceptEvent(handle, ZV_INVALID_HANDLE, ZV_NET_ERROR_OTHER);
    return ZV_NET_OK;
}

int32_t ZvServerSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketGetLocalAddress", handle);
    in_addr address;
    if (!OpenEntry(handle) || !ZscNet_deviceAddress(&address))
        return ZV_NET_ERROR_OTHER;
    std::string dotted = ZscNet_dottedText(address);
    if (!buffer || size < static_cast<int32_t>(dotted.size()))
        return ZV_NET_ERROR_OTHER;
    return ZscNet_copyText(dotted, buffer, size);
}

int32_t ZvServerSocketGetLocalPort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketGetLocalPort", handle);
    std::lock_guard<std::mutex> hold(g_lock);
    if (!ValidIndex(handle) || !g_entries[handle].inUse)
        return ZV_NET_ERROR_OTHER;
    // Stays 0 after the open until a listen has chosen a port, even if an explicit port was asked
    // for.
    return static_cast<int32_t>(g_entries[handle].boundPort);
}

// The order is fixed: close the socket, wait for the listen thread, report the close, give the
// references back. Waiting before closing would leave a blocked accept with nothing to end it.
int32_t ZvServerSocketClose(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    TraceEntry("ZvServerSocketClose", handle);
    SOCKET socket;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!ValidIndex(handle) || !g_entries[handle].inUse)
            return ZV_NET_ERROR_OTHER;
        socket = g_entries[handle].socket;
    }
    // Closing the socket makes an accept under way fail; its event comes
    // before the close event.
    int32_t result = closesocket(socket) == 0 ? ZV_NET_OK : ZV_NET_ERROR_OTHER;
    ServerSocketResourceFree(handle);
    KmNotifyServerSocketEvent(handle, ZV_SERVER_SOCKET_EVENT_CLOSE, result);
    ZscNet_giveReferences();
    // A failed closesocket shows only in the close event, since the entry is freed either way.
    return ZV_NET_OK;
}
