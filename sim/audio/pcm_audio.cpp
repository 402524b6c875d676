/*
 * Keeps the state of a simulated sound device in files below the device folder: what the
 * microphone hears, what was played and a log of graph lines. The Set functions store a one-line
 * setting, which the Microphone constructor and DescribeMicrophone read back; a wave setting also
 * relies on a converted WAVE file that is stored first. AppendPlayed grows a single WAVE file
 * under a file lock and rewrites its size fields, from which Played takes the totals. Nothing is
 * cached in globals, so a changed setting reaches the Microphone objects constructed after it.
 */
#include "audio/pcm_audio.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 12 bytes of RIFF header, 8 + 16 of the format chunk and 8 in front of the samples: 12 + 24 + 8 =
// 44.
constexpr size_t kWaveHeader = 44;

std::string SettingPath()
{
    return common::DevicePath("devices/audio/mic");
}

std::string MicWavePath()
{
    return common::DevicePath("devices/audio/mic.wav");
}

std::string PlayedPath()
{
    return common::DevicePath("devices/audio/played.wav");
}

std::string GraphLogPath()
{
    return common::DevicePath("devices/audio/graph.log");
}

// The root folder must exist already: without it there is no device, and the call fails instead of
// creating one. The error pointer may be null.
bool MakeFolder(std::string* error)
{
    const std::string root = common::DeviceFolder();
    std::error_code failure;
    if (root.empty() || !std::filesystem::is_directory(root, failure)) {
        if (error)
            *error = "no device folder";
        return false;
    }
    // The result is judged by the error code, because create_directories also returns false when
    // the folders are already there.
    std::filesystem::create_directories(root + "/devices/audio", failure);
    if (failure && error)
        *error = "cannot create " + root + "/devices/audio";
    return !failure;
}

// The line goes to a temporary file beside the real one, which is then renamed over it, so a
// reader finds either the old setting or the new one.
bool WriteSetting(const std::string& line, std::string* error)
{
    if (!MakeFolder(error))
        return false;
    const std::string temporary = SettingPath() + ".new";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        if (!(out << line << '\n')) {
            if (error)
                *error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code failure;
    std::filesystem::rename(temporary, SettingPath(), failure);
    if (failure && error)
        *error = "cannot write " + SettingPath();
    return !failure;
}

// A missing file gives an empty line, which the readers of the setting treat as silence.
std::string ReadSetting()
{
    std::ifstream in(SettingPath());
    std::string line;
    std::getline(in, line);
    return line;
}

// The top byte is widened to unsigned before its shift, as a value of 0x80 or more would otherwise
// reach the sign bit of an int. The bytes 40 1F 00 00 give 0x1F40, which is 8000.
uint32_t Le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Fills exactly kWaveHeader bytes. For 8000 Hz mono the byte rate is 16000 and the frame size 2.
void WaveHeader(uint8_t* header, int rate, int channels, uint32_t dataBytes)
{
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 320 bytes of samples give 356.
    PutLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    // Format 1 is plain integer PCM, the one format ReadWave accepts.
    PutLe16(header + 20, 1);
    PutLe16(header + 22, static_cast<uint16_t>(channels));
    PutLe32(header + 24, static_cast<uint32_t>(rate));
    PutLe32(header + 28, static_cast<uint32_t>(rate * channels * 2));
    PutLe16(header + 32, static_cast<uint16_t>(channels * 2));
    PutLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
}

// Nearest-sample conversion of rate and channel count.
std::vector<int16_t> Convert(const int16_t* samples, size_t frames, int rate, int channels, int toRate,
                             int toChannels)
{
    // The product is taken in 64 bits so that long audio does not overflow, and the quotient
    // rounds down: 441 frames at 44100 Hz become 80 at 8000 Hz.
    const size_t outFrames = static_cast<size_t>(static_cast<uint64_t>(frames) * toRate / rate);
    std::vector<int16_t> out(outFrames * static_cast<size_t>(toChannels));
    for (size_t i = 0; i < outFrames; ++i) {
        // Rounding down keeps the source index below frames. From 44100 to 8000 Hz, output frame 1
        // reads source frame 44100 / 8000 = 5.
        const size_t from = static_cast<size_t>(static_cast<uint64_t>(i) * rate / toRate);
        const int16_t* frame = samples + from * static_cast<size_t>(channels);
        for (int c = 0; c < toChannels; ++c) {
            int value = 0;
            // Equal counts copy through, stereo to mono averages the pair, and mono to stereo
            // repeats the one sample. The sum is an int, so two samples of -32768 do not overflow.
            if (toChannels == channels)
                value = frame[c];
            else if (toChannels == 1)
                value = (frame[0] + frame[1]) / 2;
            else
                value = frame[0];
            out[i * static_cast<size_t>(toChannels) + static_cast<size_t>(c)] = static_cast<int16_t>(value);
        }
    }
    return out;
}

}  // namespace

