/*
 * Feeds window messages to KeyInput_Translate and PointerInput_Post and compares the captured VM
 * events with the expected ones. A key press has a second effect: it sets bits that
 * KeyMap_GetGameKeyStates hands out, so some tests check the events, some the bits and some both.
 * Key state and the running suite's info outlive a single test, so the fixture resets them before
 * each one. Reading is destructive: TakeAll empties the capture, and a query of the bits forgets
 * keys that are already released.
 */
#include "host/key_input.h"

#include "host/vm_services.h"
#include "host/vm_window.h"
#include "vm_event_capture.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using KmEvent = host_test::VmEvent;

// Bit 30 of a key message's lParam tells that the key was already down, which is how Windows marks
// an auto-repeat.
constexpr LPARAM kRepeat = LPARAM(1) << 30;
// The scan code sits in lParam from bit 16 up, so Scan(0x2A) is 0x2A0000.
LPARAM Scan(UINT code)
{
    return static_cast<LPARAM>(code << 16);
}

class KeyInput : public ::testing::Test {
protected:
    std::vector<KmEvent> TakeAll() { return vm_.TakeAll(); }
    host_test::VmEventCapture vm_;

    void SetUp() override
    {
        // Reset comes before the drain, so anything captured up to here stays out of the test's
        // own events. The suite info is zeroed because one test writes a name and vendor into it
        // and does not restore them.
        KeyInput_Reset();
        vm_.TakeAll();
        std::memset(GetRunningSuiteInfo(), 0, sizeof(OVMS_SuiteInfo));
    }
};

KmEvent Key(int kind, int code)
{
    return {0, kind, code, 0, 0};
}

TEST_F(KeyInput, EveryMappedKeyGivesItsCode)
{
    const struct {
        UINT vk;
        int code;
    } keys[] = {
        {VK_LEFT, 16}, {VK_RIGHT, 18},  {VK_UP, 17},      {VK_DOWN, 19}, {VK_RETURN, 20}, {VK_F1, 21},
        {VK_F2, 22},   {VK_ESCAPE, 23}, {'0', 0},         {'1', 1},      {'5', 5},        {'9', 9},
        {VK_F8, 10},   {VK_F9, 11},     {0x100 | '7', 7},  // only the low byte of the virtual key counts
    };
    for (const auto& k : keys) {
        EXPECT_TRUE(KeyInput_Translate(WM_KEYDOWN, k.vk, 0, false)) << k.vk;
        EXPECT_TRUE(KeyInput_Translate(WM_KEYUP, k.vk, 0, false)) << k.vk;
        // Taken inside the loop, so each key is compared with its own press and release. For 0x137
        // the low byte is 0x37, the character '7', hence code 7.
        EXPECT_EQ(TakeAll(), (std::vector<KmEvent>{Key(0, k.code), Key(1, k.code)})) << k.vk;
    }
}

TEST_F(KeyInput, UnmappedAndConsumedKeys)
{
    const struct {
        UINT vk;
        LPARAM lParam;
        bool result;
    } cases[] = {
        {VK_F3, 0, false},
        {'A', 0, false},
        {VK_SHIFT, Scan(0x47), true},  // consumed, nothing posted
        {VK_SHIFT, Scan(0x2A), false},
        {VK_PROCESSKEY, Scan(0x29), true},
        {VK_PROCESSKEY, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyInput_Translate(WM_KEYDOWN, c.vk, c.lParam, true), c.result) << c.vk;
        EXPECT_TRUE(TakeAll().empty()) << c.vk;
    }
    // Neither the consumed nor the unmapped keys may leave a game key bit behind.
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 0);
}

TEST_F(KeyInput, TapOfFiveIsReportedOnceAsFire)
{
    KeyInput_Translate(WM_KEYDOWN, '5', 0, false);
    KeyInput_Translate(WM_KEYUP, '5', 0, false);
    EXPECT_EQ(TakeAll(), (std::vector<KmEvent>{Key(0, 5), Key(1, 5)}));
    // The key is already up, yet the first query still reports the press, so a tap between two
    // polls is not lost. The second query finds it used up.
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 256);
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 0);
}

