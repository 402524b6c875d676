// The downloader against the loopback server: bodies with and without a
// length, progress, the credential dialog, refused redirects, HTTP errors,
// time-out, cancel, a body cut short, and the notification POST.
#include "port_ota/net_downloader.h"

#include "device_root.h"
#include "loopback_http_server.h"
#include "user/control.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;
using Framing = net_test::HttpResponse::Framing;

// Runs the real NetDownloader against a server in the same process and checks the result code, the
// bytes that reach the output stream and what the server received. Each case registers a response
// under its own path, builds a fresh downloader on the fixture's cancel flag and progress
// recorder, and calls Download, which blocks until the transfer ends. Tests that must act during a
// transfer therefore use a second thread. The fixture's stream, flag and recorder are shared by
// the cases of a test, so what one case leaves in them is still there for the next unless it is
// reset.
constexpr DWORD kTimeout = 60000;

// Widens byte by byte, which is right only for ASCII text such as the URLs used here.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The i / 509 term keeps the body from repeating every 256 bytes. Without it, bytes 0 and 2048
// would both be 0 and a lost or doubled 2048-byte read could pass by content; with it, byte 2048
// is 4.
std::string Pattern(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return body;
}

// Collects what the downloader writes and reports every write as complete. It only appends, so a
// test that compares one case's body has to clear it first.
class StringOut final : public IOutputStream {
public:
    int Write(const void* source, int length) override
    {
        bytes.append(static_cast<const char*>(source), static_cast<size_t>(length));
        return length;
    }
    void WriteByte(int value) override { bytes.push_back(static_cast<char>(value)); }
    std::string bytes;
};

// The flag is atomic because a helper thread may set it while the downloader polls it from the
// thread running Download.
class Cancel final : public NetDownloader::IUserCancel {
public:
    int IsCancelled() override { return cancelled ? 1 : 0; }
    std::atomic<bool> cancelled{false};
};

class Progress final : public NetDownloader::IProgressReporter {
public:
    void OnBytes(DWORD done, DWORD total) override
    {
        reports.emplace_back(done, total);
        // Cancels from inside the progress callback, but not on a report of zero bytes, so the
        // transfer has really begun by then.
        if (cancel && done > 0)
            cancel->cancelled = true;
    }
    void OnStatus(DWORD) override {}
    std::vector<std::pair<DWORD, DWORD>> reports;
    Cancel* cancel = nullptr;
};

class NetDownloaderTest : public testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no case runs against a
    // server that is not there.
    void SetUp() override { ASSERT_TRUE(server.Started()); }

    test_support::DeviceRoot root;
    LoopbackHttpServer server;
    Cancel cancel;
    Progress progress;
    StringOut out;
};

