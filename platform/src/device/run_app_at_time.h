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

// What the system does when the device's clock reaches a recorded time: the
// control API calls it after it moved the clock. Every program whose local
// time the device's local clock has reached is started with the command
// line "AppRunAtTime" and its record is cleared (also when the start fails,
// which is traced). The number of programs started.
int StartDueAppStarts();

}  // namespace platform::device
