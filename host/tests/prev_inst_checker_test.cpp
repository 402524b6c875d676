#include "utils/prev_inst_checker.h"

#include "device_root.h"
#include "run_child.h"
#include "trace_capture.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/test_hold.h"
#include "vm_window_protocol.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

namespace {

constexpr UINT kCommandLineMessage = VM_COMMAND_LINE;
// Bounds of the child's waits for the parent; generous, as the parent is one
// of many emulated processes on a busy machine.
constexpr DWORD kWaitMs = static_cast<DWORD>(test_support::kWaitBound.count());

std::u16string g_expected;
int g_result = 3;  // 3: no hand-over arrived in time

// A window of the program's class, as the first process shows it; null when
// the class or the window cannot be made.
HWND CreateVmWindow(WNDPROC proc)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = u"Moltra_VM";
    if (RegisterClassW(&wc) == 0)
        return nullptr;
    return CreateWindowExW(0, u"Moltra_VM", u"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

LRESULT CALLBACK FirstWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kCommandLineMessage) {
        // Taken as the programs take it: read and removed.
        std::u16string value;
        const bool present = RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine,
                                                value);
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine);
        g_result = !present ? 8 : value != g_expected ? 9 : wParam != 0 ? 10 : 0;
        PostQuitMessage(0);
        return 0;
    }
    if (msg == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The first process: holds the program's mutex, creates its window only when
// told to, and checks the command line handed over to it.
MOLTRA_CHILD_MAIN(VmFirstInstance)
{
    g_expected = StringUtil::Utf8ToWString(args.at(0).c_str(), static_cast<int>(args.at(0).size()));
    PrevInstChecker checker(u"Moltra_VM");
    if (checker.Existed())
        return 4;
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.holding");
    HANDLE createWindow = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.create");
    SetEvent(holding);
    if (WaitForSingleObject(createWindow, kWaitMs) != WAIT_OBJECT_0)
        return 5;
    HWND w = CreateVmWindow(FirstWndProc);
    if (w == nullptr)
        return 6;
    SetTimer(w, 1, kWaitMs, nullptr);  // bound on the wait for the hand-over
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        DispatchMessageW(&m);
    CloseHandle(holding);
    CloseHandle(createWindow);
    return g_result;
}

TEST(PrevInstCheckerCrossProcess, SecondStartHandsItsCommandLineToTheFirst)
{
    // The second start may come before the first process has its window;
    // it then waits for the window. Empty command lines are handed over too.
    const std::string cases[] = {"-R 3_1", "", "-SuiteName \"A b\" -VendorName <V>"};
    for (const std::string& line : cases) {
        test_support::DeviceRoot root;
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.holding");
        HANDLE createWindow = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.create");
        test_support::Child first = test_support::RunChild("VmFirstInstance", {line});
        // The start of the emulated child takes long on a busy machine; a
        // child that fails before it holds the mutex ends the wait at once.
        ASSERT_TRUE(test_support::WaitForChildEvent(first, holding)) << "child exit " << first.Wait();

        PrevInstChecker second(u"Moltra_VM");
        EXPECT_TRUE(second.Existed());
        bool handedOver = false;
        std::thread start([&] {
            handedOver = second.ActivatePreviousInstance(
                StringUtil::Utf8ToWString(line.c_str(), static_cast<int>(line.size())), SettingName::kVmCommandLine,
                kCommandLineMessage);
        });
        SetEvent(createWindow);
        start.join();
        EXPECT_TRUE(handedOver);
        EXPECT_EQ(first.Wait(), 0) << line;
        CloseHandle(holding);
        CloseHandle(createWindow);
    }
}

// A later start: waits for the first process's window (at most waitMs) and
// says how it came out: 10 handed over or gave up, 11 took over as the first.
MOLTRA_CHILD_MAIN(LaterStart)
{
    PrevInstChecker checker(u"Moltra_VM", static_cast<DWORD>(std::stoul(args.at(0))));
    if (!checker.Existed())
        return 4;
    const std::string event = args.size() > 2 ? args[2] : "h1.later.waiting";
    HANDLE waiting = OpenEventW(EVENT_ALL_ACCESS, FALSE,
                                StringUtil::Utf8ToWString(event.c_str(), static_cast<int>(event.size())).c_str());
    if (waiting != nullptr)
        SetEvent(waiting);
    const std::string line = args.size() > 1 ? args[1] : "-R 2";
    const bool ends = checker.ActivatePreviousInstance(
        StringUtil::Utf8ToWString(line.c_str(), static_cast<int>(line.size())), SettingName::kVmCommandLine,
        kCommandLineMessage);
    if (ends)
        return checker.Existed() ? 10 : 5;
    return checker.Existed() ? 6 : 11;
}

UINT g_handedOver = 0;

LRESULT CALLBACK TakenOverWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kCommandLineMessage) {
        g_handedOver = msg;
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(PrevInstCheckerCrossProcess, FirstProcessEndingBeforeItsWindowLeavesTheNextStartFirst)
{
    // This process starts second; the first one ends or is killed before it
    // made its window. This process then goes on as the first one, and a
    // start after that hands its command line over to it.
    for (std::string how : {"exit", "crash"}) {
        test_support::DeviceRoot root;
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.holding");
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.end");
        test_support::Child first = test_support::RunChild("FirstProcess", {how});
        ASSERT_TRUE(test_support::WaitForChildEvent(first, holding)) << "child exit " << first.Wait();
        {
            // On this (the test's main) thread, which lives on: the ownership
            // taken over is the thread's.
            PrevInstChecker second(u"Moltra_VM");
            ASSERT_TRUE(second.Existed());
            SetEvent(end);
            EXPECT_EQ(first.Wait(), how == "crash" ? 128 + SIGKILL : 0);
            EXPECT_FALSE(second.ActivatePreviousInstance(u"-R 1", SettingName::kVmCommandLine, kCommandLineMessage))
                << how;
            EXPECT_FALSE(second.Existed());

            HWND w = CreateVmWindow(TakenOverWndProc);
            ASSERT_NE(w, nullptr);
            g_handedOver = 0;
            test_support::Child third = test_support::RunChild("LaterStart", {"600000"});
            EXPECT_TRUE(test_support::PumpMessagesUntil([] { return g_handedOver != 0; })) << how;
            EXPECT_EQ(third.Wait(), 10) << how;
            DestroyWindow(w);
            UnregisterClassW(u"Moltra_VM", nullptr);
        }
        CloseHandle(holding);
        CloseHandle(end);
    }
}

TEST(PrevInstCheckerCrossProcess, LaterStartTakesOverWhenTheFirstEndsWhileItWaits)
{
    // The other order: this process is the first and ends (drops its mutex)
    // while the later start waits for a window that never comes.
    test_support::DeviceRoot root;
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, u"h1.later.waiting");
    test_support::Child later;
    {
        PrevInstChecker first(u"Moltra_VM");
        ASSERT_FALSE(first.Existed());
        later = test_support::RunChild("LaterStart", {"600000"});
        ASSERT_TRUE(test_support::WaitForChildEvent(later, waiting)) << "child exit " << later.Wait();
    }
    EXPECT_EQ(later.Wait(), 11);
    CloseHandle(waiting);
}

