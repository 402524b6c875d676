/*
 * Checks Bluetooth service records, which are nested data elements that carry their own type and
 * length, and picks attributes or UUIDs out of them. ReadElement decodes one header and makes sure
 * the element fits, Walk applies it to the whole tree, and ParseRecord joins both into the test of
 * a complete record. The query functions call ParseRecord first and read by offset only after it
 * succeeds. Elements refer to places in the caller's buffer, so they are of use only together with
 * those same bytes.
 */
#include "bluetooth/sdp.h"

#include <cstring>

namespace sim::bluetooth::sdp {
namespace {

// Bounds the recursion of Walk. The record itself is depth 0, so 16 nested sequences pass and a
// seventeenth is refused.
constexpr int kMaxDepth = 16;

// The 96 bits that follow a 16- or 32-bit UUID in the base UUID.
constexpr uint8_t kBaseTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// Takes at most 4 bytes; with more, the first ones would be shifted out. The bytes 12 34 give
// 0x1234.
uint32_t BigEndian(const uint8_t* p, size_t n)
{
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value = value << 8 | p[i];
    return value;
}

// The result says whether the structure is valid, not whether the UUID was met. That goes to
// found, which is only ever set to true, so the caller must clear it first. A null uuid makes this
// a pure structure check.
bool Walk(const uint8_t* bytes, size_t size, const Element& element, int depth, const uint8_t* uuid, bool* found)
{
    if (element.type == kUuid && uuid) {
        uint8_t full[16];
        const uint8_t* data = bytes + element.DataOffset();
        if (element.dataSize == 16) {
            std::memcpy(full, data, 16);
        } else {
            // Short UUIDs are widened to 16 bytes before the comparison, so 0x1101 becomes 00 00
            // 11 01 plus the base tail and matches its long form.
            const uint32_t value = BigEndian(data, element.dataSize);
            full[0] = static_cast<uint8_t>(value >> 24);
            full[1] = static_cast<uint8_t>(value >> 16);
            full[2] = static_cast<uint8_t>(value >> 8);
            full[3] = static_cast<uint8_t>(value);
            std::memcpy(full + 4, kBaseTail, sizeof kBaseTail);
        }
        if (std::memcmp(full, uuid, 16) == 0)
            *found = true;
    }
    if (element.type != kSequence && element.type != kAlternative)
        return true;
    if (depth >= kMaxDepth)
        return false;
    size_t at = element.DataOffset();
    const size_t end = at + element.dataSize;
    while (at < end) {
        Element child;
        // The limit is the end of the parent, not of the buffer, so a child cannot reach past the
        // sequence that holds it.
        if (!ReadElement(bytes, end, at, &child) || !Walk(bytes, size, child, depth + 1, uuid, found))
            return false;
        at += child.Size();
    }
    return true;
}

// Uses the shortest length form that fits: a length of 300 is written as 36 01 2C.
void AppendSequenceHeader(std::vector<uint8_t>* out, size_t length)
{
    if (length <= 0xFF) {
        out->push_back(0x35);
        out->push_back(static_cast<uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out->push_back(0x36);
        out->push_back(static_cast<uint8_t>(length >> 8));
        out->push_back(static_cast<uint8_t>(length));
    } else {
        out->push_back(0x37);
        for (int shift = 24; shift >= 0; shift -= 8)
            out->push_back(static_cast<uint8_t>(length >> shift));
    }
}

}  // namespace

bool ReadElement(const uint8_t* bytes, size_t size, size_t offset, Element* out)
{
    if (!bytes || offset >= size)
        return false;
    // The upper five bits are the type, the lower three the size index. 0x35 is type 6 with index
    // 5, a sequence with a one-byte length; 0x09 is type 1 with index 1, a two-byte unsigned.
    const uint8_t descriptor = bytes[offset];
    const uint8_t type = descriptor >> 3;
    const uint8_t index = descriptor & 7;
    Element e;
    e.type = type;
    e.offset = offset;
    e.headerSize = 1;
    static const size_t kFixed[5] = {1, 2, 4, 8, 16};
    switch (type) {
    case kNil:
        if (index != 0)
            return false;
        e.dataSize = 0;
        break;
    case kUnsigned:
    case kSigned:
        if (index > 4)
            return false;
        e.dataSize = kFixed[index];
        break;
    case kUuid:
        if (index != 1 && index != 2 && index != 4)
            return false;
        e.dataSize = kFixed[index];
        break;
    case kBoolean:
        if (index != 0)
            return false;
        e.dataSize = 1;
        break;
    case kText:
    case kSequence:
    case kAlternative:
    case kUrl: {
        if (index < 5)
            return false;
        // Index 5, 6 or 7 means that the length follows in 1, 2 or 4 bytes.
        const size_t lengthBytes = index == 5 ? 1 : index == 6 ? 2 : 4;
        // Cannot wrap, because offset is known to be below size.
        if (size - offset - 1 < lengthBytes)
            return false;
        e.headerSize = 1 + lengthBytes;
        e.dataSize = BigEndian(bytes + offset + 1, lengthBytes);
        break;
    }
    default: return false;
    }
    // Written as subtractions so that a huge claimed length cannot overflow a sum; the first test
    // keeps the second from wrapping. On failure out is left untouched.
    if (size - offset < e.headerSize || size - offset - e.headerSize < e.dataSize)
        return false;
    *out = e;
    return true;
}

bool ParseRecord(const uint8_t* bytes, size_t size, std::vector<Attribute>* attributes)
{
    Element record;
    // The outer sequence must fill the buffer exactly, so trailing bytes make the record invalid.
    if (!ReadElement(bytes, size, 0, &record) || record.type != kSequence || record.Size() != size)
        return false;
    bool unused = false;
    // Needed because the loop below reads only the top level and would miss damage deeper inside a
    // value.
    if (!Walk(bytes, size, record, 0, nullptr, &unused))
        return false;
    std::vector<Attribute> found;
    size_t at = record.DataOffset();
    while (at < size) {
        Element id;
        Attribute attribute;
        // Ids and values must alternate. An id at the very end fails, as its value would start at
        // size.
        if (!ReadElement(bytes, size, at, &id) || id.type != kUnsigned || id.dataSize != 2 ||
            !ReadElement(bytes, size, at + id.Size(), &attribute.value))
            return false;
        attribute.id = static_cast<uint16_t>(BigEndian(bytes + id.DataOffset(), 2));
        found.push_back(attribute);
        at += id.Size() + attribute.value.Size();
    }
    // Callers that only want the check pass null. The list is replaced only after the whole record
    // was accepted.
    if (attributes)
        *attributes = std::move(found);
    return true;
}

bool RecordHasUuid(const uint8_t* bytes, size_t size, const uint8_t uuid[16])
{
    if (!ParseRecord(bytes, size, nullptr))
        return false;
    Element record;
    // The results of this call and of Walk are ignored because ParseRecord has just accepted the
    // same bytes.
    ReadElement(bytes, size, 0, &record);
    bool found = false;
    Walk(bytes, size, record, 0, uuid, &found);
    return found;
}

std::vector<uint8_t> SelectAttributes(const uint8_t* bytes, size_t size, const std::vector<Range>& ranges)
{
    std::vector<Attribute> attributes;
    // A malformed record and one without a wanted attribute both give an empty result.
    if (!ParseRecord(bytes, size, &attributes))
        return {};
    std::vector<uint8_t> body;
    for (const Attribute& a : attributes) {
        bool wanted = false;
        // Both ends of a range are included. Overlapping ranges still yield an attribute once, and
        // the record's order is kept.
        for (const Range& r : ranges)
            wanted = wanted || (a.id >= r.lowest && a.id <= r.highest);
        if (!wanted)
            continue;
        body.push_back(0x09);
        body.push_back(static_cast<uint8_t>(a.id >> 8));
        body.push_back(static_cast<uint8_t>(a.id));
        body.insert(body.end(), bytes + a.value.offset, bytes + a.value.offset + a.value.Size());
    }
    if (body.empty())
        return {};
    // The header comes last because its own size depends on the length of the body.
    std::vector<uint8_t> out;
    AppendSequenceHeader(&out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool UnsignedAttribute(const uint8_t* bytes, size_t size, uint16_t id, uint32_t* value)
{
    std::vector<Attribute> attributes;
    if (!ParseRecord(bytes, size, &attributes))
        return false;
    for (const Attribute& a : attributes) {
        // Only a 4-byte unsigned counts, such as the record handle; another type or width under
        // the same id is passed over. Without a match value is not written.
        if (a.id == id && a.value.type == kUnsigned && a.value.dataSize == 4) {
            *value = BigEndian(bytes + a.value.DataOffset(), 4);
            return true;
        }
    }
    return false;
}

}  // namespace sim::bluetooth::sdp
