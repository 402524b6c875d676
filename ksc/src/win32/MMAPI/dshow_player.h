// The sampled-audio player (WAVE, AAC, AMR, MP3): the content is written to
// a temporary file, which the platform's filter graph renders and plays.
// Graph events come back as a window message of the VM window.
#pragma once

#include "MMAPI/mmapi_player.h"

#include <dshow.h>

#include <string>

class DShowPlayer : public MmapiPlayer {
public:
    // A graph still held is released with the player.
    ~DShowPlayer() override;

    void Init(uint32_t type, uint32_t playerId) override;
    int32_t Pause() override;
    int32_t Resume() override;
    int32_t GetMediaTime(int64_t* time) override;
    int32_t GetDuration(int64_t* time) override;
    int32_t SetPosition(int64_t time) override;
    virtual const WCHAR* FileExtension() const { return nullptr; }
    virtual const WCHAR* ContentType() const { return nullptr; }

    // Builds the graph and renders the content (when there is any); on
    // failure what was built is released again.
    HRESULT CreateDShow();
    // Releases the graph and deletes the temporary file.
    HRESULT DestroyDShow();
    // As DestroyDShow, but the file (a recording) stays.
    HRESULT DestroyCaptureDShow();
    HRESULT SeekToStart();
    // The stored volume to the graph.
    HRESULT ApplyVolume();

    IGraphBuilder* graphBuilder = nullptr;
    IMediaControl* mediaControl = nullptr;
    IMediaSeeking* mediaSeeking = nullptr;
    IBasicAudio* basicAudio = nullptr;
    IMediaEventEx* mediaEvent = nullptr;
    IMediaPosition* mediaPosition = nullptr;
    std::u16string filePath;
};

// The graph's volume (1/100 dB) of a player volume 0 to 127.
long DShowVolume(int32_t volume);

// The controller records of the DirectShow types, null for another type.
const ZvMediaController* DShowController(uint32_t typeId);
