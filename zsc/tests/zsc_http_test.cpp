/*
 * Drives the ZvHttp entry points against a loopback HTTP server and compares both the bytes and
 * the events that come back. A request runs through open, optional headers and body, finish, reads
 * and close. An accepted step returns at once and reports its outcome as an event of four words,
 * which the helpers take from the queue before the next step. A step whose event is left unread
 * makes the fixture's teardown fail, so a test also proves that nothing extra was posted. The
 * stall and TLS fixtures reuse the same helpers and add a blocked transfer and a server
 * certificate.
 */
#include "zsc_http.h"
#include "zsc_conn_manager.h"
#include "zv_http.h"

#include "zsc_event_fixture.h"

#include "loopback_http_server.h"
#include "trace_capture.h"

#include "core/device_root.h"
#include "net/connmgr_control.h"
#include "test_pki.h"
#include "time/clock.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

// First word of the events these tests expect; the user data, the event kind and a value follow.
// The value is a byte count for reads and body writes, an error code for errors and 0 for the
// other kinds.
constexpr int32_t kHttp = 6;
// Passed to ZvHttpOpen and expected back as the second word, so an event that belongs to another
// request fails the comparison.
constexpr int32_t kUserData = 0x4711;

// One request header as the natives hand it over.
struct Header {
    std::string name;
    std::string value;
};

// Base of the HTTP tests. Its helpers pair a call with the event it must produce, so a test that
// uses them stays in step with the queue. A test that expects a refusal or an error calls the
// entry point directly instead.
class ZvHttpTest : public ZscEventFixture {
protected:
    void SetUp() override
    {
        ZscEventFixture::SetUp();
        // The flag is static and outlives a test, so it goes back to trusted here; otherwise a
        // test that set it to 0 would change the ones after it.
        trust_ = 1;
        // This replaces the services the base installed as a whole, so the test loop answer has to
        // be given again. The lambdas capture nothing, which is why the trust they report lives in
        // a static member; a test may change it at any time after this.
        KveRunServices services{};
        services.host.testLoopMode = [] { return 0; };
        services.host.runningSuiteTrust = [] { return trust_; };
        kve_setRunServices(services);
        ASSERT_TRUE(server_.Started());
    }
    void TearDown() override
    {
        // The module ends before the base looks for leftover events and closes the data
        // connection, so requests a failed test left open are gone by then.
        HTTP_Module_Uninit();
        ZscEventFixture::TearDown();
    }

    static void SetMaxConnections(DWORD n)
    {
        // Stored as a setting, so a test sets it before its first open.
        ASSERT_TRUE(
            RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kHttpMaxConnection, n, true));
    }

    // Opens and waits for the opened event: the handle.
    int Open(const std::string& url, int method = ZV_HTTP_METHOD_GET)
    {
        // The URL goes over with an explicit length. The checks here are the non-fatal kind
        // because GoogleTest's ASSERT macros need a function that returns void.
        int handle = ZvHttpOpen(url.data(), static_cast<int>(url.size()), method, kUserData);
        EXPECT_GE(handle, 0) << url;
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_OPENED, 0}));
        return handle;
    }

    void SendHeaders(int handle, const std::vector<Header>& headers)
    {
        // The entries point into the strings of `headers` and copy nothing, so that vector has to
        // stay alive and unchanged during the call. Lengths are passed beside the pointers; an
        // empty value has length 0.
        std::vector<ZvHttpHeaderEntry> entries;
        for (const Header& h : headers)
            entries.push_back({h.name.data(), static_cast<uint32_t>(h.name.size()), h.value.data(),
                               static_cast<uint32_t>(h.value.size())});
        ASSERT_EQ(ZvHttpSendHeader(handle, entries.data(), static_cast<int>(entries.size())), 0);
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_HEADERS_ADDED, 0}));
    }

    // For plain http, where the finished event comes next. Over https a session event comes before
    // it, and a failed request gives an error event instead, so those tests call
    // ZvHttpFinishRequest themselves.
    void Finish(int handle)
    {
        ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_FINISHED, 0}));
    }

    // Reads with buffers of `size` until the end: the bytes, and whether the
    // reads ended with an error event (its value in *error).
    std::string ReadAll(int handle, int size, int32_t* error = nullptr)
    {
        std::string all;
        // One byte more than the engine is told about. It holds a marker that is set again before
        // each read and checked after it, so a write of even one byte too many shows up.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '\x7E');
        // Bounds the loop, so an engine that keeps delivering data cannot hang the test.
        for (int guard = 0; guard < 100000; ++guard) {
            buffer[static_cast<size_t>(size)] = '\x7E';
            EXPECT_EQ(ZvHttpRead(handle, buffer.data(), size), 0);
            // The buffer is filled by the time the event arrives, not when the call returns, so
            // its contents are used only after this wait.
            Words event = Next();
            EXPECT_EQ(buffer[static_cast<size_t>(size)], '\x7E') << "written past the read buffer";
            if (event.size() != 4 || event[2] != ZV_HTTP_EVENT_READ) {
                // An error event yields its code; a missing event or one of another kind yields
                // -1. The bytes gathered so far are returned in both cases, so a test can check
                // what arrived before the failure.
                if (error)
                    *error = event.size() == 4 && event[2] == ZV_HTTP_EVENT_ERROR ? event[3] : -1;
                return all;
            }
            // A count above `size` would make the append below run past the buffer. A count of 0
            // is the regular end of the response, not an empty delivery to be tried again.
            EXPECT_LE(event[3], size);
            if (event[3] == 0)
                break;
            all.append(buffer.data(), static_cast<size_t>(event[3]));
        }
        if (error)
            *error = 0;
        return all;
    }

    // Posts its closed event even after a request has failed. Since the next event must be the
    // closed one, an error event queued before it fails here and one queued after it fails in the
    // teardown.
    void Close(int handle)
    {
        ASSERT_EQ(ZvHttpClose(handle), 0);
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_CLOSED, 0}));
    }

    // The response of a GET read with buffers of `size`.
    std::string Get(const std::string& path, int size, int32_t* error = nullptr)
    {
        // Opens, finishes, reads and closes in one go. The close also happens when the reads end
        // in an error, so repeated calls in a loop do not use up the request slots.
        int handle = Open(server_.Url(path));
        Finish(handle);
        std::string response = ReadAll(handle, size, error);
        Close(handle);
        return response;
    }

    // Static so that the captureless lambda in SetUp can read it: 1 is a trusted suite, 0 an
    // untrusted one.
    static inline DWORD trust_ = 1;
    LoopbackHttpServer server_;
    utils_test::TraceCapture trace_;
};

