// Moltra_AMS as a real program on a device, with the real Moltra_VM started
// by it: one manager per device, its start-up checks, the run request that
// waits for the VM window, and the VM ended with the manager.
#include "ams_suites.h"
#include "core/device_root.h"
#include "demo_suite.h"
#include "device_root.h"
#include "device_seed.h"
#include "loopback_http_server.h"
#include "ovms_commit_journal.h"
#include "ovms_list.h"
#include "shell/control.h"
#include "test_pki.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "utils/test_hold.h"
#include "vm_window_protocol.h"
#include "wait_until.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The manager's visible list (defined with the over-the-air cases below).
HWND VisibleList(int* position);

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
        // A kill request while a MIDlet runs only stops the MIDlet: a run of
        // the manager's leaves the program resident and idle. Once idle (or
        // gone, for a run of its own command line), the next request ends it.
        if (HWND vm = FindWindowW(u"Moltra_VM", nullptr); vm != nullptr && VmState() != VM_VMSTATE_NONE) {
            PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
            test_support::WaitUntil([] {
                const LRESULT state = VmState();
                return state == VM_VMSTATE_NONE || state == -1;
            });
        }
        if (HWND vm = FindWindowW(u"Moltra_VM", nullptr))
            PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
        EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }))
            << "Moltra_VM did not end";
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

    // The manager started without a command line, once its list shows: its
    // window, with its process id in *pid; null when it did not come up.
    HWND StartWithList(DWORD* pid)
    {
        manager_ = Start(u"");
        int position = -1;
        if (manager_ == nullptr || !test_support::WaitUntil([&] { return VisibleList(&position) != nullptr; }))
            return nullptr;
        HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
        GetWindowThreadProcessId(ams, pid);
        return ams;
    }

    // How many times the manager's trace holds the text.
    size_t TraceCount(const char* text) const
    {
        const std::string trace = Trace();
        size_t count = 0;
        for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++count;
        return count;
    }

    static LRESULT VmState()
    {
        HWND vm = FindWindowW(u"Moltra_VM", nullptr);
        return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : -1;
    }

    // The device without its VM program.
    void DropVmProgram() const
    {
        const std::string conf = root_.HostPath("programs.conf");
        std::ifstream in(conf);
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.find("Moltra_VM.exe=") == std::string::npos)
                kept += line + "\n";
        in.close();
        std::ofstream(conf, std::ios::trunc) << kept;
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
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kAmsCommandLine));

    // The VM stays resident after the MIDlet ends; closing the manager then
    // ends the VM it started.
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_NONE; }));
    EXPECT_NE(FindWindowW(u"Moltra_VM", nullptr), nullptr);
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

// More run requests while the manager is starting the VM: activations in
// the MIDlet list and a hand-over by a second start. The manager never waits
// for its launcher while the launcher waits for it: one VM starts, runs the
// MIDlet, and the manager still answers and ends.
TEST_F(AmsProgramCrossProcess, RunRequestsDuringALaunchStartOneVm)
{
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    int position = -1;
    ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr; }));
    // The demo suite has several MIDlets: its activation opens their list.
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return SendMessageW(VisibleList(&position), LVM_GETITEMCOUNT, 0, 0) > 0; }));
    ASSERT_TRUE(
        test_support::WaitUntil([] { return GetForegroundWindow() == FindWindowW(u"Moltra_AMS", nullptr); }));
    platform::user::control::InjectKey(VK_RETURN, platform::user::control::KeyAction::Click);
    ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr && position == 1; }));
    for (int i = 0; i < 3; ++i)
        platform::user::control::InjectKey(VK_RETURN, platform::user::control::KeyAction::Click);
    HANDLE second = Start(u"-R 0_0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);

    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
    size_t vms = 0;
    for (const auto& node : platform::user::control::WindowTree())
        vms += node.className == u"Moltra_VM";
    EXPECT_EQ(vms, 1u) << Trace();
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_NONE; }));
    PostMessageW(FindWindowW(u"Moltra_AMS", nullptr), WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u) << Trace();
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

// A run request for a suite or MIDlet the device does not have, or with a
// number out of range (beyond an int, negative, beyond what the request to
// the VM carries, which must not alias MIDlet 0), is answered with the
// manager's own message, over its list: as the first start's command line
// and as a later start's handed over.
TEST_F(AmsProgramCrossProcess, ARunOfAMissingSuiteShowsTheListAndSaysSo)
{
    const char16_t* const lines[] = {
        u"-R 99999999999_-5", u"-R 9_0",           u"-R \"-1_0\"",         u"-R 0_-5", u"-R 0_99", u"-R 0_65536",
        u"-R 0_-65536",       u"-R 0_99999999999", u"-R \"-99999999999\"",
    };
    manager_ = Start(lines[0]);
    ASSERT_NE(manager_, nullptr);
    HWND ams = nullptr;
    ASSERT_TRUE(test_support::WaitUntil([&] { return (ams = FindWindowW(u"Moltra_AMS", nullptr)) != nullptr; }));
    DWORD pid = 0;
    GetWindowThreadProcessId(ams, &pid);
    for (const char16_t* line : lines) {
        const std::string shown(line, line + std::char_traits<char16_t>::length(line));
        if (line != lines[0]) {
            HANDLE second = Start(line);
            ASSERT_NE(second, nullptr) << shown;
            EXPECT_EQ(Finish(second), 0u) << shown;
        }
        const ShownBox box = WaitForBox(pid);
        ASSERT_NE(box.hwnd, nullptr) << shown;
        EXPECT_EQ(box.text, u"The Java application could not be found.") << shown;
        int position = -1;
        EXPECT_NE(VisibleList(&position), nullptr) << shown;
        EXPECT_EQ(position, 0) << shown;
        EXPECT_TRUE(IsWindowVisible(ams)) << shown;
        PostMessageW(box.hwnd, 1236, 0, 0);
        ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(box.hwnd); })) << shown;
    }
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr);
}

