// The structured-exception codes that a thread procedure treats as faults
// to be traced (access violation, misalignment, stack overflow, division by
// zero, ...), with their names and filter results, and the filter that
// traces them.
#pragma once

#include <windows.h>
#include <excpt.h>

// "EXCEPTION_ACCESS_VIOLATION" and so on; "(unknown code)" for others.
const char* ExceptionCodeName(DWORD code);
// 1 (handle) for the codes of the table, 0 (continue the search) otherwise.
int ExceptionCodeFilterResult(DWORD code);

// Two error lines: the return address, the place and the code of the fault,
// then for an access violation whether it read or wrote and where.
void PrintExceptionInfo(EXCEPTION_POINTERS* pointers);
// The filter of a structured-exception block: traces and handles the codes
// of the table, lets every other code pass on.
int ExceptionInfoFilter(EXCEPTION_POINTERS* pointers);
