// RFCOMM connections over Winsock sockets of the Bluetooth family. Connects,
// accepts and reads block, so they run on one-shot threads; writes, flushes
// and closes run on thread_net, which alone touches the write buffers. A
// pending operation is answered once: by its job, or by the close that
// ended it first (the table's lock decides which). A close ends a pending
// receive before it answers it, because the caller lets go of the receive
// buffer at that answer.
#include "zv_jabwt_internal.h"

#include "utils/trace_log.h"

#include <bt_api.h>
#include <mmsystem.h>
#include <ws2bth.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr int kEntries = 10;
constexpr int kBufferSize = 100;
constexpr UINT kFlushDelayMs = 100;
constexpr UINT kFlushResolutionMs = 50;
constexpr int kDefaultMtu = 100;
constexpr DWORD kJobStack = 1024;
// How long a close waits for a shut-down receive to return before it closes
// the socket under it.
constexpr int kReadLeaveWaitMs = 5000;

enum State : int {
    kFree = 0,
    kIdle = 1,
    kAcceptPending = 3,
    kWritePending = 4,
    kReadPending = 5,
    kFlushPending = 6
};

struct Entry {
    uint8_t buffer[kBufferSize];
    SOCKET socket;
    int buffered;
    int state;
    int32_t requestId;
    // The socket's own flush timer (0: none): with one timer for all
    // sockets, a link's few bytes could wait behind another link's timer and
    // be left behind when that one was cancelled.
    UINT flushTimer;
    // The read job is inside recv on the caller's buffer.
    bool reading;
};

struct Peer {
    SOCKET socket;  // 0: free
    uint8_t address[6];
};

std::mutex g_lock;
Entry g_entries[kEntries];
Peer g_peers[kEntries];
std::map<SOCKET, int32_t> g_security;
// Signalled when a read job leaves recv.
std::condition_variable g_readLeft;

Entry* FindLocked(SOCKET socket)
{
    for (Entry& e : g_entries) {
        if (e.state != kFree && e.socket == socket)
            return &e;
    }
    return nullptr;
}

// Makes the socket's entry pending with the request: false when the socket
// has no entry.
bool MarkPending(SOCKET socket, int state, int32_t requestId)
{
    std::lock_guard guard(g_lock);
    Entry* e = FindLocked(socket);
    if (!e)
        return false;
    e->state = state;
    e->requestId = requestId;
    return true;
}

// Ends a pending operation: true when it was still pending with this request
// (its job answers), false when a close answered it already.
bool FinishPending(SOCKET socket, int state, int32_t requestId)
{
    std::lock_guard guard(g_lock);
    Entry* e = FindLocked(socket);
    if (!e || e->state != state || e->requestId != requestId)
        return false;
    e->state = kIdle;
    return true;
}

// A new socket's entry: false when all are in use.
bool AddEntry(SOCKET socket)
{
    std::lock_guard guard(g_lock);
    for (Entry& e : g_entries) {
        if (e.state == kFree) {
            e = Entry{};
            e.socket = socket;
            e.state = kIdle;
            return true;
        }
    }
    return false;
}

void AddPeer(SOCKET socket, const uint8_t* address)
{
    std::lock_guard guard(g_lock);
    for (Peer& p : g_peers) {
        if (p.socket == 0) {
            p.socket = socket;
            std::memcpy(p.address, address, 6);
            return;
        }
    }
}

