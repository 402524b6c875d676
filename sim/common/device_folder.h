// Where a simulated device keeps its state. The simulated devices sit below
// the platform, so they find the device root themselves: the MOLTRA_DEVICE
// environment variable, which the device tool, the process starter and the
// test fixture (through the platform's root switch) all set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim::common {

// The device root without a trailing '/', or "" when none is set.
std::string DeviceFolder();

// Host path of a file or folder below the device root; "" when none is set.
std::string DevicePath(std::string_view relative);

// An integer of the device profile (<root>/profile.conf, "key=value" lines),
// read afresh each time, so changes by other processes are seen.
int64_t ProfileInt(std::string_view key, int64_t fallback);
// A text of the device profile, read the same way.
std::string ProfileString(std::string_view key, std::string_view fallback);

// The folder of the device's world, shared with the other devices of a test
// or demo that name the same folder in their profiles (world=<folder>); a
// device without one is a world of its own (<root>/devices/world). Created
// when missing; "" when there is no device root.
std::string WorldFolder();

}  // namespace sim::common