// Splits a re-chunked body into its data; false when the framing is broken.
// Without `ended` the final frame must be there; with it, a body may stop
// after any whole frame, and *ended tells whether the final one came.
bool Dechunk(const std::string& framed, std::string* data, bool* ended = nullptr)
{
    // `at` stands at the start of a frame on each round. For "5\r\nhello\r\n0\r\n" it goes from 0
    // to 3 behind the size line, to 10 behind the data and its line end, and to 13 behind the zero
    // line, which is the whole length.
    size_t at = 0;
    for (;;) {
        // Running out of input exactly between two frames is accepted only when the caller asked
        // for `ended`. An empty body passes this way too, with *ended false.
        if (ended && at == framed.size()) {
            *ended = false;
            return true;
        }
        size_t line = framed.find("\r\n", at);
        if (line == std::string::npos)
            return false;
        std::string digits = framed.substr(at, line - at);
        // Only upper-case digits count as a size. This refuses a sign, a blank or a chunk
        // extension, some of which std::stoul would accept or skip.
        if (digits.empty() || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            return false;
        size_t n = std::stoul(digits, nullptr, 16);
        at = line + 2;
        if (n == 0) {
            if (ended)
                *ended = true;
            // The zero line has to be the last thing in the body; bytes after it make the result
            // false.
            return at == framed.size();
        }
        if (framed.compare(at + n, 2, "\r\n") != 0)
            return false;
        // Data is appended and not assigned, so the caller passes an empty string. On a false
        // result it may already hold the frames before the broken one.
        data->append(framed, at, n);
        at += n + 2;
    }
}

// An answer sent byte for byte as given.
HttpResponse Raw(std::string bytes)
{
    HttpResponse r;
    r.raw = std::move(bytes);
    return r;
}

// A chunked answer, by default of text, which the engine frames anew for the reader. Callers may
// replace the headers or the chunk sizes afterwards, as the test of large bodies does.
HttpResponse Chunked(const std::string& body, const std::string& headers = "Content-Type: text/plain\r\n")
{
    HttpResponse r(200, body, headers);
    r.framing = HttpResponse::Framing::Chunked;
    r.chunkSizes = {5, 3, 11};
    return r;
}

// Compares whole responses, head included. With an empty reason from the server the reader gets
// "OK", while "Status" is passed on as it came. The head of "/bare" is 57 bytes, so reads of 7
// need at least nine calls before the body starts.
TEST_F(ZvHttpTest, ResponsesReachTheReaderAsTheServerMeantThem)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over and again.";
    HttpResponse bare(200, "plain");
    bare.reason = "";
    server_.Serve("/bare", bare);
    server_.Serve("/text", Chunked(text));
    server_.Serve("/octets", Chunked(text, "Content-Type: application/octet-stream\r\n"));
    server_.Serve("/empty", HttpResponse(204));
    server_.Serve("/missing", HttpResponse(404, "nope"));

    // Small buffers deliver the head over several reads before any body byte.
    EXPECT_EQ(Get("/bare", 7), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nplain");
    EXPECT_EQ(Get("/empty", 64), "HTTP/1.1 204 Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Get("/missing", 64), "HTTP/1.1 404 Status\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");

    std::string octets = Get("/octets", 4096);
    size_t headEnd = octets.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The head still names the chunked encoding although the body that follows has no frames, so a
    // reader has to go by the content type as well.
    EXPECT_NE(octets.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_EQ(octets.substr(headEnd + 4), text) << "octet-stream is delivered without framing";

    // Text is framed again, whatever the read size: nothing written past the
    // buffer, nothing lost, the frames whole.
    for (int size : {1, 2, 3, 4, 5, 6, 7, 8, 64, 4096}) {
        // A size of 1 cannot hold even a size line, so a frame has to be carried over from read to
        // read without losing its place.
        std::string response = Get("/text", size);
        headEnd = response.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << size;
        std::string data;
        EXPECT_TRUE(Dechunk(response.substr(headEnd + 4), &data)) << size << ": " << response;
        EXPECT_EQ(data, text) << size;
    }
}

// The framing the reader sees depends on the response's own headers. The last case has no
// Content-Type and still comes framed, so leaving the type out counts as text here and only the
// octet-stream case is delivered bare.
TEST_F(ZvHttpTest, TheHeadAloneFramesTheBody)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool rechunked;  // the reader sees chunks
    } const cases[] = {
        // Trailers end the transfer; they are neither body nor head.
        {"trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
         "5\r\nhello\r\n0\r\nX-Sum: 5\r\nX-More: 1\r\n\r\n",
         true},
        {"trailers of octets",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/octet-stream\r\n\r\n"
         "5\r\nhello\r\n0\r\nX-Sum: 5\r\n\r\n",
         false},
        // Only the header frames the body, not its name in another's value.
        {"the name in a value", "HTTP/1.1 200 OK\r\nX-Note: Transfer-Encoding\r\nContent-Length: 5\r\n\r\nhello",
         false},
        {"lower-case name", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/f", Raw(c.bytes));
        int32_t error = 0;
        std::string response = Get("/f", 4096, &error);
        EXPECT_EQ(error, 0) << response;
        size_t headEnd = response.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << response;
        // Searches the complete response and not just the body, so a trailer added to the head
        // would be found as well.
        EXPECT_EQ(response.find("X-Sum"), std::string::npos) << response;
        std::string body = response.substr(headEnd + 4);
        if (!c.rechunked) {
            EXPECT_EQ(body, "hello");
            continue;
        }
        std::string data;
        // Starts as false so that the check below passes only if Dechunk really met the zero
        // frame.
        bool ended = false;
        EXPECT_TRUE(Dechunk(body, &data, &ended)) << body;
        EXPECT_TRUE(ended);
        EXPECT_EQ(data, "hello");
    }
}

// The body is 614400 bytes, which takes many reads at the two smaller sizes and several at 70000.
// Server chunks of 70000, 13 and 5000 bytes mix pieces larger and smaller than the buffers.
TEST_F(ZvHttpTest, BodiesLargerThanOneReadAheadArriveWhole)
{
    std::string body(600 * 1024, '\0');
    // The letters repeat every 26 bytes, and the i / 1000 term shifts them at each thousand:
    // position 999 holds 'z' and position 1000 'h' instead of 'g'. A lost or doubled block is thus
    // likely to show even if its length is a multiple of 26.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    server_.Serve("/plain", HttpResponse(200, body));
    HttpResponse text = Chunked(body);
    text.chunkSizes = {70000, 13, 5000};
    server_.Serve("/text", text);
    text.headers = "Content-Type: application/octet-stream\r\n";
    server_.Serve("/octets", text);

    // Read sizes whose chunks have three, four and five hexadecimal digits.
    for (int size : {4099, 8192, 70000}) {
        // A frame's digits and its two line ends come out of the buffer as well, so a single read
        // has room for 4099 - 7 = 4092 data bytes (FFC), 8192 - 8 = 8184 (1FF8) or 70000 - 9 =
        // 69991 (11167).
        for (const char* path : {"/plain", "/text", "/octets"}) {
            std::string response = Get(path, size);
            size_t headEnd = response.find("\r\n\r\n");
            ASSERT_NE(headEnd, std::string::npos) << path << " " << size;
            std::string data = response.substr(headEnd + 4);
            if (std::string(path) == "/text") {
                std::string framed = std::move(data);
                ASSERT_TRUE(Dechunk(framed, &data)) << size;
            }
            // Compared as a bool because EXPECT_EQ would print both 600 KB strings on a failure.
            EXPECT_TRUE(data == body) << path << " " << size << ": " << data.size() << " bytes";
        }
    }
}

// The nine bytes that did arrive are still delivered, and the error event then takes the place of
// the read event with count 0. A reader can therefore tell a cut answer from a finished one.
TEST_F(ZvHttpTest, AnAnswerCutShortEndsInTheErrorEvent)
{
    server_.Serve("/short", HttpResponse(200, "only part", {}, 400));
    int32_t error = -1;
    std::string got = Get("/short", 64, &error);
    EXPECT_EQ(error, ZV_HTTP_ERROR_OTHER) << got;
    // Must be fatal: with fewer than nine bytes the subtraction below would wrap around and substr
    // would throw.
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(got.substr(got.size() - 9), "only part");
}

// Each size is wrong in a way that careless parsing would hide. "10000000000000000" is 2^64 and
// becomes 0, an end of body, if cut to 64 bits; "8000000000000000" is negative as a signed number;
// "100000003" is 2^32 + 3 and looks like 3 in 32 bits. The last one is a legal size, so its "abc"
// is delivered before the connection ends too early.
TEST_F(ZvHttpTest, ALyingChunkSizeEndsInTheErrorEventAfterTheGoodData)
{
    struct Case {
        const char* what;
        std::string chunks;  // the body as sent, up to the connection's end
        std::string good;    // the data before the lie, which the reader still gets
    } const cases[] = {
        {"size larger than the data", "5\r\nhello\r\nA\r\nabc", "helloabc"},
        {"size smaller than the data", "5\r\nhello\r\n3\r\nabcdef\r\n0\r\n\r\n", "helloabc"},
        {"size not hexadecimal", "5\r\nhello\r\nzz\r\nabc\r\n0\r\n\r\n", "hello"},
        {"negative size", "-3\r\nabc\r\n0\r\n\r\n", ""},
        {"overlong size", "5\r\nhello\r\n" + std::string(40, '0') + "3\r\nabc\r\n0\r\n\r\n", "hello"},
        {"size beyond 64 bits", "10000000000000000\r\nabc\r\n0\r\n\r\n", ""},
        {"size beyond 63 bits", "8000000000000000\r\nabc\r\n0\r\n\r\n", ""},
        {"size beyond 32 bits", "100000003\r\nabc", "abc"},
        {"size line cut off", "5\r\nhello\r\n3", "hello"},
        {"no last chunk", "5\r\nhello\r\n", "hello"},
    };
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const Case& c : cases) {
        // Both types go through the same lies because one is framed again and the other delivered
        // bare, yet the data before the lie has to be the same.
        for (const char* type : {"text/plain", "application/octet-stream"}) {
            server_.Serve("/lie", Raw(head + "Content-Type: " + type + "\r\n\r\n" + c.chunks));
            // Buffers too small for a frame keep the rest of one on the side.
            for (int size : {3, 4096}) {
                SCOPED_TRACE(std::string(c.what) + ", " + type + ", reads of " + std::to_string(size));
                int32_t error = 0;
                std::string response = Get("/lie", size, &error);
                EXPECT_EQ(error, ZV_HTTP_ERROR_OTHER) << "not an end of body: " << response;
                size_t headEnd = response.find("\r\n\r\n");
                ASSERT_NE(headEnd, std::string::npos) << response;
                std::string body = response.substr(headEnd + 4);
                if (std::string(type) != "text/plain") {
                    EXPECT_EQ(body, c.good);
                    continue;
                }
                std::string data;
                // Starts as true, so the check that no final frame came cannot pass merely because
                // Dechunk gave up early.
                bool ended = true;
                EXPECT_TRUE(Dechunk(body, &data, &ended)) << body;
                EXPECT_FALSE(ended) << "no final frame after a lie: " << body;
                EXPECT_EQ(data, c.good);
            }
        }
    }
}

// The failure comes as the answer to the finish, in place of the finished event, and the request
// stays open until it is closed. The head without its end shows that complete header lines are not
// enough: the blank line has to come too.
TEST_F(ZvHttpTest, AHeadThatIsNotHttpEndsInTheErrorEventWithNothingRead)
{
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"nothing", ""},
        {"binary garbage", std::string("\x16\x03\x01\x00\x05\x00\xFF\r\n\r\nbody", 14)},
        {"another protocol", "SSH-2.0-OpenSSH_9.6\r\n"},
        {"status line cut off", "HTTP/1.1 20"},
        {"status line without its end", "HTTP/1.1 200 OK"},
        {"head without its end", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"},
        {"status not a number", "HTTP/1.1 abc OK\r\nContent-Length: 4\r\n\r\nbody"},
        // The body's end is unknown, by either length.
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nhello"},
        {"absurdly long header line",
         "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 4\r\n\r\nbody"},
    };
    // Counts across the cases. The server must have seen exactly one more request after each,
    // which also rules out a silent second attempt.
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/odd", Raw(c.bytes));
        int handle = Open(server_.Url("/odd"));
        ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER}));
        EXPECT_EQ(server_.Requests().size(), ++requests) << "the request reached the server";
        EXPECT_EQ(ZvHttpGetAvailable(handle), -1);
        // A read after the error gets it again, never a head or a body.
        char buffer[64];
        // Returns 0 although the request has failed: the call is accepted and the error comes by
        // event, as for a read that fails on its own.
        ASSERT_EQ(ZvHttpRead(handle, buffer, sizeof buffer), 0);
        EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ERROR, ZV_HTTP_ERROR_OTHER}));
        Close(handle);
    }
}