// The manager as a plain start leaves it: its suite list shown, its soft
// keys up and no box.
bool OnItsListWithSoftKeys(DWORD pid)
{
    int position = -1;
    HWND list = VisibleList(&position);
    if (list == nullptr || position != 0 || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < 1)
        return false;
    bool keys = false;
    for (const auto& node : platform::user::control::WindowTree()) {
        if (node.pid == pid && node.className == u"Dialog")
            return false;
        keys = keys || (node.pid == pid && node.className == u"menu_worker" && node.visible);
    }
    return keys;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A run request whose value names no suite id is ignored: the manager
// started with it, or handed it by a second start, is on its list as after
// a plain start (it used to show an empty window without soft keys).
TEST_F(AmsProgramCrossProcess, ARunWithoutASuiteIdIsIgnored)
{
    const char16_t* const lines[] = {u"-R abc", u"-R _0", u"-R \"\"", u"-R -1", u"-R"};
    for (const char16_t* line : lines) {
        const std::string shown(line, line + std::char_traits<char16_t>::length(line));
        manager_ = Start(line);
        ASSERT_NE(manager_, nullptr) << shown;
        HWND ams = nullptr;
        ASSERT_TRUE(
            test_support::WaitUntil([&] { return (ams = FindWindowW(u"Moltra_AMS", nullptr)) != nullptr; }));
        DWORD pid = 0;
        GetWindowThreadProcessId(ams, &pid);
        EXPECT_TRUE(test_support::WaitUntil([&] { return OnItsListWithSoftKeys(pid); })) << shown;

        HANDLE second = Start(line);
        ASSERT_NE(second, nullptr) << shown;
        EXPECT_EQ(Finish(second), 0u) << shown;
        const std::string handled = "command line '" + shown + "', kind=2";
        EXPECT_TRUE(test_support::WaitUntil([&] { return Count(Trace(), handled) == 2; })) << Trace();
        EXPECT_TRUE(OnItsListWithSoftKeys(pid)) << shown;
        EXPECT_EQ(GetForegroundWindow(), ams) << shown;
        PostMessageW(ams, WM_CLOSE, 0, 0);
        EXPECT_EQ(Finish(manager_), 0u) << shown;
    }
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr);
}

// A device that does not fully trust the manager makes it warn once, in a
// plain box owned by what was in front at its start, before it makes its
// window; the start goes on once the box is answered. Full trust shows none.
TEST_F(AmsProgramCrossProcess, LoweredTrustWarnsAndTheStartGoesOn)
{
    namespace control = platform::user::control;
    const std::u16string warning =
        u"Moltra is not signed as trusted on this device. Some Java features may not work.";
    HWND front = CreateWindowExW(0, u"STATIC", u"in front", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(front, nullptr);
    const struct {
        const char* trust;  // the profile's value; null: none set
        bool warns;
    } cases[] = {{nullptr, false}, {"1", true}, {"0", true}};
    for (const auto& c : cases) {
        const std::string shown = c.trust != nullptr ? c.trust : "(default)";
        if (c.trust != nullptr)
            platform::device::ProfileSet("caller.trust", c.trust);
        SetForegroundWindow(front);
        const size_t shownBefore = control::MessageBoxHistory().size();
        manager_ = Start(u"");
        ASSERT_NE(manager_, nullptr) << shown;
        if (c.warns) {
            std::vector<control::Box> boxes;
            ASSERT_TRUE(test_support::WaitUntil([&] { return !(boxes = control::OpenMessageBoxes()).empty(); }))
                << shown;
            EXPECT_EQ(boxes[0].caption, u"Java") << shown;
            EXPECT_EQ(boxes[0].text, warning) << shown;
            EXPECT_EQ(boxes[0].type, 0u) << shown;
            EXPECT_EQ(GetWindow(boxes[0].hwnd, GW_OWNER), front) << shown;
            EXPECT_EQ(FindWindowW(u"Moltra_AMS", nullptr), nullptr) << "the window waits for the answer";
            EXPECT_TRUE(control::AnswerMessageBox(boxes[0].hwnd, IDOK)) << shown;
        }
        int position = -1;
        ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr; })) << shown;
        EXPECT_EQ(control::MessageBoxHistory().size(), shownBefore + (c.warns ? 1 : 0)) << shown;
        PostMessageW(FindWindowW(u"Moltra_AMS", nullptr), WM_CLOSE, 0, 0);
        EXPECT_EQ(Finish(manager_), 0u) << shown;
        EXPECT_EQ(Trace().find("CeGetCallerTrust"), std::string::npos) << Trace();
    }
    DestroyWindow(front);
}

// The VM a manager started does not outlive what it was started for:
// closing its window while the MIDlet runs ends it and brings the manager's
// list back; closing the manager while the MIDlet runs stops the MIDlet and
// the VM ends too. A run asked for while the VM that was closed still ends
// (held after its window has gone) starts a new VM, which runs it once the
// old one has ended.
TEST_F(AmsProgramCrossProcess, TheVmEndsWithItsWindowOrItsManager)
{
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, TestHoldName(kVmTestHoldScope, kVmTestHoldExit).c_str());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, TestHeldName(kVmTestHoldScope, kVmTestHoldExit).c_str());
    manager_ = Start(u"-R 0_0");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
    HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
    ASSERT_NE(ams, nullptr);
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(held, test_support::kWaitBoundMs), WAIT_OBJECT_0) << "the VM was not held";
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr);
    int position = -1;
    EXPECT_TRUE(test_support::WaitUntil([&] { return IsWindowVisible(ams) && VisibleList(&position) != nullptr; }))
        << Trace();

    HANDLE second = Start(u"-R 0_0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    const bool launched = test_support::WaitUntil([&] { return TraceCount("RunExeThread::run() begin") == 2; });
    SetEvent(hold);
    ASSERT_TRUE(launched) << Trace();
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }))
        << "the VM stayed after its MIDlet and its manager";
    CloseHandle(hold);
    CloseHandle(held);
}

