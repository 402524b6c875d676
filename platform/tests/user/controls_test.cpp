#include "user_test_util.h"

#include "core/device_root.h"
#include "device_root.h"
#include "display/screen.h"
#include "user/control.h"

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <future>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

using user_test::Log;

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        user_test::Watch({WM_COMMAND, WM_NOTIFY, WM_VSCROLL});
        user_test::SetHook(nullptr);
        parent_ = user_test::CreateRecorder(u"parent");
    }
    HWND Child(const char16_t* cls, DWORD style, int id, const char16_t* text = u"")
    {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 100, parent_,
                               reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
    }
    std::u16string Text(HWND h)
    {
        char16_t buf[128];
        GetWindowTextW(h, buf, 128);
        return buf;
    }
    void Type(HWND h, const std::u16string& s)
    {
        for (char16_t c : s)
            SendMessageW(h, WM_CHAR, c, 1);
    }
    test_support::DeviceRoot root_;
    HWND parent_;
};

TEST_F(Controls, EditEnforcesItsLimitOnTypingAndKeepsSelection)
{
    HWND e = Child(u"EDIT", ES_AUTOHSCROLL | ES_PASSWORD, 7, u"ab");
    EXPECT_EQ(SendMessageW(e, EM_GETPASSWORDCHAR, 0, 0), u'*');
    SendMessageW(e, EM_LIMITTEXT, 5, 0);
    SendMessageW(e, EM_SETSEL, 2, 2);
    Log().clear();
    Type(e, u"cdefg");
    EXPECT_EQ(Text(e), u"abcde");
    // EN_CHANGE for each accepted character, EN_MAXTEXT for each refused one.
    int changes = 0, maxed = 0;
    for (auto& s : Log()) {
        changes += HIWORD(s.wParam) == EN_CHANGE && LOWORD(s.wParam) == 7;
        maxed += HIWORD(s.wParam) == EN_MAXTEXT;
    }
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(maxed, 2);
    SendMessageW(e, EM_SETSEL, 1, 3);
    DWORD a = 0, b = 0;
    EXPECT_EQ(SendMessageW(e, EM_GETSEL, WPARAM(&a), LPARAM(&b)), MAKELRESULT(1, 3));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    Type(e, u"X");
    EXPECT_EQ(Text(e), u"aXde");
    Type(e, u"\b\b");
    EXPECT_EQ(Text(e), u"de");
    // Program text is not bound by the typing limit.
    SetWindowTextW(e, u"0123456789");
    EXPECT_EQ(GetWindowTextLengthW(e), 10);
    SendMessageW(e, EM_SETSEL, 0, -1);
    EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELRESULT(0, 10));
    SendMessageW(e, EM_SETINPUTMODE, 0, 0x2020000);
    EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), 0x2020000);
}

// A high surrogate typed into the last unit of room is refused with its
// low one, so the limit never leaves half a pair; a limit beyond the
// largest one a control takes is that largest one.
TEST_F(Controls, EditLimitNeverSplitsASurrogatePair)
{
    const std::u16string pair = u"\xD83D\xDE00";
    struct Case {
        WPARAM limit;
        std::u16string start;
        std::u16string expected;
    } cases[] = {
        {3, u"ab", u"ab"}, {4, u"ab", u"ab" + pair},           {4, u"abc", u"abc"},
        {2, u"", pair},    {0x80000000u, u"ab", u"ab" + pair}, {0xFFFFFFFFu, u"", pair},
    };
    int id = 30;
    for (const Case& c : cases) {
        HWND e = Child(u"EDIT", ES_AUTOHSCROLL, id++, c.start.c_str());
        SendMessageW(e, EM_LIMITTEXT, c.limit, 0);
        EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), c.limit > 0x7FFFFFFE ? 0x7FFFFFFE : LRESULT(c.limit));
        SendMessageW(e, EM_SETSEL, c.start.size(), c.start.size());
        Type(e, pair);
        EXPECT_EQ(Text(e), c.expected) << c.limit;
    }
}

