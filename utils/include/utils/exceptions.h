// Exceptions of the class-based code. All are thrown by value and caught by
// reference; the message is already formatted when the exception is built.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

class CppException {
public:
    explicit CppException(const std::u16string& message) : message(message) {}
    CppException(const CppException&) = default;
    CppException& operator=(const CppException&) = default;
    virtual ~CppException() = default;

    // Inline, so that the name stays consistent with any header that maps
    // Win32 names onto their wide forms.
    virtual const std::u16string& GetMessage() const { return message; }

    std::u16string message;
};

class IOException : public CppException {
public:
    // A positive code is a Win32 or Winsock error and is stored as the
    // HRESULT 0x8007xxxx; zero and negative codes are kept as they are.
    IOException(const std::u16string& message, int code);

    // The library's own conditions (111 buffer overflow, 8 not enough memory,
    // 29/30 truncated transfers, 0x80070057 invalid argument) keep their
    // plain codes.
    static IOException WithPlainCode(const std::u16string& message, int code);

    int code;

private:
    struct Plain {};
    IOException(Plain, const std::u16string& message, int code) : CppException(message), code(code) {}
};

class Win32Exception : public CppException {
public:
    Win32Exception(const std::u16string& message, DWORD lastError) : CppException(message), lastError(lastError) {}

    DWORD lastError;
};

class IllegalArgumentException : public CppException {
public:
    explicit IllegalArgumentException(const std::u16string& message) : CppException(message) {}
};

// Plain codes of the library's own IOExceptions.
enum : int {
    IOERR_NOT_ENOUGH_MEMORY = 8,
    IOERR_WRITE_TRUNCATED = 29,
    IOERR_READ_TRUNCATED = 30,
    IOERR_BUFFER_OVERFLOW = 111,
    IOERR_INVALID_ARG = static_cast<int>(0x80070057),
};

// "<type name>(<message>)" of a caught exception, appended to out.
void FormatException(std::u16string& out, const CppException& e);
void DescribeException(std::string& out, const std::exception& e);
void DescribeExceptionW(std::u16string& out, const std::exception& e);

// Run-time type name of an object's dynamic class, readable where the
// compiler's runtime can demangle it.
std::string DynamicTypeName(const std::type_info& type);
