#include "net/secure_socket.h"

#include "crypt/crypt_internal.h"
#include "net/host_socket.h"
#include "net/tls_info.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sslsock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::net::secure {

namespace {

constexpr int kWsaInterrupted = 10004;
constexpr int kWsaNotSocket = 10038;
constexpr int kWsaNotConnected = 10057;
constexpr int kWsaConnectionAborted = 10053;
constexpr int kWsaNoBufferSpace = 10055;
constexpr int kWsaWouldBlock = 10035;
constexpr int kWsaShutDown = 10058;
constexpr unsigned long kCertX509 = 1;
constexpr int kRefused = 2;

struct Blob {
    unsigned long size;
    unsigned char* bytes;
};

// Bytes one look at the host socket takes at most: several records.
constexpr size_t kSocketAhead = 64 * 1024;

// What the read side of the connection found on the host socket in the
// last call into OpenSSL, and the bytes taken from it that OpenSSL has not
// read yet (sslLock).
struct Link {
    uint32_t socket = 0;
    bool ended = false;       // the peer closed the connection
    int error = 0;            // the host's error, other than "nothing yet"
    bool bufferOnly = false;  // reads answer "nothing yet" without a look at the socket
    std::vector<char> ahead;
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
    size_t Held() const { return aheadEnd - aheadStart; }
};

struct State {
    std::mutex sslLock;   // the SSL object and `link`
    std::mutex sendLock;  // the order of records on the wire
    Link link;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ValidateFn hook = nullptr;
    void* argument = nullptr;
    std::string peer;  // the server's host name or address, when the socket's user gave it
    bool connected = false;

    ~State()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

// OpenSSL reads the host socket through the link: one look at the socket
// takes all that has arrived (up to several records) into the link's
// buffer, from which OpenSSL reads each record's header and then its rest.
// (OpenSSL's own read-ahead would take them straight into its record
// buffer, but it moves what follows each record to the buffer's front
// before the next: more copying than this one copy.) The read never waits:
// with nothing there, it asks OpenSSL to come back (as an empty memory
// buffer would), and the caller waits for the socket with the SSL object
// unlocked. The peer's end and host errors are told the same way and kept
// in the link: OpenSSL's own state stays as it was, so the end stays the
// end for every later receive.
int ReadSocket(BIO* bio, char* data, int length)
{
    auto* link = static_cast<Link*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (length <= 0)
        return 0;
    int received = 0;
    int err = 0;
    if (link->Held() == 0) {
        if (link->ahead.size() < kSocketAhead)
            link->ahead.resize(kSocketAhead);
        err = link->bufferOnly ? kWsaWouldBlock
                               : platform::net::ReceiveArrived(link->socket, link->ahead.data(),
                                                               static_cast<int>(link->ahead.size()), &received);
        link->aheadStart = 0;
        link->aheadEnd = err == 0 && received > 0 ? static_cast<size_t>(received) : 0;
    }
    if (link->Held() > 0) {
        const size_t n = std::min(link->Held(), static_cast<size_t>(length));
        std::memcpy(data, link->ahead.data() + link->aheadStart, n);
        link->aheadStart += n;
        return static_cast<int>(n);
    }
    if (err == 0)
        link->ended = true;
    else if (err != kWsaWouldBlock)
        link->error = err;
    BIO_set_retry_read(bio);
    return -1;
}

long ControlSocket(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO* NewSocketReader(Link* link)
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "moltra host socket");
        if (m) {
            BIO_meth_set_read(m, ReadSocket);
            BIO_meth_set_ctrl(m, ControlSocket);
        }
        return m;
    }();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) {
        BIO_set_data(bio, link);
        BIO_set_init(bio, 1);
    }
    return bio;
}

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

// A host call made inside a secure call that no longer finds the socket: the
// socket was closed while the call was under way (its TLS state, which the
// call found, goes only after the host socket), so the call answers as a
// plain socket's call that a close ends.
int ClosedMeanwhile(int err)
{
    return err == kWsaNotSocket ? kWsaInterrupted : err;
}

