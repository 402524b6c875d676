// The host side of Winsock: a per-process table of sockets over the host's
// BSD sockets, with blocking calls that closesocket, TerminateThread and
// SuspendThread can reach. This header stays free of host and Win32 socket
// declarations (their names collide); winsock.cpp turns the Win32 calls into
// these, and these return Winsock error codes (0 = done).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

// An IPv4 address and port, both in network byte order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

enum class SocketType { Stream };
enum class ShutdownHow { Receive, Send, Both };

enum class SocketOption {
    ReuseAddress,
    KeepAlive,
    NoDelay,
    SendBuffer,
    ReceiveBuffer,
    SendTimeout,     // milliseconds, 0 = none
    ReceiveTimeout,  // milliseconds, 0 = none
    LingerSeconds,   // -1 = off
    PendingError,    // read only: the error pending on the socket (Winsock code)
    Type,            // read only
};

// WSAStartup / WSACleanup counting; the last cleanup closes every socket.
void Startup();
// false when there was no start to end.
bool Cleanup();
bool Started();

int Create(SocketType type, uint32_t* socket);
int Close(uint32_t socket);
int Bind(uint32_t socket, const Endpoint& local);
int Listen(uint32_t socket, int backlog);
int Accept(uint32_t socket, uint32_t* accepted, Endpoint* peer);
int Connect(uint32_t socket, const Endpoint& remote);
// Blocking sockets send everything (or fail); *sent is what went out.
int Send(uint32_t socket, const char* data, int length, int* sent);
// One receive of what has arrived, up to length; 0 bytes = the peer closed.
int Receive(uint32_t socket, char* data, int length, int* received);
int Shutdown(uint32_t socket, ShutdownHow how);
int LocalName(uint32_t socket, Endpoint* local);
int PeerName(uint32_t socket, Endpoint* peer);
int SetOption(uint32_t socket, SocketOption option, int value);
int GetOption(uint32_t socket, SocketOption option, int* value);
int BytesAvailable(uint32_t socket, uint32_t* count);
int SetNonBlocking(uint32_t socket, bool nonBlocking);

// IPv4 addresses (network byte order) of a host name or dotted address.
int LookupHost(const char* name, std::string* canonicalName, std::vector<uint32_t>* addresses);

// Tests: sockets open in this process.
size_t OpenSocketCount();
// Tests: calls of this process now blocked waiting on a socket.
size_t BlockedCallCount();

}  // namespace platform::net
