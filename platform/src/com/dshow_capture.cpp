// The capture side of the media graph. The filters are thin: they carry
// their kind, their pins, the file name and the encoder choice; the chain
// built from them when the graph renders the capture stream does the work,
// pulling the microphone's samples as the graph's clock moves on.
#include "com/dshow_capture.h"

#include "com/com_control.h"

#include <com_object.h>
#include <fileapi.h>
#include <handleapi.h>
#include <winerror.h>

#include "audio/pcm_audio.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace platform::com {

namespace {

// Counts filters and capture graph builders together, not chains. It is atomic because objects may
// be created and released on different threads.
std::atomic<int> g_captureAlive{0};

enum class Kind { Source, WavDest, FileWriter, DmoWrapper, AmrFile };

// An AMR-NB frame is 20 ms at 8000 Hz.
constexpr size_t kAmrFrame = 160;
// Encoded bytes kept before they go to the file while the graph runs.
constexpr size_t kFlushBytes = 8000;

template <typename T>
void ReleaseInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// A pin lives as long as its filter and counts its references on it.
class Pin final : public IPin {
public:
    // The owner is kept without a reference: the pin is a member of its filter, and a counted
    // pointer back would keep the filter alive forever.
    Pin(IBaseFilter* owner, PIN_DIRECTION direction) : owner_(owner), direction_(direction) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPin)
            return E_NOINTERFACE;
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    // Holding a pin therefore holds the whole filter, and releasing the last pin reference can
    // destroy the filter with the pin in it.
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override
    {
        if (!direction)
            return E_POINTER;
        *direction = direction_;
        return S_OK;
    }

    IBaseFilter* Owner() const { return owner_; }

private:
    IBaseFilter* owner_;
    PIN_DIRECTION direction_;
};

// Walks a fixed list of pins. The references taken on them count on their filter, so the filter
// outlives the enumerator even if the caller releases it first.
class PinEnum final : public ComObjectOf<IEnumPins, IID_IEnumPins> {
public:
    explicit PinEnum(std::vector<IPin*> pins) : pins_(std::move(pins))
    {
        for (IPin* pin : pins_)
            pin->AddRef();
    }
    ~PinEnum()
    {
        for (IPin* pin : pins_)
            pin->Release();
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        // The fetched count may be left out only when at most one pin is asked for, since the
        // return code then tells whether it was delivered.
        if (!pins || (count > 1 && !fetched))
            return E_POINTER;
        ULONG taken = 0;
        while (taken < count && next_ < pins_.size()) {
            pins[taken] = pins_[next_++];
            pins[taken]->AddRef();
            ++taken;
        }
        if (fetched)
            *fetched = taken;
        // Asking for three pins of a filter with two stores two, sets the count to 2 and returns
        // S_FALSE. Each pin handed out carries a reference that the caller must release.
        return taken == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }

private:
    std::vector<IPin*> pins_;
    size_t next_ = 0;
};

}  // namespace

