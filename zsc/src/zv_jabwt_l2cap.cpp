// L2CAP connections through the platform's L2CAP library. Java holds the
// handle of a handle entry (a server or a client) or of an accepted
// connection's slot: a number of the channels' handle table, which is all
// that a handle coming back is looked up in. Accepts and connects run on one-shot threads; a pending
// accept is answered once, by its job or by the close of its server.
#include "zv_jabwt_internal.h"

#include "utils/handle_table.h"
#include "utils/trace_log.h"

#include <bt_api.h>
#include <l2capapi.h>
#include <winerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Keeps the L2CAP servers, clients and accepted connections, and turns callers' handles into
// channel ids for sending, receiving and queries. A handle starts unbound in ZvJabwtL2cap_open and
// becomes a server through ZvJabwtL2CAPListen or a client through ZvJabwtL2CAPReqConnect; an
// accept adds a slot with a handle of its own. Accept and connect requests pass through the worker
// to AcceptJob and ConnectJob, which wait for the library without g_lock and then check under it
// that their record is still theirs, as ZvJabwtL2cap_close may have run meanwhile. Helpers ending
// in Locked need g_lock held by the caller.
constexpr int kHandles = 10;
constexpr int kServers = 10;
constexpr int kClients = 10;
constexpr int kSlotsPerServer = 5;
constexpr unsigned short kFirstPsm = 0xF001;
constexpr DWORD kJobStack = 1024;

enum Kind : uint8_t { kUnbound = 0, kServer = 1, kAccepted = 2, kClient = 3 };

struct Server;

// One accepted connection, or the place reserved for one while its accept waits. Up to
// kSlotsPerServer at a time lie inside the Server record, further ones on the heap.
struct Slot {
    bool inUse;
    int32_t value;  // its handle
    bool onHeap;
    Server* server;
    unsigned short cid;
    int32_t transmitMtu;
    uint8_t address[6];
};

struct Server {
    bool inUse;
    int32_t flags;
    unsigned short psm;
    int32_t receiveMtu;
    int32_t transmitMtu;
    // Of AcceptJob and ZvJabwtL2cap_close, the one that sets this back to 0 posts the answer.
    int32_t pendingId;  // 0: no accept pending
    Slot slots[kSlotsPerServer];
};

struct Client {
    bool inUse;
    // Changes each time the record is taken, so that a connect that comes
    // back after its handle was closed knows the record is no longer its own.
    uint32_t generation;
    int32_t flags;
    unsigned short psm;
    // 0 until ConnectJob stores the channel; ConnectionLocked refuses the handle until then.
    unsigned short cid;
    int32_t receiveMtu;
    // -1 stands for whatever the connect negotiates, and ConnectJob replaces it.
    int32_t transmitMtu;
    uint8_t address[6];
};

struct Handle {
    bool inUse;
    uint8_t kind;
    // Counts only while kind is kServer or kClient. An unbound entry holds 0, which is also a
    // valid index, so kind is tested first.
    int32_t record;  // index of its server or client record
    int32_t value;   // its handle
};

// What a handle names: a handle entry or an accepted connection's slot.
struct Channel {
    Handle* entry;
    Slot* slot;
};

std::mutex g_lock;
Handle g_handles[kHandles];
Server g_servers[kServers];
Client g_clients[kClients];
// Tells whether a pointer to a heap slot is still alive, and lets a closing server find its own.
std::set<Slot*> g_heapSlots;
// Kept outside the records, because a close zeroes them and the count has to go on.
uint32_t g_clientGenerations = 0;

// Taken under g_lock (after it, never before). Never destroyed: a job may
// still end while the process ends.
HandleTable<Channel>& Channels()
{
    static auto* table = new HandleTable<Channel>;
    return *table;
}

Handle* HandleLocked(int32_t value)
{
    // A table entry fills just one of the two pointers, so the handle of a slot gives null here,
    // as that of a handle entry does in SlotLocked.
    Handle* h = Channels().Find(value).entry;
    return h && h->inUse ? h : nullptr;
}

Slot* SlotLocked(int32_t value)
{
    Slot* slot = Channels().Find(value).slot;
    return slot && slot->inUse ? slot : nullptr;
}

