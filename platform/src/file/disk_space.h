// The device's storage sizes (GetDiskFreeSpaceExW): what is free is the
// profile's size less what the device's files hold.
#pragma once

#include <string>

namespace platform::file {

// Tests only: a hook called with a folder's host path just before the walk
// over the device's files reads it (nullptr: none).
void SetFolderWalkTestHook(void (*hook)(const std::string& folder));

}  // namespace platform::file
