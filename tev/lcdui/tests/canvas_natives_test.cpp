/*
 * Calls natives by class and method name through the kit fixture and compares their answers with
 * fixed values or with what the porting layer reports. CanvasNatives sets the bar heights,
 * registers the natives and installs two host callbacks, then puts the layout and the callbacks
 * back after each test. MidpEventNatives builds on it with a running VM core and event queues for
 * the posting tests. Natives that end the run show up as a thrown KitExit, which the tests catch.
 */
#include "canvas_natives.h"

#include "km_service.h"
#include "kve_run_services.h"
#include "lcdui_kit_fixture.h"
#include "led/notification.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_lifecycle_natives.h"
#include "mx_native_method.h"
#include "mx_port.h"
#include "mx_vm_state.h"
#include "tev_host_services.h"
#include "zv_graphics.h"
#include "zv_image.h"
#include "zv_system.h"
#include "zv_video.h"

#include "core/device_root.h"
#include "time/clock.h"
#include "utils/reg_util.h"
#include "vmkit/java_call.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The layout the screen is in, read back through the video property.
int ScreenLayoutMode()
{
    // A layout value of 0 means full screen; other values read as normal.
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    return video.layout == 0 ? ZV_DISPLAY_FULL_SCREEN : ZV_DISPLAY_NORMAL;
}

const char kCanvas[] = "javax/microedition/lcdui/Canvas";
const char kGameCanvas[] = "javax/microedition/lcdui/game/GameCanvas";
const char kDisplayable[] = "javax/microedition/lcdui/Displayable";
const char kDisplay[] = "javax/microedition/lcdui/Display";
const char kPoster[] = "com/moltra/micro/lcdui/MidpEventPoster";

// The key map's game actions as the program hands them over: digits 0-9,
// star, pound, then LEFT, UP, RIGHT, DOWN, SELECT.
void GameActions(int* table)
{
    // Digit 5 and SELECT both hold 8, and digit 2 and UP both hold 1, so several keys share one
    // action in the lookups below.
    static const int kActions[17] = {0, 9, 1, 10, 2, 8, 5, 11, 6, 12, 0, 0, 2, 1, 5, 6, 8};
    for (int i = 0; i < 17; ++i)
        table[i] = kActions[i];
}
// What the next call of GameKeyStates hands over.
int g_keyStates = 0;
int GameKeyStates()
{
    // Reading clears the states, so a second read answers 0 until a test sets them again.
    int states = g_keyStates;
    g_keyStates = 0;
    return states;
}

class CanvasNatives : public LcduiKit {
protected:
    void SetUp() override
    {
        LcduiKit::SetUp();
        // 240 x 320 with a 26-pixel task bar and a 30-pixel soft-key bar.
        platform::device::ProfileSetInt("taskbar.height", 26);
        platform::device::ProfileSetInt("menubar.height", 30);
        TevCanvasNatives_register();
        TevHost_setServices({GameKeyStates, GameActions});
    }
    void TearDown() override
    {
        // The layout outlives a single test, and the size test ends in full screen, so it is put
        // back here before the base fixture shuts down.
        kjava_gfx_setFullScreenMode(ZV_DISPLAY_NORMAL);
        TevHost_setServices({});
        LcduiKit::TearDown();
    }
};

