/*
 * Checks the Shift_JIS converters mxSjis_toUnicode and mxSjis_fromUnicode against a mapping file
 * read at run time, then against hand-written cases. Codec() loads the file once, and the two
 * table tests walk the whole mapping and the whole 16-bit character range. The other tests go
 * mostly through the Decode and Encode helpers, which run one conversion into a local buffer and
 * bundle the return value, end position, unconvertible count and output. They cover the flag bits,
 * a lead byte split across calls, destinations that are too small, sub-ranges and counting without
 * output.
 */
#include "mx_char_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The codec's own mapping as the generator wrote it. The converters follow
// it except at 0x815C, which is EM DASH here (U+2015 gets no code).
struct CodecMapping {
    // Single-byte codes are kept as plain values up to 0xFF and two-byte codes as lead << 8 |
    // trail, so the ordered map lists the single bytes first.
    std::map<unsigned, unsigned> decode;  // code -> character
    std::map<unsigned, unsigned> encode;  // character -> code
};

// Reads the mapping on the first call and returns the same object afterwards. A file that cannot
// be opened leaves both maps empty instead of failing here, which is why the table tests assert a
// minimum size before they rely on it.
const CodecMapping& Codec()
{
    static const CodecMapping mapping = [] {
        CodecMapping m;
        FILE* f = std::fopen(MX_SJIS_CODEC_MAPPING, "r");
        if (!f)
            return m;
        char kind;
        unsigned a, b;
        // The leading space in the format skips the line break left by the previous record. A
        // record is a letter and two hex numbers: D fills the decode map, another letter the
        // encode map. Reading stops at the first record that does not parse.
        while (std::fscanf(f, " %c %x %x", &kind, &a, &b) == 3)
            (kind == 'D' ? m.decode : m.encode)[a] = b;
        std::fclose(f);
        return m;
    }();
    return mapping;
}

// Gives the character a code should decode to. The lookup uses at(), which throws for a code
// outside the decode map, so callers pass codes taken from that map.
unsigned Expected(unsigned code)
{
    return code == 0x815C ? 0x2014 : Codec().decode.at(code);
}

void AppendCode(Bytes& out, unsigned code)
{
    // The high byte goes out first and is left out for codes up to 0xFF: 0x82A0 appends 82 A0,
    // while 0x41 appends just 41.
    if (code > 0xFF)
        out.push_back(static_cast<unsigned char>(code >> 8));
    out.push_back(static_cast<unsigned char>(code));
}

// Outcome of one Decode call: result is what the converter returned, the number of source bytes
// consumed or -1 when the destination is too small, and unconvertible counts source bytes, not
// characters.
struct Decoded {
    int result;
    int position;
    int unconvertible;
    std::u16string text;
};

// Converts the whole input with the destination starting at index 0, so the end position equals
// the number of characters written and serves as the length of text. A null pending means the
// caller offers no cell for a split lead byte.
Decoded Decode(const Bytes& in, int flags, unsigned char* pending = nullptr, int capacity = 64)
{
    std::u16string out(static_cast<size_t>(capacity), u'\0');
    Decoded d{};
    d.result = mxSjis_toUnicode(in.data(), 0, static_cast<int>(in.size()), out.data(), 0, capacity, &d.position,
                                pending, &d.unconvertible, flags);
    d.text = out.substr(0, static_cast<size_t>(d.position));
    return d;
}

// Outcome of one Encode call. Here result and unconvertible count UTF-16 units, while position
// counts bytes.
struct Encoded {
    int result;
    int position;
    int unconvertible;
    Bytes bytes;
};

Encoded Encode(const std::u16string& in, int flags, int capacity = 64)
{
    // One byte more than the converter is told about is allocated and filled with 0xEE. The check
    // after the call finds that byte changed if the converter wrote past its limit.
    Bytes out(static_cast<size_t>(capacity) + 1, 0xEE);
    Encoded e{};
    e.result = mxSjis_fromUnicode(in.data(), 0, static_cast<int>(in.size()), out.data(), 0, capacity, &e.position,
                                  &e.unconvertible, flags);
    e.bytes.assign(out.begin(), out.begin() + e.position);
    EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xEE) << "wrote past the destination end";
    return e;
}

