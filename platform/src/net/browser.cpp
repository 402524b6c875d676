// The browser's download path. The body is fetched whole first (libcurl, on
// the caller's thread); then, when a MIME filter is registered for its type,
// the filter is started in filter mode over a protocol that delivers those
// bytes, and the browser's sink takes what the filter hands on: the sink is
// told of the data, reads it through the filter, is told of the result, and
// ends the download with Terminate, as the telephone's browser does.
#include "net/browser.h"

#include <com_object.h>
#include <objbase.h>
#include <urlmon.h>
#include <winreg.h>

#include "core/trace.h"
#include "core/utf.h"
#include "net/curl_device.h"
#include "net/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform::net {

namespace {

constexpr size_t kLongestBody = kLongestDownload;
// The browser reads in pieces of this size, as a sink with a fixed buffer.
constexpr ULONG kReadPiece = 4096;

struct Fetch {
    std::vector<char> body;
    bool tooLong = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto& f = *static_cast<Fetch*>(context);
    const size_t bytes = size * count;
    if (bytes > kLongestBody - f.body.size()) {
        f.tooLong = true;
        return 0;
    }
    f.body.insert(f.body.end(), data, data + bytes);
    return bytes;
}

// The content type without parameters, lower case; empty when the server
// named none.
std::string MediaType(const char* header)
{
    std::string type;
    for (const char* p = header ? header : ""; *p && *p != ';'; ++p)
        type += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    const size_t b = type.find_first_not_of(" \t");
    const size_t e = type.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : type.substr(b, e - b + 1);
}

HRESULT Download(const std::u16string& url, Fetch* fetch, std::string* contentType, std::u16string* errorText)
{
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return E_OUTOFMEMORY;
    const std::string target = core::ToUtf8(url);
    char curlError[CURL_ERROR_SIZE] = {};
    SetDownloadOptions(curl, target.c_str(), curlError);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, fetch);
    // The browser talks to the device's own network only: no proxy from
    // the host's environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    CurlDeviceNetwork network;
    if (!network.Apply(curl, target, false)) {
        curl_easy_cleanup(curl);
        *errorText = u"the device knows no such host";
        return INET_E_RESOURCE_NOT_FOUND;
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    *contentType = MediaType(type);
    curl_easy_cleanup(curl);

    HRESULT hr = DownloadResult(code, status);
    char text[CURL_ERROR_SIZE + 48] = {};
    if (fetch->tooLong) {
        hr = INET_E_DOWNLOAD_FAILURE;
        std::snprintf(text, sizeof text, "body longer than %u bytes", static_cast<unsigned>(kLongestBody));
    } else if (code != CURLE_OK) {
        std::snprintf(text, sizeof text, "%s", curlError[0] ? curlError : curl_easy_strerror(code));
    } else if (FAILED(hr)) {
        std::snprintf(text, sizeof text, "HTTP status %ld", status);
    }
    if (FAILED(hr))
        *errorText = core::FromUtf8(text);
    return hr;
}

// The filter registered for the content type, as its class id text; empty
// when there is none (or its class id is empty, as the test-run loader
// leaves it while it downloads).
std::u16string RegisteredFilter(const std::string& contentType)
{
    // The type comes from the server: a backslash would walk the registry
    // path elsewhere, so such a type has no filter.
    if (contentType.empty() || contentType.find('\\') != std::string::npos)
        return {};
    for (unsigned char c : contentType)
        if (c < 0x20 || c == 0x7F)
            return {};
    const std::u16string key = u"PROTOCOLS\\Filter\\" + core::FromUtf8(contentType);
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return {};
    WCHAR text[64] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(text) - sizeof(WCHAR);
    const LONG e = RegQueryValueExW(hkey, u"CLSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(hkey);
    if (e != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return text;
}

// A COM object of one interface with a plain reference count; it lives on
// the stack of the download and outlives every reference the filter keeps,
// because the filter is released before it.
template <typename Interface>
class StackObject : public ComObject<Interface> {
public:
    explicit StackObject(const IID& iid) : iid_(iid) {}
    using ComObject<Interface>::References;

private:
    IUnknown* Find(REFIID riid) override
    {
        const bool answers = riid == iid_ || (iid_ == IID_IInternetProtocol && riid == IID_IInternetProtocolRoot);
        return answers ? static_cast<Interface*>(this) : nullptr;
    }
    void LastReleased() override {}  // the download's stack frame owns it

    const IID& iid_;
};

// The protocol that downloaded the resource: it hands out the body.
class BodyProtocol final : public StackObject<IInternetProtocol> {
public:
    explicit BodyProtocol(const std::vector<char>& body) : StackObject(IID_IInternetProtocol), body_(body) {}

    HRESULT STDMETHODCALLTYPE Start(LPCWSTR, IInternetProtocolSink*, IInternetBindInfo*, DWORD, HANDLE_PTR) override
    {
        return E_UNEXPECTED;  // it runs already: the filter is started over it
    }
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA* data) override
    {
        continued = data != nullptr;
        return data ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Abort(HRESULT, DWORD) override
    {
        aborted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Terminate(DWORD) override
    {
        terminated = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb > 0)
            return E_POINTER;
        const size_t left = body_.size() - offset_;
        const ULONG n = static_cast<ULONG>(std::min<size_t>(left, cb));
        if (n > 0)
            std::memcpy(pv, body_.data() + offset_, n);
        offset_ += n;
        if (pcbRead)
            *pcbRead = n;
        return offset_ == body_.size() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockRequest() override { return S_OK; }

    bool continued = false;
    bool aborted = false;
    bool terminated = false;

private:
    const std::vector<char>& body_;
    size_t offset_ = 0;
};

// The browser's side: it reads through the filter whatever the filter
// reports, and keeps it.
class BrowserSink final : public StackObject<IInternetProtocolSink> {
public:
    BrowserSink() : StackObject(IID_IInternetProtocolSink) {}

    void Attach(IInternetProtocol* filter) { filter_ = filter; }

    HRESULT STDMETHODCALLTYPE Switch(PROTOCOLDATA* data) override
    {
        // The browser's thread answers a switch by continuing the protocol
        // with the data it was handed.
        return filter_ ? filter_->Continue(data) : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE ReportProgress(ULONG status, LPCWSTR text) override
    {
        if (status == BINDSTATUS_MIMETYPEAVAILABLE && text)
            mimeType = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportData(DWORD, ULONG, ULONG) override
    {
        if (!filter_)
            return E_UNEXPECTED;
        char piece[kReadPiece];
        for (;;) {
            ULONG read = 0;
            const HRESULT hr = filter_->Read(piece, sizeof piece, &read);
            if (FAILED(hr)) {
                readFailure = hr;
                return hr;
            }
            received.insert(received.end(), piece, piece + std::min<ULONG>(read, sizeof piece));
            if (hr == S_FALSE)
                return S_OK;
            if (read == 0) {
                // A filter that says "more" but hands nothing would loop for ever.
                readFailure = E_UNEXPECTED;
                return E_UNEXPECTED;
            }
        }
    }
    HRESULT STDMETHODCALLTYPE ReportResult(HRESULT hr, DWORD, LPCWSTR) override
    {
        result = hr;
        resultReported = true;
        return S_OK;
    }

    std::vector<char> received;
    std::u16string mimeType;
    HRESULT readFailure = S_OK;
    HRESULT result = S_OK;
    bool resultReported = false;

private:
    IInternetProtocol* filter_ = nullptr;
};

class BindInfo final : public StackObject<IInternetBindInfo> {
public:
    explicit BindInfo(const std::u16string& url) : StackObject(IID_IInternetBindInfo), url_(url) {}

    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override
    {
        if (!flags || !info)
            return E_INVALIDARG;
        *flags = BINDF_NO_UI | BINDF_SILENTOPERATION;
        const ULONG size = info->cbSize;
        std::memset(info, 0, std::min<size_t>(size, sizeof *info));
        info->cbSize = size;
        info->dwBindVerb = BINDVERB_GET;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindString(ULONG kind, LPWSTR* strings, ULONG count, ULONG* fetched) override
    {
        if (!strings || !fetched)
            return E_INVALIDARG;
        *fetched = 0;
        if (kind != BINDSTRING_URL)
            return E_NOTIMPL;
        if (count == 0)
            return E_INVALIDARG;
        const size_t bytes = (url_.size() + 1) * sizeof(WCHAR);
        auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, url_.c_str(), bytes);
        strings[0] = copy;
        *fetched = 1;
        return S_OK;
    }

private:
    const std::u16string& url_;
};

std::u16string HexText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return core::FromUtf8(text);
}

// Hands the body through the filter; what reached the browser's sink is in
// `out`.
HRESULT RunFilter(const std::u16string& clsidText, const std::u16string& url, const std::string& contentType,
                  const std::vector<char>& body, std::vector<char>* out, std::u16string* errorText)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) {
        *errorText = u"the filter's class id " + clsidText + u" is not a class id";
        return REGDB_E_CLASSNOTREG;
    }
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) {
        *errorText = u"COM is not available: " + HexText(joined);
        return joined;
    }
    BodyProtocol protocol(body);
    BrowserSink sink;
    BindInfo bindInfo(url);
    IInternetProtocol* filter = nullptr;
    IInternetProtocolSink* filterSink = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetProtocol,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) {
        *errorText = u"the MIME filter " + clsidText + u" cannot be created: " + HexText(hr);
    } else {
        hr = filter->QueryInterface(IID_IInternetProtocolSink, reinterpret_cast<void**>(&filterSink));
        if (FAILED(hr))
            *errorText = u"the MIME filter takes no reports of a protocol: " + HexText(hr);
    }
    if (SUCCEEDED(hr)) {
        sink.Attach(filter);
        PROTOCOLFILTERDATA filterData{sizeof(PROTOCOLFILTERDATA), nullptr, &protocol, nullptr, 0};
        hr = filter->Start(url.c_str(), &sink, &bindInfo, PI_FILTER_MODE,
                           reinterpret_cast<HANDLE_PTR>(&filterData));
        if (FAILED(hr))
            *errorText = u"the MIME filter refused to start: " + HexText(hr);
    }
    if (SUCCEEDED(hr)) {
        // The protocol's reports, as it would make them while downloading:
        // the type, a switch to the browser's thread, all the data, the end.
        const std::u16string type = core::FromUtf8(contentType);
        filterSink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, type.c_str());
        PROTOCOLDATA data{PD_FORCE_SWITCH, 1, nullptr, 0};
        hr = filterSink->Switch(&data);
        if (FAILED(hr) || !protocol.continued) {
            *errorText = u"the MIME filter did not hand the switch on: " + HexText(hr);
            hr = FAILED(hr) ? hr : E_FAIL;
        }
    }
    if (SUCCEEDED(hr)) {
        const ULONG size = static_cast<ULONG>(body.size());
        filterSink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE,
                               size, size);
        filterSink->ReportResult(S_OK, 0, nullptr);
        if (FAILED(sink.readFailure)) {
            hr = sink.readFailure;
            *errorText = u"reading through the MIME filter failed: " + HexText(hr);
        } else if (!sink.resultReported) {
            hr = E_FAIL;
            *errorText = u"the MIME filter did not hand the download's end on";
        } else {
            hr = sink.result;
        }
    }
    if (filter) {
        // The end of the download, whatever happened: the filter lets go of
        // the browser's sink and ends the protocol.
        filter->Terminate(0);
        if (filterSink)
            filterSink->Release();
        filter->Release();
    }
    if (SUCCEEDED(joined))
        CoUninitialize();
    if (SUCCEEDED(hr) && !protocol.terminated) {
        hr = E_FAIL;
        *errorText = u"the MIME filter did not end the download's protocol";
    }
    if (SUCCEEDED(hr))
        *out = std::move(sink.received);
    return hr;
}

HRESULT Save(const std::u16string& devicePath, const std::vector<char>& bytes, std::u16string* errorText)
{
    const HRESULT hr = WriteWholeFile(devicePath.c_str(), bytes);
    if (FAILED(hr))
        *errorText = u"cannot write " + devicePath;
    return hr;
}

}  // namespace

HRESULT BrowseToFile(const std::u16string& url, const std::u16string& devicePath, BrowseResult* result)
{
    *result = BrowseResult{};
    if (url.empty() || devicePath.empty()) {
        result->errorText = u"no URL or no file";
        return E_INVALIDARG;
    }
    Fetch fetch;
    HRESULT hr = Download(url, &fetch, &result->contentType, &result->errorText);
    if (FAILED(hr))
        return hr;
    std::vector<char> received;
    result->filter = RegisteredFilter(result->contentType);
    if (result->filter.empty()) {
        received = std::move(fetch.body);
    } else {
        hr = RunFilter(result->filter, url, result->contentType, fetch.body, &received, &result->errorText);
        if (FAILED(hr))
            return hr;
    }
    hr = Save(devicePath, received, &result->errorText);
    if (SUCCEEDED(hr))
        result->bytes = static_cast<unsigned long>(received.size());
    return hr;
}

}  // namespace platform::net
