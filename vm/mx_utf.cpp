/*
 * Converts text between UTF-16 and UTF-8 over index ranges of caller buffers, one character at a
 * time. Both converters check that a whole character fits before storing it and report their
 * counts through optional out-pointers. The UTF-8 side sizes a sequence from its lead byte and
 * then validates the decoded value, while its counting mode goes by lead bytes alone. No state is
 * kept between calls.
 */
#include "mx_utf.h"

namespace {

void Store(int* out, int value)
{
    if (out)
        *out = value;
}

// Judges by the lead byte alone, so 0xC0 and 0xC1 pass as two-byte leads here and are rejected
// later by the converter's minimum-value check.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    // Characters beyond U+FFFF: four bytes, two UTF-16 units (a surrogate
    // pair) on the Java side.
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;  // a continuation byte or a lead byte this encoding never uses
}

// Continuation bytes are stepped over unchecked, so for malformed input the count can differ from
// what a conversion produces.
int CountCharacters(const unsigned char* source, int start, int end, int* produced)
{
    int count = 0;
    int at = start;
    while (at < end) {
        int length = SequenceLength(source[at]);
        if (length == 0) {
            ++at;
            continue;
        }
        count += length == 4 ? 2 : 1;
        at += length;
    }
    // A sequence cut off by the end is counted in full, and its length may carry the index past
    // the range.
    if (at > end)
        at = end;
    Store(produced, count);
    return at - start;
}

}  // namespace

int mxUtf_utf16ToUtf8(const WCHAR* source, int start, int end, unsigned char* destination, int destStart,
                      int destEnd, int* produced, int* errors, int flags)
{
    // Cleared before the argument checks, so the outputs are defined even when the call returns
    // -1.
    Store(produced, 0);
    Store(errors, 0);
    if (!source || start < 0 || start > end || destStart < 0 || destStart > destEnd ||
        (!destination && destStart != destEnd))
        return -1;
    int out = destStart;
    int errorCount = 0;
    int at = start;
    for (; at < end; ++at) {
        unsigned unit = source[at];
        // The low half must lie inside the range: a high surrogate in the last position counts as
        // lone, so a caller working in pieces must not split a pair.
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && at + 1 < end && source[at + 1] >= 0xDC00 &&
                          source[at + 1] <= 0xDFFF;
        if (!pair && unit >= 0xD800 && unit <= 0xDFFF) {
            ++errorCount;
            continue;
        }
        int length = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (destEnd - out < length) {
            Store(produced, out - destStart);
            Store(errors, errorCount);
            return -1;
        }
        if (pair) {
            // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, stored as F0 9F 98
            // 80.
            const unsigned value = 0x10000 + ((unit - 0xD800) << 10) + (source[at + 1] - 0xDC00u);
            destination[out++] = static_cast<unsigned char>(0xF0 | (value >> 18));
            destination[out++] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
            destination[out++] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
            destination[out++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
            ++at;
        } else if (length == 1) {
            destination[out++] = static_cast<unsigned char>(unit);
        } else if (length == 2) {
            destination[out++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            destination[out++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else {
            destination[out++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
            destination[out++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            destination[out++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    Store(produced, out - destStart);
    Store(errors, errorCount);
    return at - start;
}

int mxUtf_utf8ToUtf16(const unsigned char* source, int start, int end, WCHAR* destination, int destStart,
                      int destEnd, int* produced, int* danglingLead, int* errors, int flags)
{
    Store(produced, 0);
    Store(danglingLead, -1);
    Store(errors, 0);
    if (!source || start < 0 || start > end)
        return -1;
    // Counting returns before the destination is checked, so it may be null in this mode.
    if (flags & kMxUtfCountOnly)
        return CountCharacters(source, start, end, produced);
    if (destStart < 0 || destStart > destEnd || (!destination && destStart != destEnd))
        return -1;

    // Flags of 0x003F0008 replace with '?'; zero upper bits select U+FFFD.
    WCHAR replacement = (flags >> 16) != 0 ? static_cast<WCHAR>(flags >> 16) : WCHAR(0xFFFD);
    int out = destStart;
    int errorCount = 0;
    int at = start;
    while (at < end) {
        unsigned char lead = source[at];
        int length = SequenceLength(lead);
        // A stray byte is skipped without counting as an error or producing a replacement.
        if (length == 0) {
            ++at;
            continue;
        }
        if (end - at < length) {
            // The rest of this character comes with the caller's next piece.
            Store(danglingLead, lead);
            break;
        }
        unsigned value;
        bool valid;
        if (length == 1) {
            value = lead;
            valid = true;
        } else if (length == 2) {
            unsigned char c1 = source[at + 1];
            value = ((lead & 0x1Fu) << 6) | (c1 & 0x3Fu);
            // The lower bound rejects overlong forms: C0 80 decodes to 0, which belongs in one
            // byte.
            valid = (c1 & 0xC0) == 0x80 && value >= 0x80;
        } else if (length == 3) {
            unsigned char c1 = source[at + 1];
            unsigned char c2 = source[at + 2];
            // ED A0 80 decodes to 0xD800; surrogate values are refused in this form.
            value = ((lead & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu);
            valid = (c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && value >= 0x800 &&
                    (value < 0xD800 || value > 0xDFFF);
        } else {
            unsigned char c1 = source[at + 1];
            unsigned char c2 = source[at + 2];
            unsigned char c3 = source[at + 3];
            value = ((lead & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((c2 & 0x3Fu) << 6) | (c3 & 0x3Fu);
            valid = (c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && (c3 & 0xC0) == 0x80 && value >= 0x10000 &&
                    value <= 0x10FFFF;
        }
        if (!valid) {
            // Errors are counted in bytes here, a bad three-byte sequence adding 3, whereas the
            // other direction counts units.
            errorCount += length;
            if (!(flags & kMxUtfReplace)) {
                at += length;
                continue;
            }
            value = replacement;
        }
        const int units = value > 0xFFFF ? 2 : 1;
        if (destEnd - out < units) {
            Store(produced, out - destStart);
            Store(errors, errorCount);
            return -2;
        }
        if (units == 2) {
            // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            destination[out++] = static_cast<WCHAR>(0xD800 + ((value - 0x10000) >> 10));
            destination[out++] = static_cast<WCHAR>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            destination[out++] = static_cast<WCHAR>(value);
        }
        at += length;
    }
    // A dangling lead also ends here, as a normal return whose consumed count stops before that
    // byte.
    Store(produced, out - destStart);
    Store(errors, errorCount);
    return at - start;
}
