#include "MMAPI/tone_scheduler.h"

#include "MMAPI/midi_comm.h"

#include "kve_run_services.h"
#include "ovmm.h"
#include "zv_media.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// One MIDI event on its way to the device.
struct PendingMidiEvent {
    DWORD due;  // the delay in ms, then the absolute timeGetTime value
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t singleToneOff;
    DWORD reserved;
    PendingMidiEvent* next;
};
DEVICE_LAYOUT_ASSERT(sizeof(PendingMidiEvent) == 16);

struct Scheduler {
    PendingMidiEvent* head;
    UINT timer;
    CRITICAL_SECTION lock;
    // The run this scheduler serves: every message posted with one of its
    // events carries it as wParam.
    WPARAM run;
};

constexpr UINT kTickMs = 5;

// The scheduler lives from ToneSeq_Init to ToneSeq_Fini of a run; the window
// handlers and the tone entry points look it up under this lock.
std::mutex g_schedulerLock;
Scheduler* g_scheduler = nullptr;

// Every event of the current run not freed yet, wherever it is: on its way
// through the window's queue, in the pending list or handed to the window by
// the timer. The end of the run frees them all, since the run's heap goes
// with it; a message still queued then names a run that is over and its
// handler leaves the event alone.
std::mutex g_liveLock;
std::unordered_set<PendingMidiEvent*> g_live;
WPARAM g_lastRun = 0;

// The window messages, registered once per process.
UINT g_midiEventPost = 0;
UINT g_midiBlockPost = 0;
UINT g_timeoutEvent = 0;

std::atomic<int32_t> g_singleTones{0};
std::atomic<bool> g_tonePlayed{false};
std::mutex g_limitLock;
bool g_limitRead = false;
DWORD g_toneLimit = 256;

void Trace(const char* function, const char* format, int value = 0)
{
    TraceLog_PrintfA(TRACE_INFO, function, __LINE__, false, false, format, value);
}

void Free(PendingMidiEvent* event)
{
    {
        std::lock_guard<std::mutex> hold(g_liveLock);
        g_live.erase(event);
    }
    ovmm_free(event);
}

// Sends the event's message and frees it.
void SendAndFree(PendingMidiEvent* event)
{
    midiCommSendMsg(event->status, event->data1, event->data2);
    if (event->singleToneOff)
        --g_singleTones;
    Free(event);
}

void Drop(PendingMidiEvent* event)
{
    if (event->singleToneOff)
        --g_singleTones;
    Free(event);
}

bool PostToWindow(UINT message, WPARAM run, PendingMidiEvent* event)
{
    return message != 0 && kve_runServices().host.postToVmWindow(message, run, reinterpret_cast<LPARAM>(event));
}

// The event a handler was posted, or null when its run is over (the event
// was freed with it). Under g_schedulerLock.
PendingMidiEvent* EventOfThisRunLocked(WPARAM run, LPARAM lParam)
{
    if (!g_scheduler || g_scheduler->run != run)
        return nullptr;
    return reinterpret_cast<PendingMidiEvent*>(lParam);
}

// Every 5 ms on the timer thread: the events that are due go to the window.
void CALLBACK TimerProc(UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    Scheduler* scheduler = g_scheduler;
    if (!scheduler || scheduler->timer != timerId)
        return;
    EnterCriticalSection(&scheduler->lock);
    const DWORD now = timeGetTime();
    while (scheduler->head && static_cast<int32_t>(scheduler->head->due - now) <= 0) {
        PendingMidiEvent* event = scheduler->head;
        scheduler->head = event->next;
        event->next = nullptr;
        if (!PostToWindow(g_timeoutEvent, scheduler->run, event))
            SendAndFree(event);
    }
    LeaveCriticalSection(&scheduler->lock);
}

UINT ArmTimer()
{
    return timeSetEvent(kTickMs, kTickMs, TimerProc, 0, TIME_PERIODIC);
}

void ScheduleMidiEvent(Scheduler* scheduler, PendingMidiEvent* event)
{
    Trace("scheduleMIDIEvent", "scheduleMidiEvent\n");
    event->due += timeGetTime();
    EnterCriticalSection(&scheduler->lock);
    PendingMidiEvent** link = &scheduler->head;
    while (*link && static_cast<int32_t>((*link)->due - event->due) <= 0)
        link = &(*link)->next;
    event->next = *link;
    *link = event;
    LeaveCriticalSection(&scheduler->lock);
}