// Takes the setting once; later changes do not touch this object. An unknown setting, a tone of 0
// or an unusable file leaves both buffers empty, and Read then delivers silence.
Microphone::Microphone()
{
    const std::string setting = ReadSetting();
    if (setting.rfind("tone ", 0) == 0) {
        toneHz_ = std::atoi(setting.c_str() + 5);
        // The tone repeats every second (a whole number of periods), so one
        // second of it is computed once and read from there on.
        if (toneHz_ > 0) {
            tone_.resize(kMicrophoneRate);
            for (int i = 0; i < kMicrophoneRate; ++i) {
                const double t = static_cast<double>(i) / kMicrophoneRate;
                // The peak is 16384, half of full scale. At 1000 Hz samples 1 and 2 are 11585 and
                // 16384.
                tone_[static_cast<size_t>(i)] = static_cast<int16_t>(16384.0 * std::sin(2.0 * kPi * toneHz_ * t));
            }
        }
    } else if (setting == "wave") {
        Pcm pcm;
        // Read copies samples without converting them, so a file of another rate or channel count
        // is not taken.
        if (ReadWave(MicWavePath(), &pcm) && pcm.rate == kMicrophoneRate && pcm.channels == 1)
            pcm_ = std::move(pcm.samples);
    }
}

// The result depends on the frame number alone and no position is kept here, so the caller
// advances firstFrame itself.
void Microphone::Read(uint64_t firstFrame, int16_t* out, size_t count) const
{
    if (!tone_.empty()) {
        // The phase from the frame number modulo one second, so that long
        // recordings keep their precision.
        size_t at = static_cast<size_t>(firstFrame % kMicrophoneRate);
        // Each run ends at the end of the buffered second and the next starts at its beginning.
        // From frame 7900, 300 samples are 100 from index 7900 and then 200 from index 0.
        for (size_t done = 0; done < count;) {
            const size_t run = std::min(count - done, tone_.size() - at);
            std::memcpy(out + done, tone_.data() + at, run * sizeof(int16_t));
            done += run;
            at = 0;
        }
        return;
    }
    // The file once, then silence.
    const size_t heard = firstFrame < pcm_.size() ? std::min<size_t>(count, pcm_.size() - firstFrame) : 0;
    if (heard > 0)
        std::memcpy(out, pcm_.data() + firstFrame, heard * sizeof(int16_t));
    std::fill(out + heard, out + count, int16_t{0});
}

bool SetMicrophoneTone(int hz, std::string* error)
{
    // At half the sample rate and above a tone can no longer be told from a lower one, so 3999 Hz
    // is the highest accepted.
    if (hz <= 0 || hz >= kMicrophoneRate / 2) {
        if (error)
            *error = "the tone must lie between 1 and " + std::to_string(kMicrophoneRate / 2 - 1) + " Hz";
        return false;
    }
    return WriteSetting("tone " + std::to_string(hz), error);
}

