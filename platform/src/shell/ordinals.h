// The shell library's exports by ordinal, for the module area's library
// table (the system binds these functions by number).
#pragma once

#include <windef.h>

namespace platform::shell {

// Address of the function with that ordinal, or nullptr (an ordinal the
// platform does not provide).
FARPROC ProcByOrdinal(int ordinal);

}  // namespace platform::shell
