/*
 * Builds one line of diagnostic text through chained << calls and sends it to the trace log when
 * the report object is destroyed. The constructor puts the level tag and function name in front,
 * and each operator appends to the same text. Code that also throws calls GetText while the report
 * is alive, then lets it go out of scope so the line is logged before the exception leaves.
 */
#include "utils/error_report.h"

#include "utils/exceptions.h"
#include "utils/string_util.h"

namespace {

const char* LevelTag(int level)
{
    switch (level) {
    case TRACE_ERROR: return "[ERROR]";
    case TRACE_WARN: return "[WARN]";
    case TRACE_INFO: return "[INFO]";
    default: return "";
    }
}

// Each char is sign-extended, not decoded: ASCII stays the same, but byte 0xE9 becomes 0xFFE9. A
// null pointer is written as "(null)".
void AppendWidened(std::u16string& out, const char* text)
{
    if (!text)
        text = "(null)";
    for (; *text; ++text)
        out += static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(*text)));
}

}  // namespace

ErrorReport::ErrorReport(int level, const char* function, int line, const char* sourceFile)
    : level(level), function(function), line(line), sourceFile(sourceFile)
{
    AppendWidened(text, LevelTag(level));
    if (function) {
        text += u"[";
        AppendWidened(text, function);
        text += u"]";
    }
}

ErrorReport::~ErrorReport()
{
    try {
        // Cuts at the first embedded NUL; with none, find() gives npos and substr() keeps the
        // whole text.
        std::u16string copy = text.substr(0, text.find(u'\0'));
        copy += u"\n";
        TraceLog_OutputDebugString(copy.c_str(), static_cast<int>(copy.size()));
        // Errors are flushed at once, so the line is not left waiting if the program stops soon
        // after.
        if (level == TRACE_ERROR)
            TraceLog_Flush();
    } catch (...) {
        // A report never throws; at worst its line is lost when memory runs out.
    }
}

ErrorReport& ErrorReport::operator<<(const char* value)
{
    AppendWidened(text, value);
    return *this;
}

ErrorReport& ErrorReport::operator<<(const std::string& value)
{
    for (char c : value)
        text += static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
    return *this;
}

ErrorReport& ErrorReport::operator<<(const WCHAR* value)
{
    text += value ? value : u"(null)";
    return *this;
}

ErrorReport& ErrorReport::operator<<(const std::u16string& value)
{
    text += value;
    return *this;
}

ErrorReport& ErrorReport::operator<<(int value)
{
    std::u16string digits;
    StringUtil::IntToWString(digits, value, 10, 0);
    text += digits;
    return *this;
}

ErrorReport& ErrorReport::operator<<(long value)
{
    return *this << static_cast<int>(value);
}

ErrorReport& ErrorReport::operator<<(unsigned int value)
{
    std::u16string digits;
    StringUtil::UIntToWString(digits, value, 10, 0);
    text += digits;
    return *this;
}

ErrorReport& ErrorReport::operator<<(unsigned long value)
{
    return *this << static_cast<unsigned int>(value);
}

ErrorReport& ErrorReport::operator<<(const void* pointer)
{
    text += u"0x";
    return AppendHex(pointer);
}

// Prints the low 32 bits of the address; the "0x" prefix comes from the caller.
ErrorReport& ErrorReport::AppendHex(const void* pointer)
{
    std::u16string digits;
    StringUtil::UIntToWString(digits, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)), 16, u'0');
    text += digits;
    return *this;
}

ErrorReport& ErrorReport::operator<<(const CppException& e)
{
    FormatException(text, e);
    return *this;
}

ErrorReport& ErrorReport::operator<<(const std::exception& e)
{
    DescribeExceptionW(text, e);
    return *this;
}

ErrorReport& ErrorReport::operator<<(const ParamString& message)
{
    std::string formatted;
    ParamString::Format(message, formatted);
    return *this << formatted;
}

// Drops the level tag by erasing through the first ']': "[ERROR][Fn]text" becomes "[Fn]text". Only
// levels 0 to 2 are stripped, because a level without a tag would lose its function name instead.
void ErrorReport::GetText(std::u16string& out) const
{
    out = text;
    if (level >= 0 && level <= 2) {
        size_t close = out.find(u']');
        if (close != std::u16string::npos)
            out.erase(0, close + 1);
    }
}
