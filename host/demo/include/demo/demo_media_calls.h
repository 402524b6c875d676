// What demo.Media's two halves (demo_media.cpp: the WAVE and the recording;
// demo_tone.cpp: the tones) share: the media classes as the MIDlet's Java
// code has them, and the MediaControl object of a player.
#pragma once

#include "demo/demo_common.h"

#include <cstdint>
#include <initializer_list>

namespace demo::media {

// The event thread class whose queue the media events come to.
extern const char kEventThreadClass[];
// The int[] an event is taken into: {player id, media type, code, value
// high, value low, ...}.
constexpr int32_t kEventWords = 8;

// Declares the classes the media natives resolve their fields in, and the
// player controller class of the MIDlet's kind, loads them and runs their
// field-id natives.
void StartClasses(const char* tag, const char* controllerClass);

// A MediaControl object for the player, as the Java player keeps it: what
// release reads to take the player out of the glue's list. Null when the
// heap is full.
VmkitObject ControlObject(int32_t key, int32_t id);

// Releases the players of the MediaControl objects in the slots (emptied)
// and then unlocks the data the first one played when it is locked, as the
// Java players' close does.
void ReleasePlayers(const char* tag, std::initializer_list<VmkitObject*> controls, VmkitObject data,
                    bool* dataLocked);

// What the next media event says of the player.
enum class PlayerEvent { None, Ended, Error, WaitFailed };
// Takes the next media event of the queue waitId into the int[] buffer:
// Ended or Error when it is the player's end of media or error, None for
// any other event and while the thread waits (the step runs again once an
// event arrived), WaitFailed when the event natives threw.
PlayerEvent NextPlayerEvent(int32_t waitId, VmkitObject buffer, int32_t playerId);

}  // namespace demo::media
