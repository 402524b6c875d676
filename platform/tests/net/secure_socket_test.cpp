#include <winsock2.h>

#include <sslsock.h>

#include "core/device_root.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "net/host_socket.h"
#include "net/secure_socket.h"
#include "test_pki.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;
using test_support::WaitUntil;

constexpr char kRequest[] = "GET /body HTTP/1.0\r\n\r\n";
// Body bytes: never part of the ASCII head before them.
constexpr char kBodyByte = '\xA5';

class SecureSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        test_pki::InstallRoot("tls_root");
        const std::string folder = test_pki::Folder() + "/";
        server_.Serve("/body", HttpResponse(200, std::string(kBodySize, kBodyByte)));
        ASSERT_TRUE(server_.Started() && server_.EnableTls(folder + "server.pem", folder + "server.key"));
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    static u_short PortOf(const std::string& hostPort)
    {
        return static_cast<u_short>(std::stoi(hostPort.substr(hostPort.rfind(':') + 1)));
    }

    // A secure socket to `port` checked against the name tls.test; the
    // connect's error in *error (0 when it connected).
    static SOCKET Connect(u_short port, int* error)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        DWORD mode = SO_SEC_SSL;
        DWORD returned = 0;
        char name[] = "tls.test";
        EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_SECURE, reinterpret_cast<const char*>(&mode), sizeof mode), 0);
        EXPECT_EQ(WSAIoctl(s, SO_SSL_SET_PEERNAME, name, sizeof name, nullptr, 0, &returned, nullptr, nullptr), 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        *error = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError();
        return s;
    }

    SOCKET Connect()
    {
        int error = -1;
        SOCKET s = Connect(PortOf(server_.HostPort()), &error);
        EXPECT_EQ(error, 0);
        return s;
    }

    // Once the server waits for the request, nothing else of this process
    // blocks: a call of ours that blocks now is the one more.
    static bool ServerWaits()
    {
        return WaitUntil([] { return platform::net::BlockedCallCount() == 1; });
    }

    // Receives until the end: the bytes, or the error that ended it.
    struct Tally {
        size_t bytes = 0;
        size_t bodyBytes = 0;
        int error = 0;
    };
    static void ReceiveAll(SOCKET s, int size, Tally* tally)
    {
        std::vector<char> buffer(static_cast<size_t>(size));
        for (;;) {
            int n = recv(s, buffer.data(), size, 0);
            if (n <= 0) {
                tally->error = n < 0 ? WSAGetLastError() : 0;
                return;
            }
            tally->bytes += static_cast<size_t>(n);
            tally->bodyBytes += static_cast<size_t>(std::count(buffer.data(), buffer.data() + n, kBodyByte));
        }
    }

    static constexpr size_t kBodySize = 1024 * 1024;
    test_support::DeviceRoot root_;
    LoopbackHttpServer server_;
};

// A receive waits for the server without holding the connection: a send
// goes out meanwhile, and the receive takes its answer.
TEST_F(SecureSocketTest, ASendGoesOutWhileAReceiveWaits)
{
    SOCKET s = Connect();
    ASSERT_TRUE(ServerWaits());
    Tally tally;
    std::thread receiver([&] { ReceiveAll(s, 16384, &tally); });
    ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == 2; }));
    std::atomic<int> sent{-2};
    std::thread sender([&] { sent = send(s, kRequest, sizeof kRequest - 1, 0); });
    const bool went = WaitUntil([&] { return sent != -2; });
    if (!went)
        closesocket(s);  // frees both threads: the failure is reported, not hung
    sender.join();
    receiver.join();
    ASSERT_TRUE(went) << "the send waited for the receive";
    EXPECT_EQ(sent, static_cast<int>(sizeof kRequest - 1));
    EXPECT_EQ(tally.error, 0);
    EXPECT_EQ(tally.bodyBytes, kBodySize);
    closesocket(s);
}

// Two threads receiving at once share the stream: every byte reaches one
// of them once (a record fed to OpenSSL out of order would fail its check).
TEST_F(SecureSocketTest, TwoReceivesAtOnceShareTheStream)
{
    SOCKET s = Connect();
    ASSERT_TRUE(ServerWaits());
    Tally tallies[2];
    std::thread first([&] { ReceiveAll(s, 5000, &tallies[0]); });
    std::thread second([&] { ReceiveAll(s, 16384, &tallies[1]); });
    ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == 3; }));
    EXPECT_EQ(send(s, kRequest, sizeof kRequest - 1, 0), static_cast<int>(sizeof kRequest - 1));
    first.join();
    second.join();
    EXPECT_EQ(tallies[0].error, 0);
    EXPECT_EQ(tallies[1].error, 0);
    EXPECT_EQ(tallies[0].bodyBytes + tallies[1].bodyBytes, kBodySize);
    closesocket(s);
}

