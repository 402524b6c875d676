// MIDlet runs driven through the VM window with the real VM threads and
// mailboxes; the control and execution sides are small fakes that answer the
// way the VM would, or not at all.
#include "host/vm_run_control.h"

#include "host/vm_window.h"
#include "host_test_util.h"
#include "kjava_mbox.h"
#include "kjava_vm_thread.h"
#include "ovc_test_util.h"
#include "ovms_list.h"
#include "shell/control.h"
#include "time/clock.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "utils/soft_key_bar.h"
#include "wait_until.h"
#include "zv_system.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using host_test::Msg;
std::vector<Msg>& g_manager = host_test::ManagerMessages();

// How the fake VM answers.
struct Scenario {
    int startResult = 0;      // nonzero: the start fails with it
    bool ignoreStop = false;  // the MIDlet never answers a stop
};
Scenario g_scenario;
std::atomic<int> g_lastStartResult{0};
std::atomic<uint32_t> g_status{0};
std::atomic<int> g_terminations{0};

int ControlCommand(const VmControlCommand* c)
{
    switch (c->command) {
    case VM_CMD_START:
        if (g_scenario.startResult != 0) {
            g_lastStartResult = g_scenario.startResult;
            kjava_vmStateCallback(3);
            return 2;
        }
        g_lastStartResult = 0;
        g_status = 20;
        kjava_vmStateCallback(4);
        return 1;
    case VM_CMD_SUSPEND: kjava_vmStateCallback(2); return 1;
    case VM_CMD_RESUME: kjava_vmStateCallback(1); return 1;
    case VM_CMD_STOP:
        if (g_scenario.ignoreStop)
            return 1;
        g_status = 23;
        kjava_vmStateCallback(3);
        return 2;
    case VM_CMD_TERMINATED:
        g_status = 4;
        kjava_vmStateCallback(3);
        return 2;
    default: return 0;
    }
}

// The execution side of a running VM: it takes the event lock now and then
// and otherwise waits on its mailbox, where the end of the run finds it.
int ExecCommand(const VmControlCommand* c)
{
    if (c->command != VM_CMD_START)
        return 0;
    for (;;) {
        ZvSystemLock();
        ZvSystemUnlock();
        if (kjava_mbox_wait(KJAVA_MBOX_EXEC) != 0)
            return 2;
        VmMailboxMessage* m = nullptr;
        kjava_mbox_tryReceive(KJAVA_MBOX_EXEC, &m);
        if (m)
            kjava_mbox_freeMessage(m);
    }
}

int Terminate(int)
{
    ++g_terminations;
    g_lastStartResult = -11;
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_TERMINATED);
    return 0;
}

