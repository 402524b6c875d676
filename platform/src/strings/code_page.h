// The system code page of the device: Windows-1252, one byte per character.
// Shared by the code-page conversions and the formatter.
#pragma once

namespace platform::strings {

// The UTF-16 unit of a 1252 byte. The five bytes 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value.
char16_t Cp1252ToUnicode(unsigned char byte);

// True when the byte is one of the five undefined 1252 bytes.
bool Cp1252Undefined(unsigned char byte);

// The 1252 byte of a UTF-16 unit, or -1 when 1252 cannot hold it.
int UnicodeToCp1252(char16_t unit);

}  // namespace platform::strings
