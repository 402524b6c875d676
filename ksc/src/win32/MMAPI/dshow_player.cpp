/*
 * Plays sampled audio through DirectShow filter graphs and offers it as a table of controller
 * records. The record functions look a player up by id in the registry and work on it there.
 * Content is kept as a pointer until a graph is wanted; CreateDShow then writes it to a temporary
 * file and renders that file. Start runs the graph, and its completion comes back as a message to
 * the VM window, where the handler rewinds for another pass or stops. Deallocating or destroying
 * the player releases the graph first and deletes the file after it.
 */
#include "MMAPI/dshow_player.h"

#include "MMAPI/zv_media_types.h"

#include "kve_run_services.h"

#include "utils/error_report.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <objbase.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kFail = ZV_MEDIA_FAIL;

// Setting the pointer to null after Release lets teardown run on a half-built player, or twice,
// without releasing an interface a second time.
template <typename T>
void ReleaseInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

using Entries = MmapiRegisteredEntries<DShowPlayer>;

// Drains the graph's events of the player.
void HandleGraphEvents(DShowPlayer* player)
{
    long code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    // One window message can stand for several queued events, so the queue is read until it is
    // empty. The timeout of 0 makes GetEvent return at once instead of blocking the window's
    // thread.
    while (player->mediaEvent && player->mediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // The parameters can be freed at once because only the event code is used below.
        player->mediaEvent->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) {
            // loopCount holds the passes still to finish. Started with 3, the first completion
            // leaves 2 and rewinds, the second leaves 1 and rewinds, the third leaves 0 and stops.
            if (player->loopCount > 0)
                --player->loopCount;
            // Read before the seek below, which would put the position back to the start. It stays
            // 0 if the graph cannot tell.
            int64_t reached = 0;
            player->GetMediaTime(&reached);
            if (player->endlessLoop || player->loopCount > 0) {
                // A graph stays in the running state after EC_COMPLETE, so the seek alone begins
                // the next pass and no new Run is needed.
                const HRESULT hr = player->SeekToStart();
                TraceLog_PrintfA(TRACE_INFO, "DirectShowUtil_HandleMessage", __LINE__, false, false,
                                 "pPlayer->SeekToStart()  hr=0x%08X\n", static_cast<unsigned>(hr));
                player->PostEvent(ZV_MEDIA_EVENT_END_OF_PASS, reached);
            } else {
                // Completion does not stop a graph by itself, so it is stopped here. E_POINTER
                // only stands in the trace when there is no control interface.
                const HRESULT hr = player->mediaControl ? player->mediaControl->Stop() : E_POINTER;
                TraceLog_PrintfA(TRACE_INFO, "DirectShowUtil_HandleMessage", __LINE__, false, false,
                                 "pPlayer->pMediaControl->Stop() hr=0x%08X\n", static_cast<unsigned>(hr));
                player->SeekToStart();
                // The graph is kept and rewound, so Start can play the content again without
                // another prefetch.
                player->state = ZV_MEDIA_PREFETCHED;
                player->PostEvent(ZV_MEDIA_EVENT_END_OF_MEDIA, reached);
            }
        } else if (code == EC_ERRORABORT) {
            player->PostEvent(ZV_MEDIA_EVENT_ERROR, 0);
        }
    }
}

// Graph events, on the VM window's thread: the player is looked up and
// changed under the registry lock, as the VM thread may destroy it meanwhile.
LRESULT OnMediaEvent(UINT, WPARAM, LPARAM lParam)
{
    // lParam is the player id that CreateDShow gave to SetNotifyWindow. Passing an id rather than
    // a pointer means a message that arrives late cannot lead to a destroyed player.
    Entries::WithPlayer(static_cast<int32_t>(lParam), HandleGraphEvents);
    return 0;
}

UINT MediaEventMessage()
{
    // The registration's failure value 0xFFFFFFFF is turned into 0, which CreateDShow takes as a
    // reason to fail the build.
    const UINT id = kve_runServices().windowMessages.registerWindowMessage("WM_MEDIA_EVENT", OnMediaEvent);
    return id == 0xFFFFFFFFu ? 0 : id;
}

std::u16string TempFolder()
{
    return RegUtil::GetSettingString(SettingName::kMoltraDir) + u"\\java\\temp";
}

