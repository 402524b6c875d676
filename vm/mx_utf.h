// Conversions between UTF-8 and UTF-16 shared by the property and attribute
// readers and the string natives. Both work on index ranges of caller buffers
// so that a caller can convert a long text in pieces.
#pragma once

#include <windows.h>

// Flags of mxUtf_utf8ToUtf16.
constexpr int kMxUtfCountOnly = 2;  // count the characters, write nothing
constexpr int kMxUtfReplace = 8;    // a malformed sequence becomes U+FFFD
                                    // (or the character in bits 16-31 of the flags)

// Converts source[start, end) into destination[destStart, destEnd). Each
// code unit is encoded on its own (1, 2 or 3 bytes), a surrogate pair as one
// character of 4 bytes; a lone surrogate unit counts as an error and
// produces nothing. Returns the number of source units
// converted, or -1 when the destination ran out (produced then tells how many
// bytes were written) or the arguments are inconsistent.
int mxUtf_utf16ToUtf8(const WCHAR* source, int start, int end, unsigned char* destination, int destStart,
                      int destEnd, int* produced, int* errors, int flags);

// Converts (or, with kMxUtfCountOnly, counts) source[start, end) into
// destination[destStart, destEnd); a 4-byte sequence (a character beyond
// U+FFFF) becomes a surrogate pair. A sequence that the input cuts off is not
// consumed: its lead byte is reported through danglingLead (-1 when none).
// Returns the number of source bytes consumed (examined, when counting), -2
// when the destination is full (produced = characters written so far), or -1
// for inconsistent arguments.
int mxUtf_utf8ToUtf16(const unsigned char* source, int start, int end, WCHAR* destination, int destStart,
                      int destEnd, int* produced, int* danglingLead, int* errors, int flags);