std::atomic<void (*)()> g_waitHook{nullptr};

// Sends what OpenSSL wrote. Called with sslLock held in `held`, which it
// releases once the bytes are taken, keeping their order through sendLock.
int Flush(uint32_t socket, State& s, std::unique_lock<std::mutex>& held)
{
    // Most reads write nothing: they need not wait for a send under way.
    if (BIO_ctrl_pending(SSL_get_wbio(s.ssl)) == 0) {
        held.unlock();
        return 0;
    }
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
    return ClosedMeanwhile(platform::net::Send(socket, out.data(), static_cast<int>(out.size()), 0, &sent));
}

// After a call into OpenSSL that wanted the peer's next bytes: 0 once they
// may be there (the call is to be made again), *ended at the peer's end, or
// the error that ends the wait. A shutdown while the thread waited ends its
// receive as the connection's end, as for a plain socket's blocked receive.
int AwaitPeer(uint32_t socket, const Link& found, bool* waited, bool* ended)
{
    if (found.error == kWsaShutDown && *waited) {
        *ended = true;
        return 0;
    }
    if (found.error)
        return ClosedMeanwhile(found.error);
    if (found.ended) {
        *ended = true;
        return 0;
    }
    *waited = true;
    if (auto hook = g_waitHook.load())
        hook();
    return ClosedMeanwhile(platform::net::WaitReceivable(socket));
}

// What OpenSSL's verification of the server's chain found, as the hook's
// flags: every fault, not only the first, so that the hook can weigh them in
// its own order.
int NoteFault(int ok, X509_STORE_CTX* context)
{
    if (ok)
        return 1;
    auto* flags = static_cast<unsigned long*>(X509_STORE_CTX_get_app_data(context));
    switch (X509_STORE_CTX_get_error(context)) {
    case X509_V_ERR_CERT_HAS_EXPIRED: *flags |= SSL_CERT_FLAG_EXPIRED; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: *flags |= SSL_CERT_FLAG_NOT_YET_VALID; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: *flags |= SSL_CERT_FLAG_NAME_MISMATCH; break;
    default: *flags |= SSL_CERT_FLAG_ISSUER_UNKNOWN; break;
    }
    return 1;  // go on, to find the rest
}

bool IsAddress(const std::string& text)
{
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(text.c_str());
    ASN1_OCTET_STRING_free(address);
    return address != nullptr;
}

