// HTTP through WinInet against the loopback server: synchronous and
// asynchronous sessions, the response queries, reads, errors, closing and
// the credential dialog.
#include <wininet.h>
#include <winsock2.h>
#include <winuser.h>

#include "core/device_root.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "user/control.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;
using Framing = net_test::HttpResponse::Framing;

// Widens char by char without decoding, so it is right for ASCII only.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Makes a body in which lost or swapped stretches show. The term i * 7 alone would repeat every
// 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF = 1.
std::string Pattern(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

// Returns ~0 when the query fails, which lets a test compare a missing Content-Length directly
// with an expected ~0.
DWORD Number(HINTERNET request, DWORD level)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
        return ~0u;
    return value;
}

// A text query through its size query; "<error N>" when it fails.
std::string TextOf(HINTERNET request, DWORD level, DWORD* index = nullptr)
{
    DWORD size = 0;
    // The size query works on a copy of the index. Were it given the caller's own, the two queries
    // for one value could advance it twice and skip a header.
    DWORD probe = index ? *index : 0;
    if (HttpQueryInfoW(request, level, nullptr, &size, index ? &probe : nullptr))
        return "<no size error>";
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return "<error " + std::to_string(GetLastError()) + ">";
    // The size is in bytes, hence the division. The first query's size has room for the
    // terminator; the second one's leaves it out, so the resize below cuts it off.
    std::u16string text(size / sizeof(WCHAR), u'\0');
    if (!HttpQueryInfoW(request, level, text.data(), &size, index))
        return "<error " + std::to_string(GetLastError()) + ">";
    text.resize(size / sizeof(WCHAR));
    return std::string(text.begin(), text.end());
}

// Reads a synchronous request to its end in chunks of `chunk` bytes.
std::string ReadAll(HINTERNET request, DWORD chunk, DWORD* lastError = nullptr)
{
    // A failed read and a read of 0 bytes both end the loop with the bytes got so far. Only
    // *lastError tells a complete body from one broken off, so a test about failures must pass it.
    std::string body;
    std::vector<char> buffer(chunk);
    for (;;) {
        DWORD n = 0;
        // Cleared before every read, so the code reported at the end belongs to the last read and
        // not to an earlier call.
        SetLastError(0);
        if (!InternetReadFile(request, buffer.data(), chunk, &n)) {
            if (lastError)
                *lastError = GetLastError();
            return body;
        }
        if (n == 0) {
            if (lastError)
                *lastError = GetLastError();
            return body;
        }
        body.append(buffer.data(), n);
    }
}

// Waits until the request holds at least `bytes` body bytes.
bool WaitUntilDataAvailable(HINTERNET request, DWORD bytes)
{
    // A failed query counts as "not yet" and is tried again until the wait's own bound runs out.
    return test_support::WaitUntil([&] {
        DWORD available = 0;
        return InternetQueryDataAvailable(request, &available, 0, 0) && available >= bytes;
    });
}

// Gives each test a running server and a synchronous session that connects directly. TearDown runs
// before the members are destroyed, so the session is closed while the server still exists.
class WinInetHttp : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Started());
        session = InternetOpenW(u"Moltra-Test/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_TRUE(session);
    }
    void TearDown() override
    {
        // A test that closes the session itself sets it to null, so that it is not closed a second
        // time here.
        if (session)
            InternetCloseHandle(session);
    }
    HINTERNET Get(const std::string& path, const char16_t* headers = nullptr, DWORD flags = 0)
    {
        // A length of -1 tells WinInet to measure the header text up to its terminator. The
        // context is 0 because no callback is set on this session.
        return InternetOpenUrlW(session, Wide(server.Url(path)).c_str(), headers, headers ? DWORD(-1) : 0, flags,
                                0);
    }

    test_support::DeviceRoot root;
    LoopbackHttpServer server;
    HINTERNET session = nullptr;
};