int SetSecurityOptions(SOCKET socket, int32_t flags)
{
    const int on = 1;
    if ((flags & ZV_JABWT_BIT_AUTHENTICATE) &&
        setsockopt(socket, SOL_RFCOMM, SO_BTH_AUTHENTICATE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return ZV_JABWT_ERR_SOCKET_OPTION;
    if ((flags & ZV_JABWT_BIT_ENCRYPT) &&
        setsockopt(socket, SOL_RFCOMM, SO_BTH_ENCRYPT, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return ZV_JABWT_ERR_SOCKET_OPTION;
    return 0;
}

}  // namespace

bool ZvJabwt_meetRequirements(int32_t flags, const uint8_t* address)
{
    BT_ADDR peer = ZvJabwt_toStackAddress(address);
    if ((flags & ZV_JABWT_BIT_MASTER) && BthSwitchRole(&peer, 0) != ERROR_SUCCESS)
        return false;
    if ((flags & ZV_JABWT_BIT_AUTHENTICATE) && BthAuthenticate(&peer) != ERROR_SUCCESS)
        return false;
    if ((flags & ZV_JABWT_BIT_ENCRYPT) && BthSetEncryption(&peer, 1) != ERROR_SUCCESS)
        return false;
    if (flags & ZV_JABWT_BIT_AUTHORIZE) {
        const std::u16string text = u"Do you allow " + ZvJabwt_deviceLabel(address) +
                                    u" to connect to your device?";
        if (ZvJabwt_askUser(text.c_str()) != IDYES)
            return false;
    }
    return true;
}

namespace {

// ---- The write buffer (thread_net only) ----

void CancelFlushTimer(Entry* e)
{
    UINT timer = 0;
    {
        std::lock_guard guard(g_lock);
        std::swap(timer, e->flushTimer);
    }
    if (timer)
        timeKillEvent(timer);
}

void CALLBACK FlushTimerFired(UINT timer, UINT, DWORD_PTR socket, DWORD_PTR, DWORD_PTR)
{
    {
        std::lock_guard guard(g_lock);
        Entry* e = FindLocked(static_cast<SOCKET>(socket));
        // A timer that a send of the buffer cancelled while it fired has
        // nothing left to flush; a newer one of the socket flushes later.
        if (!e || e->flushTimer != timer)
            return;
        e->flushTimer = 0;
    }
    ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 102, 0, static_cast<intptr_t>(socket));
}

// Sends what is buffered: true when all of it went out (or nothing waited).
bool SendBuffered(Entry* e)
{
    CancelFlushTimer(e);
    if (e->buffered == 0)
        return true;
    const int sent = send(e->socket, reinterpret_cast<const char*>(e->buffer), e->buffered, 0);
    if (sent != e->buffered)
        return false;
    e->buffered = 0;
    std::memset(e->buffer, 0, sizeof e->buffer);
    return true;
}

Entry* EntryOf(SOCKET socket)
{
    std::lock_guard guard(g_lock);
    return FindLocked(socket);
}

void WriteJob(const ZvJabwtBody& body)
{
    const auto socket = static_cast<SOCKET>(body.args[0]);
    auto* data = reinterpret_cast<uint8_t*>(body.args[1]);
    const auto length = static_cast<int>(body.args[2]);
    int32_t result = -1;
    if (Entry* e = EntryOf(socket)) {
        if (length > kBufferSize) {
            if (SendBuffered(e) && send(socket, reinterpret_cast<const char*>(data), length, 0) == length)
                result = length;
        } else if (e->buffered + length < kBufferSize || SendBuffered(e)) {
            std::memcpy(e->buffer + e->buffered, data, static_cast<size_t>(length));
            e->buffered += length;
            result = length;
            // Set under the lock, so that the timer's callback finds its id.
            std::lock_guard guard(g_lock);
            if (e->flushTimer == 0 && e->buffered > 0)
                e->flushTimer = timeSetEvent(kFlushDelayMs, kFlushResolutionMs, FlushTimerFired,
                                             static_cast<DWORD_PTR>(socket), TIME_ONESHOT);
        }
    }
    std::free(data);
    if (FinishPending(socket, kWritePending, body.id))
        ZvJabwt_post(body.id, ZV_JABWT_EV_RFCOMM_WRITTEN, result);
}

void FlushJob(const ZvJabwtBody& body)
{
    const auto socket = static_cast<SOCKET>(body.args[0]);
    Entry* e = EntryOf(socket);
    const bool sent = e && SendBuffered(e);
    if (body.code == 102)
        return;  // the timer's flush answers nobody
    if (FinishPending(socket, kFlushPending, body.id))
        ZvJabwt_post(body.id, ZV_JABWT_EV_RFCOMM_FLUSHED, sent ? 0 : -1);
}

// ---- One-shot jobs ----

DWORD WINAPI ConnectJob(LPVOID argument)
{
    auto* body = static_cast<ZvJabwtBody*>(argument);
    const auto socket = static_cast<SOCKET>(body->args[0]);
    auto* address = reinterpret_cast<uint8_t*>(body->args[1]);
    SOCKADDR_BTH remote{};
    remote.addressFamily = AF_BTH;
    remote.btAddr = ZvJabwt_toStackAddress(address);
    remote.port = static_cast<ULONG>(body->args[2]);
    const auto flags = static_cast<int32_t>(body->args[3]);
    int32_t result = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        const int error = WSAGetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "BthAsRfcommReqConnect", __LINE__, false, true,
                         "connect() failed, error = %d", error);
        result = error == WSAEISCONN ? ZV_JABWT_ERR_ALREADY_CONNECTED : ZV_JABWT_ERR_FAILED;
    } else {
        AddPeer(socket, address);
        BT_ADDR peer = remote.btAddr;
        if ((flags & ZV_JABWT_BIT_MASTER) && BthSwitchRole(&peer, 0) != ERROR_SUCCESS)
            result = ZV_JABWT_ERR_SECURITY;
    }
    ZvJabwt_post(body->id, ZV_JABWT_EV_RFCOMM_CONNECTED, result);
    std::free(address);
    ZvJabwt_freeBody(body);
    return 0;
}

DWORD WINAPI AcceptJob(LPVOID argument)
{
    auto* body = static_cast<ZvJabwtBody*>(argument);
    const auto server = static_cast<SOCKET>(body->args[0]);
    int32_t flags = 0;
    {
        std::lock_guard guard(g_lock);
        auto it = g_security.find(server);
        if (it != g_security.end())
            flags = it->second;
    }
    SOCKADDR_BTH peer{};
    int length = sizeof peer;
    SOCKET accepted = accept(server, reinterpret_cast<sockaddr*>(&peer), &length);
    int32_t result = ZV_JABWT_ERR_FAILED;
    if (accepted != INVALID_SOCKET) {
        uint8_t address[6];
        ZvJabwt_fromStackAddress(peer.btAddr, address);
        if (!ZvJabwt_meetRequirements(flags, address)) {
            result = ZV_JABWT_ERR_SECURITY;
        } else if (!AddEntry(accepted)) {
            TraceLog_PrintfA(TRACE_ERROR, "BthAsRfcommReqAccept", __LINE__, false, true, "no free socket entry");
        } else {
            AddPeer(accepted, address);
            result = 0;
        }
        if (result != 0)
            closesocket(accepted);
    }
    if (FinishPending(server, kAcceptPending, body->id))
        ZvJabwt_post(body->id, ZV_JABWT_EV_RFCOMM_ACCEPTED, result,
                     result == 0 ? static_cast<int32_t>(accepted) : 0);
    ZvJabwt_freeBody(body);
    return 0;
}

DWORD WINAPI ReadJob(LPVOID argument)
{
    auto* body = static_cast<ZvJabwtBody*>(argument);
    const auto socket = static_cast<SOCKET>(body->args[0]);
    Entry* e = nullptr;
    {
        std::lock_guard guard(g_lock);
        e = FindLocked(socket);
        // A close that came first has answered the read, and the buffer may
        // be gone with that answer.
        if (e && e->state == kReadPending && e->requestId == body->id)
            e->reading = true;
        else
            e = nullptr;
    }
    if (!e) {
        ZvJabwt_freeBody(body);
        return 0;
    }
    const int received = recv(socket, reinterpret_cast<char*>(body->args[1]), static_cast<int>(body->args[2]), 0);
    bool answer = false;
    {
        std::lock_guard guard(g_lock);
        e->reading = false;
        g_readLeft.notify_all();
        if (e->state == kReadPending && e->requestId == body->id) {
            e->state = kIdle;
            answer = true;
        }
    }
    if (answer)
        ZvJabwt_post(body->id, ZV_JABWT_EV_RFCOMM_READ, received >= 0 ? received : -1);
    ZvJabwt_freeBody(body);
    return 0;
}

// ---- Close ----

int32_t CloseRfcomm(SOCKET socket)
{
    Entry* e = nullptr;
    int pending = kIdle;
    int32_t pendingId = 0;
    {
        std::lock_guard guard(g_lock);
        e = FindLocked(socket);
        if (e) {
            pending = e->state;
            pendingId = e->requestId;
            e->state = kIdle;
        }
    }
    if (!e)
        return -1;
    bool closed = false;
    bool closeFailed = false;
    if (pending == kReadPending) {
        // The read job may be inside recv on the caller's buffer, which the
        // caller lets go as soon as the read is answered: the receive is
        // ended, and left, first. A socket that cannot be shut down is closed
        // here, which wakes a blocked receive as well (its buffered bytes
        // cannot go out then).
        if (shutdown(socket, SD_RECEIVE) != 0) {
            closeFailed = closesocket(socket) != 0;
            closed = true;
        }
        std::unique_lock guard(g_lock);
        if (!g_readLeft.wait_for(guard, std::chrono::milliseconds(kReadLeaveWaitMs), [&] { return !e->reading; })) {
            guard.unlock();
            if (!closed) {
                closeFailed = closesocket(socket) != 0;
                closed = true;
            }
            guard.lock();
            g_readLeft.wait(guard, [&] { return !e->reading; });
        }
    }
    // The pending operation is answered before the close.
    switch (pending) {
    case kAcceptPending:
        ZvJabwt_post(pendingId, ZV_JABWT_EV_RFCOMM_ACCEPTED, ZV_JABWT_ERR_CANCELLED, static_cast<int32_t>(socket));
        break;
    case kWritePending: ZvJabwt_post(pendingId, ZV_JABWT_EV_RFCOMM_WRITTEN, -1); break;
    case kReadPending: ZvJabwt_post(pendingId, ZV_JABWT_EV_RFCOMM_READ, -1); break;
    case kFlushPending: ZvJabwt_post(pendingId, ZV_JABWT_EV_RFCOMM_FLUSHED, -1); break;
    default: break;
    }
    // Bytes that cannot go out any more are lost, but the socket is closed
    // all the same: a dead link must not keep it open for ever.
    const bool flushed = closed ? e->buffered == 0 : SendBuffered(e);
    if (!flushed)
        TraceLog_PrintfA(TRACE_ERROR, "BthAsSocketReqClose", __LINE__, false, true,
                         "buffered bytes could not be sent; closed anyway");
    CancelFlushTimer(e);
    if (!closed)
        closeFailed = closesocket(socket) != 0;
    std::lock_guard guard(g_lock);
    for (Peer& p : g_peers) {
        if (p.socket == socket)
            p = Peer{};
    }
    g_security.erase(socket);
    *e = Entry{};
    return flushed && !closeFailed ? 0 : -1;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

void ZvJabwtRfcomm_reset()
{
    for (Entry& e : g_entries)
        CancelFlushTimer(&e);
    std::lock_guard guard(g_lock);
    std::memset(g_entries, 0, sizeof g_entries);
    std::memset(g_peers, 0, sizeof g_peers);
    g_security.clear();
}

// ---- API ------------------------------------------------------------------------------------

int ZvJabwtSocketOpen(int32_t* handle, int32_t protocol)
{
    if (!handle)
        return -1;
    if (protocol == 0)
        return ZvJabwtL2cap_open(handle);
    if (protocol != 1)
        return -1;
    SOCKET socket = ::socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    if (socket == INVALID_SOCKET)
        return -1;
    // A full table refuses the socket: reusing an entry would take over a
    // live socket's buffer and state.
    if (!AddEntry(socket)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvJabwtSocketOpen", __LINE__, false, true, "all RFCOMM entries are in use");
        closesocket(socket);
        return -1;
    }
    *handle = static_cast<int32_t>(socket);
    return 0;
}

int ZvJabwtRfcommListen(int32_t socket, int32_t securityFlags)
{
    const auto s = static_cast<SOCKET>(socket);
    if (!EntryOf(s))
        return -1;
    if (int refused = SetSecurityOptions(s, securityFlags))
        return refused;
    {
        std::lock_guard guard(g_lock);
        g_security[s] = securityFlags;
    }
    SOCKADDR_BTH local{};
    local.addressFamily = AF_BTH;
    local.port = BT_PORT_ANY;
    int length = sizeof local;
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0 || listen(s, SOMAXCONN) != 0)
        return -1;
    return static_cast<int>(local.port);
}

int ZvJabwtRfcommReqAccept(int32_t requestId, int32_t socket)
{
    if (!MarkPending(static_cast<SOCKET>(socket), kAcceptPending, requestId) ||
        !ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 97, requestId, socket)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_ACCEPTED, -1, 0);
        return -1;
    }
    return 0;
}

