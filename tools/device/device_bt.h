// The device tool's Bluetooth verbs: the device's radio mode, the remote
// devices scripted for its world, and its log of connections and packets.
#pragma once

#include <string>
#include <vector>

namespace tools::device {

// "radio off|connectable|discoverable", "peer add <address> [key=value|flag]...",
// "peer remove <address>", "log": 0, or a message on stderr and 1 (2 for a
// usage error, with the problem in *usage).
int Bluetooth(const std::vector<std::string>& args, std::string* usage);

}  // namespace tools::device
