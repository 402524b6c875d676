/*
 * Records from a simulated microphone through the capture controller and checks the resulting AMR
 * or WAVE bytes. The life cycle runs over one controller table, while parameters, stopping and
 * reading back go through a second one and the recording defaults through a third. A recording
 * needs its steps in order: create, optional parameters, prefetch, start, stop flag, commit, read,
 * destroy. The virtual clock decides how much sound is captured, so sizes can be compared exactly.
 * Defaults outlive a single recorder and are therefore reset around each test.
 */
#include "MMAPI/dshow_recorder.h"

#include "audio/pcm_audio.h"
#include "com/dshow_decode.h"
#include "dshow_test_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Parameter records over the given names and values.
class Parameters {
public:
    // The records hold bare pointers and lengths into the strings of pairs_, which is complete
    // before the loop and not changed later. Use an object in place: the records of a copy would
    // still point into the strings of the first one.
    Parameters(std::initializer_list<std::pair<std::u16string, std::u16string>> pairs) : pairs_(pairs)
    {
        for (const auto& [name, value] : pairs_)
            records_.push_back(
                {name.data(), static_cast<int32_t>(name.size()), value.data(), static_cast<int32_t>(value.size())});
    }
    // With no pairs the callee gets a definite null and count 0, whatever data() of an empty
    // vector would return.
    const ZvMediaParameter* data() const { return records_.empty() ? nullptr : records_.data(); }
    int32_t count() const { return static_cast<int32_t>(records_.size()); }

private:
    std::vector<std::pair<std::u16string, std::u16string>> pairs_;
    std::vector<ZvMediaParameter> records_;
};

