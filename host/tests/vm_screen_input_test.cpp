/*
 * Checks key codes and volume steps as plain tables, then drives a real VM window with Windows
 * messages and compares what comes out. SendMessageW runs the window procedure before it returns,
 * so a test can look at the results at once, without a message loop. Input for the MIDlet ends up
 * in the event capture that g_vmEvents points to, while commands the window posts to itself stay
 * in the thread's queue until OwnPosts takes them. What is let through depends on the shared
 * VmWnd_State(), which tests set by hand and the fixture resets before each one.
 */
#include "host/vm_screen.h"

#include "gdi_gfx.h"
#include "host/key_input.h"
#include "host/vm_services.h"
#include "host/vm_window.h"
#include "mx_vm_state.h"
#include "vm_event_capture.h"

#include "device_root.h"

#include <windows.h>
#include <mmsystem.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Leaves out the coordinates of a VmEvent, so key tests compare only these three values; the
// stroke tests compare whole VmEvents instead.
struct Event {
    int type, kind, a;
    bool operator==(const Event&) const = default;
};

// The VM's queues of the running test.
host_test::VmEventCapture* g_vmEvents = nullptr;

// Taking also empties the capture, so each comparison covers only what arrived since the last
// call.
std::vector<Event> TakeEvents()
{
    std::vector<Event> out;
    for (const host_test::VmEvent& e : g_vmEvents->TakeAll())
        out.push_back({e.type, e.kind, e.a});
    return out;
}

// The fields not set here stay zero. strcpy checks no length, so both texts must fit their fields
// with the terminator.
OVMS_SuiteInfo Suite(const char* name, const char* vendor)
{
    OVMS_SuiteInfo s{};
    std::strcpy(s.name, name);
    std::strcpy(s.vendor, vendor);
    return s;
}

// The name must be in the table: a lookup that finds nothing returns null, which is dereferenced
// here.
int Code(const char* name)
{
    return KeyTable_FindByName(name)->code;
}

TEST(KeyTable, DefaultCodesCorrectedPerTitleAndRebuiltForEveryRun)
{
    // The split literal in one of the names is needed: a hex escape takes every hex digit that
    // follows, so an unbroken "\xbfD" would swallow the letter D.
    const struct {
        OVMS_SuiteInfo suite;
        int soft1, soft2, soft3, left, select;
    } cases[] = {
        {Suite("T.H.U.G.", "JAMDAT Mobile Inc."), -8, -6, -7, -3, -5},
        {Suite("Anything", "Else"), -6, -7, -8, -3, -5},
        {Suite("Wisepilot", "Appello Systems AB"), -21, -22, -23, -2, -20},
        {Suite("Billiards", "Motorola"), -7, -8, -6, -3, -5},
        {Suite("\xe9\x9b\x85\xe8\x96\x87-\xe6\x80\xaa\xe5\x85\xbd\xe9\x98\xbf"
               "D\xe5\xa1\x94",
               "\xe9\x9b\x85\xe8\x96\x87\xe9\x80\x9a\xe4\xbf\xa1"),
         -7, -8, -6, -3, -5},
        // The vendor must match too.
        {Suite("Billiards", "Motorola Inc."), -6, -7, -8, -3, -5},
    };
    // The order of the rows matters: "Anything" comes right after a corrected title and must be
    // back at -6, -7, -8, which shows that no correction outlives its run.
    for (const auto& c : cases) {
        EXPECT_TRUE(KeyTable_Register(&c.suite));
        EXPECT_EQ(Code("SOFT1"), c.soft1) << c.suite.name;
        EXPECT_EQ(Code("SOFT2"), c.soft2) << c.suite.name;
        EXPECT_EQ(Code("SOFT3"), c.soft3) << c.suite.name;
        EXPECT_EQ(Code("LEFT"), c.left) << c.suite.name;
        EXPECT_EQ(Code("SELECT"), c.select) << c.suite.name;
    }
    // Registering without a suite must work too. The entry at index 12 has no name but does not
    // end the table, since entries 25 and 26 are filled.
    ASSERT_TRUE(KeyTable_Register(nullptr));
    const KeyTableEntry* t = KeyTable_Get();
    EXPECT_EQ(t[0].code, 48);
    EXPECT_STREQ(t[11].name, "#");
    EXPECT_EQ(t[12].name, nullptr);
    EXPECT_EQ(t[25].code, -10);
    EXPECT_EQ(t[26].nameLength, 5);
    EXPECT_EQ(KeyTable_FindByName("NONE"), nullptr);
}

