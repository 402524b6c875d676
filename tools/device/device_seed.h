// A new simulated device as the phone has it after the installer ran: the
// device's folders and profile, the installation folder with the programs
// and their language modules, and the registry settings the programs read.
#pragma once

#include <string>

namespace tools::device {

struct SeedOptions {
    // Host folder holding the built programs (Moltra_VM, Moltra_AMS,
    // MoltraDaemon) and language modules (*.mui); empty = none.
    std::string programDir;
    // Host folder laid out as the ROM extension image (preinstalled suites
    // under midlet/, permission tables, certificate table); empty = none.
    std::string romDir;
};

// Makes the new device at `root` (an existing, empty folder) the current
// device and lays it out as a phone fresh from the installer: the device's
// folders, the default device profile, the installation and its settings.
// The device tool creates devices with it and every test runs on one, so
// tests see the device that users get. Returns false with a message on
// failure.
bool SeedDevice(const std::string& root, const SeedOptions& options, std::string* error);

// Installs on the current device (already seeded): the installation folder
// with the programs and the ROM image of `options`, and the installer's
// registry values. Returns false with a message on failure.
bool SeedInstallation(const SeedOptions& options, std::string* error);

// Loopback addresses of this machine's devices and host-side servers. Linux
// routes all of 127.0.0.0/8 to loopback; each device root and each server
// that tests or the tool start takes an address of its own, so fixed ports
// never collide between devices, tests and servers running side by side.
// Claims live in kLoopbackClaims (one file per address, taken under a lock);
// a claim lapses when its device root no longer holds the address or its
// process has ended. 127.0.*.* stays the host's own.
constexpr const char* kLoopbackClaims = "/tmp/moltra-loopback";

// A free address for the device at `root` (an absolute path), claimed for it;
// empty after a message when none can be had.
std::string ClaimDeviceAddress(const std::string& root, std::string* error);
// Gives the address of the device at `root` back (before the root goes).
void ReleaseDeviceAddress(const std::string& root);
// A free address for a server of this process, claimed while it lives.
std::string ClaimServerAddress(std::string* error);

}  // namespace tools::device
