// The structured-exception codes that a thread procedure treats as faults
// to be traced (access violation, misalignment, stack overflow, division by
// zero, ...), with their names and filter results.
#pragma once

#include <windows.h>

// "EXCEPTION_ACCESS_VIOLATION" and so on; "(unknown code)" for others.
const char* ExceptionCodeName(DWORD code);
// 1 (handle) for the codes of the table, 0 (continue the search) otherwise.
int ExceptionCodeFilterResult(DWORD code);
