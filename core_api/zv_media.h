// The porting layer's media players as the VM side and the program host call
// them: the media types with their controller records, single tones, and the
// players' start, end, suspend and resume hooks.
#pragma once

#include <windows.h>

#include <cstdint>

// Operation results of the players' virtual operations.
constexpr int32_t ZV_MEDIA_OK = 0;
constexpr int32_t ZV_MEDIA_FAIL = static_cast<int32_t>(0x80004005u);

// Player states.
enum : int32_t {
    ZV_MEDIA_UNREALIZED = 0,
    ZV_MEDIA_REALIZED = 1,
    ZV_MEDIA_PREFETCHED = 2,
    ZV_MEDIA_STARTED = 3,
    ZV_MEDIA_PAUSED = 4,
};

// Event codes of the five-word media event {player id, media type, code,
// value high, value low}.
enum : int32_t {
    ZV_MEDIA_EVENT_STOPPED_AT_TIME = 2,
    ZV_MEDIA_EVENT_END_OF_MEDIA = 3,
    ZV_MEDIA_EVENT_TONE_ACCEPTED = 4,
    ZV_MEDIA_EVENT_END_OF_PASS = 128,
    ZV_MEDIA_EVENT_ERROR = -1,
};

// Media type ids.
enum : uint32_t {
    ZV_MEDIA_TYPE_DSHOW_WAVE = 0x10d,
    ZV_MEDIA_TYPE_WAVE = 0x117,
    ZV_MEDIA_TYPE_WAVE2 = 0x122,
    ZV_MEDIA_TYPE_TONE = 0x101,
    ZV_MEDIA_TYPE_MIDI = 0x102,
    ZV_MEDIA_TYPE_SPMIDI = 0x10e,
    ZV_MEDIA_TYPE_SMAF = 0x104,
    ZV_MEDIA_TYPE_AAC = 0x109,
    ZV_MEDIA_TYPE_AMR = 0x108,
    ZV_MEDIA_TYPE_MP3 = 0x10a,
    ZV_MEDIA_TYPE_AUDIO_MPEG = 0x10c,
    ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE = 0x10000002,
};

// A player handle of the check operations (slots 4 to 6) is the id plus this.
constexpr int32_t ZV_MEDIA_CHECK_HANDLE = 0x10000;

// Volume sub-table (slot 24).
struct ZvMediaVolumeController {
    int32_t (*setVolume)(int32_t id, int32_t volume);
    int32_t (*getVolume)(int32_t id);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaVolumeController) == 8);

// Stop-time sub-table (optional controller 2).
struct ZvMediaStopTimeController {
    int32_t (*setStopTime)(int32_t id, int32_t high, int32_t low);
    int32_t (*getStopTime)(int32_t id, int32_t* high, int32_t* low);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaStopTimeController) == 8);

// Tempo sub-table (optional controller 0): 1/1000 beats per minute.
struct ZvMediaTempoController {
    int32_t (*setTempo)(int32_t id, int32_t tempo);
    int32_t (*getTempo)(int32_t id);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaTempoController) == 8);

// Speed and pitch sub-tables (optional controllers 1 and 3): set, get and the
// range the player accepts.
struct ZvMediaRangeController {
    int32_t (*set)(int32_t id, int32_t value);
    int32_t (*get)(int32_t id);
    int32_t (*getRange)(int32_t id, int32_t* minimum, int32_t* maximum);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaRangeController) == 12);

// Event sub-table (slot 23): texts answered through the caller's buffer
// (their length, as getMIMEType does) and two queries.
struct ZvMediaEventController {
    int32_t (*text0)(int32_t id, int32_t value, WCHAR* buffer, int32_t capacity);
    int32_t (*text1)(int32_t id, int32_t value, WCHAR* buffer, int32_t capacity);
    int32_t (*query2)(int32_t a, int32_t b);
    int32_t (*query3)(int32_t a, int32_t b);
    int32_t (*text4)(int32_t id, int32_t value, WCHAR* buffer, int32_t capacity);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaEventController) == 20);

