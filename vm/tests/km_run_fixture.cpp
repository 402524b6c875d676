/*
 * Starts a VM run for a test and records the host events it reports. Record stores each event
 * under a lock and wakes the waiters, so a control thread can wait for a code while Start is still
 * busy with the run. SetUp replaces the shared fixture's natives and TearDown puts them back.
 */
#include "km_run_fixture.h"

#include "mx_app_lifecycle.h"
#include "mx_native_table.h"
#include "wait_until.h"

#include <chrono>

namespace km_test {

namespace {

constexpr auto kBound = test_support::kWaitBound;

// Guards g_events. Both live outside the fixture because Record is a static callback and has no
// object to reach.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::pair<int, int>> g_events;

void SuspendVm()
{
    mxVm_suspend(mxVm_getVmId());
}

void ResumeVm()
{
    mxVm_resume(mxVm_getVmId());
}

const MxNativeEntry kHandlerNatives[] = {
    {"com/moltra/micro/event/ProcessEventHandler", "suspendVm", nullptr, SuspendVm},
    {"com/moltra/micro/event/ProcessEventHandler", "resumeVm", nullptr, ResumeVm},
};

}  // namespace

void KmRun::SetUp()
{
    VmRun::SetUp();
    mxAppLifecycle_registerNatives();
    EXPECT_EQ(mxNatives_register(kHandlerNatives), 0);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The list outlives a fixture, so events of an earlier test must go.
    g_events.clear();
}

void KmRun::TearDown()
{
    VmRun::TearDown();
    // The doubles of the shared fixture come back for other suites.
    vm_test::RegisterRuntimeNatives();
}

int KmRun::Record(int, int code, int parameter)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.emplace_back(code, parameter);
    g_changed.notify_all();
    return 0;
}

int KmRun::Start(const VmkitScenario& scenario, const std::string& jad)
{
    // Kept in a member because app.jadAddr points into the string while the VM runs.
    jad_ = jad;
    vmkitSetScenario(&scenario);
    ZVT_MIDP_Application app = App("com.example.Game");
    if (!jad_.empty()) {
        app.jadAddr = jad_.data();
        app.jadSize = static_cast<int32_t>(jad_.size());
    }
    return mxVmStartMIDP(1, static_cast<int>(heap_.size() * 4), heap_.data(), &app, Record, 0, nullptr, nullptr);
}

bool KmRun::WaitForHostEvent(int code)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // The predicate looks through the whole list first, so an event recorded before this call
    // counts too.
    return g_changed.wait_for(lock, kBound, [code] {
        for (const auto& event : g_events)
            if (event.first == code)
                return true;
        return false;
    });
}

std::vector<int> KmRun::Codes()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<int> codes;
    for (const auto& event : g_events)
        codes.push_back(event.first);
    return codes;
}

std::vector<std::string> KmRun::Events()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> events;
    for (const auto& event : g_events)
        events.push_back(std::to_string(event.first) + " " + std::to_string(event.second));
    return events;
}

void Signal::Set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

bool Signal::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // set_ is never cleared, so a Wait that comes after Set returns true at once.
    return changed_.wait_for(lock, kBound, [this] { return set_; });
}

}  // namespace km_test
