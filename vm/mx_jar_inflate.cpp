#include "mx_jar_inflate.h"

#include "mx_env.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Table entries (16 bits): a code is symbol (bits 0-8) and its full length
// (bits 9-12); a link to a secondary table has bit 15 set, the secondary's
// index width in bits 11-14 and its offset in bits 0-10. A bit pattern that
// no code uses holds kUnused: length 0 marks it for the careful decoder, and
// its symbol 511 lies outside every alphabet, so the fast loop refuses it at
// the range test it makes anyway.
constexpr uint16_t kLink = 0x8000;
constexpr uint16_t kUnused = 0x01ff;
constexpr int kLiteralRootBits = 10;
constexpr int kDistanceRootBits = 8;
constexpr int kCodeLengthRootBits = 6;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The bit buffer is as wide as the machine's words: on 64-bit hosts one fill
// of the fast loop covers a whole length and distance pair, or several
// literals.
using BitBuffer = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr int kBufferBits = static_cast<int>(sizeof(BitBuffer) * 8);

// A stream may fetch this many bytes past its compressed length: whole bytes
// taken into the bit buffer ahead of need, which count as not consumed.
constexpr int kOverfetch = 4;
// Bytes fetched ahead from a byte source, so that the decoding loops work on
// a byte range in both modes; enough that the fast loop runs long stretches
// between fetches.
constexpr int kWindowSize = 1024;
// The fast loop runs while at least this much input and output remain, which
// covers one whole symbol: three word refills (each reads a whole word and
// advances one byte less) and a match of 258 bytes with the 8-byte copy's
// overrun.
constexpr int kFastInput = 3 * static_cast<int>(sizeof(BitBuffer)) - 2;
constexpr int kOutputMargin = 258 + 8;

enum class CodeKind { CodeLengths, Literals, Distances };
enum class Supply { ByteSource, Range };
enum class Step { More, End, Fail };

struct Table {
    uint16_t* entries = nullptr;
    int rootBits = 0;
    uint32_t rootMask = 0;
};

struct InflateState {
    mxEnv* env;
    Supply supply;
    // Input not yet taken into the bit buffer: the caller's range, or the
    // window of bytes fetched from the byte source.
    const uint8_t* in;
    const uint8_t* inEnd;
    int supplied;   // bytes of input handed over so far, padding included
    int fetchLeft;  // byte-source calls, or padding bytes, still allowed
    int compressedLength;
    BitBuffer bits;  // least significant bit first; zero above count outside the fast loop
    int count;
    uint8_t* out;
    uint8_t* outStart;
    uint8_t* outEnd;
    mxJarByteSource byteSource;
    const void* source;
    void* reader;
    int position;
    uint8_t window[kWindowSize];
};

int Consumed(const InflateState& s)
{
    return s.supplied - static_cast<int>(s.inEnd - s.in) - s.count / 8;
}

// Hands more input over, false when the stream may fetch no more. A byte
// source's window keeps its unread bytes and is filled up behind them; a
// range, once read to its end, is followed by zero padding, as bytes fetched
// past the end are never consumed by a sound stream.
bool TopUp(InflateState& s)
{
    const int left = static_cast<int>(s.inEnd - s.in);
    if (s.fetchLeft == 0)
        return false;
    if (s.supply == Supply::Range) {
        if (left > 0)
            return false;
        std::memset(s.window, 0, kOverfetch);
        s.in = s.window;
        s.inEnd = s.window + kOverfetch;
        s.supplied += kOverfetch;
        s.fetchLeft = 0;
        return true;
    }
    if (left == kWindowSize)
        return false;
    std::memmove(s.window, s.in, static_cast<size_t>(left));
    const int count = s.fetchLeft < kWindowSize - left ? s.fetchLeft : kWindowSize - left;
    // Locals: each stored byte could otherwise alias the state and have the
    // source reloaded for every call.
    const mxJarByteSource byteSource = s.byteSource;
    void* const reader = s.reader;
    const void* const source = s.source;
    uint8_t* const to = s.window + left;
    int position = s.position;
    for (int i = 0; i < count; ++i)
        to[i] = static_cast<uint8_t>(byteSource(reader, source, &position));
    s.position = position;
    s.fetchLeft -= count;
    s.supplied += count;
    s.in = s.window;
    s.inEnd = s.window + left + count;
    return true;
}

