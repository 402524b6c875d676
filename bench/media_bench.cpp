// Sampled audio beside its peers: a 30 s MP3 rendered by the media graph
// (file read, decoded, run to its end on the virtual clock) against
// libmpg123 decoding the same bytes to PCM; 30 s of the simulated microphone
// recorded to an AMR file by the capture graph against opencore-amrnb
// encoding the same PCM. The counter "ratio" is our time / the peer's time
// per call, measured in one run.
#include "audio/pcm_audio.h"
#include "audio_files.h"
#include "bench_compare.h"
#include "device_root.h"
#include "time/clock.h"

#include <windows.h>

#include <benchmark/benchmark.h>
#include <dshow.h>
#include <malloc.h>
#include <mpg123.h>
#include <objbase.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Both sides allocate megabytes a call. glibc's adaptive thresholds would let
// one side's allocations decide whether the other's come from the heap or
// from freshly mapped pages (a page fault every 4 KB, costly under a
// hypervisor), so the ratio would depend on which side ran first: here every
// block comes from the heap and stays there.
[[maybe_unused]] const bool g_heapSettled = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

// seconds of a triangle wave at 44100 Hz, mono, as a WAVE file.
Bytes Wave(int seconds)
{
    std::vector<int16_t> pcm(44100u * static_cast<uint32_t>(seconds));
    for (size_t i = 0; i < pcm.size(); ++i) {
        const int phase = static_cast<int>(i % 100);
        pcm[i] = static_cast<int16_t>((phase < 50 ? phase : 100 - phase) * 400 - 10000);
    }
    return test_support::WaveFile(pcm, 44100);
}

// The peer: the whole file decoded to 16-bit PCM in memory, as the graph
// keeps it, the file handed to the decoder a piece at a time as it asks for
// more (handed over whole, mpg123's feed buffers move the unread rest on
// every call).
size_t DecodeWithMpg123(const Bytes& mp3)
{
    std::vector<int16_t> samples;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open_feed(handle);
    std::vector<unsigned char> pcm(16384);
    size_t total = 0;
    size_t fed = 0;
    int result = MPG123_NEED_MORE;
    while (true) {
        size_t done = 0;
        if (result == MPG123_NEED_MORE) {
            if (fed == mp3.size())
                break;
            const size_t piece = std::min<size_t>(16384, mp3.size() - fed);
            result = mpg123_decode(handle, mp3.data() + fed, piece, pcm.data(), pcm.size(), &done);
            fed += piece;
        } else if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            result = mpg123_decode(handle, nullptr, 0, pcm.data(), pcm.size(), &done);
        } else {
            break;
        }
        total += done;
        const auto* decoded = reinterpret_cast<const int16_t*>(pcm.data());
        samples.insert(samples.end(), decoded, decoded + done / 2);
    }
    mpg123_delete(handle);
    return total + samples.size();
}

// Ours: a filter graph renders the file and runs to EC_COMPLETE on the
// virtual clock.
bool PlayThroughGraph(const std::u16string& file)
{
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return false;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    bool complete = false;
    if (SUCCEEDED(graph->RenderFile(file.c_str(), nullptr)) && SUCCEEDED(control->Run())) {
        platform::time::AdvanceVirtualClock(31000);
        // The graph's timer sees the end on its next tick.
        for (int spin = 0; spin < 100000 && !complete; ++spin) {
            long code = 0;
            LONG_PTR p1 = 0;
            LONG_PTR p2 = 0;
            if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0)))
                complete = code == EC_COMPLETE;
            else
                Sleep(1);
        }
        control->Stop();
    }
    events->Release();
    control->Release();
    graph->Release();
    return complete;
}

void BM_Mp3ThroughTheGraph(benchmark::State& state)
{
    test_support::DeviceRoot root;
    platform::time::EnableVirtualClock();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const Bytes mp3 = test_support::Mp3WithLame(Wave(30), 128);
    if (mp3.empty()) {
        state.SkipWithError("no MP3 encoder installed");
        return;
    }
    const std::u16string file = u"\\Temp\\bench.mp3";
    CreateDirectoryW(u"\\Temp", nullptr);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, mp3.data(), static_cast<DWORD>(mp3.size()), &written, nullptr);
    CloseHandle(out);
    if (!PlayThroughGraph(file)) {
        state.SkipWithError("the graph did not play the file");
        return;
    }
    mpg123_init();
    bench::Compare(
        state, [&] { benchmark::DoNotOptimize(PlayThroughGraph(file)); },
        [&] { benchmark::DoNotOptimize(DecodeWithMpg123(mp3)); });
    DeleteFileW(file.c_str());
    CoUninitialize();
    platform::time::DisableVirtualClock();
}
BENCHMARK(BM_Mp3ThroughTheGraph)->Unit(benchmark::kMillisecond)->Iterations(1);

