/*
 * Runs blocking TCP and SSL socket calls on two message-loop threads per connection and reports
 * each outcome as an event under the connection's handle. A cJSocketThread owns its cJSocket;
 * createThread() has to succeed before post() can reach a loop, and the last loop to end deletes
 * both. The secure variant also checks the server's certificate in a provider callback and turns
 * failures into its own error codes. Its loop 1 reads ahead into a ring, from which receiveHeld()
 * can answer a receive without a trip through the loop. m_heldLock guards the ring's counters,
 * m_lock the certificate and the cached connection details.
 */
#include "jsecure_socket.h"

#include "secure_cert_text.h"

#include "km_notifiers.h"
#include "kve_run_services.h"
#include "zv_network.h"

#include "utils/handle_table.h"
#include "utils/locale_mgr.h"
#include "utils/trace_log.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTimedOut = 10060;
// Loop 1 reads ahead at most this much for the receives that follow, what
// has arrived (several records) at a time.
constexpr size_t kReadAheadBound = 256 * 1024;
constexpr int kReadAheadPiece = 64 * 1024;
// The ring of held bytes: the bound and one more receive.
constexpr size_t kHeldRing = kReadAheadBound + kReadAheadPiece;
// Below this much held, reading ahead starts again: loop 1 refills while the
// receives take the rest, and a receive seldom has to wait for it.
constexpr size_t kReadAheadResume = kReadAheadBound / 2;
constexpr int kRefused = SSL_ERR_FAILED;
constexpr UINT kServerUnreachableText = 1473;
constexpr UINT kCaption = 1471;

// The two test issuers whose certificates are refused as untrusted.
constexpr char16_t kBadCertIssuer[] = u"O=Sun Microsystems; C=badcert";
constexpr char16_t kUntrustedIssuer[] = u"O=Sun Microsystems; CN=untrusted";

// The handles of the secure sockets; only cJSecureSocketThread objects are
// published. Never destroyed: a loop may still destroy its object while the
// process ends.
HandleTable<cJSocketThread*>& Threads()
{
    static auto* table = new HandleTable<cJSocketThread*>;
    return *table;
}

void Trace(const char* function, const char* format, int value)
{
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, format, value);
}

// Never gives 0: callers use 0 for success, so a failure without a recorded error would otherwise
// be reported as a connection made.
int LastError()
{
    int error = WSAGetLastError();
    return error ? error : WSAECONNABORTED;
}

}  // namespace

// ---- cJSocket ------------------------------------------------------------------------------

cJSocket::cJSocket(const char* host, int length, int port)
    : m_port(port), m_host(host && length > 0 ? std::string(host, static_cast<size_t>(length)) : std::string())
{
    // Nothing is thrown when this fails; m_valid stays 0, and whoever created the object has to
    // look at it before going on.
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_valid = m_socket != INVALID_SOCKET ? 1 : 0;
}

cJSocket::~cJSocket()
{
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
}

int cJSocket::translateShutdown(int direction)
{
    // 1 and 2 close one direction; every other value closes both.
    return direction == 1 ? SD_RECEIVE : direction == 2 ? SD_SEND : SD_BOTH;
}

int cJSocket::translateOption(int option)
{
    // TCP_NODELAY belongs to the IPPROTO_TCP level and the other four to SOL_SOCKET, so the caller
    // has to choose the level to match. -1 marks an option that is not known.
    switch (option) {
    case 1: return TCP_NODELAY;
    case 2: return SO_KEEPALIVE;
    case 3: return SO_LINGER;
    case 4: return SO_RCVBUF;
    case 5: return SO_SNDBUF;
    default: return -1;
    }
}

int cJSocket::connect()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(m_port));
    if (hostent* entry = gethostbyname(m_host.c_str()); entry && entry->h_length == 4 && entry->h_addr_list[0]) {
        std::memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
    } else {
        // Reached when the lookup gives no four-byte address; the host may still be dotted text,
        // which inet_addr reads without a lookup.
        address.sin_addr.s_addr = inet_addr(m_host.c_str());
        if (address.sin_addr.s_addr == INADDR_NONE) {
            int error = LastError();
            Trace("cJSocket::connect", "Enter to gethostbyname and has an erorr # %d", error);
            return error;
        }
    }
    if (!inet_ntoa(address.sin_addr)) {
        Trace("cJSocket::connect", "the connected server TCP/IP is NOT Valid!!", 0);
        kve_runServices().host.messageBox(nullptr, LocaleMgr_LoadStr(kServerUnreachableText),
                                          LocaleMgr_LoadStr(kCaption), MB_ICONEXCLAMATION | MB_OK);
    }
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Taken before the trace call, which could change the thread's last error.
        int error = LastError();
        Trace("cJSocket::connect", "Connect FAIL %d", error);
        return error;
    }
    return 0;
}