TEST_F(Controls, EditStylesFilterTyping)
{
    struct Case {
        DWORD style;
        std::u16string typed;
        std::u16string expected;
    } cases[] = {
        {ES_READONLY, u"abc", u""}, {ES_NUMBER, u"a1b2", u"12"},        {ES_UPPERCASE, u"aB", u"AB"},
        {0, u"a\rb", u"ab"},        {ES_MULTILINE, u"a\rb", u"a\r\nb"},
    };
    int id = 10;
    for (const Case& c : cases) {
        HWND e = Child(u"EDIT", c.style, id++);
        Type(e, c.typed);
        EXPECT_EQ(Text(e), c.expected) << std::hex << c.style;
    }
}

TEST_F(Controls, EditTextIsReadFromAnotherThread)
{
    HWND e = Child(u"EDIT", 0, 3, u"from the UI thread");
    std::promise<std::u16string> got;
    std::thread vm([&] {
        char16_t buf[64];
        SendMessageW(e, WM_GETTEXT, 64, LPARAM(buf));
        got.set_value(buf);
    });
    auto f = got.get_future();
    MSG m;
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
    vm.join();
    EXPECT_EQ(f.get(), u"from the UI thread");
}

TEST_F(Controls, ListViewItemsSelectionHitTestAndActivation)
{
    platform::device::ProfileSet("font.test_face", "1");
    HWND lv = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 9);
    LVCOLUMNW col{LVCF_WIDTH, 0, 150, nullptr, 0, 0};
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 0, LPARAM(&col)), 0);
    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma"};
    for (int i = 0; i < 3; ++i) {
        LVITEMW it{LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE, i, 0, 0, 0, const_cast<LPWSTR>(names[i]), 0, i, 100 + i, 0};
        EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, LPARAM(&it)), i);
    }
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    LVITEMW sub{0, 0, 1, 0, 0, const_cast<LPWSTR>(u"second column"), 0, 0, 0, 0};
    EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, 1, LPARAM(&sub)));
    char16_t buf[32];
    LVITEMW get{0, 0, 1, 0, 0, buf, 32, 0, 0, 0};
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 1, LPARAM(&get)), 13);
    EXPECT_EQ(std::u16string(buf), u"second column");

    LVITEMW sel{0, 0, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0, 0};
    SendMessageW(lv, LVM_SETITEMSTATE, 0, LPARAM(&sel));
    SendMessageW(lv, LVM_SETITEMSTATE, 2, LPARAM(&sel));
    // Single selection: the second selection replaces the first.
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
    LVITEMW param{LVIF_PARAM, 2, 0, 0, 0, nullptr, 0, 0, 0, 0};
    SendMessageW(lv, LVM_GETITEMW, 0, LPARAM(&param));
    EXPECT_EQ(param.lParam, 102);

    // Rows are the font's height plus two (test face: 12 + 2).
    LVHITTESTINFO hit{{5, 14 + 3}, 0, -1};
    EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, LPARAM(&hit)), 1);
    hit.pt.y = 14 * 3 + 1;
    EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, LPARAM(&hit)), -1);
    EXPECT_EQ(SendMessageW(lv, LVM_GETSTRINGWIDTHW, 0, LPARAM(u"ab")), 12);

    Log().clear();
    SendMessageW(lv, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].msg, UINT(WM_NOTIFY));
    EXPECT_EQ(Log()[0].wParam, 9u);
    SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
}

