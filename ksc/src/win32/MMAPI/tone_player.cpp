/*
 * Plays tone sequences as MIDI messages, with a periodic timer for each started player. Players
 * sit in one linked list under one recursive lock, shared by the controller operations and the
 * timer callback. A player usually moves from creation through SetData (parse), Prefetch (take a
 * MIDI channel) and Start (arm the timer); Tick then fetches notes, counts their length down and
 * posts events at the end or at a stop time. Start, stop, pause and resume act on a leader and its
 * followers together. The operations are reached through the function table at the end.
 */
#include "MMAPI/tone_player.h"

#include "MMAPI/midi_comm.h"
#include "MMAPI/mmapi_entries.h"
#include "MMAPI/zv_media_types.h"

#include "kjava_os.h"
#include "km_media.h"
#include "km_tone_sequence.h"

#include "utils/reg_util.h"

#include <mmsystem.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// One tone player.
struct TonePlayer {
    int32_t id;
    int32_t state;
    const uint8_t* data;
    int32_t dataLength;
    int32_t volume;     // 0..127
    // Grows by kTickUs on each tick that is processed while started, whatever the speed or tempo,
    // so it measures playing time and not a position in the notes.
    int32_t mediaTime;  // microseconds
    int32_t note;       // the note now sounding, -1 for none
    int32_t speed;      // 1/1000 percent
    int32_t sequenceTempo;
    int32_t tempo;  // in use, 1/1000 beats per minute
    int32_t stopHigh;
    int32_t stopLow;
    int32_t stopValue;  // the stop time as a positive 32-bit value
    int32_t pitch;      // 1/1000 semitone
    int32_t channel;    // -1 for none
    int32_t pan;
    int32_t master;  // 0 for none
    KmToneSequence* sequence;
    // 0 when no timer belongs to the player. Tick compares it with the id it was called for.
    UINT timer;
    // Ticks still to pass before Tick fetches the next event; 0 makes the next tick fetch at once.
    int32_t ticksLeft;
    // Passes left to play: 1 ends at the close of the current pass, a larger value counts down,
    // and 0 or below repeats without end.
    int32_t loopCount;
    TonePlayer* next;
};
// 22 fields of 4 bytes each make 88 on a 32-bit build; other builds skip the check.
static_assert(sizeof(void*) != 4 || sizeof(TonePlayer) == 88);

// The same period as kTickMs in another unit. Change both together, or media time drifts from the
// real timer rate.
constexpr int32_t kTickUs = 2000;
constexpr UINT kTickMs = 2;
constexpr int32_t kChannels = 4;
// With kNoStopLow this forms the largest signed 64-bit value, split into two halves, which
// GetStopTime reports when no stop time is set.
constexpr int32_t kNoStopHigh = 0x7FFFFFFF;
constexpr int32_t kNoStopLow = -1;
constexpr int32_t kNoStopValue = 0x7FFFFFFF;
constexpr int32_t kMinSpeed = 50000;
constexpr int32_t kMaxSpeed = 200000;
constexpr int32_t kPitchRange = 12000;

// The players' list, changed by the controller operations on the VM thread
// and by the players' timers on the timer thread: both hold the lock. A
// timer is killed only once the lock is released (the kill waits for a
// running callback, which may be waiting for the lock); a callback of a
// timer its player has dropped finds the player's timer changed and does
// nothing.
struct Players {
    // Recursive because operations nest: Prefetch holds a Guard while it calls
    // Entries::WithPlayer, and Tick reaches PauseGroup from inside its own locked call.
    std::recursive_mutex lock;
    // Counts nested Guards, so that only the outermost one collects the timers to kill.
    int depth = 0;
    std::vector<UINT> timersToKill;
    TonePlayer* head = nullptr;
    int32_t live = 0;
    bool channelUsed[kChannels] = {};
    int32_t channelsInUse = 0;
};

Players& ThePlayers()
{
    static Players players;
    return players;
}