TEST(Volume, LevelsStepAndStopAtTheEnds)
{
    // The volume has levels 0 to 5, each 65535 / 5 = 13107 wide. The current value is rounded to a
    // level, stepped and scaled back: 26214 is level 2, one down is level 1, so 13107.
    const struct {
        DWORD current;
        int delta;
        DWORD word;
    } cases[] = {
        {65535, +1, 65535},       {0, -1, 0}, {32767, +1, 39321},  // 2.49996 is level 2
        {32768, +1, 52428},                                        // 2.5 rounds away from zero to 3
        {0xFFFF0000u, +1, 13107},                                  // only the low channel is read
        {26214, -1, 13107},
    };
    // The result carries the same word in both channels, whatever the high one held before: 13107
    // is 0x3333 and gives 0x33333333.
    for (const auto& c : cases)
        EXPECT_EQ(Volume_Step(c.current, c.delta), c.word | (c.word << 16)) << c.current << " " << c.delta;
}

TEST(Volume, KeysStepTheDevicesMixer)
{
    test_support::DeviceRoot device;
    ASSERT_EQ(waveOutSetVolume(nullptr, 0x66666666), MMSYSERR_NOERROR);  // level 2
    Volume_Up();
    DWORD volume = 0;
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x99999999u);
    // Two steps down from level 3 (0x9999) end at level 1 (0x3333), below the starting level, so a
    // Down that did nothing could not pass.
    Volume_Down();
    Volume_Down();
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x33333333u);
}

class VmScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first TakeEvents(). The pointer is good only while this fixture
        // object lives.
        g_vmEvents = &vmEvents_;
        VmWnd_State() = VmWndState{};
        ASSERT_TRUE(VmWnd_Create());
        vm_ = VmWnd_GetHandle();
        // A known size with room inside for the fixed pen positions used below, such as (20, 30)
        // and (40, 50).
        MoveWindow(vm_, 0, 0, 100, 80, FALSE);
        KeyInput_Reset();
        // Drops whatever creating and sizing the window reported, and the loop below empties the
        // queue undispatched, so that tests see only their own effects.
        TakeEvents();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The timer and the graphics were set up with this window, so they go before it does.
    void TearDown() override
    {
        VmWnd_EnableRepaintTimer(false);
        GdiGfx_Destroy();
        DestroyWindow(vm_);
    }

    // Removes the messages without dispatching them, so a posted command can be checked but is not
    // carried out. The range starts at WM_USER, which keeps system messages such as WM_TIMER out.
    std::vector<MSG> OwnPosts()
    {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageW(&m, vm_, WM_USER, 0xFFFF, PM_REMOVE))
            out.push_back(m);
        return out;
    }

    test_support::DeviceRoot root_;
    host_test::VmEventCapture vmEvents_;
    HWND vm_ = nullptr;
};

TEST_F(VmScreen, KeysReachTheVmOnlyWhileAMidletCanTakeThem)
{
    const struct {
        LONG state;
        bool passed;
    } cases[] = {{VM_VMSTATE_RUN, true},   {VM_VMSTATE_SUSPEND, true}, {VM_VMSTATE_BF_SUSPEND, true},
                 {VM_VMSTATE_NONE, false}, {VM_VMSTATE_BF_RUN, false}, {VM_VMSTATE_BF_STOP, false}};
    for (const auto& c : cases) {
        VmWnd_State().lVmState = c.state;
        SendMessageW(vm_, WM_KEYDOWN, '5', 1);
        // The window keeps track of the key even in states where nothing is passed to the VM.
        EXPECT_TRUE(VmWnd_IsKeyDown('5'));
        SendMessageW(vm_, WM_KEYUP, '5', 1 | (LPARAM(1) << 30));
        EXPECT_FALSE(VmWnd_IsKeyDown('5'));
        const std::vector<Event> expected = c.passed ? std::vector<Event>{{0, 0, 5}, {0, 3, 5}, {0, 1, 5}}
                                                     : std::vector<Event>{};
        EXPECT_EQ(TakeEvents(), expected) << c.state;
    }
    // A release that repeats is not passed on.
    VmWnd_State().lVmState = VM_VMSTATE_RUN;
    // The low word of lParam is the repeat count: 2 here, 1 in the releases above that were passed
    // on.
    SendMessageW(vm_, WM_KEYUP, '5', 2 | (LPARAM(1) << 30));
    EXPECT_TRUE(TakeEvents().empty());
    // The stop key stops the MIDlet.
    SendMessageW(vm_, WM_KEYDOWN, 129, 1);
    // The stop key shows up as a posted command.
    const std::vector<MSG> posts = OwnPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, UINT(VM_CMD_STOP_MIDLET));
    EXPECT_EQ(posts[0].wParam, 17u);
    EXPECT_EQ(posts[0].lParam, 17);
}

