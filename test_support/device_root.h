// A fresh simulated device for one test: a new device root under the temporary
// folder, seeded as the device tool creates a device (folders, profile, the
// installer's settings), made current for the platform, removed when the test
// ends.
#pragma once

#include <string>

namespace test_support {

class DeviceRoot {
public:
    DeviceRoot();
    ~DeviceRoot();
    DeviceRoot(const DeviceRoot&) = delete;
    DeviceRoot& operator=(const DeviceRoot&) = delete;

    // Host path of the root, and of a file below it ("fs/java/suites.idx").
    const std::string& Path() const { return path_; }
    std::string HostPath(const std::string& relative) const;

    // Host path of a device path ("\\My Documents\\a.txt" -> <root>/fs/My Documents/a.txt),
    // exact case, for building fixtures.
    std::string DeviceFile(const std::string& devicePath) const;

    // Lays the device out as the device tool does with the demo suite: the
    // programs of programDir, the installer's settings and a ROM image
    // holding the demo suite as suite 0. False with a message on failure.
    bool InstallDemo(const std::string& programDir, std::string* error) const;

private:
    std::string path_;
};

// A loopback address (dotted) of its own for a server of this process on
// host sockets, outside every device's address; claimed while the process
// lives. Throws when none can be had.
std::string HostServerAddress();

}  // namespace test_support
