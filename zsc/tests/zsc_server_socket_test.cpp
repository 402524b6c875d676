// Server sockets over the platform's Winsock on the device's loopback
// address; every result is read back as the event it became in the VM's
// connection queues.
#include "overlapped_socket.h"
#include "zsc_event_fixture.h"
#include "zv_network.h"
#include "zv_server_socket.h"

#include "core/device_root.h"
#include "net/host_socket.h"
#include "trace_capture.h"
#include "wait_until.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ZvServerSocketTest : public ZscEventFixture {
protected:
    void SetUp() override
    {
        ZscEventFixture::SetUp();
        // The tests expect handles counted from 0, so each has to begin with an empty table.
        ZscServerSockets_reset();
    }
    void TearDown() override
    {
        // Socket objects may go some time after their close was reported; the wait lets the last
        // one finish before the base fixture is taken down.
        EXPECT_TRUE(test_support::WaitUntil([] { return COverlappedSocket::LiveCount() == 0; }));
        ZscEventFixture::TearDown();
    }

    // Server socket events have five words: 2, the handle, the kind (0 listen, 1 close, 2 accept)
    // and two values. Listen and close put the result fourth and 0 last; an accept puts the new
    // socket fourth and its result last.
    static Words Listened(int32_t handle, int32_t value) { return {2, handle, 0, value, 0}; }
    static Words Closed(int32_t handle, int32_t value) { return {2, handle, 1, value, 0}; }
    static Words Accepted(int32_t handle, int32_t socket, int32_t value) { return {2, handle, 2, socket, value}; }
    // Events of client sockets have four words and begin with 1. Their third word is one less than
    // the event code, hence the subtraction.
    static Words SocketEvent(int32_t handle, int32_t code, int32_t value) { return {1, handle, code - 1, value}; }

    // Leaves the handle listening and the queue empty. A port of -1 leaves the choice to the
    // native.
    int32_t OpenListening(int32_t port)
    {
        int32_t handle = ZvServerSocketOpen(port);
        EXPECT_NE(handle, ZV_INVALID_HANDLE);
        EXPECT_EQ(ZvServerSocketListen(handle), 0);
        EXPECT_EQ(Next(), Listened(handle, 0));
        return handle;
    }
    void Close(int32_t handle)
    {
        EXPECT_EQ(ZvServerSocketClose(handle), 0);
        EXPECT_EQ(Next(), Closed(handle, 0));
    }
    // A client of the platform's Winsock connected to the server's port.
    static SOCKET Connect(int32_t port)
    {
        SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        address.sin_port = htons(static_cast<u_short>(port));
        // Needs only a listening port: the connect succeeds even where no accept has been posted.
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return client;
    }
    static std::string DeviceAddress()
    {
        hostent* host = gethostbyname("localhost");
        in_addr address;
        std::memcpy(&address, host->h_addr_list[0], 4);
        // inet_ntoa hands out a buffer that a later call overwrites; returning a std::string
        // copies the text in time.
        return inet_ntoa(address);
    }

    utils_test::TraceCapture trace_;
};

TEST_F(ZvServerSocketTest, SevenEntriesThenTheTableIsFull)
{
    EXPECT_EQ(ZvServerSocketGetMaxSessions(), 7);
    std::vector<int32_t> handles;
    for (int i = 0; i < 7; ++i)
        handles.push_back(ZvServerSocketOpen(-1));
    // Handles are the indexes of the table's entries, given out from the lowest up. That makes 7,
    // asked for below, the first one past the end.
    EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(cJConnManager::references(), 7u);
    EXPECT_EQ(ZvServerSocketOpen(-1), ZV_INVALID_HANDLE);
    EXPECT_EQ(trace_.Count(u"[ServerSocket(ZSC)] ERROR: No more server socket resource"), 1);
    EXPECT_EQ(cJConnManager::references(), 7u);  // the refused open kept nothing
    EXPECT_EQ(ZvServerSocketGetLocalPort(7), ZV_NET_ERROR_OTHER);
    for (int32_t handle : handles)
        Close(handle);
    // Each open holds one reference, and the close of the last handle gives back the last one,
    // which ends the manager and the socket environment.
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    // The entries are free again.
    int32_t again = ZvServerSocketOpen(-1);
    EXPECT_EQ(again, 0);
    Close(again);
}

