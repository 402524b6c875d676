// Secure sockets: each handle is a cJSecureSocketThread whose two loops run
// the blocking calls of its cJSecureSocket. A handle coming back from the
// natives is used only while it names a live socket of this process.
#include "jsecure_socket.h"
#include "secure_cert_text.h"
#include "zsc_net.h"

#include "zv_network.h"

#include "utils/thread_check.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// With the pause below, a post that never succeeds holds the calling thread for about a second
// before it is given up: 10 attempts with 100 ms after each one.
constexpr int kPostAttempts = 10;
constexpr DWORD kPostPauseMs = 100;

// Each entry point looks its handle up again on every call and keeps no object pointer between
// calls. A null answer has to be handled before anything is read from the object.
cJSecureSocketThread* Find(int32_t handle)
{
    return cJSecureSocketThread::find(handle);
}

// What the provider names beyond the connection's algorithms; empty names
// (the connection's own table then answers) when it cannot tell.
SSLALGORITHMNAMES AlgorithmNames(cJSecureSocketThread* t)
{
    // Zeroed first, so that a provider that fills in nothing leaves terminated empty strings and
    // not stack contents.
    SSLALGORITHMNAMES names{};
    t->secureSocket()->algorithmNames(&names);
    return names;
}

// Connect and receive posts are retried a while: a loop may be busy taking
// its queue.
bool PostRetried(cJSecureSocketThread* t, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posts go to queue 1, which serves connects and receives; sends go to queue 2 and are not
    // retried. The pause also follows the last failed attempt, so false comes back only after all
    // the pauses.
    for (int attempt = 0; attempt < kPostAttempts; ++attempt) {
        if (t->post(1, message, wParam, lParam))
            return true;
        Sleep(kPostPauseMs);
    }
    return false;
}

// A text into a wide buffer as the getters answer it: the length for a null
// buffer, -30000 when it does not fit.
int32_t WideAnswer(const std::u16string& text, char16_t* buffer, int32_t size, bool terminated)
{
    // The length counts char16_t units, not bytes. "X.509" answers 5 without the terminator and 6
    // with it, and a caller that asks with a null buffer must allocate that many units.
    int32_t length = static_cast<int32_t>(text.size()) + (terminated ? 1 : 0);
    if (!buffer)
        return length;
    // An exact fit passes. Nothing is written when the text is too long, so the caller never sees
    // a cut-off text.
    if (size < length)
        return ZV_NET_ERROR_OTHER;
    // c_str() ends in a zero unit, so copying one unit past size() stays inside the string when
    // the terminator is wanted. Five units are 10 bytes.
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(length) * sizeof(char16_t));
    return length;
}

// Runs use on the server certificate of the handle's connection and answers what use returns. An
// unknown handle and a connection without a certificate give the same failure, and use is then not
// called.
template <typename Use>
int32_t WithCertificate(int32_t handle, Use use)
{
    cJSecureSocketThread* t = Find(handle);
    if (!t)
        return ZV_NET_ERROR_OTHER;
    PCCERT_CONTEXT certificate = t->secureSocket()->serverCertificate();
    if (!certificate)
        return ZV_NET_ERROR_OTHER;
    // The context is released right after use returns, so use must copy out what it needs and must
    // not keep the pointer or leave by an exception, which would skip the release.
    int32_t result = use(certificate);
    CertFreeCertificateContext(certificate);
    return result;
}

// Shared by the two validity getters; after chooses NotAfter over NotBefore. The text is copied
// without a terminator, so the caller must go by the returned length.
int32_t Validity(int32_t handle, char* buffer, int32_t size, int32_t* format, bool after)
{
    return WithCertificate(handle, [&](PCCERT_CONTEXT c) -> int32_t {
        std::string text;
        uint32_t kind = 0;
        if (!SecureCert_validityText(after ? c->pCertInfo->NotAfter : c->pCertInfo->NotBefore, &text, &kind))
            return ZV_NET_ERROR_OTHER;
        int32_t length = static_cast<int32_t>(text.size());
        // A length query returns before format is touched: the kind is handed over only together
        // with the text.
        if (!buffer)
            return length;
        if (size < length)
            return ZV_NET_ERROR_OTHER;
        std::memcpy(buffer, text.data(), text.size());
        if (format)
            *format = static_cast<int32_t>(kind);
        return length;
    });
}

}  // namespace

int32_t ZvSecureSocketGetMaxSessions()
{
    THREAD_CHECK_VM_EXECUTION();
    return ZV_SECURE_SOCKET_MAX_SESSIONS;
}

