// Media glue between the Java media natives and the porting layer's players:
// the table of media-type handlers, the registry of the players MIDlets have
// created (suspended, resumed and closed with the VM) and the media event
// queue through which the players' threads report to the Java side.
// Everything but KmMediaEventPost runs on the VM execution thread.
#pragma once

#include <cstdint>

struct ZvMediaController;

// A registered player; nodes live in native memory.
struct KmMediaPlayer {
    KmMediaPlayer* previous;
    KmMediaPlayer* next;
    int32_t playerId;
    int32_t playerHandle;
    ZvMediaController* handler;
};
static_assert(sizeof(KmMediaPlayer) == 20);

// Words of one media event.
enum : int { KM_MEDIA_EVENT_WORDS = 5 };

// Builds the handler table once per run (handlers of the platform's type list
// in list order, types without a handler left out) and registers the media VM
// callbacks; 0, or -1 when the callbacks cannot be registered.
int KmMediaInitialize();
// The handler of a type id, or null.
ZvMediaController* KmMediaGetHandler(int32_t typeId);
// The type id of the first handler whose probe accepts the data, else -1.
int32_t KmMediaDetectType(const uint8_t* data, int32_t length);
// The handler array; its length through count.
ZvMediaController** KmMediaGetHandlers(int32_t* count);

// 0, or -1 for a null handler or when memory is short. Newest first.
int KmMediaAddPlayer(int32_t playerId, int32_t playerHandle, ZvMediaController* handler);
// Unregisters and closes the player; -1 when none matches both values.
int KmMediaRemovePlayer(int32_t playerId, int32_t playerHandle);
// Stops every tone, then unregisters and closes every player.
void KmMediaStopAllPlayers();
// The player's result, or -1 when the media callbacks cannot be registered.
int KmMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume);

// Creates the media event queue for n events (6 n words, modulo 65536) and
// its event thread of wait class 2; returns the wait id.
int KmMediaCreateEventQueue(int32_t n);
// Any thread. 0 posted, or dropped because no media queue exists yet; -1 when
// the queue refused it (full, or the VM is not running).
int KmMediaEventPost(const int32_t* event);
// No deferred media callbacks exist; 0.
int KmMediaRunDeferredCallback(int32_t selector);

// The media VM callbacks.
void KmMediaOnVmSuspended();
void KmMediaOnVmResumed();
void KmMediaOnVmStopped();
