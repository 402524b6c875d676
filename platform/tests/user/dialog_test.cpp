#include "user_test_util.h"

#include "device_root.h"
#include "user/control.h"
#include "wait_until.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace control = platform::user::control;

namespace {

// Builds a dialog template in memory, field by field as the resource
// compiler lays it out.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, const char16_t* title, short cx, short cy)
    {
        Dword(style);
        Dword(0);
        countAt_ = bytes_.size();
        Word(0);
        Word(0), Word(0), Word(cx), Word(cy);
        Word(0);  // menu
        Word(0);  // class
        String(title);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char16_t* text)
    {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x)), Word(WORD(y)), Word(WORD(cx)), Word(WORD(cy));
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        String(text);
        Word(0);  // creation data
        WORD count;
        std::memcpy(&count, &bytes_[countAt_], 2);
        ++count;
        std::memcpy(&bytes_[countAt_], &count, 2);
    }
    const DLGTEMPLATE* Get()
    {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data());
    }

private:
    void Word(WORD w) { bytes_.insert(bytes_.end(), reinterpret_cast<BYTE*>(&w), reinterpret_cast<BYTE*>(&w) + 2); }
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
    void String(const char16_t* s)
    {
        for (; *s; ++s)
            Word(*s);
        Word(0);
    }
    std::vector<BYTE> bytes_;
    size_t countAt_ = 0;
};

struct Seen {
    LPARAM initParam = 0;
    std::u16string initialText;
    UINT checkedAtOk = 0;
    std::u16string textAtOk;
} g_seen;

INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    char16_t buf[64];
    switch (m) {
    case WM_INITDIALOG:
        g_seen.initParam = l;
        GetDlgItemTextW(h, 100, buf, 64);
        g_seen.initialText = buf;
        // The template text is a one-%s format that the dialog fills in.
        SetDlgItemTextW(h, 100, u"Hello Bob");
        CheckDlgButton(h, 101, BST_CHECKED);
        control::PressDialogButton(h, IDOK);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            g_seen.checkedAtOk = IsDlgButtonChecked(h, 101);
            GetDlgItemTextW(h, 100, buf, 64);
            g_seen.textAtOk = buf;
            EndDialog(h, 77);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

TEST(Dialogs, ModalDialogFromATemplateIsAnsweredThroughTheControlApi)
{
    test_support::DeviceRoot root;
    HWND owner = user_test::CreateRecorder(u"owner");
    TemplateBuilder t(WS_POPUP | DS_MODALFRAME, u"Settings", 160, 100);
    t.Item(ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 100, 12, 100, 0x81, u"Hello %s");
    t.Item(BS_AUTOCHECKBOX, 5, 20, 100, 12, 101, 0x80, u"Remember");
    t.Item(BS_DEFPUSHBUTTON, 5, 40, 40, 14, IDOK, 0x80, u"OK");
    g_seen = Seen{};
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, Proc, 42), 77);
    EXPECT_EQ(g_seen.initParam, 42);
    EXPECT_EQ(g_seen.initialText, u"Hello %s");
    EXPECT_EQ(g_seen.checkedAtOk, UINT(BST_CHECKED));
    EXPECT_EQ(g_seen.textAtOk, u"Hello Bob");
    EXPECT_EQ(FindWindowW(u"Dialog", u"Settings"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, owner, Proc, 0), -1);
}

// The list box of the keys dialog turns into a spin box: an up-down
// control turned sideways takes it as its buddy.
INT_PTR CALLBACK KeysProc(HWND h, UINT m, WPARAM w, LPARAM)
{
    if (m == WM_INITDIALOG) {
        HWND list = GetDlgItem(h, 104);
        for (const char16_t* s : {u"Never", u"Ask", u"Always"})
            SendMessageW(list, LB_ADDSTRING, 0, LPARAM(s));
        HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | UDS_HORZ | UDS_ARROWKEYS, 0, 0,
                                    0, 0, h, nullptr, nullptr, nullptr);
        SendMessageW(spin, UDM_SETBUDDY, WPARAM(list), 0);
        SendMessageW(spin, UDM_SETRANGE32, 0, 2);
        SendMessageW(spin, UDM_SETPOS32, 0, 0);
        return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
        EndDialog(h, 9);
        return TRUE;
    }
    return FALSE;
}

