#include "mx_jar_inflate.h"

#include "mx_env.h"

#include <cstring>

namespace {

// Table entries (16 bits): a code is symbol (bits 0-8) and its full length
// (bits 9-12); a link to a secondary table has bit 15 set, the secondary's
// index width in bits 11-14 and its offset in bits 0-10. Length 0 marks a bit
// pattern that no code uses.
constexpr uint16_t kLink = 0x8000;
constexpr int kLiteralRootBits = 9;
constexpr int kDistanceRootBits = 6;
constexpr int kCodeLengthRootBits = 6;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeKind { CodeLengths, Literals, Distances };

struct Table {
    uint16_t* entries = nullptr;
    int rootBits = 0;
};

struct InflateState {
    mxEnv* env;
    const void* source;
    void* reader;
    mxJarByteSource byteSource;
    int position;
    int remaining;  // bytes the stream may still fetch (compressed length + 4)
    int fetched;
    uint64_t bits;  // least significant bit first
    int bitCount;
    uint8_t* out;
    uint8_t* outStart;
    uint8_t* outEnd;
};

// Makes count bits available. The buffer is topped up to 56 bits while the
// stream allows, so that a whole length/distance pair decodes from one fill;
// whole bytes fetched ahead count as unconsumed at the end.
inline bool Need(InflateState& s, int count)
{
    if (s.bitCount >= count)
        return true;
    while (s.bitCount <= 56 && s.remaining > 0) {
        --s.remaining;
        int byte = s.byteSource(s.reader, s.source, &s.position);
        ++s.fetched;
        s.bits |= static_cast<uint64_t>(byte & 0xff) << s.bitCount;
        s.bitCount += 8;
    }
    return s.bitCount >= count;
}

inline uint32_t Take(InflateState& s, int count)
{
    uint32_t value = static_cast<uint32_t>(s.bits & ((1ull << count) - 1));
    s.bits >>= count;
    s.bitCount -= count;
    return value;
}

inline bool ReadBits(InflateState& s, int count, uint32_t* value)
{
    if (count == 0) {
        *value = 0;
        return true;
    }
    if (!Need(s, count))
        return false;
    *value = Take(s, count);
    return true;
}

uint32_t Reverse(uint32_t code, int length)
{
    uint32_t result = 0;
    for (int i = 0; i < length; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return result;
}

void FreeTable(mxEnv* env, Table* table)
{
    mxEnv_free(env, table->entries);
    table->entries = nullptr;
}

// Builds the lookup table of a canonical code. Over-subscribed sets fail;
// incomplete sets fail too, except a lone code of length 1 or no codes at all
// among literal/length and distance codes, which deflaters do write.
bool Build(mxEnv* env, const uint8_t* lengths, int count, int rootBits, CodeKind kind, Table* table)
{
    int lengthCount[16] = {0};
    int maxLength = 0;
    for (int i = 0; i < count; ++i) {
        ++lengthCount[lengths[i]];
        if (lengths[i] > maxLength)
            maxLength = lengths[i];
    }
    lengthCount[0] = 0;
    int left = 1;
    for (int length = 1; length <= 15; ++length) {
        left = (left << 1) - lengthCount[length];
        if (left < 0)
            return false;
    }
    if (left > 0 && maxLength != 0 && (kind == CodeKind::CodeLengths || maxLength != 1))
        return false;
    if (maxLength == 0 && kind == CodeKind::CodeLengths)
        return false;

    uint32_t nextCode[16];
    uint32_t code = 0;
    nextCode[0] = 0;
    for (int length = 1; length <= 15; ++length) {
        code = (code + lengthCount[length - 1]) << 1;
        nextCode[length] = code;
    }

    const int rootSize = 1 << rootBits;
    const uint32_t rootMask = static_cast<uint32_t>(rootSize - 1);
    uint8_t subBits[1 << kLiteralRootBits];
    std::memset(subBits, 0, sizeof subBits);
    uint32_t codes[288];
    for (int symbol = 0; symbol < count; ++symbol) {
        int length = lengths[symbol];
        if (length == 0)
            continue;
        codes[symbol] = Reverse(nextCode[length]++, length);
        if (length > rootBits) {
            uint32_t prefix = codes[symbol] & rootMask;
            if (length - rootBits > subBits[prefix])
                subBits[prefix] = static_cast<uint8_t>(length - rootBits);
        }
    }
    int total = rootSize;
    for (int prefix = 0; prefix < rootSize; ++prefix) {
        if (subBits[prefix])
            total += 1 << subBits[prefix];
    }
    if (total > 0x7ff)
        return false;
    table->entries = static_cast<uint16_t*>(mxEnv_alloc(env, total * 2));
    if (!table->entries)
        return false;
    table->rootBits = rootBits;
    std::memset(table->entries, 0, static_cast<size_t>(total) * 2);
    int offset = rootSize;
    for (int prefix = 0; prefix < rootSize; ++prefix) {
        if (subBits[prefix]) {
            table->entries[prefix] = static_cast<uint16_t>(kLink | (subBits[prefix] << 11) | offset);
            offset += 1 << subBits[prefix];
        }
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        int length = lengths[symbol];
        if (length == 0)
            continue;
        uint16_t entry = static_cast<uint16_t>((length << 9) | symbol);
        uint32_t reversed = codes[symbol];
        if (length <= rootBits) {
            for (uint32_t k = reversed; k < static_cast<uint32_t>(rootSize); k += 1u << length)
                table->entries[k] = entry;
        } else {
            uint16_t link = table->entries[reversed & rootMask];
            int width = (link >> 11) & 15;
            int base = link & 0x7ff;
            int subLength = length - rootBits;
            for (uint32_t k = reversed >> rootBits; k < (1u << width); k += 1u << subLength)
                table->entries[base + k] = entry;
        }
    }
    return true;
}

// The next symbol of a code, or -1.
inline int Decode(InflateState& s, const Table& table)
{
    if (!Need(s, table.rootBits))
        return -1;
    uint16_t entry = table.entries[static_cast<uint32_t>(s.bits) & ((1u << table.rootBits) - 1)];
    if (entry & kLink) {
        int width = (entry >> 11) & 15;
        if (!Need(s, table.rootBits + width))
            return -1;
        entry = table.entries[(entry & 0x7ff) + (static_cast<uint32_t>(s.bits >> table.rootBits) & ((1u << width) - 1))];
    }
    int length = (entry >> 9) & 15;
    if (length == 0)
        return -1;
    Take(s, length);
    return entry & 0x1ff;
}

bool InflateCodes(InflateState& s, const Table& literals, const Table& distances)
{
    for (;;) {
        int symbol = Decode(s, literals);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            if (s.out >= s.outEnd)
                return false;
            *s.out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256)
            return true;
        symbol -= 257;
        if (symbol >= 29)
            return false;
        uint32_t extra;
        if (!ReadBits(s, kLengthExtra[symbol], &extra))
            return false;
        int length = kLengthBase[symbol] + static_cast<int>(extra);
        int distanceSymbol = Decode(s, distances);
        if (distanceSymbol < 0 || distanceSymbol >= 30)
            return false;
        if (!ReadBits(s, kDistanceExtra[distanceSymbol], &extra))
            return false;
        int distance = kDistanceBase[distanceSymbol] + static_cast<int>(extra);
        if (distance > s.out - s.outStart || length > s.outEnd - s.out)
            return false;
        const uint8_t* from = s.out - distance;
        if (distance >= length) {
            std::memcpy(s.out, from, static_cast<size_t>(length));
            s.out += length;
        } else {
            // Overlapping copies repeat the last distance bytes.
            for (int i = 0; i < length; ++i)
                *s.out++ = from[i];
        }
    }
}

bool Stored(InflateState& s)
{
    Take(s, s.bitCount & 7);
    uint32_t length, inverse;
    if (!ReadBits(s, 16, &length) || !ReadBits(s, 16, &inverse))
        return false;
    if (length + inverse != 0xffff)
        return false;
    // Whole bytes may still sit in the bit buffer after LEN and NLEN.
    if (static_cast<int>(length) > s.remaining - 4 + s.bitCount / 8 ||
        static_cast<int>(length) > s.outEnd - s.out)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte;
        if (!ReadBits(s, 8, &byte))
            return false;
        *s.out++ = static_cast<uint8_t>(byte);
    }
    return true;
}

