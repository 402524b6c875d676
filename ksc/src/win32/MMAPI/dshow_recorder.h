// The audio recorder: the player of the capture type, recording the
// microphone through a capture graph into a temporary file, AMR (the
// default) or PCM in a WAVE file. Its controller record adds the
// recording-format and record sub-tables (core_api/zv_media.h), through
// which the Java side sets the encoding and reads the recording back.
#pragma once

#include "MMAPI/dshow_player.h"

#include <dshow.h>

#include <string>

class DShowRecorder : public DShowPlayer {
public:
    // Releases the capture filters and the graph and deletes the recording.
    ~DShowRecorder() override;

    void Init(uint32_t type, uint32_t playerId) override;
    // From the encodings table for the recorder's encoding; null for an
    // encoding not in it.
    const WCHAR* FileExtension() const override;
    const WCHAR* ContentType() const override;

    // The capture filters into the graph, the recording named; an HRESULT.
    HRESULT BuildCaptureGraph();
    // Releases every capture filter, the file writer included.
    void ReleaseCapture();
    // Deletes the recording, when one was written, and forgets its name.
    void DropRecording();
    // The capture filters, then the graph (which writes the recording
    // whole), then the recording.
    void ReleaseAll();

    ICaptureGraphBuilder2* captureBuilder = nullptr;
    IBaseFilter* captureSource = nullptr;
    IBaseFilter* waveDest = nullptr;
    IBaseFilter* fileWriter = nullptr;
    IBaseFilter* encoder = nullptr;
    IBaseFilter* amrFile = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IDMOWrapperFilter* encoderWrapper = nullptr;
    int32_t stopFlag = 0;
    std::u16string encoding;
    std::u16string rate;

private:
    // The capture graph builder on the graph, and the capture source.
    HRESULT CreateCaptureSource();
    HRESULT BuildWaveGraph();
    HRESULT BuildAmrGraph();
    HRESULT NameRecording();
};

// The controller record of the capture type.
const ZvMediaController* DShowRecorderController();

// The process-wide recording defaults back to empty and unlocked (tests).
void DShowRecorder_ResetDefaults();
