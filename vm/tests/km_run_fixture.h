// A VM run for the service API and lifecycle tests: the real MIDlet natives,
// stand-ins for the process-event handler's suspend and resume natives, and
// host events recorded under a lock so that control threads can wait for
// them (with a bound) while the VM runs.
#pragma once

#include "vm_run_fixture.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace km_test {

class KmRun : public vm_test::VmRun {
public:
    void SetUp() override;
    void TearDown() override;

    // Starts the VM with the scenario and this fixture's host event handler
    // (jad empty: no JAD).
    int Start(const VmkitScenario& scenario, const std::string& jad = {});

    // Whether the host event arrived within ten seconds.
    bool WaitForHostEvent(int code);
    // Host event codes seen so far, and the full "code parameter" strings.
    std::vector<int> Codes();
    std::vector<std::string> Events();

private:
    static int Record(int vmId, int code, int parameter);
    std::string jad_;
};

// Signals one condition from the VM thread to a control thread.
class Signal {
public:
    void Set();
    bool Wait();  // bounded: ten seconds

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace km_test
