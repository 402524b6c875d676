// A small HTTP/1.1 server on 127.0.0.1 for download tests: it answers each
// request from a table of canned responses by path (404 for a path it does
// not know), one connection at a time, and closes every connection after
// its answer. The server runs on its own thread over the platform's Winsock.
// Responses may be shaped the way faulty or slow servers send them: no
// reason phrase, no Content-Length, chunked, in slow pieces, stalled, cut
// off inside the head, or any bytes at all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

    // The reason phrase of the status line; "Status" when not chosen, and an
    // empty one leaves it out ("HTTP/1.1 200").
    std::optional<std::string> reason;
    enum class Framing {
        Length,   // Content-Length
        Close,    // no Content-Length: the body ends when the connection does
        Chunked,  // Transfer-Encoding: chunked, sizes from chunkSizes
    };
    Framing framing = Framing::Length;
    // Chunk sizes in order; the last one repeats until the body is sent.
    std::vector<size_t> chunkSizes;
    // A slow body: sent in pieces of this many bytes, pauseMs apart.
    size_t pieceSize = 0;
    int pauseMs = 0;
    // After this many body bytes the answer stalls until a ReleaseStalled()
    // made after its request came, or the server's end.
    long stallAfter = -1;
    // Only this many bytes of the head are sent before the connection closes.
    long closeInHeadAfter = -1;
    // Sent as it stands in place of the whole answer (status line, headers
    // and body), then the connection closes: replies no sound server sends,
    // such as lying chunk sizes or a head that is not HTTP.
    std::optional<std::string> raw;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool Started() const { return listener_ != ~0u; }
    // Serves HTTPS from now on (OpenSSL): the certificate, its key and the
    // further certificates of its chain, PEM files. False when they do not
    // load.
    bool EnableTls(const std::string& certificatePem, const std::string& keyPem,
                   const std::vector<std::string>& chainPems = {});
    // Once TLS is on: a client that asks for serverName in its handshake
    // gets this certificate instead of the one above.
    bool AddTlsName(const std::string& serverName, const std::string& certificatePem, const std::string& keyPem);
    // Once TLS is on: the session tickets sent after each handshake (two
    // unless set), on every certificate's context.
    bool SetSessionTickets(size_t count);
    void Serve(const std::string& path, const HttpResponse& response);
    // Runs on the server thread for each request before its answer is
    // chosen, so it may Serve another answer for the same path.
    void OnRequest(std::function<void(const std::string& target)> hook);
    // "http://127.0.0.1:<port><path>" ("https://" once TLS is on; host
    // names another host)
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::string HostPort() const;
    // Request heads received so far (request line and header lines).
    std::vector<std::string> Requests() const;
    // The request bodies (by their Content-Length), one per request head.
    std::vector<std::string> Bodies() const;
    // Lets the answers to the requests received so far go on past their
    // stalls, stalled already or not yet.
    void ReleaseStalled();
    // How many answers are stalled right now.
    int Stalled() const;

private:
    struct Tls;
    void Run();
    void Answer(unsigned connection);
    bool SendAll(unsigned connection, const std::string& bytes);
    // recv through TLS when it is on: bytes, 0 at the end, -1 on failure.
    int Receive(unsigned connection, char* buffer, int size);
    // Sends the body as the response frames it; false when the peer is gone.
    // releases: the count of releases when the request came.
    bool SendBody(unsigned connection, const HttpResponse& response, int releases);
    // Waits until a release after the `seen`th one; false when the server is
    // ending.
    bool WaitStall(int seen);

    unsigned listener_ = ~0u;
    unsigned short port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, HttpResponse> responses_;
    std::function<void(const std::string&)> hook_;
    std::vector<std::string> requests_;
    std::vector<std::string> bodies_;
    std::condition_variable released_;
    bool stopping_ = false;
    int releases_ = 0;
    int stalled_ = 0;
    std::thread thread_;
    Tls* tls_ = nullptr;  // the server context and the connection being answered
};

}  // namespace net_test
