// Datagrams, overlapped I/O with WSA events, the device's names and its own
// address, and two devices talking across processes.
#include <winsock2.h>

#include "core/device_root.h"
#include "device_root.h"
#include "kernel/blocking.h"
#include "net/host_socket.h"
#include "run_child.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::kWaitBoundMs;
using test_support::WaitUntil;

// Reads the profile of the current device at each call, so the result follows ProfileSet and a
// change of root. A profile without the entry gives an empty string.
std::string OwnAddress()
{
    return platform::device::ProfileString("net.address", "");
}

// Takes the port in host order and swaps it here, so a port taken from a sockaddr_in has to go
// through ntohs first. Port 0 leaves the choice of a free port to bind.
sockaddr_in Address(const char* dotted, u_short port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(dotted);
    return a;
}

sockaddr* Sa(sockaddr_in* a)
{
    return reinterpret_cast<sockaddr*>(a);
}

// Tells which address and port a socket really got, which is how the tests learn a port chosen by
// bind. A failure is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value.
sockaddr_in LocalName(SOCKET s)
{
    sockaddr_in a = {};
    int length = sizeof(a);
    EXPECT_EQ(getsockname(s, Sa(&a), &length), 0);
    return a;
}

// Gives each test a device root of its own and one WSAStartup, matched by the WSACleanup in
// TearDown. That cleanup is expected to succeed, so a test that calls WSACleanup itself must start
// Winsock again before it ends.
class WinsockIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // A connected pair: an overlapped client and the accepted server side.
    void Pair(SOCKET* client, SOCKET* server)
    {
        // One thread can play both sides: the listener's backlog lets connect finish before accept
        // is called. The port is 0 at the bind, so LocalName has to fetch the real one before the
        // client can connect. The listener is closed at the end, which leaves the accepted socket
        // connected.
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = Address("127.0.0.1", 0);
        ASSERT_EQ(bind(listener, Sa(&a), sizeof(a)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        a = LocalName(listener);
        *client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        ASSERT_NE(*client, INVALID_SOCKET);
        ASSERT_EQ(connect(*client, Sa(&a), sizeof(a)), 0);
        *server = accept(listener, nullptr, nullptr);
        ASSERT_NE(*server, INVALID_SOCKET);
        closesocket(listener);
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the device's
    // profile is there for the whole time Winsock is started.
    test_support::DeviceRoot root;
};

TEST_F(WinsockIo, DatagramsGoFromTheDevicesAddressAndKeepTheirBounds)
{
    SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(receiver, INVALID_SOCKET);
    ASSERT_NE(sender, INVALID_SOCKET);
    char buffer[16];
    sockaddr_in from = {};
    int fromLength = sizeof(from);
    // Nothing bound yet: nothing to receive.
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, Sa(&from), &fromLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    sockaddr_in any = Address("0.0.0.0", 0);
    ASSERT_EQ(bind(receiver, Sa(&any), sizeof(any)), 0);
    sockaddr_in bound = LocalName(receiver);
    EXPECT_EQ(std::string(inet_ntoa(bound.sin_addr)), OwnAddress());
    int type = 0, length = sizeof(type);
    ASSERT_EQ(getsockopt(receiver, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
    EXPECT_EQ(type, SOCK_DGRAM);

    // The sender is bound to the device's address as it sends to 127.0.0.1.
    sockaddr_in to = Address("127.0.0.1", ntohs(bound.sin_port));
    EXPECT_EQ(sendto(sender, "hello", 5, 0, Sa(&to), sizeof(to)), 5);
    // Both datagrams are queued before the first receive, so the reads below also show that the 5
    // bytes and the 10 bytes are not joined into one.
    EXPECT_EQ(sendto(sender, "0123456789", 10, 0, Sa(&to), sizeof(to)), 10);
    sockaddr_in senderName = LocalName(sender);
    EXPECT_EQ(std::string(inet_ntoa(senderName.sin_addr)), OwnAddress());

    // MSG_PEEK leaves the datagram in the queue: the next call returns the same 5 bytes, and not
    // the 10 of the second datagram.
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof(buffer), MSG_PEEK, Sa(&from), &fromLength), 5);
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, Sa(&from), &fromLength), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from.sin_addr.s_addr, senderName.sin_addr.s_addr);
    EXPECT_EQ(from.sin_port, senderName.sin_port);
    // One datagram per call: a longer one fills the buffer and says so.
    std::memset(buffer, 0, sizeof(buffer));
    // Only 4 of the 10 bytes fit. The other 6 are dropped with the datagram, so FIONREAD finds
    // nothing left afterwards. The buffer was cleared first, so the string made from it ends after
    // "0123".
    EXPECT_EQ(recvfrom(receiver, buffer, 4, 0, Sa(&from), &fromLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buffer), "0123");
    // Starts at 1 so that the 0 expected below has to come from the call.
    u_long waiting = 1;
    EXPECT_EQ(ioctlsocket(receiver, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0u);

    EXPECT_EQ(closesocket(sender), 0);
    EXPECT_EQ(closesocket(receiver), 0);
}

// One event and one WSAOVERLAPPED serve a series of operations, one after the other. The event
// stays set once an operation completes, so it is reset before each new one; otherwise a wait
// would be answered by the operation before.
TEST_F(WinsockIo, OverlappedCallsCompleteAtOnceOrLaterThroughTheirEvent)
{
    SOCKET client, server;
    Pair(&client, &server);
    WSAEVENT event = WSACreateEvent();
    ASSERT_NE(event, WSA_INVALID_EVENT);
    char buffer[64] = {};
    WSABUF wsaBuffer = {sizeof(buffer), buffer};
    WSAOVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    DWORD transferred = 99, flags = 0;

    // Nothing has arrived: the receive waits, the event is not set.
    EXPECT_EQ(WSARecv(client, &wsaBuffer, 1, &transferred, &flags, &overlapped, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_TIMEOUT));
    EXPECT_FALSE(WSAGetOverlappedResult(client, &overlapped, &transferred, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
    EXPECT_EQ(send(server, "abc", 3, 0), 3);
    // The result is asked for without waiting, so the event has to be set first; before that the
    // same question gives WSA_IO_INCOMPLETE, as above.
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, kWaitBoundMs, FALSE), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAGetOverlappedResult(client, &overlapped, &transferred, FALSE, &flags));
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // Data already waiting: done at once, and the event tells as well.
    WSAResetEvent(event);
    EXPECT_EQ(send(server, "de", 2, 0), 2);
    u_long waiting = 0;
    // send returning does not mean the bytes can already be read on the other side. Without this
    // wait the receive could find nothing and go pending instead of completing at once with 2
    // bytes.
    ASSERT_TRUE(WaitUntil([&] { return ioctlsocket(client, FIONREAD, &waiting) == 0 && waiting == 2; }));
    transferred = 0;
    EXPECT_EQ(WSARecv(client, &wsaBuffer, 1, &transferred, &flags, &overlapped, nullptr), 0);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);

    // A send the socket takes at once.
    WSAResetEvent(event);
    // WSABUF holds a pointer to non-const characters for sends and receives alike; a send only
    // reads through it, so the cast on the literal does no harm.
    WSABUF out = {4, const_cast<char*>("wxyz")};
    EXPECT_EQ(WSASend(client, &out, 1, &transferred, 0, &overlapped, nullptr), 0);
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
    EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 4);

    // A send larger than the socket holds stays pending (its buffer in use)
    // until the peer has read it all, then reports every byte.
    WSAResetEvent(event);
    // With both buffers asked down to 4096 bytes, the 256 << 10 = 262144 bytes of the send are far
    // more than the connection can take before the peer reads.
    int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof(small));
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small), sizeof(small));
    std::vector<char> large(256 << 10, 'L');
    WSABUF big = {static_cast<u_long>(large.size()), large.data()};
    EXPECT_EQ(WSASend(client, &big, 1, &transferred, 0, &overlapped, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    size_t read = 0;
    std::vector<char> sink(65536);
    // A recv may return less than it was asked for, so the loop counts bytes and not calls: with a
    // sink of 65536 bytes it needs at least 4 rounds. A result of 0 or an error ends the test here
    // instead of looping on.
    while (read < large.size()) {
        int n = recv(server, sink.data(), static_cast<int>(sink.size()), 0);
        ASSERT_GT(n, 0);
        read += static_cast<size_t>(n);
    }
    ASSERT_EQ(WSAWaitForMultipleEvents(1, &event, FALSE, kWaitBoundMs, FALSE), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAGetOverlappedResult(client, &overlapped, &transferred, FALSE, &flags));
    EXPECT_EQ(transferred, large.size());

    // Several calls not provided answer the API's error.
    WSABUF two[2] = {out, out};
    // The same send went through with one buffer; here the count of 2 makes it fail. The capture
    // has to start before the call to catch the message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WSASend(client, two, 2, &transferred, 0, &overlapped, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not provided"), std::string::npos);

    WSACloseEvent(event);
    closesocket(client);
    closesocket(server);
}

// A receive cancelled by closesocket never completes: its event stays unset
// and its buffer (freed right after the close) is never written, even when
// data arrives for it and the I/O thread goes on with other sockets.
TEST_F(WinsockIo, CloseCancelsOutstandingOperationsForGood)
{
    // The first pair has its receive cancelled. The second exists to give the I/O thread something
    // to complete afterwards, which shows that it went on working.
    SOCKET client, server, other, otherServer;
    Pair(&client, &server);
    Pair(&other, &otherServer);
    WSAEVENT events[2] = {WSACreateEvent(), WSACreateEvent()};
    // On the heap, so that it can really be freed while the server still has data to send; a late
    // write would then land in freed memory.
    auto buffer = std::make_unique<char[]>(64);
    WSABUF wsaBuffer = {64, buffer.get()};
    WSAOVERLAPPED cancelled = {};
    cancelled.hEvent = events[0];
    DWORD transferred = 0, flags = 0;
    ASSERT_EQ(WSARecv(client, &wsaBuffer, 1, &transferred, &flags, &cancelled, nullptr), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
    // The receive has to be counted as outstanding first, or the 0 after the close would prove
    // nothing. By the time closesocket returns, the count must already have dropped.
    EXPECT_EQ(platform::net::PendingOverlappedCount(), 1u);

    EXPECT_EQ(closesocket(client), 0);
    buffer.reset();
    EXPECT_EQ(platform::net::PendingOverlappedCount(), 0u);
    // The socket is closed by now, but the outcome can still be asked for through the
    // WSAOVERLAPPED, which must therefore outlive the operation. It reports an abort, although the
    // event is not set.
    EXPECT_FALSE(WSAGetOverlappedResult(client, &cancelled, &transferred, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
    send(server, "late", 4, 0);

    // A later operation completes: the I/O thread went round after the data.
    char otherBuffer[8];
    WSABUF otherWsa = {sizeof(otherBuffer), otherBuffer};
    WSAOVERLAPPED later = {};
    later.hEvent = events[1];
    ASSERT_EQ(WSARecv(other, &otherWsa, 1, &transferred, &flags, &later, nullptr), SOCKET_ERROR);
    EXPECT_EQ(send(otherServer, "x", 1, 0), 1);
    // The lowest set event answers a wait, so index 1 also says that events[0], the cancelled
    // receive's, was not set at that moment. The poll after it checks the same event alone.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, events, FALSE, kWaitBoundMs, FALSE), WSA_WAIT_EVENT_0 + 1);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &events[0], FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_TIMEOUT));

    // Shutting a direction cancels its operations the same way.
    SOCKET shut, shutServer;
    Pair(&shut, &shutServer);
    WSAResetEvent(events[0]);
    char shutBuffer[8];
    WSABUF shutWsa = {sizeof(shutBuffer), shutBuffer};
    WSAOVERLAPPED shutRecv = {};
    shutRecv.hEvent = events[0];
    ASSERT_EQ(WSARecv(shut, &shutWsa, 1, &transferred, &flags, &shutRecv, nullptr), SOCKET_ERROR);
    // Unlike the close above, this leaves the socket open, yet its pending receive ends in the
    // same way: no longer counted, reported as aborted, event unset.
    EXPECT_EQ(shutdown(shut, SD_RECEIVE), 0);
    EXPECT_EQ(platform::net::PendingOverlappedCount(), 0u);
    EXPECT_FALSE(WSAGetOverlappedResult(shut, &shutRecv, &transferred, FALSE, &flags));
    EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &events[0], FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_TIMEOUT));

    closesocket(shut);
    closesocket(shutServer);
    closesocket(server);
    closesocket(other);
    closesocket(otherServer);
    WSACloseEvent(events[0]);
    WSACloseEvent(events[1]);
}

// A thread waiting for a receive's event watches the socket itself while the
// receive is outstanding; once it stops waiting, the I/O thread takes over,
// and a close leaves it nothing to take.
TEST_F(WinsockIo, AReceiveCompletesWhetherItsWaiterStaysLeavesOrItsSocketCloses)
{
    // The three orders of events to cover: data arrives while the waiter is still there, the
    // waiter leaves before the data, or the socket is closed under the waiter.
    enum class Then { DataWhileWaiting, WaiterLeavesThenData, CloseWhileWaiting };
    for (Then then : {Then::DataWhileWaiting, Then::WaiterLeavesThenData, Then::CloseWhileWaiting}) {
        SCOPED_TRACE(static_cast<int>(then));
        SOCKET client, server;
        Pair(&client, &server);
        WSAEVENT events[2] = {WSACreateEvent(), WSACreateEvent()};  // the receive's, and one to leave by
        DWORD answer = 0;
        // The thread waits for either event, so events[1] can release it without touching the
        // receive. It writes answer, which is read only after join, so the two threads do not race
        // for it.
        std::thread waiter([&] { answer = WSAWaitForMultipleEvents(2, events, FALSE, kWaitBoundMs, FALSE); });
        // The receive must be issued while the thread is already waiting on its event. Without
        // this check the thread might start late, and the case would not cover a waiter that is
        // there first.
        ASSERT_TRUE(WaitUntil([&] { return platform::kernel::WaitingThreadCount(events[0]) == 1; }));

        char buffer[8] = {};
        WSABUF wsaBuffer = {sizeof(buffer), buffer};
        WSAOVERLAPPED overlapped = {};
        overlapped.hEvent = events[0];
        DWORD transferred = 0, flags = 0;
        ASSERT_EQ(WSARecv(client, &wsaBuffer, 1, &transferred, &flags, &overlapped, nullptr), SOCKET_ERROR);
        ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);

        if (then == Then::CloseWhileWaiting) {
            EXPECT_EQ(closesocket(client), 0);
            EXPECT_EQ(send(server, "late", 4, 0), 4);
            // The data was sent after the close and must not wake the waiter; this event does. An
            // answer of index 1 means that events[0] was still unset.
            WSASetEvent(events[1]);
            waiter.join();
            EXPECT_EQ(answer, WSA_WAIT_EVENT_0 + 1);
            EXPECT_EQ(platform::net::PendingOverlappedCount(), 0u);
            EXPECT_EQ(WSAWaitForMultipleEvents(1, &events[0], FALSE, 0, FALSE),
                      static_cast<DWORD>(WSA_WAIT_TIMEOUT));
            // The buffer started as zeros, so a first byte of 0 shows that "late" was not written
            // into it.
            EXPECT_EQ(buffer[0], 0);
        } else {
            // The join comes before the send, so the waiter is certainly gone when the data
            // arrives and the receive has to complete without it.
            if (then == Then::WaiterLeavesThenData) {
                WSASetEvent(events[1]);
                waiter.join();
                EXPECT_EQ(answer, WSA_WAIT_EVENT_0 + 1);
            }
            EXPECT_EQ(send(server, "abc", 3, 0), 3);
            if (then == Then::DataWhileWaiting) {
                // The waiter's own answer is the proof here: index 0 is the receive's event, and
                // nothing has set events[1].
                waiter.join();
                EXPECT_EQ(answer, WSA_WAIT_EVENT_0);
            } else {
                // A WSA event is an ordinary event handle, so the kernel's wait works on it as
                // well as the Winsock one.
                EXPECT_EQ(WaitForSingleObject(events[0], kWaitBoundMs), WAIT_OBJECT_0);
            }
            ASSERT_TRUE(WSAGetOverlappedResult(client, &overlapped, &transferred, FALSE, &flags));
            EXPECT_EQ(std::string(buffer, transferred), "abc");
            // The socket goes on with a receive nobody waits for.
            WSAResetEvent(events[0]);
            ASSERT_EQ(WSARecv(client, &wsaBuffer, 1, &transferred, &flags, &overlapped, nullptr), SOCKET_ERROR);
            EXPECT_EQ(send(server, "de", 2, 0), 2);
            EXPECT_EQ(WaitForSingleObject(events[0], kWaitBoundMs), WAIT_OBJECT_0);
            ASSERT_TRUE(WSAGetOverlappedResult(client, &overlapped, &transferred, FALSE, &flags));
            // The length matters: "de" is written over the start of "abc", so the buffer holds
            // "dec" and only transferred, now 2, marks where the new data ends.
            EXPECT_EQ(std::string(buffer, transferred), "de");
            closesocket(client);
        }
        closesocket(server);
        WSACloseEvent(events[0]);
        WSACloseEvent(events[1]);
    }
}

TEST_F(WinsockIo, WaitingOnEventsTellsTheFirstSetOrPollsWithTimeOutZero)
{
    WSAEVENT events[4];
    for (WSAEVENT& e : events)
        e = WSACreateEvent();
    EXPECT_EQ(WSAWaitForMultipleEvents(4, events, FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_TIMEOUT));
    // Index 3 is set before index 2, so the answer 2 below shows that the position in the array
    // decides, not the order of setting.
    ASSERT_TRUE(WSASetEvent(events[3]));
    ASSERT_TRUE(WSASetEvent(events[2]));
    // Manual reset: the lowest set event answers, and stays set.
    EXPECT_EQ(WSAWaitForMultipleEvents(4, events, FALSE, kWaitBoundMs, FALSE), WSA_WAIT_EVENT_0 + 2);
    EXPECT_EQ(WSAWaitForMultipleEvents(4, events, FALSE, 0, FALSE), WSA_WAIT_EVENT_0 + 2);
    ASSERT_TRUE(WSAResetEvent(events[2]));
    EXPECT_EQ(WSAWaitForMultipleEvents(4, events, FALSE, 0, FALSE), WSA_WAIT_EVENT_0 + 3);
    // A count of 0 is refused as a bad parameter, not treated as a wait that times out.
    EXPECT_EQ(WSAWaitForMultipleEvents(0, events, FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_FAILED));
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
    // Undoes the startup made in SetUp, so the same four valid events now give WSANOTINITIALISED.
    // Winsock is started again below, both for closing the events and for the cleanup in TearDown.
    WSACleanup();
    EXPECT_EQ(WSAWaitForMultipleEvents(4, events, FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_FAILED));
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    for (WSAEVENT& e : events)
        EXPECT_TRUE(WSACloseEvent(e));
    // The events array still holds the old values, so this passes a handle that was closed just
    // above.
    EXPECT_EQ(WSAWaitForMultipleEvents(1, events, FALSE, 0, FALSE), static_cast<DWORD>(WSA_WAIT_FAILED));
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
}

TEST_F(WinsockIo, NamesComeFromTheDevicesHostsTable)
{
    // Two addresses in one entry, so that the cases can check both the first address and the
    // length of the list.
    platform::device::ProfileSet("hosts.peer", "127.5.6.7 127.5.6.8");
    char name[64];
    ASSERT_EQ(gethostname(name, static_cast<int>(sizeof(name))), 0);
    const std::string own = name;
    EXPECT_EQ(own, platform::device::ProfileString("net.name", ""));
    // A size of own.size() has room for the characters but not for the terminating null, so the
    // call must fail rather than cut the name short.
    EXPECT_EQ(gethostname(name, static_cast<int>(own.size())), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // The null name and the device's own name both give its own address, and letter case does not
    // matter. A dotted address answers as itself without an entry in the table. Profile lines have
    // the form key=value, so a name with "=" in it must not be taken for the entry of peer.
    struct {
        const char* name;
        std::string first;  // empty: unknown
        size_t count;
    } cases[] = {
        {own.c_str(), OwnAddress(), 1}, {nullptr, OwnAddress(), 1}, {"LocalHost", OwnAddress(), 1},
        {"peer", "127.5.6.7", 2},       {"PEER", "127.5.6.7", 2},   {"10.1.2.3", "10.1.2.3", 1},
        {"nowhere.example", "", 0},     {"peer=x", "", 0},          {"", "", 0},
    };
    for (const auto& c : cases) {
        // A null const char* may not be streamed into a message, so the null case gets a printable
        // name.
        const char* what = c.name ? c.name : "(null)";
        // The hostent belongs to Winsock and may be overwritten by a later call, so each result is
        // checked completely before the next name is looked up.
        hostent* h = gethostbyname(c.name);
        if (c.first.empty()) {
            EXPECT_EQ(h, nullptr) << what;
            EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << what;
            continue;
        }
        ASSERT_NE(h, nullptr) << what;
        EXPECT_EQ(h->h_addrtype, AF_INET) << what;
        EXPECT_EQ(h->h_length, 4) << what;
        in_addr first;
        std::memcpy(&first, h->h_addr_list[0], 4);
        EXPECT_EQ(std::string(inet_ntoa(first)), c.first) << what;
        size_t count = 0;
        // The address list ends with a null pointer; for peer the count stops at 2.
        while (h->h_addr_list[count])
            ++count;
        EXPECT_EQ(count, c.count) << what;
    }
}

// 127.0.0.1 and the any-address stand for the device's own address; a
// profile without one acts as 127.0.0.1.
TEST_F(WinsockIo, SocketsSpeakFromTheDevicesOwnAddress)
{
    // The pass with an address has to come first: the other one changes the profile, and nothing
    // puts the address back within the test.
    for (bool withAddress : {true, false}) {
        if (!withAddress)
            platform::device::ProfileSet("net.address", "");
        const std::string expected = withAddress ? OwnAddress() : "127.0.0.1";
        SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any = Address("0.0.0.0", 0);
        ASSERT_EQ(bind(listener, Sa(&any), sizeof(any)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        sockaddr_in at = LocalName(listener);
        EXPECT_EQ(std::string(inet_ntoa(at.sin_addr)), expected);
        SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = Address("127.0.0.1", ntohs(at.sin_port));
        ASSERT_EQ(connect(client, Sa(&to), sizeof(to)), 0);
        EXPECT_EQ(connect(client, Sa(&to), sizeof(to)), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
        sockaddr_in from = {};
        int length = sizeof(from);
        SOCKET accepted = accept(listener, Sa(&from), &length);
        ASSERT_NE(accepted, INVALID_SOCKET);
        // Both ends must agree on the client's address: the one accept reports and the one the
        // client sees as its own name. The client was not bound explicitly, so connect gave it
        // that address.
        EXPECT_EQ(std::string(inet_ntoa(from.sin_addr)), expected);
        EXPECT_EQ(std::string(inet_ntoa(LocalName(client).sin_addr)), expected);
        closesocket(accepted);
        closesocket(client);
        closesocket(listener);
    }
}

// Two devices, one port: the same ports are taken in a third device, the
// server device binds them as well, and a client device reaches it by name
// over TCP and UDP; the server sees the client device's address.
constexpr u_short kSharedPort = 27021;

std::string AddressOfDevice(const std::string& root)
{
    std::ifstream profile(root + "/profile.conf");
    std::string line;
    while (std::getline(profile, line))
        if (line.rfind("net.address=", 0) == 0)
            return line.substr(std::strlen("net.address="));
    return std::string();
}

// Binds the shared port (TCP and UDP) in its own device, says so by a file,
// and holds it until the stop file appears.
MOLTRA_CHILD_MAIN(HoldSharedPorts)
{
    // The root has to be set before the binds, since the any-address stands for the address of the
    // device that is current then.
    platform::device::SetRoot(args.at(0));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET tcp = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Address("0.0.0.0", kSharedPort);
    if (bind(tcp, Sa(&a), sizeof(a)) != 0 || listen(tcp, 1) != 0 || bind(udp, Sa(&a), sizeof(a)) != 0)
        return 1;
    // Written only after both binds and the listen have worked, so the file's existence tells the
    // parent that the ports are taken. The temporary stream closes the file at the end of the
    // statement.
    std::ofstream(args.at(0) + "/ports-held") << "held\n";
    // The sockets are simply left open during this wait, which is what holds the ports. Exit code
    // 1 means the ports could not be taken, 2 that the stop file did not appear in time.
    bool stopped = WaitUntil([&] { return std::filesystem::exists(args.at(0) + "/stop"); });
    return stopped ? 0 : 2;
}

// Finds the server through its hosts table, exchanges a line over TCP and
// sends one datagram.
MOLTRA_CHILD_MAIN(TalkToServerDevice)
{
    platform::device::SetRoot(args.at(0));
    // The second argument is the server's address. It goes into this device's hosts table, so that
    // the lookup below goes by name.
    platform::device::ProfileSet("hosts.server", args.at(1));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    hostent* h = gethostbyname("server");
    if (!h)
        return 1;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kSharedPort);
    std::memcpy(&to.sin_addr, h->h_addr_list[0], 4);
    SOCKET tcp = socket(AF_INET, SOCK_STREAM, 0);
    // Each step that can fail returns a number of its own, so the exit code the parent sees names
    // the step: 2 is the connect, 4 a missing or wrong answer.
    if (connect(tcp, Sa(&to), sizeof(to)) != 0)
        return 2;
    if (send(tcp, "ping", 4, 0) != 4)
        return 3;
    char answer[8] = {};
    if (recv(tcp, answer, sizeof(answer), 0) != 4 || std::string(answer) != "pong")
        return 4;
    // The datagram is sent after the TCP exchange, but the parent bound its UDP socket before
    // starting this child, so it is queued there until the parent reads it.
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    if (sendto(udp, "dgram", 5, 0, Sa(&to), sizeof(to)) != 5)
        return 5;
    closesocket(udp);
    closesocket(tcp);
    WSACleanup();
    return 0;
}

TEST(WinsockCrossProcess, TwoDevicesTalkThroughTheirOwnAddressesWhileAThirdHoldsThePorts)
{
    // The root built last is the current one, so the server's must come third: OwnAddress and the
    // sockets of this process then belong to the server, while the client's address has to be read
    // from its file.
    test_support::DeviceRoot third;
    test_support::DeviceRoot client;
    test_support::DeviceRoot server;  // current
    const std::string serverAddress = OwnAddress();
    const std::string clientAddress = AddressOfDevice(client.Path());
    ASSERT_FALSE(serverAddress.empty());
    ASSERT_NE(serverAddress, clientAddress);

    test_support::Child holder = test_support::RunChild("HoldSharedPorts", {third.Path()});
    // Also ends when the child has exited, so a failed bind there does not cost the whole waiting
    // time. The check after it tells the two outcomes apart.
    ASSERT_TRUE(
        WaitUntil([&] { return std::filesystem::exists(third.Path() + "/ports-held") || !holder.Running(); }));
    ASSERT_TRUE(holder.Running());

    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Address("0.0.0.0", kSharedPort);
    // The holder has the same port at this moment. The bind works because the any-address becomes
    // this device's own address, which differs from the third device's.
    ASSERT_EQ(bind(listener, Sa(&a), sizeof(a)), 0) << WSAGetLastError();
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(bind(udp, Sa(&a), sizeof(a)), 0) << WSAGetLastError();

    // Started only once both sockets are bound and the listener listens; otherwise its connect
    // could be refused or its datagram lost.
    test_support::Child talker = test_support::RunChild("TalkToServerDevice", {client.Path(), serverAddress});
    sockaddr_in peer = {};
    int length = sizeof(peer);
    SOCKET accepted = accept(listener, Sa(&peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(std::string(inet_ntoa(peer.sin_addr)), clientAddress);
    char buffer[8] = {};
    EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), 4);
    EXPECT_EQ(std::string(buffer), "ping");
    EXPECT_EQ(send(accepted, "pong", 4, 0), 4);
    std::memset(buffer, 0, sizeof(buffer));
    sockaddr_in from = {};
    // The length goes in as the room available and comes back as the size used, so it is set again
    // after accept has written to it.
    length = sizeof(from);
    EXPECT_EQ(recvfrom(udp, buffer, sizeof(buffer), 0, Sa(&from), &length), 5);
    EXPECT_EQ(std::string(buffer), "dgram");
    EXPECT_EQ(std::string(inet_ntoa(from.sin_addr)), clientAddress);
    EXPECT_EQ(talker.Wait(), 0);

    // The stop file comes after the talker has finished, so the third device holds the ports
    // during the whole exchange. An exit code of 0 confirms that the holder saw the file and did
    // not give up waiting.
    std::ofstream(third.Path() + "/stop") << "stop\n";
    EXPECT_EQ(holder.Wait(), 0);
    closesocket(accepted);
    closesocket(udp);
    closesocket(listener);
    WSACleanup();
}

}  // namespace