// Walks a POST through its full order: headers, body, flush, finish, reads, close. The body event
// carries the number of bytes written, here 14, whereas the flush event carries 0.
TEST_F(ZvHttpTest, RequestHeadersAndBodyAsTheServerReceivedThem)
{
    server_.Serve("/post", HttpResponse(200, "ok"));
    ASSERT_TRUE(RegUtil::SetString(HKEY_LOCAL_MACHINE, ForeignSetting::kIeAgentKey, ForeignSetting::kIeAgent,
                                   u"Phone/2.0", true));
    // Read by the lambda in SetUp when the engine asks, so it is set before the request is opened.
    trust_ = 0;
    int handle = Open(server_.Url("/post"), ZV_HTTP_METHOD_POST);
    SendHeaders(handle, {{"X-Twice", "one"},
                         {"X-Twice", "two"},
                         {"X-Empty", ""},
                         {"X-Split", "a\r\nX-Evil: 1"},
                         {"User-Agent", "Foo UNTRUSTED"}});
    const std::string body = "name=value&x=1";
    ASSERT_EQ(ZvHttpWriteBody(handle, body.data(), static_cast<int>(body.size())), 0);
    EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_BODY_WRITTEN, static_cast<int32_t>(body.size())}));
    ASSERT_EQ(ZvHttpFlush(handle), 0);
    EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_FLUSHED, 0}));
    Finish(handle);
    EXPECT_EQ(ReadAll(handle, 256).substr(0, 15), "HTTP/1.1 200 St");
    Close(handle);

    ASSERT_EQ(server_.Requests().size(), 1u);
    const std::string request = server_.Requests()[0];
    EXPECT_EQ(request.rfind("POST /post HTTP/1.1\r\n", 0), 0u) << request;
    // Two headers of the same name arrive as one line with the values joined in the order given,
    // and the header with an empty value is not sent.
    EXPECT_NE(request.find("X-Twice: one, two\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("X-Empty"), std::string::npos) << request;
    // The carriage return and the line feed each turn into a blank, which gives the two blanks in
    // "a  X-Evil: 1". The text stays inside the value and starts no header of its own, as the next
    // check confirms.
    EXPECT_NE(request.find("X-Split: a  X-Evil: 1\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("\r\nX-Evil"), std::string::npos) << request;
    // An untrusted suite cannot pass its own user agent off as another.
    EXPECT_NE(request.find("User-Agent: Phone/2.0 UNTRUSTED/1.0\r\n"), std::string::npos) << request;
    EXPECT_EQ(server_.Bodies()[0], body);
}

// The counterpart for a trusted suite: a user agent containing UNTRUSTED goes out unchanged. The
// escapes have to survive because decoding would change the target: %2F would add a path level,
// %26 would split the query and %23 would start a fragment.
TEST_F(ZvHttpTest, TrustedSuitesSendTheirValueAndEscapesStay)
{
    // Registers an answer for whatever target arrives, so a wrongly escaped one is still answered
    // and shows up in the comparison of the request line.
    server_.OnRequest([this](const std::string& target) { server_.Serve(target, HttpResponse(200, "x")); });
    int handle = Open(server_.Url("/a%2Fb?q=%26x%23y"));
    SendHeaders(handle, {{"User-Agent", "Mine UNTRUSTED"}});
    Finish(handle);
    ReadAll(handle, 64);
    Close(handle);
    ASSERT_EQ(server_.Requests().size(), 1u);
    const std::string request = server_.Requests()[0];
    EXPECT_EQ(request.rfind("GET /a%2Fb?q=%26x%23y HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: Mine UNTRUSTED\r\n"), std::string::npos) << request;
}

// A value without the mark keeps its text and gets " UNTRUSTED/1.0" appended; the one in the POST
// test that already held the word was replaced altogether. The header is given in lower case, so
// its name must be matched without regard to case.
TEST_F(ZvHttpTest, AnUntrustedSuitesOwnUserAgentKeepsTheMark)
{
    server_.Serve("/ua", HttpResponse(200, "x"));
    trust_ = 0;
    int handle = Open(server_.Url("/ua"));
    SendHeaders(handle, {{"user-agent", "MyMidlet/1.0"}});
    Finish(handle);
    ReadAll(handle, 64);
    Close(handle);
    ASSERT_EQ(server_.Requests().size(), 1u);
    const std::string request = server_.Requests()[0];
    // The search starts at the colon, which leaves open how the header's name is spelled on the
    // wire.
    EXPECT_NE(request.find(": MyMidlet/1.0 UNTRUSTED/1.0\r\n"), std::string::npos) << request;
}

// The bytes C3 A4 and E2 82 AC become %C3%A4 and %E2%82%AC in both path and query. Escaping a
// second time would turn each percent sign into %25.
TEST_F(ZvHttpTest, Utf8InTheUrlGoesOutEscapedOnce)
{
    server_.OnRequest([this](const std::string& target) { server_.Serve(target, HttpResponse(200, "x")); });
    int handle = Open(server_.Url("/p\xC3\xA4th?q=\xE2\x82\xAC"));
    Finish(handle);
    ReadAll(handle, 64);
    Close(handle);
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].rfind("GET /p%C3%A4th?q=%E2%82%AC HTTP/1.1\r\n", 0), 0u)
        << server_.Requests()[0];
}

// Calls out of order are refused with -1 and leave the request usable: the body write before the
// headers fails, and the same write succeeds after them. The refusals must not post events either,
// since the next helper or the teardown would find them.
TEST_F(ZvHttpTest, EntryPointsKeepTheRequestStateRules)
{
    server_.Serve("/r", HttpResponse(200, "r"));
    const std::string url = server_.Url("/r");
    // Refused before any request exists.
    const char* const refused[] = {"http://a b/", "http://host/x\r\nX-Evil: 1", ""};
    for (const char* bad : refused)
        EXPECT_EQ(ZvHttpOpen(bad, static_cast<int>(std::strlen(bad)), ZV_HTTP_METHOD_GET, 1), -1) << bad;
    EXPECT_EQ(ZvHttpOpen(nullptr, 5, ZV_HTTP_METHOD_GET, 1), -1);
    EXPECT_EQ(ZvHttpOpen(url.data(), static_cast<int>(url.size()), 4, 1), -1);

    int handle = Open(url, ZV_HTTP_METHOD_POST);
    const char byte = 'x';
    EXPECT_EQ(ZvHttpWriteBody(handle, &byte, 1), -1) << "body before headers";
    SendHeaders(handle, {{"A", "b"}});
    ASSERT_EQ(ZvHttpWriteBody(handle, &byte, 1), 0);
    EXPECT_EQ(Next()[2], ZV_HTTP_EVENT_BODY_WRITTEN);
    // Headers are refused once a body byte has been written, and stay refused after the finish.
    EXPECT_EQ(ZvHttpSendHeader(handle, nullptr, 0), -1) << "headers in state 3";
    Finish(handle);
    EXPECT_EQ(ZvHttpSendHeader(handle, nullptr, 0), -1) << "headers in state 4";
    EXPECT_EQ(ZvHttpWriteBody(handle, &byte, 1), -1) << "body after the finish";
    Close(handle);
    // A handle just closed, a negative one and one never given out are treated alike.
    for (int closed : {handle, -1, 12345}) {
        // The cast only satisfies the signature. The read is refused, so nothing is written to the
        // constant byte.
        EXPECT_EQ(ZvHttpRead(closed, const_cast<char*>(&byte), 1), -1);
        EXPECT_EQ(ZvHttpFinishRequest(closed), -1);
        EXPECT_EQ(ZvHttpClose(closed), -1);
        EXPECT_EQ(ZvHttpGetAvailable(closed), -1);
    }
}

// A slot is taken by the open itself, not by the finish, so four requests that were merely opened
// fill the limit. The fifth open is not queued: it returns -1, and the caller has to try again
// after a close.
TEST_F(ZvHttpTest, AFifthRequestWaitsForAFreeSlot)
{
    SetMaxConnections(4);
    server_.Serve("/r", HttpResponse(200, "r"));
    const std::string url = server_.Url("/r");
    std::vector<int> handles;
    for (int i = 0; i < 4; ++i)
        handles.push_back(Open(url));
    EXPECT_EQ(ZvHttpOpen(url.data(), static_cast<int>(url.size()), ZV_HTTP_METHOD_GET, kUserData), -1);
    Close(handles.back());
    handles.pop_back();
    handles.push_back(Open(url));
    for (int h : handles)
        Close(h);
    // The requests share one data connection, which has to survive until the last of them is
    // closed.
    EXPECT_FALSE(cJConnManager::exists()) << "the last close lets the data connection go";
}

// The entry points that need the network check the connection first and try once to get it back.
// The attempts are counted from the list of requests made to the connection manager, which keeps
// growing, so the test compares differences.
TEST_F(ZvHttpTest, ALostDataConnectionIsReconnectedOnceByEachCall)
{
    server_.Serve("/post", HttpResponse(200, "answer"));
    const std::string url = server_.Url("/post");
    int handle = Open(url, ZV_HTTP_METHOD_POST);
    auto network = [](bool up) { platform::device::ProfileSet("connmgr.network", up ? "1" : "0"); };
    auto reconnects = [] { return platform::net::ConnMgrRequestsMade().size(); };
    const std::string body = "payload";
    char buffer[64];
    ZvHttpHeaderEntry header{"A", 1, "b", 1};

    // The connection reads as disconnected (0x20) and does not come back:
    // each call tries once, fails, and leaves the request as it was.
    network(false);
    struct Call {
        const char* name;
        std::function<int()> call;
    } const calls[] = {
        {"open", [&] { return ZvHttpOpen(url.data(), static_cast<int>(url.size()), ZV_HTTP_METHOD_GET, 1); }},
        {"send header", [&] { return ZvHttpSendHeader(handle, &header, 1); }},
        {"write body", [&] { return ZvHttpWriteBody(handle, body.data(), static_cast<int>(body.size())); }},
        {"flush", [&] { return ZvHttpFlush(handle); }},
        {"finish", [&] { return ZvHttpFinishRequest(handle); }},
        {"read", [&] { return ZvHttpRead(handle, buffer, sizeof buffer); }},
    };
    // The request has only been opened, so a body write would be refused for its state anyway.
    // That it still counts a reconnect shows that the connection is checked before the state.
    for (const Call& c : calls) {
        size_t before = reconnects();
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(reconnects(), before + 1) << c.name << ": exactly one reconnect";
    }
    size_t before = reconnects();
    EXPECT_EQ(ZvHttpGetAvailable(handle), -1) << "no answer yet";
    EXPECT_EQ(reconnects(), before) << "the available count does not reconnect";
    // Take and not Next, because Next waits for an event and reports a failure when none comes.
    EXPECT_EQ(Take(waitId_), Words()) << "a refused call posts nothing";

    // Once the network is back the next call takes the connection again, and
    // the request goes on where it stood.
    network(true);
    SendHeaders(handle, {{"A", "b"}});
    // `before` still dates from the failed calls, so the one extra attempt belongs to sending the
    // headers. It is taken anew below to show that the later steps add none.
    EXPECT_EQ(reconnects(), before + 1);
    before = reconnects();
    ASSERT_EQ(ZvHttpWriteBody(handle, body.data(), static_cast<int>(body.size())), 0);
    EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_BODY_WRITTEN, static_cast<int32_t>(body.size())}));
    Finish(handle);
    std::string response = ReadAll(handle, 64);
    EXPECT_EQ(response.substr(response.size() - 6), "answer");
    EXPECT_EQ(reconnects(), before) << "a connection that is up is not reconnected";
    // A single body at the server means the finish that failed earlier sent nothing.
    ASSERT_EQ(server_.Bodies().size(), 1u);
    EXPECT_EQ(server_.Bodies()[0], body);

    // The close makes no check: it goes through while the connection is down.
    network(false);
    Close(handle);
    EXPECT_EQ(reconnects(), before);
}