class Guard {
public:
    Guard()
    {
        ThePlayers().lock.lock();
        ++ThePlayers().depth;
    }
    ~Guard()
    {
        Players& p = ThePlayers();
        // The pending timers move to a local vector while the lock is still held, since another
        // thread may add to the shared one as soon as it is released.
        std::vector<UINT> kill;
        if (--p.depth == 0)
            kill.swap(p.timersToKill);
        p.lock.unlock();
        for (UINT timer : kill)
            timeKillEvent(timer);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Separate from the players' lock. SequenceLimit may take it while the players' lock is held, so
// code holding this one must not go on to take a Guard.
std::mutex g_limitLock;
bool g_limitRead = false;
DWORD g_limit = 256;

// Reads the setting once and caches the result, 256 when the read fails, until
// TonePlayer_ForgetLimitation clears the flag.
DWORD SequenceLimit()
{
    std::lock_guard<std::mutex> hold(g_limitLock);
    if (!g_limitRead) {
        DWORD value = 0;
        g_limit = RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kToneSeqLimitation, &value)
                      ? value
                      : 256;
        g_limitRead = true;
    }
    return g_limit;
}

// The pointer is good only while the caller holds the lock, as another thread could otherwise
// destroy the player.
TonePlayer* Find(int32_t id)
{
    for (TonePlayer* p = ThePlayers().head; p; p = p->next) {
        if (p->id == id)
            return p;
    }
    return nullptr;
}

// The tone players as a family of the shared entry points.
struct Tones {
    using Guard = ::Guard;
    static TonePlayer* Find(int32_t id) { return ::Find(id); }
};
using Entries = MmapiEntries<Tones>;

// The player that leads its group (one that follows no master); null for an
// unknown id or a follower.
TonePlayer* FindLeader(int32_t id)
{
    TonePlayer* player = Find(id);
    return player && player->master == 0 ? player : nullptr;
}

// Calls fn for the player and every player whose master it is, in list
// order; false (nothing done) when the id is unknown or the player itself
// follows a master.
template <typename Fn>
bool ForGroup(int32_t id, Fn fn)
{
    TonePlayer* leader = FindLeader(id);
    if (!leader)
        return false;
    // The leader goes first, wherever it stands in the list. fn must not free or unlink a player,
    // because the loop reads p->next after the call.
    fn(leader);
    for (TonePlayer* p = ThePlayers().head; p; p = p->next) {
        if (p != leader && p->master == id)
            fn(p);
    }
    return true;
}

// Whether one more sequence may hold playback resources.
bool LimitAllows()
{
    // An empty list passes without a look at the setting, so even a limit of 0 does not refuse
    // here.
    if (!ThePlayers().head)
        return true;
    DWORD active = 0;
    for (TonePlayer* p = ThePlayers().head; p; p = p->next) {
        // Relies on the state values being ordered, with prefetched, paused and started at or
        // above this one. With a limit of 2 and two such players, 2 < 2 is false and a third is
        // refused.
        if (p->state >= ZV_MEDIA_PREFETCHED)
            ++active;
    }
    return active < SequenceLimit();
}

// Merges the channel into the low four bits of the status: 0x90 on channel 2 goes out as 0x92. A
// player without a channel sends nothing, which is how it can step silently.
void Send(const TonePlayer* p, uint8_t status, uint8_t data1, uint8_t data2)
{
    if (p->channel >= 0)
        midiCommSendMsg(static_cast<uint8_t>(status | p->channel), data1, data2);
}

void Post(const TonePlayer* p, int32_t code, int32_t value)
{
    const int32_t event[KM_MEDIA_EVENT_WORDS] = {p->id, static_cast<int32_t>(ZV_MEDIA_TYPE_TONE), code, 0, value};
    KmMediaEventPost(event);
}

// Only queues the kill, since the caller holds the lock that a running callback may be waiting
// for; the outermost Guard does the rest. Clearing the field at once makes a late tick fail its
// timer check.
void DropTimer(TonePlayer* p)
{
    if (p->timer != 0)
        ThePlayers().timersToKill.push_back(p->timer);
    p->timer = 0;
}

// A note-on with velocity 0 is a note-off in MIDI. A negative note was a rest and needs no
// message.
void SilenceNote(TonePlayer* p)
{
    if (p->note >= 0 && p->note <= 127)
        Send(p, 0x90, static_cast<uint8_t>(p->note), 0);
    p->note = -1;
}

void CALLBACK Tick(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// The callback gets the id and not the pointer, so a tick that outlives its player has no stale
// memory to follow. Call it with the lock held: a first tick that arrives before the new timer id
// is stored then waits for it.
void StartTimer(TonePlayer* p)
{
    p->timer = timeSetEvent(kTickMs, kTickMs, Tick, static_cast<DWORD_PTR>(p->id), TIME_PERIODIC);
}

void StopMember(TonePlayer* p)
{
    DropTimer(p);
    SilenceNote(p);
    // Only lowers the state. A player that is merely realized must not be raised to prefetched,
    // which stands for a completed PrefetchLocked.
    if (p->state > ZV_MEDIA_PREFETCHED)
        p->state = ZV_MEDIA_PREFETCHED;
    p->ticksLeft = 0;
    p->mediaTime = 0;
    KmToneSeqRewind(p->sequence);
}

int32_t StopGroup(int32_t id)
{
    return ForGroup(id, StopMember) ? 0 : -1;
}

// Leaves ticksLeft, media time and the sequence position alone, so Resume goes on from the same
// place. The rest of a note cut off here passes in silence.
int32_t PauseGroup(int32_t id)
{
    return ForGroup(id,
                    [](TonePlayer* p) {
                        if (p->state != ZV_MEDIA_STARTED)
                            return;
                        DropTimer(p);
                        SilenceNote(p);
                        p->state = ZV_MEDIA_PAUSED;
                    })
               ? 0
               : -1;
}

int32_t StartGroup(int32_t id, int32_t loopCount)
{
    if (!FindLeader(id))
        return -1;
    // The limit is tested for the whole group before anything changes, so a refusal leaves no
    // member half started.
    bool refused = false;
    ForGroup(id, [&](TonePlayer* p) {
        if (p->state <= ZV_MEDIA_REALIZED && !LimitAllows())
            refused = true;
    });
    if (refused)
        return -1;
    // Stays false when every member is already started or has no sequence, and the call then
    // reports -1.
    bool started = false;
    ForGroup(id, [&](TonePlayer* p) {
        // Without a sequence there is nothing to play; a member that holds
        // no channel steps through its sequence silently.
        if (p->state == ZV_MEDIA_STARTED || !p->sequence)
            return;
        Send(p, 0xB0, 10, static_cast<uint8_t>(p->pan));
        p->state = ZV_MEDIA_STARTED;
        p->ticksLeft = 0;
        p->loopCount = loopCount;
        StartTimer(p);
        started = true;
    });
    return started ? 0 : -1;
}

// Needs the lock. A started player is stopped, moved and started again on a new timer; its
// loopCount is untouched, which lets Tick use this call to begin another pass.
int32_t SetMediaTimeLocked(TonePlayer* p, int32_t high, int32_t low)
{
    const bool wasStarted = p->state == ZV_MEDIA_STARTED;
    if (wasStarted)
        StopMember(p);
    // Times are kept in 32 bits. A pair such as high 1, low 0 does not fit and becomes the largest
    // value, which the duration then caps.
    const int32_t time = high == 0 && low >= 0 ? low : 0x7FFFFFFF;
    if (KmToneSeqSeek(p->sequence, time) != 0)
        return -1;
    // Seeking to 5000000 in a sequence of 3000000 microseconds records 3000000. A negative
    // duration counts as 0.
    p->mediaTime = std::min(time, std::max(KmToneSeqGetDuration(p->sequence), 0));
    if (wasStarted) {
        Send(p, 0xB0, 10, static_cast<uint8_t>(p->pan));
        p->state = ZV_MEDIA_STARTED;
        p->ticksLeft = 0;
        StartTimer(p);
    }
    return 0;
}

void SendPitchBend(const TonePlayer* p)
{
    // Centre is 8192 and the full range maps to 14 bits: pitch 0 gives 8192, -12000 gives 0, and
    // 12000 gives 16384, clamped to 16383. Pitch 1000 gives 8874, sent as low byte 42 and high
    // byte 69.
    const int32_t bend = std::clamp(8192 + p->pitch * 8192 / kPitchRange, 0, 16383);
    Send(p, 0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
}

// The number of 2 ms ticks a note of the given duration sounds: a higher
// speed and a faster tempo in use shorten it. The tick that starts the note
// counts as its first.
int32_t NoteTicks(const TonePlayer* p, int32_t duration)
{
    // Duration 250 at speed 200000 gives 125; with sequence tempo 120 and tempo 120000 it stays
    // 125, so 124 ticks remain after the first. Tempo 240000 would give 62, leaving 61. The 64-bit
    // type matters because duration times 100000 passes 32 bits from 21475 on.
    const int64_t ticks = static_cast<int64_t>(duration) * 100000 / p->speed * p->sequenceTempo * 1000 / p->tempo;
    return static_cast<int32_t>(std::clamp<int64_t>(ticks - 1, 0, INT32_MAX));
}

// Every 2 ms per started player, on the timer thread.
void CALLBACK Tick(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    Entries::WithPlayer(static_cast<int32_t>(user), [&](TonePlayer* p) {
        // Rejects ticks from a timer already dropped or replaced, including one whose player id
        // has since been given to a new player.
        if (p->timer != timerId || p->state != ZV_MEDIA_STARTED)
            return;
        if (p->ticksLeft > 0) {
            --p->ticksLeft;
        } else {
            SilenceNote(p);
            KmToneEvent event{};
            if (KmToneSeqGetNextEvent(p->sequence, &event) != 1) {
                // Saved first, because both branches reset media time before the event that
                // reports it is posted.
                const int32_t reached = p->mediaTime;
                if (p->loopCount == 1) {
                    DropTimer(p);
                    p->state = ZV_MEDIA_PREFETCHED;
                    p->mediaTime = 0;
                    KmToneSeqRewind(p->sequence);
                    Post(p, ZV_MEDIA_EVENT_END_OF_MEDIA, reached);
                } else {
                    // A count of 3 goes to 2, then 1, and the third pass ends playback. A count of
                    // 0 or below is left as it is and keeps looping.
                    if (p->loopCount > 1)
                        --p->loopCount;
                    // The player is still started here, so this rewinds it and swaps its timer.
                    // The return below then keeps the new pass at time 0 until the new timer
                    // ticks.
                    SetMediaTimeLocked(p, 0, 0);
                    Post(p, ZV_MEDIA_EVENT_END_OF_PASS, reached);
                }
                return;
            }
            // Sent with each event fetched, since SetPitch only stores its value; a change is
            // heard from the next event on.
            SendPitchBend(p);
            // The player volume works as a percentage: 100 leaves the event's volume unchanged, 50
            // turns 80 into 40.
            const int32_t level = event.volume * p->volume / 100;
            if (event.note >= 0 && level <= 127) {
                Send(p, 0xB0, 7, static_cast<uint8_t>(level));
                Send(p, 0x90, static_cast<uint8_t>(event.note), 127);
            }
            // A rest is stored too, as a negative note, and its ticks are counted like those of a
            // sounding note.
            p->note = event.note;
            p->ticksLeft = NoteTicks(p, event.duration);
        }
        p->mediaTime += kTickUs;
        // Compared in steps of 2000, so a stop time of 5000 takes effect when media time reaches
        // 6000.
        if (p->stopValue <= p->mediaTime) {
            // A member of a group pauses with its whole group.
            PauseGroup(p->master != 0 ? p->master : p->id);
            Post(p, ZV_MEDIA_EVENT_STOPPED_AT_TIME, p->mediaTime);
            // A stop time works once. Left in place, it would pause the player again on the first
            // tick after Resume.
            p->stopHigh = kNoStopHigh;
            p->stopLow = kNoStopLow;
            p->stopValue = kNoStopValue;
        }
    });
}

// Hands out the lowest free channel, or returns false with nothing changed when all four are
// taken.
bool TakeChannel(TonePlayer* p)
{
    Players& all = ThePlayers();
    if (all.channelsInUse == 0)
        std::fill(std::begin(all.channelUsed), std::end(all.channelUsed), false);
    for (int32_t c = 0; c < kChannels; ++c) {
        if (!all.channelUsed[c]) {
            all.channelUsed[c] = true;
            ++all.channelsInUse;
            p->channel = c;
            return true;
        }
    }
    return false;
}

void FreeChannel(TonePlayer* p)
{
    if (p->channel < 0)
        return;
    // Controller 123 is all notes off. It must go out before the channel is cleared, because Send
    // drops messages for a player without one.
    Send(p, 0xB0, 123, 0);
    Players& all = ThePlayers();
    all.channelUsed[p->channel] = false;
    --all.channelsInUse;
    p->channel = -1;
}

int32_t PrefetchLocked(TonePlayer* p)
{
    // Already holding a channel: nothing to acquire.
    if (p->state >= ZV_MEDIA_PREFETCHED)
        return 0;
    // TakeChannel is tested last, so a player in the wrong state does not use up a channel.
    if (p->state != ZV_MEDIA_REALIZED || !TakeChannel(p))
        return -1;
    KmToneSeqRewind(p->sequence);
    // Pitch-bend range of 12 semitones, then the parameter selection closed.
    Send(p, 0xB0, 101, 0);
    Send(p, 0xB0, 100, 0);
    // Controllers 101 and 100 have selected the pitch-bend range, and this sets it to 12
    // semitones. It must agree with kPitchRange, or SendPitchBend scales wrongly.
    Send(p, 0xB0, 6, 12);
    Send(p, 0xB0, 38, 0);
    Send(p, 0xB0, 101, 127);
    Send(p, 0xB0, 100, 127);
    p->state = ZV_MEDIA_PREFETCHED;
    return 0;
}

// StopMember comes first because silencing the note still needs the channel. It also sets media
// time to 0, so a caller that wants the position must save it beforehand.
int32_t DeallocateLocked(TonePlayer* p)
{
    StopMember(p);
    FreeChannel(p);
    if (p->state > ZV_MEDIA_REALIZED)
        p->state = ZV_MEDIA_REALIZED;
    return 0;
}

void* Allocate(int32_t size)
{
    return size > 0 ? kjava_malloc(static_cast<size_t>(size)) : nullptr;
}

// Returns null when the data is refused. The caller owns the result and must release it with
// KmToneSeqClose.
KmToneSequence* Parse(const uint8_t* data, int32_t length)
{
    return KmToneSeqOpen(data, length, kTickUs, Allocate, kjava_free);
}

// ---- Controller operations, on the VM execution thread ----

int32_t NewPlayer(const uint8_t* data, int32_t length)
{
    Guard guard;
    Players& all = ThePlayers();
    // The count plus one is free as long as players go in reverse order of creation. With ids 1, 2
    // and 3, destroying 1 leaves a count of 2 and a candidate of 3, which is taken, so the search
    // from 1 finds 1.
    int32_t id = all.live + 1;
    if (Find(id)) {
        // A player destroyed out of order left the count behind a live id.
        id = 1;
        while (Find(id))
            ++id;
    }
    // Ids stay within 1 to 65535, and 0 is returned for failure.
    if (id >= 65536)
        return 0;
    auto* p = static_cast<TonePlayer*>(kjava_malloc(sizeof(TonePlayer)));
    if (!p)
        return 0;
    *p = TonePlayer{id,
                    ZV_MEDIA_UNREALIZED,
                    data,
                    data ? length : 0,
                    100,
                    0,
                    -1,
                    100000,
                    120,
                    120000,
                    kNoStopHigh,
                    kNoStopLow,
                    kNoStopValue,
                    0,
                    -1,
                    64,
                    0,
                    nullptr,
                    0,
                    0,
                    0,
                    nullptr};
    // Appends at the tail, so the list keeps creation order. Going through the link's address
    // handles an empty list without a special case.
    TonePlayer** link = &all.head;
    while (*link)
        link = &(*link)->next;
    *link = p;
    ++all.live;
    return id;
}

int32_t Create()
{
    return NewPlayer(nullptr, 0);
}

int32_t CheckOpen(const uint8_t* data, int32_t length)
{
    // The data is only stored here; CheckVerify parses it later under the handle returned, which
    // is the id plus a fixed offset.
    const int32_t id = NewPlayer(data, length);
    return id ? id + ZV_MEDIA_CHECK_HANDLE : 0;
}

int32_t Destroy(int32_t id)
{
    return Entries::WithPlayer(id, [id](TonePlayer* p) {
        Players& all = ThePlayers();
        --all.live;
        p->master = 0;
        // Its followers would otherwise follow whichever player takes the id
        // next.
        for (TonePlayer* other = all.head; other; other = other->next) {
            if (other->master == id)
                other->master = 0;
        }
        DeallocateLocked(p);
        TonePlayer** link = &all.head;
        // No end test is needed: p was just found in this list under the same lock.
        while (*link != p)
            link = &(*link)->next;
        *link = p->next;
        if (p->sequence)
            KmToneSeqClose(p->sequence);
        kjava_free(p);
        return 0;
    });
}

int32_t CheckVerify(int32_t handle)
{
    return Entries::WithPlayer(handle - ZV_MEDIA_CHECK_HANDLE, [](TonePlayer* p) {
        // Parsed before the old sequence is closed, so a failed check leaves the player unchanged.
        // The state is not raised either way.
        KmToneSequence* sequence = Parse(p->data, p->dataLength);
        if (!sequence)
            return -1;
        if (p->sequence)
            KmToneSeqClose(p->sequence);
        p->sequence = sequence;
        return 0;
    });
}

int32_t SetData(int32_t id, const uint8_t* data, int32_t length)
{
    return Entries::WithPlayer(id, [&](TonePlayer* p) {
        if (!data) {
            // Released content takes its playback resources with it.
            DeallocateLocked(p);
            if (p->sequence)
                KmToneSeqClose(p->sequence);
            p->sequence = nullptr;
            p->data = nullptr;
            p->dataLength = 0;
            p->state = ZV_MEDIA_UNREALIZED;
            return 0;
        }
        // A sequence that is refused leaves the player as it was.
        KmToneSequence* sequence = Parse(data, length);
        if (!sequence)
            return -1;
        const int32_t tempo = KmToneSeqGetTempo(sequence);
        // Accepts 20 to 508 inclusive. The new sequence is not yet attached to the player, so it
        // has to be closed here on refusal.
        if (tempo < 20 || tempo > 508) {
            KmToneSeqClose(sequence);
            return -1;
        }
        if (p->sequence)
            KmToneSeqClose(p->sequence);
        p->sequence = sequence;
        // Only the pointer is kept, and ResumeFromSuspend parses from it again. The buffer must
        // stay valid until SetData replaces or releases it or the player is destroyed.
        p->data = data;
        p->dataLength = length;
        p->sequenceTempo = tempo;
        // Stored in thousandths, so 120 becomes 120000 and NoteTicks starts at the sequence's own
        // rate. A tempo set earlier by the caller is overwritten.
        p->tempo = tempo * 1000;
        Post(p, ZV_MEDIA_EVENT_TONE_ACCEPTED, 0);
        p->state = ZV_MEDIA_REALIZED;
        return 0;
    });
}

int32_t Prefetch(int32_t id)
{
    // The limit is checked before the player is looked up, an unknown id too.
    Guard guard;
    if (!LimitAllows())
        return -1;
    return Entries::WithPlayer(id, PrefetchLocked);
}

int32_t Start(int32_t id, int32_t loopCount)
{
    Guard guard;
    return StartGroup(id, loopCount);
}

int32_t Stop(int32_t id)
{
    Guard guard;
    return StopGroup(id);
}

int32_t Pause(int32_t id)
{
    Guard guard;
    return PauseGroup(id);
}

// Unlike StartGroup it keeps ticksLeft and loopCount, and members that are not paused are skipped
// without an error.
int32_t Resume(int32_t id)
{
    Guard guard;
    return ForGroup(id,
                    [](TonePlayer* p) {
                        if (p->state != ZV_MEDIA_PAUSED)
                            return;
                        Send(p, 0xB0, 10, static_cast<uint8_t>(p->pan));
                        p->state = ZV_MEDIA_STARTED;
                        StartTimer(p);
                    })
               ? 0
               : -1;
}

int32_t Deallocate(int32_t id)
{
    Guard guard;
    if (StopGroup(id) != 0)
        return -1;
    // The whole group is stopped, but only this player gives up its channel. Find cannot return
    // null, as StopGroup has just succeeded under the same Guard.
    return DeallocateLocked(Find(id));
}

int32_t GetDuration(int32_t idOrHandle, int32_t* high, int32_t* low)
{
    if (!high || !low)
        return -1;
    return Entries::WithPlayer(MmapiIdOf(idOrHandle), [&](const TonePlayer* p) {
        // Without a sequence both halves are -1, a 64-bit -1 for an unknown duration, and the call
        // still succeeds.
        if (!p->sequence) {
            *high = -1;
            *low = -1;
            return 0;
        }
        *high = 0;
        *low = KmToneSeqGetDuration(p->sequence);
        return 0;
    });
}

int32_t SetMediaTime(int32_t id, int32_t high, int32_t low)
{
    return Entries::WithPlayer(id, [&](TonePlayer* p) { return SetMediaTimeLocked(p, high, low); });
}

int32_t GetMediaTime(int32_t id, int32_t* high, int32_t* low)
{
    return Entries::WithPlayer(id, [&](const TonePlayer* p) {
        if (!high || !low)
            return -1;
        *high = 0;
        *low = p->mediaTime;
        return 0;
    });
}

int32_t IsAvailable(int32_t id)
{
    return Entries::WithPlayer<0>(id, [](const TonePlayer*) { return 1; });
}

// The player gives up its channel and timer while the VM is suspended and
// keeps its state and media time to come back to.
int32_t Suspend(int32_t id)
{
    return Entries::WithPlayer(id, [](TonePlayer* p) {
        const int32_t state = p->state;
        const int32_t time = p->mediaTime;
        if (state >= ZV_MEDIA_PREFETCHED)
            DeallocateLocked(p);
        // Puts back a state such as started although channel and timer are gone. ResumeFromSuspend
        // reads it to decide how much to rebuild, and LimitAllows goes on counting the player
        // meanwhile.
        p->state = state;
        p->mediaTime = time;
        return 0;
    });
}

int32_t ResumeFromSuspend(int32_t id)
{
    return Entries::WithPlayer(id, [](TonePlayer* p) {
        const int32_t state = p->state;
        const int32_t time = p->mediaTime;
        if (state < ZV_MEDIA_REALIZED || state > ZV_MEDIA_PAUSED)
            return 0;
        KmToneSequence* sequence = Parse(p->data, p->dataLength);
        if (p->sequence)
            KmToneSeqClose(p->sequence);
        p->sequence = sequence;
        // The saved state has to be lowered before PrefetchLocked, which would otherwise return
        // early and take no channel.
        p->state = sequence ? ZV_MEDIA_REALIZED : ZV_MEDIA_UNREALIZED;
        if (!sequence)
            return -1;
        if (state == ZV_MEDIA_REALIZED)
            return 0;
        if (PrefetchLocked(p) != 0)
            return -1;
        // The player is only prefetched at this point, so this moves the position without arming a
        // timer; the started case does that below.
        SetMediaTimeLocked(p, 0, time);
        if (state == ZV_MEDIA_STARTED) {
            Send(p, 0xB0, 10, static_cast<uint8_t>(p->pan));
            p->state = ZV_MEDIA_STARTED;
            p->ticksLeft = 0;
            StartTimer(p);
        }
        return 0;
    });
}

int32_t MimeType(const WCHAR** out)
{
    return ZvMediaMimeTypeResult(u"audio/x-tone-seq", out);
}

int32_t IsData(const uint8_t* data, int32_t length)
{
    return KmToneSeqCheckHeader(data, length) == 0 ? 1 : 0;
}

// ---- Sub-tables ----

int32_t SetVolume(int32_t id, int32_t volume)
{
    return Entries::WithPlayer(id, [volume](TonePlayer* p) {
        if (volume < 0 || volume > 127)
            return -1;
        p->volume = volume;
        // Puts the same level in both 16-bit halves: 100 gives 0xC800C800 and 127 gives
        // 0xFE00FE00.
        midiCommSetVolume(static_cast<DWORD>(volume) * 0x02000200u);
        return 0;
    });
}

// A speed or tempo divides the note lengths: 0 or below is refused.
template <int32_t TonePlayer::*Field>
int32_t SetDivisor(int32_t id, int32_t value)
{
    return Entries::WithPlayer(id, [value](TonePlayer* p) {
        if (value <= 0)
            return -1;
        p->*Field = value;
        return 0;
    });
}

int32_t Range(int32_t id, int32_t* minimum, int32_t* maximum, int32_t low, int32_t high)
{
    return Entries::WithPlayer(id, [&](const TonePlayer*) {
        if (!minimum || !maximum)
            return -1;
        *minimum = low;
        *maximum = high;
        return 0;
    });
}

int32_t SpeedRange(int32_t id, int32_t* minimum, int32_t* maximum)
{
    return Range(id, minimum, maximum, kMinSpeed, kMaxSpeed);
}

int32_t SetPitch(int32_t id, int32_t pitch)
{
    return Entries::WithPlayer(id, [pitch](TonePlayer* p) {
        p->pitch = pitch;
        return 0;
    });
}

int32_t PitchRange(int32_t id, int32_t* minimum, int32_t* maximum)
{
    return Range(id, minimum, maximum, -kPitchRange, kPitchRange);
}

int32_t SetStopTime(int32_t id, int32_t high, int32_t low)
{
    return Entries::WithPlayer(id, [high, low](TonePlayer* p) {
        p->stopHigh = high;
        p->stopLow = low;
        // The pair 0 and 5000000 gives 5000000. A negative high gives 0, which stops on the next
        // tick, and a time too large for 31 bits counts as no stop. The raw halves are kept for
        // GetStopTime.
        p->stopValue = high == 0 && low >= 0 ? low : (high < 0 ? 0 : kNoStopValue);
        return 0;
    });
}

int32_t GetStopTime(int32_t id, int32_t* high, int32_t* low)
{
    return Entries::WithPlayer(id, [&](const TonePlayer* p) {
        if (!high || !low)
            return -1;
        *high = p->stopHigh;
        *low = p->stopLow;
        return 0;
    });
}

int32_t ChannelCount(int32_t, int32_t)
{
    return kChannels;
}

int32_t SetMaster(int32_t id, int32_t masterId)
{
    return Entries::WithPlayer(id, [id, masterId](TonePlayer* p) {
        const TonePlayer* master = Find(masterId);
        // Groups are one level deep: the master must exist and follow nobody. A player that
        // follows another master has to be cleared first.
        if (id == masterId || !master || master->master != 0 || (p->master != 0 && p->master != masterId))
            return -1;
        // A new link needs both players at time 0, so that they begin together. Naming the current
        // master again is accepted at any time.
        if (p->master == 0 && (p->mediaTime != 0 || master->mediaTime != 0))
            return -1;
        p->master = masterId;
        return 0;
    });
}

int32_t ClearMaster(int32_t id)
{
    return Entries::WithPlayer(id, [](TonePlayer* p) {
        p->master = 0;
        return 0;
    });
}

int32_t GetMaster(int32_t id)
{
    // Inside the player 0 means no master; callers get -1 for it.
    return Entries::WithPlayer(id, [](const TonePlayer* p) { return p->master != 0 ? p->master : -1; });
}

int32_t SetPan(int32_t id, int32_t pan)
{
    return Entries::WithPlayer(id, [pan](TonePlayer* p) {
        if (pan < 0 || pan > 127)
            return -1;
        p->pan = pan;
        // Takes effect at once if the player holds a channel. Otherwise the stored value goes out
        // when it starts.
        Send(p, 0xB0, 10, static_cast<uint8_t>(pan));
        return 0;
    });
}

// This and the stubs down to NoText5 fill the kEvent and kUser tables with callable entries. They
// ignore their arguments, leave output buffers unwritten and return 0.
int32_t NoText(int32_t, int32_t, WCHAR*, int32_t)
{
    return 0;
}
int32_t NoQuery(int32_t, int32_t)
{
    return 0;
}
int32_t NoQuery0()
{
    return 0;
}
int32_t NoText1(WCHAR*, int32_t, int32_t*)
{
    return 0;
}
int32_t NoWords(int32_t, int32_t, int32_t, int32_t*, int32_t)
{
    return 0;
}
int32_t NoPutText(int32_t, int32_t, int32_t, const WCHAR*, int32_t)
{
    return 0;
}
int32_t NoText5(int32_t, WCHAR*, int32_t)
{
    return 0;
}

const ZvMediaEventController kEvent = {NoText, NoText, NoQuery, NoQuery, NoText};
const ZvMediaUserController kUser = {NoQuery0, NoText1, NoWords, NoWords, NoPutText, NoText5};
const ZvMediaVolumeController kVolume = {SetVolume, Entries::Get<&TonePlayer::volume>};
const ZvMediaTempoController kTempo = {SetDivisor<&TonePlayer::tempo>, Entries::Get<&TonePlayer::tempo>};
const ZvMediaRangeController kSpeed = {SetDivisor<&TonePlayer::speed>, Entries::Get<&TonePlayer::speed>,
                                       SpeedRange};
const ZvMediaRangeController kPitch = {SetPitch, Entries::Get<&TonePlayer::pitch>, PitchRange};
const ZvMediaStopTimeController kStopTime = {SetStopTime, GetStopTime};
const ZvMediaToneOperations kToneOperations = {ChannelCount, SetMaster, ClearMaster,
                                               GetMaster,    SetPan,    Entries::Get<&TonePlayer::pan>};
const ZvMediaToneExtension kToneExtension = {&kToneOperations, {nullptr, nullptr, nullptr}};
const ZvMediaOptionalControllers kOptional = {{&kTempo, &kSpeed, &kStopTime, &kPitch, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

// Filled by position, so the order must follow the fields of ZvMediaController; entries with the
// same signature, such as Stop and Pause, could be swapped without an error from the compiler.
const ZvMediaController kTone = {ZV_MEDIA_TYPE_TONE,
                                 MimeType,
                                 IsData,
                                 CheckOpen,
                                 CheckVerify,
                                 Entries::CheckClose<Destroy>,
                                 Entries::CheckGetInfo,
                                 Create,
                                 Destroy,
                                 SetData,
                                 Prefetch,
                                 Start,
                                 Stop,
                                 Pause,
                                 Resume,
                                 Deallocate,
                                 Entries::Get<&TonePlayer::state>,
                                 GetDuration,
                                 SetMediaTime,
                                 GetMediaTime,
                                 IsAvailable,
                                 Suspend,
                                 ResumeFromSuspend,
                                 &kEvent,
                                 &kVolume,
                                 &kUser,
                                 &kToneExtension,
                                 &kOptional};

}  // namespace

const ZvMediaController* TonePlayerController()
{
    return &kTone;
}

int32_t TonePlayer_Count()
{
    Guard guard;
    return ThePlayers().live;
}

void TonePlayer_ForgetLimitation()
{
    std::lock_guard<std::mutex> hold(g_limitLock);
    // Only the flag is cleared; the old limit stays in g_limit until SequenceLimit next runs and
    // replaces it.
    g_limitRead = false;
}