int cJSocket::send(const void* data, int length)
{
    // May send fewer bytes than asked; the count goes back unchanged, so the receiver of the event
    // has to deal with the rest.
    return ::send(m_socket, static_cast<const char*>(data), length, 0);
}

int cJSocket::receive(void* buffer, int size)
{
    return ::recv(m_socket, static_cast<char*>(buffer), size, 0);
}

// ---- cJSecureSocket ------------------------------------------------------------------------

cJSecureSocket::cJSecureSocket(const char* host, int length, int port, DWORD protocol)
    : cJSocket(host, length, port)
{
    if (!m_valid)
        return;
    DWORD mode = SO_SEC_SSL;
    // The hook carries this object's address, so the object must not move or go away while the
    // provider can still call back.
    SSLVALIDATECERTHOOK hook{validateCertificate, this};
    SSLPROTOCOLS protocols{1, {{protocol, 0, 0}}};
    DWORD returned = 0;
    // The provider sends the host as the server's name and verifies the
    // certificate against it.
    std::string peer = m_host.substr(0, m_host.find('\0'));
    // The steps run in order and the first failure skips the rest, leaving m_valid at 0. The peer
    // name is cut at the first NUL because connect() looks the host up through c_str(), which ends
    // there too; the name verified is thus the name connected to. The length passed includes the
    // terminator.
    m_valid = setsockopt(m_socket, SOL_SOCKET, SO_SECURE, reinterpret_cast<const char*>(&mode), sizeof mode) == 0 &&
                      WSAIoctl(m_socket, SO_SSL_SET_PEERNAME, peer.data(), static_cast<DWORD>(peer.size() + 1),
                               nullptr, 0, &returned, nullptr, nullptr) == 0 &&
                      WSAIoctl(m_socket, SO_SSL_SET_VALIDATE_CERT_HOOK, &hook, sizeof hook, nullptr, 0, &returned,
                               nullptr, nullptr) == 0 &&
                      WSAIoctl(m_socket, SO_SSL_SET_PROTOCOLS, &protocols, sizeof protocols, nullptr, 0, &returned,
                               nullptr, nullptr) == 0
                  ? 1
                  : 0;
}

cJSecureSocket::~cJSecureSocket()
{
    if (m_certificate)
        CertFreeCertificateContext(m_certificate);
}

int CALLBACK cJSecureSocket::validateCertificate(DWORD type, LPVOID arg, DWORD chainLength, LPBLOB chain,
                                                 DWORD flags)
{
    return static_cast<cJSecureSocket*>(arg)->validate(type, chainLength, chain, flags);
}

