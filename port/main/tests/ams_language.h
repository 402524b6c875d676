// The manager's language module for a test program: copied beside the
// program on the device, where the language manager and the dialog
// templates are looked up.
#pragma once

#include "device_root.h"

#include <windows.h>

#include <filesystem>
#include <string>

namespace ams_test {

inline bool InstallLanguageModule(const test_support::DeviceRoot& root)
{
    WCHAR path[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0)
        return false;
    std::string module;
    for (char16_t c : std::u16string(path) + u".0409.mui")
        module += static_cast<char>(c);
    const std::filesystem::path host = root.DeviceFile(module);
    std::filesystem::create_directories(host.parent_path());
    std::error_code error;
    std::filesystem::copy_file(std::string(MOLTRA_PROGRAMS_DIR) + "/Moltra_AMS.exe.0409.mui", host,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

}  // namespace ams_test
