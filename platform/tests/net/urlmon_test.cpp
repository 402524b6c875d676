/*
 * Runs URLDownloadToFileW against a loopback HTTP server and compares three things: the result
 * code, the file left on the device and the calls made on the bind callback. The fixture downloads
 * to one fixed device path, which the tests read back through the host file behind it.
 * RecordingCallback logs the calls in order and can refuse or abort the transfer through fields
 * set before the download starts. The server's request log shows what went over the wire, or that
 * nothing did. A last test covers deleting cache entries.
 */
#include <urlmon.h>
#include <wininet.h>

#include "core/device_root.h"
#include "device_root.h"
#include "loopback_http_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

std::string ReadHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as a marker text, so a test can tell it from an empty file.
    if (!in)
        return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteHostFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::u16string Wide(const std::string& s)
{
    // Widens char by char without decoding, so it is right for ASCII only, which is what the URLs
    // here hold.
    return std::u16string(s.begin(), s.end());
}

// Records every call as a short line; what it answers is set per test.
class RecordingCallback : public IBindStatusCallback {
public:
    // Gives back the reference taken in OnStartBinding, which is what lets a test use the binding
    // after the download has returned.
    ~RecordingCallback()
    {
        if (binding)
            binding->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // The object lives on the test's stack, so reference counts are not kept and a Release does
    // not destroy it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* pib) override
    {
        calls.push_back("start");
        // The new binding is referenced before the old one is released, so being handed the same
        // object twice would not drop its last reference in between.
        if (pib)
            pib->AddRef();
        if (binding)
            binding->Release();
        binding = pib;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG max, ULONG status, LPCWSTR) override
    {
        calls.push_back("progress " + std::to_string(status));
        lastProgress = progress;
        lastMax = max;
        // With abortAtStatus left at 0 no download status matches, since the BINDSTATUS codes
        // start at 1.
        if (status == abortAtStatus) {
            if (abortThroughBinding) {
                // Returning S_OK after Abort makes the binding the only source of the abort, apart
                // from the other path, where the return value alone asks for it.
                binding->Abort();
                return S_OK;
            }
            return E_ABORT;
        }
        // A callback that does not implement progress must not stop the download: the successful
        // tests get this answer at every report.
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT hr, LPCWSTR) override
    {
        calls.push_back("stop");
        stopResult = hr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO*) override
    {
        // The flags are added to those the caller already set in *flags, not put in their place.
        calls.push_back("bindinfo");
        *flags |= bindFlags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

    // Calls without repeated "progress 5" lines.
    std::vector<std::string> Steps() const
    {
        // Only neighbours that are equal are merged, so the number of data reports does not matter
        // but their place does: start, 5, 5, 6 gives start, 5, 6, while 5, 6, 5 would stay three
        // lines.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (out.empty() || out.back() != c)
                out.push_back(c);
        return out;
    }

    DWORD bindFlags = BINDF_GETNEWESTVERSION | BINDF_PRAGMA_NO_CACHE;
    ULONG abortAtStatus = 0;
    bool abortThroughBinding = false;
    std::vector<std::string> calls;
    IBinding* binding = nullptr;
    // Starts at 1, which is neither S_OK nor a failure, so a comparison with either also proves
    // that OnStopBinding ran.
    HRESULT stopResult = 1;
    ULONG lastProgress = 0, lastMax = 0;
};

class UrlDownload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Started()); }

    HRESULT Download(const std::string& url, RecordingCallback* callback)
    {
        // The result is that of the whole transfer: the call returns after the callback has had
        // its stop, so tests can check file and callback right away.
        return URLDownloadToFileW(nullptr, Wide(url).c_str(), u"\\My Documents\\got.bin", 0, callback);
    }
    std::string Target() const { return ReadHostFile(root.DeviceFile("\\My Documents\\got.bin")); }

    test_support::DeviceRoot root;
    LoopbackHttpServer server;
};

