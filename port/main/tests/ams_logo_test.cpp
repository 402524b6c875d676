/*
 * Drives one window through two show-and-hide rounds of the logo, first with no PNG on the device
 * and then with one, expecting a text label and then a 32 by 32 bitmap. The hide between them must
 * clear the handle, so the second show starts afresh.
 */
#include "port_main/ams_window.h"

#include "device_root.h"
#include "tools/device/demo_images.h"

#include <objbase.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(AmsLogo, NowLoadingWithoutThePictureAndThePictureWhenThereIsOne)
{
    test_support::DeviceRoot root;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    AmsWnd_RegisterMessages();
    AmsWnd_RegisterClass();
    HWND main = AmsWnd_Create();
    ASSERT_NE(main, nullptr);
    // Held by reference, so the checks below see what each message changed.
    const AmsWindowState& s = AmsWnd_State();

    // SendMessageW returns only once the window has handled the message, so the state can be
    // checked without waiting.
    SendMessageW(main, AMS_SHOW_JAVA_LOGO, 1, 0);
    ASSERT_NE(s.logoWindow, nullptr);
    char16_t text[32] = {};
    GetWindowTextW(s.logoWindow, text, 32);
    EXPECT_EQ(std::u16string(text), u"Now loading");
    SendMessageW(main, AMS_SHOW_JAVA_LOGO, 0, 0);
    EXPECT_EQ(s.logoWindow, nullptr);

    {
        const std::filesystem::path png = root.DeviceFile("\\Program Files\\Moltra\\java_logo.png");
        std::filesystem::create_directories(png.parent_path());
        // The temporary stream closes at the end of this statement, so the whole picture is on
        // disk before the next show.
        std::ofstream(png, std::ios::binary) << tools::device::DemoPng();
    }
    SendMessageW(main, AMS_SHOW_JAVA_LOGO, 1, 0);
    ASSERT_NE(s.logoWindow, nullptr);
    // The low five bits of a static control's style hold its type.
    EXPECT_EQ(GetWindowLongW(s.logoWindow, GWL_STYLE) & 0x1F, SS_BITMAP);
    HANDLE picture = reinterpret_cast<HANDLE>(SendMessageW(s.logoWindow, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(picture, nullptr);
    BITMAP bm{};
    ASSERT_NE(GetObjectW(picture, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 32);
    EXPECT_EQ(bm.bmHeight, 32);
    SendMessageW(main, AMS_SHOW_JAVA_LOGO, 0, 0);
    EXPECT_EQ(s.logoWindow, nullptr);

    DestroyWindow(main);
    // The window's end asks the thread to quit; the test thread goes on.
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    CoUninitialize();
}

}  // namespace
