// What the peer tests share: a toolkit of plain fields (one component of
// each kind the test sets up), a VM window on the test thread that hands
// MAIN_EVENT_GUI to the peers and records MAIN_EVENT_TEXT_INPUT, and run
// services pointing at it.
#pragma once

#include "kve_run_services.h"
#include "zv_native_peers.h"

#include "device_root.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace peer_test {

// Stands in for one toolkit component, with each property held as a plain field that a test sets
// directly before it drives the peers. The defaults describe a 60 x 40 component at the origin,
// editable and not a password. SetUp puts both components back to these defaults, so a test only
// sets what differs.
struct FakeComponent {
    int32_t type = 21;
    int32_t style = 0;
    int32_t state = 2;
    int32_t focusPolicy = 0;
    int32_t x = 0, y = 0, width = 60, height = 40;
    uint32_t peerData = 0;
    int32_t maxValue = 100;
    int32_t pageSize = 10;
    int32_t value = 0;
    int32_t constraints = 0;
    int32_t password = 0;
    int32_t editable = 1;
    int32_t maxSize = -1;
    int32_t capitalMode = 0;
    std::string inputMode;
    // Separates a component without text from one with empty text: false makes getText and
    // getTextHandle return -1, while an empty string gives 0 and 99.
    bool hasText = true;
    std::u16string text;
};

// Component handles are 7 (first) and 8 (second).
inline FakeComponent g_components[2];
// Calls in the order they arrived, one string each, such as "notify 7 5 0" for component 7, code 5
// and p1 0. Tests compare these strings, so their format is part of the fixture's contract.
inline std::vector<std::string> g_toolkitCalls;
inline std::vector<std::pair<WPARAM, LPARAM>> g_textInputReports;
inline HWND g_vmWindow = nullptr;

// Only handle 8 picks the second element. Every other value, 7 included, lands on the first, so no
// handle can index outside the array.
inline FakeComponent& C(int32_t component)
{
    return g_components[component == 8 ? 1 : 0];
}

