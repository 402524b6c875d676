#include "host/vm_window.h"

#include "gdi_gfx.h"
#include "host/own_message_params.h"
#include "host/vm_run_control.h"
#include "host/vm_services.h"
#include "host_test_util.h"
#include "vm_event_capture.h"
#include "zv_scroll_bar_peer.h"
#include "zv_text_editor.h"

#include "device_root.h"
#include "shell/control.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "utils/thread_check.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace control = platform::user::control;

namespace {

using host_test::Msg;

std::vector<Msg>& ManagerLog()
{
    return host_test::ManagerMessages();
}

// Messages the VM window posted to itself, taken from the queue undispatched.
std::vector<Msg> TakeOwnPosts(HWND vm)
{
    std::vector<Msg> out;
    MSG m;
    while (PeekMessageW(&m, vm, WM_USER, 0xFFFF, PM_REMOVE))
        out.push_back({m.message, m.wParam, m.lParam});
    return out;
}

void PumpManager(HWND manager)
{
    MSG m;
    while (PeekMessageW(&m, manager, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

class VmWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        manager_ = host_test::CreateManagerWindow();
        ASSERT_NE(manager_, nullptr);
        ManagerLog().clear();
        VmWnd_State() = VmWndState{};
        ASSERT_TRUE(VmWnd_Create());
        vm_ = VmWnd_GetHandle();
        PumpManager(manager_);
    }
    // The window's WM_CREATE made this thread the window thread; tests of
    // the VM's side may run on it next.
    void TearDown() override { ThreadCheck_Mark(ThreadRole::None); }

    void Run(int suiteId, int midletId)
    {
        VmWndState& s = VmWnd_State();
        s.lVmState = VM_VMSTATE_RUN;
        s.suiteInfo.suiteId = suiteId;
        std::strcpy(s.suiteInfo.name, "Demo");
        std::strcpy(s.suiteInfo.vendor, "Vendor");
        s.suiteInfo.midletCount = 3;
        s.runningMidletId = midletId;
    }

    test_support::DeviceRoot root_;
    HWND manager_ = nullptr;
    HWND vm_ = nullptr;
};

TEST_F(VmWindow, CreatedHiddenDisabledAndAnnounced)
{
    EXPECT_FALSE(IsWindowVisible(vm_));
    EXPECT_FALSE(IsWindowEnabled(vm_));
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), vm_);
    EXPECT_EQ(ManagerLog(), (std::vector<Msg>{{VM_NOTIFY_CREATE_VM_PROCESS, reinterpret_cast<WPARAM>(vm_), 0}}));
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_GET_STATE, 0, 0), VM_VMSTATE_NONE);
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_GET_SPECIAL_MODE, 0, 0), 0);
}

TEST_F(VmWindow, RegistryAnswersOnlyForARunningSuite)
{
    const struct {
        LONG state;
        bool suite;
    } idle[] = {{VM_VMSTATE_NONE, false}, {VM_VMSTATE_BF_RUN, false}, {VM_VMSTATE_NONE, true}};
    for (const auto& c : idle) {
        VmWnd_State() = VmWndState{};
        if (c.suite)
            Run(5, 2);
        VmWnd_State().lVmState = c.state;
        for (UINT m : {VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO, VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL,
                       VM_CMD_GET_RUNNING_VENDOR_SUITE_CLASS})
            EXPECT_EQ(VmWnd_SendMessage(m, 0, 0), 0) << m;
        EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kRunningMidletSuiteInfo));
        EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kSuiteIdMidletIdSpecial));
        EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kRunningVendorSuiteClass));
    }

    Run(5, 2);
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_GET_STATE, 0, 0), VM_VMSTATE_RUN);
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO, 0, 0), 1);
    OVMS_SuiteInfo written{};
    ASSERT_TRUE(RegUtil::GetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningMidletSuiteInfo,
                                   &written, sizeof written));
    EXPECT_EQ(std::memcmp(&written, GetRunningSuiteInfo(), sizeof written), 0);
    EXPECT_NE(VmWnd_SendMessage(VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL, 0, 0), 0);
    EXPECT_EQ(RegUtil::GetSettingString(SettingName::kSuiteIdMidletIdSpecial), u"5_2_0");
    // The class name comes from the suite storage, which holds no suite 5.
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_GET_RUNNING_VENDOR_SUITE_CLASS, 0, 0), 0);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kRunningVendorSuiteClass));
}