int32_t NewPlayer(uint32_t mediaType, const uint8_t* data, int32_t length)
{
    // Paired with the CoUninitialize in Destroy, one call for each player. COM counts these calls
    // per thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return static_cast<int32_t>(MmapiRegistry_AddNew<DShowPlayer>(mediaType, data, length)->id);
}

int32_t CheckVerify(int32_t handle)
{
    // CheckOpen returned the id plus ZV_MEDIA_CHECK_HANDLE, so the offset comes off before the
    // lookup. Content of fewer than 4 bytes fails the check.
    return Entries::WithPlayer(handle - ZV_MEDIA_CHECK_HANDLE, [](const DShowPlayer* player) {
        return player->data && player->dataLength >= 4 ? 0 : -1;
    });
}

int32_t Destroy(int32_t id)
{
    // The data pointer is dropped and not freed, since the bytes do not belong to the player.
    // CoUninitialize follows only a successful removal, so a failed call does not upset the COM
    // count.
    const int32_t result = MmapiRegistry_Destroy<DShowPlayer>(id, [](DShowPlayer* player) {
        player->DestroyDShow();
        player->data = nullptr;
        player->dataLength = 0;
    });
    if (result == 0)
        CoUninitialize();
    return result;
}

uint32_t Le32(const uint8_t* p)
{
    // The top byte is made unsigned before its shift, as 128 or more shifted by 24 does not fit a
    // signed int. Bytes 00 77 01 00 give 0x00017700, which is 96000.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Keeps the pointer and makes no copy, so the bytes must stay valid for as long as a graph may
// still be built from them. Null data takes the player back to unrealized and releases what it
// held.
int32_t SetData(int32_t id, const uint8_t* data, int32_t length)
{
    return Entries::WithPlayer(id, [&](DShowPlayer* player) {
        if (!data) {
            player->DestroyDShow();
            player->state = ZV_MEDIA_UNREALIZED;
            player->data = nullptr;
            player->dataLength = 0;
            return 0;
        }
        // The sample rate and sample size of a canonical header, read only
        // where the data holds them.
        if (player->mediaType == ZV_MEDIA_TYPE_DSHOW_WAVE) {
            // The rate fills bytes 24 to 27 and the sample size bytes 34 and 35, hence the lengths
            // 28 and 36. Content at 96000 Hz or with 24-bit samples is refused before the player
            // is changed, so it keeps its earlier data and state.
            if (length >= 28 && Le32(data + 24) == 96000)
                return -1;
            if (length >= 36 && (data[34] | data[35] << 8) == 24)
                return -1;
        }
        player->data = data;
        player->dataLength = length;
        player->state = ZV_MEDIA_REALIZED;
        return 0;
    });
}

int32_t Prefetch(int32_t id)
{
    // The player is looked up before the limit is read.
    return Entries::WithPlayer(id, [](DShowPlayer* player) {
        // The limit is tested before anything is built: with a limit of 4 and 4 players counted,
        // the call returns -1 and writes no file.
        if (MmapiRegistry_CountPrefetched<DShowPlayer>() >= MmapiPrefetchLimit(MmapiFamily::DirectShow))
            return -1;
        // A graph that cannot be built leaves the player as it was.
        if (FAILED(player->CreateDShow()))
            return -1;
        player->state = ZV_MEDIA_PREFETCHED;
        return 0;
    });
}

// Needs a graph, so a player that was not prefetched gets -1.
int32_t Start(int32_t id, int32_t loopCount)
{
    return Entries::WithPlayer(id, [&](DShowPlayer* player) {
        if (!player->graphBuilder || !player->mediaControl)
            return -1;
        // The volume set before the start is the one heard.
        player->ApplyVolume();
        if (FAILED(player->mediaControl->Run()))
            return -1;
        // A count of 0 means endless, and 3 means three passes. A negative count sets neither
        // condition for a rewind, so the content plays once. The completion handler also works
        // under the registry lock, so it finds these fields set although Run came first.
        player->endlessLoop = loopCount == 0 ? 1 : 0;
        player->loopCount = loopCount;
        player->MarkStarted();
        return 0;
    });
}

int32_t Stop(int32_t id)
{
    return Entries::WithPlayer(id, [](DShowPlayer* player) {
        if (!player->graphBuilder || !player->mediaControl)
            return -1;
        // Only the graph is stopped. No seek is made here, unlike at the end of the media.
        player->state = ZV_MEDIA_PREFETCHED;
        player->mediaControl->Stop();
        return 0;
    });
}

int32_t Deallocate(int32_t id)
{
    return Entries::WithPlayer(id, [](DShowPlayer* player) {
        // Must come before the state change, because DestroyDShow reads the state to decide
        // whether the graph has to be stopped. The content pointer stays, so a later Prefetch can
        // build the graph again.
        player->DestroyDShow();
        player->state = ZV_MEDIA_REALIZED;
        return 0;
    });
}

// Takes an id or a check handle. A player whose duration cannot be found still gets the result 0,
// with -1 left in both words, so callers have to look at the words and not only at the result.
int32_t GetDurationOp(int32_t idOrHandle, int32_t* high, int32_t* low)
{
    if (!high || !low)
        return -1;
    *high = -1;
    *low = -1;
    return Entries::WithPlayer(MmapiIdOf(idOrHandle), [&](DShowPlayer* player) {
        if (!player->data)
            return 0;
        // Without a graph one is built just for this question and taken down again, so the
        // player's state is not touched and nothing stays behind. A graph that was already there
        // is left in place.
        const bool builtHere = player->graphBuilder == nullptr;
        if (builtHere && FAILED(player->CreateDShow()))
            return 0;
        int64_t duration = 0;
        const int32_t result = player->GetDuration(&duration);
        if (builtHere)
            player->DestroyDShow();
        if (result == ZV_MEDIA_OK) {
            MmapiTimeToWords(duration, high, low);
        }
        return 0;
    });
}

int32_t GetMediaTimeOp(int32_t id, int32_t* high, int32_t* low)
{
    // Before a graph exists the time is 0 and the call succeeds. With a graph, a position that
    // cannot be read gives -1.
    return Entries::WithPlayer(id, [&](DShowPlayer* player) {
        if (!high || !low)
            return -1;
        *high = 0;
        *low = 0;
        if (!player->graphBuilder)
            return 0;
        int64_t time = 0;
        if (player->GetMediaTime(&time) != ZV_MEDIA_OK)
            return -1;
        MmapiTimeToWords(time, high, low);
        return 0;
    });
}

int32_t SetVolume(int32_t id, int32_t volume)
{
    return Entries::WithPlayer(id, [&](DShowPlayer* player) {
        // Stored in every state. Up to prefetched it waits for Start, which applies it; beyond
        // that it goes to the graph at once, and a refusal returns -1 with the new value still
        // stored.
        player->volume = volume;
        if (player->state > ZV_MEDIA_PREFETCHED && FAILED(player->ApplyVolume()))
            return -1;
        return 0;
    });
}

const ZvMediaVolumeController kVolume = {SetVolume, Entries::Get<&DShowPlayer::volume>};
// The slots go by position. DShowRecorderController copies this table and fills two more of them
// by index.
const ZvMediaOptionalControllers kOptional = {{nullptr, nullptr, &kMmapiStopTimeController, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr}};

// One record per type: they differ in the MIME type, the probe and the
// media type their players carry.
template <uint32_t Type, uint32_t PlayerType>
struct Record {
    // Asks with Type, not PlayerType, so a record whose players carry another type still answers
    // with the MIME type of its own.
    static int32_t Mime(const WCHAR** out)
    {
        const WCHAR* mime = nullptr;
        ZvMediaDShowType(Type, nullptr, &mime);
        return ZvMediaMimeTypeResult(mime, out);
    }
    static int32_t CheckOpen(const uint8_t* data, int32_t length)
    {
        return NewPlayer(PlayerType, data, length) + ZV_MEDIA_CHECK_HANDLE;
    }
    static int32_t Create() { return NewPlayer(PlayerType, nullptr, 0); }
    // The initialisers go by position, so they must keep the order of the fields of
    // ZvMediaController.
    static ZvMediaController Make(int32_t (*probe)(const uint8_t*, int32_t))
    {
        return ZvMediaController{Type,
                                 Mime,
                                 probe,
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
                                 MmapiShared_Pause,
                                 MmapiShared_Resume,
                                 Deallocate,
                                 Entries::Get<&DShowPlayer::state>,
                                 GetDurationOp,
                                 MmapiShared_SetMediaTime<DShowPlayer>,
                                 GetMediaTimeOp,
                                 MmapiShared_IsAvailable,
                                 MmapiShared_Suspend,
                                 MmapiShared_ResumeFromSuspend,
                                 nullptr,
                                 &kVolume,
                                 nullptr,
                                 nullptr,
                                 &kOptional};
    }
};

// The three WAVE records create players of the one type ZV_MEDIA_TYPE_DSHOW_WAVE, so SetData's
// header checks hold for each of them. That type must keep its row: the recorder copies it without
// testing for null.
const ZvMediaController kRecords[] = {
    Record<ZV_MEDIA_TYPE_DSHOW_WAVE, ZV_MEDIA_TYPE_DSHOW_WAVE>::Make(ZvMediaProbe_Wave),
    Record<ZV_MEDIA_TYPE_WAVE, ZV_MEDIA_TYPE_DSHOW_WAVE>::Make(ZvMediaProbe_None),
    Record<ZV_MEDIA_TYPE_WAVE2, ZV_MEDIA_TYPE_DSHOW_WAVE>::Make(ZvMediaProbe_None),
    Record<ZV_MEDIA_TYPE_AAC, ZV_MEDIA_TYPE_AAC>::Make(ZvMediaProbe_Aac),
    Record<ZV_MEDIA_TYPE_AMR, ZV_MEDIA_TYPE_AMR>::Make(ZvMediaProbe_Amr),
    Record<ZV_MEDIA_TYPE_MP3, ZV_MEDIA_TYPE_MP3>::Make(ZvMediaProbe_Mp3),
    Record<ZV_MEDIA_TYPE_AUDIO_MPEG, ZV_MEDIA_TYPE_AUDIO_MPEG>::Make(ZvMediaProbe_AudioMpeg),
};

// Module handles of one format's source and decoder filters; null means not loaded.
struct FilterLibraries {
    HMODULE source = nullptr;
    HMODULE decoder = nullptr;
};
FilterLibraries g_aac;
FilterLibraries g_amr;

// A library already held is not loaded again, so the single FreeLibrary in FreeFilters balances
// it. A failed load is not reported to the caller and shows only as 0 in the trace, and the next
// call tries again.
void LoadFilters(FilterLibraries* libraries, const WCHAR* source, const WCHAR* decoder, const char* sourceTrace,
                 const char* decoderTrace)
{
    if (!libraries->source)
        libraries->source = LoadLibraryW(source);
    TraceLog_PrintfA(TRACE_INFO, "DirectShow_Init", __LINE__, false, false, sourceTrace,
                     static_cast<int>(reinterpret_cast<intptr_t>(libraries->source)));
    if (!libraries->decoder)
        libraries->decoder = LoadLibraryW(decoder);
    TraceLog_PrintfA(TRACE_INFO, "DirectShow_Init", __LINE__, false, false, decoderTrace,
                     static_cast<int>(reinterpret_cast<intptr_t>(libraries->decoder)));
}

// The handles are reset at the end, so a second call frees nothing and a later load starts afresh.
void FreeFilters(FilterLibraries* libraries)
{
    if (libraries->source)
        FreeLibrary(libraries->source);
    if (libraries->decoder)
        FreeLibrary(libraries->decoder);
    *libraries = FilterLibraries{};
}

}  // namespace

