// The audio engine library as a model: engines, banks, output and players
// are records under one lock; an engine thread ends and loops the players
// whose position has reached their duration. Callbacks run on that thread
// with the lock released, so a callback may call the engine again.
#include "device/mobile_bae.h"

#include "core/handle_map.h"
#include "time/clock.h"

#include "audio/wave_out_device.h"

#include <mobilebae.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform::device {
namespace bae {
namespace {

// A player's position is kept as a pair: baseMs is the place in the content and startedAt the
// clock reading that belongs to it. While the player runs unpaused, the position is baseMs plus
// the time since startedAt; otherwise it is baseMs alone. Code that moves or restarts a player has
// to set both together, and nextMessage has to follow, or messages are logged twice, skipped or
// given the wrong time.
struct Player {
    DWORD engine = 0;
    bool loaded = false;
    bool prerolled = false;
    // Set by a successful load. It is also the ceiling for the position and the point at which the
    // engine thread ends the pass.
    int64_t durationMs = 0;
    bool running = false;
    bool paused = false;
    int64_t baseMs = 0;      // position when last started or moved
    uint64_t startedAt = 0;  // device clock at that moment
    bool looping = false;
    int32_t loopCount = 0;  // passes in all; 0 endless
    // Passes finished since the last Start. The engine thread compares it with loopCount to choose
    // between another pass and the end.
    int32_t passesDone = 0;
    int32_t volume = 1000;
    MBTerminationCallback onEnd = nullptr;
    MBLoopCallback onLoop = nullptr;
    // One value serves both callbacks: the later of SetTerminationCallback and SetLoopCallback
    // decides what either of them receives.
    DWORD user = 0;
    // A MIDI file's channel messages {ms into the file, message}, in time
    // order, and the next one to play: each goes to the device's audio log
    // with the device time at which playing reached it.
    std::vector<std::pair<int64_t, uint32_t>> messages;
    // Index into messages. Entries before it are behind the playing position; it goes back to 0
    // when a new pass begins.
    size_t nextMessage = 0;
};

// A record with default values that keeps only its engine. Creation and Unload both use it, so an
// unloaded player equals a new one.
Player FreshPlayer(DWORD engine)
{
    Player p;
    p.engine = engine;
    return p;
}

struct Engine {
    // Follows the engage and disengage calls; OutputEngaged reports true if it is set on at least
    // one engine.
    bool engaged = false;
    int banks = 0;
};

// A result that Call hands out in place of success. A positive times counts down and the entry
// goes away at zero; zero or a negative number keeps it until Reset or a new FailCall for that
// name.
struct Failure {
    int32_t result = 0;
    int times = -1;
};

struct Model {
    // Guards every other member and the records in both maps. It is not recursive, so code that
    // holds it must not call an export or one of the public functions that lock it.
    std::mutex lock;
    // The engine thread waits here. Player calls and clock advances notify it, since either can
    // bring the next due moment closer.
    std::condition_variable changed;
    // One line for each call, such as "mbStart p7", written before the handle is checked, so calls
    // with bad handles appear too. It grows until Reset.
    std::vector<std::string> log;
    std::map<std::string, Failure> failures;
    bool normalizer = true;
    // Player handles lie above engine handles, so mbDestroy tells them apart.
    core::HandleMap<Engine> engines{core::HandleKind::AudioEngine};
    core::HandleMap<Player> players{core::HandleKind::AudioPlayer};
    // Stays true through Reset: the detached thread lives as long as the process, and clearing
    // this would start a second one and add a second clock hook.
    bool threadStarted = false;
};

Model& TheModel()
{
    // Never destroyed: threads of the device may still wait on it while
    // the process ends.
    static Model* model = new Model;
    return *model;
}

std::string EngineName(DWORD e)
{
    return "e" + std::to_string(e);
}

std::string PlayerName(DWORD p)
{
    return "p" + std::to_string(p);
}

// Logs the call; its failure result when one is set, else 0. Lock held.
int32_t Call(Model& m, const std::string& name, const std::string& arguments)
{
    // Logging comes before the failure lookup, so a call that is made to fail still shows in the
    // log.
    m.log.push_back(arguments.empty() ? name : name + " " + arguments);
    auto found = m.failures.find(name);
    if (found == m.failures.end())
        return 0;
    const int32_t result = found->second.result;
    // With times at 2, the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third succeeds. The result was copied out beforehand because erasing ends the life of the
    // entry.
    if (found->second.times > 0 && --found->second.times == 0)
        m.failures.erase(found);
    return result;
}

// With baseMs 400 and startedAt 5000, a clock of 5250 gives 650. The result of a running player is
// capped at the duration, so a late look sees exactly the end; how late it was can still be told
// from startedAt. Needs the lock.
int64_t PositionMs(const Player& p)
{
    if (!p.running || p.paused)
        return p.baseMs;
    const int64_t position = p.baseMs + static_cast<int64_t>(time::NowMs() - p.startedAt);
    return std::min(position, p.durationMs);
}

// The first message at or after the position.
size_t MessageAt(const Player& p, int64_t position)
{
    // A binary search, which relies on messages being sorted by time. A message exactly at the
    // position is still to be played, and a position past the last message gives messages.size().
    return static_cast<size_t>(
        std::lower_bound(p.messages.begin(), p.messages.end(), position,
                         [](const std::pair<int64_t, uint32_t>& m, int64_t at) { return m.first < at; }) -
        p.messages.begin());
}

// Logs the messages playing has reached, at the device time it reached
// each. Lock held.
void PlayMessagesTo(Player& p, int64_t position)
{
    // The time logged is when the message was due, not when this ran: with baseMs 400 and
    // startedAt 5000, a message at 650 is logged at 5250 even if the thread looks at 5300. For
    // that reason this must run before baseMs or startedAt change.
    for (; p.nextMessage < p.messages.size() && p.messages[p.nextMessage].first <= position; ++p.nextMessage)
        sim::audio::AppendMidi(p.startedAt + static_cast<uint64_t>(p.messages[p.nextMessage].first - p.baseMs),
                               p.messages[p.nextMessage].second);
}

// ---- Content ----

class Reader {
public:
    // A bounds-checked cursor over bytes it does not own, so the buffer must outlive it. A copy
    // has its own offset and moves independently of the original.
    Reader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    // offset_ never passes length_, so the subtraction cannot wrap. Writing it as offset_ + n <=
    // length_ could overflow for a huge n taken from the content.
    bool Has(size_t n) const { return n <= length_ - offset_; }
    bool Byte(uint32_t* out)
    {
        if (!Has(1))
            return false;
        *out = data_[offset_++];
        return true;
    }
    // Reads n bytes, most significant first; n may be at most 4 to fit the result. When too few
    // bytes are left, neither the offset nor the output changes.
    bool Big(size_t n, uint32_t* out)
    {
        if (!Has(n))
            return false;
        uint32_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value = value << 8 | data_[offset_ + i];
        offset_ += n;
        *out = value;
        return true;
    }
    // A variable-length quantity of at most four bytes.
    bool Vlq(uint32_t* out)
    {
        uint32_t value = 0;
        // Each byte gives seven bits, high group first, and a set top bit means that more follow.
        // The bytes 0x81 0x48 give 1 << 7 | 0x48 = 200. A fourth byte with the top bit still set
        // makes the quantity malformed.
        for (int i = 0; i < 4; ++i) {
            uint32_t b = 0;
            if (!Byte(&b))
                return false;
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) {
                *out = value;
                return true;
            }
        }
        return false;
    }
    bool Skip(size_t n)
    {
        if (!Has(n))
            return false;
        offset_ += n;
        return true;
    }
    // Moves on only when the four bytes match, so after a mismatch the caller can still skip or
    // inspect them.
    bool Tag(const char* tag)
    {
        if (!Has(4) || std::memcmp(data_ + offset_, tag, 4) != 0)
            return false;
        offset_ += 4;
        return true;
    }
    size_t Offset() const { return offset_; }
    const uint8_t* Here() const { return data_ + offset_; }

private:
    const uint8_t* data_;
    size_t length_;
    size_t offset_ = 0;
};

// One track's events: its tempo changes {tick, microseconds per quarter},
// its channel messages {tick, status | data1 << 8 | data2 << 16} and its
// last tick. False for a malformed track.
bool ReadTrack(Reader r, std::vector<std::pair<uint64_t, uint32_t>>* tempos,
               std::vector<std::pair<uint64_t, uint32_t>>* messages, uint64_t* endTick)
{
    // Events store their distance from the previous one; the sum is the absolute tick, which lets
    // events of different tracks be merged later.
    uint64_t tick = 0;
    // The last channel status seen, for running status. Zero means there has been none yet, and a
    // data byte in that state makes the track malformed.
    uint32_t status = 0;
    while (r.Has(1)) {
        uint32_t delta = 0;
        if (!r.Vlq(&delta))
            return false;
        tick += delta;
        uint32_t first = 0;
        if (!r.Byte(&first))
            return false;
        if (first == 0xFF) {
            uint32_t type = 0;
            uint32_t length = 0;
            // The length is checked against the rest of the track here, so the reads of the
            // event's body below cannot fail.
            if (!r.Byte(&type) || !r.Vlq(&length) || !r.Has(length))
                return false;
            // A tempo change. The bytes 07 A1 20 give 500000 microseconds per quarter note, which
            // is 120 bpm. Zero is refused because it would make time stand still.
            if (type == 0x51 && length == 3) {
                uint32_t tempo = 0;
                r.Big(3, &tempo);
                if (tempo == 0)
                    return false;
                tempos->push_back({tick, tempo});
            } else {
                r.Skip(length);
            }
            // End of track: bytes after it in the chunk are not read. A track that simply runs out
            // of bytes after a whole event is accepted as well.
            if (type == 0x2F)
                break;
            continue;
        }
        // System exclusive data is stepped over by its length; its delta time has already been
        // counted in tick.
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length = 0;
            if (!r.Vlq(&length) || !r.Skip(length))
                return false;
            continue;
        }
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, other channel
        // messages two. When the first byte is not a status byte, the running status decides.
        const size_t length = ((first & 0x80 ? first : status) & 0xF0) == 0xC0 ||
                                      ((first & 0x80 ? first : status) & 0xF0) == 0xD0
                                  ? 1
                                  : 2;
        uint32_t data[2] = {0, 0};
        size_t taken = 0;
        if (first & 0x80) {
            status = first;
        } else {
            // Running status: this byte is the first data byte.
            if (status == 0)
                return false;
            data[taken++] = first;
        }
        // Under running status one data byte is already taken, so only the rest is read. The bytes
        // 90 3C 40 end up packed as 0x403C90; a one-byte message leaves its third byte zero.
        while (taken < length)
            if (!r.Byte(&data[taken++]))
                return false;
        messages->push_back({tick, status | (data[0] & 0x7F) << 8 | (data[1] & 0x7F) << 16});
    }
    *endTick = std::max(*endTick, tick);
    return true;
}

