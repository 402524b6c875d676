// The Bluetooth stack's driver and utility libraries ("btdrt.dll",
// "bthutil.dll") over the simulated radio of sim/bluetooth.
#pragma once

#include "module/library_table.h"

#include <vector>

namespace platform::device {

std::vector<module::LibraryExport> BtdrtExports();
// Ordinals 1 (set mode) and 2 (get mode).
std::vector<module::LibraryExport> BthutilExports();

}  // namespace platform::device
