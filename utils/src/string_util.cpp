/*
 * Collects text helpers for writing numbers, splitting, comparing, trimming and cutting strings,
 * finding right-to-left text and filling message templates. Numbers are produced with the lowest
 * digit first and turned round by Finish. ParamString stores each streamed argument as text, and
 * Format later puts them into the template. Results mostly go into a string supplied by the
 * caller, and no changeable state is shared between calls.
 */
#include "utils/string_util.h"

#include <algorithm>
#include <cstring>

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Keeps the radix within kDigits. It also rules out division by zero and the endless loop that
// radix 1 would cause.
int CheckedRadix(int radix)
{
    return radix < 2 || radix > 36 ? 10 : radix;
}

// Expects the digits in reverse order; a sign is appended last because the reversal puts it in
// front. A fill other than 0 pads to 8 characters, and longer text is not cut. 255 in radix 16
// with fill '0' arrives as "FF", grows to "FF000000" and ends as "000000FF".
template <typename S, typename C>
void Finish(S& out, bool negative, C fill)
{
    if (negative)
        out += static_cast<C>('-');
    if (fill != 0)
        while (out.size() < 8)
            out += fill;
    std::reverse(out.begin(), out.end());
}

template <typename S, typename C>
void SignedToText(S& out, int value, int radix, C fill)
{
    out.clear();
    radix = CheckedRadix(radix);
    // Remainders of a negative value are negated, so that the smallest int
    // works without overflow.
    int v = value;
    // The loop body runs at least once, so 0 yields "0". For -255 in radix 16 both remainders are
    // -15, giving "FF", and Finish makes it "-FF".
    do {
        int r = v % radix;
        out += static_cast<C>(kDigits[r < 0 ? -r : r]);
        v /= radix;
    } while (v != 0);
    Finish(out, value < 0, fill);
}

template <typename S, typename C>
void UnsignedToText(S& out, unsigned value, int radix, C fill)
{
    out.clear();
    unsigned r = static_cast<unsigned>(CheckedRadix(radix));
    do {
        out += static_cast<C>(kDigits[value % r]);
        value /= r;
    } while (value != 0);
    Finish(out, false, fill);
}

bool IsTrimmed(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Folds case as the device does (the platform's _wcsnicmp).
bool EqualNoCase(const char16_t* a, const char16_t* b, size_t n)
{
    // An empty prefix or suffix matches any text without a platform call.
    return n == 0 || _wcsnicmp(a, b, n) == 0;
}

}  // namespace

namespace StringUtil {

void IntToString(std::string& out, int value, int radix, char fill)
{
    SignedToText(out, value, radix, fill);
}

void UIntToString(std::string& out, unsigned value, int radix, char fill)
{
    UnsignedToText(out, value, radix, fill);
}

void IntToWString(std::u16string& out, int value, int radix, WCHAR fill)
{
    SignedToText(out, value, radix, fill);
}

void UIntToWString(std::u16string& out, unsigned value, int radix, WCHAR fill)
{
    UnsignedToText(out, value, radix, fill);
}

void NarrowToWide(const std::string& in, std::u16string& out)
{
    out.resize(in.size());
    // Each byte is sign-extended and no code page is applied: ASCII keeps its value, while 0xE9
    // becomes 0xFFE9.
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(in[i])));
}

void AssignNarrow(std::u16string& out, const char* text)
{
    NarrowToWide(text ? std::string(text) : std::string(), out);
}

// Appends to out without clearing it, unlike Tokenize. Empty pieces between separators are kept,
// but a separator at the end adds none: "a,,b," split at "," gives "a", "" and "b".
void Split(const std::u16string& text, const std::u16string& separator, std::vector<std::u16string>& out)
{
    if (separator.empty()) {
        if (!text.empty())
            out.push_back(text);
        return;
    }
    size_t position = 0;
    while (position < text.size()) {
        size_t found = text.find(separator, position);
        if (found == std::u16string::npos) {
            out.push_back(text.substr(position));
            break;
        }
        out.push_back(text.substr(position, found - position));
        position = found + separator.size();
    }
}

void WStrToUpperAscii(std::u16string& s)
{
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
}

// Folds only a to z, so accented letters in different case stay unequal, whatever the platform's
// own folding says.
bool WStrEqualsNoCase(const std::u16string& a, const std::u16string& b)
{
    std::u16string upperA = a;
    std::u16string upperB = b;
    WStrToUpperAscii(upperA);
    WStrToUpperAscii(upperB);
    return upperA == upperB;
}

