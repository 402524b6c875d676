/*
 * Turns a printf format and its arguments into text appended to a string, with one set of
 * templates for char and char16_t. Format walks the format once, fills a fresh Spec per '%' and
 * hands it with the shared Args to the helper for that conversion. The helpers take their values
 * off that one list in format order, so reading a wrong type or skipping a value would shift the
 * conversions that follow. They build an unpadded body and leave width, alignment and the place of
 * the sign to AppendPadded.
 */
#include "strings/ms_format.h"

#include "core/trace.h"
#include "strings/code_page.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform::strings {

namespace {

// The argument list is wrapped so that it can be passed by reference on every
// ABI (va_list is an array type on some).
struct Args {
    va_list ap;
};

// The size prefix as it was written, not a byte count. Its effect depends on the conversion: Short
// cuts an integer to 16 bits, but makes the argument of %s or %c narrow.
enum class Size { None, Short, Char, Long, LongLong, LongDouble, Wide, Int64, Int32, IntPtr };

// One parsed conversion. It starts from these defaults at each '%', so nothing carries over from
// the conversion before.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = -1;
    // -1 means no precision was given, which differs from 0: the value 0 prints as "0" with %d and
    // as nothing with %.0d.
    int precision = -1;
    Size size = Size::None;
};

template <class C>
void Pad(std::basic_string<C>& out, int count, C fill)
{
    // The test must come before the cast, since a negative count would turn into a huge size_t.
    if (count > 0)
        out.append(static_cast<size_t>(count), fill);
}

// Appends body (with a sign or radix prefix in front) padded to the width.
template <class C>
void AppendPadded(std::basic_string<C>& out, const Spec& spec, const std::string& prefix,
                  const std::basic_string<C>& body, bool zeroPad)
{
    // The prefix counts toward the width. For %05d and -42 the prefix is "-" and the body "42", so
    // length is 3, fill is 2 and the result is "-0042".
    int length = static_cast<int>(prefix.size() + body.size());
    int fill = spec.width > length ? spec.width - length : 0;
    // Left alignment is tested first and so wins over zero padding; zeros on the right would
    // change a number's value.
    if (spec.left) {
        out.append(prefix.begin(), prefix.end());
        out += body;
        Pad(out, fill, C(' '));
    } else if (zeroPad) {
        // The prefix goes out before the zeros, so a sign or 0x stays in front of them.
        out.append(prefix.begin(), prefix.end());
        Pad(out, fill, C('0'));
        out += body;
    } else {
        Pad(out, fill, C(' '));
        out.append(prefix.begin(), prefix.end());
        out += body;
    }
}

// Copies character by character without the code page, which is enough for the ASCII digits and
// signs passed here. Text from arguments goes through AppendNarrowChar or AppendWideChar instead.
template <class C>
std::basic_string<C> Widen(const std::string& text)
{
    return std::basic_string<C>(text.begin(), text.end());
}

// One character of the other width, through the system code page.
char16_t NarrowToWideUnit(char c)
{
    return Cp1252ToUnicode(static_cast<unsigned char>(c));
}
// A unit that 1252 cannot hold becomes '?', so one unit in still gives one byte out.
char WideToNarrowUnit(char16_t c)
{
    int byte = UnicodeToCp1252(c);
    return byte < 0 ? '?' : static_cast<char>(byte);
}

// The branch is chosen at compile time: a char goes unchanged into narrow output and through the
// code page into wide output. AppendWideChar is the mirror of this.
template <class C>
void AppendNarrowChar(std::basic_string<C>& out, char c)
{
    if constexpr (sizeof(C) == 1)
        out.push_back(c);
    else
        out.push_back(NarrowToWideUnit(c));
}

template <class C>
void AppendWideChar(std::basic_string<C>& out, char16_t c)
{
    if constexpr (sizeof(C) == 1)
        out.push_back(WideToNarrowUnit(c));
    else
        out.push_back(c);
}

