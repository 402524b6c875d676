// The Bluetooth porting API of the Java Bluetooth classes. Functions whose
// names hold "Req" check their arguments, queue a request for the Bluetooth
// worker and return 0 (-1 for a missing argument, or the refusal code they
// also post as the event); the answer arrives later as a ZvJabwtEvent record
// through KmmJabwtNotifyEvent, tagged with the caller's request id. The other
// functions answer at once.
//
// Device addresses are 6 bytes, most significant first.
#pragma once

#include <cstdint>

// ---- Events -------------------------------------------------------------------------------
// Record: word 0 request id, word 1 code (length in words << 16 | number),
// word 2 result, words 3 to 5 the longer events' values.
enum ZvJabwtEventCode : uint32_t {
    ZV_JABWT_EV_INITIALIZED = 0x30001,
    ZV_JABWT_EV_LOCDEV_SET_IAC = 0x30002,
    ZV_JABWT_EV_LOCDEV_GOT_COD = 0x30003,
    ZV_JABWT_EV_LOCDEV_SET_COD = 0x30004,
    ZV_JABWT_EV_SDDB_REGISTERED = 0x40010,
    ZV_JABWT_EV_SDDB_UPDATED = 0x30011,
    ZV_JABWT_EV_SDDB_REMOVED = 0x30012,
    ZV_JABWT_EV_INQ_DEVICE_DISCOVERED = 0x60020,
    ZV_JABWT_EV_INQ_COMPLETED = 0x30021,
    ZV_JABWT_EV_SDP_DISCOVERED = 0x50030,
    ZV_JABWT_EV_SDP_COMPLETED = 0x30031,
    ZV_JABWT_EV_SDP_RETRIEVED_ATTRS = 0x50032,
    ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME = 0x30040,
    ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED = 0x30050,
    ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT = 0x30051,
    ZV_JABWT_EV_BCC_GOT_AUTHORIZED_STAT = 0x30052,
    ZV_JABWT_EV_BCC_GOT_PREKNOWN_COUNT = 0x30053,
    ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES = 0x30054,
    ZV_JABWT_EV_ACLLINK_AUTHENTICATED = 0x30061,
    ZV_JABWT_EV_ACLLINK_SET_ENCRYPTION = 0x30062,
    ZV_JABWT_EV_ACLLINK_GOT_STATE = 0x30063,
    ZV_JABWT_EV_SOCKET_CLOSED = 0x30070,
    ZV_JABWT_EV_L2CAP_CONNECTED = 0x30080,
    ZV_JABWT_EV_L2CAP_ACCEPTED = 0x40083,
    ZV_JABWT_EV_RFCOMM_CONNECTED = 0x30090,
    ZV_JABWT_EV_RFCOMM_WRITTEN = 0x30091,
    ZV_JABWT_EV_RFCOMM_READ = 0x30092,
    ZV_JABWT_EV_RFCOMM_ACCEPTED = 0x40093,
    ZV_JABWT_EV_RFCOMM_FLUSHED = 0x30095,
};

// Results of the jobs besides counts and 0.
enum : int32_t {
    ZV_JABWT_ERR_FAILED = -1,
    ZV_JABWT_ERR_SECURITY = -4,
    ZV_JABWT_ERR_ALREADY_CONNECTED = -5,
    ZV_JABWT_ERR_SOCKET_OPTION = -7,
    ZV_JABWT_ERR_BAD_ACCESS_CODE = -257,
    ZV_JABWT_ERR_CANCELLED = -258,
    ZV_JABWT_ERR_NO_RECORD = -261,
    ZV_JABWT_ERR_EMPTY_PACKET = -264,
};

// Inquiry access codes.
enum : int32_t {
    ZV_JABWT_GIAC = 0x9E8B33,
    ZV_JABWT_LIAC = 0x9E8B00,
};

// Link state kinds.
enum : int32_t {
    ZV_JABWT_IS_AUTHENTICATED = 0,
    ZV_JABWT_IS_ENCRYPTED = 1,
    ZV_JABWT_IS_MASTER = 2,
};

