/*
 * Checks the HTTP calls by their return values and by the events they send back. A call answers
 * with a handle, 0 or -1, and its outcome comes through KmNotifyHttpEvent, defined here to queue
 * it under a lock. The test thread takes events off that queue one at a time, so it must collect
 * one call's event before it looks for the next. A full exchange runs open, finish request, read
 * until a count of 0, close.
 */
#include "zv_http.h"
#include "wait_until.h"

#include "loopback_http_server.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct HttpEvent {
    // Holds the notifier's first argument. That parameter is called handle, yet the first test
    // expects the 77 it gave to Open here.
    int32_t userData;
    int32_t event;
    int32_t value;
};

// Guards g_events, which the notifier fills while the test thread empties it from the front.
std::mutex g_lock;
std::condition_variable g_arrived;
std::deque<HttpEvent> g_events;

}  // namespace

// The service API's notifier, as the worker threads reach it.
int KmNotifyHttpEvent(int32_t handle, int32_t event, int32_t parameter)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_events.push_back({handle, event, parameter});
    g_arrived.notify_all();
    return 1;
}

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

class ZvHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue outlives a test, so events left by an earlier one would otherwise be taken for
        // this one's.
        std::lock_guard<std::mutex> hold(g_lock);
        g_events.clear();
    }

    // The next event; {0, -1, -1} when none came within ten seconds.
    static HttpEvent Next()
    {
        // The predicate is tested before sleeping too, so an event queued before this call is not
        // missed, and a spurious wake-up does not end the wait.
        std::unique_lock<std::mutex> hold(g_lock);
        if (!g_arrived.wait_for(hold, test_support::kWaitBound, [] { return !g_events.empty(); }))
            return {0, -1, -1};
        HttpEvent event = g_events.front();
        g_events.pop_front();
        return event;
    }

    static int Open(const std::string& url, int32_t userData)
    {
        return ZvHttpOpen(url.data(), static_cast<int>(url.size()), ZV_HTTP_METHOD_GET, userData);
    }
};

TEST_F(ZvHttp, GetDeliversTheRawResponseThroughEvents)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started());
    server.Serve("/test/app.jad", HttpResponse(200, "hello, agent"));
    int handle = Open(server.Url("/test/app.jad"), 77);
    ASSERT_GE(handle, 1);
    HttpEvent opened = Next();
    EXPECT_EQ(opened.userData, 77);
    EXPECT_EQ(opened.event, ZV_HTTP_EVENT_OPENED);

    ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_FINISHED);
    // Small reads, so the head arrives in pieces as well.
    std::string response;
    for (;;) {
        char buffer[7];
        // The return value only says the read was accepted; the byte count comes in the event. The
        // buffer must therefore live until Next returns, as it does within one pass.
        ASSERT_EQ(ZvHttpRead(handle, buffer, sizeof buffer), 0);
        HttpEvent read = Next();
        ASSERT_EQ(read.event, ZV_HTTP_EVENT_READ);
        ASSERT_GE(read.value, 0);
        ASSERT_LE(read.value, 7);
        if (read.value == 0)
            break;
        response.append(buffer, static_cast<size_t>(read.value));
    }
    // Head and body make 62 + 12 = 74 bytes, so at least eleven reads of up to 7 bytes bring data
    // before the one that reports 0.
    EXPECT_EQ(response, "HTTP/1.1 200 Status\r\nContent-Length: 12\r\nConnection: close\r\n\r\nhello, agent");
    ASSERT_EQ(ZvHttpClose(handle), 0);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_CLOSED);
    EXPECT_EQ(ZvHttpClose(handle), -1);

    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    // Searching backwards from position 0 can only match at the start, so this tests a prefix.
    EXPECT_EQ(request.rfind("GET /test/app.jad HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: " + server.HostPort() + "\r\n"), std::string::npos) << request;
}

TEST_F(ZvHttp, BadUrlsMethodsAndOutOfOrderCallsAreRefused)
{
    const char* const urls[] = {
        "https://127.0.0.1/", "ftp://127.0.0.1/", "http://",
        "http:///path",       "http://host:/",    "http://host:99999/",
        "http://host:12a/",   "http://a b/",      "http://host/x\r\nX-Evil: 1",
    };
    for (const char* url : urls)
        EXPECT_EQ(Open(url, 1), -1) << url;
    EXPECT_EQ(ZvHttpOpen(nullptr, 10, ZV_HTTP_METHOD_GET, 1), -1);
    const std::string good = "http://127.0.0.1:1/";
    EXPECT_EQ(ZvHttpOpen(good.data(), static_cast<int>(good.size()), 3, 1), -1);  // POST
    EXPECT_EQ(ZvHttpFinishRequest(0), -1);
    EXPECT_EQ(ZvHttpFinishRequest(17), -1);
    char buffer[4];
    EXPECT_EQ(ZvHttpRead(5, buffer, sizeof buffer), -1);

    // Nothing to read before the request was sent.
    int handle = Open(good, 3);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_OPENED);
    EXPECT_EQ(ZvHttpRead(handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(ZvHttpRead(handle, nullptr, 4), -1);
    ASSERT_EQ(ZvHttpClose(handle), 0);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_CLOSED);
}

TEST_F(ZvHttp, RefusedConnectionIsReportedAsAnErrorEvent)
{
    // A port nobody listens on: bound, then given up.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    // The port stays 0, so bind picks a free one and getsockname reports which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closesocket(s);

    int handle = Open("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", 9);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_OPENED);
    ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
    HttpEvent failed = Next();
    EXPECT_EQ(failed.event, ZV_HTTP_EVENT_ERROR);
    EXPECT_NE(failed.value, 0);
    // An error event does not end the handle's life; it still has to be closed.
    ASSERT_EQ(ZvHttpClose(handle), 0);
    EXPECT_EQ(Next().event, ZV_HTTP_EVENT_CLOSED);
    WSACleanup();
}

}  // namespace