// Runs one loop over different ways of delimiting a body: by length, by closing the connection, by
// chunks, slowly in pieces and with no body at all. Status, reason and bytes must come out the
// same way for each.
TEST_F(WinInetHttp, ResponsesAreReadByteForByteWhateverTheirFraming)
{
    std::string body = Pattern(70000);
    struct Case {
        const char* path;
        HttpResponse response;
        DWORD contentLength;  // ~0 when the response gives none
        std::string statusText;
    };
    HttpResponse noReason(200, body);
    // The reason phrase may be empty in a status line; the text query then gives an empty string,
    // not an error.
    noReason.reason = "";
    HttpResponse closeFramed(200, body);
    // Without a length the end of the connection ends the body, so here the close is a proper end
    // and must not be reported as an abort.
    closeFramed.framing = Framing::Close;
    closeFramed.reason = "Fine Thanks";
    HttpResponse chunked(200, body);
    chunked.framing = Framing::Chunked;
    chunked.chunkSizes = {1, 4095, 10000, 3};
    HttpResponse slow(200, body.substr(0, 5000));
    // 5000 bytes in pieces of 700 make seven full pieces and one of 100, so reads of 2048 do not
    // line up with the pieces.
    slow.pieceSize = 700;
    slow.pauseMs = 2;
    Case cases[] = {
        {"/length", HttpResponse(200, body), 70000, "Status"},
        {"/noreason", noReason, 70000, ""},
        {"/close", closeFramed, ~0u, "Fine Thanks"},
        {"/chunked", chunked, ~0u, "Status"},
        {"/slow", slow, 5000, "Status"},
        {"/empty", HttpResponse(204, ""), 0, "Status"},
    };
    for (Case& c : cases) {
        server.Serve(c.path, c.response);
        HINTERNET r = Get(c.path, u"X-One: 1\r\nX-Two: 2\r\n");
        ASSERT_TRUE(r) << c.path << " " << GetLastError();
        EXPECT_EQ(Number(r, HTTP_QUERY_STATUS_CODE), DWORD(c.response.status)) << c.path;
        EXPECT_EQ(TextOf(r, HTTP_QUERY_STATUS_TEXT), c.statusText) << c.path;
        EXPECT_EQ(Number(r, HTTP_QUERY_CONTENT_LENGTH), c.contentLength) << c.path;
        DWORD error = 1;
        // With 2048 bytes at most per read, the 70000-byte bodies need at least 35 reads.
        EXPECT_EQ(ReadAll(r, 2048, &error), c.response.body) << c.path;
        EXPECT_NE(error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED)) << c.path;
        EXPECT_TRUE(InternetCloseHandle(r));
    }
    // The first request belongs to the first case, /length. The checks on it cover the request
    // line, the agent name given when the session was opened and both extra headers in their
    // order.
    std::string head = server.Requests().front();
    EXPECT_EQ(head.compare(0, 20, "GET /length HTTP/1.1"), 0) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Moltra-Test/1.0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-One: 1\r\nX-Two: 2\r\n"), std::string::npos) << head;
}

// The body arrives in many small pieces; one read takes the rest of a piece
// begun, whole pieces and the start of the next, in their order.
TEST_F(WinInetHttp, AReadAcrossManyPiecesKeepsTheirOrder)
{
    const std::string body = Pattern(20000);
    HttpResponse pieces(200, body);
    pieces.pieceSize = 700;
    pieces.pauseMs = 1;
    server.Serve("/pieces", pieces);
    HINTERNET r = Get("/pieces");
    ASSERT_TRUE(r) << GetLastError();
    std::string got(100, '\0');
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(r, got.data(), 100, &n));
    // A read may give fewer bytes than asked, so the text is cut to the count returned and the
    // wait below is worked out from it.
    got.resize(n);
    ASSERT_TRUE(WaitUntilDataAvailable(r, static_cast<DWORD>(body.size() - got.size())));
    std::string span(15000, '\0');
    // After a first read of 100 bytes and with pieces of 700 bytes, this takes the 600 left of the
    // first, 20 whole ones (14000) and 400 of the next: 15000. The final ReadAll gets the
    // remaining 4900.
    ASSERT_TRUE(InternetReadFile(r, span.data(), 15000, &n));
    EXPECT_EQ(n, 15000u);
    // Appending what each read gave, in order, lets one comparison with the body catch a lost,
    // repeated or misplaced piece.
    got += span.substr(0, n);
    got += ReadAll(r, 4096);
    EXPECT_EQ(got, body);
    EXPECT_TRUE(InternetCloseHandle(r));
}