// Reduces signed and unsigned arguments to a magnitude and a sign flag, so the digit, precision
// and prefix steps below are shared.
template <class C>
void FormatInteger(std::basic_string<C>& out, const Spec& spec, char conv, Args& args)
{
    bool isSigned = conv == 'd' || conv == 'i';
    uint64_t magnitude = 0;
    bool negative = false;
    if (isSigned) {
        int64_t value;
        switch (spec.size) {
        case Size::LongLong:
        case Size::Int64: value = va_arg(args.ap, long long); break;
        // A short or char argument arrives promoted to int, so it is read as int and then cut to
        // its size: %hd of 65537 prints 1.
        case Size::Short: value = static_cast<short>(va_arg(args.ap, int)); break;
        case Size::Char: value = static_cast<signed char>(va_arg(args.ap, int)); break;
        // Sizes without a case of their own, such as l and I32, read a plain int.
        default: value = va_arg(args.ap, int); break;
        }
        negative = value < 0;
        // Negating in unsigned arithmetic keeps the lowest 64-bit value valid; its magnitude does
        // not fit in int64_t.
        magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    } else {
        switch (spec.size) {
        case Size::LongLong:
        case Size::Int64: magnitude = va_arg(args.ap, unsigned long long); break;
        case Size::Short: magnitude = static_cast<unsigned short>(va_arg(args.ap, unsigned)); break;
        case Size::Char: magnitude = static_cast<unsigned char>(va_arg(args.ap, unsigned)); break;
        default: magnitude = va_arg(args.ap, unsigned); break;
        }
    }

    unsigned radix = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // Zero yields no digits here. The next step supplies "0" only when no precision was given.
    for (uint64_t v = magnitude; v != 0; v /= radix)
        digits.insert(digits.begin(), digitSet[v % radix]);
    if (spec.precision < 0 && digits.empty())
        digits = "0";
    // Precision is a minimum digit count and never cuts: %.3d of 5 gives "005", while 12345 stays
    // whole.
    if (spec.precision > 0 && static_cast<int>(digits.size()) < spec.precision)
        digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
    // Runs after the precision step so that a leading zero is not doubled: %#.3o of 8 goes from
    // "10" to "010" and needs no more. It also gives %#.0o of 0 its single "0".
    if (conv == 'o' && spec.alt && (digits.empty() || digits[0] != '0'))
        digits.insert(0, "0");

    std::string prefix;
    if (isSigned) {
        if (negative)
            prefix = "-";
        else if (spec.plus)
            prefix = "+";
        else if (spec.space)
            prefix = " ";
    }
    // The radix prefix is left off for zero. It cannot overwrite a sign, because x and X never
    // take the signed branch.
    if (spec.alt && magnitude != 0 && conv == 'x')
        prefix = "0x";
    if (spec.alt && magnitude != 0 && conv == 'X')
        prefix = "0X";
    // A precision switches the zero flag off. %08.3d of 5 has the body "005" and gets five spaces
    // in front, not zeros.
    AppendPadded(out, spec, prefix, Widen<C>(digits), spec.zero && spec.precision < 0);
}

// Prints the low 32 bits as eight upper-case hex digits. Only width and left alignment are carried
// into the plain Spec; the other flags and the precision have no effect.
template <class C>
void FormatPointer(std::basic_string<C>& out, const Spec& spec, Args& args)
{
    void* pointer = va_arg(args.ap, void*);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
    Spec plain;
    plain.left = spec.left;
    plain.width = spec.width;
    AppendPadded(out, plain, std::string(), Widen<C>(digits), false);
}

// The device's library writes floating exponents with at least three digits.
std::string WidenExponent(std::string text)
{
    // Fixed notation has no exponent letter and is returned as it came.
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= text.size())
        return text;
    size_t digitsStart = e + 1;
    if (text[digitsStart] == '+' || text[digitsStart] == '-')
        ++digitsStart;
    size_t digitCount = text.size() - digitsStart;
    // Zeros go in after the exponent's sign: "1.5e+05" has two exponent digits, so one zero is
    // added and it becomes "1.5e+005".
    if (digitCount < 3)
        text.insert(digitsStart, 3 - digitCount, '0');
    return text;
}

