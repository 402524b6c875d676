// Multimedia timers: one dispatcher thread runs every callback of the
// process, taking timers from a queue ordered by due time. In real time it
// waits with absolute deadlines on CLOCK_MONOTONIC (a condition variable on
// the steady clock, so that a new earlier timer can wake it); with the
// virtual clock it waits for AdvanceVirtualClock and steps the clock from one
// due time to the next.
#include "time/mm_timer.h"
#include "core/fault.h"
#include "core/trace.h"
#include "time/clock.h"
#include "time/clock_internal.h"

#include <mmsystem.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace platform::time {

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

struct Timer {
    uint64_t serial = 0;  // unique for the life of the process, unlike ids
    uint64_t due = 0;
    UINT period = 0;
    bool periodic = false;
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
};

// Queue key: due time, then the order in which the timer was (re)queued.
using QueueKey = std::tuple<uint64_t, uint64_t, UINT>;

class Dispatcher {
public:
    UINT Set(UINT delay, UINT period, bool periodic, LPTIMECALLBACK callback, DWORD_PTR user);
    MMRESULT Kill(UINT id);
    void Advance(uint64_t ms);
    void Wake();
    std::vector<MmTimerInfo> Schedule();

private:
    void StartLocked();
    void Run();
    void Enqueue(UINT id, Timer& timer);
    bool OnDispatcherThread() const { return started_ && std::this_thread::get_id() == threadId_; }

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<UINT, Timer> timers_;
    std::set<QueueKey> queue_;
    std::map<UINT, QueueKey> queued_;
    UINT nextId_ = 1;
    uint64_t nextSerial_ = 1;
    uint64_t order_ = 0;
    bool started_ = false;
    std::thread::id threadId_;
    // Serial of the timer whose callback runs now (0: none), and how many
    // kills wait for a running callback to end.
    uint64_t runningSerial_ = 0;
    int killsWaiting_ = 0;
    // Virtual clock: the value AdvanceVirtualClock asked for, and the value
    // up to which every due callback has run.
    uint64_t target_ = 0;
    uint64_t reached_ = 0;
};

Dispatcher& TheDispatcher()
{
    // Never destroyed: the dispatcher thread may still wait on it at exit.
    static Dispatcher* dispatcher = new Dispatcher;
    return *dispatcher;
}

void Dispatcher::StartLocked()
{
    if (started_)
        return;
    std::thread thread([this] { Run(); });
    threadId_ = thread.get_id();
    thread.detach();
    started_ = true;
}

void Dispatcher::Enqueue(UINT id, Timer& timer)
{
    QueueKey key{timer.due, ++order_, id};
    queue_.insert(key);
    queued_[id] = key;
}

UINT Dispatcher::Set(UINT delay, UINT period, bool periodic, LPTIMECALLBACK callback, DWORD_PTR user)
{
    std::lock_guard<std::mutex> guard(lock_);
    while (nextId_ == 0 || timers_.count(nextId_))
        ++nextId_;
    UINT id = nextId_++;
    Timer& timer = timers_[id];
    timer.serial = nextSerial_++;
    timer.due = NowMs() + delay;
    timer.period = period;
    timer.periodic = periodic;
    timer.callback = callback;
    timer.user = user;
    Enqueue(id, timer);
    StartLocked();
    changed_.notify_all();
    return id;
}

MMRESULT Dispatcher::Kill(UINT id)
{
    std::unique_lock<std::mutex> guard(lock_);
    auto it = timers_.find(id);
    if (it == timers_.end())
        return MMSYSERR_INVALPARAM;
    uint64_t serial = it->second.serial;
    timers_.erase(it);
    auto q = queued_.find(id);
    if (q != queued_.end()) {
        queue_.erase(q->second);
        queued_.erase(q);
    }
    changed_.notify_all();
    // From another thread, let a running callback of this timer finish; from
    // inside a callback there is nothing to wait for (and waiting would hang).
    if (!OnDispatcherThread() && runningSerial_ == serial) {
        ++killsWaiting_;
        changed_.wait(guard, [&] { return runningSerial_ != serial; });
        --killsWaiting_;
    }
    return TIMERR_NOERROR;
}

void Dispatcher::Advance(uint64_t ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    uint64_t now = NowMs();
    if (OnDispatcherThread()) {
        // Inside a callback: the running advance goes on to the new target.
        target_ = std::max(target_, now + ms);
        return;
    }
    uint64_t goal = std::max(target_, now) + ms;
    target_ = goal;
    if (!started_) {
        detail::SetVirtualNowMs(goal);
        reached_ = goal;
        return;
    }
    changed_.notify_all();
    changed_.wait(guard, [&] { return !VirtualClockEnabled() || reached_ >= goal; });
}

