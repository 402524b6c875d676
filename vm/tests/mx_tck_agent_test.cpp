/*
 * Runs the VM start with a test-agent record and checks how the next test is fetched from a
 * server, accepted or refused, and run. The fixture fills the record with its own buffers, and
 * RunAgent installs a scenario whose MIDlet main is TestCaseMain. A loopback server hands out a
 * descriptor, the descriptor names the JAR, and a JAR that passes the checks is run. TestCaseMain
 * notes in g_seen what the running test can see, and the tests compare that with what was served.
 * A start returns 2 after a test ran and 0 when there was none to run; negative values are setup
 * failures.
 */
#include "mx_tck_agent.h"

#include "log_capture.h"
#include "loopback_http_server.h"
#include "mx_app_lifecycle.h"
#include "mx_mem_stream.h"
#include "vm_run_fixture.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;
using vm_test::BuildJar;

constexpr char kAgentClass[] = "jp.co.ornix.midp.tck.TCK";

// What the test case sees of its own run.
struct SeenByTest {
    bool ran = false;
    std::string name;
    // Stays -1 when /tck.jar cannot be found from inside the run.
    int tckJarSize = -1;
};
// Shared between TestCaseMain and the test bodies. It has to be cleared before a run whose outcome
// is checked, or the values of an earlier run would still be there.
SeenByTest g_seen;

int32_t TestCaseMain(void*)
{
    g_seen.ran = true;
    char value[64] = {};
    // 11 is the length of MIDlet-Name. The size passed is one less than the zeroed array, and a
    // negative length means that the attribute is absent, which is recorded differently from an
    // empty name.
    int length = mxAppProperty_get(u"MIDlet-Name", 11, value, sizeof value - 1);
    g_seen.name = length >= 0 ? std::string(value, static_cast<size_t>(length)) : "<absent>";
    mxMemStreamStat stat = {};
    if (mxMemStream_stat("/tck.jar", &stat) == 0)
        g_seen.tckJarSize = stat.size;
    vmkitModelNotifyDestroyed();
}

class TckAgent : public vm_test::VmRun {
protected:
    void SetUp() override
    {
        VmRun::SetUp();
        mxAppLifecycle_registerNatives();
        g_seen = {};
        // These sizes are the limits the agent works with: a test JAR of 8193 bytes is already too
        // large.
        jad_.assign(4096, 0);
        testJar_.assign(8192, 0);
        record_ = {};
        // The record points into the members, so neither vector may be resized while the record is
        // in use.
        record_.jar = testJar_.data();
        record_.jarBufferSize = static_cast<int32_t>(testJar_.size());
        record_.jad = jad_.data();
        record_.jadBufferSize = static_cast<int32_t>(jad_.size());
        record_.jarUrl = jarUrl_;
        record_.jarUrlSize = sizeof jarUrl_;
        record_.className = className_;
        record_.classNameSize = sizeof className_;
    }
    void TearDown() override
    {
        VmRun::TearDown();
        vm_test::RegisterRuntimeNatives();
    }

    // The agent's launch with the test server given as an option.
    int RunAgent(const std::string& server, const char* agentClass = kAgentClass)
    {
        // Rebuilt for each start, because one test starts the agent several times with the same
        // fixture.
        scenario_ = {};
        scenario_.midletMain = TestCaseMain;
        vmkitSetScenario(&scenario_);
        ZVT_MIDP_Application app = App(agentClass);
        app.testAgent = &record_;
        // params points into these strings, so they have to stay alive until mxVmStartMIDP
        // returns.
        const std::string options[] = {"-tck_host", server};
        const char* params[] = {options[0].c_str(), options[1].c_str()};
        const int lengths[] = {static_cast<int>(options[0].size()), static_cast<int>(options[1].size())};
        return mxVmStartMIDP(1, static_cast<int>(heap_.size() * 4), heap_.data(), &app, vm_test::RecordHostEvent, 2,
                             params, lengths);
    }

    // A descriptor of the next test whose JAR lies at jarPath.
    static std::string Jad(const LoopbackHttpServer& server, const std::string& jarPath, size_t jarSize)
    {
        // The size is written as given and not measured, which lets a test announce a JAR size
        // that is wrong.
        return "MIDlet-Name: Case 17\r\n"
               "MIDlet-1: Case, , com.example.TestCase\r\n"
               "MIDlet-Jar-URL: " +
               server.Url(jarPath) + "\r\nMIDlet-Jar-Size: " + std::to_string(jarSize) + "\r\n";
    }

    static int Count(const std::vector<std::string>& requests, const std::string& path)
    {
        // Matches at the very start of the request head. The space after the path keeps a longer
        // path with the same beginning from being counted.
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& head) {
            return head.find("GET " + path + " ") == 0;
        }));
    }

    mxTckRecord record_ = {};
    std::vector<uint8_t> jad_;
    std::vector<uint8_t> testJar_;
    // className_ starts out empty and is filled in by the agent, which is how a test sees the
    // class chosen from the descriptor.
    char jarUrl_[256] = {};
    char className_[256] = {};
    VmkitScenario scenario_ = {};
};

std::string JarText(const std::vector<unsigned char>& jar)
{
    // Built from the iterator range, so zero bytes inside the archive are kept.
    return std::string(jar.begin(), jar.end());
}

