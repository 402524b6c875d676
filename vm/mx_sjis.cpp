// Shift_JIS converters over the generated tables: the decoder indexes a row
// per lead byte, the encoder a block per high byte of the character, so
// neither direction searches.
#include "mx_char_codes.h"

#include "mx_sjis_tables.h"

#include <cstdint>

namespace {

constexpr WCHAR kReplacementCharacter = 0xFFFD;
constexpr unsigned char kQuestionMark = '?';

bool IsLeadByte(unsigned b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The code of c (one byte below 0x100, else two), or 0 when it has none.
unsigned EncodeChar(WCHAR c)
{
    if (c < 0x80)
        return c;  // U+0000 included: byte 0 is its code
    int block = g_mxSjisEncodeBlockOf[c >> 8];
    return block ? g_mxSjisEncodeBlocks[block - 1][c & 0xFF] : 0;
}

// The character of the two-byte code lead, trail, or 0 when it has none.
WCHAR DecodePair(unsigned lead, unsigned trail)
{
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F)
        return 0;
    int row = g_mxSjisLeadRow[lead & 0xFF];
    return row < 0 ? 0 : g_mxSjisRows[row][trail - 0x40];
}

// Characters that may have a one-byte code; the estimate takes one byte for
// them and two for every other.
bool EstimateOneByte(WCHAR c)
{
    return c <= 0x80 || c == 0xA0 || c == 0xA5 || c == 0x203E || (c >= 0xFF61 && c <= 0xFF9E);
}

}  // namespace

int mxSjis_fromUnicode(const WCHAR* source, int srcStart, int srcEnd, unsigned char* destination, int dstStart,
                       int dstEnd, int* destPosition, int* unconvertible, int flags)
{
    if ((flags & MX_CHARCODES_COUNT) && !(flags & MX_CHARCODES_FULL_COUNT)) {
        int count = 0;
        for (int i = srcStart; i < srcEnd; ++i)
            count += EstimateOneByte(source[i]) ? 1 : 2;
        *destPosition = count;
        return count > 0 ? srcEnd - srcStart : 0;
    }

    const bool counting = (flags & MX_CHARCODES_COUNT) != 0;
    int position = dstStart;
    int missing = 0;
    int i = srcStart;
    for (; i < srcEnd; ++i) {
        WCHAR c = source[i];
        unsigned char bytes[2];
        int size = 0;
        bool noCode = false;
        unsigned code = EncodeChar(c);
        if (code || c == 0) {
            if (code > 0xFF) {
                bytes[size++] = static_cast<unsigned char>(code >> 8);
            }
            bytes[size++] = static_cast<unsigned char>(code);
        } else {
            noCode = true;
            if (flags & MX_CHARCODES_REPLACE) {
                unsigned replacement = static_cast<unsigned>(flags) >> 16;
                if (replacement > 0xFF)
                    bytes[size++] = static_cast<unsigned char>(replacement >> 8);
                bytes[size++] = replacement ? static_cast<unsigned char>(replacement) : kQuestionMark;
            } else if (flags & MX_CHARCODES_RAW) {
                bytes[size++] = static_cast<unsigned char>(c >> 8);
                bytes[size++] = static_cast<unsigned char>(c);
            }
        }
        if (!counting) {
            if (size > dstEnd - position) {
                *destPosition = position;
                if (unconvertible)
                    *unconvertible = missing;
                return -1;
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

int mxSjis_toUnicode(const unsigned char* source, int srcStart, int srcEnd, WCHAR* destination, int dstStart,
                     int dstEnd, int* destPosition, unsigned char* pending, int* unconvertible, int flags)
{
    if ((flags & MX_CHARCODES_COUNT) && !(flags & MX_CHARCODES_FULL_COUNT)) {
        int count = 0;
        for (int i = srcStart; i < srcEnd; ++i) {
            if (IsLeadByte(source[i]))
                ++i;
            ++count;
        }
        *destPosition = count;
        return count > 0 ? srcEnd - srcStart : 0;
    }

    const bool counting = (flags & MX_CHARCODES_COUNT) != 0;
    if (unconvertible)
        *unconvertible = 0;
    int position = dstStart;
    int i = srcStart;
    unsigned carried = pending ? *pending : 0;
    while (i < srcEnd) {
        unsigned lead;
        int next;  // index after this character's bytes in the source
        if (carried) {
            lead = carried;
            next = i;
            carried = 0;
        } else {
            lead = source[i];
            next = i + 1;
        }

        WCHAR c = 0;
        unsigned raw = lead;
        int bad = 0;
        if (!IsLeadByte(lead) && next == i + 1) {
            if (lead < 0x80)
                c = static_cast<WCHAR>(lead);
            else if (!(c = g_mxSjisSingle[lead - 0x80]))
                bad = 1;
        } else {
            if (next >= srcEnd) {
                // The lead byte ends the source. With a cell it is carried
                // into the next call and counts as consumed; without one it
                // stays unconsumed so the caller can hand it in again.
                if (pending) {
                    *pending = static_cast<unsigned char>(lead);
                    i = next;
                }
                break;
            }
            unsigned trail = source[next++];
            raw = (lead << 8) | trail;
            if (!(c = DecodePair(lead, trail)))
                bad = 2;
        }

        bool emit = true;
        if (bad) {
            unsigned replacement = static_cast<unsigned>(flags) >> 16;
            if (flags & MX_CHARCODES_REPLACE)
                c = replacement ? static_cast<WCHAR>(replacement) : kReplacementCharacter;
            else if (flags & MX_CHARCODES_RAW)
                c = static_cast<WCHAR>(raw);
            else
                emit = false;
        }
        if (emit) {
            if (!counting) {
                if (position >= dstEnd) {
                    *destPosition = position;
                    return -1;
                }
                destination[position] = c;
            }
            ++position;
        }
        if (bad && unconvertible)
            *unconvertible += bad;
        i = next;
    }
    *destPosition = position;
    return i - srcStart;
}