int ZvJabwtRfcommReqConnect(int32_t requestId, int32_t socket, const uint8_t* address, int32_t channel,
                            int32_t securityFlags)
{
    const auto s = static_cast<SOCKET>(socket);
    if (!address || !EntryOf(s)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_CONNECTED, -1);
        return -1;
    }
    if (int refused = SetSecurityOptions(s, securityFlags)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_CONNECTED, refused);
        return refused;
    }
    void* copy = ZvJabwt_copy(address, 6);
    if (!copy || !ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 98, requestId, socket, reinterpret_cast<intptr_t>(copy),
                                channel, securityFlags)) {
        std::free(copy);
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_CONNECTED, -1);
        return -1;
    }
    return 0;
}

int ZvJabwtRfcommReqWrite(int32_t requestId, int32_t socket, const uint8_t* data, int32_t length)
{
    void* copy = data && length >= 0 ? ZvJabwt_copy(data, static_cast<size_t>(length)) : nullptr;
    if (!copy || !MarkPending(static_cast<SOCKET>(socket), kWritePending, requestId) ||
        !ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 99, requestId, socket, reinterpret_cast<intptr_t>(copy), length)) {
        std::free(copy);
        FinishPending(static_cast<SOCKET>(socket), kWritePending, requestId);
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_WRITTEN, -1);
        return -1;
    }
    return 0;
}

