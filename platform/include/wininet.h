// WinInet: session handles and the proxy query. The process-wide proxy (a
// NULL handle, or a session opened with INTERNET_OPEN_TYPE_PRECONFIG) comes
// from the device profile:
//   wininet.proxy=host:port        the proxy; absent or empty = direct
//   wininet.proxy_bypass=<list>    hosts reached without it
#pragma once

#include <winbase.h>
#include <windef.h>
#include <winerror.h>

typedef void* HINTERNET;
typedef HINTERNET* LPHINTERNET;

// InternetOpenW access types.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_FLAG_ASYNC 0x10000000

// Options.
#define INTERNET_OPTION_PROXY 38

typedef struct {
    DWORD dwAccessType;
    LPCWSTR lpszProxy;
    LPCWSTR lpszProxyBypass;
} INTERNET_PROXY_INFO, *LPINTERNET_PROXY_INFO;
static_assert(sizeof(INTERNET_PROXY_INFO) == 12);

// Errors.
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags);
// INTERNET_OPTION_PROXY: a buffer too small (or NULL) fails with
// ERROR_INSUFFICIENT_BUFFER and gives the size needed; the strings follow
// the INTERNET_PROXY_INFO in the caller's buffer.
BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength);
BOOL WINAPI InternetCloseHandle(HINTERNET hInternet);

// There is no URL cache: FALSE with ERROR_FILE_NOT_FOUND for any URL (so
// nothing cached can stand in for a fresh download).
BOOL WINAPI DeleteUrlCacheEntryW(LPCWSTR lpszUrlName);