// One class serves all five kinds. The kind is fixed at construction and decides which interfaces
// and pins are visible, while the file name and encoder choice are read later by CaptureChain.
class CaptureFilter final
    : public ComObject<IBaseFilter, IFileSinkFilter2, IPersistPropertyBag, IDMOWrapperFilter> {
public:
    explicit CaptureFilter(Kind kind) : kind_(kind), input_(this, PINDIR_INPUT), output_(this, PINDIR_OUTPUT)
    {
        ++g_captureAlive;
    }
    ~CaptureFilter() { --g_captureAlive; }

    // ---- IUnknown: each kind answers for the interfaces it has ----
    IUnknown* Find(REFIID riid) override
    {
        // Both writing kinds take a file name, but only the File Writer also answers for
        // IFileSinkFilter2. An interface of another kind gives null even though this class
        // implements it.
        const bool sink = kind_ == Kind::FileWriter || kind_ == Kind::AmrFile;
        if (riid == IID_IBaseFilter)
            return static_cast<IBaseFilter*>(this);
        if (sink && riid == IID_IFileSinkFilter)
            return static_cast<IFileSinkFilter*>(this);
        if (kind_ == Kind::FileWriter && riid == IID_IFileSinkFilter2)
            return static_cast<IFileSinkFilter2*>(this);
        if (kind_ == Kind::Source && riid == IID_IPersistPropertyBag)
            return static_cast<IPersistPropertyBag*>(this);
        if (kind_ == Kind::DmoWrapper && riid == IID_IDMOWrapperFilter)
            return static_cast<IDMOWrapperFilter*>(this);
        return nullptr;
    }

    // ---- IBaseFilter ----
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override
    {
        if (!pins)
            return E_POINTER;
        std::vector<IPin*> list;
        // The source has only an output and the two file kinds only an input. WavDest and the DMO
        // wrapper have both, with the input listed first.
        if (kind_ != Kind::Source)
            list.push_back(&input_);
        if (kind_ == Kind::Source || kind_ == Kind::WavDest || kind_ == Kind::DmoWrapper)
            list.push_back(&output_);
        *pins = new PinEnum(std::move(list));
        return S_OK;
    }

    // ---- IFileSinkFilter2 ----
    HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name, const void*) override
    {
        if (!name || !*name)
            return E_INVALIDARG;
        // The name is only stored; the file is created when the chain first flushes. Start refuses
        // to run while the name is empty, so it must be set before then.
        fileName_ = name;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMode(DWORD flags) override
    {
        // Only 0 and AM_FILE_OVERWRITE are accepted. The value is checked but not kept.
        if (flags & ~static_cast<DWORD>(AM_FILE_OVERWRITE))
            return E_INVALIDARG;
        return S_OK;
    }

    // ---- IPersistPropertyBag ----
    HRESULT STDMETHODCALLTYPE Load(IPropertyBag*, IErrorLog*) override { return S_OK; }

    // ---- IDMOWrapperFilter ----
    HRESULT STDMETHODCALLTYPE Init(REFCLSID object, REFCLSID category) override
    {
        // The AMR encoder in the audio encoder category is the one object this wrapper takes. Init
        // must succeed before the chain is made, because Make refuses a wrapper without an
        // encoder.
        if (object != CLSID_AmrEncoder || category != DMOCATEGORY_AUDIO_ENCODER)
            return REGDB_E_CLASSNOTREG;
        amrEncoder_ = true;
        return S_OK;
    }

    Kind kind() const { return kind_; }
    bool amrEncoder() const { return amrEncoder_; }
    const std::u16string& fileName() const { return fileName_; }
    IPin* outputPin() { return &output_; }

private:
    Kind kind_;
    Pin input_;
    Pin output_;
    std::u16string fileName_;
    bool amrEncoder_ = false;
};

namespace {

// Finds the filter behind any of its interfaces, or null for a null or foreign object. The pointer
// returned carries no reference, so it is good only while the caller's own reference lasts.
CaptureFilter* AsFilter(IUnknown* object)
{
    if (!object)
        return nullptr;
    if (auto* filter = dynamic_cast<CaptureFilter*>(object))
        return filter;
    // When the direct cast fails, the object is asked for IBaseFilter and the cast is tried on
    // that pointer.
    IBaseFilter* base = nullptr;
    if (FAILED(object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base))))
        return nullptr;
    auto* filter = dynamic_cast<CaptureFilter*>(base);
    base->Release();
    return filter;
}

bool IsKind(IUnknown* object, Kind kind)
{
    const CaptureFilter* filter = AsFilter(object);
    return filter && filter->kind() == kind;
}

// QueryInterface takes the caller's reference and the creation reference is then dropped. If the
// interface is not supported, that Release destroys the filter, so nothing leaks.
HRESULT CreateFilter(Kind kind, REFIID riid, void** ppv)
{
    auto* filter = new CaptureFilter(kind);
    const HRESULT hr = filter->QueryInterface(riid, ppv);
    filter->Release();
    return hr;
}

class CaptureGraphBuilder final : public ComObjectOf<ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2> {
public:
    CaptureGraphBuilder() { ++g_captureAlive; }
    ~CaptureGraphBuilder()
    {
        ReleaseInterface(graph_);
        --g_captureAlive;
    }

    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) override
    {
        if (!graph)
            return E_POINTER;
        // A builder takes one graph for its lifetime; a second call fails and leaves the first
        // graph in place.
        if (graph_)
            return E_UNEXPECTED;
        graph_ = graph;
        graph_->AddRef();
        return S_OK;
    }
    // A null category or type places no restriction; a given one must be the capture pin or audio.
    // The compressor becomes the chain's encoder and the renderer its file sink.
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* compressor, IBaseFilter* renderer) override
    {
        if (!graph_)
            return E_UNEXPECTED;
        if ((category && *category != PIN_CATEGORY_CAPTURE) || (type && *type != MEDIATYPE_Audio))
            return E_INVALIDARG;
        return ConnectCapture(graph_, source, compressor, renderer);
    }

private:
    IGraphBuilder* graph_ = nullptr;
};

}  // namespace

// State that exists from the first successful Start on. Capture and Flush take its absence to mean
// that recording has not begun; amr stays null for a WAVE chain.
struct CaptureChain::Encoding {
    sim::audio::Microphone microphone;
    void* amr = nullptr;
};