TEST_F(ZvServerSocketTest, OpensWithoutAPortListenFrom10000Upwards)
{
    int32_t first = OpenListening(-1);
    int32_t second = OpenListening(-1);
    EXPECT_EQ(ZvServerSocketGetLocalPort(first), 10000);
    // 10000 is taken by the first socket, so the search goes one further.
    EXPECT_EQ(ZvServerSocketGetLocalPort(second), 10001);
    // Something really listens there, on the device's own address.
    SOCKET client = Connect(10001);
    closesocket(client);
    char address[16] = {};
    const std::string own = DeviceAddress();
    EXPECT_EQ(ZvServerSocketGetLocalAddress(first, address, sizeof address), static_cast<int32_t>(own.size()));
    EXPECT_EQ(std::string(address), own);
    // One character less than the address needs is refused, not answered with a shortened address.
    EXPECT_EQ(ZvServerSocketGetLocalAddress(first, address, static_cast<int32_t>(own.size()) - 1),
              ZV_NET_ERROR_OTHER);
    Close(first);
    Close(second);
}

TEST_F(ZvServerSocketTest, ListeningOnTheSamePortAgainFailsOnceThenSucceeds)
{
    int32_t handle = OpenListening(5000);
    EXPECT_EQ(ZvServerSocketGetLocalPort(handle), 5000);
    Close(handle);

    handle = ZvServerSocketOpen(5000);
    // The first listen on a port just used fails both in its return value and in an event. The
    // handle survives that, so the same one can listen again.
    EXPECT_EQ(ZvServerSocketListen(handle), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(Next(), Listened(handle, ZV_NET_ERROR_OTHER));
    EXPECT_EQ(ZvServerSocketListen(handle), 0);
    EXPECT_EQ(Next(), Listened(handle, 0));
    EXPECT_EQ(ZvServerSocketGetLocalPort(handle), 5000);
    Close(handle);
}

TEST_F(ZvServerSocketTest, AcceptHandsOutAWorkingClientSocketThatTookNoReference)
{
    int32_t server = OpenListening(-1);
    ASSERT_EQ(ZvServerSocketAccept(server), 0);
    SOCKET client = Connect(ZvServerSocketGetLocalPort(server));
    Words accepted = Next();
    ASSERT_EQ(accepted.size(), 5u);
    int32_t socket = accepted[3];
    // The new socket's handle cannot be known beforehand, so it is taken from the event itself;
    // this line checks the other words, the next one the handle.
    EXPECT_EQ(accepted, Accepted(server, socket, 0));
    ASSERT_NE(COverlappedSocket::Find(socket), nullptr);
    // The one reference is the listening socket's own.
    EXPECT_EQ(cJConnManager::references(), 1u);
    EXPECT_EQ(cJWinSocketEnv::references(), 1u);

    // The peer is the client's address and port.
    sockaddr_in local{};
    int length = sizeof local;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);
    char peer[16] = {};
    EXPECT_EQ(ZvSocketGetRemoteAddress(socket, peer, sizeof peer), static_cast<int32_t>(DeviceAddress().size()));
    EXPECT_EQ(std::string(peer), DeviceAddress());
    // getsockname gives the port in network byte order, the native in the host's.
    EXPECT_EQ(ZvSocketGetRemotePort(socket), ntohs(local.sin_port));

    char buffer[8] = {};
    // Posted before the client sends, so the receive has to wait and is completed by the four
    // bytes. The buffer is zeroed, which ends the text after them.
    ASSERT_EQ(ZvSocketReceive(socket, buffer, sizeof buffer), 0);
    ASSERT_EQ(send(client, "ping", 4, 0), 4);
    EXPECT_EQ(Next(), SocketEvent(socket, ZV_SOCKET_EVENT_RECEIVE, 4));
    EXPECT_EQ(std::string(buffer), "ping");
    ASSERT_EQ(ZvSocketSend(socket, "pong", 4), 0);
    EXPECT_EQ(Next(), SocketEvent(socket, ZV_SOCKET_EVENT_SEND, 4));
    char answer[8] = {};
    EXPECT_EQ(recv(client, answer, sizeof answer, 0), 4);
    EXPECT_EQ(std::string(answer), "pong");

    EXPECT_EQ(ZvSocketClose(socket), 0);
    EXPECT_EQ(Next(), SocketEvent(socket, ZV_SOCKET_EVENT_CLOSE, 0));
    // Closing an accepted socket queues the same event twice. Both have to be taken, or
    // Close(server) would meet the second one in place of its own.
    EXPECT_EQ(Next(), SocketEvent(socket, ZV_SOCKET_EVENT_CLOSE, 0));
    EXPECT_EQ(cJConnManager::references(), 1u);  // its close gave none back
    closesocket(client);
    Close(server);
    EXPECT_FALSE(cJConnManager::exists());
}