// The engine reports durations in 32-bit milliseconds: a file longer than
// that (only a made-up one is) reports the most it can.
constexpr uint64_t kMaxDurationMicros = uint64_t(0xFFFFFFFF) * 1000;

// ticks x rate / per, without overflowing for any ticks a file can give:
// at most kMaxDurationMicros.
uint64_t Scaled(uint64_t ticks, uint64_t rate, uint64_t per)
{
    // Dividing first keeps the product small. For 720 ticks at rate 500000 per 480, whole is 1 and
    // part is 240, so the result is 500000 + 250000 = 750000. The check below catches a whole part
    // whose product would pass the limit.
    const uint64_t whole = ticks / per, part = ticks % per;
    if (rate != 0 && whole > kMaxDurationMicros / rate)
        return kMaxDurationMicros;
    // part < per <= 0xFFFF and rate < 2^24 keep the product in range.
    return std::min(kMaxDurationMicros, whole * rate + part * rate / per);
}

// The file's duration in ms (-1 when the file is malformed) and, when asked
// for, its channel messages in time order {ms, message}.
int64_t ReadMidi(const uint8_t* data, size_t length, std::vector<std::pair<int64_t, uint32_t>>* timeline)
{
    Reader r(data, length);
    uint32_t headerLength = 0;
    uint32_t format = 0;
    uint32_t tracks = 0;
    uint32_t division = 0;
    // The header may be longer than the six bytes used here, and the surplus is skipped. A
    // division of zero is refused because it later serves as a divisor.
    if (!r.Tag("MThd") || !r.Big(4, &headerLength) || headerLength < 6 || !r.Big(2, &format) ||
        !r.Big(2, &tracks) || !r.Big(2, &division) || !r.Skip(headerLength - 6) || division == 0 || tracks == 0)
        return -1;
    std::vector<std::pair<uint64_t, uint32_t>> tempos;
    std::vector<std::pair<uint64_t, uint32_t>> messages;
    uint64_t endTick = 0;
    uint32_t found = 0;
    // Chunks of other kinds are stepped over without being counted. Reading stops once the
    // promised number of tracks is found, so trailing bytes do not matter, while too few tracks
    // make the file malformed.
    while (found < tracks && r.Has(8)) {
        const bool isTrack = r.Tag("MTrk");
        if (!isTrack && !r.Skip(4))
            return -1;
        uint32_t size = 0;
        if (!r.Big(4, &size) || !r.Has(size))
            return -1;
        if (isTrack) {
            // The track gets a reader limited to its own chunk, so a malformed track cannot read
            // into the next one. All tracks add to the same lists, and endTick becomes the latest
            // end among them.
            if (!ReadTrack(Reader(r.Here(), size), &tempos, &messages, &endTick))
                return -1;
            ++found;
        }
        r.Skip(size);
    }
    if (found != tracks)
        return -1;
    // Each message's tick in microseconds, and the end's, through the tempo
    // map (120 bpm until the first change) or the SMPTE rate.
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Tracks were read one after another, so the lists are not yet in time order. Stable sorting
    // keeps file order at equal ticks: messages stay in sequence, and of two tempo changes at one
    // tick the later one stays in force.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint64_t smpteRate = 0;
    if (division & 0x8000) {
        // In the SMPTE form the high byte is the negated frame rate and the low byte the ticks per
        // frame. 0xE728 gives 25 frames of 40 ticks, so 1000 ticks per second, and tempo changes
        // have no effect.
        const int fps = -static_cast<int8_t>(division >> 8);
        const int perFrame = static_cast<int>(division & 0xFF);
        if (fps <= 0 || perFrame == 0)
            return -1;
        smpteRate = static_cast<uint64_t>(fps) * perFrame;
    }
    // The state of the walk through the tempo map: micros is the time at tick, and tempo applies
    // from there on. nextTempo is the first change not yet passed.
    uint64_t micros = 0;
    uint64_t tick = 0;
    uint64_t tempo = 500000;
    size_t nextTempo = 0;
    // Works forward only, so it must be called with ticks that never decrease; that is why the
    // sorted messages come first and endTick last. With division 480 and a change from 500000 to
    // 250000 at tick 960, tick 1440 gives 1000000 + 250000 microseconds, or 1250 ms.
    auto microsAt = [&](uint64_t at) {
        if (smpteRate != 0)
            return Scaled(at, 1000000, smpteRate);
        while (nextTempo < tempos.size() && tempos[nextTempo].first <= at) {
            micros = std::min(kMaxDurationMicros, micros + Scaled(tempos[nextTempo].first - tick, tempo, division));
            tick = tempos[nextTempo].first;
            tempo = tempos[nextTempo].second;
            ++nextTempo;
        }
        return std::min(kMaxDurationMicros, micros + Scaled(at - tick, tempo, division));
    };
    if (timeline) {
        timeline->clear();
        for (const auto& [at, message] : messages)
            if (at <= endTick)
                timeline->push_back({static_cast<int64_t>(microsAt(at) / 1000), message});
    }
    return static_cast<int64_t>(microsAt(endTick) / 1000);
}