// 127 gives 0, full volume; 64 gives 4000 * log10(64/127), about -1190 or -11.9 dB; 1 gives -8415.
// Zero and below are taken out first, as the logarithm has no finite value there, and get
// DirectShow's silence, -10000.
long DShowVolume(int32_t volume)
{
    if (volume <= 0)
        return -10000;
    return static_cast<long>(4000.0 * std::log10(static_cast<double>(volume) / 127.0));
}

// The result points into the static table, so it stays valid and is not to be freed.
const ZvMediaController* DShowController(uint32_t typeId)
{
    for (const ZvMediaController& record : kRecords) {
        if (record.typeId == typeId)
            return &record;
    }
    return nullptr;
}

DShowPlayer::~DShowPlayer()
{
    // Tested first because DestroyDShow logs a warning when there is no graph.
    if (graphBuilder)
        DestroyDShow();
}

// Sets the interface pointers to null without releasing them, so it may only run on a player that
// holds no graph.
void DShowPlayer::Init(uint32_t type, uint32_t playerId)
{
    MmapiPlayer::Init(type, playerId);
    graphBuilder = nullptr;
    mediaControl = nullptr;
    mediaSeeking = nullptr;
    basicAudio = nullptr;
    mediaEvent = nullptr;
    mediaPosition = nullptr;
    filePath.clear();
}