TEST_F(CanvasNatives, KeyCodesNamesAndGameActions)
{
    // Loads the table from GameActions, which the lookups below depend on.
    CallInt(kCanvas, "loadGameActions");
    struct Case {
        int code;
        int action;
    };
    // Codes of the built-in key map: digits 48-57, LEFT -2, UP -1, RIGHT -5,
    // DOWN -6, SELECT -20, SOFT1 -21, CLEAR -8.
    const Case actions[] = {{53, 8}, {-20, 8}, {50, 1},  {-1, 1}, {49, 9},  {57, 12},
                            {48, 0}, {42, 0},  {-21, 0}, {-8, 0}, {999, -1}};
    // A known key without an action, such as 42 or -21, answers 0, while 999 is no key of the map
    // and answers -1.
    for (const Case& c : actions)
        EXPECT_EQ(CallInt(kCanvas, "getGameActionOfKey", {c.code}), c.action) << c.code;

    // The navigation keys answer for UP, LEFT, RIGHT, DOWN and FIRE.
    const Case codes[] = {{1, -1}, {2, -2}, {5, -5}, {6, -6}, {8, -20}, {9, 49}, {12, 57}, {77, 0}};
    // In this list the members change roles: code carries the game action and action the expected
    // key code. {9, 49} asks for action 9 and expects the key of digit 1, and 77, which is no
    // action, gives 0.
    for (const Case& c : codes)
        EXPECT_EQ(CallInt(kCanvas, "getKeyCodeOfGameAction", {c.code}), c.action) << c.code;

    VmkitCallResult name = Call(kCanvas, "getKeyNameOfCode", nullptr, {-20});
    char text[32] = {};
    vmkitStringToUtf8(name.objectValue, text, sizeof text);
    EXPECT_EQ(std::string(text), "SELECT");
    // A code without a name gives a null string, not an exception.
    EXPECT_EQ(Call(kCanvas, "getKeyNameOfCode", nullptr, {12345}).objectValue, nullptr);

    VmkitObject displayable = New(kDisplayable);
    // 20 is turned into -20, the code of SELECT, while 300 passes through unchanged.
    EXPECT_EQ(Call(kDisplayable, "translateKeyCode", displayable, {20}).intValue, -20);
    EXPECT_EQ(Call(kDisplayable, "translateKeyCode", displayable, {300}).intValue, 300);
    EXPECT_EQ(Call(kDisplayable, "_getPlatformKeyCode", displayable, {0}).intValue, -1);
    EXPECT_EQ(Call(kDisplayable, "_getPlatformKeyCode", displayable, {-5}).intValue, 18);
    EXPECT_EQ(CallInt(kDisplayable, "getFirstExtensionIndex"), 256);
}

TEST_F(CanvasNatives, KeyStatesComeFromTheKeyMapAndAreCleared)
{
    // The second read must give 0 because the callback clears its value. A native that kept a copy
    // of the states would fail here.
    g_keyStates = 0x42;
    EXPECT_EQ(CallInt(kGameCanvas, "getKeyStates"), 0x42);
    EXPECT_EQ(CallInt(kGameCanvas, "getKeyStates"), 0);
    g_keyStates = 0x2;
    // Clearing has to use up the pending 0x2, or the read after it would still return it.
    CallInt(kGameCanvas, "clearKeyStates");
    EXPECT_EQ(CallInt(kGameCanvas, "getKeyStates"), 0);
}

// The screen's size as the porting layer answers it in one layout.
int ScreenHeightIn(int fullScreen)
{
    // Ends by asking for layout 0 whatever was set before, so it must not be called in the middle
    // of a full-screen check.
    kjava_gfx_setFullScreenMode(fullScreen);
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    const int height = ZvSurfaceGetHeight(video.screenSurface);
    kjava_gfx_setFullScreenMode(0);
    return height;
}

