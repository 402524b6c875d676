/*
 * Keeps the players in a map by id under one recursive lock and stops a started player when its
 * media time reaches the stop time. SetStopTime arms a one-shot timer, whose callback looks the
 * player up again by id and then pauses it, arms a new timer or does nothing. Dropped timers are
 * queued in the registry and killed once the outermost guard has released the lock. The shared
 * operations also count suspended players, so that the audio engine is suspended with the last of
 * them and resumed with the first.
 */
#include "MMAPI/mmapi_player.h"

#include "km_media.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <mmsystem.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kFail = ZV_MEDIA_FAIL;
// The longest delay a multimedia timer takes; a later stop is reached by
// arming again for the rest when the timer fires.
constexpr int64_t kLongestTimerMs = 1000000;

// The depth counts nested guards of the thread that holds the lock; it, the map and the timer list
// change only under that lock.
struct Registry {
    std::recursive_mutex lock;
    int depth = 0;
    std::map<uint32_t, MmapiPlayer*> players;
    std::vector<UINT> timersToKill;
};

Registry& TheRegistry()
{
    // Never destroyed: timer and engine threads may still reach it while
    // the process ends.
    static Registry* registry = new Registry;
    return *registry;
}

// Players suspended with the VM; the audio engine's output is released when
// every registered player is.
std::atomic<int32_t> g_suspendedPlayers{0};

struct PrefetchLimits {
    std::mutex lock;
    bool read = false;
    uint32_t midi = 256;
    uint32_t directShow = 256;
};

PrefetchLimits& TheLimits()
{
    static PrefetchLimits limits;
    return limits;
}

uint32_t ReadLimit(const char16_t* name)
{
    DWORD value = 0;
    if (RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, &value))
        return value;
    return 256;
}

using AnyPlayer = MmapiRegisteredEntries<MmapiPlayer>;

void CALLBACK StopTimerProc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// Arms the one-shot stop timer for wait milliseconds; false when none could be
// created.
bool ArmStopTimer(MmapiPlayer* player, int64_t waitMs)
{
    player->DropStopTimer();
    // A wait of 2500000 ms is first armed as 1000000; the callback then arms the remainder.
    const UINT delay = static_cast<UINT>(waitMs > kLongestTimerMs ? kLongestTimerMs : waitMs);
    // The timer carries the id, not the pointer, so a callback that comes after the player was
    // deleted fails the look-up instead of touching freed memory.
    const UINT timer = timeSetEvent(delay, 0, StopTimerProc, player->id, TIME_ONESHOT);
    if (timer == 0)
        return false;
    // The callers hold the registry guard, so the callback of a timer that fires at once waits
    // until its id is stored here.
    player->stopTimer = timer;
    return true;
}

void StopAtStopTime(MmapiPlayer* player, int64_t value)
{
    player->Pause();
    player->PostEvent(ZV_MEDIA_EVENT_STOPPED_AT_TIME, value);
    // The stop time serves once; left in place, it would stop the player again after the next
    // start.
    player->stopTime = kMmapiNoStopTime;
}

// A stop timer never sleeps on the timer thread, which the VM's tick and the
// tone scheduler share: when the media time has not reached the stop time
// yet (a timer fires on the device clock, the media clock may lag), it is
// armed again for the rest.
void CALLBACK StopTimerProc(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // A timer of a player gone since is skipped.
    AnyPlayer::WithPlayer(static_cast<int32_t>(user), [&](MmapiPlayer* player) {
        // A timer the player has dropped.
        if (player->stopTimer != timerId)
            return;
        // The one-shot timer has fired, so there is nothing left to kill.
        player->stopTimer = 0;
        if (player->state != ZV_MEDIA_STARTED || player->stopTime == kMmapiNoStopTime)
            return;
        int64_t now = 0;
        if (player->GetMediaTime(&now) == ZV_MEDIA_OK && now < player->stopTime) {
            // Media times are in microseconds and timers in milliseconds. A rest below 1000 rounds
            // to 0 and the player stops now, as it does when no timer can be armed.
            const int64_t rest = (player->stopTime - now) / 1000;
            if (rest > 0 && ArmStopTimer(player, rest))
                return;
        }
        StopAtStopTime(player, player->stopTime);
    });
}

int32_t SetStopTimeOp(int32_t id, int32_t high, int32_t low)
{
    return AnyPlayer::WithPlayer(id, [&](MmapiPlayer* player) {
        const int64_t time = MmapiTimeFromWords(high, low);
        return player->SetStopTime(&time) == ZV_MEDIA_OK ? 0 : -1;
    });
}

int32_t GetStopTimeOp(int32_t id, int32_t* high, int32_t* low)
{
    return AnyPlayer::WithPlayer(id, [&](const MmapiPlayer* player) {
        if (!high || !low)
            return -1;
        // No stop time reads back as high word 0x7FFFFFFF and low word -1.
        MmapiTimeToWords(player->stopTime, high, low);
        return 0;
    });
}

}  // namespace

