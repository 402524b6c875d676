/*
 * Drives the sound players through the controller records that belong to their media types, as a
 * host would. Content is built in memory, handed over with setData, turned into a filter graph by
 * prefetch and played by start. No real time is waited for: the tests step a virtual clock and
 * pump the graph's notices until the expected events arrive. Calls that fail are checked as
 * closely as those that work, above all for the state the player is left in. The MP3 and AAC
 * samples are encoded at first use and then shared by all tests in the process.
 */
#include "MMAPI/dshow_player.h"

#include "audio_files.h"
#include "dshow_test_fixture.h"

#include "audio/pcm_audio.h"

#include "core/fault.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;
using Words = DShowFixture::Words;

void Put32(Bytes& b, uint32_t v)
{
    // Low byte first, as RIFF needs: 8000 (0x1F40) becomes 40 1F 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A mono WAVE file of ms milliseconds of a square wave; declaredExtra makes
// the data chunk claim more bytes than it holds.
Bytes Wave(uint32_t ms, uint32_t rate = 8000, uint16_t bits = 16, uint32_t declaredExtra = 0)
{
    // 300 ms at 8000 Hz gives 2400 frames, at 16 bits 4800 bytes. The product rate * ms is taken
    // before the division and has to stay below 2^32.
    const uint32_t frames = rate * ms / 1000;
    const uint32_t bytes = frames * (bits / 8);
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows its own field: 36 more header bytes and the samples.
    // declaredExtra is left out here, so that only the data chunk lies about its length.
    Put32(b, 36 + bytes);
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    Put32(b, 16);
    // The first 1 is the format tag for PCM, the second the number of channels.
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, rate);
    // With one channel a frame is bits / 8 bytes, so the byte rate and the block size need no
    // channel factor.
    Put32(b, rate * (bits / 8));
    Put16(b, bits / 8);
    Put16(b, bits);
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    Put32(b, bytes + declaredExtra);
    // The level changes every 40 bytes. In 16 bits that is 20 samples of 0xC0C0 (-16192), then 20
    // of 0x4040 (16448), a 200 Hz wave at 8000 Hz.
    for (uint32_t i = 0; i < bytes; ++i)
        b.push_back((i / 40) % 2 ? 0x40 : 0xC0);
    return b;
}

// An AMR-NB file of frames "no data" frames (20 ms each).
Bytes Amr(int frames)
{
    Bytes b = {'#', '!', 'A', 'M', 'R', '\n'};
    // Such a frame is its header byte and nothing else, so one byte stands for 20 ms.
    b.insert(b.end(), static_cast<size_t>(frames), 0x7C);
    return b;
}

// An MP3 of one second made with the installed encoder, once per process;
// empty when there is none.
const Bytes& Mp3()
{
    static const Bytes mp3 = test_support::Mp3WithLame(Wave(1000, 44100), 64);
    return mp3;
}

// An AAC-LC ADTS stream of one second of the square wave at 44100 Hz, once
// per process.
const Bytes& Aac()
{
    static const Bytes aac = [] {
        const Bytes wave = Wave(1000, 44100);
        // Wave writes a header of 44 bytes; the rest, halved, is the number of 16-bit samples,
        // here 44100. The copy below takes them as they lie, which needs a little-endian host.
        std::vector<int16_t> pcm((wave.size() - 44) / 2);
        std::memcpy(pcm.data(), wave.data() + 44, pcm.size() * 2);
        return test_support::AacAdts(pcm, 44100);
    }();
    return aac;
}