TEST_F(NetDownloaderTest, DownloadsByteForByteWithProgress)
{
    std::string body = Pattern(100000);
    HttpResponse closeFramed(200, body);
    closeFramed.framing = Framing::Close;
    HttpResponse chunked(200, body);
    chunked.framing = Framing::Chunked;
    // A one-byte chunk between larger ones, none of them a multiple of the 2048-byte buffer, so
    // chunk borders fall in the middle of reads.
    chunked.chunkSizes = {3000, 1, 77777};
    // A buffer of 0 asks for the whole body in one piece, which needs a declared length: "/whole"
    // succeeds, while "/nolength" gets 12153. With a buffer size given, a missing length is
    // accepted and progress reports a total of 0.
    struct {
        const char* path;
        HttpResponse response;
        DWORD buffer;
        DWORD result;
        DWORD lastTotal;  // the total of the last progress report
    } cases[] = {
        {"/length", HttpResponse(200, body), 2048, 0, 100000},
        {"/whole", HttpResponse(200, body), 0, 0, 100000},
        {"/close", closeFramed, 2048, 0, 0},
        {"/chunked", chunked, 2048, 0, 0},
        {"/nolength", closeFramed, 0, 12153, 0},
    };
    for (auto& c : cases) {
        server.Serve(c.path, c.response);
        NetDownloader downloader(&cancel, &progress);
        out.bytes.clear();
        progress.reports.clear();
        DWORD result = downloader.Download(Wide(server.Url(c.path)), u"Accept: */*\r\n", out, c.buffer, kTimeout);
        ASSERT_EQ(result, c.result) << c.path;
        // Checked before the failed case is left, since the status has arrived even when the body
        // is refused.
        EXPECT_EQ(downloader.GetStatusCode(), 200u) << c.path;
        if (result)
            continue;
        EXPECT_TRUE(out.bytes == body) << c.path << " got " << out.bytes.size();
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.back(), std::make_pair(DWORD(body.size()), c.lastTotal)) << c.path;
        // Reads of at most 2048 bytes need at least 49 rounds for 100000 bytes; the check asks for
        // 48 reports or more, the rounded-down quotient.
        if (c.buffer == 2048) {
            EXPECT_GE(progress.reports.size(), body.size() / 2048) << c.path;
        }
    }
    // The leading line end proves that the extra header starts a line of its own instead of
    // running on from the one before.
    EXPECT_NE(server.Requests()[0].find("\r\nAccept: */*\r\n"), std::string::npos);
}

// A limit is the size the body must have: a Content-Length other than it
// ends the download before the body, and a body without a length ends it
// as soon as more bytes than the limit have come, whatever the server goes
// on sending. What was taken in stays within a read of the limit.
TEST_F(NetDownloaderTest, ALimitBoundsWhatTheServerMaySend)
{
    const std::string body = Pattern(10000);
    // 80000 bytes in all, of which the server sends 60000 before it stalls: far more than the
    // limit of 10000, yet never a proper end.
    HttpResponse endless(200, body + Pattern(70000));
    endless.framing = Framing::Close;
    // The server holds the connection after this: only the limit ends the
    // download before the time-out.
    endless.stallAfter = 60000;
    HttpResponse closeFramed(200, body);
    closeFramed.framing = Framing::Close;
    // The limits 9999 and 10001 lie one byte either side of the 10000-byte body, so a declared
    // length must match exactly and not merely fit.
    struct {
        const char* path;
        HttpResponse response;
        DWORD limit;
        DWORD result;
    } cases[] = {
        {"/exact", HttpResponse(200, body), 10000, 0},
        {"/exact-close", closeFramed, 10000, 0},
        {"/declared-longer", HttpResponse(200, body), 9999, NetDownloader::kBeyondLimit},
        {"/declared-shorter", HttpResponse(200, body), 10001, NetDownloader::kBeyondLimit},
        {"/endless", endless, 10000, NetDownloader::kBeyondLimit},
    };
    for (auto& c : cases) {
        server.Serve(c.path, c.response);
        NetDownloader downloader(&cancel, &progress);
        out.bytes.clear();
        const DWORD result = downloader.Download(Wide(server.Url(c.path)), u"Accept: */*\r\n", out, 2048, kTimeout,
                                                 c.limit);
        EXPECT_EQ(result, c.result) << c.path;
        // Holds for the refused cases too: even "/endless" may not push more than 10000 bytes into
        // the stream.
        EXPECT_LE(out.bytes.size(), size_t(c.limit)) << c.path;
        if (result == 0) {
            EXPECT_TRUE(out.bytes == body) << c.path;
        }
        // Lets go of the connection "/endless" leaves hanging before the next case or the
        // teardown.
        server.ReleaseStalled();
    }
}