// Tops the bit buffer up to at least 25 bits while the stream allows: a
// whole code (15 bits at most) or code-length header then decodes from one
// fill.
void Refill(InflateState& s)
{
    while (s.count <= 24) {
        if (s.in == s.inEnd && !TopUp(s))
            return;
        s.bits |= static_cast<BitBuffer>(*s.in++) << s.count;
        s.count += 8;
    }
}

inline bool Need(InflateState& s, int count)
{
    if (s.count < count)
        Refill(s);
    return s.count >= count;
}

inline uint32_t Take(InflateState& s, int count)
{
    const uint32_t value = static_cast<uint32_t>(s.bits) & ((1u << count) - 1);
    s.bits >>= count;
    s.count -= count;
    return value;
}

inline bool ReadBits(InflateState& s, int count, uint32_t* value)
{
    if (!Need(s, count))
        return false;
    *value = Take(s, count);
    return true;
}

// The low length bits of code (15 at most) in reverse order: all 16 bits
// swapped in halves, then shifted down.
uint32_t Reverse(uint32_t code, int length)
{
    code = ((code >> 1) & 0x5555) | ((code & 0x5555) << 1);
    code = ((code >> 2) & 0x3333) | ((code & 0x3333) << 2);
    code = ((code >> 4) & 0x0f0f) | ((code & 0x0f0f) << 4);
    code = ((code >> 8) & 0x00ff) | ((code & 0x00ff) << 8);
    return code >> (16 - length);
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
    for (int i = 0; i < total; ++i)
        table->entries[i] = kUnused;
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
    if (s.count < 15)
        Refill(s);
    uint32_t entry = table.entries[s.bits & table.rootMask];
    if (entry & kLink) {
        const uint32_t width = (entry >> 11) & 15;
        entry = table.entries[(entry & 0x7ff) + ((s.bits >> table.rootBits) & ((1u << width) - 1))];
    }
    const int length = static_cast<int>((entry >> 9) & 15);
    if (length == 0 || length > s.count)
        return -1;
    s.bits >>= length;
    s.count -= length;
    return static_cast<int>(entry & 0x1ff);
}

inline BitBuffer LoadWord(const uint8_t* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    BitBuffer word;
    std::memcpy(&word, p, sizeof word);
    return word;
#else
    BitBuffer word = 0;
    for (size_t i = 0; i < sizeof word; ++i)
        word |= static_cast<BitBuffer>(p[i]) << (8 * i);
    return word;
#endif
}

inline void Copy4(uint8_t* to, const uint8_t* from)
{
    uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
}

