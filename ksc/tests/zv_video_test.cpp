/*
 * Checks how the KJava screen is laid out, drawn and carried to the display, through both the
 * kjava_gfx functions and the Zv calls above them. A ScreenDevice sets the screen and bar sizes,
 * opens a window and installs host services that write what they are told into g_host, where the
 * tests read it back. The drawing tests fill the screen surface, mark a frame pending and let
 * GdiGfx_Flush copy it, then compare display pixels. The last tests use a hook inside the flush to
 * make another frame or a surface change fall in the middle of a copy. The order is init,
 * GdiGfx_Create, drawing, GdiGfx_Destroy, fini.
 */
#include "zv_video.h"

#include "gdi_gfx.h"
#include "kjava_gfx.h"
#include "kjava_vm_thread.h"
#include "kve_run_services.h"
#include "raster.h"
#include "zv_graphics.h"

#include "core/device_root.h"
#include "device_root.h"
#include "display/screen.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The VM window's side of the screen as the program host gives it: the
// window, a full-screen policy that follows the MIDlet's request, and a
// soft-key bar that records what it is told.
struct HostSide {
    HWND window = nullptr;
    int requested = 0;
    int requestsRecorded = 0;
    // Holds the arguments in call order, so a test compares the whole history and a superfluous
    // call shows up as an extra element.
    std::vector<int> barShows;
    std::vector<std::u16string> labels;  // "401 text"
};
// Has to be at namespace scope: the lambdas in HostServices capture nothing and reach the window
// and the records only through it.
HostSide g_host;

KveRunServices HostServices()
{
    KveRunServices s{};
    s.screen.vmWindow = [] { return g_host.window; };
    s.screen.fullScreenSetRequested = [](int fullScreen) {
        g_host.requested = fullScreen;
        ++g_host.requestsRecorded;
    };
    s.screen.fullScreenGetRequested = [] { return g_host.requested; };
    s.screen.fullScreenIsFullScreen = [] { return g_host.requested; };
    s.screen.fullScreenIsSoftKeyBarShown = [] { return g_host.requested ? 0 : 1; };
    s.screen.softKeyBarShow = [](int show) { g_host.barShows.push_back(show); };
    s.screen.softKeyBarSetKeyUnlessLocked = [](int button, const WCHAR* label) {
        // The text is appended as a zero-terminated string. A button other than 401 is recorded as
        // 402.
        g_host.labels.push_back(std::u16string(button == 401 ? u"401 " : u"402 ") + label);
    };
    return s;
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A device with the given screen, task bar and menu bar, a top-level window
// in the work area like the VM window, and the host's services.
class ScreenDevice {
public:
    ScreenDevice(int width, int height, int taskBar, int menuBar)
    {
        // The member root_ is constructed before this body runs and destroyed after the
        // destructor's body, so the settings are written and the window is destroyed while the
        // device root exists.
        platform::device::ProfileSetInt("screen.width", width);
        platform::device::ProfileSetInt("screen.height", height);
        platform::device::ProfileSetInt("taskbar.height", taskBar);
        platform::device::ProfileSetInt("menubar.height", menuBar);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"ScreenTestWindow";
        // The result is ignored because each ScreenDevice registers the same class name; a
        // repeated registration fails and leaves the first class usable.
        RegisterClassW(&wc);
        // Clears the records of the previous device. It must come before the window is stored, or
        // the handle would be wiped again.
        g_host = HostSide{};
        g_host.window = CreateWindowExW(0, u"ScreenTestWindow", u"", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        kve_setRunServices(HostServices());
    }
    ~ScreenDevice()
    {
        // The services are emptied only after the window is gone, so they are still in place for
        // anything its destruction sets off.
        DestroyWindow(g_host.window);
        kve_setRunServices(KveRunServices{});
    }
    HWND Window() const { return g_host.window; }

private:
    test_support::DeviceRoot root_;
};

std::array<int32_t, 17> InfoWords()
{
    std::array<int32_t, 17> words{};
    std::memcpy(words.data(), kjava_gfx_getInfo(), sizeof words);
    return words;
}

// The handle of a surface is its address cut to 32 bits, the same form that the information words
// and the ZvSurface calls use.
int32_t ScreenHandle()
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(kjava_gfx_getScreenSurface()));
}

