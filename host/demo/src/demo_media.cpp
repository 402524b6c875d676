/*
 * Plays the suite's WAVE entry, records the microphone for two seconds and then hands over to the
 * tone demo, as a state machine that does one piece of work per call. DemoMedia_Begin sets the
 * first step, and DemoMedia_Step dispatches on g_media.step, which a successful run moves through
 * Start, WaitPlayed, StopRecording and Tones. The controller and player ids gained in one step are
 * kept in g_media for the later ones. Java objects that must outlive a step sit in g_media.slots,
 * which Start registers as roots and Recorded or Finish unregisters. A failed check goes through
 * Fail, which releases the players and ends the MIDlet.
 */
#include "demo/demo_media.h"

#include "demo/demo_common.h"
#include "demo/demo_media_calls.h"
#include "demo/demo_suite_table.h"
#include "demo/demo_tone.h"

#include "media_control_natives.h"
#include "media_core_natives.h"
#include "media_manager_natives.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_media.h"
#include "zv_system.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

const char kDemoMediaPlayedTrace[] = "demo.Media: played ";
const char kDemoMediaRecordedTrace[] = "demo.Media: recorded ";

namespace {

constexpr char kTag[] = "DemoMedia";
// The keys under which the glue lists the MIDlet's two players.
constexpr int32_t kPlayerKey = 1;
constexpr int32_t kRecorderKey = 2;
constexpr int64_t kRecordMillis = 2000;

// WaitPlayed is the one step that polls the event queue. Done is set by Finish alone; from Tones
// on, the calls go to DemoTone_Step and the step no longer changes here.
enum class Step { Start, WaitPlayed, StopRecording, Tones, Done };

// Root slots of the Java objects the MIDlet keeps between steps.
enum Slot { kEvent, kWave, kPlayer, kRecorder, kTexts, kSlotCount };

// Carries the run from one DemoMedia_Step call to the next. roots points at slots, so the two must
// stay in place together while registered. waveLocked is true exactly while the array in kWave
// still needs an unlock.
struct MediaMidlet {
    Step step;
    int32_t waitId;
    int32_t playerController;
    int32_t playerId;
    int32_t captureController;
    int32_t recordTable;
    int32_t recorderId;
    bool waveLocked;
    VmkitObject slots[kSlotCount];
    VmkitRootBlock roots;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(MediaMidlet, g_media);

void Trace(const std::string& text)
{
    TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "demo.Media: %s", text.c_str());
}

// A null string gives an empty text, so a missing MIME or content type shows up as a gap in the
// trace and not as a failure.
std::string Text(VmkitObject string)
{
    if (!string)
        return "";
    char text[256] = {};
    vmkitStringToUtf8(string, text, sizeof text);
    return text;
}

// Can run more than once: the shared helper skips null slots and an unlocked wave, and clears both
// as it goes. Recorded depends on this, since Played has already released the first player by
// then.
void ReleasePlayers()
{
    demo::media::ReleasePlayers(kTag, {&g_media.slots[kPlayer], &g_media.slots[kRecorder]}, g_media.slots[kWave],
                                &g_media.waveLocked);
}

// The players go while their control objects are still rooted, and the step is set before the last
// call, because that call does not come back.
[[noreturn]] void Finish()
{
    ReleasePlayers();
    vmkitUnregisterRoots(&g_media.roots);
    g_media.step = Step::Done;
    vmkitModelNotifyDestroyed();
}

// The value is whatever the failed native returned, so a start that gives 5 is traced as "failed:
// start (5)". As this never returns, callers need no else branch after their checks.
[[noreturn]] void Fail(const std::string& what, int32_t value)
{
    Trace("failed: " + what + " (" + std::to_string(value) + ")");
    Finish();
}

// Plays the suite's WAVE: its type found from its bytes, a player created,
// given the data (kept pinned while the player holds it), prefetched and
// started once.
int Start()
{
    // Registered before the first object is made, so that each one is rooted as soon as it is
    // stored in its slot.
    g_media.roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_media.slots};
    vmkitRegisterRoots(&g_media.roots);
    demo::media::StartClasses(kTag, kMediaRecordControllerClass);
    g_media.waitId = demo::Int(kTag, demo::media::kEventThreadClass, "initEventQueue", {8});
    if (g_media.waitId <= 0)
        Fail("media event queue", g_media.waitId);
    // Allocated once and reused: each poll in WaitPlayed reads its event into this same array.
    g_media.slots[kEvent] = mxNativeMethod_newIntArray(nullptr, demo::media::kEventWords);

