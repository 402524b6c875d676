/*
 * Plays MIDI and SMAF media through an engine library that is loaded at run time, and offers this
 * as tables of controller functions. A table function finds its BeatnikPlayer by id in the
 * registry and works through the player's methods or the bound engine functions. Prefetch loads a
 * player, which Start and Stop require. All players share one engine, created on the first load
 * and kept until BeatnikEngine_Fini, which then also frees the library. Engine callbacks carry the
 * id instead of a pointer, so they go through the same lookup.
 */
#include "MMAPI/beatnik_player.h"

#include "MMAPI/zv_media_types.h"

#include "utils/reg_util.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The engine library's functions, bound once per process.
struct EngineApi {
    // Set only after all names have been resolved, so a true value means that each pointer below
    // can be called.
    bool bound = false;
    PFN_mbCreateEngageSystem createEngageSystem;
    PFN_mbGetOutputHardwareAudioFormat getOutputFormat;
    PFN_mbSetOutputHardwareAudioFormat setOutputFormat;
    PFN_mbSetDRCParameters setDrcParameters;
    PFN_mbEngageDRC engageDrc;
    PFN_mbIsFeatureSupported isFeatureSupported;
    PFN_mbEnableMidiNormalizer enableMidiNormalizer;
    PFN_mbSetAutoDisconnectTime setAutoDisconnectTime;
    PFN_mbEngageOutputHardware engageOutput;
    PFN_mbDisengageOutputHardware disengageOutput;
    PFN_mbIsOutputHardwareEngaged isOutputEngaged;
    PFN_mbAddBankFromMemory addBankFromMemory;
    PFN_mbRemoveBank removeBank;
    PFN_mbDestroy destroy;
    PFN_mbCreateMidiFilePlayer createMidiFilePlayer;
    PFN_mbSetPlayerTerminationCallback setTerminationCallback;
    PFN_mbSetPlayerLoopCallback setLoopCallback;
    PFN_mbLoadFromMemory loadFromMemory;
    // preroll, unload, start, pause and resume share one function type, so the compiler can't
    // notice if two of them are swapped in the binding list.
    PFN_mbPlayer preroll;
    PFN_mbPlayer unload;
    PFN_mbPlayer start;
    PFN_mbStop stop;
    PFN_mbPlayer pause;
    PFN_mbPlayer resume;
    PFN_mbEnableLooping enableLooping;
    PFN_mbSetLoopCount setLoopCount;
    PFN_mbSetVolume setVolume;
    PFN_mbGetPosition getPosition;
    PFN_mbSetPosition setPosition;
    PFN_mbGetDuration getDuration;
};

// The one engine shared by all players. bank owns the sound bank's bytes, which are handed over by
// pointer and kept until the engine is destroyed. users counts loads, not living players: Unload
// does not lower it, so the engine outlasts its players.
struct EngineState {
    MBEngine engine = 0;
    uint8_t record[16] = {};
    std::vector<uint8_t> bank;
    std::atomic<int32_t> users{0};
};

EngineState g_engine;
// Stands for a failure for which the engine gave no error code of its own, such as a library that
// can't be loaded.
constexpr MBResult kNoEngine = -1;

// Looks up one export and stores it with the type of the target field. A missing name gives false,
// which stops the chain of calls in Api. The step through void* keeps compilers from warning about
// the change of function type.
template <typename T>
bool Bind(HMODULE library, const char* name, T* out)
{
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *out != nullptr;
}

// Guards g_api and g_library. The pointer handed out by Api and BoundApi is used after the lock is
// released, so ReleaseApi may run only when no caller still works with it.
std::mutex g_apiLock;
EngineApi g_api;
HMODULE g_library = nullptr;

