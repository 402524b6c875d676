// The Bluetooth stack's driver interface ("btdrt.dll"): the local radio's
// address and class of device, remote names, and the security and role of
// ACL links. Every function answers ERROR_SUCCESS (0) or a Win32 error
// code; ERROR_SERVICE_NOT_ACTIVE while the radio is off.
#pragma once

#include <windef.h>

#include <cstdint>

// A device address: the 48-bit address in the low six bytes, least
// significant byte first.
typedef uint64_t BT_ADDR;

// One entry of BthGetBasebandConnections.
typedef struct _BASEBAND_CONNECTION {
    unsigned short hConnection;
    unsigned short reserved;
    alignas(8) BT_ADDR baAddress;
    int cPacketsPending;
    // Bit 0: an ACL link (0: SCO); bit 1 encrypted; bit 2 authenticated.
    unsigned int fFlags;
} BASEBAND_CONNECTION, *PBASEBAND_CONNECTION;
static_assert(sizeof(BASEBAND_CONNECTION) == 24);

#define BTH_LINK_TYPE_ACL 0x1u

int WINAPI BthReadLocalAddr(BT_ADDR* pba);
int WINAPI BthReadCOD(unsigned int* pcod);
int WINAPI BthWriteCOD(unsigned int cod);
// The remote device's name into szString (cBuffer characters, terminator
// included); *pcRequired the characters the name needs with its terminator.
int WINAPI BthRemoteNameQuery(BT_ADDR* pba, unsigned int cBuffer, unsigned int* pcRequired, WCHAR* szString);
int WINAPI BthAuthenticate(BT_ADDR* pba);
int WINAPI BthSetEncryption(BT_ADDR* pba, int fOn);
// Role of the local device on the link: 0 master, 1 slave.
int WINAPI BthGetRole(BT_ADDR* pba, unsigned int* pRole);
int WINAPI BthSwitchRole(BT_ADDR* pba, unsigned int role);
int WINAPI BthGetBasebandConnections(int cConnections, BASEBAND_CONNECTION* pConnections,
                                     int* pcConnectionsReturned);
// The 16 bytes of the link key with the device; ERROR_NOT_FOUND when none.
int WINAPI BthGetLinkKey(BT_ADDR* pba, unsigned char key[16]);
int WINAPI BthWriteAuthenticationEnable(unsigned char ae);