TEST_F(TckAgent, FetchesTheNextTestAndRunsIt)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started());
    // The manifest carries another MIDlet-Name than the descriptor, so the name seen by the test
    // reveals which of the two was read. The class holds nothing but the class-file magic, since
    // TestCaseMain is what runs.
    std::string jar = JarText(
        BuildJar({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMIDlet-Name: Manifest\r\n"},
                  {"com/example/TestCase.class", "\xCA\xFE\xBA\xBE"}}));
    // The server is busy twice before it hands out the test.
    server.Serve("/test/getNextApp.jad", HttpResponse(503, "busy"));
    int jadRequests = 0;
    std::string jad = Jad(server, "/case17.jar", jar.size());
    // The first two requests get the 503 answer. The third one swaps in the descriptor just before
    // it is answered, so the agent has to keep asking after a 503 to get any further.
    server.OnRequest([&](const std::string& target) {
        if (target == "/test/getNextApp.jad" && ++jadRequests == 3)
            server.Serve("/test/getNextApp.jad", HttpResponse(200, jad));
    });
    server.Serve("/case17.jar", HttpResponse(200, jar));

    EXPECT_EQ(RunAgent(server.Url("/")), 2);
    EXPECT_TRUE(g_seen.ran);
    // The attribute lookup reads the downloaded descriptor first.
    EXPECT_EQ(g_seen.name, "Case 17");
    EXPECT_EQ(g_seen.tckJarSize, static_cast<int>(jar.size()));
    // Taken from the third field of the MIDlet-1 line in the descriptor.
    EXPECT_STREQ(className_, "com.example.TestCase");
    std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(Count(requests, "/test/getNextApp.jad"), 3);
    EXPECT_EQ(Count(requests, "/case17.jar"), 1);
}

TEST_F(TckAgent, NothingRunsUnlessTheDownloadIsAWholeArchiveThatFits)
{
    std::string good = JarText(BuildJar({{"com/example/TestCase.class", "\xCA\xFE\xBA\xBE"}}));
    // One byte over the buffer. The valid archive copied over its start makes the size the reason
    // for the refusal, not the content.
    std::string big(testJar_.size() + 1, 'x');
    std::copy(good.begin(), good.end(), big.begin());
    struct Case {
        const char* name;
        bool serveJad;
        std::string jar;
        long declaredSize;  // -1: the JAR's own size
        const char* logged;
    };
    // Each row breaks one condition. Cutting 22 bytes removes the ZIP end record, which has that
    // length when it carries no comment. The last row serves a sound archive but announces 5 bytes
    // more than it has.
    const Case cases[] = {
        {"no further test", false, good, -1, "mxTck: no further test (-3)"},
        {"larger than the buffer", true, big, -1, "exceeds the buffer"},
        {"not an archive", true, "MZ this is no archive at all", -1, "downloaded test JAR refused (-2)"},
        {"archive without its directory", true, good.substr(0, good.size() - 22), -1,
         "downloaded test JAR refused (-3)"},
        {"other size than announced", true, good, static_cast<long>(good.size()) + 5, "the descriptor says"},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Started());
        size_t declared = c.declaredSize < 0 ? c.jar.size() : static_cast<size_t>(c.declaredSize);
        if (c.serveJad)
            server.Serve("/test/getNextApp.jad", HttpResponse(200, Jad(server, "/case.jar", declared)));
        server.Serve("/case.jar", HttpResponse(200, c.jar));
        // A fresh capture per case, so that a message logged by an earlier case cannot satisfy
        // this one.
        LogCapture log;
        g_seen = {};
        EXPECT_EQ(RunAgent(server.Url("/")), 0) << c.name;
        EXPECT_FALSE(g_seen.ran) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name << "\n" << log.Text();
    }
}

TEST_F(TckAgent, SuppliedTestRunsWithoutADownload)
{
    std::vector<unsigned char> testJar = BuildJar({{"com/example/TestCase.class", "\xCA\xFE\xBA\xBE"}});
    std::string jad = "MIDlet-Name: Supplied\r\n";
    const char name[] = "com.example.TestCase";  // bytes, not terminated
    // With supplied set, the record's buffers are input instead of space to fill: jarSize and
    // jadLength give the content lengths. The local jar and jad must outlive the RunAgent call,
    // because the record just points at them.
    record_.supplied = 1;
    record_.jar = testJar.data();
    record_.jarSize = static_cast<int32_t>(testJar.size());
    record_.jad = reinterpret_cast<uint8_t*>(jad.data());
    record_.jadLength = static_cast<int32_t>(jad.size());
    record_.className = const_cast<char*>(name);
    // 20 bytes, without the terminator, so the agent must go by the length.
    record_.classNameSize = static_cast<int32_t>(sizeof name - 1);
    // No server listens: nothing may be fetched.
    EXPECT_EQ(RunAgent("http://127.0.0.1:1/"), 2);
    EXPECT_TRUE(g_seen.ran);
    EXPECT_EQ(g_seen.name, "Supplied");
    // The agent's own JAR is the test JAR of the run.
    EXPECT_EQ(g_seen.tckJarSize, static_cast<int>(jar_.size()));
}

TEST_F(TckAgent, SetUpFailuresEndTheStart)
{
    // A test-agent record with a class that is no agent, and a server address
    // that cannot be reduced to a host and port.
    EXPECT_EQ(RunAgent("http://127.0.0.1:1/", "com.example.Game"), -1);
    // Created after the first start, so the message has to come from the second one.
    LogCapture log;
    EXPECT_EQ(RunAgent("http://" + std::string(70, 'h') + "/"), -9);
    EXPECT_TRUE(log.Contains("#### TCK AGENT INIT FAILED"));
}

}  // namespace
