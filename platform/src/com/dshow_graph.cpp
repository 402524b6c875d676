// The filter graph class: renders an audio file by its content and plays the
// decoded PCM on the device clock into the audio device's dump of played
// audio, or records the microphone through the capture filters added to it.
// A multimedia timer of the graph moves the position on while it runs and
// queues the end (or the abort at broken data) as a graph event, posted to
// the notification window.
#include <com_object.h>
#include <dshow.h>
#include <mmsystem.h>
#include <winerror.h>
#include <winuser.h>

#include "com/com_control.h"
#include "com/com_internal.h"
#include "com/dshow_capture.h"
#include "com/dshow_decode.h"
#include "com/filter_libraries.h"
#include "core/fault.h"

#include "audio/pcm_audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::com {
namespace {

// Atomic, because graphs may come and go on several threads while GraphObjectsAlive reads the
// count without a lock.
std::atomic<int> g_graphsAlive{0};
// Sums the frames of all playing graphs whatever their rate, so it is a count of frames and not a
// measure of time. Recordings do not add to it.
std::atomic<uint64_t> g_playedFrames{0};

// Kept on the device, so that the device tool reads what a program's graphs
// did after the program has ended.
void Log(const std::string& line)
{
    sim::audio::AppendGraphLog(line);
}

// The timer's period sets how often played audio is accounted for, not how fast the position
// moves: that comes from the clock, so a late tick loses nothing.
constexpr UINT kTickMs = 10;
// Media time counts in units of 100 ns.
constexpr LONGLONG kUnitsPerSecond = 10000000;

// A short read counts as failure. An empty file succeeds with an empty vector and skips ReadFile;
// RenderFile then refuses it as unknown content.
bool ReadWhole(LPCWSTR path, std::vector<uint8_t>* out)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

// GetModuleHandleW finds modules already in the process and loads none, so the program must have
// loaded both libraries before it renders such a file.
bool FiltersLoaded(const WCHAR* source, const WCHAR* decoder)
{
    return GetModuleHandleW(source) != nullptr && GetModuleHandleW(decoder) != nullptr;
}

class FilterGraph final
    : public ComObject<IGraphBuilder, IMediaControl, IMediaSeeking, IBasicAudio, IMediaEventEx, IMediaPosition> {
public:
    FilterGraph() { ++g_graphsAlive; }
    ~FilterGraph()
    {
        // Ticks reach the graph through a raw pointer, so the timer has to go before any state it
        // uses.
        KillTimer(TakeTimer());
        FlushPlayed();
        // The recording is written whole before the filters go.
        capture_.reset();
        // Gives back the reference AddFilter took on each filter.
        for (const Added& added : filters_)
            added.filter->Release();
        --g_graphsAlive;
    }

    // ---- IUnknown ----
    IUnknown* Find(REFIID riid) override
    {
        // Each interface is a separate base with its own address inside the object, so the cast
        // must name the very interface asked for.
        if (riid == IID_IGraphBuilder)
            return static_cast<IGraphBuilder*>(this);
        if (riid == IID_IMediaControl)
            return static_cast<IMediaControl*>(this);
        if (riid == IID_IMediaSeeking)
            return static_cast<IMediaSeeking*>(this);
        if (riid == IID_IBasicAudio)
            return static_cast<IBasicAudio*>(this);
        if (riid == IID_IMediaEventEx)
            return static_cast<IMediaEventEx*>(this);
        if (riid == IID_IMediaPosition)
            return static_cast<IMediaPosition*>(this);
        return nullptr;
    }

    // ---- IGraphBuilder ----
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override
    {
        // A forced failure returns before any state is touched, so the graph keeps what it had
        // rendered.
        if (core::ShouldFail("RenderFile"))
            return E_FAIL;
        std::vector<uint8_t> bytes;
        if (!file || !ReadWhole(file, &bytes))
            return VFW_E_NOT_FOUND;
        // Reading and decoding go into locals without the lock, so ticks and position queries are
        // not held up by a long decode, and a refused file leaves the earlier audio in place.
        DecodedAudio audio;
        bool ok = false;
        const char* kind = "unknown";
        switch (SniffMedia(bytes.data(), bytes.size())) {
        case MediaKind::Wave:
            kind = "wave";
            ok = DecodeWave(bytes.data(), bytes.size(), &audio);
            break;
        case MediaKind::Mp3:
            kind = "mp3";
            ok = DecodeMp3(bytes.data(), bytes.size(), &audio);
            break;
        case MediaKind::Amr:
            // The AMR source and decoder filters come from their libraries.
            kind = "amr";
            ok = FiltersLoaded(u"MCW_AMRSOURCE_FILTER.dll", u"MCW_AMRDEC_FILTER.DLL") &&
                 DecodeAmr(bytes.data(), bytes.size(), &audio);
            break;
        case MediaKind::Aac:
            kind = "aac";
            ok = FiltersLoaded(u"MCW_AACSOURCE_FILTER.dll", u"MCW_AACDEC_FILTER.DLL") &&
                 DecodeAac(bytes.data(), bytes.size(), &audio);
            break;
        case MediaKind::Unknown: break;
        }
        Log(std::string("RenderFile ") + kind + (ok ? "" : " refused"));
        if (!ok)
            return VFW_E_UNSUPPORTED_STREAM;
        std::lock_guard<std::mutex> hold(lock_);
        // Must come before the move below: the frames not yet written are read from the old
        // audio's samples.
        FlushPlayed();
        audio_ = std::move(audio);
        // Both marks may still hold a frame number of the old audio. Being equal, they make the
        // flush in Run's MovePlayed find nothing, instead of reading the new samples at an old
        // offset.
        unflushed_ = played_;
        rendered_ = true;
        position_ = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        // A filter is known by its pointer; adding the same one twice is refused, so the
        // destructor releases it once per reference taken.
        for (const Added& added : filters_) {
            if (added.filter == filter)
                return E_INVALIDARG;
        }
        filter->AddRef();
        filters_.push_back({filter, name ? std::u16string(name) : std::u16string()});
        Log("AddFilter " + Narrow(filters_.back().name));
        return S_OK;
    }
    // Only recording goes through here: the pin must belong to a capture source, and the first WAV
    // encoder and first file writer among the added filters, in the order of adding, complete the
    // chain.
    HRESULT STDMETHODCALLTYPE Render(IPin* pin) override
    {
        IBaseFilter* source = pin ? OutputPinFilter(pin) : nullptr;
        if (!source || !IsCaptureSource(source))
            return VFW_E_CANNOT_RENDER;
        IBaseFilter* wavDest = nullptr;
        IBaseFilter* writer = nullptr;
        {
            // The lock is held for the search alone, since Connect takes the same non-recursive
            // mutex.
            std::lock_guard<std::mutex> hold(lock_);
            for (const Added& added : filters_) {
                if (!wavDest && IsWavDest(added.filter))
                    wavDest = added.filter;
                else if (!writer && IsFileWriter(added.filter))
                    writer = added.filter;
            }
        }
        if (!wavDest || !writer)
            return VFW_E_CANNOT_RENDER;
        return Connect(source, wavDest, writer);
    }
    // A capture stream from the source through the encoder into the sink,
    // all of them added to this graph.
    HRESULT Connect(IUnknown* source, IBaseFilter* encoder, IBaseFilter* sink)
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A graph that has rendered a file cannot become a recorder, and a second chain is
        // refused. If Make yields no chain, capture_ stays null and a later attempt is still
        // possible.
        if (rendered_ || capture_ || running_)
            return E_UNEXPECTED;
        if (!Holds(source) || !Holds(encoder) || !Holds(sink))
            return VFW_E_NOT_CONNECTED;
        HRESULT hr = S_OK;
        capture_ = CaptureChain::Make(source, encoder, sink, &hr);
        Log(std::string("RenderStream ") + (capture_ ? capture_->Kind() : "refused"));
        return hr;
    }

