// Structured exceptions, in the form C++ code can use here: a hardware fault
// (access violation, misalignment, division by zero, stack overflow) inside a
// guarded call is described by an EXCEPTION_POINTERS and handed to the
// guard's filter, whose verdict decides what happens:
//
//   // __try { Work(p); } __except (Filter(GetExceptionInformation())) { Recover(); }
//   if (GuardedCall(&Work, p, &Filter, nullptr) == EXCEPTION_EXECUTE_HANDLER) Recover();
//
// Best effort, with these limits:
// - The frames between the guard and the fault are abandoned as by longjmp:
//   their destructors do not run, and what they held (memory, locks) stays
//   held.
// - The filter runs after those frames have been left, on the guard's stack.
//   EXCEPTION_CONTINUE_SEARCH passes the fault to the thread's next outer
//   guard; without one the process ends as from the unhandled fault.
//   EXCEPTION_CONTINUE_EXECUTION is not provided (traced, then treated as
//   EXCEPTION_CONTINUE_SEARCH).
// - CONTEXT holds the faulting instruction, the stack and frame pointers and,
//   when the frame pointer leads to it, the return address of the faulting
//   function (Lr, else 0).
// - Faults outside any guard keep the process's earlier handling.
#pragma once

#include <windef.h>

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005L)
#define EXCEPTION_DATATYPE_MISALIGNMENT ((DWORD)0x80000002L)
#define EXCEPTION_NONCONTINUABLE_EXCEPTION ((DWORD)0xC0000025L)
#define EXCEPTION_STACK_OVERFLOW ((DWORD)0xC00000FDL)
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094L)
#define EXCEPTION_INT_OVERFLOW ((DWORD)0xC0000095L)
#define EXCEPTION_FLT_DIVIDE_BY_ZERO ((DWORD)0xC000008EL)
#define EXCEPTION_FLT_INEXACT_RESULT ((DWORD)0xC000008FL)
#define EXCEPTION_FLT_INVALID_OPERATION ((DWORD)0xC0000090L)
#define EXCEPTION_FLT_OVERFLOW ((DWORD)0xC0000091L)
#define EXCEPTION_FLT_UNDERFLOW ((DWORD)0xC0000093L)

#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    // Access violations: [0] 1 for a write, 0 for a read; [1] the address.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;
DEVICE_LAYOUT_ASSERT(sizeof(EXCEPTION_RECORD) == 80);

typedef struct _CONTEXT {
    DWORD ContextFlags;
    DWORD Pc;  // the faulting instruction
    DWORD Sp;
    DWORD Fp;
    DWORD Lr;  // return address of the faulting function, 0 when unknown
} CONTEXT, *PCONTEXT;
DEVICE_LAYOUT_ASSERT(sizeof(CONTEXT) == 20);

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG (*PGUARD_FILTER)(EXCEPTION_POINTERS* pointers, void* filterContext);

// Runs body(context). Returns 0 when it returned, EXCEPTION_EXECUTE_HANDLER
// when a fault in it was handled by the filter's verdict. Thrown C++
// exceptions pass through the guard unchanged.
LONG GuardedCall(void (*body)(void* context), void* context, PGUARD_FILTER filter, void* filterContext);