TEST_F(WinInetHttp, QueriesGiveSizesRepeatedHeadersByIndexAndMissingOnes)
{
    server.Serve("/auth", HttpResponse(401, "no",
                                       "WWW-Authenticate: Basic realm=\"one\"\r\n"
                                       "WWW-Authenticate: Digest realm=\"two\"\r\n"));
    HINTERNET r = Get("/auth");
    ASSERT_TRUE(r);
    DWORD size = 0;
    // No buffer and a size of 0 is the way to ask for the size: the call fails, but size then says
    // how much is needed, here the 4 bytes of a DWORD.
    EXPECT_FALSE(HttpQueryInfoW(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, nullptr, &size, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(DWORD));
    EXPECT_EQ(Number(r, HTTP_QUERY_STATUS_CODE), 401u);

    // The index goes in as the header to fetch and comes out as the next one: 0 gives the first
    // and becomes 1, 1 gives the second and becomes 2, and 2 finds nothing. Error 12150 is
    // ERROR_HTTP_HEADER_NOT_FOUND.
    DWORD index = 0;
    EXPECT_EQ(TextOf(r, HTTP_QUERY_WWW_AUTHENTICATE, &index), "Basic realm=\"one\"");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(TextOf(r, HTTP_QUERY_WWW_AUTHENTICATE, &index), "Digest realm=\"two\"");
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(TextOf(r, HTTP_QUERY_WWW_AUTHENTICATE, &index), "<error 12150>");
    EXPECT_EQ(TextOf(r, HTTP_QUERY_PROXY_AUTHENTICATE), "<error 12150>");
    EXPECT_TRUE(InternetCloseHandle(r));
}

TEST_F(WinInetHttp, PostAsHttp10WithRedirectsReturnedOrFollowed)
{
    server.Serve("/", HttpResponse(200, "taken"));
    server.Serve("/moved", HttpResponse(302, "", "Location: /\r\n"));
    HINTERNET connect = InternetConnectW(session, u"127.0.0.1",
                                         INTERNET_PORT(std::stoi(server.HostPort().substr(10))), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_TRUE(connect);
    // The empty object name has to arrive as "/" in the request line, as checked below.
    HINTERNET post = HttpOpenRequestW(connect, u"POST", u"", u"HTTP/1.0", nullptr, nullptr,
                                      INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    ASSERT_TRUE(post);
    // The text goes on after an embedded zero. The send passes 11, the length of "900 Success", so
    // the body is set by the count and the bytes behind it stay out.
    char line[] = "900 Success\0after";
    ASSERT_TRUE(HttpSendRequestW(post, nullptr, 0, line, 11));
    EXPECT_EQ(Number(post, HTTP_QUERY_STATUS_CODE), 200u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].compare(0, 16, "POST / HTTP/1.0\r"), 0) << server.Requests()[0];
    // A POST whose caller gives no Content-Type goes out without one; none is made up.
    EXPECT_EQ(server.Requests()[0].find("Content-Type"), std::string::npos);
    EXPECT_EQ(server.Bodies()[0], "900 Success");

    HINTERNET kept = HttpOpenRequestW(connect, u"POST", u"/moved", u"HTTP/1.0", nullptr, nullptr,
                                      INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
    ASSERT_TRUE(HttpSendRequestW(kept, nullptr, 0, line, 3));
    // With automatic redirects switched off the 302 itself is the answer, and its Location can be
    // read.
    EXPECT_EQ(Number(kept, HTTP_QUERY_STATUS_CODE), 302u);
    EXPECT_EQ(TextOf(kept, HTTP_QUERY_LOCATION), "/");
    // The same path opened without that flag is followed to "/", so its status is that of the
    // target.
    HINTERNET followed = Get("/moved");
    ASSERT_TRUE(followed);
    EXPECT_EQ(Number(followed, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(ReadAll(followed, 100), "taken");

    // Closing the connection closes its requests.
    EXPECT_TRUE(InternetCloseHandle(connect));
    // Closing the parent has already closed this handle, so a second close must fail with an
    // invalid handle. The same holds for reading from the other request of that connection.
    EXPECT_FALSE(InternetCloseHandle(post));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    DWORD n;
    char buffer[4];
    EXPECT_FALSE(InternetReadFile(kept, buffer, 4, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // This request was opened from the session, not from the connection, so the close above left
    // it open.
    EXPECT_TRUE(InternetCloseHandle(followed));
}

// Covers each stage at which a request can fail: in the URL, the name lookup, the connect, the
// head, the body, and by silence.
TEST_F(WinInetHttp, FailuresGiveWinInetErrors)
{
    // The body has 9 bytes but 100 are announced. The 9 are still delivered and the error comes
    // after them.
    HttpResponse cut(200, "only this", "", 100);
    server.Serve("/cut", cut);
    HttpResponse headCut(200, "x");
    headCut.closeInHeadAfter = 20;
    server.Serve("/headcut", headCut);
    HttpResponse stalled(200, Pattern(100));
    stalled.stallAfter = 10;
    server.Serve("/stall", stalled);

    HINTERNET r = Get("/cut");
    ASSERT_TRUE(r);
    DWORD error = 0;
    EXPECT_EQ(ReadAll(r, 4, &error), "only this");
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
    InternetCloseHandle(r);

    // When the connection ends within the head there is no response to hand out, so the open
    // itself fails, not a later read.
    EXPECT_FALSE(Get("/headcut"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CONNECTION_ABORTED));

    DWORD receive = 300;
    // Set on the session before the request is opened, because the request takes over its parent's
    // time-outs when it is created.
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive)));
    r = Get("/stall");
    ASSERT_TRUE(r);
    error = 0;
    // The 10 bytes sent before the stall are read normally; the next read waits 300 ms and times
    // out.
    EXPECT_EQ(ReadAll(r, 64, &error), Pattern(10));
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_TIMEOUT));
    InternetCloseHandle(r);
    // Lets the server's held response go, now that the client has closed its side.
    server.ReleaseStalled();

    struct {
        std::u16string url;
        DWORD error;
    } bad[] = {
        {u"no url at all", ERROR_INTERNET_INVALID_URL},
        {u"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"http://127.0.0.1:1/x", ERROR_INTERNET_CANNOT_CONNECT},
        {u"http://no-such-host.invalid/x", ERROR_INTERNET_NAME_NOT_RESOLVED},
    };
    for (auto& c : bad) {
        EXPECT_FALSE(InternetOpenUrlW(session, c.url.c_str(), nullptr, 0, 0, 0));
        EXPECT_EQ(GetLastError(), c.error) << std::string(c.url.begin(), c.url.end());
    }
    // A value that no open call returned as a handle must be refused as invalid, before the URL
    // matters.
    EXPECT_FALSE(InternetOpenUrlW(reinterpret_cast<HINTERNET>(0x1234), u"http://x/", nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(WinInetHttp, TimeOutsAreOptionsOfEveryHandleInheritedByChildren)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    ASSERT_TRUE(InternetQueryOptionW(session, INTERNET_OPTION_CONNECT_RETRIES, &value, &size));
    EXPECT_GT(value, 0u);
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        // Each option gets a value of its own, so an option stored under another one's slot would
        // show in the comparison below.
        DWORD set = 1234 + option;
        ASSERT_TRUE(InternetSetOptionW(session, option, &set, sizeof(set)));
    }
    // Opened after the options were set, so it must start with the session's values. An HTTP
    // connection handle contacts no server until a request is sent, so nothing needs to listen on
    // port 80.
    HINTERNET connect = InternetConnectW(session, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        size = sizeof(value);
        ASSERT_TRUE(InternetQueryOptionW(connect, option, &value, &size));
        EXPECT_EQ(value, 1234 + option);
    }
    // Two bytes cannot hold a DWORD: the call must fail and put the size needed, 4, in the same
    // variable.
    size = 2;
    EXPECT_FALSE(InternetQueryOptionW(connect, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, sizeof(DWORD));
    InternetCloseHandle(connect);
}

// The time-out ends a transfer that moves in neither direction: a long
// upload to a slow reader, each piece taken well within it, goes through.
TEST_F(WinInetHttp, AnUploadThatKeepsMovingOutlastsTheReceiveTimeOut)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int small = 8192;  // so that the body waits for the reader, not in buffers
    // Set on the listener before any connection arrives, because accepted sockets take over its
    // receive buffer size.
    ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    int length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The bind asked for port 0, so the system picked a free one; this reads it back for the
    // connect further down.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // 1 MiB at 16 KiB a read, with the head on top, takes at least 65 reads, and there is a 20 ms
    // pause after every one but the last. That is at least 1280 ms in all, longer than the 1000 ms
    // time-out, though each pause is far shorter.
    const std::string body = Pattern(1 << 20);
    size_t bodyReceived = 0;
    std::thread reader([&] {
        SOCKET c = accept(listener, nullptr, nullptr);
        std::string head;
        char buffer[16 * 1024];
        for (;;) {
            int n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Until the blank line is found, the bytes collect in head, since the end of the head
            // may be split between reads. Whatever follows the blank line in that same read is
            // already body and is counted: size - end - 4.
            if (head.find("\r\n\r\n") == std::string::npos) {
                head.append(buffer, static_cast<size_t>(n));
                size_t end = head.find("\r\n\r\n");
                if (end != std::string::npos)
                    bodyReceived = head.size() - end - 4;
            } else {
                bodyReceived += static_cast<size_t>(n);
            }
            // The client keeps the connection open while it waits for the answer, so another recv
            // here would block. The count of body bytes has to end the loop.
            if (bodyReceived >= body.size())
                break;
            Sleep(20);  // the reader's pace, far below the time-out
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(c, answer, sizeof answer - 1, 0);
        closesocket(c);
    });
    DWORD timeout = 1000;
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    HINTERNET connect = InternetConnectW(session, u"127.0.0.1", ntohs(address.sin_port), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET post = HttpOpenRequestW(connect, u"POST", u"/up", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(post);
    // The send takes a non-const pointer, so the cast only satisfies the signature. The call
    // returns when the response head is there, which is after the whole slow upload.
    EXPECT_TRUE(HttpSendRequestW(post, nullptr, 0, const_cast<char*>(body.data()), static_cast<DWORD>(body.size())))
        << GetLastError();
    EXPECT_EQ(ReadAll(post, 64), "ok");
    InternetCloseHandle(connect);
    // bodyReceived is a plain variable written by the reader thread; the join makes it sound to
    // read below.
    reader.join();
    closesocket(listener);
    EXPECT_EQ(bodyReceived, body.size());
}

// Closes the session from one thread while another sits in a read on one of its requests. The read
// must return with an error instead of waiting for a server that sends nothing more.
TEST_F(WinInetHttp, CloseWakesAThreadBlockedInARead)
{
    HttpResponse stalled(200, Pattern(100));
    // Stalling after 0 body bytes still sends the head, so the open succeeds and the first read is
    // the call that waits.
    stalled.stallAfter = 0;
    server.Serve("/stall", stalled);
    HINTERNET r = Get("/stall");
    ASSERT_TRUE(r);
    std::atomic<DWORD> error{0};
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        char buffer[16];
        DWORD n = 0;
        if (!InternetReadFile(r, buffer, sizeof buffer, &n))
            error = GetLastError();
        returned = true;
    });
    // This shows that the server has stopped sending, not that the reader has entered its read
    // yet. Hence two error codes are accepted below.
    ASSERT_TRUE(test_support::WaitUntil([&] { return server.Stalled() == 1; }));
    // The session's close takes its request, and the blocked read, with it.
    EXPECT_TRUE(InternetCloseHandle(session));
    // Keeps TearDown from closing the handle again.
    session = nullptr;
    reader.join();
    EXPECT_TRUE(returned);
    // A read that began before the close was woken by it; one that came
    // after found the handle gone.
    EXPECT_TRUE(error.load() == DWORD(ERROR_INTERNET_OPERATION_CANCELLED) ||
                error.load() == DWORD(ERROR_INVALID_HANDLE))
        << error.load();
    // The server is let go only after the reader has returned, so the read cannot have ended
    // because data came.
    server.ReleaseStalled();
}

TEST_F(WinInetHttp, ThroughTheSessionsProxy)
{
    server.Serve("/via", HttpResponse(200, "proxied"));
    // The fixture's session connects directly, so this test needs one of its own that names the
    // proxy. The loopback server plays the proxy, and far.example is not contacted.
    HINTERNET proxied = InternetOpenW(u"a", INTERNET_OPEN_TYPE_PROXY, Wide(server.HostPort()).c_str(), nullptr, 0);
    HINTERNET r = InternetOpenUrlW(proxied, u"http://far.example:8080/via", nullptr, 0, 0, 0);
    ASSERT_TRUE(r) << GetLastError();
    EXPECT_EQ(ReadAll(r, 64), "proxied");
    // To a proxy the request line carries the full URL, port included. The 35 characters compared
    // end just inside "HTTP", leaving the version open.
    EXPECT_EQ(server.Requests()[0].compare(0, 35, "GET http://far.example:8080/via HTT"), 0)
        << server.Requests()[0];
    InternetCloseHandle(proxied);
}

TEST_F(WinInetHttp, CrackUrlPointsIntoTheTextOrCopies)
{
    const char16_t* url = u"http://user:pw@host.example:8080/a/b.jad?x=1#f";
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // A null pointer with a nonzero length asks for a pointer into the given text; the call
    // replaces the length with the part's real one.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    parts.dwUserNameLength = parts.dwPasswordLength = 1;
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts));
    // The parts are slices of one string with no terminator after each, so they must be read by
    // their length. A part left null shows as "-".
    auto part = [](LPWSTR p, DWORD n) { return p ? std::u16string(p, n) : std::u16string(u"-"); };
    EXPECT_EQ(part(parts.lpszScheme, parts.dwSchemeLength), u"http");
    EXPECT_EQ(part(parts.lpszHostName, parts.dwHostNameLength), u"host.example");
    EXPECT_EQ(part(parts.lpszUserName, parts.dwUserNameLength), u"user");
    EXPECT_EQ(part(parts.lpszPassword, parts.dwPasswordLength), u"pw");
    EXPECT_EQ(part(parts.lpszUrlPath, parts.dwUrlPathLength), u"/a/b.jad");
    EXPECT_EQ(part(parts.lpszExtraInfo, parts.dwExtraInfoLength), u"?x=1#f");
    EXPECT_EQ(parts.nPort, 8080);
    EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_HTTP);

    // Now the caller gives a buffer and the call copies into it. Five characters hold "abcd" and
    // its terminator, but not "longer.example".
    WCHAR host[5];
    URL_COMPONENTSW copy{};
    copy.dwStructSize = sizeof(copy);
    copy.lpszHostName = host;
    copy.dwHostNameLength = 5;
    EXPECT_FALSE(InternetCrackUrlW(u"https://longer.example", 0, 0, &copy));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Pointer and length are set again because the length serves as input and output, and the
    // failed call may have changed it.
    copy.lpszHostName = host;
    copy.dwHostNameLength = 5;
    ASSERT_TRUE(InternetCrackUrlW(u"https://abcd", 0, 0, &copy));
    EXPECT_EQ(std::u16string(host), u"abcd");
    // The URL names no port, so this is the default of its scheme.
    EXPECT_EQ(copy.nPort, 443);

    EXPECT_FALSE(InternetCrackUrlW(u"::nonsense", 0, 0, &copy));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_URL));
}

