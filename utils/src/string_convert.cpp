// Code-page conversions through the platform's converters: UTF-8 (65001)
// with a size query, the system code page (0) sized one unit per byte.
#include "utils/string_util.h"

#include <cstdlib>
#include <cstring>

namespace {

int WideLength(const WCHAR* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

namespace StringUtil {

// Converts in two passes, one for the size and one for the text. A negative length means up to the
// terminator, and null counts as empty text. The caller releases the result with std::free; null
// comes back only when memory runs out. One unit 0x00E9 gives size 2 and a buffer of 3 bytes.
char* WideToUtf8Alloc(const WCHAR* text, int length)
{
    if (!text)
        text = u"";
    if (length < 0)
        length = WideLength(text);
    // The converter treats a length of 0 as an error, so empty text skips both calls.
    int size = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    if (size < 0)
        size = 0;
    char* out = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!out)
        return nullptr;
    int written = size > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, out, size, nullptr, nullptr) : 0;
    // Given an explicit length the converter adds no terminator, hence the extra byte. A failed
    // conversion returns 0 and so leaves an empty string.
    out[written > 0 ? written : 0] = '\0';
    return out;
}

// Works like WideToUtf8Alloc, but size counts 16-bit units, so the allocation is multiplied by the
// unit size. A four-byte sequence becomes two units.
WCHAR* Utf8ToWideAlloc(const char* text, int length)
{
    if (!text)
        text = "";
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    int size = length > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0) : 0;
    if (size < 0)
        size = 0;
    WCHAR* out = static_cast<WCHAR*>(std::malloc((static_cast<size_t>(size) + 1) * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    int written = size > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, length, out, size) : 0;
    out[written > 0 ? written : 0] = 0;
    return out;
}

// Needs one conversion pass only, because the buffer is sized from the byte count. Ownership and
// the meaning of null text and negative length are those of Utf8ToWideAlloc.
WCHAR* AnsiToWideAlloc(const char* text, int length)
{
    if (!text)
        text = "";
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    WCHAR* out = static_cast<WCHAR*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    // The capacity passed is length, which keeps the last unit free for the terminator.
    int written = length > 0 ? MultiByteToWideChar(CP_ACP, 0, text, length, out, length) : 0;
    out[written > 0 ? written : 0] = 0;
    return out;
}

char* WideToAnsiAlloc(const WCHAR* text, int length)
{
    if (!text)
        text = u"";
    if (length < 0)
        length = WideLength(text);
    char* out = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!out)
        return nullptr;
    int written = length > 0 ? WideCharToMultiByte(CP_ACP, 0, text, length, out, length, nullptr, nullptr) : 0;
    out[written > 0 ? written : 0] = '\0';
    return out;
}

// The wrappers below give an empty result when memory runs out.

void WStringToUtf8(const std::u16string& in, std::string& out)
{
    char* utf8 = WideToUtf8Alloc(in.c_str(), static_cast<int>(in.size()));
    // Assigning from a C string ends the result at the first zero, even if the input held
    // characters after it.
    out.assign(utf8 ? utf8 : "");
    std::free(utf8);
}

std::string& WideToUtf8(std::string& out, const WCHAR* text, int length)
{
    char* utf8 = WideToUtf8Alloc(text, length);
    out.assign(utf8 ? utf8 : "");
    std::free(utf8);
    return out;
}

void Utf8StringToWString(const std::string& in, std::u16string& out)
{
    WCHAR* wide = Utf8ToWideAlloc(in.c_str(), static_cast<int>(in.size()));
    out.assign(wide ? wide : u"");
    std::free(wide);
}

// A negative length reads up to the terminator, and null text gives an empty string.
std::u16string Utf8ToWString(const char* text, int length)
{
    WCHAR* wide = Utf8ToWideAlloc(text, length);
    std::u16string out(wide ? wide : u"");
    // free accepts null, so a failed allocation needs no branch of its own.
    std::free(wide);
    return out;
}

std::string WideToAnsi(const WCHAR* text, int length)
{
    char* ansi = WideToAnsiAlloc(text, length);
    std::string out(ansi ? ansi : "");
    std::free(ansi);
    return out;
}

void WStringToAnsiAssign(const std::u16string& in, std::string& out)
{
    out = WideToAnsi(in.c_str(), static_cast<int>(in.size()));
}

std::string WStringToAnsiString(const std::u16string& in)
{
    return WideToAnsi(in.c_str(), static_cast<int>(in.size()));
}

void AnsiStringToWString(const std::string& in, std::u16string& out)
{
    out = AnsiToWString(in.c_str(), static_cast<int>(in.size()));
}

std::u16string AnsiToWString(const char* text, int length)
{
    WCHAR* wide = AnsiToWideAlloc(text, length);
    std::u16string out(wide ? wide : u"");
    std::free(wide);
    return out;
}

}  // namespace StringUtil
