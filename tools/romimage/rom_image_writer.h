// Builds the ROM extension image "OVFS2_Rom.bin" from a host folder: the
// folder is the image's root, so <folder>/midlet/_suites.idx becomes
// "rom://midlet/_suites.idx".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::romimage {

// False with a reason when the folder cannot be read or does not fit the
// format (names outside ASCII, too many nodes, an image of 2 GiB or more).
bool BuildRomImage(const std::string& folder, std::vector<uint8_t>& image, std::string& error);

// BuildRomImage and write the result to outputPath.
bool WriteRomImage(const std::string& folder, const std::string& outputPath, std::string& error);

}  // namespace tools::romimage
