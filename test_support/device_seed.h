// Lays out a new device root: its folders and the default device profile.
#pragma once

#include <string>

namespace test_support {

void SeedDevice(const std::string& root);

}  // namespace test_support