// Each step runs only if the one before it succeeded, so the first error falls through to the
// cleanup at the end and is the result.
HRESULT DShowPlayer::CreateDShow()
{
    TraceLog_PrintfA(TRACE_INFO, "DShowPlayer::CreateDShow", __LINE__, false, false,
                     "DShowPlayer::CreateDShow(%d, %d)\n", static_cast<int>(id), static_cast<int>(mediaType));
    // A graph that exists is kept as it is: nothing is written or rendered anew.
    if (graphBuilder)
        return S_OK;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graphBuilder));
    if (SUCCEEDED(hr))
        hr = graphBuilder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&mediaEvent));
    if (SUCCEEDED(hr))
        hr = graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl));
    if (SUCCEEDED(hr))
        hr = graphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking));
    if (SUCCEEDED(hr))
        hr = graphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basicAudio));
    if (SUCCEEDED(hr))
        hr = graphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition));
    // The window is set before the file is rendered, so no event goes unannounced. Without a
    // window or a message number the build fails, since the end of the content could not be
    // noticed.
    if (SUCCEEDED(hr)) {
        const UINT message = MediaEventMessage();
        HWND window = kve_vmWindow();
        if (message == 0 || window == nullptr)
            hr = E_FAIL;
        else
            hr = mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(window), static_cast<long>(message),
                                             static_cast<LONG_PTR>(id));
    }
    // The result is not checked here; Start applies the volume again and ignores a refusal too.
    if (SUCCEEDED(hr))
        ApplyVolume();
    // With no content the graph stays empty and the call still succeeds. A recorder created
    // without data uses this and adds its capture filters afterwards.
    if (SUCCEEDED(hr) && data && dataLength > 0) {
        const WCHAR* extension = nullptr;
        ZvMediaDShowType(mediaType, &extension, nullptr);
        // The extension matters because DirectShow can choose the source filter for a file by it.
        PathUtil::GenerateTempFileName(filePath, TempFolder(), extension ? extension : u"");
        if (filePath.empty() || !FileUtil::SaveFile(filePath, data, static_cast<DWORD>(dataLength))) {
            ErrorReport(TRACE_ERROR, "DShowPlayer::CreateDShow", __LINE__, __FILE__)
                << "FileUtil::SaveFile(" << filePath << ") failed";
            hr = E_FAIL;
        } else {
            hr = graphBuilder->RenderFile(filePath.c_str(), nullptr);
            if (FAILED(hr)) {
                ErrorReport(TRACE_ERROR, "DShowPlayer::CreateDShow", __LINE__, __FILE__)
                    << "pGraphBuilder->RenderFile(" << filePath << ") failed, "
                    << "hr=" << static_cast<unsigned long>(hr);
            }
        }
    }
    // Nothing of a failed build stays: no graph, no temporary file.
    if (FAILED(hr))
        DestroyDShow();
    return hr;
}