// A bitmap of solid colours side by side, each one cell of width w.
HBITMAP Strip(std::initializer_list<COLORREF> colours, int w, int h)
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w * int(colours.size());
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 16;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    int x = 0;
    for (COLORREF c : colours) {
        HBRUSH brush = CreateSolidBrush(c);
        RECT r{x, 0, x + w, h};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        x += w;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

TEST_F(Controls, ListViewRowsShowTheirPictureBeforeTheirText)
{
    platform::device::ProfileSet("font.test_face", "1");
    HIMAGELIST pictures = ImageList_Create(16, 16, ILC_COLOR32, 0, 4);
    // A strip of two pictures, deleted once added: the list keeps copies.
    HBITMAP strip = Strip({RGB(255, 0, 0), RGB(0, 0, 255)}, 16, 16);
    EXPECT_EQ(ImageList_Add(pictures, strip, nullptr), 0);
    DeleteObject(strip);
    HBITMAP green = Strip({RGB(0, 255, 0)}, 16, 16);
    EXPECT_EQ(ImageList_Add(pictures, green, nullptr), 2);
    DeleteObject(green);
    EXPECT_EQ(ImageList_GetImageCount(pictures), 3);
    EXPECT_TRUE(ImageList_Remove(pictures, 2));
    EXPECT_EQ(ImageList_Add(pictures, nullptr, nullptr), -1);

    HWND lv = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, 9);
    SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(pictures));
    const char16_t* names[] = {u"Blue", u"Red"};
    for (int i = 0; i < 2; ++i) {
        LVITEMW it{LVIF_TEXT | LVIF_IMAGE, i, 0, 0, 0, const_cast<LPWSTR>(names[i]), 0, 1 - i, 0, 0};
        SendMessageW(lv, LVM_INSERTITEMW, 0, LPARAM(&it));
    }
    // Rows are as tall as the pictures (16) plus two, taller than the text.
    LVHITTESTINFO hit{{5, 18 + 1}, 0, -1};
    EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, LPARAM(&hit)), 1);

    InvalidateRect(lv, nullptr, TRUE);
    UpdateWindow(lv);
    HDC dc = GetDC(lv);
    EXPECT_EQ(GetPixel(dc, 2 + 8, 1 + 8), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 2 + 8, 18 + 1 + 8), RGB(255, 0, 0));
    // The text starts after the picture: nothing but white left of it in
    // the row's lower half, where the test face draws its ink.
    EXPECT_EQ(GetPixel(dc, 2 + 16 + 1, 1 + 8), RGB(255, 255, 255));
    bool ink = false;
    for (int x = 2 + 16 + 2; x < 2 + 16 + 2 + 12 && !ink; ++x)
        for (int y = 1; y < 17 && !ink; ++y)
            ink = GetPixel(dc, x, y) != RGB(255, 255, 255);
    EXPECT_TRUE(ink);
    ReleaseDC(lv, dc);
    DestroyWindow(lv);
    EXPECT_TRUE(ImageList_Destroy(pictures));
    EXPECT_FALSE(ImageList_Destroy(pictures));
}

TEST_F(Controls, UpDownSpinsItsListBoxBuddyAndProgressClamps)
{
    HWND list = Child(u"LISTBOX", 0, 20);
    for (const char16_t* s : {u"one", u"two", u"three"})
        SendMessageW(list, LB_ADDSTRING, 0, LPARAM(s));
    SendMessageW(list, LB_SETITEMDATA, 2, 333);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 2, 0), 333);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 5, 0), LB_ERR);
    HWND spin = Child(UPDOWN_CLASSW, UDS_ARROWKEYS, 21);
    SendMessageW(spin, UDM_SETBUDDY, WPARAM(list), 0);
    SendMessageW(spin, UDM_SETRANGE32, 0, 2);
    SendMessageW(spin, UDM_SETPOS32, 0, 1);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 0);
    SendMessageW(spin, WM_KEYDOWN, VK_UP, 0);  // stops at the top of the range
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    char16_t buf[16];
    SendMessageW(list, LB_GETTEXT, 2, LPARAM(buf));
    EXPECT_EQ(std::u16string(buf), u"three");

    HWND bar = Child(PROGRESS_CLASSW, PBS_SMOOTH, 22);
    SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 40, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 140, 0), 40);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
}

// What a control shows on the screen once painted, at a point of its
// client area (RGB565, as the display holds it).
uint16_t Shown(HWND control, int x, int y)
{
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
    POINT p{x, y};
    ClientToScreen(control, &p);
    return sim::display::ReadScreen().At(p.x, p.y);
}

constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000, kGrey = 0x8410, kHighlight = 0x0010;

