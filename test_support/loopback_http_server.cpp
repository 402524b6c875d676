/*
 * Runs a small HTTP/1.1 server on its own thread, at a loopback port the system picks. Run accepts
 * connections one at a time; Answer reads one request, records it, finds the response set for its
 * path and sends it, and then the connection ends. Receive and SendAll hide whether TLS lies
 * between. The lock guards what the test's thread shares with the server's: responses, recorded
 * requests, the hook and the stall counters. EnableTls has to come before the other TLS settings.
 */
#include "loopback_http_server.h"

#include <winsock2.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace net_test {

// TLS over the platform's sockets through memory BIOs: what OpenSSL writes is
// sent, what arrives is handed to it.
struct LoopbackHttpServer::Tls {
    SSL_CTX* context = nullptr;
    // These contexts belong to this map's owner; the server's destructor frees them with the
    // default one.
    std::map<std::string, SSL_CTX*> named;  // by server name
    // Set from Begin to End and null otherwise, which is how End knows whether there is anything
    // to close.
    SSL* ssl = nullptr;                     // of the connection being answered
    SOCKET socket = INVALID_SOCKET;

    bool Flush()
    {
        char buffer[16 * 1024];
        int n;
        // An empty memory BIO gives a result below 1, which ends the loop. The inner loop is there
        // because send may take only part of the buffer.
        while ((n = BIO_read(SSL_get_wbio(ssl), buffer, sizeof buffer)) > 0) {
            for (int sent = 0; sent < n;) {
                int m = send(socket, buffer + sent, n - sent, 0);
                if (m <= 0)
                    return false;
                sent += m;
            }
        }
        return true;
    }
    // Feeds what the peer sent; false at its end.
    bool Fill()
    {
        char buffer[16 * 1024];
        int n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        BIO_write(SSL_get_rbio(ssl), buffer, n);
        return true;
    }
    // Runs an OpenSSL call until it no longer wants to read: its result.
    template <typename Call>
    int Drive(Call call)
    {
        // Flush comes before Fill: the peer may be waiting for bytes still held in the write BIO,
        // and both sides would then wait for each other. A handshake thus alternates between
        // sending what SSL_accept wrote and reading the peer's reply until the result is positive
        // or fails.
        for (;;) {
            int result = call();
            if (!Flush())
                return -1;
            if (result > 0)
                return result;
            if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ || !Fill())
                return result;
        }
    }
    bool Begin(SOCKET s)
    {
        socket = s;
        ssl = SSL_new(context);
        // The first BIO is read from, the second written to. The SSL object takes both over, so
        // SSL_free releases them as well.
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        return Drive([&] { return SSL_accept(ssl); }) > 0;
    }
    // May run twice for one connection, from Answer and again from Run; the null ssl makes the
    // second call do nothing.
    void End()
    {
        if (ssl) {
            // Puts the close notice in the write BIO, and Flush sends it. The peer's own notice is
            // not waited for.
            SSL_shutdown(ssl);
            Flush();
            SSL_free(ssl);
        }
        ssl = nullptr;
    }
};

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
    // Port 0 has the system choose a free port; getsockname then reads the choice back into
    // address.
    address.sin_port = 0;
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        return;
    }
    port_ = ntohs(address.sin_port);
    listener_ = static_cast<unsigned>(s);
    // Started last, since Run reads listener_ at once.
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (!Started()) {
        WSACleanup();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Changed under the lock so that a stalled answer cannot check the flag, miss the change
        // and then sleep through the notification.
        stopping_ = true;
    }
    released_.notify_all();
    // Closing the listener wakes the server thread out of accept.
    closesocket(static_cast<SOCKET>(listener_));
    // The server thread uses the TLS contexts, so it has to end before they are freed.
    thread_.join();
    if (tls_) {
        for (auto& entry : tls_->named)
            SSL_CTX_free(entry.second);
        SSL_CTX_free(tls_->context);
        delete tls_;
    }
    WSACleanup();
}