HRESULT DShowPlayer::DestroyDShow()
{
    // An ordinary case, for instance Deallocate on a player that was not prefetched: it is logged
    // and counts as success. The file path is not touched here.
    if (!graphBuilder) {
        ErrorReport(TRACE_WARN, "DShowPlayer::DestroyDShow", __LINE__, __FILE__) << "DShow device was not created";
        ReleaseInterface(mediaControl);
        ReleaseInterface(mediaSeeking);
        ReleaseInterface(mediaEvent);
        ReleaseInterface(basicAudio);
        ReleaseInterface(mediaPosition);
        return S_OK;
    }
    // Prefetched is the state before Start and after a stop or the end of the media, when the
    // graph has nothing to stop.
    if (state != ZV_MEDIA_PREFETCHED && mediaControl)
        mediaControl->Stop();
    ReleaseInterface(mediaControl);
    ReleaseInterface(mediaSeeking);
    ReleaseInterface(mediaEvent);
    ReleaseInterface(basicAudio);
    ReleaseInterface(mediaPosition);
    ReleaseInterface(graphBuilder);
    // Deleted only after the graph's release, as the graph's source filter can hold the file open
    // until then.
    if (!filePath.empty())
        PathUtil::CheckedDeleteFile(filePath);
    filePath.clear();
    return S_OK;
}

