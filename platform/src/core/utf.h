// UTF-8 <-> UTF-16 conversions for the platform's own use (host paths, SQL
// text, diagnostics). Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform::core {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Length of a NUL-terminated UTF-16 string; 0 for nullptr.
size_t Length16(const char16_t* text);

}  // namespace platform::core
