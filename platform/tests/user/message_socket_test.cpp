// Windows and messages across processes: a child process owns a window; the
// test finds it, sends and posts to it and gets its posts back.
#include "user_test_util.h"

#include "core/device_root.h"
#include "device_root.h"
#include "run_child.h"
#include "time/clock.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstdlib>

using user_test::Log;

namespace {

HWND g_parent;
int g_registeredSeen;

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    static UINT notify = RegisterWindowMessageW(u"MoltraDaemon/MsgNotify");
    if (m == notify) {
        ++g_registeredSeen;
        return 0;
    }
    switch (m) {
    case WM_USER + 1:
        return LRESULT(w) * 2 + l;  // sent: integer result
    // Echoed back in order, with the time the message was posted at.
    case WM_USER + 2: PostMessageW(g_parent, WM_USER + 2, w, GetMessageTime()); return 0;
    case WM_USER + 3: return SendMessageW(g_parent, WM_USER + 4, w, 0) + 1;  // nested send back
    case WM_DESTROY: PostQuitMessage(g_registeredSeen); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

MOLTRA_CHILD_MAIN(P2OwnWindow)
{
    g_parent = reinterpret_cast<HWND>(std::strtoul(args.at(1).c_str(), nullptr, 16));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"MoltraDaemon";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, u"MoltraDaemon", u"daemon", WS_DISABLED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    UINT id = RegisterWindowMessageW(u"MOLTRADAEMON/MSGNOTIFY");
    char line[64];
    std::snprintf(line, sizeof(line), "%lx %u", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)), id);
    user_test::WriteLine(args.at(0), line);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0))
        DispatchMessageW(&m);
    return int(m.wParam);
}

TEST(WindowsCrossProcess, FindPostSendAndRegisteredMessages)
{
    test_support::DeviceRoot root;
    user_test::Log().clear();
    user_test::Watch({});
    user_test::SetHook([](HWND, UINT m, WPARAM w, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_USER + 4)
            return 0;
        *handled = true;
        return LRESULT(w) + 10;
    });
    HWND parent = user_test::CreateRecorder(u"parent");
    user_test::Fifo ready(root.HostPath("run/p2-ready"));
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
    test_support::Child child = test_support::RunChild("P2OwnWindow", {ready.Path(), hex});
    std::string line = ready.ReadLine();
    ASSERT_FALSE(line.empty());
    unsigned long hv = 0;
    unsigned childId = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lx %u", &hv, &childId), 2);
    HWND w = reinterpret_cast<HWND>(hv);

    EXPECT_EQ(FindWindowW(u"moltradaemon", nullptr), w);
    EXPECT_TRUE(IsWindow(w));
    char16_t title[16];
    EXPECT_EQ(GetWindowTextW(w, title, 16), 6);
    EXPECT_EQ(RegisterWindowMessageW(u"MoltraDaemon/MsgNotify"), childId);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    EXPECT_EQ(pid, DWORD(child.Pid()));

    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 20, 2), 42);
    // The child sends back to our window while we wait for its answer.
    EXPECT_EQ(SendMessageW(w, WM_USER + 3, 5, 0), 16);

    // A post keeps its sender's time stamp (here of a clock of our own).
    platform::time::EnableVirtualClock(5000);
    for (WPARAM i = 7; i <= 9; ++i)
        EXPECT_TRUE(PostMessageW(w, WM_USER + 2, i, 0));
    platform::time::DisableVirtualClock();
    static size_t echoes;
    echoes = 0;
    ASSERT_TRUE(user_test::PumpUntil([] {
        echoes = 0;
        for (auto& s : Log())
            echoes += s.msg == WM_USER + 2;
        return echoes == 3;
    }));
    std::vector<WPARAM> order;
    for (auto& s : Log())
        if (s.msg == WM_USER + 2) {
            order.push_back(s.wParam);
            EXPECT_EQ(s.lParam, 5000);
        }
    EXPECT_EQ(order, (std::vector<WPARAM>{7, 8, 9}));

    // A heap pointer means nothing in another process: refused, not delivered.
    // The hand-over messages 1224 and 1234 carry heap blocks, 1233 a text.
    for (UINT pointerMessage : {WM_USER + 200, WM_USER + 209, WM_USER + 210}) {
        SetLastError(0);
        EXPECT_FALSE(PostMessageW(w, pointerMessage, 0x12345678, 0)) << pointerMessage;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << pointerMessage;
        SetLastError(0);
        EXPECT_EQ(SendMessageW(w, pointerMessage, 0x12345678, 0), 0) << pointerMessage;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << pointerMessage;
    }
    EXPECT_FALSE(PostMessageW(w, WM_SETTEXT, 0, LPARAM(u"x")));

    EXPECT_TRUE(PostMessageW(w, childId, 0x02000000 | 5000, 0));
    EXPECT_TRUE(PostMessageW(w, WM_CLOSE, 0, 0));
    EXPECT_EQ(child.Wait(), 1);
    // The child's windows go with it.
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(FindWindowW(u"MoltraDaemon", nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 1, 1), 0);
    user_test::SetHook(nullptr);
}

}  // namespace
