// Popup menus: a preset answers at once; without one the menu is shown on
// the display and answered with the keys and the pen from inside its own
// loop, where the owner's posted message runs the user's steps.
#include "user_test_util.h"

#include "device_root.h"
#include "display/screen.h"
#include "user/control.h"
#include "user/popup_menu.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace control = platform::user::control;
using platform::user::PopupMenuItemRect;

namespace {

constexpr UINT kStep = WM_USER + 20;
constexpr UINT kDone = WM_USER + 21;

// What the user does while the menu is up, one step per posted message, so
// that each step sees what the input of the one before did.
using Step = std::function<void(HWND menu)>;
std::vector<Step> g_steps;
size_t g_next = 0;
HWND g_owner = nullptr;
WPARAM g_track = 0;  // which Track call the steps belong to

LRESULT RunSteps(HWND, UINT m, WPARAM w, LPARAM, bool* handled)
{
    if (w != g_track)
        return 0;  // left over from a menu that ended before its steps did
    if (m == kStep && g_next < g_steps.size()) {
        *handled = true;
        HWND menu = control::FocusWindow();
        g_steps[g_next++](menu);
        PostMessageW(g_owner, g_next < g_steps.size() ? kStep : kDone, g_track, 0);
    } else if (HWND menu = FindWindowW(u"PopupMenu", nullptr); m == kDone && menu != nullptr) {
        // Every case ends its menu; one that did not would wait for ever. It
        // is closed wherever the focus went, so the test fails instead.
        *handled = true;
        ADD_FAILURE() << "the menu is still up after the last step";
        DestroyWindow(menu);
    }
    return 0;
}

Step Key(UINT vk)
{
    return [vk](HWND) { control::InjectKey(vk, control::KeyAction::Click); };
}

POINT Centre(const RECT& r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Step Pen(std::vector<control::PenAction> actions, std::function<POINT(HWND)> where)
{
    return [actions, where](HWND menu) {
        const POINT at = where(menu);
        for (control::PenAction a : actions)
            EXPECT_TRUE(control::InjectPen(a, at.x, at.y));
    };
}

POINT OnItem(HWND menu, int item)
{
    RECT r{};
    EXPECT_TRUE(PopupMenuItemRect(menu, item, &r)) << item;
    return Centre(r);
}

Step Tap(int item)
{
    return Pen({control::PenAction::Down, control::PenAction::Up}, [item](HWND m) { return OnItem(m, item); });
}

class PopupMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        user_test::Log().clear();
        user_test::Watch({WM_INITMENUPOPUP, WM_COMMAND});
        user_test::SetHook(RunSteps);
        owner_ = user_test::CreateRecorder(u"menu owner");
        g_owner = owner_;
        SetForegroundWindow(owner_);
        SetFocus(owner_);
        // Open, Delete (grey), a separator, Properties (checked), Exit, Details (grey).
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, 101, u"Open");
        AppendMenuW(menu_, MF_STRING | MF_GRAYED, 102, u"Delete");
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING | MF_CHECKED, 103, u"Properties");
        AppendMenuW(menu_, MF_STRING, 104, u"Exit");
        AppendMenuW(menu_, MF_STRING | MF_GRAYED, 105, u"Details");
    }
    void TearDown() override
    {
        DestroyMenu(menu_);
        user_test::SetHook(nullptr);
    }

    // Tracks the menu while the user takes the steps; what it returned.
    BOOL Track(HMENU menu, UINT flags, POINT at, std::vector<Step> steps)
    {
        g_steps = std::move(steps);
        g_next = 0;
        PostMessageW(owner_, kStep, ++g_track, 0);
        return TrackPopupMenuEx(menu, flags, at.x, at.y, owner_, nullptr);
    }

    test_support::DeviceRoot root_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

