/*
 * Copies, appends, measures and formats strings within a stated buffer size and reports the
 * outcome as an HRESULT. The exported functions pass their arguments to four templates, one per
 * kind of work; PrintInto and CatInto finish through CopyInto, so cutting and terminating are
 * decided in one place. Sizes inside the templates are in characters, and the Cb forms convert
 * from bytes first.
 */
#include <strsafe.h>

#include "strings/ms_format.h"

#include <cstring>
#include <string>

namespace {

// Returns max when no terminator lies within max characters, and never reads s[max]. Callers
// recognise an unterminated string by that result.
template <class C>
size_t LengthWithin(const C* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

// Copies at most cchToCopy characters of src (stopping at its terminator)
// into dest, cut to fit and always terminated.
template <class C>
HRESULT CopyInto(C* dest, size_t cchDest, const C* src, size_t cchToCopy)
{
    // With no usable size nothing may be written, so dest stays untouched; the next check can at
    // least leave it empty.
    if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!src || cchToCopy > STRSAFE_MAX_CCH) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    size_t length = LengthWithin(src, cchToCopy);
    // One place is kept for the terminator. "abcdef" into 4 characters has length 6 and n 3, so
    // "abc" is stored and the result is STRSAFE_E_INSUFFICIENT_BUFFER.
    size_t n = length < cchDest ? length : cchDest - 1;
    // memmove keeps the copy correct when src and dest overlap.
    std::memmove(dest, src, n * sizeof(C));
    dest[n] = 0;
    return n == length ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

template <class C>
HRESULT CatInto(C* dest, size_t cchDest, const C* src)
{
    if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    size_t used = LengthWithin(dest, cchDest);
    // Without a terminator inside cchDest there is no end to append at, and dest is left as it is.
    if (used == cchDest)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!src)
        return STRSAFE_E_INVALID_PARAMETER;
    // Only the rest of the buffer is offered. With cchDest 8 and "abcd" in dest, 4 places remain,
    // so adding "xyzw" stores "abcdxyz" and reports the cut.
    return CopyInto(dest + used, cchDest - used, src, STRSAFE_MAX_CCH);
}

template <class C>
HRESULT Length(const C* psz, size_t cchMax, size_t* pcchLength)
{
    HRESULT result = STRSAFE_E_INVALID_PARAMETER;
    size_t length = 0;
    if (psz && cchMax <= STRSAFE_MAX_CCH) {
        length = LengthWithin(psz, cchMax);
        // The terminator itself must lie within cchMax: "abc" succeeds with 4 and fails with 3.
        if (length < cchMax)
            result = S_OK;
        else
            length = 0;
    }
    // The length pointer is optional, and on failure it receives 0.
    if (pcchLength)
        *pcchLength = length;
    return result;
}

// Formats the full text first and cuts it afterwards, so arguments that point into dest are read
// before it changes.
template <class C>
HRESULT PrintInto(C* dest, size_t cchDest, const C* format, va_list args)
{
    if (!dest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    if (!format) {
        dest[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 2)
        platform::strings::FormatWide(text, format, args);
    else
        platform::strings::FormatNarrow(text, format, args);
    // CopyInto stops at the first zero, so a zero character printed by %c ends the stored text.
    return CopyInto(dest, cchDest, text.c_str(), text.size());
}

}  // namespace

HRESULT StringCchVPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, va_list argList)
{
    return PrintInto(pszDest, cchDest, pszFormat, argList);
}

HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    HRESULT result = PrintInto(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return result;
}

HRESULT StringCchVPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, va_list argList)
{
    return PrintInto(pszDest, cchDest, pszFormat, argList);
}

HRESULT StringCchPrintfA(LPSTR pszDest, size_t cchDest, LPCSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    HRESULT result = PrintInto(pszDest, cchDest, pszFormat, args);
    va_end(args);
    return result;
}

HRESULT StringCbPrintfW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // The division drops an odd byte: 9 bytes hold 4 characters. A size of 1 becomes 0 and is
    // rejected.
    HRESULT result = PrintInto(pszDest, cbDest / sizeof(WCHAR), pszFormat, args);
    va_end(args);
    return result;
}

HRESULT StringCchCopyW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc)
{
    return CopyInto(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}

HRESULT StringCchCopyA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc)
{
    return CopyInto(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH);
}

// cchToCopy limits what is read from the source, and stopping there is not a cut: 3 characters of
// "abcdef" into a buffer of 4 return S_OK.
HRESULT StringCchCopyNW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc, size_t cchToCopy)
{
    return CopyInto(pszDest, cchDest, pszSrc, cchToCopy);
}

HRESULT StringCbCopyW(LPWSTR pszDest, size_t cbDest, LPCWSTR pszSrc)
{
    return CopyInto(pszDest, cbDest / sizeof(WCHAR), pszSrc, STRSAFE_MAX_CCH);
}

HRESULT StringCchCatW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszSrc)
{
    return CatInto(pszDest, cchDest, pszSrc);
}

HRESULT StringCchCatA(LPSTR pszDest, size_t cchDest, LPCSTR pszSrc)
{
    return CatInto(pszDest, cchDest, pszSrc);
}

HRESULT StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength)
{
    return Length(psz, cchMax, pcchLength);
}

HRESULT StringCchLengthA(LPCSTR psz, size_t cchMax, size_t* pcchLength)
{
    return Length(psz, cchMax, pcchLength);
}