TEST_F(VmWindow, FullScreenEditorSuspendsARunningMidlet)
{
    const struct {
        LONG state;
        WPARAM mode;
        std::vector<Msg> posts;
    } cases[] = {
        {VM_VMSTATE_RUN, 2, {{VM_CMD_SUSPEND_MIDLET, 0, 0}}},
        {VM_VMSTATE_RUN, 1, {}},
        {VM_VMSTATE_SUSPEND, 2, {}},
    };
    for (const auto& c : cases) {
        VmWnd_State().lVmState = c.state;
        EXPECT_EQ(VmWnd_SendMessage(MAIN_EVENT_TEXT_INPUT, c.mode, 0), static_cast<LRESULT>(c.mode));
        EXPECT_EQ(VmWnd_State().textInputMode, c.mode);
        EXPECT_EQ(TakeOwnPosts(vm_), c.posts);
    }
    HWND dialog = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(VmWnd_SendMessage(WM_SET_MODAL_DIALOG, reinterpret_cast<WPARAM>(dialog), 0), 0);
    EXPECT_EQ(VmWnd_State().modalDialog, dialog);
}

TEST_F(VmWindow, CloseWhileAMidletRunsStopsItFirst)
{
    Run(5, 2);
    EXPECT_EQ(VmWnd_SendMessage(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(vm_));
    EXPECT_EQ(TakeOwnPosts(vm_), (std::vector<Msg>{{VM_CMD_KILL_VM_PROCESS, 0, 0}}));
    // The kill request stops the MIDlet and tells the manager; the window stays.
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_KILL_VM_PROCESS, 0, 0), 1);
    EXPECT_TRUE(IsWindow(vm_));
    PumpManager(manager_);
    EXPECT_EQ(ManagerLog().back(), (Msg{VM_NOTIFY_KILL_VM_PROCESS, 0, 0}));

    VmWnd_State().lVmState = VM_VMSTATE_NONE;
    SendMessageW(vm_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(vm_));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(VmWindow, KillWhileIdleDestroysTheWindowAndTellsTheManager)
{
    ManagerLog().clear();
    EXPECT_EQ(VmWnd_SendMessage(VM_CMD_KILL_VM_PROCESS, 0, 0), 1);
    EXPECT_FALSE(IsWindow(vm_));
    PumpManager(manager_);
    EXPECT_EQ(ManagerLog(), (std::vector<Msg>{{VM_NOTIFY_KILL_VM_PROCESS, 0, 0}}));
}

