// Native stand-ins shared by the benchmarks that run on a device: a device
// root of their own with an empty profile (the real faces, not the test
// face; the device's address and name are the loopback defaults). The
// program host's services are the run services' own "not provided"
// stand-ins (kve_run_service_defaults.cpp) unless the benchmark sets some.
#include "device_root.h"

#include "core/device_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

DeviceRoot::DeviceRoot()
{
    char pattern[] = "/tmp/moltra-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "bench: cannot make a device root\n");
        std::exit(1);
    }
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/fs");
    std::filesystem::create_directories(path_ + "/run");
    std::ofstream(path_ + "/profile.conf").flush();
    platform::device::SetRoot(path_);
}

DeviceRoot::~DeviceRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string DeviceRoot::HostPath(const std::string& relative) const
{
    return path_ + "/" + relative;
}

}  // namespace test_support
