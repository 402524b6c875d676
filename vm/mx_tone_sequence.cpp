#include "km_tone_sequence.h"

#include "mx_sections.h"

#include <climits>
#include <cstring>

namespace {

// Command bytes of the format.
enum : uint8_t {
    kVersion = 0xFE,
    kTempo = 0xFD,
    kResolution = 0xFC,
    kBlockStart = 0xFB,
    kBlockEnd = 0xFA,
    kPlayBlock = 0xF9,
    kSetVolume = 0xF8,
    kRepeat = 0xF7,
    kSilence = 0xFF,
};

constexpr int32_t kNoTempo = 255;
constexpr int32_t kNoReturn = 255;
constexpr int32_t kDefaultTempo = 30;
constexpr int32_t kInitialResolution = 64;
constexpr uint8_t kInitialVolume = 100;
constexpr int32_t kHeaderLength = 2;
constexpr int64_t kMicrosecondsPerMinute = 60000000;

}  // namespace

struct KmToneBlock {
    KmToneBlock* next;
    int32_t number;
    int32_t start;           // first byte after BLOCK_START and its number
    int32_t end;             // position of its BLOCK_END
    int32_t returnPosition;  // kNoReturn while not being played
};
DEVICE_LAYOUT_ASSERT(sizeof(KmToneBlock) == 20);

struct KmToneSequence {
    KmToneSequence* next;  // list of open sequences
    const uint8_t* data;
    int32_t length;
    KmToneBlock* blocks;
    int32_t tempo;
    int32_t resolution;
    int32_t start;  // first byte after the header and the block definitions
    int32_t current;
    int32_t total;  // microseconds
    int32_t eventCount;
    uint8_t volume;
    int32_t timeUnit;   // microseconds per unit
    int32_t remainder;  // units of silence owed after a seek
};
DEVICE_LAYOUT_ASSERT(sizeof(KmToneSequence) == 52);

struct KmToneState {
    KmToneSequence* open;
    KmToneAllocFunc allocate;
    KmToneFreeFunc release;
};

MX_VMBSS(KmToneState, g_kmTone);