TEST(KjavaGfx, LayoutAndInformationWordsOfBothLayouts)
{
    struct Case {
        int width, height, taskBar, menuBar;
        int fullScreen;
        // Element i is information word i + 1; word 0 is the screen handle, which differs from run
        // to run and is compared separately. For 320x240 with bars of 20 and 30, the client area
        // has 240 - 20 = 220 rows (word 6) and 220 - 30 = 190 are reported (word 4). Full screen
        // changes only words 7 and 8, the bar's size, to 0 and word 16 from 2 to 0.
        std::array<int32_t, 16> words;  // words 1 to 16
    };
    const Case cases[] = {
        // The default telephone: the client area starts below the 26-pixel
        // task bar, and the soft-key bar takes 26 of its 294 rows.
        {240, 320, 26, 26, 0, {0, 0, 240, 268, 0, 294, 240, 26, 1, 65536, 256, 1, 1, 1, 1, 2}},
        {240, 320, 26, 26, 1, {0, 0, 240, 268, 0, 294, 0, 0, 1, 65536, 256, 1, 1, 1, 1, 0}},
        {320, 240, 20, 30, 0, {0, 0, 320, 190, 0, 220, 320, 30, 1, 65536, 256, 1, 1, 1, 1, 2}},
        {320, 240, 20, 30, 1, {0, 0, 320, 190, 0, 220, 0, 0, 1, 65536, 256, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " full " << c.fullScreen);
        ScreenDevice device(c.width, c.height, c.taskBar, c.menuBar);
        kjava_gfx_init();
        EXPECT_EQ(kjava_gfx_setFullScreenMode(c.fullScreen), 1);
        const std::array<int32_t, 17> words = InfoWords();
        EXPECT_EQ(words[0], ScreenHandle());
        EXPECT_TRUE(std::equal(c.words.begin(), c.words.end(), words.begin() + 1));
        // The height stays that of the menu bar in full screen too, although words 7 and 8 are
        // then 0.
        EXPECT_EQ(kjava_gfx_getSoftKeyBarHeight(), c.menuBar);

        ZvVideoProperty video{};
        ZvGetVideoProperty(&video);
        // The video property is word 0 followed directly by words 9 to 16; the layout rectangles
        // in words 1 to 8 are left out.
        const std::array<int32_t, 9> expected = {words[0],  words[9],  words[10], words[11], words[12],
                                                 words[13], words[14], words[15], words[16]};
        EXPECT_EQ(std::memcmp(&video, expected.data(), sizeof video), 0);

        // The whole client area is there, white, though only the part
        // above the soft-key bar is reported.
        const RasterSurface* screen = kjava_gfx_getScreenSurface();
        // Must be an ASSERT, since the scan below reads through this pointer.
        ASSERT_NE(screen->pixels, nullptr);
        EXPECT_EQ(screen->width, c.width);
        EXPECT_EQ(screen->height, c.height - c.taskBar);
        EXPECT_EQ(screen->alphaKind, RASTER_ALPHA_OPAQUE);
        EXPECT_EQ(screen->mutableFlag, 1);
        const uint16_t* begin = screen->pixels;
        const uint16_t* end = begin + screen->width * screen->height;
        EXPECT_TRUE(std::all_of(begin, end, [](uint16_t p) { return p == 0xFFFF; }));
        kjava_gfx_fini();
        // After the end the surface record can still be asked for; only its pixels are gone.
        EXPECT_EQ(kjava_gfx_getScreenSurface()->pixels, nullptr);
    }
}

TEST(KjavaGfx, FullScreenRequestChangesTheLayoutOnlyWhenItChanges)
{
    ScreenDevice device(240, 320, 26, 26);
    kjava_gfx_init();
    // kjava_gfx_init has already called the request service once and shown the bar once, so both
    // histories start with one entry.
    EXPECT_EQ(g_host.requestsRecorded, 1) << "the start records no full-screen request";
    EXPECT_EQ(g_host.barShows, std::vector<int>{1});
    EXPECT_EQ(kjava_gfx_setFullScreenMode(1), 1);
    // The second request for the same mode succeeds but is not passed on: the count stays at 2,
    // one from the start and one from the line above. Both entry points therefore work on the same
    // mode.
    EXPECT_EQ(ZvScreenSetFullScreenMode(1), 1);
    EXPECT_EQ(g_host.requestsRecorded, 2);
    EXPECT_EQ(g_host.barShows, (std::vector<int>{1, 0}));
    EXPECT_EQ(kjava_gfx_getInfo()->layout, 0);
    EXPECT_EQ(kjava_gfx_setFullScreenMode(0), 1);
    EXPECT_EQ(g_host.barShows, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(kjava_gfx_getInfo()->layout, 2);
    kjava_gfx_fini();
}

TEST(KjavaGfx, SurfaceSizesOfTheScreenAndOfOtherSurfaces)
{
    ScreenDevice device(240, 320, 26, 26);
    kjava_gfx_init();
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    std::vector<uint16_t> pixels(7 * 5);
    RasterSurface image = {pixels.data(), 7, 5, RASTER_ALPHA_OPAQUE, 0, nullptr};
    const int32_t imageHandle = static_cast<int32_t>(reinterpret_cast<intptr_t>(&image));
    for (int fullScreen : {0, 1}) {
        kjava_gfx_setFullScreenMode(fullScreen);
        // The handle was fetched before the mode changed and stays good. The height is 294 - 26 =
        // 268 in both modes, not the 294 rows the surface really has.
        EXPECT_EQ(ZvSurfaceGetWidth(video.screenSurface), 240) << fullScreen;
        EXPECT_EQ(ZvSurfaceGetHeight(video.screenSurface), 268) << fullScreen;
    }
    EXPECT_EQ(ZvSurfaceGetWidth(imageHandle), 7);
    EXPECT_EQ(ZvSurfaceGetHeight(imageHandle), 5);
    // Handles 0 and -1 stand for no surface and must give size 0 rather than be followed as
    // addresses.
    for (int32_t none : {0, -1}) {
        EXPECT_EQ(ZvSurfaceGetWidth(none), 0);
        EXPECT_EQ(ZvSurfaceGetHeight(none), 0);
    }
    kjava_gfx_fini();
}

TEST(KjavaGfx, ResetMakesANewWhiteScreenInTheNormalLayoutWords)
{
    ScreenDevice device(240, 320, 26, 26);
    kjava_gfx_init();
    kjava_gfx_setFullScreenMode(1);
    // Null surface arguments draw on the screen. The fill covers all 294 rows, so a white screen
    // afterwards can only come from the reset.
    RasterFillRect(nullptr, nullptr, 0x1234, 0, 0, 240, 294);
    ResetKjavaGfxInfo();
    const std::array<int32_t, 17> words = InfoWords();
    const std::array<int32_t, 8> normal = {0, 0, 240, 268, 0, 294, 240, 26};
    EXPECT_TRUE(std::equal(normal.begin(), normal.end(), words.begin() + 1));
    EXPECT_EQ(words[16], 0) << "the layout word stays as it was";
    const RasterSurface* screen = kjava_gfx_getScreenSurface();
    ASSERT_NE(screen->pixels, nullptr);
    EXPECT_TRUE(std::all_of(screen->pixels, screen->pixels + 240 * 294, [](uint16_t p) { return p == 0xFFFF; }));
    kjava_gfx_fini();
}

TEST(ZvSoftKey, LabelRules)
{
    ScreenDevice device(240, 320, 26, 26);
    // Brings the labels to a known state and sends them once, so that changes left by earlier
    // tests do not appear in the record cleared next.
    ZvSoftKeyClearLabels();
    ZvSoftKeyShowLabels();
    g_host.labels.clear();

    const std::u16string fourteen = u"Fourteen chars";
    // Labels are cut to 10 characters: "Fourteen" is 8, the space is the ninth and "c" the tenth.
    ZvSoftKeySetLabel(fourteen.c_str(), 14, 1);
    ZvSoftKeySetLabel(u"Menu", 4, 2);
    ZvSoftKeyShowLabels();
    EXPECT_EQ(g_host.labels, (std::vector<std::u16string>{u"401 Fourteen c", u"402 Menu"}));

    // Nothing changed since: no call, also after refused labels.
    g_host.labels.clear();
    ZvSoftKeyShowLabels();
    // Length 0, label numbers 4 and 0, and a null text are each refused. They must neither alter a
    // stored label nor count as a change, or the next show would call the bar.
    ZvSoftKeySetLabel(u"Gone", 0, 1);
    ZvSoftKeySetLabel(u"Gone", 4, 4);
    ZvSoftKeySetLabel(u"Gone", 4, 0);
    ZvSoftKeySetLabel(nullptr, 4, 1);
    ZvSoftKeyShowLabels();
    EXPECT_TRUE(g_host.labels.empty());

    // Label 3 is stored but never shown.
    ZvSoftKeySetLabel(u"Third", 5, 3);
    ZvSoftKeyShowLabels();
    EXPECT_EQ(g_host.labels, (std::vector<std::u16string>{u"401 Fourteen c", u"402 Menu"}));

    g_host.labels.clear();
    ZvSoftKeyClearLabels();
    ZvSoftKeyShowLabels();
    EXPECT_EQ(g_host.labels, (std::vector<std::u16string>{u"401 ", u"402 "}));
    // Number 3 is refused here as well; the count of 2 below shows that the bar was not called.
    EXPECT_EQ(kjava_gfx_setSoftKeyLabel(3, u"x", 1), 0);
    EXPECT_EQ(g_host.labels.size(), 2u);
}

// Keeps a thread alive without work, so that its priority can be read until the test sets the
// event.
DWORD WINAPI Idle(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

TEST(ZvScreenUpdate, PrioritiesAroundDrawingAndFramesPendingOnlyWhenAsked)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Idle, release, 0, nullptr);
    HANDLE saved = kjava_vmExecThread;
    // The idle thread takes the place of the VM thread, whose priority the update calls change: 2
    // while drawing and 4 afterwards.
    kjava_vmExecThread = thread;
    GdiGfx_SetFramePending(0);

    ZvScreenBeginUpdate();
    EXPECT_EQ(GetThreadPriority(thread), 2);
    ZvScreenEndUpdate(0);
    EXPECT_EQ(GetThreadPriority(thread), 4);
    EXPECT_FALSE(GdiGfx_IsFramePending());
    ZvScreenBeginUpdate();
    ZvScreenEndUpdate(1);
    EXPECT_TRUE(GdiGfx_IsFramePending());

    // A paused MIDlet's thread keeps the priority the window gave it.
    SetThreadPriority(thread, 3);
    kjava_vmThreadPaused.store(1);
    ZvScreenBeginUpdate();
    EXPECT_EQ(GetThreadPriority(thread), 3);
    ZvScreenEndUpdate(1);
    EXPECT_EQ(GetThreadPriority(thread), 3);
    kjava_vmThreadPaused.store(0);

    GdiGfx_SetFramePending(0);
    // The old handle goes back before this thread ends and its handle is closed, so the global
    // never holds a closed one.
    kjava_vmExecThread = saved;
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(release);
}

// ---- The frame handed to the window --------------------------------------------------

int g_timerTicks = 0;
// Runs from the test's own message loop, so the counter needs no lock. The flush copies only when
// a frame is pending.
void CALLBACK RepaintTick(HWND window, UINT, UINT_PTR, DWORD)
{
    HDC dc = GetDC(window);
    GdiGfx_Flush(dc, 1);
    ReleaseDC(window, dc);
    ++g_timerTicks;
}

TEST(KjavaGfx, AnUpdateShownNowReachesTheDisplayAtTheNextTick)
{
    ScreenDevice device(240, 320, 26, 26);
    kjava_gfx_init();
    ASSERT_EQ(GdiGfx_Create(device.Window()), 1);
    // Drops any frame already marked, which the first tick would otherwise copy along with the
    // undisplayed drawing.
    GdiGfx_SetFramePending(0);
    g_timerTicks = 0;
    ASSERT_NE(SetTimer(device.Window(), 1, 50, RepaintTick), 0u);

    // Drawn without asking to show it: ticks pass, the display stays as it is.
    ZvScreenBeginUpdate();
    RasterFillRect(nullptr, nullptr, 0x001F, 10, 20, 30, 40);
    ZvScreenEndUpdate(0);
    // Two ticks mean at least two flushes ran after the drawing with nothing pending.
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return g_timerTicks >= 2; }));
    EXPECT_NE(sim::display::ReadScreen().At(10, 26 + 20), 0x001F);

    ZvScreenBeginUpdate();
    RasterFillRect(nullptr, nullptr, 0xF800, 0, 0, 5, 5);
    ZvScreenEndUpdate(1);
    // The flush clears the flag, so this waits for the copy. It takes the screen as it stands, so
    // the earlier blue rectangle arrives too.
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return !GdiGfx_IsFramePending(); }));
    const sim::display::Frame frame = sim::display::ReadScreen();
    // Client origin (0, 26): the frame lands there, pixel for pixel.
    EXPECT_EQ(frame.At(0, 26), 0xF800);
    // Row 30 is client row 4, the last of the 5 red ones, and column 4 the last red column; column
    // 5 is white again.
    EXPECT_EQ(frame.At(4, 30), 0xF800);
    EXPECT_EQ(frame.At(5, 30), 0xFFFF);
    EXPECT_EQ(frame.At(10, 46), 0x001F);
    // The blue rectangle spans columns 10 to 10 + 30 - 1 = 39, and display row 59 is client row
    // 33, within its rows 20 to 59.
    EXPECT_EQ(frame.At(39, 59), 0x001F);
    EXPECT_EQ(frame.At(40, 59), 0xFFFF);

    // Stopped first, so that no tick flushes after GdiGfx_Destroy.
    KillTimer(device.Window(), 1);
    GdiGfx_Destroy();
    kjava_gfx_fini();
}

