// URL monikers: URLDownloadToFileW over libcurl, synchronous on the caller's
// thread, with the caller's bind-status callback told of each step.
#include <com_object.h>
#include <urlmon.h>
#include <wininet.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/curl_device.h"
#include "net/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Bind flags whose meaning holds here without further work: there is no
// cache to consult or fill, no user interface, and the download is always
// synchronous.
constexpr DWORD kHonouredBindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_NOPROGRESSIVERENDERING |
                                     BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_NEEDFILE |
                                     BINDF_RESYNCHRONIZE | BINDF_HYPERLINK | BINDF_NO_UI | BINDF_SILENTOPERATION |
                                     BINDF_PRAGMA_NO_CACHE;

using platform::net::InitCurlOnce;
constexpr size_t kLongestBody = platform::net::kLongestDownload;

const IID kIidBinding = {0x79EAC9C0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// The running bind. The callback may keep a reference past the download, so
// it lives until its last Release.
class Binding final : public ComObjectOf<IBinding, kIidBinding> {
public:
    HRESULT STDMETHODCALLTYPE Abort() override
    {
        aborted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Suspend() override { return Unprovided("IBinding::Suspend"); }
    HRESULT STDMETHODCALLTYPE Resume() override { return Unprovided("IBinding::Resume"); }
    HRESULT STDMETHODCALLTYPE SetPriority(LONG) override { return Unprovided("IBinding::SetPriority"); }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return Unprovided("IBinding::GetPriority"); }
    HRESULT STDMETHODCALLTYPE GetBindResult(CLSID*, DWORD*, LPWSTR*, DWORD*) override
    {
        return Unprovided("IBinding::GetBindResult");
    }

    bool Aborted() const { return aborted_; }

private:
    ~Binding() = default;
    static HRESULT Unprovided(const char* name)
    {
        platform::core::TraceUnsupported(name);
        return E_NOTIMPL;
    }

    std::atomic<bool> aborted_{false};
};

struct Transfer {
    CURL* curl;
    IBindStatusCallback* callback;
    Binding* binding;
    std::u16string url;
    std::vector<char> body;
    ULONG expected = 0;  // Content-Length, 0 when unknown
    bool begun = false;
    bool aborted = false;
    bool tooLong = false;
};

// A callback's answer stops the bind only when it asks to; E_NOTIMPL and
// other failures of the optional slots are not refusals.
bool AsksToAbort(HRESULT hr)
{
    return hr == E_ABORT;
}

void Progress(Transfer& t, ULONG status)
{
    if (!t.callback)
        return;
    ULONG done = static_cast<ULONG>(t.body.size());
    ULONG max = t.expected ? t.expected : done;
    if (AsksToAbort(t.callback->OnProgress(done, max, status, t.url.c_str())))
        t.aborted = true;
}

size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto& t = *static_cast<Transfer*>(context);
    size_t bytes = size * count;
    if (!t.begun) {
        curl_off_t length = -1;
        // The expected size, when the server gave one, for the progress max.
        if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            t.expected = static_cast<ULONG>(length);
        t.begun = true;
        Progress(t, BINDSTATUS_BEGINDOWNLOADDATA);
    }
    if (t.aborted || t.binding->Aborted()) {
        t.aborted = true;
        return 0;
    }
    if (bytes > kLongestBody - t.body.size()) {
        t.tooLong = true;
        return 0;
    }
    t.body.insert(t.body.end(), data, data + bytes);
    Progress(t, BINDSTATUS_DOWNLOADINGDATA);
    if (t.binding->Aborted())
        t.aborted = true;
    return t.aborted ? 0 : bytes;
}

// Progress of the transfer itself: lets Abort end a transfer that waits for
// the server.
int OnTransferProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(context);
    if (t.binding->Aborted())
        t.aborted = true;
    return t.aborted ? 1 : 0;
}