// The chain checked as a browser checks it: up to one of the device's
// anchors, each certificate within its dates at the device's time, fit for
// a TLS server, and the leaf naming the peer (RFC 6125 as OpenSSL applies
// it: alternative names first, wildcards only as a whole left-most label).
unsigned long VerifyChain(SSL* ssl, const std::string& peer)
{
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (!chain || sk_X509_num(chain) == 0)
        return SSL_CERT_FLAG_ISSUER_UNKNOWN;
    X509_STORE* anchors = platform::crypt::NewDeviceAnchorStore();
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    unsigned long flags = 0;
    if (anchors && context && X509_STORE_CTX_init(context, anchors, sk_X509_value(chain, 0), chain) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
        X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
        X509_VERIFY_PARAM_set_time(param, platform::crypt::DeviceVerificationTime());
        if (!peer.empty()) {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            // An address is checked against the address entries alone.
            int named = IsAddress(peer) ? X509_VERIFY_PARAM_set1_ip_asc(param, peer.c_str())
                                        : X509_VERIFY_PARAM_set1_host(param, peer.c_str(), peer.size());
            if (named != 1)
                flags |= SSL_CERT_FLAG_NAME_MISMATCH;
        }
        X509_STORE_CTX_set_app_data(context, &flags);
        X509_STORE_CTX_set_verify_cb(context, NoteFault);
        if (X509_verify_cert(context) != 1 && flags == 0)
            flags = SSL_CERT_FLAG_ISSUER_UNKNOWN;
    } else {
        flags = SSL_CERT_FLAG_ISSUER_UNKNOWN;
    }
    X509_STORE_CTX_free(context);
    X509_STORE_free(anchors);
    return flags;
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
    unsigned long flags = VerifyChain(s.ssl, s.peer);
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
    // The chain is judged by the hook, with the provider's flags.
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

int SetPeerName(uint32_t socket, const std::string& name)
{
    std::shared_ptr<State> s = Find(socket);
    if (!s)
        return 10022;  // WSAEINVAL
    std::lock_guard<std::mutex> hold(s->sslLock);
    s->peer = name;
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
        s->link.socket = socket;
        BIO* reader = NewSocketReader(&s->link);
        BIO* writer = BIO_new(BIO_s_mem());
        if (!reader || !writer) {
            BIO_free(reader);
            BIO_free(writer);
            return kWsaNoBufferSpace;
        }
        SSL_set_bio(s->ssl, reader, writer);
        SSL_set_connect_state(s->ssl);
        // A server with a certificate per name presents the one asked for;
        // an address is never sent as a name.
        if (!s->peer.empty() && !IsAddress(s->peer))
            SSL_set_tlsext_host_name(s->ssl, s->peer.c_str());
    }
    for (bool waited = false;;) {
        std::unique_lock<std::mutex> hold(s->sslLock);
        s->link.ended = false;
        s->link.error = 0;
        // SSL_get_error reads the thread's error queue: what earlier calls
        // left there (a PEM reader's end, say) must not be taken for ours.
        ERR_clear_error();
        int result = SSL_do_handshake(s->ssl);
        int error = SSL_get_error(s->ssl, result);
        const Link found = s->link;
        if (int err = Flush(socket, *s, hold))
            return err;
        if (result == 1)
            break;
        if (error != SSL_ERROR_WANT_READ)
            return kWsaConnectionAborted;
        bool ended = false;
        if (int err = AwaitPeer(socket, found, &waited, &ended))
            return err;
        if (ended)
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
    for (bool waited = false;;) {
        std::unique_lock<std::mutex> hold(s->sslLock);
        s->link.ended = false;
        s->link.error = 0;
        ERR_clear_error();
        int n = SSL_read(s->ssl, data, length);
        int error = SSL_get_error(s->ssl, n);
        const Link found = s->link;
        if (n > 0) {
            // As a plain receive takes all that has arrived, records OpenSSL
            // or the link already hold fill the rest. The socket is not read
            // for them: what it would answer (the end, an error) stays for the
            // next call, as does a record that has arrived in part.
            s->link.bufferOnly = true;
            for (int more; n < length && (SSL_has_pending(s->ssl) || s->link.Held() > 0) &&
                           (more = SSL_read(s->ssl, data + n, length - n)) > 0;)
                n += more;
            s->link.bufferOnly = false;
            ERR_clear_error();
        }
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
        bool ended = false;
        if (int err = AwaitPeer(socket, found, &waited, &ended))
            return err;
        if (ended)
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
    // Bytes of the link's buffer count as the host socket's do.
    if (s->ssl)
        *count = static_cast<uint32_t>(SSL_pending(s->ssl) + s->link.Held());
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

int AlgorithmNames(uint32_t socket, std::u16string* cipherSuite, std::u16string* signature)
{
    std::shared_ptr<State> s = Find(socket);
    if (!s || !s->connected)
        return kWsaNotConnected;
    std::lock_guard<std::mutex> hold(s->sslLock);
    *cipherSuite = CipherInfoOf(s->ssl).szCipherSuite;
    *signature = SignatureAlgorithmName(s->ssl);
    return 0;
}

void SetWaitHook(void (*hook)())
{
    g_waitHook = hook;
}

void Forget(uint32_t socket)
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    Table().erase(socket);
}

}  // namespace platform::net::secure
