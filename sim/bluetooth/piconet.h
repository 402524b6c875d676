// The Bluetooth side of the world simulator: which devices are present in
// a world with their mode, class, name and records, the peers scripted for
// the world, and the echo channels it serves for them. Used by radio.cpp.
#pragma once

#include "bluetooth/radio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::bluetooth::piconet {

// What a program tells the simulator about its device.
struct Presence {
    uint64_t address = 0;
    std::string name;
    uint32_t classOfDevice = 0;
    int mode = kRadioConnectable;
    std::vector<ServiceRecord> records;  // this program's registrations
};

bool Announce(const Presence& presence);
// Every device in range of self: the others present with their radio on
// (discoverable only in mode 2), then the scripted peers.
std::vector<Peer> InRange(uint64_t self);
bool AddScripted(const Peer& peer);
bool RemoveScripted(uint64_t address);
std::vector<Peer> Scripted();

}  // namespace sim::bluetooth::piconet
