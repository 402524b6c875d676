/*
 * Counts live objects by kind and by run under one lock, and lets the end of a run wait for its
 * own objects. An object keeps the run number current at its construction, so one that outlives
 * its run no longer touches the next run's count.
 */
#include "reporting_object.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// Must equal the number of Kind enumerators, because Index uses their values directly as positions
// in alive.
constexpr int kKinds = 4;

// Never destroyed: a connection thread may still end while the process
// does.
struct Counts {
    std::mutex lock;
    std::condition_variable none;  // notified when ofRun reaches 0
    int alive[kKinds] = {};
    unsigned run = 0;  // the run objects made now belong to
    int ofRun = 0;     // objects of that run alive
};

Counts& State()
{
    static auto* counts = new Counts;
    return *counts;
}

std::atomic<void (*)(int)> g_waitHook{nullptr};

int Index(ReportingObject::Kind kind)
{
    return static_cast<int>(kind);
}

unsigned JoinRun(ReportingObject::Kind kind)
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    ++counts.alive[Index(kind)];
    ++counts.ofRun;
    return counts.run;
}

}  // namespace

ReportingObject::ReportingObject(Kind kind) : kind_(kind), run_(JoinRun(kind)) {}

ReportingObject::~ReportingObject()
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    --counts.alive[Index(kind_)];
    // An object of run 0 destroyed after run became 1 lowers only alive; lowering ofRun too would
    // end run 1's wait early.
    if (run_ == counts.run && --counts.ofRun == 0)
        counts.none.notify_all();
}

int ReportingObject::Count(Kind kind)
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    return counts.alive[Index(kind)];
}

int ReportingObject::EndRun(DWORD milliseconds)
{
    Counts& counts = State();
    std::unique_lock<std::mutex> hold(counts.lock);
    auto hook = g_waitHook.load();
    if (const int alive = counts.ofRun; alive > 0 && hook) {
        // The mutex is not recursive, so a hook that destroys an object or calls Count would
        // deadlock if it were held here.
        hold.unlock();
        hook(alive);
        hold.lock();
    }
    counts.none.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return counts.ofRun == 0; });
    // The new number and the zeroed count change under one hold of the lock, so each object joins
    // wholly before or after the end.
    ++counts.run;
    return std::exchange(counts.ofRun, 0);
}

void ReportingObject::SetWaitHook(void (*hook)(int alive))
{
    g_waitHook.store(hook);
}
