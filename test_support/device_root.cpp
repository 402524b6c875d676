/*
 * Makes a uniquely named directory, has the device tool's functions seed it, and deletes it at the
 * end. The path helpers and InstallDemo build on the path stored by the constructor. Failed setup
 * throws, while InstallDemo reports through its result and message.
 */
#include "device_root.h"

#include "demo_suite.h"
#include "device_seed.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace test_support {

DeviceRoot::DeviceRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string pattern = base + "/moltra-device-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("DeviceRoot: mkdtemp failed");
    path_ = pattern;
    std::string error;
    if (!tools::device::SeedDevice(path_, tools::device::SeedOptions{}, &error))
        throw std::runtime_error("DeviceRoot: " + error);
}

DeviceRoot::~DeviceRoot()
{
    // The variable's presence alone counts, whatever its value; the address is then not released
    // either.
    if (std::getenv("MOLTRA_KEEP_DEVICE"))
        return;
    tools::device::ReleaseDeviceAddress(path_);
    // With an error code remove_all reports failure here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string HostServerAddress()
{
    std::string error;
    std::string address = tools::device::ClaimServerAddress(&error);
    if (address.empty())
        throw std::runtime_error("HostServerAddress: " + error);
    return address;
}

std::string DeviceRoot::HostPath(const std::string& relative) const
{
    return path_ + "/" + relative;
}

std::string DeviceRoot::DeviceFile(const std::string& devicePath) const
{
    std::string out = path_ + "/fs";
    std::string p = devicePath;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p.empty() || p[0] != '/')
        out += '/';
    out += p;
    return out;
}

bool DeviceRoot::InstallDemo(const std::string& programDir, std::string* error) const
{
    const std::string rom = HostPath("demo-rom");
    if (!tools::device::WriteDemoSuiteRom(rom, error))
        return false;
    tools::device::SeedOptions options;
    options.programDir = programDir;
    options.romDir = rom;
    return tools::device::SeedInstallation(options, error);
}

}  // namespace test_support
