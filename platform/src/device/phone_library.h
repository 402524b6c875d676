// The phone library as "phone.dll" exports it (programs bind its make-call
// function by ordinal), and its call log for tests and the device tool.
//
//   auto calls = platform::device::PlacedCalls();  // {u"+15550100", ...}
#pragma once

#include "module/library_table.h"

#include <string>
#include <vector>

namespace platform::device {

std::vector<module::LibraryExport> PhoneExports();

// The numbers of every call placed on the device, oldest first (the log in
// devices/phone/calls.log).
std::vector<std::u16string> PlacedCalls();

}  // namespace platform::device
