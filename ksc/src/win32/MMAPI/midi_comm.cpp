/*
 * Sends short MIDI messages to a wave output device opened in the MIDI stream format. The first
 * midiCommOpen opens the device and later ones only raise an open count, which midiCommClose
 * lowers until the last user closes the device. Both send functions end in Write, which gives the
 * records a wave header of their own and queues it; the device hands the header back to
 * DoneCallback on its own thread, where header and records are freed.
 */
#include "MMAPI/midi_comm.h"

#include "ovmm.h"

#include "utils/trace_log.h"

#include <mmsystem.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// The MIDI stream format: the wave format with the stream's tempo after it.
#pragma pack(push, 2)
struct MidiStreamFormat {
    WAVEFORMATEX format;
    WORD reserved;
    DWORD microsecondsPerQuarter;
    DWORD ticksPerQuarter;
};
#pragma pack(pop)
// The 18 bytes of WAVEFORMATEX and the 2 reserved bytes put the tempo at offset 20, and the two
// DWORDs end the struct at 28.
DEVICE_LAYOUT_ASSERT(sizeof(MidiStreamFormat) == 28);
DEVICE_LAYOUT_ASSERT(offsetof(MidiStreamFormat, microsecondsPerQuarter) == 20);

struct MidiRecord {
    DWORD delta;
    DWORD message;
};
DEVICE_LAYOUT_ASSERT(sizeof(MidiRecord) == 8);

std::atomic<HWAVEOUT> g_port{nullptr};
std::atomic<int> g_openCount{0};

void Trace(const char* function, const char* format, unsigned value = 0)
{
    TraceLog_PrintfA(TRACE_INFO, function, __LINE__, false, false, format, value);
}

void Release(LPWAVEHDR header)
{
    // The records go first, since their address is read from the header.
    ovmm_free(header->lpData);
    ovmm_free(header);
}

// On the device's thread: the buffer has been played.
void CALLBACK DoneCallback(HWAVEOUT port, UINT message, DWORD_PTR, DWORD_PTR parameter, DWORD_PTR)
{
    if (message != WOM_DONE)
        return;
    auto* header = reinterpret_cast<LPWAVEHDR>(parameter);
    waveOutUnprepareHeader(port, header, sizeof(WAVEHDR));
    Release(header);
}

// Takes over the records whatever happens: a failure frees them here, a success leaves them to
// DoneCallback, so a caller must not touch them after the call.
MMRESULT Write(void* records, DWORD length)
{
    auto* header = static_cast<LPWAVEHDR>(ovmm_malloc(sizeof(WAVEHDR)));
    if (!header) {
        ovmm_free(records);
        return MMSYSERR_NOMEM;
    }
    std::memset(header, 0, sizeof(WAVEHDR));
    header->lpData = static_cast<LPSTR>(records);
    header->dwBufferLength = length;
    header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header->dwLoops = 1;
    const HWAVEOUT port = g_port;
    MMRESULT result = waveOutPrepareHeader(port, header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        Release(header);
        return result;
    }
    result = waveOutWrite(port, header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        // A refused write brings no WOM_DONE, so the header is unprepared and freed here instead.
        waveOutUnprepareHeader(port, header, sizeof(WAVEHDR));
        Release(header);
    }
    return result;
}

}  // namespace

int midiCommOpen()
{
    Trace("midiCommOpen", "midiCommOpen\n");
    if (++g_openCount >= 2) {
        Trace("midiCommOpen", "midiCommOpen: Port Already opened: hPort=0x%08X\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_port.load())));
        return 1;
    }
    MidiStreamFormat format{};
    format.format.wFormatTag = WAVE_FORMAT_MIDI_STREAM;
    format.format.nChannels = 1;
    format.format.nSamplesPerSec = 32;
    format.format.nAvgBytesPerSec = 32;
    format.format.nBlockAlign = 8;
    format.format.wBitsPerSample = 16;
    // The bytes that follow WAVEFORMATEX: 2 + 4 + 4 = 10.
    format.format.cbSize = 10;
    format.microsecondsPerQuarter = 9600000;
    // Every record has delta time 0, so the tick length does not matter.
    format.ticksPerQuarter = 96;
    UINT device = WAVE_MIDI_STREAM_DEVICE;
    if (waveOutGetNumDevs() != 0) {
        WAVEOUTCAPS caps{};
        waveOutGetDevCaps(WAVE_MAPPER, &caps, sizeof caps);
        device = WAVE_MAPPER;
    }
    HWAVEOUT port = nullptr;
    const MMRESULT result = waveOutOpen(&port, device, &format.format, reinterpret_cast<DWORD_PTR>(DoneCallback), 0,
                                        CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        Trace("midiCommOpen", "midi_open - failed, error code = %x\n", result);
        g_port = nullptr;
        return 0;
    }
    g_port = port;
    return 1;
}

void midiCommSendMsg(uint8_t status, uint8_t data1, uint8_t data2)
{
    auto* record = static_cast<MidiRecord*>(ovmm_malloc(sizeof(MidiRecord)));
    if (!record)
        return;
    record->delta = 0;
    // Data bytes are cut to 7 bits: status 0x90 with 60 and 100 gives 0x00643C90.
    record->message = status | (data1 & 0x7Fu) << 8 | (data2 & 0x7Fu) << 16;
    Write(record, sizeof(MidiRecord));
}

MMRESULT midiCommSendBlockMsg(void* records, int count)
{
    if (!records || count <= 0) {
        ovmm_free(records);
        return MMSYSERR_INVALPARAM;
    }
    return Write(records, static_cast<DWORD>(count) * sizeof(MidiRecord));
}

void midiCommClose()
{
    Trace("midiCommClose", "midiCommClose\n");
    if (--g_openCount > 0)
        return;
    g_openCount = 0;
    const HWAVEOUT port = g_port.exchange(nullptr);
    if (port) {
        // The reset returns the queued buffers through DoneCallback, which frees them; a close
        // fails while buffers are still queued.
        waveOutReset(port);
        waveOutClose(port);
    }
}

void midiCommSetVolume(DWORD volume)
{
    waveOutSetVolume(g_port, volume);
}
