/*
 * Checks multimedia timers, mostly on a virtual clock that moves when a test advances it. Timers
 * are set with timeSetEvent, their callbacks run on a separate thread, and the tests read the
 * results once AdvanceVirtualClock has returned. The cases cover firing order, killing a timer
 * from its own callback, from another timer's callback or from another thread, and refused
 * arguments. The last test repeats the basic behaviour on the real clock, where it has to wait on
 * condition variables instead.
 */
#include "time/mm_timer.h"
#include "core/fault.h"
#include "time/clock.h"
#include "wait_until.h"

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::time::AdvanceVirtualClock;

// Each test runs on the virtual clock, starting at a round value, and leaves
// no timer behind.
class MmTimer : public testing::Test {
protected:
    // Times in the expected logs are therefore 1000 plus the delay.
    void SetUp() override { platform::time::EnableVirtualClock(1000); }
    // Timers that a test leaves scheduled, such as periodic ones, are killed while the virtual
    // clock is still on, so they cannot fire into a later test or into a Log that no longer
    // exists.
    void TearDown() override
    {
        for (const auto& t : platform::time::MmTimerSchedule())
            timeKillEvent(t.id);
        platform::time::DisableVirtualClock();
    }
};

// Records "<tag>@<timeGetTime>" for every callback; dwUser points at the tag.
struct Log {
    // Callbacks add entries on the timer thread while the test reads them on its own, so both
    // sides take this lock.
    std::mutex lock;
    std::vector<std::string> entries;
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
    }
    std::string Joined()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string all;
        for (const auto& e : entries)
            all += (all.empty() ? "" : " ") + e;
        return all;
    }
};
// Points at the running test's local Log. It must be set before a timer using Record can fire.
Log* g_log = nullptr;

// Reading the time inside the callback shows that the virtual clock stands at the timer's due time
// during the call, not at the end of the advance.
void CALLBACK Record(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    g_log->Add(std::string(reinterpret_cast<const char*>(dwUser)) + "@" + std::to_string(timeGetTime()));
}

// Only the pointer travels through dwUser, so the tag must outlive the timer; string literals do.
DWORD_PTR Tag(const char* tag)
{
    return reinterpret_cast<DWORD_PTR>(tag);
}

TEST_F(MmTimer, CallbacksFireInDueOrderAsTheClockAdvances)
{
    Log log;
    g_log = &log;
    // The timers are set out of due order on purpose, so the log shows sorting by due time.
    ASSERT_NE(timeSetEvent(30, 0, Record, Tag("c"), TIME_ONESHOT), 0u);
    ASSERT_NE(timeSetEvent(10, 0, Record, Tag("a"), TIME_ONESHOT), 0u);
    ASSERT_NE(timeSetEvent(10, 0, Record, Tag("b"), TIME_ONESHOT), 0u);  // same due: set order
    ASSERT_NE(timeSetEvent(10, 10, Record, Tag("p"), TIME_PERIODIC | TIME_CALLBACK_FUNCTION), 0u);
    // The second argument, here 50, does not shift the firing time: the log has this timer at
    // 1025.
    ASSERT_NE(timeSetEvent(25, 50, Record, Tag("d"), TIME_ONESHOT), 0u);
    // At 1009 nothing is due yet. The next step ends exactly at 1040, and a timer due at that
    // moment still fires.
    AdvanceVirtualClock(9);
    EXPECT_EQ(log.Joined(), "");
    AdvanceVirtualClock(31);
    EXPECT_EQ(log.Joined(), "a@1010 b@1010 p@1010 p@1020 d@1025 c@1030 p@1030 p@1040");
    EXPECT_EQ(timeGetTime(), 1040u);
    // One-shot timers are gone once fired; the periodic one remains.
    auto schedule = platform::time::MmTimerSchedule();
    ASSERT_EQ(schedule.size(), 1u);
    EXPECT_TRUE(schedule[0].periodic);
    // It last fired at 1040, so the next due time is one period of 10 later.
    EXPECT_EQ(schedule[0].dueMs, 1050u);
}

