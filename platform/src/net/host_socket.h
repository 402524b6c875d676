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

enum class SocketType { Stream, Datagram };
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

// Stream sockets between processes of this machine, named in the host's
// abstract socket name space (names without their leading zero byte); the
// Bluetooth family is carried over them. Accept gives the peer's name ("" for
// an unnamed peer).
int CreateLocalStream(uint32_t* socket);
int BindLocal(uint32_t socket, const std::string& name);
int ConnectLocal(uint32_t socket, const std::string& name);
int AcceptLocal(uint32_t socket, uint32_t* accepted, std::string* peerName);
// Flags of send and receive calls (the Winsock bits).
enum : int { kFlagOob = 0x1, kFlagPeek = 0x2, kFlagDontRoute = 0x4, kKnownFlags = 0x7 };

// Blocking sockets send everything (or fail); *sent is what went out.
int Send(uint32_t socket, const char* data, int length, int flags, int* sent);
// One receive of what has arrived, up to length; 0 bytes = the peer closed.
int Receive(uint32_t socket, char* data, int length, int flags, int* received);
// One datagram to `to` (stream sockets ignore `to`, as Winsock does).
int SendTo(uint32_t socket, const char* data, int length, int flags, const Endpoint& to, int* sent);
// One datagram; a datagram longer than length fills the buffer and answers
// WSAEMSGSIZE. *from is the sender.
int ReceiveFrom(uint32_t socket, char* data, int length, int flags, int* received, Endpoint* from);

// Overlapped operations. StartOverlapped answers 0 when the operation was
// done at once (*bytes is the count and `done` is not called), kPending when
// the process's I/O thread finishes it later and then calls done(context,
// error, bytes), or a Winsock error. A send completes when all its bytes went
// out; a receive with what one read gives. The data stays in use until done
// is called. Close (and the last WSACleanup) cancels what is outstanding,
// and Shutdown what is outstanding in the directions it shuts:
// done(context, kAborted, 0) is called before the call returns, and nothing
// of the operation happens afterwards.
enum class Direction { Send, Receive };
constexpr int kPending = 997;
constexpr int kAborted = 995;
using CompletionFn = void (*)(void* context, int error, uint32_t bytes);
//
// A receive may name the epoll set of the thread that waits for its
// completion (receiveSet, -1 for none): while it is outstanding, that set,
// not the I/O thread's, watches the socket's input, with the socket as its
// key, and the waiting thread calls TakeReceiveInput(key) when it is ready.
// ReturnReceiveInput hands the socket back to the I/O thread before that
// thread stops watching its set.
int StartOverlapped(uint32_t socket, Direction direction, char* data, uint32_t length, int flags, CompletionFn done,
                    void* context, uint32_t* bytes, int receiveSet = -1);
void TakeReceiveInput(uint64_t key);
void ReturnReceiveInput(uint32_t socket, int receiveSet);
int Shutdown(uint32_t socket, ShutdownHow how);
// WSAEINVAL for a socket not bound yet.
int LocalName(uint32_t socket, Endpoint* local);
int PeerName(uint32_t socket, Endpoint* peer);
int SetOption(uint32_t socket, SocketOption option, int value);
int GetOption(uint32_t socket, SocketOption option, int* value);
int BytesAvailable(uint32_t socket, uint32_t* count);
int SetNonBlocking(uint32_t socket, bool nonBlocking);

// Tests: sockets open in this process.
size_t OpenSocketCount();
// Tests: overlapped operations of this process not completed yet.
size_t PendingOverlappedCount();
// Tests: calls of this process now blocked waiting on a socket.
size_t BlockedCallCount();

// Receives made from inside a TLS library, which reads the socket itself
// while it holds the connection's state: the read never waits, and the
// thread waits for more with nothing held. Together they answer as Receive
// does, but for a shutdown made while waiting, which WaitReceivable reports
// as ready (the next read then finds WSAESHUTDOWN).
// One receive of what has arrived: WSAEWOULDBLOCK when nothing has.
int ReceiveArrived(uint32_t socket, char* data, int length, int* received);
// Waits as a blocking Receive waits (the socket's time-out and non-blocking
// mode; a close ends the wait) until a receive would answer at once.
int WaitReceivable(uint32_t socket);

}  // namespace platform::net