HRESULT DShowPlayer::DestroyCaptureDShow()
{
    // DestroyDShow deletes the file that filePath names, so the path is set aside for the call and
    // put back after it. The clear is needed because a moved-from string need not be empty.
    std::u16string kept = std::move(filePath);
    filePath.clear();
    const HRESULT hr = DestroyDShow();
    filePath = std::move(kept);
    return hr;
}

// Moves the current position only; the stop position stays as it is.
HRESULT DShowPlayer::SeekToStart()
{
    if (!mediaSeeking)
        return E_POINTER;
    LONGLONG start = 0;
    return mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT DShowPlayer::ApplyVolume()
{
    // Without a graph there is nothing to set and the call succeeds; the stored volume is applied
    // once a graph is built.
    return basicAudio ? basicAudio->put_Volume(DShowVolume(volume)) : S_OK;
}

int32_t DShowPlayer::Pause()
{
    if (!mediaControl)
        return kFail;
    // The state changes before the graph answers. The HRESULT is returned as it is, so S_FALSE,
    // which is 1, can come back while the graph is still changing over.
    state = ZV_MEDIA_PAUSED;
    return mediaControl->Pause();
}

int32_t DShowPlayer::Resume()
{
    if (!mediaControl)
        return kFail;
    state = ZV_MEDIA_STARTED;
    return mediaControl->Run();
}

// DirectShow counts in units of 100 ns and the player in microseconds: 25000000 becomes 2500000,
// or 2.5 seconds. On failure the caller's value is not written.
int32_t DShowPlayer::GetMediaTime(int64_t* time)
{
    LONGLONG current = 0;
    if (!mediaSeeking || FAILED(mediaSeeking->GetCurrentPosition(&current)))
        return kFail;
    *time = current / 10;
    return ZV_MEDIA_OK;
}

int32_t DShowPlayer::GetDuration(int64_t* time)
{
    LONGLONG duration = 0;
    // The format is set first so that the answer comes in units of 100 ns and not in frames or
    // bytes.
    if (!mediaSeeking || FAILED(mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)) ||
        FAILED(mediaSeeking->GetDuration(&duration)))
        return kFail;
    *time = duration / 10;
    return ZV_MEDIA_OK;
}

int32_t DShowPlayer::SetPosition(int64_t time)
{
    if (!mediaSeeking)
        return kFail;
    // The reverse of GetMediaTime: 2500000 microseconds become 25000000 units.
    LONGLONG position = time * 10;
    return SUCCEEDED(mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning))
               ? ZV_MEDIA_OK
               : kFail;
}

void DirectShowAAC_Init()
{
    LoadFilters(&g_aac, u"MCW_AACSOURCE_FILTER.dll", u"MCW_AACDEC_FILTER.DLL",
                "LoadLibrary(MCW_AACSOURCE_FILTER.dll) =%d \n", "LoadLibrary(MCW_AACDEC_FILTER.dll) =%d \n");
}

void DirectShowAAC_Fini()
{
    // Gives back only the references that DirectShowAAC_Init took.
    FreeFilters(&g_aac);
}

void DirectShowAMR_Init()
{
    LoadFilters(&g_amr, u"MCW_AMRSOURCE_FILTER.dll", u"MCW_AMRDEC_FILTER.DLL",
                "LoadLibrary(MCW_AMRSOURCE_FILTER.dll) ==%d \n", "LoadLibrary(MCW_AMRDEC_FILTER.dll) ==%d \n");
}

void DirectShowAMR_Fini()
{
    FreeFilters(&g_amr);
}
