// The players of the media types (MIDI over the audio engine, and the
// DirectShow family) share this base, one process-wide registry that maps
// player ids to players, the controller operations every registered player
// shares (pause, resume, VM suspend and resume, the stop-time sub-table) and
// the prefetch limits of the families.
//
// The controller operations run on the VM execution thread; the players' stop
// timers and the audio engine call back on threads of their own. Everything
// that reads or changes a registered player holds MmapiRegistryGuard, and a
// player leaves the registry (MmapiRegistry_Delete) before it is freed.
#pragma once

#include "MMAPI/mmapi_entries.h"

#include "zv_media.h"

#include <windows.h>

#include <cstdint>

constexpr int64_t kMmapiNoStopTime = INT64_MAX;

// A media time as the controller operations pass it, high and low word, and
// back.
inline int64_t MmapiTimeFromWords(int32_t high, int32_t low)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}
inline void MmapiTimeToWords(int64_t time, int32_t* high, int32_t* low)
{
    *high = static_cast<int32_t>(static_cast<uint64_t>(time) >> 32);
    *low = static_cast<int32_t>(static_cast<uint32_t>(time));
}

class MmapiPlayer {
public:
    virtual ~MmapiPlayer() = default;

    virtual void Init(uint32_t type, uint32_t playerId);
    virtual int32_t SetStopTime(const int64_t* time);
    virtual int32_t Pause() = 0;
    virtual int32_t Resume() = 0;
    virtual int32_t Suspend();
    virtual int32_t ResumeFromSuspend();
    virtual int32_t GetMediaTime(int64_t* time) = 0;
    virtual int32_t GetDuration(int64_t* time) = 0;
    virtual int32_t SetMediaTime(const int64_t* time);
    virtual int32_t SetPosition(int64_t time) = 0;

    uint32_t mediaType = 0;
    uint32_t id = 0;
    int32_t state = ZV_MEDIA_UNREALIZED;
    int32_t savedState = ZV_MEDIA_UNREALIZED;
    int32_t volume = 63;
    uint8_t endlessLoop = 0;
    int32_t loopCount = 0;
    const uint8_t* data = nullptr;
    int32_t dataLength = 0;
    int64_t stopTime = kMmapiNoStopTime;
    UINT stopTimer = 0;

    // Posts one media event of this player to the VM.
    void PostEvent(int32_t code, int64_t value) const;
    // The player has started: a stop time set before (any but "none", a
    // low word of all ones included) is armed from the media time now.
    void MarkStarted();
    // Forgets the pending stop timer; the timer itself is killed when the
    // outermost registry guard is left.
    void DropStopTimer();
};

// Holds the registry lock (recursive). Timers dropped while it was held are
// killed after the outermost guard has released the lock, so that a stop
// timer's callback waiting for the lock never meets a kill that waits for it.
class MmapiRegistryGuard {
public:
    MmapiRegistryGuard();
    ~MmapiRegistryGuard();
    MmapiRegistryGuard(const MmapiRegistryGuard&) = delete;
    MmapiRegistryGuard& operator=(const MmapiRegistryGuard&) = delete;
};

// The id a new player takes: one more than the largest registered id (1 for
// an empty registry); after 65536 it wraps to 0, and when 0 is taken too the
// lowest free id.
uint32_t MmapiRegistry_NextId();
// Enters an initialised player under its id.
void MmapiRegistry_Add(MmapiPlayer* player);
MmapiPlayer* MmapiRegistry_Find(uint32_t id);
template <typename T>
T* MmapiRegistry_FindAs(uint32_t id)
{
    return dynamic_cast<T*>(MmapiRegistry_Find(id));
}
// Removes the player, kills its stop timer and frees it. Call without the
// registry guard held.
void MmapiRegistry_Delete(MmapiPlayer* player);

// The registered players of class T as a family of mmapi_entries.h.
template <typename T>
struct MmapiRegistered {
    using Guard = MmapiRegistryGuard;
    static T* Find(int32_t id) { return MmapiRegistry_FindAs<T>(static_cast<uint32_t>(id)); }
};
template <typename T>
using MmapiRegisteredEntries = MmapiEntries<MmapiRegistered<T>>;

// A new player of class T for the media type, holding the content (none for
// null data), registered under a new id. Hold the guard to finish setting it
// up before other threads see it.
template <typename T>
T* MmapiRegistry_AddNew(uint32_t mediaType, const uint8_t* data, int32_t length)
{
    MmapiRegistryGuard guard;
    auto* player = new T;
    player->Init(mediaType, MmapiRegistry_NextId());
    player->data = data;
    player->dataLength = data ? length : 0;
    MmapiRegistry_Add(player);
    return player;
}

// The player of class T with the id, after release(player) under the guard,
// removed and freed: 0, or -1 for an unknown id.
template <typename T, typename Release>
int32_t MmapiRegistry_Destroy(int32_t id, Release release)
{
    T* player = nullptr;
    const int32_t result = MmapiRegisteredEntries<T>::WithPlayer(id, [&](T* found) {
        release(found);
        player = found;
        return 0;
    });
    if (player)
        MmapiRegistry_Delete(player);
    return result;
}
int32_t MmapiRegistry_Count();
// Calls visit for every registered player in id order.
void MmapiRegistry_ForEach(void (*visit)(MmapiPlayer* player, void* context), void* context);
// How many players of class T are prefetched, started or paused.
template <typename T>
uint32_t MmapiRegistry_CountPrefetched()
{
    uint32_t count = 0;
    MmapiRegistry_ForEach(
        [](MmapiPlayer* p, void* context) {
            if (dynamic_cast<T*>(p) && p->state >= ZV_MEDIA_PREFETCHED)
                ++*static_cast<uint32_t*>(context);
        },
        &count);
    return count;
}

// The shared controller operations of every registered player.
int32_t MmapiShared_Pause(int32_t id);
int32_t MmapiShared_Resume(int32_t id);
int32_t MmapiShared_Suspend(int32_t id);
int32_t MmapiShared_ResumeFromSuspend(int32_t id);
// Players of the registry are always available.
inline int32_t MmapiShared_IsAvailable(int32_t)
{
    return 1;
}
// Moves the player of class T to the media time (high and low word).
template <typename T>
int32_t MmapiShared_SetMediaTime(int32_t id, int32_t high, int32_t low)
{
    return MmapiRegisteredEntries<T>::WithPlayer(id, [&](T* player) {
        const int64_t time = MmapiTimeFromWords(high, low);
        return player->SetMediaTime(&time) == ZV_MEDIA_OK ? 0 : -1;
    });
}
extern const ZvMediaStopTimeController kMmapiStopTimeController;

// The families' prefetch limits, read once from the registry (256 when
// missing).
enum class MmapiFamily { Midi, DirectShow };
uint32_t MmapiPrefetchLimit(MmapiFamily family);
// Lets the next prefetch read the limits again (tests change them).
void MmapiPrefetchLimit_Forget();
