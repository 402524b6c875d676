/*
 * Finds the device root from one environment variable and derives host paths and profile settings
 * from it. The path and profile functions go through DeviceFolder, which reads the variable on
 * each call, so nothing is cached between calls. With an empty root the path functions return an
 * empty string and the profile functions their fallback.
 */
#include "common/device_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace sim::common {

namespace {

std::string Trim(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t\r");
    size_t e = text.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

}  // namespace

std::string DeviceFolder()
{
    const char* env = std::getenv("MOLTRA_DEVICE");
    std::string root = env ? env : "";
    // The size check keeps a root of "/" whole, while "/data//" becomes "/data".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string DevicePath(std::string_view relative)
{
    std::string path = DeviceFolder();
    if (path.empty())
        return path;
    path += '/';
    path.append(relative.data(), relative.size());
    return path;
}

std::string ProfileString(std::string_view key, std::string_view fallback)
{
    std::string root = DeviceFolder();
    if (root.empty())
        return std::string(fallback);
    std::ifstream in(root + "/profile.conf");
    std::string line, value;
    bool found = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || Trim(line.substr(0, eq)) != key)
            continue;
        value = Trim(line.substr(eq + 1));
        // The loop reads on, so the last matching line wins: after "a=1" and "a=2" the key a reads
        // 2.
        found = true;
    }
    return found && !value.empty() ? value : std::string(fallback);
}

std::string WorldFolder()
{
    std::string root = DeviceFolder();
    if (root.empty())
        return root;
    std::string world = ProfileString("world", "");
    if (world.empty()) {
        ::mkdir((root + "/devices").c_str(), 0777);
        world = root + "/devices/world";
    }
    ::mkdir(world.c_str(), 0777);
    return world;
}

int64_t ProfileInt(std::string_view key, int64_t fallback)
{
    std::string value = ProfileString(key, "");
    if (value.empty())
        return fallback;
    char* end = nullptr;
    // Base 0 goes by the prefix, so "0x10" is 16 and "010" is 8; "12ms" gives 12.
    long long number = std::strtoll(value.c_str(), &end, 0);
    return end == value.c_str() ? fallback : number;
}

}  // namespace sim::common
