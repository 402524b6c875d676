#include "mx_jar_inflate.h"

#include "mx_env.h"

#include <climits>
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
    uint32_t rootMask = 0;
};

struct InflateState {
    mxEnv* env;
    const void* source;
    void* reader;
    mxJarByteSource byteSource;
    int position;
    int remaining;  // bytes the stream may still fetch (compressed length + 4)
    uint32_t bits;  // least significant bit first
    int bitCount;
    uint8_t* out;
    uint8_t* outStart;
    uint8_t* outEnd;
};

// Tops the 32-bit buffer up to at least 25 bits while the stream allows: a
// whole code (15 bits at most) or code-length header then decodes from one
// fill. Whole bytes fetched ahead count as unconsumed at the end, which is
// why a stream may fetch 4 bytes past its compressed length.
inline void Refill(InflateState& s)
{
    while (s.bitCount <= 24 && s.remaining > 0) {
        --s.remaining;
        const int byte = s.byteSource(s.reader, s.source, &s.position);
        s.bits |= static_cast<uint32_t>(byte & 0xff) << s.bitCount;
        s.bitCount += 8;
    }
}

inline bool Need(InflateState& s, int count)
{
    if (s.bitCount < count)
        Refill(s);
    return s.bitCount >= count;
}

inline uint32_t Take(InflateState& s, int count)
{
    const uint32_t value = s.bits & ((1u << count) - 1);
    s.bits >>= count;
    s.bitCount -= count;
    return value;
}

inline bool ReadBits(InflateState& s, int count, uint32_t* value)
{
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
    table->rootMask = rootMask;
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

// The next symbol of a code, or -1. Bits the stream no longer has read as
// zero; a code that would need them fails.
inline int Decode(InflateState& s, const Table& table)
{
    if (s.bitCount < 15)
        Refill(s);
    uint32_t entry = table.entries[s.bits & table.rootMask];
    if (entry & kLink) {
        const uint32_t width = (entry >> 11) & 15;
        entry = table.entries[(entry & 0x7ff) + ((s.bits >> table.rootBits) & ((1u << width) - 1))];
    }
    const int length = static_cast<int>((entry >> 9) & 15);
    if (length == 0 || length > s.bitCount)
        return -1;
    s.bits >>= length;
    s.bitCount -= length;
    return static_cast<int>(entry & 0x1ff);
}

// Room the decoding loop keeps at the output end: a whole match (258 bytes)
// plus the 3 bytes a word copy may run past it.
constexpr int kOutputMargin = 258 + 3;

// Copies length bytes from distance bytes back; the caller has checked that
// both lie inside the output and, for wide, that kOutputMargin bytes are
// left. Short copies dominate, so they are done here rather than through the
// library's memcpy.
inline uint8_t* CopyMatch(uint8_t* out, int distance, int length, bool wide)
{
    const uint8_t* from = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 4 && wide) {
        // Word by word; the last word may run up to 3 bytes past the match,
        // where later data overwrites it. A distance of 4 or more means every
        // word read was written before.
        while (out < end) {
            uint32_t word;
            std::memcpy(&word, from, 4);
            std::memcpy(out, &word, 4);
            out += 4;
            from += 4;
        }
        return end;
    }
    if (distance == 1) {
        std::memset(out, *from, static_cast<size_t>(length));
        return end;
    }
    // Overlapping copies repeat the last distance bytes.
    while (out < end)
        *out++ = *from++;
    return end;
}

// The decoding loop keeps the bit buffer, input count and output position in
// locals: the byte source is handed a pointer into the state, and every
// output byte written through a byte pointer could alias it, so working on
// the state itself would reload it after every byte.
bool InflateCodes(InflateState& s, const Table& literals, const Table& distances)
{
    uint32_t bits = s.bits;
    int count = s.bitCount;
    int remaining = s.remaining;
    uint8_t* out = s.out;
    uint8_t* const start = s.outStart;
    uint8_t* const end = s.outEnd;
    const uint16_t* const literalEntries = literals.entries;
    const uint32_t literalMask = literals.rootMask;
    const int literalBits = literals.rootBits;
    const uint16_t* const distanceEntries = distances.entries;
    const uint32_t distanceMask = distances.rootMask;
    const int distanceBits = distances.rootBits;
    const mxJarByteSource byteSource = s.byteSource;
    void* const reader = s.reader;
    const void* const source = s.source;
    int* const position = &s.position;

    auto refill = [&]() {
        while (count <= 24 && remaining > 0) {
            --remaining;
            const int byte = byteSource(reader, source, position);
            bits |= static_cast<uint32_t>(byte & 0xff) << count;
            count += 8;
        }
    };

    bool ok = false;
    for (;;) {
        if (count < 15)
            refill();
        uint32_t entry = literalEntries[bits & literalMask];
        if (entry & kLink)
            entry = literalEntries[(entry & 0x7ff) + ((bits >> literalBits) & ((1u << ((entry >> 11) & 15)) - 1))];
        int codeLength = static_cast<int>((entry >> 9) & 15);
        if (codeLength == 0 || codeLength > count)
            break;
        bits >>= codeLength;
        count -= codeLength;
        uint32_t symbol = entry & 0x1ff;
        if (symbol < 256) {
            if (out == end)
                break;
            *out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) {
            ok = true;
            break;
        }
        symbol -= 257;
        if (symbol >= 29)
            break;

        // Length extra bits (5 at most), then the distance code.
        int extraBits = kLengthExtra[symbol];
        if (count < extraBits + 15)
            refill();
        if (count < extraBits)
            break;
        const int length = kLengthBase[symbol] + static_cast<int>(bits & ((1u << extraBits) - 1));
        bits >>= extraBits;
        count -= extraBits;

        entry = distanceEntries[bits & distanceMask];
        if (entry & kLink)
            entry = distanceEntries[(entry & 0x7ff) + ((bits >> distanceBits) & ((1u << ((entry >> 11) & 15)) - 1))];
        codeLength = static_cast<int>((entry >> 9) & 15);
        if (codeLength == 0 || codeLength > count)
            break;
        bits >>= codeLength;
        count -= codeLength;
        symbol = entry & 0x1ff;
        if (symbol >= 30)
            break;
        extraBits = kDistanceExtra[symbol];
        if (count < extraBits) {
            refill();
            if (count < extraBits)
                break;
        }
        const int distance = kDistanceBase[symbol] + static_cast<int>(bits & ((1u << extraBits) - 1));
        bits >>= extraBits;
        count -= extraBits;
        if (distance > out - start)
            break;
        if (end - out >= kOutputMargin) {
            out = CopyMatch(out, distance, length, true);
        } else {
            if (length > end - out)
                break;
            out = CopyMatch(out, distance, length, false);
        }
    }
    s.bits = bits;
    s.bitCount = count;
    s.remaining = remaining;
    s.out = out;
    return ok;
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
    // The input count runs 4 bytes past the compressed length, which must stay an int.
    if (!byteSource || compressedLength < 0 || compressedLength > INT_MAX - 4 || outputLength < 0 ||
        (!output && outputLength > 0))
        return 0;
    InflateState s;
    s.env = env;
    s.source = source;
    s.reader = reader;
    s.byteSource = byteSource;
    s.position = inputPosition;
    s.remaining = compressedLength + 4;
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
    const int fetched = compressedLength + 4 - s.remaining;
    const int consumed = fetched - s.bitCount / 8;
    return consumed == compressedLength && s.out == s.outEnd ? 1 : 0;
}
