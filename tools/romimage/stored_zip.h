// ZIP archives whose entries are stored, not compressed: the JARs of
// preinstalled demo suites and of test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools::romimage {

// The archive of the entries {name, data}, in the given order.
std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tools::romimage
