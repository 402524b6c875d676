/*
 * Tests the shell layer from both sides: the public calls an application makes, and the control
 * functions that play the user or report what the shell recorded. The fixture creates a visible
 * owner window whose procedure stores command and hotkey messages in a global list. Input made
 * through the control functions is queued for that window, so a test has to pump messages before
 * it looks at the list. Other state, such as the input panel, IME text and gesture result, is set
 * through control and read back through the API.
 */
#include "device_root.h"
#include "shell/control.h"
#include "shell/ordinals.h"
#include "user/menu_bar.h"

#include <windows.h>
#include <aygshell.h>
#include <commctrl.h>
#include <gx.h>
#include <imm.h>
#include <sipapi.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstring>

namespace control = platform::shell::control;

namespace {

// One recorded message. The window is kept because several windows can share the same procedure,
// and a test may need to know which of them was reached.
struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
    HWND window;
};
// Global because the window procedure has no access to the fixture; SetUp clears it so that
// nothing carries over from an earlier test.
std::vector<Seen> g_seen;

// Records the message and still passes it on, so default handling is the same as for a window that
// does not record.
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND || m == WM_HOTKEY)
        g_seen.push_back({m, w, l, h});
    return DefWindowProcW(h, m, w, l);
}

// Registers the class and creates a fresh owner window for every test. The window gets no menu bar
// here; tests that need one create it themselves.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"Moltra_AMS";
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"Moltra_AMS", u"Manager", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    }
    // Empties the calling thread's queue for all its windows and returns as soon as nothing is
    // left, so it cannot block when an expected message never came.
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    test_support::DeviceRoot root_;
    HWND owner_ = nullptr;
};

TEST_F(Shell, MenuBarButtonsSoftKeysAndKeyOverride)
{
    SHMENUBARINFO mbi{sizeof(SHMENUBARINFO), owner_, SHCMBF_EMPTYBAR, 0, nullptr, 0, 0, nullptr, 0};
    ASSERT_TRUE(SHCreateMenuBar(&mbi));
    ASSERT_NE(mbi.hwndMB, nullptr);
    EXPECT_EQ(SHFindMenuBar(owner_), mbi.hwndMB);
    platform::user::SetMenuBarButtons(mbi.hwndMB,
                                      {{201, TBSTATE_ENABLED, u"Exit"}, {202, TBSTATE_ENABLED, u"Menu"}});

    char16_t text[16];
    // The mask picks which fields are filled in, and the last two members give the text buffer and
    // its capacity of 16 units. The result 1 is the button's zero-based position on the bar, not a
    // success flag.
    TBBUTTONINFOW info{sizeof(info), TBIF_COMMAND | TBIF_STATE | TBIF_TEXT, 0, 0, 0, 0, 0, 0, text, 16};
    EXPECT_EQ(SendMessageW(mbi.hwndMB, TB_GETBUTTONINFOW, 202, LPARAM(&info)), 1);
    EXPECT_EQ(std::u16string(text), u"Menu");
    EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
    // Changes the button's command from 202 to 2500 while leaving its text alone, as TBIF_TEXT is
    // not in the mask. The next press of soft key 1 must therefore send 2500.
    TBBUTTONINFOW set{sizeof(set), TBIF_COMMAND | TBIF_STATE, 2500, 0, TBSTATE_ENABLED, 0, 0, 0, nullptr, 0};
    EXPECT_TRUE(SendMessageW(mbi.hwndMB, TB_SETBUTTONINFOW, 202, LPARAM(&set)));

    EXPECT_TRUE(control::PressSoftKey(1));
    Pump();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].msg, UINT(WM_COMMAND));
    EXPECT_EQ(g_seen[0].w, 2500u);

    // A disabled soft key does nothing.
    EXPECT_TRUE(SHEnableSoftkey(mbi.hwndMB, 201, FALSE, FALSE));
    EXPECT_FALSE(control::PressSoftKey(0));

    // Taken over, the key comes as WM_HOTKEY press and release.
    g_seen.clear();
    SendMessageW(mbi.hwndMB, SHCMBM_OVERRIDEKEY, VK_F2, MAKELPARAM(3, 3));
    EXPECT_TRUE(control::PressSoftKey(1));
    Pump();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].msg, UINT(WM_HOTKEY));
    // The key code is in the high word and the modifiers in the low word: zero for the press,
    // MOD_KEYUP for the release.
    EXPECT_EQ(g_seen[0].l, MAKELPARAM(0, VK_F2));
    EXPECT_EQ(g_seen[1].l, MAKELPARAM(MOD_KEYUP, VK_F2));

    // The desktop has a bar of its own, 26 pixels high.
    RECT r;
    ASSERT_TRUE(GetWindowRect(SHFindMenuBar(GetDesktopWindow()), &r));
    EXPECT_EQ(r.bottom - r.top, 26);
}

