/*
 * Connection Manager calls are checked from request to release, with cellcore.dll's functions
 * taken either by ordinal or by direct call. A test builds a request with Request, establishes a
 * connection, then asks for its status or proxy and releases the handle. Profile settings stand
 * for the network and proxy of the device and can change while a connection is held. The control
 * functions in platform::net count and record calls, and TearDown clears those records along with
 * injected faults.
 */
#include <windows.h>
#include <connmgr.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "device_root.h"
#include "net/connmgr_control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Load casts to these types unchecked, so they must match the parameters of the functions behind
// the ordinals.
typedef HRESULT (*EstablishFn)(CONNMGR_CONNECTIONINFO*, HANDLE*, DWORD, DWORD*);
typedef HRESULT (*ReleaseFn)(HANDLE, LONG);
typedef HRESULT (*StatusFn)(HANDLE, DWORD*);
typedef HRESULT (*ProviderFn)(HANDLE, const GUID*, DWORD*, DWORD, DWORD, PBYTE, ULONG);

// Gives null when the ordinal is not exported, so callers check the result before use. The step
// through void* avoids a compiler warning about casting between unlike function types.
template <class Fn>
Fn Load(HMODULE library, int ordinal)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddressW(library, MAKEINTRESOURCEW(ordinal))));
}

// Starts from zeroed memory so that unset fields are 0. cbSize must equal the structure's size or
// the request is refused, and dwParams marks guidDestNet as filled in.
CONNMGR_CONNECTIONINFO Request(const GUID& destination, DWORD flags)
{
    CONNMGR_CONNECTIONINFO info = {};
    info.cbSize = sizeof(info);
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = flags;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.guidDestNet = destination;
    return info;
}

class ConnMgrTest : public ::testing::Test {
protected:
    // Requests and faults are kept outside the fixture, so they would otherwise carry over: the
    // next test would count old requests, or meet a fault that never struck.
    void TearDown() override
    {
        platform::net::ClearConnMgrRequests();
        platform::core::ClearFaults();
    }
    test_support::DeviceRoot root;
};

TEST_F(ConnMgrTest, ConnectionByOrdinalReportsItsStatusUntilReleased)
{
    HMODULE cellcore = LoadLibraryW(u"cellcore.dll");
    ASSERT_NE(cellcore, nullptr);
    auto establish = Load<EstablishFn>(cellcore, 130);
    auto release = Load<ReleaseFn>(cellcore, 122);
    auto status = Load<StatusFn>(cellcore, 121);
    ASSERT_TRUE(establish && release && status);

    CONNMGR_CONNECTIONINFO info = Request(IID_DestNetWAP, 0x43);
    HANDLE connection = nullptr;
    DWORD state = 0;
    // Waits for the outcome, at most 20000 ms, and returns both the handle and the first status.
    ASSERT_EQ(establish(&info, &connection, 20000, &state), S_OK);
    EXPECT_NE(connection, nullptr);
    EXPECT_EQ(state, static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));
    auto made = platform::net::ConnMgrRequestsMade();
    // One call must leave exactly one record, which relies on the list being empty when the test
    // starts.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].destination, IID_DestNetWAP);
    EXPECT_EQ(made[0].flags, 0x43u);
    EXPECT_EQ(made[0].priority, static_cast<DWORD>(CONNMGR_PRIORITY_USERINTERACTIVE));

    EXPECT_EQ(status(connection, &state), S_OK);
    EXPECT_EQ(state, static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));
    platform::device::ProfileSet("connmgr.network", "0");  // the network drops
    // The status follows the network at the time of the call. The handle stays valid after the
    // drop, so the query succeeds and reports a disconnected state.
    EXPECT_EQ(status(connection, &state), S_OK);
    EXPECT_EQ(state, static_cast<DWORD>(CONNMGR_STATUS_DISCONNECTED));

    // A dropped connection must still be released, and until then it counts as held.
    EXPECT_EQ(release(connection, FALSE), S_OK);
    EXPECT_EQ(platform::net::HeldConnectionCount(), 0u);
    // The handle is spent after its release; a second release or a status query is an invalid
    // argument.
    EXPECT_EQ(release(connection, FALSE), E_INVALIDARG);
    EXPECT_EQ(status(connection, &state), E_INVALIDARG);
    FreeLibrary(cellcore);
}