// The count spans what is left of the head and the body already received. Here the head is 61
// bytes and the body 4: 65 at first, 57 after a read of 8, and 3 after the rest of the head and
// one body byte.
TEST_F(ZvHttpTest, AvailableCountsTheHeadThenTheBody)
{
    server_.Serve("/r", HttpResponse(200, "body"));
    int handle = Open(server_.Url("/r"));
    EXPECT_EQ(ZvHttpGetAvailable(handle), -1) << "no response yet";
    Finish(handle);
    const int head = static_cast<int>(std::string("HTTP/1.1 200 Status\r\nContent-Length: 4\r\n"
                                                  "Connection: close\r\n\r\n")
                                          .size());
    // The count is polled because the body may arrive after the finished event.
    EXPECT_TRUE(test_support::WaitUntil([&] { return ZvHttpGetAvailable(handle) == head + 4; }));
    char buffer[8];
    ASSERT_EQ(ZvHttpRead(handle, buffer, 8), 0);
    EXPECT_EQ(Next()[3], 8);
    EXPECT_EQ(ZvHttpGetAvailable(handle), head - 8 + 4);
    // The rest of the head, then a body byte: what the engine took from
    // WinInet beyond it is still readable.
    char rest[128];
    ASSERT_EQ(ZvHttpRead(handle, rest, sizeof rest), 0);
    // The buffer has room for 128 bytes, yet the read stops at the end of the head with 53. Head
    // and body do not share a read.
    EXPECT_EQ(Next()[3], head - 8);
    ASSERT_EQ(ZvHttpRead(handle, rest, 1), 0);
    EXPECT_EQ(Next()[3], 1);
    EXPECT_TRUE(test_support::WaitUntil([&] { return ZvHttpGetAvailable(handle) == 3; }));
    EXPECT_EQ(ReadAll(handle, 64), "ody");
    Close(handle);
}

