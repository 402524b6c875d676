// A TCP client on host sockets that speaks from an address outside every
// device (HostServerAddress), for tests of servers that tell the device's
// own programs from other peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class ForeignPeer {
public:
    // Connects to address:port; Connected() tells whether it succeeded.
    ForeignPeer(const std::string& address, int port);
    ~ForeignPeer();
    ForeignPeer(const ForeignPeer&) = delete;
    ForeignPeer& operator=(const ForeignPeer&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::vector<uint8_t>& bytes);
    // Bytes received until count arrived or the peer closed (fewer then).
    std::vector<uint8_t> Receive(size_t count);

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace test_support
