// The manager's soft-key menu on a fresh device, with no preset answer: it
// shows the list's commands above the soft-key bar, and the user answers it
// with the keys or the pen from another process, as the device tool does.
#include "device_root.h"
#include "display/screen.h"
#include "shell/control.h"
#include "user/control.h"
#include "wait_until.h"

#include <windows.h>
#include <aygshell.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace control = platform::user::control;

const uint16_t kHighlight = sim::display::To565(0, 0, 128);

struct Shown {
    HWND hwnd = nullptr;
    RECT rect{};
};

// The manager's popup menu once it is up and holds the focus.
Shown WaitForMenu(DWORD pid)
{
    Shown menu;
    test_support::WaitUntil([&] {
        for (const auto& node : control::WindowTree())
            if (node.pid == pid && node.className == u"PopupMenu" && node.visible)
                menu = {node.hwnd, node.rect};
        return menu.hwnd != nullptr && control::FocusWindow() == menu.hwnd;
    });
    return menu;
}

// The highlighted row of the menu in a screenshot: the run of highlight
// down its left edge, inside the frame.
struct Band {
    int top = -1;
    int height = 0;
};
Band HighlightBand(const sim::display::Frame& screen, const RECT& menu)
{
    Band band;
    for (int y = menu.top; y < menu.bottom; ++y) {
        if (screen.At(menu.left + 2, y) == kHighlight) {
            band.top = band.top < 0 ? y : band.top;
            ++band.height;
        } else if (band.top >= 0) {
            break;
        }
    }
    return band;
}

struct RowInk {
    int ink = 0;   // text of any colour
    int dark = 0;  // black text: every channel below 64
};
RowInk InkOf(const sim::display::Frame& screen, const RECT& menu, int top, int height)
{
    RowInk row;
    for (int y = top; y < top + height; ++y)
        for (int x = menu.left + 2; x < menu.right - 2; ++x) {
            const uint16_t p = screen.At(x, y);
            if (p == 0xFFFF || p == kHighlight)
                continue;
            ++row.ink;
            row.dark += (p >> 11) < 8 && ((p >> 5) & 63) < 16 && (p & 31) < 8;
        }
    return row;
}

// The menu's rows inside its one-pixel frame as a screenshot shows them,
// each as tall as the highlighted one: 'S' selected, 'b' black text, 'g'
// grey text, '.' nothing.
std::string Rows(const sim::display::Frame& screen, const RECT& menu)
{
    const Band band = HighlightBand(screen, menu);
    if (band.height <= 4)
        return "no selection";
    std::string rows;
    for (int top = menu.top + 1; top + band.height <= menu.bottom - 1; top += band.height) {
        const RowInk ink = InkOf(screen, menu, top, band.height);
        rows += top == band.top ? 'S' : ink.dark > 0 ? 'b' : ink.ink > 10 ? 'g' : '.';
    }
    return rows;
}

class AmsMenuCrossProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        std::u16string line;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\Moltra_AMS.exe", line.data(), nullptr, nullptr, FALSE,
                                   0, nullptr, nullptr, nullptr, &pi));
        CloseHandle(pi.hThread);
        manager_ = pi.hProcess;
        pid_ = pi.dwProcessId;
        // On its suite list, in front, its soft keys up.
        ASSERT_TRUE(test_support::WaitUntil([&] {
            ams_ = FindWindowW(u"Moltra_AMS", nullptr);
            return ams_ != nullptr && GetForegroundWindow() == ams_ && ListShown();
        }));
    }

    void TearDown() override
    {
        if (manager_ == nullptr)
            return;
        PostMessageW(ams_, WM_CLOSE, 0, 0);
        DWORD code = 1;
        if (WaitForSingleObject(manager_, static_cast<DWORD>(test_support::kWaitBound.count())) == WAIT_OBJECT_0)
            GetExitCodeProcess(manager_, &code);
        else
            TerminateProcess(manager_, 1);
        EXPECT_EQ(code, 0u);
        CloseHandle(manager_);
    }

    bool ListShown() const { return ShownList() != nullptr; }

    // The manager's visible list with its items, or null.
    const control::Node* ShownList() const
    {
        tree_ = control::WindowTree();
        for (const auto& node : tree_)
            if (node.hwnd == ams_)
                for (const auto& child : node.children)
                    if (child.className == u"SysListView32" && child.visible &&
                        SendMessageW(child.hwnd, LVM_GETITEMCOUNT, 0, 0) > 0)
                        return &child;
        return nullptr;
    }

    // Soft key 2 (Menu), once the bar takes it.
    Shown OpenMenu() const
    {
        EXPECT_TRUE(test_support::WaitUntil([] { return platform::shell::control::PressSoftKey(1); }));
        return WaitForMenu(pid_);
    }

    sim::display::Frame Screenshot() const
    {
        const std::string path = root_.HostPath("screen.png");
        sim::display::Frame frame;
        std::string error;
        EXPECT_TRUE(control::Screenshot(path));
        EXPECT_TRUE(sim::display::LoadPng(path, &frame, &error)) << error;
        return frame;
    }

    // The manager's dialog of that title once it shows, closed with OK.
    static bool DialogShowsAndCloses(const char16_t* title)
    {
        HWND dialog = nullptr;
        if (!test_support::WaitUntil(
                [&] { return (dialog = FindWindowW(u"Dialog", title)) && IsWindowVisible(dialog); }))
            return false;
        control::PressDialogButton(dialog, IDOK);
        return test_support::WaitUntil([&] { return !IsWindow(dialog); });
    }

    test_support::DeviceRoot root_;
    mutable std::vector<control::Node> tree_;
    HANDLE manager_ = nullptr;
    DWORD pid_ = 0;
    HWND ams_ = nullptr;
};