bool Fixed(InflateState& s)
{
    // The fixed distance code has 32 five-bit codes; 30 and 31 never occur.
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    Table literals, distances;
    bool ok = Build(s.env, lengths, 288, kLiteralRootBits, CodeKind::Literals, &literals) &&
              Build(s.env, lengths + 288, 32, kDistanceRootBits, CodeKind::Distances, &distances) &&
              InflateCodes(s, literals, distances);
    FreeTable(s.env, &literals);
    FreeTable(s.env, &distances);
    return ok;
}

bool Dynamic(InflateState& s)
{
    uint32_t hlit, hdist, hclen;
    if (!ReadBits(s, 5, &hlit) || !ReadBits(s, 5, &hdist) || !ReadBits(s, 4, &hclen))
        return false;
    int literalCount = static_cast<int>(hlit) + 257;
    int distanceCount = static_cast<int>(hdist) + 1;
    if (literalCount > 286 || distanceCount > 30)
        return false;
    uint8_t codeLengths[19] = {0};
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t value;
        if (!ReadBits(s, 3, &value))
            return false;
        codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(value);
    }
    Table lengthTable, literals, distances;
    bool ok = Build(s.env, codeLengths, 19, kCodeLengthRootBits, CodeKind::CodeLengths, &lengthTable);
    uint8_t lengths[286 + 30];
    int filled = 0;
    const int wanted = literalCount + distanceCount;
    while (ok && filled < wanted) {
        int symbol = Decode(s, lengthTable);
        uint32_t repeat = 0;
        int value = 0;
        if (symbol < 0) {
            ok = false;
        } else if (symbol < 16) {
            lengths[filled++] = static_cast<uint8_t>(symbol);
            continue;
        } else if (symbol == 16) {
            if (filled == 0 || !ReadBits(s, 2, &repeat))
                ok = false;
            value = filled ? lengths[filled - 1] : 0;
            repeat += 3;
        } else if (symbol == 17) {
            ok = ReadBits(s, 3, &repeat);
            repeat += 3;
        } else {
            ok = ReadBits(s, 7, &repeat);
            repeat += 11;
        }
        if (!ok || filled + static_cast<int>(repeat) > wanted) {
            ok = false;
            break;
        }
        std::memset(lengths + filled, value, repeat);
        filled += static_cast<int>(repeat);
    }
    FreeTable(s.env, &lengthTable);
    // A block without an end-of-block code could never end.
    ok = ok && lengths[256] != 0 &&
         Build(s.env, lengths, literalCount, kLiteralRootBits, CodeKind::Literals, &literals) &&
         Build(s.env, lengths + literalCount, distanceCount, kDistanceRootBits, CodeKind::Distances, &distances) &&
         InflateCodes(s, literals, distances);
    FreeTable(s.env, &literals);
    FreeTable(s.env, &distances);
    return ok;
}

}  // namespace

int mxJar_inflate(mxEnv* env, const void* source, void* reader, mxJarByteSource byteSource,
                  int compressedLength, uint8_t* output, int outputLength, int inputPosition)
{
    if (!byteSource || compressedLength < 0 || outputLength < 0 || (!output && outputLength > 0))
        return 0;
    InflateState s;
    s.env = env;
    s.source = source;
    s.reader = reader;
    s.byteSource = byteSource;
    s.position = inputPosition;
    s.remaining = compressedLength + 4;
    s.fetched = 0;
    s.bits = 0;
    s.bitCount = 0;
    s.out = output;
    s.outStart = output;
    s.outEnd = output + outputLength;
    for (;;) {
        uint32_t final, type;
        if (!ReadBits(s, 1, &final) || !ReadBits(s, 2, &type))
            return 0;
        bool ok = false;
        if (type == 0)
            ok = Stored(s);
        else if (type == 1)
            ok = Fixed(s);
        else if (type == 2)
            ok = Dynamic(s);
        if (!ok)
            return 0;
        if (final)
            break;
    }
    int consumed = s.fetched - s.bitCount / 8;
    return consumed == compressedLength && s.out == s.outEnd ? 1 : 0;
}