// Copies a match the caller has checked: it starts inside the output and
// kOutputMargin bytes are left after out. The last step may write up to 7
// bytes past the match, where later data overwrites them; each step reads
// only bytes written before, as it never reaches closer than its own width
// behind out.
inline uint8_t* CopyMatchWide(uint8_t* out, int distance, int length)
{
    const uint8_t* from = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 8) {
        do {
            Copy4(out, from);
            Copy4(out + 4, from + 4);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (distance >= 4) {
        do {
            Copy4(out, from);
            out += 4;
            from += 4;
        } while (out < end);
    } else if (distance == 1) {
        std::memset(out, *from, static_cast<size_t>(length));
    } else {
        // Overlapping copies repeat the last distance bytes.
        do {
            *out++ = *from++;
        } while (out < end);
    }
    return end;
}

// Copies a checked match byte by byte, for the output's last bytes.
inline uint8_t* CopyMatchExact(uint8_t* out, int distance, int length)
{
    const uint8_t* from = out - distance;
    uint8_t* const end = out + length;
    while (out < end)
        *out++ = *from++;
    return end;
}

// Decodes while the input and output margins last, with no bound checks per
// symbol beyond the stream's own validity. The bit buffer is refilled a word
// at a time: the word's bytes that fit whole are consumed, the bits of the
// next byte that spill in above count are the ones a later fill ORs in again.
// Works on locals: every output byte written through a byte pointer could
// alias the state, which would otherwise be reloaded after each.
Step FastCodes(InflateState& s, const Table& literals, const Table& distances)
{
    BitBuffer bits = s.bits;
    int count = s.count;
    const uint8_t* in = s.in;
    const uint8_t* const inLimit = s.inEnd - kFastInput;
    uint8_t* out = s.out;
    uint8_t* const outLimit = s.outEnd - kOutputMargin;
    uint8_t* const start = s.outStart;
    const uint16_t* const literalEntries = literals.entries;
    const uint32_t literalMask = literals.rootMask;
    const int literalBits = literals.rootBits;
    const uint16_t* const distanceEntries = distances.entries;
    const uint32_t distanceMask = distances.rootMask;
    const int distanceBits = distances.rootBits;

    // Needs count < kBufferBits; leaves kBufferBits - 8 to kBufferBits - 1 bits.
    auto refill = [&]() {
        bits |= LoadWord(in) << count;
        in += (kBufferBits - 1 - count) >> 3;
        count |= kBufferBits - 8;
    };

    Step step = Step::More;
    while (in <= inLimit && out <= outLimit) {
        if (count < 15)
            refill();
        uint32_t entry = literalEntries[bits & literalMask];
        if (entry & kLink)
            entry = literalEntries[(entry & 0x7ff) + ((bits >> literalBits) & ((1u << ((entry >> 11) & 15)) - 1))];
        int codeLength = static_cast<int>((entry >> 9) & 15);
        bits >>= codeLength;
        count -= codeLength;
        uint32_t symbol = entry & 0x1ff;
        if (symbol < 256) {
            *out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) {
            step = Step::End;
            break;
        }
        symbol -= 257;
        if (symbol >= 29) {
            step = Step::Fail;
            break;
        }
        // A real code took at least one bit, so count < kBufferBits. Then:
        // length extra bits (5 at most) and the distance code (15 at most)
        // after a fill when short, and its extra bits (13 at most) after one
        // more fill when short.
        if (count < 5 + 15)
            refill();
        int extraBits = kLengthExtra[symbol];
        const int length = kLengthBase[symbol] + static_cast<int>(bits & ((1u << extraBits) - 1));
        bits >>= extraBits;
        count -= extraBits;

        entry = distanceEntries[bits & distanceMask];
        if (entry & kLink)
            entry =
                distanceEntries[(entry & 0x7ff) + ((bits >> distanceBits) & ((1u << ((entry >> 11) & 15)) - 1))];
        codeLength = static_cast<int>((entry >> 9) & 15);
        bits >>= codeLength;
        count -= codeLength;
        symbol = entry & 0x1ff;
        if (symbol >= 30) {
            step = Step::Fail;
            break;
        }
        extraBits = kDistanceExtra[symbol];
        if (count < extraBits)
            refill();
        const int distance = kDistanceBase[symbol] + static_cast<int>(bits & ((1u << extraBits) - 1));
        bits >>= extraBits;
        count -= extraBits;
        if (distance > out - start) {
            step = Step::Fail;
            break;
        }
        out = CopyMatchWide(out, distance, length);
    }
    if (count < kBufferBits)
        bits &= (static_cast<BitBuffer>(1) << count) - 1;
    s.bits = bits;
    s.count = count;
    s.in = in;
    s.out = out;
    return step;
}

// One symbol with every check, for the stream's and the output's last bytes.
Step CarefulCode(InflateState& s, const Table& literals, const Table& distances)
{
    int symbol = Decode(s, literals);
    if (symbol < 0)
        return Step::Fail;
    if (symbol < 256) {
        if (s.out == s.outEnd)
            return Step::Fail;
        *s.out++ = static_cast<uint8_t>(symbol);
        return Step::More;
    }
    if (symbol == 256)
        return Step::End;
    symbol -= 257;
    uint32_t extra;
    if (symbol >= 29 || !ReadBits(s, kLengthExtra[symbol], &extra))
        return Step::Fail;
    const int length = kLengthBase[symbol] + static_cast<int>(extra);
    symbol = Decode(s, distances);
    if (symbol < 0 || symbol >= 30 || !ReadBits(s, kDistanceExtra[symbol], &extra))
        return Step::Fail;
    const int distance = kDistanceBase[symbol] + static_cast<int>(extra);
    if (distance > s.out - s.outStart || length > s.outEnd - s.out)
        return Step::Fail;
    s.out = CopyMatchExact(s.out, distance, length);
    return Step::More;
}

bool InflateCodes(InflateState& s, const Table& literals, const Table& distances)
{
    for (;;) {
        if (s.inEnd - s.in < kFastInput)
            TopUp(s);
        const Step step = s.inEnd - s.in >= kFastInput && s.outEnd - s.out >= kOutputMargin
                              ? FastCodes(s, literals, distances)
                              : CarefulCode(s, literals, distances);
        if (step != Step::More)
            return step == Step::End;
    }
}

bool Stored(InflateState& s)
{
    Take(s, s.count & 7);
    uint32_t length, inverse;
    if (!ReadBits(s, 16, &length) || !ReadBits(s, 16, &inverse))
        return false;
    if (length + inverse != 0xffff)
        return false;
    if (static_cast<int>(length) > s.compressedLength - Consumed(s) || static_cast<int>(length) > s.outEnd - s.out)
        return false;
    // Whole bytes still in the bit buffer come first (the count is a multiple
    // of 8 here), then the input itself.
    while (length > 0 && s.count >= 8) {
        *s.out++ = static_cast<uint8_t>(s.bits);
        s.bits >>= 8;
        s.count -= 8;
        --length;
    }
    while (length > 0) {
        if (s.in == s.inEnd && !TopUp(s))
            return false;
        const uint32_t available = static_cast<uint32_t>(s.inEnd - s.in);
        const uint32_t part = length < available ? length : available;
        std::memcpy(s.out, s.in, part);
        s.out += part;
        s.in += part;
        length -= part;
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

int Inflate(InflateState& s)
{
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
    return Consumed(s) == s.compressedLength && s.out == s.outEnd ? 1 : 0;
}

void Start(InflateState& s, mxEnv* env, int compressedLength, uint8_t* output, int outputLength)
{
    s.env = env;
    s.compressedLength = compressedLength;
    s.bits = 0;
    s.count = 0;
    s.out = output;
    s.outStart = output;
    s.outEnd = output + outputLength;
    s.byteSource = nullptr;
    s.source = nullptr;
    s.reader = nullptr;
    s.position = 0;
}

// The input count runs kOverfetch bytes past the compressed length, which
// must stay an int.
bool BadSizes(int compressedLength, const uint8_t* output, int outputLength)
{
    return compressedLength < 0 || compressedLength > INT_MAX - kOverfetch || outputLength < 0 ||
           (!output && outputLength > 0);
}

}  // namespace

int mxJar_inflate(mxEnv* env, const void* source, void* reader, mxJarByteSource byteSource, int compressedLength,
                  uint8_t* output, int outputLength, int inputPosition)
{
    if (!byteSource || BadSizes(compressedLength, output, outputLength))
        return 0;
    InflateState s;
    Start(s, env, compressedLength, output, outputLength);
    s.supply = Supply::ByteSource;
    s.in = s.inEnd = s.window;
    s.supplied = 0;
    s.fetchLeft = compressedLength + kOverfetch;
    s.byteSource = byteSource;
    s.source = source;
    s.reader = reader;
    s.position = inputPosition;
    return Inflate(s);
}

int mxJar_inflateRange(mxEnv* env, const uint8_t* input, int compressedLength, uint8_t* output, int outputLength)
{
    if ((!input && compressedLength > 0) || BadSizes(compressedLength, output, outputLength))
        return 0;
    InflateState s;
    Start(s, env, compressedLength, output, outputLength);
    s.supply = Supply::Range;
    s.in = input;
    s.inEnd = input + compressedLength;
    s.supplied = compressedLength;
    s.fetchLeft = kOverfetch;
    return Inflate(s);
}
