// Running the VM for real in a test: a JAR built in memory, a heap area, a
// recording host event handler, and test doubles for the natives of the
// MIDlet runtime that the kit's runtime model calls (the lifecycle and
// process-event natives live in units of their own).
#pragma once

#include "device_root.h"
#include "mx_vm_start.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vm_test {

// A stored (uncompressed) ZIP archive of the entries.
std::vector<unsigned char> BuildJar(const std::vector<std::pair<std::string, std::string>>& entries);

// Host events as "code parameter" strings.
extern std::vector<std::string> g_hostEvents;
int RecordHostEvent(int vmId, int code, int parameter);

// Registers the doubles of the runtime natives.
void RegisterRuntimeNatives();

class VmRun : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Launch block over jar_ with className (null: from the descriptor).
    ZVT_MIDP_Application App(const char* className);
    // Starts the VM with the scenario; returns mxVmStartMIDP's result.
    int Run(const VmkitScenario& scenario, const char* className = "com.example.Game",
            std::vector<std::string> options = {});

    test_support::DeviceRoot root_;
    std::vector<unsigned char> jar_;
    std::vector<uint32_t> heap_;
};

}  // namespace vm_test