// ---- Window-message handlers, on the VM window's thread ----

LRESULT OnMidiEventPost(UINT, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> hold(g_schedulerLock);
    PendingMidiEvent* event = EventOfThisRunLocked(wParam, lParam);
    if (!event)
        return -1;
    if (event->due == 0)
        SendAndFree(event);
    else
        ScheduleMidiEvent(g_scheduler, event);
    return 0;
}

LRESULT OnTimeoutEvent(UINT, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> hold(g_schedulerLock);
    if (PendingMidiEvent* event = EventOfThisRunLocked(wParam, lParam))
        SendAndFree(event);
    return 0;
}

// A block record: byte 6 the number of MIDI records, the word at 8 their
// memory.
LRESULT OnMidiBlockPost(UINT, WPARAM, LPARAM lParam)
{
    auto* record = reinterpret_cast<uint8_t*>(lParam);
    if (!record)
        return -1;
    void* records = nullptr;
    std::memcpy(&records, record + 8, sizeof records);
    const int count = record[6];
    midiCommSendBlockMsg(records, count);
    ovmm_free(record);
    return 0;
}

UINT RegisterUntraced(const char* name, KveWindowMessageHandler handler)
{
    const KveWindowMessages& messages = kve_runServices().windowMessages;
    const UINT id = messages.registerWindowMessage(name, handler);
    if (id == 0xFFFFFFFFu)
        return 0;
    messages.setWindowMessageTraced(id, 0);
    return id;
}

DWORD ToneLimitation()
{
    std::lock_guard<std::mutex> hold(g_limitLock);
    if (!g_limitRead) {
        DWORD value = 0;
        g_toneLimit = RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kToneLimitation,
                                        &value)
                          ? value
                          : 256;
        g_limitRead = true;
    }
    return g_toneLimit;
}

}  // namespace

bool ToneSeq_PostMidiEvent(uint32_t delayMs, uint8_t status, uint8_t data1, uint8_t data2, ToneEventKind kind)
{
    {
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        if (!g_scheduler)
            return false;
    }
    auto* event = static_cast<PendingMidiEvent*>(ovmm_malloc(sizeof(PendingMidiEvent)));
    if (!event)
        return false;
    std::memset(event, 0, sizeof *event);
    event->due = delayMs;
    event->status = status;
    event->data1 = data1;
    event->data2 = data2;
    event->singleToneOff = kind == ToneEventKind::SingleToneOff ? 1 : 0;
    WPARAM run = 0;
    {
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        if (!g_scheduler) {
            ovmm_free(event);
            return false;
        }
        run = g_scheduler->run;
        std::lock_guard<std::mutex> live(g_liveLock);
        g_live.insert(event);
    }
    if (!PostToWindow(g_midiEventPost, run, event)) {
        // The caller lowers its own count when the post fails. An end of the
        // run in between has freed the event already.
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        if (g_scheduler && g_scheduler->run == run)
            Free(event);
        return false;
    }
    return true;
}

int32_t ToneSeq_SingleToneCount()
{
    return g_singleTones;
}

void ToneSeq_ForgetToneLimitation()
{
    std::lock_guard<std::mutex> hold(g_limitLock);
    g_limitRead = false;
}

int ToneSeq_Init()
{
    std::lock_guard<std::mutex> hold(g_schedulerLock);
    if (g_scheduler)
        return 1;
    Trace("ToneSeq_Init", "ToneSeq_Init\n");
    auto* scheduler = new Scheduler{};
    scheduler->run = ++g_lastRun;
    TIMECAPS caps{};
    timeGetDevCaps(&caps, sizeof caps);
    InitializeCriticalSection(&scheduler->lock);
    midiCommOpen();
    timeBeginPeriod(kTickMs);
    g_scheduler = scheduler;
    scheduler->timer = ArmTimer();
    if (g_midiEventPost == 0) {
        g_midiEventPost = RegisterUntraced("TONESEQ_MIDI_EVENT_POST", OnMidiEventPost);
        g_midiBlockPost = RegisterUntraced("TONESEQ_MIDI_BLOCK_POST", OnMidiBlockPost);
        g_timeoutEvent = RegisterUntraced("TONESEQ_TIMEOUT_EVENT", OnTimeoutEvent);
    }
    return 1;
}