template <typename T>
void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Ours: the capture chain of a recorder (microphone, AMR encoder in its DMO
// wrapper, AMR file filter) records 30 s on the virtual clock into the file.
bool RecordThroughGraph(const std::u16string& file)
{
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* encoder = nullptr;
    IDMOWrapperFilter* wrapper = nullptr;
    IBaseFilter* sink = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IPersistPropertyBag* bag = nullptr;
    IMediaControl* control = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                              reinterpret_cast<void**>(&builder));
    if (SUCCEEDED(hr))
        hr = builder->SetFiltergraph(graph);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_AudioCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&source));
    if (SUCCEEDED(hr))
        hr = source->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&bag));
    if (SUCCEEDED(hr))
        hr = bag->Load(nullptr, nullptr);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&encoder));
    if (SUCCEEDED(hr))
        hr = encoder->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&wrapper));
    if (SUCCEEDED(hr))
        hr = wrapper->Init(CLSID_AmrEncoder, DMOCATEGORY_AUDIO_ENCODER);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_AmrFileFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&sink));
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(source, u"Audio capture source");
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(encoder, u"Audio capture Encoder");
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(sink, u"Audio capture File");
    if (SUCCEEDED(hr))
        hr = sink->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
    if (SUCCEEDED(hr))
        hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, source, encoder, sink);
    if (SUCCEEDED(hr))
        hr = fileSink->SetFileName(file.c_str(), nullptr);
    if (SUCCEEDED(hr))
        hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(hr))
        hr = control->Run();
    if (SUCCEEDED(hr)) {
        platform::time::AdvanceVirtualClock(30000);
        // Stopping records up to now and completes the file.
        hr = control->Stop();
    }
    Release(control);
    Release(bag);
    Release(fileSink);
    Release(sink);
    Release(wrapper);
    Release(encoder);
    Release(source);
    Release(builder);
    Release(graph);
    return SUCCEEDED(hr);
}

// The peer: the same PCM encoded to AMR-NB 12.2 kbit/s frames in memory.
size_t EncodeWithAmrnb(const std::vector<int16_t>& pcm)
{
    void* state = Encoder_Interface_init(0);
    std::vector<uint8_t> out = {'#', '!', 'A', 'M', 'R', '\n'};
    unsigned char frame[64];
    for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        const int bytes = Encoder_Interface_Encode(state, MR122, pcm.data() + at, frame, 0);
        if (bytes > 0)
            out.insert(out.end(), frame, frame + bytes);
    }
    Encoder_Interface_exit(state);
    return out.size();
}

void BM_MicrophoneToAmr(benchmark::State& state)
{
    test_support::DeviceRoot root;
    platform::time::EnableVirtualClock();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The microphone plays 30 s of a 440 Hz tone from a WAVE file, so that
    // both sides start from the same samples in memory.
    std::string error;
    std::vector<int16_t> pcm(30 * sim::audio::kMicrophoneRate);
    if (sim::audio::SetMicrophoneTone(440, &error)) {
        sim::audio::Microphone().Read(0, pcm.data(), pcm.size());
        const Bytes wave = test_support::WaveFile(pcm, sim::audio::kMicrophoneRate);
        const std::string path = root.HostPath("mic-source.wav");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        sim::audio::SetMicrophoneWave(path, &error);
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::u16string file = u"\\Temp\\bench.amr";
    CreateDirectoryW(u"\\Temp", nullptr);
    if (!RecordThroughGraph(file)) {
        state.SkipWithError("the capture graph did not record");
        return;
    }
    bench::Compare(
        state, [&] { benchmark::DoNotOptimize(RecordThroughGraph(file)); },
        [&] { benchmark::DoNotOptimize(EncodeWithAmrnb(pcm)); });
    DeleteFileW(file.c_str());
    CoUninitialize();
    platform::time::DisableVirtualClock();
}
BENCHMARK(BM_MicrophoneToAmr)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