int ZvJabwtRfcommReqFlush(int32_t requestId, int32_t socket)
{
    if (!MarkPending(static_cast<SOCKET>(socket), kFlushPending, requestId) ||
        !ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 100, requestId, socket)) {
        FinishPending(static_cast<SOCKET>(socket), kFlushPending, requestId);
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_FLUSHED, -1);
        return -1;
    }
    return 0;
}

int ZvJabwtRfcommReqRead(int32_t requestId, int32_t socket, uint8_t* buffer, int32_t size)
{
    if (!buffer || size <= 0 || !MarkPending(static_cast<SOCKET>(socket), kReadPending, requestId) ||
        !ZvJabwt_queue(ZV_JABWT_CAT_RFCOMM, 101, requestId, socket, reinterpret_cast<intptr_t>(buffer), size)) {
        FinishPending(static_cast<SOCKET>(socket), kReadPending, requestId);
        ZvJabwt_post(requestId, ZV_JABWT_EV_RFCOMM_READ, -1);
        return -1;
    }
    return 0;
}

int ZvJabwtRfcommGetMTU(int32_t socket)
{
    int mtu = 0;
    int length = sizeof mtu;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_RFCOMM, SO_BTH_MTU, reinterpret_cast<char*>(&mtu), &length) !=
        0)
        return kDefaultMtu;
    return mtu;
}

