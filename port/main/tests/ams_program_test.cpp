// Moltra_AMS as a real program on a device, with the real Moltra_VM started
// by it: one manager per device, its start-up checks, the run request that
// waits for the VM window, and the VM ended with the manager.
#include "core/device_root.h"
#include "demo_suite.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "shell/control.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "vm_window_protocol.h"
#include "wait_until.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ShownBox {
    HWND hwnd = nullptr;
    std::u16string text;
};

std::u16string InnerText(const platform::user::control::Node& node)
{
    for (const auto& child : node.children) {
        if (child.className == u"DOIView")
            return child.title;
        std::u16string inner = InnerText(child);
        if (!inner.empty())
            return inner;
    }
    return {};
}

// The manager's box, once it is up with its text (the text view is made
// when the box is first activated).
ShownBox WaitForBox(DWORD pid)
{
    ShownBox box;
    test_support::WaitUntil([&] {
        for (const auto& node : platform::user::control::WindowTree())
            if (node.pid == pid && node.className == u"Dialog")
                box = {node.hwnd, InnerText(node)};
        return box.hwnd != nullptr && !box.text.empty();
    });
    return box;
}

class AmsProgramCrossProcess : public ::testing::Test {
protected:
    // A device as the device tool makes it: both programs, the installer's
    // settings and a ROM image holding the demo suite as suite 0.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    }

    void TearDown() override
    {
        for (HANDLE* p : {&manager_}) {
            if (*p == nullptr)
                continue;
            TerminateProcess(*p, 1);
            WaitForSingleObject(*p, static_cast<DWORD>(test_support::kWaitBound.count()));
            CloseHandle(*p);
            *p = nullptr;
        }
        if (HWND vm = FindWindowW(u"Moltra_VM", nullptr))
            PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
        test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; });
    }

    static HANDLE Start(const char16_t* commandLine)
    {
        std::u16string line = commandLine;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(u"\\Program Files\\Moltra\\Moltra_AMS.exe", line.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, nullptr, &pi))
            return nullptr;
        CloseHandle(pi.hThread);
        return pi.hProcess;
    }

    static DWORD Finish(HANDLE& process)
    {
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(process, static_cast<DWORD>(test_support::kWaitBound.count())) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        CloseHandle(process);
        process = nullptr;
        return code;
    }

    std::string Trace() const
    {
        std::ifstream in(root_.DeviceFile("\\Program Files\\Moltra\\Moltra_ams.trace.txt"), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // UTF-16 text; the lines checked here are ASCII.
        std::string narrow;
        for (char c : bytes.str())
            if (c != '\0')
                narrow += c;
        return narrow;
    }

    static LRESULT VmState()
    {
        HWND vm = FindWindowW(u"Moltra_VM", nullptr);
        return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : -1;
    }

    test_support::DeviceRoot root_;
    HANDLE manager_ = nullptr;
};

TEST_F(AmsProgramCrossProcess, RunRequestStartsTheVmAndWaitsForItsWindow)
{
    manager_ = Start(u"-R 0_0");
    ASSERT_NE(manager_, nullptr);
    // The manager started the VM program itself and sent the start only once
    // the VM window had announced itself: the MIDlet runs.
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
    HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
    ASSERT_NE(ams, nullptr);
    const std::string trace = Trace();
    const size_t launched = trace.find("RunExeThread::run() begin");
    const size_t started = trace.find("AMS_OnAmsListRunMidlet  suiteIndex=0, midletID=0, suiteID=0");
    ASSERT_NE(launched, std::string::npos) << trace;
    ASSERT_NE(started, std::string::npos) << trace;
    EXPECT_NE(trace.find("AMS_OnAmsListRunMidlet", started + 1), std::string::npos)
        << "the queued request was replayed when the VM window announced itself";

    // A second start hands its line over and ends; asking again for the run
    // that is going on changes nothing.
    HANDLE second = Start(u"-R 0_0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    EXPECT_TRUE(test_support::WaitUntil([this] {
        return Trace().find("first instance and second instance are running same MIDlet") != std::string::npos;
    }));
    EXPECT_FALSE(RegUtil::SettingValueExists(u"AMS_COMMAND_LINE"));

    // The VM stays resident after the MIDlet ends; closing the manager then
    // ends the VM it started.
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_NONE; }));
    EXPECT_NE(FindWindowW(u"Moltra_VM", nullptr), nullptr);
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

