#include "com/dshow_decode.h"

#include <mpg123.h>
#include <neaacdec.h>
#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::com {

namespace {

uint32_t Le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

bool Mp3FrameSync(const uint8_t* data, size_t size)
{
    return size >= 4 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
}

// ADTS frames start with 12 sync bits and a layer of 0; MP3 frames share the
// sync but never have layer 0.
bool AdtsSync(const uint8_t* data, size_t size)
{
    return size >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

// The header of the AAC content the media types' probe accepts: "yul@",
// four bytes of any value, "?up4"; the AAC stream follows it.
constexpr size_t kAacHeaderBytes = 12;
bool AacHeader(const uint8_t* data, size_t size)
{
    return size >= kAacHeaderBytes && std::memcmp(data, "yul@", 4) == 0 && std::memcmp(data + 8, "?up4", 4) == 0;
}

bool AacStream(const uint8_t* data, size_t size)
{
    return AdtsSync(data, size) || (size >= 4 && std::memcmp(data, "ADIF", 4) == 0);
}

}  // namespace

MediaKind SniffMedia(const uint8_t* data, size_t size)
{
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return MediaKind::Wave;
    if (size >= 6 && std::memcmp(data, "#!AMR\n", 6) == 0)
        return MediaKind::Amr;
    if (AacStream(data, size) ||
        (AacHeader(data, size) && AacStream(data + kAacHeaderBytes, size - kAacHeaderBytes)))
        return MediaKind::Aac;
    if ((size >= 10 && std::memcmp(data, "ID3", 3) == 0) || Mp3FrameSync(data, size))
        return MediaKind::Mp3;
    return MediaKind::Unknown;
}

bool DecodeWave(const uint8_t* data, size_t size, DecodedAudio* out)
{
    if (SniffMedia(data, size) != MediaKind::Wave)
        return false;
    size_t at = 12;
    bool haveFormat = false;
    int bits = 0;
    while (at + 8 <= size) {
        const uint32_t chunk = Le32(data + at + 4);
        const uint8_t* body = data + at + 8;
        const size_t available = size - at - 8;
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            if (chunk < 16 || available < 16)
                return false;
            const uint16_t format = Le16(body);
            out->channels = Le16(body + 2);
            out->rate = static_cast<int>(Le32(body + 4));
            bits = Le16(body + 14);
            if (format != 1 || out->channels < 1 || out->channels > 2 || out->rate < 1000 || out->rate > 192000 ||
                (bits != 8 && bits != 16))
                return false;
            haveFormat = true;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            // A data chunk longer than the file keeps the whole frames there.
            size_t bytes = chunk;
            if (bytes > available) {
                bytes = available;
                out->broken = true;
            }
            const size_t frameBytes = static_cast<size_t>(out->channels) * (bits / 8);
            const size_t count = bytes / frameBytes * out->channels;
            out->samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                out->samples[i] = bits == 16 ? static_cast<int16_t>(Le16(body + 2 * i))
                                             : static_cast<int16_t>((body[i] - 128) << 8);
            }
            return count > 0 || !out->broken;
        }
        // Chunks are padded to even sizes.
        const size_t next = static_cast<size_t>(chunk) + (chunk & 1);
        if (next > available)
            return false;
        at += 8 + next;
    }
    return false;
}

bool DecodeMp3(const uint8_t* data, size_t size, DecodedAudio* out)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open_feed(handle) == MPG123_OK;
    // The file goes to the decoder a piece at a time, as it asks for more:
    // handed over whole, the decoder's feed buffers move the unread rest
    // again and again. Each frame is taken from the decoder's own buffer,
    // with room for the whole file reserved once its bit rate is known.
    constexpr size_t kFeedBytes = 16384;
    size_t fed = 0;
    while (ok) {
        off_t frame = 0;
        unsigned char* pcm = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &frame, &pcm, &bytes);
        if (pcm && bytes > 0) {
            const auto* samples = reinterpret_cast<const int16_t*>(pcm);
            out->samples.insert(out->samples.end(), samples, samples + bytes / sizeof(int16_t));
        }
        if (result == MPG123_NEED_MORE) {
            if (fed == size)
                break;
            const size_t piece = std::min(kFeedBytes, size - fed);
            if (mpg123_feed(handle, data + fed, piece) != MPG123_OK) {
                out->broken = true;
                break;
            }
            fed += piece;
        } else if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            out->rate = static_cast<int>(rate);
            out->channels = channels;
            mpg123_frameinfo info{};
            if (mpg123_info(handle, &info) == MPG123_OK && info.bitrate > 0 && rate > 0 && channels > 0) {
                // What the first frame's bit rate makes of the file, and a
                // quarter second; no more than a few minutes, as a variable
                // bit rate may start low (a longer file grows as it goes).
                constexpr uint64_t kMostReserved = uint64_t(16) << 20;
                const uint64_t frames = static_cast<uint64_t>(size) * 8 * static_cast<uint64_t>(rate) /
                                            (static_cast<uint64_t>(info.bitrate) * 1000) +
                                        static_cast<uint64_t>(rate) / 4;
                out->samples.reserve(
                    static_cast<size_t>(std::min(frames * static_cast<uint64_t>(channels), kMostReserved)));
            }
        } else if (result == MPG123_DONE) {
            break;
        } else if (result != MPG123_OK) {
            out->broken = true;
            break;
        }
    }
    mpg123_delete(handle);
    // A variable bit rate may have started low: room far beyond the audio
    // is given back.
    if (out->samples.capacity() > out->samples.size() + out->samples.size() / 4)
        out->samples.shrink_to_fit();
    return ok && out->channels > 0 && !out->samples.empty();
}