TEST(PrevInstCheckerCrossProcess, LaterStartGivesUpWhenTheRunningFirstShowsNoWindow)
{
    // The first process lives but never makes its window: the later start
    // ends after its bound instead of waiting (and keeping others waiting).
    test_support::DeviceRoot root;
    PrevInstChecker first(u"Moltra_VM");
    ASSERT_FALSE(first.Existed());
    EXPECT_EQ(test_support::RunChild("LaterStart", {"1000"}).Wait(), 10);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
}

// A first process: it ends ("exit") or is killed ("crash") when told,
// before it has a window; or it has a window that takes no command line
// handed over, and ends on the first one ("ends", as a program that is
// ending does) once told to look at its messages, or runs on without
// handling them until told to end ("lives"); or it takes the first command
// line handed over and its window goes at once ("takes").
std::string g_firstHow;
int g_firstTook = 0;

// Waits, when the test asks for it, until a later start holds at the point,
// or (an ending first) a second hand-over has come beside the first one.
void AwaitHeldAt(const char16_t* point)
{
    HANDLE held = OpenEventW(EVENT_ALL_ACCESS, FALSE, TestHeldName(u"Moltra_VM", point).c_str());
    if (held == nullptr)
        return;
    MSG m;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(held, 20) == WAIT_TIMEOUT &&
           !PeekMessageW(&m, nullptr, kCommandLineMessage, kCommandLineMessage, PM_NOREMOVE) &&
           GetTickCount() - start < kWaitMs) {
    }
    CloseHandle(held);
}

