/*
 * Makes one blocking TLS request over a new IPv4 socket and counts the decrypted reply bytes,
 * building a fresh context per call so that no session carries over between exchanges.
 */
#include "tls_bench_client.h"

#include <openssl/ssl.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace tls_bench {

size_t Exchange(uint32_t address, int port, const std::string& rootPem, const std::string& hostName,
                const std::string& request)
{
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    // rootPem is used as a file path here, not as PEM text.
    if (!context || SSL_CTX_load_verify_file(context.get(), rootPem.c_str()) != 1)
        return 0;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = address;
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(context.get()), &SSL_free);
    size_t received = 0;
    // The chain stops at the first failure with received still 0. Both host name calls must
    // precede SSL_connect, whose handshake sends the one and checks the certificate against the
    // other.
    if (ssl && connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && SSL_set_fd(ssl.get(), fd) == 1 &&
        SSL_set_tlsext_host_name(ssl.get(), hostName.c_str()) == 1 &&
        SSL_set1_host(ssl.get(), hostName.c_str()) == 1 && SSL_connect(ssl.get()) == 1 &&
        SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) > 0) {
        std::vector<char> buffer(16384);
        for (int n; (n = SSL_read(ssl.get(), buffer.data(), static_cast<int>(buffer.size()))) > 0;)
            received += static_cast<size_t>(n);
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    ssl.reset();
    close(fd);
    return received;
}

}  // namespace tls_bench
