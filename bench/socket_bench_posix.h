// The POSIX side of the socket benchmark, kept apart from the Windows-style
// socket declarations the porting layer's side sees: the peer both clients
// talk to, and the plain POSIX client the porting layer is measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace posix_bench {

// Accepts connections on address (network order), port chosen by the
// system, and drains or echoes them, all on one thread.
class Peer {
public:
    Peer(uint32_t address, bool echo);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    int Port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Client {
public:
    Client(uint32_t address, int port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void Send(const char* data, size_t length);
    void Receive(char* buffer, size_t length);

private:
    int fd_ = -1;
};

}  // namespace posix_bench
