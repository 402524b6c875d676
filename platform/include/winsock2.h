// Winsock 2: the IPv4 TCP and UDP socket calls the system makes (and the
// Bluetooth family of ws2bth.h), over the host's BSD sockets. A SOCKET is a
// value of its own (not a kernel handle, not a host descriptor). Calls block
// until they are done; closesocket from another thread makes calls blocked on
// the socket fail with WSAEINTR, and a thread stopped by TerminateThread ends
// at its blocked socket call.
//
// Overlapped sockets (WSASocketW with WSA_FLAG_OVERLAPPED) take WSASend and
// WSARecv with a WSAOVERLAPPED whose hEvent is a WSA event: the call either
// completes at once or fails with WSA_IO_PENDING, and the event is set when
// the operation completes (one I/O thread per process drives them). The
// buffers stay in use until then. closesocket cancels what is outstanding,
// shutdown what is outstanding in the directions it shuts: a cancelled
// operation is marked WSA_OPERATION_ABORTED during the call, its event is not
// set, and it never completes afterwards.
//
// Inside a device, 127.0.0.1 and INADDR_ANY stand for the device's own
// loopback address (its profile) in bind and connect, and a socket not yet
// bound is bound to that address before connect or sendto. Host names come
// from the device's hosts table, not from the host's resolver.
//
// These functions have C++ linkage: their names are those of the host's own
// socket functions, which the platform itself uses underneath.
#pragma once

#include <synchapi.h>
#include <winbase.h>
#include <windef.h>
#include <winerror.h>

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK ((ULONG)0x7F000001)
#define INADDR_NONE ((ULONG)0xFFFFFFFF)

#define SOMAXCONN 0x7FFFFFFF

// send / recv flags
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4

// WSASocketW
#define WSA_FLAG_OVERLAPPED 0x01

// shutdown
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

// ioctlsocket
#define FIONREAD 0x4004667FL
#define FIONBIO 0x8004667EL

// setsockopt / getsockopt
#define SOL_SOCKET 0xFFFF
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER ((int)(~SO_LINGER))
#define SO_KEEPALIVE 0x0008
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

// Winsock errors (WSAGetLastError; they share the thread's last error).
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L

// Overlapped I/O and WSA events (Win32 error numbers).
#define WSA_INVALID_HANDLE ERROR_INVALID_HANDLE        // 6
#define WSA_NOT_ENOUGH_MEMORY ERROR_NOT_ENOUGH_MEMORY  // 8
#define WSA_INVALID_PARAMETER ERROR_INVALID_PARAMETER  // 87
#define WSA_OPERATION_ABORTED ERROR_OPERATION_ABORTED  // 995
#define WSA_IO_INCOMPLETE ERROR_IO_INCOMPLETE          // 996
#define WSA_IO_PENDING ERROR_IO_PENDING                // 997

#define WSA_MAXIMUM_WAIT_EVENTS MAXIMUM_WAIT_OBJECTS
#define WSA_WAIT_EVENT_0 WAIT_OBJECT_0
#define WSA_WAIT_IO_COMPLETION WAIT_IO_COMPLETION
#define WSA_WAIT_TIMEOUT WAIT_TIMEOUT
#define WSA_WAIT_FAILED WAIT_FAILED
#define WSA_INFINITE INFINITE

typedef HANDLE WSAEVENT;
typedef HANDLE* LPWSAEVENT;
#define WSA_INVALID_EVENT ((WSAEVENT) nullptr)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct in_addr {
    ULONG s_addr;  // network byte order
} IN_ADDR, *PIN_ADDR;
DEVICE_LAYOUT_ASSERT(sizeof(IN_ADDR) == 4);

