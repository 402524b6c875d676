/*
 * Checks the program's message boxes from inside their own modal loop. Show stores a callback,
 * posts kWhileUp to the owner window and opens the box on the same thread; the box's loop then
 * dispatches the message to OwnerProc, which runs the callback. The callback has to get the box
 * answered or closed, since Show returns only after that. The last test needs no window and covers
 * the full-screen policy alone.
 */
#include "host/vm_msg_box.h"

#include "host/vm_window.h"

#include "device_root.h"
#include "user/control.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

namespace control = platform::user::control;

namespace {

constexpr UINT kWhileUp = WM_USER + 50;
void (*g_whileUp)() = nullptr;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // With no callback stored, as before a test's first Show, the message falls through to the
    // default handling.
    if (msg == kWhileUp && g_whileUp != nullptr) {
        g_whileUp();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class VmMsgBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"BoxOwner";
        ASSERT_NE(RegisterClassW(&wc), 0);
        owner_ = CreateWindowExW(0, u"BoxOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        // The pointer is global, so one left by an earlier test would otherwise still be set here.
        g_whileUp = nullptr;
    }
    // Shows a box of the kind; runs whileUp inside its modal loop.
    int Show(int type, void (*whileUp)())
    {
        g_whileUp = whileUp;
        // Posted, not sent: a send would run the callback at once, before the box exists.
        PostMessageW(owner_, kWhileUp, 0, 0);
        return VmMsgBox_Show(owner_, type, u"text");
    }
    static HWND OpenBox()
    {
        auto boxes = control::OpenMessageBoxes();
        return boxes.empty() ? nullptr : boxes.back().hwnd;
    }

    test_support::DeviceRoot root_;
    HWND owner_ = nullptr;
};

TEST_F(VmMsgBox, KindsGiveCaptionAndStyle)
{
    // Only kind 1 has Yes and No buttons. The other styles carry no button flag, which means a
    // lone OK (MB_OK is 0), so they are answered with IDOK.
    const struct {
        int type;
        UINT style;
        int answer;
    } cases[] = {
        {1, MB_YESNO | MB_ICONQUESTION, IDNO},
        {2, MB_ICONQUESTION, IDOK},
        {4, MB_ICONINFORMATION | MB_SETFOREGROUND, IDOK},
        {7, MB_ICONQUESTION, IDOK},
    };
    for (const auto& c : cases) {
        // The callback is a plain function pointer, so its lambda cannot capture. The static is
        // assigned on every pass because an initializer would run only for the first case.
        static int s_answer;
        s_answer = c.answer;
        EXPECT_EQ(Show(c.type,
                       [] {
                           EXPECT_NE(VmMsgBox_GetType(), 0);
                           control::AnswerMessageBox(OpenBox(), s_answer);
                       }),
                  c.answer);
        EXPECT_EQ(VmMsgBox_GetType(), 0);
        auto history = control::MessageBoxHistory();
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back().type, c.style) << c.type;
        EXPECT_EQ(history.back().caption, VmMsgBox_GetCaption(c.type));
    }
    EXPECT_EQ(VmMsgBox_GetCaption(4), u"Java Information");
}

TEST_F(VmMsgBox, TakenOverBoxClosesWithAChosenResultOrAnswersYesOnReset)
{
    EXPECT_EQ(Show(2,
                   [] {
                       ASSERT_TRUE(VmMsgBox_Attach(nullptr, OpenBox()));
                       EXPECT_FALSE(VmMsgBox_Subclass(nullptr, OpenBox()));  // already taken over
                       EXPECT_EQ(VmMsgBox_GetWindow(), OpenBox());
                       // A kind-2 box ignores the display reset.
                       SendMessageW(OpenBox(), WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
                       // wParam becomes the result of Show, here 5, although this box has only an
                       // OK button. Being posted, it is handled after the callback returns.
                       PostMessageW(OpenBox(), WM_CLOSE_MSGBOX, 5, 0);
                   }),
              5);
    EXPECT_EQ(VmMsgBox_GetType(), 0);
    EXPECT_EQ(VmMsgBox_GetWindow(), nullptr);

    EXPECT_EQ(Show(1,
                   [] {
                       ASSERT_TRUE(VmMsgBox_Attach(nullptr, OpenBox()));
                       // For kind 1 the reset alone ends the box with IDYES; no close message
                       // follows.
                       SendMessageW(OpenBox(), WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
                   }),
              IDYES);
}

TEST_F(VmMsgBox, SecondBoxWhileOneShowsKeepsTheFirstOnesState)
{
    static HWND s_first;
    EXPECT_EQ(Show(1,
                   [] {
                       s_first = OpenBox();
                       ASSERT_TRUE(VmMsgBox_Attach(nullptr, s_first));
                       // The scripted answer lets the nested Show return without a callback of its
                       // own.
                       control::ScriptMessageBox(u"Java Information", u"", IDOK);
                       EXPECT_EQ(VmMsgBox_Show(nullptr, 4, u"notice"), IDOK);
                       control::ClearMessageBoxScript();
                       // Still 1: the nested kind 4 box neither replaced the type nor cleared it
                       // to 0 on ending.
                       EXPECT_EQ(VmMsgBox_GetType(), 1);
                       EXPECT_EQ(VmMsgBox_GetWindow(), s_first);
                       EXPECT_FALSE(VmMsgBox_Subclass(nullptr, s_first));
                       PostMessageW(s_first, WM_CLOSE_MSGBOX, IDNO, 0);
                   }),
              IDNO);
    EXPECT_EQ(VmMsgBox_GetType(), 0);
}

TEST(FullScreenPolicy, AfterAStartTheBarShowsWhateverTheMidletAsks)
{
    FullScreenPolicy_RestoreProgramStart();
    FullScreenPolicy_SetRequested(1);
    EXPECT_TRUE(FullScreenPolicy_IsFullScreen());  // policy 2 at program start follows the request
    EXPECT_FALSE(FullScreenPolicy_IsSoftKeyBarShown());
    FullScreenPolicy_Reset();
    // The request is still stored and read back, but after the reset it no longer decides: even 1
    // leaves the bar shown.
    for (int requested : {0, 1}) {
        FullScreenPolicy_SetRequested(requested);
        EXPECT_EQ(FullScreenPolicy_GetRequested(), requested);
        EXPECT_FALSE(FullScreenPolicy_IsFullScreen());
        EXPECT_TRUE(FullScreenPolicy_IsSoftKeyBarShown());
    }
}

}  // namespace
