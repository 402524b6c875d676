/*
 * Converts between UTF-16 units and UTF-8 bytes one unit at a time, without joining surrogate
 * pairs. Both converters return the amount of input consumed, -1 when the output is full and -2
 * for bad arguments, and report the amount written through an optional pointer. The two length
 * functions step through the input in the same way, so a buffer can be sized before converting.
 */
#include "utils/tev_utf.h"

namespace {

constexpr uint32_t kInvalid = 0xFFFFFFFFu;

int32_t Utf8Length(uint16_t unit)
{
    // A surrogate falls into the last case, so a pair takes six bytes.
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// Continuation bytes of a lead byte and its start value (kInvalid for a
// byte that stands alone: a continuation byte, 0xFE, 0xFF).
int32_t Continuations(uint8_t lead, uint32_t* value)
{
    // The leading one bits of the byte select the case: 0xE2 & 0xF0 is 0xE0, so the start value is
    // 2 and two more bytes follow.
    if ((lead & 0xE0) == 0xC0) {
        *value = lead & 0x1F;
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        *value = lead & 0x0F;
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        *value = lead & 0x07;
        return 3;
    }
    // The five- and six-byte forms are recognised too, so such a sequence is consumed whole and
    // yields a single unit.
    if ((lead & 0xFC) == 0xF8) {
        *value = lead & 0x03;
        return 4;
    }
    if ((lead & 0xFE) == 0xFC) {
        *value = lead & 0x01;
        return 5;
    }
    *value = kInvalid;
    return 0;
}

}  // namespace

int32_t TevUtf_utf16ToUtf8(const uint16_t* source, int32_t count, uint8_t* destination, int32_t capacity,
                           int32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (!source || !destination || count < 0 || capacity < 0)
        return -2;
    // Tested before the capacity, so empty input succeeds even with no room at all.
    if (count == 0)
        return 0;
    if (capacity == 0)
        return -1;
    int32_t room = capacity;
    int32_t result = count;
    uint8_t* out = destination;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t unit = source[i];
        int32_t need = Utf8Length(unit);
        // Checked before anything is written, so the output ends on a complete character. 0x20AC
        // needs three bytes and becomes E2 82 AC.
        if (need > room) {
            result = -1;
            break;
        }
        if (need == 1) {
            *out++ = static_cast<uint8_t>(unit);
        } else if (need == 2) {
            *out++ = static_cast<uint8_t>(0xC0 | unit >> 6);
            *out++ = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<uint8_t>(0xE0 | unit >> 12);
            *out++ = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        }
        room -= need;
    }
    if (bytesWritten)
        *bytesWritten = capacity - room;
    return result;
}

int32_t TevUtf_utf8LengthOfUtf16(const uint16_t* source, int32_t count)
{
    if (!source || count < 0)
        return -1;
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += Utf8Length(source[i]);
    return total;
}

int32_t TevUtf_utf8ToUtf16(const uint8_t* source, int32_t count, uint16_t* destination, int32_t capacity,
                           int32_t* unitsWritten, int32_t* replaced, uint16_t replacement)
{
    if (replaced)
        *replaced = 0;
    if (unitsWritten)
        *unitsWritten = 0;
    if (!source || !destination || count < 0 || capacity < 0)
        return -2;
    if (count == 0)
        return 0;
    if (capacity == 0)
        return -1;
    // A replacement of 0 selects the Unicode replacement character.
    const uint16_t substitute = replacement != 0 ? replacement : 0xFFFD;
    int32_t in = 0;
    int32_t written = 0;
    int32_t result = count;
    while (in < count) {
        uint8_t lead = source[in];
        uint32_t value = lead;
        int32_t more = 0;
        if (lead >= 0x80)
            more = Continuations(lead, &value);
        // When a three-byte character is split after two bytes, one byte remains and two are
        // needed. The returned index tells the caller where to resume once more bytes are there.
        if (count - in - 1 < more) {
            // The input ends inside a sequence: the lead stays unconsumed.
            result = in;
            break;
        }
        ++in;
        for (int32_t k = 0; k < more; ++k) {
            // The byte is consumed even if it is no continuation byte. The sequence length thus
            // depends on the lead alone, as TevUtf_utf16LengthOfUtf8 assumes.
            uint8_t c = source[in++];
            if ((c & 0xC0) != 0x80)
                value = kInvalid;
            else if (value != kInvalid)
                value = value << 6 | (c & 0x3F);
        }
        uint16_t unit;
        // A value must fit into one unit; a larger one is replaced by a single substitute and
        // counted.
        if (value == kInvalid || value > 0xFFFF) {
            if (replaced)
                ++*replaced;
            unit = substitute;
        } else {
            unit = static_cast<uint16_t>(value);
        }
        if (written >= capacity) {
            result = -1;
            break;
        }
        destination[written++] = unit;
    }
    if (unitsWritten)
        *unitsWritten = written;
    return result;
}

int32_t TevUtf_utf16LengthOfUtf8(const uint8_t* source, int32_t count)
{
    if (!source || count < 0)
        return -1;
    int32_t units = 0;
    int32_t in = 0;
    while (in < count) {
        uint8_t lead = source[in];
        int32_t more = 0;
        // Bytes from 0x80 to 0xBF stand alone here and count as one unit, just as the converter
        // replaces each by one.
        if (lead >= 0xC0) {
            uint32_t value;
            more = Continuations(lead, &value);
        }
        // An incomplete sequence at the end is not counted, since the converter writes nothing for
        // it.
        if (count - in - 1 < more)
            break;
        in += 1 + more;
        ++units;
    }
    return units;
}
