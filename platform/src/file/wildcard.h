// Win32 file-name patterns: '*' matches any run of characters, '?' one
// character, case-insensitively; a pattern ending in ".*" also matches names
// without a dot ("*.*" matches every name), and one ending in a lone '.'
// matches only names without a dot ("*." lists extension-less names).
#pragma once

#include <string_view>

namespace platform::file {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);
bool HasWildcards(std::u16string_view text);

}  // namespace platform::file