// A run of the manager's that is stopped ends as one that ends by itself:
// the VM window goes behind and the manager's list is in front, taking the
// keys. The stop of the device tool clears no flags and sets none; the
// manager's own asks to be told and brought forward.
TEST_F(AmsProgramCrossProcess, AStoppedRunGivesTheScreenBackToTheList)
{
    namespace control = platform::user::control;
    manager_ = Start(u"-R 0_0");
    ASSERT_NE(manager_, nullptr);
    const std::pair<WPARAM, LPARAM> stops[] = {{0, 0}, {12, 12}};
    for (const auto& [clear, set] : stops) {
        SCOPED_TRACE(testing::Message() << "stop flags " << clear << ", " << set);
        // The next run is asked of the manager, which is up by then, by a
        // second start.
        if (clear != stops[0].first) {
            HANDLE second = Start(u"-R 0_0");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(Finish(second), 0u);
        }
        ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
        HWND vm = FindWindowW(u"Moltra_VM", nullptr);
        HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
        ASSERT_TRUE(test_support::WaitUntil([&] { return GetForegroundWindow() == vm; }));
        PostMessageW(vm, VM_CMD_STOP_MIDLET, clear, set);
        int position = -1;
        EXPECT_TRUE(test_support::WaitUntil([&] {
            HWND list = VisibleList(&position);
            return VmState() == VM_VMSTATE_NONE && !IsWindowVisible(vm) && IsWindowVisible(ams) &&
                   GetForegroundWindow() == ams && list != nullptr && control::FocusWindow() == list;
        })) << "VM window "
            << (IsWindowVisible(vm) ? "shown" : "hidden") << ", manager "
            << (IsWindowVisible(ams) ? "shown" : "hidden");
    }
    PostMessageW(FindWindowW(u"Moltra_AMS", nullptr), WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
}

TEST_F(AmsProgramCrossProcess, WithoutAmsRunVmNothingIsStartedOrKilled)
{
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsRunVm, 0, false));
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
    DropVmProgram();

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
    ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmFontSize2));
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

namespace {

// The pen at a point of the screen, down and up: the window that took it.
HWND TapAt(int x, int y)
{
    namespace control = platform::user::control;
    HWND taken = nullptr;
    if (!control::InjectPen(control::PenAction::Down, x, y, &taken) ||
        !control::InjectPen(control::PenAction::Up, x, y))
        return nullptr;
    return taken;
}

std::u16string ClassOf(HWND window)
{
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The soft-key bars of a process that show.
int BarsShown(DWORD pid)
{
    int shown = 0;
    for (const auto& node : platform::user::control::WindowTree())
        shown += node.pid == pid && node.className == u"menu_worker" && node.visible;
    return shown;
}

}  // namespace

// Handed to a manager whose list is up, the install's questions lie over
// the list: a tap on a question's text reaches the question, which only its
// soft keys answer, and never the list under it. Declined to launch, the
// manager hides with its soft keys, which come back with its list at the
// next start.
TEST_F(AmsOverTheAir, AQuestionOverTheListTakesThePenAndTheManagerHidesWithItsSoftKeys)
{
    DWORD pid = 0;
    HWND ams = StartWithList(&pid);
    ASSERT_NE(ams, nullptr);
    int position = -1;
    HANDLE second = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    const auto jarFetches = [this] {
        const std::vector<std::string> requests = server_.Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const std::string& r) { return r.rfind("GET /g.jar", 0) == 0; });
    };
    const struct {
        const char16_t* question;
        int key;  // the soft key that answers it: 0 Yes, 1 No
    } questions[] = {{u"Install Demo OTA from Moltra?", 0}, {u"Demo OTA is installed. Launch it now?", 1}};
    for (const auto& q : questions) {
        ASSERT_TRUE(WaitForPrompt(q.question)) << Trace();
        // The prompt (its text, or its progress bar while that still shows)
        // takes the tap, not the list under it.
        HWND taken = TapAt(100, 40);
        EXPECT_TRUE(IsChild(ams, taken) && ClassOf(taken) != u"SysListView32") << "the tap reached the list";
        EXPECT_NE(PromptText().find(q.question), std::u16string::npos);
        EXPECT_EQ(jarFetches(), q.key == 0 ? 0 : 1);
        ASSERT_TRUE(PressWhenOffered(q.key));
        if (q.key == 0) {
            ASSERT_TRUE(WaitForPrompt(u"Download complete."));
            ASSERT_TRUE(PressWhenOffered(0));
        }
    }
    ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindowVisible(ams); })) << Trace();
    EXPECT_EQ(BarsShown(pid), 0) << "the hidden manager's soft keys";
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr) << "a tap ran the list's suite";
    EXPECT_EQ(jarFetches(), 1);

    second = Start(u"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    EXPECT_TRUE(test_support::WaitUntil([&] {
        HWND list = VisibleList(&position);
        return IsWindowVisible(ams) && list != nullptr && platform::user::control::FocusWindow() == list &&
               BarsShown(pid) == 1;
    })) << "the list with its soft keys";
    PostMessageW(ams, WM_CLOSE, 0, 0);
    EXPECT_EQ(Finish(manager_), 0u);
}

TEST_F(AmsOverTheAir, TooLittleStorageIsRefusedWithoutAReport)
{
    // Room for the JAR the descriptor names, but not for the install's own
    // files beside it; on a small volume and on one past 4 GiB, whose
    // figures do not fit 32 bits.
    const std::filesystem::path file = root_.DeviceFile("\\My Documents\\g.jad");
    for (const char* total : {"", "12884901888"}) {
        SCOPED_TRACE(std::string("volume size ") + total);
        if (total[0] != '\0')
            platform::device::ProfileSet("disk.total", total);
        platform::device::ProfileSetInt("disk.free",
                                        static_cast<int64_t>(tools::device::DemoSuiteJar("Demo OTA").size()));
        // The manager deletes the descriptor it read.
        std::filesystem::copy_file(file, file.string() + ".keep",
                                   std::filesystem::copy_options::overwrite_existing);
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(u"There is not enough storage for this application.")) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        EXPECT_EQ(Finish(manager_), 0u);
        EXPECT_TRUE(Reports().empty());
        EXPECT_TRUE(server_.Requests().empty());
        std::filesystem::rename(file.string() + ".keep", file);
    }
}

