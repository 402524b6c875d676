#include "demo/demo_tone.h"

#include "demo/demo_common.h"
#include "demo/demo_media_calls.h"

#include "media_control_natives.h"
#include "media_core_natives.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_media.h"
#include "zv_system.h"

#include <initializer_list>
#include <string>
#include <vector>

const char kDemoToneSequenceTrace[] = "demo.Media: played the tone sequence";
const char kDemoToneNoteTrace[] = "demo.Media: played note ";

namespace {

constexpr char kTag[] = "DemoTone";
// The key under which the glue lists the tone player (the MIDlet's other
// players are gone by now).
constexpr int32_t kPlayerKey = 1;
// C, E and G of the middle octave, a quarter note each at 120 beats a minute
// (tempo 30 x 4) and the default resolution of 64 a whole note: 1.5 s.
const std::vector<uint8_t> kSequence = {0xFE, 1, 0xFD, 30, 60, 16, 64, 16, 67, 16};
// The single tone: A above middle C, half a second, at volume 100.
constexpr int32_t kNote = 69;
constexpr int32_t kNoteMillis = 500;
constexpr int32_t kNoteVolume = 100;

enum class Step { Start, WaitPlayed, NotePlayed, Done };

// Root slots of the Java objects the MIDlet keeps between steps.
enum Slot { kEvent, kSequenceBytes, kPlayer, kSlotCount };

struct ToneMidlet {
    Step step;
    int32_t waitId;
    int32_t controller;
    int32_t playerId;
    bool sequenceLocked;
    VmkitObject slots[kSlotCount];
    VmkitRootBlock roots;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(ToneMidlet, g_tone);

void Trace(const std::string& text)
{
    TraceLog_PrintfA(TRACE_INFO, kTag, __LINE__, false, true, "demo.Media: %s", text.c_str());
}

using demo::IsHandle;

void ReleasePlayer()
{
    demo::media::ReleasePlayers(kTag, {&g_tone.slots[kPlayer]}, g_tone.slots[kSequenceBytes],
                                &g_tone.sequenceLocked);
}

[[noreturn]] void Finish()
{
    ReleasePlayer();
    vmkitUnregisterRoots(&g_tone.roots);
    g_tone.step = Step::Done;
    vmkitModelNotifyDestroyed();
}

[[noreturn]] void Fail(const std::string& what, int32_t value)
{
    Trace("failed: " + what + " (" + std::to_string(value) + ")");
    Finish();
}

// Plays the sequence: the tone type's player created, given the sequence
// (kept locked while the player holds it), prefetched and started once.
int Start()
{
    g_tone.roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_tone.slots};
    vmkitRegisterRoots(&g_tone.roots);
    demo::media::StartClasses(kTag, kMediaToneSeqControllerClass);
    g_tone.waitId = demo::Int(kTag, demo::media::kEventThreadClass, "initEventQueue", {8});
    if (!IsHandle(g_tone.waitId))
        Fail("media event queue", g_tone.waitId);
    g_tone.slots[kEvent] = mxNativeMethod_newIntArray(nullptr, demo::media::kEventWords);
    g_tone.controller = demo::Int(kTag, kMediaTypeClass, "getController", {ZV_MEDIA_TYPE_TONE});
    if (!IsHandle(g_tone.controller))
        Fail("no tone player", g_tone.controller);
    g_tone.slots[kSequenceBytes] = mxNativeMethod_newByteArray(kSequence.data(),
                                                               static_cast<int>(kSequence.size()));
    if (!g_tone.slots[kSequenceBytes])
        Fail("no memory for the sequence", 0);
    demo::Call(kTag, kMediaBufferClass, "lock", {g_tone.slots[kSequenceBytes]});
    g_tone.sequenceLocked = true;
    g_tone.playerId = demo::Int(kTag, kMediaControlClass, "create", {kPlayerKey, g_tone.controller});
    if (!IsHandle(g_tone.playerId))
        Fail("create the player", g_tone.playerId);
    VmkitObject control = demo::media::ControlObject(kPlayerKey, g_tone.playerId);
    if (!control)
        Fail("no memory for the player's control", 0);
    g_tone.slots[kPlayer] = control;
    const int32_t set = demo::Int(kTag, kMediaControlClass, "setData",
                                  {g_tone.controller, g_tone.playerId, g_tone.slots[kSequenceBytes], 0});
    if (set != 0)
        Fail("set the sequence", set);
    const int32_t prefetched = demo::Int(kTag, kMediaControlClass, "prefetch",
                                         {g_tone.controller, g_tone.playerId});
    if (prefetched != 0)
        Fail("prefetch", prefetched);
    const int32_t started = demo::Int(kTag, kMediaControlClass, "start", {g_tone.controller, g_tone.playerId, 1});
    if (started != 0)
        Fail("start", started);
    Trace("playing a tone sequence of " + std::to_string((kSequence.size() - 4) / 2) + " notes");
    g_tone.step = Step::WaitPlayed;
    return VMKIT_STEP_AGAIN;
}

// The sequence ended: its player goes, and the single tone plays; the
// MIDlet sleeps while it sounds.
int Played()
{
    ReleasePlayer();
    Trace("played the tone sequence");
    const int32_t played = demo::Int(kTag, kMediaToneSeqControllerClass, "playNote",
                                     {kNote, kNoteMillis, kNoteVolume});
    if (played != 0)
        Fail("play the note", played);
    g_tone.step = Step::NotePlayed;
    vmkitSleepCurrent(kNoteMillis);
    return VMKIT_STEP_AGAIN;
}

}  // namespace

void DemoTone_Begin()
{
    g_tone.step = Step::Start;
}

int DemoTone_Step()
{
    switch (g_tone.step) {
    case Step::Start: return Start();
    case Step::NotePlayed:
        Trace("played note " + std::to_string(kNote) + " for " + std::to_string(kNoteMillis) + " ms");
        Finish();
    case Step::Done: return VMKIT_STEP_DONE;
    case Step::WaitPlayed: break;
    }
    switch (demo::media::NextPlayerEvent(g_tone.waitId, g_tone.slots[kEvent], g_tone.playerId)) {
    case demo::media::PlayerEvent::None: return VMKIT_STEP_AGAIN;
    case demo::media::PlayerEvent::WaitFailed: Fail("event wait", -1);
    case demo::media::PlayerEvent::Error: Fail("playback", ZV_MEDIA_EVENT_ERROR);
    case demo::media::PlayerEvent::Ended: break;
    }
    return Played();
}
