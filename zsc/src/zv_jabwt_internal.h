// What the Bluetooth porting API's files share: the request body the worker
// carries out, the event post, the one-shot job threads, the address
// conversion and the radio-mode calls of the utility library.
#pragma once

#include "zv_jabwt.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Request categories.
enum : uint32_t {
    ZV_JABWT_CAT_LOCDEV = 55,
    ZV_JABWT_CAT_L2CAP = 56,
    ZV_JABWT_CAT_DISCOVERY = 57,
    ZV_JABWT_CAT_SDDB = 58,
    ZV_JABWT_CAT_SOCKET = 59,
    ZV_JABWT_CAT_BCC = 60,
    ZV_JABWT_CAT_RFCOMM = 61,
    ZV_JABWT_CAT_ACLLINK = 62,
    ZV_JABWT_CAT_STOP = 63,
};

// The request body inside the mailbox block: code, request id and six
// arguments (pointer-sized: values or heap copies the job frees).
struct ZvJabwtBody {
    int32_t code;
    int32_t id;
    intptr_t args[6];
};

// Queues the request on the Bluetooth mailbox: true, or false when it could
// not be posted (the caller frees what it copied).
bool ZvJabwt_queue(uint32_t category, int32_t code, int32_t id, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0,
                   intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0);

// Posts the event record {id, code, result, w3, w4, w5}; its length is that
// of the code.
void ZvJabwt_post(int32_t id, uint32_t code, int32_t result, int32_t w3 = 0, int32_t w4 = 0, int32_t w5 = 0);

// Runs entry on a one-shot thread with a heap copy of the body as argument
// (the job frees it with ZvJabwt_freeBody). When the thread cannot be made
// the request is answered at once with failCode and -1, so its requester
// does not wait for ever.
void ZvJabwt_startJob(const ZvJabwtBody& body, LPTHREAD_START_ROUTINE entry, DWORD stackSize, uint32_t failCode);
void ZvJabwt_freeBody(ZvJabwtBody* body);

// A heap copy of count bytes (null for a null source or no memory).
void* ZvJabwt_copy(const void* source, size_t count);

// The stack's address of a 6-byte address and back.
uint64_t ZvJabwt_toStackAddress(const uint8_t* address);
void ZvJabwt_fromStackAddress(uint64_t stackAddress, uint8_t* address);

// An access code that the discoverable and inquiry requests accept.
bool ZvJabwt_accessCodeAllowed(int32_t accessCode);

// The radio mode through the utility library: 0 or a Win32 error.
int ZvJabwt_setRadioMode(DWORD mode);
int ZvJabwt_getRadioMode(DWORD* mode);

// The worker's jobs, by category; an unknown code is ignored.
void ZvJabwtLocDev_dispatch(const ZvJabwtBody& body);
void ZvJabwtBcc_dispatch(const ZvJabwtBody& body);
void ZvJabwtAclLink_dispatch(const ZvJabwtBody& body);
void ZvJabwtDiscovery_dispatch(const ZvJabwtBody& body);
void ZvJabwtSddb_dispatch(const ZvJabwtBody& body);
void ZvJabwtRfcomm_dispatch(const ZvJabwtBody& body);
void ZvJabwtSocket_dispatch(const ZvJabwtBody& body);
void ZvJabwtL2cap_dispatch(const ZvJabwtBody& body);

// L2CAP handles: a new one, the close of one (a Win32 result, 87 for a
// handle that is none), and the end of the run's (closes every one).
int ZvJabwtL2cap_open(int32_t* handle);
int ZvJabwtL2cap_close(int32_t handle);
void ZvJabwtL2cap_closeAll();
// Every requirement of a server, in order: the role, authentication,
// encryption, then the user's permission. True when all were met.
bool ZvJabwt_meetRequirements(int32_t flags, const uint8_t* address);

// Cuts the service-record-handle attribute (0x09 0x00 0x00 0x0A and its
// four bytes) out of a record, walking the record's elements by their size
// descriptors with every length checked against the record: 0 (the record
// and *length lowered by 8, or unchanged when it holds no handle), or -1
// for bytes that are no such record.
int ZvJabwt_removeRecordHandle(uint8_t* record, uint32_t* length);

// Table resets of ZvJabwtLocDevReqInitialize and of the worker's start.
void ZvJabwtLocDev_reset();
void ZvJabwtSdp_reset();
void ZvJabwtRfcomm_reset();

// The user's answer to a question in the VM window's message box (6 Yes);
// 0 when no window can ask.
LRESULT ZvJabwt_askUser(const WCHAR* text);
// How a question names a device: its remote name, else its address.
std::u16string ZvJabwt_deviceLabel(const uint8_t* address);
void ZvJabwtAclLink_resetAuthenticated();

// For tests: one-shot threads cannot be made while set.
void ZvJabwtTest_failJobThreads(bool fail);
