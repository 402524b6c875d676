// The capture filters of the media graph and the chain a running graph feeds
// from the microphone: source -> WavDest -> File Writer, or source -> DMO
// wrapper (AMR encoder) -> AMR file filter.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::com {

class CaptureFilter;

class CaptureChain {
public:
    // Null, with the failure in *hr, when the filters make no chain.
    static std::unique_ptr<CaptureChain> Make(IUnknown* source, IBaseFilter* encoder, IBaseFilter* sink,
                                              HRESULT* hr);
    // Writes what is still pending.
    ~CaptureChain();
    CaptureChain(const CaptureChain&) = delete;
    CaptureChain& operator=(const CaptureChain&) = delete;

    // At Run: the microphone's setting is read at the first run; E_FAIL when
    // the sink has no file name.
    HRESULT Start();
    // Records that many more frames of the microphone.
    void Capture(uint64_t frames);
    // Writes what is pending to the file (created at the first write), so
    // that the file is complete.
    HRESULT Flush();
    // Frames recorded so far.
    uint64_t Frames() const { return frames_; }
    // "wave" or "amr", for the graph's log.
    const char* Kind() const;

private:
    CaptureChain() = default;

    CaptureFilter* source_ = nullptr;
    CaptureFilter* encoder_ = nullptr;
    CaptureFilter* sink_ = nullptr;
    bool amr_ = false;
    struct Encoding;
    std::unique_ptr<Encoding> encoding_;
    uint64_t frames_ = 0;
    // Samples short of a whole AMR frame between captures, and the buffer
    // the microphone is read into.
    std::vector<int16_t> leftover_;
    std::vector<uint8_t> pending_;  // encoded, not yet written
    bool fileMade_ = false;
    uint32_t dataBytes_ = 0;  // WAVE data written
};

// Whether the object is the audio capture source, WavDest or a File Writer.
bool IsCaptureSource(IUnknown* object);
bool IsWavDest(IUnknown* object);
bool IsFileWriter(IUnknown* object);
// The capture filter a pin belongs to, or null; an output pin only.
IBaseFilter* OutputPinFilter(IPin* pin);

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv);
HRESULT CreateAudioCapture(REFIID riid, void** ppv);
HRESULT CreateWavDest(REFIID riid, void** ppv);
HRESULT CreateFileWriter(REFIID riid, void** ppv);
HRESULT CreateDmoWrapper(REFIID riid, void** ppv);
HRESULT CreateAmrFileFilter(REFIID riid, void** ppv);

// The graph's part of rendering a capture stream: the filters must have been
// added to the graph (VFW_E_NOT_CONNECTED otherwise).
HRESULT ConnectCapture(IGraphBuilder* graph, IUnknown* source, IBaseFilter* encoder, IBaseFilter* sink);

}  // namespace platform::com