TEST(SjisTables, DecodeEveryCodeAsTheCodecDoes)
{
    const CodecMapping& codec = Codec();
    ASSERT_GT(codec.decode.size(), 6800u) << "codec mapping missing: " << MX_SJIS_CODEC_MAPPING;

    // Every mapped code in one stream, then back again in one stream.
    Bytes all;
    std::u16string expected;
    for (const auto& [code, character] : codec.decode) {
        AppendCode(all, code);
        expected.push_back(static_cast<char16_t>(Expected(code)));
    }
    // The destination has exactly as many units as there are mapped codes, so the stream must fit
    // with nothing to spare.
    int capacity = static_cast<int>(expected.size());
    std::u16string text(expected.size(), u'\0');
    int position = 0, unconvertible = -1;
    int consumed = mxSjis_toUnicode(all.data(), 0, static_cast<int>(all.size()), text.data(), 0, capacity,
                                    &position, nullptr, &unconvertible, 0);
    EXPECT_EQ(consumed, static_cast<int>(all.size()));
    EXPECT_EQ(unconvertible, 0);
    ASSERT_EQ(position, capacity);
    EXPECT_TRUE(text == expected);

    // Encoding has to reproduce the very bytes that were decoded, which also shows that no two
    // mapped codes share a character that encodes differently.
    Bytes back(all.size());
    int written = 0;
    int chars = mxSjis_fromUnicode(text.data(), 0, capacity, back.data(), 0, static_cast<int>(back.size()),
                                   &written, &unconvertible, 0);
    EXPECT_EQ(chars, capacity);
    EXPECT_EQ(unconvertible, 0);
    EXPECT_EQ(written, static_cast<int>(all.size()));
    EXPECT_TRUE(back == all);

    // Every two-byte code the codec leaves out has no character.
    int unmapped = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // 0xA0 to 0xDF are not lead bytes: 0xA1 to 0xDF stand for one character by themselves and
        // 0xA0 has none. That leaves 60 lead bytes with 189 trail values, 11340 pairs to look up.
        if (lead >= 0xA0 && lead < 0xE0)
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            unsigned code = (lead << 8) | trail;
            if (codec.decode.count(code))
                continue;
            Decoded d = Decode({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)},
                               MX_CHARCODES_REPLACE);
            ++unmapped;
            // Both bytes of the pair must be consumed and counted as unconvertible, yet they yield
            // a single U+FFFD.
            if (d.text != u"\uFFFD" || d.unconvertible != 2 || d.result != 2) {
                ADD_FAILURE() << std::hex << "code 0x" << code << " decoded";
                // Leaves the trail loop alone, so a broken row reports one failure and the next
                // lead byte is still tried.
                break;
            }
        }
    }
    // Guards against the loop passing because it skipped everything as mapped.
    EXPECT_GT(unmapped, 4000);
}

