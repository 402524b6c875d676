// Cross-process tests: RunChild re-runs the test binary as a second process
// that executes one registered child main. Parent and child synchronise with
// named events (bounded waits), never with sleeps.
//
//   MOLTRA_CHILD_MAIN(HoldMutex) { ... return 0; }
//   test_support::Child child = test_support::RunChild("HoldMutex", {"arg"});
//   EXPECT_EQ(child.Wait(), 0);
#pragma once

#include "wait_until.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test_support {

using ChildMain = int (*)(const std::vector<std::string>& args);

struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain main);
};

// Runs the registered child main when the process was started as a child;
// returns false otherwise. Called by the test main.
bool RunChildMainIfRequested(int argc, char** argv, int* exitCode);

class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    // Exit code of the child; -1 when it did not end within the time-out (it
    // is killed then) and 128+signal when a signal ended it.
    int Wait(int timeoutMs = static_cast<int>(kWaitBound.count()));
    // Whether the child is still running (reaps it once it has ended).
    bool Running();
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

Child RunChild(const std::string& name, const std::vector<std::string>& args = {});

// Waits for an event the child sets, for as long as the child runs: a child
// that ends first (it failed before it got there) ends the wait at once, and
// its exit code says why. True when the event was set.
bool WaitForChildEvent(Child& child, HANDLE event, std::chrono::milliseconds bound = kWaitBound);

}  // namespace test_support

#define MOLTRA_CHILD_MAIN(name)                                                           \
    static int name##_ChildMain(const std::vector<std::string>& args);                    \
    static ::test_support::ChildRegistrar name##_childRegistrar(#name, name##_ChildMain); \
    static int name##_ChildMain([[maybe_unused]] const std::vector<std::string>& args)