// A flush held inside its copy while the VM thread replaces or releases the
// screen: the old pixels must stay readable until the copy is done.
HANDLE g_copying;
HANDLE g_exchanging;
// The flushing thread reports that it is inside the copy and waits; a different hook point
// releases it. The wait is bounded, so if that point is not reached the flush goes on late instead
// of hanging.
void HoldTheCopy(GdiGfxHookPoint point)
{
    if (point == GdiGfxHookPoint::FlushCopying) {
        SetEvent(g_copying);
        WaitForSingleObject(g_exchanging, static_cast<DWORD>(test_support::kWaitBound.count()));
    } else {
        SetEvent(g_exchanging);
    }
}

// Has the form of a thread routine but is also called directly on the test thread; the argument is
// the window handle.
DWORD WINAPI FlushOnce(LPVOID window)
{
    HDC dc = GetDC(static_cast<HWND>(window));
    GdiGfx_Flush(dc, 1);
    ReleaseDC(static_cast<HWND>(window), dc);
    return 0;
}

// The VM thread finishes another frame while the window copies the last
// one: that frame must stay pending for the next flush.
void FinishAFrameDuringTheCopy(GdiGfxHookPoint point)
{
    // A flush that cleared the flag after copying would wipe out this mark and lose the new frame.
    if (point == GdiGfxHookPoint::FlushCopying)
        GdiGfx_SetFramePending(1);
}

