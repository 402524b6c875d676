// The network porting API the connection natives call: client sockets,
// server sockets and datagrams (with host-name lookup). Every entry point
// runs on the VM execution thread and returns at once; what can block
// (connect, send, receive, accept, name lookups) runs on a thread of the
// porting layer, which reports the outcome as a connection event through the
// notifiers of km_notifiers.h. A handle is opaque to the caller: it is kept
// and handed back as it came.
#pragma once

#include <cstdint>

// ---- Results ----------------------------------------------------------------------------
enum : int32_t {
    ZV_NET_OK = 0,
    // Invalid handle, wrong state or a failed open.
    ZV_INVALID_HANDLE = -1,
    // Generic failure of the socket, server-socket and datagram families,
    // also a buffer that is too small.
    ZV_NET_ERROR_OTHER = -30000,
    ZV_UDP_ERROR_OTHER = ZV_NET_ERROR_OTHER,
    // The socket error WSAETIMEDOUT.
    ZV_NET_ERROR_TIMEOUT = -20000,
};

// ---- Limits -----------------------------------------------------------------------------
enum : int32_t {
    ZV_SOCKET_MAX_SESSIONS = 32,
    ZV_SERVER_SOCKET_MAX_SESSIONS = 7,
    ZV_SECURE_SOCKET_MAX_SESSIONS = 6,
    ZV_UDP_NOMINAL_LENGTH = 500,
    ZV_UDP_MAXIMUM_LENGTH = 1000,
};

// ---- Client-socket options and shutdown directions ------------------------------------
enum : int32_t {
    ZV_SOCKET_OPTION_DELAY = 1,
    ZV_SOCKET_OPTION_KEEPALIVE = 2,
    ZV_SOCKET_OPTION_LINGER = 3,
    ZV_SOCKET_OPTION_RCVBUF = 4,
    ZV_SOCKET_OPTION_SNDBUF = 5,
};
enum : int32_t {
    ZV_SOCKET_SHUTDOWN_RECEIVE = 1,
    ZV_SOCKET_SHUTDOWN_SEND = 2,
    // Any other value shuts down both directions.
};

// ---- Events (the code handed to the notifier; the value is the event's last word) -----
// Client sockets, KmNotifySocketEvent(handle, code, value).
enum : int32_t {
    ZV_SOCKET_EVENT_CONNECT = 1,   // 0 / -30000
    ZV_SOCKET_EVENT_SEND = 2,      // bytes sent / -30000
    ZV_SOCKET_EVENT_RECEIVE = 3,   // bytes received, 0 when the peer closed / -30000
    ZV_SOCKET_EVENT_SHUTDOWN = 4,  // 0 / -20000 / -30000
    ZV_SOCKET_EVENT_CLOSE = 5,     // 0 / -20000 / -30000
};
// Server sockets, KmNotifyServerSocketEvent(handle, code, value); an accept
// is reported by KmNotifyServerSocketAcceptEvent(handle, accepted client
// socket handle, 0 / -30000).
enum : int32_t {
    ZV_SERVER_SOCKET_EVENT_LISTEN = 1001,  // 0 / -30000
    ZV_SERVER_SOCKET_EVENT_CLOSE = 1002,   // 0 / -30000
};
// Datagrams, KmNotifyUdpEvent(handle, code, value); a datagram received is
// reported by KmNotifyUdpReceiveEvent(handle, bytes or -30000, sender address
// length, sender port).
enum : int32_t {
    ZV_UDP_EVENT_CONNECT = 0,  // bind: 0 / -1 / -30000
    ZV_UDP_EVENT_SEND = 1,     // 0 / -30000
    ZV_UDP_EVENT_CLOSE = 2,    // 0 or the socket error number
};
// Host-name lookups, KmNotifyUdpQueryEvent(result).
enum : int32_t {
    ZV_UDP_QUERY_FAILED = 0,
    ZV_UDP_QUERY_RESOLVED = 1,
};

// ---- Client sockets (handle: the connection object's address, -1 invalid) -----------

