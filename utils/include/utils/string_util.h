// Text functions of the utility library: integer to text, UTF-8 / UTF-16 /
// system-code-page conversions, printf-style formatting into standard
// strings, splitting and prefix tests.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace StringUtil {

// Integer to text in any radix (2-36, digits 0-9 then A-Z). A fill
// character other than 0 pads the front to 8 characters.
void IntToString(std::string& out, int value, int radix, char fill);
void UIntToString(std::string& out, unsigned value, int radix, char fill);
void IntToWString(std::u16string& out, int value, int radix, WCHAR fill);
void UIntToWString(std::u16string& out, unsigned value, int radix, WCHAR fill);

// Allocating conversions: a malloc'd, terminated buffer the caller frees,
// or null when memory runs out. length -1 means up to the terminator.
char* WideToUtf8Alloc(const WCHAR* text, int length);
WCHAR* Utf8ToWideAlloc(const char* text, int length);
WCHAR* AnsiToWideAlloc(const char* text, int length);
char* WideToAnsiAlloc(const WCHAR* text, int length);

void WStringToUtf8(const std::u16string& in, std::string& out);
std::string& WideToUtf8(std::string& out, const WCHAR* text, int length);
void Utf8StringToWString(const std::string& in, std::u16string& out);
std::u16string Utf8ToWString(const char* text, int length);
std::string WideToAnsi(const WCHAR* text, int length);
void WStringToAnsiAssign(const std::u16string& in, std::string& out);
std::string WStringToAnsiString(const std::u16string& in);
void AnsiStringToWString(const std::string& in, std::u16string& out);
std::u16string AnsiToWString(const char* text, int length);
// Byte widening: each byte becomes one unit, taken as a signed 8-bit value.
void NarrowToWide(const std::string& in, std::u16string& out);
void AssignNarrow(std::u16string& out, const char* text);

// printf-style formatting (the platform's StringCchVPrintf rules) into a
// string sized by a pre-scan of the format and its arguments.
std::string& VFormatA(std::string& out, const char* format, va_list args);
std::string* FormatA(std::string* out, const char* format, ...);
std::u16string& VFormatW(std::u16string& out, const WCHAR* format, va_list args);
std::u16string* FormatW(std::u16string* out, const WCHAR* format, ...);
// The pre-scan: an upper estimate of the formatted length.
int EstimateFormatLengthA(const char* format, va_list args);
int EstimateFormatLengthW(const WCHAR* format, va_list args);

void Split(const std::u16string& text, const std::u16string& separator, std::vector<std::u16string>& out);
void Tokenize(const WCHAR* text, int count, WCHAR separator, bool keepEmpty, std::vector<std::u16string>& out);
bool StartsWithA(const std::string& text, const std::string& prefix);
bool StartsWith(const std::u16string& text, const std::u16string& prefix);
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix);
bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix);
// Turns a-z into A-Z in place; every other character stays.
void WStrToUpperAscii(std::u16string& s);
// Equal once a-z and A-Z are taken as one.
bool WStrEqualsNoCase(const std::u16string& a, const std::u16string& b);
// Removes leading and trailing blanks, tabs, CR and LF in place.
void TrimW(std::u16string& s);
// How many of the length units to keep so that at most limit remain and a
// surrogate pair is never split: one fewer than limit when the cut would
// fall between a pair's two units.
size_t Utf16CutLength(const WCHAR* text, size_t length, size_t limit);

}  // namespace StringUtil

// A narrow message template with numbered placeholders %1, %2, ... and the
// texts of its arguments.
class ParamString {
public:
    explicit ParamString(const std::string& templateText) : templateText(templateText) {}

    ParamString& operator<<(const void* pointer);  // 8 upper-case hexadecimal digits
    ParamString& operator<<(unsigned int value);
    ParamString& operator<<(unsigned long value);
    ParamString& operator<<(int value);
    ParamString& operator<<(long value);
    ParamString& operator<<(const char* text);

    static void Format(const ParamString& msg, std::string& out);
    static void ToString(const ParamString& msg, std::string& out);

    std::string templateText;
    std::vector<std::string> arguments;
};

bool TextUtil_IsRtlLanguage(LANGID langId);
// True when one of the first maxChars characters (stopping at a NUL) is in a
// right-to-left block; false for maxChars below 1.
bool TextUtil_ContainsRtlChar(const WCHAR* text, int maxChars);