// For ending a request while a read is still waiting for the server. The blocked read has no event
// yet, so whatever follows must deal with it.
class ZvHttpStallTest : public ZvHttpTest {
protected:
    // A request whose body stalls: the head has been read and a read of the
    // body is under way, waiting. The handle.
    int StalledRead()
    {
        HttpResponse stalled(200, std::string(100, 'x'));
        // Holds the answer back before the first body byte; the head still goes out, which the
        // first read relies on.
        stalled.stallAfter = 0;
        server_.Serve("/stall", stalled);
        int handle = Open(server_.Url("/stall"));
        Finish(handle);
        EXPECT_EQ(ZvHttpRead(handle, buffer_, sizeof buffer_), 0);  // the head
        EXPECT_EQ(Next()[2], ZV_HTTP_EVENT_READ);
        // No event is taken for this read: it is meant to be pending when the handle is returned.
        EXPECT_EQ(ZvHttpRead(handle, buffer_, sizeof buffer_), 0);
        return handle;
    }

    // A member and not a local of StalledRead, because the pending read still refers to it after
    // that function has returned.
    char buffer_[512];
};

TEST_F(ZvHttpStallTest, CloseWakesAWorkerBlockedInTheTransfer)
{
    int handle = StalledRead();
    Close(handle);  // the closed event, and no error event for the cut read
    // Released only after the close has been confirmed, so the close itself has to end the wait
    // and cannot profit from data arriving.
    server_.ReleaseStalled();
}