TEST_F(KeyInput, HeldDownArrowRepeatsAndStaysDownUntilReleased)
{
    KeyInput_Translate(WM_KEYDOWN, VK_DOWN, 0, false);
    KeyInput_Translate(WM_KEYDOWN, VK_DOWN, kRepeat, false);
    KeyInput_Translate(WM_KEYDOWN, VK_DOWN, kRepeat, true);
    // Each bit is 1 shifted by the game action: DOWN is action 6, so 1 << 6 = 64. Unlike a tap, a
    // held key survives the query.
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 64);
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 64);  // still down
    KeyInput_Translate(WM_KEYUP, VK_DOWN, kRepeat, false);
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 0);
    EXPECT_EQ(TakeAll(), (std::vector<KmEvent>{Key(0, 19), Key(2, 19), Key(3, 19), Key(2, 19), Key(1, 19)}));
}

TEST_F(KeyInput, ResetClearsTheStates)
{
    KeyInput_Translate(WM_KEYDOWN, VK_UP, 0, false);
    KeyInput_Translate(WM_KEYDOWN, '1', 0, false);
    KeyInput_Reset();
    // Both keys are still down and unread here, so the reset has to drop held keys as well as
    // unread presses.
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 0);
}

TEST_F(KeyInput, SeveralKeysCombineIntoOneMask)
{
    KeyInput_Translate(WM_KEYDOWN, VK_LEFT, 0, false);
    KeyInput_Translate(WM_KEYDOWN, '4', 0, false);        // LEFT again
    KeyInput_Translate(WM_KEYDOWN, '9', 0, false);        // GAME_D
    KeyInput_Translate(WM_KEYDOWN, VK_RETURN, 0, false);  // FIRE
    // LEFT and '4' share action 2 and so one bit: 1 << 2 = 4, with 1 << 12 = 4096 for GAME_D and 1
    // << 8 = 256 for FIRE.
    EXPECT_EQ(KeyMap_GetGameKeyStates(), 4 | 4096 | 256);
}

TEST_F(KeyInput, GameActionsAndTheSuiteWithoutDigitActions)
{
    // Indexes 0 to 11 are the key codes themselves; 12 to 16 hold LEFT, UP, RIGHT, DOWN and FIRE,
    // whose key codes are 16 to 20. Digit 5 and the last entry therefore both give 8.
    const int expected[17] = {0, 9, 1, 10, 2, 8, 5, 11, 6, 12, 0, 0, 2, 1, 5, 6, 8};
    int table[17];
    KeyMap_GetGameActions(table);
    EXPECT_EQ(std::vector<int>(table, table + 17), std::vector<int>(expected, expected + 17));
    KeyMap_GetGameActions(nullptr);

    OVMS_SuiteInfo* running = GetRunningSuiteInfo();
    // For this name and vendor the digits lose their actions, while the arrows and FIRE keep
    // theirs.
    std::strcpy(running->name, "SVGDemo");
    std::strcpy(running->vendor, "Sun Microsystems, Inc.");
    KeyMap_GetGameActions(table);
    EXPECT_EQ(table[2], 0);
    EXPECT_EQ(table[9], 0);
    EXPECT_EQ(table[13], 1);
    EXPECT_EQ(table[16], 8);
    // The name alone is not enough: with another vendor, digit 2 is UP again.
    std::strcpy(running->vendor, "Other");
    KeyMap_GetGameActions(table);
    EXPECT_EQ(table[2], 1);
}

TEST_F(KeyInput, StylusMessagesBecomePointerEvents)
{
    const struct {
        UINT msg;
        LPARAM lParam;
        std::vector<KmEvent> events;
    } cases[] = {
        {WM_LBUTTONDOWN, MAKELPARAM(10, 20), {{1, 0, 0, 10, 20}}},
        {WM_LBUTTONUP, MAKELPARAM(10, 20), {{1, 2, 0, 10, 20}, {1, 1, 0, 10, 20}}},
        // Signed: the pen above or left of the window is at a negative place.
        {WM_MOUSEMOVE, MAKELPARAM(0xFFFF, 300), {{1, 3, 0, -1, 300}}},
        {WM_LBUTTONUP, MAKELPARAM(5, 0xFFF0), {{1, 2, 0, 5, -16}, {1, 1, 0, 5, -16}}},
        {WM_KEYDOWN, MAKELPARAM(1, 1), {}},
    };
    for (const auto& c : cases) {
        // The result is 1 even for the key message, which posts nothing. A button release gives
        // two events at the same place, kind 2 before kind 1.
        EXPECT_EQ(PointerInput_Post(c.msg, 0, c.lParam), 1);
        EXPECT_EQ(TakeAll(), c.events) << c.msg;
    }
}

}  // namespace
