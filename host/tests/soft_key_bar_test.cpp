/*
 * Drives the soft key bar on a real owner window and checks its labels, its lookup of commands and
 * the messages a key press sends. The fixture makes the window and the bar, then puts a counting
 * procedure in front of the bar's own. The owner's procedure logs what arrives in a list shared by
 * the tests, which pump the queue before they read it. Further tests reach the bar through the
 * program's services, from a second thread, and with no bar at all.
 */
#include "utils/soft_key_bar.h"

#include "host/vm_run_wiring.h"
#include "host_test_util.h"
#include "kve_run_services.h"
#include "wait_until.h"
#include "zv_video.h"

#include "shell/control.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell = platform::shell::control;

namespace {

// One log for the whole process, because a window procedure has no access to the fixture. It grows
// until someone clears it.
std::vector<MSG>& Received()
{
    static std::vector<MSG> log;
    return log;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND || msg == WM_HOTKEY)
        Received().push_back(MSG{hwnd, msg, wParam, lParam, 0, {}});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Counts the label changes the bar is sent.
WNDPROC g_barProc = nullptr;
int g_setButtonInfo = 0;
LRESULT CALLBACK CountingBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Counted and still passed on, so the bar really changes its label and Shown can read it back.
    if (msg == TB_SETBUTTONINFO)
        ++g_setButtonInfo;
    return CallWindowProcW(g_barProc, hwnd, msg, wParam, lParam);
}

// The defaulted comparison lets one EXPECT_EQ check text and state together.
struct Key {
    std::u16string text;
    bool enabled;
    bool operator==(const Key&) const = default;
};

class VmSoftKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_test::InstallVmLanguage(root_));
        WNDCLASSW wc{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = u"SoftKeyOwner";
        ASSERT_NE(RegisterClassW(&wc), 0);
        window_ = CreateWindowExW(0, u"SoftKeyOwner", u"", WS_VISIBLE, 0, 0, 240, 300, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_EQ(GetForegroundWindow(), window_);
        bar_ = SoftKeyBar_Init(window_);
        ASSERT_NE(bar_, nullptr);
        // Replaced only after the bar exists, so messages from its creation are not counted. The
        // previous procedure is kept because the counting one forwards everything to it.
        g_barProc = reinterpret_cast<WNDPROC>(
            SetWindowLongW(bar_, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(&CountingBarProc))));
        g_setButtonInfo = 0;
        // The lock does not belong to a bar, as the last test shows, so one left set would carry
        // over into the next test.
        SoftKeyBar_SetLocked(0);
        Received().clear();
    }
    void TearDown() override
    {
        SoftKeyBar_Fini();
        EXPECT_FALSE(IsWindow(bar_));
        EXPECT_EQ(SoftKeyBar_GetWindow(), nullptr);
    }
    // Asks the toolbar itself, not the module's own record, so a label that was stored but never
    // sent shows up as a difference. The buffer holds 31 characters and the terminator.
    Key Shown(int id)
    {
        WCHAR text[32] = {};
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_STATE | TBIF_TEXT;
        info.pszText = text;
        info.cchText = 32;
        SendMessageW(bar_, TB_GETBUTTONINFO, id, reinterpret_cast<LPARAM>(&info));
        return {text, (info.fsState & TBSTATE_ENABLED) != 0};
    }
    // Returns a copy of everything logged since the last clear, not just what this call
    // dispatched.
    std::vector<MSG> Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        return Received();
    }

    test_support::DeviceRoot root_;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
};