TEST_F(VmWindow, CommandLinesActByWhatTheWindowIsDoing)
{
    const struct {
        LONG state;
        int runningSuite, runningMidlet;
        std::u16string line;
        std::vector<Msg> posts;
    } cases[] = {
        {VM_VMSTATE_NONE, 0, -1, u"-R 3_1", {{VM_CMD_START_MIDLET, 3 | (1 << 16), 0}}},
        {VM_VMSTATE_NONE, 0, -1, u"-R 70000_2", {{VM_CMD_START_MIDLET, (70000 & 0xFFFF) | (2 << 16), 0}}},
        {VM_VMSTATE_NONE, 0, -1, u"  ", {}},  // trimmed to empty: the manager comes to the front
        {VM_VMSTATE_RUN, 3, 1, u"", {{VM_CMD_RESUME_MIDLET, 0, 0}}},
        {VM_VMSTATE_RUN, 3, 1, u"-tckloop <a.jad>", {{VM_CMD_RESUME_MIDLET, 0, 0}}},
        {VM_VMSTATE_RUN, 3, 1, u"-R 3_1", {}},  // the running MIDlet: brought to the front
        {VM_VMSTATE_RUN, 3, 1, u"-R 4_0", {}},  // another one: refused with a message box
    };
    // The refusal of a second MIDlet is an information box; answer it.
    control::ScriptMessageBox(u"Java Information", u"", IDOK);
    for (const auto& c : cases) {
        VmWnd_State() = VmWndState{};
        if (c.state != VM_VMSTATE_NONE)
            Run(c.runningSuite, c.runningMidlet);
        VmWnd_State().stopFlags = 12;
        EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, VM_NewCommandLineParam(c.line), 0), 1);
        EXPECT_EQ(TakeOwnPosts(vm_), c.posts) << std::string(c.line.begin(), c.line.end());
        if (!c.posts.empty() && c.posts[0].msg == VM_CMD_START_MIDLET) {
            EXPECT_EQ(VmWnd_State().stopFlags, 0u);
        }
    }
    control::ClearMessageBoxScript();
    const auto history = control::MessageBoxHistory();
    ASSERT_EQ(history.size(), 1u);  // only the refusal showed a box
    EXPECT_EQ(history[0].caption, u"Java Information");
    VmWnd_State() = VmWndState{};
    SendMessageW(vm_, VM_COMMAND_LINE, VM_NewCommandLineParam(u""), 0);
    EXPECT_EQ(GetForegroundWindow(), manager_);
}

// Closes the program's box as soon as it is up, noting its caption.
std::u16string g_boxCaption;
void CALLBACK CloseBoxWhenUp(HWND, UINT, UINT_PTR, DWORD)
{
    for (const control::Node& node : control::WindowTree()) {
        if (node.pid == GetCurrentProcessId() && node.className == u"Dialog") {
            g_boxCaption = node.title;
            PostMessageW(node.hwnd, WM_CLOSE_MSGBOX, 0, 0);
        }
    }
}

TEST_F(VmWindow, OwnCommandLineThatNamesNoMidletTellsTheUserAndEndsTheProgram)
{
    ASSERT_TRUE(host_test::InstallVmLanguage(root_));
    g_boxCaption.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, CloseBoxWhenUp);
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, VM_NewCommandLineParam(u"-Unknown"), 0), 1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_boxCaption, u"Java");
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, vm_, WM_DESTROY, WM_DESTROY, PM_REMOVE));

    // Handed over by a later start, it is ignored: this program was started
    // for something else and stays.
    VmWnd_State() = VmWndState{};
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine, u"-Unknown",
                                   false));
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, 0, 0), 1);
    EXPECT_FALSE(PeekMessageW(&m, vm_, WM_DESTROY, WM_DESTROY, PM_REMOVE));
}

TEST_F(VmWindow, ProgramsEndHandlesWmDestroyOnce)
{
    // The end posts WM_DESTROY, whose handling ends the loop; the window
    // then goes without its end being handled again (a second quit).
    VmWnd_State().midletStartedInProcess = true;
    VmWnd_End();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        DispatchMessageW(&m);
    VmWnd_Leave();
    EXPECT_FALSE(IsWindow(vm_));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(VmWindow, HandedOverCommandLineIsReadFromTheSettingAndRemoved)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine, u" -R 7_0 ",
                                   false));
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, 0, 0), 1);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
    EXPECT_EQ(TakeOwnPosts(vm_), (std::vector<Msg>{{VM_CMD_START_MIDLET, 7, 0}}));
    // No setting (its write failed): acts as an empty command line.
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, 0, 0), 1);
    EXPECT_TRUE(TakeOwnPosts(vm_).empty());
}

TEST_F(VmWindow, CommandLineHandedOverWhileTheProgramEndsIsLeftToItsStart)
{
    // The later start that wrote it runs it itself once this process has
    // ended: taken here, it would be lost with the process.
    VmWnd_State().ending = true;
    ASSERT_TRUE(
        RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmCommandLine, u"-R 7_0", false));
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, 0, 0), 1);
    EXPECT_EQ(RegUtil::GetSettingString(SettingName::kVmCommandLine), u"-R 7_0");
    EXPECT_TRUE(TakeOwnPosts(vm_).empty());
}

