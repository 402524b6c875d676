// The wide C-library string functions over char16_t.
#include "core/utf.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// Latin-1 folds within itself except y-diaeresis, whose capital is U+0178;
// the multiplication and division signs are not letters.
char16_t FoldUpper(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;
    return c;
}

// Undoes FoldUpper for the letters that one changes, U+0178 included. U+00DF is outside both
// ranges and keeps its value.
char16_t FoldLower(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x178)
        return 0xFF;
    return c;
}

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // Larger than any permitted base, so the test against the base ends a digit run at any other
    // character, the terminator included.
    return 99;
}

// The common part of wcstol and wcstoul: sign, radix prefix and digits, with
// the magnitude saturated at ULONG_MAX.
const char16_t* ParseUnsigned(const char16_t* s, int base, bool& negative, unsigned long& value, bool& overflow,
                              bool& any)
{
    negative = false;
    overflow = false;
    any = false;
    value = 0;
    while (iswspace(*s))
        ++s;
    if (*s == u'+' || *s == u'-')
        negative = *s++ == u'-';
    // The prefix counts only when a hex digit follows. For "0xg" the "0" is parsed as the number
    // and the scan stops at the x.
    if ((base == 0 || base == 16) && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') && DigitValue(s[2]) < 16) {
        s += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so a lone "0" still counts as a digit found.
        base = s[0] == u'0' ? 8 : 10;
    }
    // Null marks a bad base, while a missing number shows as any being false; the callers set
    // EINVAL only for the former.
    if (base < 2 || base > 36)
        return nullptr;
    for (; DigitValue(*s) < base; ++s) {
        any = true;
        unsigned long digit = static_cast<unsigned long>(DigitValue(*s));
        // Tests before multiplying, since the product could wrap. With a 32-bit long, 429496729
        // followed by 6 compares against 4294967289 / 10 = 428... rounded down to 429496728, and
        // so overflows; a 5 would still fit.
        if (value > (ULONG_MAX - digit) / static_cast<unsigned long>(base))
            overflow = true;
        // After an overflow the value stands still but the digits are still consumed, so the end
        // pointer passes the whole number. The callers put the limit in its place.
        if (!overflow)
            value = value * static_cast<unsigned long>(base) + digit;
    }
    return s;
}

// Remainders give the lowest digit first, so they are gathered in digits and written out
// backwards: 26 in radix 16 yields 'a', then '1', and is stored as "1a".
template <class T>
char16_t* UnsignedToText(T value, bool negative, char16_t* buffer, int radix)
{
    if (!buffer)
        return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    // Radix 2 needs the most places, 64 for a 64-bit value.
    char16_t digits[72];
    int n = 0;
    // The body runs once even for zero, which gives "0".
    do {
        int d = static_cast<int>(value % static_cast<T>(radix));
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        value /= static_cast<T>(radix);
    } while (value != 0);
    char16_t* p = buffer;
    if (negative)
        *p++ = u'-';
    while (n > 0)
        *p++ = digits[--n];
    *p = 0;
    return buffer;
}

}  // namespace

size_t wcslen(const char16_t* s)
{
    return platform::core::Length16(s);
}

char16_t* wcscpy(char16_t* dst, const char16_t* src)
{
    char16_t* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// Fills the rest of n with zeros. When src has n or more units no terminator is written: n = 3 and
// "abcd" store just "abc".
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src)
{
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

// n limits what is taken from src, not the size of dst, which needs room for its own text, up to n
// units and the terminator.
char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n)
{
    char16_t* d = dst + wcslen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        d[i] = src[i];
    d[i] = 0;
    return dst;
}

// Compares unit values, not linguistic order, and returns exactly -1, 0 or 1.
int wcscmp(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            return 0;
    }
    return 0;
}

const char16_t* wcschr(const char16_t* s, char16_t c)
{
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's
        // position.
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}

char16_t* wcschr(char16_t* s, char16_t c)
{
    // The cast to const selects the other overload; without it this function would call itself.
    return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsrchr(const char16_t* s, char16_t c)
{
    const char16_t* found = nullptr;
    for (;; ++s) {
        // Tested before the end check, so here too a search for 0 finds the terminator.
        if (*s == c)
            found = s;
        if (!*s)
            return found;
    }
}

char16_t* wcsrchr(char16_t* s, char16_t c)
{
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* find)
{
    size_t n = wcslen(find);
    // An empty search text matches at the start.
    if (n == 0)
        return s;
    for (; *s; ++s)
        if (*s == *find && wcsncmp(s, find, n) == 0)
            return s;
    return nullptr;
}

char16_t* wcsstr(char16_t* s, const char16_t* find)
{
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), find));
}

// Splits s in place by overwriting the delimiter after each token with a terminator. Pass the
// string once, then null to continue; "a,,b" with "," gives "a", then "b", then null.
char16_t* wcstok(char16_t* s, const char16_t* delimiters)
{
    // Holds the resume point between calls. There is one per thread, so starting on a second
    // string abandons the first.
    thread_local char16_t* next = nullptr;
    if (s)
        next = s;
    if (!next)
        return nullptr;
    // Skips a whole run of delimiters, so empty tokens are not returned.
    while (*next && wcschr(delimiters, *next))
        ++next;
    if (!*next) {
        next = nullptr;
        return nullptr;
    }
    char16_t* token = next;
    while (*next && !wcschr(delimiters, *next))
        ++next;
    // Steps past the overwritten delimiter. At the end of the string next becomes null, so the
    // following call returns null.
    if (*next)
        *next++ = 0;
    else
        next = nullptr;
    return token;
}