// Security flags of a connection.
enum : int32_t {
    ZV_JABWT_BIT_AUTHENTICATE = 1,
    ZV_JABWT_BIT_ENCRYPT = 2,
    ZV_JABWT_BIT_MASTER = 4,
    ZV_JABWT_BIT_AUTHORIZE = 8,
};

// ---- Start and end ------------------------------------------------------------------------

// Starts Winsock and the L2CAP library, clears the tables, starts the worker
// unless it runs, and queues the start-up request (answered 0x30001).
int ZvJabwtLocDevReqInitialize(int32_t requestId);
// Closes the L2CAP handles still open, stops the worker and unloads the
// L2CAP library; requests still queued are dropped by the next start.
void ZvJabwtFinalize();

// ---- Local device, remote names, trusted devices and links ---------------------------------

// The host name with its terminator into a 248-byte buffer: its length, or -1.
int ZvJabwtLocDevGetFriendlyName(char* buffer);
// The local address; starts the radio (connectable) when it is off and waits
// for the stack at most 6000 ms. 0 or -1.
int ZvJabwtLocDevGetAddress(uint8_t* address);
// The access code while discoverable, 0 otherwise. 0 or -1.
int ZvJabwtLocDevGetDiscoverable(int32_t* accessCode);
// 0 only when the radio is off.
int ZvJabwtLocDevIsPowerOn();

int ZvJabwtLocDevReqSetDiscoverable(int32_t requestId, int32_t accessCode);
int ZvJabwtLocDevReqGetDeviceClass(int32_t requestId);
int ZvJabwtLocDevReqSetServiceClasses(int32_t requestId, int32_t serviceClasses);
// The name (UTF-8, up to size bytes) into the caller's buffer, which stays
// valid until the event.
int ZvJabwtRemDevReqGetFriendlyName(int32_t requestId, const uint8_t* address, int32_t askAgain, char* buffer,
                                    int32_t size);

// Device record of the trust requests: {6-byte address, 2 zero bytes, two
// words of the caller}.
int ZvJabwtBccReqAuthorize(int32_t requestId, const uint8_t* deviceRecord);
int ZvJabwtBccReqIsTrusted(int32_t requestId, const uint8_t* deviceRecord);
int ZvJabwtBccReqIsAuthorized(int32_t requestId, const uint8_t* address);
int ZvJabwtBccReqGetPreknownDeviceCount(int32_t requestId);
// The addresses (6 bytes each) into the caller's buffer of capacity devices.
int ZvJabwtBccReqGetPreknownDevices(int32_t requestId, uint8_t* buffer, int32_t capacity);

int ZvJabwtAclLinkReqGetState(int32_t requestId, const uint8_t* address, int32_t kind);
int ZvJabwtAclLinkReqAuthenticate(int32_t requestId, const uint8_t* address);
int ZvJabwtAclLinkReqSetEncryption(int32_t requestId, const uint8_t* address, int32_t on);

// ---- Inquiry, service search and service records -------------------------------------------

// An access code outside the inquiry set answers 0x30021 with -257 at once
// and -1; otherwise 0x60020 per device found, then 0x30021 with the count.
int ZvJabwtInqReqStartInquiry(int32_t requestId, int32_t accessCode);
int ZvJabwtInqReqCancelInquiry(int32_t requestId);
// Records holding every UUID (at most 12, 16 bytes each) are retrieved with
// the attributes asked for into result slots: 0x50030 {0, slot, length} per
// record, then 0x30031 with the count, or -261 when none matched.
int ZvJabwtSdpReqSearchServices(int32_t requestId, const uint8_t* address, const uint16_t* attributeIds,
                                int32_t attributeCount, const uint8_t* uuids, int32_t uuidCount);
int ZvJabwtSdpReqCancelServiceSearch(int32_t requestId);
int ZvJabwtSdpReqRetrieveAttributes(int32_t requestId, const uint8_t* address, uint32_t recordHandle,
                                    const uint16_t* attributeIds, int32_t attributeCount);
// Copies the slot's record (at most size bytes) and frees the slot: 0 or -1.
int ZvJabwtSdpGetRecord(int32_t slot, uint8_t* buffer, int32_t size);

