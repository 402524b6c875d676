/*
 * Runs Winsock calls over loopback TCP within one process and checks return values, last-error
 * codes, wake-ups of blocked threads and the number of open sockets and descriptors. The fixture
 * holds one Winsock start around each of its tests, and its helpers build a listener on a free
 * port and, from that, a connected pair. Tests that disturb a blocked call start a thread, poll
 * the socket layer's count of blocked calls until the thread is really waiting, then act and join
 * or wait for it. The count tests rely on every earlier socket having been closed.
 */
#include <winsock2.h>

#include <handleapi.h>
#include <synchapi.h>

#include "core/device_root.h"
#include "device_root.h"
#include "net/host_socket.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::WaitUntil;

// The device's own loopback address, as its profile names it.
std::string OwnAddress()
{
    return platform::device::ProfileString("net.address", "");
}

// Takes the port in host byte order and stores it in network order. Port 0 makes bind choose a
// free one. Zeroing the structure first also clears its padding field.
sockaddr_in Loopback(u_short port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

class WinsockTest : public ::testing::Test {
protected:
    // The start is asserted, so the test body does not run without it. A test using this fixture
    // therefore holds exactly one start unless it makes more itself.
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    }
    // Succeeds only while a start is still held, so a test body that cleaned up once too often
    // would fail here.
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // A listening socket on a free loopback port.
    SOCKET Listen(u_short* port)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a = Loopback(0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(listen(s, SOMAXCONN), 0);
        int length = sizeof(a);
        // After binding to port 0 the chosen port is known only to the socket, so it is read back
        // into the same structure. The length goes in as the buffer size and comes out as the size
        // written.
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
        *port = ntohs(a.sin_port);
        return s;
    }

    // A connected pair over loopback: client and the accepted server side.
    void Pair(SOCKET* client, SOCKET* server)
    {
        u_short port = 0;
        SOCKET listener = Listen(&port);
        *client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(port);
        // One thread can do both ends: the listener's backlog completes the connection, so connect
        // returns before accept is called.
        ASSERT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        sockaddr_in peer = {};
        int length = sizeof(peer);
        *server = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        ASSERT_NE(*server, INVALID_SOCKET);
        // Inside a device, 127.0.0.1 is the device's own address.
        EXPECT_EQ(std::string(inet_ntoa(peer.sin_addr)), OwnAddress());
        // The accepted socket is independent of the listener, so the caller is left owning just
        // the two ends and must close both.
        closesocket(listener);
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it outlives
    // the Winsock start.
    test_support::DeviceRoot root;
};

// Uses no fixture, because the first checks need Winsock not to be started at all.
TEST(Winsock, CallsNeedAStartedWinsockAndTheLastCleanupClosesEverySocket)
{
    // Winsock errors share the thread's last-error value, so clearing it keeps a stale code from
    // satisfying the check below.
    SetLastError(0);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    WSADATA data;
    // The error comes back as the return value. A refused start must not count: if it did, three
    // starts would be held after the two below and the second cleanup would leave the socket open.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);

    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSACleanup(), 0);  // one start is still held
    EXPECT_EQ(platform::net::OpenSocketCount(), 1u);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(platform::net::OpenSocketCount(), 0u);
    // The failure is reported as Winsock not being started, not as an unknown socket, so the start
    // check comes before the lookup of the value.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Sockets and kernel handles are told apart by value: closing one through
// the other's call fails and leaves it open.
TEST_F(WinsockTest, ASocketIsNoKernelHandleAndAKernelHandleNoSocket)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(s)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(closesocket(static_cast<SOCKET>(reinterpret_cast<uintptr_t>(event))), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // Using both objects after the crossed close calls shows that neither was harmed; each is then
    // closed by its own call.
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(WinsockTest, LoopbackExchangeWithShutdownAndAvailableBytes)
{
    SOCKET client, server;
    Pair(&client, &server);
    std::string big(300000, 'x');  // more than the socket buffers hold at once
    // The blocking send can finish only while the other side drains the data, so it needs its own
    // thread. On the test's thread it would wait forever for the recv loop that follows it.
    std::thread sender([&] {
        EXPECT_EQ(send(client, big.data(), static_cast<int>(big.size()), 0), static_cast<int>(big.size()));
        EXPECT_EQ(shutdown(client, SD_SEND), 0);
    });
    std::string got;
    char buffer[4096];
    int n;
    // Ends on 0 once the sender's shutdown arrives, or on a negative value for an error; the check
    // after the join tells these apart.
    while ((n = recv(server, buffer, sizeof(buffer), 0)) > 0)
        got.append(buffer, n);
    sender.join();
    EXPECT_EQ(n, 0);  // the peer's end of data
    EXPECT_EQ(got, big);
    EXPECT_EQ(send(client, "a", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);

    // SD_SEND closed one direction only, so the client can no longer send but still receives.
    EXPECT_EQ(send(server, "abc", 3, 0), 3);
    u_long waiting = 0;
    // Delivery is not immediate, so this polls until all three bytes have arrived. Only then are
    // the next results fixed: a recv of 2 leaves 1, which the larger recv returns without waiting
    // for more.
    ASSERT_TRUE(WaitUntil([&] { return ioctlsocket(client, FIONREAD, &waiting) == 0 && waiting == 3; }));
    EXPECT_EQ(recv(client, buffer, 2, 0), 2);
    EXPECT_EQ(recv(client, buffer, sizeof(buffer), 0), 1);

    sockaddr_in peer = {};
    int length = sizeof(peer);
    ASSERT_EQ(getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(std::string(inet_ntoa(peer.sin_addr)), OwnAddress());
    EXPECT_EQ(closesocket(client), 0);
    EXPECT_EQ(closesocket(server), 0);
    EXPECT_EQ(platform::net::OpenSocketCount(), 0u);
}

TEST_F(WinsockTest, CloseSocketWakesACallBlockedOnIt)
{
    enum class Call { Receive, Accept };
    for (Call call : {Call::Receive, Call::Accept}) {
        SOCKET client, server;
        Pair(&client, &server);
        u_short port;
        SOCKET listener = Listen(&port);
        SOCKET target = call == Call::Receive ? server : listener;
        std::atomic<int> result{0}, error{0};
        std::thread blocked([&] {
            char b;
            // INVALID_SOCKET cast to int is -1, the same as SOCKET_ERROR, so one check serves both
            // calls.
            result = call == Call::Receive ? recv(target, &b, 1, 0)
                                           : static_cast<int>(accept(target, nullptr, nullptr));
            // The last error belongs to the thread that made the call, so it must be read here and
            // handed over.
            error = WSAGetLastError();
        });
        // Without this wait the close could come first, and the call would then fail on an unknown
        // socket instead of being interrupted.
        ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == 1; }));
        EXPECT_EQ(closesocket(target), 0);
        blocked.join();
        EXPECT_EQ(result, SOCKET_ERROR);
        EXPECT_EQ(error, WSAEINTR);
        EXPECT_EQ(closesocket(target), SOCKET_ERROR);  // the value is gone
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        closesocket(client);
        // The target is already closed, so what remains besides the client is the listener in the
        // receive round and the server end in the accept round.
        closesocket(call == Call::Receive ? listener : server);
    }
}

// A thread blocked in a socket call holds a wake-up descriptor (for
// TerminateThread and SuspendThread); once it has ended it holds none, however
// many threads blocked at the same time.
TEST_F(WinsockTest, EndedThreadsKeepNoDescriptorsOfTheirBlockedCalls)
{
    // Counts the process's open descriptors. The iterator's own descriptor on the directory is
    // included in each count, so it cancels out when two counts are compared.
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    constexpr int kThreads = 16;
    SOCKET clients[kThreads], servers[kThreads];
    // A first pair makes what the socket layer makes once.
    Pair(&clients[0], &servers[0]);
    closesocket(clients[0]);
    closesocket(servers[0]);
    const auto before = openFiles();
    std::vector<std::thread> blocked;
    for (int i = 0; i < kThreads; ++i) {
        Pair(&clients[i], &servers[i]);
        blocked.emplace_back([s = servers[i]] {
            char b;
            recv(s, &b, 1, 0);
        });
    }
    // All 16 threads must be waiting at once, so that the peak number of wake-up descriptors is
    // reached before any thread ends.
    ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == kThreads; }));
    // Closing the peers ends the recv calls from the far side, so the threads finish normally. The
    // server sockets stay open until the joins are done.
    for (SOCKET s : clients)
        closesocket(s);
    for (std::thread& t : blocked)
        t.join();
    for (SOCKET s : servers)
        closesocket(s);
    EXPECT_EQ(openFiles(), before);
}