int ToneSeq_Fini()
{
    Scheduler* scheduler = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        scheduler = g_scheduler;
    }
    if (!scheduler)
        return 1;
    // Killed before the lock is taken: the kill waits for a running tick.
    const UINT timer = scheduler->timer;
    scheduler->timer = 0;
    if (timer) {
        const MMRESULT result = timeKillEvent(timer);
        if (result != TIMERR_NOERROR)
            Trace("ToneSeq_Fini", "timeKillEvent() failed, err = %d", static_cast<int>(result));
    }
    const MMRESULT ended = timeEndPeriod(kTickMs);
    if (ended != TIMERR_NOERROR)
        Trace("ToneSeq_Fini", "timeEndPeriod() failed, err = %d \n", static_cast<int>(ended));
    std::lock_guard<std::mutex> hold(g_schedulerLock);
    EnterCriticalSection(&scheduler->lock);
    // Note-offs never sent no longer hold single tones.
    while (PendingMidiEvent* event = scheduler->head) {
        scheduler->head = event->next;
        Drop(event);
    }
    // So do those still on their way through the window's queue: their
    // messages find the run over.
    std::unordered_set<PendingMidiEvent*> posted;
    {
        std::lock_guard<std::mutex> live(g_liveLock);
        posted.swap(g_live);
    }
    for (PendingMidiEvent* event : posted)
        Drop(event);
    LeaveCriticalSection(&scheduler->lock);
    midiCommClose();
    DeleteCriticalSection(&scheduler->lock);
    g_scheduler = nullptr;
    delete scheduler;
    return 1;
}

void ToneSeq_Suspend()
{
    UINT timer = 0;
    {
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        if (!g_scheduler)
            return;
        timer = g_scheduler->timer;
        g_scheduler->timer = 0;
    }
    if (!timer)
        return;
    const MMRESULT result = timeKillEvent(timer);
    if (result != TIMERR_NOERROR)
        Trace("ToneSeq_Suspend", "[ToneSeq_Suspend] timeKillEvent() failed, res = %d\n", static_cast<int>(result));
}

void ToneSeq_Resume()
{
    std::lock_guard<std::mutex> hold(g_schedulerLock);
    if (!g_scheduler || g_scheduler->timer)
        return;
    g_scheduler->timer = ArmTimer();
    if (!g_scheduler->timer)
        Trace("ToneSeq_Resume", "[ToneSeq_Resume] timeSetEvent failed\n");
}

int32_t ZvMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume)
{
    Trace("ZvMediaTonePlayNote", "ZvMediaTonePlayNote\n");
    {
        std::lock_guard<std::mutex> hold(g_schedulerLock);
        if (!g_scheduler)
            return -1;
    }
    if (static_cast<DWORD>(g_singleTones) >= ToneLimitation())
        return -1;
    ++g_singleTones;
    g_tonePlayed = true;
    const auto n = static_cast<uint8_t>(note & 0x7F);
    const auto v = static_cast<uint8_t>(volume & 0x7F);
    ToneSeq_PostMidiEvent(0, 0xB0, 7, v);
    ToneSeq_PostMidiEvent(0, 0xC0, 0, 0);
    ToneSeq_PostMidiEvent(0, 0x90, n, v);
    const uint32_t delay = duration > 0 ? static_cast<uint32_t>(duration) : 0;
    if (!ToneSeq_PostMidiEvent(delay, 0x80, n, 0, ToneEventKind::SingleToneOff)) {
        --g_singleTones;
        return -1;
    }
    return 0;
}

void ZvMediaToneStopAllNotes()
{
    Trace("ZvMediaToneStopAllNotes", "ZvMediaToneStopAllNotes\n");
    if (g_tonePlayed.exchange(false)) {
        for (int note = 0; note < 128; ++note)
            ToneSeq_PostMidiEvent(0, 0x80, static_cast<uint8_t>(note), 0);
    }
}
