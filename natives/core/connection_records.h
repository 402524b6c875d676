// The connection records of the network natives and the list of the open
// ones. An open native hands Java the number of its record in place of the
// porting layer's handle; Java passes it back as the first argument of every
// later native of that connection. The list holds the records that are open,
// so that suspending or stopping the VM can close what the MIDlet left open
// (the pump); the records themselves stay until their close native frees
// them, since the Java objects still hold their numbers.
//
// VM execution thread only: the porting layer's threads never touch the
// records, they only post events.
#pragma once

#include <cstdint>

enum : uint32_t {
    CONNECTION_STATUS_CREATED = 0,
    CONNECTION_STATUS_OPEN = 1,
    CONNECTION_STATUS_CLOSED = 2,
};

// Record kinds; HTTP's record kind (0) is not its event kind (6).
enum : uint32_t {
    CONNECTION_KIND_HTTP = 0,
    CONNECTION_KIND_SOCKET = 1,
    CONNECTION_KIND_SERVER_SOCKET = 2,
    CONNECTION_KIND_SECURE_SOCKET = 3,
    CONNECTION_KIND_DATAGRAM = 4,
};

struct ConnectionRecord {
    uint32_t status;
    uint32_t kind;
    int32_t handle;  // the porting layer's handle; -1 until the open succeeded
    int32_t number;  // what Java holds for the record: never 0, -1 or negative
};

// A record {created, kind, -1} in native memory with a number of its own, or
// null when memory (or a number) is short.
ConnectionRecord* Connection_newRecord(uint32_t kind);
// Frees a record that is in no list (its close native, or a failed open);
// its number finds nothing from now on.
void Connection_freeRecord(ConnectionRecord* record);
// Appends the record to the open list: 0, or -1 when no list node can be
// had.
int Connection_add(ConnectionRecord* record);
// Takes the record out of the open list (or out of the records the pump
// closed): the record, or null when it is in neither.
ConnectionRecord* Connection_remove(ConnectionRecord* record);
// Closes every record still in the open list, newest first, by the porting
// layer's close of its kind; a record that is not open with a valid handle
// ends the VM with "CONNECTION: illegal status". The records are kept (see
// Connection_find) for their close natives.
void Connection_pump();

// The record of that number when it is a live record (open or closed by the
// pump, not yet freed) of that kind, else null: a stale or made-up number
// from Java finds nothing.
ConnectionRecord* Connection_find(int32_t number, uint32_t kind);

// Records in the open list.
int Connection_openCount();

// Whether an open record of the kind holds the porting layer's handle.
bool Connection_holdsHandle(uint32_t kind, int32_t handle);

// The platform-resource hooks of the list (registered by
// Connection_initialize).
void Connection_suspendHook();
void Connection_resumeHook();
void Connection_terminateHook();