TEST_F(UrlDownload, WritesTheBodyAndTellsTheCallbackInOrder)
{
    std::string body(70000, 'j');
    server.Serve("/suite.jar", {200, body});
    RecordingCallback cb;
    ASSERT_EQ(Download(server.Url("/suite.jar"), &cb), S_OK);
    EXPECT_EQ(Target(), body);

    // The numbers are BINDSTATUS codes: 4 begins the data, 5 reports data and 6 ends it. The stop
    // comes after all of them.
    const std::vector<std::string> expected = {"start",      "bindinfo",   "progress 4",
                                               "progress 5", "progress 6", "stop"};
    EXPECT_EQ(cb.Steps(), expected);
    EXPECT_EQ(cb.stopResult, S_OK);
    EXPECT_EQ(cb.lastProgress, body.size());
    EXPECT_EQ(cb.lastMax, body.size());
    // The no-cache flag reaches the server; the callback's binding outlives
    // the download until the callback lets it go.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("Pragma: no-cache"), std::string::npos);
    ASSERT_NE(cb.binding, nullptr);
    EXPECT_EQ(cb.binding->Abort(), S_OK);
}

TEST_F(UrlDownload, WorksWithoutCallbackFollowsRedirectsAndReplacesTheFile)
{
    // The old content has 27 bytes and the new one 15, so writing over it without truncating would
    // leave 12 old bytes at the end.
    WriteHostFile(root.DeviceFile("\\My Documents\\got.bin"), "an older and longer content");
    server.Serve("/old.jad", {302, "", "Location: /new.jad\r\n"});
    server.Serve("/new.jad", {200, "MIDlet-Name: X\n"});
    EXPECT_EQ(Download(server.Url("/old.jad"), nullptr), S_OK);
    EXPECT_EQ(Target(), "MIDlet-Name: X\n");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(UrlDownload, FailuresAreNegativeAndLeaveTheFileAsItWas)
{
    server.Serve("/500", {500, "broken"});
    // Ten bytes of body with 100 given as the length: a transfer that ends early has to fail, not
    // leave a ten-byte file.
    server.Serve("/short", {200, "only ten b", "", 100});
    // The first hop is plain HTTP, so the scheme has to be checked again on the redirect's target.
    server.Serve("/to-https", {302, "", "Location: https://127.0.0.1:1/x\r\n"});
    // A port that was free a moment ago: nobody listens there.
    std::string closedUrl;
    {
        LoopbackHttpServer gone;
        // The URL is taken while the server still holds the port; the end of the block then
        // destroys the server.
        closedUrl = gone.Url("/x");
    }
    struct {
        std::string url;
        HRESULT expected;
    } cases[] = {
        {server.Url("/missing"), INET_E_RESOURCE_NOT_FOUND},
        {server.Url("/500"), INET_E_DOWNLOAD_FAILURE},
        {server.Url("/short"), INET_E_DOWNLOAD_FAILURE},
        {server.Url("/to-https"), INET_E_UNKNOWN_PROTOCOL},
        {closedUrl, INET_E_CANNOT_CONNECT},
    };
    for (const auto& c : cases) {
        // Written anew for every case, so a case that damages the file cannot hide behind or spoil
        // the next one.
        WriteHostFile(root.DeviceFile("\\My Documents\\got.bin"), "kept");
        RecordingCallback cb;
        EXPECT_EQ(Download(c.url, &cb), c.expected) << c.url;
        EXPECT_EQ(cb.stopResult, c.expected) << c.url;
        EXPECT_EQ(cb.calls.back(), "stop") << c.url;
        EXPECT_EQ(Target(), "kept") << c.url;
    }
}

TEST_F(UrlDownload, OtherSchemesAndUnsafeUrlsAreRefusedBeforeAnyCallback)
{
    struct {
        std::string url;
        HRESULT expected;
        // Says whether the refusal leaves a trace naming the function on stderr: a scheme that is
        // not supported does, a malformed URL does not.
        bool traced;
    } cases[] = {
        {"https://127.0.0.1/a.jar", INET_E_UNKNOWN_PROTOCOL, true},
        {"file:///etc/passwd", INET_E_UNKNOWN_PROTOCOL, true},
        {"ftp://127.0.0.1/a.jar", INET_E_UNKNOWN_PROTOCOL, true},
        {server.Url("/a.jar HTTP/1.1\r\nX-Injected: 1"), INET_E_INVALID_URL, false},
    };
    for (const auto& c : cases) {
        RecordingCallback cb;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Download(c.url, &cb), c.expected) << c.url;
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(trace.find("URLDownloadToFileW") != std::string::npos, c.traced) << c.url;
        EXPECT_TRUE(cb.calls.empty()) << c.url;
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Target(), "<missing>");
}

