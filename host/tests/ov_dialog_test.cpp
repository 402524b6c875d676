/*
 * Runs MoltraMessageBox for real and answers it from inside its modal loop. Because the call
 * blocks until the box closes, a test first scripts steps into DialogDriver; they run while the
 * box is up, inspect it and answer by soft key, posted command or hotkey message. A step returns
 * true when a later step continues with the same box, and false when it is done with that box. The
 * driver's window is the owner and records the notices the box sends it, which the tests check
 * after the call along with the result.
 */
#include "utils/ov_dialog.h"

#include "host/own_message_params.h"
#include "host/vm_window.h"
#include "host_test_util.h"
#include "utils/text_wrap_box.h"

#include "shell/control.h"
#include "user/control.h"

#include <windows.h>
#include <aygshell.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>

namespace shell = platform::shell::control;
namespace control = platform::user::control;

namespace {

using host_test::DialogDriver;

constexpr char16_t kText[] = u"Install the update now? It replaces the suite and keeps its record stores.";

// The menu bar notifies its owner of the keys the box took over.
void Hotkey(HWND dialog, UINT vk, bool release)
{
    // WM_HOTKEY carries the modifiers in the low word of lParam and the virtual key in the high
    // word. Posting rather than sending leaves the message to the box's own loop, after the step
    // has returned.
    PostMessageW(dialog, WM_HOTKEY, 0, MAKELPARAM(release ? MOD_KEYUP : 0, vk));
}
// Both halves are needed, since the box ignores a release whose press it did not see.
void PressBack(HWND dialog)
{
    Hotkey(dialog, VK_ESCAPE, false);
    Hotkey(dialog, VK_ESCAPE, true);
}

// What a soft key shows. The defaulted comparison lets one EXPECT_EQ check text and state
// together.
struct Label {
    std::u16string text;
    bool enabled;
    bool operator==(const Label&) const = default;
};
// Asks the box's menu bar for a button by command id, 1 for the left key and 2 for the right;
// shell::PressSoftKey counts the same keys from 0. Text and info start zeroed, so a button that
// cannot be read comes back as an empty, disabled label and fails the comparison.
Label SoftKey(HWND dialog, int id)
{
    WCHAR text[32] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE | TBIF_TEXT;
    info.pszText = text;
    info.cchText = 32;
    SendMessageW(SHFindMenuBar(dialog), TB_GETBUTTONINFO, id, reinterpret_cast<LPARAM>(&info));
    return {text, (info.fsState & TBSTATE_ENABLED) != 0};
}

class VmMessageBox : public ::testing::Test {
protected:
    // The box needs the installed language for its template; without it MoltraMessageBox returns
    // -1, as the last test shows.
    void SetUp() override { ASSERT_TRUE(host_test::InstallVmLanguage(root_)); }

    // Scripts the steps before opening the box, because MoltraMessageBox does not return until the
    // box is closed. Steps may capture the caller's locals by reference for the same reason.
    int Show(UINT type, std::vector<DialogDriver::Step> steps)
    {
        driver_.Script(std::move(steps));
        return MoltraMessageBox(driver_.Window(), kText, u"Update", type);
    }

