// Client sockets against loopback peers over the platform's Winsock; every
// result is read back as the connection event it became.
#include "overlapped_socket.h"
#include "zsc_conn_manager.h"
#include "zsc_event_fixture.h"
#include "zsc_net.h"
#include "zsc_socket_env.h"
#include "zv_network.h"

#include "core/device_root.h"
#include "trace_capture.h"
#include "wait_until.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening peer on the device's loopback address.
class Peer {
public:
    Peer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Peer()
    {
        if (accepted_ != INVALID_SOCKET)
            closesocket(accepted_);
        closesocket(listener_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int Port() const { return port_; }
    SOCKET Accept()
    {
        sockaddr_in from{};
        int length = sizeof from;
        accepted_ = accept(listener_, reinterpret_cast<sockaddr*>(&from), &length);
        fromPort_ = ntohs(from.sin_port);
        return accepted_;
    }
    int FromPort() const { return fromPort_; }
    // Hands the accepted connection over to another owner.
    SOCKET Detach()
    {
        SOCKET socket = accepted_;
        accepted_ = INVALID_SOCKET;
        return socket;
    }
    std::string Read(size_t count)
    {
        std::string data;
        char buffer[4096];
        while (data.size() < count) {
            int n = recv(accepted_, buffer, static_cast<int>(std::min(sizeof buffer, count - data.size())), 0);
            if (n <= 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
        }
        return data;
    }
    void Write(const std::string& data) { send(accepted_, data.data(), static_cast<int>(data.size()), 0); }
    void CloseConnection()
    {
        closesocket(accepted_);
        accepted_ = INVALID_SOCKET;
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET accepted_ = INVALID_SOCKET;
    int port_ = 0;
    int fromPort_ = 0;
};

class ZvSocketTest : public ZscEventFixture {
protected:
    void TearDown() override
    {
        // Every connection object is freed by its thread once closed.
        EXPECT_TRUE(test_support::WaitUntil([] { return COverlappedSocket::LiveCount() == 0; }));
        COverlappedSocket::SetWaitTime(COverlappedSocket::kWaitTime);
        COverlappedSocket::SetStepHook(nullptr);
        ZscEventFixture::TearDown();
    }

    // The next connection event: {1, handle, code - 1, value}.
    static Words Event(int32_t handle, int32_t code, int32_t value) { return {1, handle, code - 1, value}; }

    int32_t OpenConnected(Peer& peer)
    {
        int32_t handle = ZvSocketOpen("127.0.0.1", 9, peer.Port());
        EXPECT_NE(handle, -1);
        EXPECT_EQ(ZvSocketConnect(handle), 0);
        EXPECT_NE(peer.Accept(), INVALID_SOCKET);
        EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CONNECT, 0));
        return handle;
    }
    // Closes and expects the close twice (at once, then from the event
    // thread) with what the thread reports in between.
    void CloseExpecting(int32_t handle, const std::vector<Words>& between)
    {
        EXPECT_EQ(ZvSocketClose(handle), 0);
        EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
        for (const Words& event : between)
            EXPECT_EQ(Next(), event);
        EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
    }
    // A send that cannot complete: more than the peer, which reads nothing,
    // and both socket buffers take.
    std::vector<char> StartBlockedSend(int32_t handle)
    {
        std::vector<char> data(16 * 1024 * 1024, 'x');
        EXPECT_EQ(ZvSocketSend(handle, data.data(), static_cast<int32_t>(data.size())), 0);
        return data;
    }

    utils_test::TraceCapture trace_;
};

TEST_F(ZvSocketTest, ConnectSendAndReceive)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    EXPECT_EQ(cJConnManager::references(), 1u);
    EXPECT_EQ(cJWinSocketEnv::references(), 1u);

    EXPECT_EQ(ZvSocketSend(handle, "hello", 5), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_SEND, 5));
    EXPECT_EQ(peer.Read(5), "hello");

    // Data already waiting gives one receive event with its count.
    peer.Write("world!");
    ASSERT_TRUE(test_support::WaitUntil([&] { return ZvSocketGetAvailable(handle) == 6; }));
    char buffer[16] = {};
    EXPECT_EQ(ZvSocketReceive(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_RECEIVE, 6));
    EXPECT_EQ(std::string(buffer, 6), "world!");

