// The tone-sequence player: ToneControl sequences stepped by the VM's tone
// interpreter and played as MIDI messages on one of four channels of the
// MIDI output port. Tone players keep a list of their own (they are not in
// the registry of the other media players).
#pragma once

#include "zv_media.h"

// The tone type's controller record.
const ZvMediaController* TonePlayerController();

// Live tone players (tests check that none is left behind).
int32_t TonePlayer_Count();
// Lets the next prefetch read "ToneSeqLimitation" again (tests change it).
void TonePlayer_ForgetLimitation();