// The channel of a connection handle: false for a handle that is none.
bool ConnectionLocked(int32_t value, unsigned short* cid, int32_t* transmitMtu, int32_t* receiveMtu,
                      uint8_t* address)
{
    // An accepted connection holds no receive MTU of its own and reports that of its server.
    if (Slot* slot = SlotLocked(value)) {
        *cid = slot->cid;
        *transmitMtu = slot->transmitMtu;
        *receiveMtu = slot->server ? slot->server->receiveMtu : 0;
        std::memcpy(address, slot->address, 6);
        return true;
    }
    Handle* h = HandleLocked(value);
    if (!h || h->kind != kClient || !g_clients[h->record].inUse || g_clients[h->record].cid == 0)
        return false;
    const Client& c = g_clients[h->record];
    *cid = c.cid;
    *transmitMtu = c.transmitMtu;
    *receiveMtu = c.receiveMtu;
    std::memcpy(address, c.address, 6);
    return true;
}

// Copies the values out and drops the lock before the caller uses them, so that a library call on
// one channel does not hold up the other handles.
bool Connection(int32_t value, unsigned short* cid, int32_t* transmitMtu = nullptr, int32_t* receiveMtu = nullptr,
                uint8_t* address = nullptr)
{
    int32_t tx = 0, rx = 0;
    uint8_t peer[6];
    std::lock_guard guard(g_lock);
    if (!ConnectionLocked(value, cid, &tx, &rx, peer))
        return false;
    if (transmitMtu)
        *transmitMtu = tx;
    if (receiveMtu)
        *receiveMtu = rx;
    if (address)
        std::memcpy(address, peer, 6);
    return true;
}

int32_t ChooseTransmitMtu(int32_t given, int32_t receiveMtu)
{
    // 0 asks for the receive MTU, which is also the ceiling: with 672 to receive, 0 gives 672, 512
    // stays 512 and 1024 gives 672.
    return given != 0 && given < receiveMtu ? given : receiveMtu;
}

// A free slot of the server, or one from the heap when all five are taken.
Slot* TakeSlotLocked(Server* server)
{
    for (Slot& slot : server->slots) {
        if (!slot.inUse) {
            slot = Slot{};
            slot.value = Channels().Add(Channel{nullptr, &slot});
            // No handle could be had. inUse is not set yet, so the slot stays free.
            if (slot.value == 0)
                return nullptr;
            slot.inUse = true;
            slot.server = server;
            return &slot;
        }
    }
    // calloc gives a heap slot the same zeroed start, cid 0 included, that Slot{} gives the
    // others.
    auto* slot = static_cast<Slot*>(std::calloc(1, sizeof(Slot)));
    if (!slot)
        return nullptr;
    slot->value = Channels().Add(Channel{nullptr, slot});
    if (slot->value == 0) {
        std::free(slot);
        return nullptr;
    }
    slot->inUse = true;
    slot->onHeap = true;
    slot->server = server;
    g_heapSlots.insert(slot);
    return slot;
}

// Gives back handle and memory but does not close the channel; callers do that first, while
// slot->cid can still be read.
void ReleaseSlotLocked(Slot* slot)
{
    Channels().Release(slot->value);
    if (slot->onHeap) {
        g_heapSlots.erase(slot);
        std::free(slot);
    } else {
        *slot = Slot{};
    }
}

// Whether a slot taken by an accept still belongs to its server (a close of
// the server releases its slots).
bool SlotLiveLocked(Slot* slot, Server* server)
{
    // Found by address first: a heap slot may already be freed.
    if (!server->inUse)
        return false;
    if (g_heapSlots.count(slot))
        return slot->server == server;
    for (Slot& own : server->slots) {
        if (&own == slot)
            return own.inUse && own.server == server;
    }
    return false;
}

// Answers the server's pending accept unless it was answered already.
bool TakePendingLocked(Server* server, int32_t requestId)
{
    // The id is compared, not just tested for 0, so that a job coming back late cannot take the
    // mark of a newer accept.
    if (!server->inUse || server->pendingId != requestId)
        return false;
    server->pendingId = 0;
    return true;
}