namespace {

enum class StepKind { Error, NotEvent, Note, PlayBlock, Volume, Repeat };

struct Step {
    StepKind kind;
    int32_t note;   // Note: 0..127 or KM_TONE_SILENCE
    int32_t value;  // duration, block number, volume or multiplier
    int32_t next;   // position after the event
};

bool IsNoteOrSilence(uint8_t c)
{
    return c < 128 || c == kSilence;
}

bool IsDuration(uint8_t d)
{
    return d >= 1 && d <= 127;
}

// Reads the event at position p. Every byte it looks at is checked against
// the length; a value outside its range is an error.
Step EventStep(const KmToneSequence* s, int32_t p)
{
    Step step{StepKind::Error, 0, 0, p};
    if (p < 0 || p >= s->length)
        return step;
    const uint8_t c = s->data[p];
    const bool note = IsNoteOrSilence(c);
    if (!note && c != kPlayBlock && c != kSetVolume && c != kRepeat) {
        step.kind = StepKind::NotEvent;
        return step;
    }
    if (p + 1 >= s->length)
        return step;
    const uint8_t v = s->data[p + 1];
    if (note) {
        if (!IsDuration(v))
            return step;
        step.kind = StepKind::Note;
        step.note = c == kSilence ? int32_t{KM_TONE_SILENCE} : int32_t{c};
    } else if (c == kPlayBlock) {
        if (v > 127)
            return step;
        step.kind = StepKind::PlayBlock;
    } else if (c == kSetVolume) {
        if (v > 100)
            return step;
        step.kind = StepKind::Volume;
    } else {
        // The repeated note is read as the next event; it is checked here so
        // that a repeat never stands before anything else.
        if (v < 2 || v > 127 || p + 3 >= s->length || !IsNoteOrSilence(s->data[p + 2]) ||
            !IsDuration(s->data[p + 3]))
            return step;
        step.kind = StepKind::Repeat;
    }
    step.value = v;
    step.next = p + 2;
    return step;
}

KmToneBlock* FindBlock(const KmToneSequence* s, int32_t number)
{
    for (KmToneBlock* block = s->blocks; block; block = block->next) {
        if (block->number == number)
            return block;
    }
    return nullptr;
}

bool Parse(KmToneSequence* s)
{
    const uint8_t* d = s->data;
    const int32_t n = s->length;
    int32_t p = kHeaderLength;  // the header check leaves at least two bytes

    if (d[p] == kTempo) {
        if (p + 1 >= n || d[p + 1] < 5 || d[p + 1] > 127)
            return false;
        s->tempo = d[p + 1];
        p += 2;
        if (p >= n)
            return false;
    }
    if (d[p] == kResolution) {
        if (p + 1 >= n || d[p + 1] < 1 || d[p + 1] > 127)
            return false;
        s->resolution = d[p + 1];
        p += 2;
        if (p >= n)
            return false;
    }

    KmToneBlock** tail = &s->blocks;
    while (d[p] == kBlockStart) {
        if (p + 1 >= n || d[p + 1] > 127)
            return false;
        const int32_t number = d[p + 1];
        p += 2;
        if (p >= n || FindBlock(s, number))
            return false;
        auto* block = static_cast<KmToneBlock*>(g_kmTone.allocate(sizeof(KmToneBlock)));
        if (!block)
            return false;
        std::memset(block, 0, sizeof *block);
        block->number = number;
        block->start = p;
        block->returnPosition = kNoReturn;
        *tail = block;
        tail = &block->next;
        for (;;) {
            const Step step = EventStep(s, p);
            if (step.kind == StepKind::Error)
                return false;
            if (step.kind == StepKind::NotEvent)
                break;
            // Only blocks defined before this one may be played: no block
            // can reach itself, so playing always ends.
            if (step.kind == StepKind::PlayBlock && (step.value == number || !FindBlock(s, step.value)))
                return false;
            p = step.next;
        }
        if (d[p] != kBlockEnd || p + 1 >= n || d[p + 1] != number)
            return false;
        block->end = p;
        p += 2;
        if (p >= n)
            return false;
    }

    s->start = p;
    while (p < n) {
        const Step step = EventStep(s, p);
        if (step.kind == StepKind::Error || step.kind == StepKind::NotEvent)
            return false;
        if (step.kind == StepKind::PlayBlock && !FindBlock(s, step.value))
            return false;
        p = step.next;
    }
    if (s->tempo == kNoTempo)
        s->tempo = kDefaultTempo;
    return true;
}

struct RawEvent {
    int32_t note;
    int64_t duration;  // units; may exceed 32 bits before the open has checked the total
    uint8_t volume;
};

// Plays on to the next note or silence, spending at most *budget steps.
// 1 event, 0 end, -1 error (including an exhausted budget).
int NextEvent(KmToneSequence* s, RawEvent* event, int32_t* budget)
{
    if (s->timeUnit < 1)
        return -1;
    if (s->remainder > 0) {
        *event = {KM_TONE_SILENCE, s->remainder, 0};
        s->remainder = 0;
        return 1;
    }
    int64_t multiplier = 1;
    for (;;) {
        if (s->current >= s->length)
            return 0;
        if (--*budget < 0)
            return -1;
        const Step step = EventStep(s, s->current);
        switch (step.kind) {
        case StepKind::Error: return -1;
        case StepKind::NotEvent: {
            const int32_t p = s->current;
            if (s->data[p] != kBlockEnd || p + 1 >= s->length)
                return -1;
            const KmToneBlock* block = FindBlock(s, s->data[p + 1]);
            if (!block)
                return -1;
            s->current = block->returnPosition;
            break;
        }
        case StepKind::PlayBlock: {
            KmToneBlock* block = FindBlock(s, step.value);
            if (!block)
                return -1;
            block->returnPosition = step.next;
            s->current = block->start;
            break;
        }
        case StepKind::Volume:
            s->volume = static_cast<uint8_t>(step.value);
            s->current = step.next;
            break;
        case StepKind::Repeat:
            multiplier = step.value;
            s->current = step.next;
            break;
        case StepKind::Note: {
            const int64_t tick = kMicrosecondsPerMinute / (static_cast<int64_t>(s->tempo) * s->resolution);
            event->note = step.note;
            event->duration = tick * step.value * multiplier / s->timeUnit;
            event->volume = step.note == KM_TONE_SILENCE ? 0 : s->volume;
            s->current = step.next;
            return 1;
        }
        }
    }
}

void Rewind(KmToneSequence* s)
{
    s->current = s->start;
    s->remainder = 0;
    for (KmToneBlock* block = s->blocks; block; block = block->next)
        block->returnPosition = kNoReturn;
}

bool Unlink(KmToneSequence* s)
{
    for (KmToneSequence** link = &g_kmTone.open; *link; link = &(*link)->next) {
        if (*link == s) {
            *link = s->next;
            return true;
        }
    }
    return false;
}

void Free(KmToneSequence* s)
{
    KmToneBlock* block = s->blocks;
    while (block) {
        KmToneBlock* next = block->next;
        g_kmTone.release(block);
        block = next;
    }
    g_kmTone.release(s);
}

// Plays the sequence through once for its total and event count; false when
// it cannot be played or its total does not fit 31 bits.
bool Measure(KmToneSequence* s)
{
    Rewind(s);
    int32_t budget = kKmToneMaxSteps;
    int64_t total = 0;
    int32_t count = 0;
    RawEvent event{};
    for (;;) {
        const int result = NextEvent(s, &event, &budget);
        if (result < 0)
            return false;
        if (result == 0)
            break;
        total += static_cast<int64_t>(s->timeUnit) * event.duration;
        if (total > INT32_MAX)
            return false;
        ++count;
    }
    s->total = static_cast<int32_t>(total);
    s->eventCount = count;
    Rewind(s);
    // Measuring walked over every volume command; the first play starts from
    // the initial volume, not from the one the sequence ends with.
    s->volume = kInitialVolume;
    return true;
}

}  // namespace