// The library is bound on first use in a run and released with the engine
// after it: a device without it has no MIDI playback.
const EngineApi* Api()
{
    std::lock_guard<std::mutex> hold(g_apiLock);
    if (g_api.bound)
        return &g_api;
    // A failure is not remembered: the next call tries to load the library again.
    HMODULE library = LoadLibraryW(u"mobileBAE.dll");
    if (!library)
        return nullptr;
    // Filled as a local copy, so that a failed binding leaves g_api as it was.
    EngineApi a;
    bool ok = Bind(library, "mbCreateEngageSystem", &a.createEngageSystem) &&
              Bind(library, "mbGetOutputHardwareAudioFormat", &a.getOutputFormat) &&
              Bind(library, "mbSetOutputHardwareAudioFormat", &a.setOutputFormat) &&
              Bind(library, "mbSetDRCParameters", &a.setDrcParameters) &&
              Bind(library, "mbEngageDRC", &a.engageDrc) &&
              Bind(library, "mbIsFeatureSupported", &a.isFeatureSupported) &&
              Bind(library, "mbEnableMidiNormalizer", &a.enableMidiNormalizer) &&
              Bind(library, "mbSetAutoDisconnectTime", &a.setAutoDisconnectTime) &&
              Bind(library, "mbEngageOutputHardware", &a.engageOutput) &&
              Bind(library, "mbDisengageOutputHardware", &a.disengageOutput) &&
              Bind(library, "mbIsOutputHardwareEngaged", &a.isOutputEngaged) &&
              Bind(library, "mbAddBankFromMemory", &a.addBankFromMemory) &&
              Bind(library, "mbRemoveBank", &a.removeBank) && Bind(library, "mbDestroy", &a.destroy) &&
              Bind(library, "mbCreateMidiFilePlayer", &a.createMidiFilePlayer) &&
              Bind(library, "mbSetPlayerTerminationCallback", &a.setTerminationCallback) &&
              Bind(library, "mbSetPlayerLoopCallback", &a.setLoopCallback) &&
              Bind(library, "mbLoadFromMemory", &a.loadFromMemory) && Bind(library, "mbPreroll", &a.preroll) &&
              Bind(library, "mbUnload", &a.unload) && Bind(library, "mbStart", &a.start) &&
              Bind(library, "mbStop", &a.stop) && Bind(library, "mbPause", &a.pause) &&
              Bind(library, "mbResume", &a.resume) && Bind(library, "mbEnableLooping", &a.enableLooping) &&
              Bind(library, "mbSetLoopCount", &a.setLoopCount) && Bind(library, "mbSetVolume", &a.setVolume) &&
              Bind(library, "mbGetPosition", &a.getPosition) && Bind(library, "mbSetPosition", &a.setPosition) &&
              Bind(library, "mbGetDuration", &a.getDuration);
    // A library that lacks even one of the functions is treated like a missing one.
    if (!ok) {
        FreeLibrary(library);
        return nullptr;
    }
    a.bound = true;
    g_api = a;
    g_library = library;
    return &g_api;
}

// The bound library, without binding it.
const EngineApi* BoundApi()
{
    std::lock_guard<std::mutex> hold(g_apiLock);
    return g_api.bound ? &g_api : nullptr;
}

void ReleaseApi()
{
    std::lock_guard<std::mutex> hold(g_apiLock);
    if (g_library)
        FreeLibrary(g_library);
    g_library = nullptr;
    g_api.bound = false;
}

// Returns the stored value, or the fallback if there is none. present lets the caller tell a
// stored value that equals the fallback from an absent one.
DWORD EngineSetting(const char16_t* name, DWORD fallback, bool* present = nullptr)
{
    DWORD value = 0;
    const bool found = RegUtil::GetDword(HKEY_LOCAL_MACHINE, ForeignSetting::kMidiEngineKey, name, &value);
    if (present)
        *present = found;
    return found ? value : fallback;
}