DWORD WINAPI AcceptJob(LPVOID argument)
{
    auto* body = static_cast<ZvJabwtBody*>(argument);
    Server* server = nullptr;
    Slot* slot = nullptr;
    unsigned short psm = 0;
    int32_t flags = 0, serverTx = 0;
    {
        std::lock_guard guard(g_lock);
        Handle* h = HandleLocked(static_cast<int32_t>(body->args[0]));
        if (h && h->kind == kServer && g_servers[h->record].pendingId == body->id) {
            server = &g_servers[h->record];
            // Slot, psm, flags and MTU are taken before the lock is dropped, because a close may
            // clear the record while L2CAPAccept waits. When no slot can be had the accept is not
            // tried, and the request is answered with ZV_JABWT_ERR_FAILED.
            slot = TakeSlotLocked(server);
            psm = server->psm;
            flags = server->flags;
            serverTx = server->transmitMtu;
        }
    }
    if (!server) {
        // Its server was closed before the job ran, and the close answered.
        ZvJabwt_freeBody(body);
        return 0;
    }
    int32_t result = ZV_JABWT_ERR_FAILED;
    BT_ADDR peer = 0;
    unsigned short cid = 0, receiveMtu = 0, negotiated = 0;
    if (slot && L2CAPAccept(psm, &peer, &cid, &receiveMtu, &negotiated) == ERROR_SUCCESS) {
        uint8_t address[6];
        ZvJabwt_fromStackAddress(peer, address);
        // Runs without the lock, since it may put a question to the user. The cid of a refused
        // peer is still stored below, so that the clean-up further down can close it.
        result = ZvJabwt_meetRequirements(flags, address) ? 0 : ZV_JABWT_ERR_SECURITY;
        std::lock_guard guard(g_lock);
        // When the server was closed during the accept or the question, no record will hold this
        // channel, so it is closed on the spot.
        if (SlotLiveLocked(slot, server)) {
            slot->cid = cid;
            std::memcpy(slot->address, address, 6);
            // The smaller limit wins: 672 from the server and 512 negotiated give 512, while a
            // negotiated 0 leaves 672.
            slot->transmitMtu = negotiated ? std::min<int32_t>(serverTx, negotiated) : serverTx;
        } else {
            L2CAPCloseCID(cid);
        }
    } else {
        TraceLog_PrintfA(TRACE_ERROR, "BthAsL2CAPReqAccpet", __LINE__, false, true, "Failed");
    }
    bool answer = true;
    {
        std::lock_guard guard(g_lock);
        // False means that the mark is gone because the close of the server took it and answers
        // itself; this job then posts nothing.
        answer = TakePendingLocked(server, body->id);
        // The close has already released this slot and its handle, so only the pointer is dropped.
        // If the answer is still due, a success becomes a failure, as there is no handle to give.
        if (slot && !SlotLiveLocked(slot, server)) {
            slot = nullptr;
            result = answer ? ZV_JABWT_ERR_FAILED : result;
        } else if (slot && (result != 0 || !answer)) {
            // A failed accept, or one answered elsewhere, must leave no connection behind: the
            // channel is closed if there is one, and slot and handle are given back.
            if (slot->cid)
                L2CAPCloseCID(slot->cid);
            ReleaseSlotLocked(slot);
            slot = nullptr;
        }
    }
    if (answer)
        ZvJabwt_post(body->id, ZV_JABWT_EV_L2CAP_ACCEPTED, result, result == 0 && slot ? slot->value : 0);
    ZvJabwt_freeBody(body);
    return 0;
}