// A JAR that is not at its URL, or not of the size the descriptor gives,
// ends the job with one report, at once: 907 for the missing JAR, 904 for
// the size, found while it downloads. More bytes than the size are never
// taken in, even from a server that does not stop sending.
TEST_F(AmsOverTheAir, AJarMissingOrOfAnotherSizeEndsTheJobWithOneReport)
{
    const std::vector<uint8_t> jar = tools::device::DemoSuiteJar("Demo OTA");
    const std::string whole(jar.begin(), jar.end());
    const std::string longer = whole + std::string(64 * 1024, 'x');
    net_test::HttpResponse missing(404, "no such file");
    missing.reason = "Not Found";
    net_test::HttpResponse declaredLonger(200, whole + "trailing");
    net_test::HttpResponse unboundedLonger(200, longer);
    unboundedLonger.framing = net_test::HttpResponse::Framing::Close;
    // Holds the connection open past the size, as a server that keeps
    // sending does.
    unboundedLonger.stallAfter = static_cast<long>(whole.size() + 8192);
    net_test::HttpResponse unboundedShorter(200, whole.substr(0, whole.size() - 10));
    unboundedShorter.framing = net_test::HttpResponse::Framing::Close;
    const struct {
        const char* name;
        net_test::HttpResponse answer;
        const char16_t* message;
        const char* report;
    } cases[] = {
        {"not at its URL", missing, u"Downloading failed, HTTP status code=404 (Not Found)", "907 Invalid JAR"},
        {"a Content-Length past the size", declaredLonger,
         u"The application cannot be installed: the JAR size does not match", "904 JAR size mismatch"},
        {"a body that goes on past the size", unboundedLonger,
         u"The application cannot be installed: the JAR size does not match", "904 JAR size mismatch"},
        {"a body that ends short of the size", unboundedShorter,
         u"The application cannot be installed: the JAR size does not match", "904 JAR size mismatch"},
    };
    const std::filesystem::path file = root_.DeviceFile("\\My Documents\\g.jad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t reportsBefore = Reports().size();
        server_.Serve("/g.jar", c.answer);
        std::filesystem::copy_file(file, file.string() + ".keep",
                                   std::filesystem::copy_options::overwrite_existing);
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        if (c.answer.stallAfter >= 0) {
            // The server answers one connection at a time: the report waits
            // for the held answer, which the download has given up.
            ASSERT_TRUE(WaitForPrompt(u"Sending the installation report...")) << Trace();
            server_.ReleaseStalled();
        }
        ASSERT_TRUE(WaitForPrompt(c.message)) << Trace();
        const std::vector<std::string> reports = Reports();
        EXPECT_EQ(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
                  std::vector<std::string>{c.report});
        ASSERT_TRUE(PressWhenOffered(0));
        EXPECT_EQ(Finish(manager_), 0u);
        std::filesystem::rename(file.string() + ".keep", file);
    }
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

namespace {

// The files below a folder by their relative paths, with their bytes.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
    }
    return files;
}

// The rest of the install cases share these steps: a descriptor written
// into the device's documents, a job answered through its soft keys.
class OverTheAirJobsCrossProcess : public AmsOverTheAir {
protected:
    void WriteDocument(const std::string& name, const std::string& text) const
    {
        std::ofstream(root_.DeviceFile("\\My Documents\\" + name), std::ios::binary | std::ios::trunc) << text;
    }

    // The demo suite's JAR under a name of its own, made once.
    static const std::vector<uint8_t>& Jar(const std::string& suiteName)
    {
        static std::map<std::string, std::vector<uint8_t>> made;
        auto it = made.find(suiteName);
        if (it == made.end())
            it = made.emplace(suiteName, tools::device::DemoSuiteJar(suiteName)).first;
        return it->second;
    }

    // The demo suite's descriptor under another name, its JAR served at
    // /<path>.jar.
    std::string ServeSuite(const std::string& suiteName, const std::string& path)
    {
        const std::vector<uint8_t>& jar = Jar(suiteName);
        server_.Serve("/" + path + ".jar", net_test::HttpResponse(200, std::string(jar.begin(), jar.end())));
        return tools::device::DemoSuiteJad(jar.size(), suiteName, server_.Url("/" + path + ".jar")) +
               "MIDlet-Install-Notify: " + server_.Url("/notify") + "\n";
    }

    // Installs "Demo OTA" from the descriptor text and lets the started
    // manager end (launch declined); the question shows the line asked for.
    void InstallDemoOta(const std::string& jad, const char16_t* questionLine = u"")
    {
        WriteDocument("g.jad", jad);
        HANDLE manager = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
        EXPECT_NE(PromptText().find(questionLine), std::u16string::npos);
        ASSERT_TRUE(PressWhenOffered(0));
        ASSERT_TRUE(WaitForPrompt(u"Download complete."));
        ASSERT_TRUE(PressWhenOffered(0));
        ASSERT_TRUE(WaitForPrompt(u"Demo OTA is installed. Launch it now?"));
        ASSERT_TRUE(PressWhenOffered(1));
        ASSERT_EQ(Finish(manager), 0u);
    }

    // A soft key of the manager's prompt, once the manager is in front (a
    // paused MIDlet's window may still be on its way back).
    static bool PressOnManager(int key)
    {
        return test_support::WaitUntil([&] {
            char16_t name[32] = {};
            HWND front = GetForegroundWindow();
            return front != nullptr && GetClassNameW(front, name, 32) > 0 &&
                   std::u16string(name) == u"Moltra_AMS" && platform::shell::control::PressSoftKey(key);
        });
    }

    // Jobs the manager has ended so far.
    size_t JobsEnded() const { return TraceCount("AMS_OnAmsInstComplete,"); }

    // The suite storage's files.
    std::map<std::string, std::string> Storage() const
    {
        return FolderFiles(root_.DeviceFile("\\Program Files\\Moltra\\java"));
    }