TEST_F(MmTimer, AllCallbacksRunOnOneThreadOtherThanTheCallers)
{
    // Static, because a lambda without captures is needed to serve as a callback. The list is
    // cleared below since statics keep their contents if the test is repeated in one process.
    static std::mutex lock;
    static std::vector<std::thread::id> threads;
    threads.clear();
    auto note = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(std::this_thread::get_id());
    };
    timeSetEvent(5, 0, note, 0, TIME_ONESHOT);
    // Setting a timer from a second thread must not move its callbacks there.
    std::thread other([&] { timeSetEvent(7, 0, note, 0, TIME_PERIODIC); });
    other.join();
    AdvanceVirtualClock(20);
    // One call at 5 ms, plus the periodic ones at 7 and 14 ms; the next would be due at 21.
    ASSERT_EQ(threads.size(), 3u);
    for (auto id : threads) {
        EXPECT_EQ(id, threads[0]);
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

struct SelfKill {
    UINT id = 0;
    int calls = 0;
    // Starts at a value no expected result uses, so a kill that never happened fails the check.
    MMRESULT killResult = 0xFFFF;
};

// Kills its own timer on the third call. The kill must return from inside the callback rather than
// wait for that callback to finish.
void CALLBACK KillOnThirdCall(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* s = reinterpret_cast<SelfKill*>(dwUser);
    EXPECT_EQ(uTimerID, s->id);
    if (++s->calls == 3)
        s->killResult = timeKillEvent(uTimerID);
}

TEST_F(MmTimer, KillFromInsideItsOwnCallbackStopsIt)
{
    // The periodic timer and the one-shot timer each kill themselves from
    // inside the callback, as the LED and media timers do.
    SelfKill periodic, oneShot;
    periodic.id = timeSetEvent(10, 0, KillOnThirdCall, reinterpret_cast<DWORD_PTR>(&periodic), TIME_PERIODIC);
    // A one-shot timer fires once, so the counter starts at 2 to make that call the third.
    oneShot.calls = 2;
    oneShot.id = timeSetEvent(15, 0, KillOnThirdCall, reinterpret_cast<DWORD_PTR>(&oneShot), TIME_ONESHOT);
    // Long enough for ten periods, so a count of 3 proves that the kill took effect.
    AdvanceVirtualClock(100);
    EXPECT_EQ(periodic.calls, 3);
    EXPECT_EQ(periodic.killResult, MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(oneShot.calls, 3);
    EXPECT_EQ(oneShot.killResult, MMRESULT(TIMERR_NOERROR));
    EXPECT_TRUE(platform::time::MmTimerSchedule().empty());
    // The id is no longer valid after the kill, and killing it again is refused.
    EXPECT_EQ(timeKillEvent(periodic.id), MMRESULT(MMSYSERR_INVALPARAM));
}

// Receives the address of an id and not its value, so a killer can be set before the timer it is
// going to kill.
void CALLBACK KillOther(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    EXPECT_EQ(timeKillEvent(*reinterpret_cast<UINT*>(dwUser)), MMRESULT(TIMERR_NOERROR));
}

TEST_F(MmTimer, KillOfAnotherTimerFromACallbackPreventsItsDueCallback)
{
    Log log;
    g_log = &log;
    static UINT sameDue, later;
    // The killer is set first, so it runs first among the timers due at 20.
    timeSetEvent(20, 0, KillOther, reinterpret_cast<DWORD_PTR>(&sameDue), TIME_ONESHOT);
    // The id is stored after the killer was set but before the clock moves, so the killer finds it
    // in place.
    sameDue = timeSetEvent(20, 0, Record, Tag("sameDue"), TIME_ONESHOT);
    timeSetEvent(25, 0, KillOther, reinterpret_cast<DWORD_PTR>(&later), TIME_ONESHOT);
    later = timeSetEvent(30, 0, Record, Tag("later"), TIME_PERIODIC);
    timeSetEvent(40, 0, Record, Tag("survivor"), TIME_ONESHOT);
    // The first target is cancelled although it is due in the same millisecond as its killer. The
    // second is killed at 1025, before its first call at 1030.
    AdvanceVirtualClock(50);
    EXPECT_EQ(log.Joined(), "survivor@1040");
}

// A callback that holds its timer running until the test lets it go.
struct Held {
    // Guards entered and order, which the callback and the test thread both use; changed announces
    // that entered has been set.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    std::vector<std::string> order;
    UINT id = 0;
};

// Reports that it is running, then stays inside the callback until its timer has left the
// schedule. It adds its entry last, so the order list shows whether the killing thread waited.
void CALLBACK HoldUntilKilled(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* h = reinterpret_cast<Held*>(dwUser);
    {
        // The lock is held just for the flag. Keeping it during the wait would stop the test
        // thread from seeing entered and reaching the kill.
        std::lock_guard<std::mutex> guard(h->lock);
        h->entered = true;
    }
    h->changed.notify_all();
    // Stay in the callback until the killer has taken the timer out of the
    // schedule, i.e. is inside timeKillEvent.
    test_support::WaitUntil([&] {
        for (const auto& t : platform::time::MmTimerSchedule())
            if (t.id == uTimerID)
                return false;
        return true;
    });
    std::lock_guard<std::mutex> guard(h->lock);
    h->order.push_back("callback returns");
}

TEST_F(MmTimer, KillFromAnotherThreadWaitsForTheRunningCallback)
{
    Held held;
    held.id = timeSetEvent(10, 0, HoldUntilKilled, reinterpret_cast<DWORD_PTR>(&held), TIME_PERIODIC);
    ASSERT_NE(held.id, 0u);
    // The advance runs on its own thread because it has to wait for the held callback, and this
    // thread must stay free to call timeKillEvent.
    std::thread advancer([] { AdvanceVirtualClock(10); });
    {
        std::unique_lock<std::mutex> guard(held.lock);
        // Ensures that the kill below arrives while the callback is running. The bound turns a
        // missing callback into a failure instead of a hang.
        ASSERT_TRUE(held.changed.wait_for(guard, test_support::kWaitBound, [&] { return held.entered; }));
    }
    EXPECT_EQ(timeKillEvent(held.id), MMRESULT(TIMERR_NOERROR));
    {
        std::lock_guard<std::mutex> guard(held.lock);
        held.order.push_back("kill returns");
    }
    advancer.join();
    // Had the kill returned early, its entry could have come before the callback's.
    EXPECT_EQ(held.order, (std::vector<std::string>{"callback returns", "kill returns"}));
    AdvanceVirtualClock(100);  // the periodic timer is gone
    EXPECT_EQ(held.order.size(), 2u);
}

TEST_F(MmTimer, RefusesBadArgumentsAndInjectedFailures)
{
    // The accepted delays run from 1 to 1000000 ms, so the first two rows lie just outside at
    // either end.
    const struct {
        UINT delay;
        LPTIMECALLBACK callback;
        UINT flags;
    } bad[] = {
        {0, Record, TIME_ONESHOT},   {1000001, Record, TIME_ONESHOT},
        {10, nullptr, TIME_ONESHOT}, {10, Record, TIME_CALLBACK_EVENT_SET},  // event callbacks are not provided
        {10, Record, 0x0004},
    };
    for (const auto& b : bad)
        EXPECT_EQ(timeSetEvent(b.delay, 0, b.callback, Tag("x"), b.flags), 0u) << b.delay << " " << b.flags;
    // Counting starts here: the first call below succeeds, the second returns 0 and the third
    // succeeds again, so the failure applies to one call.
    platform::core::FailNthCall("timeSetEvent", 2);
    UINT first = timeSetEvent(10, 0, Record, Tag("x"), TIME_ONESHOT);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(timeSetEvent(10, 0, Record, Tag("x"), TIME_ONESHOT), 0u);
    EXPECT_NE(timeSetEvent(10, 0, Record, Tag("x"), TIME_ONESHOT), 0u);
    EXPECT_EQ(timeKillEvent(first), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeKillEvent(first), MMRESULT(MMSYSERR_INVALPARAM));
    EXPECT_EQ(timeKillEvent(0), MMRESULT(MMSYSERR_INVALPARAM));
}

TEST(MmTimerCaps, ReportsTheRangeAndAcceptsPeriodsWithinIt)
{
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1000000u);
    // A size one byte short of the structure is refused.
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps - 1), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(5), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(5), MMRESULT(TIMERR_NOERROR));
    // Zero lies below the smallest period reported above.
    EXPECT_EQ(timeBeginPeriod(0), MMRESULT(TIMERR_NOCANDO));
}