int64_t MidiDurationMs(const uint8_t* data, size_t length)
{
    return ReadMidi(data, length, nullptr);
}

int64_t SmafDurationMs(const uint8_t* data, size_t length)
{
    Reader r(data, length);
    uint32_t size = 0;
    // The size in the header must fit in the buffer. Chunks are then read only within that size,
    // and bytes beyond it are ignored.
    if (!r.Tag("MMMD") || !r.Big(4, &size) || !r.Has(size))
        return -1;
    Reader chunks(r.Here(), size);
    int64_t trackBytes = 0;
    bool contents = false;
    while (chunks.Has(8)) {
        // Remembered before the skip, because the kind of chunk is looked at only after its size
        // has proved valid. Has(8) guarantees that the four bytes exist.
        const uint8_t* id = chunks.Here();
        chunks.Skip(4);
        uint32_t chunkSize = 0;
        if (!chunks.Big(4, &chunkSize) || !chunks.Skip(chunkSize))
            return -1;
        if (std::memcmp(id, "CNTI", 4) == 0)
            contents = true;
        else if (std::memcmp(id, "MTR", 3) == 0)
            trackBytes += chunkSize;
    }
    // What is left is the file's check sum (two bytes) at most.
    if (!contents || chunks.Has(3))
        return -1;
    // The length is derived from size, not from the events: 10 ms for each byte in the track
    // chunks, so 300 bytes give 3000 ms.
    return trackBytes * 10;
}

