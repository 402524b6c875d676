#include "utils/exception_info.h"

namespace {

const struct {
    DWORD code;
    const char* name;
    int result;
} kExceptionTable[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", 1},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", 1},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION", 1},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", 1},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", 1},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", 1},
};

}  // namespace

const char* ExceptionCodeName(DWORD code)
{
    for (const auto& row : kExceptionTable)
        if (row.code == code) return row.name;
    return "(unknown code)";
}

int ExceptionCodeFilterResult(DWORD code)
{
    for (const auto& row : kExceptionTable)
        if (row.code == code) return row.result;
    return 0;
}
