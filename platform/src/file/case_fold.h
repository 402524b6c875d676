// Case-insensitive comparison of device names (file-path components,
// registry keys and value names), as the device compares them: by upper case,
// for Latin, Greek and Cyrillic letters.
#pragma once

#include <string>
#include <string_view>

namespace platform::file {

char16_t FoldUnit(char16_t unit);
std::u16string Fold(std::u16string_view text);
bool EqualsFolded(std::u16string_view a, std::u16string_view b);

}  // namespace platform::file
