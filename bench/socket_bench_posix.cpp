#include "socket_bench_posix.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace posix_bench {

// One thread serves the listener and every connection, so that both clients
// of a pair talk to the same thread: were each connection served by a thread
// of its own, where the system put those two threads would favour one side
// for the whole process (their rounds interleave, so one thread has no
// more to do than two would).
struct Peer::State {
    int listener = -1;
    int port = 0;
    bool echo = false;
    std::thread thread;

    void Serve()
    {
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            for (size_t i = watched.size(); i-- > 1;) {
                if (!watched[i].revents)
                    continue;
                if (!Answer(watched[i].fd, buffer)) {
                    ::close(watched[i].fd);
                    watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if (watched[0].revents) {
                int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0)
                    break;
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                watched.push_back({fd, POLLIN, 0});
            }
        }
        for (size_t i = 1; i < watched.size(); ++i)
            ::close(watched[i].fd);
    }
    // What has arrived on fd, drained or echoed; false once the client has
    // gone.
    bool Answer(int fd, std::vector<char>& buffer)
    {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        for (ssize_t sent = 0; echo && sent < n;) {
            ssize_t m = ::send(fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0)
                return false;
            sent += m;
        }
        return true;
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
