// Reads a whole file of the device file system by its device path, for the
// loader, through the file area's path mapping (components matched without
// case; a path that would leave the device's file system is refused).
#pragma once

#include <windef.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::module {

// ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND /
// ERROR_ACCESS_DENIED / ERROR_NOT_ENOUGH_MEMORY.
DWORD ReadDeviceFile(std::u16string_view devicePath, std::vector<unsigned char>* bytes);

}  // namespace platform::module
