/*
 * Records from an audio capture source to a temporary file through a DirectShow graph, and offers
 * this as a controller record based on the WAVE player's. Prefetch creates an empty graph and adds
 * the capture, encoding and file filters that the chosen encoding needs; Start runs it,
 * StopWhenReady ends it, and ReadRecording hands out the bytes of the file. The recording outlives
 * the capture filters but not a Deallocate or Destroy, so it has to be read before either. The
 * default encoding and the format lock are shared by the whole process until
 * DShowRecorder_ResetDefaults.
 */
#include "MMAPI/dshow_recorder.h"

#include "MMAPI/zv_media_types.h"

#include "utils/error_report.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>

namespace {

// The extension does more than name the file: BuildCaptureGraph also picks the kind of graph by
// it.
struct Encoding {
    const WCHAR* name;
    const WCHAR* extension;
    const WCHAR* contentType;
};

// "amr" and "amr-nb" are two names for the same format, so both lead to the AMR graph.
const Encoding kEncodings[] = {
    {u"amr", u".amr", u"audio/amr"},
    {u"pcm", u".wav", u"audio/x-wav"},
    {u"amr-nb", u".amr", u"audio/amr"},
};
// Must equal the number of rows above, as EncodingName checks its index against it.
constexpr int32_t kEncodingCount = 3;

// Process-wide; the Java side sets them on its own thread only.
std::u16string g_defaultEncoding;
std::u16string g_defaultRate;
// A flag that is tried and not waited for: FormatLock fails while it is set.
bool g_formatLocked = false;

// The match is exact, so "AMR" in capitals finds nothing. The row returned lies in the static
// table and stays valid.
const Encoding* FindEncoding(const std::u16string& name)
{
    for (const Encoding& row : kEncodings) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}

// The encoding a recorder records: its own, else the default, else "amr".
std::u16string EffectiveEncoding(const DShowRecorder& recorder)
{
    if (!recorder.encoding.empty())
        return recorder.encoding;
    if (!g_defaultEncoding.empty())
        return g_defaultEncoding;
    return u"amr";
}

// A text through the caller's buffer: its length, -1 for none.
int32_t CopyText(const WCHAR* text, WCHAR* buffer, int32_t capacity)
{
    if (!text)
        return -1;
    // The result is the full length even when the buffer is smaller, and no terminator is written.
    // "audio/x-wav" with a capacity of 5 puts "audio" in the buffer and returns 11, which tells
    // the caller that text was cut off.
    const int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
    if (buffer && capacity > 0)
        std::memcpy(buffer, text, sizeof(WCHAR) * static_cast<size_t>(length < capacity ? length : capacity));
    return length;
}

// "encoding" and "rate" of the records into the two strings; other names are
// ignored.
void ReadParameters(const ZvMediaParameter* parameters, int32_t count, std::u16string* encoding,
                    std::u16string* rate)
{
    // A null array is read as an empty one. Strings whose name does not occur keep their value,
    // and a name that occurs twice takes the last one.
    for (int32_t i = 0; parameters && i < count; ++i) {
        const ZvMediaParameter& p = parameters[i];
        // Skips a record without a name, with a negative length, or with a value length but no
        // value. A null value of length 0 passes and counts as an empty text, which takes an
        // encoding back to the default.
        if (!p.name || p.nameLength < 0 || (!p.value && p.valueLength > 0) || p.valueLength < 0)
            continue;
        const std::u16string name(p.name, static_cast<size_t>(p.nameLength));
        const std::u16string value = p.value ? std::u16string(p.value, static_cast<size_t>(p.valueLength)) : u"";
        // The value is stored unchecked; an encoding missing from the table is refused later, when
        // the graph is built.
        if (name == u"encoding")
            *encoding = value;
        else if (name == u"rate")
            *rate = value;
    }
}

template <typename T>
void ReleaseInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

using Recorders = MmapiRegisteredEntries<DShowRecorder>;

std::u16string TempFolder()
{
    return RegUtil::GetSettingString(SettingName::kMoltraDir) + u"\\java\\temp";
}

int32_t NewRecorder(const uint8_t* data, int32_t length)
{
    // Matched by the CoUninitialize in Destroy after the recorder has been removed.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return static_cast<int32_t>(
        MmapiRegistry_AddNew<DShowRecorder>(ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE, data, length)->id);
}