// Ending the module drops the open request without an event: the next one the test takes must
// already be the opened event of the new request. No call is needed to start the module again, as
// the open does it.
TEST_F(ZvHttpStallTest, TheModuleEndStopsEveryWorkerAndTheNextOpenStartsAfresh)
{
    server_.Serve("/r", HttpResponse(200, "r"));
    int handle = StalledRead();
    HTTP_Module_Uninit();
    server_.ReleaseStalled();
    EXPECT_EQ(ZvHttpClose(handle), -1) << "the module's end forgot the request";

    EXPECT_EQ(Get("/r", 64).substr(0, 12), "HTTP/1.1 200");
}

// HTTPS against the loopback server's TLS, its name "tls.test" (and
// "other.test") in the device's hosts table, the test TLS root trusted.
class ZvHttpsTest : public ZvHttpTest {
protected:
    // The clock is read last and kept, because a test may move it and the teardown has to put it
    // back.
    void SetUp() override
    {
        ZvHttpTest::SetUp();
        const std::string address = platform::device::ProfileString("net.address", "127.0.0.1");
        platform::device::ProfileSet("hosts.tls.test", address);
        platform::device::ProfileSet("hosts.other.test", address);
        test_pki::InstallRoot("tls_root");
        now_ = platform::time::WallClockMs();
    }
    void TearDown() override
    {
        // The clock may be off by as much as 40 days at this point, so it is restored before the
        // rest is taken down.
        platform::time::SetWallClockMs(now_);
        ZvHttpTest::TearDown();
    }

