// The RFCOMM sockets of the Bluetooth address family. A socket is a local
// stream socket of the host table whose name says the device's world, its
// Bluetooth address and the channel: a listener binds
// "moltra-bt/<world>/<address>/r<channel>", a client binds a name of its own
// address before it connects, so that the accepting side learns who called.
// Winsock hands every call on a socket made here to these functions.
#pragma once

#include <cstdint>

struct _SOCKADDR_BTH;

namespace platform::net::bth {

bool IsBluetooth(uint32_t socket);
int Create(uint32_t* socket);
// Winsock error codes (0 = done), as host_socket's.
int Bind(uint32_t socket, const _SOCKADDR_BTH& local);
int Accept(uint32_t socket, uint32_t* accepted, _SOCKADDR_BTH* peer);
int Connect(uint32_t socket, const _SOCKADDR_BTH& remote);
int LocalName(uint32_t socket, _SOCKADDR_BTH* local);
int PeerName(uint32_t socket, _SOCKADDR_BTH* peer);
int SetOption(uint32_t socket, int option, int value);
int GetOption(uint32_t socket, int option, int* value);
// After the host socket was closed.
void Forget(uint32_t socket);
// Logs bytes sent or received on a connected Bluetooth socket (any other
// socket is left alone).
void Transferred(uint32_t socket, const char* direction, int bytes);

}  // namespace platform::net::bth
