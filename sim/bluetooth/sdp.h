// SDP data elements: the reading of service records with every length and
// offset checked against the bytes, the UUID match of a service search and
// the attribute selection of an attribute request.
//
//   sim::bluetooth::sdp::Element e;
//   if (sdp::ReadElement(bytes, size, 0, &e) && e.type == sdp::kSequence) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::bluetooth::sdp {

enum Type : uint8_t {
    kNil = 0,
    kUnsigned = 1,
    kSigned = 2,
    kUuid = 3,
    kText = 4,
    kBoolean = 5,
    kSequence = 6,
    kAlternative = 7,
    kUrl = 8,
};

struct Element {
    uint8_t type = kNil;
    size_t offset = 0;      // of the header
    size_t headerSize = 0;  // descriptor byte and length bytes
    size_t dataSize = 0;
    size_t Size() const { return headerSize + dataSize; }
    size_t DataOffset() const { return offset + headerSize; }
};

// The element at offset: false when its descriptor is not a valid one or its
// header or data run past size.
bool ReadElement(const uint8_t* bytes, size_t size, size_t offset, Element* out);

// One attribute of a record: its id and its value element.
struct Attribute {
    uint16_t id = 0;
    Element value;
};

// A record is one sequence, exactly as long as the bytes, of pairs
// {16-bit unsigned attribute id, value}, nested elements well formed (at
// most 16 levels deep). False for anything else.
bool ParseRecord(const uint8_t* bytes, size_t size, std::vector<Attribute>* attributes);

// Whether a well-formed record holds the 128-bit UUID (16-bit and 32-bit
// UUIDs count through the Bluetooth base UUID) anywhere in its values.
bool RecordHasUuid(const uint8_t* bytes, size_t size, const uint8_t uuid[16]);

struct Range {
    uint16_t lowest = 0;
    uint16_t highest = 0;
};
// The record cut to the attributes inside the ranges, as one sequence; empty
// when the record is malformed or none is inside.
std::vector<uint8_t> SelectAttributes(const uint8_t* bytes, size_t size, const std::vector<Range>& ranges);

// The value of a 32-bit unsigned attribute (the service record handle):
// false when absent or of another type.
bool UnsignedAttribute(const uint8_t* bytes, size_t size, uint16_t id, uint32_t* value);

}  // namespace sim::bluetooth::sdp