// Lets the C library produce the digits from a rebuilt format without width, '-' or '0'. Those
// must wait for AppendPadded, because WidenExponent can still lengthen the text.
template <class C>
void FormatFloat(std::basic_string<C>& out, const Spec& spec, char conv, Args& args)
{
    // Both sizes end up in a long double, which holds a double's value exactly, so the rebuilt
    // format can use 'L' in either case.
    long double value = spec.size == Size::LongDouble ? va_arg(args.ap, long double) : va_arg(args.ap, double);
    std::string format = "%";
    if (spec.plus)
        format += '+';
    if (spec.space)
        format += ' ';
    if (spec.alt)
        format += '#';
    if (spec.precision >= 0)
        format += "." + std::to_string(spec.precision);
    format += 'L';
    format += conv;
    // The first call only measures. The string gets one extra place for the terminator snprintf
    // writes, and the resize drops it again; a negative length leaves an empty text.
    int length = std::snprintf(nullptr, 0, format.c_str(), value);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    if (std::isfinite(value))
        text = WidenExponent(text);

    std::string prefix;
    // The sign is split off so that zero padding lands between it and the digits.
    if (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        prefix = text.substr(0, 1);
        text.erase(0, 1);
    }
    // Infinities and NaNs are padded with spaces even under the zero flag.
    AppendPadded(out, spec, prefix, Widen<C>(text), spec.zero && std::isfinite(value));
}

// Reads the argument as narrow or wide according to wideArg and converts it to the output's width
// one character at a time. The zero flag pads strings with zeros too.
template <class C>
void FormatString(std::basic_string<C>& out, const Spec& spec, bool wideArg, Args& args)
{
    std::basic_string<C> body;
    const void* pointer = va_arg(args.ap, const void*);
    // Precision caps the characters taken. The loops test it before reading s[i], so with a
    // precision the argument needs no terminator within that many characters.
    size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    if (!pointer) {
        // A null argument prints as "(null)", also cut by the precision: %.3s gives "(nu".
        static const char kNull[] = "(null)";
        for (size_t i = 0; kNull[i] && i < limit; ++i)
            body.push_back(static_cast<C>(kNull[i]));
    } else if (wideArg) {
        const char16_t* s = static_cast<const char16_t*>(pointer);
        for (size_t i = 0; i < limit && s[i]; ++i)
            AppendWideChar(body, s[i]);
    } else {
        const char* s = static_cast<const char*>(pointer);
        for (size_t i = 0; i < limit && s[i]; ++i)
            AppendNarrowChar(body, s[i]);
    }
    AppendPadded(out, spec, std::string(), body, spec.zero);
}

// Precision is ignored here. A zero character is appended like any other, so the output can hold a
// zero before its end and its size still counts it.
template <class C>
void FormatChar(std::basic_string<C>& out, const Spec& spec, bool wideArg, Args& args)
{
    int value = va_arg(args.ap, int);
    std::basic_string<C> body;
    if (wideArg)
        AppendWideChar(body, static_cast<char16_t>(value));
    else
        AppendNarrowChar(body, static_cast<char>(value));
    AppendPadded(out, spec, std::string(), body, spec.zero);
}

