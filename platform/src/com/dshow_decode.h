// The media graph's decoders: whole files in memory to 16-bit PCM. Every
// length and offset is checked against the data; nothing past it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::com {

struct DecodedAudio {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    // Decoding stopped at broken data; samples hold what came before it.
    bool broken = false;

    // Whole frames (one sample per channel).
    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

enum class MediaKind { Unknown, Wave, Mp3, Amr, Aac };

// The kind by the file's first bytes.
MediaKind SniffMedia(const uint8_t* data, size_t size);

// False when the data holds no playable audio at all.
bool DecodeWave(const uint8_t* data, size_t size, DecodedAudio* out);
bool DecodeMp3(const uint8_t* data, size_t size, DecodedAudio* out);
bool DecodeAmr(const uint8_t* data, size_t size, DecodedAudio* out);
// AAC as ADTS or ADIF, bare or behind the 12-byte header the media types'
// AAC probe recognises.
bool DecodeAac(const uint8_t* data, size_t size, DecodedAudio* out);

// A canonical 16-bit PCM WAVE file of the audio.
std::vector<uint8_t> EncodeWave(const DecodedAudio& audio);

}  // namespace platform::com