// ---- The engine thread ----

struct Due {
    DWORD player;
    bool loop;
    MBTerminationCallback onEnd;
    MBLoopCallback onLoop;
    DWORD user;
};

void RunEngineThread()
{
    Model& m = TheModel();
    std::unique_lock<std::mutex> hold(m.lock);
    for (;;) {
        std::vector<Due> due;
        // Milliseconds until the nearest event among the running players, or -1 when none is
        // waiting for one.
        int64_t nextMs = -1;
        for (auto& [handle, p] : m.players) {
            if (!p.running || p.paused)
                continue;
            // Messages are logged up to the position before the end is handled, so the last ones
            // of a pass come out before nextMessage is reset.
            const int64_t position = PositionMs(p);
            PlayMessagesTo(p, position);
            const int64_t left = p.durationMs - position;
            if (left > 0) {
                // Sleeps until the next message or the end, whichever is sooner. Messages up to
                // the position have just been played, so the next one is later and the wait is
                // above zero.
                int64_t wait = left;
                if (p.nextMessage < p.messages.size())
                    wait = std::min(wait, p.messages[p.nextMessage].first - position);
                nextMs = nextMs < 0 ? wait : std::min(nextMs, wait);
                continue;
            }
            // passesDone does not yet include the pass that just ended. With loopCount 3 the test
            // is 1 < 3, 2 < 3, then 3 < 3: two loop callbacks and then one termination callback.
            const bool again = p.looping && (p.loopCount == 0 || p.passesDone + 1 < p.loopCount);
            ++p.passesDone;
            if (again) {
                // The next pass began when this one ended, however late this
                // thread looks.
                p.startedAt += static_cast<uint64_t>(p.durationMs - p.baseMs);
                p.baseMs = 0;
                p.nextMessage = 0;
            } else {
                p.running = false;
                p.baseMs = p.durationMs;
            }
            due.push_back({handle, again, p.onEnd, p.onLoop, p.user});
        }
        // After the callbacks the scan starts over instead of waiting: they or other threads may
        // have changed players while the lock was free, and their notification would have found
        // nobody waiting. A long clock advance is also worked off here, one pass for each player
        // per round.
        if (!due.empty()) {
            hold.unlock();
            for (const Due& d : due) {
                if (d.loop && d.onLoop)
                    d.onLoop(d.player, d.user);
                else if (!d.loop && d.onEnd)
                    d.onEnd(d.player, d.user);
            }
            hold.lock();
            continue;
        }
        // With the virtual clock only an advance moves time on; its hook
        // wakes this thread.
        if (nextMs < 0 || time::VirtualClockEnabled())
            m.changed.wait(hold);
        else
            m.changed.wait_for(hold, std::chrono::milliseconds(nextMs));
    }
}