    const std::vector<uint8_t> wave = demo::ReadSuiteEntry(demo::kMediaWaveEntry);
    // An entry of zero bytes is reported like a missing one, since both leave the vector empty.
    if (wave.empty())
        Fail(std::string(demo::kMediaWaveEntry) + " not in the suite", 0);
    g_media.slots[kWave] = mxNativeMethod_newByteArray(wave.data(), static_cast<int>(wave.size()));
    const int32_t type = demo::Int(kTag, kMediaTypeClass, "detectType", {g_media.slots[kWave]});
    g_media.playerController = demo::Int(kTag, kMediaTypeClass, "getController", {type});
    // Either sign means that nothing can play the bytes: an unknown type (-1) or a type without a
    // controller (0).
    if (type == -1 || g_media.playerController == 0)
        Fail(std::string("no player for ") + demo::kMediaWaveEntry, type);
    const std::string mime = Text(
        demo::Call(kTag, kMediaTypeClass, "getMIMEType", {g_media.playerController}).objectValue);
    // The lock is taken before setData hands the array over, and the flag is set at once, so that
    // a failure in a later check still unlocks it through Fail.
    demo::Call(kTag, kMediaBufferClass, "lock", {g_media.slots[kWave]});
    g_media.waveLocked = true;
    g_media.playerId = demo::Int(kTag, kMediaControlClass, "create", {kPlayerKey, g_media.playerController});
    if (g_media.playerId <= 0)
        Fail("create the player", g_media.playerId);
    // ReleasePlayers reaches a player through its control object, so from here on a failure
    // releases the player as well.
    g_media.slots[kPlayer] = demo::media::ControlObject(kPlayerKey, g_media.playerId);
    const int32_t set = demo::Int(kTag, kMediaControlClass, "setData",
                                  {g_media.playerController, g_media.playerId, g_media.slots[kWave], 0});
    if (set != 0)
        Fail("set the data", set);
    const int32_t prefetched = demo::Int(kTag, kMediaControlClass, "prefetch",
                                         {g_media.playerController, g_media.playerId});
    if (prefetched != 0)
        Fail("prefetch", prefetched);
    const VmkitCallResult duration = demo::Call(kTag, kMediaBufferClass, "getDuration",
                                                {g_media.playerController, g_media.playerId});
    const int32_t started = demo::Int(kTag, kMediaControlClass, "start",
                                      {g_media.playerController, g_media.playerId, 1});
    if (started != 0)
        Fail("start", started);
    // The duration is divided down to milliseconds: a value of 1500000 is traced as 1500 ms.
    Trace("playing " + std::string(demo::kMediaWaveEntry) + " (" + mime + ", " +
          std::to_string(duration.longValue / 1000) + " ms)");
    g_media.step = Step::WaitPlayed;
    return VMKIT_STEP_AGAIN;
}

// Records the microphone: the capture type's recorder without parameters
// (its default encoding, AMR), prefetched and started; the MIDlet sleeps
// while it records.
int StartRecording()
{
    g_media.captureController = demo::Int(kTag, kMediaTypeClass, "getController",
                                          {ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE});
    g_media.recordTable = demo::Int(kTag, kMediaRecordControllerClass, "getTable", {g_media.captureController});
    if (g_media.captureController == 0 || g_media.recordTable == 0)
        Fail("no recorder", 0);
    g_media.recorderId = demo::Int(kTag, kMediaControlClass, "create", {kRecorderKey, g_media.captureController});
    if (g_media.recorderId <= 0)
        Fail("create the recorder", g_media.recorderId);
    g_media.slots[kRecorder] = demo::media::ControlObject(kRecorderKey, g_media.recorderId);
    // One empty array serves as both parameter lists. It is rooted for the call and dropped right
    // after it.
    g_media.slots[kTexts] = vmkitNewArray(VMKIT_ARRAY_OBJECT, 0);
    const std::string contentType = Text(
        demo::Call(kTag, kMediaRecordControllerClass, "setParameters",
                   {g_media.recordTable, g_media.recorderId, g_media.slots[kTexts], g_media.slots[kTexts]})
            .objectValue);
    g_media.slots[kTexts] = nullptr;
    const int32_t prefetched = demo::Int(kTag, kMediaControlClass, "prefetch",
                                         {g_media.captureController, g_media.recorderId});
    if (prefetched != 0)
        Fail("prefetch the recorder", prefetched);
    const int32_t started = demo::Int(kTag, kMediaControlClass, "start",
                                      {g_media.captureController, g_media.recorderId, 1});
    if (started != 0)
        Fail("start the recorder", started);
    Trace("recording " + std::to_string(kRecordMillis / 1000) + " s of the microphone as " + contentType);
    // Recorded does not check how much time has passed; the sleep of 2000 ms below is what gives
    // the recording its length.
    g_media.step = Step::StopRecording;
    vmkitSleepCurrent(kRecordMillis);
    return VMKIT_STEP_AGAIN;
}