// The asynchronous session as the installer's downloader drives it.
struct Events {
    // Guards seen and onCaller, which the callback fills from other threads while the test reads
    // them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<DWORD, INTERNET_ASYNC_RESULT>> seen;
    // Runs parallel to seen: entry i tells whether event i arrived on the thread that created this
    // object.
    std::vector<bool> onCaller;
    // Taken at construction, so the object has to be created on the thread that makes the WinInet
    // calls.
    std::thread::id caller = std::this_thread::get_id();

    // The context passed to InternetOpenUrlW is the address of the Events object, so that object
    // must live until the session is closed.
    static void CALLBACK Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
    {
        auto* self = reinterpret_cast<Events*>(context);
        // Only these two kinds are recorded. WaitComplete finds events by position, and a
        // connecting or sending notice in between would shift them.
        if (status != INTERNET_STATUS_HANDLE_CREATED && status != INTERNET_STATUS_REQUEST_COMPLETE)
            return;
        EXPECT_EQ(length, sizeof(INTERNET_ASYNC_RESULT));
        std::lock_guard<std::mutex> guard(self->lock);
        // The result is copied, so it can be used after the callback has returned.
        self->seen.emplace_back(status, *static_cast<INTERNET_ASYNC_RESULT*>(info));
        self->onCaller.push_back(std::this_thread::get_id() == self->caller);
        self->changed.notify_all();
    }
    // The next completion after `count` events.
    INTERNET_ASYNC_RESULT WaitComplete(size_t count)
    {
        // The caller passes the number of events it saw before starting an operation, so the
        // completion is the one at that position. It is found even if it arrived before this wait
        // began.
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, test_support::kWaitBound, [&] { return seen.size() > count; }));
        // After a time-out there is no such entry; a zero result keeps the test from reading past
        // the end of the list.
        if (seen.size() <= count)
            return {0, 0};
        EXPECT_EQ(seen[count].first, DWORD(INTERNET_STATUS_REQUEST_COMPLETE));
        // A completion must come from another thread, not from within the call that started the
        // operation.
        EXPECT_FALSE(onCaller[count]);
        return seen[count].second;
    }
};