void WakeEngineThread()
{
    // Under the lock: the engine thread may have read the clock just before
    // this advance and not be waiting yet; without the lock the wake-up would
    // be lost and it would sleep past every pass the advance made due.
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    m.changed.notify_all();
}

// Lock held.
void StartEngineThread(Model& m)
{
    // The hook and the thread are set up once per process. The new thread first blocks on the
    // lock, which the caller still holds, so it sees the engine only when creation is complete.
    if (m.threadStarted)
        return;
    m.threadStarted = true;
    time::AddClockAdvanceHook(WakeEngineThread);
    std::thread(RunEngineThread).detach();
}

// ---- The exports ----

Player* FindPlayer(Model& m, MBPlayer handle)
{
    // The pointer is good only while the lock is held, since another thread could otherwise remove
    // the player.
    return m.players.Find(handle);
}

constexpr MBResult kBadHandle = 2;
constexpr MBResult kBadContent = 3;
constexpr MBResult kNotLoaded = 4;
constexpr MBResult kNoMoreHandles = 5;  // every handle of the kind is live

MBEngine CreateEngageSystem(int32_t maxVoices, int32_t a, int32_t b, void* record, MBResult* error)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    MBResult result = Call(m, "mbCreateEngageSystem",
                           std::to_string(maxVoices) + " " + std::to_string(a) + " " + std::to_string(b));
    if (error)
        *error = result;
    // An already engaged result is reported through error but still yields a handle, so callers
    // cannot take a nonzero error alone as failure. Any other nonzero result gives handle 0.
    if (result != 0 && result != MB_ERROR_ALREADY_ENGAGED)
        return 0;
    if (record)
        std::memset(record, 0, 16);
    const DWORD handle = m.engines.Add(Engine{});
    if (!handle) {
        if (error)
            *error = kNoMoreHandles;
        return 0;
    }
    StartEngineThread(m);
    return handle;
}

// The common path of the engine calls: lock, log, look up, act. The action runs with the lock held
// and only when no failure is set for the name. A bad handle takes precedence over a set failure,
// though the failure has then already been counted down.
template <typename F>
MBResult WithEngine(const char* name, MBEngine engine, const std::string& arguments, F&& action)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    MBResult result = Call(m, name, arguments.empty() ? EngineName(engine) : EngineName(engine) + " " + arguments);
    Engine* found = m.engines.Find(engine);
    if (!found)
        return kBadHandle;
    if (result == 0)
        action(*found);
    return result;
}

MBResult GetOutputFormat(MBEngine engine, MBAudioFormat* format)
{
    // Reports the same fixed format each time; SetOutputFormat only logs its sample rate and
    // stores nothing.
    return WithEngine("mbGetOutputHardwareAudioFormat", engine, "", [&](Engine&) {
        if (format)
            *format = MBAudioFormat{2, 44100, 16, 0};
    });
}

MBResult SetOutputFormat(MBEngine engine, const MBAudioFormat* format)
{
    return WithEngine("mbSetOutputHardwareAudioFormat", engine,
                      format ? std::to_string(format->sampleRate) : "null", [](Engine&) {});
}

MBResult SetDrcParameters(MBEngine engine, const MBParameter* list)
{
    std::string arguments;
    // The list ends at the first entry without a name, and a null list counts as empty. The log
    // shows the entries as name=value, separated by spaces.
    for (const MBParameter* p = list; p && p->name; ++p)
        arguments += (arguments.empty() ? "" : " ") + std::string(p->name) + "=" + std::to_string(p->value);
    return WithEngine("mbSetDRCParameters", engine, arguments, [](Engine&) {});
}