TEST_F(AmsProgramCrossProcess, WithoutAmsRunVmNothingIsStartedOrKilled)
{
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Ams_Run_Vm", 0, false));
    manager_ = Start(u"-R 0_0");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(
        [this] { return Trace().find("AMS_OnAmsListRunMidlet  suiteIndex=0") != std::string::npos; }));
    HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
    ASSERT_NE(ams, nullptr);
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_EQ(Trace().find("RunExeThread::run() begin"), std::string::npos);
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr);
}

TEST_F(AmsProgramCrossProcess, ARunThatEndsBadlyIsReportedByItsExitStatus)
{
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    HWND ams = nullptr;
    ASSERT_TRUE(test_support::WaitUntil([&] { return (ams = FindWindowW(u"Moltra_AMS", nullptr)) != nullptr; }));
    DWORD pid = 0;
    GetWindowThreadProcessId(ams, &pid);
    const struct {
        LONG status;
        const char16_t* text;
    } cases[] = {
        {-1, u"The Java application ended with an error."},
        {-2, u"The Java application was stopped."},
        {-3, u"The Java application ran out of memory and was closed."},
        {-4, u"The Java application could not be found."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PostMessageW(ams, VM_NOTIFY_STOP_MIDLET, static_cast<WPARAM>(c.status), 0x4));
        const ShownBox box = WaitForBox(pid);
        ASSERT_NE(box.hwnd, nullptr) << c.status;
        EXPECT_EQ(box.text, c.text) << c.status;
        // The manager's boxes close on its close-box message.
        PostMessageW(box.hwnd, 1236, 0, 0);
        ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(box.hwnd); })) << c.status;
    }
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
}

TEST_F(AmsProgramCrossProcess, AVmThatCannotStartIsReported)
{
    // The device loses its VM program: the launch fails.
    const std::string conf = root_.HostPath("programs.conf");
    std::ifstream in(conf);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find("Moltra_VM.exe=") == std::string::npos)
            kept += line + "\n";
    in.close();
    std::ofstream(conf, std::ios::trunc) << kept;

    manager_ = Start(u"-R 0_0");
    ASSERT_NE(manager_, nullptr);
    HWND ams = nullptr;
    ASSERT_TRUE(test_support::WaitUntil([&] { return (ams = FindWindowW(u"Moltra_AMS", nullptr)) != nullptr; }));
    DWORD pid = 0;
    GetWindowThreadProcessId(ams, &pid);
    const ShownBox box = WaitForBox(pid);
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.text, u"The Java runtime could not be started.");
    PostMessageW(box.hwnd, 1236, 0, 0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(box.hwnd); }));
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
}

TEST_F(AmsProgramCrossProcess, AMissingSettingEndsTheStartQuietly)
{
    ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"VM_Font_Size2"));
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_EQ(FindWindowW(u"Moltra_AMS", nullptr), nullptr);
}

}  // namespace

// ---- Over the air --------------------------------------------------------------------

// The install prompt's text of the manager's window, empty when none shows.
std::u16string PromptText()
{
    for (const auto& node : platform::user::control::WindowTree())
        if (node.className == u"Moltra_AMS")
            return InnerText(node);
    return {};
}

// The manager's visible list and its position among its lists (0 suites,
// 1 MIDlets), or null.
HWND VisibleList(int* position)
{
    for (const auto& node : platform::user::control::WindowTree()) {
        if (node.className != u"Moltra_AMS")
            continue;
        int n = 0;
        for (const auto& child : node.children) {
            if (child.className != u"SysListView32")
                continue;
            if (child.visible) {
                *position = n;
                return child.hwnd;
            }
            ++n;
        }
    }
    return nullptr;
}

