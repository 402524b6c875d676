/*
 * Checks the text view of utils/text_wrap_box.h in real windows: character classes, line wrapping,
 * scrolling, font size and alignment. The fixture registers the view's window class and makes a
 * parent, MakeView puts a view in it, and Show sizes the view, sets its text and pumps its
 * messages until the layout is ready to read. Expected widths and heights come from the view's own
 * font, so the wrapping and scrolling cases assume no pixel sizes. Settings that affect a view are
 * written before that view is created.
 */
#include "utils/text_wrap_box.h"

#include "core/device_root.h"
#include "device_root.h"
#include "utils/reg_util.h"

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Many rows sit at the edges of a range: 0x07FF still counts as right-to-left while 0x0800 does
// not. The rows marked cjk are also marked isBreak, which the wrapping of unspaced text relies on.
TEST(TextUtil, CharacterClasses)
{
    const struct {
        char16_t c;
        bool isBreak, cjk, rtl;
    } cases[] = {
        {u' ', true, false, false},    {u'.', true, false, false},    {u'\t', true, false, false},
        {u'0', false, false, false},   {u'Z', false, false, false},   {u'q', false, false, false},
        {0x00E9, false, false, false}, {0x0416, false, false, false}, {0x05D0, false, false, true},
        {0x0627, false, false, true},  {0x07FF, false, false, true},  {0x0800, false, false, false},
        {0x3000, true, true, false},   {0x4E00, true, true, false},   {0xAC00, true, true, false},
        {0xD7B0, false, false, false}, {0xFB50, false, false, true},  {0xFE30, true, true, false},
        {0xFE70, false, false, true},  {0x1100, true, true, false},   {0x007F, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUtil_IsBreakChar(c.c), c.isBreak) << std::hex << unsigned(c.c);
        EXPECT_EQ(TextUtil_IsCjkChar(c.c), c.cjk) << std::hex << unsigned(c.c);
        EXPECT_EQ(TextUtil_IsRtlChar(c.c), c.rtl) << std::hex << unsigned(c.c);
    }
}

class TextView : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        ASSERT_NE(TextWrapBox::RegisterWindowClass(nullptr), 0);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ViewParent";
        ASSERT_NE(RegisterClassW(&wc), 0);
        parent_ = CreateWindowExW(0, u"ViewParent", u"", 0, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    // Destroying the parent destroys its child windows too, so a test may leave its views open.
    void TearDown() override { DestroyWindow(parent_); }

    HWND MakeView()
    {
        HWND view = CreateWindowExW(0, u"DOIView", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 100,
                                    parent_, nullptr, nullptr, nullptr);
        // MakeView returns a value, so a fatal ASSERT cannot be used here; a failed creation is
        // recorded and the null handle goes back to the test.
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Width of text in the view's font.
    static int Width(HWND view, const std::u16string& text)
    {
        HDC dc = GetDC(view);
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(view, WM_GETFONT, 0, 0)));
        SIZE size{};
        // With no fit count asked for, the extent limit of 0 is ignored and the whole text is
        // measured.
        GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), 0, nullptr, nullptr, &size);
        ReleaseDC(view, dc);
        return size.cx;
    }
    // Sizes the view's client area and lays text out in it.
    static const TextWrapBox& Show(HWND view, const std::u16string& text, int clientWidth, int clientHeight)
    {
        RECT window{}, client{};
        GetWindowRect(view, &window);
        GetClientRect(view, &client);
        // The window must be larger than the wanted client area by its borders and scroll bar. If
        // a 100 pixel wide window has 85 client pixels, 15 are added to clientWidth.
        MoveWindow(view, 0, 0, clientWidth + (window.right - window.left) - client.right,
                   clientHeight + (window.bottom - window.top) - client.bottom, TRUE);
        SetWindowTextW(view, text.c_str());
        MSG m;
        while (PeekMessageW(&m, view, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);  // the layout's WM_SIZE
        return *TextWrapBox::FromWindow(view);
    }
    static std::vector<std::u16string> LineTexts(const TextWrapBox& box)
    {
        std::vector<std::u16string> out;
        for (const TextWrapBox::Line& l : box.Lines())
            out.emplace_back(l.start, static_cast<size_t>(l.length));
        return out;
    }

    // Constructed before SetUp and destroyed after TearDown, so the registry and window calls of
    // both run while it exists.
    test_support::DeviceRoot root_;
    HWND parent_ = nullptr;
};

