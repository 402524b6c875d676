// Blocking TCP sockets run by two message-loop threads, and their secure
// form over the platform's secure-socket provider. Loop 1 carries out
// connects and receives, loop 2 sends; each reports its outcome through the
// thread object's event operations. A secure socket's loop 1 reads on after
// a receive while the connection has bytes waiting, and the receives that
// follow take those on the caller's thread. The object is destroyed once
// both loops have ended (after the quit of a close).
#pragma once

#include "reporting_object.h"

#include <sslsock.h>
#include <wincrypt.h>
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class cJSocket {
public:
    cJSocket(const char* host, int length, int port);
    virtual ~cJSocket();
    cJSocket(const cJSocket&) = delete;
    cJSocket& operator=(const cJSocket&) = delete;

    // 1 -> SD_RECEIVE, 2 -> SD_SEND, other -> SD_BOTH.
    virtual int translateShutdown(int direction);
    // The socket option of a porting-layer option, -1 for none.
    virtual int translateOption(int option);

    // 0, or the socket error.
    int connect();
    // The byte count, or -1.
    int send(const void* data, int length);
    int receive(void* buffer, int size);

    SOCKET m_socket = INVALID_SOCKET;
    int32_t m_port = 0;
    std::string m_host;
    uint8_t m_valid = 0;
};

class cJSecureSocket : public cJSocket {
public:
    // protocol: the one entry of the provider's protocol list.
    cJSecureSocket(const char* host, int length, int port, DWORD protocol);
    ~cJSecureSocket() override;

    // The provider's validation hook; arg is the socket object.
    static int CALLBACK validateCertificate(DWORD type, LPVOID arg, DWORD chainLength, LPBLOB chain, DWORD flags);

    // The connection's negotiated algorithms; false until the handshake is
    // done.
    bool connectionInfo(SSLCONNECTIONINFO* info);
    // The provider's names of the suite and of the certificate's signature
    // algorithm, for what the algorithms above cannot name; false until the
    // handshake is done.
    bool algorithmNames(SSLALGORITHMNAMES* names);
    // A new reference to the server certificate of the last validation (the
    // caller frees it), or null.
    PCCERT_CONTEXT serverCertificate();

    std::atomic<int32_t> m_lastReason{0};

private:
    int validate(DWORD type, DWORD chainLength, LPBLOB chain, DWORD flags);

    std::mutex m_lock;
    PCCERT_CONTEXT m_certificate = nullptr;
    bool m_infoValid = false;
    SSLCONNECTIONINFO m_info{};
    bool m_namesValid = false;
    SSLALGORITHMNAMES m_names{};
};

// Thread messages of the loops.
enum : UINT {
    kLoopConnect = 1025,
    kLoopSend = 1026,
    kLoopReceive = 1027,
    kLoopReadAhead = 1028,
};

class cJSocketThread {
public:
    explicit cJSocketThread(cJSocket* socket);
    virtual ~cJSocketThread();
    cJSocketThread(const cJSocketThread&) = delete;
    cJSocketThread& operator=(const cJSocketThread&) = delete;

    // Starts both loops; false when either cannot run.
    bool createThread();
    bool running() const { return m_loop1 != kNoThread && m_loop2 != kNoThread; }
    // Posts to a loop (1 or 2): true when the message was queued.
    bool post(int loop, UINT message, WPARAM wParam, LPARAM lParam);

    virtual void connected(int error);
    virtual void sent(int result);
    // Carries out a receive posted to loop 1 and reports it.
    virtual void receive(void* buffer, int size);
    virtual void received(int result);
    // Loop 1 takes up reading ahead again (posted by the receiving side).
    virtual void resumeReadAhead() {}
    virtual void closed(int error);
    virtual void shutDown(int error);

    // The handle its events carry: a number of the secure sockets' handle
    // table, held until the object is destroyed (0 when none was free).
    int32_t handle() const { return m_handle; }

    static constexpr DWORD kNoThread = 0xFFFFFFFF;
    // First of the members, so that it counts the object until the end of
    // its destruction.
    ReportingObject m_counted{ReportingObject::Kind::SecureSocket};
    DWORD m_loop1 = kNoThread;
    DWORD m_loop2 = kNoThread;
    cJSocket* m_socket;

private:
    static DWORD WINAPI loop(LPVOID parameter);
    std::atomic<int> m_loopsLeft{0};
    const int32_t m_handle;
};

// The handle the natives hold for an ssl connection: reports secure-socket
// events (kind 3).
class cJSecureSocketThread : public cJSocketThread {
public:
    cJSecureSocketThread(const char* host, int length, int port);

    // From now on the handle finds this object.
    void publish();
    // The object a handle finds, or null for a handle that is none, never
    // given out or closed.
    static cJSecureSocketThread* find(int32_t handle);
    // The object of an open handle, which finds nothing from then on.
    static cJSecureSocketThread* withdraw(int32_t handle);
    // Handles not yet closed (the end of a run closes them).
    static std::vector<int32_t> openHandles();

    cJSecureSocket* secureSocket() { return static_cast<cJSecureSocket*>(m_socket); }
    // A socket error as the secure events and getters give it: 0 -> 0, 2 ->
    // the hook's reason, 10060 -> -20000, any other -> -30000.
    int32_t translate(int error);

    void connected(int error) override;
    void sent(int result) override;
    void receive(void* buffer, int size) override;
    void received(int result) override;
    void resumeReadAhead() override;
    void closed(int error) override;
    void shutDown(int error) override;

    // A receive served on the calling thread from what loop 1 read ahead,
    // its event reported at once: true when it was. False when the receive
    // has to be posted to loop 1, which is then counted as under way until
    // it reports (receivePosted(false) when the post failed).
    bool receiveHeld(void* buffer, int32_t size);
    void receivePosted(bool posted);
    // Bytes read ahead and not yet received.
    uint32_t heldCount();
    // Drops what was read ahead and how the reading ended (the receiving
    // side was shut down).
    void dropHeld();

private:
    // Serves a receive from what is held; under m_heldLock. False when
    // nothing is.
    bool takeHeldLocked(void* buffer, int32_t size, int32_t* value);
    // Loop 1 reads on while the connection has bytes waiting, up to a bound.
    void readAhead();
    void report(int32_t value);

    // What loop 1 read past the receives: m_heldCount decrypted bytes from
    // m_heldStart on in the ring m_held (loop 1 receives into its free part
    // directly), then the outcome that ended the reading (0 at the peer's
    // end, or the receive event's error value) once m_heldEnd is set.
    // m_heldDrops counts dropHeld calls, so that a receive under way when
    // the held bytes were dropped adds nothing after them.
    std::mutex m_heldLock;
    std::vector<char> m_held;
    size_t m_heldStart = 0;
    size_t m_heldCount = 0;
    uint32_t m_heldDrops = 0;
    bool m_heldEnd = false;
    int32_t m_heldEndValue = 0;
    // Loop 1 stopped reading ahead with the connection still open (it held
    // enough, or nothing had arrived): receives served from what it holds
    // start it again before it runs out.
    bool m_aheadPaused = false;
    // Receives posted to loop 1 that have not reported yet: receives on the
    // calling thread wait for them, so the bytes keep their order.
    int m_receiving = 0;
};
