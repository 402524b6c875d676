// A small HTTP/1.1 server on 127.0.0.1 for download tests: it answers each
// request from a table of canned responses by path (404 for a path it does
// not know), one connection at a time, and closes every connection after
// its answer. The server runs on its own thread over the platform's Winsock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace net_test {

struct HttpResponse {
    HttpResponse(int status = 200, std::string body = {}, std::string headers = {}, long declaredLength = -1)
        : status(status), body(std::move(body)), headers(std::move(headers)), declaredLength(declaredLength)
    {
    }

    int status = 200;
    std::string body;
    std::string headers;  // further header lines, each ending in "\r\n"
    // Content-Length sent; -1 sends the body's size. A larger value makes the
    // body arrive cut short.
    long declaredLength = -1;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool Started() const { return listener_ != ~0u; }
    void Serve(const std::string& path, const HttpResponse& response);
    // Runs on the server thread for each request before its answer is
    // chosen, so it may Serve another answer for the same path.
    void OnRequest(std::function<void(const std::string& target)> hook);
    // "http://127.0.0.1:<port><path>"
    std::string Url(const std::string& path) const;
    std::string HostPort() const;
    // Request heads received so far (request line and header lines).
    std::vector<std::string> Requests() const;

private:
    void Run();
    void Answer(unsigned connection);

    unsigned listener_ = ~0u;
    unsigned short port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, HttpResponse> responses_;
    std::function<void(const std::string&)> hook_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace net_test