int32_t ZvSocketGetMaxSessions();
// address: dotted IPv4 text or a host name, length bytes (no NUL needed),
// resolved here. Takes a data-connection and a socket-environment reference.
// The handle, or -1 (no data connection, bad address, no memory) with no
// event and nothing left behind.
int32_t ZvSocketOpen(const char* address, int32_t length, int32_t port);
// Starts connecting; the connect event follows. 0.
int32_t ZvSocketConnect(int32_t handle);
// Start an operation on caller memory that must stay valid until its event:
// 0, or -30000 (no event) when it cannot be started.
int32_t ZvSocketSend(int32_t handle, const void* data, int32_t length);
int32_t ZvSocketReceive(int32_t handle, void* buffer, int32_t size);
// Bytes readable now; -20000 on a time-out, -30000 on another error.
int32_t ZvSocketGetAvailable(int32_t handle);
// The address text given at open, no terminator: its length, or -30000 for a
// null buffer or a text longer than size.
int32_t ZvSocketGetRemoteAddress(int32_t handle, char* buffer, int32_t size);
// The device's address as dotted text, written while the buffer has room: its
// length; -1 when the buffer ends before the text; -30000 when the address
// cannot be had.
int32_t ZvSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size);
// Port given at open (1-65535), or -30000.
int32_t ZvSocketGetRemotePort(int32_t handle);
int32_t ZvSocketGetLocalPort(int32_t handle);
// Options ZV_SOCKET_OPTION_*: 0 or the value / -30000.
int32_t ZvSocketSetOption(int32_t handle, int32_t option, int32_t value);
int32_t ZvSocketGetOption(int32_t handle, int32_t option);
// Direction ZV_SOCKET_SHUTDOWN_*; the shutdown event follows. 0.
int32_t ZvSocketShutdown(int32_t handle, int32_t direction);
// Gives back the references its open took, reports the close event at once
// and again when the socket is closed. 0. The last call on a handle.
int32_t ZvSocketClose(int32_t handle);

// ---- Server sockets (handle: the table index 0-6, -1 invalid) -------------------------

int32_t ZvServerSocketGetMaxSessions();
// port -1: any. The handle, or -1.
int32_t ZvServerSocketOpen(int32_t port);
// 0 / -30000; the listen event follows.
int32_t ZvServerSocketListen(int32_t handle);
// One accept on the listen thread; the accept event follows. 0.
int32_t ZvServerSocketAccept(int32_t handle);
// The device's address as dotted text: its length / -30000 (also for a
// buffer that ends before the text).
int32_t ZvServerSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size);
int32_t ZvServerSocketGetLocalPort(int32_t handle);
// The close event follows. 0.
int32_t ZvServerSocketClose(int32_t handle);

// ---- Datagrams (handle: the datagram thread object's address, -1 invalid) ------------

// host may be null with length 0; port -1: any. The handle, or -1.
int32_t ZvUdpOpen(const char* host, int32_t length, int32_t port);
// Binds on the datagram's thread; the bind event follows. 0 / -30000.
int32_t ZvUdpConnect(int32_t handle);
// Sends at once; the send event reports the outcome. 0.
int32_t ZvUdpSendTo(int32_t handle, const void* data, int32_t length, const char* host, int32_t hostLength,
                    int32_t port);
// The receive event follows; buffer and address buffer must stay valid until
// then. 0 / -30000.
int32_t ZvUdpReceiveFrom(int32_t handle, void* buffer, int32_t size, char* addressBuffer, int32_t addressSize);
int32_t ZvUdpGetLocalAddress(int32_t handle, char* buffer, int32_t size);
int32_t ZvUdpGetLocalPort(int32_t handle);
int32_t ZvUdpGetNominalLength(int32_t handle);
int32_t ZvUdpGetMaximumLength(int32_t handle);
// The close event follows. 0 / -30000.
int32_t ZvUdpClose(int32_t handle);
// Whether the name resolves is posted to the host-name query queue. 0.
int32_t ZvUdpQueryHostName(const char* name, int32_t length);

// ---- The end of a VM run ------------------------------------------------------------