inline LRESULT CALLBACK VmWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MAIN_EVENT_GUI)
        return ZvNativePeersOnGuiEvent(window, wParam, lParam);
    if (message == MAIN_EVENT_TEXT_INPUT) {
        g_textInputReports.emplace_back(wParam, lParam);
        // Echoing wParam gives a sender waiting in SendMessageW a result that it can tell apart
        // from the 0 of an unhandled message.
        return static_cast<LRESULT>(wParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The table is built once and keeps its address for the whole run, as the peers are given a
// pointer to it. Its lambdas capture nothing and look the component up through C() at call time,
// so one table serves every test and sees fields changed after it was installed.
inline const ZvPeerToolkit& Toolkit()
{
    static const ZvPeerToolkit toolkit = [] {
        ZvPeerToolkit t{};
        t.getType = [](int32_t c) { return C(c).type; };
        t.getAppearanceStyle = [](int32_t c) { return C(c).style; };
        t.getState = [](int32_t c) { return C(c).state; };
        t.setStateQuiet = [](int32_t c, int32_t s) { C(c).state = s; };
        t.getFocusPolicy = [](int32_t c) { return C(c).focusPolicy; };
        t.getBounds = [](int32_t c, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
            *x = C(c).x;
            *y = C(c).y;
            *w = C(c).width;
            *h = C(c).height;
        };
        t.getFont = [](int32_t) { return int32_t{0}; };
        t.getPeerData = [](int32_t c) { return C(c).peerData; };
        t.setPeerData = [](int32_t c, uint32_t d) { C(c).peerData = d; };
        t.notify = [](int32_t c, int32_t code, int32_t p1) {
            g_toolkitCalls.push_back("notify " + std::to_string(c) + " " + std::to_string(code) + " " +
                                     std::to_string(p1));
        };
        // The handler is dropped, here and in the two text box setters below, so this toolkit
        // never calls back into the peers on its own.
        t.setScrollBarHandler = [](int32_t, ZvPeerEventHandler) {};
        t.scrollBarGetMaxValue = [](int32_t c) { return C(c).maxValue; };
        t.scrollBarGetPageSize = [](int32_t c) { return C(c).pageSize; };
        // Both stores and logs, so a test can check the final value as well as how often and in
        // what order it was set.
        t.scrollBarUpdateValue = [](int32_t c, int32_t v) {
            C(c).value = v;
            g_toolkitCalls.push_back("update " + std::to_string(c) + " " + std::to_string(v));
        };
        t.scrollBarDefaultEvent = [](const ZvPeerEvent* e) {
            g_toolkitCalls.push_back("scroll bar " + std::to_string(e->component) + " " + std::to_string(e->code));
            return int32_t{0};
        };
        t.setTextBoxHandler = [](int32_t, ZvPeerEventHandler) {};
        t.setTextBoxActiveKeyHandler = [](ZvPeerKeyHandler) {};
        t.textBoxDefaultEvent = [](const ZvPeerEvent* e) {
            g_toolkitCalls.push_back("event " + std::to_string(e->component) + " " + std::to_string(e->code));
            return int32_t{0};
        };
        // Returns 1 where the default event entries return 0, so a test can see that the key's
        // result came from here.
        t.textBoxDefaultKey = [](const ZvPeerKey* k) {
            g_toolkitCalls.push_back("key " + std::to_string(k->component) + " " + std::to_string(k->type) + " " +
                                     std::to_string(k->keyCode));
            return int32_t{1};
        };
        t.getConstraints = [](int32_t c) { return C(c).constraints; };
        t.isPassword = [](int32_t c) { return C(c).password; };
        t.isEditable = [](int32_t c) { return C(c).editable; };
        t.getMaxSize = [](int32_t c) { return C(c).maxSize; };
        t.getCapitalMode = [](int32_t c) { return C(c).capitalMode; };
        // Cuts the name to leave room for the terminator, so capacity must be at least 1. With
        // capacity 5, "NUMERIC" is written as "NUME" plus a zero and 4 is returned.
        t.getInputMode = [](int32_t c, char* out, int32_t capacity) {
            std::string m = C(c).inputMode.substr(0, static_cast<size_t>(capacity - 1));
            std::copy(m.begin(), m.end(), out);
            out[m.size()] = 0;
            return static_cast<int32_t>(m.size());
        };
        t.getText = [](int32_t c, WCHAR* out, int32_t capacity) {
            if (!C(c).hasText)
                return int32_t{-1};
            // Copies what fits, without a terminator, but returns the full length: ten characters
            // with capacity 4 write four and return 10.
            const std::u16string& s = C(c).text;
            for (int32_t i = 0; i < capacity && i < static_cast<int32_t>(s.size()); ++i)
                out[i] = s[static_cast<size_t>(i)];
            return static_cast<int32_t>(s.size());
        };
        t.getTextHandle = [](int32_t c) { return C(c).hasText ? int32_t{99} : int32_t{-1}; };
        // The length alone bounds the text, so no terminator is needed. Storing length 0 still
        // turns a component without text into one with empty text.
        t.storeText = [](int32_t c, const WCHAR* text, int32_t length) {
            C(c).text.assign(text, static_cast<size_t>(length));
            C(c).hasText = true;
        };
        return t;
    }();
    return toolkit;
}

// Handles this thread's messages until step reaches value (false when it
// never does): the window thread's side of a request from another thread.
inline bool PumpUntil(const std::atomic<int>& step, int value)
{
    // PeekMessageW also delivers messages sent from other threads, which would otherwise leave
    // their sender blocked in SendMessageW. The queue is drained before step is read, so a step
    // advanced by that handling is seen in the same round.
    return test_support::WaitUntil([&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        return step.load() == value;
    });
}

class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a test, so leftovers of the previous one are cleared before
        // anything can call the toolkit.
        g_components[0] = FakeComponent{};
        g_components[1] = FakeComponent{};
        g_toolkitCalls.clear();
        g_textInputReports.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = VmWindowProc;
        wc.lpszClassName = u"PeerTestVm";
        // The result is ignored because the class stays registered after the first test in the
        // process, and later calls fail harmlessly. A real failure shows up as a null window
        // below.
        RegisterClassW(&wc);
        g_vmWindow = CreateWindowExW(0, u"PeerTestVm", u"", WS_VISIBLE, 0, 0, 240, 300, nullptr, nullptr, nullptr,
                                     nullptr);
        ASSERT_NE(g_vmWindow, nullptr);
        KveRunServices services{};
        services.screen.vmWindow = [] { return g_vmWindow; };
        // Waits for the window procedure's answer, so a caller on another thread needs this thread
        // to pump messages meanwhile. The posting service below returns at once and only tells
        // whether the message was queued.
        services.windowMessages.sendToVmWindow = [](UINT m, WPARAM w, LPARAM l) {
            return SendMessageW(g_vmWindow, m, w, l);
        };
        services.host.postToVmWindow = [](UINT m, WPARAM w, LPARAM l) { return PostMessageW(g_vmWindow, m, w, l); };
        services.softKeys.softKeyBarHeight = [] { return 26; };
        services.softKeys.softKeyBarSetLocked = [](int) {};
        services.softKeys.softKeyBarSetKey = [](int, int command, const WCHAR*) { return command; };
        services.softKeys.softKeyBarOverrideKey = [](UINT, int) { return LRESULT{0}; };
        services.softKeys.softKeyBarCommandById = [](int id) { return id; };
        services.softKeys.softKeyBarCommandByKey = [](UINT key) {
            return key == VK_F1 ? 1 : key == VK_F2 ? 2 : -1;
        };
        services.softKeys.desktopMenuBarHeight = [] { return 26; };
        kve_setRunServices(services);
        ZvNativePeersSetToolkit(&Toolkit());
    }
    void TearDown() override
    {
        // Destroying the window sends messages synchronously to it and to any child windows, so it
        // comes first, while the toolkit and the services are still installed.
        DestroyWindow(g_vmWindow);
        g_vmWindow = nullptr;
        ZvNativePeersSetToolkit(nullptr);
        kve_setRunServices(KveRunServices{});
    }

    // As a member it exists before SetUp runs and goes away only after TearDown.
    test_support::DeviceRoot device_;
};

}  // namespace peer_test
