#include "module/device_file.h"

#include "core/device_root.h"
#include "core/utf.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <vector>

#include <windows.h>

namespace platform::module {

namespace {

// The entry of folder whose name equals component without case, or "".
std::string FindEntry(const std::string& folder, const std::u16string& component)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::string();
    std::string found;
    // The 64-bit forms: host inode numbers need not fit 32 bits.
    while (dirent64* entry = readdir64(dir)) {
        std::u16string name = core::FromUtf8(entry->d_name);
        if (_wcsicmp(name.c_str(), component.c_str()) == 0) {
            found = entry->d_name;
            if (name == component) break;  // an exact match wins over a folded one
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

DWORD ReadDeviceFile(std::u16string_view devicePath, std::vector<unsigned char>* bytes)
{
    std::vector<std::u16string> components;
    std::u16string current;
    auto flush = [&]() -> bool {
        if (current == u"..") {
            if (components.empty()) return false;
            components.pop_back();
        } else if (!current.empty() && current != u".") {
            components.push_back(current);
        }
        current.clear();
        return true;
    };
    for (char16_t c : devicePath) {
        if (c == u'\\' || c == u'/') {
            if (!flush()) return ERROR_PATH_NOT_FOUND;
        } else {
            current.push_back(c);
        }
    }
    if (!flush()) return ERROR_PATH_NOT_FOUND;
    if (components.empty()) return ERROR_ACCESS_DENIED;

    std::string host = device::HostPath("fs");
    for (size_t i = 0; i < components.size(); ++i) {
        std::string entry = FindEntry(host, components[i]);
        if (entry.empty()) return i + 1 == components.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        host += "/" + entry;
    }
    struct stat64 info;
    if (stat64(host.c_str(), &info) != 0) return ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    // The format's sizes are 32-bit; nothing larger can be a valid module.
    if (info.st_size > 0x7FFFFFFF) return ERROR_NOT_ENOUGH_MEMORY;

    FILE* file = std::fopen(host.c_str(), "rb");
    if (!file) return ERROR_ACCESS_DENIED;
    try {
        bytes->assign(static_cast<size_t>(info.st_size), 0);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    if (got != bytes->size()) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace platform::module
