#include "zsc_net.h"
#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"

#include "kjava_suspend.h"
#include "kve_run_services.h"
#include "reporting_object.h"
#include "zv_http.h"
#include "zv_network.h"

#include "core/device_root.h"
#include "device_root.h"
#include "net/connmgr_control.h"
#include "trace_capture.h"
#include "utils/thread_check.h"

#include <connmgr.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ZscNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::net::ClearConnMgrRequests();
        // Connections an earlier test forgot stay held for the process.
        heldBefore_ = platform::net::HeldConnectionCount();
    }
    void TearDown() override
    {
        cJConnManager::closeConnection(true);
        cJWinSocketEnv::fini(true);
        kve_setRunServices(KveRunServices{});
        platform::net::ClearConnMgrRequests();
    }
    static void Network(bool up) { platform::device::ProfileSet("connmgr.network", up ? "1" : "0"); }
    static size_t Requests() { return platform::net::ConnMgrRequestsMade().size(); }
    size_t Held() const { return platform::net::HeldConnectionCount() - heldBefore_; }

    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    size_t heldBefore_ = 0;
};

TEST_F(ZscNetTest, DataConnectionLivesFromFirstOpenToLastClose)
{
    EXPECT_EQ(cJConnManager::openConnection(), 1);
    EXPECT_EQ(cJConnManager::openConnection(), 1);
    EXPECT_EQ(Requests(), 1u);  // brought up once, shared after that
    EXPECT_EQ(cJConnManager::references(), 2u);
    EXPECT_EQ(kjava_suspendAllowed.load(), 1);

    cJConnManager::closeConnection(false);
    EXPECT_TRUE(cJConnManager::exists());
    EXPECT_EQ(Held(), 1u);
    cJConnManager::closeConnection(false);
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_EQ(Held(), 0u);
    EXPECT_EQ(platform::net::ConnMgrReleaseCalls(), 1u);

    // Without a holder a close does nothing; the next open makes a new one.
    cJConnManager::closeConnection(false);
    EXPECT_EQ(platform::net::ConnMgrReleaseCalls(), 1u);
    EXPECT_EQ(cJConnManager::openConnection(), 1);
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(ZscNetTest, ForcedCloseReleasesWhateverIsHeld)
{
    cJConnManager::openConnection();
    cJConnManager::openConnection();
    cJConnManager::openConnection();
    cJConnManager::closeConnection(true);
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_EQ(Held(), 0u);
    // The references the other users still think they hold find nothing.
    cJConnManager::closeConnection(false);
    cJConnManager::closeConnection(false);
    EXPECT_EQ(platform::net::ConnMgrReleaseCalls(), 1u);
}

TEST_F(ZscNetTest, ConnectionThatDoesNotComeUpStillCountsItsReference)
{
    Network(false);
    EXPECT_EQ(cJConnManager::openConnection(), 0);
    EXPECT_EQ(cJConnManager::references(), 1u);
    EXPECT_EQ(kjava_suspendAllowed.load(), 1);
}

TEST_F(ZscNetTest, FailedOpenLeavesNoReferenceAndTheNextOpenTriesAgain)
{
    Network(false);
    EXPECT_FALSE(ZscNet_takeReferences("ZvSocketOpen", "cJConnManager::openConnection() error",
                                       "cJWinSocketEnv::init() error"));
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    EXPECT_EQ(trace.Count(u"[ZvSocketOpen]cJConnManager::openConnection() error"), 1);

    Network(true);
    ASSERT_TRUE(ZscNet_takeReferences("ZvSocketOpen", "a", "b"));
    EXPECT_EQ(cJConnManager::references(), 1u);
    EXPECT_EQ(cJWinSocketEnv::references(), 1u);
    ZscNet_giveReferences();
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
}

TEST_F(ZscNetTest, DisconnectedConnectionIsReconnectedOnce)
{
    ASSERT_EQ(cJConnManager::openConnection(), 1);
    EXPECT_TRUE(ZscNet_checkConnection());  // connected: asked, not reconnected
    EXPECT_EQ(platform::net::ConnMgrStatusCalls(), 1u);
    EXPECT_EQ(Requests(), 1u);

    Network(false);
    EXPECT_EQ(cJConnManager::getStatus(), kConnMgrStatusDisconnected);
    EXPECT_FALSE(ZscNet_checkConnection());
    EXPECT_EQ(Requests(), 2u);  // exactly one reconnect
    EXPECT_EQ(kjava_suspendAllowed.load(), 1);

    // The failed reconnect left no connection held: while the network is
    // still down every check tries once more, and once it is up the next
    // check takes the connection again; after that none is needed.
    EXPECT_FALSE(ZscNet_checkConnection());
    EXPECT_EQ(Requests(), 3u);
    Network(true);
    EXPECT_TRUE(ZscNet_checkConnection());
    EXPECT_EQ(Requests(), 4u);
    EXPECT_TRUE(ZscNet_checkConnection());
    EXPECT_EQ(Requests(), 4u);
}

TEST_F(ZscNetTest, ReconnectAfterTheNetworkCameBack)
{
    ASSERT_EQ(cJConnManager::openConnection(), 1);
    Network(false);
    EXPECT_EQ(cJConnManager::reconnect(), 0);
    Network(true);
    EXPECT_EQ(cJConnManager::reconnect(), 1);
    EXPECT_EQ(cJConnManager::getStatus(), static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));
    // Without a holder there is nothing to reconnect.
    cJConnManager::closeConnection(true);
    EXPECT_EQ(cJConnManager::reconnect(), 0);
    EXPECT_EQ(cJConnManager::getStatus(), kConnMgrStatusDisconnected);
}

