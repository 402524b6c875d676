/*
 * Converts text between UTF-16 and the two supported encodings, Windows-1252 and UTF-8, and
 * reports the system code pages. Both conversion calls follow the same path: settle the encoding,
 * check arguments and flags, convert the whole input into a temporary string, then return its
 * length or copy it out. Because the copy comes last, a failed conversion or a short buffer leaves
 * the caller's text buffer untouched.
 */
#include "strings/code_page.h"

#include "core/trace.h"
#include "core/utf.h"

#include <cstring>
#include <string>

#include <windows.h>

namespace platform::strings {

namespace {

// 0x80-0x9F of Windows-1252; 0 marks the undefined bytes.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// CP_ACP and CP_OEMCP are converted as this page too. The kHigh table belongs to it, so the number
// cannot be changed alone.
constexpr UINT kSystemCodePage = 1252;

enum class Encoding { Utf8, Cp1252, Unsupported };

// Page numbers outside these cases, CP_THREAD_ACP among them, are unsupported, and the callers
// trace and refuse them.
Encoding EncodingOf(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case kSystemCodePage: return Encoding::Cp1252;
    case CP_UTF8: return Encoding::Utf8;
    default: return Encoding::Unsupported;
    }
}

// Zero can stand for failure because the conversions refuse empty input, and so a success yields
// at least one unit or byte.
int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Decodes UTF-8; invalid sequences (overlong, surrogates, beyond U+10FFFF,
// cut short) become U+FFFD per maximal bad subpart, or fail when strict.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out)
{
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        // These bounds narrow only the first continuation byte; later ones may be 0x80 to 0xBF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall to the last branch, as do stray
        // continuation bytes and F5 and above.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // E0 followed by less than A0 would be overlong, and ED followed by more than 9F would
            // be a surrogate. F0 and F4 below are bounded likewise against overlong forms and
            // values past U+10FFFF.
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        } else {
            if (strict)
                return false;
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char c = j < n ? s[j] : 0;
            unsigned char low = k == 0 ? lo : 0x80, high = k == 0 ? hi : 0xBF;
            if (j >= n || c < low || c > high) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // j stands on the first byte that did not fit, which is decoded again as a new start: E2
        // 82 41 gives one U+FFFD and then "A".
        if (!ok) {
            if (strict)
                return false;
            out.push_back(0xFFFD);
            i = j;  // the bytes read so far form the bad subpart
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return true;
}

// A surrogate without its partner becomes U+FFFD (EF BF BD), or fails when strict; in that case
// out may already hold the text before it.
bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins the pair into one code point, D83D DE00 giving U+1F600, and the extra step of
            // i keeps the second half from being read as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict)
                return false;
            cp = 0xFFFD;
        }
        // The value alone decides the length: U+20AC is below 0x10000 and takes three bytes, E2 82
        // AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

}  // namespace

// Undefined bytes pass through as the control character of the same value: 0x80 gives U+20AC, but
// 0x81 gives U+0081. Strict callers must ask Cp1252Undefined first.
char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    char16_t unit = kHigh[byte - 0x80];
    return unit ? unit : byte;
}

bool Cp1252Undefined(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] == 0;
}

// The inverse of Cp1252ToUnicode, so every byte survives a round trip. Gives -1 when the page has
// no such character.
int UnicodeToCp1252(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    // A zero entry matches only its own position: U+0081 gives 0x81, while U+0080 gives -1 because
    // byte 0x80 is the euro sign.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit || (kHigh[i] == 0 && unit == 0x80 + i))
            return 0x80 + i;
    return -1;
}

}  // namespace platform::strings

using platform::strings::Encoding;

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar)
{
    using namespace platform::strings;
    Encoding encoding = EncodingOf(CodePage);
    if (encoding == Encoding::Unsupported) {
        platform::core::TraceUnsupported("MultiByteToWideChar", ("code page " + std::to_string(CodePage)).c_str());
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A null output buffer is accepted only with a size of 0, which asks for the length needed.
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD allowed = encoding == Encoding::Utf8 ? MB_ERR_INVALID_CHARS : MB_ERR_INVALID_CHARS | MB_PRECOMPOSED;
    if (dwFlags & ~allowed) {
        platform::core::TraceUnsupported("MultiByteToWideChar", "flags");
        return Fail(ERROR_INVALID_FLAGS);
    }
    bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    // A length of -1 takes in the terminator, which is then converted and counted; an explicit
    // length adds none.
    size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);

    std::u16string out;
    if (encoding == Encoding::Utf8) {
        if (!DecodeUtf8(bytes, length, strict, out))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        out.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            if (strict && Cp1252Undefined(bytes[i]))
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            out.push_back(Cp1252ToUnicode(bytes[i]));
        }
    }
    if (cchWideChar == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cchWideChar))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

// Mirrors MultiByteToWideChar, with sizes in bytes on the output side.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar)
{
    using namespace platform::strings;
    Encoding encoding = EncodingOf(CodePage);
    if (encoding == Encoding::Unsupported) {
        platform::core::TraceUnsupported("WideCharToMultiByte", ("code page " + std::to_string(CodePage)).c_str());
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t length = cchWideChar == -1 ? platform::core::Length16(lpWideCharStr) + 1
                                      : static_cast<size_t>(cchWideChar);

    std::string out;
    if (encoding == Encoding::Utf8) {
        // UTF-8 can hold everything; a default character makes no sense there.
        if (lpDefaultChar || lpUsedDefaultChar)
            return Fail(ERROR_INVALID_PARAMETER);
        if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
            platform::core::TraceUnsupported("WideCharToMultiByte", "flags");
            return Fail(ERROR_INVALID_FLAGS);
        }
        if (!EncodeUtf8(lpWideCharStr, length, (dwFlags & WC_ERR_INVALID_CHARS) != 0, out))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        // WC_NO_BEST_FIT_CHARS is accepted without further effect, since UnicodeToCp1252 makes
        // only exact matches.
        if (dwFlags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) {
            platform::core::TraceUnsupported("WideCharToMultiByte", "flags");
            return Fail(ERROR_INVALID_FLAGS);
        }
        // Only the first byte of the caller's default string is used.
        char defaultChar = lpDefaultChar ? *lpDefaultChar : '?';
        bool usedDefault = false;
        out.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            int byte = UnicodeToCp1252(lpWideCharStr[i]);
            if (byte < 0) {
                usedDefault = true;
                out.push_back(defaultChar);
                // A surrogate pair is one character and gets one default byte.
                if (lpWideCharStr[i] >= 0xD800 && lpWideCharStr[i] <= 0xDBFF && i + 1 < length &&
                    lpWideCharStr[i + 1] >= 0xDC00 && lpWideCharStr[i + 1] <= 0xDFFF)
                    ++i;
            } else {
                out.push_back(static_cast<char>(byte));
            }
        }
        // Set before the size checks below, so a length query or a call with too small a buffer
        // reports it as well.
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    if (cbMultiByte == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

UINT WINAPI GetACP()
{
    return platform::strings::kSystemCodePage;
}
// The same page as GetACP, in line with EncodingOf, which treats CP_OEMCP and CP_ACP alike.
UINT WINAPI GetOEMCP()
{
    return platform::strings::kSystemCodePage;
}
