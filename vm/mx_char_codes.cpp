// US-ASCII converter, the driver that turns UTF-16 into NUL-terminated byte
// strings with any converter, and single UTF-8 characters.
#include "mx_char_codes.h"

#include "mx_native_memory.h"
#include "mx_sections.h"
#include "mx_trace.h"

namespace {

constexpr int kSharedBufferSize = 512;
constexpr unsigned char kQuestionMark = '?';

// The shared conversion buffer (one user at a time) and the empty result of
// a failed conversion; neither is ever freed.
MX_VMBSS(char, g_mxConversionBuffer[kSharedBufferSize]);
MX_VMBSS(char, g_mxEmptyString[1]);

// SharedWhenItFits results last only until the next conversion into the shared buffer; NewBlock
// results belong to the caller.
enum class Storage { SharedWhenItFits, NewBlock };

struct DriverTexts {
    const char* countFailed;
    const char* allocFailed;
    const char* transFailed;
};

// Runs the converter twice, first to count the bytes and then to write them into a buffer of that
// size plus a terminator. On failure it traces the text of the calling variant and returns null
// with *byteLength at 0. A length of 0 is valid, even with null characters, and gives an empty
// string.
char* ToNative(const WCHAR* characters, int length, int* byteLength, mxFromUnicodeConverter converter, int flags,
               Storage storage, const DriverTexts& texts)
{
    *byteLength = 0;
    if (length < 0 || (length > 0 && !characters) || !converter) {
        mxTrace_error("%s", texts.countFailed);
        return nullptr;
    }
    int needed = 0;
    // Without MX_CHARCODES_FULL_COUNT this may be only an estimate. One that is too high merely
    // wastes space, but one that is too low makes the second pass fail. With US-ASCII and
    // MX_CHARCODES_RAW, "a" followed by U+3042 is estimated at 2 bytes but needs 3, so raw output
    // needs the full count.
    if (converter(characters, 0, length, nullptr, 0, 0, &needed, nullptr, flags | MX_CHARCODES_COUNT) < 0 ||
        needed < 0) {
        mxTrace_error("%s", texts.countFailed);
        return nullptr;
    }

    char* buffer;
    // The shared buffer takes results of up to 510 counted bytes; from 511 on a new block is used.
    if (storage == Storage::SharedWhenItFits && needed + 1 < kSharedBufferSize) {
        buffer = g_mxConversionBuffer;
    } else {
        buffer = static_cast<char*>(mxMemory_allocPointer(needed + 1));
        if (!buffer) {
            mxTrace_error("%s", texts.allocFailed);
            return nullptr;
        }
    }

    // The converter stops short only when the count was too low; a result
    // that is not the whole source is a failure even when it is not negative
    // (US-ASCII reports a stop before the first character as 0).
    int reached = 0;
    int consumed = converter(characters, 0, length, reinterpret_cast<unsigned char*>(buffer), 0, needed, &reached,
                             nullptr, flags & ~MX_CHARCODES_COUNT);
    if (consumed != length || reached < 0 || reached > needed) {
        mxTrace_error("%s", texts.transFailed);
        if (buffer != g_mxConversionBuffer)
            mxMemory_freePointer(buffer);
        return nullptr;
    }
    // There is room for the terminator because reached is at most needed and the buffer holds
    // needed + 1 bytes.
    buffer[reached] = '\0';
    *byteLength = reached;
    return buffer;
}

}  // namespace

int mxAscii_fromUnicode(const WCHAR* source, int srcStart, int srcEnd, unsigned char* destination, int dstStart,
                        int dstEnd, int* destPosition, int* unconvertible, int flags)
{
    // The quick estimate takes one byte per character without reading the source. It is exact when
    // each unconvertible character is replaced, too high when they are dropped and too low when
    // they go through raw.
    if ((flags & MX_CHARCODES_COUNT) && !(flags & MX_CHARCODES_FULL_COUNT)) {
        int count = srcEnd > srcStart ? srcEnd - srcStart : 0;
        *destPosition = count;
        return count;
    }

    const bool counting = (flags & MX_CHARCODES_COUNT) != 0;
    int position = dstStart;
    int missing = 0;
    int i = srcStart;
    for (; i < srcEnd; ++i) {
        WCHAR c = source[i];
        unsigned char bytes[2];
        int size = 0;
        // With neither MX_CHARCODES_REPLACE nor MX_CHARCODES_RAW, size stays 0: the character
        // vanishes from the output but still counts as missing. If both are set, replacement wins.
        bool noCode = c > 0x7F;
        if (!noCode) {
            bytes[size++] = static_cast<unsigned char>(c);
        } else if (flags & MX_CHARCODES_REPLACE) {
            // The cast to a byte keeps bits 16 to 23 only; flags of 0x002A0008 replace with 0x2A,
            // "*".
            unsigned char replacement = static_cast<unsigned char>(static_cast<unsigned>(flags) >> 16);
            bytes[size++] = replacement ? replacement : kQuestionMark;
        } else if (flags & MX_CHARCODES_RAW) {
            // U+3042 becomes the bytes 0x30 0x42.
            bytes[size++] = static_cast<unsigned char>(c >> 8);
            bytes[size++] = static_cast<unsigned char>(c);
        }
        if (!counting) {
            // Checked for the whole character before anything is written, so a raw pair is never
            // split at the end of the destination.
            if (size > dstEnd - position) {
                *destPosition = position;
                if (unconvertible)
                    *unconvertible = missing;
                return -(i - srcStart);
            }
            for (int k = 0; k < size; ++k)
                destination[position + k] = bytes[k];
        }
        position += size;
        missing += noCode ? 1 : 0;
    }
    *destPosition = position;
    if (unconvertible)
        *unconvertible = missing;
    return i - srcStart;
}

