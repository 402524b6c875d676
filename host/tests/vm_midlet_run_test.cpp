// Moltra_VM running a preinstalled MIDlet suite for real: the program on a
// fresh device, the VM threads, the porting layer's run path, the VM wrapper
// and the stand-in VM kit, driven by a fake application manager in the test
// process through the window protocol.
#include "host/vm_window.h"

#include "core/device_root.h"
#include "demo/demo_hello.h"
#include "demo/demo_svg.h"
#include "demo/demo_toolkit_screen.h"
#include "device_root.h"
#include "display/screen.h"
#include "pim/pim_store.h"
#include "tools/device/demo_suite.h"
#include "tools/device/device_seed.h"
#include "user/control.h"

#include "host_test_util.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using host_test::Msg;
std::vector<Msg>& g_manager = host_test::ManagerMessages();

constexpr UINT kWaitTimer = 1;
// A bound, not a performance figure: the sanitizer build under emulation on a
// busy machine can take long for a first start.
constexpr UINT kWaitMs = 60000;

class VmMidletRunCrossProcess : public ::testing::Test {
protected:
    // A device as the device tool makes it: the programs, the installer's
    // settings and a ROM image holding the demo suite as suite 0. edit may
    // change the ROM folder before the image is built. A full disk is set
    // once the device is laid out, before any window or named object; the
    // storage then holds what a first start copies from the ROM (a write).
    void MakeDevice(void (*edit)(const std::string& romFolder) = nullptr, bool fullDisk = false)
    {
        const std::string rom = root_.HostPath("demo-rom");
        std::string error;
        ASSERT_TRUE(tools::device::WriteDemoSuiteRom(rom, &error)) << error;
        if (edit)
            edit(rom);
        tools::device::SeedOptions options;
        options.programDir = std::filesystem::path(MOLTRA_VM_PROGRAM).parent_path().string();
        options.romDir = rom;
        ASSERT_TRUE(tools::device::SeedInstallation(options, &error)) << error;
        if (fullDisk) {
            const std::pair<const char*, const char*> kFirstStartCopies[] = {{"_suites.idx", "suites.idx"},
                                                                             {"0.mss", "0.mss"}};
            for (const auto& [from, to] : kFirstStartCopies) {
                std::error_code failed;
                std::filesystem::copy_file(rom + "/midlet/" + from,
                                           root_.DeviceFile(std::string("\\Program Files\\Moltra\\java\\") + to),
                                           std::filesystem::copy_options::overwrite_existing, failed);
                ASSERT_FALSE(failed) << from << ": " << failed.message();
            }
            platform::device::ProfileSet("disk.full", "1");
        }

        g_manager.clear();
        manager_ = host_test::CreateManagerWindow();
        ASSERT_NE(manager_, nullptr);
    }

