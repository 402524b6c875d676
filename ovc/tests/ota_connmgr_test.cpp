/*
 * Checks how OtaConnMgr picks a network destination from a setting, holds a connection and finds a
 * proxy, all against a simulated device. The tests write settings and device profile values, drive
 * the object through Init, Reinit, Release, GetStatus and getProxy, and compare the results with
 * the requests the platform recorded, its count of held connections and the captured trace lines.
 * Recorded requests and injected faults live outside the fixture, so TearDown clears them for the
 * next test.
 */
#include "ota_connmgr.h"

#include "utils/reg_util.h"

#include "core/device_root.h"
#include "core/fault.h"
#include "device_root.h"
#include "net/connmgr_control.h"
#include "trace_capture.h"

#include <connmgr.h>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves this helper only; the calling test runs on with whatever value was stored
// before.
void SetSetting(const char16_t* name, const std::u16string& value)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, value, true));
}

class OtaConnMgrTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::net::ClearConnMgrRequests();
        platform::core::ClearFaults();
    }
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(OtaConnMgrTest, DestinationSettingChoosesTheRequest)
{
    // Destination names are case-sensitive, while the hex digits of a GUID are not. A GUID needs
    // its braces and all its digits, and the one for IID_DestNetWAP gives the same flags, 0x43, as
    // the name does. An empty setting is no error and selects the Internet destination.
    struct {
        std::u16string setting;
        int result;
        GUID destination;
        DWORD flags;
        std::u16string line;
    } cases[] = {
        {u"IID_DestNetWAP", 1, IID_DestNetWAP, 0x43, u""},
        {u"IID_DestNetCorp", 1, IID_DestNetCorp, 0x4F, u""},
        {u"IID_DestNetSecureWAP", 1, IID_DestNetSecureWAP, 0x42, u""},
        {u"{7022e968-5A97-4051-BC1C-C578E2FBA5D9}", 1, IID_DestNetWAP, 0x43, u""},
        {u"", 1, IID_DestNetInternet, 0x41, u""},
        {u"iid_destnetwap",
         0,
         {},
         0,
         u"[ERROR][ConnMgrDestNetTable_GetEntry]Undefined ConnMgrDestNet string \"iid_destnetwap\"\n"},
        {u"{7022E968-5A97-4051-BC1C-C578E2FBA5D}",
         0,
         {},
         0,
         u"[ERROR][OtaConnMgr::Init]ConnMgr_DestNet \"{7022E968-5A97-4051-BC1C-C578E2FBA5D}\" is neither a "
         u"destination name nor a GUID\n"},
        {u"7022E968-5A97-4051-BC1C-C578E2FBA5D9",
         0,
         {},
         0,
         u"[ERROR][OtaConnMgr::Init]ConnMgr_DestNet \"7022E968-5A97-4051-BC1C-C578E2FBA5D9\" is neither a "
         u"destination name nor a GUID\n"},
    };
    for (const auto& c : cases) {
        SetSetting(SettingName::kConnMgrDestNet, c.setting);
        trace.Clear();
        // Cleared for each case, so that the single request expected below is the one this Init
        // made.
        platform::net::ClearConnMgrRequests();
        OtaConnMgr connmgr;
        EXPECT_EQ(connmgr.Init(), c.result) << utils_test::Narrow(c.setting);
        auto made = platform::net::ConnMgrRequestsMade();
        if (c.result) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].destination, c.destination) << utils_test::Narrow(c.setting);
            EXPECT_EQ(made[0].flags, c.flags) << utils_test::Narrow(c.setting);
            EXPECT_EQ(made[0].params, static_cast<DWORD>(CONNMGR_PARAM_GUIDDESTNET));
            EXPECT_EQ(made[0].priority, static_cast<DWORD>(CONNMGR_PRIORITY_USERINTERACTIVE));
            EXPECT_TRUE(trace.Texts().empty());
        } else {
            // A setting that cannot be resolved stops Init before any request, with exactly one
            // trace line and no handle.
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(trace.Texts(), std::vector<std::u16string>{c.line});
            EXPECT_EQ(connmgr.m_hConnection, nullptr);
        }
    }
}