DWORD WINAPI ConnectJob(LPVOID argument)
{
    auto* body = static_cast<ZvJabwtBody*>(argument);
    const auto handle = static_cast<int32_t>(body->args[0]);
    Client client{};
    Client* record = nullptr;
    {
        std::lock_guard guard(g_lock);
        Handle* h = HandleLocked(handle);
        if (h && h->kind == kClient) {
            record = &g_clients[h->record];
            // The job works from this copy, since the record may be cleared or taken again once
            // the lock is dropped; the copied generation is compared afterwards.
            client = *record;
        }
    }
    // Remains the answer when the handle was closed before the job ran or when L2CAPConnect fails.
    int32_t result = ZV_JABWT_ERR_FAILED;
    BT_ADDR peer = ZvJabwt_toStackAddress(client.address);
    unsigned short cid = 0, receiveMtu = 0, negotiated = 0;
    if (record && L2CAPConnect(&peer, client.psm, static_cast<unsigned short>(client.receiveMtu), &cid, &receiveMtu,
                               &negotiated) == ERROR_SUCCESS) {
        bool own = false;
        {
            // A close while the connect ran cleared the record, and a new
            // connect may have taken it since: the channel goes into it only
            // while handle and record are still this request's.
            std::lock_guard guard(g_lock);
            Handle* h = HandleLocked(handle);
            // The same array element can serve a later connect: taken as generation 4, closed and
            // taken again it carries a higher number, and this job gives its channel up.
            own = h && h->kind == kClient && &g_clients[h->record] == record && record->inUse &&
                  record->generation == client.generation;
            if (own) {
                record->cid = cid;
                if (record->transmitMtu == -1)
                    record->transmitMtu = negotiated;
            }
        }
        if (!own) {
            L2CAPCloseCID(cid);
            ZvJabwt_post(body->id, ZV_JABWT_EV_L2CAP_CONNECTED, ZV_JABWT_ERR_CANCELLED);
            ZvJabwt_freeBody(body);
            return 0;
        }
        result = 0;
        // The first step that fails ends the chain. Encryption comes last because it needs the
        // link key that authentication establishes. After a failure the channel stays in the
        // record until the handle is closed.
        if (((client.flags & ZV_JABWT_BIT_MASTER) && BthSwitchRole(&peer, 0) != ERROR_SUCCESS) ||
            ((client.flags & ZV_JABWT_BIT_AUTHENTICATE) && BthAuthenticate(&peer) != ERROR_SUCCESS) ||
            ((client.flags & ZV_JABWT_BIT_ENCRYPT) && BthSetEncryption(&peer, 1) != ERROR_SUCCESS))
            result = ZV_JABWT_ERR_SECURITY;
    }
    ZvJabwt_post(body->id, ZV_JABWT_EV_L2CAP_CONNECTED, result);
    ZvJabwt_freeBody(body);
    return 0;
}

}  // namespace

// ---- Handles --------------------------------------------------------------------------------

int ZvJabwtL2cap_open(int32_t* handle)
{
    std::lock_guard guard(g_lock);
    for (Handle& h : g_handles) {
        if (!h.inUse) {
            // The handle is made before the element is filled, so that a failed Add leaves the
            // element free.
            const int32_t value = Channels().Add(Channel{&h, nullptr});
            if (value == 0)
                return -1;
            h = Handle{true, kUnbound, 0, value};
            *handle = value;
            return 0;
        }
    }
    return -1;
}

int ZvJabwtL2cap_close(int32_t value)
{
    int32_t answerId = 0;
    int result = ERROR_INVALID_PARAMETER;
    {
        std::lock_guard guard(g_lock);
        // The handle of an accepted connection closes that channel alone; its server goes on
        // listening.
        if (Slot* slot = SlotLocked(value)) {
            result = L2CAPCloseCID(slot->cid);
            ReleaseSlotLocked(slot);
        } else if (Handle* h = HandleLocked(value)) {
            result = ERROR_SUCCESS;
            if (h->kind == kServer) {
                Server& s = g_servers[h->record];
                // A pending accept is always answered, whether or not
                // connections of the server are still open.
                if (s.pendingId != 0) {
                    answerId = s.pendingId;
                    s.pendingId = 0;
                }
                // The caller gets the result for the PSM; those of closing the single connections
                // are not kept.
                result = L2CAPClosePSM(s.psm);
                // Collected first, because ReleaseSlotLocked erases from g_heapSlots and would
                // invalidate the iterator of a loop over it.
                std::vector<Slot*> heap;
                for (Slot* slot : g_heapSlots) {
                    if (slot->server == &s)
                        heap.push_back(slot);
                }
                for (Slot* slot : heap) {
                    L2CAPCloseCID(slot->cid);
                    ReleaseSlotLocked(slot);
                }
                for (Slot& slot : s.slots) {
                    // A slot in use with cid 0 belongs to an accept that has not come back: it has
                    // a handle to release but no channel to close.
                    if (slot.inUse && slot.cid)
                        L2CAPCloseCID(slot.cid);
                    if (slot.inUse)
                        Channels().Release(slot.value);
                }
                // Clears inUse and pendingId along with the slots, which is how a waiting
                // AcceptJob learns that the server is gone.
                s = Server{};
            } else if (h->kind == kClient) {
                Client& c = g_clients[h->record];
                // With the connect still running there is no channel yet and the result stays
                // ERROR_SUCCESS; ConnectJob closes the one it gets when it finds the record
                // cleared.
                if (c.cid)
                    result = L2CAPCloseCID(c.cid);
                c = Client{};
            }
            Channels().Release(h->value);
            *h = Handle{};
        }
    }
    if (answerId != 0)
        // No connection came of it: the answer names none.
        ZvJabwt_post(answerId, ZV_JABWT_EV_L2CAP_ACCEPTED, ZV_JABWT_ERR_CANCELLED, 0);
    return result;
}