    // A receive that waits for its data.
    EXPECT_EQ(ZvSocketReceive(handle, buffer, sizeof buffer), 0);
    peer.Write("late");
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_RECEIVE, 4));
    EXPECT_EQ(std::string(buffer, 4), "late");

    // The peer's close arrives as a receive of 0 bytes.
    EXPECT_EQ(ZvSocketReceive(handle, buffer, sizeof buffer), 0);
    peer.CloseConnection();
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_RECEIVE, 0));

    CloseExpecting(handle, {});
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
}

TEST_F(ZvSocketTest, LargeSendCompletesWhileThePeerReads)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    std::string data(4 * 1024 * 1024, 'y');
    EXPECT_EQ(ZvSocketSend(handle, data.data(), static_cast<int32_t>(data.size())), 0);
    std::string got;
    std::thread reader([&] { got = peer.Read(data.size()); });
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_SEND, static_cast<int32_t>(data.size())));
    reader.join();
    EXPECT_EQ(got.size(), data.size());
    CloseExpecting(handle, {});
}

TEST_F(ZvSocketTest, ConnectToAClosedPortFailsAndTheCloseIsReportedOnce)
{
    int port = 0;
    {
        Peer gone;  // a port that was just in use and is closed now
        port = gone.Port();
    }
    int32_t handle = ZvSocketOpen("127.0.0.1", 9, port);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(ZvSocketConnect(handle), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CONNECT, ZV_NET_ERROR_OTHER));
    EXPECT_EQ(trace_.Count(u"connect failed with error"), 1);
    EXPECT_EQ(ZvSocketClose(handle), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
}

TEST_F(ZvSocketTest, CloseWakesABlockedReceiveAndReportsInOrder)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    auto buffer = std::make_unique<char[]>(64);
    EXPECT_EQ(ZvSocketReceive(handle, buffer.get(), 64), 0);
    CloseExpecting(handle, {Event(handle, ZV_SOCKET_EVENT_RECEIVE, ZV_NET_ERROR_OTHER)});
    // The caller takes its buffer back; nothing may write it any more.
    buffer.reset();
    peer.Write("too late");
}

TEST_F(ZvSocketTest, CloseDuringAConnectEndsItWithoutAConnectEvent)
{
    // A listener whose queue is full answers no further connect.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<SOCKET> queued;
    for (int i = 0; i < 4; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        queued.push_back(s);
    }
    int32_t handle = ZvSocketOpen("127.0.0.1", 9, ntohs(address.sin_port));
    ASSERT_NE(handle, -1);
    EXPECT_EQ(ZvSocketConnect(handle), 0);
    EXPECT_EQ(ZvSocketClose(handle), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
    // The connect ends with the close, not minutes later.
    EXPECT_TRUE(test_support::WaitUntil([] { return COverlappedSocket::LiveCount() == 0; }));
    // The event thread may confirm the close; nothing else comes.
    for (Words event = Take(waitId_); !event.empty(); event = Take(waitId_))
        EXPECT_EQ(event, Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
    for (SOCKET s : queued)
        closesocket(s);
    closesocket(listener);
}

// What a step hook of the event thread and the test share.
std::atomic<int> g_stage{0};
Peer* g_peer = nullptr;
int32_t g_handle = 0;

// The event thread's connect succeeds and the close comes before its
// outcome is taken, or while it is being reported: the first connect is
// never reported, the second is and the close waits for it. Either way
// nothing follows the close but its confirmation.
TEST_F(ZvSocketTest, AConnectIsNeverReportedAfterTheClose)
{
    using Step = COverlappedSocket::Step;
    static Step held;
    const struct {
        Step held;
        bool reported;
    } kCases[] = {{Step::kConnected, false}, {Step::kReportingConnect, true}};
    for (const auto& c : kCases) {
        held = c.held;
        g_stage = 0;
        COverlappedSocket::SetStepHook([](Step step) {
            if (step == Step::kCloseWaits) {
                g_stage = 2;
            } else if (step == held) {
                g_stage = 1;
                // Held until the close has returned or waits for this thread.
                test_support::WaitUntil([] { return g_stage == 2; });
            }
        });
        Peer peer;  // its queue takes the connect without an accept
        int32_t handle = ZvSocketOpen("127.0.0.1", 9, peer.Port());
        ASSERT_NE(handle, -1);
        EXPECT_EQ(ZvSocketConnect(handle), 0);
        ASSERT_TRUE(test_support::WaitUntil([] { return g_stage == 1; }));
        EXPECT_EQ(ZvSocketClose(handle), 0);
        g_stage = 2;
        if (c.reported) {
            EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CONNECT, 0));
        }
        EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
        EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_CLOSE, 0));
        EXPECT_TRUE(test_support::WaitUntil([] { return COverlappedSocket::LiveCount() == 0; }));
    }
}