int cJSecureSocket::validate(DWORD type, DWORD chainLength, LPBLOB chain, DWORD flags)
{
    // Only the first certificate of the chain, the server's own, is decoded. An empty chain or
    // undecodable data gives null, which is refused below.
    PCCERT_CONTEXT certificate = chainLength > 0 && chain
                                     ? CertCreateCertificateContext(X509_ASN_ENCODING, chain[0].pBlobData,
                                                                    chain[0].cbSize)
                                     : nullptr;
    {
        // Stored before any check, so serverCertificate() can show a refused certificate as well.
        // The object now owns the context; the checks below use it without freeing it.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_certificate)
            CertFreeCertificateContext(m_certificate);
        m_certificate = certificate;
    }
    auto refuse = [&](int32_t reason) {
        // The provider is told only that the certificate was refused. The reason waits here until
        // translate() meets kRefused and puts it in the event.
        m_lastReason = reason;
        return kRefused;
    };
    if (type != SSL_CERT_X59 || !certificate)
        return refuse(ZV_NET_ERROR_OTHER);
    std::u16string issuer = SecureCert_nameText(certificate, true);
    if (issuer == kBadCertIssuer || issuer == kUntrustedIssuer)
        return refuse(108);
    // The order of the checks decides which reason is reported: a certificate that is both expired
    // and from an unknown issuer gives 108, not 103.
    if (flags & SSL_CERT_FLAG_ISSUER_UNKNOWN)
        return refuse(108);
    // Null stands for the current time. The result is negative before the validity period,
    // positive after it and 0 within it, so a certificate that ran out yesterday gives 1 and is
    // refused with 103.
    LONG time = CertVerifyTimeValidity(nullptr, certificate->pCertInfo);
    if (time < 0)
        return refuse(106);
    if (time > 0)
        return refuse(103);
    // The leaf's dates hold, but an authority above it may be out of its own.
    if (flags & SSL_CERT_FLAG_NOT_YET_VALID)
        return refuse(106);
    if (flags & SSL_CERT_FLAG_EXPIRED)
        return refuse(103);
    // A chain that holds is worth nothing for another server: the provider
    // found the name connected to missing from the certificate.
    if (flags & SSL_CERT_FLAG_NAME_MISMATCH)
        return refuse(107);
    // Clears the reason of an earlier refusal, which translate() could otherwise still report.
    m_lastReason = 0;
    return SSL_ERR_OKAY;
}

bool cJSecureSocket::connectionInfo(SSLCONNECTIONINFO* info)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_infoValid) {
        DWORD returned = 0;
        // Asked of the provider until one full answer has come, then served from m_info. A failed
        // or short answer leaves m_infoValid false, so the next call tries again, and *info is
        // left untouched.
        m_infoValid = WSAIoctl(m_socket, SO_SSL_GET_CONNECTION_INFO, nullptr, 0, &m_info, sizeof m_info, &returned,
                               nullptr, nullptr) == 0 &&
                      returned == sizeof m_info;
    }
    if (m_infoValid)
        *info = m_info;
    return m_infoValid;
}

bool cJSecureSocket::algorithmNames(SSLALGORITHMNAMES* names)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_namesValid) {
        DWORD returned = 0;
        m_namesValid = WSAIoctl(m_socket, SO_SSL_GET_ALGORITHM_NAMES, nullptr, 0, &m_names, sizeof m_names,
                                &returned, nullptr, nullptr) == 0 &&
                       returned == sizeof m_names;
        // The provider terminates both; a short answer must not read past.
        m_names.szCipherSuite[SZ_ALG_MAX_SIZE - 1] = 0;
        m_names.szSignatureAlg[SZ_ALG_MAX_SIZE - 1] = 0;
    }
    if (m_namesValid)
        *names = m_names;
    return m_namesValid;
}

PCCERT_CONTEXT cJSecureSocket::serverCertificate()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The caller gets a reference of its own and must free it; it stays usable when a later
    // validation replaces m_certificate. Null until a certificate has been decoded.
    return m_certificate ? CertDuplicateCertificateContext(m_certificate) : nullptr;
}

// ---- cJSocketThread ------------------------------------------------------------------------

cJSocketThread::cJSocketThread(cJSocket* socket) : m_socket(socket), m_handle(Threads().Reserve()) {}

cJSocketThread::~cJSocketThread()
{
    // The socket is closed before the handle is given back, so the handle is not released while
    // its connection is still open.
    delete m_socket;
    Threads().Release(m_handle);
}

namespace {

// Lives on the stack of createThread(), which waits for ready. A loop must copy what it needs
// before it sets the event and must not touch the structure afterwards.
struct LoopStart {
    cJSocketThread* owner;
    HANDLE ready;
};

}  // namespace