MBResult EngageDrc(MBEngine engine, int32_t on)
{
    return WithEngine("mbEngageDRC", engine, std::to_string(on), [](Engine&) {});
}

int32_t IsFeatureSupported(DWORD feature)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(feature));
    // Called for the log; its result does not affect the answer, which depends on the feature and
    // on SetNormalizerSupported.
    Call(m, "mbIsFeatureSupported", hex);
    return feature == MB_FEATURE_MIDI_NORMALIZER && m.normalizer ? 1 : 0;
}

MBResult EnableMidiNormalizer(MBEngine engine, int32_t on)
{
    return WithEngine("mbEnableMidiNormalizer", engine, std::to_string(on), [](Engine&) {});
}

MBResult SetAutoDisconnectTime(MBEngine engine, int32_t ms)
{
    return WithEngine("mbSetAutoDisconnectTime", engine, std::to_string(ms), [](Engine&) {});
}

MBResult EngageOutput(MBEngine engine)
{
    return WithEngine("mbEngageOutputHardware", engine, "", [](Engine& e) { e.engaged = true; });
}

MBResult DisengageOutput(MBEngine engine)
{
    return WithEngine("mbDisengageOutputHardware", engine, "", [](Engine& e) { e.engaged = false; });
}

int32_t IsOutputEngaged(MBEngine engine, MBResult* error)
{
    // Stays false when the call fails, so the caller gets 0 and learns the reason only through
    // error.
    bool engaged = false;
    MBResult result = WithEngine("mbIsOutputHardwareEngaged", engine, "", [&](Engine& e) { engaged = e.engaged; });
    if (error)
        *error = result;
    return engaged ? 1 : 0;
}

MBResult AddBankFromMemory(MBEngine engine, const void* memory, DWORD size, int32_t bank, int32_t flags)
{
    return WithEngine("mbAddBankFromMemory", engine,
                      std::to_string(size) + " " + std::to_string(bank) + " " + std::to_string(flags),
                      [&](Engine& e) {
                          if (memory && size > 0)
                              ++e.banks;
                      });
}

MBResult RemoveBank(MBEngine engine, int32_t bank)
{
    return WithEngine("mbRemoveBank", engine, std::to_string(bank), [](Engine& e) { e.banks = 0; });
}

MBResult Destroy(DWORD handle)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    // Engines and players share the call; their handles do not overlap.
    if (m.engines.Find(handle)) {
        MBResult result = Call(m, "mbDestroy", EngineName(handle));
        if (result == 0)
            m.engines.Remove(handle);
        return result;
    }
    // A handle that is no engine is logged under a player's name, even if it turns out to be
    // unknown.
    MBResult result = Call(m, "mbDestroy", PlayerName(handle));
    if (!m.players.Find(handle))
        return kBadHandle;
    if (result == 0)
        m.players.Remove(handle);
    return result;
}

MBPlayer CreateMidiFilePlayer(MBEngine engine, MBResult* error)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    MBResult result = Call(m, "mbCreateMidiFilePlayer", EngineName(engine));
    // A failure set for the call is kept as it is; the engine is checked only when there is none.
    if (result == 0 && !m.engines.Find(engine))
        result = kBadHandle;
    if (error)
        *error = result;
    if (result != 0)
        return 0;
    const DWORD handle = m.players.Add(FreshPlayer(engine));
    if (!handle && error)
        *error = kNoMoreHandles;
    return handle;
}

// The player counterpart of WithEngine, except that the action returns the result. The
// notification at the end makes the engine thread work out its wait again: after a Start it may be
// waiting with no time limit, and after a SetPosition the end may be nearer than it assumed.
template <typename F>
MBResult WithPlayer(const char* name, MBPlayer player, const std::string& arguments, F&& action)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    MBResult result = Call(m, name, arguments.empty() ? PlayerName(player) : PlayerName(player) + " " + arguments);
    Player* p = FindPlayer(m, player);
    if (!p)
        return kBadHandle;
    if (result == 0)
        result = action(*p);
    m.changed.notify_all();
    return result;
}

MBResult SetTerminationCallback(MBPlayer player, MBTerminationCallback callback, DWORD user, int32_t flags)
{
    return WithPlayer("mbSetPlayerTerminationCallback", player, std::to_string(user) + " " + std::to_string(flags),
                      [&](Player& p) {
                          p.onEnd = callback;
                          p.user = user;
                          return 0;
                      });
}

MBResult SetLoopCallback(MBPlayer player, MBLoopCallback callback, DWORD user)
{
    return WithPlayer("mbSetPlayerLoopCallback", player, std::to_string(user), [&](Player& p) {
        p.onLoop = callback;
        p.user = user;
        return 0;
    });
}