TEST_F(ZscNetTest, SocketEnvironmentCountsItsUsers)
{
    EXPECT_EQ(cJWinSocketEnv::init(), 1);
    EXPECT_EQ(cJWinSocketEnv::init(), 1);
    cJWinSocketEnv::fini(false);
    EXPECT_TRUE(cJWinSocketEnv::exists());
    cJWinSocketEnv::fini(false);
    EXPECT_FALSE(cJWinSocketEnv::exists());
    cJWinSocketEnv::init();
    cJWinSocketEnv::init();
    cJWinSocketEnv::fini(true);
    EXPECT_FALSE(cJWinSocketEnv::exists());
}

int g_testLoop = 0;

TEST_F(ZscNetTest, TestLoopComesFromTheRunServices)
{
    EXPECT_FALSE(ZscNet_testLoopRuns());
    EXPECT_EQ(trace.Count(u"testLoopMode not provided"), 1);
    KveRunServices services{};
    services.host.testLoopMode = [] { return g_testLoop; };
    kve_setRunServices(services);
    g_testLoop = 1;
    EXPECT_TRUE(ZscNet_testLoopRuns());
    g_testLoop = 0;
    EXPECT_FALSE(ZscNet_testLoopRuns());
}

std::unique_ptr<ReportingObject> g_leaked;
int g_endWaitedFor = 0;

// A connection object whose thread is stuck delays the end of its own run
// only: the next run's end waits for the objects of that run.
TEST_F(ZscNetTest, AConnectionOneRunLeftDoesNotHoldTheNextRunsEnd)
{
    ReportingObject::EndRun(0);  // what earlier tests left belongs to them
    g_leaked = std::make_unique<ReportingObject>(ReportingObject::Kind::Socket);
    EXPECT_EQ(ReportingObject::EndRun(0), 1);
    // Were the next end to wait for it, the hook would see it and let it go.
    g_endWaitedFor = 0;
    ReportingObject::SetWaitHook([](int alive) {
        g_endWaitedFor = alive;
        g_leaked.reset();
    });
    EXPECT_EQ(ZvNetworkEndRun(), 0);
    ReportingObject::SetWaitHook(nullptr);
    EXPECT_EQ(g_endWaitedFor, 0);
    g_leaked.reset();
}

// Every family's entry points belong to the VM execution thread: one called
// from the VM window's thread ends the process with a message naming it,
// before it touches the family's tables (debug builds; NDEBUG compiles the
// checks out).
TEST(ZscNetThreadDeathTest, NetworkEntryPointsRefuseTheWindowThread)
{
#ifdef NDEBUG
    GTEST_SKIP() << "thread checks are compiled out under NDEBUG";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        void (*call)();
        const char* message;
    };
    const Case cases[] = {
        {[] { ZvSocketOpen("localhost", 9, 80); },
         "ZvSocketOpen runs on the VM execution thread only, called on the VM window's thread"},
        {[] { ZvSocketClose(1); }, "ZvSocketClose runs on the VM execution thread only"},
        {[] { ZvServerSocketOpen(80); }, "ZvServerSocketOpen runs on the VM execution thread only"},
        {[] { ZvUdpQueryHostName("localhost", 9); }, "ZvUdpQueryHostName runs on the VM execution thread only"},
        {[] { ZvSecureSocketOpen("localhost", 9, 443); },
         "ZvSecureSocketOpen runs on the VM execution thread only"},
        {[] { ZvHttpOpen("http://a/", 9, ZV_HTTP_METHOD_GET, 0); },
         "ZvHttpOpen runs on the VM execution thread only"},
        {[] { ZvServerCertGetVersion(1); }, "ZvServerCertGetVersion runs on the VM execution thread only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(
            {
                ThreadCheck_Mark(ThreadRole::Window);
                c.call();
            },
            c.message);
    }
#endif
}

}  // namespace
