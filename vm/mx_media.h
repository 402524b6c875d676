// Media glue between the Java media natives and the porting layer's players:
// the table of media-type handlers, the registry of the players MIDlets have
// created (suspended, resumed and closed with the VM) and the media event
// queue through which the players' threads report to the Java side.
// Everything but KmMediaEventPost runs on the VM execution thread.
#pragma once

#include "km_media.h"

#include <cstdint>
#include <windef.h>

struct ZvMediaController;

// A registered player; nodes live in native memory.
struct KmMediaPlayer {
    KmMediaPlayer* previous;
    KmMediaPlayer* next;
    int32_t playerId;
    int32_t playerHandle;
    const ZvMediaController* handler;
};
DEVICE_LAYOUT_ASSERT(sizeof(KmMediaPlayer) == 20);

// Builds the handler table once per run (handlers of the platform's type list
// in list order, types without a handler left out) and registers the media VM
// callbacks; 0, or -1 when the callbacks cannot be registered.
int KmMediaInitialize();
// The handler of a type id, or null.
const ZvMediaController* KmMediaGetHandler(uint32_t typeId);
// The type id of the first handler whose probe accepts the data, else -1.
int32_t KmMediaDetectType(const uint8_t* data, int32_t length);
// The handler array; its length through count.
const ZvMediaController* const* KmMediaGetHandlers(int32_t* count);

// 0, or -1 for a null handler or when memory is short. Newest first.
int KmMediaAddPlayer(int32_t playerId, int32_t playerHandle, const ZvMediaController* handler);
// Unregisters the player and destroys it through its record; -1 when none
// matches both values.
int KmMediaRemovePlayer(int32_t playerId, int32_t playerHandle);
// Stops every tone, then unregisters and destroys every player.
void KmMediaStopAllPlayers();
// The player's result, or -1 when the media callbacks cannot be registered.
int KmMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume);

// Creates the media event queue for n events (6 n words, modulo 65536) and
// its event thread of wait class 2; returns the wait id.
int KmMediaCreateEventQueue(int32_t n);
// No deferred media callbacks exist; 0.
int KmMediaRunDeferredCallback(int32_t selector);

// The media VM callbacks.
void KmMediaOnVmSuspended();
void KmMediaOnVmResumed();
void KmMediaOnVmStopped();
