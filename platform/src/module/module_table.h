// The modules a process has loaded, for the resource functions.
#pragma once

#include "module/mui_format.h"

#include <windef.h>

#include <string>

namespace platform::module {

// The resources of a module: a language module's own, the program's from
// its language module. nullptr (last error set) when the handle is invalid
// or the module has none.
const MuiImage* ResourceImage(HMODULE module);

// The loaded image that holds a resource entry, or nullptr.
const MuiImage* ImageOwning(const MuiResourceEntry* entry);

// The device path of the program ("\Program Files\Moltra\Moltra_VM.exe").
std::u16string ProgramDevicePath();

}  // namespace platform::module
