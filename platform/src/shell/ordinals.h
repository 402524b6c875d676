// The shell library's exports ("aygshell.dll"), for the platform's list of
// built-in libraries (the system binds these functions by number).
#pragma once

#include "module/library_table.h"

#include <windef.h>

#include <vector>

namespace platform::shell {

// Address of the function with that ordinal, or nullptr (an ordinal the
// platform does not provide).
FARPROC ProcByOrdinal(int ordinal);

// By name and by ordinal, as LoadLibraryW hands them out.
std::vector<module::LibraryExport> AygshellExports();

}  // namespace platform::shell