// A receive under way when the receiving side shuts is stopped before it is
// reported failed: bytes the peer writes once it was reported stay in the
// connection and never reach the buffer its caller has taken back.
TEST_F(ZvSocketTest, AReceiveShutdownStopsTheReceiveBeforeReportingIt)
{
    static std::string buffer;
    buffer.assign(8, '-');
    Peer peer;
    g_peer = &peer;
    g_handle = OpenConnected(peer);
    COverlappedSocket::SetStepHook([](COverlappedSocket::Step step) {
        if (step != COverlappedSocket::Step::kShutdownReported)
            return;
        g_peer->Write("arrives");
        // Either a receive still under way takes them, or they wait in the
        // connection: several looks give the platform's receiving thread
        // its chance.
        int looks = 0;
        test_support::WaitUntil([&] {
            looks = ZvSocketGetAvailable(g_handle) == 7 ? looks + 1 : 0;
            return buffer != "--------" || looks == 5;
        });
    });
    EXPECT_EQ(ZvSocketReceive(g_handle, buffer.data(), 8), 0);
    EXPECT_EQ(ZvSocketShutdown(g_handle, ZV_SOCKET_SHUTDOWN_RECEIVE), 0);
    EXPECT_EQ(Next(), Event(g_handle, ZV_SOCKET_EVENT_RECEIVE, ZV_NET_ERROR_OTHER));
    EXPECT_EQ(Next(), Event(g_handle, ZV_SOCKET_EVENT_SHUTDOWN, 0));
    EXPECT_EQ(buffer, "--------");
    CloseExpecting(g_handle, {});
    EXPECT_EQ(buffer, "--------");
}

TEST_F(ZvSocketTest, CloseWakesABlockedLargeSend)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    std::vector<char> data = StartBlockedSend(handle);
    CloseExpecting(handle, {Event(handle, ZV_SOCKET_EVENT_SEND, ZV_NET_ERROR_OTHER)});
    data = {};
    data.shrink_to_fit();
}

TEST_F(ZvSocketTest, ShutdownOfSendingFailsTheOutstandingSendFirst)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    std::vector<char> data = StartBlockedSend(handle);
    EXPECT_EQ(ZvSocketShutdown(handle, ZV_SOCKET_SHUTDOWN_SEND), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_SEND, ZV_NET_ERROR_OTHER));
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_SHUTDOWN, 0));
    CloseExpecting(handle, {});
}

// When the event thread's wait runs out, the outstanding operation is
// cancelled before it is reported failed: no completion reaches its buffer
// later, and it makes no second event.
TEST_F(ZvSocketTest, WaitThatRunsOutCancelsBeforeReportingTheFailure)
{
    COverlappedSocket::SetWaitTime(200);
    Peer peer;
    int32_t handle = OpenConnected(peer);
    std::string buffer(8, '-');
    EXPECT_EQ(ZvSocketReceive(handle, buffer.data(), 8), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_RECEIVE, ZV_NET_ERROR_OTHER));
    EXPECT_GE(trace_.Count(u"WSAWaitForMultipleEvents failed"), 1);
    peer.Write("arrives");
    // The connection is gone: nothing starts on it any more.
    EXPECT_EQ(ZvSocketReceive(handle, buffer.data(), 8), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketGetAvailable(handle), ZV_NET_ERROR_OTHER);
    CloseExpecting(handle, {});
    EXPECT_EQ(buffer, "--------");
}