const ZvMediaStopTimeController kMmapiStopTimeController = {SetStopTimeOp, GetStopTimeOp};

// Clears the content and its length too, so these must be set after Init, as MmapiRegistry_AddNew
// does.
void MmapiPlayer::Init(uint32_t type, uint32_t playerId)
{
    mediaType = type;
    id = playerId;
    state = ZV_MEDIA_UNREALIZED;
    savedState = ZV_MEDIA_UNREALIZED;
    volume = 63;
    endlessLoop = 0;
    loopCount = 0;
    data = nullptr;
    dataLength = 0;
    stopTime = kMmapiNoStopTime;
    stopTimer = 0;
}

void MmapiPlayer::PostEvent(int32_t code, int64_t value) const
{
    // The value travels as two words, high first: 5000000000 is sent as 1 and 705032704.
    const int32_t event[KM_MEDIA_EVENT_WORDS] = {static_cast<int32_t>(id), static_cast<int32_t>(mediaType), code,
                                                 static_cast<int32_t>(static_cast<uint64_t>(value) >> 32),
                                                 static_cast<int32_t>(static_cast<uint32_t>(value))};
    KmMediaEventPost(event);
}

void MmapiPlayer::MarkStarted()
{
    // The state comes first, because SetStopTime stops the player for a time already passed only
    // when it is started.
    state = ZV_MEDIA_STARTED;
    if (stopTime != kMmapiNoStopTime) {
        const int64_t time = stopTime;
        SetStopTime(&time);
    }
}

void MmapiPlayer::DropStopTimer()
{
    if (stopTimer == 0)
        return;
    MmapiRegistryGuard guard;
    // Inside a caller's guard the kill waits for that guard to end; without one it happens when
    // this function returns. A callback already on its way finds another timer id and returns.
    TheRegistry().timersToKill.push_back(stopTimer);
    stopTimer = 0;
}

int32_t MmapiPlayer::SetStopTime(const int64_t* time)
{
    if (!time)
        return kFail;
    MmapiRegistryGuard guard;
    stopTime = *time;
    if (stopTime == kMmapiNoStopTime) {
        DropStopTimer();
        return ZV_MEDIA_OK;
    }
    int64_t now = 0;
    // An unreadable media time counts as 0, and an unreadable duration below as no end at all, so
    // the stop time can still be armed.
    if (GetMediaTime(&now) != ZV_MEDIA_OK)
        now = 0;
    int64_t duration = kMmapiNoStopTime;
    if (GetDuration(&duration) != ZV_MEDIA_OK)
        duration = kMmapiNoStopTime;
    // The end of media comes first.
    if (stopTime >= duration || stopTime < 0)
        return ZV_MEDIA_OK;
    // A stop at 5000000 with the media at 2000000 gives 3000 ms. The timer is armed in any state;
    // if it fires before the start it only clears itself, and MarkStarted arms a new one.
    const int64_t wait = (stopTime - now) / 1000;
    if (wait > 0)
        return ArmStopTimer(this, wait) ? ZV_MEDIA_OK : kFail;
    // Already passed.
    if (state == ZV_MEDIA_STARTED)
        StopAtStopTime(this, now);
    return ZV_MEDIA_OK;
}

int32_t MmapiPlayer::Suspend()
{
    // Saved before Pause, which may change the state.
    savedState = state;
    if (state == ZV_MEDIA_STARTED)
        return Pause();
    return ZV_MEDIA_OK;
}

int32_t MmapiPlayer::ResumeFromSuspend()
{
    int32_t result = ZV_MEDIA_OK;
    if (savedState == ZV_MEDIA_STARTED)
        result = Resume();
    // The saved state is restored even when Resume failed; the caller learns of the failure from
    // the result.
    state = savedState;
    return result;
}

int32_t MmapiPlayer::SetMediaTime(const int64_t* time)
{
    if (!time)
        return kFail;
    int64_t duration = 0;
    const int32_t result = GetDuration(&duration);
    if (result != ZV_MEDIA_OK)
        return result;
    // The position is held within the media: with a duration of 10000000, -5 becomes 0 and
    // 12000000 becomes 10000000.
    int64_t position = *time;
    if (position < 0)
        position = 0;
    if (position > duration)
        position = duration;
    return SetPosition(position);
}

MmapiRegistryGuard::MmapiRegistryGuard()
{
    Registry& registry = TheRegistry();
    registry.lock.lock();
    ++registry.depth;
}

MmapiRegistryGuard::~MmapiRegistryGuard()
{
    Registry& registry = TheRegistry();
    std::vector<UINT> timers;
    // An inner guard leaves the list alone; the outermost takes it while still holding the lock,
    // so no other thread can add to it meanwhile.
    if (--registry.depth == 0)
        timers.swap(registry.timersToKill);
    registry.lock.unlock();
    for (UINT timer : timers)
        timeKillEvent(timer);
}