TEST_F(VmSoftKeys, LabelsAndCommandsOfTheTwoKeys)
{
    EXPECT_EQ(SoftKeyBar_Init(window_), bar_);  // made once
    EXPECT_EQ(SoftKeyBar_SetKey(kSoftKeyLeft, 7, u"Menu"), kSoftKeyLeft);
    EXPECT_EQ(SoftKeyBar_SetKey(kSoftKeyLeft, 7, u"Menu"), kSoftKeyLeft);
    EXPECT_EQ(g_setButtonInfo, 1);  // the same label is not sent again
    EXPECT_EQ(Shown(kSoftKeyLeft), (Key{u"Menu", true}));
    SoftKeyBar_SetKey(kSoftKeyRight, 9, u"");
    EXPECT_EQ(Shown(kSoftKeyRight), (Key{u" ", false}));  // blank and disabled
    EXPECT_FALSE(SoftKeyBar_IsKeyEnabled(&bar_, kSoftKeyRight));
    EXPECT_TRUE(SoftKeyBar_IsKeyEnabled(&bar_, kSoftKeyLeft));

    // Only the two soft keys have commands; the code after VK_F2 and Escape both give -1.
    const struct {
        UINT key;
        int command;
    } byKey[] = {{VK_F1, 7}, {VK_F2, 9}, {114, -1}, {VK_ESCAPE, -1}};
    for (const auto& c : byKey)
        EXPECT_EQ(SoftKeyBar_GetCommandByKey(c.key), c.command) << c.key;
    // An id that is neither key is handed back like a valid one, but nothing is stored for it: the
    // lookup gives -1, not 5.
    EXPECT_EQ(SoftKeyBar_SetKey(403, 5, u"Other"), 403);
    EXPECT_EQ(SoftKeyBar_GetCommandById(403), -1);
    EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyLeft), 7);

    // While the editor owns the keys, only SetKey changes them.
    SoftKeyBar_SetLocked(1);
    SoftKeyBar_SetKeyUnlessLocked(kSoftKeyLeft, u"Back");
    EXPECT_EQ(Shown(kSoftKeyLeft), (Key{u"Menu", true}));
    EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyLeft), 7);
    SoftKeyBar_SetLocked(0);
    SoftKeyBar_SetKeyUnlessLocked(kSoftKeyLeft, u"Back");
    EXPECT_EQ(Shown(kSoftKeyLeft), (Key{u"Back", true}));
    // This call takes no command, so the key's own id replaces the earlier 7.
    EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyLeft), kSoftKeyLeft);

    // Labels come back after an editor changed the keys behind our back.
    SoftKeyBar_SetButtonText(&bar_, kSoftKeyLeft, u"Clear");
    SoftKeyBar_RefreshLabels();
    EXPECT_EQ(Shown(kSoftKeyLeft), (Key{u"Back", true}));
    EXPECT_GT(SoftKeyBar_GetHeight(), 0);
}

// The program's services installed for the test and taken back after it.
class VmSoftKeysWithServices : public VmSoftKeys {
protected:
    void SetUp() override
    {
        VmSoftKeys::SetUp();
        VmProgram_InstallRunServices();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the services are gone before the bar is.
        VmProgram_UninstallRunServices();
        VmSoftKeys::TearDown();
    }
};

TEST_F(VmSoftKeysWithServices, PortingLayerLabelsReachTheBarThroughTheProgramsServices)
{
    // The last argument picks the key: 1 is the left one, 2 the right one.
    ZvSoftKeySetLabel(u"Options", 7, 1);
    ZvSoftKeySetLabel(u"Exit", 4, 2);
    ZvSoftKeyShowLabels();
    EXPECT_EQ(Shown(kSoftKeyLeft).text, u"Options");
    EXPECT_EQ(Shown(kSoftKeyRight).text, u"Exit");

    // A locked bar keeps its labels.
    SoftKeyBar_SetLocked(1);
    ZvSoftKeySetLabel(u"Back", 4, 1);
    ZvSoftKeyShowLabels();
    EXPECT_EQ(Shown(kSoftKeyLeft).text, u"Options");
    SoftKeyBar_SetLocked(0);
}