int ZvJabwtRfcommGetRemoteAddress(int32_t socket, uint8_t* address)
{
    if (!address)
        return -1;
    std::lock_guard guard(g_lock);
    for (const Peer& p : g_peers) {
        if (p.socket != 0 && p.socket == static_cast<SOCKET>(socket)) {
            std::memcpy(address, p.address, 6);
            return 0;
        }
    }
    return -1;
}

int ZvJabwtSocketReqClose(int32_t requestId, int32_t handle, int32_t protocol)
{
    if (!ZvJabwt_queue(ZV_JABWT_CAT_SOCKET, 64, requestId, handle, protocol)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_SOCKET_CLOSED, -1);
        return -1;
    }
    return 0;
}

// ---- Dispatch -------------------------------------------------------------------------------

void ZvJabwtRfcomm_dispatch(const ZvJabwtBody& body)
{
    switch (body.code) {
    case 97: ZvJabwt_startJob(body, AcceptJob, kJobStack, ZV_JABWT_EV_RFCOMM_ACCEPTED); break;
    case 98: ZvJabwt_startJob(body, ConnectJob, kJobStack, ZV_JABWT_EV_RFCOMM_CONNECTED); break;
    case 99: WriteJob(body); break;
    case 100:
    case 102: FlushJob(body); break;
    case 101: ZvJabwt_startJob(body, ReadJob, 0, ZV_JABWT_EV_RFCOMM_READ); break;
    default: break;
    }
}

void ZvJabwtSocket_dispatch(const ZvJabwtBody& body)
{
    if (body.code != 64)
        return;
    const auto handle = static_cast<SOCKET>(body.args[0]);
    int32_t result = -1;
    if (body.args[1] == 1)
        result = CloseRfcomm(handle);
    else if (body.args[1] == 0)
        result = ZvJabwtL2cap_close(static_cast<int32_t>(body.args[0])) == 0 ? 0 : -1;
    ZvJabwt_post(body.id, ZV_JABWT_EV_SOCKET_CLOSED, result);
}