    // Gives the fixture's server the certificate and key of that name. The result is returned and
    // not asserted here, so the test itself stops when TLS cannot be set up.
    bool Serve(const std::string& name)
    {
        const std::string folder = test_pki::Folder() + "/";
        server_.Serve("/s", HttpResponse(200, "secret"));
        return server_.EnableTls(folder + name + ".pem", folder + name + ".key");
    }

    // Uses the getters' two-step protocol: a null buffer asks for the length in UTF-16 units, and
    // a second call with room for exactly that many returns 0. No terminator is counted. A failure
    // in either step gives "<error>", which then shows in the comparison.
    static std::u16string WideText(int handle, int (*get)(int, char16_t*, int))
    {
        int length = get(handle, nullptr, 0);
        if (length < 0)
            return u"<error>";
        std::u16string text(static_cast<size_t>(length), u'\0');
        if (get(handle, text.data(), length) != 0)
            return u"<error>";
        return text;
    }

    int64_t now_ = 0;
};

// The first case proves that the setup works, so the failures that follow come from the one thing
// changed in each. A certificate that is not valid yet, two days before, gives the same error as
// one that has run out.
TEST_F(ZvHttpsTest, CertificatesTheDeviceDoesNotTrustFailTheRequest)
{
    constexpr int64_t kDay = 24LL * 3600 * 1000;
    struct Case {
        const char* server;
        const char* host;
        int64_t clockShift;
        int32_t error;  // 0: the request goes through
    } const cases[] = {
        {"server", "tls.test", 0, 0},
        {"server_stranger", "tls.test", 0, ZV_HTTP_ERROR_CERT_UNRECOGNIZED_ISSUER},
        {"server_other", "tls.test", 0, ZV_HTTP_ERROR_CERT_SITENAME_MISMATCH},
        {"server", "tls.test", 40 * kDay, ZV_HTTP_ERROR_CERT_EXPIRED},
        {"server", "tls.test", -2 * kDay, ZV_HTTP_ERROR_CERT_EXPIRED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.clockShift));
        // A server of its own for each case, since each presents a different certificate and its
        // request list has to start empty.
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Started());
        const std::string folder = test_pki::Folder() + "/";
        ASSERT_TRUE(server.EnableTls(folder + c.server + ".pem", folder + c.server + ".key"));
        server.Serve("/s", HttpResponse(200, "secret"));
        // Shifted from the saved time and not from the current one, so the shifts of the cases do
        // not add up.
        platform::time::SetWallClockMs(now_ + c.clockShift);
        int handle = Open(server.Url("/s", c.host));
        ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
        if (c.error == 0) {
            // Over https the session event comes before the finished one. On a failed certificate
            // neither comes, just the error.
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION, 0}));
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_FINISHED, 0}));
            std::string response = ReadAll(handle, 256);
            EXPECT_EQ(response.substr(response.size() - 6), "secret");
        } else {
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ERROR, c.error}));
            EXPECT_TRUE(server.Requests().empty()) << "nothing reached the server";
        }
        Close(handle);
    }
}

