#include "connection_list.h"
#include "connection_records.h"

#include "mx_ext_modules.h"
#include "mx_list.h"
#include "mx_native_memory.h"
#include "mx_sections.h"
#include "mx_vm_start.h"
#include "zv_http.h"
#include "zv_network.h"

#include <utils/handle_table.h>

#include <cstdint>

namespace {

// Datagram connections open at once; the porting layer has no query for it.
constexpr int kDatagrams = 3;

constexpr char kIllegalStatus[] = "CONNECTION: illegal status";
constexpr char kInitializeError[] = "CONNECTION: initialize error.";

struct ConnectionLists {
    // The open records; exists from Connection_initialize to the terminate
    // hook.
    mxList* openList;
    // Records the pump closed, which their close natives still free.
    mxList closedList;
};

struct ConnectionMaxima {
    int32_t sockets;
    int32_t serverSockets;
    int32_t datagrams;
    int32_t secureSockets;
};

}  // namespace

MX_VMBSS(ConnectionLists, g_connections);
// The maxima hold -1 until a VM start records them.
MX_VMDATA(ConnectionMaxima, g_connectionMaxima) = {-1, -1, -1, -1};
MX_VMBSS(mxPlatformResource, g_connectionResource);

namespace {

// The numbers Java holds for the records. A record's memory is taken again
// by a later record once freed; its number is not, so a connection object
// that outlived its close finds nothing rather than another connection.
// Outside the VM's sections: the table is no plain data, and a number is
// never handed out twice, so one left by a run that ended finds nothing
// Java of a later run holds.
HandleTable<ConnectionRecord*>& Records()
{
    static auto* table = new HandleTable<ConnectionRecord*>;
    return *table;
}

// Moves the newest node of the open list to the end of the closed list
// without a new allocation, so the pump cannot lose a record to memory
// shortage; its record, or null when the open list is empty.
ConnectionRecord* TakeNewest()
{
    mxList* open = g_connections.openList;
    mxListNode* node = open ? open->tail : nullptr;
    if (!node)
        return nullptr;
    open->tail = node->previous;
    if (open->tail)
        open->tail->next = nullptr;
    else
        open->head = nullptr;
    mxList& closed = g_connections.closedList;
    node->previous = closed.tail;
    node->next = nullptr;
    if (closed.tail)
        closed.tail->next = node;
    else
        closed.head = node;
    closed.tail = node;
    return reinterpret_cast<ConnectionRecord*>(node->value);
}

void CloseByKind(const ConnectionRecord& record)
{
    switch (record.kind) {
    case CONNECTION_KIND_HTTP: ZvHttpClose(record.handle); break;
    case CONNECTION_KIND_SOCKET: ZvSocketClose(record.handle); break;
    case CONNECTION_KIND_SERVER_SOCKET: ZvServerSocketClose(record.handle); break;
    case CONNECTION_KIND_SECURE_SOCKET: ZvSecureSocketClose(record.handle); break;
    case CONNECTION_KIND_DATAGRAM: ZvUdpClose(record.handle); break;
    default: mxVm_fatal(kIllegalStatus);
    }
}

}  // namespace

ConnectionRecord* Connection_newRecord(uint32_t kind)
{
    auto* record = static_cast<ConnectionRecord*>(mxMemory_allocPointer(sizeof(ConnectionRecord)));
    if (!record)
        return nullptr;
    record->status = CONNECTION_STATUS_CREATED;
    record->kind = kind;
    record->handle = -1;
    record->number = Records().Add(record);
    if (record->number == 0) {
        mxMemory_freePointer(record);
        return nullptr;
    }
    return record;
}

void Connection_freeRecord(ConnectionRecord* record)
{
    if (!record)
        return;
    Records().Release(record->number);
    mxMemory_freePointer(record);
}

int Connection_add(ConnectionRecord* record)
{
    return mxList_append(g_connections.openList, reinterpret_cast<intptr_t>(record));
}