    // ---- IMediaControl ----
    HRESULT STDMETHODCALLTYPE Run() override
    {
        if (core::ShouldFail("Run"))
            return E_FAIL;
        std::lock_guard<std::mutex> hold(lock_);
        if (!Ready())
            return E_UNEXPECTED;
        if (capture_) {
            // Started before running_ is set, so a failed start leaves a halted graph halted.
            const HRESULT hr = capture_->Start();
            if (FAILED(hr))
                return hr;
        }
        Log("Run");
        // Run on a running graph must not set the clock's base again, or the position would jump
        // back to the frame where the run began.
        if (!running_) {
            running_ = true;
            runStartMs_ = timeGetTime();
            runStartFrame_ = position_;
            MovePlayed(position_);
        }
        // The lock is still held here, so a tick that fires at once waits and then finds its own
        // id in timer_. After the end, running_ is still true but timer_ is 0: another Run starts
        // a timer whose first tick queues the end event again.
        if (!timer_)
            timer_ = timeSetEvent(kTickMs, 1, Tick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
        return S_OK;
    }
    // All three halt alike and keep the position; Stop does not rewind. A later Run goes on from
    // there, and at the end of the audio it ends again at once unless the program seeks first.
    HRESULT STDMETHODCALLTYPE Pause() override { return Halt("Pause"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Halt("Stop"); }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Halt("StopWhenReady"); }

    // ---- IMediaSeeking ----
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override
    {
        return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    // A recording has no fixed length, so its duration is the position reached so far.
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        if (!Ready())
            return E_UNEXPECTED;
        *duration = ToUnits(capture_ ? PositionNow() : audio_.Frames());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override
    {
        if (!current)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        if (!Ready())
            return E_UNEXPECTED;
        *current = ToUnits(PositionNow());
        return S_OK;
    }
    // The stop position is ignored, and a call without the absolute flag or without a position
    // succeeds and changes nothing.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!Ready())
            return E_UNEXPECTED;
        // A recording only moves on.
        if (capture_)
            return S_OK;
        if ((currentFlags & AM_SEEKING_AbsolutePositioning) && current) {
            const LONGLONG units = *current < 0 ? 0 : *current;
            // At 44100 Hz, 15000000 units (1.5 s) give 15000000 * 44100 / 10000000 = frame 66150.
            // A target past the end is cut to the end, where a running graph finishes at its next
            // tick.
            const uint64_t frame = static_cast<uint64_t>(units) * static_cast<uint64_t>(audio_.rate) /
                                   kUnitsPerSecond;
            position_ = std::min<uint64_t>(frame, audio_.Frames());
            MovePlayed(position_);
            // A running graph plays on from there, also after its end.
            if (running_) {
                // The clock's base moves with the position; otherwise the time since the old start
                // would be added to the new frame.
                runStartMs_ = timeGetTime();
                runStartFrame_ = position_;
                if (!timer_)
                    timer_ = timeSetEvent(kTickMs, 1, Tick, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
            }
        }
        return S_OK;
    }

    // ---- IBasicAudio ----
    HRESULT STDMETHODCALLTYPE put_Volume(long volume) override
    {
        // The volume is in hundredths of a decibel, from -10000 (-100 dB) to 0 (full).
        if (volume < -10000 || volume > 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock_);
        // What was played so far was heard at the volume before.
        FlushPlayed();
        volume_ = volume;
        // An amplitude gain is 10^(dB / 20), hence the 2000. A volume of -600 gives about 0.501,
        // or some 538 million in fixed point; -10000 gives 10737, at which even a full-scale
        // sample rounds to 0.
        gain_ = volume == 0 ? kUnity : static_cast<int64_t>(std::llround(std::pow(10.0, volume / 2000.0) * kUnity));
        Log("Volume " + std::to_string(volume));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(long* volume) override
    {
        if (!volume)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        *volume = volume_;
        return S_OK;
    }

    // ---- IMediaEventEx ----
    HRESULT STDMETHODCALLTYPE GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long) override
    {
        // The timeout is ignored: an empty queue returns E_ABORT at once. Events carry no
        // parameters, so FreeEventParams has nothing to free.
        if (!code || !p1 || !p2)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        if (events_.empty())
            return E_ABORT;
        *code = events_.front();
        *p1 = 0;
        *p2 = 0;
        events_.pop_front();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instance) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Tick reads these three under the lock when it queues an event. A null window or a
        // message of 0 turns posting off, while events still queue for GetEvent.
        notifyWindow_ = reinterpret_cast<HWND>(hwnd);
        notifyMessage_ = static_cast<UINT>(message);
        notifyInstance_ = instance;
        return S_OK;
    }

    // ---- IMediaPosition ----
    HRESULT STDMETHODCALLTYPE get_Duration(double* length) override
    {
        // The lock is not taken here, as GetDuration takes it. The result is written on success
        // alone.
        LONGLONG units = 0;
        const HRESULT hr = GetDuration(&units);
        if (SUCCEEDED(hr))
            *length = static_cast<double>(units) / kUnitsPerSecond;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(double time) override
    {
        // 2.5 seconds become 25000000 units; SetPositions then cuts times before the start or past
        // the end.
        LONGLONG units = static_cast<LONGLONG>(time * kUnitsPerSecond);
        return SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(double* time) override
    {
        LONGLONG units = 0;
        const HRESULT hr = GetCurrentPosition(&units);
        if (SUCCEEDED(hr))
            *time = static_cast<double>(units) / kUnitsPerSecond;
        return hr;
    }

private:
    struct Added {
        IBaseFilter* filter;
        std::u16string name;
    };

    // For the log: a code unit outside ASCII becomes '?', so a surrogate pair gives two.
    static std::string Narrow(const std::u16string& text)
    {
        std::string out;
        for (const char16_t c : text)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    // Lock held.
    bool Holds(IUnknown* object) const
    {
        if (!object)
            return false;
        // Objects arrive as IUnknown, whose address may differ from that of the stored
        // IBaseFilter, so the comparison needs the queried pointer.
        IBaseFilter* filter = nullptr;
        if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
            return false;
        // The pointer is just compared from here on, not called; a filter in the list is kept
        // alive by the graph's own reference.
        filter->Release();
        return std::any_of(filters_.begin(), filters_.end(), [&](const Added& a) { return a.filter == filter; });
    }
    bool Ready() const { return rendered_ || capture_; }
    int Rate() const { return capture_ ? sim::audio::kMicrophoneRate : audio_.rate; }
    LONGLONG ToUnits(uint64_t frames) const
    {
        // Multiplying first keeps the fraction: 66150 frames at 44100 Hz give 15000000 units. A
        // rate of 0 gives 0 instead of a division by zero.
        return Rate() > 0 ? static_cast<LONGLONG>(frames * kUnitsPerSecond / static_cast<uint64_t>(Rate())) : 0;
    }
    // The frame reached now; lock held. A recording has no end.
    uint64_t PositionNow() const
    {
        if (!running_)
            return position_;
        // The millisecond clock wraps after about 49.7 days. Cut to a DWORD, the difference stays
        // right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const uint64_t elapsed = static_cast<DWORD>(timeGetTime() - runStartMs_);
        // Counted from the start of the run rather than added up per tick, so rounding does not
        // build up: 250 ms at 44100 Hz is 11025 frames.
        const uint64_t reached = runStartFrame_ + elapsed * static_cast<uint64_t>(Rate()) / 1000;
        return capture_ ? reached : std::min<uint64_t>(reached, audio_.Frames());
    }
    // Plays (into the device's dump) or records up to the frame; lock held.
    void Advance(uint64_t now)
    {
        // Also keeps the unsigned subtraction below from wrapping when the position has not moved
        // on.
        if (now <= played_)
            return;
        const uint64_t frames = now - played_;
        if (capture_)
            capture_->Capture(frames);
        else
            g_playedFrames += frames;
        // Set before the flush, which writes up to played_.
        played_ = now;
        // The dump is a file shared by the device's processes: it is written
        // a second of audio at a time, and whole at every halt, end, seek
        // and render.
        if (!capture_ && played_ - unflushed_ >= static_cast<uint64_t>(audio_.rate))
            FlushPlayed();
    }
    // The audio played since the last write to the device's dump, from the
    // decoded samples (scaled by the volume); lock held, or the graph going.
    void FlushPlayed()
    {
        const uint64_t from = unflushed_;
        // Moved on even when nothing is written below, so the same frames are not written twice.
        unflushed_ = played_;
        if (capture_ || played_ <= from || audio_.channels < 1)
            return;
        const size_t channels = static_cast<size_t>(audio_.channels);
        const size_t frames = static_cast<size_t>(played_ - from);
        const size_t count = frames * channels;
        // Samples are interleaved, so frame 1000 of a stereo file starts at sample 2000.
        const int16_t* samples = audio_.samples.data() + from * channels;
        if (gain_ != kUnity) {
            // The gain in fixed point, rounded half away from zero.
            scaled_.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const int64_t product = static_cast<int64_t>(samples[i]) * gain_;
                // Works on the magnitude because shifting a negative number right rounds it
                // downwards. At half gain a sample of -3 has the magnitude 1.5, becomes 2 after
                // adding one half, and ends as -2. The gain is at most 1.0, so the result fits 16
                // bits.
                const int64_t magnitude = ((product < 0 ? -product : product) + kUnity / 2) >> kGainBits;
                scaled_[i] = static_cast<int16_t>(product < 0 ? -magnitude : magnitude);
            }
            samples = scaled_.data();
        }
        sim::audio::AppendPlayed(audio_.rate, audio_.channels, samples, frames);
    }
    // Playing goes on from the frame; what was played before is written
    // first. Lock held.
    void MovePlayed(uint64_t frame)
    {
        // Has to run first, since it needs the old marks that the next two lines overwrite.
        FlushPlayed();
        played_ = frame;
        unflushed_ = frame;
    }
    UINT TakeTimer()
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Whoever clears timer_ under the lock has the duty to kill that timer. A tick already
        // waiting for the lock then sees a foreign id and returns.
        const UINT timer = timer_;
        timer_ = 0;
        return timer;
    }
    // Killed without the lock: the kill waits for a running tick, which takes
    // the lock.
    static void KillTimer(UINT timer)
    {
        if (timer)
            timeKillEvent(timer);
    }
    HRESULT Halt(const char* name)
    {
        UINT timer = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!Ready())
                return E_UNEXPECTED;
            Log(name);
            // Taken while running_ is still true: once it is false, PositionNow returns position_
            // itself and the time of this run would be lost.
            position_ = PositionNow();
            if (running_)
                Advance(position_);
            FlushPlayed();
            // A stopped or paused recording is a whole file.
            if (capture_)
                capture_->Flush();
            running_ = false;
            timer = timer_;
            timer_ = 0;
        }
        KillTimer(timer);
        return S_OK;
    }