    void TearDown() override
    {
        platform::device::ProfileSet("disk.full", "0");
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, kWaitMs);
            CloseHandle(process_);
        }
        if (manager_ != nullptr)
            DestroyWindow(manager_);
    }

    // Starts the program as the manager does (no command line) and waits for
    // its window.
    void StartProgram()
    {
        std::u16string line;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE,
                                   0, nullptr, nullptr, nullptr, &pi));
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
        ASSERT_TRUE(WaitForManager(VM_NOTIFY_CREATE_VM_PROCESS));
        vm_ = reinterpret_cast<HWND>(g_manager.back().wParam);
        ASSERT_NE(vm_, nullptr);
        // The program's own (empty) command line brings the manager to the
        // front; requests posted before that could be overtaken by it.
        ASSERT_TRUE(PumpUntil([this] { return GetForegroundWindow() == manager_; }))
            << "the manager never came to the front";
    }

    // Pumps until done() holds or the program has ended; bounded.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0)
                return false;
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return true;
    }

    // Pumps until the manager has received the message count times in all;
    // bounded by a timer.
    bool WaitForManager(UINT msg, size_t count = 1)
    {
        SetTimer(manager_, kWaitTimer, kWaitMs, nullptr);
        for (;;) {
            size_t seen = 0;
            for (const Msg& m : g_manager)
                seen += m.msg == msg ? 1 : 0;
            if (seen >= count)
                return KillTimer(manager_, kWaitTimer), true;
            MSG m;
            if (GetMessageW(&m, nullptr, 0, 0) <= 0)
                return false;
            if (m.message == WM_TIMER && m.hwnd == manager_) {
                ADD_FAILURE() << "no message " << msg << " (#" << count << ") for the manager";
                return false;
            }
            DispatchMessageW(&m);
        }
    }

    DWORD WaitForExit()
    {
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(process_, kWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return code;
    }

    void Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        ASSERT_TRUE(PostMessageW(vm_, msg, wParam, lParam));
    }

    // The demo suite is suite 0, its MIDlet number 0.
    void StartDemo() { Post(VM_CMD_START_MIDLET, 0, VM_START_FROM_AMS); }

    // The program's message boxes (dialogs of its process).
    std::vector<HWND> ProgramDialogs() const
    {
        std::vector<HWND> out;
        for (const auto& node : platform::user::control::WindowTree())
            if (node.pid == pid_ && node.className == u"Dialog")
                out.push_back(node.hwnd);
        return out;
    }

    // The program's trace (UTF-16 on the device; its ASCII text here).
    std::string TraceText() const
    {
        std::ifstream trace(root_.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.trace.txt"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        return text;
    }

    bool Traced(const std::string& line) const { return TraceText().find(line) != std::string::npos; }

    // Starts demo.Hello and waits until its Canvas reached the display.
    void ShowHelloCanvas()
    {
        StartDemo();
        ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET)) << Diagnostics();
        ASSERT_TRUE(PumpUntil([this] { return Traced(kDemoScreenShownTrace) || Traced("demo.Hello: failed"); }))
            << Diagnostics();
        ASSERT_TRUE(Traced(kDemoScreenShownTrace)) << Diagnostics();
    }

    // The pen at a point of the VM window's client area; the window that
    // took it, null when none did.
    HWND Pen(platform::user::control::PenAction action, int x, int y) const
    {
        POINT at{x, y};
        ClientToScreen(vm_, &at);
        HWND taken = nullptr;
        return platform::user::control::InjectPen(action, at.x, at.y, &taken) ? taken : nullptr;
    }

    // What demo.Hello traced of the pointer events it got, in order
    // ("pressed 100,100").
    std::vector<std::string> PointerEvents() const
    {
        const std::string text = TraceText();
        const std::string mark = "demo.Hello: pointer ";
        std::vector<std::string> out;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const size_t from = at + mark.size();
            out.push_back(text.substr(from, text.find_first_of("\r\n", from) - from));
        }
        return out;
    }

    // What a failure report shows: the program's windows, what the manager
    // was told and the program's trace.
    std::string Diagnostics() const
    {
        std::string out = "windows of the program:\n";
        for (const auto& node : platform::user::control::WindowTree())
            if (node.pid == pid_)
                out += "  " + std::string(node.className.begin(), node.className.end()) +
                       (node.visible ? " (visible)\n" : "\n");
        std::ostringstream seen;
        for (const Msg& m : g_manager)
            seen << m << "\n";
        out += "manager got:\n" + seen.str();
        return out + "trace:\n" + TraceText();
    }

    test_support::DeviceRoot root_;
    HWND manager_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND vm_ = nullptr;
};