bool LoopbackHttpServer::EnableTls(const std::string& certificatePem, const std::string& keyPem,
                                   const std::vector<std::string>& chainPems)
{
    // Despite their names, the strings are paths of PEM files, which OpenSSL opens itself.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    bool ok = context && SSL_CTX_use_certificate_file(context, certificatePem.c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(context, keyPem.c_str(), SSL_FILETYPE_PEM) == 1;
    for (const std::string& pem : chainPems) {
        BIO* in = ok ? BIO_new_file(pem.c_str(), "r") : nullptr;
        X509* extra = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        // Once added, the certificate belongs to the context, so it is not freed here. After a
        // failure ok stays false, and the remaining rounds open nothing.
        ok = extra && SSL_CTX_add_extra_chain_cert(context, extra) == 1;
        BIO_free(in);
    }
    if (!ok) {
        SSL_CTX_free(context);
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    tls_ = new Tls;
    tls_->context = context;
    return true;
}

namespace {

// OpenSSL calls this during the handshake with the name the client asked for. A missing or unknown
// name keeps the default context, and the handshake goes on with that certificate.
int ChooseByName(SSL* ssl, int* alert, void* argument)
{
    (void)alert;
    const auto& named = *static_cast<const std::map<std::string, SSL_CTX*>*>(argument);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    auto it = name ? named.find(name) : named.end();
    if (it != named.end())
        SSL_set_SSL_CTX(ssl, it->second);
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

bool LoopbackHttpServer::AddTlsName(const std::string& serverName, const std::string& certificatePem,
                                    const std::string& keyPem)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!tls_)
        return false;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_file(context, certificatePem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyPem.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        return false;
    }
    tls_->named[serverName] = context;
    SSL_CTX_set_tlsext_servername_callback(tls_->context, ChooseByName);
    // The callback gets the map itself, so names added later are found too. The map stays in place
    // until the destructor, after the server thread has ended.
    SSL_CTX_set_tlsext_servername_arg(tls_->context, &tls_->named);
    return true;
}

bool LoopbackHttpServer::SetSessionTickets(size_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!tls_)
        return false;
    bool ok = SSL_CTX_set_num_tickets(tls_->context, count) == 1;
    // The call stands before && ok so that each context is set even after one has failed. A name
    // added later gets a new context that this call has not touched.
    for (auto& entry : tls_->named)
        ok = SSL_CTX_set_num_tickets(entry.second, count) == 1 && ok;
    return ok;
}

void LoopbackHttpServer::Serve(const std::string& path, const HttpResponse& response)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces an earlier response for the path. An answer under way works on its own copy and is
    // not affected.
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

std::string LoopbackHttpServer::Url(const std::string& path, const std::string& host) const
{
    return (tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<std::string> LoopbackHttpServer::Bodies() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bodies_;
}

void LoopbackHttpServer::ReleaseStalled()
{
    std::lock_guard<std::mutex> guard(lock_);
    // A count rather than a flag: each answer compares it with the value it noted at its start, so
    // one release frees the answer that is stalled and leaves later ones to stall again.
    ++releases_;
    released_.notify_all();
}

int LoopbackHttpServer::Stalled() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return stalled_;
}

// Blocks until releases_ differs from seen or the server stops, and returns false in the latter
// case. With seen 2, a release that has already made the count 3 means no wait at all. Waiting
// gives up the lock, so ReleaseStalled and Stalled can get in.
bool LoopbackHttpServer::WaitStall(int seen)
{
    std::unique_lock<std::mutex> guard(lock_);
    ++stalled_;
    released_.wait(guard, [&] { return stopping_ || releases_ != seen; });
    --stalled_;
    return !stopping_;
}