// Converts to the microphone's format here, once, so that recording needs no conversion. The
// samples are stored before the setting names them: if that write fails, the setting line stays as
// it was.
bool SetMicrophoneWave(const std::string& hostPath, std::string* error)
{
    Pcm pcm;
    if (!ReadWave(hostPath, &pcm)) {
        if (error)
            *error = hostPath + " is no 8- or 16-bit PCM WAVE file";
        return false;
    }
    if (!MakeFolder(error))
        return false;
    Pcm mic;
    mic.rate = kMicrophoneRate;
    mic.channels = 1;
    mic.samples = Convert(pcm.samples.data(), pcm.samples.size() / static_cast<size_t>(pcm.channels), pcm.rate,
                          pcm.channels, kMicrophoneRate, 1);
    if (!WriteWave(MicWavePath(), mic)) {
        if (error)
            *error = "cannot write " + MicWavePath();
        return false;
    }
    return WriteSetting("wave", error);
}

bool SetMicrophoneSilence(std::string* error)
{
    return WriteSetting("silence", error);
}

std::string DescribeMicrophone()
{
    const std::string setting = ReadSetting();
    if (setting.rfind("tone ", 0) == 0)
        return setting + " Hz";
    if (setting == "wave") {
        Pcm pcm;
        if (!ReadWave(MicWavePath(), &pcm))
            return "silence (" + MicWavePath() + " is missing)";
        char seconds[32];
        // The stored file is mono, so samples equal frames: 20000 of them read as 2.500 s.
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(pcm.samples.size()) / kMicrophoneRate);
        return std::string("wave ") + seconds + " s (" + MicWavePath() + ")";
    }
    return "silence";
}

// Walks the chunks, skipping unknown ones, and finishes at the first data chunk, which must follow
// the format chunk. On failure out may already hold a rate and a channel count, so use it only
// after true.
bool ReadWave(const std::string& hostPath, Pcm* out)
{
    // Opened at its end, so that tellg gives the file size.
    std::ifstream in(hostPath, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (size <= 0 || !in.read(reinterpret_cast<char*>(bytes.data()), size))
        return false;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int bits = 0;
    bool haveFormat = false;
    size_t offset = 12;
    // offset never exceeds the size here, by the 12-byte check above and the one at the loop's
    // end, so the subtraction cannot wrap.
    while (bytes.size() - offset >= 8) {
        const uint8_t* chunk = bytes.data() + offset;
        const size_t length = Le32(chunk + 4);
        const size_t body = offset + 8;
        if (length > bytes.size() - body)
            return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || Le16(chunk + 8) != 1)
                return false;
            out->channels = Le16(chunk + 10);
            out->rate = static_cast<int>(Le32(chunk + 12));
            bits = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat || (bits != 8 && bits != 16) || out->channels < 1 || out->channels > 2 ||
                out->rate < 1000 || out->rate > 192000)
                return false;
            const size_t width = static_cast<size_t>(bits / 8);
            // Dividing and multiplying by the channel count drops an incomplete last frame: 10
            // bytes of 16-bit stereo hold 5 samples, of which 4 are kept.
            const size_t count = length / width / static_cast<size_t>(out->channels) *
                                 static_cast<size_t>(out->channels);
            out->samples.resize(count);
            if (bits == 16 && std::endian::native == std::endian::little) {
                std::memcpy(out->samples.data(), bytes.data() + body, count * 2);
                return true;
            }
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = bytes.data() + body + i * width;
                // 8-bit WAVE samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and
                // 255 becomes 32512.
                out->samples[i] = bits == 8 ? static_cast<int16_t>((p[0] - 128) << 8)
                                            : static_cast<int16_t>(Le16(p));
            }
            return true;
        }
        // Chunks are padded to an even length, so a body of 5 bytes takes 6.
        offset = body + length + (length & 1);
        if (offset > bytes.size())
            return false;
    }
    return false;
}

bool WriteWave(const std::string& hostPath, const Pcm& pcm)
{
    uint8_t header[kWaveHeader];
    WaveHeader(header, pcm.rate, pcm.channels, static_cast<uint32_t>(pcm.samples.size() * 2));
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const int16_t sample : pcm.samples) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)};
        out.write(reinterpret_cast<const char*>(bytes), 2);
    }
    // A failed open or write leaves the stream in its failed state, so one test covers the earlier
    // steps.
    return static_cast<bool>(out);
}

