// The wide C-library functions the system uses, for UTF-16 (char16_t)
// strings: wcslen, wcscpy, _wcsicmp, swprintf and the rest of the family.
//
// The host C library's wide functions work on 32-bit wchar_t, so every one of
// them is provided here again as an overload for char16_t in the global
// namespace. Case folding covers ASCII and Latin-1 (plus U+0178/U+00FF), as
// the device folds; character classes beyond Latin-1 are not classified.
//
// The printf family follows the device's C library, not ISO C:
//   - in a wide format %s and %c take wide arguments and %S and %C narrow ones;
//     in a narrow format it is the other way round; the prefix h forces
//     narrow, l and w force wide;
//   - size prefixes h, l, ll, L, I, I32, I64; %p prints 8 upper-case hex digits;
//   - a null string pointer prints "(null)";
//   - floating exponents have three digits (1.500000e+000); infinities and
//     NaNs print as "inf" and "nan" (the device's own spellings are not kept);
//   - narrow text entering a wide output, and wide text entering a narrow one,
//     goes through the system code page (1252; '?' for what it cannot hold);
//   - %n writes nothing (it is refused and traced, as the device's library
//     refuses it by default).
// The counted forms (_snwprintf, _vsnprintf, ...) return -1 when the output
// was cut and then do not terminate; a result that fits the count exactly is
// not terminated either.
#pragma once

#include <windef.h>

#include <cstdarg>
#include <cstdlib>
// The C library's wide headers come first: their std:: using-declarations
// must see only the wchar_t functions, or the standard library's own uses of
// std::wcstol and friends become ambiguous.
#include <cwchar>
#include <cwctype>

// Lengths, copies, comparisons and searches.
size_t wcslen(const char16_t* s);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
char16_t* wcscat(char16_t* dst, const char16_t* src);
char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
const char16_t* wcsstr(const char16_t* s, const char16_t* find);
char16_t* wcsstr(char16_t* s, const char16_t* find);
// The two-argument form of the device: the position is kept per thread.
char16_t* wcstok(char16_t* s, const char16_t* delimiters);
char16_t* wmemcpy(char16_t* dst, const char16_t* src, size_t n);

int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* _wcsdup(const char16_t* s);  // malloc'd; free() it
char16_t* _wcslwr(char16_t* s);
char16_t* _wcsupr(char16_t* s);
#define wcsicmp _wcsicmp
#define wcsnicmp _wcsnicmp

// Characters.
char16_t towupper(char16_t c);
char16_t towlower(char16_t c);
int iswspace(char16_t c);
int iswdigit(char16_t c);
int iswalpha(char16_t c);

// Numbers.
long wcstol(const char16_t* s, char16_t** end, int base);
unsigned long wcstoul(const char16_t* s, char16_t** end, int base);
double wcstod(const char16_t* s, char16_t** end);
int _wtoi(const char16_t* s);
long _wtol(const char16_t* s);
char16_t* _itow(int value, char16_t* buffer, int radix);
char16_t* _ltow(long value, char16_t* buffer, int radix);
char16_t* _ultow(unsigned long value, char16_t* buffer, int radix);

// Scanning: %d %i %u %x %X %o %c %s %S %e %f %g (with h, l, ll, I64 and
// widths), %*, %% and literal text; returns the number of fields assigned, or
// EOF (-1) when the input ends before the first conversion.
int swscanf(const char16_t* input, const char16_t* format, ...);
int vswscanf(const char16_t* input, const char16_t* format, va_list args);

// The printf family (see the top of this file).
int swprintf(char16_t* buffer, const char16_t* format, ...);
int vswprintf(char16_t* buffer, const char16_t* format, va_list args);
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int _scwprintf(const char16_t* format, ...);
int _vscwprintf(const char16_t* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);

// The window-system formatter: at most 1024 characters including the
// terminator; returns the characters written without the terminator.
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW

// The kernel's string functions. The comparisons are ordinal (with the case
// folding above), not linguistic.
int WINAPI lstrlenW(LPCWSTR s);  // 0 for NULL
LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src);
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW

// In-place case conversion. A pointer whose high word is zero is one
// character, converted and returned in the low word.
LPWSTR WINAPI CharUpperW(LPWSTR s);
LPWSTR WINAPI CharLowerW(LPWSTR s);
#define CharUpper CharUpperW
#define CharLower CharLowerW