// As a plain receive takes all that has arrived, a secure one takes every
// record that has, not one record a call; the end comes with the next call.
TEST_F(SecureSocketTest, AReceiveTakesEveryRecordThatHasArrived)
{
    const std::string body = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
    HttpResponse pieces(200, body);
    pieces.pieceSize = 16;  // a record each
    pieces.stallAfter = static_cast<long>(body.size());
    server_.Serve("/pieces", pieces);
    // Session tickets may come in as late as the answer, in front of it, and
    // would count among the bytes waiting below: the server sends none.
    ASSERT_TRUE(server_.SetSessionTickets(0));
    SOCKET s = Connect();
    ASSERT_TRUE(ServerWaits());
    u_long on = 1, off = 0;
    std::vector<char> buffer(64 * 1024);
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    ASSERT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
    const std::string request = "GET /pieces HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
    // Every record is there: the head's and the four pieces', each with 22
    // bytes of framing (header, type and tag of the TLS 1.3 suite).
    const u_long head = 62;
    const u_long all = head + body.size() + 5 * 22;
    ASSERT_TRUE(WaitUntil([&] {
        u_long waiting = 0;
        return ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting >= all;
    }));
    int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    ASSERT_EQ(n, static_cast<int>(head + body.size()));
    const std::string got(buffer.data(), static_cast<size_t>(n));
    EXPECT_EQ(got.compare(0, 9, "HTTP/1.1 "), 0) << got;
    EXPECT_EQ(got.substr(head), body);
    server_.ReleaseStalled();
    EXPECT_EQ(recv(s, buffer.data(), static_cast<int>(buffer.size()), 0), 0);
    closesocket(s);
}

std::atomic<int> g_waitStage{0};

// What ends a receive that waits for the server, as for a plain socket; the
// connection serves on after a time-out or a non-blocking receive. A close
// may also land between two of the receive's looks at the socket (after a
// session ticket woke it, or as it is about to wait): the receive is held
// there for it.
TEST_F(SecureSocketTest, WhatEndsAWaitingReceive)
{
    enum class End { Shutdown, Close, CloseBetweenLooks, TimeOut, NonBlocking };
    struct Case {
        End end;
        int result;
        int error;
        bool servesOn;
    } const cases[] = {
        {End::Shutdown, 0, 0, false},
        {End::Close, SOCKET_ERROR, WSAEINTR, false},
        {End::CloseBetweenLooks, SOCKET_ERROR, WSAEINTR, false},
        {End::TimeOut, SOCKET_ERROR, WSAETIMEDOUT, true},
        {End::NonBlocking, SOCKET_ERROR, WSAEWOULDBLOCK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        SOCKET s = Connect();
        ASSERT_TRUE(ServerWaits());
        std::atomic<int> result{-2}, error{0};
        auto receive = [&] {
            char b[64];
            int n = recv(s, b, sizeof b, 0);
            error = n < 0 ? WSAGetLastError() : 0;
            result = n;
        };
        if (c.end == End::TimeOut || c.end == End::NonBlocking) {
            DWORD timeout = 30;
            u_long on = 1;
            ASSERT_EQ(c.end == End::TimeOut ? setsockopt(s, SOL_SOCKET, SO_RCVTIMEO,
                                                         reinterpret_cast<const char*>(&timeout), sizeof timeout)
                                            : ioctlsocket(s, FIONBIO, &on),
                      0);
            receive();
        } else if (c.end == End::CloseBetweenLooks) {
            g_waitStage = 0;
            platform::net::secure::SetWaitHook([] {
                int first = 0;
                if (g_waitStage.compare_exchange_strong(first, 1))
                    WaitUntil([] { return g_waitStage == 2; });
            });
            std::thread waiting(receive);
            const bool held = WaitUntil([] { return g_waitStage == 1; });
            EXPECT_EQ(closesocket(s), 0);
            g_waitStage = 2;
            waiting.join();
            platform::net::secure::SetWaitHook(nullptr);
            ASSERT_TRUE(held);
        } else {
            std::thread waiting(receive);
            ASSERT_TRUE(WaitUntil([] { return platform::net::BlockedCallCount() == 2; }));
            EXPECT_EQ(c.end == End::Shutdown ? shutdown(s, SD_RECEIVE) : closesocket(s), 0);
            waiting.join();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
        if (c.servesOn) {
            u_long off = 0;
            DWORD none = 0;
            ASSERT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
            ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&none), sizeof none), 0);
            EXPECT_EQ(send(s, kRequest, sizeof kRequest - 1, 0), static_cast<int>(sizeof kRequest - 1));
            Tally tally;
            ReceiveAll(s, 16384, &tally);
            EXPECT_EQ(tally.error, 0);
            EXPECT_EQ(tally.bodyBytes, kBodySize);
        }
        if (c.end != End::Close && c.end != End::CloseBetweenLooks)
            closesocket(s);
    }
}

// A peer that ends the connection inside the handshake fails the connect.
TEST_F(SecureSocketTest, AConnectionEndedInTheHandshakeFailsTheConnect)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    // It reads the client's greeting, so that its close is the end of the
    // stream rather than a reset.
    std::thread peer([&] {
        SOCKET c = accept(listener, nullptr, nullptr);
        char greeting[16384];
        recv(c, greeting, sizeof greeting, 0);
        closesocket(c);
    });
    int error = 0;
    SOCKET s = Connect(ntohs(a.sin_port), &error);
    peer.join();
    EXPECT_EQ(error, WSAECONNABORTED);
    closesocket(s);
    closesocket(listener);
}

}  // namespace