// The first append fixes the format of the dump and later audio is converted to it. The lock is
// held from reading the size to rewriting the header; otherwise two processes could write at the
// same end.
bool AppendPlayed(int rate, int channels, const int16_t* samples, size_t frames)
{
    if (rate <= 0 || channels < 1 || channels > 2 || !MakeFolder(nullptr))
        return false;
    const int fd = ::open(PlayedPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    bool ok = true;
    struct stat info {};
    ::fstat(fd, &info);
    uint8_t header[kWaveHeader];
    int dumpRate = rate;
    int dumpChannels = channels;
    // A new file, or one too short for a header, starts over with an empty header in the caller's
    // format.
    if (static_cast<size_t>(info.st_size) < kWaveHeader) {
        WaveHeader(header, rate, channels, 0);
        ok = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, header, kWaveHeader, 0) == static_cast<ssize_t>(kWaveHeader);
        info.st_size = kWaveHeader;
    } else {
        ok = ::pread(fd, header, kWaveHeader, 0) == static_cast<ssize_t>(kWaveHeader);
        dumpChannels = Le16(header + 22);
        dumpRate = static_cast<int>(Le32(header + 24));
        ok = ok && dumpRate > 0 && (dumpChannels == 1 || dumpChannels == 2);
    }
    if (ok) {
        std::vector<int16_t> converted;
        const int16_t* data = samples;
        size_t count = frames * static_cast<size_t>(channels);
        if (dumpRate != rate || dumpChannels != channels) {
            converted = Convert(samples, frames, rate, channels, dumpRate, dumpChannels);
            data = converted.data();
            count = converted.size();
        }
        // The file holds little-endian samples: on a little-endian host they
        // go as they are.
        std::vector<uint8_t> bytes;
        const void* out = data;
        if constexpr (std::endian::native != std::endian::little) {
            bytes.resize(count * 2);
            for (size_t i = 0; i < count; ++i)
                PutLe16(bytes.data() + 2 * i, static_cast<uint16_t>(data[i]));
            out = bytes.data();
        }
        const size_t size = count * 2;
        // The append position comes from the file size, not from the header. With 320 bytes of
        // samples present end is 364, and 320 more give dataBytes = 364 - 44 + 320 = 640.
        const off_t end = info.st_size;
        ok = ::pwrite(fd, out, size, end) == static_cast<ssize_t>(size);
        const uint32_t dataBytes = static_cast<uint32_t>(end - static_cast<off_t>(kWaveHeader) + size);
        PutLe32(header + 4, 36 + dataBytes);
        PutLe32(header + 40, dataBytes);
        // Only the two size fields are rewritten, after the samples, so they do not count bytes
        // that are still to be written.
        ok = ok && ::pwrite(fd, header + 4, 4, 4) == 4 && ::pwrite(fd, header + 40, 4, 40) == 4;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

// A missing or short file leaves rate, channels and frames at 0, with the path still filled in. In
// mono, 640 data bytes are 320 frames.
PlayedAudio Played()
{
    PlayedAudio played;
    played.path = PlayedPath();
    std::ifstream in(played.path, std::ios::binary);
    uint8_t header[kWaveHeader];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return played;
    played.channels = Le16(header + 22);
    played.rate = static_cast<int>(Le32(header + 24));
    if (played.channels > 0)
        played.frames = Le32(header + 40) / 2 / static_cast<uint32_t>(played.channels);
    return played;
}

// Removing the file also forgets its format: the next append sets a new one. A file that is not
// there is no error.
void ClearPlayed()
{
    std::error_code error;
    std::filesystem::remove(PlayedPath(), error);
}

bool AppendGraphLog(const std::string& line)
{
    if (!MakeFolder(nullptr))
        return false;
    // One write per line on a file opened for appending: the lines of
    // several processes never interleave.
    const int fd = ::open(GraphLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Splits at line ends, so an appended text with a newline inside comes back as several lines. A
// missing log gives an empty list.
std::vector<std::string> GraphLogLines()
{
    std::vector<std::string> lines;
    std::ifstream in(GraphLogPath());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ClearGraphLog()
{
    std::error_code error;
    std::filesystem::remove(GraphLogPath(), error);
}

}  // namespace sim::audio
