// The Bluetooth stack's driver, utility and L2CAP libraries ("btdrt.dll",
// "bthutil.dll", "l2capapi.dll") over the simulated radio of sim/bluetooth.
#pragma once

#include "module/library_table.h"

#include <vector>

namespace platform::device {

std::vector<module::LibraryExport> BtdrtExports();
// Ordinals 1 (set mode) and 2 (get mode).
std::vector<module::LibraryExport> BthutilExports();
// By name, as the library's header declares them (l2cap_library.cpp).
std::vector<module::LibraryExport> L2capapiExports();

}  // namespace platform::device
