/*
 * Drives the device's notification calls as a program would, then reads back what the device
 * recorded. LED switches and message beeps end up in one sim::led event list, kept in call order
 * and compared whole, so an extra event fails a test as surely as a missing one. Instruction cache
 * flushing leaves no event and is judged by its return value and last error.
 */
#include "led/notification.h"

#include "device_root.h"

#include <windows.h>
#include <kfuncs.h>
#include <nled.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::led::Event;
using sim::led::LedEvent;
using sim::led::LedState;
using sim::led::SoundEvent;

NLED_SETTINGS_INFO Settings(UINT led, INT state)
{
    NLED_SETTINGS_INFO info{};
    info.LedNum = led;
    info.OffOnBlink = state;
    return info;
}

TEST(NLedSetDevice, SwitchesTheDevicesLedsAndRefusesWhatItDoesNotHave)
{
    test_support::DeviceRoot device;
    struct Case {
        UINT id;
        UINT led;
        INT state;
        BOOL result;
        DWORD error;
    };
    // The rows run in order on one device. States 0 to 2 are accepted, and 3 and -1 sit just
    // outside that range. The last row has a valid LED and state, so only its id can be the cause
    // of ERROR_NOT_SUPPORTED.
    const Case cases[] = {
        {NLED_SETTINGS_INFO_ID, 0, 1, TRUE, 0},
        {NLED_SETTINGS_INFO_ID, 1, 2, TRUE, 0},
        {NLED_SETTINGS_INFO_ID, 0, 0, TRUE, 0},
        {NLED_SETTINGS_INFO_ID, 2, 1, FALSE, ERROR_INVALID_PARAMETER},  // the device has LEDs 0 and 1
        {NLED_SETTINGS_INFO_ID, 1, 3, FALSE, ERROR_INVALID_PARAMETER},
        {NLED_SETTINGS_INFO_ID, 1, -1, FALSE, ERROR_INVALID_PARAMETER},
        {0, 1, 1, FALSE, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        NLED_SETTINGS_INFO info = Settings(c.led, c.state);
        // Cleared for each row, so that an error left by the row before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(NLedSetDevice(c.id, &info), c.result) << c.id << " " << c.led << " " << c.state;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    SetLastError(0);
    EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Three accepted rows give exactly three events: the refused rows and the null call leave no
    // trace.
    EXPECT_EQ(sim::led::Events(), (std::vector<Event>{LedEvent(0, LedState::On), LedEvent(1, LedState::Blink),
                                                      LedEvent(0, LedState::Off)}));
    // LED 1 still blinks although LED 0 was switched after it, since each LED keeps its own state.
    EXPECT_EQ(sim::led::CurrentState(1), LedState::Blink);
    sim::led::ClearEvents();
    EXPECT_TRUE(sim::led::Events().empty());
}

TEST(MessageBeep, EachSoundReachesTheSpeaker)
{
    test_support::DeviceRoot device;
    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
    // MB_ICONEXCLAMATION is 0x30; both sound types arrive unchanged.
    EXPECT_EQ(sim::led::Events(), (std::vector<Event>{SoundEvent(0x30), SoundEvent(0xFFFFFFFF)}));
}

TEST(FlushInstructionCache, SucceedsForTheProcessAndRefusesNoHandle)
{
    static const unsigned char code[4] = {};
    EXPECT_TRUE(FlushInstructionCache(GetCurrentProcess(), code, sizeof code));
    SetLastError(0);
    EXPECT_FALSE(FlushInstructionCache(nullptr, code, sizeof code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