TEST_F(TextView, WrapsAfterBreakCharactersAndParagraphs)
{
    HWND view = MakeView();
    // In the second row "aaa bb" would fit, but the break goes back to just after the space, which
    // stays on the first line. Paragraph breaks are left out of the lines, "\r\n" counts as one,
    // and a break at the very end opens no further line.
    const struct {
        std::u16string text;
        std::u16string fits;  // the widest text that fits the line (the view is one pixel wider)
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"aaa bbb", u"aaa ", {u"aaa ", u"bbb"}},
        {u"aaa bbb", u"aaa bb", {u"aaa ", u"bbb"}},
        {u"aaa bbb", u"aaa bbb", {u"aaa bbb"}},
        // A word wider than the view keeps its line, with the breaks after it.
        {u"wwwwwwww  x y", u"x y", {u"wwwwwwww  ", u"x y"}},
        {u"xx wwwwwwww", u"xx ", {u"xx ", u"wwwwwwww"}},
        {u"ab,cd", u"ab,c", {u"ab,", u"cd"}},
        {u"a\r\n\r\nb", u"wide", {u"a", u"", u"b"}},
        {u"a\rb", u"wide", {u"a", u"b"}},
        {u"a\nb", u"wide", {u"a", u"b"}},
        {u"a\r", u"wide", {u"a"}},
        {u"\r\n", u"wide", {u""}},
        {u"", u"wide", {}},
        // Every CJK character may end a line, and is measured with it.
        {u"\u4E00\u4E8C\u4E09", u"\u4E00\u4E8C", {u"\u4E00\u4E8C", u"\u4E09"}},
        {u"\u4E00\u4E8C", u"", {u"\u4E00", u"\u4E8C"}},
    };
    for (const auto& c : cases) {
        // An empty fits leaves a client area one pixel wide; each CJK character must still get a
        // line of its own.
        const TextWrapBox& box = Show(view, c.text, Width(view, c.fits) + 1, 200);
        EXPECT_EQ(LineTexts(box), c.lines) << "text of " << c.text.size() << " fitting " << c.fits.size();
    }
}

TEST_F(TextView, ScrollsWithinTheTextAndEndsOnTheBottomEdge)
{
    HWND view = MakeView();
    std::u16string text;
    for (int i = 0; i < 10; ++i)
        text += (i ? u"\r\n" : u"") + std::u16string(1, char16_t(u'0' + i));
    const int lineHeight = TextWrapBox::FromWindow(view)->LineHeight();
    // With a height of 1 the half line below would round to 0 and no partial line would be left to
    // test.
    ASSERT_GT(lineHeight, 1);
    // With 16 pixel lines this is 72 pixels, or 4.5 lines. Four whole lines fit, so the ten lines
    // can scroll by 10 - 4 = 6.
    const int height = 4 * lineHeight + lineHeight / 2;  // four and a half lines
    const TextWrapBox& box = Show(view, text, 200, height);
    ASSERT_EQ(box.Lines().size(), 10u);
    EXPECT_DOUBLE_EQ(box.PageLines(), double(height) / lineHeight);
    EXPECT_EQ(box.PartialLine(), 1);
    EXPECT_EQ(box.MaxScroll(), 6);

    const auto scroll = [&](int request) { SendMessageW(view, WM_VSCROLL, request, 0); };
    const auto key = [&](UINT msg, UINT vk, LPARAM lParam) { SendMessageW(view, msg, vk, lParam); };
    scroll(SB_LINEUP);
    EXPECT_EQ(box.ScrollPos(), 0);
    scroll(MAKEWPARAM(SB_THUMBPOSITION, 5));
    EXPECT_EQ(box.ScrollPos(), 5);
    scroll(SB_PAGEDOWN);
    EXPECT_EQ(box.ScrollPos(), 6);  // clamped
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &si));
    // The bar's range ends at the last scroll position, not at the last line's index, 9.
    EXPECT_EQ(si.nMax, 6);
    EXPECT_EQ(si.nPos, 6);

    // At the end, the last line ends exactly at the bottom edge.
    int y = 0;
    EXPECT_EQ(box.FirstPaintedLine(height, &y), 5);
    EXPECT_EQ(y + 5 * lineHeight, height);

    scroll(SB_PAGEUP);
    // A page is the four whole lines, so 6 - 4 = 2. Away from the end, the first line starts flush
    // with the top.
    EXPECT_EQ(box.ScrollPos(), 2);
    EXPECT_EQ(box.FirstPaintedLine(height, &y), 2);
    EXPECT_EQ(y, 0);

    // Keys: a release moves a line; only auto-repeated presses page.
    key(WM_KEYUP, VK_DOWN, 0);
    EXPECT_EQ(box.ScrollPos(), 3);
    key(WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(box.ScrollPos(), 3);
    // Bit 30 says the key was already down, which marks an auto-repeat. The page up from 3 stops
    // at 0.
    key(WM_KEYDOWN, VK_UP, 1 | (1 << 30));
    EXPECT_EQ(box.ScrollPos(), 0);

    // A new text starts at the top.
    scroll(MAKEWPARAM(SB_THUMBTRACK, 4));
    ASSERT_EQ(box.ScrollPos(), 4);
    // The text and the view are the same as before, so setting the text is what resets the
    // position.
    const TextWrapBox& again = Show(view, text, 200, height);
    EXPECT_EQ(again.ScrollPos(), 0);
}

