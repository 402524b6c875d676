// The secure-socket provider behind Winsock: TLS (OpenSSL) over a stream
// socket marked secure. OpenSSL reads the socket itself without waiting and
// writes into a memory buffer sent with the socket's own blocking send; a
// receive waits for the socket with the TLS state unlocked, so closesocket
// wakes a thread blocked in the handshake, a receive or a send as it does for
// plain sockets; the TLS state is freed once no thread is inside it. Results
// are Winsock error codes.
#pragma once

#include <wincrypt.h>

#include <cstdint>
#include <string>

namespace platform::net::secure {

// The validation hook: (type, argument, chain length, chain, flags) -> 0 to
// accept (the chain is an array of {size, bytes} blobs, leaf first).
using ValidateFn = int (*)(unsigned long type, void* argument, unsigned long chainLength, void* chain,
                           unsigned long flags);

bool IsSecure(uint32_t socket);
int Mark(uint32_t socket);
int SetHook(uint32_t socket, ValidateFn hook, void* argument);
// The server's host name or dotted address: the handshake's server name and
// the name the certificate must carry. Without it no name is checked.
int SetPeerName(uint32_t socket, const std::string& name);
// Runs the handshake over the connected socket; a chain the hook refuses
// answers the hook's value.
int Handshake(uint32_t socket);
int Send(uint32_t socket, const char* data, int length, int* sent);
// The records that have arrived, decrypted, up to length (0 at the end);
// waits only while none has.
int Receive(uint32_t socket, char* data, int length, int* received);
// Decrypted bytes held, ready for a receive.
int Pending(uint32_t socket, uint32_t* count);
int Info(uint32_t socket, SecPkgContext_ConnectionInfo* info);
// OpenSSL's standard name of the negotiated suite and the Java name of the
// server certificate's signature algorithm (empty when unknown).
int AlgorithmNames(uint32_t socket, std::u16string* cipherSuite, std::u16string* signature);
// The socket was closed: its TLS state goes once no call is inside it.
// A call under way that then finds no socket answers WSAEINTR.
void Forget(uint32_t socket);
// Tests: called on a handshake's or receive's thread each time it is about
// to wait for the peer, between two looks at the socket, with nothing of
// the connection held. None by default.
void SetWaitHook(void (*hook)());

}  // namespace platform::net::secure