// ---- controller record ----

int32_t Mime(const WCHAR** out)
{
    return ZvMediaMimeTypeResult(u"audio", out);
}

int32_t CheckOpen(const uint8_t* data, int32_t length)
{
    // The offset marks a check handle, which the player's CheckVerify takes off again.
    return NewRecorder(data, length) + ZV_MEDIA_CHECK_HANDLE;
}

int32_t Create()
{
    return NewRecorder(nullptr, 0);
}

// The recorder goes with its graph, its capture filters and its recording:
// the Java side has read the recording through the record table by then.
int32_t Destroy(int32_t id)
{
    const int32_t result = MmapiRegistry_Destroy<DShowRecorder>(id, [](DShowRecorder* recorder) {
        recorder->ReleaseAll();
        recorder->data = nullptr;
        recorder->dataLength = 0;
    });
    // Only a successful removal gives back the COM initialisation that NewRecorder took.
    if (result == 0)
        CoUninitialize();
    return result;
}

// Any player of the DirectShow family is found; one that records nothing
// has nothing to prefetch here.
int32_t Prefetch(int32_t id)
{
    // The lookup goes by the base class so that a plain player's id is found as well; the cast
    // then tells the two apart, and a plain player gets 0 with nothing done.
    return MmapiRegisteredEntries<DShowPlayer>::WithPlayer(id, [](DShowPlayer* player) {
        auto* recorder = dynamic_cast<DShowRecorder*>(player);
        if (!recorder)
            return 0;
        // Already built with its capture source, so a second call succeeds and changes neither the
        // graph nor the state.
        if (recorder->graphBuilder && recorder->captureSource)
            return 0;
        // A graph that cannot be built leaves the recorder as it was, with no
        // graph, filter or file behind.
        if (FAILED(recorder->CreateDShow()))
            return -1;
        // CreateDShow cleans up after its own failure, but BuildCaptureGraph leaves half-made
        // filters in the recorder's fields, so they are released here. DropRecording empties the
        // path, which leaves DestroyDShow no file to delete.
        if (FAILED(recorder->BuildCaptureGraph())) {
            recorder->ReleaseCapture();
            recorder->DropRecording();
            recorder->DestroyDShow();
            return -1;
        }
        recorder->state = ZV_MEDIA_PREFETCHED;
        return 0;
    });
}

int32_t Start(int32_t id, int32_t loopCount)
{
    return Recorders::WithPlayer(id, [&](DShowRecorder* recorder) {
        // Fails with -1 unless Prefetch has built the graph.
        if (!recorder->graphBuilder || !recorder->mediaControl)
            return -1;
        if (FAILED(recorder->mediaControl->Run()))
            return -1;
        recorder->endlessLoop = loopCount == 0 ? 1 : 0;
        recorder->loopCount = loopCount;
        // The state is set directly and no volume is applied, unlike in the player's Start.
        recorder->state = ZV_MEDIA_STARTED;
        return 0;
    });
}

// As a player's, with the capture filters released before the graph.
int32_t Deallocate(int32_t id)
{
    return Recorders::WithPlayer(id, [](DShowRecorder* recorder) {
        // This deletes the recording too. The encoding stays, so another Prefetch records in the
        // same format to a new file.
        recorder->ReleaseAll();
        recorder->state = ZV_MEDIA_REALIZED;
        return 0;
    });
}

// ---- recording-format table ----

int32_t FormatContentType(WCHAR* buffer, int32_t capacity)
{
    return CopyText(u"audio/amr", buffer, capacity);
}

int32_t FormatSetDefaults(const ZvMediaParameter* parameters, int32_t count)
{
    // Only the names that are given change; the other default keeps its value. A recorder takes up
    // the default encoding when its graph is built and it has none of its own.
    ReadParameters(parameters, count, &g_defaultEncoding, &g_defaultRate);
    return 0;
}

int32_t FormatLock()
{
    // Returns -1 at once when the lock is taken, so the caller has to try again by itself.
    if (g_formatLocked)
        return -1;
    g_formatLocked = true;
    return 0;
}

