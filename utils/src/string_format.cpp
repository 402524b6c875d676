/*
 * Formats printf-style arguments into narrow and 16-bit strings. The VFormat functions size the
 * string from an estimate, format in place and cut it at the terminator; the variadic ones wrap
 * them and return the pointer they were given.
 */
#include "utils/string_util.h"

#include <strsafe.h>

#include <cstring>

namespace StringUtil {

std::string& VFormatA(std::string& out, const char* format, va_list args)
{
    int n = EstimateFormatLengthA(format, args);
    out.assign(static_cast<size_t>(n) + 1, '\0');
    va_list copy;
    va_copy(copy, args);
    // A short estimate only truncates; the formatter always terminates.
    StringCchVPrintfA(out.data(), out.size(), format ? format : "", copy);
    va_end(copy);
    // Drops the unused zeros: an estimate of 20 and the output "abc" shrink the string from 21
    // characters to 3.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string* FormatA(std::string* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VFormatA(*out, format, args);
    va_end(args);
    return out;
}

std::u16string& VFormatW(std::u16string& out, const WCHAR* format, va_list args)
{
    int n = EstimateFormatLengthW(format, args);
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    va_list copy;
    va_copy(copy, args);
    StringCchVPrintfW(out.data(), out.size(), format ? format : u"", copy);
    va_end(copy);
    size_t length = 0;
    while (length < out.size() && out[length])
        ++length;
    out.resize(length);
    return out;
}

std::u16string* FormatW(std::u16string* out, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    VFormatW(*out, format, args);
    va_end(args);
    return out;
}

}  // namespace StringUtil