    // The device seeded again with a certificate table that puts chains
    // under the test root into a trusted domain.
    void TrustTestRoot()
    {
        const std::string rom = root_.HostPath("trusting-rom");
        std::string error;
        ASSERT_TRUE(tools::device::WriteDemoSuiteRom(rom, &error)) << error;
        std::ofstream(rom + "/midlet/permission/CertificateTable.txt", std::ios::binary)
            << "1\tthird party\tCN=Test Root\n";
        tools::device::SeedOptions options;
        options.programDir = MOLTRA_PROGRAMS_DIR;
        options.romDir = rom;
        ASSERT_TRUE(tools::device::SeedInstallation(options, &error)) << error;
        test_pki::InstallRoot("root");
    }

    // The descriptor with a certificate chain (signer first) and the JAR's
    // signature by the signer's key.
    static std::string Signed(std::string jad, const std::vector<const char*>& chain,
                              const std::vector<uint8_t>& jar)
    {
        int n = 1;
        for (const char* cert : chain)
            jad += "MIDlet-Certificate-1-" + std::to_string(n++) + ": " + test_pki::Base64(test_pki::Der(cert)) +
                   "\n";
        return jad + "MIDlet-Jar-RSA-SHA1: " + test_pki::Base64(test_pki::Sign(chain.front(), jar)) + "\n";
    }
};

// An update of the suite that is running asks to stop it first: No leaves
// the MIDlet running and the job ends; Yes stops it, waits until it has
// stopped and then installs the update. A MIDlet that ended while the
// question was on screen, or a VM that is gone by then, leaves nothing to
// wait for: the update goes on.
TEST_F(OverTheAirJobsCrossProcess, UpdateOfARunningSuiteStopsItFirst)
{
    const std::string jad = ServeSuite("Demo OTA", "g");
    InstallDemoOta(jad);
    // The manager with its list, and the new suite run by a second start.
    manager_ = Start(u"");
    ASSERT_NE(manager_, nullptr);
    int position = -1;
    ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr; }));
    enum class Meanwhile { Nothing, MidletEnded, VmGone };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        int answer;  // soft key: 0 Yes, 1 No
        bool runningAfter;
    } cases[] = {
        {"kept running", Meanwhile::Nothing, 1, true},
        {"stopped and updated", Meanwhile::Nothing, 0, false},
        {"ended while asked, updated", Meanwhile::MidletEnded, 0, false},
        {"VM gone while asked, updated", Meanwhile::VmGone, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The MIDlet the earlier case left running, paused, or a new run.
        if (const LRESULT state = VmState(); state == VM_VMSTATE_NONE || state == -1) {
            HANDLE run = Start(u"-R 1_0");
            ASSERT_NE(run, nullptr);
            EXPECT_EQ(Finish(run), 0u);
            ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
        }
        const size_t reportsBefore = Reports().size();
        const size_t jobsBefore = JobsEnded();
        WriteDocument("g.jad", jad);
        HANDLE second = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Finish(second), 0u);
        ASSERT_TRUE(WaitForPrompt(u"Demo OTA is running. Stop it and install the new version?")) << Trace();
        // Paused while the manager is in front, but not stopped.
        EXPECT_NE(VmState(), VM_VMSTATE_NONE);
        if (c.meanwhile != Meanwhile::Nothing) {
            PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
            ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_NONE; }));
        }
        if (c.meanwhile == Meanwhile::VmGone) {
            PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_KILL_VM_PROCESS, 0, 0);
            ASSERT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
        }
        ASSERT_TRUE(PressOnManager(c.answer));
        if (c.answer == 0) {
            ASSERT_TRUE(WaitForPrompt(u"Replace it with the same version?")) << Trace();
            const LRESULT state = VmState();
            EXPECT_TRUE(state == VM_VMSTATE_NONE || state == -1) << "the MIDlet stopped before the question";
            ASSERT_TRUE(PressOnManager(0));
            ASSERT_TRUE(WaitForPrompt(u"Download complete."));
            ASSERT_TRUE(PressOnManager(0));
            ASSERT_TRUE(WaitForPrompt(u"Demo OTA is installed. Launch it now?"));
            const std::vector<std::string> reports = Reports();
            EXPECT_EQ(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
                      std::vector<std::string>{"900 Success"});
            ASSERT_TRUE(PressOnManager(1));
        }
        ASSERT_TRUE(test_support::WaitUntil([&] { return JobsEnded() > jobsBefore; })) << Trace();
        const LRESULT state = VmState();
        EXPECT_EQ(state != VM_VMSTATE_NONE && state != -1, c.runningAfter);
    }
}

