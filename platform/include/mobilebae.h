// The telephone's audio engine library "mobileBAE.dll": the functions the
// MIDI players bind by name with GetProcAddress, as pointer types. Every call
// answers 0 for success unless said otherwise; handles are opaque words.
#pragma once

#include <windef.h>

#include <cstdint>

typedef DWORD MBEngine;
typedef DWORD MBPlayer;
typedef int32_t MBResult;

// Error the creation reports when the system was already engaged; accepted.
#define MB_ERROR_ALREADY_ENGAGED 29
// Load types of mbLoadFromMemory.
#define MB_LOAD_TYPE_SMAF 63
#define MB_LOAD_TYPE_MIDI 64
// The bank id of mbAddBankFromMemory.
#define MB_BANK_ID_MEMORY 55
// The feature code of the MIDI normaliser.
#define MB_FEATURE_MIDI_NORMALIZER 0x6D6E726D

struct MBAudioFormat {
    int32_t channels;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t reserved;
};
static_assert(sizeof(MBAudioFormat) == 16);

// One entry of a parameter list; the list ends with a null name.
struct MBParameter {
    const char* name;
    int32_t value;
};
DEVICE_LAYOUT_ASSERT(sizeof(MBParameter) == 8);

// Called on the engine's thread with the user value given at registration.
typedef void (*MBTerminationCallback)(MBPlayer player, DWORD user);
// Answers nonzero to go on looping.
typedef int32_t (*MBLoopCallback)(MBPlayer player, DWORD user);

typedef MBEngine (*PFN_mbCreateEngageSystem)(int32_t maxVoices, int32_t a, int32_t b, void* record16,
                                             MBResult* error);
typedef MBResult (*PFN_mbGetOutputHardwareAudioFormat)(MBEngine engine, MBAudioFormat* format);
typedef MBResult (*PFN_mbSetOutputHardwareAudioFormat)(MBEngine engine, const MBAudioFormat* format);
typedef MBResult (*PFN_mbSetDRCParameters)(MBEngine engine, const MBParameter* list);
typedef MBResult (*PFN_mbEngageDRC)(MBEngine engine, int32_t on);
typedef int32_t (*PFN_mbIsFeatureSupported)(DWORD feature);
typedef MBResult (*PFN_mbEnableMidiNormalizer)(MBEngine engine, int32_t on);
typedef MBResult (*PFN_mbSetAutoDisconnectTime)(MBEngine engine, int32_t ms);
typedef MBResult (*PFN_mbEngageOutputHardware)(MBEngine engine);
typedef MBResult (*PFN_mbDisengageOutputHardware)(MBEngine engine);
typedef int32_t (*PFN_mbIsOutputHardwareEngaged)(MBEngine engine, MBResult* error);
typedef MBResult (*PFN_mbAddBankFromMemory)(MBEngine engine, const void* memory, DWORD size, int32_t bankId,
                                            int32_t flags);
typedef MBResult (*PFN_mbRemoveBank)(MBEngine engine, int32_t bank);
// Destroys an engine or a player.
typedef MBResult (*PFN_mbDestroy)(DWORD handle);
typedef MBPlayer (*PFN_mbCreateMidiFilePlayer)(MBEngine engine, MBResult* error);
typedef MBResult (*PFN_mbSetPlayerTerminationCallback)(MBPlayer player, MBTerminationCallback callback, DWORD user,
                                                       int32_t flags);
typedef MBResult (*PFN_mbSetPlayerLoopCallback)(MBPlayer player, MBLoopCallback callback, DWORD user);
typedef MBResult (*PFN_mbLoadFromMemory)(MBPlayer player, const void* data, int32_t loadType, DWORD length,
                                         int32_t flags);
typedef MBResult (*PFN_mbPlayer)(MBPlayer player);
typedef MBResult (*PFN_mbStop)(MBPlayer player, int32_t flags);
typedef MBResult (*PFN_mbEnableLooping)(MBPlayer player, int32_t on);
typedef MBResult (*PFN_mbSetLoopCount)(MBPlayer player, int32_t count);
typedef MBResult (*PFN_mbSetVolume)(MBPlayer player, int32_t volume);
// Milliseconds; *error is 0 on success.
typedef DWORD (*PFN_mbGetPosition)(MBPlayer player, MBResult* error);
typedef MBResult (*PFN_mbSetPosition)(MBPlayer player, DWORD ms);
typedef DWORD (*PFN_mbGetDuration)(MBPlayer player, MBResult* error);