// Registers the default record and gives the handle the stack assigned.
int ZvJabwtSddbCreateRecord(uint32_t* handle);
// The record is registered under the handle its attribute 0x0000 holds
// (answered 0x40010 {0 or -1, handle}); -1 at once for bytes that are no
// record or hold no handle.
int ZvJabwtSddbReqRegisterRecord(int32_t requestId, const uint8_t* record, int32_t length);
int ZvJabwtSddbReqUpdateRecord(int32_t requestId, uint32_t handle, const uint8_t* record, int32_t length);
int ZvJabwtSddbReqRemoveRecord(int32_t requestId, uint32_t handle);

// ---- RFCOMM and L2CAP connections --------------------------------------------------------------------

// Protocol 1: a new RFCOMM socket into *handle; protocol 0: a free L2CAP
// handle. 0, or -1 (also when the 10 entries of the kind are all in use).
int ZvJabwtSocketOpen(int32_t* handle, int32_t protocol);
// Listens on a free channel with the security flags: the channel, -7 when a
// security option cannot be set, or -1.
int ZvJabwtRfcommListen(int32_t socket, int32_t securityFlags);
// Answered 0x40093 {0 and the accepted socket, -1, -4 when a security step
// of the server failed, or -258 when the server was closed}.
int ZvJabwtRfcommReqAccept(int32_t requestId, int32_t socket);
// Answered 0x30090 {0, -1, -4, -5 already connected}; -7 at once (and as the
// event) when a security option cannot be set.
int ZvJabwtRfcommReqConnect(int32_t requestId, int32_t socket, const uint8_t* address, int32_t channel,
                            int32_t securityFlags);
// Writes of up to 100 bytes are buffered and sent by the next write that
// fills the buffer, a flush, the close or a timer 100 ms later. 0x30091
// with the length or -1.
int ZvJabwtRfcommReqWrite(int32_t requestId, int32_t socket, const uint8_t* data, int32_t length);
int ZvJabwtRfcommReqFlush(int32_t requestId, int32_t socket);
// Into the caller's buffer, valid until the event: 0x30092 with the count
// (0 at the end of the stream) or -1.
int ZvJabwtRfcommReqRead(int32_t requestId, int32_t socket, uint8_t* buffer, int32_t size);
int ZvJabwtRfcommGetMTU(int32_t socket);
int ZvJabwtRfcommGetRemoteAddress(int32_t socket, uint8_t* address);
// Protocol 1 RFCOMM; answered 0x30070 {0 or -1}.
int ZvJabwtSocketReqClose(int32_t requestId, int32_t handle, int32_t protocol);

// L2CAP: a handle listens on the next free PSM (0xF001, 0xF003, ...) with
// its receive MTU; the transmit MTU is the given one when non-zero and
// smaller. The PSM, or -1.
int ZvJabwtL2CAPListen(int32_t handle, int32_t receiveMtu, int32_t transmitMtu, int32_t securityFlags);
// Answered 0x40083 {0 and the accepted connection's handle, -1, -4 when a
// security step of the server failed, -258 when the server was closed}.
int ZvJabwtL2CAPReqAccept(int32_t requestId, int32_t handle);
// Answered 0x30080 {0, -1, -4}; -1 at once when no client record is free.
int ZvJabwtL2CAPReqConnect(int32_t requestId, int32_t handle, const uint8_t* address, int32_t psm,
                           int32_t receiveMtu, int32_t transmitMtu, int32_t securityFlags);
// One packet: 1 or -1.
int ZvJabwtL2CAPSend(int32_t handle, const uint8_t* data, int32_t length);
// 1 a packet waits, 0 none (or the test failed), -1 a handle that is no
// connection.
int ZvJabwtL2CAPReady(int32_t handle);
// The waiting packet into the buffer (a longer one is cut to size): the
// bytes read, -264 for an empty packet, or -1.
int ZvJabwtL2CAPReceive(int32_t handle, uint8_t* buffer, int32_t size);
int ZvJabwtL2CAPGetRemoteAddress(int32_t handle, uint8_t* address);
int ZvJabwtL2CAPGetTransmitMTU(int32_t handle);
int ZvJabwtL2CAPGetReceiveMTU(int32_t handle);