TEST_F(VmWindow, StartAskedForWhileAMidletRunsIsQueued)
{
    // Suite 5 MIDlet 2 runs (or starts, or stops). Another MIDlet waits for
    // the running one, which is stopped; the running one is only brought to
    // the front, and a push start runs it again after this run once it is
    // past its start.
    const struct {
        LONG state;
        int midlet;
        SameMidlet same;
        bool queued;
        std::vector<Msg> posts;
    } cases[] = {
        {VM_VMSTATE_RUN, 2, SameMidlet::Front, false, {}},
        {VM_VMSTATE_RUN, 2, SameMidlet::FrontAndRunAgain, true, {}},
        {VM_VMSTATE_SUSPEND, 2, SameMidlet::FrontAndRunAgain, true, {}},
        {VM_VMSTATE_BF_STOP, 2, SameMidlet::FrontAndRunAgain, true, {}},
        {VM_VMSTATE_BF_RUN, 2, SameMidlet::FrontAndRunAgain, false, {}},
        {VM_VMSTATE_RUN, 1, SameMidlet::Front, true, {{VM_CMD_STOP_MIDLET, 0, 0}}},
        {VM_VMSTATE_RUN, 1, SameMidlet::FrontAndRunAgain, true, {{VM_CMD_STOP_MIDLET, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " MIDlet " << c.midlet);
        VmWnd_State() = VmWndState{};
        Run(5, 2);
        VmWnd_State().lVmState = c.state;
        VmRun_QueueStart(5, c.midlet, 0, c.same);
        const VmWndState& s = VmWnd_State();
        EXPECT_EQ(s.restartPending, c.queued);
        if (c.queued) {
            EXPECT_EQ(s.nextSuiteId, 5);
            EXPECT_EQ(s.nextMidletId, c.midlet);
        }
        EXPECT_EQ(TakeOwnPosts(vm_), c.posts);
    }
}

TEST_F(VmWindow, TestLoopThatCannotBeginEndsTheProgram)
{
    EXPECT_EQ(
        VmWnd_SendMessage(VM_COMMAND_LINE, VM_NewCommandLineParam(u"-tckloop <t.jad> -bt_partner 0011223344AA"), 0),
        1);
    EXPECT_TRUE(VmWnd_State().tckLoop);
    EXPECT_STREQ(VM_GetBtPartner(), "0011223344AA");
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, vm_, WM_DESTROY, WM_DESTROY, PM_REMOVE));
    // While the test loop runs, every command line resumes.
    SendMessageW(vm_, VM_COMMAND_LINE, VM_NewCommandLineParam(u"-R 1_1"), 0);
    EXPECT_EQ(TakeOwnPosts(vm_), (std::vector<Msg>{{VM_CMD_RESUME_MIDLET, 0, 0}}));
    // A partner address of any other length than 12 is not kept.
    for (const char16_t* partner : {u"0011223344A", u"0011223344AAB"}) {
        VmWnd_State() = VmWndState{};
        SendMessageW(vm_, VM_COMMAND_LINE,
                     VM_NewCommandLineParam(std::u16string(u"-tckloop <t.jad> -bt_partner ") + partner), 0);
        EXPECT_STREQ(VM_GetBtPartner(), "");
        EXPECT_TRUE(PeekMessageW(&m, vm_, WM_DESTROY, WM_DESTROY, PM_REMOVE));
    }
}

TEST_F(VmWindow, TurningTheScreenWhileAMidletRunsReportsTheNewDisplaySize)
{
    // A 240 x 320 device with a 26-pixel task bar above the window and a
    // 26-pixel menu bar below it.
    using host_test::VmEvent;
    const struct {
        LONG state;
        int angle;
        std::vector<VmEvent> events;
    } cases[] = {
        {VM_VMSTATE_SUSPEND, 90, {}},  // not running: not reported, not kept
        {VM_VMSTATE_RUN, 270, {{6, 320, 188, 0, 0}}},
        {VM_VMSTATE_RUN, 90, {}},  // turned as before
        {VM_VMSTATE_RUN, 0, {{6, 240, 268, 0, 0}}},
    };
    host_test::VmEventCapture vm;
    for (const auto& c : cases) {
        VmWnd_State().lVmState = c.state;
        ASSERT_TRUE(control::Rotate(c.angle));
        EXPECT_EQ(vm.TakeAll(), c.events) << c.angle;
        // The Java side takes the new size before the next turn.
        Displayable_ackDisplaySizeChange();
    }
}

