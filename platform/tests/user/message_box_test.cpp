/*
 * Exercises message boxes in two ways: with answers scripted in advance, and with live boxes
 * answered while MessageBoxW is still blocking. The live tests share one order of calls: install a
 * hook, post a WM_USER message to a recorder window, then open the box. The box's modal loop
 * delivers the posted message, so the hook runs while the box is up, and there it inspects the box
 * and answers it or sets off the answer. Statics carry data between the hook and the test body.
 * The last test has a child process give the answer, with fifos keeping the two in step.
 */
#include "user_test_util.h"

#include "device_root.h"
#include "display/screen.h"
#include "run_child.h"
#include "user/control.h"
#include "user/menu_bar.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace control = platform::user::control;
using user_test::Log;

namespace {

class MessageBoxes : public ::testing::Test {
protected:
    // The log and the hook outlive a single test, so both are reset here; a hook left installed
    // would run against the next test's windows.
    void SetUp() override
    {
        Log().clear();
        user_test::Watch({});
        user_test::SetHook(nullptr);
    }
    void TearDown() override { user_test::SetHook(nullptr); }
    test_support::DeviceRoot root_;
};

TEST_F(MessageBoxes, ScriptedAnswersAndWhatEachTypeReturns)
{
    struct Case {
        UINT type;
        int scripted;
        int expected;
    } cases[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OK | MB_ICONEXCLAMATION, IDCANCEL, IDOK},  // Back on a lone OK button is OK
        {MB_YESNO | MB_ICONQUESTION, IDYES, IDYES},
        {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
        {0x10040, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        // Dropping the previous rule leaves just this round's answer to match. The rule names only
        // part of the caption: "Java" has to match "Java Information".
        control::ClearMessageBoxScript();
        control::ScriptMessageBox(u"Java", u"", c.scripted);
        EXPECT_EQ(MessageBoxW(nullptr, u"Install?", u"Java Information", c.type), c.expected) << std::hex << c.type;
    }
    auto history = control::MessageBoxHistory();
    // One entry per case is expected although the script was cleared in every round, so clearing
    // the script must leave the history alone.
    ASSERT_EQ(history.size(), std::size(cases));
    EXPECT_EQ(history[2].caption, u"Java Information");
    EXPECT_EQ(history[2].text, u"Install?");
    EXPECT_EQ(history[2].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(history[2].answer, IDYES);
    // A rule matches on both parts.
    control::ClearMessageBoxScript();
    // The narrower rule goes in first. "Delete all?" must get its IDNO, while "Keep?" falls
    // through to the second rule and gets IDYES.
    control::ScriptMessageBox(u"", u"Delete", IDNO);
    control::ScriptMessageBox(u"", u"", IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"Delete all?", u"x", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Keep?", u"x", MB_YESNO), IDYES);
    // 0x0F names no valid set of buttons, so the call must fail with 0 even though a rule is still
    // in place.
    EXPECT_EQ(MessageBoxW(nullptr, u"bad", u"x", 0x0F), 0);
}

WNDPROC g_boxOld;
// Records the commands that reach the box and passes every message on to the procedure it
// replaced. g_boxOld must hold that procedure by the time messages arrive, or the box could not
// act on its answer.
LRESULT CALLBACK BoxSubclass(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND)
        Log().push_back({h, m, w, l});
    return CallWindowProcW(g_boxOld, h, m, w, l);
}

// The owner's posted message is handled inside the box's modal loop; it
// finds the box, subclasses it and answers it through the control API.
TEST_F(MessageBoxes, BoxIsAFindableSubclassableDialogAnsweredThroughTheControlApi)
{
    HWND owner = user_test::CreateRecorder(u"owner");
    // Static because the hook lambda captures nothing; it is reset by hand since a static keeps
    // its value if the test is repeated.
    static HWND found;
    found = nullptr;
    user_test::SetHook([](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_USER + 7)
            return 0;
        *handled = true;
        found = FindWindowW(u"Dialog", u"Java Information");
        EXPECT_FALSE(IsWindowEnabled(h));  // the owner is disabled while the box is up
        auto boxes = control::OpenMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        if (boxes.empty())
            return 0;
        EXPECT_EQ(boxes[0].hwnd, found);
        EXPECT_EQ(boxes[0].text, u"Stop the application?");
        EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
        g_boxOld = reinterpret_cast<WNDPROC>(SetWindowLongW(found, GWL_WNDPROC, LONG(BoxSubclass)));
        EXPECT_FALSE(control::AnswerMessageBox(found, IDOK));  // no such button
        EXPECT_TRUE(control::AnswerMessageBox(found, IDNO));
        return 0;
    });
    // Posting has to come before MessageBoxW, which does not return until the box is answered. The
    // message waits in the queue until the box's own loop takes it out.
    PostMessageW(owner, WM_USER + 7, 0, 0);
    EXPECT_EQ(MessageBoxW(owner, u"Stop the application?", u"Java Information", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The exact count also shows that the refused IDOK sent no command to the box.
    ASSERT_EQ(Log().size(), 2u);  // the owner's message, then the answer seen by the subclass
    EXPECT_EQ(Log()[1].hwnd, found);
    EXPECT_EQ(Log()[1].wParam, WPARAM(IDNO));
}

// A thread without windows shows a box; another thread sends to the box's
// thread while it is up, and the modal loop handles it.
TEST_F(MessageBoxes, ModalLoopHandlesMessagesSentFromOtherThreads)
{
    static HWND helper;
    static std::thread worker;
    helper = user_test::CreateRecorder(u"helper");
    // The send must come from another thread and the hook must return without waiting for it:
    // SendMessageW blocks the worker until this thread is back in the box's loop. Joining the
    // worker here would deadlock. The worker answers the box only after its send returns, so the
    // box is still up when the message is handled.
    user_test::SetHook([](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m == WM_USER + 9) {
            *handled = true;
            // Now the box is up on this thread: a worker sends to our window.
            worker = std::thread([] {
                EXPECT_EQ(SendMessageW(helper, WM_USER + 10, 1, 0), 1001);
                control::AnswerMessageBox(FindWindowW(u"Dialog", u"busy"), IDOK);
            });
        }
        return 0;
    });
    PostMessageW(helper, WM_USER + 9, 0, 0);
    EXPECT_EQ(MessageBoxW(nullptr, u"working", u"busy", MB_OK), IDOK);
    worker.join();
    bool sawSend = false;
    for (auto& s : Log())
        sawSend |= s.msg == WM_USER + 10;
    EXPECT_TRUE(sawSend);
}

TEST_F(MessageBoxes, ABoxIsPaintedOnTheDisplay)
{
    HWND owner = user_test::CreateRecorder(u"owner");
    static int inked;
    inked = 0;
    user_test::SetHook([](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_USER + 12)
            return 0;
        *handled = true;
        HWND box = FindWindowW(u"Dialog", u"Memory");
        // Forces any pending paint now, since the screen is read before control returns to the
        // message loop.
        UpdateWindow(box);
        RECT r;
        GetWindowRect(box, &r);
        sim::display::Frame f = sim::display::ReadScreen();
        // Counts the pure black pixels inside the box; right and bottom lie just outside a RECT,
        // hence the strict comparisons.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                inked += f.At(x, y) == 0x0000;
        control::AnswerMessageBox(box, IDOK);
        return 0;
    });
    PostMessageW(owner, WM_USER + 12, 0, 0);
    EXPECT_EQ(MessageBoxW(owner, u"Not enough memory to start the application.", u"Memory", MB_OK), IDOK);
    EXPECT_GT(inked, 50);  // caption, text and button in black
}

// The phone shows a box's one or two buttons on its soft keys, which a
// user presses or taps: a tap on a key answers with its button, and the
// bar goes with the box.
TEST_F(MessageBoxes, TheSoftKeysShowTheButtonsAndATapOnOneAnswers)
{
    HWND owner = user_test::CreateRecorder(u"owner");
    static int key;
    static HWND bar;
    static std::vector<std::u16string> labels;
    const struct {
        UINT type;
        int key;  // tapped: 0 left, 1 right
        int answer;
        std::vector<std::u16string> labels;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, 1, IDNO, {u"Yes", u"No"}},
        {MB_YESNO | MB_ICONQUESTION, 0, IDYES, {u"Yes", u"No"}},
        {MB_OK, 0, IDOK, {u"OK", u""}},
    };
    for (const auto& c : cases) {
        key = c.key;
        bar = nullptr;
        labels.clear();
        user_test::SetHook([](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
            if (m != WM_USER + 13)
                return 0;
            *handled = true;
            // Aims at the middle of the left or right half of the bottom bar. On a screen 240
            // wide, key 0 gives 240 * 1 / 4 = 60 and key 1 gives 240 * 3 / 4 = 180; y lies half a
            // menu height above the bottom edge.
            const int x = GetSystemMetrics(SM_CXSCREEN) * (1 + 2 * key) / 4;
            const int y = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU) / 2;
            EXPECT_TRUE(control::InjectPen(control::PenAction::Down, x, y, &bar));
            // The labels are read between pen down and pen up, because lifting the pen completes
            // the tap that answers the box, and the bar goes with it.
            for (const auto& button : platform::user::MenuBarButtons(bar))
                labels.push_back(button.text);
            EXPECT_TRUE(control::InjectPen(control::PenAction::Up, x, y));
            return 0;
        });
        PostMessageW(owner, WM_USER + 13, 0, 0);
        EXPECT_EQ(MessageBoxW(owner, u"Demo is paused. Do you want to resume it?", u"Question", c.type), c.answer);
        EXPECT_EQ(labels, c.labels);
        EXPECT_FALSE(IsWindow(bar));
    }
}

