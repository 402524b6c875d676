// Encoded audio made at test time for the media tests and benchmarks: MP3
// through the lame tool, AAC-LC in ADTS frames through libvo-aacenc.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

using AudioBytes = std::vector<uint8_t>;

// A canonical WAVE file of mono 16-bit PCM at rate.
AudioBytes WaveFile(const std::vector<int16_t>& pcm, int rate);

// The MP3 lame makes of a WAVE file at kbps; empty when lame is missing or
// fails.
AudioBytes Mp3WithLame(const AudioBytes& wave, int kbps);

// Mono 16-bit PCM at rate as AAC-LC ADTS frames of 64 kbit/s; the last
// frame is padded with silence and one more frame flushes the encoder's
// delay. Empty when the encoder refuses.
AudioBytes AacAdts(const std::vector<int16_t>& pcm, int rate);

}  // namespace test_support