TEST_F(CanvasNatives, SizesInBothLayouts)
{
    // Both heights are taken before the test changes the layout, because the helper resets it.
    const int normalHeight = ScreenHeightIn(0);
    const int fullHeight = ScreenHeightIn(1);
    // Heights of 0 would let the comparisons below pass without proving anything, so the test
    // stops.
    ASSERT_GT(normalHeight, 0);
    VmkitObject canvas = New(kCanvas);
    // The expected answer is 2 in the normal layout; the full-screen pass further down expects 0.
    EXPECT_EQ(Call(kCanvas, "updateSize", canvas, {}).intValue, 2);
    EXPECT_EQ(Call(kCanvas, "nativeGetWidth", canvas, {}).intValue, 240);
    EXPECT_EQ(Call(kCanvas, "nativeGetHeight", canvas, {}).intValue, normalHeight);

    // Measured in the full-screen layout, and the normal layout comes back.
    EXPECT_EQ(CallInt(kCanvas, "getFullScreenHeight"), fullHeight);
    EXPECT_EQ(ScreenLayoutMode(), ZV_DISPLAY_NORMAL);
    EXPECT_EQ(CallInt(kCanvas, "getFullScreenWidth"), 240);

    VmkitObject displayable = New(kDisplayable);
    EXPECT_EQ(Call(kDisplayable, "nativeSetFullScreenMode", displayable, {1}).intValue, 1);
    EXPECT_EQ(Call(kDisplayable, "nativeGetFullScreenMode", displayable, {}).intValue, 1);
    // Measured again while the screen is already full: the native must leave it full and not fall
    // back to the normal layout.
    EXPECT_EQ(CallInt(kCanvas, "getFullScreenHeight"), fullHeight);
    EXPECT_EQ(ScreenLayoutMode(), ZV_DISPLAY_FULL_SCREEN);
    EXPECT_EQ(Call(kCanvas, "updateSize", canvas, {}).intValue, 0);
    EXPECT_EQ(Call(kCanvas, "nativeGetHeight", canvas, {}).intValue, fullHeight);

    // The canvas size the Java half sets itself.
    CallInt(kCanvas, "setSize", {100, 50, 7});
    // setSize was called without the canvas object, and the getters of this canvas still answer
    // with the new 100 x 50.
    EXPECT_EQ(Call(kCanvas, "nativeGetWidth", canvas, {}).intValue, 100);
    EXPECT_EQ(Call(kCanvas, "nativeGetHeight", canvas, {}).intValue, 50);
}

TEST_F(CanvasNatives, GameCanvasResolvesOnceItsClassesExist)
{
    // Asks for the normal layout first, since the layout check at the end of this part expects it.
    Call(kDisplayable, "nativeSetFullScreenMode", New(kDisplayable), {0});
    CallInt(kGameCanvas, "initClassAndSize");  // nothing loaded yet
    // The early initialisation finds no classes and leaves the size at 0. It must not be
    // remembered as final, because the call after loading has to succeed.
    EXPECT_EQ(CallInt(kGameCanvas, "getBufferHeight"), 0);
    for (const char* name : {"javax/microedition/lcdui/Graphics", "javax/microedition/lcdui/Image", kGameCanvas})
        vmkitLoadClass(name);
    CallInt(kGameCanvas, "initClassAndSize");
    EXPECT_EQ(CallInt(kGameCanvas, "getBufferWidth"), 240);
    EXPECT_EQ(CallInt(kGameCanvas, "getBufferHeight"), ScreenHeightIn(1));
    EXPECT_EQ(ScreenLayoutMode(), ZV_DISPLAY_NORMAL);

    VmkitObject image = New("javax/microedition/lcdui/Image");
    // Writes the handle straight into the object, so the native's answer can be told from a
    // default.
    IntField(image, "javax/microedition/lcdui/Image", "_nId") = 0x1234;
    EXPECT_EQ(Call(kGameCanvas, "getImageHandle", nullptr, {}, {image}).intValue, 0x1234);
    VmkitCallResult none = Call(kGameCanvas, "getImageHandle", nullptr, {}, {nullptr});
    // A null image must throw and not merely answer 0.
    EXPECT_EQ(ExceptionClass(none), "java/lang/NullPointerException");

    VmkitObject gameCanvas = New(kGameCanvas);
    ASSERT_EQ(Call(kGameCanvas, "setSuppressGameKey", gameCanvas, {1}).status, VMKIT_CALL_RETURNED);
    int suppress = vmkitGetFieldId(vmkitLoadClass(kGameCanvas), "m_bSuppressGameKey", "Z");
    // The field id is used as a byte offset into the object, and the boolean is read as one byte
    // there.
    EXPECT_EQ(reinterpret_cast<int8_t*>(gameCanvas)[suppress], 1);
}