// An install handed to the manager while a MIDlet of its list runs ends
// with the paused MIDlet in front again, asking whether to resume it: the
// question takes the keys and shows its own Yes and No soft keys, and the
// hidden manager keeps neither the focus nor its soft keys. Yes by its soft
// key resumes the MIDlet; No by the pen stops it, and the manager comes to
// the front with its list.
TEST_F(OverTheAirJobsCrossProcess, AfterAnInstallTheResumeQuestionTakesTheKeysAndThePen)
{
    namespace control = platform::user::control;
    const std::string jad = ServeSuite("Demo OTA", "g");
    DWORD managerPid = 0;
    HWND ams = StartWithList(&managerPid);
    ASSERT_NE(ams, nullptr);
    int position = -1;
    const struct {
        const char16_t* question;  // the install's first
        bool yes;                  // Yes by the soft key, else No by the pen
    } cases[] = {{u"Install Demo OTA from Moltra?", true}, {u"Replace it with the same version?", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yes ? "Yes" : "No");
        if (VmState() != VM_VMSTATE_RUN) {
            HANDLE run = Start(u"-R 0_0");
            ASSERT_NE(run, nullptr);
            EXPECT_EQ(Finish(run), 0u);
            ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
        }
        WriteDocument("g.jad", jad);
        HANDLE second = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Finish(second), 0u);
        // The lists laid out so far: the end of the install refreshes them.
        const auto layouts = [this] { return TraceCount("AmsWnd ClientRect="); };
        size_t layoutsBefore = 0;
        for (const char16_t* question : {c.question, u"Download complete.",
                                         u"Demo OTA is installed. Close the running application to start it."}) {
            ASSERT_TRUE(WaitForPrompt(question)) << Trace();
            layoutsBefore = layouts();
            ASSERT_TRUE(PressOnManager(0));
        }
        control::Box box;
        ASSERT_TRUE(test_support::WaitUntil([&] {
            for (const control::Box& open : control::OpenMessageBoxes())
                if (open.text.find(u"Do you want to resume it?") != std::u16string::npos)
                    box = open;
            return box.hwnd != nullptr && GetForegroundWindow() == box.hwnd;
        }));
        // Once the hidden manager has refreshed its lists (a message it
        // answers comes after the handler that did it), the question still
        // has the keys.
        ASSERT_TRUE(test_support::WaitUntil([&] { return layouts() > layoutsBefore; })) << Trace();
        SendMessageW(ams, WM_NULL, 0, 0);
        EXPECT_EQ(control::FocusWindow(), box.hwnd) << "the question has not the keys";
        EXPECT_FALSE(IsWindowVisible(ams));
        EXPECT_EQ(BarsShown(managerPid), 0) << "the hidden manager's soft keys";
        if (c.yes) {
            ASSERT_TRUE(PressWhenOffered(0));
            EXPECT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
        } else {
            // The right soft key, at the bottom of the screen.
            const POINT no{GetSystemMetrics(SM_CXSCREEN) * 3 / 4,
                           GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU) / 2};
            HWND keys = WindowFromPoint(no);
            EXPECT_EQ(GetParent(keys), box.hwnd) << "the question's soft keys are not at the bottom";
            EXPECT_EQ(TapAt(no.x, no.y), keys);
            EXPECT_TRUE(test_support::WaitUntil([&] {
                HWND list = VisibleList(&position);
                return VmState() == VM_VMSTATE_NONE && IsWindowVisible(ams) && list != nullptr &&
                       control::FocusWindow() == list && BarsShown(managerPid) == 1;
            })) << "the manager's list in front";
        }
        EXPECT_FALSE(IsWindow(box.hwnd));
    }
}

// The update question says how the new version relates to the installed
// one, as the storage compares them: an upgrade asks about a newer version,
// a downgrade about an older one. Each row updates the suite the row before
// it left.
TEST_F(OverTheAirJobsCrossProcess, TheUpdateQuestionNamesANewerOrAnOlderVersion)
{
    // A one-MIDlet suite at a version; its JAR served under that version.
    auto serve = [this](const std::string& version) {
        const std::string manifest =
            "Manifest-Version: 1.0\nMIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: " + version +
            "\nMIDlet-1: Play, , game.Play\nMicroEdition-Configuration: CLDC-1.1\n"
            "MicroEdition-Profile: MIDP-2.0\n";
        const std::vector<uint8_t> jar = tools::romimage::StoredZip(
            {{"META-INF/MANIFEST.MF", manifest}, {"game/Play.class", "\xCA\xFE\xBA\xBE"}});
        const std::string path = "/game-" + version + ".jar";
        server_.Serve(path, net_test::HttpResponse(200, std::string(jar.begin(), jar.end())));
        WriteDocument("g.jad", "MIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: " + version +
                                   "\nMIDlet-Jar-URL: " + server_.Url(path) + "\nMIDlet-Jar-Size: " +
                                   std::to_string(jar.size()) + "\nMIDlet-1: Play, , game.Play\n");
    };
    // Asks the question, answers Yes and declines the launch (the manager
    // is the fixture's, so that a failed step leaves no manager behind).
    auto install = [this](const char16_t* question) {
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(question)) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        ASSERT_TRUE(WaitForPrompt(u"Download complete.")) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        ASSERT_TRUE(WaitForPrompt(u"Game is installed. Launch it now?"));
        ASSERT_TRUE(PressWhenOffered(1));
        ASSERT_EQ(Finish(manager_), 0u);
    };
    serve("1.0");
    install(u"Install Game from Firm?\nVersion: 1.0\n");
    if (HasFatalFailure())
        return;

    const struct {
        const char* installed;
        const char* fresh;
        const char16_t* question;
    } cases[] = {
        {"1.0", "2.0",
         u"Replace it with a newer version?\nNew version: 2.0\nInstalled version: 1.0\nGame from Firm\n"},
        {"2.0", "1.0",
         u"Replace it with an older version?\nNew version: 1.0\nInstalled version: 2.0\nGame from Firm\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " to " + c.fresh);
        serve(c.fresh);
        install(c.question);
        if (HasFatalFailure())
            return;
    }
}

// A suite signed into a trusted domain is not replaced by an unsigned copy:
// the job ends with the refusal and the stored suite stays as it was.
TEST_F(OverTheAirJobsCrossProcess, AnUpdateFromALowerDomainIsRefused)
{
    TrustTestRoot();
    const std::string unsignedJad = ServeSuite("Demo OTA", "g");
    const std::string signedJad = Signed(unsignedJad, {"leaf", "inter"}, Jar("Demo OTA"));

    InstallDemoOta(signedJad, u"Signed application, domain: third party");

    const auto before = Storage();
    ASSERT_FALSE(before.empty());
    const size_t requestsBefore = server_.Requests().size();
    WriteDocument("g.jad", unsignedJad);
    manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(WaitForPrompt(u"The new version is less trusted than the installed one and cannot replace it."))
        << Trace();
    ASSERT_TRUE(PressWhenOffered(0));
    EXPECT_EQ(Finish(manager_), 0u);
    // The user refused nothing: the server learns that the suite was not
    // authorised to take the place.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"900 Success", "910 Application authorization failure"}));
    const std::vector<std::string> requests = server_.Requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i)
        EXPECT_NE(requests[i].rfind("GET /g.jar", 0), 0u) << "no JAR is fetched for a refused update";
    EXPECT_EQ(Storage(), before);
}

