#include "module/device_file.h"

#include "file/device_path.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <vector>

#include <windows.h>

namespace platform::module {

DWORD ReadDeviceFile(std::u16string_view devicePath, std::vector<unsigned char>* bytes)
{
    file::MappedPath mapped = file::MapDevicePath(devicePath);
    if (!mapped.ok())
        return mapped.error;
    if (!mapped.exists)
        return mapped.MissingError();
    const std::string& host = mapped.host;
    struct stat64 info;
    if (stat64(host.c_str(), &info) != 0)
        return ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(info.st_mode))
        return ERROR_ACCESS_DENIED;
    // The format's sizes are 32-bit; nothing larger can be a valid module.
    if (info.st_size > 0x7FFFFFFF)
        return ERROR_NOT_ENOUGH_MEMORY;

    FILE* file = std::fopen(host.c_str(), "rb");
    if (!file)
        return ERROR_ACCESS_DENIED;
    try {
        bytes->assign(static_cast<size_t>(info.st_size), 0);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    if (got != bytes->size())
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace platform::module