TEST(SjisTables, EncodeEveryCharacterAsTheCodecDoes)
{
    const CodecMapping& codec = Codec();
    ASSERT_GT(codec.encode.size(), 6800u);
    int mismatches = 0;
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        auto it = codec.encode.find(c);
        // ~0u marks a character without a code. No real code can equal it, since codes take at
        // most 16 bits.
        unsigned expected = it == codec.encode.end() ? ~0u : it->second;
        // The two dashes depart from the codec file: U+2014 takes 0x815C and U+2015 is left
        // without a code, matching what Expected() does when decoding.
        if (c == 0x2015)
            expected = ~0u;
        else if (c == 0x2014)
            expected = 0x815C;
        std::u16string one(1, static_cast<char16_t>(c));
        // With flags 0 a character without a code is dropped, so the wanted output is empty and
        // shows up in the unconvertible count alone.
        Encoded e = Encode(one, 0, 4);
        Bytes want;
        if (expected != ~0u)
            AppendCode(want, expected);
        bool ok = e.result == 1 && e.bytes == want && e.unconvertible == (expected == ~0u ? 1 : 0);
        // The first five mismatches are reported one by one and the rest merely counted, so a
        // broken table does not flood the output with thousands of failures.
        if (!ok && ++mismatches <= 5)
            ADD_FAILURE() << std::hex << "U+" << c << " encoded to " << e.bytes.size() << " bytes";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(SjisConvert, KnownPoints)
{
    // Pairs that must hold in both directions: the bytes decode to the text and the text encodes
    // back to the same bytes.
    struct Case {
        Bytes bytes;
        std::u16string text;
    } cases[] = {
        {{0x82, 0xA0}, u"\u3042"}, {{0x81, 0x5C}, u"\u2014"}, {{0x5C}, u"\\"},           {{0x7E}, u"~"},
        {{0xA1}, u"\uFF61"},       {{0xDF}, u"\uFF9F"},       {{0x81, 0x60}, u"\u301C"}, {{0x81, 0xCA}, u"\u00AC"},
        {{0x88, 0x9F}, u"\u4E9C"},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes, MX_CHARCODES_REPLACE);
        EXPECT_TRUE(d.text == c.text) << "decode of " << std::hex << int(c.bytes[0]);
        EXPECT_EQ(d.result, static_cast<int>(c.bytes.size()));
        Encoded e = Encode(c.text, MX_CHARCODES_REPLACE);
        EXPECT_EQ(e.bytes, c.bytes);
    }
    // One-way codes and the bar without a code.
    EXPECT_EQ(Encode(u"\u00A5\u203E", 0).bytes, (Bytes{0x5C, 0x7E}));
    Encoded bar = Encode(u"\u2015", MX_CHARCODES_REPLACE);
    EXPECT_EQ(bar.bytes, Bytes{'?'});
    EXPECT_EQ(bar.unconvertible, 1);
}

TEST(SjisConvert, DecodeUnconvertibleByFlags)
{
    // The upper 16 bits of the flags carry the replacement character. Left at zero, as in plain
    // MX_CHARCODES_REPLACE, decoding falls back to U+FFFD.
    const int custom = MX_CHARCODES_REPLACE | (0x30FB << 16);
    struct Case {
        Bytes bytes;
        int flags;
        std::u16string text;
        int unconvertible;
    } cases[] = {
        // A two-byte code outside the mapped rows, replaced, raw or dropped.
        {{0x85, 0x40, 0x41}, MX_CHARCODES_REPLACE, u"\uFFFDA", 2},
        {{0x85, 0x40, 0x41}, custom, u"\u30FBA", 2},
        {{0x85, 0x40, 0x41}, MX_CHARCODES_RAW, u"\u8540A", 2},
        {{0x85, 0x40, 0x41}, 0, u"A", 2},
        // Single bytes without a character.
        {{0x80, 0xA0, 0xFD, 0xFF}, MX_CHARCODES_REPLACE, u"\uFFFD\uFFFD\uFFFD\uFFFD", 4},
        {{0xA0, 0x41}, MX_CHARCODES_RAW, u"\u00A0A", 1},
        // A bad trail byte takes the pair with it.
        {{0x82, 0x7F, 0x41}, MX_CHARCODES_REPLACE, u"\uFFFDA", 2},
        {{0x82, 0x20, 0x41}, 0, u"A", 2},
        {{0x82, 0xFD}, MX_CHARCODES_REPLACE, u"\uFFFD", 2},
        // An unassigned code inside a mapped row.
        {{0x81, 0xAD}, MX_CHARCODES_REPLACE, u"\uFFFD", 2},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes, c.flags);
        EXPECT_TRUE(d.text == c.text) << "flags " << c.flags << " first byte " << std::hex << int(c.bytes[0]);
        EXPECT_EQ(d.unconvertible, c.unconvertible);
        EXPECT_EQ(d.result, static_cast<int>(c.bytes.size()));
    }
}