// A descriptor whose certificate chains all fail is refused with the reason
// the chains give, a signer out of its time or any other failure, and the
// server gets one report, the authentication failure.
TEST_F(OverTheAirJobsCrossProcess, ADescriptorWhoseChainsFailIsRefusedWithOneReport)
{
    TrustTestRoot();
    const std::string unsignedJad = ServeSuite("Demo OTA", "g");
    const int64_t sixtyDaysMs = 60LL * 24 * 3600 * 1000;
    const struct {
        const char* name;
        std::vector<const char*> chain;
        int64_t clockOffsetMs;
        const char16_t* message;
    } cases[] = {
        {"signer out of its time",
         {"leaf", "inter"},
         sixtyDaysMs,
         u"Demo OTA: the signer's certificate cannot be verified."},
        {"under a root the device does not know",
         {"stranger_leaf", "stranger"},
         0,
         u"Demo OTA: the signature cannot be verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::device::ProfileSetInt("clock.offset_ms", c.clockOffsetMs);
        const size_t reportsBefore = Reports().size();
        WriteDocument("g.jad", Signed(unsignedJad, c.chain, Jar("Demo OTA")));
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(c.message)) << Trace();
        ASSERT_TRUE(PressWhenOffered(0));
        EXPECT_EQ(Finish(manager_), 0u);
        const std::vector<std::string> reports = Reports();
        EXPECT_EQ(std::vector<std::string>(reports.begin() + static_cast<long>(reportsBefore), reports.end()),
                  std::vector<std::string>{"909 Application authentication failure"});
    }
    platform::device::ProfileSetInt("clock.offset_ms", 0);
    for (const std::string& request : server_.Requests())
        EXPECT_EQ(request.rfind("GET /g.jar", 0), std::string::npos) << "no JAR is fetched for a refused suite";
}

// A Yes to "launch now" takes the new suite to the list at once: a target handed over
// by a second start while the job ran is dropped, never fetched, and its
// descriptor is left where it was.
TEST_F(OverTheAirJobsCrossProcess, ALaunchDropsTheTargetsQueuedMeanwhile)
{
    const std::string first = ServeSuite("Demo OTA", "g");
    const std::string queued = ServeSuite("Demo Two", "h");
    const std::vector<uint8_t>& jar = Jar("Demo OTA");
    net_test::HttpResponse stalling(200, std::string(jar.begin(), jar.end()));
    stalling.stallAfter = 100;
    server_.Serve("/g.jar", stalling);
    WriteDocument("g.jad", first);
    WriteDocument("h.jad", queued);

    manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
    ASSERT_TRUE(PressWhenOffered(0));
    // While the JAR stalls no question waits: the handed-over target only
    // joins the queue.
    ASSERT_TRUE(test_support::WaitUntil([&] { return server_.Stalled() > 0; }));
    HANDLE second = Start(u"-I \"\\My Documents\\h.jad\"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    ASSERT_TRUE(test_support::WaitUntil([this] {
        return Trace().find("h.jad\"', kind=0, mode=2") != std::string::npos;
    })) << Trace();
    server_.ReleaseStalled();
    ASSERT_TRUE(WaitForPrompt(u"Download complete.")) << Trace();
    ASSERT_TRUE(PressWhenOffered(0));
    ASSERT_TRUE(WaitForPrompt(u"Demo OTA is installed. Launch it now?"));
    ASSERT_TRUE(PressWhenOffered(0));

    // The new suite has several MIDlets: the launch opens its MIDlet list.
    int position = -1;
    HWND list = nullptr;
    ASSERT_TRUE(test_support::WaitUntil([&] {
        return (list = VisibleList(&position)) != nullptr && position == 1;
    })) << Trace();
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 10);
    EXPECT_NE(Trace().find("AMS_OnAmsInstComplete, suiteID=1,"), std::string::npos);
    for (const std::string& request : server_.Requests())
        EXPECT_EQ(request.find("/h.jar"), std::string::npos) << request;
    EXPECT_TRUE(std::filesystem::exists(root_.DeviceFile("\\My Documents\\h.jad")));
    EXPECT_EQ(Reports(), std::vector<std::string>{"900 Success"});
}

}  // namespace