// A 4 x 3 offscreen with a distinct value in every pixel, flushed onto the
// screen with a canvas 2 pixels taller than the buffer: only the clipped
// rectangle (1, 1, 2, 2) of the buffer reaches the screen, moved down by 2.
TEST_F(CanvasNatives, GameCanvasFlushDrawsTheClippedBufferRectangle)
{
    for (const char* name : {"javax/microedition/lcdui/Graphics", "javax/microedition/lcdui/Image", kGameCanvas})
        vmkitLoadClass(name);
    VmkitObject canvas = New(kGameCanvas);
    // The 300 here against the 298 passed to flushBuffer gives the shift of 2, so buffer row 1
    // lands on screen row 3.
    IntField(canvas, kCanvas, "_height") = 300;
    const int offscreen = ZvOffScreenCreate(4, 3);
    auto* pixels = reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(offscreen))->pixels;
    // Letters serve as pixel values so that the corner can be printed as text. None is 0, which
    // stands for an untouched pixel.
    for (int i = 0; i < 12; ++i)
        pixels[i] = static_cast<uint16_t>('a' + i);  // a b c d / e f g h / i j k l
    const int gc = CallInt(kGameCanvas, "createScreenContext");
    ASSERT_NE(gc, -1);
    int width = 0, height = 0;
    // The screen is read straight from the context's surface, row by row with its width as the
    // stride.
    const uint16_t* screen = ZvGraphicsGetSurfaceBuffer(gc, &width, &height);
    ASSERT_EQ(width, 240);
    // The top-left 5 x 6 corner of the screen, '.' for untouched; the count of
    // touched pixels on the whole screen.
    auto corner = [&] {
        // Builds one string with a line break after each row, so a mismatch shows the picture
        // itself in the test output.
        std::string rows;
        for (int y = 0; y < 6; ++y, rows += '\n')
            for (int x = 0; x < 5; ++x)
                rows += screen[y * width + x] ? char(screen[y * width + x]) : '.';
        return rows;
    };
    auto touched = [&] {
        int count = 0;
        for (int i = 0; i < width * height; ++i)
            count += screen[i] != 0;
        return count;
    };
    auto flush = [&](int skip, int region) {
        // Wipes what the flush before it drew, so the pixels found afterwards come from this flush
        // alone.
        ZvGraphicsFillRect(gc, std::array<int32_t, 4>{0, 0, 240, 320}.data());  // colour 0
        // In order: the clip x, y, width and height, the height 298, the context, the offscreen,
        // then the skip and region flags under test.
        VmkitCallResult result = Call(kGameCanvas, "flushBuffer", nullptr,
                                      {1, 1, 2, 2, 298, gc, offscreen, skip, region}, {canvas});
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    };

    flush(0, 0);
    // Buffer pixels (1, 1) to (2, 2) are f, g, j and k, and they appear in columns 1 and 2 of
    // screen rows 3 and 4.
    EXPECT_EQ(corner(), ".....\n.....\n.....\n.fg..\n.jk..\n.....\n");
    EXPECT_EQ(touched(), 4);
    // The clip stays as set.
    int32_t clip[4] = {};
    ZvGraphicsGetClip(gc, clip);
    // The clip is in screen coordinates, so its y is 1 + 2 = 3.
    EXPECT_EQ(std::vector<int32_t>(clip, clip + 4), (std::vector<int32_t>{1, 3, 2, 2}));

    // With the region flag the surface holds only the region.
    flush(0, 1);
    // The target is the same as before, but the source now starts at the buffer's first pixel,
    // which gives a, b, e and f.
    EXPECT_EQ(corner(), ".....\n.....\n.....\n.ab..\n.ef..\n.....\n");
    EXPECT_EQ(touched(), 4);

    flush(1, 0);
    // With the skip flag set, the call returns normally and leaves the screen untouched.
    EXPECT_EQ(touched(), 0);
    // Another object holds the screen: nothing is drawn.
    auto* occupy = static_cast<VmkitObject*>(vmkitStaticFieldAddress(
        vmkitLoadClass("com/moltra/micro/lcdui/UiStatuses"), "occupyScreenObject", "Ljava/lang/Object;"));
    ASSERT_NE(occupy, nullptr);
    *occupy = canvas;
    // The occupying object is a static field, so it is set back to null right after this flush;
    // the flushes of later tests would draw nothing otherwise.
    flush(0, 0);
    *occupy = nullptr;
    EXPECT_EQ(touched(), 0);

    // The context and the offscreen were made by this test and are released here. The context's
    // handle is the address of its memory.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(gc)));
    ZvOffScreenDestroy(offscreen);
}