MBResult LoadFromMemory(MBPlayer player, const void* data, int32_t loadType, DWORD length, int32_t flags)
{
    return WithPlayer(
        "mbLoadFromMemory", player,
        std::to_string(loadType) + " " + std::to_string(length) + " " + std::to_string(flags), [&](Player& p) {
            // The content is measured before the player is touched, so a failed load leaves the
            // earlier content in place. Nothing points into the caller's memory afterwards, since
            // messages are copied out. An unknown load type counts as bad content.
            const int64_t duration = data ? ContentDurationMs(static_cast<const uint8_t*>(data), length, loadType)
                                          : -1;
            if (duration < 0)
                return kBadContent;
            p.loaded = true;
            p.durationMs = duration;
            p.messages.clear();
            p.nextMessage = 0;
            if (loadType == MB_LOAD_TYPE_MIDI)
                ReadMidi(static_cast<const uint8_t*>(data), length, &p.messages);
            return 0;
        });
}

MBResult Preroll(MBPlayer player)
{
    return WithPlayer("mbPreroll", player, "", [](Player& p) {
        if (!p.loaded)
            return kNotLoaded;
        p.prerolled = true;
        return 0;
    });
}

MBResult Unload(MBPlayer player)
{
    return WithPlayer("mbUnload", player, "", [](Player& p) {
        // Clears the callbacks, looping and volume along with the content, so a caller that loads
        // again has to set them again.
        p = FreshPlayer(p.engine);
        return 0;
    });
}

MBResult Start(MBPlayer player)
{
    return WithPlayer("mbStart", player, "", [](Player& p) {
        if (!p.loaded)
            return kNotLoaded;
        p.running = true;
        p.paused = false;
        p.passesDone = 0;
        // Playing goes on from where Stop or SetPosition left it. Only a player at its end starts
        // over from 0, as it would otherwise finish at once.
        if (p.baseMs >= p.durationMs)
            p.baseMs = 0;
        p.startedAt = time::NowMs();
        p.nextMessage = MessageAt(p, p.baseMs);
        return 0;
    });
}

MBResult Stop(MBPlayer player, int32_t flags)
{
    return WithPlayer("mbStop", player, std::to_string(flags), [](Player& p) {
        // The position must be taken while running is still true, because PositionMs then counts
        // the time since startedAt. Messages due by now are logged before baseMs moves.
        const int64_t position = PositionMs(p);
        PlayMessagesTo(p, position);
        p.baseMs = position;
        p.running = false;
        p.paused = false;
        return 0;
    });
}

MBResult Pause(MBPlayer player)
{
    return WithPlayer("mbPause", player, "", [](Player& p) {
        // A paused player still counts as running, which is how Resume tells it from a stopped
        // one. The engine thread passes over it until then.
        if (!p.running)
            return kNotLoaded;
        const int64_t position = PositionMs(p);
        PlayMessagesTo(p, position);
        p.baseMs = position;
        p.paused = true;
        return 0;
    });
}

MBResult Resume(MBPlayer player)
{
    return WithPlayer("mbResume", player, "", [](Player& p) {
        if (!p.running)
            return kNotLoaded;
        p.paused = false;
        // Pause stored the position in baseMs, so a new start time is enough and the paused time
        // does not count as played.
        p.startedAt = time::NowMs();
        return 0;
    });
}

MBResult EnableLooping(MBPlayer player, int32_t on)
{
    return WithPlayer("mbEnableLooping", player, std::to_string(on), [&](Player& p) {
        p.looping = on != 0;
        return 0;
    });
}

MBResult SetLoopCount(MBPlayer player, int32_t count)
{
    return WithPlayer("mbSetLoopCount", player, std::to_string(count), [&](Player& p) {
        // Takes effect only while looping is on, and is read when a pass ends, so a change during
        // playing applies to the current pass.
        p.loopCount = count;
        return 0;
    });
}

MBResult SetVolume(MBPlayer player, int32_t volume)
{
    return WithPlayer("mbSetVolume", player, std::to_string(volume), [&](Player& p) {
        if (volume < 0 || volume > 1000)
            return kBadContent;
        p.volume = volume;
        return 0;
    });
}

DWORD GetPosition(MBPlayer player, MBResult* error)
{
    int64_t position = 0;
    MBResult result = WithPlayer("mbGetPosition", player, "", [&](Player& p) {
        if (!p.loaded)
            return kNotLoaded;
        position = PositionMs(p);
        return 0;
    });
    if (error)
        *error = result;
    return static_cast<DWORD>(position);
}

MBResult SetPosition(MBPlayer player, DWORD ms)
{
    return WithPlayer("mbSetPosition", player, std::to_string(ms), [&](Player& p) {
        if (!p.loaded)
            return kNotLoaded;
        // Messages up to the old position are logged first; those jumped over are not logged at
        // all. The target is capped at the duration, and a running player moved there ends at the
        // engine thread's next look.
        PlayMessagesTo(p, PositionMs(p));
        p.baseMs = std::min<int64_t>(ms, p.durationMs);
        p.startedAt = time::NowMs();
        p.nextMessage = MessageAt(p, p.baseMs);
        return 0;
    });
}