// A panel at y 40 of the screen: a spin box (a list box of the items, x
// 0-99, with its sideways up-down control, x 100-139) on its first choice,
// a field (x 150-229) and below them a check box (y 70-89).
struct Panel {
    HWND top, list, spin, field, box;
};
Panel MakePanel(std::initializer_list<const char16_t*> items)
{
    Panel p{};
    p.top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 60, nullptr, nullptr, nullptr,
                            nullptr);
    auto child = [&](const char16_t* cls, DWORD style, int x, int y, int cx, const char16_t* text) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, 20, p.top, nullptr, nullptr,
                               nullptr);
    };
    p.list = child(u"LISTBOX", 0, 0, 0, 100, u"");
    p.spin = child(UPDOWN_CLASSW, UDS_HORZ | UDS_ARROWKEYS, 100, 0, 40, u"");
    p.field = child(u"EDIT", ES_AUTOHSCROLL, 150, 0, 80, u"Name");
    p.box = child(u"BUTTON", BS_AUTOCHECKBOX, 0, 30, 120, u"Remember");
    for (const char16_t* s : items)
        SendMessageW(p.list, LB_ADDSTRING, 0, LPARAM(s));
    SendMessageW(p.spin, UDM_SETBUDDY, WPARAM(p.list), 0);
    SendMessageW(p.spin, UDM_SETRANGE32, 0, int(items.size()) - 1);
    SendMessageW(p.spin, UDM_SETPOS32, 0, 0);
    return p;
}

// The focused control shows that it has the focus as such a control does:
// a list box and a field their selection in the highlight colours, a check
// box a dotted frame around its label; a sideways spin box turns with Left
// and Right, and the arrow that cannot turn it further is grey.
TEST_F(Controls, FocusShowsOnTheControlAndTheSpinBoxDrawsItsArrows)
{
    const auto [top, list, spin, field, box] = MakePanel({u"one", u"two"});
    SendMessageW(field, EM_SETSEL, 0, -1);
    UpdateWindow(top);

    // The check box's frame runs down the left of its label (x 16), dotted.
    auto framed = [&] { return Shown(box, 16, 10) == kBlack || Shown(box, 16, 11) == kBlack; };
    const struct {
        HWND control;
        int x, y;
        uint16_t unfocused, focused;
    } cases[] = {{list, 95, 10, kWhite, kHighlight}, {field, 1, 0, kWhite, kHighlight}};
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(c.control, c.x, c.y), c.unfocused);
        SetFocus(c.control);
        EXPECT_EQ(Shown(c.control, c.x, c.y), c.focused);
    }
    EXPECT_FALSE(framed());
    SetFocus(box);
    EXPECT_TRUE(framed());
    EXPECT_EQ(Shown(list, 95, 10), kWhite) << "the list lost the focus";
    // The box's square and its tick.
    EXPECT_EQ(Shown(box, 1, 10), kBlack);
    EXPECT_EQ(Shown(box, 6, 13), kWhite);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(Shown(box, 6, 13), kBlack);

    // Left and right arrows, centred in the halves of the up-down control.
    EXPECT_EQ(SendMessageW(list, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS) << "Up and Down are the dialog's";
    EXPECT_EQ(Shown(spin, 10, 10), kGrey);
    EXPECT_EQ(Shown(spin, 30, 10), kBlack);
    SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Shown(spin, 10, 10), kBlack);
    EXPECT_EQ(Shown(spin, 30, 10), kGrey);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    DestroyWindow(top);
}

TEST_F(Controls, ScrollBarKeepsPositionInsideRangeAndPage)
{
    HWND sb = Child(u"SCROLLBAR", SBS_VERT, -1);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
    EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, FALSE), 90);
    SCROLLINFO out{sizeof(SCROLLINFO), 0x17, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(sb, SB_CTL, &out));
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 10u);
    EXPECT_EQ(out.nPos, 90);
    // The window's own bar (WS_VSCROLL).
    HWND view = Child(u"STATIC", WS_VSCROLL, 30);
    SetScrollRange(view, SB_VERT, 0, 50, FALSE);
    SetScrollPos(view, SB_VERT, 20, FALSE);
    EXPECT_EQ(GetScrollPos(view, SB_VERT), 20);
}

namespace control = platform::user::control;

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

void Tap(int x, int y)
{
    ASSERT_TRUE(control::InjectPen(control::PenAction::Down, x, y));
    ASSERT_TRUE(control::InjectPen(control::PenAction::Up, x, y));
    Pump();
}

