// The WAP API ("wap.dll"): datagrams of the wireless datagram protocol,
// carried as port-addressed 8-bit SMS. Programs load the library and bind
// its functions by name.
#pragma once

#include <winbase.h>
#include <windef.h>

typedef DWORD WAP_HANDLE;

typedef enum wap_layer {
    WAP_LAYER_WDP = 1,
} WAP_LAYER;

#define WAP_PRIMITIVE_ID_T_DUNITDATA 1
#define WAP_PRIMITIVE_TYPE_REQUEST 1

#define WDP_FIELD_SOURCEADDRESS 0x01
#define WDP_FIELD_SOURCEPORT 0x02
#define WDP_FIELD_DESTINATIONADDRESS 0x04
#define WDP_FIELD_DESTINATIONPORT 0x08
#define WDP_FIELD_USERDATA 0x10

#define WAP_ADDRESS_TYPE_GSM_SMS 2
#define MAX_WAP_ADDRESS_LENGTH 64

// An HRESULT wrapping Win32 error 32 (0x20): the top bit marks failure, facility 7 sits in the
// high word and the error code in the low word.
#define WAP_E_PORT_IN_USE ((HRESULT)0x80070020)

typedef struct wap_address_tag {
    DWORD watAddressType;
    WCHAR ptsAddress[MAX_WAP_ADDRESS_LENGTH];
} WAP_ADDRESS;
// Type 4 bytes plus 64 two-byte characters: 4 + 128 = 132.
DEVICE_LAYOUT_ASSERT(sizeof(WAP_ADDRESS) == 132);

typedef struct wap_primitive_base_tag {
    DWORD wpiPrimitiveID;
    DWORD wptPrimitiveType;
    // WDP_FIELD_* bits ORed together to say which members of the primitive are filled in; all five
    // give 0x1F.
    DWORD dwValidFields;
} WAP_PRIMITIVE_BASE;

typedef struct wdp_unitdata_tag {
    // Must stay first: PFN_WAPSEND takes a pointer to the base, which is also the address of the
    // whole record.
    WAP_PRIMITIVE_BASE base;
    WAP_ADDRESS waSourceAddress;
    DWORD dwSourcePort;
    WAP_ADDRESS waDestinationAddress;
    DWORD dwDestinationPort;
    const BYTE* pbUserData;
    DWORD dwUserDataSize;
} WDP_UNITDATA;
// 12 + 132 + 4 + 132 + 4 + 4 + 4 = 292, with the data pointer taking 4 bytes.
DEVICE_LAYOUT_ASSERT(sizeof(WDP_UNITDATA) == 292);

typedef HRESULT(WINAPI* PFN_WAPOPEN)(WAP_LAYER wlLayer, DWORD dwLocalPort, WAP_HANDLE* phWap,
                                     HANDLE* phMessageAvailableEvent);
typedef HRESULT(WINAPI* PFN_WAPSEND)(WAP_HANDLE hWap, const WAP_PRIMITIVE_BASE* pwpbPrimitive);
typedef HRESULT(WINAPI* PFN_WAPCLOSE)(WAP_HANDLE hWap);