char16_t* wmemcpy(char16_t* dst, const char16_t* src, size_t n)
{
    if (n)
        std::memcpy(dst, src, n * sizeof(char16_t));
    return dst;
}

int _wcsicmp(const char16_t* a, const char16_t* b)
{
    return _wcsnicmp(a, b, SIZE_MAX);
}

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Folding to lower case also fixes the order: '_' (0x5F) sorts before the letters,
        // whichever case they are written in.
        char16_t x = FoldLower(a[i]), y = FoldLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

// The copy comes from malloc, so the caller releases it with free. Null is returned for a null
// input or a failed allocation.
char16_t* _wcsdup(const char16_t* s)
{
    if (!s)
        return nullptr;
    size_t bytes = (wcslen(s) + 1) * sizeof(char16_t);
    char16_t* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy)
        std::memcpy(copy, s, bytes);
    return copy;
}

// Changes the string in place, unit for unit, so its length stays the same; null is handed back.
char16_t* _wcslwr(char16_t* s)
{
    for (char16_t* p = s; p && *p; ++p)
        *p = FoldLower(*p);
    return s;
}

char16_t* _wcsupr(char16_t* s)
{
    for (char16_t* p = s; p && *p; ++p)
        *p = FoldUpper(*p);
    return s;
}

char16_t towupper(char16_t c)
{
    return FoldUpper(c);
}
char16_t towlower(char16_t c)
{
    return FoldLower(c);
}

// Reaches beyond ASCII, U+00A0 and U+3000 included, and the number parsers skip these characters
// in front of a number.
int iswspace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

int iswdigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Covers the letters of Latin-1 only; anything above U+00FF gives 0.
int iswalpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

long wcstol(const char16_t* s, char16_t** end, int base)
{
    bool negative, overflow, any;
    unsigned long magnitude;
    const char16_t* stop = ParseUnsigned(s, base, negative, magnitude, overflow, any);
    // Without a number the end pointer goes back to the very start, before any skipped spaces or
    // sign.
    if (!stop || !any) {
        if (end)
            *end = const_cast<char16_t*>(s);
        if (!stop)
            errno = EINVAL;
        return 0;
    }
    if (end)
        *end = const_cast<char16_t*>(stop);
    // The negative side reaches one further: with a 32-bit long, 2147483648 is valid after a minus
    // sign and out of range without one.
    unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    if (overflow || magnitude > limit) {
        errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

// A minus sign is accepted and wraps the result, so "-1" gives ULONG_MAX without an error; only
// the magnitude is checked for overflow.
unsigned long wcstoul(const char16_t* s, char16_t** end, int base)
{
    bool negative, overflow, any;
    unsigned long magnitude;
    const char16_t* stop = ParseUnsigned(s, base, negative, magnitude, overflow, any);
    if (!stop || !any) {
        if (end)
            *end = const_cast<char16_t*>(s);
        if (!stop)
            errno = EINVAL;
        return 0;
    }
    if (end)
        *end = const_cast<char16_t*>(stop);
    if (overflow) {
        errno = ERANGE;
        return ULONG_MAX;
    }
    return negative ? 0 - magnitude : magnitude;
}

double wcstod(const char16_t* s, char16_t** end)
{
    // Numbers are ASCII: take the ASCII run and let the C library parse it.
    std::string ascii;
    // The run ends at the first unit outside ASCII, so each byte in the copy stands for one unit
    // of s.
    for (const char16_t* p = s; *p && *p < 0x80; ++p)
        ascii.push_back(static_cast<char>(*p));
    char* stop = nullptr;
    double value = std::strtod(ascii.c_str(), &stop);
    // Because of that one-to-one match the byte offset is also the offset in s. It is 0 when no
    // number was found, which sets end to s.
    size_t used = static_cast<size_t>(stop - ascii.c_str());
    if (end)
        *end = const_cast<char16_t*>(s + used);
    return value;
}

// wcstol has already limited the value to the range of long before this cast.
int _wtoi(const char16_t* s)
{
    return static_cast<int>(wcstol(s, nullptr, 10));
}
long _wtol(const char16_t* s)
{
    return wcstol(s, nullptr, 10);
}

char16_t* _itow(int value, char16_t* buffer, int radix)
{
    return _ltow(value, buffer, radix);
}

char16_t* _ltow(long value, char16_t* buffer, int radix)
{
    // Only decimal has a sign; other radixes show the two's complement bits.
    if (radix == 10 && value < 0)
        return UnsignedToText(0 - static_cast<unsigned long>(value), true, buffer, radix);
    return UnsignedToText(static_cast<unsigned long>(value), false, buffer, radix);
}

char16_t* _ultow(unsigned long value, char16_t* buffer, int radix)
{
    return UnsignedToText(value, false, buffer, radix);
}

// Null counts as an empty string.
int WINAPI lstrlenW(LPCWSTR s)
{
    return s ? static_cast<int>(wcslen(s)) : 0;
}

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src)
{
    // If either pointer is null, nothing is written.
    if (!dst || !src)
        return nullptr;
    return wcscpy(dst, src);
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return wcscmp(a, b);
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return _wcsicmp(a, b);
}

LPWSTR WINAPI CharUpperW(LPWSTR s)
{
    // The argument is either a string or a single character in the low word with the higher bits
    // zero, and the result comes back in the same form. Null takes this path too and returns null.
    if (IS_INTRESOURCE(s))
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(FoldUpper(LOWORD(s))));
    return _wcsupr(s);
}

LPWSTR WINAPI CharLowerW(LPWSTR s)
{
    // The same split as in CharUpperW: a character is folded and returned by value, a string is
    // changed in place.
    if (IS_INTRESOURCE(s))
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(FoldLower(LOWORD(s))));
    return _wcslwr(s);
}
