// Moltra_VM started with -tckloop against a loopback test server: each test
// is fetched, run as the transient suite and stopped, the next one is
// fetched from the same URL, and the program ends when fetching fails.
#include "host/vm_window.h"

#include "device_root.h"
#include "loopback_http_server.h"
#include "tools/device/demo_suite.h"
#include "utils/reg_util.h"
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

constexpr DWORD kWaitMs = test_support::kWaitBoundMs;

std::string DemoJad(const std::string& version, size_t jarSize)
{
    std::string jad = tools::device::DemoSuiteJad(jarSize);
    size_t at = jad.find("MIDlet-Version: 1.0");
    jad.replace(at, std::strlen("MIDlet-Version: 1.0"), "MIDlet-Version: " + version);
    return jad;
}

class TckLoopRunCrossProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.Started());
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(std::filesystem::path(MOLTRA_VM_PROGRAM).parent_path().string(), &error))
            << error;
        const std::vector<uint8_t> jar = tools::device::DemoSuiteJar();
        jar_.assign(jar.begin(), jar.end());
    }

    void TearDown() override
    {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, kWaitMs);
            CloseHandle(process_);
        }
    }

    // Asks again and again, within the time limit, until done() holds.
    static bool Within(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return true;
    }

    // The running suite's record as the program reports it to a manager;
    // suiteId 0 while none runs.
    OVMS_SuiteInfo RunningSuite() const
    {
        OVMS_SuiteInfo info{};
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningMidletSuiteInfo);
        if (SendMessageW(vm_, VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO, 0, 0) == 1)
            RegUtil::GetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningMidletSuiteInfo, &info,
                               sizeof info);
        return info;
    }

    test_support::DeviceRoot root_;
    LoopbackHttpServer server_;
    std::string jar_;
    HANDLE process_ = nullptr;
    HWND vm_ = nullptr;
};

TEST_F(TckLoopRunCrossProcess, RunsEachFetchedTestUntilTheServerHasNoMore)
{
    // The harness hands out two tests, then none.
    int descriptors = 0;
    server_.OnRequest([&](const std::string& target) {
        if (target != "/tck/next.jad")
            return;
        ++descriptors;
        if (descriptors == 1)
            server_.Serve("/tck/next.jad", {200, DemoJad("1.0", jar_.size())});
        if (descriptors == 2)
            server_.Serve("/tck/next.jad", {200, DemoJad("2.0", jar_.size())});
        if (descriptors == 3)
            server_.Serve("/tck/next.jad", {404, ""});
    });
    server_.Serve("/tck/Demo.jar", {200, jar_});

    const std::string url = server_.Url("/tck/next.jad");
    std::u16string line = u"-tckloop " + std::u16string(url.begin(), url.end()) + u" -DomainID 0";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &pi));
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;

    // Whenever a test's MIDlet runs, it is the transient suite of the
    // descriptor just fetched; the harness ends it, as a test ends itself.
    std::vector<std::string> ran;
    const bool ended = Within([&] {
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
            return true;
        if (vm_ == nullptr)
            vm_ = FindWindowW(u"Moltra_VM", nullptr);
        if (vm_ == nullptr || SendMessageW(vm_, VM_CMD_GET_STATE, 0, 0) != VM_VMSTATE_RUN)
            return false;
        OVMS_SuiteInfo info = RunningSuite();
        if (info.suiteId != 0) {
            EXPECT_EQ(info.suiteId, 65535);
            EXPECT_STREQ(info.name, "Demo");
            EXPECT_EQ(info.jarSize, jar_.size());
            if (ran.empty() || ran.back() != info.version)
                ran.push_back(info.version);
        }
        PostMessageW(vm_, VM_CMD_STOP_MIDLET, 0, 0);
        return false;
    });
    ASSERT_TRUE(ended) << "the program did not end";
    for (const std::string& version : ran)
        EXPECT_TRUE(version == "1.0" || version == "2.0") << version;

    std::vector<std::string> targets;
    for (const std::string& head : server_.Requests())
        targets.push_back(head.substr(0, head.find(" HTTP/")));
    const std::vector<std::string> expected = {"GET /tck/next.jad", "GET /tck/Demo.jar", "GET /tck/next.jad",
                                               "GET /tck/Demo.jar", "GET /tck/next.jad"};
    EXPECT_EQ(targets, expected);
}

}  // namespace