    static void CALLBACK Tick(UINT timerId, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
    {
        auto* graph = reinterpret_cast<FilterGraph*>(user);
        HWND window = nullptr;
        UINT message = 0;
        LONG_PTR instance = 0;
        {
            std::lock_guard<std::mutex> hold(graph->lock_);
            // Drops a tick that was waiting for the lock while the graph was halted or its timer
            // replaced.
            if (graph->timer_ != timerId || !graph->running_)
                return;
            const uint64_t now = graph->PositionNow();
            graph->Advance(now);
            // A recording goes on until it is halted, so the end below is reached by playback
            // alone.
            if (graph->capture_ || now < graph->audio_.Frames())
                return;
            graph->FlushPlayed();
            // The end: the graph stays running at its end until it is moved.
            graph->timer_ = 0;
            graph->position_ = now;
            graph->runStartFrame_ = now;
            const long code = graph->audio_.broken ? EC_ERRORABORT : EC_COMPLETE;
            // Queued before the message is posted, so the window finds the event when it calls
            // GetEvent.
            graph->events_.push_back(code);
            Log(code == EC_COMPLETE ? "EC_COMPLETE" : "EC_ERRORABORT");
            window = graph->notifyWindow_;
            message = graph->notifyMessage_;
            instance = graph->notifyInstance_;
        }
        timeKillEvent(timerId);
        // Posted without the lock, from values copied under it. The message carries just the
        // program's instance value; the event code is fetched through GetEvent.
        if (window && message)
            PostMessageW(window, message, 0, static_cast<LPARAM>(instance));
    }

    // Guards the members below. It is not recursive, so code holding it must not call the public
    // methods that take it.
    std::mutex lock_;
    DecodedAudio audio_;
    bool rendered_ = false;
    bool running_ = false;
    uint64_t position_ = 0;  // frames, while not running
    uint64_t runStartFrame_ = 0;
    DWORD runStartMs_ = 0;
    // The frame up to which audio was accounted for or recorded. The frames from unflushed_ up to
    // here still have to be written to the dump.
    uint64_t played_ = 0;
    // 0 when no timer exists, which is also so in a running graph that has reached its end.
    UINT timer_ = 0;
    long volume_ = 0;
    // The volume as a gain of kUnity = 1.0.
    static constexpr int kGainBits = 30;
    static constexpr int64_t kUnity = int64_t(1) << kGainBits;
    int64_t gain_ = kUnity;
    uint64_t unflushed_ = 0;  // the first frame played and not yet in the dump
    // A member so that its storage is reused from one flush to the next.
    std::vector<int16_t> scaled_;
    std::deque<long> events_;
    std::vector<Added> filters_;
    std::unique_ptr<CaptureChain> capture_;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    LONG_PTR notifyInstance_ = 0;
};

}  // namespace

HRESULT ConnectCapture(IGraphBuilder* graph, IUnknown* source, IBaseFilter* encoder, IBaseFilter* sink)
{
    // A null graph or another implementation of the interface gives null here and is refused.
    auto* own = dynamic_cast<FilterGraph*>(graph);
    return own ? own->Connect(source, encoder, sink) : E_INVALIDARG;
}

HRESULT CreateFilterGraph(REFIID riid, void** ppv)
{
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(riid, ppv);
    // Drops the creator's reference: after a successful query the caller's is the one left, after
    // a failed one the graph is destroyed here.
    graph->Release();
    return hr;
}

int GraphObjectsAlive()
{
    return g_graphsAlive;
}

uint64_t GraphPlayedFrames()
{
    return g_playedFrames;
}

std::vector<std::string> GraphLog()
{
    return sim::audio::GraphLogLines();
}

void ClearGraphLog()
{
    sim::audio::ClearGraphLog();
}

std::vector<module::LibraryExport> FilterLibraryExports()
{
    // The filters register with the graph by being loaded; nothing is called.
    return {};
}

}  // namespace platform::com