TEST_F(ZvSocketTest, OptionsAsTheApiSeesThem)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);
    struct Case {
        int32_t option;
        int32_t set;
        int32_t setResult;
        int32_t read;  // ignored when setResult fails
    } cases[] = {
        // The delay is the platform's no-delay flag inverted.
        {ZV_SOCKET_OPTION_DELAY, 0, 0, 0},
        {ZV_SOCKET_OPTION_DELAY, 1, 0, 1},
        {ZV_SOCKET_OPTION_DELAY, 7, 0, 1},
        {ZV_SOCKET_OPTION_KEEPALIVE, 1, 0, 1},
        {ZV_SOCKET_OPTION_KEEPALIVE, 0, 0, 0},
        {ZV_SOCKET_OPTION_LINGER, 5, 0, 5},
        {ZV_SOCKET_OPTION_LINGER, 65535, 0, 65535},
        {ZV_SOCKET_OPTION_LINGER, 0, 0, 0},
        {ZV_SOCKET_OPTION_LINGER, 70000, ZV_NET_ERROR_OTHER, 0},
        {ZV_SOCKET_OPTION_LINGER, -1, ZV_NET_ERROR_OTHER, 0},
        {0, 1, ZV_NET_ERROR_OTHER, 0},
        {6, 1, ZV_NET_ERROR_OTHER, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZvSocketSetOption(handle, c.option, c.set), c.setResult) << c.option << " " << c.set;
        if (c.setResult == 0) {
            EXPECT_EQ(ZvSocketGetOption(handle, c.option), c.read) << c.option << " " << c.set;
        }
    }
    EXPECT_EQ(ZvSocketGetOption(handle, 6), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(trace_.Count(u"error in default"), 2);
    // Buffer sizes: the platform's answer is not the caller's business.
    for (int32_t option : {ZV_SOCKET_OPTION_RCVBUF, ZV_SOCKET_OPTION_SNDBUF}) {
        EXPECT_EQ(ZvSocketSetOption(handle, option, 8192), 0);
        EXPECT_GT(ZvSocketGetOption(handle, option), 0);
    }
    CloseExpecting(handle, {});
}

TEST_F(ZvSocketTest, AddressesAndPorts)
{
    Peer peer;
    int32_t handle = OpenConnected(peer);

    char remote[9] = {};
    EXPECT_EQ(ZvSocketGetRemoteAddress(handle, remote, 9), 9);
    EXPECT_EQ(std::string(remote, 9), "127.0.0.1");
    EXPECT_EQ(ZvSocketGetRemoteAddress(handle, remote, 8), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketGetRemoteAddress(handle, nullptr, 9), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketGetRemotePort(handle), peer.Port());
    EXPECT_EQ(ZvSocketGetLocalPort(handle), peer.FromPort());

    in_addr device{};
    ASSERT_TRUE(ZscNet_deviceAddress(&device));
    std::string text = ZscNet_dottedText(device);
    ASSERT_EQ(text.substr(0, 4), "127.");
    char local[16] = {};
    EXPECT_EQ(ZvSocketGetLocalAddress(handle, local, sizeof local), static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(local, text.size()), text);
    // A buffer that ends inside the text gets what fits, and -1.
    char four[5] = "....";
    std::memset(four, '#', 4);
    EXPECT_EQ(ZvSocketGetLocalAddress(handle, four, 4), -1);
    EXPECT_EQ(std::string(four, 4), "127.");
    CloseExpecting(handle, {});

    // Port 0 given at open is not answered (larger ones are refused at
    // open).
    for (int32_t port : {0}) {
        int32_t other = ZvSocketOpen("127.0.0.1", 9, port);
        ASSERT_NE(other, -1);
        EXPECT_EQ(ZvSocketGetRemotePort(other), ZV_NET_ERROR_OTHER) << port;
        EXPECT_EQ(ZvSocketClose(other), 0);
        EXPECT_EQ(Next(), Event(other, ZV_SOCKET_EVENT_CLOSE, 0));
        EXPECT_EQ(Next(), Event(other, ZV_SOCKET_EVENT_CLOSE, 0));
    }
}

