#include "utils/cmd_line_args.h"

#include <climits>

namespace {

bool IsSpace(char16_t c)
{
    return c >= 1 && c <= 32;
}

// End of a bare token: the next blank outside double quotes, or the end. A
// quote inside a value is part of it and its blanks do not end the value,
// so a value can never turn into further keys.
size_t BareEnd(const std::u16string& s, size_t i)
{
    bool quoted = false;
    for (; i < s.size(); ++i) {
        if (s[i] == u'"')
            quoted = !quoted;
        else if (s[i] == u' ' && !quoted)
            break;
    }
    return i;
}

// Next key dash at or after i: a dash that begins a word. Words that are not
// keys are skipped whole.
size_t NextKey(const std::u16string& s, size_t i)
{
    while (i < s.size()) {
        if (IsSpace(s[i])) {
            ++i;
            continue;
        }
        if (s[i] == u'-')
            return i;
        i = BareEnd(s, i);
    }
    return std::u16string::npos;
}

}  // namespace

CmdLineArgs::CmdLineArgs(const std::u16string& s)
{
    size_t i = NextKey(s, 0);
    while (i != std::u16string::npos) {
        size_t keyStart = i + 1;
        size_t keyEnd = s.find(u' ', keyStart);
        if (keyEnd == std::u16string::npos)
            keyEnd = s.size();
        std::u16string key = s.substr(keyStart, keyEnd - keyStart);
        i = keyEnd;
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        if (i >= s.size()) {
            pairs_[key].clear();
            return;
        }
        const char16_t first = s[i];
        if (first == u'<' || first == u'"') {
            const char16_t close = first == u'<' ? u'>' : u'"';
            size_t end = s.find(close, i + 1);
            if (end == std::u16string::npos) {
                pairs_[key].clear();  // unterminated: nothing after it is trusted
                return;
            }
            pairs_[key] = s.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (first == u'-') {
            pairs_[key].clear();
        } else {
            size_t end = BareEnd(s, i);
            pairs_[key] = s.substr(i, end - i);
            i = end;
        }
        i = NextKey(s, i);
    }
}

bool CmdLineArgs::HasKey(const std::u16string& key) const
{
    return pairs_.count(key) != 0;
}

void CmdLineArgs::GetString(std::u16string& out, const std::u16string& key) const
{
    auto it = pairs_.find(key);
    if (it == pairs_.end())
        out.clear();
    else
        out = it->second;
}

namespace {

// How a number reads: not at all, beyond an int, or as an int.
enum class NumberRead { None, Overflow, Ok };

// Leading blanks, a sign and decimal digits, as "%d" reads them; pos gets
// the position after the number when it reads as an int.
NumberRead ReadNumber(const std::u16string& s, size_t& pos, int* out)
{
    size_t i = pos;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    size_t digits = i;
    long long v = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        v = v * 10 + (s[i] - u'0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            return NumberRead::Overflow;
        ++i;
    }
    if (i == digits)
        return NumberRead::None;
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return NumberRead::Overflow;
    *out = static_cast<int>(v);
    pos = i;
    return NumberRead::Ok;
}

// False when no digit converts or the number is out of range.
bool ReadInt(const std::u16string& s, size_t& pos, int* out)
{
    return ReadNumber(s, pos, out) == NumberRead::Ok;
}

}  // namespace

bool CmdLineArgs::GetInt(const std::u16string& key, int* out) const
{
    auto it = pairs_.find(key);
    if (it == pairs_.end())
        return false;
    size_t pos = 0;
    int v = 0;
    if (!ReadInt(it->second, pos, &v) || pos != it->second.size())
        return false;
    *out = v;
    return true;
}

bool ParseRunIds(const std::u16string& value, int* suiteId, int* midletId)
{
    // A number writes its id only when it reads whole.
    size_t pos = 0;
    if (!ReadInt(value, pos, suiteId))
        return false;
    if (pos < value.size() && value[pos] == u'_')
        ReadInt(value, ++pos, midletId);
    return true;
}

RunIdsForm ReadRunIds(const std::u16string& value, int* suiteId, int* midletId)
{
    size_t pos = 0;
    const NumberRead suite = ReadNumber(value, pos, suiteId);
    if (suite != NumberRead::Ok)
        return suite == NumberRead::Overflow ? RunIdsForm::OutOfRange : RunIdsForm::Unreadable;
    if (pos < value.size() && value[pos] == u'_' && ReadNumber(value, ++pos, midletId) == NumberRead::Overflow)
        return RunIdsForm::OutOfRange;
    return RunIdsForm::Read;
}
