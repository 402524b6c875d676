// Native stand-ins shared by the benchmarks that run on a device: a device
// root of their own with an empty profile (the real faces, not the test
// face; the device's address and name are the loopback defaults), under
// TMPDIR (else /tmp), removed when it is destroyed or else when the process
// exits. The program host's services are the run services' own "not provided"
// stand-ins (kve_run_service_defaults.cpp) unless the benchmark sets some.
#include "device_root.h"

#include "core/device_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace test_support {

namespace {

// The roots still in place. A benchmark's setup kept for the whole run (its
// servers' threads may still use it at the end) is never destroyed: its root
// goes when the process exits.
std::mutex& MadeLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<std::string>& Made()
{
    static auto* made = new std::set<std::string>;
    return *made;
}

void RemoveLeft()
{
    std::lock_guard<std::mutex> guard(MadeLock());
    for (const std::string& path : Made()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Made().clear();
}

}  // namespace

DeviceRoot::DeviceRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/moltra-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench: cannot make a device root under %s\n", base.c_str());
        std::exit(1);
    }
    path_ = pattern;
    {
        std::lock_guard<std::mutex> guard(MadeLock());
        static const bool removedAtExit = std::atexit(RemoveLeft) == 0;
        (void)removedAtExit;
        Made().insert(path_);
    }
    std::filesystem::create_directories(path_ + "/fs");
    std::filesystem::create_directories(path_ + "/run");
    std::ofstream(path_ + "/profile.conf").flush();
    platform::device::SetRoot(path_);
}

DeviceRoot::~DeviceRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::lock_guard<std::mutex> guard(MadeLock());
    Made().erase(path_);
}

std::string DeviceRoot::HostPath(const std::string& relative) const
{
    return path_ + "/" + relative;
}

}  // namespace test_support