int32_t FormatUnlock()
{
    // Succeeds whether or not the lock was held, and does not check who took it.
    g_formatLocked = false;
    return 0;
}

// ---- record table ----

int32_t EncodingCount()
{
    return kEncodingCount;
}

int32_t EncodingName(int32_t index, WCHAR* buffer, int32_t capacity)
{
    // Valid indexes are 0 to 2; anything else gives -1, as does a missing text in CopyText.
    if (index < 0 || index >= kEncodingCount)
        return -1;
    return CopyText(kEncodings[index].name, buffer, capacity);
}

// An unknown recorder answers an empty content type.
int32_t SetParameters(int32_t id, const ZvMediaParameter* parameters, int32_t count, WCHAR* buffer,
                      int32_t capacity)
{
    return Recorders::WithPlayer<0>(id, [&](DShowRecorder* recorder) {
        // With no parameters the recorder is set to "amr" even if the process default is another
        // encoding. Otherwise only the names given change.
        if (!parameters || count <= 0)
            recorder->encoding = u"amr";
        else
            ReadParameters(parameters, count, &recorder->encoding, &recorder->rate);
        // The answer is the content type of the encoding that would be recorded: "pcm" puts
        // "audio/x-wav" in the buffer and returns 11. An encoding that is not in the table gives
        // -1.
        const Encoding* row = FindEncoding(EffectiveEncoding(*recorder));
        return CopyText(row ? row->contentType : nullptr, buffer, capacity);
    });
}

// This and the small functions below give fixed answers for slots of kRecord that need nothing
// from a recorder.
int32_t One()
{
    return 1;
}

int32_t Zero()
{
    return 0;
}

int32_t MinusOne()
{
    return -1;
}

int32_t MinusTwo()
{
    return -2;
}

int32_t ZeroForId(int32_t)
{
    return 0;
}

int32_t Exists(int32_t id)
{
    // The template argument is the answer for an id that is not found, so the result is 1 or 0.
    return Recorders::WithPlayer<0>(id, [](DShowRecorder*) { return 1; });
}

// The result is memory from malloc that passes to the caller, with its length in size. On failure
// it is null and size is 0. Only one recording exists, so an index of 1 or more gives null.
uint8_t* ReadRecording(int32_t id, int32_t index, int32_t* size)
{
    if (size)
        *size = 0;
    if (index >= 1 || !size)
        return nullptr;
    // The file is read outside the lock.
    std::u16string path;
    // Only the path is copied under the lock, so reading a long file does not hold up other
    // players. An unknown recorder leaves it empty.
    Recorders::WithPlayer(id, [&](const DShowRecorder* recorder) { path = recorder->filePath; });
    if (path.empty())
        return nullptr;
    // Sharing for writing is allowed because the graph may still have the file open for writing,
    // and the open would fail without it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ErrorReport(TRACE_ERROR, "DShowRecorder::ReadRecording", __LINE__, __FILE__)
            << "CreateFile(" << path << ") failed";
        return nullptr;
    }
    const DWORD length = GetFileSize(file, nullptr);
    // An empty file gets a block of one byte, as malloc(0) may return null. The caller thus sees a
    // pointer with size 0, which differs from the null of a failure.
    auto* memory = length != INVALID_FILE_SIZE ? static_cast<uint8_t*>(std::malloc(length ? length : 1)) : nullptr;
    DWORD read = 0;
    // A short read counts as a failure, so the caller does not get a block that is only partly
    // filled.
    if (memory && length > 0 && (!ReadFile(file, memory, length, &read, nullptr) || read != length)) {
        std::free(memory);
        memory = nullptr;
    }
    CloseHandle(file);
    if (memory)
        *size = static_cast<int32_t>(length);
    return memory;
}

int32_t SetStopFlag(int32_t id)
{
    // Only marks the recorder; the graph is not touched. The flag stays until StopWhenReady
    // succeeds. An unknown id is ignored and also returns 0.
    Recorders::WithPlayer(id, [](DShowRecorder* recorder) { recorder->stopFlag = 1; });
    return 0;
}

