#include "net/secure_socket.h"

#include "crypt/crypt_internal.h"
#include "net/host_socket.h"
#include "net/tls_info.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::net::secure {

namespace {

constexpr int kWsaNotConnected = 10057;
constexpr int kWsaConnectionAborted = 10053;
constexpr int kWsaNoBufferSpace = 10055;
constexpr unsigned long kCertX509 = 1;
constexpr unsigned long kIssuerUnknown = 0x0001;
constexpr int kRefused = 2;

struct Blob {
    unsigned long size;
    unsigned char* bytes;
};

struct State {
    std::mutex sslLock;   // the SSL object
    std::mutex sendLock;  // the order of records on the wire
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ValidateFn hook = nullptr;
    void* argument = nullptr;
    bool connected = false;

    ~State()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

std::mutex g_tableLock;
std::map<uint32_t, std::shared_ptr<State>>& Table()
{
    static auto* table = new std::map<uint32_t, std::shared_ptr<State>>();
    return *table;
}

std::shared_ptr<State> Find(uint32_t socket)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    auto it = Table().find(socket);
    return it == Table().end() ? nullptr : it->second;
}

// Sends what OpenSSL wrote. Called with sslLock held in `held`, which it
// releases once the bytes are taken, keeping their order through sendLock.
int Flush(uint32_t socket, State& s, std::unique_lock<std::mutex>& held)
{
    std::string out;
    char buffer[16 * 1024];
    int n;
    while ((n = BIO_read(SSL_get_wbio(s.ssl), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    std::lock_guard<std::mutex> order(s.sendLock);
    held.unlock();
    if (out.empty())
        return 0;
    int sent = 0;
    return platform::net::Send(socket, out.data(), static_cast<int>(out.size()), 0, &sent);
}

// Waits for the peer's next bytes and hands them to OpenSSL; 0 at the
// peer's end.
int Fill(uint32_t socket, State& s, int* got)
{
    char buffer[16 * 1024];
    int received = 0;
    if (int err = platform::net::Receive(socket, buffer, sizeof buffer, 0, &received))
        return err;
    *got = received;
    if (received > 0) {
        std::lock_guard<std::mutex> hold(s.sslLock);
        BIO_write(SSL_get_rbio(s.ssl), buffer, received);
    }
    return 0;
}

// Whether the chain leads to one of the device's anchors. Its dates are the
// hook's to judge: the flag says only that the issuer is unknown.
bool ChainTrusted(SSL* ssl)
{
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (!chain || sk_X509_num(chain) == 0)
        return false;
    X509_STORE* anchors = platform::crypt::NewDeviceAnchorStore();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    bool trusted = false;
    if (anchors && context && X509_STORE_CTX_init(context, anchors, sk_X509_value(chain, 0), chain) == 1) {
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context), X509_V_FLAG_NO_CHECK_TIME);
        trusted = X509_verify_cert(context) == 1;
    }
    X509_STORE_CTX_free(context);
    X509_STORE_free(anchors);
    return trusted;
}

// The hook's verdict on the server's chain.
int Validate(State& s)
{
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(s.ssl);
    int count = chain ? sk_X509_num(chain) : 0;
    std::vector<std::string> ders;
    for (int i = 0; i < count; ++i) {
        X509* x = sk_X509_value(chain, i);
        int length = i2d_X509(x, nullptr);
        std::string der(static_cast<size_t>(length > 0 ? length : 0), '\0');
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        if (length > 0)
            i2d_X509(x, &p);
        ders.push_back(std::move(der));
    }
    std::vector<Blob> blobs;
    for (auto& der : ders)
        blobs.push_back({static_cast<unsigned long>(der.size()), reinterpret_cast<unsigned char*>(der.data())});
    unsigned long flags = ChainTrusted(s.ssl) ? 0 : kIssuerUnknown;
    if (!s.hook)
        return flags ? kRefused : 0;  // without a hook only a trusted chain passes
    if (blobs.empty())
        return kRefused;
    return s.hook(kCertX509, s.argument, static_cast<unsigned long>(blobs.size()), blobs.data(), flags);
}

}  // namespace

bool IsSecure(uint32_t socket)
{
    return Find(socket) != nullptr;
}

int Mark(uint32_t socket)
{
    auto s = std::make_shared<State>();
    s->context = SSL_CTX_new(TLS_client_method());
    if (!s->context)
        return kWsaNoBufferSpace;
    // The chain is judged by the hook, with the provider's flag.
    SSL_CTX_set_verify(s->context, SSL_VERIFY_NONE, nullptr);
    std::lock_guard<std::mutex> hold(g_tableLock);
    Table()[socket] = s;
    return 0;
}

int SetHook(uint32_t socket, ValidateFn hook, void* argument)
{
    std::shared_ptr<State> s = Find(socket);
    if (!s)
        return 10022;  // WSAEINVAL
    std::lock_guard<std::mutex> hold(s->sslLock);
    s->hook = hook;
    s->argument = argument;
    return 0;
}

int Handshake(uint32_t socket)
{
    std::shared_ptr<State> s = Find(socket);
    if (!s)
        return 10038;  // WSAENOTSOCK
    {
        std::lock_guard<std::mutex> hold(s->sslLock);
        s->ssl = SSL_new(s->context);
        if (!s->ssl)
            return kWsaNoBufferSpace;
        SSL_set_bio(s->ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(s->ssl);
    }
    for (;;) {
        std::unique_lock<std::mutex> hold(s->sslLock);
        // SSL_get_error reads the thread's error queue: what earlier calls
        // left there (a PEM reader's end, say) must not be taken for ours.
        ERR_clear_error();
        int result = SSL_do_handshake(s->ssl);
        int error = SSL_get_error(s->ssl, result);
        if (int err = Flush(socket, *s, hold))
            return err;
        if (result == 1)
            break;
        if (error != SSL_ERROR_WANT_READ)
            return kWsaConnectionAborted;
        int got = 0;
        if (int err = Fill(socket, *s, &got))
            return err;
        if (got == 0)
            return kWsaConnectionAborted;
    }
    if (int verdict = Validate(*s))
        return verdict;
    std::lock_guard<std::mutex> hold(s->sslLock);
    s->connected = true;
    return 0;
}

int Send(uint32_t socket, const char* data, int length, int* sent)
{
    *sent = 0;
    std::shared_ptr<State> s = Find(socket);
    if (!s || !s->connected)
        return kWsaNotConnected;
    std::unique_lock<std::mutex> hold(s->sslLock);
    ERR_clear_error();
    int n = length > 0 ? SSL_write(s->ssl, data, length) : 0;
    if (length > 0 && n <= 0)
        return kWsaConnectionAborted;
    if (int err = Flush(socket, *s, hold))
        return err;
    *sent = n;
    return 0;
}

int Receive(uint32_t socket, char* data, int length, int* received)
{
    *received = 0;
    std::shared_ptr<State> s = Find(socket);
    if (!s || !s->connected)
        return kWsaNotConnected;
    for (;;) {
        std::unique_lock<std::mutex> hold(s->sslLock);
        ERR_clear_error();
        int n = SSL_read(s->ssl, data, length);
        int error = SSL_get_error(s->ssl, n);
        if (int err = Flush(socket, *s, hold))
            return err;
        if (n > 0) {
            *received = n;
            return 0;
        }
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0;  // the peer's close notice: the end
        if (error != SSL_ERROR_WANT_READ)
            return kWsaConnectionAborted;
        int got = 0;
        if (int err = Fill(socket, *s, &got))
            return err;
        if (got == 0)
            return 0;  // the connection ended without a notice
    }
}

int Pending(uint32_t socket, uint32_t* count)
{
    *count = 0;
    std::shared_ptr<State> s = Find(socket);
    if (!s)
        return 0;
    std::lock_guard<std::mutex> hold(s->sslLock);
    if (s->ssl)
        *count = static_cast<uint32_t>(SSL_pending(s->ssl));
    return 0;
}

int Info(uint32_t socket, SecPkgContext_ConnectionInfo* info)
{
    std::shared_ptr<State> s = Find(socket);
    if (!s || !s->connected)
        return kWsaNotConnected;
    std::lock_guard<std::mutex> hold(s->sslLock);
    *info = ConnectionInfoOf(s->ssl);
    return 0;
}

void Forget(uint32_t socket)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    Table().erase(socket);
}

}  // namespace platform::net::secure
