// The L2CAP library ("l2capapi.dll"): packet connections on protocol/service
// multiplexers (PSMs) between Bluetooth devices. Packets keep their
// boundaries; each side states the largest packet it receives (its MTU) and
// learns the other's. Every function answers ERROR_SUCCESS (0) or a Win32
// error code.
#pragma once

#include <bt_api.h>

int L2CAPLoad();
int L2CAPUnload();
// Listens on the PSM; mtu is the largest packet this side receives.
int L2CAPListen(unsigned short psm, unsigned short mtu);
// Waits for a connection on a listened PSM: the caller's address, the new
// channel id, this side's receive MTU and the caller's (the transmit MTU).
// ERROR_CANCELLED when the PSM is closed meanwhile.
int L2CAPAccept(unsigned short psm, BT_ADDR* pba, unsigned short* pcid, unsigned short* pimtu,
                unsigned short* pomtu);
int L2CAPConnect(BT_ADDR* pba, unsigned short psm, unsigned short mtu, unsigned short* pcid, unsigned short* pimtu,
                 unsigned short* pomtu);
// One packet of at most the transmit MTU.
int L2CAPWrite(unsigned short cid, unsigned int cBuffer, char* pBuffer);
// The next packet: *pRequired its length; a packet longer than the buffer
// fills it and the rest is dropped.
int L2CAPRead(unsigned short cid, unsigned int cBuffer, unsigned int* pRequired, char* pBuffer);
// ERROR_SUCCESS with the waiting packet's length, ERROR_NO_DATA when none
// waits, ERROR_GRACEFUL_DISCONNECT when the other side closed.
int L2CAPIsReady(unsigned short cid, unsigned int* pcbSize);
int L2CAPCloseCID(unsigned short cid);
int L2CAPClosePSM(unsigned short psm);