TEST_F(VmSoftKeys, PressedKeysReachTheWindow)
{
    SoftKeyBar_SetKey(kSoftKeyLeft, 21, u"Exit");
    SoftKeyBar_SetKey(kSoftKeyRight, 22, u"Options");
    ASSERT_TRUE(shell::PressSoftKey(0));
    ASSERT_TRUE(shell::PressSoftKey(1));
    std::vector<MSG> got = Pump();
    ASSERT_EQ(got.size(), 2u);
    // The window learns the button; the MIDlet's command is looked up by it.
    EXPECT_EQ(got[0].message, UINT(WM_COMMAND));
    EXPECT_EQ(SoftKeyBar_GetCommandById(LOWORD(got[0].wParam)), 21);
    EXPECT_EQ(SoftKeyBar_GetCommandById(LOWORD(got[1].wParam)), 22);

    // A key taken over arrives as presses and releases instead.
    Received().clear();
    SoftKeyBar_OverrideKey(VK_F1, true);
    ASSERT_TRUE(shell::PressSoftKey(0));
    got = Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, UINT(WM_HOTKEY));
    // The key is in the high word and the modifiers in the low word, so press and release differ
    // only in MOD_KEYUP.
    EXPECT_EQ(got[0].lParam, MAKELPARAM(0, VK_F1));
    EXPECT_EQ(got[1].lParam, MAKELPARAM(MOD_KEYUP, VK_F1));
    SoftKeyBar_OverrideKey(VK_F1, false);
    // Without this the count below would be 3: the two hot key messages and the new command.
    Received().clear();
    ASSERT_TRUE(shell::PressSoftKey(0));
    got = Pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, UINT(WM_COMMAND));

    // A disabled key sends nothing.
    SoftKeyBar_EnableKey(kSoftKeyRight, false);
    EXPECT_FALSE(shell::PressSoftKey(1));
    SoftKeyBar_EnableKey(kSoftKeyRight, true);
    EXPECT_TRUE(shell::PressSoftKey(1));
}

TEST_F(VmSoftKeys, LabelsSetFromTheVmThreadReachTheBar)
{
    // The graphics code labels the keys from the VM execution thread while
    // the window thread reads the commands and refreshes the labels.
    struct Worker {
        // Labels alternate from "Resume" at 0 to "Pause" at 99. The closing "Done" occurs nowhere
        // else, so finding it proves that the last change arrived.
        static DWORD WINAPI Run(LPVOID)
        {
            for (int i = 0; i < 100; ++i)
                SoftKeyBar_SetKeyUnlessLocked(kSoftKeyRight, i % 2 ? u"Pause" : u"Resume");
            SoftKeyBar_SetKeyUnlessLocked(kSoftKeyRight, u"Done");
            return 0;
        }
    };
    // The command is the key's own id, the same value the worker's calls store, so the check in
    // the loop holds whichever thread was last.
    SoftKeyBar_SetKey(kSoftKeyRight, kSoftKeyRight, u"Start");
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int rounds = 0; rounds < 10000; ++rounds) {
        // WAIT_OBJECT_0 means the worker has ended, one more means there is input. A message sent
        // to the bar from the worker is handled only when this thread looks at its queue, so a
        // plain wait on the thread could leave both waiting.
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, test_support::kWaitBoundMs, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) {
            EXPECT_EQ(r, WAIT_OBJECT_0);
            break;
        }
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        SoftKeyBar_RefreshLabels();
        EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyRight), kSoftKeyRight);
    }
    CloseHandle(thread);
    EXPECT_EQ(Shown(kSoftKeyRight), (Key{u"Done", true}));
}

TEST(VmSoftKeyLock, HoldsWithoutABar)
{
    test_support::DeviceRoot root;
    // Drops the bar, if there is one. Commands and lock are still kept: 5 survives the locked
    // call, and the unlocked one replaces it with the key's own id.
    SoftKeyBar_Fini();
    SoftKeyBar_SetKey(kSoftKeyRight, 5, u"Back");
    SoftKeyBar_SetLocked(1);
    SoftKeyBar_SetKeyUnlessLocked(kSoftKeyRight, u"Next");
    EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyRight), 5);
    SoftKeyBar_SetLocked(0);
    SoftKeyBar_SetKeyUnlessLocked(kSoftKeyRight, u"Next");
    EXPECT_EQ(SoftKeyBar_GetCommandById(kSoftKeyRight), kSoftKeyRight);
}

}  // namespace