// The question's soft keys come just after its text.
bool PressWhenOffered(int key)
{
    return test_support::WaitUntil([&] { return platform::shell::control::PressSoftKey(key); });
}

bool WaitForPrompt(const char16_t* part)
{
    return test_support::WaitUntil([&] { return PromptText().find(part) != std::u16string::npos; });
}

class AmsOverTheAir : public AmsProgramCrossProcess {
protected:
    void SetUp() override
    {
        AmsProgramCrossProcess::SetUp();
        ASSERT_TRUE(server_.Started());
        const std::vector<uint8_t> jar = tools::device::DemoSuiteJar("Demo OTA");
        server_.Serve("/g.jar", net_test::HttpResponse(200, std::string(jar.begin(), jar.end())));
        server_.Serve("/notify", net_test::HttpResponse(200));
        const std::string jad = tools::device::DemoSuiteJad(jar.size(), "Demo OTA", server_.Url("/g.jar")) +
                                "MIDlet-Install-Notify: " + server_.Url("/notify") + "\n";
        const std::filesystem::path file = root_.DeviceFile("\\My Documents\\g.jad");
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << jad;
    }

    std::vector<std::string> Reports() const
    {
        std::vector<std::string> reports;
        const std::vector<std::string> heads = server_.Requests();
        const std::vector<std::string> bodies = server_.Bodies();
        for (size_t i = 0; i < heads.size() && i < bodies.size(); ++i)
            if (heads[i].rfind("POST /notify", 0) == 0)
                reports.push_back(bodies[i]);
        return reports;
    }

    net_test::LoopbackHttpServer server_;
};

TEST_F(AmsOverTheAir, InstallsReportsSuccessAndTheListRunsTheNewSuite)
{
    manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
    EXPECT_NE(PromptText().find(u"not signed"), std::u16string::npos);
    ASSERT_TRUE(PressWhenOffered(0));
    ASSERT_TRUE(WaitForPrompt(u"Download complete."));
    ASSERT_TRUE(PressWhenOffered(0));
    ASSERT_TRUE(WaitForPrompt(u"Demo OTA is installed. Launch it now?"));
    EXPECT_EQ(Reports(), std::vector<std::string>{"900 Success"});
    // No: started only to install, the manager ends; the JAD it read is gone.
    ASSERT_TRUE(PressWhenOffered(1));
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_FALSE(std::filesystem::exists(root_.DeviceFile("\\My Documents\\g.jad")));

    // The list shows both suites; the new one's MIDlet list runs Hello.
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    HWND list = nullptr;
    int position = -1;
    ASSERT_TRUE(test_support::WaitUntil([&] { return (list = VisibleList(&position)) != nullptr; }));
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(test_support::WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
    platform::user::control::InjectKey(VK_DOWN, platform::user::control::KeyAction::Click);
    platform::user::control::InjectKey(VK_RETURN, platform::user::control::KeyAction::Click);
    ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr && position == 1; }));
    platform::user::control::InjectKey(VK_RETURN, platform::user::control::KeyAction::Click);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
    EXPECT_NE(Trace().find("suiteID=1"), std::string::npos) << Trace();

    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_NONE; }));
    PostMessageW(FindWindowW(u"Moltra_AMS", nullptr), WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));

    // A delete command to a manager that is not running asks, deletes and
    // ends without a list.
    manager_ = Start(u"-Delete x -SuiteName \"Demo OTA\" -VendorName Moltra");
    ASSERT_NE(manager_, nullptr);
    HWND ams = nullptr;
    ASSERT_TRUE(test_support::WaitUntil([&] { return (ams = FindWindowW(u"Moltra_AMS", nullptr)) != nullptr; }));
    DWORD pid = 0;
    GetWindowThreadProcessId(ams, &pid);
    const ShownBox box = WaitForBox(pid);
    EXPECT_EQ(
        box.text,
        u"Delete Demo OTA?\nThese MIDlets are deleted with it:\nHello\nEcho\nWorld\nPim\nSvg\nBtServer\nBtClient\nSmsSend\nSmsPush\nMedia\n");
    ASSERT_TRUE(PressWhenOffered(0));
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_EQ(Trace().find("AmsWnd ClientRect"), std::string::npos) << "no list was made";
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] { return (list = VisibleList(&position)) != nullptr; }));
    EXPECT_TRUE(test_support::WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1; }));
}

