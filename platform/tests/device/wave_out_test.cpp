/*
 * Plays MIDI messages through the waveOut calls and checks both sides of the path: what the caller
 * gets back, by result codes, header flags and the done callback, and what sim::audio logged. A
 * port is opened with a stream format, a header is prepared, written, waited for and unprepared,
 * and the port is closed. The callback runs on another thread and reports to the test through
 * globals.
 */
#include "audio/wave_out_device.h"
#include "device_root.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

std::atomic<int> g_done{0};
// Stored before g_done is raised, so a test that has seen the count also sees the right value
// here.
std::atomic<bool> g_onOtherThread{false};
// Not atomic: it is written in SetUp, before a test opens a port that could call back.
std::thread::id g_testThread;

void CALLBACK Done(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    // A callback is also told of the port opening and closing; counting those would make the wait
    // for one finished buffer end too early.
    if (message == WOM_DONE) {
        g_onOtherThread = std::this_thread::get_id() != g_testThread;
        ++g_done;
    }
}

WAVEFORMATEX StreamFormat(WORD tag = WAVE_FORMAT_MIDI_STREAM)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = 1;
    format.cbSize = 10;
    return format;
}

class WaveOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter outlives each test, so it must start again from zero.
        g_done = 0;
        g_testThread = std::this_thread::get_id();
    }
    test_support::DeviceRoot device_;
};

TEST_F(WaveOut, OpensTheMidiStreamOnly)
{
    const WAVEFORMATEX stream = StreamFormat();
    const WAVEFORMATEX pcm = StreamFormat(WAVE_FORMAT_PCM);
    HWAVEOUT port = nullptr;
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    // Each of the three refused opens differs from the accepted one below in a single argument:
    // the format, the device number or the callback type.
    EXPECT_EQ(waveOutOpen(&port, WAVE_MAPPER, &pcm, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
    EXPECT_EQ(waveOutOpen(&port, 3, &stream, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(waveOutOpen(&port, WAVE_MAPPER, &stream, 0, 0, 0x00050000),
              static_cast<MMRESULT>(MMSYSERR_NOTSUPPORTED));
    ASSERT_EQ(waveOutOpen(&port, WAVE_MAPPER, &stream, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutClose(port), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutClose(port), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));

    // Without wave devices only the MIDI stream device is there.
    std::ofstream(device_.HostPath("profile.conf"), std::ios::app) << "audio.devices=0\n";
    // The appended setting counts from the next open, with no new device root. The mapper now
    // finds nothing, while the stream device still opens by its own id.
    EXPECT_EQ(waveOutOpen(&port, WAVE_MAPPER, &stream, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    ASSERT_EQ(waveOutOpen(&port, WAVE_MIDI_STREAM_DEVICE, &stream, 0, 0, CALLBACK_NULL),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutClose(port), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST_F(WaveOut, PlayedRecordsReachTheLogAndComeBackDone)
{
    const WAVEFORMATEX stream = StreamFormat();
    HWAVEOUT port = nullptr;
    ASSERT_EQ(waveOutOpen(&port, WAVE_MAPPER, &stream, reinterpret_cast<DWORD_PTR>(Done), 0, CALLBACK_FUNCTION),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // Four DWORDs make two events, each message following a zero. In 0x7F3C90 the low byte 0x90 is
    // a note-on for channel 0, then come note 0x3C, which is 60, and velocity 0x7F, which is 127.
    DWORD records[4] = {0, 0x7F3C90, 0, 0x003C80};
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(records);
    header.dwBufferLength = sizeof records;
    EXPECT_EQ(waveOutWrite(port, &header, sizeof header), static_cast<MMRESULT>(WAVERR_UNPREPARED));
    ASSERT_EQ(waveOutPrepareHeader(port, &header, sizeof header), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    // The header and its records belong to the device until the buffer is done, so both must
    // outlive the wait below.
    ASSERT_EQ(waveOutWrite(port, &header, sizeof header), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    ASSERT_TRUE(test_support::WaitUntil([] { return g_done == 1; }));
    EXPECT_TRUE(g_onOtherThread);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(port, &header, sizeof header), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    const auto events = sim::audio::MidiEvents();
    ASSERT_EQ(events.size(), 2u);
    // Compared from the first space on, which leaves out the leading time: it depends on when the
    // message was played.
    EXPECT_EQ(sim::audio::Describe(events[0]).substr(sim::audio::Describe(events[0]).find(' ')),
              " ch0 note-on 60 127");
    EXPECT_EQ(waveOutReset(port), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(waveOutClose(port), static_cast<MMRESULT>(MMSYSERR_NOERROR));
}

TEST(WaveOutDevice, MessagesAreDescribedByKind)
{
    // The low byte holds kind and channel, the next two the data. A note-on with velocity 0 is
    // described as a note-off. A pitch bend joins two 7-bit halves, high byte last: 0x7F * 128 +
    // 0x7F is 16383, and 0x40 * 128 is 8192, the centre.
    const struct {
        uint32_t message;
        const char* text;
    } cases[] = {
        {0x643C91, "0 ch1 note-on 60 100"},   {0x003C90, "0 ch0 note-off 60"},
        {0x403C80, "0 ch0 note-off 60"},      {0x6407B2, "0 ch2 volume 100"},
        {0x400AB0, "0 ch0 pan 64"},           {0x0C06B0, "0 ch0 data-entry 12"},
        {0x0065B3, "0 ch3 rpn-msb 0"},        {0x7F64B0, "0 ch0 rpn-lsb 127"},
        {0x007BB0, "0 ch0 all-notes-off"},    {0x0000C0, "0 ch0 program 0"},
        {0x7F7FE0, "0 ch0 pitch-bend 16383"}, {0x4000E1, "0 ch1 pitch-bend 8192"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::audio::Describe({0, c.message}), c.text);
}

TEST_F(WaveOut, VolumeIsOneMixerValue)
{
    DWORD volume = 0;
    // No port is open in this test: a null handle reaches the mixer value itself, which starts at
    // full volume in both 16-bit halves.
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    ASSERT_EQ(waveOutSetVolume(nullptr, 0x20002000), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(sim::audio::Volume(), 0x20002000u);
    EXPECT_EQ(waveOutGetVolume(nullptr, nullptr), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

}  // namespace