// Keep one guard over this call and MmapiRegistry_Add, or two threads may get the same id.
uint32_t MmapiRegistry_NextId()
{
    MmapiRegistryGuard guard;
    const auto& players = TheRegistry().players;
    if (players.empty())
        return 1;
    const uint32_t largest = players.rbegin()->first;
    if (largest < 0x10000)
        return largest + 1;
    if (!players.count(0))
        return 0;
    // Every id up to the largest cannot all be taken: there are fewer players.
    uint32_t candidate = 0;
    // The map is sorted, so the first id that differs from the candidate marks a gap: 0, 1, 3,
    // 65536 gives 2.
    for (const auto& entry : players) {
        if (entry.first != candidate)
            break;
        ++candidate;
    }
    return candidate;
}

void MmapiRegistry_Add(MmapiPlayer* player)
{
    MmapiRegistryGuard guard;
    TheRegistry().players[player->id] = player;
}

// The guard here ends on return, so the pointer stays valid only while the caller holds its own.
MmapiPlayer* MmapiRegistry_Find(uint32_t id)
{
    MmapiRegistryGuard guard;
    auto& players = TheRegistry().players;
    auto found = players.find(id);
    return found == players.end() ? nullptr : found->second;
}

void MmapiRegistry_Delete(MmapiPlayer* player)
{
    UINT timer = 0;
    {
        MmapiRegistryGuard guard;
        auto& players = TheRegistry().players;
        auto found = players.find(player->id);
        // The pointer is compared as well, so another player registered under the same id stays.
        if (found != players.end() && found->second == player)
            players.erase(found);
        timer = player->stopTimer;
        player->stopTimer = 0;
    }
    // Outside the lock: the kill waits for a running callback of the timer,
    // which may be waiting for the lock; it then finds the player gone.
    if (timer)
        timeKillEvent(timer);
    delete player;
}

int32_t MmapiRegistry_Count()
{
    MmapiRegistryGuard guard;
    return static_cast<int32_t>(TheRegistry().players.size());
}

void MmapiRegistry_ForEach(void (*visit)(MmapiPlayer* player, void* context), void* context)
{
    // The lock is recursive, so visit may use the registry, but it must not remove the player it
    // is given: the loop still needs that entry.
    MmapiRegistryGuard guard;
    for (const auto& entry : TheRegistry().players)
        visit(entry.second, context);
}

int32_t MmapiShared_Pause(int32_t id)
{
    return AnyPlayer::WithPlayer(id, [](MmapiPlayer* player) { return player->Pause() == ZV_MEDIA_OK ? 0 : -1; });
}

int32_t MmapiShared_Resume(int32_t id)
{
    return AnyPlayer::WithPlayer(id, [](MmapiPlayer* player) { return player->Resume() == ZV_MEDIA_OK ? 0 : -1; });
}

int32_t MmapiShared_Suspend(int32_t id)
{
    return AnyPlayer::WithPlayer(id, [](MmapiPlayer* player) {
        player->Suspend();
        // With three players registered, the third suspend makes the counts equal and suspends the
        // engine.
        if (++g_suspendedPlayers == MmapiRegistry_Count())
            BeatnikEngine_Suspend();
        return 0;
    });
}

int32_t MmapiShared_ResumeFromSuspend(int32_t id)
{
    return AnyPlayer::WithPlayer(id, [](MmapiPlayer* player) {
        // Compared before the count drops, so the first player to resume brings the engine back
        // before its own playback restarts.
        if (g_suspendedPlayers == MmapiRegistry_Count())
            BeatnikEngine_Resume();
        --g_suspendedPlayers;
        return player->ResumeFromSuspend() == ZV_MEDIA_OK ? 0 : -1;
    });
}

void ZvMedia_ResetPauseCount()
{
    g_suspendedPlayers = 0;
}

uint32_t MmapiPrefetchLimit(MmapiFamily family)
{
    PrefetchLimits& limits = TheLimits();
    std::lock_guard<std::mutex> hold(limits.lock);
    // Both limits are read together and kept until MmapiPrefetchLimit_Forget clears the flag.
    if (!limits.read) {
        limits.midi = ReadLimit(SettingName::kMaxPrefetchedMidiPlayers);
        limits.directShow = ReadLimit(SettingName::kMaxPrefetchedDShowPlayers);
        limits.read = true;
    }
    return family == MmapiFamily::Midi ? limits.midi : limits.directShow;
}

void MmapiPrefetchLimit_Forget()
{
    PrefetchLimits& limits = TheLimits();
    std::lock_guard<std::mutex> hold(limits.lock);
    limits.read = false;
}
