#include "reporting_object.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kKinds = 4;

// Never destroyed: a connection thread may still end while the process
// does.
struct Counts {
    std::mutex lock;
    std::condition_variable none;  // notified when the total reaches 0
    int alive[kKinds] = {};
    int total = 0;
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

}  // namespace

ReportingObject::ReportingObject(Kind kind) : kind_(kind)
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    ++counts.alive[Index(kind_)];
    ++counts.total;
}

ReportingObject::~ReportingObject()
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    --counts.alive[Index(kind_)];
    if (--counts.total == 0)
        counts.none.notify_all();
}

int ReportingObject::Count(Kind kind)
{
    Counts& counts = State();
    std::lock_guard<std::mutex> hold(counts.lock);
    return counts.alive[Index(kind)];
}

int ReportingObject::WaitForNone(DWORD milliseconds)
{
    Counts& counts = State();
    std::unique_lock<std::mutex> hold(counts.lock);
    if (counts.total > 0) {
        if (auto hook = g_waitHook.load()) {
            const int alive = counts.total;
            hold.unlock();
            hook(alive);
            hold.lock();
        }
    }
    counts.none.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return counts.total == 0; });
    return counts.total;
}

void ReportingObject::SetWaitHook(void (*hook)(int alive))
{
    g_waitHook.store(hook);
}