TEST(SjisConvert, EncodeUnconvertibleByFlags)
{
    // The same input under different flags. The replacement in the upper 16 bits is a code here:
    // '*' yields one byte, 0x8145 the two bytes 81 45, and zero falls back to '?'. Raw output
    // writes the UTF-16 unit high byte first, so U+2015 becomes 20 15.
    struct Case {
        int flags;
        Bytes bytes;
    } cases[] = {
        {MX_CHARCODES_REPLACE, {'A', '?', 'B'}},
        {MX_CHARCODES_REPLACE | ('*' << 16), {'A', '*', 'B'}},
        {MX_CHARCODES_REPLACE | (0x8145 << 16), {'A', 0x81, 0x45, 'B'}},
        {MX_CHARCODES_RAW, {'A', 0x20, 0x15, 'B'}},
        {0, {'A', 'B'}},
    };
    for (const Case& c : cases) {
        Encoded e = Encode(u"A\u2015B", c.flags);
        EXPECT_EQ(e.bytes, c.bytes) << "flags " << std::hex << c.flags;
        EXPECT_EQ(e.result, 3);
        EXPECT_EQ(e.unconvertible, 1);
    }
    // Surrogates have no code either.
    EXPECT_EQ(Encode(u"\xD83D\xDE00", MX_CHARCODES_RAW).bytes, (Bytes{0xD8, 0x3D, 0xDE, 0x00}));
}

TEST(SjisConvert, LeadByteCarriedIntoTheNextCall)
{
    // Zero in the cell means that no lead byte is waiting.
    unsigned char pending = 0;
    Decoded first = Decode({0x41, 0x82}, MX_CHARCODES_REPLACE, &pending);
    EXPECT_TRUE(first.text == u"A");
    EXPECT_EQ(first.result, 2) << "the carried lead byte counts as consumed";
    EXPECT_EQ(pending, 0x82);

    // The carried 0x82 joins A0 to form 0x82A0, which is U+3042. The result of 2 covers the bytes
    // of this call and leaves out the carried one, already counted by the first call.
    Decoded second = Decode({0xA0, 0x42}, MX_CHARCODES_REPLACE, &pending);
    EXPECT_TRUE(second.text == u"\u3042B");
    EXPECT_EQ(second.result, 2);
    EXPECT_EQ(pending, 0x82) << "the cell is left for the caller to clear";

    // A carried lead byte with an empty source waits for more.
    pending = 0x82;
    Decoded empty = Decode({}, MX_CHARCODES_REPLACE, &pending);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.position, 0);
    EXPECT_EQ(pending, 0x82);

    // A carried lead byte with a bad trail byte is one unconvertible pair.
    pending = 0x82;
    Decoded bad = Decode({0x0A, 0x41}, MX_CHARCODES_REPLACE, &pending);
    EXPECT_TRUE(bad.text == u"\uFFFDA");
    // The count includes the carried byte, although it is not part of this call's source.
    EXPECT_EQ(bad.unconvertible, 2);
}

TEST(SjisConvert, LeadByteWithoutPendingCellStaysUnconsumed)
{
    Decoded d = Decode({0x41, 0x42, 0x82}, MX_CHARCODES_REPLACE, nullptr);
    EXPECT_TRUE(d.text == u"AB");
    // Consumption stops at 2 of 3 bytes, so a caller can tell that the last byte still has to be
    // presented again together with its trail byte.
    EXPECT_EQ(d.result, 2);
}

TEST(SjisConvert, DestinationTooSmallStopsBeforeTheCharacter)
{
    // Encoding: the two-byte code does not fit into the one byte left.
    Encoded e = Encode(u"A\u3042B", MX_CHARCODES_REPLACE, 2);
    // On overflow the return value is -1 and no longer tells how much was consumed. The position
    // still marks the end of the complete characters written, here after the A.
    EXPECT_EQ(e.result, -1);
    EXPECT_EQ(e.position, 1);
    EXPECT_EQ(e.bytes, Bytes{'A'});
    // The replacement has to fit too.
    Encoded r = Encode(u"A\u2015", MX_CHARCODES_REPLACE | (0x8145 << 16), 2);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.position, 1);
    // The character that did not fit is not counted as unconvertible, because the conversion
    // stopped before it was dealt with.
    EXPECT_EQ(r.unconvertible, 0);

    Decoded d = Decode({0x41, 0x82, 0xA0, 0x42}, MX_CHARCODES_REPLACE, nullptr, 1);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.position, 1);
    EXPECT_TRUE(d.text == u"A");

    // Dropped characters need no room.
    Decoded dropped = Decode({0x41, 0x80}, 0, nullptr, 1);
    EXPECT_EQ(dropped.result, 2);
}

