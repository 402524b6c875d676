// The MIDI family's players (MIDI, SP-MIDI and SMAF content) over the
// telephone's audio engine library "mobileBAE.dll": one engine for the
// process, created on the first load of a MIDlet run and ended after it.
#pragma once

#include "MMAPI/mmapi_player.h"

#include <mobilebae.h>

#include <string>

class BeatnikPlayer : public MmapiPlayer {
public:
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t GetMediaTime(int64_t* time) override;
    int32_t GetDuration(int64_t* time) override;
    int32_t SetPosition(int64_t time) override;

    // Loads the content into a new engine player and prerolls it (state 2 on
    // success); the engine's error otherwise, with no engine player left.
    MBResult Load();
    // Unloads and destroys the engine player: mbDestroy's result, 0 when none.
    MBResult Unload();

    MBPlayer enginePlayer = 0;
    uint32_t loadType = MB_LOAD_TYPE_MIDI;
};

const ZvMediaController* BeatnikMidiController();
const ZvMediaController* BeatnikSpMidiController();
const ZvMediaController* BeatnikSmafController();

// The engine's settings as its creation applies them (HKEY_LOCAL_MACHINE
// SOFTWARE\Beatnik\Configuration, with the defaults for missing or
// out-of-range values).
struct BeatnikEngineSettings {
    int32_t voices;
    int32_t drcOn;
    int32_t threshold;
    int32_t ratio;
    int32_t normalizerSetting;  // -1 when the value is missing
};
BeatnikEngineSettings BeatnikEngine_ReadSettings();
// The device path of the first sound bank of the search order, or "".
std::u16string BeatnikEngine_FindSoundBank();