// User sub-table (slot 25).
struct ZvMediaUserController {
    int32_t (*query0)();
    int32_t (*text1)(WCHAR* buffer, int32_t capacity, int32_t* word);
    int32_t (*putWords2)(int32_t id, int32_t a, int32_t b, int32_t* values, int32_t count);
    int32_t (*getWords3)(int32_t id, int32_t a, int32_t b, int32_t* values, int32_t count);
    int32_t (*putText4)(int32_t id, int32_t a, int32_t b, const WCHAR* text, int32_t length);
    int32_t (*text5)(int32_t id, WCHAR* buffer, int32_t capacity);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaUserController) == 24);

// The tone players' synchronised groups and pan (the first entry of slot
// 26's four-entry table).
struct ZvMediaToneOperations {
    int32_t (*getChannelCount)(int32_t id, int32_t value);
    int32_t (*setMaster)(int32_t id, int32_t masterId);
    int32_t (*clearMaster)(int32_t id);
    int32_t (*getMaster)(int32_t id);
    int32_t (*setPan)(int32_t id, int32_t pan);
    int32_t (*getPan)(int32_t id);
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaToneOperations) == 24);
struct ZvMediaToneExtension {
    const ZvMediaToneOperations* operations;
    const void* reserved[3];
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaToneExtension) == 16);

// A name/value parameter of the recording operations: wide strings with
// their lengths in characters.
struct ZvMediaParameter {
    const WCHAR* name;
    int32_t nameLength;
    const WCHAR* value;
    int32_t valueLength;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaParameter) == 16);

// Recording-format sub-table (optional controller 10 of the capture type).
// Texts go through the caller's buffer; the answer is the text's length.
struct ZvMediaRecordingFormatController {
    // The recorders' content type ("audio/amr").
    int32_t (*getContentType)(WCHAR* buffer, int32_t capacity);
    // The process-wide defaults "encoding" and "rate"; other names are
    // ignored; 0.
    int32_t (*setDefaults)(const ZvMediaParameter* parameters, int32_t count);
    // -1 when locked already, else 0.
    int32_t (*lock)();
    int32_t (*unlock)();
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaRecordingFormatController) == 16);

// Record sub-table (optional controller 11 of the capture type): ids are
// recorder ids.
struct ZvMediaRecordController {
    int32_t (*getEncodingCount)();                                               // 0: 3
    int32_t (*getEncodingName)(int32_t index, WCHAR* buffer, int32_t capacity);  // 1
    // The recorder's encoding and rate ("amr" without parameters); the
    // buffer gets the content type it will record; 0 for an unknown id.
    int32_t (*setParameters)(int32_t id, const ZvMediaParameter* parameters, int32_t count, WCHAR* buffer,
                             int32_t capacity);  // 2
    int32_t (*query3)();                         // 3: 1
    int32_t (*query4)();                         // 4: 0
    int32_t (*query5)();                         // 5: -1
    int32_t (*query6)();                         // 6: -2
    int32_t (*query7)(int32_t id);               // 7: 0
    int32_t (*exists)(int32_t id);               // 8: 1 or 0
    // Index 0 or less: the recorded file's bytes in memory the caller frees
    // with free(), its size in *size; null (size 0) for an index of 1 or
    // more, an unknown id or a file that cannot be read.
    uint8_t* (*readRecording)(int32_t id, int32_t index, int32_t* size);  // 9
    int32_t (*setStopFlag)(int32_t id);                                   // 10: 0
    // Stops the graph when ready and clears the stop flag; -1 on failure.
    int32_t (*stopWhenReady)(int32_t id);     // 11
    int32_t (*getStopFlag)(int32_t id);       // 12
    int32_t (*getRecordingSize)(int32_t id);  // 13: bytes
    int32_t (*query14)();                     // 14: 0
    int32_t (*releaseCapture)(int32_t id);    // 15: 0
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaRecordController) == 64);

// Optional controllers (slot 27), each a sub-table or null.
enum : int {
    ZV_MEDIA_OPT_TEMPO = 0,
    ZV_MEDIA_OPT_SPEED = 1,
    ZV_MEDIA_OPT_STOP_TIME = 2,
    ZV_MEDIA_OPT_PITCH = 3,
    ZV_MEDIA_OPT_METADATA = 4,
    ZV_MEDIA_OPT_MIDI = 5,
    ZV_MEDIA_OPT_SYNC = 6,
    ZV_MEDIA_OPT_VIDEO = 7,
    ZV_MEDIA_OPT_FRAME = 8,
    ZV_MEDIA_OPT_SNAPSHOT = 9,
    ZV_MEDIA_OPT_RECORDING_FORMAT = 10,
    ZV_MEDIA_OPT_RECORD = 11,
    ZV_MEDIA_OPT_COUNT = 13,
};
struct ZvMediaOptionalControllers {
    const void* entries[ZV_MEDIA_OPT_COUNT];
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaOptionalControllers) == 52);