class VmRun : public ovc_test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ASSERT_TRUE(host_test::InstallVmLanguage(device_));
        InstallRomImage({{"midlet/_suites.idx", ovc_test::EmptyIndex(1)}});
        ASSERT_EQ(cOvmsList::Init(), 1);
        OVMS_SuiteInfo suite = ovc_test::SuiteRecord("Demo", "Vendor", 0);
        suite.midletCount = 2;
        ASSERT_EQ(ovms_idx_addSuite(&suite, &suiteId_), 0);
        ASSERT_EQ(ovms_idx_fini(1), 0);
        ASSERT_EQ(ovms_idx_init(), 0);
        ASSERT_TRUE(cOvmsList::Fini());

        g_scenario = Scenario{};
        g_lastStartResult = 0;
        g_status = 0;
        g_terminations = 0;
        KJavaVmThreadHandlers handlers{};
        handlers.execHandleCommand = ExecCommand;
        handlers.controlHandleCommand = ControlCommand;
        handlers.postToVmWindow = VmWnd_PostMessage;
        kjava_setVmThreadHandlers(handlers);
        VmRunHooks hooks{};
        hooks.vmStatus = [] { return g_status.load(); };
        hooks.startResult = [] { return g_lastStartResult.load(); };
        hooks.terminateVm = Terminate;
        hooks.suspendAllowed = [] { return 1; };
        hooks.suspendMedia = hooks.resumeMedia = hooks.resetMediaPauseCount = [] {};
        VmRun_SetHooks(hooks);

        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        manager_ = host_test::CreateManagerWindow();
        ASSERT_NE(manager_, nullptr);
        // Window timers stand still unless a test moves the clock: a slow
        // machine must not let a stop time out.
        platform::time::EnableVirtualClock();
        VmWnd_State() = VmWndState{};
        ASSERT_TRUE(VmWnd_Create());
        vm_ = VmWnd_GetHandle();
        SetFocus(vm_);  // the user looks at the VM window
        Pump();
        g_manager.clear();
        own_.clear();
    }

    void TearDown() override
    {
        platform::time::DisableVirtualClock();
        kjava_killVmThread();
        // A run the test left running or suspended keeps the process's
        // soft-key bar, whose handle a window of the next test's device may
        // take again: it goes with this device's windows.
        SoftKeyBar_Fini();
        DestroyWindow(vm_);
        DestroyWindow(manager_);
        StorageTest::TearDown();
    }

    // Handles what is queued; the window's own WM_DESTROY posts are noted,
    // not carried out, so that the window stays for the next step.
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.hwnd == vm_ && (m.message == WM_DESTROY ||
                                  (m.message >= VM_CMD_START_MIDLET && m.message <= VM_NOTIFY_STOP_MIDLET)))
                own_.push_back({m.message, m.wParam, m.lParam});
            if (m.message == WM_DESTROY)
                continue;
            DispatchMessageW(&m);
        }
    }

    // Pumps until done() holds, for at most thirty seconds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + test_support::kWaitBound;
        for (;;) {
            Pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }

    bool UntilState(LONG state)
    {
        const bool reached = PumpUntil([state] { return VmWnd_State().lVmState == state; });
        if (!reached) {
            for (const Msg& m : own_)
                ADD_FAILURE() << "handled " << m;
            ADD_FAILURE() << "state " << VmWnd_State().lVmState;
        }
        return reached;
    }

    bool RunEnded()
    {
        return PumpUntil([] { return VmWnd_State().lVmState == VM_VMSTATE_NONE && kjava_vmExecThread == nullptr; });
    }

    void Start(int midlet, LPARAM flags)
    {
        VmWnd_PostMessage(VM_CMD_START_MIDLET, static_cast<WPARAM>(suiteId_ | (midlet << 16)), flags);
    }

    int suiteId_ = -1;
    HWND manager_ = nullptr;
    HWND vm_ = nullptr;
    std::vector<Msg> own_;
};

TEST_F(VmRun, StartPauseResumeStopOfAManagerRun)
{
    Start(1, VM_START_FROM_AMS);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    EXPECT_TRUE(IsWindowVisible(vm_));
    EXPECT_EQ(GetRunningSuiteInfo()->suiteId, suiteId_);
    EXPECT_STREQ(GetRunningSuiteInfo()->name, "Demo");
    EXPECT_FALSE(VmRun_WaitCursorShown());
    DWORD action = 0;
    EXPECT_TRUE(RegUtil::GetDword(HKEY_LOCAL_MACHINE, kActionMethodKey, kActionMethodValue, &action));
    EXPECT_EQ(action, kActionMethodMidlet);

    VmWnd_PostMessage(VM_CMD_SUSPEND_MIDLET, 0, 0);
    ASSERT_TRUE(UntilState(VM_VMSTATE_SUSPEND));
    EXPECT_TRUE(RegUtil::GetDword(HKEY_LOCAL_MACHINE, kActionMethodKey, kActionMethodValue, &action));
    EXPECT_EQ(action, 0u);
    VmWnd_PostMessage(VM_CMD_RESUME_MIDLET, 0, 0);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    // The manager's stop asks to be told and to come to the front.
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(RunEnded());

    // A manager's run ends idle: the window stays shown, the process stays.
    EXPECT_TRUE(IsWindowVisible(vm_));
    EXPECT_EQ(GetRunningSuiteInfo()->suiteId, 0);
    const std::vector<Msg> manager = {
        {VM_NOTIFY_START_MIDLET, 0, 0},
        {VM_NOTIFY_SUSPEND_MIDLET, 0, 0},
        {VM_NOTIFY_RESUME_MIDLET, 0, 0},
        {VM_NOTIFY_STOP_MIDLET, 0, 0x04},
    };
    EXPECT_EQ(g_manager, manager);
    const std::vector<Msg> own = {
        {VM_CMD_START_MIDLET, static_cast<WPARAM>(suiteId_ | (1 << 16)), VM_START_FROM_AMS},
        {VM_NOTIFY_START_MIDLET, 0, 0},
        {VM_CMD_SUSPEND_MIDLET, 0, 0},
        {VM_NOTIFY_SUSPEND_MIDLET, 0, 0},
        {VM_CMD_RESUME_MIDLET, 0, 0},
        {VM_NOTIFY_RESUME_MIDLET, 0, 0},
        {VM_CMD_STOP_MIDLET, 0, 0x0C},
        {VM_NOTIFY_STOP_MIDLET, 0, 0},
    };
    EXPECT_EQ(own_, own);
}