// Kept outside the test because the callback that fills it captures nothing.
std::vector<std::pair<int, std::u16string>> g_softKeys;

TEST_F(CanvasNatives, SoftKeyLabelsReachTheBarWhenPainted)
{
    // Starts from the current services and replaces one function, so the others keep working as
    // before.
    KveRunServices services = kve_runServices();
    g_softKeys.clear();
    services.screen.softKeyBarSetKeyUnlessLocked = [](int key, const WCHAR* label) {
        g_softKeys.emplace_back(key, std::u16string(reinterpret_cast<const char16_t*>(label)));
    };
    kve_setRunServices(services);
    auto label = [](const char* text) { return mxNativeMethod_newStringUtf8(text, int(std::strlen(text))); };
    // Answers with the class name of the exception the call left behind, so one comparison covers
    // both success and failure.
    auto setLabel = [&](int index, VmkitObject text) {
        return ExceptionClass(vmkit::CallNative(kDisplayable, "setSoftKeyLabel", {index, text}));
    };
    using Keys = std::vector<std::pair<int, std::u16string>>;
    VmkitObject displayable = New(kDisplayable);

    EXPECT_EQ(setLabel(0, label("Back")), "");
    EXPECT_EQ(setLabel(1, label("Options")), "");
    EXPECT_EQ(setLabel(1, label("")), "");  // an empty label changes nothing
    EXPECT_EQ(setLabel(0, nullptr), "java/lang/NullPointerException");
    // Setting a label only stores it; the bar is not called until the paint below.
    EXPECT_TRUE(g_softKeys.empty());
    Call(kDisplayable, "nativePaintSoftkey", displayable, {});
    // Label index 0 reaches the bar as key 401 and index 1 as key 402.
    EXPECT_EQ(g_softKeys, (Keys{{401, u"Back"}, {402, u"Options"}}));
    // Shown only when they changed.
    Call(kDisplayable, "nativePaintSoftkey", displayable, {});
    EXPECT_EQ(g_softKeys.size(), 2u);
    CallInt(kDisplayable, "clearSoftKeyLabels");
    Call(kDisplayable, "nativePaintSoftkey", displayable, {});
    // Clearing counts as a change, so the next paint adds two more calls to the two recorded
    // before.
    EXPECT_EQ(g_softKeys, (Keys{{401, u"Back"}, {402, u"Options"}, {401, u""}, {402, u""}}));

    // The focus and scroll masks have no visible effect; the natives exist.
    EXPECT_EQ(Call(kDisplayable, "_setFocusState", displayable, {0x1F}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Call(kDisplayable, "_setScrollState", displayable, {3}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Call(kDisplay, "resetSoftKeyMasks", nullptr, {}).status, VMKIT_CALL_RETURNED);
}

TEST_F(CanvasNatives, CommandPlacement)
{
    struct Case {
        int code;
        int softKey;
    };
    // Codes 100 to 103 go to soft key 21 and 104 to 106 to 22. The values 99 and 107 lie just
    // outside and check both ends of the range.
    const Case cases[] = {{99, -1},  {100, 21}, {101, 21}, {102, 21}, {103, 21},
                          {104, 22}, {105, 22}, {106, 22}, {107, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CallInt(kDisplayable, "getSoftKeyOfCommand", {c.code}), c.softKey) << c.code;

    VmkitCallResult order = Call(kDisplayable, "getCommandOrder", nullptr, {});
    ASSERT_NE(order.objectValue, nullptr);
    // The elements of the returned int array are read from 8 bytes into the object.
    const auto* words = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(order.objectValue) + 8);
    // Each number from 0 to 8 occurs once, so the array is a pure reordering.
    EXPECT_EQ(std::vector<int32_t>(words, words + 9), (std::vector<int32_t>{0, 6, 1, 3, 5, 8, 4, 2, 7}));

    // No array can be made: null, with the error pending.
    vmkitSetHeapLimit(vmkitHeapUsed());
    // The heap limit equals what is already in use, so there is no room left for the array.
    VmkitCallResult failed = Call(kDisplayable, "getCommandOrder", nullptr, {});
    // Lifted before the checks, so that the limit holds for this one call only.
    vmkitSetHeapLimit(0);
    EXPECT_EQ(failed.objectValue, nullptr);
    EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError");
}

TEST_F(CanvasNatives, DisplayVibratesFlashesAndTellsRealDisplayables)
{
    ASSERT_TRUE(
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBacklightFlashLed, 1, true));
    platform::time::EnableVirtualClock();
    EXPECT_EQ(CallInt(kDisplay, "vibrate", {0}), 1);
    EXPECT_EQ(CallInt(kDisplay, "flashBacklight", {0}), 1);
    EXPECT_EQ(CallInt(kDisplay, "stopVibration"), 1);
    EXPECT_EQ(CallInt(kDisplay, "stopBacklightFlash"), 1);
    platform::time::DisableVirtualClock();
    using sim::led::LedEvent;
    using sim::led::LedState;
    // The whole list is compared, so an extra, missing or reordered LED event fails as well.
    EXPECT_EQ(sim::led::Events(),
              (std::vector<sim::led::Event>{LedEvent(0, LedState::Off), LedEvent(1, LedState::On),
                                            LedEvent(0, LedState::Off), LedEvent(1, LedState::On)}));
    EXPECT_EQ(CallInt(kDisplay, "getConstant"), 50);
    EXPECT_EQ(CallInt(kDisplay, "getVideoWord"), 256);

    VmkitObject plain = New(kCanvas);
    VmkitObject null = New("javax/microedition/midlet/NullDisplayable");
    EXPECT_EQ(Call(kDisplay, "isRealDisplayable", nullptr, {}, {null}).intValue, 1);  // no list yet
    // Registered twice to show that a repeat gives the same answer and leaves the two lookups
    // below correct.
    EXPECT_EQ(CallInt(kDisplay, "registerNullDisplayable"), 0);
    EXPECT_EQ(CallInt(kDisplay, "registerNullDisplayable"), 0);
    EXPECT_EQ(Call(kDisplay, "isRealDisplayable", nullptr, {}, {null}).intValue, 0);
    // Registration must affect the null displayable alone; an ordinary canvas still counts as
    // real.
    EXPECT_EQ(Call(kDisplay, "isRealDisplayable", nullptr, {}, {plain}).intValue, 1);
}

TEST_F(CanvasNatives, ScreenExitEndsTheRunWithMinus127)
{
    try {
        CallInt("javax/microedition/lcdui/Screen", "exitScreen");
        // Reached only when exitScreen returns, which it must not do.
        FAIL() << "the run did not end";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.code, -127);
    }
}

