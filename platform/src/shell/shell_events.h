// What the shell was asked to do (full-screen changes, URLs opened, Back-key
// hand-overs, out-of-memory notices, ...), recorded device-wide in
// devices/display/shell.log for tests and the device tool.
#pragma once

#include <string>
#include <vector>

namespace platform::shell {

void RecordEvent(const std::string& line);
std::vector<std::string> Events();

}  // namespace platform::shell
