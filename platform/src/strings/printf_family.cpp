// The printf family over the platform formatter: how each function bounds,
// terminates and counts its output.
#include "strings/ms_format.h"

#include <cstring>
#include <string>

#include <windows.h>

namespace {

// The counted forms: the whole text and a terminator when they fit; the
// whole text without a terminator when it fills the count exactly; else
// count characters and -1.
template <class C>
int CopyCounted(C* buffer, size_t count, const std::basic_string<C>& text)
{
    // A null buffer is accepted only with a count of zero. Nothing is written then, and the result
    // is 0 for an empty text and -1 for any other.
    if (count > 0 && !buffer)
        return -1;
    size_t n = text.size() < count ? text.size() : count;
    if (n)
        std::memcpy(buffer, text.data(), n * sizeof(C));
    // With a count of 4, "abc" gets its terminator and returns 3, "abcd" fills the buffer without
    // one and returns 4, and "abcde" leaves "abcd" without one and returns -1.
    if (text.size() < count)
        buffer[text.size()] = 0;
    return text.size() <= count ? static_cast<int>(text.size()) : -1;
}

// No size is known here: the caller must provide room for the whole text and its terminator, which
// the + 1 copies along.
template <class C>
int CopyUnbounded(C* buffer, const std::basic_string<C>& text)
{
    if (!buffer)
        return -1;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(C));
    return static_cast<int>(text.size());
}

// The window-system formatter writes at most 1024 characters with the
// terminator.
constexpr size_t kWindowFormatLimit = 1024;

// Cuts without reporting it: a text of 2000 characters stores 1023 and returns 1023. A null buffer
// gives 0, not the -1 of the C-library forms.
template <class C>
int CopyWindowFormat(C* buffer, const std::basic_string<C>& text)
{
    if (!buffer)
        return 0;
    // One place of the limit is kept back, so the terminator below always fits.
    size_t n = text.size() < kWindowFormatLimit - 1 ? text.size() : kWindowFormatLimit - 1;
    if (n)
        std::memcpy(buffer, text.data(), n * sizeof(C));
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Builds the complete text in a string of its own before any caller copies it out. An argument may
// therefore point into the destination buffer and is still read intact.
std::u16string Wide(const char16_t* format, va_list args)
{
    std::u16string text;
    platform::strings::FormatWide(text, format, args);
    return text;
}

std::string Narrow(const char* format, va_list args)
{
    std::string text;
    platform::strings::FormatNarrow(text, format, args);
    return text;
}

}  // namespace

int vswprintf(char16_t* buffer, const char16_t* format, va_list args)
{
    // Must be tested here, because the formatter treats a null format as empty text and the result
    // would be 0 instead of -1.
    if (!format)
        return -1;
    return CopyUnbounded(buffer, Wide(format, args));
}

// The variadic forms only start and end the list and pass it to their va_list twin, where the
// checks are.
int swprintf(char16_t* buffer, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vswprintf(buffer, format, args);
    va_end(args);
    return result;
}

int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args)
{
    if (!format)
        return -1;
    return CopyCounted(buffer, count, Wide(format, args));
}

int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

// Formats in full and returns the length without the terminator, so a buffer for the text needs
// one more character.
int _vscwprintf(const char16_t* format, va_list args)
{
    if (!format)
        return -1;
    return static_cast<int>(Wide(format, args).size());
}

int _scwprintf(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = _vscwprintf(format, args);
    va_end(args);
    return result;
}

// The count is in bytes here and in UTF-16 units in _vsnwprintf; CopyCounted applies the same
// rules to both.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args)
{
    if (!format)
        return -1;
    return CopyCounted(buffer, count, Narrow(format, args));
}

int _snprintf(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

int _vscprintf(const char* format, va_list args)
{
    if (!format)
        return -1;
    return static_cast<int>(Narrow(format, args).size());
}

int _scprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = _vscprintf(format, args);
    va_end(args);
    return result;
}

int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args)
{
    // Zero stands for failure in the window-system forms, and an empty text returns the same
    // value.
    if (!format)
        return 0;
    return CopyWindowFormat(buffer, Wide(format, args));
}

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int result = wvsprintfW(buffer, format, args);
    va_end(args);
    return result;
}

// The 1024 limit counts bytes here and UTF-16 units in the wide form.
int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args)
{
    if (!format)
        return 0;
    return CopyWindowFormat(buffer, Narrow(format, args));
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int result = wvsprintfA(buffer, format, args);
    va_end(args);
    return result;
}