TEST_F(ZvServerSocketTest, CloseWakesABlockedAcceptWhichIsReportedFirst)
{
    int32_t server = OpenListening(-1);
    size_t blockedBefore = platform::net::BlockedCallCount();
    ASSERT_EQ(ZvServerSocketAccept(server), 0);
    // Without this wait the close could overtake the accept, and no blocked call would be there to
    // wake.
    ASSERT_TRUE(test_support::WaitUntil([&] { return platform::net::BlockedCallCount() > blockedBefore; }));
    EXPECT_EQ(ZvServerSocketClose(server), 0);
    // The order is fixed here: the accept that was given up comes first, with no socket and an
    // error, then the close.
    EXPECT_EQ(Next(), Accepted(server, ZV_INVALID_HANDLE, ZV_NET_ERROR_OTHER));
    EXPECT_EQ(Next(), Closed(server, 0));
    // The listen thread has ended with the close: nothing blocks any more,
    // and the entry is free for the next open.
    EXPECT_EQ(platform::net::BlockedCallCount(), blockedBefore);
    EXPECT_EQ(ZvServerSocketOpen(-1), server);
    Close(server);
}

TEST_F(ZvServerSocketTest, UnknownHandlesAnswerFailureWithoutAnEvent)
{
    // Takes entry 0, so the handles below are one under the table, a free entry and one past its
    // end.
    int32_t open = ZvServerSocketOpen(-1);  // open, not listening
    char buffer[16];
    for (int32_t handle : {int32_t{-1}, int32_t{1}, int32_t{7}}) {
        EXPECT_EQ(ZvServerSocketListen(handle), ZV_NET_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvServerSocketAccept(handle), ZV_NET_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvServerSocketGetLocalAddress(handle, buffer, sizeof buffer), ZV_NET_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvServerSocketGetLocalPort(handle), ZV_NET_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvServerSocketClose(handle), ZV_NET_ERROR_OTHER) << handle;
    }
    // The queue is still empty after all fifteen failed calls.
    EXPECT_EQ(Take(waitId_), Words());
    // An accept on an entry that does not listen is answered at once.
    EXPECT_EQ(ZvServerSocketAccept(open), 0);
    EXPECT_EQ(Next(), Accepted(open, ZV_INVALID_HANDLE, ZV_NET_ERROR_OTHER));
    Close(open);
}

TEST_F(ZvServerSocketTest, PortsOutsideSixteenBitsAreRefused)
{
    // 65536 + 5000 has 5000 in its low 16 bits and would pass if it were cut short. The other port
    // is -2 because -1 is valid and asks for a free one.
    for (int32_t port : {-2, 65536 + 5000}) {
        EXPECT_EQ(ZvServerSocketOpen(port), ZV_INVALID_HANDLE) << port;
        EXPECT_FALSE(cJConnManager::exists()) << "no reference taken";
    }
    EXPECT_EQ(Take(waitId_), Words());
}

TEST_F(ZvServerSocketTest, OpenWithoutADataConnectionIsRefused)
{
    platform::device::ProfileSet("connmgr.network", "0");
    EXPECT_EQ(ZvServerSocketOpen(-1), ZV_INVALID_HANDLE);
    EXPECT_EQ(trace_.Count(u"cJConnManager::openConnection() error"), 1);
    // The failed open must leave neither object behind, though it got as far as asking for the
    // connection.
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    // Puts the network back for the tests that follow; the checks above are EXPECTs, so a failure
    // among them still reaches this line.
    platform::device::ProfileSet("connmgr.network", "1");
}

}  // namespace