// The nine commands of the suite list above the Menu soft key, Launch
// selected, Delete and Delete all grey (the demo suite is in ROM); Down
// skips them to Permissions, and Enter opens its dialog.
TEST_F(AmsMenuCrossProcess, MenuWithoutAPresetShowsTheCommandsAndTheKeysChoosePermissions)
{
    const Shown menu = OpenMenu();
    ASSERT_NE(menu.hwnd, nullptr);
    RECT main{};
    GetWindowRect(ams_, &main);
    EXPECT_EQ(menu.rect.bottom, main.bottom) << "just above the soft-key bar";
    EXPECT_EQ(menu.rect.right, main.right) << "above its soft key, the right one";

    // Painted by the manager while the screenshots are taken: the picture
    // is waited for whole.
    std::string rows;
    const auto showsRows = [&](const std::string& expected) {
        return test_support::WaitUntil([&] { return (rows = Rows(Screenshot(), menu.rect)) == expected; });
    };
    EXPECT_TRUE(showsRows("Sggbbbbbb")) << std::string(rows);
    control::InjectKey(VK_DOWN, control::KeyAction::Click);
    EXPECT_TRUE(showsRows("bggSbbbbb")) << std::string(rows);
    control::InjectKey(VK_RETURN, control::KeyAction::Click);
    EXPECT_TRUE(DialogShowsAndCloses(u"Permissions"));
    EXPECT_FALSE(IsWindow(menu.hwnd));
}

// A tap outside the menu cancels it; a tap on a command chooses it.
TEST_F(AmsMenuCrossProcess, TheMenuTakesThePen)
{
    Shown menu = OpenMenu();
    ASSERT_NE(menu.hwnd, nullptr);
    const POINT outside{menu.rect.left - 10, menu.rect.top + 10};
    ASSERT_GE(outside.x, 0);
    EXPECT_TRUE(control::InjectPen(control::PenAction::Down, outside.x, outside.y));
    // The lift meets the menu gone or going, as the manager's thread closes
    // it: whether a window still takes it is a matter of timing.
    control::InjectPen(control::PenAction::Up, outside.x, outside.y);
    EXPECT_TRUE(test_support::WaitUntil([&] { return !IsWindow(menu.hwnd); }));
    EXPECT_EQ(FindWindowW(u"Dialog", nullptr), nullptr);

    menu = OpenMenu();
    ASSERT_NE(menu.hwnd, nullptr);
    // Properties is the fifth of nine rows of equal height inside a one-pixel frame.
    const int row = (menu.rect.bottom - menu.rect.top - 2) / 9;
    const POINT properties{(menu.rect.left + menu.rect.right) / 2, menu.rect.top + 1 + 4 * row + row / 2};
    EXPECT_TRUE(control::InjectPen(control::PenAction::Down, properties.x, properties.y));
    EXPECT_TRUE(control::InjectPen(control::PenAction::Up, properties.x, properties.y));
    EXPECT_TRUE(DialogShowsAndCloses(u"Properties"));
}

// A held tap on the suite opens its menu at the pen: Launch, Delete (grey),
// Permissions and Properties. The pen lifted there ends the hold and
// chooses nothing (the suite is not launched); a tap chooses Properties.
TEST_F(AmsMenuCrossProcess, ATapAndHoldOnTheSuiteOpensItsMenuAtThePen)
{
    const control::Node* list = ShownList();
    ASSERT_NE(list, nullptr);
    const POINT at{list->rect.left + 30, list->rect.top + 6};
    platform::shell::control::SetGestureResult(GN_CONTEXTMENU);
    ASSERT_TRUE(control::InjectPen(control::PenAction::Down, at.x, at.y));
    const Shown menu = WaitForMenu(pid_);
    ASSERT_NE(menu.hwnd, nullptr);
    EXPECT_EQ(menu.rect.left, at.x);
    EXPECT_EQ(menu.rect.top, at.y);
    const int row = (menu.rect.bottom - menu.rect.top - 2) / 4;
    EXPECT_TRUE(control::InjectPen(control::PenAction::Up, at.x + 3, at.y + 1 + row / 2));
    const POINT properties{at.x + 3, menu.rect.top + 1 + 3 * row + row / 2};
    EXPECT_TRUE(control::InjectPen(control::PenAction::Down, properties.x, properties.y));
    EXPECT_TRUE(control::InjectPen(control::PenAction::Up, properties.x, properties.y));
    EXPECT_TRUE(DialogShowsAndCloses(u"Properties"));
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr) << "nothing was launched";
}

}  // namespace