// A tap on a spin box's arrow turns it that way and gives it the focus; a
// tap on a control gives it the focus (and clicks a check box).
TEST_F(Controls, TapsTurnASpinBoxByItsArrowsAndFocusTheControlTheyLandOn)
{
    const auto [top, list, spin, field, box] = MakePanel({u"one", u"two", u"three"});
    SetFocus(field);
    const struct {
        const char* what;
        POINT at;
        HWND focus;
        int choice;
        UINT checked;
    } kCases[] = {
        {"the right arrow", {130, 50}, list, 1, BST_UNCHECKED},
        {"the right arrow again", {135, 45}, list, 2, BST_UNCHECKED},
        {"the right arrow at the end", {130, 50}, list, 2, BST_UNCHECKED},
        {"the left arrow", {105, 50}, list, 1, BST_UNCHECKED},
        {"the check box", {50, 80}, box, 1, BST_CHECKED},
        {"the field", {160, 50}, field, 1, BST_CHECKED},
        {"the spin box's text", {50, 50}, list, 1, BST_CHECKED},
    };
    for (const auto& c : kCases) {
        Tap(c.at.x, c.at.y);
        EXPECT_EQ(GetFocus(), c.focus) << c.what;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.choice) << c.what;
        EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), LRESULT(c.checked)) << c.what;
    }
    DestroyWindow(top);
}