bool FileExists(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory with the name of a sound bank does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the file in one go. An empty file succeeds with an empty vector, while a short read is a
// failure. On failure out may already be resized, which is why CreateEngine clears the bank.
bool ReadWhole(const std::u16string& path, std::vector<uint8_t>* out)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != INVALID_FILE_SIZE;
    if (ok) {
        out->assign(size, 0);
        DWORD read = 0;
        ok = size == 0 || (ReadFile(file, out->data(), size, &read, nullptr) && read == size);
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

// Values outside their range are replaced by the default, not clamped to the nearest limit: 0 or
// 41 voices both give 40, and a ratio of 500 gives 6400, not 1000.
BeatnikEngineSettings BeatnikEngine_ReadSettings()
{
    BeatnikEngineSettings s{};
    const DWORD voices = EngineSetting(ForeignSetting::kMidiVoices, 40);
    s.voices = voices >= 1 && voices <= 40 ? static_cast<int32_t>(voices) : 40;
    s.drcOn = EngineSetting(ForeignSetting::kMidiDrcOn, 1) >= 1 ? 1 : 0;
    const DWORD threshold = EngineSetting(ForeignSetting::kMidiDrcThreshold, 0);
    // The registry holds the threshold as a positive number and the engine gets it negated: 18000
    // becomes -18000, while 0 or 60001 gives -24000.
    s.threshold = threshold >= 1 && threshold <= 60000 ? -static_cast<int32_t>(threshold) : -24000;
    const DWORD ratio = EngineSetting(ForeignSetting::kMidiDrcRatio, 0);
    s.ratio = ratio >= 1000 && ratio <= 16000 ? static_cast<int32_t>(ratio) : 6400;
    bool present = false;
    const DWORD normalizer = EngineSetting(ForeignSetting::kMidiNormalization, 0, &present);
    // Three states: 0 and 1 are an explicit choice, -1 means nothing is stored and leaves the
    // decision to CreateEngine.
    s.normalizerSetting = present ? (normalizer >= 1 ? 1 : 0) : -1;
    return s;
}

// The first existing sound bank of the candidates, or "".
std::u16string BeatnikEngine_FindSoundBank()
{
    // The order is the priority, since the first existing file wins. A configured path goes first,
    // but one that does not exist is passed over for the built-in places.
    std::vector<std::u16string> candidates;
    std::u16string configured;
    if (RegUtil::GetString(HKEY_LOCAL_MACHINE, ForeignSetting::kMidiEngineKey, ForeignSetting::kMidiSoundBank,
                           configured) &&
        !configured.empty())
        candidates.push_back(configured);
    candidates.push_back(u"\\Windows\\mobile_0300_base.dls");
    // The Windows folder of the device (the shell's special folder 36).
    candidates.push_back(u"\\Windows\\Mobile_0300_base.dls");
    candidates.push_back(u"\\Windows\\Mobile_0300_base.dls");
    const std::u16string install = RegUtil::GetSettingString(SettingName::kMoltraDir);
    if (!install.empty())
        candidates.push_back(install + u"\\Mobile_0300_base.dls");
    for (const std::u16string& path : candidates) {
        if (FileExists(path))
            return path;
    }
    return u"";
}

namespace {

// Sets up the shared engine in order: create it, settle the output format, apply the registry
// settings, engage the output, add the sound bank. A later step that fails leaves the engine in
// g_engine, where BeatnikEngine_Fini finds it.
MBResult CreateEngine(const EngineApi& api)
{
    const BeatnikEngineSettings s = BeatnikEngine_ReadSettings();
    MBResult error = 0;
    g_engine.engine = api.createEngageSystem(s.voices, 1, 1, g_engine.record, &error);
    // Being already engaged is accepted as long as a handle came back with it.
    if ((error != 0 && error != MB_ERROR_ALREADY_ENGAGED) || !g_engine.engine)
        return error ? error : kNoEngine;
    const MBEngine engine = g_engine.engine;
    MBAudioFormat format{};
    MBResult result = api.getOutputFormat(engine, &format);
    if (result != 0)
        return result;
    // Offers the hardware its own format first. If that is refused, the rate is swapped between
    // 44100 and 22050 and tried once more; a format at another rate is just repeated unchanged.
    if (api.setOutputFormat(engine, &format) != 0) {
        if (format.sampleRate == 44100)
            format.sampleRate = 22050;
        else if (format.sampleRate == 22050)
            format.sampleRate = 44100;
        result = api.setOutputFormat(engine, &format);
        if (result != 0)
            return result;
    }
    if (s.drcOn) {
        // The entry with the null name ends the list.
        const MBParameter list[] = {{"DRC Threshold", s.threshold}, {"DRC Ratio", s.ratio}, {nullptr, 0}};
        api.setDrcParameters(engine, list);
    }
    // Called with 0 as well, so that DRC is explicitly turned off and not left at the engine's
    // default.
    api.engageDrc(engine, s.drcOn);
    // A stored setting wins; without one the normalizer is on exactly if the engine supports it.
    const int32_t normalizer = s.normalizerSetting >= 0
                                   ? s.normalizerSetting
                                   : (api.isFeatureSupported(MB_FEATURE_MIDI_NORMALIZER) != 0 ? 1 : 0);
    api.enableMidiNormalizer(engine, normalizer);
    api.setAutoDisconnectTime(engine, 1000);
    api.engageOutput(engine);

    const std::u16string bankPath = BeatnikEngine_FindSoundBank();
    if (bankPath.empty())
        return 13;
    if (!ReadWhole(bankPath, &g_engine.bank)) {
        g_engine.bank.clear();
        return -1;
    }
    return api.addBankFromMemory(engine, g_engine.bank.data(), static_cast<DWORD>(g_engine.bank.size()),
                                 MB_BANK_ID_MEMORY, 0);
}

using Entries = MmapiRegisteredEntries<BeatnikPlayer>;

// Engine callbacks, on the engine's thread.
void OnTermination(MBPlayer, DWORD user)
{
    // The id is looked up again on each callback, so a player destroyed in the meantime is never
    // reached through an old pointer.
    Entries::WithPlayer(static_cast<int32_t>(user), [](BeatnikPlayer* player) {
        // A termination that arrives when the player is no longer started, for example after Stop
        // has made it prefetched, posts no event and changes no state.
        if (player->state != ZV_MEDIA_STARTED)
            return;
        // Stays 0 if the duration can't be read; the event is posted all the same.
        int64_t duration = 0;
        player->GetDuration(&duration);
        player->PostEvent(ZV_MEDIA_EVENT_END_OF_MEDIA, duration);
        player->state = ZV_MEDIA_PREFETCHED;
    });
}

// The engine keeps looping whether the player is known or not.
int32_t OnLoop(MBPlayer, DWORD user)
{
    return Entries::WithPlayer<1>(static_cast<int32_t>(user), [](BeatnikPlayer* player) {
        // A pass that ends outside the started state posts no event, but still returns 1 to keep
        // the loop going.
        if (player->state == ZV_MEDIA_STARTED) {
            int64_t duration = 0;
            player->GetDuration(&duration);
            player->PostEvent(ZV_MEDIA_EVENT_END_OF_PASS, duration);
        }
        return 1;
    });
}

// Registers a player and returns its id. loadType has to be set before the first Load, which
// passes it to the engine, so the guard is held over both steps.
int32_t NewPlayer(uint32_t mediaType, uint32_t loadType, const uint8_t* data, int32_t length)
{
    MmapiRegistryGuard guard;
    BeatnikPlayer* player = MmapiRegistry_AddNew<BeatnikPlayer>(mediaType, data, length);
    player->loadType = loadType;
    return static_cast<int32_t>(player->id);
}

// The check functions return the new id moved up by ZV_MEDIA_CHECK_HANDLE. CheckVerify subtracts
// it again before the lookup.
int32_t CheckOpenMidi(const uint8_t* data, int32_t length)
{
    return NewPlayer(ZV_MEDIA_TYPE_MIDI, MB_LOAD_TYPE_MIDI, data, length) + ZV_MEDIA_CHECK_HANDLE;
}

int32_t CheckOpenSmaf(const uint8_t* data, int32_t length)
{
    return NewPlayer(ZV_MEDIA_TYPE_SMAF, MB_LOAD_TYPE_SMAF, data, length) + ZV_MEDIA_CHECK_HANDLE;
}

// The player starts without data; SetData supplies it before a Prefetch.
int32_t CreateMidi()
{
    return NewPlayer(ZV_MEDIA_TYPE_MIDI, MB_LOAD_TYPE_MIDI, nullptr, 0);
}

int32_t CreateSmaf()
{
    return NewPlayer(ZV_MEDIA_TYPE_SMAF, MB_LOAD_TYPE_SMAF, nullptr, 0);
}

int32_t CheckVerify(int32_t handle)
{
    // Does nothing with the player: finding it is the whole check.
    return Entries::WithPlayer(handle - ZV_MEDIA_CHECK_HANDLE, [](BeatnikPlayer*) { return 0; });
}

int32_t DestroyPlayer(int32_t id)
{
    // Unload gives back the engine's side of the player; for one that was never loaded it does
    // nothing.
    return MmapiRegistry_Destroy<BeatnikPlayer>(id, [](BeatnikPlayer* player) { player->Unload(); });
}

int32_t SetData(int32_t id, const uint8_t* data, int32_t length)
{
    return Entries::WithPlayer(id, [&](BeatnikPlayer* player) {
        if (data) {
            // Only the pointer is kept, and Load reads from it later, so the caller's buffer must
            // stay valid until the data is taken away again.
            player->data = data;
            player->dataLength = length;
            player->state = ZV_MEDIA_REALIZED;
        } else {
            // Unloads before the pointer is dropped, so that the engine's player is gone before
            // the caller may free the buffer.
            player->Unload();
            player->data = nullptr;
            player->dataLength = 0;
            player->state = ZV_MEDIA_UNREALIZED;
        }
        return 0;
    });
}

int32_t Prefetch(int32_t id)
{
    // The limit is read before the player is looked up, an unknown id too.
    MmapiRegistryGuard guard;
    // The limit counts players that are already prefetched: with a limit of 2 and two of them, 2
    // >= 2 refuses the third.
    if (MmapiRegistry_CountPrefetched<BeatnikPlayer>() >= MmapiPrefetchLimit(MmapiFamily::Midi))
        return -1;
    return Entries::WithPlayer(id, [](BeatnikPlayer* player) {
        // A second prefetch of a loaded player fails here and does not count as a success.
        if (player->state != ZV_MEDIA_REALIZED || player->enginePlayer)
            return -1;
        // A failed load leaves the player realized and unloaded, so that the
        // MIDlet may try again.
        return player->Load() == 0 ? 0 : -1;
    });
}

int32_t Start(int32_t id, int32_t loopCount)
{
    // The engine library is bound on a start, of an unknown id too.
    MmapiRegistryGuard guard;
    const EngineApi* api = Api();
    return Entries::WithPlayer(id, [&](BeatnikPlayer* player) {
        // Without an engine player there was no successful load, so a start needs a Prefetch
        // first.
        if (!player->enginePlayer || !api)
            return -1;
        player->loopCount = loopCount;
        // A count of 0 means endless here: 0 sets endlessLoop to 1, while 3 leaves it at 0 and
        // goes to the engine as 3.
        player->endlessLoop = loopCount == 0 ? 1 : 0;
        api->enableLooping(player->enginePlayer, 1);
        api->setLoopCount(player->enginePlayer, loopCount);
        if (api->start(player->enginePlayer) != 0)
            return -1;
        // Marked only after the engine has accepted the start, so a refused one leaves the state
        // unchanged.
        player->MarkStarted();
        return 0;
    });
}

int32_t Stop(int32_t id)
{
    // As on a start, the library is bound for an unknown id too.
    MmapiRegistryGuard guard;
    const EngineApi* api = Api();
    return Entries::WithPlayer(id, [&](BeatnikPlayer* player) {
        if (!player->enginePlayer || !api || api->stop(player->enginePlayer, 0) != 0)
            return -1;
        // The engine player stays loaded, so Start may follow without another Prefetch.
        player->state = ZV_MEDIA_PREFETCHED;
        return 0;
    });
}

int32_t Deallocate(int32_t id)
{
    return Entries::WithPlayer(id, [](BeatnikPlayer* player) {
        const MBResult result = player->Unload();
        // Back to realized with the data pointer kept, so that a new Prefetch can load the same
        // media again.
        player->state = ZV_MEDIA_REALIZED;
        return result == 0 ? 0 : -1;
    });
}

// Works for a player id and for a check handle, as MmapiIdOf accepts both. Both words are set to
// -1 first, so an unknown duration is reported as 0 with -1 in the words, not as an error.
int32_t GetDurationOp(int32_t idOrHandle, int32_t* high, int32_t* low)
{
    if (!high || !low)
        return -1;
    *high = -1;
    *low = -1;
    return Entries::WithPlayer(MmapiIdOf(idOrHandle), [&](BeatnikPlayer* player) {
        // The duration can only be read from a loaded player. One that isn't loaded is loaded just
        // for the question and unloaded again, and its state is put back because Load sets it to
        // prefetched.
        const bool loadedHere = player->enginePlayer == 0;
        const int32_t state = player->state;
        if (loadedHere && player->Load() != 0) {
            player->state = state;
            return 0;
        }
        int64_t duration = 0;
        const int32_t result = player->GetDuration(&duration);
        if (loadedHere) {
            player->Unload();
            player->state = state;
        }
        if (result != ZV_MEDIA_OK)
            return 0;
        // Microseconds in 64 bits: a MIDI file of 36 minutes passes 32.
        MmapiTimeToWords(duration, high, low);
        return 0;
    });
}

int32_t GetMediaTimeOp(int32_t id, int32_t* high, int32_t* low)
{
    return Entries::WithPlayer(id, [&](BeatnikPlayer* player) {
        if (!high || !low)
            return -1;
        int64_t time = 0;
        // Unlike the duration, a position that can't be read is an error, and the words are left
        // untouched.
        if (player->GetMediaTime(&time) != ZV_MEDIA_OK)
            return -1;
        MmapiTimeToWords(time, high, low);
        return 0;
    });
}

int32_t SetVolume(int32_t id, int32_t volume)
{
    return Entries::WithPlayer(id, [&](BeatnikPlayer* player) {
        // Stored even if nothing is loaded, since Load applies the stored volume to the player it
        // creates.
        player->volume = volume;
        const EngineApi* api = Api();
        if (player->enginePlayer && api)
            api->setVolume(player->enginePlayer, volume * 1000 / 127);
        return 0;
    });
}

int32_t MimeMidi(const WCHAR** out)
{
    return ZvMediaMimeTypeResult(u"audio/midi", out);
}

int32_t MimeSpMidi(const WCHAR** out)
{
    return ZvMediaMimeTypeResult(u"audio/sp-midi", out);
}

int32_t MimeSmaf(const WCHAR** out)
{
    return ZvMediaMimeTypeResult(u"audio/x-mmf", out);
}

const ZvMediaVolumeController kVolume = {SetVolume, Entries::Get<&BeatnikPlayer::volume>};

// The entries go by position, so the stop time controller must stay in the third place.
const ZvMediaOptionalControllers kMidiOptional = {{nullptr, nullptr, &kMmapiStopTimeController, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr}};

// Fills in what the media types have in common; only the type, the MIME function, the probe, the
// two creating functions and the optional controllers differ. The values go by position and must
// follow the field order of ZvMediaController, nulls included.
ZvMediaController MakeRecord(uint32_t type, int32_t (*mime)(const WCHAR**),
                             int32_t (*probe)(const uint8_t*, int32_t),
                             int32_t (*checkOpen)(const uint8_t*, int32_t), int32_t (*create)(),
                             const ZvMediaOptionalControllers* optional)
{
    return ZvMediaController{type,
                             mime,
                             probe,
                             checkOpen,
                             CheckVerify,
                             Entries::CheckClose<DestroyPlayer>,
                             Entries::CheckGetInfo,
                             create,
                             DestroyPlayer,
                             SetData,
                             Prefetch,
                             Start,
                             Stop,
                             MmapiShared_Pause,
                             MmapiShared_Resume,
                             Deallocate,
                             Entries::Get<&BeatnikPlayer::state>,
                             GetDurationOp,
                             MmapiShared_SetMediaTime<BeatnikPlayer>,
                             GetMediaTimeOp,
                             MmapiShared_IsAvailable,
                             MmapiShared_Suspend,
                             MmapiShared_ResumeFromSuspend,
                             nullptr,
                             &kVolume,
                             nullptr,
                             nullptr,
                             optional};
}

const ZvMediaController kMidi = MakeRecord(ZV_MEDIA_TYPE_MIDI, MimeMidi, ZvMediaProbe_Midi, CheckOpenMidi,
                                           CreateMidi, &kMidiOptional);
// Shares the probe and the creating functions with kMidi, so its players are registered with the
// plain MIDI type; only the type and the MIME name of the record differ.
const ZvMediaController kSpMidi = MakeRecord(ZV_MEDIA_TYPE_SPMIDI, MimeSpMidi, ZvMediaProbe_Midi, CheckOpenMidi,
                                             CreateMidi, &kMidiOptional);
// Has no optional controllers, hence no stop time controller.
const ZvMediaController kSmaf = MakeRecord(ZV_MEDIA_TYPE_SMAF, MimeSmaf, ZvMediaProbe_Smaf, CheckOpenSmaf,
                                           CreateSmaf, nullptr);

}  // namespace

const ZvMediaController* BeatnikMidiController()
{
    return &kMidi;
}

const ZvMediaController* BeatnikSpMidiController()
{
    return &kSpMidi;
}

const ZvMediaController* BeatnikSmafController()
{
    return &kSmaf;
}

// Gives the player its engine counterpart, creating the shared engine on the first load. Returns 0
// at once if it is already loaded. The state becomes prefetched only at the end, so a failure
// leaves it unchanged.
MBResult BeatnikPlayer::Load()
{
    if (enginePlayer)
        return 0;
    const EngineApi* api = Api();
    if (!api)
        return kNoEngine;
    // fetch_add returns the old value, so of several loads only the one that raises the count from
    // 0 creates the engine.
    const bool first = g_engine.users.fetch_add(1) == 0;
    if (first)
        CreateEngine(*api);
    MBResult result = 0;
    MBPlayer created = api->createMidiFilePlayer(g_engine.engine, &result);
    if (!created || result != 0)
        return result != 0 ? result : kNoEngine;
    // Stored before the media is loaded, because Unload needs it to clean up if a later step
    // fails.
    enginePlayer = created;
    api->setTerminationCallback(created, OnTermination, id, 1);
    api->setLoopCallback(created, OnLoop, id);
    api->setVolume(created, volume * 1000 / 127);
    result = api->loadFromMemory(created, data, static_cast<int32_t>(loadType), static_cast<DWORD>(dataLength), 0);
    if (result == 0)
        result = api->preroll(created);
    // Only the load that created the engine checks the output, as CreateEngine can return before
    // engaging it, for example when both output formats were refused.
    if (first) {
        MBResult error = 0;
        if (!api->isOutputEngaged(g_engine.engine, &error))
            api->engageOutput(g_engine.engine);
    }
    if (result != 0) {
        Unload();
        return result;
    }
    state = ZV_MEDIA_PREFETCHED;
    return 0;
}

// Frees the engine's player and returns the result of destroying it, or 0 if there was nothing to
// free. The state is left to the callers, which need different ones afterwards.
MBResult BeatnikPlayer::Unload()
{
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return 0;
    api->unload(enginePlayer);
    const MBResult result = api->destroy(enginePlayer);
    // Cleared even if destroying failed, so the old handle is never used again and the next Load
    // creates a new one.
    enginePlayer = 0;
    return result;
}

int32_t BeatnikPlayer::Pause()
{
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return ZV_MEDIA_FAIL;
    const MBResult result = api->pause(enginePlayer);
    state = ZV_MEDIA_PAUSED;
    return result == 0 ? ZV_MEDIA_OK : ZV_MEDIA_FAIL;
}

int32_t BeatnikPlayer::Resume()
{
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return ZV_MEDIA_FAIL;
    const MBResult result = api->resume(enginePlayer);
    state = ZV_MEDIA_STARTED;
    return result == 0 ? ZV_MEDIA_OK : ZV_MEDIA_FAIL;
}

// A player that isn't loaded is at position 0, which counts as a success; GetDuration fails in
// that case.
int32_t BeatnikPlayer::GetMediaTime(int64_t* time)
{
    *time = 0;
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return ZV_MEDIA_OK;
    MBResult error = 0;
    const DWORD ms = api->getPosition(enginePlayer, &error);
    if (error != 0)
        return ZV_MEDIA_FAIL;
    *time = static_cast<int64_t>(ms) * 1000;
    return ZV_MEDIA_OK;
}

int32_t BeatnikPlayer::GetDuration(int64_t* time)
{
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return ZV_MEDIA_FAIL;
    MBResult error = 0;
    const DWORD ms = api->getDuration(enginePlayer, &error);
    if (error != 0)
        return ZV_MEDIA_FAIL;
    *time = static_cast<int64_t>(ms) * 1000;
    return ZV_MEDIA_OK;
}

int32_t BeatnikPlayer::SetPosition(int64_t time)
{
    const EngineApi* api = Api();
    if (!enginePlayer || !api)
        return ZV_MEDIA_FAIL;
    // Microseconds to whole milliseconds, rounding down: 1999 becomes 1.
    return api->setPosition(enginePlayer, static_cast<DWORD>(time / 1000)) == 0 ? ZV_MEDIA_OK : ZV_MEDIA_FAIL;
}

int BeatnikEngine_Suspend()
{
    // BoundApi, because a suspend should not load the library just to find that there is no
    // engine. Only the output is let go; players stay loaded and keep their state.
    const EngineApi* api = BoundApi();
    if (g_engine.users > 0 && api && g_engine.engine) {
        MBResult error = 0;
        if (api->isOutputEngaged(g_engine.engine, &error))
            api->disengageOutput(g_engine.engine);
    }
    return 0;
}

int BeatnikEngine_Resume()
{
    const EngineApi* api = BoundApi();
    if (g_engine.users > 0 && api && g_engine.engine) {
        MBResult error = 0;
        // Engages the output only if it is off, so a resume without a suspend before it changes
        // nothing.
        if (!api->isOutputEngaged(g_engine.engine, &error))
            api->engageOutput(g_engine.engine);
    }
    return 0;
}

// The order matters: the engine is taken down while its functions are still bound, then the bank's
// memory is freed, and the library goes last because the function pointers lead into it.
void BeatnikEngine_Fini()
{
    const EngineApi* api = BoundApi();
    if (g_engine.users > 0 && api && g_engine.engine) {
        api->disengageOutput(g_engine.engine);
        api->removeBank(g_engine.engine, 0);
        api->destroy(g_engine.engine);
    }
    g_engine.bank.clear();
    // clear alone would keep the vector's memory allocated.
    g_engine.bank.shrink_to_fit();
    // Back at 0, so that the next Load counts as the first again and creates a new engine.
    g_engine.users = 0;
    g_engine.engine = 0;
    ReleaseApi();
}
