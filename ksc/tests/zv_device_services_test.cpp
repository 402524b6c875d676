/*
 * Checks the vibration, backlight and beep calls by the events they leave in the simulated
 * device's log, where order and repeats count. The LED numbers come from settings that SetUp
 * writes, and the timers run on a virtual clock, so an expiry happens only inside
 * AdvanceVirtualClock and its place in the log is exact. The instruction cache flush and the
 * soft-key table are checked by their results alone.
 */
#include "zv_device_services.h"

#include "device_root.h"
#include "led/notification.h"
#include "time/clock.h"
#include "time/mm_timer.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::led::Event;
using sim::led::LedEvent;
using sim::led::LedState;
using sim::led::SoundEvent;

constexpr int kVibrator = 0;
constexpr int kBacklight = 1;

// A fresh device whose vibrator is LED 0 and backlight LED 1, with the
// multimedia timers on a clock that moves only when the test moves it.
class ZvDeviceServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives the two LEDs different numbers, so the log tells vibrator events from backlight
        // events.
        ASSERT_TRUE(
            RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVibrationLed, kVibrator, true));
        ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBacklightFlashLed,
                                      kBacklight, true));
        platform::time::EnableVirtualClock();
    }
    void TearDown() override
    {
        // Any timer a test left runs now, on its device.
        platform::time::AdvanceVirtualClock(1000000);
        // Comes after the advance, since that needs the virtual clock to be running.
        platform::time::DisableVirtualClock();
    }

    // A member outlives TearDown, so timers that run there still find their device.
    test_support::DeviceRoot device_;
};

TEST_F(ZvDeviceServices, VibrationIsSwitchedOffByItsTimer)
{
    // A start writes Off before On, so the first Off in the log doesn't come from the timer.
    EXPECT_EQ(ZvDeviceStartVibration(300), 1);
    EXPECT_EQ(sim::led::Events(),
              (std::vector<Event>{LedEvent(kVibrator, LedState::Off), LedEvent(kVibrator, LedState::On)}));
    ASSERT_EQ(platform::time::MmTimerSchedule().size(), 1u);
    EXPECT_EQ(platform::time::MmTimerSchedule()[0].periodMs, 300u);

    // Stops one millisecond short of the 300 to show that the timer isn't early; the next single
    // millisecond sets it off.
    platform::time::AdvanceVirtualClock(299);
    EXPECT_EQ(sim::led::CurrentState(kVibrator), LedState::On);
    platform::time::AdvanceVirtualClock(1);
    EXPECT_EQ(sim::led::Events(),
              (std::vector<Event>{LedEvent(kVibrator, LedState::Off), LedEvent(kVibrator, LedState::On),
                                  LedEvent(kVibrator, LedState::Off)}));
    EXPECT_TRUE(platform::time::MmTimerSchedule().empty());
}

TEST_F(ZvDeviceServices, ZeroDurationsSwitchWithoutATimer)
{
    // With a duration of zero each call goes straight to its resting state, which is Off for the
    // vibrator but On for the backlight.
    EXPECT_EQ(ZvDeviceStartVibration(0), 1);
    EXPECT_EQ(ZvDeviceStartBacklightFlash(0), 1);
    EXPECT_TRUE(platform::time::MmTimerSchedule().empty());
    EXPECT_EQ(sim::led::Events(),
              (std::vector<Event>{LedEvent(kVibrator, LedState::Off), LedEvent(kBacklight, LedState::On)}));
}

TEST_F(ZvDeviceServices, BacklightFlashBlinksThenStaysOn)
{
    // The seven events are On and Blink from each of the two starts, On from the stop, and On from
    // each timer, at 100 and at 400 milliseconds.
    EXPECT_EQ(ZvDeviceStartBacklightFlash(100), 1);
    EXPECT_EQ(ZvDeviceStartBacklightFlash(400), 1);
    // Each start has a timer of its own; the earlier expiry ends the later
    // request too, and a stop cancels neither.
    EXPECT_EQ(ZvDeviceStopBacklightFlash(), 1);
    EXPECT_EQ(platform::time::MmTimerSchedule().size(), 2u);
    platform::time::AdvanceVirtualClock(400);
    EXPECT_EQ(sim::led::Events(),
              (std::vector<Event>{LedEvent(kBacklight, LedState::On), LedEvent(kBacklight, LedState::Blink),
                                  LedEvent(kBacklight, LedState::On), LedEvent(kBacklight, LedState::Blink),
                                  LedEvent(kBacklight, LedState::On), LedEvent(kBacklight, LedState::On),
                                  LedEvent(kBacklight, LedState::On)}));
}

TEST_F(ZvDeviceServices, TheTimerReadsTheLedSettingWhenItExpires)
{
    // The setting moves to LED 1 while the timer is pending. Both the stop and the expiry then
    // write Off to LED 1, and LED 0 gets no further event.
    EXPECT_EQ(ZvDeviceStartVibration(50), 1);
    ASSERT_TRUE(
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVibrationLed, kBacklight, true));
    EXPECT_EQ(ZvDeviceStopVibration(), 1);
    platform::time::AdvanceVirtualClock(50);
    EXPECT_EQ(sim::led::Events(),
              (std::vector<Event>{LedEvent(kVibrator, LedState::Off), LedEvent(kVibrator, LedState::On),
                                  LedEvent(kBacklight, LedState::Off), LedEvent(kBacklight, LedState::Off)}));
}

TEST_F(ZvDeviceServices, EachAlertTypePlaysItsSystemSound)
{
    struct Case {
        int type;
        int result;
    };
    // The valid types are 0 to 4. The values just outside, -1 and 5, return 0 and play nothing, so
    // seven calls leave five sounds.
    const Case cases[] = {{-1, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ZvDeviceBeep(c.type), c.result) << c.type;
    EXPECT_EQ(sim::led::Events(), (std::vector<Event>{SoundEvent(0), SoundEvent(0x20), SoundEvent(0x10),
                                                      SoundEvent(0x40), SoundEvent(0x30)}));
}

TEST_F(ZvDeviceServices, CacheFlushAndSoftKeyTable)
{
    static const unsigned char code[8] = {};
    ZvSysInitCacheFlush();
    EXPECT_NE(ZvSysFlushInstructionCache(const_cast<unsigned char*>(code), sizeof code), 0);

    // The table starts as zeros, so each 21 or 22 must have been written by the call.
    std::vector<int32_t> table(ZV_SOFTKEY_COMMANDS, 0);
    ZvSoftKeyInitCommandTable(table.data());
    EXPECT_EQ(table, (std::vector<int32_t>{21, 21, 21, 21, 22, 22, 22}));
    ZvSoftKeyInitCommandTable(nullptr);
}

}  // namespace
