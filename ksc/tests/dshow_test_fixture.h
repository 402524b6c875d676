// What the sampled-audio players' and the recorder's tests share: the media
// fixture with a real VM window, whose messages the test thread dispatches
// to the handlers registered by name (the graphs' notices), and no graph or
// capture filter left behind.
#pragma once

#include "com/com_control.h"
#include "kve_run_services.h"
#include "media_test_fixture.h"

#include <map>
#include <string>

namespace dshow_test {

inline std::map<UINT, KveWindowMessageHandler> g_handlers;
inline std::map<std::string, UINT> g_names;
inline HWND g_window = nullptr;

inline LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto found = g_handlers.find(message);
    if (found != g_handlers.end())
        return found->second(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline UINT Register(const char* name, KveWindowMessageHandler handler)
{
    auto known = g_names.find(name);
    if (known != g_names.end())
        return known->second;
    const UINT id = 1235 + static_cast<UINT>(g_names.size());
    g_names[name] = id;
    g_handlers[id] = handler;
    return id;
}

inline HWND VmWindow()
{
    return g_window;
}

}  // namespace dshow_test

class DShowFixture : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        // Windows belong to the test's device.
        WNDCLASSW wc{};
        wc.lpfnWndProc = dshow_test::WindowProc;
        wc.lpszClassName = u"MediaTestWindow";
        RegisterClassW(&wc);
        dshow_test::g_window = CreateWindowExW(0, u"MediaTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                               nullptr, nullptr);
        ASSERT_NE(dshow_test::g_window, nullptr);
        KveRunServices services{};
        services.windowMessages.registerWindowMessage = dshow_test::Register;
        services.screen.vmWindow = dshow_test::VmWindow;
        kve_setRunServices(services);
        platform::com::ClearGraphLog();
    }
    void TearDown() override
    {
        DirectShowAMR_Fini();
        MediaFixture::TearDown();
        DestroyWindow(dshow_test::g_window);
        dshow_test::g_window = nullptr;
        EXPECT_EQ(platform::com::GraphObjectsAlive(), 0);
        EXPECT_EQ(platform::com::CaptureObjectsAlive(), 0);
        kve_setRunServices(KveRunServices{});
    }

    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
};
