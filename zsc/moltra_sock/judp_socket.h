// A datagram connection: the datagram socket (cJUDPSocket) and the loop
// thread that binds, receives and closes it on command (cJUDPSocketThread).
// Sends run on the caller's thread. Results go out as datagram events
// through the service API's notifiers; the handle the natives keep is the
// thread object's address.
#pragma once

#include "reporting_object.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <mutex>
#include <vector>

// Commands of the loop thread (thread messages).
enum : UINT {
    UDP_COMMAND_BIND = WM_USER + 1,     // 1025
    UDP_COMMAND_RECEIVE = WM_USER + 3,  // 1027: wParam buffer, lParam size
    UDP_COMMAND_CLOSE = WM_USER + 5,    // 1029
};

class cJUDPSocket {
public:
    // Creates the datagram socket; valid tells whether that worked. The host
    // text stays the caller's. A port of -1 binds to a port the platform
    // chooses.
    cJUDPSocket(const char* host, uint32_t hostLength, int32_t port);
    // Closes the socket when it is still open.
    virtual ~cJUDPSocket();
    cJUDPSocket(const cJUDPSocket&) = delete;
    cJUDPSocket& operator=(const cJUDPSocket&) = delete;

    // Binds to the device's own address and the port given at open: 0, or
    // -1 (traced).
    int connect();
    // Sends the datagram at once to the destination (host text and port):
    // 0 when at least one byte went out, else -30000 (traced).
    int sendTo(const void* data, int32_t length, const char* host, uint32_t hostLength, int32_t port);
    // Waits for one datagram: its length (above 0), else -30000. The
    // sender's dotted address goes into addressBuffer (no terminator, never
    // beyond addressSize); the length written and the sender's port (host
    // order) are kept in the receive fields.
    int receiveFrom(char* buffer, int32_t size, char* addressBuffer, uint32_t addressSize);
    // closesocket: 0, or the socket error number.
    int close();
    // The bound port (host order), 0 or less when there is none.
    int localPort();

    SOCKET socket;
    int32_t port;
    // The host text given at open (caller memory).
    const char* address;
    uint32_t addressLength;
    // The destination of the send under way (VM thread only). Kept apart from
    // the receive's fields: a receive outstanding on the loop thread must not
    // write into the send's host text, and a send must not move the buffer a
    // receive writes the sender into.
    const char* sendHost;
    uint32_t sendHostLength;
    int32_t sendPort;
    // The receive's sender address buffer (caller memory, set by the VM
    // thread under the thread object's lock) and what the last receive put
    // there (loop thread).
    char* receiveAddress;
    uint32_t receiveAddressSize;
    uint32_t receiveAddressLength;
    int32_t receivePort;
    bool valid;
};

class cJUDPSocketThread {
public:
    // Takes ownership of the datagram object; tookReferences says whether its
    // open took the data-connection and socket-environment references.
    cJUDPSocketThread(cJUDPSocket* socket, bool tookReferences);
    // Frees the datagram object.
    virtual ~cJUDPSocketThread();
    cJUDPSocketThread(const cJUDPSocketThread&) = delete;
    cJUDPSocketThread& operator=(const cJUDPSocketThread&) = delete;

    // The handle the natives hold: a number of the datagrams' handle table,
    // held until the object is destroyed (0 when none was free).
    int32_t handle() const;
    // From now on the handle finds this object.
    void publish();
    // The object a handle finds, or null for a handle that is none, never
    // given out or closed.
    static cJUDPSocketThread* find(int32_t handle);
    // The object of an open handle, which finds nothing from then on.
    static cJUDPSocketThread* withdraw(int32_t handle);
    // Handles not yet closed (the end of a run closes them).
    static std::vector<int32_t> openHandles();

    // Creates the loop thread (its message queue exists from then on): true
    // when it runs.
    bool startThread();
    bool post(UINT command, WPARAM wParam, LPARAM lParam);
    // The buffer the next receive writes the sender's address into.
    void setReceiveAddress(char* buffer, uint32_t size);
    // Marks the connection closing. A receive blocked on the socket is woken
    // (its socket closed here, the result kept for the close command); one
    // still queued ends at once. The close command follows.
    void requestClose();

    static DWORD WINAPI sThreadFunc(void* self);

    // Objects alive in the process (tests).
    static int liveCount();

    // First, so that it counts the object until the end of its destruction.
    ReportingObject counted{ReportingObject::Kind::Datagram};
    HANDLE thread;
    cJUDPSocket* socket;
    DWORD threadId;  // 0xFFFFFFFF until the thread exists
    bool tookReferences;

private:
    void runLoop();
    void receive(char* buffer, int32_t size);
    void closeAndEnd();

    // Between the VM thread's close and the loop thread's receive.
    std::mutex lock_;
    bool closeRequested_ = false;
    bool receiving_ = false;
    bool socketClosed_ = false;
    int closeResult_ = 0;

    const int32_t handle_;
};