TEST_F(ConnMgrTest, FailedRequestsLeaveNoConnection)
{
    CONNMGR_CONNECTIONINFO badSize = Request(IID_DestNetInternet, 0x41);
    // Any size but that of the structure is refused before the outputs are touched.
    badSize.cbSize = 60;
    CONNMGR_CONNECTIONINFO unknown = Request(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, 0x41);
    CONNMGR_CONNECTIONINFO good = Request(IID_DestNetInternet, 0x41);
    struct {
        const char* what;
        CONNMGR_CONNECTIONINFO* info;
        // Prepares the failure for its case; the lambdas capture nothing, so they convert to plain
        // function pointers.
        void (*setup)();
        HRESULT hr;
        DWORD status;
    } cases[] = {
        {"size", &badSize, [] {}, E_INVALIDARG, 0xFF},  // outputs untouched
        {"destination", &unknown, [] {}, E_FAIL, CONNMGR_STATUS_NOPATHTODESTINATION},
        {"no network", &good, [] { platform::device::ProfileSet("connmgr.network", "0"); }, E_FAIL,
         CONNMGR_STATUS_CONNECTIONFAILED},
        {"fault", &good, [] { platform::core::FailNthCall("ConnMgrEstablishConnectionSync", 1); }, E_FAIL,
         CONNMGR_STATUS_CONNECTIONFAILED},
    };
    for (const auto& c : cases) {
        // Turns the network back on before the setup. The fault case follows the one without
        // network, and would otherwise give the same result with no fault at all.
        platform::device::ProfileSet("connmgr.network", "1");
        c.setup();
        HANDLE connection = reinterpret_cast<HANDLE>(1);
        // 0xFF is a marker: it must survive a wrong size, while the other failures replace it with
        // their own status.
        DWORD status = 0xFF;
        EXPECT_EQ(ConnMgrEstablishConnectionSync(c.info, &connection, 20000, &status), c.hr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(platform::net::HeldConnectionCount(), 0u) << c.what;
    }
}

TEST_F(ConnMgrTest, ProxyOfAConnectionComesFromTheDeviceWhenItAllowsOne)
{
    platform::device::ProfileSet("connmgr.proxy", "proxy.example:8080");
    // The two requests below differ only in the proxy flag, so the flag alone decides which
    // connection reports this proxy.
    CONNMGR_CONNECTIONINFO withProxy = Request(IID_DestNetInternet, CONNMGR_FLAG_PROXY_HTTP | 0x40);
    CONNMGR_CONNECTIONINFO direct = Request(IID_DestNetInternet, 0x40);
    HANDLE a = nullptr, b = nullptr;
    DWORD status;
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&withProxy, &a, 20000, &status), S_OK);
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&direct, &b, 20000, &status), S_OK);

    PROXY_CONFIG config = {};
    ASSERT_EQ(ConnMgrProviderMessage(a, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                     reinterpret_cast<PBYTE>(&config), sizeof(config)),
              S_OK);
    EXPECT_EQ(std::u16string(config.szProxyServer), u"proxy.example:8080");
    EXPECT_EQ(config.dwType, static_cast<DWORD>(CONNMGR_FLAG_PROXY_HTTP));

    // Cleared so that the server name read for the first connection cannot be mistaken for an
    // answer about the second.
    config = {};
    // A failed HRESULT is negative, so this accepts any failure without fixing the code.
    EXPECT_LT(ConnMgrProviderMessage(b, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                     reinterpret_cast<PBYTE>(&config), sizeof(config)),
              0);
    EXPECT_EQ(config.szProxyServer[0], 0);
    // The size passed is too small for a PROXY_CONFIG, so the call is refused even though the
    // connection has a proxy.
    EXPECT_EQ(ConnMgrProviderMessage(a, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                     reinterpret_cast<PBYTE>(&config), 100),
              E_INVALIDARG);
    // Capture starts before the call that prints and must be ended by GetCapturedStderr, which
    // also returns the text.
    testing::internal::CaptureStderr();
    // An interface id other than the proxy one is not provided, and that is reported on stderr as
    // well as by the result.
    EXPECT_EQ(
        ConnMgrProviderMessage(a, &IID_DestNetWAP, nullptr, 0, 0, reinterpret_cast<PBYTE>(&config), sizeof(config)),
        E_NOTIMPL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ConnMgrProviderMessage not provided"),
              std::string::npos);

    // The connection is still open, yet its proxy is gone: the setting is read at each query, not
    // stored when the connection is made.
    platform::device::ProfileSet("connmgr.proxy", "");
    EXPECT_LT(ConnMgrProviderMessage(a, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                     reinterpret_cast<PBYTE>(&config), sizeof(config)),
              0);
    ConnMgrReleaseConnection(a, 0);
    ConnMgrReleaseConnection(b, 0);
}

TEST_F(ConnMgrTest, ReleaseAndStatusCallsAreCountedValidOrNot)
{
    // Sets the counters to zero so that the exact totals below belong to this test.
    platform::net::ClearConnMgrRequests();
    CONNMGR_CONNECTIONINFO info = Request(IID_DestNetInternet, 0);
    HANDLE connection = nullptr;
    DWORD status = 0;
    ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 20000, &status), S_OK);
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
    // 7 is no handle that was given out. The call fails but still counts.
    EXPECT_EQ(ConnMgrConnectionStatus(reinterpret_cast<HANDLE>(7), &status), E_INVALIDARG);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), E_INVALIDARG);
    // One valid and one refused status call make 2; likewise the release and its repeat make 2
    // releases.
    EXPECT_EQ(platform::net::ConnMgrStatusCalls(), 2u);
    EXPECT_EQ(platform::net::ConnMgrReleaseCalls(), 2u);
    // Clearing resets both counters, not just the list of requests.
    platform::net::ClearConnMgrRequests();
    EXPECT_EQ(platform::net::ConnMgrStatusCalls(), 0u);
    EXPECT_EQ(platform::net::ConnMgrReleaseCalls(), 0u);
}

TEST_F(ConnMgrTest, DestinationsAreEnumeratedUntilTheIndexRunsOut)
{
    CONNMGR_DESTINATION_INFO info;
    // The order is part of the check: a caller walks the indexes from 0 and meets the destinations
    // in this sequence.
    const GUID* expected[] = {&IID_DestNetInternet, &IID_DestNetCorp, &IID_DestNetWAP, &IID_DestNetSecureWAP};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(ConnMgrEnumDestinations(i, &info), S_OK);
        EXPECT_EQ(info.guid, *expected[i]);
        EXPECT_NE(info.szDescription[0], 0);
    }
    // Index 4 is one past the last destination, and E_FAIL is the signal that ends a caller's
    // loop.
    EXPECT_EQ(ConnMgrEnumDestinations(4, &info), E_FAIL);
}

}  // namespace