char* mxCharCodes_unicode2nativeWithBuffer(const WCHAR* characters, int length, int* byteLength,
                                           mxFromUnicodeConverter converter, int flags)
{
    static const DriverTexts texts = {
        "[mxCharCodes_unicode2nativeWithBuffer] count failed.\n",
        "[mxCharCodes_unicode2nativeWithBuffer] alloc memory failed.\n",
        "[mxCharCodes_unicode2nativeWithBuffer] trans failed.\n",
    };
    char* result = ToNative(characters, length, byteLength, converter, flags, Storage::SharedWhenItFits, texts);
    // Callers get a usable string even after a failure. Since *byteLength is 0 for an empty source
    // too, the length alone does not reveal an error.
    return result ? result : g_mxEmptyString;
}

// The result never lies in the shared buffer, so it survives later conversions and several can be
// held at once.
char* mxCharCodes_unicode2nativeWithAlloc(const WCHAR* characters, int length, int* byteLength,
                                          mxFromUnicodeConverter converter, int flags)
{
    static const DriverTexts texts = {
        "[mxCharCodes_unicode2nativeWithAlloc] count failed.\n",
        "[mxCharCodes_unicode2nativeWithAlloc] alloc memory failed.\n",
        "[mxCharCodes_unicode2nativeWithAlloc] trans failed.\n",
    };
    return ToNative(characters, length, byteLength, converter, flags, Storage::NewBlock, texts);
}

// The text may sit in the shared buffer, so use it up before the next conversion that could
// overwrite it.
char* mxCharCodes_unicode2native(const WCHAR* characters, int length, int* byteLength)
{
    return mxCharCodes_unicode2nativeWithBuffer(characters, length, byteLength, mxAscii_fromUnicode,
                                                MX_CHARCODES_REPLACE);
}

char* mxCharCodes_unicode2nativeAlloc(const WCHAR* characters, int length, int* byteLength)
{
    return mxCharCodes_unicode2nativeWithAlloc(characters, length, byteLength, mxAscii_fromUnicode,
                                               MX_CHARCODES_REPLACE);
}

void mxCharCodes_release(char* bytes)
{
    // The two static buffers are recognised by address, so any result of the converting functions
    // can be passed here, null included.
    if (bytes && bytes != g_mxConversionBuffer && bytes != g_mxEmptyString)
        mxMemory_freePointer(bytes);
}

// The return value tells only whether the character is valid, not how many bytes it took. Input
// cut off in mid-character gives the same 0 as malformed input.
int mxUtf8_decodeChar(const unsigned char* bytes, int available, int* character)
{
    *character = 0xFFFD;
    if (!bytes || available < 1)
        return 0;
    unsigned b0 = bytes[0];
    if (b0 < 0x80) {
        *character = static_cast<int>(b0);
        return 1;
    }
    // 0xC3 0xA9 gives (3 << 6) | 0x29 = U+00E9. A result below 0x80 is an overlong form and
    // refused: 0xC1 0x81 would be another spelling of "A".
    if ((b0 & 0xE0) == 0xC0 && available >= 2 && (bytes[1] & 0xC0) == 0x80) {
        unsigned c = ((b0 & 0x1F) << 6) | (bytes[1] & 0x3Fu);
        if (c < 0x80)
            return 0;
        *character = static_cast<int>(c);
        return 1;
    }
    if ((b0 & 0xF0) == 0xE0 && available >= 3 && (bytes[1] & 0xC0) == 0x80 && (bytes[2] & 0xC0) == 0x80) {
        unsigned c = ((b0 & 0x0F) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
        // Below 0x800 the form is overlong. The surrogate range is refused as well, so 0xED 0xA0
        // 0x80, which yields 0xD800, is not a character.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        *character = static_cast<int>(c);
        return 1;
    }
    return 0;
}

int mxUtf8_encodeChar(int c, unsigned char* buffer, int capacity)
{
    // Four bytes are demanded for every character, though at most three are written; a buffer of
    // three fails even for "A".
    if (capacity < 4)
        return -1;
    // Only UTF-16 code units come here; anything else has no three-byte form.
    if (c < 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    if (c < 0x80) {
        buffer[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        buffer[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        buffer[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    // U+3042 splits into 3, 1 and 2 and becomes 0xE3 0x81 0x82.
    buffer[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    buffer[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    buffer[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
}