void Dispatcher::Wake()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (VirtualClockEnabled()) {
        target_ = NowMs();
        reached_ = target_;
    }
    changed_.notify_all();
}

std::vector<MmTimerInfo> Dispatcher::Schedule()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<MmTimerInfo> list;
    for (const auto& [id, timer] : timers_)
        list.push_back({id, timer.due, timer.period, timer.periodic});
    return list;
}

void Dispatcher::Run()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        bool virtualClock = VirtualClockEnabled();
        uint64_t now = NowMs();
        bool due = !queue_.empty() && std::get<0>(*queue_.begin()) <= (virtualClock ? target_ : now);
        if (!due) {
            if (virtualClock) {
                if (target_ > now)
                    detail::SetVirtualNowMs(target_);
                if (reached_ < target_) {
                    reached_ = target_;
                    changed_.notify_all();
                }
                changed_.wait(guard);
            } else if (queue_.empty()) {
                changed_.wait(guard);
            } else {
                auto deadline = std::chrono::steady_clock::time_point(
                    std::chrono::milliseconds(std::get<0>(*queue_.begin())));
                changed_.wait_until(guard, deadline);
            }
            continue;
        }
        QueueKey key = *queue_.begin();
        queue_.erase(queue_.begin());
        UINT id = std::get<2>(key);
        queued_.erase(id);
        Timer& timer = timers_.at(id);
        if (virtualClock && timer.due > now)
            detail::SetVirtualNowMs(timer.due);
        Timer copy = timer;
        runningSerial_ = copy.serial;
        guard.unlock();
        copy.callback(id, 0, copy.user, 0, 0);
        guard.lock();
        runningSerial_ = 0;
        auto it = timers_.find(id);
        if (it != timers_.end() && it->second.serial == copy.serial) {
            if (copy.periodic) {
                uint64_t next = copy.due + copy.period;
                uint64_t after = NowMs();
                // Behind real time: skip to the first period still ahead.
                if (!VirtualClockEnabled() && next <= after)
                    next += ((after - next) / copy.period + 1) * copy.period;
                it->second.due = next;
                Enqueue(id, it->second);
            } else {
                timers_.erase(it);
            }
        }
        // Only a kill waits for a callback to end; advances wait for the
        // clock to be reached, which the idle branch above announces. Waking
        // every waiter after every callback would cost each periodic tick
        // a round of thread switches.
        if (killsWaiting_ > 0)
            changed_.notify_all();
    }
}

}  // namespace

std::vector<MmTimerInfo> MmTimerSchedule()
{
    return TheDispatcher().Schedule();
}

namespace detail {

void AdvanceDispatcher(uint64_t ms)
{
    TheDispatcher().Advance(ms);
}
void WakeDispatcher()
{
    TheDispatcher().Wake();
}

}  // namespace detail

}  // namespace platform::time

using platform::time::TheDispatcher;

DWORD WINAPI timeGetTime()
{
    return static_cast<DWORD>(platform::time::NowMs());
}

MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                             UINT fuEvent)
{
    if (fuEvent & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) {
        platform::core::TraceUnsupported("timeSetEvent", "event callbacks");
        return 0;
    }
    if (fuEvent & ~(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS))
        return 0;
    if (!lpTimeProc || uDelay < platform::time::kPeriodMin || uDelay > platform::time::kPeriodMax)
        return 0;
    if (platform::core::ShouldFail("timeSetEvent"))
        return 0;
    bool periodic = (fuEvent & TIME_PERIODIC) != 0;
    return TheDispatcher().Set(uDelay, uDelay, periodic, lpTimeProc, dwUser);
}

MMRESULT WINAPI timeKillEvent(UINT uTimerID)
{
    return TheDispatcher().Kill(uTimerID);
}

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc)
{
    if (!ptc || cbtc != sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    ptc->wPeriodMin = platform::time::kPeriodMin;
    ptc->wPeriodMax = platform::time::kPeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod)
{
    return uPeriod >= platform::time::kPeriodMin && uPeriod <= platform::time::kPeriodMax ? TIMERR_NOERROR
                                                                                          : TIMERR_NOCANDO;
}

MMRESULT WINAPI timeEndPeriod(UINT uPeriod)
{
    return timeBeginPeriod(uPeriod);
}