uint32_t Le32(const uint8_t* p)
{
    // Needs four readable bytes. The top byte is widened to unsigned before the shift, because
    // 0x80 or more shifted by 24 does not fit an int. 40 1F 00 00 gives 8000.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class DShowRecorders : public DShowFixture {
protected:
    void SetUp() override
    {
        DShowFixture::SetUp();
        // Comes after the base setup and before the test body, so a recorder without parameters
        // meets the built-in defaults and not those of an earlier test.
        DShowRecorder_ResetDefaults();
        std::string error;
        ASSERT_TRUE(sim::audio::SetMicrophoneTone(440, &error)) << error;
    }
    void TearDown() override
    {
        // The PCM test sets defaults of its own; they must not reach tests outside this fixture.
        DShowRecorder_ResetDefaults();
        DShowFixture::TearDown();
    }

    // The content type op2 answers, "" for none.
    std::u16string SetParameters(int32_t id, const Parameters& parameters)
    {
        WCHAR buffer[128];
        // The answer is a length or a negative value, so the string is built from the length and
        // not from a terminator. The content types used here are far shorter than 128.
        const int32_t length = record_->setParameters(id, parameters.data(), parameters.count(), buffer, 128);
        return length < 0 ? u"" : std::u16string(buffer, static_cast<size_t>(length));
    }
    // Records ms milliseconds of the microphone and commits the recording.
    void Record(int32_t id, uint64_t ms)
    {
        ASSERT_EQ(capture_->start(id, 1), 0);
        EXPECT_EQ(capture_->getState(id), ZV_MEDIA_STARTED);
        // Time passes in steps of 100 ms with the notices handled after each one. A duration that
        // is no multiple of 100 is rounded up: 250 would record 300.
        for (uint64_t done = 0; done < ms; done += 100) {
            platform::time::AdvanceVirtualClock(100);
            Pump();
        }
        // Stopping takes two steps. The flag only marks the wish and reads back as 1;
        // stopWhenReady then commits the recording and clears the flag again.
        EXPECT_EQ(record_->setStopFlag(id), 0);
        EXPECT_EQ(record_->getStopFlag(id), 1);
        ASSERT_EQ(record_->stopWhenReady(id), 0);
        EXPECT_EQ(record_->getStopFlag(id), 0);
    }
    Bytes Read(int32_t id)
    {
        int32_t size = -1;
        // The block belongs to the caller, who releases it with free. On null the range below is
        // empty, so size is not used and free does nothing.
        uint8_t* memory = record_->readRecording(id, 0, &size);
        EXPECT_NE(memory, nullptr);
        Bytes bytes(memory, memory + (memory ? size : 0));
        std::free(memory);
        EXPECT_EQ(record_->getRecordingSize(id), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
    static DShowRecorder* Recorder(int32_t id)
    {
        return MmapiRegistry_FindAs<DShowRecorder>(static_cast<uint32_t>(id));
    }
    static bool Exists(const std::u16string& path)
    {
        return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    const ZvMediaController* capture_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE);
    // The entries are untyped, so index and cast must agree. capture_ has to be declared before
    // both tables, as members are initialized in the order of their declaration.
    const ZvMediaRecordController* record_ = static_cast<const ZvMediaRecordController*>(
        capture_->optionalControllers->entries[ZV_MEDIA_OPT_RECORD]);
    const ZvMediaRecordingFormatController* format_ = static_cast<const ZvMediaRecordingFormatController*>(
        capture_->optionalControllers->entries[ZV_MEDIA_OPT_RECORDING_FORMAT]);
};

TEST_F(DShowRecorders, WithoutParametersOrDefaultsRecordsAmrThatDecodes)
{
    const int32_t id = capture_->create();
    ASSERT_EQ(capture_->prefetch(id), 0);
    EXPECT_EQ(capture_->getState(id), ZV_MEDIA_PREFETCHED);
    const std::u16string path = Recorder(id)->filePath;
    EXPECT_EQ(path.substr(path.size() - 4), u".amr");
    const std::vector<std::string> log = platform::com::GraphLog();
    // Compares the last four entries alone, so anything logged earlier does not matter. The three
    // filters must be in the graph before the stream between them is rendered.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"AddFilter Audio capture source", "AddFilter Audio capture Encoder",
                                        "AddFilter Audio capture File", "RenderStream amr"}));

    Record(id, 1000);
    const Bytes amr = Read(id);
    ASSERT_GE(amr.size(), 6u);
    EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
    // A second of 12.2 kbit/s frames (32 bytes each) holding the tone.
    EXPECT_EQ(amr.size(), 6u + 50u * 32u);
    platform::com::DecodedAudio pcm;
    ASSERT_TRUE(platform::com::DecodeAmr(amr.data(), amr.size(), &pcm));
    EXPECT_FALSE(pcm.broken);
    // 50 frames of 160 samples each.
    ASSERT_EQ(pcm.Frames(), 8000u);
    double energy = 0;
    // Measures the second half, where the codec has settled. A root mean square above 3000 shows
    // that the tone was recorded and not silence.
    for (size_t i = 4000; i < 8000; ++i)
        energy += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
    EXPECT_GT(std::sqrt(energy / 4000), 3000.0);

    // An index of 1 or more reads nothing.
    int32_t size = -1;
    EXPECT_EQ(record_->readRecording(id, 1, &size), nullptr);
    EXPECT_EQ(size, 0);

    // The recording goes with the recorder.
    EXPECT_EQ(capture_->destroy(id), 0);
    EXPECT_FALSE(Exists(path));
    // The id is no longer known, and that is an answer of 0, not an error.
    EXPECT_EQ(record_->exists(id), 0);
}