int KmToneSeqCheckHeader(const uint8_t* data, int32_t length)
{
    if (!data || length < 4 || data[0] != kVersion || data[1] != 1)
        return -1;
    return 0;
}

KmToneSequence* KmToneSeqOpen(const uint8_t* data, int32_t length, int32_t timeUnit, KmToneAllocFunc allocate,
                              KmToneFreeFunc release)
{
    if (!allocate || !release)
        return nullptr;
    g_kmTone.allocate = allocate;
    g_kmTone.release = release;
    if (KmToneSeqCheckHeader(data, length) != 0)
        return nullptr;
    auto* s = static_cast<KmToneSequence*>(allocate(sizeof(KmToneSequence)));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof *s);
    s->volume = kInitialVolume;
    s->tempo = kNoTempo;
    s->resolution = kInitialResolution;
    KmToneSequence** tail = &g_kmTone.open;
    while (*tail)
        tail = &(*tail)->next;
    *tail = s;
    s->data = data;
    s->length = length;
    s->timeUnit = timeUnit;
    if (timeUnit < 1 || !Parse(s) || !Measure(s)) {
        KmToneSeqClose(s);
        return nullptr;
    }
    return s;
}

int KmToneSeqGetNextEvent(KmToneSequence* sequence, KmToneEvent* event)
{
    if (!sequence || !event)
        return -1;
    // The open played the sequence through within this budget, so a call
    // that needs more is stepping through bytes changed since.
    int32_t budget = kKmToneMaxSteps;
    RawEvent raw{};
    const int result = NextEvent(sequence, &raw, &budget);
    if (result != 1)
        return result;
    event->note = static_cast<int8_t>(raw.note);
    // Within the checked total, so it fits.
    event->duration = static_cast<int32_t>(raw.duration);
    event->volume = raw.volume;
    return 1;
}

int KmToneSeqRewind(KmToneSequence* sequence)
{
    if (!sequence)
        return -1;
    Rewind(sequence);
    return 0;
}

int KmToneSeqSeek(KmToneSequence* sequence, int64_t microseconds)
{
    if (!sequence)
        return -1;
    const int64_t unit = sequence->timeUnit;
    int64_t target = microseconds < 0 ? 0 : microseconds;
    if (target > sequence->total)
        target = sequence->total;
    target = target / unit * unit;
    Rewind(sequence);
    if (target == 0)
        return 0;
    int32_t budget = kKmToneMaxSteps;
    int64_t sum = 0;
    RawEvent event{};
    while (sum < target && NextEvent(sequence, &event, &budget) == 1)
        sum += unit * event.duration;
    if (sum > target)
        sequence->remainder = static_cast<int32_t>((sum - target) / unit);
    return 0;
}

int32_t KmToneSeqGetDuration(KmToneSequence* sequence)
{
    return sequence ? sequence->total : -1;
}

int32_t KmToneSeqGetTempo(KmToneSequence* sequence)
{
    if (!sequence || sequence->tempo == kNoTempo)
        return -1;
    return 4 * sequence->tempo;
}

int KmToneSeqClose(KmToneSequence* sequence)
{
    // A sequence that is not in the list was closed already (or was never
    // ours): freeing it again would corrupt the caller's heap.
    if (!sequence || !Unlink(sequence))
        return -1;
    Free(sequence);
    return 0;
}