TEST(SjisConvert, ConvertsInsideTheGivenRanges)
{
    const std::u16string text = u"xA\u3042y";
    Bytes out(8, 0);
    int position = 0;
    // Source and destination are given as start and end indexes with the end excluded. The return
    // value is relative (2 units consumed), but position is an absolute index: start 2 plus 3
    // bytes gives 5. The zeros around the output show that nothing outside was touched.
    EXPECT_EQ(mxSjis_fromUnicode(text.data(), 1, 3, out.data(), 2, 6, &position, nullptr, 0), 2);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(out, (Bytes{0, 0, 'A', 0x82, 0xA0, 0, 0, 0}));

    const Bytes in = {'x', 0x82, 0xA0, 'A', 'y'};
    std::u16string chars(6, u'-');
    // Bytes 1 to 3 hold a pair and an A, so 3 bytes are consumed and 2 units land at index 3 and
    // 4, ending at position 5. The pending cell and the counter may both be null.
    EXPECT_EQ(mxSjis_toUnicode(in.data(), 1, 4, chars.data(), 3, 6, &position, nullptr, nullptr, 0), 3);
    EXPECT_EQ(position, 5);
    EXPECT_TRUE(chars == u"---\u3042A-");
}

TEST(SjisConvert, CountOnly)
{
    // The estimate avoids the tables: U+FF9F is taken as two bytes, while
    // the full count finds its one-byte code.
    struct Case {
        std::u16string text;
        int estimate;
        int full;
    } cases[] = {
        {u"A\u3042", 3, 3},
        {u"\uFF9F", 2, 1},
        {u"\u00A5\u203E\u0080", 3, 3},  // U+0080 has no code: "?" when counted fully
        {u"", 0, 0},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.text.size());
        int position = -1;
        // Counting takes a null destination with an empty range, and position receives the size
        // the output would have.
        EXPECT_EQ(mxSjis_fromUnicode(c.text.data(), 0, n, nullptr, 0, 0, &position, nullptr, MX_CHARCODES_COUNT),
                  n);
        EXPECT_EQ(position, c.estimate);
        EXPECT_EQ(mxSjis_fromUnicode(c.text.data(), 0, n, nullptr, 0, 0, &position, nullptr,
                                     MX_CHARCODES_COUNT | MX_CHARCODES_FULL_COUNT | MX_CHARCODES_REPLACE),
                  n);
        EXPECT_EQ(position, c.full);
    }

    const Bytes in = {0x41, 0x82, 0xA0, 0x85, 0x40, 0x80, 0x82};
    int position = -1;
    // The estimate goes by lead bytes alone: 41, 82 A0, 85 40, 80 and the lone 82 make 5 units.
    // The unfinished 82 counts as consumed even without a pending cell.
    EXPECT_EQ(mxSjis_toUnicode(in.data(), 0, 7, nullptr, 0, 0, &position, nullptr, nullptr, MX_CHARCODES_COUNT), 7);
    EXPECT_EQ(position, 5);
    // The full count drops the unconvertible ones without flags, and writes
    // nothing even with no room at all.
    int unconvertible = 0;
    EXPECT_EQ(mxSjis_toUnicode(in.data(), 0, 6, nullptr, 0, 0, &position, nullptr, &unconvertible,
                               MX_CHARCODES_COUNT | MX_CHARCODES_FULL_COUNT),
              6);
    // Of the first 6 bytes, 41 and 82 A0 give two characters, while 85 40 and 80 add up to 3
    // unconvertible bytes.
    EXPECT_EQ(position, 2);
    EXPECT_EQ(unconvertible, 3);
}

}  // namespace