// Counts its own destruction, which shows whether the stack of the thread holding it was unwound.
struct Unwound {
    std::atomic<int>* count;
    ~Unwound() { ++*count; }
};

TEST_F(WinsockTest, TerminateThreadEndsAThreadBlockedInRecv)
{
    SOCKET client, server;
    Pair(&client, &server);
    // Lives on the test's stack and is used by the worker, so the worker must have ended before
    // the test returns.
    struct Context {
        SOCKET s;
        std::atomic<int> unwound{0};
    } context{server};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Context*>(p);
            Unwound guard{&c->unwound};
            char b;
            recv(c->s, &b, 1, 0);
            return 1;
        },
        &context, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == 1; }));
    EXPECT_TRUE(TerminateThread(worker, 9));
    ASSERT_EQ(WaitForSingleObject(worker, test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &code));
    // The worker's own return would give 1, so 9 shows that the termination ended it. The counter
    // below shows that its local objects were destroyed as well.
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(context.unwound, 1);
    CloseHandle(worker);
    // The socket is still there and works.
    EXPECT_EQ(send(client, "z", 1, 0), 1);
    char b = 0;
    EXPECT_EQ(recv(server, &b, 1, 0), 1);
    EXPECT_EQ(b, 'z');
    closesocket(client);
    closesocket(server);
}

