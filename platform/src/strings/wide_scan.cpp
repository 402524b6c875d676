// swscanf over char16_t input.
#include "strings/code_page.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

// Wrapped in a struct so it can go by reference even where va_list is an array type. StoreSigned's
// va_arg then advances the same list that vswscanf goes on reading.
struct Args {
    va_list ap;
};

enum class Size { None, Short, Char, Long, LongLong };

int Digit(char16_t c, int base)
{
    // 99 is above any base used here, so a character that is no digit fails the final test like
    // one too large for the base: 'g' gives 16 and is refused in base 16.
    int d = 99;
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (c >= u'a' && c <= u'z')
        d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z')
        d = c - u'A' + 10;
    return d < base ? d : -1;
}

// The pointer type fetched decides how many bytes are written, so it must follow the size prefix.
// Unsigned conversions come here too: 4294967295 read by %u is stored in an int as -1, the same
// bit pattern.
void StoreSigned(Args& args, Size size, int64_t value)
{
    switch (size) {
    case Size::Short: *va_arg(args.ap, short*) = static_cast<short>(value); break;
    case Size::Char: *va_arg(args.ap, signed char*) = static_cast<signed char>(value); break;
    case Size::LongLong: *va_arg(args.ap, long long*) = value; break;
    case Size::Long: *va_arg(args.ap, long*) = static_cast<long>(value); break;
    default: *va_arg(args.ap, int*) = static_cast<int>(value); break;
    }
}

// Reads an integer of at most width characters; false when no digit came.
bool ScanInteger(const char16_t*& in, size_t width, int base, int64_t& value)
{
    const char16_t* p = in;
    // The limit covers sign and prefix as well as digits. Without a width there is no limit
    // pointer, because adding SIZE_MAX to in would overflow.
    const char16_t* limit = width == SIZE_MAX ? nullptr : in + width;
    auto room = [&](size_t n) { return !limit || p + n <= limit; };
    bool negative = false;
    if (room(1) && (*p == u'+' || *p == u'-'))
        negative = *p++ == u'-';
    // The prefix is consumed only when a hex digit follows it within the width: "0x1F" under %i
    // gives 31, while "0xg" gives 0 and leaves "xg" unread. The left-to-right tests stop at the
    // terminator before reading past it.
    if ((base == 0 || base == 16) && room(3) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        Digit(p[2], 16) >= 0) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = room(1) && *p == u'0' ? 8 : 10;
    }
    // Unsigned arithmetic makes too many digits wrap modulo 2^64 instead of overflowing a signed
    // type, and lets 0 - magnitude form the negative value.
    uint64_t magnitude = 0;
    bool any = false;
    for (int d; room(1) && (d = Digit(*p, base)) >= 0; ++p) {
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        any = true;
    }
    // The caller's position moves only on success, so a lone sign is not consumed.
    if (!any)
        return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    in = p;
    return true;
}

bool ScanFloat(const char16_t*& in, size_t width, double& value)
{
    std::string ascii;
    // One byte is pushed per input character, so the length strtod reports can be added to in
    // directly. Cutting at width makes "3.14159" under %3f parse as "3.1".
    for (const char16_t* p = in; *p && *p < 0x80 && ascii.size() < width; ++p)
        ascii.push_back(static_cast<char>(*p));
    char* stop = nullptr;
    value = std::strtod(ascii.c_str(), &stop);
    size_t used = static_cast<size_t>(stop - ascii.c_str());
    if (used == 0)
        return false;
    in += used;
    return true;
}

}  // namespace

