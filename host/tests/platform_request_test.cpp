// A MIDlet's platform requests through the VM window: the execution thread
// asks, the UI thread shows the VM's message box, the user answers on the
// soft keys, and the request runs (or not) on the UI thread.
#include "host/vm_run_wiring.h"
#include "host/vm_window.h"
#include "host_test_util.h"
#include "utils/text_wrap_box.h"
#include "utils/wnd_msg_table.h"

#include "device/phone_library.h"
#include "kjava_suspend.h"
#include "kve_run_services.h"
#include "shell/control.h"
#include "utils/reg_util.h"
#include "wait_until.h"
#include "zv_device.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace shell = platform::shell::control;

enum class Answer { Yes, No, SuspendThenYes };

// What each box showed, and how the test answers the next ones.
struct BoxSeen {
    std::u16string text;
    std::u16string caption;
    int suspendAllowed;
    LONG stateAfterSuspend;
    bool operator==(const BoxSeen&) const = default;
};
std::vector<BoxSeen> g_boxes;
std::deque<Answer> g_answers;

constexpr UINT kAnswerStep = WM_USER + 400;
enum : WPARAM { kSettle = 0, kRead = 1, kAfterSuspend = 2 };

std::u16string BoxText(HWND dialog)
{
    std::u16string text;
    HWND view = host_test::ChildOfClass(dialog, u"DOIView");
    if (!view)
        return u"<no text view>";
    for (const TextWrapBox::Line& line : TextWrapBox::FromWindow(view)->Lines())
        text.append(line.start, static_cast<size_t>(line.length));
    return text;
}

// Takes the VM window's WM_SET_MODAL_DIALOG: the box tells its owner when it
// is up, and the answer is posted so that it runs inside the box's loop.
LRESULT OnModalDialog(UINT, WPARAM wParam, LPARAM)
{
    VmWnd_State().modalDialog = reinterpret_cast<HWND>(wParam);
    if (wParam != 0)
        PostMessageW(VmWnd_GetHandle(), kAnswerStep, kSettle, 0);
    return 0;
}

LRESULT OnAnswerStep(UINT, WPARAM step, LPARAM)
{
    HWND dialog = VmWnd_State().modalDialog;
    if (!dialog || g_answers.empty())
        return 0;
    if (step == kSettle) {
        // The box lays its text out when it is first activated, and wraps it
        // on a message it posts then: the text is read behind that message.
        static int settling = 0;
        const bool laidOut = host_test::ChildOfClass(dialog, u"DOIView") != nullptr;
        if (!laidOut && ++settling < 1000) {
            PostMessageW(VmWnd_GetHandle(), kAnswerStep, kSettle, 0);
            return 0;
        }
        settling = 0;
        PostMessageW(VmWnd_GetHandle(), kAnswerStep, kRead, 0);
        return 0;
    }
    if (step == kRead) {
        WCHAR caption[64] = {};
        GetWindowTextW(dialog, caption, 64);
        g_boxes.push_back({BoxText(dialog), caption, kjava_suspendAllowed.load(), -1});
        if (g_answers.front() == Answer::SuspendThenYes) {
            // The suspend request is handled before the next step.
            PostMessageW(VmWnd_GetHandle(), VM_CMD_SUSPEND_MIDLET, 0, 0);
            PostMessageW(VmWnd_GetHandle(), kAnswerStep, kAfterSuspend, 0);
            return 0;
        }
    } else {
        g_boxes.back().stateAfterSuspend = VmWnd_State().lVmState;
    }
    const Answer answer = g_answers.front();
    g_answers.pop_front();
    EXPECT_TRUE(shell::PressSoftKey(answer == Answer::No ? 1 : 0));
    return 0;
}

class PlatformRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_test::InstallVmLanguage(root_));
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        VmWnd_State() = VmWndState{};
        ASSERT_TRUE(VmWnd_Create());
        vm_ = VmWnd_GetHandle();
        static const char kModalName[] = "WM_SET_MODAL_DIALOG (test)";
        static const char kStepName[] = "answer step (test)";
        WndMsgTable_Register(WM_SET_MODAL_DIALOG, kModalName, OnModalDialog);
        WndMsgTable_Register(kAnswerStep, kStepName, OnAnswerStep);
        VmProgram_InstallRunServices();
        VmWnd_State().lVmState = VM_VMSTATE_RUN;
        g_boxes.clear();
        g_answers.clear();
        Pump();
    }

    void TearDown() override
    {
        VmWnd_State().lVmState = VM_VMSTATE_NONE;
        DestroyWindow(vm_);
        VmProgram_UninstallRunServices();
    }

    static void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }

    // The request made on a thread of its own, as the VM execution thread
    // makes it; this thread is the VM window's and handles the box meanwhile.
    void Request(const std::u16string& url)
    {
        host_test::OnVmThread([&] { EXPECT_EQ(ZvPlatformRequest(url.c_str(), static_cast<int>(url.size())), 1); });
        // The run message was posted before the request returned.
        Pump();
    }

    static std::vector<std::string> ShellRequests()
    {
        std::vector<std::string> out;
        for (const std::string& line : shell::Events())
            if (line.rfind("shellexecute ", 0) == 0)
                out.push_back(line);
        return out;
    }

    test_support::DeviceRoot root_;
    HWND vm_ = nullptr;
};

TEST_F(PlatformRequests, YesRunsTheRequestAndNoDropsIt)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"IExplore";
    RegisterClassW(&wc);
    HWND browser = CreateWindowExW(0, u"IExplore", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
    ASSERT_NE(browser, nullptr);

    const struct {
        std::u16string url;
        Answer answer;
        std::u16string question;
        std::vector<std::string> shell;
        std::vector<std::u16string> calls;
    } cases[] = {
        {u"https://example.com/b",
         Answer::No,
         u"The application wants to open https://example.com/b in the browser. Open it?",
         {},
         {}},
        {u"http://example.com/a",
         Answer::Yes,
         u"The application wants to open http://example.com/a in the browser. Open it?",
         {"shellexecute Open http://example.com/a"},
         {}},
        {u"tel:+15550100",
         Answer::No,
         u"The application wants to call +15550100. Call now?",
         {"shellexecute Open http://example.com/a"},
         {}},
        {u"tel:+15550101",
         Answer::Yes,
         u"The application wants to call +15550101. Call now?",
         {"shellexecute Open http://example.com/a"},
         {u"+15550101"}},
        // Nothing to call, and a scheme the device does not open: both are
        // taken from the queue and do nothing.
        {u"tel:",
         Answer::Yes,
         u"The application wants to call . Call now?",
         {"shellexecute Open http://example.com/a"},
         {u"+15550101"}},
        {u"mailto:someone@example.com",
         Answer::Yes,
         u"",
         {"shellexecute Open http://example.com/a"},
         {u"+15550101"}},
        // Schemes compare without case.
        {u"HTTP://example.com/c",
         Answer::Yes,
         u"The application wants to open HTTP://example.com/c in the browser. Open it?",
         {"shellexecute Open http://example.com/a", "shellexecute Open HTTP://example.com/c"},
         {u"+15550101"}},
        {u"Tel:+15550102",
         Answer::Yes,
         u"The application wants to call +15550102. Call now?",
         {"shellexecute Open http://example.com/a", "shellexecute Open HTTP://example.com/c"},
         {u"+15550101", u"+15550102"}},
    };
    for (const auto& c : cases) {
        g_boxes.clear();
        g_answers = {c.answer};
        SetForegroundWindow(vm_);
        Request(c.url);
        // Each box shows the request just made: none of the earlier ones
        // was left behind.
        ASSERT_EQ(g_boxes.size(), 1u) << std::string(c.url.begin(), c.url.end());
        EXPECT_EQ(g_boxes[0].text, c.question);
        EXPECT_EQ(g_boxes[0].caption, u"Java");
        EXPECT_EQ(ShellRequests(), c.shell);
        EXPECT_EQ(platform::device::PlacedCalls(), c.calls);
        // Only the web request that ran brought the browser forward.
        const bool webRan = c.answer == Answer::Yes &&
                            (c.url.rfind(u"http", 0) == 0 || c.url.rfind(u"HTTP", 0) == 0);
        EXPECT_EQ(GetForegroundWindow() == browser, webRan) << std::string(c.url.begin(), c.url.end());
    }
    DestroyWindow(browser);
}