// Arguments are checked before the references are taken, so a refused host or port has nothing to
// give back. Once taken, the references are given back once: below if the open fails, otherwise by
// ZvSecureSocketClose.
int32_t ZvSecureSocketOpen(const char* host, int32_t length, int32_t port)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!ZscNet_hostTextValid(host, length) || !ZscNet_portValid(port, PortUse::Exact))
        return ZV_INVALID_HANDLE;
    if (!ZscNet_takeReferences("ZvSecureSocketOpen", "cJConnManager::openConnection() error",
                               "cJWinSocketEnv::init() error"))
        return ZV_INVALID_HANDLE;
    auto* t = new (std::nothrow) cJSecureSocketThread(host, length, port);
    // The order matters: the object, its handle and its socket are tested before m_valid is read
    // through them, and createThread comes last so that loops start only for an object that passed
    // the rest.
    if (!t || t->handle() == 0 || !t->m_socket || !t->m_socket->m_valid || !t->createThread()) {
        // createThread can fail with a loop already running. Such an object may still be in use by
        // that loop, so both queues are told to quit and the object is not deleted here. Without a
        // running loop nothing else uses it, and delete also accepts the null of a failed
        // allocation.
        if (t && t->running()) {
            t->post(2, WM_QUIT, 0, 0);
            t->post(1, WM_QUIT, 0, 0);
        } else {
            delete t;
        }
        ZscNet_giveReferences();
        return ZV_INVALID_HANDLE;
    }
    // Published last, after every check and the thread start have succeeded. The failure path
    // above returns without publishing.
    t->publish();
    return t->handle();
}

// An answer of 0 says only that the request is in the queue. The connect itself runs later on the
// loop, so its outcome cannot be read from this return value.
int32_t ZvSecureSocketConnect(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t || !t->running() || !PostRetried(t, kLoopConnect, 0, 0))
        return ZV_NET_ERROR_OTHER;
    return 0;
}

// Posted once to queue 2, apart from the queue of connects and receives. No copy is made here: the
// data pointer and the length travel as the two message parameters.
int32_t ZvSecureSocketSend(int32_t handle, const void* data, int32_t length)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t || !t->running())
        return ZV_NET_ERROR_OTHER;
    // A post that fails would lose the data while answering success.
    if (!t->post(2, kLoopSend, reinterpret_cast<WPARAM>(data), static_cast<LPARAM>(length)))
        return ZV_NET_ERROR_OTHER;
    return 0;
}

int32_t ZvSecureSocketReceive(int32_t handle, void* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t || !t->running())
        return ZV_NET_ERROR_OTHER;
    // Bytes the receive loop read ahead serve the receive here, at once;
    // only a receive that needs the connection goes to the loop.
    if (t->receiveHeld(buffer, size))
        return 0;
    const bool posted = PostRetried(t, kLoopReceive, reinterpret_cast<WPARAM>(buffer), static_cast<LPARAM>(size));
    // The object is told how the post went in both cases, so this call must stay between the post
    // and the return, also when the post failed.
    t->receivePosted(posted);
    return posted ? 0 : ZV_NET_ERROR_OTHER;
}

// An unknown handle answers 0 here, not the failure value. So does a failed shutdown: its Winsock
// error goes into shutDown and not to the caller.
int32_t ZvSecureSocketShutdown(int32_t handle, int32_t direction)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t)
        return 0;
    const int how = t->m_socket->translateShutdown(direction);
    int error = shutdown(t->m_socket->m_socket, how) == 0 ? 0 : WSAGetLastError();
    // Any direction other than send-only ends receiving, so bytes read ahead are dropped. After a
    // send-only shutdown they stay available to later receives.
    if (how != SD_SEND)
        t->dropHeld();
    t->shutDown(error);
    return 0;
}

int32_t ZvSecureSocketClose(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    // Withdrawing comes first and makes the close happen once: a second close of the same handle
    // gets null, answers 0 and does not give the references back again.
    cJSecureSocketThread* t = cJSecureSocketThread::withdraw(handle);
    if (!t)
        return 0;
    ZscNet_giveReferences();
    SOCKET s = t->m_socket->m_socket;
    // The member is cleared before the socket is closed, because Windows may give the same socket
    // value to a new socket and the object must not go on naming it.
    t->m_socket->m_socket = INVALID_SOCKET;
    int error = closesocket(s) == 0 ? 0 : WSAGetLastError();
    t->closed(error);
    // The object is not touched after the last post, since the loops may finish from then on.
    t->post(2, WM_QUIT, 0, 0);
    t->post(1, WM_QUIT, 0, 0);
    return 0;
}

int32_t ZvSecureSocketGetAvailable(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t)
        return ZV_NET_ERROR_OTHER;
    u_long count = 0;
    if (ioctlsocket(t->m_socket->m_socket, FIONREAD, &count) != 0)
        return t->translate(WSAGetLastError());
    // Bytes read ahead have left the socket's own buffer and no longer show in FIONREAD, so they
    // are added: 300 waiting and 20 held answer 320.
    return static_cast<int32_t>(count + t->heldCount());
}

// Unlike the wide getters this one has no length query: a null buffer is a failure. The stored
// host text is copied without a terminator.
int32_t ZvSecureSocketGetRemoteAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t || !buffer || static_cast<int32_t>(t->m_socket->m_host.size()) > size)
        return ZV_NET_ERROR_OTHER;
    std::memcpy(buffer, t->m_socket->m_host.data(), t->m_socket->m_host.size());
    return static_cast<int32_t>(t->m_socket->m_host.size());
}

