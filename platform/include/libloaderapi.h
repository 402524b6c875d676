// Modules and resources.
//
// A module is one of:
//   - the program itself (GetModuleHandleW(NULL));
//   - a device library of the platform ("cellcore.dll", "ril.dll", ...),
//     whose functions the platform provides; a device profile can leave a
//     library out ("library.<lower-case name>=0"), and loading it then fails
//     with ERROR_MOD_NOT_FOUND as on a phone without it;
//   - a plug-in: a shared object named by its host path, or a library
//     installed on the device (programs.conf maps its device path to the
//     shared object, as it maps programs). A bare name ("filter.dll") is
//     looked for in the program's folder, then in \Windows; a name without
//     extension means ".dll". A plug-in's exported DllMain, when it has one,
//     is called with DLL_PROCESS_ATTACH when it is loaded (FALSE refuses the
//     load: ERROR_DLL_INIT_FAILED) and with DLL_PROCESS_DETACH before its
//     last FreeLibrary unloads it; threads are not announced. A plug-in
//     calls the platform of the program that loads it;
//   - a language module loaded with LOAD_LIBRARY_AS_DATAFILE from a device
//     path ("<program>.exe.0409.mui").
//
// Resource lookups on the program's own instance are answered from the
// program's language module for the device's UI language (falling back to
// 0409), as the device's loader redirects them; the program image itself
// holds no resources.
//
// LoadStringW has two pointer forms besides the copying one: with a NULL
// buffer the return value is the address of the string (terminated, and
// preceded by its length as a WORD); with a buffer and cchBufferMax 0 the
// address is stored in the buffer and the length returned.
#pragma once

#include <windef.h>

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

// The reasons a plug-in's DllMain(HINSTANCE, DWORD reason, LPVOID) is given.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// By name, or by ordinal with MAKEINTRESOURCE(n). Both widths of name are
// accepted, as the device's own headers offer both.
FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
FARPROC WINAPI GetProcAddressA(HMODULE hModule, LPCSTR lpProcName);
inline FARPROC GetProcAddress(HMODULE hModule, LPCWSTR lpProcName)
{
    return GetProcAddressW(hModule, lpProcName);
}
inline FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    return GetProcAddressA(hModule, lpProcName);
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define FindResource FindResourceW
#define FindResourceEx FindResourceExW
#define LoadString LoadStringW