TEST_F(ZvSocketTest, RefusedOpensLeaveNothingBehind)
{
    struct Case {
        const char* name;
        const char* address;
        int32_t length;
        const char16_t* line;  // empty: no trace expected
        int32_t port = 80;
    } cases[] = {
        {"null address", nullptr, 9, u""},
        {"empty address", "127.0.0.1", 0, u""},
        {"dotted part above 255", "10.0.0.256", 10, u"inet_addr() failed"},
        {"three parts", "10.0.1", 6, u"inet_addr() failed"},
        {"unknown name", "no-such-host.invalid", 20, u"gethostbyname() failed"},
        // Read up to the NUL, the text would name another host.
        {"NUL inside the name", "127.0.0.1\0evil.test", 19, u""},
        // Cut to 16 bits, the port would be another.
        {"port above 65535", "127.0.0.1", 9, u"", 65536 + 80},
        {"negative port", "127.0.0.1", 9, u"", -2},
    };
    for (const Case& c : cases) {
        trace_.Clear();
        EXPECT_EQ(ZvSocketOpen(c.address, c.length, c.port), -1) << c.name;
        if (*c.line) {
            EXPECT_EQ(trace_.Count(c.line), 1) << c.name;
        }
        EXPECT_FALSE(cJConnManager::exists()) << c.name;
        EXPECT_FALSE(cJWinSocketEnv::exists()) << c.name;
        EXPECT_EQ(COverlappedSocket::LiveCount(), 0) << c.name;
    }
    // Without a data connection.
    platform::device::ProfileSet("connmgr.network", "0");
    EXPECT_EQ(ZvSocketOpen("127.0.0.1", 9, 80), -1);
    EXPECT_EQ(trace_.Count(u"cJConnManager::openConnection() error"), 1);
    EXPECT_FALSE(cJConnManager::exists());
    platform::device::ProfileSet("connmgr.network", "1");
}

TEST_F(ZvSocketTest, UnknownHandlesAnswerFailureWithoutAnEvent)
{
    char buffer[8];
    const int32_t handles[] = {-1, 0, 0x1234};
    for (int32_t h : handles) {
        EXPECT_EQ(ZvSocketConnect(h), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketSend(h, buffer, 1), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketReceive(h, buffer, 1), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetAvailable(h), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetRemoteAddress(h, buffer, 8), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetLocalAddress(h, buffer, 8), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetRemotePort(h), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetLocalPort(h), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketSetOption(h, 1, 0), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketGetOption(h, 1), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketShutdown(h, 1), ZV_NET_ERROR_OTHER);
        EXPECT_EQ(ZvSocketClose(h), ZV_NET_ERROR_OTHER);
    }
    EXPECT_EQ(ZvSocketGetMaxSessions(), 32);
}

// A handle is a number, not the object's address: a closed one answers
// failure (and no event comes of it) while a later socket is open under
// another, and none is negative or the natives' "none".
TEST_F(ZvSocketTest, AClosedHandleNeverReachesALaterSocket)
{
    Peer peer;
    const int32_t closed = OpenConnected(peer);
    CloseExpecting(closed, {});
    peer.CloseConnection();
    const int32_t later = OpenConnected(peer);
    EXPECT_NE(later, closed);
    for (int32_t handle : {closed, later})
        EXPECT_GT(handle, 0) << handle;
    EXPECT_EQ(ZvSocketSend(closed, "x", 1), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketGetRemotePort(closed), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketClose(closed), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSocketGetRemotePort(later), peer.Port());
    CloseExpecting(later, {});
}

TEST_F(ZvSocketTest, AcceptedConnectionTakesNoReference)
{
    Peer listener;
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<u_short>(listener.Port()));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_NE(listener.Accept(), INVALID_SOCKET);
    SOCKET accepted = listener.Detach();

    int32_t handle = COverlappedSocket::Accepted(accepted, "127.0.0.1", listener.FromPort());
    ASSERT_NE(handle, -1);
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_EQ(ZvSocketGetRemotePort(handle), listener.FromPort());
    EXPECT_EQ(ZvSocketSend(handle, "abc", 3), 0);
    EXPECT_EQ(Next(), Event(handle, ZV_SOCKET_EVENT_SEND, 3));
    char got[3] = {};
    EXPECT_EQ(recv(client, got, 3, 0), 3);
    EXPECT_EQ(std::string(got, 3), "abc");
    CloseExpecting(handle, {});
    EXPECT_FALSE(cJConnManager::exists());
    closesocket(client);
}

}  // namespace