TEST_F(PopupMenus, KeysAndTapsChooseOrCancelAndGreyItemsAreNeverChosen)
{
    using control::PenAction;
    const auto outside = [](HWND menu) {
        RECT r{};
        GetWindowRect(menu, &r);
        return POINT{r.right + 5, r.bottom + 5};
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int chosen;
    } cases[] = {
        {"the first item is selected", {Key(VK_RETURN)}, 101},
        {"Down skips the grey item and the separator", {Key(VK_DOWN), Key(VK_RETURN)}, 103},
        {"Down twice", {Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)}, 104},
        {"Down past the grey last item comes round",
         {Key(VK_DOWN), Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)},
         101},
        {"Up from the first goes round to the last that can be chosen", {Key(VK_UP), Key(VK_RETURN)}, 104},
        {"Escape (the back key) cancels", {Key(VK_DOWN), Key(VK_ESCAPE)}, 0},
        {"a tap on an item chooses it", {Tap(4)}, 104},
        {"taps on a grey item and a separator choose nothing", {Tap(1), Tap(2), Tap(5), Tap(3)}, 103},
        {"a tap outside cancels", {Pen({PenAction::Down, PenAction::Up}, outside)}, 0},
        {"the pen lifted alone (the end of a hold) chooses nothing",
         {Pen({PenAction::Up}, [](HWND m) { return OnItem(m, 4); }), Key(VK_RETURN)},
         101},
        {"down on one item and up on another chooses where it is lifted",
         {Pen({PenAction::Down}, [](HWND m) { return OnItem(m, 0); }),
          Pen({PenAction::Move, PenAction::Up}, [](HWND m) { return OnItem(m, 3); })},
         103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Track(menu_, TPM_RETURNCMD, POINT{10, 40}, c.steps), c.chosen);
        EXPECT_EQ(g_next, c.steps.size());
        EXPECT_EQ(FindWindowW(u"PopupMenu", nullptr), nullptr) << "the menu window goes";
        EXPECT_EQ(GetFocus(), owner_) << "the focus goes back";
    }
}

TEST_F(PopupMenus, WithoutReturnCmdTheChoiceIsPostedToTheOwner)
{
    HMENU other = CreatePopupMenu();
    AppendMenuW(other, MF_STRING, 1, u"Other");
    const std::vector<Step> chooseExit = {
        [other](HWND) {
            // One menu at a time on a thread.
            SetLastError(0);
            EXPECT_FALSE(TrackPopupMenuEx(other, TPM_RETURNCMD, 0, 0, g_owner, nullptr));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_POPUP_ALREADY_ACTIVE));
        },
        Key(VK_DOWN), Key(VK_DOWN), Key(VK_RETURN)};
    const struct {
        std::vector<Step> steps;
        std::vector<WPARAM> commands;
    } cases[] = {{chooseExit, {104}}, {{Key(VK_ESCAPE)}, {}}};
    for (const auto& c : cases) {
        user_test::Log().clear();
        EXPECT_EQ(Track(menu_, 0, POINT{10, 40}, c.steps), TRUE);
        PostMessageW(owner_, WM_USER + 30, 0, 0);
        ASSERT_TRUE(user_test::PumpUntil(
            [] { return !user_test::Log().empty() && user_test::Log().back().msg == WM_USER + 30; }));
        std::vector<WPARAM> commands;
        int inits = 0;
        for (const user_test::Seen& s : user_test::Log()) {
            if (s.msg == WM_COMMAND)
                commands.push_back(s.wParam);
            inits += s.msg == WM_INITMENUPOPUP && s.wParam == WPARAM(menu_);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(inits, 1);
    }
    DestroyMenu(other);
}