TEST(Dialogs, KeysMoveTheFocusThroughTheTabStopsAndTurnTheSpinBox)
{
    test_support::DeviceRoot root;
    TemplateBuilder t(WS_POPUP, u"Keys", 160, 120);
    t.Item(ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 100, 12, 100, 0x81, u"Name");
    t.Item(SS_LEFT, 5, 20, 100, 12, 106, 0x82, u"Notes");
    t.Item(ES_MULTILINE | WS_TABSTOP, 5, 35, 100, 24, 101, 0x81, u"");
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 5, 60, 100, 12, 102, 0x80, u"Remember");
    t.Item(WS_DISABLED | WS_TABSTOP, 5, 75, 100, 12, 103, 0x81, u"off");
    t.Item(WS_TABSTOP, 5, 90, 60, 14, 104, 0x83, u"");
    // The dialog runs modally on a thread of its own; a test that fails
    // midway cancels it before the thread is joined.
    std::atomic<INT_PTR> result{0};
    std::thread modal([&] { result = DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, KeysProc, 0); });
    HWND dialog = test_support::WaitForVisibleWindow(u"Keys");
    struct Join {
        std::thread& thread;
        HWND dialog;
        ~Join()
        {
            if (dialog && IsWindow(dialog))
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            thread.join();
        }
    } join{modal, dialog};
    ASSERT_NE(dialog, nullptr);
    // The focus starts on the first tab stop, its text selected.
    ASSERT_TRUE(test_support::WaitUntil([&] { return control::FocusWindow() == GetDlgItem(dialog, 100); }));
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 100), EM_GETSEL, 0, 0), MAKELRESULT(0, 4));

    // Each key with the focus and the spin box's choice after it. A key that
    // changes nothing is followed by one whose result shows it did nothing;
    // a key pressed twice at once is read the second time where the first
    // moved the focus.
    const struct {
        UINT vk;
        bool shift;
        int focus;
        int choice;
        int presses = 1;
    } steps[] = {
        {VK_DOWN, false, 101, 0},  {VK_DOWN, false, 101, 0},  // the notes field wants the arrows
        {VK_TAB, false, 102, 0},   {VK_DOWN, false, 104, 0},  // past the disabled field
        {VK_RIGHT, false, 104, 1}, {VK_RIGHT, false, 104, 2},   {VK_RIGHT, false, 104, 2},  // the end of the list
        {VK_LEFT, false, 104, 1},  {VK_DOWN, false, 100, 1},                                // round to the first
        {VK_UP, false, 104, 1},                                                             // and back to the last
        {VK_TAB, true, 102, 1},    {VK_DOWN, false, 100, 1, 2}, {VK_TAB, false, 101, 1},
    };
    HWND list = GetDlgItem(dialog, 104);
    for (const auto& step : steps) {
        if (step.shift)
            control::InjectKey(VK_SHIFT, control::KeyAction::Press);
        for (int i = 0; i < step.presses; ++i)
            ASSERT_TRUE(control::InjectKey(step.vk, control::KeyAction::Click));
        if (step.shift)
            control::InjectKey(VK_SHIFT, control::KeyAction::Release);
        ASSERT_TRUE(test_support::WaitUntil([&] {
            return control::FocusWindow() == GetDlgItem(dialog, step.focus) &&
                   SendMessageW(list, LB_GETCURSEL, 0, 0) == step.choice;
        })) << "after key "
            << step.vk << ": focus " << GetDlgCtrlID(control::FocusWindow());
    }
    // The space bar checks the box; the back key cancels.
    ASSERT_TRUE(control::InjectKey(VK_TAB, control::KeyAction::Click));
    ASSERT_TRUE(test_support::WaitUntil([&] { return control::FocusWindow() == GetDlgItem(dialog, 102); }));
    control::InjectKey(VK_SPACE, control::KeyAction::Click);
    EXPECT_TRUE(test_support::WaitUntil([&] { return IsDlgButtonChecked(dialog, 102) == BST_CHECKED; }));
    control::InjectKey(VK_ESCAPE, control::KeyAction::Click);
    EXPECT_TRUE(test_support::WaitUntil([&] { return result.load() == 9; }));
}

TEST(Dialogs, NextTabItemWrapsAndSkipsWhatTheKeysCannotReach)
{
    test_support::DeviceRoot root;
    TemplateBuilder t(WS_POPUP, u"Tabs", 160, 100);
    t.Item(WS_TABSTOP, 5, 5, 100, 12, 100, 0x81, u"");
    t.Item(0, 5, 20, 100, 12, 101, 0x81, u"");  // no tab stop
    t.Item(WS_TABSTOP, 5, 35, 100, 12, 102, 0x80, u"");
    HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    HWND a = GetDlgItem(dialog, 100), b = GetDlgItem(dialog, 101), c = GetDlgItem(dialog, 102);
    const struct {
        HWND from;
        BOOL previous;
        HWND to;
    } cases[] = {
        {nullptr, FALSE, a}, {nullptr, TRUE, c}, {a, FALSE, c}, {c, FALSE, a},
        {a, TRUE, c},        {b, FALSE, c},      {b, TRUE, a},
    };
    for (const auto& k : cases)
        EXPECT_EQ(GetNextDlgTabItem(dialog, k.from, k.previous), k.to);
    // A hidden tab stop is passed over; the only one left is found from itself.
    ShowWindow(c, SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, a, FALSE), a);
    EXPECT_EQ(GetNextDlgTabItem(nullptr, a, FALSE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(dialog);
}

}  // namespace