class DShowPlayers : public DShowFixture {
protected:
    void TearDown() override
    {
        // Lets go of the AAC filter libraries before the base class cleans up, so a test that
        // called DirectShowAAC_Init doesn't change what a later test can render.
        DirectShowAAC_Fini();
        DShowFixture::TearDown();
    }
    // Moves the clock on and handles the graph's notices, until count events
    // came.
    std::vector<Words> PlayUntil(size_t count, uint64_t stepMs = 100)
    {
        std::vector<Words> events;
        // Each poll moves the clock by stepMs and takes over whatever events came, so the result
        // can hold more than count entries. Callers check its size before they index it.
        test_support::WaitUntil([&] {
            platform::time::AdvanceVirtualClock(stepMs);
            Pump();
            for (const Words& e : Events())
                events.push_back(e);
            return events.size() >= count;
        });
        return events;
    }
    int32_t Realized(const ZvMediaController* record, const Bytes& content)
    {
        const int32_t id = record->create();
        EXPECT_NE(id, 0);
        // The bytes are stored before their address is passed on, so the player gets a pointer
        // that outlives this call, whether or not it makes a copy.
        kept_.push_back(content);
        EXPECT_EQ(record->setData(id, kept_.back().data(), static_cast<int32_t>(kept_.back().size())), 0);
        return id;
    }
    static bool Exists(const std::u16string& path)
    {
        // An empty path, as left by a failed prefetch, counts as no file without asking the
        // system.
        return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    static DShowPlayer* Player(int32_t id) { return MmapiRegistry_FindAs<DShowPlayer>(static_cast<uint32_t>(id)); }
    int32_t MediaTime(const ZvMediaController* record, int32_t id)
    {
        // Both words start at -1, so an answer that was not written shows up. Only the low word is
        // returned; in microseconds it covers about 35 minutes.
        int32_t high = -1;
        int32_t low = -1;
        EXPECT_EQ(record->getMediaTime(id, &high, &low), 0);
        return low;
    }

    const ZvMediaController* wave_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_DSHOW_WAVE);
    // A deque, because adding at its end leaves the earlier elements where they are. Several
    // players in one test can thus each point at their own content.
    std::deque<Bytes> kept_;
};

TEST_F(DShowPlayers, SetDataRefusesWhatTheWaveTypesCannotPlay)
{
    struct Case {
        const char* name;
        uint32_t type;
        Bytes data;
        int32_t result;
    };
    const Bytes full = Wave(10);
    // Just "RIFF", the size and "WAVE", without the format chunk that holds the rate and the bits.
    const Bytes header(full.begin(), full.begin() + 12);
    const Case cases[] = {
        {"96 kHz", ZV_MEDIA_TYPE_DSHOW_WAVE, Wave(10, 96000), -1},
        {"24 bits", ZV_MEDIA_TYPE_WAVE, Wave(10, 8000, 24), -1},
        {"24 bits, second type", ZV_MEDIA_TYPE_WAVE2, Wave(10, 8000, 24), -1},
        {"44.1 kHz 16 bits", ZV_MEDIA_TYPE_DSHOW_WAVE, Wave(10, 44100), 0},
        {"AMR takes anything", ZV_MEDIA_TYPE_AMR, Wave(10, 96000), 0},
        // The probe guarantees 12 bytes only: nothing past them is read.
        {"header only", ZV_MEDIA_TYPE_DSHOW_WAVE, header, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZvMediaController* record = ZvMediaTypeGetController(c.type);
        ASSERT_NE(record, nullptr);
        const int32_t id = record->create();
        kept_.push_back(c.data);
        EXPECT_EQ(record->setData(id, kept_.back().data(), static_cast<int32_t>(kept_.back().size())), c.result);
        // Refused data leaves the player unrealized, as it was after create; accepted data makes
        // it realized, even if it could not be rendered later.
        EXPECT_EQ(record->getState(id), c.result == 0 ? ZV_MEDIA_REALIZED : ZV_MEDIA_UNREALIZED);
        EXPECT_EQ(record->destroy(id), 0);
    }
    // Too short for the 12-byte probe. The handle is still opened and closed normally; the refusal
    // comes from checkVerify.
    const Bytes three = {'R', 'I', 'F'};
    const int32_t handle = wave_->checkOpen(three.data(), 3);
    EXPECT_EQ(wave_->checkVerify(handle), -1);
    EXPECT_EQ(wave_->checkClose(handle), 0);
}

TEST_F(DShowPlayers, VolumeMapsToHundredthsOfADecibelAndIsHeardFromTheStart)
{
    // The expected values fit 4000 * log10(volume / 127), cut toward zero: 63 gives -1217.86, so
    // -1217. 0 has no logarithm and takes the floor of -10000.
    const std::pair<int32_t, long> cases[] = {{127, 0}, {63, -1217}, {0, -10000}, {1, -8415}};
    for (const auto& [volume, expected] : cases)
        EXPECT_EQ(DShowVolume(volume), expected) << volume;

    const int32_t id = Realized(wave_, Wave(500));
    ASSERT_EQ(wave_->prefetch(id), 0);
    ASSERT_EQ(wave_->volumeController->setVolume(id, 127), 0);
    EXPECT_EQ(wave_->volumeController->getVolume(id), 127);
    ASSERT_EQ(wave_->start(id, 1), 0);
    const std::vector<std::string> log = platform::com::GraphLog();
    // The order matters. -1217 is the level for 63, set during prefetch before anyone chose a
    // volume; the 0 for volume 127 must come before Run, or the first sound would have the old
    // level.
    EXPECT_EQ(log, (std::vector<std::string>{"Volume -1217", "RenderFile wave", "Volume 0", "Run"}));
}

TEST_F(DShowPlayers, TheTemporaryFileLivesWithTheGraph)
{
    const int32_t id = Realized(wave_, Wave(200));
    ASSERT_EQ(wave_->prefetch(id), 0);
    // A copy, since the player is gone after destroy while its path is still needed to look for
    // the file.
    const std::u16string path = Player(id)->filePath;
    EXPECT_TRUE(Exists(path));
    EXPECT_NE(path.find(u".wav"), std::u16string::npos);
    int32_t high = -1;
    int32_t low = -1;
    ASSERT_EQ(wave_->getDuration(id, &high, &low), 0);
    EXPECT_EQ(std::make_pair(high, low), std::make_pair(0, 200000));
    EXPECT_EQ(wave_->destroy(id), 0);
    EXPECT_FALSE(Exists(path));

    // A render that fails leaves no file and no graph, and the state kept.
    const Bytes noise = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 9, 9, 9, 9};
    const int32_t bad = Realized(wave_, noise);
    EXPECT_EQ(wave_->prefetch(bad), -1);
    EXPECT_EQ(wave_->getState(bad), ZV_MEDIA_REALIZED);
    EXPECT_EQ(Player(bad)->graphBuilder, nullptr);
    EXPECT_EQ(Player(bad)->filePath, u"");
    EXPECT_EQ(platform::com::GraphObjectsAlive(), 0);
    // Without a graph the call still succeeds and reports -1 in both words. They held 0 and 200000
    // before, so the call itself must have written the -1.
    EXPECT_EQ(wave_->getDuration(bad, &high, &low), 0);
    EXPECT_EQ(std::make_pair(high, low), std::make_pair(-1, -1));
}