typedef struct sockaddr {
    u_short sa_family;
    char sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
static_assert(sizeof(SOCKADDR) == 16);

typedef struct sockaddr_in {
    short sin_family;
    u_short sin_port;  // network byte order
    IN_ADDR sin_addr;
    char sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
DEVICE_LAYOUT_ASSERT(sizeof(SOCKADDR_IN) == 16);

typedef struct linger {
    u_short l_onoff;
    u_short l_linger;  // seconds
} LINGER;
static_assert(sizeof(LINGER) == 4);

typedef struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
DEVICE_LAYOUT_ASSERT(sizeof(HOSTENT) == 16);
#define h_addr h_addr_list[0]

typedef struct _WSABUF {
    u_long len;
    char* buf;
} WSABUF, *LPWSABUF;

typedef struct _WSAOVERLAPPED {
    DWORD Internal;      // the state of the operation (WSA_IO_INCOMPLETE while outstanding)
    DWORD InternalHigh;  // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    WSAEVENT hEvent;
} WSAOVERLAPPED, *LPWSAOVERLAPPED;

typedef void(CALLBACK* LPWSAOVERLAPPED_COMPLETION_ROUTINE)(DWORD dwError, DWORD cbTransferred,
                                                           LPWSAOVERLAPPED lpOverlapped, DWORD dwFlags);

typedef unsigned int GROUP;
typedef struct _WSAPROTOCOL_INFOW WSAPROTOCOL_INFOW, *LPWSAPROTOCOL_INFOW;

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

// Starting and ending: WSAStartup counts; sockets need at least one start.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

SOCKET socket(int af, int type, int protocol);
// Protocol information, groups and completion routines are not provided; the
// flags may ask for WSA_FLAG_OVERLAPPED.
SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo, GROUP g, DWORD dwFlags);
int bind(SOCKET s, const struct sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int connect(SOCKET s, const struct sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
// Datagrams: one datagram per call. recvfrom of a datagram longer than len
// fills the buffer and fails with WSAEMSGSIZE.
int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int getpeername(SOCKET s, struct sockaddr* name, int* namelen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// The secure-socket provider's control codes (sslsock.h) on a socket marked
// secure; anything else is traced and fails with WSAEINVAL.
int WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer, LPVOID lpvOutBuffer,
             DWORD cbOutBuffer, LPDWORD lpcbBytesReturned, LPWSAOVERLAPPED lpOverlapped,
             LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);

// Overlapped send and receive (one buffer; no completion routines).
int WSASend(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesSent, DWORD dwFlags,
            LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
int WSARecv(SOCKET s, LPWSABUF lpBuffers, DWORD dwBufferCount, LPDWORD lpNumberOfBytesRecvd, LPDWORD lpFlags,
            LPWSAOVERLAPPED lpOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
BOOL WSAGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED lpOverlapped, LPDWORD lpcbTransfer, BOOL fWait,
                            LPDWORD lpdwFlags);

// WSA events are manual-reset kernel events.
WSAEVENT WSACreateEvent();
BOOL WSASetEvent(WSAEVENT hEvent);
BOOL WSAResetEvent(WSAEVENT hEvent);
BOOL WSACloseEvent(WSAEVENT hEvent);
DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable);

// The device's name. Its first parameter is the host's own, so a call with a
// size_t length would reach the host's function: the name is taken over here
// (a size_t length then fails to link instead of asking the host).
#define gethostname moltra_gethostname
int gethostname(char* name, int namelen);

// Host lookup (IPv4). The result belongs to the calling thread and stays
// valid until its next call.
struct hostent* gethostbyname(const char* name);

ULONG inet_addr(const char* cp);
// The text belongs to the calling thread and stays valid until its next call.
char* inet_ntoa(struct in_addr in);

u_short htons(u_short hostshort);
u_short ntohs(u_short netshort);
u_long htonl(u_long hostlong);
u_long ntohl(u_long netlong);

// ---- Name-space queries (only the Bluetooth name space, ws2bth.h) ----

#define WSA_E_NO_MORE 10110L
#define WSA_E_CANCELLED 10111L
#define WSASERVICE_NOT_FOUND 10108L

#define LUP_CONTAINERS 0x0002
#define LUP_RETURN_NAME 0x0010
#define LUP_RETURN_ADDR 0x0100
#define LUP_RETURN_BLOB 0x0200

typedef struct _SOCKET_ADDRESS {
    struct sockaddr* lpSockaddr;
    INT iSockaddrLength;
} SOCKET_ADDRESS;

typedef struct _CSADDR_INFO {
    SOCKET_ADDRESS LocalAddr;
    SOCKET_ADDRESS RemoteAddr;
    INT iSocketType;
    INT iProtocol;
} CSADDR_INFO, *PCSADDR_INFO;

typedef struct _BLOB {
    ULONG cbSize;
    BYTE* pBlobData;
} BLOB, *LPBLOB;

typedef struct _WSAQuerySetW {
    DWORD dwSize;
    LPWSTR lpszServiceInstanceName;
    GUID* lpServiceClassId;
    void* lpVersion;
    LPWSTR lpszComment;
    DWORD dwNameSpace;
    GUID* lpNSProviderId;
    LPWSTR lpszContext;
    DWORD dwNumberOfProtocols;
    void* lpafpProtocols;
    LPWSTR lpszQueryString;
    DWORD dwNumberOfCsAddrs;
    CSADDR_INFO* lpcsaBuffer;
    DWORD dwOutputFlags;
    LPBLOB lpBlob;
} WSAQUERYSETW, *LPWSAQUERYSETW;
DEVICE_LAYOUT_ASSERT(sizeof(WSAQUERYSETW) == 60);

typedef enum _WSAESETSERVICEOP {
    RNRSERVICE_REGISTER = 0,
    RNRSERVICE_DEREGISTER,
    RNRSERVICE_DELETE
} WSAESETSERVICEOP;

// Lookups answer 0 or SOCKET_ERROR with the error in the thread's last error:
// WSAEINVAL for another name space or a malformed query set, WSA_E_NO_MORE
// at the end, WSAEFAULT (with the size needed in *lpdwBufferLength) for a
// result buffer too small.
INT WSALookupServiceBeginW(LPWSAQUERYSETW lpqsRestrictions, DWORD dwControlFlags, LPHANDLE lphLookup);
INT WSALookupServiceNextW(HANDLE hLookup, DWORD dwControlFlags, LPDWORD lpdwBufferLength,
                          LPWSAQUERYSETW lpqsResults);
INT WSALookupServiceEnd(HANDLE hLookup);