int32_t ZvSecureSocketGetRemotePort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    return t ? t->m_socket->m_port : ZV_NET_ERROR_OTHER;
}

// The handle is only checked for being live. The address is the device's, not one read from this
// socket.
int32_t ZvSecureSocketGetLocalAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    in_addr address{};
    if (!Find(handle) || !ZscNet_deviceAddress(&address))
        return ZV_NET_ERROR_OTHER;
    return ZscNet_copyText(ZscNet_dottedText(address), buffer, size);
}

int32_t ZvSecureSocketGetLocalPort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    if (!t)
        return ZV_NET_ERROR_OTHER;
    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(t->m_socket->m_socket, reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR)
        return ZV_NET_ERROR_OTHER;
    // The port arrives in network byte order: the bytes 1F 90 become 8080.
    return ntohs(local.sin_port);
}

int32_t ZvSecureSocketSetOption(int32_t handle, int32_t option, int32_t value)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    return t ? ZscNet_setSocketOption(t->m_socket->m_socket, option, value) : ZV_NET_ERROR_OTHER;
}

int32_t ZvSecureSocketGetOption(int32_t handle, int32_t option)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    return t ? ZscNet_getSocketOption(t->m_socket->m_socket, option) : ZV_NET_ERROR_OTHER;
}

int32_t ZvSecureSocketGetProtocol(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    SSLCONNECTIONINFO info{};
    if (!t || !t->secureSocket()->connectionInfo(&info))
        return ZV_NET_ERROR_OTHER;
    int32_t protocol = SecureCert_protocol(info);
    // Each negative result is folded into the one failure value, so callers see either a protocol
    // number or that.
    return protocol < 0 ? ZV_NET_ERROR_OTHER : protocol;
}

int32_t ZvSecureSocketGetCipherSuite(int32_t handle, char16_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    SSLCONNECTIONINFO info{};
    if (!t || !t->secureSocket()->connectionInfo(&info))
        return ZV_NET_ERROR_OTHER;
    // The names are a temporary that lives until the whole expression ends, so the pointer into it
    // stays valid while the text is built.
    return WideAnswer(SecureCert_cipherSuiteName(info, AlgorithmNames(t).szCipherSuite), buffer, size, false);
}

int32_t ZvSecureSocketCertGetType(int32_t handle, char16_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    // The text is fixed, yet it is answered only while the connection has a server certificate.
    return WithCertificate(handle, [&](PCCERT_CONTEXT) { return WideAnswer(u"X.509", buffer, size, false); });
}

int32_t ZvSecureSocketCertGetVersion(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    // X.509 stores the version counted from zero: a version 3 certificate holds 2 and answers 3.
    return WithCertificate(handle,
                           [](PCCERT_CONTEXT c) { return static_cast<int32_t>(c->pCertInfo->dwVersion) + 1; });
}

int32_t ZvSecureSocketCertGetSubject(int32_t handle, char16_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    // Subject and issuer count the terminator, unlike the type and algorithm names: a name of 12
    // units answers 13 and needs room for 13.
    return WithCertificate(
        handle, [&](PCCERT_CONTEXT c) { return WideAnswer(SecureCert_nameText(c, false), buffer, size, true); });
}

int32_t ZvSecureSocketCertGetIssuer(int32_t handle, char16_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithCertificate(
        handle, [&](PCCERT_CONTEXT c) { return WideAnswer(SecureCert_nameText(c, true), buffer, size, true); });
}

// Works from the connection's algorithm info and not through WithCertificate, so it depends on
// connectionInfo succeeding.
int32_t ZvSecureSocketCertGetSigAlgName(int32_t handle, char16_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    cJSecureSocketThread* t = Find(handle);
    SSLCONNECTIONINFO info{};
    if (!t || !t->secureSocket()->connectionInfo(&info))
        return ZV_NET_ERROR_OTHER;
    return WideAnswer(SecureCert_sigAlgName(info, AlgorithmNames(t).szSignatureAlg), buffer, size, false);
}

int32_t ZvSecureSocketCertGetNotBefore(int32_t handle, char* buffer, int32_t size, int32_t* format)
{
    THREAD_CHECK_VM_EXECUTION();
    return Validity(handle, buffer, size, format, false);
}

int32_t ZvSecureSocketCertGetNotAfter(int32_t handle, char* buffer, int32_t size, int32_t* format)
{
    THREAD_CHECK_VM_EXECUTION();
    return Validity(handle, buffer, size, format, true);
}

int32_t ZvSecureSocketCertGetSerialNumber(int32_t handle, uint8_t* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    return WithCertificate(handle, [&](PCCERT_CONTEXT c) -> int32_t {
        std::vector<uint8_t> serial = SecureCert_serial(c);
        int32_t count = static_cast<int32_t>(serial.size());
        if (!buffer)
            return count;
        // A size below 1 is refused even when the serial is empty; a null buffer has already been
        // answered with the byte count.
        if (size < 1 || size < count)
            return ZV_NET_ERROR_OTHER;
        std::memcpy(buffer, serial.data(), serial.size());
        return count;
    });
}