void ZvJabwtL2cap_closeAll()
{
    // The values are collected first, since ZvJabwtL2cap_close locks g_lock itself and a
    // std::mutex must not be locked twice by one thread. Accepted connections are not listed, as
    // they go with their server.
    std::vector<int32_t> open;
    {
        std::lock_guard guard(g_lock);
        for (Handle& h : g_handles) {
            if (h.inUse)
                open.push_back(h.value);
        }
    }
    for (int32_t value : open)
        ZvJabwtL2cap_close(value);
}

// ---- API ------------------------------------------------------------------------------------

int ZvJabwtL2CAPListen(int32_t handle, int32_t receiveMtu, int32_t transmitMtu, int32_t securityFlags)
{
    // The library takes an unsigned short: 65535 still fits, 65536 would be cut to 0.
    if (receiveMtu <= 0 || receiveMtu > 0xFFFF)
        return -1;
    std::lock_guard guard(g_lock);
    Handle* h = HandleLocked(handle);
    if (!h || h->kind != kUnbound)
        return -1;
    for (int i = 0; i < kServers; ++i) {
        Server& s = g_servers[i];
        if (s.inUse)
            continue;
        // The index fixes the PSM, so no two servers share one: 0 gives 0xF001 and 9 gives 0xF013.
        // The step of 2 keeps them odd, as Bluetooth requires of a PSM.
        const auto psm = static_cast<unsigned short>(kFirstPsm + 2 * i);
        // Asked before anything is written, so that a refusal leaves the record free and the
        // handle unbound.
        if (L2CAPListen(psm, static_cast<unsigned short>(receiveMtu)) != ERROR_SUCCESS)
            return -1;
        s = Server{};
        s.inUse = true;
        s.flags = securityFlags;
        s.psm = psm;
        s.receiveMtu = receiveMtu;
        s.transmitMtu = ChooseTransmitMtu(transmitMtu, receiveMtu);
        h->kind = kServer;
        h->record = i;
        return psm;
    }
    return -1;
}

int ZvJabwtL2CAPReqAccept(int32_t requestId, int32_t handle)
{
    // The request is pending from now on, so that a close queued behind it
    // answers it even before its job runs.
    Server* server = nullptr;
    {
        std::lock_guard guard(g_lock);
        Handle* h = HandleLocked(handle);
        // A server takes one accept at a time; another one while pendingId is set is refused with
        // -1 and a failure event.
        if (h && h->kind == kServer && g_servers[h->record].pendingId == 0) {
            server = &g_servers[h->record];
            server->pendingId = requestId;
        }
    }
    if (!server || !ZvJabwt_queue(ZV_JABWT_CAT_L2CAP, 112, requestId, handle)) {
        if (server) {
            std::lock_guard guard(g_lock);
            TakePendingLocked(server, requestId);
        }
        ZvJabwt_post(requestId, ZV_JABWT_EV_L2CAP_ACCEPTED, -1, 0);
        return -1;
    }
    return 0;
}

int ZvJabwtL2CAPReqConnect(int32_t requestId, int32_t handle, const uint8_t* address, int32_t psm,
                           int32_t receiveMtu, int32_t transmitMtu, int32_t securityFlags)
{
    if (!address || receiveMtu <= 0 || receiveMtu > 0xFFFF || psm <= 0 || psm > 0xFFFF)
        return -1;
    {
        std::lock_guard guard(g_lock);
        Handle* h = HandleLocked(handle);
        // Only an unbound handle can connect, so a second connect needs a new handle.
        if (!h || h->kind != kUnbound)
            return -1;
        Client* free = nullptr;
        for (int i = 0; i < kClients && !free; ++i) {
            if (!g_clients[i].inUse) {
                free = &g_clients[i];
                h->record = i;
            }
        }
        if (!free)
            return -1;
        *free = Client{};
        free->inUse = true;
        free->generation = ++g_clientGenerations;
        free->flags = securityFlags;
        free->psm = static_cast<unsigned short>(psm);
        free->receiveMtu = receiveMtu;
        free->transmitMtu = transmitMtu == -1 ? -1 : ChooseTransmitMtu(transmitMtu, receiveMtu);
        std::memcpy(free->address, address, 6);
        h->kind = kClient;
    }
    return ZvJabwt_queue(ZV_JABWT_CAT_L2CAP, 113, requestId, handle) ? 0 : -1;
}