TEST_F(VmMidletRunCrossProcess, ManagerRunsTheSuiteTwiceWithPauseAndResumeThenEndsTheProgram)
{
    MakeDevice();
    StartProgram();
    g_manager.clear();

    StartDemo();
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET));
    EXPECT_TRUE(IsWindowVisible(vm_));
    EXPECT_EQ(SendMessageW(vm_, VM_CMD_GET_STATE, 0, 0), VM_VMSTATE_RUN);
    Post(VM_CMD_SUSPEND_MIDLET);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_SUSPEND_MIDLET));
    EXPECT_EQ(SendMessageW(vm_, VM_CMD_GET_STATE, 0, 0), VM_VMSTATE_SUSPEND);
    Post(VM_CMD_RESUME_MIDLET);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_RESUME_MIDLET));
    // The manager's stop asks to be told and to come to the front.
    Post(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET));

    // A manager's run leaves the program idle: the same process runs the
    // suite again.
    EXPECT_EQ(SendMessageW(vm_, VM_CMD_GET_STATE, 0, 0), VM_VMSTATE_NONE);
    StartDemo();
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET, 2));
    // Its screen, with both pictures of the JAR, reached the window.
    ASSERT_TRUE(PumpUntil([this] {
        const std::string text = TraceText();
        return text.find(kDemoScreenShownTrace) != std::string::npos ||
               text.find("demo.Hello: failed") != std::string::npos;
    })) << Diagnostics();
    EXPECT_NE(TraceText().find(kDemoScreenShownTrace), std::string::npos) << Diagnostics();
    EXPECT_EQ(TraceText().find("not drawn"), std::string::npos) << Diagnostics();
    Post(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET, 2));

    // With no MIDlet running, the kill request ends the program.
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_EQ(WaitForExit(), 0u);

    const std::vector<Msg> expected = {
        {VM_NOTIFY_START_MIDLET, 0, 0},   {VM_NOTIFY_SUSPEND_MIDLET, 0, 0}, {VM_NOTIFY_RESUME_MIDLET, 0, 0},
        {VM_NOTIFY_STOP_MIDLET, 0, 0x04}, {VM_NOTIFY_START_MIDLET, 0, 0},   {VM_NOTIFY_STOP_MIDLET, 0, 0x04},
    };
    std::vector<Msg> seen;
    for (const Msg& m : g_manager)
        if (m.msg != VM_NOTIFY_KILL_VM_PROCESS)
            seen.push_back(m);
    EXPECT_EQ(seen, expected);

    // The run went through the VM: its trace shows the wrapper's start and
    // the end of the porting services of both runs.
    const std::string text = TraceText();
    size_t runs = 0;
    for (size_t at = text.find("zsc_initialized=1"); at != std::string::npos;
         at = text.find("zsc_initialized=1", at + 1))
        ++runs;
    EXPECT_EQ(runs, 2u) << text;
}

// The manager's kill request ends the program only when no MIDlet runs:
// with one running it stops the MIDlet, untold, and the program stays for
// the manager's next run; the kill once idle ends it.
TEST_F(VmMidletRunCrossProcess, KillWhileAMidletRunsOnlyStopsItAndTheKillOnceIdleEndsTheProgram)
{
    MakeDevice();
    StartProgram();
    g_manager.clear();

    for (size_t run = 1; run <= 2; ++run) {
        StartDemo();
        ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET, run)) << Diagnostics();
        Post(VM_CMD_KILL_VM_PROCESS);
        ASSERT_TRUE(WaitForManager(VM_NOTIFY_KILL_VM_PROCESS, run));
        ASSERT_TRUE(PumpUntil([this] { return SendMessageW(vm_, VM_CMD_GET_STATE, 0, 0) == VM_VMSTATE_NONE; }))
            << "the MIDlet did not stop, or the program ended with it\n"
            << Diagnostics();
    }
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_TRUE(WaitForManager(VM_NOTIFY_KILL_VM_PROCESS, 3));
    EXPECT_EQ(WaitForExit(), 0u);

    // Neither stopped run was reported as ended.
    const std::vector<Msg> expected = {
        {VM_NOTIFY_START_MIDLET, 0, 0},    {VM_NOTIFY_KILL_VM_PROCESS, 0, 0}, {VM_NOTIFY_START_MIDLET, 0, 0},
        {VM_NOTIFY_KILL_VM_PROCESS, 0, 0}, {VM_NOTIFY_KILL_VM_PROCESS, 0, 0},
    };
    EXPECT_EQ(g_manager, expected);
}