bool cJSocketThread::createThread()
{
    // Set to the full count before either loop starts; counted up one by one, a first loop that
    // ended early would delete the object while the second was being created.
    m_loopsLeft = 2;
    for (DWORD* id : {&m_loop1, &m_loop2}) {
        LoopStart start{this, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        DWORD threadId = 0;
        HANDLE thread = start.ready ? CreateThread(nullptr, 0, loop, &start, 0, &threadId) : nullptr;
        if (!thread) {
            if (start.ready)
                CloseHandle(start.ready);
            // When loop 1 cannot start, 2 - 2 = 0 loops remain and the object is still the
            // caller's to delete. When only loop 2 fails, 1 remains: loop 1 is running and deletes
            // the object when it ends, so the caller must not.
            m_loopsLeft -= id == &m_loop1 ? 2 : 1;
            return false;
        }
        // The loop's message queue exists before anything is posted to it.
        WaitForSingleObject(start.ready, INFINITE);
        CloseHandle(start.ready);
        // Closing the handle does not stop the thread; the loop is reached through its thread id
        // from here on.
        CloseHandle(thread);
        *id = threadId;
    }
    return true;
}

bool cJSocketThread::post(int loop, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any number but 1 means loop 2. A false result means the message was not queued, so no event
    // will follow for it.
    DWORD id = loop == 1 ? m_loop1 : m_loop2;
    return id != kNoThread && PostThreadMessageW(id, message, wParam, lParam);
}

DWORD WINAPI cJSocketThread::loop(LPVOID parameter)
{
    LoopStart* start = static_cast<LoopStart*>(parameter);
    cJSocketThread* self = start->owner;
    MSG message;
    // A thread has no message queue until it first asks for one, and PostThreadMessageW fails
    // without it. This call creates the queue and removes nothing.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(start->ready);
    for (;;) {
        // 0 means WM_QUIT, which ends the loop; -1 is an error and is only skipped.
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1)
            continue;
        if (!got)
            break;
        // Messages are handled one at a time, so a blocking call holds up only what was posted to
        // the same loop. Send and receive messages carry bare pointers, and the buffers must stay
        // valid until the matching event is reported.
        switch (message.message) {
        case kLoopConnect: self->connected(self->m_socket->connect()); break;
        case kLoopSend:
            self->sent(self->m_socket->send(reinterpret_cast<const void*>(message.wParam),
                                            static_cast<int>(message.lParam)));
            break;
        case kLoopReceive:
            self->receive(reinterpret_cast<void*>(message.wParam), static_cast<int>(message.lParam));
            break;
        case kLoopReadAhead: self->resumeReadAhead(); break;
        default: break;
        }
    }
    // The last loop to end takes the object with it.
    if (--self->m_loopsLeft == 0)
        delete self;
    return 0;
}

void cJSocketThread::connected(int error)
{
    // Plain sockets report through their own notifier with events 1 to 5, and every failure
    // becomes -30000. The secure overrides use another notifier, count from 0 and keep the kinds
    // of failure apart.
    KmNotifySocketEvent(m_handle, 1, error ? -30000 : 0);
}

void cJSocketThread::sent(int result)
{
    KmNotifySocketEvent(m_handle, 2, result < 0 ? -30000 : result);
}

void cJSocketThread::receive(void* buffer, int size)
{
    received(m_socket->receive(buffer, size));
}

void cJSocketThread::received(int result)
{
    // 0 passes through as the end of the stream: a receive of 512 bytes reports 512, an orderly
    // close 0 and an error -30000.
    KmNotifySocketEvent(m_handle, 3, result < 0 ? -30000 : result);
}

void cJSocketThread::closed(int error)
{
    KmNotifySocketEvent(m_handle, 5, error ? -30000 : 0);
}

void cJSocketThread::shutDown(int error)
{
    KmNotifySocketEvent(m_handle, 4, error ? -30000 : 0);
}

// ---- cJSecureSocketThread ------------------------------------------------------------------

cJSecureSocketThread::cJSecureSocketThread(const char* host, int length, int port)
    : cJSocketThread(new cJSecureSocket(host, length, port, 3))
{
}

int32_t cJSecureSocketThread::translate(int error)
{
    switch (error) {
    case 0: return 0;
    // m_lastReason is meaningful only for this error, as validate() sets it just before it makes
    // the provider refuse.
    case kRefused: return secureSocket()->m_lastReason;
    case kTimedOut: return ZV_NET_ERROR_TIMEOUT;
    default: return ZV_NET_ERROR_OTHER;
    }
}

void cJSecureSocketThread::publish()
{
    Threads().Publish(handle(), this);
}

cJSecureSocketThread* cJSecureSocketThread::find(int32_t handle)
{
    return static_cast<cJSecureSocketThread*>(Threads().Find(handle));
}

cJSecureSocketThread* cJSecureSocketThread::withdraw(int32_t handle)
{
    return static_cast<cJSecureSocketThread*>(Threads().Withdraw(handle));
}