TEST_F(OtaConnMgrTest, ConnectionLifecycle)
{
    // Connections forgotten without a release stay held for the process.
    const size_t heldBefore = platform::net::HeldConnectionCount();
    OtaConnMgr connmgr;
    EXPECT_EQ(connmgr.Release(), 1);  // nothing held
    EXPECT_EQ(connmgr.GetStatus(), 0u);
    ASSERT_EQ(connmgr.Init(), 1);
    EXPECT_EQ(connmgr.Init(), 1);
    EXPECT_EQ(platform::net::ConnMgrRequestsMade().size(), 1u);  // established once
    EXPECT_EQ(connmgr.GetStatus(), static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));

    platform::device::ProfileSet("connmgr.network", "0");
    // The handle is still held here; the status follows the network, not the handle.
    EXPECT_EQ(connmgr.GetStatus(), static_cast<DWORD>(CONNMGR_STATUS_DISCONNECTED));
    // A failed establishment keeps no handle; the next Init tries again.
    EXPECT_EQ(connmgr.Reinit(), 0);
    EXPECT_EQ(connmgr.m_hConnection, nullptr);
    EXPECT_EQ(trace.Count(u"[ERROR][OtaConnMgr::Init]ConnMgrEstablishConnectionSync() failed, hr=80004005\n"), 1);
    platform::device::ProfileSet("connmgr.network", "1");
    EXPECT_EQ(connmgr.Init(), 1);
    // Reinit forgets the old connection without releasing it.
    EXPECT_EQ(connmgr.Reinit(), 1);
    // Three connections were established: by the first Init, by the Init after the network came
    // back, and by the last Reinit. Both Reinit calls dropped a handle without releasing it, so
    // the count is 3 above the start, and Release can give back only the newest, leaving 2.
    EXPECT_EQ(platform::net::HeldConnectionCount(), heldBefore + 3u);
    EXPECT_EQ(connmgr.Release(), 1);
    EXPECT_EQ(connmgr.m_hConnection, nullptr);
    EXPECT_EQ(platform::net::HeldConnectionCount(), heldBefore + 2u);

    // A release the connection manager refuses still forgets the handle.
    connmgr.m_hConnection = reinterpret_cast<HANDLE>(0x1234);
    EXPECT_EQ(connmgr.Release(), 0);
    EXPECT_EQ(connmgr.m_hConnection, nullptr);
    EXPECT_EQ(trace.Count(u"[ERROR][OtaConnMgr::Release]ConnMgrReleaseConnection failed, hr=80070057\n"), 1);
}

TEST_F(OtaConnMgrTest, ProxyComesFromTheFirstSourceThatHasOne)
{
    enum class Connected { No, Yes };
    // The order is WinInet, then the connection manager, then the default setting. WinInet answers
    // even without a connection; the other two are reached only when connected, so the second row
    // yields an empty proxy and one trace line despite its fallback.
    struct {
        const char* wininet;
        const char* connmgr;
        std::u16string defaultProxy;
        Connected connected;
        std::u16string proxy;
        int notConnectedLines;
    } cases[] = {
        {"", "", u"", Connected::No, u"", 1},
        {"", "", u"fallback:80", Connected::No, u"", 1},
        {"inet:8080", "cm:8080", u"fallback:80", Connected::No, u"inet:8080", 0},
        {"inet:8080", "cm:8080", u"fallback:80", Connected::Yes, u"inet:8080", 0},
        {"", "cm:8080", u"fallback:80", Connected::Yes, u"cm:8080", 0},
        {"", "", u"fallback:80", Connected::Yes, u"fallback:80", 0},
        {"", "", u"", Connected::Yes, u"", 0},
    };
    for (const auto& c : cases) {
        platform::device::ProfileSet("wininet.proxy", c.wininet);
        platform::device::ProfileSet("connmgr.proxy", c.connmgr);
        SetSetting(SettingName::kDefaultProxy, c.defaultProxy);
        trace.Clear();
        OtaConnMgr connmgr;
        if (c.connected == Connected::Yes) {
            ASSERT_EQ(connmgr.Init(), 1);
        }
        EXPECT_EQ(connmgr.getProxy(), c.proxy) << c.wininet << "|" << c.connmgr;
        EXPECT_EQ(trace.Count(u"[INFO][OtaConnMgr::getProxy]connmgr not connected, return\n"), c.notConnectedLines);
    }
}

TEST_F(OtaConnMgrTest, FailedWinInetQueryIsTracedAndTheNextSourceAnswers)
{
    platform::device::ProfileSet("wininet.proxy", "inet:8080");
    SetSetting(SettingName::kDefaultProxy, u"fallback:80");
    OtaConnMgr connmgr;
    ASSERT_EQ(connmgr.Init(), 1);
    // Armed after Init, so the fault hits the query made by getProxy. A working query would return
    // inet:8080; the failed one leaves a traced buffer size of 0, and with no connection manager
    // proxy set here the default setting answers.
    platform::core::FailNthCall("InternetQueryOptionW", 1);
    EXPECT_EQ(connmgr.getProxy(), u"fallback:80");
    EXPECT_EQ(trace.Texts(), (std::vector<std::u16string>{
                                 u"[ERROR][OtaConnMgr::getProxy]InternetQueryOption failed, errno=12004\n",
                                 u"[ERROR][OtaConnMgr::getProxy]dwSize of buffer = 0\n"}));
}

}  // namespace