// However a stop of a manager's run is flagged, its end gives the manager
// its list back; a kill's stays unreported, and "close" reaches the manager
// only with the notice the flags ask for.
TEST_F(VmRun, EveryStopOfAManagerRunButAKillIsReported)
{
    const struct {
        WPARAM clear;
        LPARAM set;
        std::vector<Msg> manager;
    } cases[] = {
        {0, 0, {{VM_NOTIFY_STOP_MIDLET, 0, 0x04}}},    // the device tool's
        {12, 12, {{VM_NOTIFY_STOP_MIDLET, 0, 0x04}}},  // the manager's
        {17, 17, {{VM_NOTIFY_STOP_MIDLET, 0, 0x04}}},  // the stop key's
        {13, 13, {{VM_NOTIFY_STOP_MIDLET, 0, 0x05}}},  // one that closes the manager
        {29, 16, {}},                                  // the kill's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop flags " << c.clear << ", " << c.set);
        Start(1, VM_START_FROM_AMS);
        ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
        g_manager.clear();
        VmWnd_PostMessage(VM_CMD_STOP_MIDLET, c.clear, c.set);
        ASSERT_TRUE(RunEnded());
        EXPECT_EQ(g_manager, c.manager);
    }
}

TEST_F(VmRun, SuspendAskedForDuringTheStartIsCarriedOutAfterIt)
{
    Start(0, VM_START_FROM_AMS);
    VmWnd_PostMessage(VM_CMD_SUSPEND_MIDLET, 0, 0);
    ASSERT_TRUE(UntilState(VM_VMSTATE_SUSPEND));
    EXPECT_EQ(g_manager, (std::vector<Msg>{{VM_NOTIFY_START_MIDLET, 0, 0}, {VM_NOTIFY_SUSPEND_MIDLET, 0, 0}}));
}

TEST_F(VmRun, CommandLineRunEndsTheProcessWithItsMidlet)
{
    Start(0, 0);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0);
    ASSERT_TRUE(RunEnded());
    EXPECT_FALSE(IsWindowVisible(vm_));
    EXPECT_EQ(own_.back(), (Msg{WM_DESTROY, 0, 0}));
    // Nobody asked for a notice: the manager did not start this run.
    EXPECT_EQ(g_manager, (std::vector<Msg>{{VM_NOTIFY_START_MIDLET, 0, 0}}));
}

TEST_F(VmRun, MidletThatIgnoresTheStopIsForcedAfterTwoSeconds)
{
    g_scenario.ignoreStop = true;
    Start(0, VM_START_FROM_AMS);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0x0C);
    Pump();
    EXPECT_EQ(VmWnd_State().lVmState, VM_VMSTATE_BF_STOP);
    platform::time::AdvanceVirtualClock(1999);
    Pump();
    EXPECT_EQ(g_terminations.load(), 0);
    platform::time::AdvanceVirtualClock(1);
    Pump();
    EXPECT_EQ(g_terminations.load(), 1);
    ASSERT_TRUE(RunEnded());
    // A forced stop is no error to show: the manager is told, the process stays.
    EXPECT_EQ(g_manager.back(), (Msg{VM_NOTIFY_STOP_MIDLET, 0, 0x04 | 0x20}));
    EXPECT_TRUE(std::none_of(own_.begin(), own_.end(), [](const Msg& m) { return m.msg == WM_DESTROY; }));
    EXPECT_TRUE(platform::user::control::OpenMessageBoxes().empty());

    // The killed run left neither the VM event lock nor a mailbox held: a
    // thread takes the lock and the next run starts and stops normally.
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID e) -> DWORD {
            ZvSystemLock();
            ZvSystemUnlock();
            SetEvent(static_cast<HANDLE>(e));
            return 0;
        },
        locked, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(locked, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    WaitForSingleObject(t, test_support::kWaitBoundMs);
    CloseHandle(t);
    CloseHandle(locked);
    g_scenario.ignoreStop = false;
    Start(1, VM_START_FROM_AMS);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0x0C);
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(g_manager.back(), (Msg{VM_NOTIFY_STOP_MIDLET, 0, 0x04}));
}