TEST_F(VmMidletRunCrossProcess, AStartThatFailsTellsTheUserAndTheManagerAndEndsTheProgram)
{
    // Without its JAR the suite's MIDlet cannot load: the VM start fails.
    MakeDevice(
        [](const std::string& rom) { std::filesystem::remove(std::filesystem::path(rom) / "midlet/0.jar"); });
    StartProgram();
    g_manager.clear();

    StartDemo();
    // The program's box says the start failed; closing it lets the program go on.
    std::vector<HWND> boxes;
    ASSERT_TRUE(PumpUntil([&] { return !(boxes = ProgramDialogs()).empty(); })) << "no message box\n"
                                                                                << Diagnostics();
    PostMessageW(boxes.front(), WM_CLOSE_MSGBOX, 0, 0);

    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET));
    EXPECT_EQ(WaitForExit(), 0u);
    // Told to come to the front, and that the run failed.
    EXPECT_EQ(g_manager.front(), (Msg{VM_NOTIFY_STOP_MIDLET, 0, 0x24}));
}

TEST_F(VmMidletRunCrossProcess, TheSvgMidletShowsTheSuitesDocumentWithItsColourChanged)
{
    MakeDevice();
    StartProgram();
    g_manager.clear();

    // The suite's fifth MIDlet (number 4 in the high word).
    Post(VM_CMD_START_MIDLET, 4u << 16, VM_START_FROM_AMS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET));
    // The document came out of the JAR, took the DOM change and was rendered
    // into the window's frame; any failing step is traced instead.
    ASSERT_TRUE(PumpUntil([this] {
        const std::string text = TraceText();
        return text.find(kDemoSvgShownTrace) != std::string::npos ||
               text.find("demo.Svg: failed") != std::string::npos;
    })) << Diagnostics();
    ASSERT_NE(TraceText().find(kDemoSvgShownTrace), std::string::npos) << Diagnostics();
    EXPECT_EQ(TraceText().find("not drawn"), std::string::npos) << Diagnostics();
    Post(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET));
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(VmMidletRunCrossProcess, ThePimMidletExpandsExportsImportsAndSearchesTheStore)
{
    MakeDevice();
    // A to-do of another category due before the searched month is found by
    // neither search.
    std::string error;
    ASSERT_TRUE(
        sim::pim::Seed("contact\tFirstName=Ann\tLastName=Lee\n"
                       "event\tSubject=Lunch\tStart=2026-12-16T12:00:00\tEnd=2026-12-16T13:00:00\n"
                       "task\tSubject=Old errand\tCategories=Other\tDueDate=2026-11-02T09:00:00\n"
                       "task\tSubject=Buy cake\tCategories=Demo\tDueDate=2026-12-20T09:00:00\n",
                       &error))
        << error;
    StartProgram();
    g_manager.clear();

    // The suite's fourth MIDlet; it destroys itself when it is done.
    Post(VM_CMD_START_MIDLET, 3u << 16, VM_START_FROM_AMS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET)) << Diagnostics();
    const std::string text = TraceText();
    ASSERT_NE(text.find("demo.Pim: done"), std::string::npos) << Diagnostics();
    for (const char* line : {
             "demo.Pim: contact: Ann Lee",
             "demo.Pim: vCard: BEGIN:VCARD",
             "demo.Pim: event: Lunch at 2026-12-16 12:00",
             // Weekly from the start; the count counts from the start, so the
             // window, which leaves out the first, holds three of the four.
             "demo.Pim: repeat: weekly on Wednesday",
             "demo.Pim: repeat: 2026-12-23 12:00",
             "demo.Pim: repeat: 2026-12-30 12:00",
             "demo.Pim: repeat: 2027-01-06 12:00",
             "demo.Pim: vCalendar: BEGIN:VEVENT",
             "demo.Pim: vCalendar: SUMMARY:Lunch",
             "demo.Pim: imported: event Lunch at 2026-12-16 12:00",
             "demo.Pim: to-do added",
             "demo.Pim: category Demo: Buy cake",
             "demo.Pim: category Demo: 1 found",
             "demo.Pim: due 2026-12-01 to 2026-12-31: Buy cake",
             "demo.Pim: due 2026-12-01 to 2026-12-31: Call the demo contacts",
             "demo.Pim: due 2026-12-01 to 2026-12-31: 2 found",
             "demo.Pim: wrote root1/demo-pim.txt",
             "demo.Pim: record store: run 1 written and read back",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << Diagnostics();
    for (const char* line : {"repeat: 2026-12-16", "repeat: 2027-01-13", "failed", "Old errand"})
        EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << Diagnostics();

    // The store holds the new to-do beside the seeded ones.
    const std::string store = sim::pim::Dump();
    EXPECT_NE(store.find("Subject=Call the demo contacts\tDueDate=2026-12-24T09:00:00"), std::string::npos)
        << store;
    EXPECT_NE(store.find("Subject=Old errand"), std::string::npos) << store;
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(VmMidletRunCrossProcess, ThePimMidletsRecordStoreComesBackWholeAfterAKillWhileItWrites)
{
    // The program is killed once the MIDlet says it writes its record store;
    // the next run finds the store whole, with the record of the killed run
    // or of the one before, and writes the next.
    MakeDevice();
    StartProgram();
    Post(VM_CMD_START_MIDLET, 3u << 16, VM_START_FROM_AMS);
    ASSERT_TRUE(PumpUntil([this] {
        return TraceText().find("demo.Pim: record store: writing") != std::string::npos;
    })) << Diagnostics();
    ASSERT_TRUE(TerminateProcess(process_, 9));
    WaitForExit();

    g_manager.clear();
    StartProgram();  // the trace starts afresh
    g_manager.clear();
    Post(VM_CMD_START_MIDLET, 3u << 16, VM_START_FROM_AMS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET)) << Diagnostics();
    const std::string text = TraceText();
    EXPECT_EQ(text.find("record store: damaged"), std::string::npos) << Diagnostics();
    EXPECT_TRUE(text.find("demo.Pim: record store: run 1 written and read back") != std::string::npos ||
                text.find("demo.Pim: record store: run 2 written and read back") != std::string::npos)
        << Diagnostics();
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_EQ(WaitForExit(), 0u);
}

// A stroke on demo.Hello's Canvas whose pen is lifted while the MIDlet is
// paused ends with its release: the paused VM refuses the lift, and the
// window hands it on at the resume, before the next stroke.
TEST_F(VmMidletRunCrossProcess, APenLiftedWhileTheMidletIsPausedEndsItsStrokeAtTheResume)
{
    using platform::user::control::PenAction;
    MakeDevice();
    StartProgram();
    ShowHelloCanvas();

    ASSERT_EQ(Pen(PenAction::Down, 100, 100), vm_) << Diagnostics();
    ASSERT_TRUE(PumpUntil([this] { return Traced("demo.Hello: pointer pressed 100,100"); })) << Diagnostics();
    Post(VM_CMD_SUSPEND_MIDLET);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_SUSPEND_MIDLET)) << Diagnostics();
    ASSERT_EQ(Pen(PenAction::Up, 100, 100), vm_);
    Post(VM_CMD_RESUME_MIDLET);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_RESUME_MIDLET)) << Diagnostics();
    ASSERT_EQ(Pen(PenAction::Down, 50, 200), vm_);
    ASSERT_EQ(Pen(PenAction::Up, 50, 200), vm_);
    ASSERT_TRUE(PumpUntil([this] { return Traced("demo.Hello: pointer released 50,200"); })) << Diagnostics();
    EXPECT_EQ(PointerEvents(), (std::vector<std::string>{"pressed 100,100", "released 100,100", "pressed 50,200",
                                                         "released 50,200"}))
        << Diagnostics();
    Post(VM_CMD_KILL_VM_PROCESS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_KILL_VM_PROCESS));
}

