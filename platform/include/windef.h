// Basic Windows types for the 32-bit device build. WCHAR is UTF-16 (char16_t),
// and every Win32 integer and handle type is 32 bits wide, as on the phone.
#pragma once

#include <cstddef>
#include <cstdint>

// The system is built as 32-bit programs. The benchmarks also build some of
// its libraries as the machine's own 64-bit code (bench/native defines
// MOLTRA_HOST_BUILD), to time real machine code rather than an emulator's.
#ifndef MOLTRA_HOST_BUILD
static_assert(sizeof(void*) == 4, "the system is built as 32-bit programs");
#endif

// Checks a byte layout of the 32-bit device (a record's size, a field's
// offset). Those layouts are what the device's code and files share, so the
// 32-bit build checks every one; a 64-bit host build keeps the code but
// not the layouts (pointers and DWORDs are 8 bytes there), so it skips them.
#if UINTPTR_MAX == 0xffffffffu
#define DEVICE_LAYOUT_ASSERT(...) static_assert(__VA_ARGS__)
#else
// A condition that always holds, rather than nothing, so the semicolon after each use still ends a
// declaration.
#define DEVICE_LAYOUT_ASSERT(...) static_assert(true)
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPIV
#define CDECL
#define PASCAL
#define FAR
#define NEAR
#define CONST const
#define VOID void
#define IN
#define OUT
#define OPTIONAL
#define UNALIGNED
#define __stdcall
#define __cdecl

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
// A fallback: <cstddef>, included above, already defines NULL.
#define NULL 0
#endif

// An int, so a function may report true with a value other than 1. Test against FALSE or zero, not
// for equality with TRUE.
typedef int BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef unsigned char BYTE;
typedef BYTE BOOLEAN;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef unsigned short WORD;
typedef WORD* PWORD;
typedef WORD* LPWORD;
// Based on long, so it is a different type from UINT even where both have 32 bits. Overloads and
// pointers to the two do not mix.
typedef unsigned long DWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef long LONG;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef unsigned long ULONG;
typedef ULONG* PULONG;
typedef int INT;
typedef INT* PINT;
typedef INT* LPINT;
typedef unsigned int UINT;
typedef UINT* PUINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t __int64;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef uint64_t DWORD64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef uint32_t DWORD32;
// Based on int and so still 32 bits on a 64-bit host, where LONG grows to 64.
typedef int LONG32;
typedef unsigned int ULONG32;

// Pointer-sized (int and unsigned int on the 32-bit build, as on the device).
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
// Long rather than intptr_t, which is int on the 32-bit build. LPARAM and INT_PTR are therefore
// distinct types of equal size.
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef SIZE_T* PSIZE_T;

// A distinct built-in type, not a typedef of an integer or of wchar_t, so wide literals need the u
// prefix and L"..." does not convert.
typedef char16_t WCHAR;
typedef WCHAR* PWCHAR;
typedef WCHAR* LPWCH;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWCH;
typedef CHAR* PCHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR TCHAR;
typedef WCHAR TBYTE;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
// Pastes u onto the argument without expanding it first, so it works on a literal: TEXT("a")
// becomes u"a", but TEXT(NAME) becomes the identifier uNAME.
#define TEXT(s) u##s
#define _T(s) u##s

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// Signed, so on the 32-bit build a failure code such as 0x80070020, with its top bit set, is
// negative, while S_OK is zero.
typedef LONG HRESULT;
typedef WORD ATOM;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD COLORREF;
typedef DWORD* LPCOLORREF;

// Typed handles made by DECLARE_HANDLE convert to this implicitly, but going back takes a cast.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;

// Gives each handle kind its own struct pointer type, so passing an HDC where an HWND is expected
// fails to compile. The struct exists for its type alone; a handle value should not be
// dereferenced.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HIMAGELIST);
DECLARE_HANDLE(HACCEL);
DECLARE_HANDLE(HIMC);
DECLARE_HANDLE(HLOCAL__dummy);
// The same type as HICON, so overloads cannot tell cursors from icons.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HGDIOBJ;
typedef HKEY* PHKEY;
// In C++ the empty list means no parameters, so cast the pointer to the function's real type, such
// as PFN_WAPOPEN, before calling it.
typedef int (*FARPROC)();
typedef int (*NEARPROC)();
typedef int (*PROC)();

#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// Low half first: MAKELONG(0x5678, 0x1234) is 0x12345678. The high half is widened to DWORD before
// the shift so that its top bit does not overflow a signed int.
#define MAKELONG(a, b) \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// The result is unsigned: a packed coordinate of -1 comes out as 65535 and needs a cast to short
// to get its sign back.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The primary language takes the low ten bits and the sublanguage the six above: MAKELANGID(0x09,
// 0x01) is 0x0400 | 0x09 = 0x0409.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
// Red is in the low byte, the reverse of the usual web order: RGB(0x11, 0x22, 0x33) is 0x00332211.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// Carries a 16-bit number in a pointer argument. IS_INTRESOURCE recognises it by the zero high
// part, and that test must come before treating the pointer as a string.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFF
// Needs a real array. Given a WCHAR pointer on the 32-bit build it yields 4 / 2 = 2 without
// complaint.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#define UNREFERENCED_PARAMETER(p) (void)(p)

// A 64-bit count of 100-nanosecond steps since 1601, split in two. Copy the halves into a
// ULARGE_INTEGER for arithmetic instead of casting the pointer, since this struct needs only DWORD
// alignment.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
DEVICE_LAYOUT_ASSERT(sizeof(FILETIME) == 8);

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Counts from 0 for Sunday, whereas wMonth counts from 1 for January.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

// Right and bottom lie just outside the rectangle, so the width is right - left: 10 to 30 is 20
// pixels.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
DEVICE_LAYOUT_ASSERT(sizeof(RECT) == 16);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
DEVICE_LAYOUT_ASSERT(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&

// Compares raw bytes, which equals comparing fields because the 32-bit layout has no padding: 4 +
// 2 + 2 + 8 = 16.
inline bool operator==(const GUID& a, const GUID& b)
{
    const BYTE* pa = reinterpret_cast<const BYTE*>(&a);
    const BYTE* pb = reinterpret_cast<const BYTE*>(&b);
    for (int i = 0; i < 16; ++i)
        if (pa[i] != pb[i])
            return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

// The halves and QuadPart share storage, so writing one changes the other: LowPart 0 with HighPart
// 1 reads as 4294967296. The sign is carried by HighPart, which is unsigned in ULARGE_INTEGER.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// All bits set, not null, so a null check does not catch it. File-opening functions report failure
// with this value, while many other handle functions return null.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