DWORD GetDuration(MBPlayer player, MBResult* error)
{
    int64_t duration = 0;
    MBResult result = WithPlayer("mbGetDuration", player, "", [&](Player& p) {
        if (!p.loaded)
            return kNotLoaded;
        duration = p.durationMs;
        return 0;
    });
    if (error)
        *error = result;
    return static_cast<DWORD>(duration);
}

// Gives exports of different signatures one pointer type for the table. A caller must convert it
// back to the exact signature before calling.
template <typename F>
FARPROC Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

std::vector<std::string> CallLog()
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // logging.
    return m.log;
}

void Reset()
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    m.log.clear();
    m.failures.clear();
    m.normalizer = true;
    // Engines and players are dropped without callbacks. The engine thread keeps running and finds
    // no players at its next look.
    m.engines.Reset();
    m.players.Reset();
}

void FailCall(const std::string& name, int32_t result, int times)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    // The name is the exported one, such as "mbStart", as that is what Call looks up. A second
    // call for the same name replaces the first, including its count.
    m.failures[name] = Failure{result, times};
}

void SetNormalizerSupported(bool supported)
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    m.normalizer = supported;
}

int BankCount()
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    int banks = 0;
    for (const auto& entry : m.engines)
        banks += entry.second.banks;
    return banks;
}

bool OutputEngaged()
{
    Model& m = TheModel();
    std::lock_guard<std::mutex> hold(m.lock);
    for (const auto& entry : m.engines) {
        if (entry.second.engaged)
            return true;
    }
    return false;
}

// Needs no lock, as it works on the given bytes alone; LoadFromMemory relies on this by calling it
// with the lock held. A negative result means malformed content or an unknown type.
int64_t ContentDurationMs(const uint8_t* data, size_t length, int32_t loadType)
{
    if (loadType == MB_LOAD_TYPE_MIDI)
        return MidiDurationMs(data, length);
    if (loadType == MB_LOAD_TYPE_SMAF)
        return SmafDurationMs(data, length);
    return -1;
}

}  // namespace bae

// The names match those passed to Call, so one spelling serves for the export, the log and
// FailCall. An export added here should keep to that.
std::vector<module::LibraryExport> MobileBaeExports()
{
    using namespace bae;
    return {
        {"mbCreateEngageSystem", 0, Proc(&CreateEngageSystem)},
        {"mbGetOutputHardwareAudioFormat", 0, Proc(&GetOutputFormat)},
        {"mbSetOutputHardwareAudioFormat", 0, Proc(&SetOutputFormat)},
        {"mbSetDRCParameters", 0, Proc(&SetDrcParameters)},
        {"mbEngageDRC", 0, Proc(&EngageDrc)},
        {"mbIsFeatureSupported", 0, Proc(&IsFeatureSupported)},
        {"mbEnableMidiNormalizer", 0, Proc(&EnableMidiNormalizer)},
        {"mbSetAutoDisconnectTime", 0, Proc(&SetAutoDisconnectTime)},
        {"mbEngageOutputHardware", 0, Proc(&EngageOutput)},
        {"mbDisengageOutputHardware", 0, Proc(&DisengageOutput)},
        {"mbIsOutputHardwareEngaged", 0, Proc(&IsOutputEngaged)},
        {"mbAddBankFromMemory", 0, Proc(&AddBankFromMemory)},
        {"mbRemoveBank", 0, Proc(&RemoveBank)},
        {"mbDestroy", 0, Proc(&Destroy)},
        {"mbCreateMidiFilePlayer", 0, Proc(&CreateMidiFilePlayer)},
        {"mbSetPlayerTerminationCallback", 0, Proc(&SetTerminationCallback)},
        {"mbSetPlayerLoopCallback", 0, Proc(&SetLoopCallback)},
        {"mbLoadFromMemory", 0, Proc(&LoadFromMemory)},
        {"mbPreroll", 0, Proc(&Preroll)},
        {"mbUnload", 0, Proc(&Unload)},
        {"mbStart", 0, Proc(&Start)},
        {"mbStop", 0, Proc(&Stop)},
        {"mbPause", 0, Proc(&Pause)},
        {"mbResume", 0, Proc(&Resume)},
        {"mbEnableLooping", 0, Proc(&EnableLooping)},
        {"mbSetLoopCount", 0, Proc(&SetLoopCount)},
        {"mbSetVolume", 0, Proc(&SetVolume)},
        {"mbGetPosition", 0, Proc(&GetPosition)},
        {"mbSetPosition", 0, Proc(&SetPosition)},
        {"mbGetDuration", 0, Proc(&GetDuration)},
    };
}

}  // namespace platform::device
