// A porting-slot table for the kit's tests: static memory from a buffer,
// resources from in-memory JARs, an exit slot that throws KitExit, and
// recorders for what the kit calls.
#pragma once

#include "vmkit/standin.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kits::vmkit::testing {

// What the exit slot throws: the run ended with this code.
struct KitExit {
    int32_t code;
};

struct FakeSlots {
    std::vector<uint8_t> staticMemory = std::vector<uint8_t>(4 << 20);
    size_t staticUsed = 0;

    std::map<std::string, std::vector<uint8_t>> resources;
    std::vector<std::pair<std::string, std::string>> systemPackageChecks;  // class, JAR
    std::vector<std::pair<std::string, std::string>> appReferenceChecks;   // class, JAR
    std::map<std::string, VmkitNativeFunction> lookupTable;                // "class.method"
    std::vector<std::string> lookups;

    std::string log;
    std::vector<int64_t> waitTimeouts;
    std::vector<int32_t> waitCounts;
    // Called by the idle-wait slot; the default does nothing.
    std::function<void(VmkitBlockedThread*, int32_t, int64_t)> onWait;
    std::function<void()> onPartsInitializer;
    int32_t partsInitialized = 0;

    int64_t clock = 1000;    // monotonic ms; a timed idle wait moves it on
    int32_t sliceEvery = 0;  // isSliceExpired reports true every n-th call (0: never)
    int32_t sliceCalls = 0;
    int32_t ticksStarted = 0;
    int32_t ticksStopped = 0;
    int32_t timingQueries = 0;
};

FakeSlots& Fake();
// Fresh fake state, registered with the kit.
void InstallFakeSlots();

// A JAR holding only a central directory with these entry names.
std::vector<uint8_t> MakeJar(const std::vector<std::string>& names);

// Runs fn and returns the exit code it ended with (fails the test when it
// returned instead).
int32_t ExitCodeOf(const std::function<void()>& fn);

}  // namespace kits::vmkit::testing