TEST_F(AmsOverTheAir, TooLittleStorageIsRefusedWithoutAReport)
{
    // Room for the JAR the descriptor names, but not for the install's own
    // files beside it.
    platform::device::ProfileSetInt("disk.free",
                                    static_cast<int64_t>(tools::device::DemoSuiteJar("Demo OTA").size()));
    manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(WaitForPrompt(u"There is not enough storage for this application.")) << Trace();
    ASSERT_TRUE(PressWhenOffered(0));
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(server_.Requests().empty());
}

namespace {

// A JAR that does not arrive whole: the user cancels while it stalls, or
// the connection is cut. The job ends with its message and nothing
// installed; a cancel is reported at once, a lost connection is queued and
// sent with the next install, before that install's own report.
TEST_F(AmsOverTheAir, AJarThatDoesNotArriveWholeEndsTheJobWithItsReport)
{
    const std::vector<uint8_t> jar = tools::device::DemoSuiteJar("Demo OTA");
    const std::string whole(jar.begin(), jar.end());
    const struct {
        const char* name;
        bool cancel;
        const char16_t* message;
        std::vector<std::string> reportsAtOnce;
    } cases[] = {
        {"cancel while the download stalls", true, u"The download was cancelled.", {"902 User Cancelled"}},
        {"connection cut in the body", false, u"The download failed.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t reportsBefore = Reports().size();
        net_test::HttpResponse broken(200, whole.substr(0, 100));
        if (c.cancel) {
            broken.body = whole;
            broken.stallAfter = 100;
        } else {
            broken.declaredLength = static_cast<long>(whole.size());
        }
        server_.Serve("/g.jar", broken);
        const std::filesystem::path file = root_.DeviceFile("\\My Documents\\g.jad");
        std::filesystem::copy_file(file, file.string() + ".keep",
                                   std::filesystem::copy_options::overwrite_existing);
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        if (c.cancel) {
            ASSERT_TRUE(test_support::WaitUntil([&] { return server_.Stalled() > 0; }));
            ASSERT_TRUE(WaitForPrompt(u"Downloading"));
            ASSERT_TRUE(PressWhenOffered(1));
            // The server answers one connection at a time: the report waits
            // for the stalled answer to go on, once the download was given up.
            ASSERT_TRUE(WaitForPrompt(u"Sending the installation report..."));
            server_.ReleaseStalled();
        }
        ASSERT_TRUE(WaitForPrompt(c.message)) << Trace();
        const std::vector<std::string> reports = Reports();
        EXPECT_EQ(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
                  c.reportsAtOnce);
        ASSERT_TRUE(PressWhenOffered(0));
        EXPECT_EQ(Finish(manager_), 0u);
        std::filesystem::rename(file.string() + ".keep", file);
    }

    // The next install sends the queued report before its own.
    server_.Serve("/g.jar", net_test::HttpResponse(200, whole));
    const size_t reportsBefore = Reports().size();
    manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
    ASSERT_TRUE(PressWhenOffered(0));
    ASSERT_TRUE(WaitForPrompt(u"Download complete."));
    ASSERT_TRUE(PressWhenOffered(0));
    ASSERT_TRUE(WaitForPrompt(u"Demo OTA is installed. Launch it now?"));
    const std::vector<std::string> reports = Reports();
    EXPECT_EQ(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
              (std::vector<std::string>{"903 Loss of Service", "900 Success"}));
    ASSERT_TRUE(PressWhenOffered(1));
    EXPECT_EQ(Finish(manager_), 0u);
}

}  // namespace