TEST_F(TextView, FontFollowsTheFontSizeSetting)
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const struct {
        DWORD setting;  // 0: none
        // At 96 dpi, 12 points give 96 * 12 / 72 = 16 pixels and 20 points give 26, rounded down.
        // The height is negative in LOGFONT because it measures the characters without internal
        // leading.
        int points;
    } cases[] = {{0, 12}, {9, 9}, {20, 20}};
    for (const auto& c : cases) {
        // The row without a setting has to come first, since each later row leaves its value in
        // the registry.
        if (c.setting != 0) {
            ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsFontSize,
                                          c.setting, false));
        }
        HWND view = MakeView();
        LOGFONTW lf{};
        ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(view, WM_GETFONT, 0, 0)), sizeof lf, &lf), 0);
        EXPECT_EQ(lf.lfHeight, -(dpi * c.points / 72)) << c.points;
        EXPECT_GE(TextWrapBox::FromWindow(view)->LineHeight(), dpi * c.points / 72);
        DestroyWindow(view);
        EXPECT_EQ(TextWrapBox::FromWindow(view), nullptr);
    }
}

TEST_F(TextView, LinesAreRightAlignedForARightToLeftInterface)
{
    const struct {
        int langId;
        bool right;
    } cases[] = {{0x0409, false}, {0x040D, true}};
    for (const auto& c : cases) {
        platform::device::ProfileSetInt("langid", c.langId);
        HWND view = MakeView();
        // The Latin text is the same in both rows, so only the interface language can move it.
        Show(view, u"ab", 200, 60);
        UpdateWindow(view);
        HDC dc = GetDC(view);
        int left = -1, right = -1;
        // Columns are the outer loop, so the first non-white pixel found gives the left edge and
        // the last one the right edge.
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
        ReleaseDC(view, dc);
        // A blank view leaves left at -1, which would pass the check for less than 10 below.
        ASSERT_GE(left, 0) << "nothing drawn";
        if (c.right) {
            EXPECT_GT(left, 150);
            EXPECT_GE(right, 190);
        } else {
            EXPECT_LT(left, 10);
            EXPECT_LT(right, 50);
        }
        DestroyWindow(view);
    }
}

TEST_F(TextView, MessageForAWindowWithoutViewIsAnsweredWithZero)
{
    // The parent belongs to another window class and has no TextWrapBox. Default handling of
    // WM_SETTEXT would answer TRUE, so 0 also shows that the text was not set that way.
    EXPECT_EQ(TextWrapBox::WndProc(parent_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
}

}  // namespace
