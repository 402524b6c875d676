/*
 * Sets the error code an IOException carries and turns exceptions into text of the form
 * Type(message). The type name is taken from the object at run time, so a handler that catches a
 * base class still reports the derived one.
 */
#include "utils/exceptions.h"

#include "utils/string_util.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

// Maps a positive Win32 error into the HRESULT range: 5 becomes 0x80070005. Zero and negative
// codes stay as they are, so an HRESULT is not converted twice.
IOException::IOException(const std::u16string& message, int code)
    : CppException(message),
      code(code > 0 ? static_cast<int>(0x80070000u | (static_cast<unsigned>(code) & 0xFFFFu)) : code)
{
}

IOException IOException::WithPlainCode(const std::u16string& message, int code)
{
    return IOException(Plain{}, message, code);
}

std::string DynamicTypeName(const std::type_info& type)
{
    int status = 0;
    // The result is allocated with malloc, hence free() below, which also accepts the null
    // returned on failure. "St9bad_alloc" becomes "std::bad_alloc"; if demangling fails, the raw
    // name is used.
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : type.name();
    std::free(readable);
    return name;
}

void FormatException(std::u16string& out, const CppException& e)
{
    std::u16string name;
    StringUtil::AssignNarrow(name, DynamicTypeName(typeid(e)).c_str());
    out += name;
    out += u"(";
    out += e.GetMessage();
    out += u")";
}

void DescribeException(std::string& out, const std::exception& e)
{
    out += DynamicTypeName(typeid(e));
    out += "(";
    out += e.what();
    out += ")";
}

void DescribeExceptionW(std::u16string& out, const std::exception& e)
{
    std::string narrow;
    DescribeException(narrow, e);
    std::u16string wide;
    StringUtil::NarrowToWide(narrow, wide);
    out += wide;
}
