// Connection manager (cellcore.dll). The device's data network is simulated:
// a connection request for a known destination connects at once over the
// loopback network. Programs load these functions by ordinal from
// "cellcore.dll" (130, 122, 121, 124); they are also declared here.
//
// Device profile:
//   connmgr.network=0        no data network: requests fail (E_FAIL, status
//                            CONNMGR_STATUS_CONNECTIONFAILED) and held
//                            connections report CONNMGR_STATUS_DISCONNECTED
//   connmgr.proxy=host:port  the proxy of connections that allow one
#pragma once

#include <winbase.h>
#include <windef.h>
#include <winerror.h>

// dwParams
#define CONNMGR_PARAM_GUIDDESTNET 0x1
#define CONNMGR_PARAM_MAXCOST 0x2
#define CONNMGR_PARAM_MINRCVBW 0x4
#define CONNMGR_PARAM_MAXCONNLATENCY 0x8

// dwFlags: proxies the connection may go through, and request options.
#define CONNMGR_FLAG_PROXY_HTTP 0x1
#define CONNMGR_FLAG_PROXY_WAP 0x2
#define CONNMGR_FLAG_PROXY_SOCKS4 0x4
#define CONNMGR_FLAG_PROXY_SOCKS5 0x8
#define CONNMGR_FLAG_NO_ERROR_MSGS 0x40

#define CONNMGR_PRIORITY_USERINTERACTIVE 0x08000
#define CONNMGR_PRIORITY_USERBACKGROUND 0x02000
#define CONNMGR_PRIORITY_LOWBKGND 0x0010

// Connection status.
#define CONNMGR_STATUS_UNKNOWN 0x00
#define CONNMGR_STATUS_CONNECTED 0x10
#define CONNMGR_STATUS_DISCONNECTED 0x20
#define CONNMGR_STATUS_CONNECTIONFAILED 0x21
#define CONNMGR_STATUS_CONNECTIONCANCELED 0x22
#define CONNMGR_STATUS_NOPATHTODESTINATION 0x24

typedef struct _CONNMGR_CONNECTIONINFO {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;
    GUID guidDestNet;
    HWND hWnd;
    UINT uMsg;
    LPARAM lParam;
    ULONG ulMaxCost;
    ULONG ulMinRcvBw;
    ULONG ulMaxConnLatency;
} CONNMGR_CONNECTIONINFO;
DEVICE_LAYOUT_ASSERT(sizeof(CONNMGR_CONNECTIONINFO) == 64);

#define CONNMGR_MAX_DESC 128
typedef struct _CONNMGR_DESTINATION_INFO {
    GUID guid;
    WCHAR szDescription[CONNMGR_MAX_DESC];
    BOOL fSecure;
} CONNMGR_DESTINATION_INFO;
DEVICE_LAYOUT_ASSERT(sizeof(CONNMGR_DESTINATION_INFO) == 276);

// The proxy configuration a connection's proxy provider answers
// (ConnMgrProviderMessage with IID_ConnPrv_IProxyExtension).
#define CMPROXY_PROXYSERVER_LEN 256
#define CMPROXY_USERNAME_LEN 32
#define CMPROXY_PASSWORD_LEN 32
#define CMPROXY_PROXYOVERRIDE_LEN 64
#define CMPROXY_EXTRAINFO_LEN 256
typedef struct _PROXY_CONFIG {
    DWORD dwType;  // a CONNMGR_FLAG_PROXY_* value, 0 for any
    BOOL dwEnable;
    WCHAR szProxyServer[CMPROXY_PROXYSERVER_LEN];
    WCHAR szUsername[CMPROXY_USERNAME_LEN];
    WCHAR szPassword[CMPROXY_PASSWORD_LEN];
    WCHAR szProxyOverride[CMPROXY_PROXYOVERRIDE_LEN];
    WCHAR szExtraInfo[CMPROXY_EXTRAINFO_LEN];
} PROXY_CONFIG;
DEVICE_LAYOUT_ASSERT(sizeof(PROXY_CONFIG) == 1288);

// {AF96B0BD-A481-482C-A094-A8448767A0C0}
inline constexpr GUID IID_ConnPrv_IProxyExtension = {
    0xAF96B0BD, 0xA481, 0x482C, {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};
// Destination networks of the device.
inline constexpr GUID IID_DestNetInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
inline constexpr GUID IID_DestNetCorp = {
    0xA1182988, 0x0D73, 0x439E, {0x87, 0xAD, 0x2A, 0x5B, 0x36, 0x9F, 0x80, 0x8B}};
inline constexpr GUID IID_DestNetWAP = {
    0x7022E968, 0x5A97, 0x4051, {0xBC, 0x1C, 0xC5, 0x78, 0xE2, 0xFB, 0xA5, 0xD9}};
inline constexpr GUID IID_DestNetSecureWAP = {
    0xF28D1F74, 0x72BE, 0x4394, {0xA4, 0xA7, 0x4E, 0x29, 0x62, 0x19, 0x39, 0x0C}};

// ordinal 130: connects (at once here); *phConnection is kept until released.
HRESULT WINAPI ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* pConnInfo, HANDLE* phConnection,
                                              DWORD dwTimeout, DWORD* pdwStatus);
// ordinal 122: lCache is accepted and ignored (nothing is cached).
HRESULT WINAPI ConnMgrReleaseConnection(HANDLE hConnection, LONG lCache);
// ordinal 121
HRESULT WINAPI ConnMgrConnectionStatus(HANDLE hConnection, DWORD* pdwStatus);
// ordinal 124: only the proxy provider is present.
HRESULT WINAPI ConnMgrProviderMessage(HANDLE hConnection, const GUID* pguidProvider, DWORD* pdwIndex, DWORD dwMsg1,
                                      DWORD dwMsg2, PBYTE pParams, ULONG cbParamSize);
// Destinations by index, until it fails.
HRESULT WINAPI ConnMgrEnumDestinations(int nIndex, CONNMGR_DESTINATION_INFO* pDestInfo);