bool LoopbackHttpServer::SendAll(unsigned connection, const std::string& bytes)
{
    SOCKET c = static_cast<SOCKET>(connection);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Large bodies go in pieces, so no send call handles more than a
        // socket buffer's worth.
        int piece = static_cast<int>(std::min<size_t>(bytes.size() - sent, 64 * 1024));
        // Drive repeats the call with the same data and length, as OpenSSL requires when a write
        // has to be retried. A body of 150000 bytes goes as 65536, 65536 and 18928.
        int n = tls_ ? tls_->Drive([&] { return SSL_write(tls_->ssl, bytes.data() + sent, piece); })
                     : send(c, bytes.data() + sent, piece, 0);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool LoopbackHttpServer::SendBody(unsigned connection, const HttpResponse& response, int releases)
{
    const std::string& body = response.body;
    size_t at = 0;
    size_t chunkIndex = 0;
    bool stalled = false;
    while (at < body.size()) {
        // The next piece ends at a chunk's end, a slow piece's end or the stall.
        size_t piece = body.size() - at;
        if (response.framing == HttpResponse::Framing::Chunked && !response.chunkSizes.empty()) {
            // The last size repeats for the rest of the body: sizes 3 and 5 split 12 bytes into 3,
            // 5 and 4. A size of 0 becomes 1, since an empty chunk would end the body and the loop
            // would not advance.
            size_t size = response.chunkSizes[std::min(chunkIndex, response.chunkSizes.size() - 1)];
            piece = std::min(piece, std::max<size_t>(size, 1));
            // Advances with each piece sent, so a chunk cut short by the piece size or the stall
            // is not resumed; the next piece takes the next size.
            ++chunkIndex;
        }
        if (response.pieceSize)
            piece = std::min(piece, response.pieceSize);
        if (response.stallAfter >= 0 && !stalled) {
            size_t stall = static_cast<size_t>(response.stallAfter);
            if (at == stall) {
                stalled = true;
                if (!WaitStall(releases))
                    return false;
            } else if (at < stall) {
                // Shortens the piece to end exactly at the stall: with a stall after 10 and pieces
                // of 8, it sends 8, then 2, and then waits.
                piece = std::min(piece, stall - at);
            }
        }
        std::string bytes = body.substr(at, piece);
        if (response.framing == HttpResponse::Framing::Chunked) {
            char size[20];
            // Chunk sizes are hexadecimal: a piece of 16 bytes is announced as 10.
            std::snprintf(size, sizeof size, "%zx\r\n", piece);
            bytes = size + bytes + "\r\n";
        }
        if (!SendAll(connection, bytes))
            return false;
        at += piece;
        if (response.pauseMs > 0 && at < body.size()) {
            std::unique_lock<std::mutex> guard(lock_);
            // The pause waits on the condition instead of sleeping, so that the destructor can end
            // it at once.
            if (released_.wait_for(guard, std::chrono::milliseconds(response.pauseMs), [&] { return stopping_; }))
                return false;
        }
    }
    // The loop ends before it reaches a stall at or past the body's end, as with an empty body.
    // That wait happens here, before the closing chunk.
    if (response.stallAfter >= 0 && !stalled && static_cast<size_t>(response.stallAfter) >= body.size() &&
        !WaitStall(releases))
        return false;
    if (response.framing == HttpResponse::Framing::Chunked)
        return SendAll(connection, "0\r\n\r\n");
    return true;
}

int LoopbackHttpServer::Receive(unsigned connection, char* buffer, int size)
{
    if (!tls_)
        return recv(static_cast<SOCKET>(connection), buffer, size, 0);
    int n = tls_->Drive([&] { return SSL_read(tls_->ssl, buffer, size); });
    // Gives TLS the results of recv: 0 when the peer sent its close notice, -1 for other failures.
    return n > 0 ? n : (SSL_get_error(tls_->ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
}

void LoopbackHttpServer::Run()
{
    for (;;) {
        SOCKET c = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
        // The destructor's closing of the listener ends the thread here.
        if (c == INVALID_SOCKET)
            return;
        if (tls_) {
            if (tls_->Begin(c))
                Answer(static_cast<unsigned>(c));
            // Also runs after a failed handshake, where Begin has already made the SSL object.
            tls_->End();
        } else {
            Answer(static_cast<unsigned>(c));
        }
        closesocket(c);
    }
}

void LoopbackHttpServer::Answer(unsigned connection)
{
    SOCKET c = static_cast<SOCKET>(connection);
    std::string head;
    char buffer[1024];
    // The blank line may be split between two reads, so the search covers all that has arrived.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        int n = Receive(connection, buffer, sizeof buffer);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    size_t headEnd = head.find("\r\n\r\n") + 4;
    // Bytes read past the blank line already belong to the body.
    std::string body = head.substr(headEnd);
    head.resize(headEnd - 2);
    // A request body comes by its Content-Length.
    size_t expected = 0;
    // Each step lands on the start of the next header line, which is compared without regard to
    // case as header names require.
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
            expected = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    // If the peer closes early, the part that arrived is still recorded and answered.
    while (body.size() < expected && body.size() < 16 * 1024 * 1024) {
        int n = Receive(connection, buffer, sizeof buffer);
        if (n <= 0)
            break;
        body.append(buffer, static_cast<size_t>(n));
    }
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
    // A release from here on lets this answer's stall go on, even one that
    // comes before the server gets there: the client may have read all that
    // precedes the stall and released it by then.
    int releases;
    {
        std::lock_guard<std::mutex> guard(lock_);
        releases = releases_;
        // Recorded before anything is sent, so a client that has its answer finds the request in
        // Requests.
        requests_.push_back(head);
        bodies_.push_back(body);
        // Copied so that it can run without the lock; a hook that calls Serve would otherwise
        // block on it.
        hook = hook_;
    }
    // The hook may still choose the answer to this request.
    if (hook)
        hook(target);
    HttpResponse response;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Looked up only now, under a second lock, to see what the hook has set.
        auto it = responses_.find(path);
        if (it != responses_.end())
            response = it->second;
        else
            response = HttpResponse{404, "not here", "", -1};
    }

    // A declared length may differ from the body's: 10 declared for 5 sent leaves the client short
    // when the connection closes.
    long length = response.declaredLength >= 0 ? response.declaredLength : static_cast<long>(response.body.size());
    // Without a reason set the word Status stands in; an empty one also drops the space before it.
    std::string reason = response.reason ? *response.reason : "Status";
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + (reason.empty() ? "" : " " + reason) +
                        "\r\n";
    if (response.framing == HttpResponse::Framing::Length)
        reply += "Content-Length: " + std::to_string(length) + "\r\n";
    else if (response.framing == HttpResponse::Framing::Chunked)
        reply += "Transfer-Encoding: chunked\r\n";
    // The extra headers go in as they are, so each of their lines must bring its own line end.
    reply += "Connection: close\r\n" + response.headers + "\r\n";
    // Raw bytes, or a head cut off, and the connection ends.
    if (response.raw || response.closeInHeadAfter >= 0) {
        SendAll(connection,
                response.raw ? *response.raw : reply.substr(0, static_cast<size_t>(response.closeInHeadAfter)));
        // The close notice must go out before shutdown, which ends sending on the socket.
        if (tls_)
            tls_->End();
        shutdown(c, SD_SEND);
        return;
    }
    if (!SendAll(connection, reply) || !SendBody(connection, response, releases))
        return;
    // A TLS answer ends with its close notice, before the connection's end.
    if (tls_)
        tls_->End();
    // Ends only the sending side, so the client reads the end of the stream after the last byte;
    // Run closes the socket.
    shutdown(c, SD_SEND);
}

}  // namespace net_test
