// The simulated notification hardware: the LEDs behind the notification-LED
// driver (the vibrator and the keypad backlight are LEDs on this device) and
// the speaker that plays the system sounds. Every change is appended as one
// line to devices/led/events, so tests and the device tool read back what a
// program did, in order, from any process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::led {

// LED states as the driver knows them.
enum class LedState : int { Off = 0, On = 1, Blink = 2 };

struct Event {
    enum class Kind { Led, Sound } kind = Kind::Led;
    int led = 0;         // Led: the LED number
    int state = 0;       // Led: the new state (LedState)
    uint32_t sound = 0;  // Sound: the system sound (MessageBeep type)

    bool operator==(const Event&) const = default;
};

inline Event LedEvent(int led, LedState state)
{
    return Event{Event::Kind::Led, led, static_cast<int>(state), 0};
}
inline Event SoundEvent(uint32_t sound)
{
    return Event{Event::Kind::Sound, 0, 0, sound};
}

// LEDs of the device: the profile key led.count (default 2: LED 0 the
// vibrator, LED 1 the backlight).
int LedCount();

// Sets an LED; false for an LED the device does not have, a state outside
// LedState, or when the device folder cannot be written.
bool SetLed(int led, LedState state);
// Plays a system sound; false when the device folder cannot be written.
bool PlaySound(uint32_t sound);

// Control API: everything that happened since the device was made or the
// last ClearEvents, oldest first; and the current state of one LED (Off
// until it was set).
std::vector<Event> Events();
void ClearEvents();
LedState CurrentState(int led);

// "led 1 on", "sound 0x30": for test failure output and the device tool.
std::string Describe(const Event& event);

}  // namespace sim::led