int vswscanf(const char16_t* input, const char16_t* format, va_list source)
{
    if (!input || !format)
        return -1;
    Args args;
    // A copy is walked, so the caller's list keeps its position; both later exits must va_end it.
    va_copy(args.ap, source);
    const char16_t* in = input;
    const char16_t* f = format;
    int assigned = 0;
    bool converted = false;  // whether any conversion was attempted on input
    while (*f) {
        if (iswspace(*f)) {
            while (iswspace(*f))
                ++f;
            while (iswspace(*in))
                ++in;
            continue;
        }
        if (*f != u'%' || f[1] == u'%') {
            if (*f == u'%')
                ++f;
            if (*in != *f)
                break;
            ++in;
            ++f;
            continue;
        }
        ++f;
        bool suppress = false;
        if (*f == u'*') {
            suppress = true;
            ++f;
        }
        size_t width = SIZE_MAX;
        if (*f >= u'1' && *f <= u'9') {
            width = 0;
            for (; *f >= u'0' && *f <= u'9'; ++f)
                width = width * 10 + static_cast<size_t>(*f - u'0');
        }
        Size size = Size::None;
        bool wideForced = false, narrowForced = false;
        if (*f == u'h') {
            ++f;
            size = Size::Short;
            narrowForced = true;
            if (*f == u'h') {
                ++f;
                size = Size::Char;
            }
        } else if (*f == u'l') {
            ++f;
            size = Size::Long;
            wideForced = true;
            if (*f == u'l') {
                ++f;
                size = Size::LongLong;
            }
        } else if (*f == u'w') {
            ++f;
            wideForced = true;
        } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            f += 3;
            size = Size::LongLong;
        }
        char16_t conv = *f;
        if (!conv)
            break;
        ++f;
        if (conv != u'c') {
            while (iswspace(*in))
                ++in;
        }
        // Input that ends before the first conversion gives -1, later the count so far. "%*d %d"
        // on "5" returns 0, because the suppressed conversion was attempted though nothing was
        // stored.
        if (!*in) {
            va_end(args.ap);
            return converted || assigned ? assigned : -1;
        }
        converted = true;
        bool ok = true;
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            int base = conv == u'i' ? 0 : conv == u'o' ? 8 : (conv == u'x' || conv == u'X') ? 16 : 10;
            int64_t value = 0;
            ok = ScanInteger(in, width, base, value);
            // A suppressed conversion consumes input but takes no argument and is not counted.
            if (ok && !suppress) {
                StoreSigned(args, size, value);
                ++assigned;
            }
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G': {
            double value = 0;
            ok = ScanFloat(in, width, value);
            if (ok && !suppress) {
                // Without an l prefix the argument points to a float, and storing a double there
                // would overrun it.
                if (size == Size::Long || size == Size::LongLong)
                    *va_arg(args.ap, double*) = value;
                else
                    *va_arg(args.ap, float*) = static_cast<float>(value);
                ++assigned;
            }
            break;
        }
        case u'c':
        case u'C':
        case u's':
        case u'S': {
            // Lower-case conversions store char16_t and upper-case ones char, unless an h, l or w
            // prefix overrides that.
            bool wide = (conv == u'c' || conv == u's');
            if (narrowForced)
                wide = false;
            if (wideForced)
                wide = true;
            bool isChar = conv == u'c' || conv == u'C';
            size_t n = 0;
            // A character conversion needs exactly its width, one by default, so %5c on "abc"
            // fails below. For %s the width is only a maximum.
            size_t max = isChar ? (width == SIZE_MAX ? 1 : width) : width;
            void* target = suppress ? nullptr : va_arg(args.ap, void*);
            while (n < max && in[n] && (isChar || !iswspace(in[n]))) {
                if (target) {
                    if (wide) {
                        static_cast<char16_t*>(target)[n] = in[n];
                    } else {
                        int byte = platform::strings::UnicodeToCp1252(in[n]);
                        static_cast<char*>(target)[n] = static_cast<char>(byte < 0 ? '?' : byte);
                    }
                }
                ++n;
            }
            if (isChar && n < max)
                ok = false;
            // Character conversions get no terminator. A %5s target needs room for six units, the
            // last for this zero.
            if (ok && target && !isChar) {
                if (wide)
                    static_cast<char16_t*>(target)[n] = 0;
                else
                    static_cast<char*>(target)[n] = 0;
            }
            in += n;
            if (ok && target)
                ++assigned;
            break;
        }
        default: ok = false; break;
        }
        // A break inside the switch leaves only the switch, so ok carries the failure out to end
        // the scan.
        if (!ok)
            break;
    }
    va_end(args.ap);
    return assigned;
}

int swscanf(const char16_t* input, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vswscanf(input, format, args);
    va_end(args);
    return result;
}
