// The simulated audio device's sampled sound: the microphone a program
// records from, and the dump of what the programs played.
//
// The microphone hears what its setting (devices/audio/mic) says: silence, a
// sine tone, or a WAVE file given to it (kept as devices/audio/mic.wav,
// 8000 Hz mono) heard once from the start of each recording, then silence.
// It is read by frame number, so a recording of the same length hears the
// same samples.
//
// What the media graphs play is appended to devices/audio/played.wav
// (16-bit PCM in the format of the first audio after a clear; later audio of
// another format is converted to it), shared by every process of the device;
// what they did (filters, Run, Stop, events) to devices/audio/graph.log.
//
//   sim::audio::SetMicrophoneTone(440, &error);
//   sim::audio::Microphone mic;             // the setting as it is now
//   mic.Read(0, samples, 160);              // the first 20 ms
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::audio {

// The microphone's sample rate; its samples are mono 16-bit.
constexpr int kMicrophoneRate = 8000;

class Microphone {
public:
    // Loads the device's microphone setting.
    Microphone();

    // count samples from frame firstFrame on.
    void Read(uint64_t firstFrame, int16_t* out, size_t count) const;

private:
    int toneHz_ = 0;
    std::vector<int16_t> tone_;  // one second of the tone
    std::vector<int16_t> pcm_;
};

// The microphone settings; false (with the reason) when the device folder
// cannot be written or the file is no 8- or 16-bit PCM WAVE file.
bool SetMicrophoneTone(int hz, std::string* error);
bool SetMicrophoneWave(const std::string& hostPath, std::string* error);
bool SetMicrophoneSilence(std::string* error);
// "silence", "tone 440 Hz", "wave 2.500 s (<host path of mic.wav>)".
std::string DescribeMicrophone();

// 16-bit PCM audio, interleaved.
struct Pcm {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// Reads a PCM WAVE file (8- or 16-bit, 1 or 2 channels); false when the file
// is not one. Every chunk length is checked against the file.
bool ReadWave(const std::string& hostPath, Pcm* out);
// Writes a canonical 16-bit PCM WAVE file.
bool WriteWave(const std::string& hostPath, const Pcm& pcm);

// Appends played audio to the dump; false when the device folder cannot be
// written (or there is no device).
bool AppendPlayed(int rate, int channels, const int16_t* samples, size_t frames);

struct PlayedAudio {
    std::string path;  // host path of the dump
    int rate = 0;
    int channels = 0;
    uint64_t frames = 0;  // 0 when nothing was played
};
PlayedAudio Played();
void ClearPlayed();

// What the media graphs of every process of the device did, one line each
// (kept in devices/audio/graph.log, so that a tool can read what a program's
// graphs did); false when the device folder cannot be written.
bool AppendGraphLog(const std::string& line);
std::vector<std::string> GraphLogLines();
void ClearGraphLog();

}  // namespace sim::audio
