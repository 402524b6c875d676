// Threads, thread-local storage, processes and the program entry point.
//
// SuspendThread takes effect at the target's next platform call made while it
// holds no critical section or mutex; TerminateThread at the target's next
// blocking platform call (wait, sleep, message, socket) made while it holds no
// critical section, where the thread is unwound. A stopped thread therefore
// never keeps a lock that others need.
#pragma once

#include <processthreadsapi_ids.h>
#include <windef.h>
#include <winerror.h>

#ifndef ERROR_SIGNAL_REFCOUNT_EXCEEDED
#define ERROR_SIGNAL_REFCOUNT_EXCEEDED 156L
#endif

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259
#define MAXIMUM_SUSPEND_COUNT 127

// The stack size is a hint: every thread gets at least 256 KiB (default 1 MiB).
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
DWORD WINAPI ResumeThread(HANDLE hThread);   // previous count, 0xFFFFFFFF on failure
DWORD WINAPI SuspendThread(HANDLE hThread);  // previous count, 0xFFFFFFFF on failure
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
void WINAPI ExitThread(DWORD dwExitCode);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Priorities in the device's numbering (0 highest .. 7 idle). They are
// recorded and reported; the host schedules every thread alike.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);

#define TLS_MINIMUM_AVAILABLE 64
#define TLS_OUT_OF_INDEXES 0xFFFFFFFF
DWORD WINAPI TlsAlloc();
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);  // sets ERROR_SUCCESS on success
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
DEVICE_LAYOUT_ASSERT(sizeof(STARTUPINFOW) == 68);
typedef STARTUPINFOW STARTUPINFO;
typedef LPSTARTUPINFOW LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
DEVICE_LAYOUT_ASSERT(sizeof(PROCESS_INFORMATION) == 16);

// Starts the program installed on the device at lpApplicationName (a device
// path such as "\Program Files\Moltra\Moltra_VM.exe"; the device file
// <root>/programs.conf maps it to a host program). lpCommandLine reaches the
// program's WinMain exactly as given. A program that is not installed gives
// FALSE with ERROR_FILE_NOT_FOUND. lpStartupInfo and lpProcessInformation may
// be NULL. hThread of the answer is a second handle to the process (waitable,
// signalled when it ends). With the device profile key
// process.create_mode=record nothing starts: each request is appended to
// <root>/run/create_process.log as "<device path>\t<command line>" and the
// answer is a process that has already ended with exit code 0.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Ends the process with the exit code. Tests can install a hook instead
// (platform::kernel::SetExitProcessHook); then ExitProcess returns after it.
void WINAPI ExitProcess(UINT uExitCode);

// The program's entry point, called by the platform's main (library
// platform_winmain) with the raw command line.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