// A press made for a window that was checked reaches that window's bar,
// not the bar of another window that came to the front meanwhile.
TEST_F(Shell, SoftKeyOfTheWindowNamedNotOfTheForegroundWindow)
{
    HWND over = CreateWindowExW(0, u"Moltra_AMS", u"Over it", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    for (HWND window : {owner_, over}) {
        SHMENUBARINFO mbi{sizeof(SHMENUBARINFO), window, SHCMBF_EMPTYBAR, 0, nullptr, 0, 0, nullptr, 0};
        ASSERT_TRUE(SHCreateMenuBar(&mbi));
        // The second button's command differs per window, 202 for the owner and 302 for the other,
        // so the command received also tells whose bar was used.
        platform::user::SetMenuBarButtons(mbi.hwndMB, {{201, TBSTATE_ENABLED, u"Exit"},
                                                       {window == owner_ ? 202 : 302, TBSTATE_ENABLED, u"Menu"}});
    }
    SetForegroundWindow(over);
    ASSERT_EQ(GetForegroundWindow(), over);

    // The other window is in the foreground at this point, so only the explicit window argument
    // can direct the press to owner_.
    EXPECT_TRUE(control::PressSoftKey(1, owner_));
    Pump();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].window, owner_);
    EXPECT_EQ(g_seen[0].w, 202u);
    DestroyWindow(over);
}

TEST_F(Shell, RecordsFullScreenExecuteAndBackKey)
{
    EXPECT_TRUE(SHFullScreen(owner_, 0x25));
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof(sei);
    sei.lpVerb = u"Open";
    sei.lpFile = u"http://example.invalid/app.jad";
    sei.hwnd = GetDesktopWindow();
    sei.nShow = SW_SHOWNORMAL;
    EXPECT_TRUE(ShellExecuteExW(&sei));
    // The back key goes to the window with the focus, so the focus must be on owner_ for the
    // hotkey to be recorded there.
    SetFocus(owner_);
    // Shifting VK_ESCAPE by 16 puts the key code in the high word, the layout WM_HOTKEY uses.
    SHSendBackToFocusWindow(WM_HOTKEY, 2, VK_ESCAPE << 16);
    Pump();
    auto events = control::Events();
    // Events are kept in the order of the calls. The first and last are compared by prefix only,
    // because the rest of their text is not fixed by this test.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("fullscreen ", 0), 0u);
    EXPECT_NE(events[0].find(" 0x25"), std::string::npos);
    EXPECT_EQ(events[1], "shellexecute Open http://example.invalid/app.jad");
    EXPECT_EQ(events[2].rfind("back ", 0), 0u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].w, 2u);
    EXPECT_FALSE(ShellExecuteExW(nullptr));
}

TEST_F(Shell, InputPanelImeGestureAndGapiState)
{
    SIPINFO si{};
    si.cbSize = sizeof(si);
    ASSERT_TRUE(SipGetInfo(&si));
    EXPECT_FALSE(si.fdwFlags & SIPF_ON);
    control::SetSipOn(true);
    ASSERT_TRUE(SipGetInfo(&si));
    EXPECT_TRUE(si.fdwFlags & SIPF_ON);
    // 12 bytes is less than the structure needs, so the call has to refuse it although the same
    // structure worked just before.
    si.cbSize = 12;
    EXPECT_FALSE(SipGetInfo(&si));

    control::SetImeResult(u"\u4f60\u597d=x");
    HIMC imc = ImmGetContext(owner_);
    ASSERT_NE(imc, nullptr);
    // A query without a buffer returns the size in bytes: two Chinese characters, "=" and "x" are
    // 4 units, so 8. No terminator is counted, which is why the comparison below builds its string
    // from exactly 4 units.
    EXPECT_EQ(ImmGetCompositionStringW(imc, GCS_RESULTSTR, nullptr, 0), 8);
    char16_t buf[8] = {};
    EXPECT_EQ(ImmGetCompositionStringW(imc, GCS_RESULTSTR, buf, sizeof(buf)), 8);
    EXPECT_EQ(std::u16string(buf, 4), u"\u4f60\u597d=x");
    EXPECT_TRUE(ImmReleaseContext(owner_, imc));

    SHRGINFO rg{sizeof(rg), owner_, {10, 10}, SHRG_RETURNCMD};
    // The preset answer serves one call only; the second call finds none left and returns 0.
    control::SetGestureResult(GN_CONTEXTMENU);
    EXPECT_EQ(SHRecognizeGesture(&rg), DWORD(GN_CONTEXTMENU));
    EXPECT_EQ(SHRecognizeGesture(&rg), 0u);

    EXPECT_FALSE(control::GapiInputOpen());
    // Opening twice and closing once must leave the input closed, so the state is a flag and not a
    // count.
    GXOpenInput();
    GXOpenInput();
    EXPECT_TRUE(control::GapiInputOpen());
    GXCloseInput();
    EXPECT_FALSE(control::GapiInputOpen());
    EXPECT_NE(platform::shell::ProcByOrdinal(34), nullptr);
    EXPECT_EQ(platform::shell::ProcByOrdinal(35), nullptr);
    // The system binds the shell by ordinal.
    HMODULE ayg = LoadLibraryW(u"aygshell.dll");
    ASSERT_NE(ayg, nullptr);
    // The ordinal is passed in place of a name pointer, and the loaded module must return the very
    // function that the internal table gives for 188.
    EXPECT_EQ(GetProcAddressW(ayg, MAKEINTRESOURCEW(188)), platform::shell::ProcByOrdinal(188));
    FreeLibrary(ayg);
}

}  // namespace
