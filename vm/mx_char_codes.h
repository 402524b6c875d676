// Converters between Java's UTF-16 and the byte encodings of the VM side:
// Shift_JIS (the i18n reader and writer classes), US-ASCII (the wrapper's
// native code page, used for connector schemes and class names) and single
// UTF-8 characters.
//
// All converters of one direction share a calling convention, so one driver
// (mxCharCodes_unicode2nativeWithBuffer) runs any of them. Each can count
// only, convert, and treat characters without a code in three ways: replace,
// pass through raw, or drop (always counted).
//
// VM execution thread only.
#pragma once

#include <windows.h>

// Flags of the converters (bits); bits 16-31 may carry a replacement.
enum : int {
    MX_CHARCODES_COUNT = 2,       // count only: the destination is not written
    MX_CHARCODES_FULL_COUNT = 4,  // with COUNT: run the full conversion (else a quick estimate)
    MX_CHARCODES_REPLACE = 8,     // replace each unconvertible character
    MX_CHARCODES_RAW = 16,        // pass each unconvertible character through raw
};

// UTF-16 -> bytes: converts source[srcStart, srcEnd) into
// destination[dstStart, dstEnd). destPosition gets the destination position
// reached, unconvertible (may be null) the number of characters without a
// code. Returns the number of source characters consumed, or a negative value
// when the destination is too small.
typedef int (*mxFromUnicodeConverter)(const WCHAR* source, int srcStart, int srcEnd, unsigned char* destination,
                                      int dstStart, int dstEnd, int* destPosition, int* unconvertible, int flags);

// Bytes -> UTF-16: as above the other way; pending (may be null) carries a
// lead byte that ended one call into the next. Returns the number of source
// bytes consumed, or -1 when the destination is too small.
typedef int (*mxToUnicodeConverter)(const unsigned char* source, int srcStart, int srcEnd, WCHAR* destination,
                                    int dstStart, int dstEnd, int* destPosition, unsigned char* pending,
                                    int* unconvertible, int flags);

// ---- Shift_JIS ----------------------------------------------------------------------

// Unconvertible: MX_CHARCODES_REPLACE writes bits 16-31 of the flags as two
// bytes (high, low) when bits 24-31 are set, else the byte in bits 16-23,
// "?" when none is given; MX_CHARCODES_RAW writes the character's two bytes,
// high first. A character whose bytes do not fit stops the conversion: -1.
// The estimate (COUNT without FULL_COUNT) takes 1 byte for the characters
// that may have a one-byte code and 2 for all others; destPosition = that
// count.
int mxSjis_fromUnicode(const WCHAR* source, int srcStart, int srcEnd, unsigned char* destination, int dstStart,
                       int dstEnd, int* destPosition, int* unconvertible, int flags);

// A non-zero *pending is the lead byte of the first character. A lead byte
// that ends the source goes to *pending and counts as consumed; without a
// pending cell it is left unconsumed for the caller's next call. The cell is
// only ever written, never cleared. Unconvertible: MX_CHARCODES_REPLACE gives
// the character in bits 16-31 of the flags when they exceed 0xFFFF, else
// U+FFFD; MX_CHARCODES_RAW gives (lead << 8) + trail, or the single byte.
// The estimate counts a lead byte and the byte after it as one character,
// every other byte as one; destPosition = that count.
int mxSjis_toUnicode(const unsigned char* source, int srcStart, int srcEnd, WCHAR* destination, int dstStart,
                     int dstEnd, int* destPosition, unsigned char* pending, int* unconvertible, int flags);

// ---- US-ASCII -----------------------------------------------------------------------

// Characters up to U+007F are their own byte. Unconvertible:
// MX_CHARCODES_REPLACE writes the byte in bits 16-23 of the flags ("?" when
// 0), MX_CHARCODES_RAW the two bytes high, low. A full destination stops the
// conversion; the result is then minus the number of characters converted
// before the stop (so 0 when none was: compare with the source length).
int mxAscii_fromUnicode(const WCHAR* source, int srcStart, int srcEnd, unsigned char* destination, int dstStart,
                        int dstEnd, int* destPosition, int* unconvertible, int flags);

// ---- Native strings ----------------------------------------------------------------

// Converts characters[0, length) with converter and flags into a
// NUL-terminated byte string; *byteLength gets its length. The result is the
// shared 512-byte conversion buffer when it fits there, else a new block.
// Failure (traced): *byteLength = 0 and the static empty string. Release the
// result with mxCharCodes_release. One user of the shared buffer at a time.
char* mxCharCodes_unicode2nativeWithBuffer(const WCHAR* characters, int length, int* byteLength,
                                           mxFromUnicodeConverter converter, int flags);
// The same, always in a new block of native memory (the caller frees it with
// mxMemory_freePointer); null on failure.
char* mxCharCodes_unicode2nativeWithAlloc(const WCHAR* characters, int length, int* byteLength,
                                          mxFromUnicodeConverter converter, int flags);
// US-ASCII with "?" for every other character.
char* mxCharCodes_unicode2native(const WCHAR* characters, int length, int* byteLength);
char* mxCharCodes_unicode2nativeAlloc(const WCHAR* characters, int length, int* byteLength);
// Frees a result of the conversions above unless it is the shared buffer or
// the static empty string.
void mxCharCodes_release(char* bytes);

// ---- Single UTF-8 characters -------------------------------------------------------

// Decodes the character at bytes (available bytes readable): 1 and the
// character when it is a valid one-, two- or three-byte form (no overlong
// forms, no surrogates); else 0 and U+FFFD. The byte count follows from the
// first byte.
int mxUtf8_decodeChar(const unsigned char* bytes, int available, int* character);
// Encodes c into buffer: the byte count 1, 2 or 3; 0 for a surrogate; -1
// when capacity < 4.
int mxUtf8_encodeChar(int c, unsigned char* buffer, int capacity);