// Runs in the child process: args holds the fifo it reads, then the one it reports on. Each
// failing step has its own exit code, so the parent's check on Wait shows which one went wrong.
MOLTRA_CHILD_MAIN(P2AnswerBox)
{
    user_test::Fifo fifo(args.at(0));
    user_test::WriteLine(args.at(1), "listening");
    if (fifo.ReadLine() != "up")
        return 10;
    auto boxes = control::OpenMessageBoxes();
    if (boxes.size() != 1 || boxes[0].caption != u"Bluetooth")
        return 11;
    return control::AnswerMessageBox(boxes[0].hwnd, IDYES) ? 0 : 12;
}

TEST(MessageBoxesCrossProcess, TheDeviceToolAnswersABoxOfAnotherProcess)
{
    test_support::DeviceRoot root;
    user_test::Log().clear();
    user_test::Fifo ready(root.HostPath("run/p2-box-ready"));
    std::string childFifo = root.HostPath("run/p2-box-child");
    test_support::Child child = test_support::RunChild("P2AnswerBox", {childFifo, ready.Path()});
    // Waiting for this line ensures the child has set up its fifo before anything is written to
    // it.
    ASSERT_EQ(ready.ReadLine(), "listening");
    static std::string s_childFifo;
    // Assigned apart from the declaration, because a static's initialiser runs only once while the
    // path belongs to this run's root.
    s_childFifo = childFifo;
    HWND owner = user_test::CreateRecorder(u"owner");
    user_test::SetHook([](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_USER + 11)
            return 0;
        *handled = true;
        user_test::WriteLine(s_childFifo, "up");
        return 0;
    });
    // The hook writes "up" from inside the box's loop, so the child starts looking only once the
    // box exists.
    PostMessageW(owner, WM_USER + 11, 0, 0);
    EXPECT_EQ(MessageBoxW(owner, u"Accept the connection?", u"Bluetooth", MB_YESNO), IDYES);
    EXPECT_EQ(child.Wait(), 0);
    // This test does not use the fixture, so it has to remove its hook itself.
    user_test::SetHook(nullptr);
}

}  // namespace
