// The simulated audio output behind the platform's wave output: it makes no
// sound. What a program plays in the MIDI stream format is kept as a log of
// MIDI messages with the device time at which the device took them
// (devices/audio/midi.log, one "time message" line each, appended so that
// every process of the device adds to it), and the mixer volume is one value
// (devices/audio/volume) that every process sees.
//
//   for (const auto& e : sim::audio::MidiEvents())
//       puts(sim::audio::Describe(e).c_str());   // "1200 ch0 note-on 60 127"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::audio {

struct MidiEvent {
    uint64_t timeMs = 0;
    uint32_t message = 0;  // status | data1 << 8 | data2 << 16

    uint8_t Status() const { return static_cast<uint8_t>(message); }
    uint8_t Channel() const { return static_cast<uint8_t>(message & 0x0F); }
    uint8_t Data1() const { return static_cast<uint8_t>((message >> 8) & 0x7F); }
    uint8_t Data2() const { return static_cast<uint8_t>((message >> 16) & 0x7F); }
    bool operator==(const MidiEvent&) const = default;
};

// The number of wave output devices (profile key audio.devices, default 1).
int DeviceCount();

// Appends one message taken at timeMs; false when the device folder cannot
// be written.
bool AppendMidi(uint64_t timeMs, uint32_t message);

// Control API: the messages since the device was made or the last clear,
// oldest first.
std::vector<MidiEvent> MidiEvents();
void ClearMidiEvents();

// The mixer volume: low word left, high word right (0xFFFFFFFF until set).
uint32_t Volume();
bool SetVolume(uint32_t volume);

// "1200 ch0 note-on 60 127", "1300 ch1 pitch-bend 16383", "0 ch0 volume 64":
// for test failure output and the device tool.
std::string Describe(const MidiEvent& event);

}  // namespace sim::audio