TEST_F(VmWindow, InputPanelClosingRepaintsTheScreen)
{
    const struct {
        bool sipOn;
        bool pending;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        GdiGfx_SetFramePending(false);
        platform::shell::control::SetSipOn(c.sipOn);
        VmWnd_SendMessage(WM_SETTINGCHANGE, 0, 0);
        EXPECT_EQ(GdiGfx_IsFramePending(), c.pending) << c.sipOn;
    }
}

// A toolkit of one scroll bar (component 7) for the peers: its peer data is
// the peer's record {control, 0}.
uint32_t g_peerData = 0;

ZvPeerToolkit ScrollBarOnlyToolkit()
{
    ZvPeerToolkit tk{};
    tk.getType = [](int32_t) { return int32_t{21}; };
    tk.getAppearanceStyle = [](int32_t) { return int32_t{0}; };
    tk.getPeerData = [](int32_t) { return g_peerData; };
    tk.setPeerData = [](int32_t, uint32_t data) { g_peerData = data; };
    tk.scrollBarGetMaxValue = [](int32_t) { return int32_t{100}; };
    tk.scrollBarGetPageSize = [](int32_t) { return int32_t{10}; };
    tk.getBounds = [](int32_t, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
        *x = 227;
        *y = 0;
        *width = 13;
        *height = 40;
    };
    tk.scrollBarDefaultEvent = [](const ZvPeerEvent*) { return int32_t{0}; };
    return tk;
}

TEST_F(VmWindow, GuiEventsGoToTheEditorOrTheScrollBar)
{
    static const ZvPeerToolkit toolkit = ScrollBarOnlyToolkit();
    ZvNativePeersSetToolkit(&toolkit);
    g_peerData = 0;

    // 4 makes the scroll bar's control, hidden, and no editor.
    ZvPeerEvent created{7, 29, 0, 0, 0, 0};
    EXPECT_EQ(VmWnd_SendMessage(MAIN_EVENT_GUI, 4, reinterpret_cast<LPARAM>(&created)), 0);
    ASSERT_NE(g_peerData, 0u);
    HWND bar = *reinterpret_cast<HWND*>(static_cast<uintptr_t>(g_peerData));
    WCHAR className[16] = {};
    GetClassNameW(bar, className, 16);
    EXPECT_EQ(std::u16string(className), u"SCROLLBAR");
    EXPECT_EQ(GetParent(bar), VmWnd_GetHandle());
    auto shown = [&] { return (GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_FALSE(shown());
    EXPECT_EQ(ZvTextEditorWindow(), nullptr);

    // Before the bar is painted no scroll bar is current: scrolling goes
    // nowhere. Painting shows it and makes it the window's scroll bar.
    EXPECT_EQ(VmWnd_SendMessage(WM_VSCROLL, SB_LINEDOWN, 0), 0);
    ZvPeerEvent paint{7, 14, 0, 0, 0, 0};
    host_test::OnVmThread([&] { ZvScrollBarPeerOnEvent(&paint); });
    EXPECT_EQ(ZvScrollBarGetWindow(), bar);
    EXPECT_TRUE(shown());

    // Destroying it forgets it as the current scroll bar.
    ZvPeerEvent destroyed{7, 30, 0, 0, 0, 0};
    host_test::OnVmThread([&] { ZvScrollBarPeerOnEvent(&destroyed); });
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(ZvScrollBarGetWindow(), nullptr);
    EXPECT_EQ(g_peerData, 0u);
    ZvNativePeersSetToolkit(nullptr);
}

}  // namespace