int32_t StopWhenReady(int32_t id)
{
    return Recorders::WithPlayer(id, [](DShowRecorder* recorder) {
        // StopWhenReady lets the graph pause and pass data on before it stops. The flag is cleared
        // only on success, so it still stands after a failure; the state is not changed here.
        if (!recorder->mediaControl || FAILED(recorder->mediaControl->StopWhenReady()))
            return -1;
        recorder->stopFlag = 0;
        return 0;
    });
}

int32_t GetStopFlag(int32_t id)
{
    return Recorders::WithPlayer<0>(id, [](const DShowRecorder* recorder) { return recorder->stopFlag; });
}

// -1 for an unknown recorder, 0 for one with no recording yet.
int32_t RecordingSize(int32_t id)
{
    std::u16string path;
    // The template argument false marks an unknown id, which an empty path alone could not tell
    // from a recorder that has no file yet.
    const bool known = Recorders::WithPlayer<false>(id, [&](const DShowRecorder* recorder) {
        path = recorder->filePath;
        return true;
    });
    if (!known)
        return -1;
    if (path.empty())
        return 0;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A recorder that was prefetched can have a name without a file, so a failed open counts as an
    // empty recording and not as an error.
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD length = GetFileSize(file, nullptr);
    CloseHandle(file);
    return length == INVALID_FILE_SIZE ? 0 : static_cast<int32_t>(length);
}

int32_t ReleaseCaptureOp(int32_t id)
{
    // Gives up the recorder's own references to the capture filters. The graph and the path stay,
    // so the recording can still be read afterwards.
    Recorders::WithPlayer(id, [](DShowRecorder* recorder) { recorder->ReleaseCapture(); });
    return 0;
}

const ZvMediaRecordingFormatController kRecordingFormat = {FormatContentType, FormatSetDefaults, FormatLock,
                                                           FormatUnlock};
// The entries go by position and must keep the order of the structure's fields.
const ZvMediaRecordController kRecord = {EncodingCount, EncodingName,  SetParameters, One,
                                         Zero,          MinusOne,      MinusTwo,      ZeroForId,
                                         Exists,        ReadRecording, SetStopFlag,   StopWhenReady,
                                         GetStopFlag,   RecordingSize, Zero,          ReleaseCaptureOp};

}  // namespace

const ZvMediaController* DShowRecorderController()
{
    static const ZvMediaOptionalControllers optional = [] {
        // The WAVE player's table is the starting point, so its stop-time controller carries over,
        // and the two recording tables are added by index.
        ZvMediaOptionalControllers table = *DShowController(ZV_MEDIA_TYPE_DSHOW_WAVE)->optionalControllers;
        table.entries[ZV_MEDIA_OPT_RECORDING_FORMAT] = &kRecordingFormat;
        table.entries[ZV_MEDIA_OPT_RECORD] = &kRecord;
        return table;
    }();
    // The player's operations where a recorder behaves as a player.
    static const ZvMediaController record = [] {
        // What is not replaced below, such as SetData, Stop and the volume, runs the player's code
        // on a recorder. The recorder therefore has to remain a DShowPlayer that the registry
        // finds as one.
        ZvMediaController r = *DShowController(ZV_MEDIA_TYPE_DSHOW_WAVE);
        r.typeId = ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE;
        r.getMIMEType = Mime;
        r.isData = ZvMediaProbe_Capture;
        r.checkOpen = CheckOpen;
        r.checkClose = Recorders::CheckClose<Destroy>;
        r.create = Create;
        r.destroy = Destroy;
        r.prefetch = Prefetch;
        r.start = Start;
        r.deallocate = Deallocate;
        r.optionalControllers = &optional;
        return r;
    }();
    return &record;
}

// Also opens the format lock, so one left set does not last beyond this call.
void DShowRecorder_ResetDefaults()
{
    g_defaultEncoding.clear();
    g_defaultRate.clear();
    g_formatLocked = false;
}

// Does the whole teardown before the base destructor runs. That one would delete the file through
// DestroyDShow, but it finds no graph by then and does nothing. The test avoids the warning logged
// when there is no graph.
DShowRecorder::~DShowRecorder()
{
    ReleaseCapture();
    if (graphBuilder)
        DestroyCaptureDShow();
    DropRecording();
}