// For "a,,b," and a comma, keepEmpty gives "a", "", "b" and ""; without it the result is "a" and
// "b". Null text counts as empty, which still yields one empty token when keepEmpty is set.
void Tokenize(const WCHAR* text, int count, WCHAR separator, bool keepEmpty, std::vector<std::u16string>& out)
{
    out.clear();
    if (!text || count < 0)
        count = 0;
    int start = 0;
    int i = 0;
    while (i < count) {
        if (text[i] != separator) {
            ++i;
            continue;
        }
        if (i > start || keepEmpty)
            out.emplace_back(text + start, text + i);
        ++i;
        // Skips the whole run of separators, so the next token starts at a real character.
        if (!keepEmpty)
            while (i < count && text[i] == separator)
                ++i;
        start = i;
    }
    if (count > start || keepEmpty)
        out.emplace_back(text + start, text + count);
}

bool StartsWithA(const std::string& text, const std::string& prefix)
{
    // compare clips the range to the text, so a text shorter than the prefix is simply unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.data(), prefix.data(), prefix.size());
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix)
{
    // Must come before the subtraction below, which would wrap round for a suffix longer than the
    // text.
    if (text.size() < suffix.size())
        return false;
    return EqualNoCase(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size());
}

void TrimW(std::u16string& s)
{
    size_t end = s.size();
    while (end > 0 && IsTrimmed(s[end - 1]))
        --end;
    size_t begin = 0;
    // begin stops at end, so a string of blanks only becomes empty.
    while (begin < end && IsTrimmed(s[begin]))
        ++begin;
    s = s.substr(begin, end - begin);
}

// Gives the longest cut within limit that does not part a surrogate pair. For the units 0x0041,
// 0xD83D, 0xDE00 and limit 2 it returns 1. text[limit] may be read because length is greater than
// limit at that point.
size_t Utf16CutLength(const WCHAR* text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    const bool splitsPair = limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF &&
                            text[limit] >= 0xDC00 && text[limit] <= 0xDFFF;
    return splitsPair ? limit - 1 : limit;
}

}  // namespace StringUtil

ParamString& ParamString::operator<<(const void* pointer)
{
    std::string text;
    // Writes the low 32 bits as eight hexadecimal digits, so 0x1A2B appears as 00001A2B.
    StringUtil::UIntToString(text, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)), 16, '0');
    arguments.push_back(text);
    return *this;
}

ParamString& ParamString::operator<<(unsigned int value)
{
    std::string text;
    StringUtil::UIntToString(text, value, 10, 0);
    arguments.push_back(text);
    return *this;
}

ParamString& ParamString::operator<<(unsigned long value)
{
    // long has 32 bits on Windows, so the cast loses nothing.
    return *this << static_cast<unsigned int>(value);
}

ParamString& ParamString::operator<<(int value)
{
    std::string text;
    StringUtil::IntToString(text, value, 10, 0);
    arguments.push_back(text);
    return *this;
}

ParamString& ParamString::operator<<(long value)
{
    return *this << static_cast<int>(value);
}

ParamString& ParamString::operator<<(const char* text)
{
    // Null is stored as empty text, so the arguments after it keep their placeholder numbers.
    arguments.push_back(text ? text : "");
    return *this;
}

// Replaces each occurrence of %1 with the first argument, %2 with the second and so on.
// Placeholders without an argument stay in the text, and arguments without a placeholder are
// dropped.
void ParamString::Format(const ParamString& msg, std::string& out)
{
    out = msg.templateText;
    for (size_t i = 0; i < msg.arguments.size(); ++i) {
        const std::string placeholder{'%', static_cast<char>('1' + i)};
        const std::string& argument = msg.arguments[i];
        size_t position = 0;
        while ((position = out.find(placeholder, position)) != std::string::npos) {
            out.replace(position, placeholder.size(), argument);
            // Moves past the inserted text; an argument containing its own placeholder would
            // otherwise be replaced without end.
            position += argument.size();
        }
    }
}

void ParamString::ToString(const ParamString& msg, std::string& out)
{
    out.clear();
    Format(msg, out);
}

bool TextUtil_IsRtlLanguage(LANGID langId)
{
    // Must stay in ascending order, because the loop gives up once langId lies between two
    // neighbours: 0x0409 is rejected at 0x040D.
    static const LANGID kRtl[] = {0x0401, 0x040D, 0x0420, 0x0429, 0x0801, 0x0820, 0x0C01, 0x1001, 0x1401, 0x1801,
                                  0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001};
    LANGID previous = 0;
    for (LANGID id : kRtl) {
        if (langId == id)
            return true;
        if (langId > previous && langId < id)
            return false;
        previous = id;
    }
    return false;
}

bool TextUtil_ContainsRtlChar(const WCHAR* text, int maxChars)
{
    if (!text || maxChars < 1)
        return false;
    // Stops at the terminator or after maxChars units, so the text need not be terminated if
    // maxChars covers only valid units.
    for (int i = 0; i < maxChars && text[i]; ++i) {
        char16_t c = text[i];
        if ((c >= 0x0590 && c <= 0x07FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return true;
    }
    return false;
}
