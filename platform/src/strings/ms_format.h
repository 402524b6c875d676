// The platform's printf formatter with the device C library's semantics (see
// wchar16.h for the rules). Every printf-style function of the platform
// formats through here, so a length computed in advance (_vscwprintf) always
// matches what the formatting functions write.
#pragma once

#include <cstdarg>
#include <string>

namespace platform::strings {

// Appends the formatted text to out. A null format appends nothing.
void FormatWide(std::u16string& out, const char16_t* format, va_list args);
void FormatNarrow(std::string& out, const char* format, va_list args);

}  // namespace platform::strings