TEST_F(VmScreen, SoftKeyCommandsAndHotKeys)
{
    VmWnd_State().lVmState = VM_VMSTATE_RUN;
    SendMessageW(vm_, WM_COMMAND, 402, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<Event>{{0, 0, 22}, {0, 1, 22}, {0, 3, 22}}));
    SendMessageW(vm_, WM_COMMAND, 403, 0);
    EXPECT_TRUE(TakeEvents().empty());
    // Hot keys: modifiers 0x1000 mark the release.
    SendMessageW(vm_, WM_HOTKEY, 0, MAKELPARAM(0, VK_F1));
    // WM_HOTKEY carries the modifiers in the low word of lParam and the key in the high word.
    SendMessageW(vm_, WM_HOTKEY, 0, MAKELPARAM(0x1000, VK_F1));
    EXPECT_EQ(TakeEvents(), (std::vector<Event>{{0, 0, 21}, {0, 1, 21}}));
    // Hot keys are stricter than ordinary keys, which still pass in this state.
    VmWnd_State().lVmState = VM_VMSTATE_SUSPEND;
    SendMessageW(vm_, WM_HOTKEY, 0, MAKELPARAM(0, VK_F1));
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(VmScreen, PenDownOnTheClientEdgeIsIgnoredAMoveThereIsNot)
{
    RECT client{};
    ASSERT_TRUE(GetClientRect(vm_, &client));
    // The right and bottom of a client rectangle are exclusive, so right - 1 is the last column
    // inside. The rows build on each other: the lift comes after a press that was ignored and is
    // ignored as well.
    const struct {
        UINT msg;
        int x, y;
        size_t events;
    } cases[] = {
        {WM_LBUTTONDOWN, client.right - 1, client.bottom - 1, 1},
        {WM_LBUTTONDOWN, client.right, 0, 0},
        {WM_LBUTTONUP, 0, client.bottom, 0},
        {WM_LBUTTONDOWN, -1, 0, 0},
        {WM_MOUSEMOVE, client.right, client.bottom, 1},
    };
    for (const auto& c : cases) {
        SendMessageW(vm_, c.msg, 0, MAKELPARAM(c.x, c.y));
        // Only tells whether anything arrived; the events column is a yes or no, not an exact
        // count.
        EXPECT_EQ(TakeEvents().size() >= 1, c.events == 1) << c.msg << " " << c.x << "," << c.y;
    }
}

// A stroke that leaves the Canvas over any edge is followed there with
// signed coordinates and ends with one release where the pen is lifted.
TEST_F(VmScreen, StrokeOffEachEdgeKeepsItsSignAndEndsWithOneRelease)
{
    RECT client{};
    ASSERT_TRUE(GetClientRect(vm_, &client));
    const int cx = client.right / 2;
    const int cy = client.bottom / 2;
    // Each stroke goes to the first pixel outside and then 15 further. MAKELPARAM keeps 16 bits,
    // so -1 travels as 0xFFFF and would come out as 65535 if read unsigned.
    const struct {
        const char* edge;
        POINT out, far;
    } cases[] = {
        {"top", {cx, -1}, {cx, -16}},
        {"left", {-1, cy}, {-16, cy}},
        {"right", {client.right, cy}, {client.right + 15, cy}},
        {"bottom", {cx, client.bottom}, {cx, client.bottom + 15}},
    };
    for (const auto& c : cases) {
        SendMessageW(vm_, WM_LBUTTONDOWN, 0, MAKELPARAM(cx, cy));
        SendMessageW(vm_, WM_MOUSEMOVE, 0, MAKELPARAM(c.out.x, c.out.y));
        SendMessageW(vm_, WM_MOUSEMOVE, 0, MAKELPARAM(c.far.x, c.far.y));
        SendMessageW(vm_, WM_LBUTTONUP, 0, MAKELPARAM(c.far.x, c.far.y));
        // The lift yields two records at the same point, kind 2 and then kind 1.
        const std::vector<host_test::VmEvent> expected = {
            {1, 0, 0, cx, cy},           {1, 3, 0, c.out.x, c.out.y}, {1, 3, 0, c.far.x, c.far.y},
            {1, 2, 0, c.far.x, c.far.y}, {1, 1, 0, c.far.x, c.far.y},
        };
        EXPECT_EQ(g_vmEvents->TakeAll(), expected) << c.edge;
    }
}