TEST_F(DShowPlayers, TwoPassesPostEndOfPassThenEndAndStopAtTheStart)
{
    const int32_t id = Realized(wave_, Wave(300));
    ASSERT_EQ(wave_->prefetch(id), 0);
    ASSERT_EQ(wave_->start(id, 2), 0);
    const std::vector<Words> events = PlayUntil(2);
    ASSERT_EQ(events.size(), 2u);
    // The last word is the media time in microseconds, counted anew in each pass: both events
    // carry 300000, not 300000 and 600000.
    EXPECT_EQ(events[0], (Words{id, 0x10d, ZV_MEDIA_EVENT_END_OF_PASS, 0, 300000}));
    EXPECT_EQ(events[1], (Words{id, 0x10d, ZV_MEDIA_EVENT_END_OF_MEDIA, 0, 300000}));
    EXPECT_EQ(wave_->getState(id), ZV_MEDIA_PREFETCHED);
    EXPECT_EQ(MediaTime(wave_, id), 0);
    EXPECT_GE(platform::com::GraphPlayedFrames(), 2u * 2400u);
    // What was played went to the device's dump, as it was decoded.
    const sim::audio::PlayedAudio played = sim::audio::Played();
    EXPECT_EQ(std::make_pair(played.rate, played.channels), std::make_pair(8000, 1));
    EXPECT_GE(played.frames, 2u * 2400u);
}

TEST_F(DShowPlayers, BrokenDataAbortsPlaybackAndAFailedRunChangesNothing)
{
    // The samples take 3200 bytes but the chunk claims 7200. Rendering accepts that; the error
    // appears once playback runs out of data.
    const int32_t id = Realized(wave_, Wave(200, 8000, 16, 4000));
    ASSERT_EQ(wave_->prefetch(id), 0);
    ASSERT_EQ(wave_->start(id, 1), 0);
    EXPECT_EQ(PlayUntil(1), (std::vector<Words>{{id, 0x10d, ZV_MEDIA_EVENT_ERROR, 0, 0}}));

    const int32_t other = Realized(wave_, Wave(200));
    ASSERT_EQ(wave_->prefetch(other), 0);
    // The first player has already called Run, so the count starts here. Armed after prefetch, the
    // failure hits start alone.
    platform::core::FailNthCall("Run", 1);
    EXPECT_EQ(wave_->start(other, 1), -1);
    EXPECT_EQ(wave_->getState(other), ZV_MEDIA_PREFETCHED);
    platform::core::FailNthCall("RenderFile", 1);
    const int32_t third = Realized(wave_, Wave(200));
    EXPECT_EQ(wave_->prefetch(third), -1);
    EXPECT_EQ(wave_->getState(third), ZV_MEDIA_REALIZED);
}