std::unique_ptr<CaptureChain> CaptureChain::Make(IUnknown* source, IBaseFilter* encoder, IBaseFilter* sink,
                                                 HRESULT* hr)
{
    CaptureFilter* from = AsFilter(source);
    CaptureFilter* through = AsFilter(encoder);
    CaptureFilter* into = AsFilter(sink);
    // Encoder and sink must match as a pair: WavDest with File Writer, or an initialized DMO
    // wrapper with the AMR file filter. A mix such as WavDest with the AMR file filter is refused.
    const bool wave = through && into && through->kind() == Kind::WavDest && into->kind() == Kind::FileWriter;
    const bool amr = through && into && through->kind() == Kind::DmoWrapper && through->amrEncoder() &&
                     into->kind() == Kind::AmrFile;
    if (!from || from->kind() != Kind::Source || (!wave && !amr)) {
        *hr = VFW_E_CANNOT_RENDER;
        return nullptr;
    }
    std::unique_ptr<CaptureChain> chain(new CaptureChain);
    chain->source_ = from;
    chain->encoder_ = through;
    chain->sink_ = into;
    chain->amr_ = amr;
    // References are taken only after every check has passed, so a refused chain leaves the
    // filters' counts alone. The destructor gives these three back.
    from->AddRef();
    through->AddRef();
    into->AddRef();
    *hr = S_OK;
    return chain;
}

CaptureChain::~CaptureChain()
{
    // The flush comes first, while the sink still exists to give the file name. Samples short of a
    // whole AMR frame are not written.
    if (encoding_) {
        Flush();
        if (encoding_->amr)
            Encoder_Interface_exit(encoding_->amr);
    }
    source_->Release();
    encoder_->Release();
    sink_->Release();
}

const char* CaptureChain::Kind() const
{
    return amr_ ? "amr" : "wave";
}

// May be called again after a pause: existing state is kept, so the encoder and the microphone
// position carry on in the same recording.
HRESULT CaptureChain::Start()
{
    if (sink_->fileName().empty())
        return E_FAIL;
    if (!encoding_) {
        encoding_ = std::make_unique<Encoding>();
        if (amr_) {
            // The argument turns discontinuous transmission off, so silence is encoded as ordinary
            // frames.
            encoding_->amr = Encoder_Interface_init(0);
            if (!encoding_->amr) {
                // Dropping the half-made state keeps Capture from running with a null encoder and
                // lets a later Start try again.
                encoding_.reset();
                return E_OUTOFMEMORY;
            }
        }
    }
    return S_OK;
}

void CaptureChain::Capture(uint64_t frames)
{
    if (!encoding_ || frames == 0)
        return;
    // The microphone's samples go after those short of a whole AMR frame
    // (none for WAVE), so that the buffer is read in place.
    const size_t kept = leftover_.size();
    const size_t count = static_cast<size_t>(frames);
    leftover_.resize(kept + count);
    // frames_ is the position in the microphone's stream to read from, so it is advanced only
    // after the read.
    encoding_->microphone.Read(frames_, leftover_.data() + kept, count);
    frames_ += frames;
    if (!amr_) {
        // Little-endian 16-bit samples in the file.
        const size_t at = pending_.size();
        // Two bytes a sample: 1000 frames add 2000 bytes to what is pending.
        pending_.resize(at + 2 * count);
        uint8_t* bytes = pending_.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes, leftover_.data(), 2 * count);
        } else {
            for (size_t i = 0; i < count; ++i) {
                bytes[2 * i] = static_cast<uint8_t>(leftover_[i]);
                bytes[2 * i + 1] = static_cast<uint8_t>(leftover_[i] >> 8);
            }
        }
        // Every WAVE sample has been moved to pending_, so the next capture starts with kept at 0,
        // which the copy from the start of the buffer relies on.
        leftover_.clear();
    } else {
        size_t at = 0;
        unsigned char frame[64];
        // With 100 samples left over and 300 new ones, 400 are at hand: two frames use 320 and the
        // last 80 wait for the next capture.
        for (; leftover_.size() - at >= kAmrFrame; at += kAmrFrame) {
            // In the 12.2 kbit/s mode a frame is 32 bytes with its header byte, so the 64-byte
            // buffer has room to spare.
            const int bytes = Encoder_Interface_Encode(encoding_->amr, MR122, leftover_.data() + at, frame, 0);
            if (bytes > 0)
                pending_.insert(pending_.end(), frame, frame + bytes);
        }
        // What is short of a frame moves to the front for the next capture.
        std::copy(leftover_.begin() + static_cast<std::ptrdiff_t>(at), leftover_.end(), leftover_.begin());
        leftover_.resize(leftover_.size() - at);
    }
    // For AMR the limit is reached after 250 frames, or 5 seconds; for WAVE after 4000 samples.
    // Less than that waits for a later capture, an explicit Flush or the destructor.
    if (pending_.size() >= kFlushBytes)
        Flush();
}