TEST_F(VmRun, EachStopHasItsOwnTimeOut)
{
    Start(0, VM_START_FROM_AMS);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    // Another MIDlet: the running one stops (its time-out starts now) and
    // the second one starts.
    Start(1, VM_START_FROM_AMS);
    ASSERT_TRUE(
        PumpUntil([] { return VmWnd_State().lVmState == VM_VMSTATE_RUN && VmWnd_State().runningMidletId == 1; }));
    platform::time::AdvanceVirtualClock(1500);
    g_scenario.ignoreStop = true;
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0x0C);
    Pump();
    platform::time::AdvanceVirtualClock(500);
    // A second request of the same stop does not put its time-out off.
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0x0C);
    Pump();
    // The first stop's two seconds are over, this stop's are not.
    platform::time::AdvanceVirtualClock(100);
    Pump();
    EXPECT_EQ(VmWnd_State().lVmState, VM_VMSTATE_BF_STOP);
    EXPECT_EQ(g_terminations.load(), 0);
    platform::time::AdvanceVirtualClock(1400);
    Pump();
    EXPECT_EQ(g_terminations.load(), 1);
    ASSERT_TRUE(RunEnded());
}

TEST_F(VmRun, FailedStartShowsTheErrorAndEndsTheProcess)
{
    g_scenario.startResult = -5;
    // The box is answered from inside its modal loop, as the user would.
    struct Answer {
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
        {
            if (msg == WM_USER + 1) {
                if (VmWnd_State().modalDialog == nullptr) {
                    PostMessageW(hwnd, WM_USER + 1, 0, 0);
                    return 0;
                }
                WCHAR title[32] = {};
                GetWindowTextW(VmWnd_State().modalDialog, title, 32);
                EXPECT_EQ(std::u16string(title), u"Java");
                EXPECT_TRUE(platform::shell::control::PressSoftKey(0));
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = Answer::Proc;
    wc.lpszClassName = u"Answer";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND answer = CreateWindowExW(0, u"Answer", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);

    // A run of the command line has no manager to tell, but its user sees
    // the same box before the program ends.
    const struct {
        LPARAM flags;
        std::vector<Msg> manager;
    } cases[] = {
        {VM_START_FROM_AMS, {{VM_NOTIFY_STOP_MIDLET, 0, 0x04 | 0x20}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        g_manager.clear();
        own_.clear();
        PostMessageW(answer, WM_USER + 1, 0, 0);
        Start(0, c.flags);
        ASSERT_TRUE(RunEnded());
        EXPECT_EQ(g_manager, c.manager) << c.flags;
        ASSERT_FALSE(own_.empty());
        EXPECT_EQ(own_.back(), (Msg{WM_DESTROY, 0, 0})) << c.flags;
        EXPECT_FALSE(VmRun_WaitCursorShown());
        // The box was answered: no answer request is left waiting.
        MSG m;
        EXPECT_FALSE(PeekMessageW(&m, answer, WM_USER + 1, WM_USER + 1, PM_REMOVE)) << c.flags;
    }
    DestroyWindow(answer);
}

TEST_F(VmRun, StartRequestsWhileAMidletRuns)
{
    Start(0, VM_START_FROM_AMS);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    // The running MIDlet again: only brought to the front.
    Start(0, VM_START_FROM_AMS);
    Pump();
    EXPECT_EQ(VmWnd_State().lVmState, VM_VMSTATE_RUN);
    EXPECT_FALSE(VmWnd_State().restartPending);

    // Another MIDlet: the running one stops, the queued one starts.
    Start(1, VM_START_FROM_AMS);
    ASSERT_TRUE(
        PumpUntil([] { return VmWnd_State().lVmState == VM_VMSTATE_RUN && VmWnd_State().runningMidletId == 1; }));
    EXPECT_EQ(g_manager, (std::vector<Msg>{{VM_NOTIFY_START_MIDLET, 0, 0}, {VM_NOTIFY_START_MIDLET, 0, 0}}));
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0);
    ASSERT_TRUE(RunEnded());

    // A MIDlet id equal to the suite's MIDlet count is refused.
    g_manager.clear();
    Start(2, VM_START_FROM_AMS);
    ASSERT_TRUE(PumpUntil([] { return !g_manager.empty(); }));
    EXPECT_EQ(g_manager, (std::vector<Msg>{{VM_NOTIFY_STOP_MIDLET, static_cast<WPARAM>(-4), 0x24}}));
    EXPECT_EQ(VmWnd_State().lVmState, VM_VMSTATE_NONE);
}

// A push start of the MIDlet that runs from the command line: it is not
// stopped, and once it has ended by itself it runs again instead of the
// program ending; after that run the program ends.
TEST_F(VmRun, PushStartOfTheRunningMidletRunsItAgainOnceItEnds)
{
    Start(0, 0);
    ASSERT_TRUE(UntilState(VM_VMSTATE_RUN));
    VmRun_QueueStart(suiteId_, 0, 0, SameMidlet::FrontAndRunAgain);
    Pump();
    EXPECT_EQ(VmWnd_State().lVmState, VM_VMSTATE_RUN);
    auto starts = [this] {
        return std::count_if(own_.begin(), own_.end(), [](const Msg& m) { return m.msg == VM_CMD_START_MIDLET; });
    };
    auto ended = [this] {
        return std::any_of(own_.begin(), own_.end(), [](const Msg& m) { return m.msg == WM_DESTROY; });
    };
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_TERMINATED);
    ASSERT_TRUE(PumpUntil([&] { return starts() == 2 && VmWnd_State().lVmState == VM_VMSTATE_RUN; }));
    EXPECT_FALSE(ended());
    EXPECT_EQ(own_.back(), (Msg{VM_NOTIFY_START_MIDLET, 0, 0}));
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_TERMINATED);
    ASSERT_TRUE(PumpUntil(ended));
    EXPECT_EQ(starts(), 2);
}

TEST_F(VmRun, FocusLossSuspendsOnlyARunningMidletOutsideATestLoop)
{
    HWND other = CreateWindowExW(0, u"Moltra_AMS", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const struct {
        LONG state;
        bool tck;
        bool suspend;
    } cases[] = {
        {VM_VMSTATE_RUN, false, true},
        {VM_VMSTATE_RUN, true, false},
        {VM_VMSTATE_BF_RUN, false, false},
        {VM_VMSTATE_BF_STOP, false, false},
    };
    kjava_vmThreadRunning.store(1);
    for (const auto& c : cases) {
        VmWnd_State().lVmState = c.state;
        VmWnd_State().tckLoop = c.tck;
        SetFocus(other);
        std::vector<Msg> posts;
        MSG m;
        while (PeekMessageW(&m, vm_, WM_USER, 0xFFFF, PM_REMOVE))
            posts.push_back({m.message, m.wParam, m.lParam});
        const std::vector<Msg> expected = c.suspend ? std::vector<Msg>{{VM_CMD_SUSPEND_MIDLET, 0, 0}}
                                                    : std::vector<Msg>{};
        EXPECT_EQ(posts, expected) << c.state << " " << c.tck;
        SetFocus(vm_);
    }
    kjava_vmThreadRunning.store(0);
    DestroyWindow(other);
}

TEST_F(VmRun, ResumeQuestionOnFocusGain)
{
    HWND other = CreateWindowExW(0, u"Moltra_AMS", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_status = 21;
    kjava_vmThreadRunning.store(1);
    const struct {
        int answer;
        LONG state;
        std::vector<Msg> posts;
    } cases[] = {
        {IDYES, VM_VMSTATE_BF_RESUME, {}},
        {IDNO, VM_VMSTATE_SUSPEND, {{VM_CMD_STOP_MIDLET, 12, 12}}},
    };
    for (const auto& c : cases) {
        platform::user::control::ClearMessageBoxScript();
        platform::user::control::ScriptMessageBox(u"Java Question", u"Demo", c.answer);
        SetFocus(other);
        VmWnd_State().lVmState = VM_VMSTATE_SUSPEND;
        std::strcpy(GetRunningSuiteInfo()->name, "Demo");
        SetFocus(vm_);
        EXPECT_EQ(VmWnd_State().lVmState, c.state) << c.answer;
        std::vector<Msg> posts;
        MSG m;
        while (PeekMessageW(&m, vm_, WM_USER, 0xFFFF, PM_REMOVE))
            posts.push_back({m.message, m.wParam, m.lParam});
        EXPECT_EQ(posts, c.posts) << c.answer;
    }
    platform::user::control::ClearMessageBoxScript();
    kjava_vmThreadRunning.store(0);
    DestroyWindow(other);
}

}  // namespace