TEST_F(DShowPlayers, AmrRendersOnlyWithItsFilterLibraries)
{
    const ZvMediaController* amr = ZvMediaTypeGetController(ZV_MEDIA_TYPE_AMR);
    const int32_t id = Realized(amr, Amr(25));
    // The failed prefetch must leave the player usable: the same id is prefetched again below,
    // once the libraries are there.
    EXPECT_EQ(amr->prefetch(id), -1);
    DirectShowAMR_Init();
    ASSERT_EQ(amr->prefetch(id), 0);
    EXPECT_NE(Player(id)->filePath.find(u".amr"), std::u16string::npos);
    int32_t high = -1;
    int32_t low = -1;
    ASSERT_EQ(amr->getDuration(id, &high, &low), 0);
    // 25 frames of 20 ms make 500 ms.
    EXPECT_EQ(low, 500000);
}

TEST_F(DShowPlayers, Mp3PlaysToItsEnd)
{
    const Bytes& mp3 = Mp3();
    if (mp3.empty())
        GTEST_SKIP() << "no MP3 encoder installed";
    const ZvMediaController* record = ZvMediaTypeGetController(ZV_MEDIA_TYPE_MP3);
    const int32_t id = Realized(record, mp3);
    ASSERT_EQ(record->prefetch(id), 0);
    int32_t high = -1;
    int32_t low = -1;
    ASSERT_EQ(record->getDuration(id, &high, &low), 0);
    // The encoder pads the start and the end by a frame or so.
    EXPECT_GE(low, 1000000);
    // An MP3 frame of 1152 samples lasts about 26 ms at 44100 Hz, so the bounds leave room for
    // three whole frames of padding.
    EXPECT_LE(low, 1100000);
    ASSERT_EQ(record->start(id, 1), 0);
    const std::vector<Words> events = PlayUntil(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][2], ZV_MEDIA_EVENT_END_OF_MEDIA);
    EXPECT_EQ(events[0][4], low);
}

// AAC bare and behind the header of the AAC probe: rendered only with the
// AAC filter libraries, then played to the end.
TEST_F(DShowPlayers, AacPlaysToItsEndWithItsFilterLibraries)
{
    ASSERT_FALSE(Aac().empty());
    // Twelve bytes in front of the same ADTS data. Both contents must meet the same duration
    // bounds, so the player has to get past them.
    Bytes framed = {'y', 'u', 'l', '@', 0, 0, 0, 0, '?', 'u', 'p', '4'};
    framed.insert(framed.end(), Aac().begin(), Aac().end());
    const ZvMediaController* record = ZvMediaTypeGetController(ZV_MEDIA_TYPE_AAC);
    for (const Bytes& content : {Aac(), framed}) {
        const int32_t id = Realized(record, content);
        // The round before left the libraries loaded; without this call the failing prefetch could
        // not be shown for the second content.
        DirectShowAAC_Fini();
        EXPECT_EQ(record->prefetch(id), -1);
        DirectShowAAC_Init();
        ASSERT_EQ(record->prefetch(id), 0);
        int32_t high = -1;
        int32_t low = -1;
        ASSERT_EQ(record->getDuration(id, &high, &low), 0);
        // The encoder's delay and the padded last frame add up to 3 frames.
        EXPECT_GE(low, 1000000);
        // Three frames of 1024 samples are 69659 microseconds. The LL matters: the product
        // 3072000000 does not fit a 32-bit int.
        EXPECT_LE(low, 1000000 + 3 * 1024 * 1000000LL / 44100);
        ASSERT_EQ(record->start(id, 1), 0);
        const std::vector<Words> events = PlayUntil(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0][2], ZV_MEDIA_EVENT_END_OF_MEDIA);
        EXPECT_EQ(events[0][4], low);
        EXPECT_EQ(record->getState(id), ZV_MEDIA_PREFETCHED);
        record->destroy(id);
    }
}

TEST_F(DShowPlayers, AacThatBreaksOffAbortsPlayback)
{
    // Half of the stream, then zeros. An ADTS frame starts with twelve one bits, so no new frame
    // can begin in the tail. The graph still renders, and the break is met during playback.
    Bytes broken(Aac().begin(), Aac().begin() + static_cast<std::ptrdiff_t>(Aac().size() / 2));
    broken.insert(broken.end(), 64, 0x00);
    DirectShowAAC_Init();
    const ZvMediaController* record = ZvMediaTypeGetController(ZV_MEDIA_TYPE_AAC);
    const int32_t id = Realized(record, broken);
    ASSERT_EQ(record->prefetch(id), 0);
    ASSERT_EQ(record->start(id, 1), 0);
    const std::vector<Words> events = PlayUntil(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][2], ZV_MEDIA_EVENT_ERROR);
}

}  // namespace