std::vector<int32_t> cJSecureSocketThread::openHandles()
{
    return Threads().Published();
}

void cJSecureSocketThread::connected(int error)
{
    KmNotifySecureSocketEvent(handle(), 0, translate(error));
}

void cJSecureSocketThread::sent(int result)
{
    // The last error is kept per thread, so this has to run on the thread whose send failed,
    // before it makes another socket call.
    KmNotifySecureSocketEvent(handle(), 1, result >= 0 ? result : translate(LastError()));
}

void cJSecureSocketThread::received(int result)
{
    report(result >= 0 ? result : translate(LastError()));
}

void cJSecureSocketThread::report(int32_t value)
{
    // Both ways of answering a receive end here: receiveHeld() on its caller's thread and
    // receive() on loop 1.
    KmNotifySecureSocketEvent(handle(), 2, value);
}

// The caller holds m_heldLock and passes a size above 0. True means *value is the answer to the
// receive: a byte count or, once the ring is empty, the recorded end, which stays and is given
// again to later receives. False means nothing is held and the socket has to be asked.
bool cJSecureSocketThread::takeHeldLocked(void* buffer, int32_t size, int32_t* value)
{
    if (m_heldCount == 0) {
        *value = m_heldEndValue;
        return m_heldEnd;
    }
    const size_t n = std::min<size_t>(m_heldCount, static_cast<size_t>(size));
    // The bytes may run over the ring's end. With a ring of 327680, a start of 327000 and 1000
    // bytes to take, 680 come from the end and 320 from the front, and the new start is 320.
    const size_t first = std::min(n, m_held.size() - m_heldStart);
    std::memcpy(buffer, m_held.data() + m_heldStart, first);
    std::memcpy(static_cast<char*>(buffer) + first, m_held.data(), n - first);
    m_heldStart = (m_heldStart + n) % m_held.size();
    m_heldCount -= n;
    *value = static_cast<int32_t>(n);
    return true;
}

bool cJSecureSocketThread::receiveHeld(void* buffer, int32_t size)
{
    int32_t value = 0;
    bool resume = false;
    {
        std::lock_guard<std::mutex> hold(m_heldLock);
        // A receive already on its way to loop 1 must be answered first, or later bytes would
        // overtake earlier ones. On false this receive is counted as under way, so the caller has
        // to post it to loop 1 and pass the outcome to receivePosted().
        if (m_receiving > 0 || size <= 0 || !takeHeldLocked(buffer, size, &value)) {
            ++m_receiving;
            return false;
        }
        // Cleared under the lock, so one pause leads to one refill message. If a receive of 16384
        // takes the held bytes from 140000 to 123616, that is below 131072 and reading ahead
        // resumes.
        if (m_aheadPaused && m_heldCount < kReadAheadResume) {
            m_aheadPaused = false;
            resume = true;
        }
    }
    // Called after the lock is released, so the notifier never runs under m_heldLock here.
    report(value);
    // Queued ahead of any receive posted later, so bytes keep their order.
    // When the post fails, the receive that finds nothing held goes to loop
    // 1 as before.
    if (resume)
        post(1, kLoopReadAhead, 0, 0);
    return true;
}

void cJSecureSocketThread::receivePosted(bool posted)
{
    if (posted)
        return;
    std::lock_guard<std::mutex> hold(m_heldLock);
    // Takes back the count made by receiveHeld(). Left standing, it would send every later receive
    // to loop 1 even with bytes held. For a posted receive, receive() does the counting down.
    --m_receiving;
}

uint32_t cJSecureSocketThread::heldCount()
{
    std::lock_guard<std::mutex> hold(m_heldLock);
    return static_cast<uint32_t>(m_heldCount);
}

void cJSecureSocketThread::dropHeld()
{
    std::lock_guard<std::mutex> hold(m_heldLock);
    m_heldStart = 0;
    m_heldCount = 0;
    // Tells a read-ahead under way on loop 1, which runs without the lock, that its result belongs
    // to the dropped data and must not be counted.
    ++m_heldDrops;
    m_heldEnd = false;
    m_heldEndValue = 0;
}