    test_support::DeviceRoot root_;
    DialogDriver driver_;
};

// Back gives the result of the right key where there are two choices, and IDOK where OK is the
// only one. The unused right key of an MB_OK box is not empty but a single space, and disabled.
TEST_F(VmMessageBox, ChoicesOfEachTypeOnTheSoftKeysAndBack)
{
    enum Action { Left, Right, Back };
    const struct {
        UINT type;
        Action action;
        int result;
        Label left, right;
    } cases[] = {
        {MB_OK, Left, IDOK, {u"OK", true}, {u" ", false}},
        {MB_OK, Back, IDOK, {u"OK", true}, {u" ", false}},
        {MB_OKCANCEL, Left, IDOK, {u"OK", true}, {u"Cancel", true}},
        {MB_OKCANCEL, Right, IDCANCEL, {u"OK", true}, {u"Cancel", true}},
        {MB_OKCANCEL, Back, IDCANCEL, {u"OK", true}, {u"Cancel", true}},
        {MB_YESNO, Left, IDYES, {u"Yes", true}, {u"No", true}},
        {MB_YESNO, Right, IDNO, {u"Yes", true}, {u"No", true}},
        {MB_YESNO, Back, IDNO, {u"Yes", true}, {u"No", true}},
        {MB_YESNO | MB_ICONQUESTION, Left, IDYES, {u"Yes", true}, {u"No", true}},  // low four bits count
    };
    for (const auto& c : cases) {
        const int result = Show(c.type, {[&](HWND dialog) {
                                    EXPECT_EQ(GetForegroundWindow(), dialog);
                                    WCHAR title[32] = {};
                                    GetWindowTextW(dialog, title, 32);
                                    EXPECT_EQ(std::u16string(title), u"Update");
                                    EXPECT_EQ(SoftKey(dialog, 1), c.left);
                                    EXPECT_EQ(SoftKey(dialog, 2), c.right);
                                    // PressBack only posts, so the box is still open when the step
                                    // returns; its loop then handles the press and release and
                                    // closes it.
                                    if (c.action == Back)
                                        PressBack(dialog);
                                    else
                                        EXPECT_TRUE(shell::PressSoftKey(c.action == Left ? 0 : 1));
                                    return false;
                                }});
        EXPECT_EQ(result, c.result) << c.type << " " << c.action;
        EXPECT_TRUE(driver_.AllStepsRan());
        // The owner is told twice: with the box's handle when it comes up, and with null when it
        // is gone. The first handle must be dead by now.
        ASSERT_EQ(driver_.Notices().size(), 2u);
        EXPECT_FALSE(IsWindow(driver_.Notices()[0]));
        EXPECT_EQ(SHFindMenuBar(driver_.Notices()[0]), nullptr);  // the bar went with it
        EXPECT_EQ(driver_.Notices()[1], nullptr);
    }
}

// Sends input that must not close the box, then uses a second step to prove that it is still up
// before answering it properly.
TEST_F(VmMessageBox, BlankKeyAndKeysPressedBeforeTheBoxChooseNothing)
{
    const int ok = Show(MB_OK, {[](HWND dialog) {
                                    EXPECT_FALSE(shell::PressSoftKey(1));  // blank and disabled
                                    // Command 2 is the right key's id, which stands for no choice
                                    // in an MB_OK box. The full press and release of F2, the right
                                    // soft key, must be ignored likewise.
                                    PostMessageW(dialog, WM_COMMAND, 2, 0);
                                    Hotkey(dialog, VK_F2, false);
                                    Hotkey(dialog, VK_F2, true);
                                    // Went down before the box was up: its release does not choose.
                                    Hotkey(dialog, VK_F1, true);
                                    // Going on to a second step gives the posted messages their
                                    // turn in the box's loop first. Had one of them chosen
                                    // something, the next step would find no visible box.
                                    return true;
                                },
                                [](HWND dialog) {
                                    EXPECT_TRUE(IsWindowVisible(dialog));
                                    PressBack(dialog);
                                    return false;
                                }});
    EXPECT_EQ(ok, IDOK);
    EXPECT_TRUE(driver_.AllStepsRan());

    const int yes = Show(MB_YESNO, {[](HWND dialog) {
                                        // A plain key release without its press, this time where
                                        // the right key does have a choice. Were it taken, the
                                        // result would be IDNO instead of the IDYES checked below.
                                        PostMessageW(dialog, WM_KEYUP, VK_F2, 0);
                                        return true;
                                    },
                                    [](HWND dialog) {
                                        EXPECT_TRUE(IsWindowVisible(dialog));
                                        EXPECT_TRUE(shell::PressSoftKey(0));
                                        return false;
                                    }});
    EXPECT_EQ(yes, IDYES);
}

// Zero differs from both IDYES and IDNO, so a caller can tell a box closed from outside from an
// answered one. The owner still gets both notices.
TEST_F(VmMessageBox, ClosedByTheOwnerWithZero)
{
    const int result = Show(MB_YESNO, {[](HWND dialog) {
                                SendMessageW(dialog, WM_CLOSE_MSGBOX, 0, 0);
                                return false;
                            }});
    EXPECT_EQ(result, 0);
    ASSERT_EQ(driver_.Notices().size(), 2u);
    EXPECT_NE(driver_.Notices()[0], nullptr);
    EXPECT_EQ(driver_.Notices()[1], nullptr);
}

// Checks the layout in the first step, turns the screen, and checks the rebuilt view in the
// second. The handle and size from before the turn are kept in statics so that both steps can use
// them.
TEST_F(VmMessageBox, TextViewFillsTheBoxAndIsRebuiltOnRotation)
{
    static HWND s_view;
    static RECT s_before;
    // Joins the wrapped lines back into one string. Each line is a start pointer with a length, so
    // the length has to be passed along.
    const auto text = [](HWND view) {
        std::u16string out;
        for (const TextWrapBox::Line& l : TextWrapBox::FromWindow(view)->Lines())
            out.append(l.start, l.length);
        return out;
    };
    const int result = Show(MB_OK, {[&](HWND dialog) {
                                        s_view = host_test::ChildOfClass(dialog, u"DOIView");
                                        EXPECT_NE(s_view, nullptr);
                                        EXPECT_EQ(GetFocus(), s_view);
                                        // Below the task bar, above the desktop's menu bar, on a 240 x 320 screen.
                                        RECT placed{};
                                        GetWindowRect(dialog, &placed);
                                        EXPECT_EQ(placed.left, 0);
                                        EXPECT_EQ(placed.top, 26);
                                        EXPECT_EQ(placed.right, 240);
                                        // On the 320 pixel high screen the box ends at 294, which
                                        // leaves it 268 pixels from its top at 26.
                                        EXPECT_EQ(placed.bottom, 320 - 26);
                                        RECT box{};
                                        GetClientRect(dialog, &box);
                                        GetWindowRect(s_view, &s_before);
                                        // The view is 16 pixels smaller than the client area in
                                        // width and in height.
                                        EXPECT_EQ(s_before.right - s_before.left, box.right - 16);
                                        EXPECT_EQ(s_before.bottom - s_before.top, box.bottom - 16);
                                        // A settings change that does not turn the screen keeps the view.
                                        SendMessageW(dialog, WM_SETTINGCHANGE, 0, 0);
                                        EXPECT_EQ(host_test::ChildOfClass(dialog, u"DOIView"), s_view);
                                        // Turned as the step's last action, so the checks of the
                                        // new layout wait for the next step.
                                        EXPECT_TRUE(control::Rotate(90));
                                        return true;
                                    },
                                    [&](HWND dialog) {
                                        HWND view = host_test::ChildOfClass(dialog, u"DOIView");
                                        EXPECT_NE(view, nullptr);
                                        // The view is replaced, not resized: the old handle is
                                        // dead and a new window of the same class has taken its
                                        // place.
                                        EXPECT_FALSE(IsWindow(s_view));
                                        RECT after{};
                                        GetWindowRect(view, &after);
                                        EXPECT_NE(after.right - after.left, s_before.right - s_before.left);
                                        // Equality with the whole text shows that wrapping at the
                                        // new width drops no characters, not even the spaces at
                                        // line ends.
                                        EXPECT_EQ(text(view), kText);
                                        PressBack(dialog);
                                        return false;
                                    }});
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(driver_.AllStepsRan());
    // The rotation belongs to the emulated device and not to the fixture, so it is turned back for
    // the tests that follow.
    control::Rotate(0);
}

// Opens a second box from within a step of the first, so two modal loops are nested. The choices
// must belong to each box: if the inner MB_OK replaced them, command 2 would no longer mean No in
// the outer one.
TEST_F(VmMessageBox, BoxAskedForWhileOneIsUpKeepsTheFirstOnesChoices)
{
    static int s_inner;
    const int outer = Show(MB_YESNO, {[&](HWND first) {
                                          // Blocks until the second step has closed the inner box
                                          // with Back; the lines below run with the first box
                                          // alone again.
                                          s_inner = MoltraMessageBox(driver_.Window(), u"Lost connection", u"Java",
                                                                     MB_OK);
                                          // The first box is still up and still offers Yes and No.
                                          EXPECT_TRUE(IsWindow(first));
                                          PostMessageW(first, WM_COMMAND, 2, 0);
                                          return false;
                                      },
                                      [](HWND second) {
                                          PressBack(second);
                                          return false;
                                      }});
    EXPECT_EQ(s_inner, IDOK);
    EXPECT_EQ(outer, IDNO);
    EXPECT_TRUE(driver_.AllStepsRan());
}

TEST_F(VmMessageBox, BluetoothQuestionThroughTheVmWindow)
{
    ASSERT_TRUE(VmWnd_Create());
    ASSERT_NE(VmWnd_GetHandle(), nullptr);
    // Answered from inside the box's modal loop, as the user would.
    driver_.Script({});
    // A window procedure must be a plain function, so the answer lives in a static member of a
    // local struct and finds the box through VmWnd_State instead of a capture.
    struct Answer {
        static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
        {
            if (msg == WM_USER + 1) {
                HWND box = VmWnd_State().modalDialog;
                WCHAR title[32] = {};
                GetWindowTextW(box, title, 32);
                EXPECT_EQ(std::u16string(title), u"Java");  // caption 2522
                // The right key is No, which VmWnd_SendBtMsgBox must hand back as IDNO.
                EXPECT_TRUE(shell::PressSoftKey(1));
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
    // Posted before the box is opened, because the next call blocks. The message waits in this
    // thread's queue until the box's loop dispatches it to the helper window.
    PostMessageW(answer, WM_USER + 1, 0, 0);
    EXPECT_EQ(VmWnd_SendBtMsgBox(u"Pair with Headset?", MB_YESNO), IDNO);
    // The VM window must forget the box once it is closed, or later code would act on a dead
    // handle.
    EXPECT_EQ(VmWnd_State().modalDialog, nullptr);
    DestroyWindow(answer);
}

// Stands outside the fixture because that one installs the language in SetUp. Here no box can be
// built, so the result is -1 and the owner receives no notice, not even the closing null.
TEST(VmMessageBoxWithoutLanguage, MissingTemplateGivesMinusOne)
{
    test_support::DeviceRoot root;
    DialogDriver driver;
    EXPECT_EQ(MoltraMessageBox(driver.Window(), u"text", u"caption", MB_OK), -1);
    EXPECT_TRUE(driver.Notices().empty());
}

}  // namespace