// A stroke whose press reached the MIDlet ends with one release, however
// its lift falls against a pause: the paused VM refuses a lift, which then
// reaches the MIDlet when it is resumed, before the next stroke.
TEST_F(VmScreen, AStrokeAcrossAPauseEndsWithOneRelease)
{
    // Keeps only type 1, so events of other types around the pause and resume do not disturb the
    // comparison.
    auto pointerEvents = [] {
        std::vector<host_test::VmEvent> out;
        for (const host_test::VmEvent& e : g_vmEvents->TakeAll())
            if (e.type == 1)
                out.push_back(e);
        return out;
    };
    const struct {
        const char* lifted;
        bool liftWhilePaused;
    } cases[] = {{"while paused", true}, {"after the resume", false}};
    for (const auto& c : cases) {
        VmWnd_State().lVmState = VM_VMSTATE_RUN;
        SendMessageW(vm_, WM_LBUTTONDOWN, 0, MAKELPARAM(20, 30));
        // Paused, the VM refuses input.
        VmWnd_State().lVmState = VM_VMSTATE_SUSPEND;
        g_mxVm.suspending = 1;
        if (c.liftWhilePaused)
            SendMessageW(vm_, WM_LBUTTONUP, 0, MAKELPARAM(25, 35));
        // Cleared before the resume message, because a lift held back during the pause is
        // delivered while that message is handled.
        g_mxVm.suspending = 0;
        SendMessageW(vm_, VM_NOTIFY_RESUME_MIDLET, 0, 0);
        if (!c.liftWhilePaused)
            SendMessageW(vm_, WM_LBUTTONUP, 0, MAKELPARAM(25, 35));
        // Both orders must give the same records, with the lift at its own position (25, 35) and
        // not at that of the press.
        EXPECT_EQ(pointerEvents(),
                  (std::vector<host_test::VmEvent>{{1, 0, 0, 20, 30}, {1, 2, 0, 25, 35}, {1, 1, 0, 25, 35}}))
            << c.lifted;
        // A second stroke shows that nothing of the first is left over to be delivered late or
        // twice.
        SendMessageW(vm_, WM_LBUTTONDOWN, 0, MAKELPARAM(40, 50));
        SendMessageW(vm_, WM_LBUTTONUP, 0, MAKELPARAM(40, 50));
        EXPECT_EQ(pointerEvents(),
                  (std::vector<host_test::VmEvent>{{1, 0, 0, 40, 50}, {1, 2, 0, 40, 50}, {1, 1, 0, 40, 50}}))
            << c.lifted;
    }
}

TEST_F(VmScreen, FramesAreCopiedOnlyWhenPendingAndAllowed)
{
    // With the focus and outside the test loop, drawing needs a running MIDlet; the last two rows
    // lift that condition by losing the focus or by being in the test loop.
    const struct {
        bool focus;
        bool tck;
        LONG state;
        bool draw;
    } cases[] = {
        {true, false, VM_VMSTATE_NONE, false}, {true, false, VM_VMSTATE_BF_STOP, false},
        {true, false, VM_VMSTATE_RUN, true},   {false, false, VM_VMSTATE_NONE, true},
        {true, true, VM_VMSTATE_NONE, true},
    };
    for (const auto& c : cases) {
        VmWnd_State().hasFocus = c.focus;
        VmWnd_State().tckLoop = c.tck;
        VmWnd_State().lVmState = c.state;
        EXPECT_EQ(VmWnd_ShouldDraw(), c.draw) << c.focus << c.tck << c.state;
    }

    // The frame is dropped whether it is drawn or not.
    GdiGfx_Create(vm_);
    std::vector<uint16_t> frame(8 * 6, 0xFFFF);
    const int32_t rect[4] = {0, 0, 8, 6};
    const int32_t size[2] = {8, 6};
    GdiGfx_SetFrameBuffer(rect, frame.data(), size);
    // Focus without a running MIDlet is the first row above, where drawing is not allowed, so the
    // timer has to drop the frame undrawn.
    VmWnd_State().hasFocus = true;
    VmWnd_State().lVmState = VM_VMSTATE_NONE;
    VmWnd_EnableRepaintTimer(true);
    EXPECT_TRUE(VmWnd_RepaintTimerRunning());
    EXPECT_TRUE(GdiGfx_IsFramePending());
    // Called directly, so the test does not wait for the timer to fire.
    RepaintTimerProc(vm_, WM_TIMER, 1, 0);
    EXPECT_FALSE(GdiGfx_IsFramePending());
    // Erasing the background makes the frame pending again, which gives the following WM_PAINT
    // something to clear.
    SendMessageW(vm_, WM_ERASEBKGND, 0, 0);
    EXPECT_TRUE(GdiGfx_IsFramePending());
    SendMessageW(vm_, WM_PAINT, 0, 0);
    EXPECT_FALSE(GdiGfx_IsFramePending());
    VmWnd_EnableRepaintTimer(false);
    EXPECT_FALSE(VmWnd_RepaintTimerRunning());
    // Takes the buffer away from the graphics before the local vector holding the pixels is freed.
    GdiGfx_SetFrameBuffer(nullptr, nullptr, nullptr);
    EXPECT_EQ(GdiGfx_Destroy(), 1);
}

}  // namespace