TEST_F(NetDownloaderTest, RedirectsAndHttpErrorsAreRefused)
{
    HttpResponse teapot(418, "no");
    teapot.reason = "I'm a teapot";
    struct {
        const char* path;
        HttpResponse response;
        DWORD result;
        std::u16string text;
    } cases[] = {
        {"/found", HttpResponse(302, "", "Location: /x\r\n"), 12019, u""},
        {"/other", HttpResponse(303, "", "Location: /x\r\n"), 12019, u""},
        {"/missing", HttpResponse(404, "gone"), 12029, u"Status"},
        {"/teapot", teapot, 12029, u"I'm a teapot"},
        {"/broken", HttpResponse(599, ""), 12029, u"Status"},
    };
    // The redirect target works, so a downloader that followed the redirect would return 0 and
    // write "followed".
    server.Serve("/x", HttpResponse(200, "followed"));
    for (auto& c : cases) {
        server.Serve(c.path, c.response);
        NetDownloader downloader(&cancel, &progress);
        EXPECT_EQ(downloader.Download(Wide(server.Url(c.path)), u"", out, 2048, kTimeout), c.result) << c.path;
        if (c.result == 12029) {
            EXPECT_EQ(downloader.GetStatusCode(), DWORD(c.response.status));
            EXPECT_EQ(downloader.GetStatusText(), c.text);
        }
    }
    // The stream is not cleared between cases, so this covers all five: the error bodies "no" and
    // "gone" must not reach it either.
    EXPECT_TRUE(out.bytes.empty());
}

