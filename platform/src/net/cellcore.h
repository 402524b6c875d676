// The connection manager's and the SIM manager's functions as "cellcore.dll" exports them, for the
// platform's list of built-in libraries (programs load them by ordinal).
#pragma once

#include "module/library_table.h"

#include <vector>

namespace platform::net {

std::vector<module::LibraryExport> CellcoreExports();

}  // namespace platform::net
