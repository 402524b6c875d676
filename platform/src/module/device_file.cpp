#include "module/device_file.h"

#include "file/device_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // Opened one folder at a time without following links, then measured
    // through the descriptor, so what is read is what was checked.
    int fd = file::OpenBelowRoot(mapped.key, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat64 info;
    if (fstat64(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    // The format's sizes are 32-bit; nothing larger can be a valid module.
    if (info.st_size > 0x7FFFFFFF) {
        close(fd);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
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
