/*
 * Checks the GDI frame output, the GAPI input switch and the screen layout query against a
 * simulated display. A test hands over a 16-bit pixel buffer, marks a frame as pending, flushes it
 * through the window's DC and reads single pixels back from the simulated screen. The frame buffer
 * and the pending flag are not tied to a back end, so the fixture clears them on both sides of a
 * test. A flush copies only between GdiGfx_Create and GdiGfx_Destroy.
 */
#include "gdi_gfx.h"

#include "core/device_root.h"
#include "device_root.h"
#include "display/screen.h"
#include "shell/control.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A window in the work area of the default telephone (240 x 320, the
// client area from y 26), and the frame record emptied around each test.
class GdiGfxOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"GdiGfxTestWindow";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, u"GdiGfxTestWindow", u"", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        GdiGfx_SetFrameBuffer(nullptr, nullptr, nullptr);
        GdiGfx_SetFramePending(0);
    }
    void TearDown() override
    {
        // Goes before DestroyWindow so that the back end never outlives its window. It also runs
        // in tests that created none, where it still returns 1.
        GdiGfx_Destroy();
        GdiGfx_SetFrameBuffer(nullptr, nullptr, nullptr);
        GdiGfx_SetFramePending(0);
        DestroyWindow(window_);
    }

    void Flush(int mode)
    {
        HDC dc = GetDC(window_);
        GdiGfx_Flush(dc, mode);
        ReleaseDC(window_, dc);
    }
    void SetFrame(std::vector<uint16_t>& pixels, int width, int height)
    {
        // Screen coordinates as left, top, right, bottom: a 4 x 4 frame gives {0, 26, 4, 30}. The
        // flush test refills its vector without calling this again, so the pixels are read at
        // flush time and the vector must stay alive and unmoved until then.
        const int32_t rect[4] = {0, 26, width, 26 + height};
        const int32_t size[2] = {width, height};
        GdiGfx_SetFrameBuffer(rect, pixels.data(), size);
    }
    // The screen pixel at (x, y) of the window's client area.
    static uint16_t Shown(int x, int y) { return sim::display::ReadScreen().At(x, 26 + y); }

    test_support::DeviceRoot device_;
    HWND window_ = nullptr;
};

TEST_F(GdiGfxOutput, FlushCopiesOnlyAPendingFrameInTheModesThatShowIt)
{
    EXPECT_EQ(GdiGfx_Destroy(), 1) << "no back end";
    EXPECT_EQ(GdiGfx_Suspend(), 0);
    EXPECT_EQ(GdiGfx_Resume(), 0);
    ASSERT_EQ(GdiGfx_Create(window_), 1);
    EXPECT_EQ(GdiGfx_Suspend(), 1);
    EXPECT_EQ(GdiGfx_Resume(), 1);

    // No frame yet: the flag stays for the frame that comes.
    GdiGfx_SetFramePending(1);
    Flush(1);
    EXPECT_TRUE(GdiGfx_IsFramePending());

    std::vector<uint16_t> red(4 * 4, 0xF800);
    SetFrame(red, 4, 4);
    // The old colour must differ from the frame's, or a dropped frame would look like a shown one.
    const uint16_t before = Shown(0, 0);
    ASSERT_NE(before, 0xF800);
    Flush(0);  // dropped, not shown
    EXPECT_FALSE(GdiGfx_IsFramePending());
    EXPECT_EQ(Shown(0, 0), before);
    Flush(1);  // nothing pending
    EXPECT_EQ(Shown(0, 0), before);

    struct Case {
        int mode;
        uint16_t colour;
    };
    const Case cases[] = {{1, 0xF800}, {2, 0x07E0}};
    for (const Case& c : cases) {
        std::fill(red.begin(), red.end(), c.colour);
        GdiGfx_SetFramePending(1);
        Flush(c.mode);
        EXPECT_FALSE(GdiGfx_IsFramePending());
        // (3, 3) is the frame's last pixel and (4, 3) the first one right of it, so the pair pins
        // the copied width.
        EXPECT_EQ(Shown(3, 3), c.colour) << c.mode;
        EXPECT_NE(Shown(4, 3), c.colour) << c.mode;
    }
    EXPECT_EQ(GdiGfx_Destroy(), 1);
    GdiGfx_SetFramePending(1);
    Flush(1);
    EXPECT_TRUE(GdiGfx_IsFramePending()) << "no back end, no flush";
}

TEST_F(GdiGfxOutput, OddWidthFramesKeepTheirRows)
{
    ASSERT_EQ(GdiGfx_Create(window_), 1);
    // Five 16-bit pixels take 10 bytes, but a DIB row is padded to 12. One colour per row makes
    // any slip between the two row lengths visible.
    const uint16_t rows[3] = {0xF800, 0x07E0, 0x001F};
    std::vector<uint16_t> frame;
    for (uint16_t colour : rows)
        frame.insert(frame.end(), 5, colour);
    SetFrame(frame, 5, 3);
    GdiGfx_SetFramePending(1);
    Flush(1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Shown(x, y), rows[y]) << x << "," << y;
}

TEST_F(GdiGfxOutput, GapiInputOpensOnceAndClosesOnlyWhenOpen)
{
    EXPECT_EQ(GxInput_Close(), 0);
    EXPECT_FALSE(platform::shell::control::GapiInputOpen());
    EXPECT_EQ(GxInput_Open(), 1);
    EXPECT_TRUE(platform::shell::control::GapiInputOpen());
    // A repeated open is not counted: the single close below ends the input.
    EXPECT_EQ(GxInput_Open(), 0);
    EXPECT_EQ(GxInput_Close(), 1);
    EXPECT_FALSE(platform::shell::control::GapiInputOpen());
    EXPECT_EQ(GxInput_Close(), 0);
}

TEST_F(GdiGfxOutput, ScreenLayoutOfTheWindow)
{
    int layout[10] = {};
    EXPECT_EQ(GetScreenLayout(layout, window_), layout);
    const int expected[10] = {240, 320, 0, 26, 240, 320, 0, 294, 240, 320};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(layout[i], expected[i]) << i;
}

}  // namespace
