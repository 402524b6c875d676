// The timed application starts recorded by CeRunAppAtTime, for the device
// tool and tests (the notification subsystem's side of the request).
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform::device {

struct ScheduledStart {
    std::u16string program;
    SYSTEMTIME localTime;
};

// Every recorded start, in the order they were first requested.
std::vector<ScheduledStart> ScheduledAppStarts();

}  // namespace platform::device