void cJSecureSocketThread::receive(void* buffer, int size)
{
    // Bytes read ahead since the receive was posted come first.
    int32_t value = 0;
    bool served;
    {
        std::lock_guard<std::mutex> hold(m_heldLock);
        served = size > 0 && takeHeldLocked(buffer, size, &value);
    }
    if (!served) {
        // Blocks without the lock, so receiveHeld(), heldCount() and dropHeld() do not wait for
        // the server. With nothing held, the bytes go straight into the caller's buffer.
        const int result = m_socket->receive(buffer, size);
        value = result >= 0 ? result : translate(LastError());
    }
    {
        std::lock_guard<std::mutex> hold(m_heldLock);
        // Counted down before the report, so a receive made in answer to the event is not turned
        // away on account of this one.
        if (m_receiving > 0)
            --m_receiving;
    }
    report(value);
    // Comes after the report, so the waiting receive gets its bytes without being delayed by
    // further reading.
    if (value > 0)
        readAhead();
}

void cJSecureSocketThread::resumeReadAhead()
{
    // Runs as a message on loop 1 and not in receiveHeld() itself, which keeps that loop the only
    // writer of the ring.
    readAhead();
}

// Fills the ring until it reaches the bound, no more bytes wait, or the connection ends or fails.
// The lock is held to choose the space and to count the result, but not during the socket calls
// between them.
void cJSecureSocketThread::readAhead()
{
    for (;;) {
        char* into;
        int room;
        uint32_t drops;
        {
            std::lock_guard<std::mutex> hold(m_heldLock);
            if (m_heldEnd)
                return;
            // Below the bound, more than one piece is always free: with 262143 held, 65537 of the
            // 327680 bytes remain, so a full piece of 65536 cannot overwrite held bytes.
            if (m_heldCount >= kReadAheadBound) {
                m_aheadPaused = true;
                return;
            }
            if (m_held.empty())
                m_held.resize(kHeldRing);
            // The free part up to the ring's end: only this loop writes
            // there, and receives read only what is counted as held.
            const size_t end = (m_heldStart + m_heldCount) % m_held.size();
            // Takes the smaller of all free space and the stretch up to the ring's end, as one
            // receive needs a single run of memory. With the start at 200000 and 100000 held,
            // writing begins at 300000 and only 27680 bytes fit; the next round goes on at the
            // front.
            const size_t free = std::min(m_held.size() - m_heldCount, m_held.size() - end);
            into = m_held.data() + end;
            room = static_cast<int>(std::min<size_t>(free, kReadAheadPiece));
            drops = m_heldDrops;
        }
        // Only while bytes are waiting: with none, waiting for the server is
        // left to the MIDlet's next receive (the start of a record still
        // waits for its rest, as that receive would).
        u_long waiting = 0;
        if (ioctlsocket(m_socket->m_socket, FIONREAD, &waiting) != 0)
            return;
        if (waiting == 0) {
            std::lock_guard<std::mutex> hold(m_heldLock);
            // Marked as paused, so the next receiveHeld() that leaves less than the resume mark
            // looks for new bytes again.
            m_aheadPaused = true;
            return;
        }
        // The room is never 0, so a result of 0 can only mean that the server has ended the
        // stream.
        const int result = m_socket->receive(into, room);
        const int error = result < 0 ? LastError() : 0;
        // A receive that timed out leaves the connection as it was: the next
        // receive waits again.
        if (error == kTimedOut)
            return;
        std::lock_guard<std::mutex> hold(m_heldLock);
        // After a drop the start is back at 0, so the bytes just written no longer follow the held
        // ones. They stay uncounted and the loop chooses its space anew.
        if (drops != m_heldDrops)
            continue;  // dropped while it was under way
        if (result > 0) {
            m_heldCount += static_cast<size_t>(result);
        } else {
            // Not reported yet: bytes read before the end are still to be delivered, and
            // takeHeldLocked() gives out the end only once the ring is empty.
            m_heldEnd = true;
            m_heldEndValue = result == 0 ? 0 : translate(error);
            return;
        }
    }
}

void cJSecureSocketThread::shutDown(int error)
{
    // Takes an error code with 0 for success, unlike sent() and received(), which take a call's
    // result and fetch the error themselves.
    KmNotifySecureSocketEvent(handle(), 3, translate(error));
}

void cJSecureSocketThread::closed(int error)
{
    KmNotifySecureSocketEvent(handle(), 4, translate(error));
}
