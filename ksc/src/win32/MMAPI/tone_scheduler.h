// The scheduler of the tone players' MIDI events and single tones. Events
// reach the VM window's thread as window messages; delayed ones wait in a
// list ordered by due time that a 5 ms multimedia timer empties.
#pragma once

#include <cstdint>

// Sends the message after delayMs through the VM window's thread; false when
// there is no scheduler or the window did not take the post. A single tone's
// note-off lowers the count of sounding single tones when it is sent or
// dropped.
enum class ToneEventKind { Plain, SingleToneOff };
bool ToneSeq_PostMidiEvent(uint32_t delayMs, uint8_t status, uint8_t data1, uint8_t data2,
                           ToneEventKind kind = ToneEventKind::Plain);

// Single tones whose note-off has not been sent.
int32_t ToneSeq_SingleToneCount();
// Lets the next tone read "ToneLimitation" again (tests change it).
void ToneSeq_ForgetToneLimitation();