namespace {

// A command line handed over by a second start, by the state of the first
// manager: its window mode, whether a MIDlet runs, and whether the device
// has its VM program at all. The second start ends at once and shows
// nothing; the first acts.
enum class FirstState { List, Running, Installing };
enum class Outcome { Box, Trace, VmRuns, VmInFront, ManagerInFront };

struct HandOver {
    const char* name;
    FirstState state;
    bool vmAbsent;
    const char16_t* line;
    Outcome outcome;
    const char* text;  // the box's text or a trace line
};

void PrintTo(const HandOver& row, std::ostream* out)
{
    *out << row.name;
}

class SecondInstanceCrossProcess : public OverTheAirJobsCrossProcess,
                                   public ::testing::WithParamInterface<HandOver> {
protected:
    static std::u16string ClassInFront()
    {
        char16_t name[32] = {};
        HWND front = GetForegroundWindow();
        if (front == nullptr || GetClassNameW(front, name, 32) == 0)
            return {};
        return name;
    }
};

TEST_P(SecondInstanceCrossProcess, TheFirstManagerActsByItsState)
{
    const HandOver& row = GetParam();
    if (row.vmAbsent)
        DropVmProgram();
    int position = -1;
    switch (row.state) {
    case FirstState::List:
    case FirstState::Running:
        manager_ = Start(u"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(test_support::WaitUntil([&] { return VisibleList(&position) != nullptr; }));
        if (row.state == FirstState::Running) {
            HANDLE run = Start(u"-R 0_0");
            ASSERT_NE(run, nullptr);
            ASSERT_EQ(Finish(run), 0u);
            ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
        }
        break;
    case FirstState::Installing:
        manager_ = Start(u"-I \"\\My Documents\\g.jad\"");
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(WaitForPrompt(u"Install Demo OTA from Moltra?")) << Trace();
        break;
    }
    HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
    ASSERT_NE(ams, nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(ams, &pid);

    HANDLE second = Start(row.line);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);
    EXPECT_EQ(FindWindowW(u"Moltra_AMS", nullptr), ams) << "one manager";
    const std::u16string text(row.text, row.text + std::strlen(row.text));
    switch (row.outcome) {
    case Outcome::Box: EXPECT_EQ(WaitForBox(pid).text, text) << Trace(); break;
    case Outcome::Trace:
        EXPECT_TRUE(test_support::WaitUntil([&] { return Trace().find(row.text) != std::string::npos; }))
            << Trace();
        break;
    case Outcome::VmRuns:
        EXPECT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << Trace();
        break;
    case Outcome::VmInFront:
        EXPECT_TRUE(test_support::WaitUntil([] { return ClassInFront() == u"Moltra_VM"; })) << Trace();
        break;
    case Outcome::ManagerInFront:
        EXPECT_TRUE(test_support::WaitUntil([] { return ClassInFront() == u"Moltra_AMS"; })) << Trace();
        break;
    }
}

const HandOver kHandOvers[] = {
    {"NothingToAListBringsTheManagerForward", FirstState::List, false, u"", Outcome::ManagerInFront, ""},
    {"NothingWhileAMidletRunsBringsTheVmForward", FirstState::Running, false, u"", Outcome::VmInFront, ""},
    {"NothingDuringAnInstallBringsThePromptForward", FirstState::Installing, false, u"", Outcome::ManagerInFront,
     ""},
    {"RunFromAListStartsTheVm", FirstState::List, false, u"-R 0_0", Outcome::VmRuns, ""},
    {"RunWithoutAVmProgramIsReported", FirstState::List, true, u"-R 0_0", Outcome::Box,
     "The Java runtime could not be started."},
    {"RunDuringAnInstallStartsTheVm", FirstState::Installing, false, u"-R 0_0", Outcome::VmRuns, ""},
    {"RunWithoutASuiteIdWhileAMidletRunsBringsTheVmForward", FirstState::Running, false, u"-R abc",
     Outcome::VmInFront, ""},
    {"RunOfTheRunningMidletDoesNothing", FirstState::Running, false, u"-R 0_0", Outcome::Trace,
     "first instance and second instance are running same MIDlet"},
    {"DeleteWhileAMidletRunsIsRefused", FirstState::Running, false, u"-Delete x -SuiteName Demo -VendorName Moltra",
     Outcome::Box, "A MIDlet is running. Close it before deleting an application."},
    {"DeleteDuringAnInstallIsRefused", FirstState::Installing, false,
     u"-Delete x -SuiteName Demo -VendorName Moltra", Outcome::Box,
     "An installation is under way. Delete the application when it has ended."},
    {"DeleteOfAnUnknownSuiteIsReported", FirstState::List, false, u"-Delete x -SuiteName Nope -VendorName Moltra",
     Outcome::Trace, "Unknown suite:{suiteName=Nope, vendorName=Moltra}"},
    {"InstallWhileAMidletRunsOpensThePrompt", FirstState::Running, false, u"-I \"\\My Documents\\g.jad\"",
     Outcome::Trace, "kind=0, mode=0, running=1"},
};

INSTANTIATE_TEST_SUITE_P(, SecondInstanceCrossProcess, ::testing::ValuesIn(kHandOvers),
                         [](const ::testing::TestParamInfo<HandOver>& info) { return info.param.name; });

}  // namespace

namespace {

// The files of a that b lacks or holds otherwise, and those b has alone.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string out;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end())
            out += "extra " + name + " ";
        else if (other->second != bytes)
            out += "changed " + name + " ";
    }
    for (const auto& [name, bytes] : b)
        if (a.find(name) == a.end())
            out += "missing " + name + " ";
    return out;
}

// The storage a manager leaves when it ends after each step of an install's
// commit (each file write or rename), kept by the commit's step hook.
std::filesystem::path g_storageFolder;
std::filesystem::path g_commitStates;
int g_lastStep = 0;

void KeepCommitState(int step)
{
    std::filesystem::copy(g_storageFolder, g_commitStates / std::to_string(step),
                          std::filesystem::copy_options::recursive);
    g_lastStep = std::max(g_lastStep, step);
}

// Whatever step the manager ended after, its next start shows the suites
// as they were or with the new one whole, and leaves the storage so.
TEST_F(AmsProgramCrossProcess, AnInstallEndedDuringItsCommitIsWholeOrGoneAtTheNextStart)
{
    namespace fs = std::filesystem;
    g_storageFolder = root_.DeviceFile("\\Program Files\\Moltra\\java");
    g_commitStates = root_.HostPath("commit-states");
    fs::create_directories(g_commitStates);
    g_lastStep = 0;
    ASSERT_NE(cOvmsList::Init(), 0);
    const auto before = FolderFiles(g_storageFolder);
    ovms_journal_setStepHook(KeepCommitState);
    const bool installed = ams_test::InstallSuite("Alpha", "");
    ovms_journal_setStepHook(nullptr);
    ASSERT_TRUE(installed);
    const auto after = FolderFiles(g_storageFolder);
    cOvmsList::Fini();
    ASSERT_NE(before, after);
    ASSERT_GE(g_lastStep, 2);

    int takenBack = 0;
    int finished = 0;
    for (int step = 1; step <= g_lastStep; ++step) {
        SCOPED_TRACE("ended after step " + std::to_string(step));
        fs::remove_all(g_storageFolder);
        fs::copy(g_commitStates / std::to_string(step), g_storageFolder, fs::copy_options::recursive);
        manager_ = Start(u"");
        ASSERT_NE(manager_, nullptr);
        HWND list = nullptr;
        int position = -1;
        ASSERT_TRUE(test_support::WaitUntil([&] { return (list = VisibleList(&position)) != nullptr; }));
        const LRESULT rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        PostMessageW(FindWindowW(u"Moltra_AMS", nullptr), WM_CLOSE, 0, 0);
        EXPECT_EQ(Finish(manager_), 0u);
        auto now = FolderFiles(g_storageFolder);
        // The list's category file is the manager's own, made at its start.
        now.erase("category.dat");
        EXPECT_TRUE(now == before || now == after) << Differences(now, before) << "| " << Differences(now, after);
        EXPECT_EQ(rows, now == after ? 2 : 1) << "the ROM suite, and Alpha when its commit holds";
        takenBack += now == before;
        finished += now == after;
    }
    EXPECT_GE(takenBack, 1);
    EXPECT_GE(finished, 1);
}

}  // namespace