TEST_F(WinInetHttp, AsynchronousRequestsCompleteThroughTheCallback)
{
    // About 2 MiB read in steps of 2048 gives the reads a chance both to be answered at once and
    // to find nothing there yet.
    std::string body = Pattern(2 * 1024 * 1024 + 17);
    server.Serve("/big", HttpResponse(200, body));
    Events events;
    HINTERNET async = InternetOpenW(u"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    EXPECT_EQ(InternetSetStatusCallbackW(async, &Events::Callback), nullptr);
    // The call returns no handle of its own. It fails with ERROR_IO_PENDING, and the handle comes
    // through the HANDLE_CREATED event, on this thread and before the call returns.
    EXPECT_FALSE(InternetOpenUrlW(async, Wide(server.Url("/big")).c_str(), nullptr, 0,
                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION, DWORD_PTR(&events)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    HINTERNET r;
    {
        std::lock_guard<std::mutex> guard(events.lock);
        // The open's completion may already be there too.
        ASSERT_GE(events.seen.size(), 1u);
        EXPECT_EQ(events.seen[0].first, DWORD(INTERNET_STATUS_HANDLE_CREATED));
        EXPECT_TRUE(events.onCaller[0]);
        r = reinterpret_cast<HINTERNET>(events.seen[0].second.dwResult);
    }
    // Event 0 was the handle's creation, so the completion of the open is event 1, and its result
    // is the same handle.
    INTERNET_ASYNC_RESULT opened = events.WaitComplete(1);
    EXPECT_EQ(opened.dwResult, DWORD_PTR(r));
    EXPECT_EQ(opened.dwError, 0u);
    EXPECT_EQ(Number(r, HTTP_QUERY_CONTENT_LENGTH), DWORD(body.size()));

    // Reads answer at once while bytes are there and pend otherwise; a
    // pending read fills the buffer before it completes.
    std::string got;
    char buffer[2048];
    size_t pending = 0;
    for (;;) {
        DWORD n = 0;
        // Counted before the read: its completion may come before the call returns.
        size_t count;
        {
            // If, say, 5 events were recorded before the read, its completion is number 5.
            // Counting after the call could give 6 and wait for an event that does not come.
            std::lock_guard<std::mutex> guard(events.lock);
            count = events.seen.size();
        }
        if (!InternetReadFile(r, buffer, sizeof buffer, &n)) {
            ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
            ++pending;
            // n and buffer belong to the pending read until it completes, so the loop must not go
            // on, or leave their scope, before this wait is over.
            INTERNET_ASYNC_RESULT done = events.WaitComplete(count);
            ASSERT_EQ(done.dwResult, DWORD_PTR(TRUE));
            (void)done;
        }
        // For a pending read too, n is filled in by the time it completes, so 0 means the end of
        // the body on both paths.
        if (n == 0)
            break;
        got.append(buffer, n);
    }
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
    (void)pending;
    // Closing the session takes the request with it, while events is still alive for any last
    // callback.
    EXPECT_TRUE(InternetCloseHandle(async));
}

// A close made while the handle's callback runs waits for that callback,
// and ends once it returns, though the handle left the table meanwhile.
TEST_F(WinInetHttp, CloseDuringACallbackEndsWhenTheCallbackReturns)
{
    server.Serve("/small", HttpResponse(200, "small"));
    // A callback that stays inside until the handle it was called for no longer works, so that the
    // close surely overlaps it.
    struct Blocking {
        std::atomic<bool> entered{false};
        static void CALLBACK Callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID, DWORD)
        {
            // Status notices before the completion pass through, so only the completion is held.
            if (status != INTERNET_STATUS_REQUEST_COMPLETE)
                return;
            reinterpret_cast<Blocking*>(context)->entered = true;
            // Returns only once the close has taken the handle away.
            EXPECT_TRUE(test_support::WaitUntil([&] {
                DWORD code = 0;
                DWORD size = sizeof code;
                // The query is used as a probe: it works while the handle is valid and fails as
                // soon as the close has removed it.
                return !HttpQueryInfoW(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr);
            }));
        }
    } blocking;
    HINTERNET async = InternetOpenW(u"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    InternetSetStatusCallbackW(async, &Blocking::Callback);
    EXPECT_FALSE(InternetOpenUrlW(async, Wide(server.Url("/small")).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD,
                                  DWORD_PTR(&blocking)));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // The close may start only once the callback is running; otherwise there would be nothing for
    // it to wait for.
    ASSERT_TRUE(test_support::WaitUntil([&] { return blocking.entered.load(); }));
    std::atomic<bool> closed{false};
    // The close runs on its own thread, so one that does not return is reported by the bounded
    // wait below instead of hanging the test.
    std::thread closer([&] {
        EXPECT_TRUE(InternetCloseHandle(async));
        closed = true;
    });
    bool ended = test_support::WaitUntil([&] { return closed.load(); });
    EXPECT_TRUE(ended) << "the close still waits for a callback that has returned";
    // Destroying a thread that is still joinable ends the program, and joining one that is stuck
    // would hang. So a close that did not end is left to run on its own.
    if (ended)
        closer.join();
    else
        closer.detach();
}

TEST_F(WinInetHttp, CredentialDialogAnswersRetryOrCancel)
{
    server.Serve("/secret", HttpResponse(401, "", "WWW-Authenticate: Basic realm=\"suites\"\r\n"));
    // The handler looks at the newest request and switches /secret to a 200 once the right
    // credentials arrive. So a 200 later on proves that the dialog's entries were sent.
    server.OnRequest([&](const std::string&) {
        std::string head = server.Requests().back();
        // "user:secret"
        if (head.find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n") != std::string::npos)
            server.Serve("/secret", HttpResponse(200, "in"));
    });
    HINTERNET r = Get("/secret");
    ASSERT_TRUE(r);
    ASSERT_EQ(Number(r, HTTP_QUERY_STATUS_CODE), 401u);

    // Cancel first, then the credentials.
    for (int answer : {IDCANCEL, IDOK}) {
        std::atomic<DWORD> result{0};
        // InternetErrorDlg returns only after the dialog is answered, so it runs on its own thread
        // while this one fills in the fields and presses the button.
        std::thread asking([&] {
            result = InternetErrorDlg(nullptr, r, ERROR_INTERNET_INCORRECT_PASSWORD,
                                      FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                          FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                      nullptr);
        });
        HWND dialog = test_support::WaitForVisibleWindow(u"Enter Network Password");
        ASSERT_TRUE(dialog);
        // Control 1001 takes the user name and 1002 the password. They are filled in for Cancel as
        // well, where the answer must still be ERROR_CANCELLED in spite of the text.
        EXPECT_TRUE(SetDlgItemTextW(dialog, 1001, u"user"));
        EXPECT_TRUE(SetDlgItemTextW(dialog, 1002, u"secret"));
        EXPECT_TRUE(platform::user::control::PressDialogButton(dialog, answer));
        asking.join();
        // The dialog sends nothing itself: OK only tells the caller to try again, with
        // ERROR_INTERNET_FORCE_RETRY.
        EXPECT_EQ(result.load(), answer == IDOK ? DWORD(ERROR_INTERNET_FORCE_RETRY) : DWORD(ERROR_CANCELLED));
    }
    InternetCloseHandle(r);
    // A new request to the same path, given no credentials by the caller, now succeeds with those
    // typed into the dialog.
    r = Get("/secret");
    ASSERT_TRUE(r);
    EXPECT_EQ(Number(r, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(ReadAll(r, 16), "in");
    // Not a challenge: nothing to ask.
    EXPECT_EQ(
        InternetErrorDlg(nullptr, r, ERROR_INTERNET_INCORRECT_PASSWORD, FLAGS_ERROR_UI_FILTER_FOR_ERRORS, nullptr),
        DWORD(ERROR_SUCCESS));
    InternetCloseHandle(r);
}

}  // namespace

namespace {

// Adds a way to prepare a request without sending it, so that headers can be changed or a body
// written first. The base class supplies the server and the session.
class WinInetRequestParts : public WinInetHttp {
protected:
    // Opens a new connection each time and keeps it in connect_. A test makes one request and
    // closes connect_, which closes the request too; a second call would overwrite the first
    // connection's handle.
    HINTERNET Request(const char16_t* verb, const char16_t* path)
    {
        connect_ = InternetConnectW(session, u"127.0.0.1", INTERNET_PORT(std::stoi(server.HostPort().substr(10))),
                                    nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        EXPECT_TRUE(connect_);
        return HttpOpenRequestW(connect_, verb, path, u"HTTP/1.1", nullptr, nullptr,
                                INTERNET_FLAG_RAW_DATA | INTERNET_FLAG_KEEP_CONNECTION, 0);
    }
    HINTERNET connect_ = nullptr;
};

// The cases are applied in turn to one request, so each starts from the headers the earlier ones
// left. What counts is the header block that reaches the server.
TEST_F(WinInetRequestParts, AddedHeadersFollowTheirModifiers)
{
    server.Serve("/h", HttpResponse(200, "ok"));
    HINTERNET r = Request(u"GET", u"/h");
    ASSERT_TRUE(r);
    struct Case {
        const char16_t* lines;
        DWORD modifiers;
        BOOL ok;
    };
    // Names match whatever their case: "x-list: b" joins the first line to give "X-List: a, b",
    // and adding X-List only if new then fails. Replacing with an empty value removes X-Gone,
    // while X-Kept goes from 2 to 3. In the last block one line lacks a colon, so X-Fine is not
    // added either.
    const Case cases[] = {
        {u"X-List: a\r\n", HTTP_ADDREQ_FLAG_ADD, TRUE},
        {u"x-list: b", HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA, TRUE},
        {u"X-List: c", HTTP_ADDREQ_FLAG_ADD_IF_NEW, FALSE},
        {u"X-Gone: 1\r\nX-Kept: 2\r\n\r\n", 0, TRUE},
        {u"X-Gone:", HTTP_ADDREQ_FLAG_REPLACE, TRUE},
        {u"X-Kept: 3", HTTP_ADDREQ_FLAG_REPLACE, TRUE},
        {u"X-Fine: 1\r\nno colon here", 0, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpAddRequestHeadersW(r, c.lines, DWORD(-1), c.modifiers), c.ok)
            << std::string(c.lines, c.lines + std::char_traits<char16_t>::length(c.lines));
    ASSERT_TRUE(HttpSendRequestW(r, nullptr, 0, nullptr, 0));
    const std::string request = server.Requests().at(0);
    EXPECT_NE(request.find("X-List: a, b\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("X-Kept: 3\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("X-Gone"), std::string::npos) << request;
    EXPECT_EQ(request.find("X-Fine"), std::string::npos) << "a bad block adds nothing: " << request;
    InternetCloseHandle(connect_);
}

TEST_F(WinInetRequestParts, BodyWrittenAfterTheSendingOpenedGoesOutWhole)
{
    server.Serve("/post", HttpResponse(200, "answer"));
    HINTERNET r = Request(u"POST", u"/post");
    ASSERT_TRUE(r);
    DWORD written = 0;
    // Writing, and likewise ending the request, is refused until HttpSendRequestExW has opened the
    // sending.
    EXPECT_FALSE(InternetWriteFile(r, "x", 1, &written)) << "no sending opened";
    EXPECT_FALSE(HttpEndRequestW(r, nullptr, 0, 0));
    // No total length is given here, yet the request arrives with Content-Length: 12, the sum of
    // the two 6-byte writes. The head can therefore go out only when HttpEndRequestW shows that
    // the body is complete.
    ASSERT_TRUE(HttpSendRequestExW(r, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(InternetWriteFile(r, "first,", 6, &written));
    EXPECT_EQ(written, 6u);
    ASSERT_TRUE(InternetWriteFile(r, "second", 6, &written));
    ASSERT_TRUE(HttpEndRequestW(r, nullptr, 0, 0));
    EXPECT_EQ(Number(r, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_TRUE(WaitUntilDataAvailable(r, 6));
    EXPECT_EQ(ReadAll(r, 64), "answer");
    // Starts at 99, so the 0 expected after the end of the body must have been written by the
    // call.
    DWORD available = 99;
    EXPECT_TRUE(InternetQueryDataAvailable(r, &available, 0, 0));
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(server.Bodies().at(0), "first,second");
    EXPECT_NE(server.Requests().at(0).find("Content-Length: 12\r\n"), std::string::npos);
    InternetCloseHandle(connect_);
}

// Checks the encoding and the two-step use of the size: a first call with too little room reports
// the size, a second one fills a buffer of that size.
TEST(InternetCanonicalizeUrlW, EncodesUnsafeCharactersAndKeepsEscapes)
{
    struct Case {
        const char16_t* url;
        DWORD flags;
        const char16_t* canonical;
    };
    // An escape already present is kept, so %26 does not turn into %2526. A character outside
    // ASCII is encoded by its UTF-8 bytes: U+00E9 becomes %C3%A9.
    const Case cases[] = {
        {u"http://h/a b?q=%26x#y", 0, u"http://h/a%20b?q=%26x#y"},
        {u"http://h:81/<\"x\">|^", 0, u"http://h:81/%3C%22x%22%3E%7C%5E"},
        {u"https://h/caf\u00e9", 0, u"https://h/caf%C3%A9"},
        {u"http://h/%2F%3F", 0, u"http://h/%2F%3F"},
        {u"http://h/a b", ICU_NO_ENCODE, u"http://h/a b"},
    };
    for (const Case& c : cases) {
        std::u16string expected = c.canonical;
        WCHAR one[1];
        DWORD size = 1;
        EXPECT_FALSE(InternetCanonicalizeUrlW(c.url, one, &size, c.flags));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        // The size reported on failure counts the terminator, the one on success does not. The
        // first case's result has 23 characters, so size is 24 here and 23 after the second call.
        EXPECT_EQ(size, expected.size() + 1);
        std::u16string out(size, u'\0');
        ASSERT_TRUE(InternetCanonicalizeUrlW(c.url, out.data(), &size, c.flags));
        EXPECT_EQ(size, expected.size());
        out.resize(size);
        EXPECT_EQ(out, expected);
    }
    DWORD size = 64;
    WCHAR buffer[64];
    // Decoding is refused, not skipped without notice. The scheme ftp fails with an error of its
    // own, even though the buffer is large enough.
    EXPECT_FALSE(InternetCanonicalizeUrlW(u"http://h/", buffer, &size, ICU_DECODE));
    EXPECT_FALSE(InternetCanonicalizeUrlW(u"ftp://h/", buffer, &size, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
}

TEST(InternetCrackUrlW, WithoutAnExtraInfoBufferTheQueryStaysInThePath)
{
    WCHAR host[32];
    WCHAR path[32];
    // Zeroing leaves the extra info with neither buffer nor length, which means the caller does
    // not ask for that part.
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 32;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 32;
    ASSERT_TRUE(InternetCrackUrlW(u"https://example/p%2Fq?a=1#f", 0, 0, &parts));
    // Query and fragment stay at the end of the path, 12 characters in all, so nothing is lost for
    // a caller that did not ask for them. The escape %2F is not decoded.
    EXPECT_EQ(std::u16string(path, parts.dwUrlPathLength), u"/p%2Fq?a=1#f");
    EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_HTTPS);
    EXPECT_EQ(parts.nPort, INTERNET_DEFAULT_HTTPS_PORT);
}

}  // namespace