int ZvJabwtL2CAPSend(int32_t handle, const uint8_t* data, int32_t length)
{
    unsigned short cid = 0;
    // Null data passes only with length 0. Success returns 1, not a byte count.
    if (!Connection(handle, &cid) || (!data && length > 0) || length < 0)
        return -1;
    return L2CAPWrite(cid, static_cast<unsigned int>(length),
                      const_cast<char*>(reinterpret_cast<const char*>(data))) == ERROR_SUCCESS
               ? 1
               : -1;
}

int ZvJabwtL2CAPReady(int32_t handle)
{
    unsigned short cid = 0;
    if (!Connection(handle, &cid))
        return -1;
    unsigned int size = 0;
    // 0 covers every other answer of the library, errors included; -1 is kept for a handle without
    // a connection.
    return L2CAPIsReady(cid, &size) == ERROR_SUCCESS ? 1 : 0;
}

int ZvJabwtL2CAPReceive(int32_t handle, uint8_t* buffer, int32_t size)
{
    unsigned short cid = 0;
    if (!Connection(handle, &cid) || !buffer || size < 0)
        return -1;
    unsigned int waiting = 0;
    // Does not wait for data: unless a packet is ready the result is -1, so ZvJabwtL2CAPReady is
    // the call to make first.
    if (L2CAPIsReady(cid, &waiting) != ERROR_SUCCESS)
        return -1;
    unsigned int read = 0;
    if (waiting > static_cast<unsigned int>(size)) {
        // Read whole, so that the rest of the packet goes with it.
        std::vector<char> whole(waiting);
        if (L2CAPRead(cid, waiting, &read, whole.data()) != ERROR_SUCCESS)
            return -1;
        // A 100-byte packet and a 40-byte buffer: 100 are read, the first 40 copied, 60 dropped,
        // and 40 is returned.
        std::memcpy(buffer, whole.data(), static_cast<size_t>(size));
        return size;
    }
    if (L2CAPRead(cid, static_cast<unsigned int>(size), &read, reinterpret_cast<char*>(buffer)) != ERROR_SUCCESS)
        return -1;
    // An empty packet gets a code of its own, so that callers do not see it as a count of 0.
    if (read == 0)
        return ZV_JABWT_ERR_EMPTY_PACKET;
    return static_cast<int>(std::min<unsigned int>(read, static_cast<unsigned int>(size)));
}

int ZvJabwtL2CAPGetRemoteAddress(int32_t handle, uint8_t* address)
{
    unsigned short cid = 0;
    if (!address)
        return -1;
    return Connection(handle, &cid, nullptr, nullptr, address) ? 0 : -1;
}

int ZvJabwtL2CAPGetTransmitMTU(int32_t handle)
{
    unsigned short cid = 0;
    int32_t mtu = 0;
    // For a client that asked for -1 this is the negotiated value once it is connected.
    return Connection(handle, &cid, &mtu) ? mtu : -1;
}

int ZvJabwtL2CAPGetReceiveMTU(int32_t handle)
{
    unsigned short cid = 0;
    int32_t mtu = 0;
    return Connection(handle, &cid, nullptr, &mtu) ? mtu : -1;
}

// ---- Dispatch -------------------------------------------------------------------------------

void ZvJabwtL2cap_dispatch(const ZvJabwtBody& body)
{
    switch (body.code) {
    // 112 comes from ZvJabwtL2CAPReqAccept and 113 from ZvJabwtL2CAPReqConnect. The last argument
    // is the event that reports the failure when no thread can be made.
    case 112: ZvJabwt_startJob(body, AcceptJob, kJobStack, ZV_JABWT_EV_L2CAP_ACCEPTED); break;
    case 113: ZvJabwt_startJob(body, ConnectJob, kJobStack, ZV_JABWT_EV_L2CAP_CONNECTED); break;
    default: break;
    }
}