// The parser takes flags, width, precision, size prefix and conversion letter in that fixed order;
// the arguments for '*' come off the list before the value they apply to.
template <class C>
void Format(std::basic_string<C>& out, const C* format, va_list source)
{
    if (!format)
        return;
    constexpr bool kWideFormat = sizeof(C) == 2;
    Args args;
    // Working on a copy leaves the caller's list where it was; the caller still has to end its
    // own.
    va_copy(args.ap, source);
    const C* p = format;
    while (*p) {
        if (*p != C('%')) {
            out.push_back(*p++);
            continue;
        }
        ++p;
        Spec spec;
        // Flags may repeat and come in any order. A leading '0' is used up here, so the width
        // digits begin at 1 to 9.
        for (;; ++p) {
            if (*p == C('-'))
                spec.left = true;
            else if (*p == C('+'))
                spec.plus = true;
            else if (*p == C(' '))
                spec.space = true;
            else if (*p == C('#'))
                spec.alt = true;
            else if (*p == C('0'))
                spec.zero = true;
            else
                break;
        }
        if (*p == C('*')) {
            int width = va_arg(args.ap, int);
            if (width < 0) {
                spec.left = true;
                // A negative width argument means left alignment with its absolute value.
                // INT32_MIN has no positive counterpart in an int and becomes INT32_MAX.
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            spec.width = width;
            ++p;
        } else {
            // The first digit replaces the -1 default: for "12" the width goes from -1 to 1 to 12.
            for (; *p >= C('0') && *p <= C('9'); ++p)
                spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p - C('0'));
        }
        if (*p == C('.')) {
            ++p;
            // A '.' without digits means precision 0, while a negative '*' argument counts as no
            // precision.
            spec.precision = 0;
            if (*p == C('*')) {
                int precision = va_arg(args.ap, int);
                spec.precision = precision < 0 ? -1 : precision;
                ++p;
            } else {
                for (; *p >= C('0') && *p <= C('9'); ++p)
                    spec.precision = spec.precision * 10 + (*p - C('0'));
            }
        }
        if (*p == C('h')) {
            ++p;
            spec.size = Size::Short;
            if (*p == C('h')) {
                ++p;
                spec.size = Size::Char;
            }
        } else if (*p == C('l')) {
            ++p;
            spec.size = Size::Long;
            if (*p == C('l')) {
                ++p;
                spec.size = Size::LongLong;
            }
        } else if (*p == C('L')) {
            ++p;
            spec.size = Size::LongDouble;
        } else if (*p == C('w')) {
            ++p;
            spec.size = Size::Wide;
        } else if (*p == C('I')) {
            ++p;
            // p[1] is read only after p[0] has matched, so the look-ahead cannot pass the
            // terminator.
            if (p[0] == C('6') && p[1] == C('4')) {
                p += 2;
                spec.size = Size::Int64;
            } else if (p[0] == C('3') && p[1] == C('2')) {
                p += 2;
                spec.size = Size::Int32;
            } else {
                spec.size = Size::IntPtr;
            }
        }
        C conv = *p;
        // The format ended inside a conversion. The unfinished part prints nothing, and the break
        // leaves the while loop to reach va_end.
        if (!conv)
            break;
        ++p;
        bool forceNarrow = spec.size == Size::Short;
        bool forceWide = spec.size == Size::Long || spec.size == Size::Wide;
        switch (conv) {
        case C('d'):
        case C('i'):
        case C('u'):
        case C('o'):
        case C('x'):
        case C('X'): FormatInteger(out, spec, static_cast<char>(conv), args); break;
        case C('p'): FormatPointer(out, spec, args); break;
        case C('e'):
        case C('E'):
        case C('f'):
        case C('g'):
        case C('G'): FormatFloat(out, spec, static_cast<char>(conv), args); break;
        case C('s'):
        case C('c'):
        case C('S'):
        case C('C'): {
            // Lower-case s and c take an argument of the format's own width, S and C one of the
            // other width; a prefix then overrides either. In a wide format %s reads wide text,
            // while %S and %hs read narrow text.
            bool sameWidth = conv == C('s') || conv == C('c');
            bool wideArg = sameWidth ? kWideFormat : !kWideFormat;
            if (forceNarrow)
                wideArg = false;
            if (forceWide)
                wideArg = true;
            if (conv == C('s') || conv == C('S'))
                FormatString(out, spec, wideArg, args);
            else
                FormatChar(out, spec, wideArg, args);
            break;
        }
        case C('n'):
            // Writing through an argument is refused: formats come from
            // resources and outside text.
            (void)va_arg(args.ap, void*);
            // The pointer was still taken off the list above, so the conversions after it read
            // their own arguments.
            core::TraceUnsupported("printf %n");
            break;
        default:
            // '%%' and any unknown conversion print the character itself.
            out.push_back(conv);
            break;
        }
    }
    va_end(args.ap);
}

}  // namespace

// The element type picks the instantiation, and with it what %s and %S mean: wide arguments for %s
// here, narrow ones in FormatNarrow.
void FormatWide(std::u16string& out, const char16_t* format, va_list args)
{
    Format(out, format, args);
}

void FormatNarrow(std::string& out, const char* format, va_list args)
{
    Format(out, format, args);
}

}  // namespace platform::strings