int Played()
{
    // The end leaves the player prefetched at the start; it goes now.
    demo::media::ReleasePlayers(kTag, {&g_media.slots[kPlayer]}, g_media.slots[kWave], &g_media.waveLocked);
    // The wave is unlocked by now too, which leaves just the recorder for the ReleasePlayers call
    // in Recorded.
    Trace(std::string("played ") + demo::kMediaWaveEntry + " to its end");
    return StartRecording();
}

// Stops the recording once the graph has written it whole and reads it back.
int Recorded()
{
    const int32_t table = g_media.recordTable;
    const int32_t id = g_media.recorderId;
    demo::Int(kTag, kMediaRecordControllerClass, "setStopFlag", {table, id});
    const int32_t stopped = demo::Int(kTag, kMediaRecordControllerClass, "stopWhenReady", {table, id});
    if (stopped != 0)
        Fail("stop the recording", stopped);
    VmkitObject recording =
        demo::Call(kTag, kMediaRecordControllerClass, "getRecording", {table, id, 0}).objectValue;
    // A null result has no status of its own, so -1 fills the trace.
    if (!recording)
        Fail("read the recording", -1);
    const int32_t size = mxNativeMethod_getArrayLength(recording);
    const auto* bytes = static_cast<const char*>(mxNativeMethod_getArrayData(recording));
    // The size is tested first so that a recording shorter than the six header bytes is never read
    // past its end; it counts as unknown audio.
    const bool amr = size >= 6 && std::memcmp(bytes, "#!AMR\n", 6) == 0;
    Trace("recorded " + std::to_string(size) + " bytes of " + (amr ? "audio/amr" : "unknown audio"));
    // The tones come last; they end the MIDlet.
    ReleasePlayers();
    // This MIDlet's roots go before the tone demo begins. Finish is not used here, as it would end
    // the MIDlet before the tones.
    vmkitUnregisterRoots(&g_media.roots);
    g_media.step = Step::Tones;
    DemoTone_Begin();
    return VMKIT_STEP_AGAIN;
}

}  // namespace

void DemoMedia_Begin()
{
    // Must run before the first DemoMedia_Step. The remaining fields are filled by the steps
    // themselves.
    g_media.step = Step::Start;
}

int DemoMedia_Step()
{
    switch (g_media.step) {
    case Step::Start: return Start();
    case Step::StopRecording: return Recorded();
    case Step::Tones: return DemoTone_Step();
    case Step::Done: return VMKIT_STEP_DONE;
    case Step::WaitPlayed: break;
    }
    // Reached in WaitPlayed only. Each call looks for one event, and None keeps the step as it is,
    // so the next call polls again.
    switch (demo::media::NextPlayerEvent(g_media.waitId, g_media.slots[kEvent], g_media.playerId)) {
    case demo::media::PlayerEvent::None: return VMKIT_STEP_AGAIN;
    // No break is needed after these two cases, because Fail does not return.
    case demo::media::PlayerEvent::WaitFailed: Fail("event wait", -1);
    case demo::media::PlayerEvent::Error: Fail("playback", ZV_MEDIA_EVENT_ERROR);
    case demo::media::PlayerEvent::Ended: break;
    }
    return Played();
}
