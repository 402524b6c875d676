// One TCP client connection: an overlapped socket with four events and an
// event thread. The VM thread starts sends and receives (the buffers are
// caller memory that stays valid until the operation's event) and sets the
// shutdown and close requests; the event thread connects, waits for the
// completions and requests, and reports each with KmNotifySocketEvent. An
// operation done at once is reported by the VM thread as it starts. The
// handle the natives hold is a number of the sockets' handle table, held by
// the object until it is destroyed; after the close request the event
// thread destroys the object.
#pragma once

#include "reporting_object.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class COverlappedSocket {
public:
    // The event thread wakes at least this often (milliseconds) and fails
    // the operations still outstanding then.
    static constexpr DWORD kWaitTime = 300000;

    // An open for a server's address text (dotted or a host name, resolved
    // here) and port: the handle, or -1 with nothing left behind.
    static int32_t Open(const char* address, int32_t length, int32_t port);
    // A connection a server socket accepted, for the peer's dotted address
    // and port: the handle, already connected (its event thread starts in the
    // wait), or -1. It takes no data-connection or socket-environment
    // reference, and its close gives none back. The socket is closed on
    // failure.
    static int32_t Accepted(SOCKET accepted, const char* peerAddress, int32_t peerPort);
    // The live object of a handle, or null for a handle that is not one.
    static COverlappedSocket* Find(int32_t handle);
    // Handles not yet closed: also a connection a server socket accepted
    // that nobody took (the end of a run closes them).
    static std::vector<int32_t> OpenHandles();

    int32_t Handle() const;

    int32_t Connect();
    int32_t Send(const void* data, int32_t length);
    int32_t Receive(void* buffer, int32_t size);
    int32_t GetAvailable();
    int32_t GetRemoteAddress(char* buffer, int32_t size) const;
    int32_t GetRemotePort() const;
    int32_t GetLocalAddress(char* buffer, int32_t size) const;
    int32_t GetLocalPort() const;
    int32_t SetOption(int32_t option, int32_t value);
    int32_t GetOption(int32_t option) const;
    int32_t Shutdown(int32_t direction);
    // The last call on the handle.
    int32_t Close();

    // Objects not yet destroyed (tests see that every one is freed), and
    // the event threads' wait time (tests shorten it).
    static int LiveCount();
    static void SetWaitTime(DWORD milliseconds);
    // Tests: called at a point where another thread's call may overtake
    // this one, so that a test can make that happen or see it held back.
    // None by default.
    enum class Step {
        kConnected,         // event thread: the connect has its outcome, not yet taken
        kReportingConnect,  // event thread: the close not asked, the connect not yet reported
        kCloseWaits,        // Close(): another thread holds the lock it waits for
        kShutdownReported,  // event thread: a shutdown reported the operations it ended
        kClosing,           // event thread: the close request taken, its close not yet reported
    };
    static void SetStepHook(void (*hook)(Step step));

private:
    // kSendStarted: a send went outstanding, so the event thread now watches
    // the send's event (see Run).
    enum Event { kReceive = 0, kSend = 1, kShutdown = 2, kClose = 3, kSendStarted = 4, kEventCount = 5 };

    COverlappedSocket(bool tookReferences);
    ~COverlappedSocket();
    COverlappedSocket(const COverlappedSocket&) = delete;
    COverlappedSocket& operator=(const COverlappedSocket&) = delete;

    bool Init();
    bool ParseServerAddress();
    static DWORD WINAPI SocketThreadFunc(LPVOID parameter);
    void Run();
    void ConnectAndReport();
    void Notify(int32_t event, int32_t value) const;
    // Cancels what is outstanding by closing the socket, so no completion
    // can reach a buffer that its caller takes back once the failure is
    // reported.
    void CancelOutstanding();
    void FailOutstanding();
    void HandleReceive();
    void HandleSend();
    void HandleCompletion(int index, std::atomic<bool>& waiting, int32_t event);
    void HandleShutdown();
    void HandleClose();
    void CloseSocket();

    // First, so that it counts the object until the end of its destruction.
    ReportingObject m_counted{ReportingObject::Kind::Socket};
    // Closed by the event thread when a wait runs out, so read on both threads.
    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    std::string m_address;
    int32_t m_port = 0;
    sockaddr_in m_serverAddress{};
    WSAEVENT m_events[kEventCount] = {};
    WSAOVERLAPPED m_overlapped[kEventCount] = {};
    WSABUF m_receiveBuffer{};
    WSABUF m_sendBuffer{};
    bool m_closed = false;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    std::atomic<bool> m_connected{false};
    DWORD m_transferred = 0;
    DWORD m_flags = 0;
    std::atomic<int32_t> m_shutdownDirection{0};
    std::atomic<bool> m_sendWaiting{false};
    std::atomic<bool> m_receiveWaiting{false};
    std::atomic<bool> m_shutdownWaiting{false};
    // Set by the VM thread: the thread was resumed, the close was asked.
    bool m_started = false;
    std::atomic<bool> m_closeAsked{false};
    // The connect failed: the socket is gone and the close is reported once.
    std::atomic<bool> m_connectFailed{false};
    const bool m_tookReferences;
    // Found by the natives from the open until the close; its number is
    // held (events still carry it) until the object is destroyed.
    const int32_t m_handle;
    // Held while the VM thread starts an operation and while the event
    // thread reports or gives up on outstanding ones: a start never falls
    // between a cancel and the failures it reports, and a completion's
    // event that arrives after its operation was reported at once never
    // reads the state of the next operation half set. Also held while the
    // event thread reports its connect and while Close() marks the close
    // and reports it (m_connected, m_closeAsked), so that no connect is
    // reported after the close.
    std::mutex m_startLock;
};