TEST_F(DShowRecorders, PcmRecordsTheMicrophoneIntoAWaveFile)
{
    struct Case {
        const char* name;
        bool ownParameter;  // else the recording defaults
        bool micFile;       // else the tone
    };
    const Case cases[] = {{"own parameter, tone", true, false}, {"defaults, wave fed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DShowRecorder_ResetDefaults();
        // 500 ms at 8000 Hz, starting as silence.
        std::vector<int16_t> expected(4000);
        if (c.micFile) {
            sim::audio::Pcm fed{sim::audio::kMicrophoneRate, 1, {}};
            // A ramp from -9000 to 11993, within 16 bits. Neighbouring samples differ by 7, so a
            // recording shifted by even one sample would not match.
            for (int i = 0; i < 3000; ++i)
                fed.samples.push_back(static_cast<int16_t>(i * 7 - 9000));
            // The variable must be set, since a std::string cannot be made from a null pointer.
            const std::string host = std::string(std::getenv("MOLTRA_DEVICE")) + "/fed.wav";
            ASSERT_TRUE(sim::audio::WriteWave(host, fed));
            std::string error;
            ASSERT_TRUE(sim::audio::SetMicrophoneWave(host, &error)) << error;
            // Heard once, then silence.
            std::copy(fed.samples.begin(), fed.samples.end(), expected.begin());
        }
        // For the tone, the simulated microphone itself supplies the 4000 expected samples. For
        // the fed wave the count is 0, which keeps the ramp and the 1000 zeros after it.
        sim::audio::Microphone().Read(0, expected.data(), c.micFile ? 0 : expected.size());

        const int32_t id = capture_->create();
        if (c.ownParameter) {
            EXPECT_EQ(SetParameters(id, {{u"encoding", u"pcm"}, {u"rate", u"8000"}}), u"audio/x-wav");
        } else {
            // Given after create and still in force at prefetch. The unknown name does no harm,
            // and without a rate the recording comes out at 8000 Hz, as the header check below
            // shows.
            const Parameters defaults{{u"encoding", u"pcm"}, {u"other", u"ignored"}};
            EXPECT_EQ(format_->setDefaults(defaults.data(), defaults.count()), 0);
        }
        ASSERT_EQ(capture_->prefetch(id), 0);
        const std::u16string path = Recorder(id)->filePath;
        EXPECT_EQ(path.substr(path.size() - 4), u".wav");
        EXPECT_EQ(std::u16string(Recorder(id)->ContentType()), u"audio/x-wav");
        Record(id, 500);
        const Bytes wave = Read(id);
        // 4000 samples of 2 bytes behind a header of 44.
        ASSERT_EQ(wave.size(), 44u + 8000u);
        EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
        EXPECT_EQ(Le32(wave.data() + 4), 36u + 8000u);
        EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(wave[22], 1);                    // mono
        EXPECT_EQ(Le32(wave.data() + 24), 8000u);  // Hz
        EXPECT_EQ(wave[34], 16);                   // bits
        EXPECT_EQ(Le32(wave.data() + 40), 8000u);  // data bytes
        std::vector<int16_t> recorded(4000);
        std::memcpy(recorded.data(), wave.data() + 44, 8000);
        // PCM passes through no codec, so each sample must be equal, from the first one on.
        EXPECT_EQ(recorded, expected);
        EXPECT_EQ(capture_->destroy(id), 0);
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(DShowRecorders, AnUnknownEncodingFailsPrefetchAndLeavesNothing)
{
    const int32_t id = capture_->create();
    // The content type of an encoding outside the table is none.
    EXPECT_EQ(SetParameters(id, {{u"encoding", u"mp3"}}), u"");
    EXPECT_EQ(capture_->prefetch(id), -1);
    // A recorder gets no setData, so it is still unrealized here, and the failed prefetch must not
    // move it on.
    EXPECT_EQ(capture_->getState(id), ZV_MEDIA_UNREALIZED);
    EXPECT_EQ(Recorder(id)->graphBuilder, nullptr);
    EXPECT_EQ(Recorder(id)->captureSource, nullptr);
    EXPECT_EQ(Recorder(id)->filePath, u"");
    // Graph and capture objects are counted apart; both must be gone, or a half-built graph was
    // left behind.
    EXPECT_EQ(platform::com::GraphObjectsAlive(), 0);
    EXPECT_EQ(platform::com::CaptureObjectsAlive(), 0);
    // Start needs a prefetched recorder and refuses any earlier state.
    EXPECT_EQ(capture_->start(id, 1), -1);

    // No records: back to AMR. Deallocated while recording, the recorder
    // keeps no file.
    EXPECT_EQ(SetParameters(id, {}), u"audio/amr");
    ASSERT_EQ(capture_->prefetch(id), 0);
    const std::u16string path = Recorder(id)->filePath;
    ASSERT_EQ(capture_->start(id, 1), 0);
    platform::time::AdvanceVirtualClock(200);
    // Called in the middle of a recording, with neither stop flag nor commit. It must stop the
    // capture, release the filters and delete the unfinished file by itself.
    EXPECT_EQ(capture_->deallocate(id), 0);
    EXPECT_EQ(capture_->getState(id), ZV_MEDIA_REALIZED);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(platform::com::CaptureObjectsAlive(), 0);

    // Released capture filters and a destroyed graph leave no object.
    ASSERT_EQ(capture_->prefetch(id), 0);
    EXPECT_EQ(record_->releaseCapture(id), 0);
    EXPECT_EQ(capture_->destroy(id), 0);
    // The same call gave audio/amr above; with the id destroyed it gives none.
    EXPECT_EQ(SetParameters(id, {}), u"");
}

TEST_F(DShowRecorders, FormatLockAndTheFixedAnswers)
{
    EXPECT_EQ(format_->lock(), 0);
    // The lock does not nest: a second call is refused with -1, and one unlock frees it.
    EXPECT_EQ(format_->lock(), -1);
    EXPECT_EQ(format_->unlock(), 0);
    EXPECT_EQ(format_->lock(), 0);

    WCHAR text[128];
    // Lengths leave out the terminator: "audio/amr" is 9.
    ASSERT_EQ(format_->getContentType(text, 128), 9);
    EXPECT_EQ(std::u16string(text, 9), u"audio/amr");
    const WCHAR* mime = nullptr;
    ASSERT_EQ(capture_->getMIMEType(&mime), 5);
    EXPECT_EQ(std::u16string(mime), u"audio");

    ASSERT_EQ(record_->getEncodingCount(), 3);
    const std::u16string names[] = {u"amr", u"pcm", u"amr-nb"};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t length = record_->getEncodingName(i, text, 128);
        ASSERT_GT(length, 0);
        EXPECT_EQ(std::u16string(text, static_cast<size_t>(length)), names[i]);
    }
    // A short buffer gets what fits; the answer is the whole length.
    EXPECT_EQ(record_->getEncodingName(2, text, 2), 6);
    EXPECT_EQ(record_->getEncodingName(3, text, 128), -1);

    const int32_t id = capture_->create();
    EXPECT_EQ((std::vector<int32_t>{record_->query3(), record_->query4(), record_->query5(), record_->query6(),
                                    record_->query7(id), record_->exists(id), record_->query14()}),
              (std::vector<int32_t>{1, 0, -1, -2, 0, 1, 0}));
    // A live recorder without a recording has size 0; an id that does not exist gives -1, so the
    // two can be told apart.
    EXPECT_EQ(record_->getRecordingSize(id), 0);
    EXPECT_EQ(record_->getRecordingSize(id + 99), -1);
    // Nothing was started, so there is nothing to commit.
    EXPECT_EQ(record_->stopWhenReady(id), -1);

    const Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const Bytes amr = {'#', '!', 'A', 'M', 'R', '\n'};
    const Bytes other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The chunk size of 0 does not matter to the check. AMR is known from its 6 bytes, fewer than
    // a WAVE header needs.
    EXPECT_EQ(capture_->isData(wave.data(), 12), 1);
    EXPECT_EQ(capture_->isData(amr.data(), 6), 1);
    EXPECT_EQ(capture_->isData(other.data(), 12), 0);
    const int32_t handle = capture_->checkOpen(amr.data(), 6);
    EXPECT_EQ(capture_->checkVerify(handle), 0);
    EXPECT_EQ(capture_->checkClose(handle), 0);
    EXPECT_EQ(capture_->destroy(id), 0);
}

}  // namespace