// The read-only operations table of one media type, handed to Java as an
// integer and called by slot number. Ids are player ids; -1 answers an
// unknown id.
struct ZvMediaController {
    uint32_t typeId;                                                      // 0
    int32_t (*getMIMEType)(const WCHAR** type);                           // 1
    int32_t (*isData)(const uint8_t* data, int32_t length);               // 2
    int32_t (*checkOpen)(const uint8_t* data, int32_t length);            // 3
    int32_t (*checkVerify)(int32_t handle);                               // 4
    int32_t (*checkClose)(int32_t handle);                                // 5
    int32_t (*checkGetInfo)(int32_t handle, int32_t* a, int32_t* b);      // 6
    int32_t (*create)();                                                  // 7
    int32_t (*destroy)(int32_t id);                                       // 8
    int32_t (*setData)(int32_t id, const uint8_t* data, int32_t length);  // 9
    int32_t (*prefetch)(int32_t id);                                      // 10
    int32_t (*start)(int32_t id, int32_t loopCount);                      // 11
    int32_t (*stop)(int32_t id);                                          // 12
    int32_t (*pause)(int32_t id);                                         // 13
    int32_t (*resume)(int32_t id);                                        // 14
    int32_t (*deallocate)(int32_t id);                                    // 15
    int32_t (*getState)(int32_t id);                                      // 16
    int32_t (*getDuration)(int32_t id, int32_t* high, int32_t* low);      // 17
    int32_t (*setMediaTime)(int32_t id, int32_t high, int32_t low);       // 18
    int32_t (*getMediaTime)(int32_t id, int32_t* high, int32_t* low);     // 19
    int32_t (*isAvailable)(int32_t id);                                   // 20
    int32_t (*suspend)(int32_t id);                                       // 21
    int32_t (*resumeFromSuspend)(int32_t id);                             // 22
    const ZvMediaEventController* eventController;                        // 23
    const ZvMediaVolumeController* volumeController;                      // 24
    const ZvMediaUserController* userController;                          // 25
    const ZvMediaToneExtension* toneExtension;                            // 26
    const ZvMediaOptionalControllers* optionalControllers;                // 27
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvMediaController) == 112);

// The twelve media type ids in table order (the same array on every call);
// their number through count.
const uint32_t* ZvMediaTypeGetList(int32_t* count);
// 1 for a known type id, else 0.
int32_t ZvMediaTypeGetProfile(uint32_t typeId);
// The type's controller record, or null for an unknown type or one whose
// players are not provided.
const ZvMediaController* ZvMediaTypeGetController(uint32_t typeId);
// No media streams are offered: 0, traced.
int32_t ZvMediaStreamGetCount();
const ZvMediaController* ZvMediaStreamGetController(int32_t index);
// Sounds one tone on the MIDI output: 0, or -1 when refused.
int32_t ZvMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume);
// Stops every single tone still sounding, when one was played.
void ZvMediaToneStopAllNotes();

// The tone scheduler and MIDI output around a MIDlet run, and around a VM
// suspension.
int ToneSeq_Init();
int ToneSeq_Fini();
void ToneSeq_Suspend();
void ToneSeq_Resume();

// The audio engine of the MIDI players: its output released while the VM is
// suspended, the engine ended after the run.
int BeatnikEngine_Suspend();
int BeatnikEngine_Resume();
void BeatnikEngine_Fini();

// The AAC and AMR filter libraries of the sampled-audio players, loaded
// around a MIDlet run.
void DirectShowAAC_Init();
void DirectShowAAC_Fini();
void DirectShowAMR_Init();
void DirectShowAMR_Fini();

// The count of players suspended with the VM, back to 0 when the VM stops.
void ZvMedia_ResetPauseCount();