TEST_F(PopupMenus, APresetAnswersAtOnceAndOnlyOnce)
{
    control::ScriptPopupMenuChoice(103);
    EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, nullptr), 103);
    // Used once: the next menu is shown.
    HWND shown = nullptr;
    EXPECT_EQ(
        Track(menu_, TPM_RETURNCMD, POINT{0, 0}, {[&](HWND menu) { shown = menu; }, Key(VK_DOWN), Key(VK_RETURN)}),
        103);
    EXPECT_NE(shown, nullptr);
    // A grey item or one the menu does not have cannot be chosen: cancelled.
    for (UINT preset : {102u, 999u}) {
        control::ScriptPopupMenuChoice(preset);
        EXPECT_EQ(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, nullptr), 0) << preset;
    }
    // A "0" (how earlier versions cleared a used preset) is none: shown.
    control::ScriptPopupMenuChoice(0);
    EXPECT_EQ(Track(menu_, TPM_RETURNCMD, POINT{0, 0}, {Key(VK_RETURN)}), 101);
    // A bad handle or an excluded rectangle is refused.
    EXPECT_FALSE(TrackPopupMenuEx(nullptr, TPM_RETURNCMD, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));
    TPMPARAMS exclude{sizeof(TPMPARAMS), RECT{0, 0, 10, 10}};
    EXPECT_FALSE(TrackPopupMenuEx(menu_, TPM_RETURNCMD, 0, 0, owner_, &exclude));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CALL_NOT_IMPLEMENTED));
}

// The menu as the display shows it: a black frame, the selected item on the
// highlight colour, grey items grey, the separator a line, the check mark.
TEST_F(PopupMenus, TheShownMenuIsPaintedWithItsSelectionGreyItemsSeparatorAndCheckMark)
{
    struct Ink {
        int dark = 0;   // every channel below 64
        int grey = 0;   // not white, no channel below 128
        int white = 0;  // the text on the highlight
    };
    const auto inkOf = [](HWND menu, int item, int fromX, int toX) {
        RECT r{};
        EXPECT_TRUE(PopupMenuItemRect(menu, item, &r));
        const sim::display::Frame f = sim::display::ReadScreen();
        Ink ink;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left + fromX; x < std::min<int>(r.right, r.left + toX); ++x) {
                const uint16_t p = f.At(x, y);
                const int red = (p >> 11) << 3, green = ((p >> 5) & 63) << 2, blue = (p & 31) << 3;
                ink.dark += red < 64 && green < 64 && blue < 64;
                ink.grey += p != 0xFFFF && red >= 128 && green >= 128 && blue >= 128;
                ink.white += p == 0xFFFF;
            }
        return ink;
    };
    const uint16_t highlight = sim::display::To565(0, 0, 128);
    const auto rowStart = [](HWND menu, int item) {
        RECT r{};
        PopupMenuItemRect(menu, item, &r);
        return sim::display::ReadScreen().At(r.left + 1, r.top + 1);
    };
    const std::vector<Step> steps = {
        [&](HWND menu) {
            UpdateWindow(menu);
            RECT r{};
            GetWindowRect(menu, &r);
            EXPECT_EQ(r.left, 10);
            EXPECT_EQ(r.top, 40);
            const sim::display::Frame f = sim::display::ReadScreen();
            EXPECT_EQ(f.At(r.left, r.top), 0);
            EXPECT_EQ(f.At(r.right - 1, r.bottom - 1), 0);
            EXPECT_EQ(rowStart(menu, 0), highlight);
            EXPECT_GT(inkOf(menu, 0, 14, 200).white, 10) << "the selected item's text";
            const Ink grey = inkOf(menu, 1, 0, 200);
            EXPECT_GT(grey.grey, 10);
            EXPECT_EQ(grey.dark, 0) << "a grey item has no black";
            EXPECT_GT(inkOf(menu, 4, 14, 200).dark, 10) << "an item that can be chosen is black";
            EXPECT_GT(inkOf(menu, 2, 2, 200).grey, 20) << "the separator's line";
            EXPECT_GT(inkOf(menu, 3, 0, 14).dark, 5) << "the check mark";
            EXPECT_EQ(inkOf(menu, 4, 0, 14).dark, 0) << "no mark on an item that is not checked";
        },
        Key(VK_DOWN),
        [&](HWND menu) {
            UpdateWindow(menu);
            EXPECT_EQ(rowStart(menu, 3), highlight);
            EXPECT_EQ(rowStart(menu, 0), 0xFFFF);
        },
        Key(VK_ESCAPE),
    };
    EXPECT_EQ(Track(menu_, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, POINT{10, 40}, steps), 0);
}