void DShowRecorder::ReleaseAll()
{
    // The graph writes what it still holds as it goes, so the recording is
    // dropped after it.
    ReleaseCapture();
    // This variant keeps filePath, which DropRecording needs in order to know what to delete.
    DestroyCaptureDShow();
    DropRecording();
}

void DShowRecorder::DropRecording()
{
    // A recorder prefetched but never started has named its file only.
    if (!filePath.empty() && GetFileAttributesW(filePath.c_str()) != INVALID_FILE_ATTRIBUTES)
        PathUtil::CheckedDeleteFile(filePath);
    filePath.clear();
}

// The pointers are overwritten and not released, so it may only run on a recorder that holds no
// filters.
void DShowRecorder::Init(uint32_t type, uint32_t playerId)
{
    DShowPlayer::Init(type, playerId);
    captureBuilder = nullptr;
    captureSource = nullptr;
    waveDest = nullptr;
    fileWriter = nullptr;
    encoder = nullptr;
    amrFile = nullptr;
    fileSink = nullptr;
    stopFlag = 0;
}

// Looks at the recorder's own encoding and not at the default, so it is null until SetParameters
// or BuildCaptureGraph has set one.
const WCHAR* DShowRecorder::FileExtension() const
{
    const Encoding* row = FindEncoding(encoding);
    return row ? row->extension : nullptr;
}

const WCHAR* DShowRecorder::ContentType() const
{
    const Encoding* row = FindEncoding(encoding);
    return row ? row->contentType : nullptr;
}

// Needs the graph from CreateDShow. On failure the filters made so far stay in the fields, and
// Prefetch releases them.
HRESULT DShowRecorder::BuildCaptureGraph()
{
    if (!graphBuilder)
        return E_FAIL;
    // The default is copied into the recorder and not just looked up, because NameRecording takes
    // the file extension from this field. A later change of the default then no longer affects
    // this recorder.
    if (encoding.empty())
        encoding = g_defaultEncoding.empty() ? u"amr" : g_defaultEncoding;
    const Encoding* row = FindEncoding(encoding);
    if (!row) {
        ErrorReport(TRACE_ERROR, "DShowRecorder::BuildCaptureGraph", __LINE__, __FILE__)
            << "unsupported encoding " << encoding;
        return E_FAIL;
    }
    return std::u16string(row->extension) == u".wav" ? BuildWaveGraph() : BuildAmrGraph();
}

// Chooses a path for the recording and keeps it in filePath; the encoding has to be settled
// before, or the name gets no extension.
HRESULT DShowRecorder::NameRecording()
{
    const WCHAR* extension = FileExtension();
    PathUtil::GenerateTempFileName(filePath, TempFolder(), extension ? extension : u"");
    return filePath.empty() ? E_FAIL : S_OK;
}

HRESULT DShowRecorder::CreateCaptureSource()
{
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&captureBuilder));
    // Ties the builder to the recorder's graph, so that RenderStream connects filters there and
    // not in a graph of its own.
    if (SUCCEEDED(hr))
        hr = captureBuilder->SetFiltergraph(graphBuilder);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_AudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&captureSource));
    return hr;
}

