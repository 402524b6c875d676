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

#include "zv_media.h"

#include <windows.h>

#include <cstdint>

constexpr int64_t kMmapiNoStopTime = INT64_MAX;

// A media time as the controller operations pass it: high and low word.
inline int64_t MmapiTimeFromWords(int32_t high, int32_t low)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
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
int32_t MmapiRegistry_Count();
// Calls visit for every registered player in id order.
void MmapiRegistry_ForEach(void (*visit)(MmapiPlayer* player, void* context), void* context);

// The shared controller operations of every registered player.
int32_t MmapiShared_Pause(int32_t id);
int32_t MmapiShared_Resume(int32_t id);
int32_t MmapiShared_Suspend(int32_t id);
int32_t MmapiShared_ResumeFromSuspend(int32_t id);
extern const ZvMediaStopTimeController kMmapiStopTimeController;

// The families' prefetch limits, read once from the registry (256 when
// missing).
enum class MmapiFamily { Midi, DirectShow };
uint32_t MmapiPrefetchLimit(MmapiFamily family);
// Lets the next prefetch read the limits again (tests change them).
void MmapiPrefetchLimit_Forget();