// Closes every server socket, client socket, datagram and secure socket still
// open (also a connection a server socket accepted that the MIDlet never
// took), each reporting its close, and waits until the threads of every
// connection and host-name lookup have made their last report, at most a
// bound: the number of connection objects still alive then (traced), 0 when
// all have ended. VM execution thread, while the run's event queues still
// take events; they go once this returns.
int32_t ZvNetworkEndRun();

// ---- Secure sockets (handle: the secure-socket thread object's address, -1 invalid) ---
// Events through KmNotifySecureSocketEvent(handle, code, value): the value is
// 0 or bytes, -20000, -30000, or a certificate reason (103 expired, 106 not
// yet valid, 107 another server's name, 108 unrecognised issuer).
enum : int32_t {
    ZV_SECURESOCKET_EVENT_TYPE_CONNECT = 0,
    ZV_SECURESOCKET_EVENT_TYPE_SEND = 1,
    ZV_SECURESOCKET_EVENT_TYPE_RECEIVE = 2,
    ZV_SECURESOCKET_EVENT_TYPE_SHUTDOWN = 3,
    ZV_SECURESOCKET_EVENT_TYPE_CLOSE = 4,
};
enum : int32_t { ZV_SECURESOCKET_OPTION_DELAY = 1 };

int32_t ZvSecureSocketGetMaxSessions();
// Takes a data-connection and a socket-environment reference; the handle, or
// -1 (no data connection, no memory, no socket).
int32_t ZvSecureSocketOpen(const char* host, int32_t length, int32_t port);
// The handshake and the certificate check run on the socket's thread; the
// connect event follows. 0 / -30000.
int32_t ZvSecureSocketConnect(int32_t handle);
// data / buffer stay the caller's until the event. 0 / -30000 (no event).
int32_t ZvSecureSocketSend(int32_t handle, const void* data, int32_t length);
int32_t ZvSecureSocketReceive(int32_t handle, void* buffer, int32_t size);
// The shutdown event follows at once. 0.
int32_t ZvSecureSocketShutdown(int32_t handle, int32_t direction);
// Closes the socket (waking a blocked receive or send), reports the close
// event and ends the socket's threads. 0. The last call on a handle.
int32_t ZvSecureSocketClose(int32_t handle);
int32_t ZvSecureSocketGetAvailable(int32_t handle);
int32_t ZvSecureSocketGetRemoteAddress(int32_t handle, char* buffer, int32_t size);
int32_t ZvSecureSocketGetRemotePort(int32_t handle);
int32_t ZvSecureSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size);
int32_t ZvSecureSocketGetLocalPort(int32_t handle);
int32_t ZvSecureSocketSetOption(int32_t handle, int32_t option, int32_t value);
int32_t ZvSecureSocketGetOption(int32_t handle, int32_t option);
// 0 SSL, 1 TLS, -30000.
int32_t ZvSecureSocketGetProtocol(int32_t handle);
// Texts without terminator (the subject and issuer with it): the length for
// a null buffer; -30000 for a buffer too small or no server certificate.
int32_t ZvSecureSocketGetCipherSuite(int32_t handle, char16_t* buffer, int32_t size);
int32_t ZvSecureSocketCertGetType(int32_t handle, char16_t* buffer, int32_t size);
int32_t ZvSecureSocketCertGetVersion(int32_t handle);
int32_t ZvSecureSocketCertGetSubject(int32_t handle, char16_t* buffer, int32_t size);
int32_t ZvSecureSocketCertGetIssuer(int32_t handle, char16_t* buffer, int32_t size);
int32_t ZvSecureSocketCertGetSigAlgName(int32_t handle, char16_t* buffer, int32_t size);
// The validity time as text and its format (0: 13 characters, two-digit
// year; 1: 15, four-digit year); the length for a null buffer.
int32_t ZvSecureSocketCertGetNotBefore(int32_t handle, char* buffer, int32_t size, int32_t* format);
int32_t ZvSecureSocketCertGetNotAfter(int32_t handle, char* buffer, int32_t size, int32_t* format);
// Serial bytes, most significant first; the count for a null buffer.
int32_t ZvSecureSocketCertGetSerialNumber(int32_t handle, uint8_t* buffer, int32_t size);