TEST_F(NetDownloaderTest, ACutBodyTimeOutAndCancelNeverSucceed)
{
    // Announces 9000 bytes but delivers 5000 before the connection ends.
    server.Serve("/cut", HttpResponse(200, Pattern(5000), "", 9000));
    HttpResponse stalled(200, Pattern(5000));
    stalled.stallAfter = 0;
    server.Serve("/stall", stalled);
    HttpResponse stalledLater(200, Pattern(5000));
    stalledLater.stallAfter = 100;
    server.Serve("/later", stalledLater);

    {
        NetDownloader downloader(&cancel, &progress);
        EXPECT_EQ(downloader.Download(Wide(server.Url("/cut")), u"", out, 2048, kTimeout),
                  DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
        // The bytes that came before the break stay in the stream, so a caller has to go by the
        // result and not by the presence of data.
        EXPECT_EQ(out.bytes, Pattern(5000));
    }
    {
        NetDownloader downloader(&cancel, &progress);
        EXPECT_EQ(downloader.Download(Wide(server.Url("/stall")), u"", out, 2048, 1000), DWORD(WAIT_TIMEOUT));
    }
    // The next block waits for exactly one stalled connection, so the one left by the time-out
    // must be released first.
    server.ReleaseStalled();
    {
        // Cancelled while waiting for bytes.
        NetDownloader downloader(&cancel, &progress);
        // Waits until the server is holding the request, so the cancel arrives while Download is
        // waiting for data and not before it has connected.
        std::thread canceller([&] {
            test_support::WaitUntil([&] { return server.Stalled() == 1; });
            cancel.cancelled = true;
        });
        EXPECT_EQ(downloader.Download(Wide(server.Url("/stall")), u"", out, 2048, kTimeout),
                  DWORD(ERROR_CANCELLED));
        canceller.join();
    }
    server.ReleaseStalled();
    {
        // Cancelled by the user after the first bytes.
        cancel.cancelled = false;
        progress.cancel = &cancel;
        NetDownloader downloader(&cancel, &progress);
        // "/later" sends 100 of its 5000 bytes and stalls. The first report with bytes sets the
        // flag, and the download must end without waiting for the rest.
        EXPECT_EQ(downloader.Download(Wide(server.Url("/later")), u"", out, 2048, kTimeout),
                  DWORD(ERROR_CANCELLED));
    }
    server.ReleaseStalled();
}

TEST_F(NetDownloaderTest, AChallengeIsRetriedAfterTheCredentialDialog)
{
    server.Serve("/suite.jar", HttpResponse(401, "", "WWW-Authenticate: Basic realm=\"ota\"\r\n"));
    // Replaces the challenge with the file once a request carries the expected credentials, so
    // success depends on the dialog's input having been sent.
    server.OnRequest([&](const std::string&) {
        // "ota:pw"
        if (server.Requests().back().find("Authorization: Basic b3RhOnB3\r\n") != std::string::npos)
            server.Serve("/suite.jar", HttpResponse(200, "jar bytes"));
    });
    // Cancel has to come first: after the OK pass the server no longer challenges, and no dialog
    // would appear.
    for (int answer : {IDCANCEL, IDOK}) {
        NetDownloader downloader(&cancel, &progress);
        DWORD result = 1;
        // Download blocks while the dialog is open, so it runs on its own thread and the test
        // thread plays the user.
        std::thread installer(
            [&] { result = downloader.Download(Wide(server.Url("/suite.jar")), u"", out, 2048, kTimeout); });
        HWND dialog = test_support::WaitForVisibleWindow(u"Enter Network Password");
        ASSERT_TRUE(dialog);
        SetDlgItemTextW(dialog, 1001, u"ota");
        SetDlgItemTextW(dialog, 1002, u"pw");
        platform::user::control::PressDialogButton(dialog, answer);
        // The join also makes it valid to read result, a plain variable written by the other
        // thread.
        installer.join();
        EXPECT_EQ(result, answer == IDOK ? 0u : DWORD(ERROR_CANCELLED));
    }
    // Covers both passes, as the stream is never cleared: the cancelled one added nothing and the
    // other wrote the body once.
    EXPECT_EQ(out.bytes, "jar bytes");
}

TEST_F(NetDownloaderTest, SendPostsTheStatusLineAsHttp10)
{
    server.Serve("/", HttpResponse(200, ""));
    server.Serve("/notify", HttpResponse(200, ""));
    server.Serve("/moved", HttpResponse(302, "", "Location: /\r\n"));
    std::string line = "900 Success";
    // A byte outside ASCII; the body check below shows that it is posted as this single byte, not
    // re-encoded.
    line += '\xE9';
    struct {
        std::string url;
        DWORD result;
        std::string requestLine;
    } cases[] = {
        {server.Url(""), 0, "POST / HTTP/1.0"},
        {server.Url("/notify?id=7"), 0, "POST /notify?id=7 HTTP/1.0"},
        {server.Url("/moved"), 12019, "POST /moved HTTP/1.0"},
        {"not a url", 12005, ""},
    };
    for (auto& c : cases) {
        size_t before = server.Requests().size();
        NetDownloader::DefUserCancel never;
        NetDownloader::DefProgressReporter silent;
        NetDownloader downloader(&never, &silent);
        EXPECT_EQ(downloader.Send(Wide(c.url), line, kTimeout), c.result) << c.url;
        // An empty request line marks a URL that must be refused before anything is sent, so the
        // request count stays put.
        if (c.requestLine.empty()) {
            EXPECT_EQ(server.Requests().size(), before);
            continue;
        }
        // Exactly one more request: "/moved" points to "/", which would answer 200, so a followed
        // redirect would show up as a second one.
        ASSERT_EQ(server.Requests().size(), before + 1) << c.url;
        // The two extra characters are the line end, so nothing may follow HTTP/1.0 on the request
        // line.
        EXPECT_EQ(server.Requests().back().substr(0, c.requestLine.size() + 2), c.requestLine + "\r\n");
        EXPECT_EQ(server.Bodies().back(), line);
    }
}

// A code without a name comes back as its decimal digits, as 99 does.
TEST(NetStatusName, NamesAndNumbers)
{
    EXPECT_EQ(NetStatus_GetName(10), "INTERNET_STATUS_RESOLVING_NAME");
    EXPECT_EQ(NetStatus_GetName(100), "INTERNET_STATUS_REQUEST_COMPLETE");
    EXPECT_EQ(NetStatus_GetName(324), "INTERNET_STATUS_PRIVACY_IMPACTED");
    EXPECT_EQ(NetStatus_GetName(99), "99");
}

}  // namespace
