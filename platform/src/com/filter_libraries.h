// The four filter libraries of the media graph (AAC and AMR sources and
// decoders): while they are loaded the graph renders those files.
#pragma once

#include "module/library_table.h"

#include <vector>

namespace platform::com {

std::vector<module::LibraryExport> FilterLibraryExports();

}  // namespace platform::com
