/*
 * Holds one blocking TCP connection whose local end is bound to an address from HostServerAddress
 * before connecting. Send and Receive use that descriptor until the destructor closes it.
 */
#include "foreign_peer.h"

#include "device_root.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

ForeignPeer::ForeignPeer(const std::string& address, int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    // The port stays 0, so the system picks one.
    inet_pton(AF_INET, HostServerAddress().c_str(), &from.sin_addr);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
}

ForeignPeer::~ForeignPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ForeignPeer::Send(const std::vector<uint8_t>& bytes)
{
    // A partial send counts as failure; MSG_NOSIGNAL makes a closed peer an error instead of a
    // SIGPIPE that ends the process.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> ForeignPeer::Receive(size_t count)
{
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        // One call may bring fewer bytes than asked for, hence the loop.
        ssize_t n = ::recv(fd_, bytes.data() + got, count - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace test_support