// The menu opens where the alignment flags place it, and on the other side
// of the point, or moved in, where it would leave the 240 x 320 screen.
TEST_F(PopupMenus, TheMenuIsPlacedByItsAlignmentAndKeptOnTheScreen)
{
    int w = 0, h = 0;
    Track(menu_, TPM_RETURNCMD, POINT{0, 0},
          {[&](HWND menu) {
               RECT r{};
               GetWindowRect(menu, &r);
               w = r.right - r.left;
               h = r.bottom - r.top;
           },
           Key(VK_ESCAPE)});
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 20);
    const struct {
        POINT at;
        UINT flags;
        POINT topLeft;
    } cases[] = {
        {{10, 40}, TPM_LEFTALIGN | TPM_TOPALIGN, {10, 40}},
        {{0, 294}, TPM_BOTTOMALIGN, {0, 294 - h}},
        {{230, 40}, TPM_RIGHTALIGN, {230 - w, 40}},
        {{120, 160}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {120 - w / 2, 160 - h / 2}},
        {{10, 310}, TPM_TOPALIGN, {10, 310 - h}},
        {{235, 40}, TPM_LEFTALIGN, {235 - w, 40}},
        {{5, 5}, TPM_BOTTOMALIGN | TPM_RIGHTALIGN, {5, 5}},
        {{1000, -50}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {240 - w, 0}},
    };
    for (const auto& c : cases) {
        RECT placed{};
        Track(menu_, c.flags | TPM_RETURNCMD, c.at,
              {[&](HWND menu) { GetWindowRect(menu, &placed); }, Key(VK_ESCAPE)});
        EXPECT_EQ(placed.left, c.topLeft.x) << c.at.x << "," << c.at.y << " flags " << c.flags;
        EXPECT_EQ(placed.top, c.topLeft.y) << c.at.x << "," << c.at.y << " flags " << c.flags;
    }
}

TEST_F(PopupMenus, AMenuTallerThanTheScreenKeepsItsSelectionInView)
{
    HMENU tall = CreatePopupMenu();
    for (int i = 0; i < 40; ++i)
        AppendMenuW(tall, MF_STRING, UINT_PTR(1000 + i),
                    (u"Item " + std::u16string(1, char16_t(u'A' + i % 26))).c_str());
    const std::vector<Step> steps = {
        [](HWND menu) {
            RECT r{};
            GetWindowRect(menu, &r);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.bottom, 320);
            RECT item{};
            EXPECT_TRUE(PopupMenuItemRect(menu, 0, &item));
            EXPECT_FALSE(PopupMenuItemRect(menu, 39, &item));
        },
        Key(VK_UP),
        [](HWND menu) {
            RECT item{};
            EXPECT_TRUE(PopupMenuItemRect(menu, 39, &item));
            EXPECT_FALSE(PopupMenuItemRect(menu, 0, &item));
        },
        Tap(38),
    };
    EXPECT_EQ(Track(tall, TPM_RETURNCMD, POINT{0, 100}, steps), 1038);
    DestroyMenu(tall);
}

// Another window coming to the foreground ends the menu, as does a menu
// with nothing that can be chosen once it is cancelled.
TEST_F(PopupMenus, TheMenuIsCancelledWhenAnotherWindowComesForward)
{
    HWND other = nullptr;
    EXPECT_EQ(Track(menu_, TPM_RETURNCMD, POINT{10, 40}, {[&](HWND) {
                        other = CreateWindowExW(0, u"STATIC", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                                nullptr, nullptr, nullptr, nullptr);
                    }}),
              0);
    EXPECT_EQ(FindWindowW(u"PopupMenu", nullptr), nullptr);
    DestroyWindow(other);

    HMENU grey = CreatePopupMenu();
    AppendMenuW(grey, MF_STRING | MF_GRAYED, 7, u"Nothing");
    SetForegroundWindow(owner_);
    EXPECT_EQ(Track(grey, TPM_RETURNCMD, POINT{10, 40}, {Key(VK_RETURN), Key(VK_DOWN), Key(VK_ESCAPE)}), 0);
    DestroyMenu(grey);
}

}  // namespace
