// The device's place on the network: its own loopback address and name, and
// its hosts table, all from the device profile. Every device on the machine
// has an address of its own in 127.0.0.0/8, so servers on fixed ports never
// collide between devices, and a peer sees which device speaks.
//
//   net.address=127.x.y.z   the device's own address (127.0.0.1 when unset)
//   net.name=<name>         the device's host name ("localhost" when unset)
//   hosts.<name>=<address>  a name the device resolves (lower case; several
//                           addresses separated by spaces, the first first)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

// Addresses are in network byte order.
uint32_t OwnAddress();
std::string OwnName();

// Inside a device, 127.0.0.1 and the any-address stand for the device's own
// address; every other address stands for itself.
uint32_t DeviceLocal(uint32_t address);

// A dotted four-part address ("10.0.0.1"), each part 0-255; false otherwise.
bool ParseDotted(const char* text, uint32_t* address);

// The addresses of a name: a dotted address, "localhost" and the device's
// own name (its own address), or an entry of its hosts table. The host's
// resolver is never asked. Answers 0, or WSAHOST_NOT_FOUND.
int LookupName(const char* name, std::string* canonicalName, std::vector<uint32_t>* addresses);

}  // namespace platform::net
