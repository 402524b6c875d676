// ErrorReport: a stack object into which class-based code streams the
// description of a failure; it writes itself as one trace line when it is
// destroyed. Where the code goes on to throw, GetText gives the exception's
// message (the text without the level tag).
#pragma once

#include "utils/trace_log.h"

#include <windows.h>

#include <exception>
#include <string>

class CppException;
class ParamString;

class ErrorReport {
public:
    ErrorReport(int level, const char* function, int line, const char* sourceFile);
    ~ErrorReport();
    ErrorReport(const ErrorReport&) = delete;
    ErrorReport& operator=(const ErrorReport&) = delete;

    // Narrow text is widened byte by byte (each byte a signed 8-bit value).
    ErrorReport& operator<<(const char* text);
    ErrorReport& operator<<(const std::string& text);
    ErrorReport& operator<<(const WCHAR* text);
    ErrorReport& operator<<(const std::u16string& text);
    ErrorReport& operator<<(int value);
    ErrorReport& operator<<(long value);
    ErrorReport& operator<<(unsigned int value);
    ErrorReport& operator<<(unsigned long value);  // GetLastError values
    ErrorReport& operator<<(const void* pointer);  // "0x" + 8 hexadecimal digits
    ErrorReport& operator<<(const CppException& e);
    ErrorReport& operator<<(const std::exception& e);
    ErrorReport& operator<<(const ParamString& message);
    // 8 upper-case hexadecimal digits, no prefix.
    ErrorReport& AppendHex(const void* pointer);

    void GetText(std::u16string& out) const;

    int level;
    const char* function;
    int line;
    const char* sourceFile;
    std::u16string text;
};
