#include "zsc_conn_manager.h"

#include "kjava_suspend.h"
#include "ota_connmgr.h"

namespace {

// Bringing the connection up can take the connection manager's whole
// time-out; a suspend cut into it would leave the holder half made, so the
// VM window is told to ignore suspends meanwhile.
class SuspendBlock {
public:
    SuspendBlock() { kjava_suspendAllowed.store(0); }
    ~SuspendBlock() { kjava_suspendAllowed.store(1); }
    SuspendBlock(const SuspendBlock&) = delete;
    SuspendBlock& operator=(const SuspendBlock&) = delete;
};

struct Holder {
    uint32_t references = 0;
    uint8_t connected = 0;
    OtaConnMgr connection;  // its own, not the manager's shared instance
};

Holder* g_holder = nullptr;

}  // namespace

namespace cJConnManager {

int openConnection()
{
    if (!g_holder) {
        g_holder = new Holder;
        SuspendBlock block;
        g_holder->connected = g_holder->connection.Init() ? 1 : 0;
    }
    ++g_holder->references;
    return g_holder->connected;
}

void closeConnection(bool force)
{
    if (!g_holder)
        return;
    if (g_holder->references > 0)
        --g_holder->references;
    if (g_holder->references == 0 || force) {
        g_holder->connection.Release();
        delete g_holder;
        g_holder = nullptr;
    }
}

DWORD getStatus()
{
    // A holder whose connection did not come up (or whose reconnect failed)
    // holds no connection to ask about: it is disconnected, so the next
    // check tries again instead of going on without a connection.
    return g_holder && g_holder->connected ? g_holder->connection.GetStatus() : kConnMgrStatusDisconnected;
}

int reconnect()
{
    if (!g_holder)
        return 0;
    SuspendBlock block;
    g_holder->connected = g_holder->connection.Reinit() ? 1 : 0;
    return g_holder->connected;
}

bool exists()
{
    return g_holder != nullptr;
}

uint32_t references()
{
    return g_holder ? g_holder->references : 0;
}

}  // namespace cJConnManager
