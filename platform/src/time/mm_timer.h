// What the device's control API and tests can see of the multimedia timers.
#pragma once

#include <windef.h>

#include <cstdint>
#include <vector>

namespace platform::time {

struct MmTimerInfo {
    UINT id;
    uint64_t dueMs;  // on the device clock (NowMs)
    UINT periodMs;   // delay of a one-shot timer
    bool periodic;
};

// The timers of this process that are set (a one-shot timer stays listed
// until its callback has returned), in id order.
std::vector<MmTimerInfo> MmTimerSchedule();

}  // namespace platform::time