TEST(MmTimerRealClock, PeriodicTimerFiresOnTheRealClockUntilKilled)
{
    // The callbacks have no captures, so their shared state is static. The counters and flags are
    // reset before use so that a repeated run starts afresh.
    static std::mutex lock;
    static std::condition_variable changed;
    static int calls;
    static bool afterKill;
    static bool lateCall;
    calls = 0;
    afterKill = lateCall = false;
    auto tick = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
        std::lock_guard<std::mutex> guard(lock);
        // A call that arrives after the kill has returned is recorded here and checked at the end.
        if (afterKill)
            lateCall = true;
        ++calls;
        changed.notify_all();
    };
    UINT id = timeSetEvent(2, 2, tick, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits for three calls and not for a fixed time, so a slow machine delays the test
        // without failing it.
        ASSERT_TRUE(changed.wait_for(guard, test_support::kWaitBound, [] { return calls >= 3; }));
    }
    ASSERT_EQ(timeKillEvent(id), MMRESULT(TIMERR_NOERROR));
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set after timeKillEvent has returned, so a callback that was still running during the
        // kill is not taken for a late one.
        afterKill = true;
    }
    // Callbacks run in due order on one thread, so once a one-shot timer due
    // several periods later has run, the killed timer's next due time has
    // passed on that thread too: a late callback would have come by then.
    static bool passed;
    passed = false;
    auto mark = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
        std::lock_guard<std::mutex> guard(lock);
        passed = true;
        changed.notify_all();
    };
    // Ten milliseconds is five periods of the killed timer.
    ASSERT_NE(timeSetEvent(10, 0, mark, 0, TIME_ONESHOT), 0u);
    // The lock stays held to the end of the test, which also covers the read of lateCall.
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, test_support::kWaitBound, [] { return passed; }));
    EXPECT_FALSE(lateCall);
}

}  // namespace
