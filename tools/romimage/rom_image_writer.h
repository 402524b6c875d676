// Builds the ROM extension image "OVFS2_Rom.bin" from a host folder: the
// folder is the image's root, so <folder>/midlet/_suites.idx becomes
// "rom://midlet/_suites.idx".
#pragma once

#include "security_policy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools::romimage {

// False with a reason when the folder cannot be read or does not fit the
// format (names outside ASCII, too many nodes, an image of 2 GiB or more).
bool BuildRomImage(const std::string& folder, std::vector<uint8_t>& image, std::string& error);

// The same with files given in memory, each placed at its path unless the
// folder holds a file there itself; an empty folder name builds an image of
// those files alone.
bool BuildRomImage(const std::string& folder, const RomFiles& extra, std::vector<uint8_t>& image,
                   std::string& error);

// BuildRomImage and write the result to outputPath.
bool WriteRomImage(const std::string& folder, const std::string& outputPath, std::string& error);
bool WriteRomImage(const std::string& folder, const RomFiles& extra, const std::string& outputPath,
                   std::string& error);

// The image a device gets: the folder (empty: none) with the security
// policy's permission tables, unless the folder brings a domain list of its
// own.
bool WriteDeviceRomImage(const std::string& folder, const std::string& outputPath, std::string& error);

}  // namespace tools::romimage
