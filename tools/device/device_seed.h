// What a phone's installer leaves on a new device: the installation folder
// with the programs and their language modules, and the registry settings
// the programs read.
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

// Lays out the device root at `root` (which must exist and be the current
// device root) and writes the installer's registry values. Returns false
// with a message on failure.
bool SeedInstallation(const SeedOptions& options, std::string* error);

}  // namespace tools::device