// demo.Hello's toolkit screen: its List and TextBox hold what they show, so
// no scroll bar is shown and none takes the pen: a tap at the right edge,
// over the Alert, reaches the VM window. Every frame drawn from the
// screen's left edge is closed at its right edge (the Ticker's too).
TEST_F(VmMidletRunCrossProcess, TheToolkitScreenShowsNoScrollBarAndLeavesThePenToTheVmWindow)
{
    using platform::user::control::PenAction;
    MakeDevice();
    StartProgram();
    ShowHelloCanvas();
    Post(WM_KEYDOWN, VK_DOWN, 1);
    Post(WM_KEYUP, VK_DOWN, 1 | (LPARAM(1) << 30));
    ASSERT_TRUE(PumpUntil([this] { return Traced(kDemoToolkitScreenShownTrace) || Traced("demo.Hello: failed"); }))
        << Diagnostics();
    ASSERT_TRUE(Traced(kDemoToolkitScreenShownTrace)) << Diagnostics();

    size_t barsShown = 0;
    for (const auto& top : platform::user::control::WindowTree())
        for (const auto& child : top.children)
            barsShown += top.hwnd == vm_ && child.className == u"SCROLLBAR" && child.visible ? 1 : 0;
    EXPECT_EQ(barsShown, 0u) << Diagnostics();
    // Where a user's tap at (230, 200) of the screen lands.
    EXPECT_EQ(Pen(PenAction::Down, 230, 174), vm_) << Diagnostics();
    Pen(PenAction::Up, 230, 174);

    RECT client{};
    ASSERT_TRUE(GetClientRect(vm_, &client));
    POINT origin{0, 0};
    ClientToScreen(vm_, &origin);
    const sim::display::Frame screen = sim::display::ReadScreen();
    std::vector<int> openRows;
    for (int y = origin.y; y < origin.y + client.bottom && y < screen.height; ++y)
        if (screen.At(origin.x, y) == 0 && screen.At(origin.x + client.right - 1, y) != 0)
            openRows.push_back(y - origin.y);
    EXPECT_EQ(openRows, std::vector<int>{});
    Post(VM_CMD_KILL_VM_PROCESS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_KILL_VM_PROCESS));
}

