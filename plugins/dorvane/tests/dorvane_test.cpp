// The JAD MIME filter as the browser loads it: the real shared object,
// registered by its own DllRegisterServer and created through COM.
#include "core/utf.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "net/browser.h"
#include "trace_capture.h"

#include "utils/settings_keys.h"

#include <windows.h>
#include <objbase.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

// {7206C19F-2B8A-45c3-A6B6-0646F1501BA4}
constexpr CLSID kDorvane = {0x7206C19F, 0x2B8A, 0x45C3, {0xA6, 0xB6, 0x06, 0x46, 0xF1, 0x50, 0x1B, 0xA4}};
const char16_t kJadType[] = u"text/vnd.sun.j2me.app-descriptor";

// The shape of the exports that take no arguments, such as DllRegisterServer and DllCanUnloadNow,
// so Call can run them by name.
typedef HRESULT(STDAPICALLTYPE* ServerCall)();
typedef HRESULT(STDAPICALLTYPE* GetClassObject)(REFCLSID, REFIID, LPVOID*);

// The module loaded by its host path, as the installer loads it to
// register it.
class Server {
public:
    // A failed load leaves module_ null; the fixture checks Loaded() before it uses the module.
    Server() : module_(LoadLibraryW(platform::core::FromUtf8(MOLTRA_DORVANE).c_str())) {}
    ~Server()
    {
        if (module_)
            FreeLibrary(module_);
    }
    bool Loaded() const { return module_ != nullptr; }
    FARPROC Export(const char* name) const { return GetProcAddressA(module_, name); }
    // A missing export gives E_NOTIMPL, which no test here expects from Call, so it shows up as a
    // failed comparison and not as a crash.
    HRESULT Call(const char* name) const
    {
        auto call = reinterpret_cast<ServerCall>(reinterpret_cast<void*>(Export(name)));
        return call ? call() : E_NOTIMPL;
    }

private:
    HMODULE module_;
};

// Reads a string value, or the key's default value when name is nullptr. Misses come back as the
// texts "<no key>" and "<no value>", so a table of expectations can compare one string whatever
// the outcome.
std::string Value(HKEY root, const char16_t* path, const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char16_t data[512] = {};
    // Offers 1022 of the 1024 zeroed bytes, so the last unit stays 0 and the text ends even if it
    // was stored without a terminator. A longer value makes the query fail and reads as "<no
    // value>".
    DWORD size = sizeof data - 2;
    DWORD type = 0;
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS)
        return "<no value>";
    return platform::core::ToUtf8(data);
}

// Uses the same key and name constants as the filter's own write, so the two cannot drift apart.
std::string RelativeUrl()
{
    return Value(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRelativeUrl);
}

