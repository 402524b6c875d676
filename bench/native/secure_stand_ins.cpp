// Native stand-in for the platform's secure-socket family, which Winsock
// asks about every socket it closes: no socket of the programs that link
// this belongs to it, so they need not link the provider over OpenSSL.
#include "net/secure_socket.h"

#include <winsock2.h>

namespace platform::net::secure {

bool IsSecure(uint32_t)
{
    return false;
}
int Mark(uint32_t)
{
    return WSAEOPNOTSUPP;
}
int SetHook(uint32_t, ValidateFn, void*)
{
    return WSAEOPNOTSUPP;
}
int SetPeerName(uint32_t, const std::string&)
{
    return WSAEOPNOTSUPP;
}
int Handshake(uint32_t)
{
    return WSAEOPNOTSUPP;
}
int Send(uint32_t, const char*, int, int*)
{
    return WSAEOPNOTSUPP;
}
int Receive(uint32_t, char*, int, int*)
{
    return WSAEOPNOTSUPP;
}
int Pending(uint32_t, uint32_t* count)
{
    *count = 0;
    return 0;
}
int Info(uint32_t, SecPkgContext_ConnectionInfo*)
{
    return WSAEOPNOTSUPP;
}
int AlgorithmNames(uint32_t, std::u16string*, std::u16string*)
{
    return WSAEOPNOTSUPP;
}
void Forget(uint32_t) {}

}  // namespace platform::net::secure