TEST_F(VmMidletRunCrossProcess, OnAFullDiskTheDemoStartsAndDrawsWhileThePimMidletsWritesAreRefused)
{
    // The run files behind windows and shared memory stand for RAM: a full
    // disk stops what a MIDlet writes, not its start nor its screen. (The
    // trace is a file too, so the screen itself is read.)
    MakeDevice(nullptr, true);
    StartProgram();
    g_manager.clear();

    StartDemo();
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_START_MIDLET)) << Diagnostics();
    POINT origin{0, 0};
    ClientToScreen(vm_, &origin);
    constexpr uint16_t kTitleBand = (0x20 >> 3) << 11 | (0x3A >> 2) << 5 | 0x70 >> 3;  // 0x203A70
    EXPECT_TRUE(PumpUntil([&] { return sim::display::ReadScreen().At(origin.x + 2, origin.y + 2) == kTitleBand; }))
        << "the demo's screen never reached the display\n"
        << Diagnostics();
    Post(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET));

    // The PIM MIDlet runs to its end; the to-do it adds is refused.
    Post(VM_CMD_START_MIDLET, 3u << 16, VM_START_FROM_AMS);
    ASSERT_TRUE(WaitForManager(VM_NOTIFY_STOP_MIDLET, 2)) << Diagnostics();
    EXPECT_EQ(sim::pim::Dump().find("Call the demo contacts"), std::string::npos) << sim::pim::Dump();
    Post(VM_CMD_KILL_VM_PROCESS);
    EXPECT_EQ(WaitForExit(), 0u);
}

}  // namespace