// A protocol whose calls are recorded; it delivers `data`.
class FakeProtocol final : public IInternetProtocol {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolRoot || riid == IID_IInternetProtocol) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counts but never deletes, because the object lives on the test's stack. The count starts at
    // 1 for the test itself; a count of 1 at the end therefore shows that the filter gave back
    // every reference it took.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // The filter is handed a protocol that others run and must not start it; a forwarded Start
    // would come back as this error.
    HRESULT STDMETHODCALLTYPE Start(LPCWSTR, IInternetProtocolSink*, IInternetBindInfo*, DWORD, HANDLE_PTR) override
    {
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA* data) override
    {
        // Keeps the pointer itself, so the test can check that the very same structure arrived and
        // not a copy of it.
        continued = data;
        return 0x1234;  // an answer of its own, which must come back unchanged
    }
    HRESULT STDMETHODCALLTYPE Abort(HRESULT reason, DWORD options) override
    {
        abortReason = reason;
        abortOptions = options;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Terminate(DWORD options) override
    {
        ++terminated;
        terminateOptions = options;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    // Delivers the smaller of cb and what is left, and says S_FALSE in the same call that hands
    // out the last byte, not in an empty one after it. With "abc" and a buffer of 8, the first
    // call gives n = 3 and S_FALSE. A reader must therefore take the bytes before it looks at the
    // result.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override
    {
        const ULONG n = std::min<ULONG>(cb, static_cast<ULONG>(data.size() - offset));
        std::copy(data.begin() + offset, data.begin() + offset + n, static_cast<char*>(pv));
        offset += n;
        *read = n;
        return offset == data.size() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockRequest() override { return S_OK; }

    ULONG references = 1;
    std::string data;
    size_t offset = 0;
    PROTOCOLDATA* continued = nullptr;
    HRESULT abortReason = S_OK;
    DWORD abortOptions = 0;
    int terminated = 0;
    DWORD terminateOptions = 0;
};

// The browser's sink: records every report.
class FakeSink final : public IInternetProtocolSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolSink) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counted like FakeProtocol, without deletion. The aggregation test also uses this class as an
    // outer object and reads the count to see where delegated references land.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE Switch(PROTOCOLDATA* data) override
    {
        // Each report adds one entry ended by a semicolon, so a single string comparison checks
        // the values, the order and the number of the reports.
        log += "Switch " + std::to_string(data->dwState) + ";";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportProgress(ULONG status, LPCWSTR text) override
    {
        log += "Progress " + std::to_string(status) + " " + platform::core::ToUtf8(text) + ";";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportData(DWORD flags, ULONG progress, ULONG max) override
    {
        log += "Data " + std::to_string(flags) + " " + std::to_string(progress) + "/" + std::to_string(max) + ";";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportResult(HRESULT hr, DWORD error, LPCWSTR) override
    {
        log += "Result " + std::to_string(hr) + " " + std::to_string(error) + ";";
        return 0x42;  // comes back unchanged
    }

    ULONG references = 1;
    std::string log;
};

// Gives the filter its URL, or fails when it was built with nullptr. It records what was asked
// for, so a test can check the kind of string and the count.
class FakeBindInfo final : public IInternetBindInfo {
public:
    explicit FakeBindInfo(const char16_t* url) : url_(url) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers, no count: the filter uses the bind information only during Start, and the
    // object on the stack outlives that call.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBindString(ULONG kind, LPWSTR* strings, ULONG count, ULONG* fetched) override
    {
        // Recorded before the failure branch, so the request is visible even when no URL is given.
        asked = kind;
        askedCount = count;
        *fetched = 0;
        if (!url_)
            return E_FAIL;
        const size_t bytes = (std::char_traits<char16_t>::length(url_) + 1) * 2;
        strings[0] = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        std::copy(url_, url_ + bytes / 2, strings[0]);
        *fetched = 1;
        return S_OK;
    }
    ULONG asked = 0;
    ULONG askedCount = 0;

private:
    // Borrowed, not copied: the text must outlive this object, as the literals in the tests do.
    const char16_t* url_;
};

// A device with dorvane registered as the installer registers it, and COM
// joined on the test's thread.
class Dorvane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration comes before any creation, because CoCreateInstance finds the module
        // through the class key that DllRegisterServer writes.
        ASSERT_TRUE(server_.Loaded());
        ASSERT_EQ(server_.Call("DllRegisterServer"), S_OK);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    // Returns nullptr after a failed creation. An ASSERT cannot be used in a function that returns
    // a value, so the callers assert on the pointer themselves.
    IInternetProtocol* Create()
    {
        IInternetProtocol* filter = nullptr;
        EXPECT_EQ(CoCreateInstance(kDorvane, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetProtocol,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        return filter;
    }

    // Declared before server_, so the device exists before the module is loaded and is taken down
    // only after the module has been let go.
    test_support::DeviceRoot device_;
    Server server_;
};

// Follows one filter through a whole download: start, reports in one direction, calls and reads in
// the other, then the release of everything it held.
TEST_F(Dorvane, ForwardsEveryCallAndByteUnchangedAndKeepsTheUrl)
{
    IInternetProtocol* filter = Create();
    ASSERT_NE(filter, nullptr);
    FakeProtocol protocol;
    // The explicit length of 18 is needed because the literal holds a zero byte in its middle.
    // With the 5000 letters the data is 5018 bytes, and the zero, 0xff and 0x01 would reveal any
    // handling of the data as text.
    protocol.data = std::string("MIDlet-Name: x\n\0\xff\x01", 18) + std::string(5000, 'j');
    FakeSink sink;
    FakeBindInfo bindInfo(u"http://ota/suite/app.jad");
    // Only the protocol is filled in; it is the one field the filter reads from this structure.
    PROTOCOLFILTERDATA data{sizeof data, nullptr, &protocol, nullptr, 0};
    // The URL argument is deliberately different from the one in the bind information, so the
    // registry check below shows which of the two was kept.
    ASSERT_EQ(filter->Start(u"ignored", &sink, &bindInfo, PI_FILTER_MODE, reinterpret_cast<HANDLE_PTR>(&data)),
              S_OK);
    EXPECT_EQ(bindInfo.asked, ULONG(BINDSTRING_URL));
    EXPECT_EQ(bindInfo.askedCount, 1u);
    EXPECT_EQ(RelativeUrl(), "http://ota/suite/app.jad");
    // One reference is the test's own and one is the filter's.
    EXPECT_EQ(protocol.references, 2u);
    EXPECT_EQ(sink.references, 2u);

    IInternetProtocolSink* asSink = nullptr;
    // The same filter seen from the other side: calls on asSink stand for the reports of the
    // downloading protocol. The query adds a reference to the filter, which is released separately
    // at the end.
    ASSERT_EQ(filter->QueryInterface(IID_IInternetProtocolSink, reinterpret_cast<void**>(&asSink)), S_OK);
    PROTOCOLDATA switched{PD_FORCE_SWITCH, 7, nullptr, 0};
    EXPECT_EQ(asSink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, kJadType), S_OK);
    EXPECT_EQ(asSink->Switch(&switched), S_OK);
    // 0x1234 is a success code other than S_OK, so a filter that reduced results to plain success
    // or failure would be noticed.
    EXPECT_EQ(filter->Continue(&switched), HRESULT(0x1234));
    EXPECT_EQ(protocol.continued, &switched);
    EXPECT_EQ(asSink->ReportData(BSCF_LASTDATANOTIFICATION, 10, 20), S_OK);
    EXPECT_EQ(asSink->ReportResult(S_OK, 3, nullptr), HRESULT(0x42));
    // The numbers are the values passed in: 13 is BINDSTATUS_MIMETYPEAVAILABLE, 7 the dwState of
    // the switch and 4 BSCF_LASTDATANOTIFICATION. Continue leaves no entry because it goes to the
    // protocol, not to the sink.
    EXPECT_EQ(sink.log, "Progress 13 text/vnd.sun.j2me.app-descriptor;Switch 7;Data 4 10/20;Result 0 3;");

    std::string read;
    char buffer[700];
    HRESULT hr = S_OK;
    utils_test::TraceCapture trace;
    // The bytes are appended before the result is tested, since the last block arrives together
    // with S_FALSE. The 5018 bytes take seven full reads of 700 and an eighth of 118.
    do {
        ULONG n = 0;
        hr = filter->Read(buffer, sizeof buffer, &n);
        read.append(buffer, n);
    } while (hr == S_OK);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(read, protocol.data);
    // The reads are traced by size and type; the bytes stay out of the
    // debugger output.
    EXPECT_NE(trace.All().find(u"JAD: Read 700 bytes of text/vnd.sun.j2me.app-descriptor"), std::u16string::npos);
    // 0x6a is the letter j, which makes up 5000 of the 5018 bytes, so a hexadecimal dump of the
    // data would have to contain it.
    EXPECT_EQ(trace.All().find(u"0x6a "), std::u16string::npos);

    EXPECT_EQ(filter->Abort(E_ABORT, 9), S_OK);
    EXPECT_EQ(protocol.abortReason, E_ABORT);
    EXPECT_EQ(protocol.abortOptions, 9u);
    EXPECT_EQ(filter->LockRequest(0), S_OK);
    EXPECT_EQ(filter->UnlockRequest(), S_OK);
    EXPECT_EQ(filter->Suspend(), E_NOTIMPL);
    EXPECT_EQ(filter->Resume(), E_NOTIMPL);
    EXPECT_EQ(filter->Seek({}, 0, nullptr), E_NOTIMPL);
    IInternetProtocolInfo* info = nullptr;
    // Goes through the filter's QueryInterface, so the reference it adds must be released before
    // the final counts are checked.
    ASSERT_EQ(filter->QueryInterface(IID_IInternetProtocolInfo, reinterpret_cast<void**>(&info)), S_OK);
    EXPECT_EQ(info->CompareUrl(u"a", u"b", 0), E_NOTIMPL);
    EXPECT_EQ(info->CombineUrl(u"a", u"b", 0, nullptr, 0, nullptr, 0), E_NOTIMPL);
    info->Release();

    // The filter is held twice, by Create and by the query for the sink interface. Only the second
    // release destroys it, and with no Terminate before, the destructor is what gives back both
    // the protocol and the sink.
    asSink->Release();
    filter->Release();
    EXPECT_EQ(protocol.references, 1u);
    EXPECT_EQ(sink.references, 1u);
}

// Checks that Terminate treats its two partners differently: the sink is let go at once, the
// protocol stays for reading.
TEST_F(Dorvane, AfterTerminateTheSinkIsReleasedAndItsCallsFail)
{
    IInternetProtocol* filter = Create();
    ASSERT_NE(filter, nullptr);
    FakeProtocol protocol;
    protocol.data = "abc";
    FakeSink sink;
    PROTOCOLFILTERDATA data{sizeof data, nullptr, &protocol, nullptr, 0};
    // Null bind information is allowed: Start skips the URL step and its result depends on the
    // filter data alone.
    ASSERT_EQ(filter->Start(u"", &sink, nullptr, PI_FILTER_MODE, reinterpret_cast<HANDLE_PTR>(&data)), S_OK);
    EXPECT_EQ(filter->Terminate(5), S_OK);
    EXPECT_EQ(protocol.terminated, 1);
    EXPECT_EQ(protocol.terminateOptions, 5u);
    // Back to the test's own reference while the filter still lives, so it was Terminate that
    // released the sink and not the destructor.
    EXPECT_EQ(sink.references, 1u);

    IInternetProtocolSink* asSink = nullptr;
    // The interface can still be obtained after the end; only the sink behind it is gone, so each
    // report below fails in ToSink.
    ASSERT_EQ(filter->QueryInterface(IID_IInternetProtocolSink, reinterpret_cast<void**>(&asSink)), S_OK);
    PROTOCOLDATA switched{};
    EXPECT_EQ(asSink->Switch(&switched), E_FAIL);
    EXPECT_EQ(asSink->ReportProgress(1, u"x"), E_FAIL);
    EXPECT_EQ(asSink->ReportData(0, 0, 0), E_FAIL);
    EXPECT_EQ(asSink->ReportResult(S_OK, 0, nullptr), E_FAIL);
    EXPECT_EQ(sink.log, "");
    // The protocol stays until the last release: the browser may still read.
    ULONG n = 0;
    char buffer[8];
    // All 3 bytes fit into the buffer of 8, so this first read already returns S_FALSE.
    EXPECT_EQ(filter->Read(buffer, sizeof buffer, &n), S_FALSE);
    EXPECT_EQ(n, 3u);
    asSink->Release();
    filter->Release();
    EXPECT_EQ(protocol.references, 1u);
}

// Separates the two jobs of Start: a refused start must keep neither partner, yet still store the
// URL.
TEST_F(Dorvane, StartOutsideFilterModeOrWithoutAProtocolIsRefusedButKeepsTheUrl)
{
    // Shared by all the cases, so the count checked after the loop covers every one of them.
    FakeProtocol protocol;
    PROTOCOLFILTERDATA withProtocol{sizeof(PROTOCOLFILTERDATA), nullptr, &protocol, nullptr, 0};
    PROTOCOLFILTERDATA withoutProtocol{sizeof(PROTOCOLFILTERDATA), nullptr, nullptr, nullptr, 0};
    struct Case {
        DWORD flags;
        PROTOCOLFILTERDATA* data;
        const char16_t* url;  // what the bind information gives; nullptr: it fails
        const char* kept;     // RelativeURL afterwards
    };
    // The first two rows lack PI_FILTER_MODE although a protocol is there; the second sets another
    // flag, which shows that the one bit is tested and not just a value other than 0. The next two
    // set the mode but have no filter data or no protocol in it. The order matters: the last row
    // expects the URL that the fourth one stored.
    const Case cases[] = {
        {0, &withProtocol, u"http://a/1.jad", "http://a/1.jad"},
        {PI_PARSE_URL, &withProtocol, u"http://a/2.jad", "http://a/2.jad"},
        {PI_FILTER_MODE, nullptr, u"http://a/3.jad", "http://a/3.jad"},
        {PI_FILTER_MODE, &withoutProtocol, u"http://a/4.jad", "http://a/4.jad"},
        {0, &withProtocol, nullptr, "http://a/4.jad"},  // no URL: the last one stays
    };
    for (const Case& c : cases) {
        // A new filter for each row, so nothing kept by one start can make the calls of the next
        // row succeed.
        IInternetProtocol* filter = Create();
        ASSERT_NE(filter, nullptr);
        FakeSink sink;
        FakeBindInfo bindInfo(c.url);
        // A null data pointer arrives as dwReserved 0, which Start has to check before it looks
        // for the protocol.
        EXPECT_EQ(filter->Start(u"", &sink, &bindInfo, c.flags, reinterpret_cast<HANDLE_PTR>(c.data)),
                  E_INVALIDARG);
        EXPECT_EQ(RelativeUrl(), c.kept);
        // Nothing was kept: every forwarded call fails.
        ULONG n = 0;
        char buffer[4];
        EXPECT_EQ(filter->Read(buffer, sizeof buffer, &n), E_FAIL);
        EXPECT_EQ(filter->Continue(nullptr), E_FAIL);
        // Terminate reports the missing protocol as well, although dropping a sink that was never
        // kept does no harm.
        EXPECT_EQ(filter->Terminate(0), E_FAIL);
        EXPECT_EQ(sink.references, 1u);
        filter->Release();
    }
    EXPECT_EQ(protocol.references, 1u);
}

// Follows the module's count through factories, a server lock and an aggregated object. Each step
// that should hold the module is checked with DllCanUnloadNow, and so is the return to 0.
TEST_F(Dorvane, ExportsAndLockCounts)
{
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(server_.Export("DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    // The loader finds these by their plain names, so a lost extern "C" or hidden visibility would
    // show here.
    for (const char* name : {"DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer", "DllMain"})
        EXPECT_NE(server_.Export(name), nullptr) << name;

    void* object = nullptr;
    // An interface id is passed as the class id; it serves as a class that this module does not
    // have.
    EXPECT_EQ(getClassObject(IID_IClassFactory, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kDorvane, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(server_.Call("DllCanUnloadNow"), S_FALSE);  // the factory lives
    // The lock counts on the module, not on the factory. The count goes from 1 for the factory to
    // 2, and back to 1 when the factory is released; the lock alone then keeps the module in use.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(server_.Call("DllCanUnloadNow"), S_FALSE);  // locked
    ASSERT_EQ(getClassObject(kDorvane, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Undoes the lock through another factory than the one that took it. The count is 1 again
    // afterwards, for this second factory.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);

    // Aggregation: an outer object may ask only for the inner IUnknown.
    FakeSink outer;
    // FakeSink can act as the outer object because it answers both for IUnknown and for the sink
    // interface, which the delegation check below relies on.
    IUnknown* inner = nullptr;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IInternetProtocol, reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    // This reference counts on the inner object itself, so the count of outer stays at 1.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    IInternetProtocol* filter = nullptr;
    // Asked on the inner IUnknown, so the filter's own table answers. The pointer it returns
    // delegates its AddRef, which raises the outer count from 1 to 2.
    ASSERT_EQ(inner->QueryInterface(IID_IInternetProtocol, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(outer.references, 2u);  // the interface's reference is the outer object's
    IUnknown* viaFilter = nullptr;
    // This query goes through the delegating method to outer, and FakeSink answers the sink
    // interface with itself. The filter's own sink interface is not what comes back.
    ASSERT_EQ(filter->QueryInterface(IID_IInternetProtocolSink, reinterpret_cast<void**>(&viaFilter)), S_OK);
    EXPECT_EQ(viaFilter, static_cast<IUnknown*>(&outer));  // delegated to the outer object
    // Both releases are delegated and bring the outer count from 3 back to 1; neither touches the
    // inner object's own count.
    viaFilter->Release();
    filter->Release();
    factory->Release();
    EXPECT_EQ(server_.Call("DllCanUnloadNow"), S_FALSE);  // the aggregated object lives
    // The last reference on the inner IUnknown: it deletes the filter, whose destructor takes the
    // module's count from 1 to 0.
    inner->Release();
    EXPECT_EQ(server_.Call("DllCanUnloadNow"), S_OK);
}

// Reads back what registration wrote, then removes it and checks that the keys are gone and the
// parents used by other classes are not.
TEST_F(Dorvane, RegistersItsKeysAndRemovesAllButTheSharedParents)
{
    // The path used to load the module; the registry must hold the same text for COM to load it
    // again.
    const std::string module = MOLTRA_DORVANE;
    struct Case {
        const char16_t* key;
        // nullptr stands for the key's default value.
        const char16_t* name;
        std::string expected;
    };
    // Programmable is written as a bare key, so its row expects "<no value>", which also tells it
    // from a key that is absent. The last row does not come from the script but from the type
    // library registration: 1.0 is the major and minor version and 0 the lcid.
    const Case registered[] = {
        {u"Dorvane.DorvanePP.1", nullptr, "DorvanePP Class"},
        {u"Dorvane.DorvanePP.1\\CLSID", nullptr, "{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}"},
        {u"Dorvane.DorvanePP", nullptr, "DorvanePP Class"},
        {u"Dorvane.DorvanePP\\CLSID", nullptr, "{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}"},
        {u"Dorvane.DorvanePP\\CurVer", nullptr, "Dorvane.DorvanePP.1"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}", nullptr, "DorvanePP Class"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\ProgID", nullptr, "Dorvane.DorvanePP.1"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\VersionIndependentProgID", nullptr, "Dorvane.DorvanePP"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\Programmable", nullptr, "<no value>"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\InprocServer32", nullptr, module},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\InprocServer32", u"ThreadingModel", "Both"},
        {u"CLSID\\{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}\\TypeLib", nullptr,
         "{86CB0607-3234-40E1-BE28-D44FAE35892C}"},
        {u"PROTOCOLS\\Filter\\text/vnd.sun.j2me.app-descriptor", nullptr, "jad file MIME Filter"},
        {u"PROTOCOLS\\Filter\\text/vnd.sun.j2me.app-descriptor", u"CLSID",
         "{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}"},
        {u"AppID\\{1F73C809-FF7B-4AED-AA57-797ECF4CF819}", nullptr, "Dorvane"},
        {u"AppID\\dorvane.DLL", u"AppID", "{1F73C809-FF7B-4AED-AA57-797ECF4CF819}"},
        {u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}\\1.0\\0\\win32", nullptr, module},
    };
    for (const Case& c : registered)
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.key, c.name), c.expected) << platform::core::ToUtf8(c.key);

    ASSERT_EQ(server_.Call("DllUnregisterServer"), S_OK);
    // Asks for the default value in every row, since the whole key must be gone and the value name
    // no longer matters.
    for (const Case& c : registered)
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, c.key, nullptr), "<no key>") << platform::core::ToUtf8(c.key);
    // The script marks these NoRemove; deleting them would take the registrations of other classes
    // along.
    for (const char16_t* parent : {u"CLSID", u"PROTOCOLS", u"PROTOCOLS\\Filter", u"AppID"})
        EXPECT_NE(Value(HKEY_CLASSES_ROOT, parent, nullptr), "<no key>") << platform::core::ToUtf8(parent);
    void* object = nullptr;
    // The module is still loaded through server_, so the failure comes from the removed class key
    // and not from a missing file.
    EXPECT_EQ(CoCreateInstance(kDorvane, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetProtocol, &object),
              REGDB_E_CLASSNOTREG);
}

// Reads a device file from the host's side. Binary mode keeps the bytes as they are, and "<no
// file>" tells a missing file from an empty one.
std::string DeviceFile(const test_support::DeviceRoot& device, const std::string& path)
{
    std::ifstream in(device.DeviceFile(path), std::ios::binary);
    if (!in)
        return "<no file>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same path as above, but with the browser's own download code in place of the fakes, from an
// HTTP answer to the saved file.
TEST_F(Dorvane, TheBrowserDownloadsAJadThroughTheFilterUnchanged)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started());
    // The jar URL is relative, the case for which the descriptor's URL is kept: against
    // /suites/app.jad, app.jar means /suites/app.jar.
    const std::string jad = "MIDlet-Name: Demo\r\nMIDlet-Jar-URL: app.jar\r\nMIDlet-Jar-Size: 1\r\n" +
                            std::string(9000, 'x');
    // The type is sent in mixed case and with a charset parameter. The browser must reduce it to
    // the lower-case type that names the filter's registry key, as the check of contentType shows.
    server.Serve("/suites/app.jad",
                 HttpResponse(200, jad, "Content-Type: Text/Vnd.Sun.J2ME.App-Descriptor; charset=utf-8\r\n"));
    const std::u16string url = platform::core::FromUtf8(server.Url("/suites/app.jad"));
    platform::net::BrowseResult result;
    ASSERT_EQ(platform::net::BrowseToFile(url, u"\\My Documents\\app.jad", &result), S_OK)
        << platform::core::ToUtf8(result.errorText);
    EXPECT_EQ(result.contentType, "text/vnd.sun.j2me.app-descriptor");
    // Shows that the filter took part; a direct save would give the same bytes, so comparing the
    // file alone could not prove it.
    EXPECT_EQ(platform::core::ToUtf8(result.filter), "{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}");
    EXPECT_EQ(result.bytes, jad.size());
    EXPECT_EQ(DeviceFile(device_, "\\My Documents\\app.jad"), jad);
    EXPECT_EQ(RelativeUrl(), server.Url("/suites/app.jad"));
    // The browser let go of the filter: nothing of it lives.
    EXPECT_EQ(server_.Call("DllCanUnloadNow"), S_OK);
}

// The counterpart of the test above: downloads that must not go through the filter, and failures
// that must leave nothing behind on the device.
TEST_F(Dorvane, TheBrowserSavesOtherTypesDirectlyAndFailuresLeaveNoFile)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started());
    server.Serve("/app.jar", HttpResponse(200, "PK\x03\x04 archive", "Content-Type: application/java-archive\r\n"));
    // The media type names a key below PROTOCOLS\Filter, and a backslash separates keys in a
    // registry path, so this type could reach beyond a single key name.
    server.Serve("/other.jad", HttpResponse(200, "MIDlet-Name: B\n", "Content-Type: text/x-other\\..\\CLSID\r\n"));
    // Carries the very type the filter is registered for, so the empty filter expected below shows
    // that the error status ends the download before a filter is chosen.
    server.Serve("/gone.jad", HttpResponse(404, "not here", "Content-Type: text/vnd.sun.j2me.app-descriptor\r\n"));
    struct Case {
        const char* path;
        HRESULT expected;
        const char* saved;
    };
    const Case cases[] = {
        {"/app.jar", S_OK, "PK\x03\x04 archive"},
        {"/other.jad", S_OK, "MIDlet-Name: B\n"},  // a type with a backslash names no filter
        {"/gone.jad", INET_E_RESOURCE_NOT_FOUND, "<no file>"},
    };
    for (const Case& c : cases) {
        platform::net::BrowseResult result;
        EXPECT_EQ(platform::net::BrowseToFile(platform::core::FromUtf8(server.Url(c.path)), u"\\My Documents\\got",
                                              &result),
                  c.expected)
            << c.path;
        EXPECT_TRUE(result.filter.empty()) << c.path;
        EXPECT_EQ(DeviceFile(device_, "\\My Documents\\got"), c.saved) << c.path;
        // Removes the file between the rows; otherwise the copy saved by an earlier row would hide
        // that the failed download wrote nothing.
        DeleteFileW(u"\\My Documents\\got");
    }
    // No row started the filter, so no URL was stored, not even for the failed descriptor.
    EXPECT_EQ(RelativeUrl(), "<no value>");

    // A filter whose class is not registered: the download fails and
    // nothing is saved.
    ASSERT_EQ(server_.Call("DllUnregisterServer"), S_OK);
    // Binds the archive type by hand to the class that was just unregistered. The same /app.jar
    // was saved directly before, so the filter entry is the only thing that can make it fail now.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"PROTOCOLS\\Filter\\application/java-archive", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t clsid[] = u"{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}";
    // sizeof counts the terminator, as REG_SZ data needs: 38 characters and the final 0 make 78
    // bytes.
    RegSetValueExW(key, u"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof clsid);
    RegCloseKey(key);
    platform::net::BrowseResult result;
    // The browser must report COM's error and not fall back to saving the file without the filter.
    EXPECT_EQ(platform::net::BrowseToFile(platform::core::FromUtf8(server.Url("/app.jar")), u"\\My Documents\\got",
                                          &result),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(DeviceFile(device_, "\\My Documents\\got"), "<no file>");
}

}  // namespace