ConnectionRecord* Connection_remove(ConnectionRecord* record)
{
    const auto value = reinterpret_cast<intptr_t>(record);
    if (g_connections.openList && mxList_remove(g_connections.openList, value))
        return record;
    if (mxList_remove(&g_connections.closedList, value))
        return record;
    return nullptr;
}

ConnectionRecord* Connection_find(int32_t number, uint32_t kind)
{
    ConnectionRecord* record = Records().Find(number);
    return record && record->kind == kind ? record : nullptr;
}

int Connection_openCount()
{
    int count = 0;
    for (const mxListNode* node = g_connections.openList ? g_connections.openList->head : nullptr; node;
         node = node->next)
        ++count;
    return count;
}

bool Connection_holdsHandle(uint32_t kind, int32_t handle)
{
    // Records the pump closed hold handles that are gone already.
    const mxList* open = g_connections.openList;
    for (const mxListNode* node = open ? open->head : nullptr; node; node = node->next) {
        const auto* record = reinterpret_cast<const ConnectionRecord*>(node->value);
        if (record->kind == kind && record->status == CONNECTION_STATUS_OPEN && record->handle == handle)
            return true;
    }
    return false;
}

void Connection_pump()
{
    while (ConnectionRecord* record = TakeNewest()) {
        switch (record->status) {
        case CONNECTION_STATUS_OPEN:
            if (record->handle == -1)
                mxVm_fatal(kIllegalStatus);
            record->status = CONNECTION_STATUS_CLOSED;
            CloseByKind(*record);
            break;
        case CONNECTION_STATUS_CLOSED: break;
        default: mxVm_fatal(kIllegalStatus);
        }
    }
}

void Connection_suspendHook()
{
    Connection_pump();
}

void Connection_resumeHook()
{
    const mxList* open = g_connections.openList;
    if (open && (open->head || open->tail))
        mxVm_fatal(kIllegalStatus);
}

void Connection_terminateHook()
{
    Connection_pump();
    // Nothing runs the close natives after the VM stops: the records go with
    // their nodes.
    while (intptr_t value = mxList_removeLast(&g_connections.closedList))
        Connection_freeRecord(reinterpret_cast<ConnectionRecord*>(value));
    mxMemory_freePointer(g_connections.openList);
    g_connections.openList = nullptr;
}

int Connection_getMaxSockets()
{
    return g_connectionMaxima.sockets;
}

int Connection_getMaxServerSockets()
{
    return g_connectionMaxima.serverSockets;
}

int Connection_getMaxDatagrams()
{
    return g_connectionMaxima.datagrams;
}

int Connection_getMaxSecureSockets()
{
    return g_connectionMaxima.secureSockets;
}

void Connection_initialize()
{
    ConnectionMaxima& maxima = g_connectionMaxima;
    maxima.sockets = ZvSocketGetMaxSessions();
    maxima.serverSockets = ZvServerSocketGetMaxSessions();
    maxima.datagrams = kDatagrams;
    maxima.secureSockets = ZV_SECURE_SOCKET_MAX_SESSIONS;
    if (maxima.sockets < 1 || maxima.serverSockets < 1 || maxima.datagrams < 1 || maxima.secureSockets < 1)
        mxVm_fatal(kInitializeError);
    if (g_connections.openList)
        return;
    g_connectionResource.suspend = Connection_suspendHook;
    g_connectionResource.resume = Connection_resumeHook;
    g_connectionResource.terminate = Connection_terminateHook;
    if (!mxPlatformResource_register(&g_connectionResource))
        mxVm_fatal(kInitializeError);
    auto* open = static_cast<mxList*>(mxMemory_allocPointer(sizeof(mxList)));
    if (!open)
        mxVm_fatal(kInitializeError);
    open->head = nullptr;
    open->tail = nullptr;
    g_connections.openList = open;
}
