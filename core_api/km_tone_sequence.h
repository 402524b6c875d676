// Tone sequences: the parser and interpreter of the ToneControl byte format
// that the porting layer's tone-sequence player steps through. A sequence is
// checked whole when it is opened, so the player only ever steps through
// well-formed data; the caller's bytes are not copied and must stay valid
// until the sequence is closed. VM execution thread only.
#pragma once

#include <cstdint>

// The caller's allocator for sequences and block nodes. Kept with the last
// open and used for every later parse and close.
typedef void* (*KmToneAllocFunc)(int32_t size);
typedef void (*KmToneFreeFunc)(void* block);

struct KmToneSequence;

// One note or silence as the player sounds it.
struct KmToneEvent {
    int8_t note;       // 0..127, or KM_TONE_SILENCE
    int32_t duration;  // in the caller's time units
    uint8_t volume;    // 0 for a silence, else the current volume 0..100
};
static_assert(sizeof(KmToneEvent) == 12);

enum : int8_t { KM_TONE_SILENCE = -1 };

// 0 when data is non-null, at least 4 bytes long and starts with the version
// header; else -1.
int KmToneSeqCheckHeader(const uint8_t* data, int32_t length);
// A checked sequence rewound to its start, or null for a malformed sequence,
// a time unit (microseconds per unit) below 1, a missing callback, a total
// duration beyond 2^31 - 1 microseconds or a sequence that takes more than
// kKmToneMaxSteps steps to play through.
KmToneSequence* KmToneSeqOpen(const uint8_t* data, int32_t length, int32_t timeUnit, KmToneAllocFunc allocate,
                              KmToneFreeFunc release);
// 1 an event was produced, 0 end of sequence, -1 error.
int KmToneSeqGetNextEvent(KmToneSequence* sequence, KmToneEvent* event);
// Back to the first event; the volume stays as it is. 0, or -1 for null.
int KmToneSeqRewind(KmToneSequence* sequence);
// Positions the sequence at microseconds (clamped to 0..duration, rounded down
// to whole units); the note sounding at that time is handed out as a silence
// for its remaining time. 0, or -1 for null.
int KmToneSeqSeek(KmToneSequence* sequence, int64_t microseconds);
// Total duration in microseconds, or -1 for null.
int32_t KmToneSeqGetDuration(KmToneSequence* sequence);
// Beats per minute (4 x tempo; 120 when the sequence gives none), or -1.
int32_t KmToneSeqGetTempo(KmToneSequence* sequence);
// 0, or -1 for null or a sequence that is not open.
int KmToneSeqClose(KmToneSequence* sequence);

// Steps (events, block entries and exits, volume and repeat commands) a
// sequence may take to play through once. Nested blocks multiply a few bytes
// into any number of steps; this keeps opening and playing bounded.
constexpr int32_t kKmToneMaxSteps = 1 << 20;