TEST_F(PlatformRequests, SuspendWhileTheBoxIsUpIsIgnored)
{
    g_answers = {Answer::SuspendThenYes};
    Request(u"http://example.com/suspend");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].suspendAllowed, 0);
    EXPECT_EQ(g_boxes[0].stateAfterSuspend, VM_VMSTATE_RUN);
    EXPECT_EQ(kjava_suspendAllowed.load(), 1);
    EXPECT_EQ(ShellRequests(), (std::vector<std::string>{"shellexecute Open http://example.com/suspend"}));
}

int g_boxCalls = 0;
int g_boxResult = 0;

TEST_F(PlatformRequests, ABoxThatCannotBeShownIsNoConsent)
{
    for (int failed : {-1, 0}) {
        KveRunServices services = kve_runServices();
        g_boxCalls = 0;
        g_boxResult = failed;
        services.host.messageBox = [](HWND, const WCHAR*, const WCHAR*, UINT) {
            ++g_boxCalls;
            return g_boxResult;
        };
        kve_setRunServices(services);
        Request(u"http://example.com/unasked");
        EXPECT_EQ(g_boxCalls, 1) << failed;
        EXPECT_TRUE(ShellRequests().empty()) << failed;
    }
    // The dropped request is not the one the next box shows.
    VmProgram_InstallRunServices();
    g_answers = {Answer::No};
    Request(u"http://example.com/next");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].text.find(u"http://example.com/next"), std::u16string::npos);
}

// A request made while no MIDlet runs in the window is refused, not kept:
// the next box shows the request it was opened for.
TEST_F(PlatformRequests, RequestsOutsideARunAreRefused)
{
    VmWnd_State().lVmState = VM_VMSTATE_SUSPEND;
    Request(u"http://example.com/1");
    Request(u"http://example.com/2");
    EXPECT_TRUE(g_boxes.empty());
    VmWnd_State().lVmState = VM_VMSTATE_RUN;
    g_answers = {Answer::Yes};
    Request(u"http://example.com/3");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].text.find(u"http://example.com/3"), std::u16string::npos);
    EXPECT_EQ(ShellRequests(), (std::vector<std::string>{"shellexecute Open http://example.com/3"}));
}

std::vector<UINT> g_heldRuns;

// Allowed requests whose run the UI thread has not reached yet are bounded:
// beyond eight the MIDlet is refused without a box, and once they have run
// it is asked again.
TEST_F(PlatformRequests, AllowedRequestsWaitingToRunAreBounded)
{
    KveRunServices services = kve_runServices();
    g_heldRuns.clear();
    services.host.postToVmWindow = [](UINT message, WPARAM, LPARAM) {
        g_heldRuns.push_back(message);
        return TRUE;
    };
    kve_setRunServices(services);
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i) {
        const std::string url = "http://example.com/" + std::to_string(i);
        g_answers = {Answer::Yes};
        Request(std::u16string(url.begin(), url.end()));
        if (i < 8)
            expected.push_back("shellexecute Open " + url);
    }
    EXPECT_EQ(g_boxes.size(), 8u);
    EXPECT_TRUE(ShellRequests().empty());
    ASSERT_EQ(g_heldRuns.size(), 8u);
    for (UINT message : g_heldRuns)
        PostMessageW(vm_, message, 0, 0);
    Pump();
    EXPECT_EQ(ShellRequests(), expected);

    g_answers = {Answer::No};
    Request(u"http://example.com/again");
    EXPECT_EQ(g_boxes.size(), 9u);
}

}  // namespace
