// Wave output over the simulated audio device. Each open device has a thread
// that takes the written buffers in order, hands their MIDI records to the
// device's log with the device time, marks them done and calls the owner
// back with WOM_DONE; callbacks run with no lock held, so they may unprepare
// and free the buffer.
#include "audio/wave_out_device.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "time/clock.h"

#include <mmsystem.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// State of one open device. lock guards queue, playing and closing, while callback, instance and
// handle are set before the thread starts and then only read. The headers belong to the caller;
// the queue holds bare pointers to them.
struct Device {
    LPWAVECALLBACK callback = nullptr;
    DWORD_PTR instance = 0;
    HWAVEOUT handle = nullptr;
    std::mutex lock;
    // Signalled when a buffer is queued, when playing becomes null and when closing is set. The
    // device thread and waveOutReset wait on it for different conditions, hence notify_all.
    std::condition_variable changed;
    std::deque<LPWAVEHDR> queue;
    LPWAVEHDR playing = nullptr;  // taken by the thread, not yet done
    bool closing = false;
    std::thread thread;
};

using Table = platform::core::SharedHandleTable<Device>;

Table& TheTable()
{
    // Never destroyed: threads of the device may still wait on it while
    // the process ends.
    static Table* table = new Table(platform::core::HandleKind::WaveOut);
    return *table;
}

// The shared_ptr keeps the Device alive for the length of a call, even if its table entry is
// removed meanwhile.
std::shared_ptr<Device> Find(HWAVEOUT handle)
{
    return TheTable().Lookup(handle);
}

// Call it without d.lock: the mutex is not recursive, so a callback that calls waveOutWrite would
// deadlock. Without a callback (CALLBACK_NULL) it does nothing.
void Notify(Device& d, UINT message, DWORD_PTR parameter)
{
    if (d.callback)
        d.callback(d.handle, message, d.instance, parameter, 0);
}

// Every record is played as it arrives: the stream's writers give each one
// a delta time of 0.
void Play(const WAVEHDR& header)
{
    const uint64_t now = platform::time::NowMs();
    // A record is 8 bytes, the delta time and then the message. An incomplete last record is
    // ignored: 20 bytes give the records at 0 and 8, and the last 4 bytes are not read.
    for (DWORD offset = 0; offset + 8 <= header.dwBufferLength; offset += 8) {
        uint32_t message = 0;
        // Copied because lpData need not be aligned for a 32-bit read.
        std::memcpy(&message, header.lpData + offset + 4, 4);
        sim::audio::AppendMidi(now, message);
    }
}

void Run(Device* d)
{
    std::unique_lock<std::mutex> hold(d->lock);
    for (;;) {
        d->changed.wait(hold, [&] { return d->closing || !d->queue.empty(); });
        // An empty queue after the wait means closing is set. Testing the queue and not closing
        // lets buffers still queued play out first.
        if (d->queue.empty())
            return;
        LPWAVEHDR header = d->queue.front();
        d->queue.pop_front();
        // Set under the same lock as the pop, so a buffer is never in neither place; waveOutClose
        // and waveOutReset rely on this to see it.
        d->playing = header;
        hold.unlock();
        Play(*header);
        hold.lock();
        d->playing = nullptr;
        // Must come before the callback, since waveOutUnprepareHeader refuses a header that still
        // has WHDR_INQUEUE.
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        d->changed.notify_all();
        hold.unlock();
        // The header is not touched after this call, because the callback may have freed it.
        Notify(*d, WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
        hold.lock();
    }
}

bool ValidHeader(LPWAVEHDR header, UINT size)
{
    return header && size == sizeof(WAVEHDR);
}

}  // namespace

UINT WINAPI waveOutGetNumDevs()
{
    return static_cast<UINT>(sim::audio::DeviceCount());
}