void ReleaseHoldAt(const char16_t* point)
{
    if (HANDLE hold = OpenEventW(EVENT_ALL_ACCESS, FALSE, TestHoldName(u"Moltra_VM", point).c_str())) {
        SetEvent(hold);
        CloseHandle(hold);
    }
}

LRESULT CALLBACK FirstProcessWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kCommandLineMessage || g_firstHow == "lives")
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    // An ending first takes its hand-overs only after a pause, so that two
    // of them could overlap; a taking one takes while the later start looks
    // away, between its look at the setting and its look at the window.
    const char16_t* point = g_firstHow == "takes" ? PrevInstChecker::kTestHoldFirstEndWait
                                                  : PrevInstChecker::kTestHoldHandOverWait;
    AwaitHeldAt(point);
    std::u16string value;
    if (g_firstHow == "takes" &&
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine, value))
        g_firstTook = RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine) &&
                      value == u"-R 4";
    DestroyWindow(hwnd);
    ReleaseHoldAt(point);
    PostQuitMessage(0);
    return 0;
}

bool CreateFirstProcessWindow()
{
    return CreateVmWindow(FirstProcessWndProc) != nullptr;
}

MOLTRA_CHILD_MAIN(FirstProcess)
{
    g_firstHow = args.at(0);
    PrevInstChecker checker(u"Moltra_VM");
    if (checker.Existed())
        return 4;
    HANDLE holding = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"h1.first.holding");
    HANDLE end = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"h1.first.end");
    if (!holding || !end)
        return 3;
    if (g_firstHow != "exit" && g_firstHow != "crash" && !CreateFirstProcessWindow())
        return 6;
    SetEvent(holding);
    if (g_firstHow != "takes" && WaitForSingleObject(end, kWaitMs) != WAIT_OBJECT_0)
        return 5;
    if (g_firstHow == "crash")
        raise(SIGKILL);
    if (g_firstHow != "ends" && g_firstHow != "takes")
        return 0;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        DispatchMessageW(&m);
    return g_firstHow == "takes" && !g_firstTook ? 9 : 0;
}

TEST(PrevInstCheckerCrossProcess, AFirstProcessThatTakesNothingLeavesTheLaterStartToRunIt)
{
    // An ending first process: once it has gone, the later start is the first
    // and runs its command line itself. A first one that lives on without
    // taking it: the later start gives up after its bound and ends, leaving
    // the command line for the first.
    const struct {
        std::string how;
        DWORD boundMs;
        bool laterEnds;
    } cases[] = {{"ends", 600000, false}, {"lives", 1000, true}};
    for (const auto& c : cases) {
        test_support::DeviceRoot root;
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.holding");
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.end");
        test_support::Child first = test_support::RunChild("FirstProcess", {c.how});
        ASSERT_TRUE(test_support::WaitForChildEvent(first, holding)) << "child exit " << first.Wait();
        if (!c.laterEnds)
            SetEvent(end);
        {
            PrevInstChecker later(u"Moltra_VM", c.boundMs);
            ASSERT_TRUE(later.Existed());
            EXPECT_EQ(later.ActivatePreviousInstance(u"-R 2", SettingName::kVmCommandLine, kCommandLineMessage),
                      c.laterEnds)
                << c.how;
            EXPECT_EQ(later.Existed(), c.laterEnds) << c.how;
            EXPECT_EQ(RegUtil::SettingValueExists(SettingName::kVmCommandLine), c.laterEnds) << c.how;
            SetEvent(end);
            EXPECT_EQ(first.Wait(), 0) << c.how;
        }
        CloseHandle(holding);
        CloseHandle(end);
    }
}

// A device with the settings key, the events of a first process, and those
// of a later start's hold at the point.
struct HeldHandOver {
    explicit HeldHandOver(const char16_t* point)
        : hold(CreateEventW(nullptr, TRUE, FALSE, TestHoldName(u"Moltra_VM", point).c_str())),
          held(CreateEventW(nullptr, TRUE, FALSE, TestHeldName(u"Moltra_VM", point).c_str()))
    {
        EXPECT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
    }
    ~HeldHandOver()
    {
        for (HANDLE h : {holding, end, hold, held})
            CloseHandle(h);
    }
    HeldHandOver(const HeldHandOver&) = delete;
    HeldHandOver& operator=(const HeldHandOver&) = delete;

    test_support::DeviceRoot root;
    RegObj settings;
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.holding");
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"h1.first.end");
    HANDLE hold;
    HANDLE held;
};

