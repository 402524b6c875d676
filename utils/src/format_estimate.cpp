// The format-length pre-scan behind StringUtil::VFormatA / VFormatW: one pass
// over the format that consumes the arguments exactly as the formatter will
// and adds up an upper estimate, so one allocation of the right size
// suffices.
#include "utils/string_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Default leaves the choice to the conversion letter and the format's own character type; an h, l
// or w prefix overrides both.
enum class Width { Default, Narrow, Wide };
enum class Size { Default, Bits64 };

// Zero counts as one digit, since the count starts at 1. With 255 and radix 16, one division
// leaves 15, so the result is 2.
int CountDigits(uint64_t value, unsigned radix)
{
    int digits = 1;
    while (value >= radix) {
        value /= radix;
        ++digits;
    }
    return digits;
}

size_t NarrowLength(const char* s, int precision)
{
    if (!s)
        return 6;  // "(null)"
    // A positive precision bounds the read as well as the count, so the string needs no terminator
    // within that many characters. Zero stands for an absent precision too, and then the whole
    // string is measured.
    if (precision > 0)
        return strnlen(s, static_cast<size_t>(precision));
    return std::strlen(s);
}

size_t WideLength(const char16_t* s, int precision)
{
    if (!s)
        return 6;
    size_t n = 0;
    while (s[n] && (precision <= 0 || n < static_cast<size_t>(precision)))
        ++n;
    return n;
}

// Shared body of both entry points; wideFormat decides what %s and %S mean. Each pass of the loop
// takes one literal character or one whole conversion, whose arguments are read in the order
// width, precision, value. The result counts characters without a terminator and is 0 for a null
// format.
template <typename C>
int Estimate(const C* format, va_list source, bool wideFormat)
{
    if (!format)
        return 0;
    va_list args;
    // Arguments are read from a copy, so the caller's list still stands at its first argument for
    // the formatting that follows.
    va_copy(args, source);
    int64_t total = 0;
    for (const C* p = format; *p;) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        ++p;
        if (*p == '%') {
            ++total;
            ++p;
            continue;
        }
        int width = 0;
        int precision = 0;
        int extra = 0;
        // Flags.
        for (;; ++p) {
            if (*p == '#') {
                extra += 2;
            } else if (*p == '+' || *p == ' ') {
                extra += 1;  // a sign or blank before positive numbers
            } else if (*p == '-' || *p == '0') {
            } else {
                break;
            }
        }
        if (*p == '*') {
            // The star's argument comes before the value; if it were not taken here, every later
            // read would be out of step.
            width = va_arg(args, int);
            if (width < 0)
                width = -width;  // a negative width left-justifies
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                width = width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(args, int);
                if (precision < 0)
                    precision = 0;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    precision = precision * 10 + (*p++ - '0');
            }
        }
        Width stringWidth = Width::Default;
        Size size = Size::Default;
        for (bool more = true; more && *p;) {
            switch (*p) {
            case 'I':
                if (p[1] == '6' && p[2] == '4') {
                    // The size decides how many bytes va_arg takes for the value. I32 below is
                    // merely skipped, as int already has that size.
                    size = Size::Bits64;
                    p += 3;
                } else if (p[1] == '3' && p[2] == '2') {
                    p += 3;
                } else {
                    ++p;
                }
                break;
            case 'l':
                if (p[1] == 'l') {
                    size = Size::Bits64;
                    p += 2;
                } else {
                    // A single l matters only to strings here: %ld still reads an int, because
                    // long has 32 bits on Windows.
                    stringWidth = Width::Wide;
                    ++p;
                }
                break;
            case 'w':
                stringWidth = Width::Wide;
                ++p;
                break;
            case 'h':
                stringWidth = Width::Narrow;
                ++p;
                break;
            case 'F':
            case 'L':
            case 'N': ++p; break;
            default: more = false; break;
            }
        }
        C conversion = *p;
        // A format that ends inside a conversion leaves p on the terminator, so the outer loop
        // stops there instead of running past it.
        if (conversion)
            ++p;
        int64_t wp = static_cast<int64_t>(width) + precision;
        int64_t add = 0;
        switch (conversion) {
        case 'c':
        case 'C':
            (void)va_arg(args, int);
            add = width > 1 ? width : 1;
            break;
        case 's':
        case 'S': {
            // Without a prefix, %s has the format's own character type and %S the other one: in a
            // wide format %s is wide and %S narrow, in a narrow format the reverse.
            bool wide;
            if (stringWidth == Width::Narrow)
                wide = false;
            else if (stringWidth == Width::Wide)
                wide = true;
            else
                wide = (conversion == 's') == wideFormat;
            const void* s = va_arg(args, const void*);
            int64_t length = wide ? static_cast<int64_t>(WideLength(static_cast<const char16_t*>(s), precision))
                                  : static_cast<int64_t>(NarrowLength(static_cast<const char*>(s), precision));
            int64_t shown = length > width ? length : width;
            add = precision > 0 && precision < shown ? precision : shown;
            // A null pointer counts in full even under a shorter precision: %.3s comes to 3 above
            // and is raised to 6 here.
            if (!s && add < 6)
                add = 6;
            break;
        }
        case 'd':
        case 'i': {
            int64_t v = size == Size::Bits64 ? va_arg(args, long long) : va_arg(args, int);
            // Negated as unsigned, because the lowest 64-bit value has no positive counterpart; it
            // gives 2^63, which is 19 digits plus the sign.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            int64_t digits = CountDigits(magnitude, 10) + (v < 0 ? 1 : 0) + extra;
            add = digits > wp ? digits : wp;
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t v = size == Size::Bits64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
            unsigned radix = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            int64_t digits = CountDigits(v, radix) + extra;
            add = digits > wp ? digits : wp;
            break;
        }
        case 'p':
            (void)va_arg(args, void*);
            add = wp > 8 ? wp : 8;
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            (void)va_arg(args, double);
            // A flat allowance, made without looking at the value.
            add = wp > 128 ? wp : 128;
            add += extra;
            break;
        }
        case 'f': {
            double v = va_arg(args, double);
            // Digits before the point. Zero, infinities and NaN are settled first, since their
            // log10 cannot be converted to an integer.
            int64_t k;
            if (!std::isfinite(v))
                k = 3;
            else if (v == 0)
                k = 1;
            else
                k = std::fabs(v) < 1 ? 1 : static_cast<int64_t>(std::log10(std::fabs(v))) + 1;
            // Decimals, integer digits, point and sign. For 12345.6 under %f, k is 5 and the sum 6
            // + 5 + 1 = 12, the length of 12345.600000. An explicit precision of 0 is counted as
            // the default 6.
            int64_t body = (precision ? precision : 6) + k + 1 + (std::signbit(v) ? 1 : 0) + extra;
            add = width > body ? width : body;
            break;
        }
        case 'n': (void)va_arg(args, void*); break;
        default: break;
        }
        total += add;
        if (total > 0x3FFFFFFF)
            break;  // no format of the system comes near this
    }
    va_end(args);
    return total > 0x3FFFFFFF ? 0x3FFFFFFF : static_cast<int>(total);
}

}  // namespace

namespace StringUtil {

int EstimateFormatLengthA(const char* format, va_list args)
{
    return Estimate(format, args, false);
}

int EstimateFormatLengthW(const WCHAR* format, va_list args)
{
    return Estimate(format, args, true);
}

}  // namespace StringUtil