// The MIDP event natives over the UI thread's queues, with the VM core
// marked running.
class MidpEventNatives : public CanvasNatives {
protected:
    void SetUp() override
    {
        CanvasNatives::SetUp();
        kjava_core_init();
        // The VM record is wiped before coreRunning is set, since wiping it afterwards would clear
        // the flag again.
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        // A failed assertion in SetUp keeps the test body from running without its queues.
        ASSERT_GT(mxUiEvent_createQueues(), 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, with the base fixture last.
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        kjava_core_fini();
        CanvasNatives::TearDown();
    }

    // The first number of the event is its type and the four after it are its parameters. The
    // result is the status of the call, not a value from Java.
    static int Post(const std::vector<int>& event)
    {
        return Call(kPoster, "postMidpEventNative", nullptr, event).status;
    }

    static void FillQueue()
    {
        int posted = 0;
        // Posts the same event until it is no longer accepted. The bound of 10000 stops the loop
        // if the queue should never fill.
        while (KmPostMidpEvent(4, 1, 2, 3, 4) == 1)
            ASSERT_LT(++posted, 10000);
        // Shows that the queue took events at first, so a refusal later means it is full and not
        // missing.
        ASSERT_GT(posted, 0);
    }

    // A refused event ends the run (one end per test: the kit's native stays
    // entered after it).
    void ExpectFatal(const std::vector<int>& event)
    {
        // Emptied first, so that the texts found below come from this post.
        ClearLog();
        try {
            Post(event);
            FAIL() << "the VM went on";
        } catch (const KitExit& exit) {
            EXPECT_EQ(exit.code, VMKIT_FATAL_EXIT_CODE);
            EXPECT_NE(Log().find("## fail post MIDP event type:" + std::to_string(event[0])), std::string::npos);
            EXPECT_NE(Log().find("Could not post MIDP event."), std::string::npos) << Log();
        }
    }
};

// What a full queue does with one more event: the repeat of the type 4 event
// that filled it is dropped silently, anything else ends the run.
struct FullQueueCase {
    // Becomes the end of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char* name;
    std::vector<int> event;
    bool fatal;
};

// Takes the parameter from WithParamInterface because MidpEventNatives already derives from the
// test base class; TestWithParam would bring that base in twice.
class MidpEventNativesFullQueue : public MidpEventNatives, public ::testing::WithParamInterface<FullQueueCase> {};

TEST_P(MidpEventNativesFullQueue, TakesOrRefusesTheNextEvent)
{
    // An assertion inside FillQueue only leaves FillQueue, so the failure has to be checked for
    // here to stop the test.
    ASSERT_NO_FATAL_FAILURE(FillQueue());
    const FullQueueCase& c = GetParam();
    if (c.fatal)
        ExpectFatal(c.event);
    else
        EXPECT_EQ(Post(c.event), VMKIT_CALL_RETURNED);
}

// The second case differs from the queued event in its last parameter alone and the third in its
// type alone, so a comparison of just part of the event would not pass all three.
INSTANTIATE_TEST_SUITE_P(Cases, MidpEventNativesFullQueue,
                         ::testing::Values(FullQueueCase{"SameType4Event", {4, 1, 2, 3, 4}, false},
                                           FullQueueCase{"Type4WithOtherParameters", {4, 1, 2, 3, 5}, true},
                                           FullQueueCase{"OtherType", {5, 1, 2, 3, 4}, true}),
                         [](const ::testing::TestParamInfo<FullQueueCase>& info) { return info.param.name; });

TEST_F(MidpEventNatives, EventsReachTheirQueues)
{
    EXPECT_EQ(Post({7, 1, 2, 3, 4}), VMKIT_CALL_RETURNED);
    int32_t words[MX_EVENT_MAX_WORDS];
    int count = 0;
    mxEvent_peek(mxUiEvent_queues()->midp, words, &count);
    // Six words come back for the five posted: a leading 3, then type 7 and its four parameters.
    EXPECT_EQ(std::vector<int32_t>(words, words + count), (std::vector<int32_t>{3, 7, 1, 2, 3, 4}));

    CallInt(kPoster, "signalEvent4", {1});
    mxEvent_peek(mxUiEvent_queues()->signal4, words, &count);
    // Signal 1 leaves a single word in its own queue, and signal 0 below empties that queue again.
    EXPECT_EQ(count, 1);
    CallInt(kPoster, "signalEvent4", {0});
    mxEvent_peek(mxUiEvent_queues()->signal4, words, &count);
    EXPECT_EQ(count, 0);
}

}  // namespace