TEST(PrevInstCheckerCrossProcess, TwoLaterStartsAtAnEndingFirstBothRun)
{
    // The command line crosses in one setting: the second start waits until
    // the first one's hand-over is over, so neither overwrites the other's.
    // The first process ends on the first hand-over, which it takes only once
    // the other later start waits for it (or, were it not to wait, has
    // handed over beside it); one later start takes over from it, the other
    // from that one when it ends.
    HeldHandOver scene(PrevInstChecker::kTestHoldHandOverWait);
    test_support::Child first = test_support::RunChild("FirstProcess", {"ends"});
    ASSERT_TRUE(test_support::WaitForChildEvent(first, scene.holding)) << "child exit " << first.Wait();
    HANDLE aWaiting = CreateEventW(nullptr, TRUE, FALSE, u"h1.later.a");
    HANDLE bWaiting = CreateEventW(nullptr, TRUE, FALSE, u"h1.later.b");
    test_support::Child a = test_support::RunChild("LaterStart", {"600000", "-R 2", "h1.later.a"});
    test_support::Child b = test_support::RunChild("LaterStart", {"600000", "-R 3", "h1.later.b"});
    ASSERT_TRUE(test_support::WaitForChildEvent(a, aWaiting)) << "child exit " << a.Wait();
    ASSERT_TRUE(test_support::WaitForChildEvent(b, bWaiting)) << "child exit " << b.Wait();
    SetEvent(scene.end);
    EXPECT_EQ(a.Wait(), 11);
    EXPECT_EQ(b.Wait(), 11);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
    CloseHandle(aWaiting);
    CloseHandle(bWaiting);
}

TEST(PrevInstCheckerCrossProcess, ACommandLineTakenJustBeforeTheWindowWentRunsOnce)
{
    // The first process takes the command line and its window goes while
    // the later start looks away: the later start, finding no window, must
    // not take over and run the line a second time.
    HeldHandOver scene(PrevInstChecker::kTestHoldFirstEndWait);
    test_support::Child first = test_support::RunChild("FirstProcess", {"takes"});
    ASSERT_TRUE(test_support::WaitForChildEvent(first, scene.holding)) << "child exit " << first.Wait();
    {
        PrevInstChecker later(u"Moltra_VM");
        ASSERT_TRUE(later.Existed());
        EXPECT_TRUE(later.ActivatePreviousInstance(u"-R 4", SettingName::kVmCommandLine, kCommandLineMessage));
    }
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
}

TEST(PrevInstChecker, ACommandLineThatCannotBeWrittenIsNoHandOver)
{
    // Without the key above the settings the command line cannot be written
    // (a later start makes only the settings' own key): the running first
    // process is not told of a hand-over it would find empty, and the later
    // start ends with the failure traced.
    test_support::DeviceRoot root;
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"\\Software"), ERROR_SUCCESS);
    utils_test::TraceCapture trace;
    PrevInstChecker first(u"Moltra_VM");
    ASSERT_FALSE(first.Existed());
    HWND w = CreateVmWindow(DefWindowProcW);
    ASSERT_NE(w, nullptr);
    bool ends = false;
    std::thread start([&] {
        PrevInstChecker later(u"Moltra_VM", 1000);
        ends = later.ActivatePreviousInstance(u"-R 5", SettingName::kVmCommandLine, kCommandLineMessage);
    });
    start.join();
    EXPECT_TRUE(ends);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, kCommandLineMessage, kCommandLineMessage, PM_REMOVE));
    EXPECT_EQ(
        trace.Count(u"[ERROR][PrevInstChecker::ActivatePreviousInstance]RegUtil::SetString('VM_COMMAND_LINE') "
                    u"failed"),
        1);
    DestroyWindow(w);
    UnregisterClassW(u"Moltra_VM", nullptr);
}

TEST(PrevInstChecker, FirstProcessGoesOn)
{
    test_support::DeviceRoot root;
    PrevInstChecker first(u"Moltra_VM");
    EXPECT_FALSE(first.Existed());
    EXPECT_EQ(first.WaitForWindow(), nullptr);
    EXPECT_FALSE(first.ActivatePreviousInstance(u"-R 1", SettingName::kVmCommandLine, kCommandLineMessage));
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
    PrevInstChecker again(u"Moltra_VM");
    EXPECT_TRUE(again.Existed());  // same process counts as well: the mutex is device-wide
}

}  // namespace