// Opens and closes the file on each call, so no handle is held between writes. Called after Start
// with nothing captured, it still creates a file with just its header.
HRESULT CaptureChain::Flush()
{
    if (!encoding_)
        return S_OK;
    const std::u16string& path = sink_->fileName();
    // The first write replaces any file of that name; later ones need the file to be there and
    // keep its contents. Others may read it while it is open here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              fileMade_ ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    bool ok = true;
    DWORD written = 0;
    if (!fileMade_) {
        if (amr_) {
            ok = WriteFile(file, "#!AMR\n", 6, &written, nullptr) && written == 6;
        } else {
            uint8_t header[44] = {};
            std::memcpy(header, "RIFF", 4);
            std::memcpy(header + 8, "WAVEfmt ", 8);
            header[16] = 16;
            header[20] = 1;  // PCM
            header[22] = 1;  // mono
            // The rate is stored low byte first, followed by the bytes per second: rate * 2, for
            // one channel of two bytes a sample. The size fields stay zero until they are filled
            // in below.
            const uint32_t rate = sim::audio::kMicrophoneRate;
            for (int i = 0; i < 4; ++i) {
                header[24 + i] = static_cast<uint8_t>(rate >> (8 * i));
                header[28 + i] = static_cast<uint8_t>((rate * 2) >> (8 * i));
            }
            header[32] = 2;
            header[34] = 16;
            std::memcpy(header + 36, "data", 4);
            ok = WriteFile(file, header, sizeof header, &written, nullptr) && written == sizeof header;
        }
        // Set only once the whole header is written; after a short write the next flush creates
        // the file afresh.
        fileMade_ = ok;
    }
    if (ok && !pending_.empty()) {
        // A reopened file starts at offset 0, so without this move the new data would overwrite
        // the header.
        SetFilePointer(file, 0, nullptr, FILE_END);
        ok = WriteFile(file, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr) &&
             written == pending_.size();
        if (ok && !amr_)
            dataBytes_ += static_cast<uint32_t>(pending_.size());
        pending_.clear();
    }
    if (ok && !amr_) {
        // The RIFF and data sizes, so that the file is whole after every write.
        uint8_t riff[4];
        uint8_t data[4];
        for (int i = 0; i < 4; ++i) {
            // The RIFF size covers everything after its own field: 36 header bytes and the data.
            // For 8000 data bytes it is 8036, stored as 64 1F 00 00, and the data size is 40 1F 00
            // 00.
            riff[i] = static_cast<uint8_t>((36 + dataBytes_) >> (8 * i));
            data[i] = static_cast<uint8_t>(dataBytes_ >> (8 * i));
        }
        // The RIFF size sits at offset 4 and the data size at offset 40, right before the samples.
        SetFilePointer(file, 4, nullptr, FILE_BEGIN);
        ok = WriteFile(file, riff, 4, &written, nullptr) && written == 4;
        SetFilePointer(file, 40, nullptr, FILE_BEGIN);
        ok = ok && WriteFile(file, data, 4, &written, nullptr) && written == 4;
    }
    CloseHandle(file);
    return ok ? S_OK : E_FAIL;
}

bool IsCaptureSource(IUnknown* object)
{
    return IsKind(object, Kind::Source);
}

bool IsWavDest(IUnknown* object)
{
    return IsKind(object, Kind::WavDest);
}

bool IsFileWriter(IUnknown* object)
{
    return IsKind(object, Kind::FileWriter);
}

// The filter is returned without a reference, so the caller must keep the pin or the filter alive.
// A null pin, a pin of another class or an input pin gives null.
IBaseFilter* OutputPinFilter(IPin* pin)
{
    auto* own = dynamic_cast<Pin*>(pin);
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (!own || FAILED(own->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
        return nullptr;
    return own->Owner();
}

// As in CreateFilter, the creation reference is dropped after the query, so the caller holds the
// only one and a refused interface destroys the builder.
HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv)
{
    auto* builder = new CaptureGraphBuilder();
    const HRESULT hr = builder->QueryInterface(riid, ppv);
    builder->Release();
    return hr;
}

HRESULT CreateAudioCapture(REFIID riid, void** ppv)
{
    return CreateFilter(Kind::Source, riid, ppv);
}

HRESULT CreateWavDest(REFIID riid, void** ppv)
{
    return CreateFilter(Kind::WavDest, riid, ppv);
}

HRESULT CreateFileWriter(REFIID riid, void** ppv)
{
    return CreateFilter(Kind::FileWriter, riid, ppv);
}

HRESULT CreateDmoWrapper(REFIID riid, void** ppv)
{
    return CreateFilter(Kind::DmoWrapper, riid, ppv);
}

HRESULT CreateAmrFileFilter(REFIID riid, void** ppv)
{
    return CreateFilter(Kind::AmrFile, riid, ppv);
}

int CaptureObjectsAlive()
{
    return g_captureAlive;
}

}  // namespace platform::com