TEST_F(WinsockTest, ReceiveTimeOutAndNonBlockingMode)
{
    SOCKET client, server;
    Pair(&client, &server);
    // The time-out is a DWORD in milliseconds, not a timeval. Nothing is ever sent to the server
    // end, so its recv can only run into the limit.
    DWORD timeout = 30;
    ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout)),
              0);
    DWORD read = 0;
    int length = sizeof(read);
    ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&read), &length), 0);
    EXPECT_EQ(read, 30u);
    char b;
    EXPECT_EQ(recv(server, &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    // Set on the other end, which has no time-out, so the immediate failure comes from the
    // non-blocking mode alone.
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(client, FIONBIO, &on), 0);
    EXPECT_EQ(recv(client, &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(client);
    closesocket(server);
}

TEST_F(WinsockTest, FailuresGiveWinsockErrorsAndUnprovidedOptionsAreTraced)
{
    u_short port;
    SOCKET listener = Listen(&port);
    closesocket(listener);  // nothing listens on port any more
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in refused = Loopback(port);
    int one = 1;
    u_long arg = 0;
    char b;
    // Never bound or used in a connect, so the "not connected" case does not depend on what the
    // refused connect did to the other socket.
    SOCKET fresh = socket(AF_INET, SOCK_STREAM, 0);
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
        // Tells whether the call must also write a "not provided" line to stderr. Ordinary
        // failures must stay silent, so both presence and absence are checked.
        bool traced;
    } cases[] = {
        {"unbound name",
         [&] {
             sockaddr_in a;
             int length = sizeof(a);
             return getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
         },
         WSAEINVAL, false},
        {"refused", [&] { return connect(s, reinterpret_cast<sockaddr*>(&refused), sizeof(refused)); },
         WSAECONNREFUSED, false},
        {"short address", [&] { return connect(s, reinterpret_cast<sockaddr*>(&refused), 8); }, WSAEFAULT, false},
        {"not a socket", [&] { return recv(12345, &b, 1, 0); }, WSAENOTSOCK, false},
        {"recv flags", [&] { return recv(s, &b, 1, 0x8 /* MSG_WAITALL */); }, WSAEOPNOTSUPP, true},
        {"not connected", [&] { return recv(fresh, &b, 1, 0); }, WSAENOTCONN, false},
        {"option",
         [&] { return setsockopt(s, SOL_SOCKET, 0x20 /* SO_BROADCAST */, reinterpret_cast<char*>(&one), 4); },
         WSAENOPROTOOPT, true},
        {"ioctl", [&] { return ioctlsocket(s, 0x40047307 /* SIOCATMARK */, &arg); }, WSAEINVAL, true},
        {"raw", [&] { return static_cast<int>(socket(AF_INET, 3 /* SOCK_RAW */, 0)); }, WSAESOCKTNOSUPPORT, true},
        {"overlapped flags", [&] { return static_cast<int>(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0x2)); },
         WSAEINVAL, true},
        {"family", [&] { return static_cast<int>(socket(23 /* AF_INET6 */, SOCK_STREAM, 0)); }, WSAEAFNOSUPPORT,
         true},
    };
    for (const Case& c : cases) {
        // Capturing around a single call ties the trace to its case.
        testing::internal::CaptureStderr();
        SetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(trace.find("not provided") != std::string::npos, c.traced) << c.what << ": " << trace;
    }
    closesocket(fresh);
    closesocket(s);
}

TEST_F(WinsockTest, AddressTextAndHostLookup)
{
    struct {
        const char* text;
        ULONG address;
    } cases[] = {
        {"127.0.0.1", htonl(0x7F000001)},
        {"10.1.2.3", htonl(0x0A010203)},
        {"0.0.0.0", 0},
        {"256.1.1.1", INADDR_NONE},
        {"1.2.3", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"a.b.c.d", INADDR_NONE},
        {"", INADDR_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inet_addr(c.text), c.address) << c.text;
    // Assumes a little-endian host, where the two bytes change places.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);

    hostent* h = gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ULONG first;
    // The list holds raw bytes in network order behind a char pointer, so they are copied out
    // rather than read through a cast. The copy also keeps the value apart from the structure,
    // which a later lookup may reuse.
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_EQ(first, inet_addr("127.0.0.1"));
    h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    std::memcpy(&first, h->h_addr, 4);
    // Checks just the top byte, so any 127.x.x.x address is accepted for the name.
    EXPECT_EQ(ntohl(first) >> 24, 127u);
}

}  // namespace