TEST(KjavaGfx, AFrameFinishedDuringTheCopyStaysPendingForTheNextFlush)
{
    ScreenDevice device(240, 320, 26, 26);
    kjava_gfx_init();
    ASSERT_EQ(GdiGfx_Create(device.Window()), 1);
    RasterFillRect(nullptr, nullptr, 0x07E0, 0, 0, 240, 268);
    GdiGfx_SetFramePending(1);
    GdiGfx_SetTestHook(FinishAFrameDuringTheCopy);
    FlushOnce(device.Window());
    EXPECT_TRUE(GdiGfx_IsFramePending());
    // With the hook left in, the second flush would mark a frame again and the flag would never
    // clear.
    GdiGfx_SetTestHook(nullptr);
    FlushOnce(device.Window());
    EXPECT_FALSE(GdiGfx_IsFramePending());
    GdiGfx_Destroy();
    kjava_gfx_fini();
}

TEST(KjavaGfx, AFlushInsideItsCopyNeverReadsFreedPixels)
{
    using Step = void (*)();
    // The first step replaces the pixels with a new white screen, the second releases them.
    const Step steps[] = {ResetKjavaGfxInfo, kjava_gfx_fini};
    for (Step step : steps) {
        ScreenDevice device(240, 320, 26, 26);
        kjava_gfx_init();
        ASSERT_EQ(GdiGfx_Create(device.Window()), 1);
        RasterFillRect(nullptr, nullptr, 0x07E0, 0, 0, 240, 268);
        GdiGfx_SetFramePending(1);
        g_copying = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_exchanging = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Set before the thread starts, or the flush could pass its copy without stopping.
        GdiGfx_SetTestHook(HoldTheCopy);

        HANDLE flusher = CreateThread(nullptr, 0, FlushOnce, device.Window(), 0, nullptr);
        // The step may only run once the flush is known to be inside its copy; otherwise the test
        // would not exercise the overlap.
        ASSERT_EQ(WaitForSingleObject(g_copying, static_cast<DWORD>(test_support::kWaitBound.count())),
                  WAIT_OBJECT_0);
        step();
        ASSERT_EQ(WaitForSingleObject(flusher, static_cast<DWORD>(test_support::kWaitBound.count())),
                  WAIT_OBJECT_0);
        // Display row 100 is client row 74, inside the green fill. White here would mean the copy
        // had read the new screen.
        EXPECT_EQ(sim::display::ReadScreen().At(100, 100), 0x07E0) << "the old frame was copied whole";

        // The hook goes before the events it uses are closed.
        GdiGfx_SetTestHook(nullptr);
        CloseHandle(flusher);
        CloseHandle(g_copying);
        CloseHandle(g_exchanging);
        GdiGfx_Destroy();
        // In the second round this is a second kjava_gfx_fini in a row, so a repeated end has to
        // be harmless.
        kjava_gfx_fini();
    }
}

}  // namespace
