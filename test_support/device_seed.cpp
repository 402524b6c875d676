/*
 * Creates a device's folders below a root, then writes its profile as key=value lines.
 */
#include "device_seed.h"

#include <filesystem>
#include <fstream>

namespace test_support {

void SeedDevice(const std::string& root)
{
    namespace fs = std::filesystem;
    for (const char* dir : {"fs", "fs/Windows", "fs/My Documents", "fs/Storage", "fs/Temp",
                            "fs/Program Files", "run", "devices"})
        fs::create_directories(fs::path(root) / dir);
    // The folders come first because opening a file does not create its directory. Opening
    // truncates, so seeding again resets the profile.
    std::ofstream profile(root + "/profile.conf");
    profile << "# device profile\n"
               "screen.width=240\n"
               "screen.height=320\n"
               "screen.dpi=96\n"
               "langid=0x0409\n"
               "memory.total_phys=67108864\n"
               "memory.avail_phys=33554432\n"
               "disk.total=134217728\n"
               "disk.free=67108864\n";
}

}  // namespace test_support
