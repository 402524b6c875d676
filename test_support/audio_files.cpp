/*
 * Builds WAVE bytes field by field from PCM samples and hands audio to two encoders: the lame
 * program, run through the shell on temporary files, and vo-aacenc, driven in memory one frame at
 * a time. The MP3 path takes a finished WAVE file, such as WaveFile makes, while the AAC path
 * takes bare samples.
 */
#include "audio_files.h"

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace test_support {

namespace {

// Writes the low bytes of v, least significant first, the order RIFF uses: 36 in 4 bytes gives 24
// 00 00 00.
void Put(AudioBytes& b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

AudioBytes WaveFile(const std::vector<int16_t>& pcm, int rate)
{
    const auto dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    AudioBytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the 8 bytes before its own end: 100 samples are 200 data bytes, so
    // 236 here in a file of 244.
    Put(b, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    // The format chunk: 16 bytes long, PCM, one channel, the rate, bytes per second, bytes per
    // sample frame, bits per sample.
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, 1, 2);
    Put(b, static_cast<uint32_t>(rate), 4);
    Put(b, static_cast<uint32_t>(rate) * 2, 4);
    Put(b, 2, 2);
    Put(b, 16, 2);
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    Put(b, dataBytes, 4);
    for (int16_t sample : pcm)
        Put(b, static_cast<uint16_t>(sample), 2);
    return b;
}

AudioBytes Mp3WithLame(const AudioBytes& wave, int kbps)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("moltra-mp3-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is closed and its data written out before lame opens the
    // file.
    std::ofstream(dir / "in.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    const std::string command = "lame --silent -b " + std::to_string(kbps) + " '" + (dir / "in.wav").string() +
                                "' '" + (dir / "out.mp3").string() + "' 2>/dev/null";
    AudioBytes out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "out.mp3", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(dir);
    return out;
}

AudioBytes AacAdts(const std::vector<int16_t>& pcm, int rate)
{
    constexpr size_t kFrame = 1024;
    AudioBytes out;
    VO_AUDIO_CODECAPI api{};
    voGetAACEncAPI(&api);
    VO_MEM_OPERATOR memory{};
    memory.Alloc = cmnMemAlloc;
    memory.Free = cmnMemFree;
    memory.Set = cmnMemSet;
    memory.Copy = cmnMemCopy;
    memory.Check = cmnMemCheck;
    VO_CODEC_INIT_USERDATA user{};
    user.memflag = VO_IMF_USERMEMOPERATOR;
    user.memData = &memory;
    VO_HANDLE encoder = nullptr;
    if (api.Init(&encoder, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE)
        return out;
    // The rate, the bit rate, one channel, and ADTS headers on.
    AACENC_PARAM params{rate, 64000, 1, 1};
    if (api.SetParam(encoder, VO_PID_AAC_ENCPARAM, &params) == VO_ERR_NONE) {
        std::vector<int16_t> padded = pcm;
        // Whole frames plus two: 1500 samples give 1 + 2 frames, 3072 samples, which are one full
        // frame, one padded and one silent.
        padded.resize((padded.size() / kFrame + 2) * kFrame, 0);
        uint8_t frame[8192];
        for (size_t at = 0; at < padded.size(); at += kFrame) {
            // The length is in bytes, two for each of the 1024 samples.
            VO_CODECBUFFER input{reinterpret_cast<VO_PBYTE>(padded.data() + at), kFrame * 2, 0};
            api.SetInputData(encoder, &input);
            VO_CODECBUFFER output{frame, sizeof frame, 0};
            VO_AUDIO_OUTPUTINFO info{};
            if (api.GetOutputData(encoder, &output, &info) == VO_ERR_NONE)
                out.insert(out.end(), frame, frame + output.Length);
        }
    }
    api.Uninit(encoder);
    return out;
}

}  // namespace test_support