// Chain of capture source, WavDest and file writer. The filters are only added here; Render then
// connects them, starting from the source's output pin.
HRESULT DShowRecorder::BuildWaveGraph()
{
    HRESULT hr = CreateCaptureSource();
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&waveDest));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&fileWriter));
    if (SUCCEEDED(hr)) {
        IFileSinkFilter2* writer = nullptr;
        hr = fileWriter->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void**>(&writer));
        // Overwrite mode makes the writer start a new file. Otherwise it would write into an
        // existing one without cutting it, and a shorter recording would keep the old tail.
        if (SUCCEEDED(hr))
            hr = writer->SetMode(AM_FILE_OVERWRITE);
        if (SUCCEEDED(hr))
            hr = NameRecording();
        if (SUCCEEDED(hr))
            hr = writer->SetFileName(filePath.c_str(), nullptr);
        // Released on success and failure alike; the filter itself lives on through fileWriter.
        ReleaseInterface(writer);
    }
    if (SUCCEEDED(hr))
        hr = graphBuilder->AddFilter(captureSource, u"Audio capture source");
    if (SUCCEEDED(hr))
        hr = graphBuilder->AddFilter(waveDest, u"WavDest");
    if (SUCCEEDED(hr))
        hr = graphBuilder->AddFilter(fileWriter, u"FileWriter");
    // The three filters must be in the graph by now, since Render tries those already there before
    // it looks for others.
    if (SUCCEEDED(hr)) {
        IEnumPins* pins = nullptr;
        IPin* output = nullptr;
        hr = captureSource->EnumPins(&pins);
        IPin* pin = nullptr;
        // Stops at the first output pin and keeps its reference for Render; pins passed over are
        // released at once. Testing output before Next makes sure that no further pin is fetched
        // and left unreleased.
        while (SUCCEEDED(hr) && !output && pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
                output = pin;
            else
                pin->Release();
        }
        ReleaseInterface(pins);
        // A source without an output pin is an error, so the build does not end with a graph that
        // records nothing.
        if (SUCCEEDED(hr))
            hr = output ? graphBuilder->Render(output) : VFW_E_NOT_FOUND;
        ReleaseInterface(output);
    }
    return hr;
}

// Chain of capture source, encoder and AMR file filter, connected by the capture graph builder.
HRESULT DShowRecorder::BuildAmrGraph()
{
    HRESULT hr = CreateCaptureSource();
    if (SUCCEEDED(hr)) {
        // The source was created directly and not from a device's moniker, so its property bag is
        // loaded by hand, here with no bag to name a device. A source that refuses this ends the
        // build.
        IPersistPropertyBag* bag = nullptr;
        hr = captureSource->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&bag));
        if (SUCCEEDED(hr))
            hr = bag->Load(nullptr, nullptr);
        ReleaseInterface(bag);
    }
    if (FAILED(hr))
        return hr;
    // The encoder is a DMO and not a filter, so a wrapper filter hosts it. Init names the DMO and
    // has to come before the connection, as the wrapper has no pins until then.
    hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&encoder));
    if (SUCCEEDED(hr))
        hr = encoder->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&encoderWrapper));
    if (SUCCEEDED(hr))
        hr = encoderWrapper->Init(CLSID_AmrEncoder, DMOCATEGORY_AUDIO_ENCODER);
    if (FAILED(hr))
        return E_FAIL;
    if (FAILED(CoCreateInstance(CLSID_AmrFileFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&amrFile))))
        return E_FAIL;
    // RenderStream expects the filters it is given to be in the graph already, so they are added
    // first.
    hr = graphBuilder->AddFilter(captureSource, u"Audio capture source");
    if (SUCCEEDED(hr))
        hr = graphBuilder->AddFilter(encoder, u"Audio capture Encoder");
    if (SUCCEEDED(hr))
        hr = graphBuilder->AddFilter(amrFile, u"Audio capture File");
    if (SUCCEEDED(hr))
        hr = amrFile->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
    // Connects the source's capture pin through the encoder to the file filter.
    if (SUCCEEDED(hr))
        hr = captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, captureSource, encoder, amrFile);
    // The name is chosen only once the chain is connected, so an earlier failure leaves no path
    // behind. The sink must have it before the graph runs.
    if (SUCCEEDED(hr))
        hr = NameRecording();
    if (SUCCEEDED(hr))
        hr = fileSink->SetFileName(filePath.c_str(), nullptr);
    return hr;
}

// Gives up only the recorder's own references; filters added to the graph live on until the graph
// is released. The pointers become null, so calling this again does nothing. The wrapper interface
// is a second reference to the encoder and is released separately.
void DShowRecorder::ReleaseCapture()
{
    ReleaseInterface(fileSink);
    ReleaseInterface(encoder);
    ReleaseInterface(amrFile);
    ReleaseInterface(captureSource);
    ReleaseInterface(waveDest);
    ReleaseInterface(captureBuilder);
    ReleaseInterface(encoderWrapper);
    ReleaseInterface(fileWriter);
}
