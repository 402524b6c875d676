/*
 * Decides whether a structured exception should be handled and logs the ones that are. A table
 * maps known exception codes to a name and a filter result. ExceptionInfoFilter looks up the
 * result first and prints details only when it is 1, so other exceptions pass on without a log
 * line.
 */
#include "utils/exception_info.h"

#include "utils/trace_log.h"

#include <cstdint>

namespace {

// A result of 1 tells the system to run the handler; codes absent from the table get 0, which
// continues the search for another one.
const struct {
    DWORD code;
    const char* name;
    int result;
} kExceptionTable[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", 1},         {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", 1},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION", 1}, {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", 1},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", 1},       {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", 1},
};

}  // namespace

const char* ExceptionCodeName(DWORD code)
{
    for (const auto& row : kExceptionTable)
        if (row.code == code)
            return row.name;
    return "(unknown code)";
}

int ExceptionCodeFilterResult(DWORD code)
{
    for (const auto& row : kExceptionTable)
        if (row.code == code)
            return row.result;
    return 0;
}

void PrintExceptionInfo(EXCEPTION_POINTERS* pointers)
{
    // The exception record is dereferenced unchecked, so it must be present; a missing context
    // merely prints a null return address.
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;
    DWORD code = record->ExceptionCode;
    TraceLog_PrintfA(
        TRACE_ERROR, "PrintExceptionInfo", __LINE__, false, true, "RA=%p\nException occurs at %p(code=%p,%s)",
        reinterpret_cast<void*>(static_cast<uintptr_t>(context ? context->Lr : 0)), record->ExceptionAddress,
        reinterpret_cast<void*>(static_cast<uintptr_t>(code)), ExceptionCodeName(code));
    // An access violation carries two parameters: the kind of access, with 0 for a read, and the
    // address that was touched.
    if (code == 0xC0000005 && record->NumberParameters == 2)
        TraceLog_PrintfA(TRACE_ERROR, "PrintExceptionInfo", __LINE__, false, true,
                         "Access violation %s location 0x%p",
                         record->ExceptionInformation[0] ? "writing" : "reading",
                         reinterpret_cast<void*>(record->ExceptionInformation[1]));
}

int ExceptionInfoFilter(EXCEPTION_POINTERS* pointers)
{
    int result = ExceptionCodeFilterResult(pointers->ExceptionRecord->ExceptionCode);
    if (result != 1)
        return result;
    PrintExceptionInfo(pointers);
    return 1;
}