// The information exists from the finish until the close: the getters answer -1 before and after.
// Getters with a buffer return the needed length for a null buffer, 0 when they filled it and -1
// when it is too small.
TEST_F(ZvHttpsTest, SecurityInformationIsWhatTheServerPresented)
{
    ASSERT_TRUE(Serve("server"));
    int handle = Open(server_.Url("/s", "tls.test"));
    EXPECT_EQ(ZvSecurityInfoGetProtocol(handle), -1) << "nothing before the finish";
    ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
    EXPECT_EQ(Next()[2], ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION);
    EXPECT_EQ(Next()[2], ZV_HTTP_EVENT_FINISHED);

    EXPECT_EQ(ZvSecurityInfoGetProtocol(handle), 1);
    EXPECT_EQ(WideText(handle, ZvSecurityInfoGetCipherSuite), u"TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(WideText(handle, ZvServerCertGetSigAlgName), u"SHA256withRSA");
    EXPECT_EQ(WideText(handle, ZvServerCertGetType), u"X.509");
    EXPECT_EQ(WideText(handle, ZvServerCertGetSubject), u"O=Moltra Test; CN=tls.test");
    EXPECT_EQ(WideText(handle, ZvServerCertGetIssuer), u"O=Moltra Test; CN=TLS Root");
    EXPECT_EQ(ZvServerCertGetVersion(handle), 3);
    // Filled with 9 so that the check below shows the unused fourth byte being set to 0. The
    // serial number itself is the three bytes 01 AB FF.
    uint8_t serial[4] = {9, 9, 9, 9};
    EXPECT_EQ(ZvServerCertGetSerialNumber(handle, nullptr, 0), 3);
    EXPECT_EQ(ZvServerCertGetSerialNumber(handle, serial, 2), -1) << "one byte short";
    ASSERT_EQ(ZvServerCertGetSerialNumber(handle, serial, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(serial, serial + 4), (std::vector<uint8_t>{0x01, 0xAB, 0xFF, 0x00}));
    for (auto get : {ZvServerCertGetNotBefore, ZvServerCertGetNotAfter}) {
        EXPECT_EQ(get(handle, nullptr, 0, nullptr), 13);
        // Room for exactly 13 units, the last of them the 'Z'; there is no terminator. Format 0
        // goes with this short form, while the fallback dates in the last test have 15 characters
        // and format 1.
        char text[13];
        int format = -1;
        EXPECT_EQ(get(handle, text, 12, &format), -1) << "one unit short";
        ASSERT_EQ(get(handle, text, 13, &format), 0);
        EXPECT_EQ(format, 0);
        EXPECT_EQ(text[12], 'Z');
    }
    char16_t one[1];
    EXPECT_EQ(ZvServerCertGetSubject(handle, one, 1), -1);
    ReadAll(handle, 256);
    Close(handle);
    EXPECT_EQ(ZvSecurityInfoGetProtocol(handle), -1) << "gone with the request";
}

// A redirect from https to http fails the request, whereas one to another https host is followed.
// The certificate data then describes the host that gave the final answer, not the one first
// asked.
TEST_F(ZvHttpsTest, RedirectsStayOnHttpsAndTheAnswererIsDescribed)
{
    ASSERT_TRUE(Serve("server"));
    LoopbackHttpServer plain;
    LoopbackHttpServer other;
    const std::string folder = test_pki::Folder() + "/";
    ASSERT_TRUE(plain.Started() && other.Started());
    ASSERT_TRUE(other.EnableTls(folder + "server_other.pem", folder + "server_other.key"));
    plain.Serve("/p", HttpResponse(200, "plain"));
    other.Serve("/o", HttpResponse(200, "other"));
    // An empty 302 answer that names the new address in its Location header.
    auto redirect = [](const std::string& to) { return HttpResponse(302, "", "Location: " + to + "\r\n"); };
    server_.Serve("/down", redirect(plain.Url("/p")));
    server_.Serve("/over", redirect(other.Url("/o", "other.test")));
    struct Case {
        std::string url;
        int32_t error;  // 0: finished with the body
        const char* body;
        const char16_t* subject;
    } const cases[] = {
        // Never handed a plain answer as the secure one.
        {server_.Url("/down", "tls.test"), ZV_HTTP_ERROR_OTHER, "", u""},
        {server_.Url("/over", "tls.test"), 0, "other", u"O=Moltra Test; CN=other.test"},
        // The URL's credentials are the first host's alone.
        {"https://user:pw@" + server_.Url("/over", "tls.test").substr(8), 0, "other",
         u"O=Moltra Test; CN=other.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        int handle = Open(c.url);
        ASSERT_EQ(ZvHttpFinishRequest(handle), 0);
        if (c.error) {
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ERROR, c.error}));
        } else {
            // One session event is expected although two TLS servers took part, so a redirect
            // stays invisible in the event order.
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION, 0}));
            EXPECT_EQ(Next(), (Words{kHttp, kUserData, ZV_HTTP_EVENT_FINISHED, 0}));
            std::string response = ReadAll(handle, 256);
            EXPECT_EQ(response.substr(response.size() - 5), c.body);
            EXPECT_EQ(WideText(handle, ZvServerCertGetSubject), c.subject);
        }
        Close(handle);
    }
    // Checked at the server that was to be avoided: the error event alone would not show whether a
    // request had gone out before the failure.
    EXPECT_TRUE(plain.Requests().empty()) << "nothing went out in the clear";
    for (const std::string& head : other.Requests())
        EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

// With no connection to read from, the call still returns 0 and hands out a complete record, so a
// caller cannot tell from the result that no certificate was there. The caller owns the record and
// releases it with HttpSecurityInfo_free.
TEST_F(ZvHttpsTest, WithoutACertificateTheFallbackValuesAnswer)
{
    // A plain http request finished as https would be has no TLS connection:
    // its record holds the values of a missing certificate file.
    HttpSecurityInfo* info = nullptr;
    EXPECT_EQ(lHttpReadCert(nullptr, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->type, "N/A");
    EXPECT_STREQ(info->subject, "Not available");
    EXPECT_STREQ(info->issuer, "Not available");
    EXPECT_EQ(info->serialLength, 1);
    EXPECT_EQ(info->serial[0], 1);
    EXPECT_STREQ(info->notBefore, "20050101000000Z");
    EXPECT_STREQ(info->notAfter, "21050101000000Z");
    EXPECT_EQ(info->notBeforeFormat, 1u);
    EXPECT_EQ(info->protocol, 1);
    EXPECT_EQ(info->cipherSuite[0], u'\0');
    HttpSecurityInfo_free(info);
}

}  // namespace
