#include "loopback_http_server.h"

#include <winsock2.h>

#include <cstring>

namespace net_test {

LoopbackHttpServer::LoopbackHttpServer()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        return;
    }
    port_ = ntohs(address.sin_port);
    listener_ = static_cast<unsigned>(s);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (!Started()) {
        WSACleanup();
        return;
    }
    // Closing the listener wakes the server thread out of accept.
    closesocket(static_cast<SOCKET>(listener_));
    thread_.join();
    WSACleanup();
}

void LoopbackHttpServer::Serve(const std::string& path, const HttpResponse& response)
{
    std::lock_guard<std::mutex> guard(lock_);
    responses_[path] = response;
}

void LoopbackHttpServer::OnRequest(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = std::move(hook);
}

std::string LoopbackHttpServer::HostPort() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return "http://" + HostPort() + path;
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void LoopbackHttpServer::Run()
{
    for (;;) {
        SOCKET c = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
        if (c == INVALID_SOCKET)
            return;
        Answer(static_cast<unsigned>(c));
        closesocket(c);
    }
}

void LoopbackHttpServer::Answer(unsigned connection)
{
    SOCKET c = static_cast<SOCKET>(connection);
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        int n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    head.resize(head.find("\r\n\r\n") + 2);
    // The request target: the second word of the request line. Through a
    // proxy it is the whole URL.
    size_t first = head.find(' ');
    size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
    std::string target = second == std::string::npos ? "" : head.substr(first + 1, second - first - 1);
    std::string path = target;
    if (path.compare(0, 7, "http://") == 0) {
        size_t slash = path.find('/', 7);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }

    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(head);
        hook = hook_;
    }
    // The hook may still choose the answer to this request.
    if (hook)
        hook(target);
    HttpResponse response;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = responses_.find(path);
        if (it != responses_.end())
            response = it->second;
        else
            response = HttpResponse{404, "not here", "", -1};
    }

    long length = response.declaredLength >= 0 ? response.declaredLength : static_cast<long>(response.body.size());
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n" +
                        "Content-Length: " + std::to_string(length) + "\r\n" + "Connection: close\r\n" +
                        response.headers + "\r\n" + response.body;
    size_t sent = 0;
    while (sent < reply.size()) {
        int n = send(c, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
    shutdown(c, SD_SEND);
}

}  // namespace net_test
