#include "socket_bench_posix.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace posix_bench {

struct Peer::State {
    int listener = -1;
    int port = 0;
    bool echo = false;
    std::thread thread;
    std::vector<std::thread> connections;

    void Serve()
    {
        for (;;) {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            connections.emplace_back([this, fd] { Answer(fd); });
        }
    }
    void Answer(int fd)
    {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            if (echo && ::send(fd, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
        ::close(fd);
    }
};

Peer::Peer(uint32_t address, bool echo) : state_(std::make_unique<State>())
{
    state_->echo = echo;
    state_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = address;
    ::bind(state_->listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(state_->listener, 4);
    socklen_t length = sizeof at;
    ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&at), &length);
    state_->port = ntohs(at.sin_port);
    state_->thread = std::thread([s = state_.get()] { s->Serve(); });
}

Peer::~Peer()
{
    ::shutdown(state_->listener, SHUT_RDWR);
    ::close(state_->listener);
    state_->thread.join();
    // Each connection ends when its client closes, which the clients did
    // before the peer goes.
    for (std::thread& connection : state_->connections)
        connection.join();
}

int Peer::Port() const
{
    return state_->port;
}

Client::Client(uint32_t address, int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Client::~Client()
{
    ::close(fd_);
}

void Client::Send(const char* data, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(fd_, data + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void Client::Receive(char* buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::recv(fd_, buffer + got, length - got, 0);
        if (n <= 0)
            return;
        got += static_cast<size_t>(n);
    }
}

}  // namespace posix_bench