TEST_F(UrlDownload, CallbackOrBindingCanAbort)
{
    server.Serve("/a.jar", {200, "content"});
    // Two ways to abort at two stages make four runs. In all of them the caller and OnStopBinding
    // see E_ABORT and no partial file remains.
    for (bool throughBinding : {false, true}) {
        for (ULONG status : {BINDSTATUS_BEGINDOWNLOADDATA, BINDSTATUS_DOWNLOADINGDATA}) {
            RecordingCallback cb;
            cb.abortAtStatus = status;
            cb.abortThroughBinding = throughBinding;
            EXPECT_EQ(Download(server.Url("/a.jar"), &cb), E_ABORT) << status;
            EXPECT_EQ(cb.stopResult, E_ABORT);
            EXPECT_EQ(Target(), "<missing>");
        }
    }
}

TEST_F(UrlDownload, BindInformationThatCannotBeHonouredIsRefused)
{
    server.Serve("/a.jar", {200, "content"});
    RecordingCallback cb;
    // Replaces the default flags altogether, so offline operation is the one thing asked for.
    cb.bindFlags = BINDF_OFFLINEOPERATION;  // cache only: there is no cache
    testing::internal::CaptureStderr();
    EXPECT_EQ(Download(server.Url("/a.jar"), &cb), E_NOTIMPL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("URLDownloadToFileW"), std::string::npos);
    EXPECT_EQ(cb.stopResult, E_NOTIMPL);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UrlDownload, GoesThroughTheDeviceProxy)
{
    // The proxy is the loopback server itself, so far.example needs no address: only the proxy is
    // contacted.
    platform::device::ProfileSet("wininet.proxy", server.HostPort());
    server.Serve("/far.jar", {200, "from afar"});
    EXPECT_EQ(Download("http://far.example/far.jar", nullptr), S_OK);
    EXPECT_EQ(Target(), "from afar");
    ASSERT_EQ(server.Requests().size(), 1u);
    // A proxy gets the full URL in the request line, not just the path. Searching backwards from
    // position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(server.Requests()[0].rfind("GET http://far.example/far.jar ", 0), 0u);
}

// Names come from the device's hosts table (any port), the device's own
// name and "localhost" stand for its address, and other names are not
// looked up on the host.
TEST_F(UrlDownload, NamesComeFromTheDevicesHostsTable)
{
    const std::string own = platform::device::ProfileString("net.address", "");
    // Gives the name "files" the device's own address; the second case then shows that the lookup
    // ignores case.
    platform::device::ProfileSet("hosts.files", own);
    server.Serve("/a.jar", {200, "named"});
    // Keeps the colon, so the port can be put straight after a name.
    const std::string port = server.HostPort().substr(server.HostPort().find(':'));
    struct {
        std::string url;
        HRESULT result;
    } cases[] = {
        {"http://files" + port + "/a.jar", S_OK},
        {"http://FILES" + port + "/a.jar", S_OK},
        {"http://localhost" + port + "/a.jar", S_OK},
        {"http://" + platform::device::ProfileString("net.name", "") + port + "/a.jar", S_OK},
        {"http://unknown.example" + port + "/a.jar", INET_E_RESOURCE_NOT_FOUND},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Download(c.url, nullptr), c.result) << c.url;
    // Four of the five names resolve; the unknown one fails before a request is made.
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(DeleteUrlCacheEntryW, ThereIsNoCache)
{
    test_support::DeviceRoot root;
    EXPECT_FALSE(DeleteUrlCacheEntryW(u"http://127.0.0.1/a.jad"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteUrlCacheEntryW(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