// A window's own bar shows once its range needs more than its page (the
// client area then narrower), right of the client area, where a child
// reaching under it neither draws nor takes the pen. The pen works it: an
// arrow scrolls a line, the track beside the thumb a page, and the thumb
// follows the pen to the ends of the range.
TEST_F(Controls, AWindowsBarShowsOnceItsRangeNeedsItAndThePenWorksIt)
{
    user_test::Watch({WM_VSCROLL, WM_SIZE});
    user_test::RegisterRecorder();
    HWND view = CreateWindowExW(0, u"Recorder", u"view", WS_POPUP | WS_VISIBLE, 0, 40, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
    HWND under = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, view, nullptr, nullptr,
                                 nullptr);
    const auto barShown = [&] { return (GetWindowLongW(view, GWL_STYLE) & WS_VSCROLL) != 0; };
    SCROLLINFO fits{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 199, 200, 0, 0};
    SetScrollInfo(view, SB_VERT, &fits, TRUE);
    EXPECT_FALSE(barShown());
    Log().clear();
    SCROLLINFO tall{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 399, 200, 0, 0};
    SetScrollInfo(view, SB_VERT, &tall, TRUE);
    EXPECT_TRUE(barShown());
    RECT client{};
    GetClientRect(view, &client);
    EXPECT_EQ(client.right, 187);
    EXPECT_EQ(Log(), (std::vector<user_test::Seen>{{view, WM_SIZE, SIZE_RESTORED, MAKELPARAM(187, 200)}}));
    Pump();
    InvalidateRect(under, nullptr, TRUE);
    UpdateWindow(under);
    // The bar, x 187-199 of the screen: the up arrow's head, the thumb (the
    // page is half the range: y 53-140) and the track below it.
    const sim::display::Frame shown = sim::display::ReadScreen();
    EXPECT_EQ(shown.At(193, 47), kBlack);
    EXPECT_EQ(shown.At(193, 60), sim::display::To565(192, 192, 192));
    EXPECT_EQ(shown.At(187, 60), kBlack);
    EXPECT_EQ(shown.At(193, 180), kWhite);

    using control::PenAction;
    const struct {
        const char* what;
        std::vector<std::pair<PenAction, POINT>> stroke;
        std::vector<std::pair<int, int>> scrolled;  // code, position
    } kCases[] = {
        {"a tap on the down arrow",
         {{PenAction::Down, {193, 235}}, {PenAction::Up, {193, 235}}},
         {{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"a tap on the up arrow",
         {{PenAction::Down, {193, 45}}, {PenAction::Up, {193, 45}}},
         {{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}},
        {"a tap on the track",
         {{PenAction::Down, {193, 200}}, {PenAction::Up, {193, 200}}},
         {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}},
        {"the thumb dragged half its travel down, then past the bottom",
         {{PenAction::Down, {193, 60}},
          {PenAction::Move, {193, 104}},
          {PenAction::Move, {193, 300}},
          {PenAction::Up, {193, 300}}},
         {{SB_THUMBTRACK, 101}, {SB_THUMBTRACK, 200}, {SB_THUMBPOSITION, 200}, {SB_ENDSCROLL, 0}}},
        {"the thumb dragged above the window",
         {{PenAction::Down, {193, 60}}, {PenAction::Move, {193, 0}}, {PenAction::Up, {193, 0}}},
         {{SB_THUMBTRACK, 0}, {SB_THUMBPOSITION, 0}, {SB_ENDSCROLL, 0}}},
    };
    for (const auto& c : kCases) {
        Log().clear();
        for (const auto& [action, at] : c.stroke) {
            HWND taken = nullptr;
            ASSERT_TRUE(control::InjectPen(action, at.x, at.y, &taken)) << c.what;
            EXPECT_EQ(taken, view) << c.what;
        }
        Pump();
        std::vector<std::pair<int, int>> scrolled;
        for (const user_test::Seen& seen : Log())
            if (seen.msg == WM_VSCROLL)
                scrolled.emplace_back(LOWORD(seen.wParam), short(HIWORD(seen.wParam)));
        EXPECT_EQ(scrolled, c.scrolled) << c.what;
    }
    DestroyWindow(view);
}

// A bar with nothing to scroll is drawn disabled over what lay there
// before (its track with grey arrows, no thumb), whether its content fits
// again or never needed it, as a text view created with its bar whose text
// fits, over the highlighted row of the list it covers; the pen on it
// reaches no window.
TEST_F(Controls, ABarWithNothingToScrollIsDrawnDisabledAndTakesNoPen)
{
    user_test::Watch({WM_VSCROLL, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE});
    user_test::RegisterRecorder();
    // Each makes a window at (0, 40), 200 by 200, with its bar at x 187-199,
    // and answers the top-level window to destroy.
    const struct {
        const char* what;
        HWND (*make)();
    } kCases[] = {
        {"a bar whose content fits again",
         [] {
             HWND view = CreateWindowExW(0, u"Recorder", u"view", WS_POPUP | WS_VISIBLE, 0, 40, 200, 200, nullptr,
                                         nullptr, nullptr, nullptr);
             const SCROLLINFO tall{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 399, 200, 0, 0};
             const SCROLLINFO fits{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 199, 200, 0, 0};
             SetScrollInfo(view, SB_VERT, &tall, TRUE);
             SetScrollInfo(view, SB_VERT, &fits, TRUE);
             return view;
         }},
        {"a bar made with its window, never needed",
         [] {
             HWND list = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 40, 200, 200, nullptr,
                                         nullptr, nullptr, nullptr);
             Pump();
             HDC dc = GetDC(list);
             const RECT row{0, 0, 200, 20};
             FillRect(dc, &row, HBRUSH(COLOR_HIGHLIGHT + 1));
             ReleaseDC(list, dc);
             HWND text = CreateWindowExW(0, u"Recorder", u"text", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 200,
                                         200, list, nullptr, nullptr, nullptr);
             const SCROLLINFO nothing{sizeof(SCROLLINFO), 0x17, 0, 0, 0, 0, 0};  // as a text view sets it
             SetScrollInfo(text, SB_VERT, &nothing, TRUE);
             return list;
         }},
    };
    for (const auto& c : kCases) {
        HWND top = c.make();
        Pump();
        const sim::display::Frame shown = sim::display::ReadScreen();
        EXPECT_EQ(shown.At(193, 47), kGrey) << c.what << ": the up arrow's head";
        EXPECT_EQ(shown.At(187, 47), kBlack) << c.what << ": the up arrow's frame";
        EXPECT_EQ(shown.At(189, 42), sim::display::To565(192, 192, 192)) << c.what << ": the up arrow's face";
        EXPECT_EQ(shown.At(193, 60), kWhite) << c.what << ": the track";
        EXPECT_EQ(shown.At(193, 232), kGrey) << c.what << ": the down arrow's head";
        Log().clear();
        for (const POINT at : {POINT{193, 235}, POINT{193, 150}}) {
            ASSERT_TRUE(control::InjectPen(control::PenAction::Down, at.x, at.y)) << c.what;
            ASSERT_TRUE(control::InjectPen(control::PenAction::Up, at.x, at.y)) << c.what;
            Pump();
        }
        EXPECT_EQ(Log(), std::vector<user_test::Seen>{}) << c.what;
        DestroyWindow(top);
    }
}

}  // namespace