bool DecodeAmr(const uint8_t* data, size_t size, DecodedAudio* out)
{
    // Bytes after the header byte of each frame type (AMR-NB modes 0-7,
    // comfort noise, then reserved types and "no data").
    static const int kFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};
    if (SniffMedia(data, size) != MediaKind::Amr)
        return false;
    void* state = Decoder_Interface_init();
    if (!state)
        return false;
    out->rate = 8000;
    out->channels = 1;
    size_t at = 6;
    while (at < size) {
        const int type = (data[at] >> 3) & 0x0F;
        const int bytes = kFrameBytes[type];
        if (bytes < 0 || at + 1 + static_cast<size_t>(bytes) > size) {
            out->broken = true;
            break;
        }
        short pcm[160];
        Decoder_Interface_Decode(state, data + at, pcm, 0);
        out->samples.insert(out->samples.end(), pcm, pcm + 160);
        at += 1 + static_cast<size_t>(bytes);
    }
    Decoder_Interface_exit(state);
    return !out->samples.empty();
}

bool DecodeAac(const uint8_t* data, size_t size, DecodedAudio* out)
{
    if (SniffMedia(data, size) != MediaKind::Aac)
        return false;
    if (AacHeader(data, size)) {
        data += kAacHeaderBytes;
        size -= kAacHeaderBytes;
    }
    NeAACDecHandle decoder = NeAACDecOpen();
    if (!decoder)
        return false;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 1;
    NeAACDecSetConfiguration(decoder, config);
    unsigned long rate = 0;
    unsigned char channels = 0;
    // The decoder takes the buffer and its length: it reads nothing past it.
    const long skipped = NeAACDecInit(decoder, const_cast<unsigned char*>(data), static_cast<unsigned long>(size),
                                      &rate, &channels);
    if (skipped < 0 || static_cast<size_t>(skipped) > size || channels < 1 || channels > 2) {
        NeAACDecClose(decoder);
        return false;
    }
    out->rate = static_cast<int>(rate);
    out->channels = channels;
    size_t at = static_cast<size_t>(skipped);
    while (at < size) {
        NeAACDecFrameInfo info{};
        const auto* pcm = static_cast<const int16_t*>(NeAACDecDecode(
            decoder, &info, const_cast<unsigned char*>(data + at), static_cast<unsigned long>(size - at)));
        if (info.error != 0 || info.bytesconsumed == 0 || info.bytesconsumed > size - at) {
            out->broken = true;
            break;
        }
        // A stream whose layout changes mid-file is not played past the change.
        if (pcm && info.samples > 0) {
            if (info.channels != out->channels || info.samplerate != rate) {
                out->broken = true;
                break;
            }
            out->samples.insert(out->samples.end(), pcm, pcm + info.samples);
        }
        at += info.bytesconsumed;
    }
    NeAACDecClose(decoder);
    return !out->samples.empty();
}

std::vector<uint8_t> EncodeWave(const DecodedAudio& audio)
{
    const auto dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(out, 16);
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint16_t>(audio.channels));
    PutLe32(out, static_cast<uint32_t>(audio.rate));
    PutLe32(out, static_cast<uint32_t>(audio.rate * audio.channels * 2));
    PutLe16(out, static_cast<uint16_t>(audio.channels * 2));
    PutLe16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe32(out, dataBytes);
    for (int16_t s : audio.samples)
        PutLe16(out, static_cast<uint16_t>(s));
    return out;
}

}  // namespace platform::com
