// The Bluetooth address family of Winsock and the Bluetooth name space:
// device inquiry through WSALookupServiceBeginW/NextW/End, SDP service
// searches and attribute requests through BthNsLookupServiceBegin/Next/End,
// and the local SDP database through BthNsSetService.
#pragma once

#include <bt_api.h>
#include <winsock2.h>

#define AF_BTH 32
#define NS_BTH 16
#define BTHPROTO_RFCOMM 0x0003

// Bluetooth socket address: 40 bytes, the address 8-aligned.
typedef struct _SOCKADDR_BTH {
    USHORT addressFamily;
    alignas(8) BT_ADDR btAddr;
    GUID serviceClassId;
    ULONG port;
} SOCKADDR_BTH, *PSOCKADDR_BTH;
DEVICE_LAYOUT_ASSERT(sizeof(SOCKADDR_BTH) == 40);

// The blob of an inquiry result.
typedef struct _BthInquiryResult {
    alignas(8) BT_ADDR ba;
    unsigned int cod;
    unsigned int clock_offset;
    unsigned int page_scan_mode;
    unsigned int page_scan_period_mode;
    unsigned int page_scan_repetition_mode;
} BthInquiryResult;

#define SDP_ST_UUID128 0x0430

typedef struct _SdpQueryUuid {
    GUID uuid128;
    USHORT uuidType;
    USHORT padding;
} SdpQueryUuid;
DEVICE_LAYOUT_ASSERT(sizeof(SdpQueryUuid) == 20);

typedef struct _SdpAttributeRange {
    USHORT minAttribute;
    USHORT maxAttribute;
} SdpAttributeRange;

#define MAX_UUIDS_IN_QUERY 12
#define SDP_SERVICE_SEARCH_REQUEST 1
#define SDP_SERVICE_ATTRIBUTE_REQUEST 2

// The restriction of an SDP lookup; numRange ranges follow the header.
typedef struct _BTHNS_RESTRICTIONBLOB {
    ULONG type;
    ULONG serviceHandle;
    SdpQueryUuid uuids[MAX_UUIDS_IN_QUERY];
    ULONG numRange;
    SdpAttributeRange pRange[1];
} BTHNS_RESTRICTIONBLOB;
DEVICE_LAYOUT_ASSERT(sizeof(BTHNS_RESTRICTIONBLOB) == 64 * 4);

// The blob of BthNsSetService: the record's handle (read for an update or a
// delete, written for a new record) and the record bytes.
typedef struct _BTHNS_SETBLOB {
    ULONG* pRecordHandle;
    ULONG fCodService;
    ULONG Reserved[4];
    ULONG cSdpRecord;
    UCHAR pSdpRecord[1];
} BTHNS_SETBLOB;

// The lookup handle that aborts the inquiry in progress.
#define BTHNS_ABORT_CURRENT_INQUIRY ((HANDLE)(intptr_t)-3)

// An SDP lookup names the device in its one CSADDR_INFO's remote address
// and the request in its blob. The results: a search gives the record
// handles (ULONG each) in the blob, an attribute request the record cut to
// the ranges. Errors as with WSALookupServiceNextW.
int BthNsLookupServiceBegin(WSAQUERYSETW* pQuerySet, DWORD dwFlags, HANDLE* phLookup);
int BthNsLookupServiceNext(HANDLE hLookup, DWORD dwFlags, DWORD* pdwBufferLength, WSAQUERYSETW* pResults);
int BthNsLookupServiceEnd(HANDLE hLookup);
int BthNsSetService(WSAQUERYSETW* pSet, WSAESETSERVICEOP essOperation, DWORD dwFlags);

// RFCOMM sockets: socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM). Bind to
// {AF_BTH, 0, port 0 or BT_PORT_ANY} takes the first free channel (1-30),
// which getsockname reads back. Options of level SOL_RFCOMM, set before the
// connect: authenticate and encrypt (int, non-zero on); the MTU can be read.
#define BT_PORT_ANY ((ULONG)-1)
#define BT_MAX_CHANNEL 30
#define SOL_RFCOMM 3
#define SO_BTH_AUTHENTICATE 1
#define SO_BTH_ENCRYPT 2
#define SO_BTH_MTU 19
#define BTH_RFCOMM_MTU 127