MMRESULT WINAPI waveOutGetDevCaps(UINT id, LPWAVEOUTCAPS caps, UINT size)
{
    // A larger structure is accepted, but only sizeof(WAVEOUTCAPS) bytes are filled.
    if (!caps || size < sizeof(WAVEOUTCAPS))
        return MMSYSERR_INVALPARAM;
    if (id != WAVE_MAPPER && id != WAVE_MIDI_STREAM_DEVICE && id >= waveOutGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof(WAVEOUTCAPS));
    const char16_t name[] = u"Audio Output";
    // sizeof includes the terminator: 13 units, 26 bytes.
    std::memcpy(caps->szPname, name, sizeof name);
    caps->wChannels = 2;
    caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutOpen(LPHWAVEOUT out, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                            DWORD flags)
{
    if (!out || !format)
        return MMSYSERR_INVALPARAM;
    // The mapper needs at least one device, while the MIDI stream id is accepted even with none.
    // Other ids are indices: with one device, 0 passes and 1 is refused.
    if (id == WAVE_MAPPER ? waveOutGetNumDevs() == 0 : id != WAVE_MIDI_STREAM_DEVICE && id >= waveOutGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    if (format->wFormatTag != WAVE_FORMAT_MIDI_STREAM) {
        platform::core::TraceLine("waveOutOpen: format tag 0x%X not provided", format->wFormatTag);
        return WAVERR_BADFORMAT;
    }
    const DWORD kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_FUNCTION && kind != CALLBACK_NULL) {
        platform::core::TraceLine("waveOutOpen: callback kind 0x%X not provided", static_cast<unsigned>(kind));
        return MMSYSERR_NOTSUPPORTED;
    }
    auto device = std::make_shared<Device>();
    device->callback = kind == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVECALLBACK>(callback) : nullptr;
    device->instance = instance;
    const uint32_t value = TheTable().Insert(device);
    if (!value)
        return MMSYSERR_NOMEM;
    // The handle has to be in place before the thread starts, because Notify passes it to the
    // callback.
    device->handle = platform::core::HandleOf<HWAVEOUT>(value);
    device->thread = std::thread(Run, device.get());
    *out = device->handle;
    // Runs on the caller's thread after *out is set, so the callback can already use the caller's
    // handle variable.
    Notify(*device, WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutClose(HWAVEOUT handle)
{
    std::shared_ptr<Device> device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> hold(device->lock);
        // Closing does not cancel anything: the owner must wait for its buffers or call
        // waveOutReset first.
        if (!device->queue.empty() || device->playing)
            return WAVERR_STILLPLAYING;
        device->closing = true;
        device->changed.notify_all();
    }
    if (device->thread.get_id() != std::this_thread::get_id())
        device->thread.join();
    else
        device->thread.detach();
    TheTable().Remove(handle);
    // The handle no longer resolves at this point; the local shared_ptr still holds the Device for
    // the callback.
    Notify(*device, WOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size)
{
    if (!Find(handle))
        return MMSYSERR_INVALHANDLE;
    // A null lpData is accepted only with a length of 0.
    if (!ValidHeader(header, size) || (!header->lpData && header->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    // Keeps just the loop flags, so a WHDR_DONE left from earlier use is cleared.
    header->dwFlags = (header->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) | WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size)
{
    if (!Find(handle))
        return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(header, size))
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT size)
{
    std::shared_ptr<Device> device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(header, size))
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    std::lock_guard<std::mutex> hold(device->lock);
    // Changed under the lock and before the push; otherwise the thread could finish the buffer
    // first and its WHDR_DONE would be lost.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queue.push_back(header);
    device->changed.notify_all();
    return MMSYSERR_NOERROR;
}

// Cancels what is queued, but lets the buffer being played finish. The cancelled buffers are
// marked done and reported without their MIDI records reaching the log.
MMRESULT WINAPI waveOutReset(HWAVEOUT handle)
{
    std::shared_ptr<Device> device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    std::deque<LPWAVEHDR> dropped;
    {
        std::unique_lock<std::mutex> hold(device->lock);
        // Once the queue is emptied under the lock, the thread can take none of these buffers, and
        // this call alone finishes them.
        dropped.swap(device->queue);
        // The buffer being played is finished by the device thread.
        if (device->thread.get_id() != std::this_thread::get_id())
            device->changed.wait(hold, [&] { return device->playing == nullptr; });
        for (LPWAVEHDR header : dropped)
            header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    // Made after the lock is released, on the calling thread, in the order the buffers were
    // written.
    for (LPWAVEHDR header : dropped)
        Notify(*device, WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return MMSYSERR_NOERROR;
}

// The handle is ignored: the volume belongs to the simulated audio device and not to one open
// handle.
MMRESULT WINAPI waveOutGetVolume(HWAVEOUT, LPDWORD volume)
{
    if (!volume)
        return MMSYSERR_INVALPARAM;
    *volume = sim::audio::Volume();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveOutSetVolume(HWAVEOUT, DWORD volume)
{
    if (!sim::audio::SetVolume(volume)) {
        platform::core::TraceLine("waveOutSetVolume: the device's mixer cannot be written");
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}