bool IsHttpUrl(const std::u16string& url)
{
    static const char16_t kScheme[] = u"http://";
    if (url.size() < 7)
        return false;
    for (size_t i = 0; i < 7; ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}

// Blanks and control characters would let a URL add lines to the request.
bool HasUnsafeCharacters(const std::u16string& url)
{
    for (char16_t c : url)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

// The device's proxy setting as WinInet's preconfigured sessions use it;
// an empty proxy also keeps libcurl from taking one from the environment.
void ApplyDeviceProxy(CURL* curl, std::string& proxy, std::string& bypass)
{
    proxy = platform::device::ProfileString("wininet.proxy", "");
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (proxy.empty())
        return;
    // WinInet separates the bypass list by ';' or blanks, libcurl by ','.
    for (char c : platform::device::ProfileString("wininet.proxy_bypass", "")) {
        if (c == ';' || c == ' ')
            c = ',';
        bypass += c;
    }
    if (!bypass.empty())
        curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass.c_str());
}

HRESULT ResultOf(CURLcode code, long status, const Transfer& t)
{
    if (t.aborted)
        return E_ABORT;
    if (t.tooLong)
        return INET_E_DOWNLOAD_FAILURE;
    // Only a redirect can get here with another scheme: the URL itself was
    // checked.
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        platform::core::TraceUnsupported("URLDownloadToFileW", "redirect to another scheme");
    return platform::net::DownloadResult(code, status);
}

// Runs the transfer; the callback's OnStartBinding and GetBindInfo have
// been answered. The body is written only when it is complete.
HRESULT Download(Transfer& t, DWORD bindFlags, LPCWSTR fileName, std::u16string& errorText)
{
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return E_OUTOFMEMORY;
    t.curl = curl;
    std::string url = platform::core::ToUtf8(t.url);
    std::string proxy, bypass;
    char curlError[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (bindFlags & BINDF_PRAGMA_NO_CACHE) {
        headers = curl_slist_append(headers, "Pragma: no-cache");
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
    }
    platform::net::SetDownloadOptions(curl, url.c_str(), curlError);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    ApplyDeviceProxy(curl, proxy, bypass);
    platform::net::CurlDeviceNetwork network;
    if (!network.Apply(curl, url, !proxy.empty())) {
        errorText = u"the device knows no such host";
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return INET_E_RESOURCE_NOT_FOUND;
    }

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    HRESULT hr = ResultOf(code, status, t);
    if (FAILED(hr)) {
        char text[CURL_ERROR_SIZE + 32];
        if (code != CURLE_OK && curlError[0])
            std::snprintf(text, sizeof text, "%s", curlError);
        else if (t.tooLong)
            std::snprintf(text, sizeof text, "body longer than %u bytes", static_cast<unsigned>(kLongestBody));
        else if (t.aborted)
            std::snprintf(text, sizeof text, "aborted");
        else
            std::snprintf(text, sizeof text, "HTTP status %ld", status);
        errorText = platform::core::FromUtf8(text);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (FAILED(hr))
        return hr;

    if (!t.begun) {
        t.begun = true;
        Progress(t, BINDSTATUS_BEGINDOWNLOADDATA);
    }
    if (t.aborted || t.binding->Aborted()) {
        errorText = u"aborted";
        return E_ABORT;
    }
    hr = platform::net::WriteWholeFile(fileName, t.body);
    if (FAILED(hr)) {
        errorText = u"cannot write the file";
        return hr;
    }
    Progress(t, BINDSTATUS_ENDDOWNLOADDATA);
    return S_OK;
}

}  // namespace

HRESULT WINAPI URLDownloadToFileW(LPUNKNOWN pCaller, LPCWSTR szURL, LPCWSTR szFileName, DWORD dwReserved,
                                  LPBINDSTATUSCALLBACK lpfnCB)
{
    if (!szURL || !szFileName || !szFileName[0] || dwReserved != 0)
        return E_INVALIDARG;
    if (pCaller) {
        // Downloads on behalf of a hosted control are not provided.
        platform::core::TraceUnsupported("URLDownloadToFileW", "caller object");
        return E_NOTIMPL;
    }
    std::u16string url(szURL);
    if (!IsHttpUrl(url)) {
        std::string detail = "scheme of " + platform::core::ToUtf8(url);
        platform::core::TraceUnsupported("URLDownloadToFileW", detail.c_str());
        return INET_E_UNKNOWN_PROTOCOL;
    }
    if (HasUnsafeCharacters(url))
        return INET_E_INVALID_URL;
    if (platform::core::ShouldFail("URLDownloadToFileW"))
        return INET_E_DOWNLOAD_FAILURE;

    Transfer t{nullptr, lpfnCB, new Binding(), url, {}};
    HRESULT hr = S_OK;
    std::u16string errorText;
    DWORD bindFlags = 0;
    if (lpfnCB) {
        if (AsksToAbort(lpfnCB->OnStartBinding(0, t.binding)))
            hr = E_ABORT;
        if (SUCCEEDED(hr)) {
            BINDINFO info{};
            info.cbSize = sizeof info;
            HRESULT got = lpfnCB->GetBindInfo(&bindFlags, &info);
            if (AsksToAbort(got)) {
                hr = E_ABORT;
            } else if (SUCCEEDED(got)) {
                if (bindFlags & ~kHonouredBindFlags) {
                    char detail[40];
                    std::snprintf(detail, sizeof detail, "bind flags 0x%lX", bindFlags & ~kHonouredBindFlags);
                    platform::core::TraceUnsupported("URLDownloadToFileW", detail);
                    hr = E_NOTIMPL;
                } else if (info.dwBindVerb != BINDVERB_GET) {
                    char detail[32];
                    std::snprintf(detail, sizeof detail, "bind verb %lu", info.dwBindVerb);
                    platform::core::TraceUnsupported("URLDownloadToFileW", detail);
                    hr = E_NOTIMPL;
                }
            } else {
                bindFlags = 0;  // a callback without bind information gets a plain GET
            }
        }
        if (FAILED(hr))
            errorText = hr == E_ABORT ? u"aborted" : u"bind information not supported";
    }
    if (SUCCEEDED(hr) && t.binding->Aborted()) {
        hr = E_ABORT;
        errorText = u"aborted";
    }
    if (SUCCEEDED(hr))
        hr = Download(t, bindFlags, szFileName, errorText);
    if (lpfnCB)
        lpfnCB->OnStopBinding(hr, FAILED(hr) ? errorText.c_str() : nullptr);
    t.binding->Release();
    return hr;
}
