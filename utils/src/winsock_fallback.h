// The Winsock declarations the socket streams use, for as long as the
// platform offers no <winsock2.h>. Only declarations: a program that uses
// the socket streams links against the platform's Winsock.
#pragma once

#if __has_include(<winsock2.h>)
#include <winsock2.h>
#else
#include <windows.h>

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)
#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SD_BOTH 0x02
#define FIONREAD 0x4004667FL
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct in_addr {
    ULONG s_addr;
} IN_ADDR;

typedef struct sockaddr {
    USHORT sa_family;
    CHAR sa_data[14];
} SOCKADDR;

typedef struct sockaddr_in {
    SHORT sin_family;
    USHORT sin_port;
    IN_ADDR sin_addr;
    CHAR sin_zero[8];
} SOCKADDR_IN;
static_assert(sizeof(SOCKADDR_IN) == 16);

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    USHORT iMaxSockets;
    USHORT iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const struct sockaddr* name, int namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long cmd, ULONG* argp);
ULONG inet_addr(const char* cp);
USHORT htons(USHORT hostshort);
#endif
