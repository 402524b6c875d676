/*
 * Verifies the packing of text into 7-bit septets, the lookup tables behind it and the calculation
 * of how many message parts a text or binary payload needs. Extension characters cost two septets,
 * an escape and a second code, and this affects both the packed bytes and the part count. The
 * segment tests use tables of limits just met and just exceeded, because an off-by-one error would
 * show there.
 */
#include "utils/gsm7bit_codec.h"

#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Encode(std::u16string text, int* septets)
{
    // The wrapper takes a non-const pointer, so text is passed by value and stays alive for the
    // whole call.
    RefStaticWString wide(text.data(), static_cast<int>(text.size()), static_cast<int>(text.size()));
    ByteArray out;
    Gsm7BitCodec_Encode(wide, out, septets);
    return out.GetSize() ? std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize())
                         : std::vector<uint8_t>{};
}

TEST(Gsm7BitCodec, WorkedPackings)
{
    // Eight septets fill 7 bytes exactly, and seven septets (49 bits) also need 7, so the byte
    // count alone cannot tell them apart and the septet count is returned separately. In the last
    // case 0x00 and 0x7F pack to 0x80 and 0x3F: the low bit of the second septet becomes bit 7 of
    // the first byte.
    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
        int septets;
    } cases[] = {
        {u"", {}, 0},
        {u"ABCDEFGH", {0x41, 0xE1, 0x90, 0x58, 0x34, 0x1E, 0x91}, 8},
        {u"ABCDEFG", {0x41, 0xE1, 0x90, 0x58, 0x34, 0x1E, 0x01}, 7},
        {u"\u20AC", {0x9B, 0x32}, 2},  // 0x1B 0x65 packed
        {u"{", {0x1B, 0x14}, 2},       // 0x1B 0x28 packed
        {u"@\u00E0", {0x80, 0x3F}, 2},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the empty text has to store its 0 explicitly.
        int septets = -1;
        EXPECT_EQ(Encode(c.text, &septets), c.bytes) << utils_test::Narrow(c.text);
        EXPECT_EQ(septets, c.septets);
    }
}

TEST(Gsm7BitCodec, UnencodableCharactersAreSkippedWithOneLineEach)
{
    utils_test::TraceCapture trace;
    int septets = 0;
    // Skipped characters leave no gap: the result equals that of "AB", and they are missing from
    // the septet count too.
    EXPECT_EQ(Encode(u"A\u000C\u00A0B", &septets), Encode(u"AB", &septets));
    EXPECT_EQ(septets, 2);
    EXPECT_EQ(trace.Count(u"[ERROR][Gsm7BitCodecImpl::Encode]wc("), 2);
    EXPECT_EQ(trace.Count(u"[ERROR][Gsm7BitCodecImpl::Encode]wc(\u00A0) is not Gsm7BitCompatible\n"), 1);
}

TEST(Gsm7BitCodec, TablesMapBothDirections)
{
    Gsm7BitCodecImpl* codec = Gsm7BitCodecImpl::GetInstance();
    EXPECT_EQ(codec, Gsm7BitCodecImpl::GetInstance());
    uint8_t first = 0, second = 0;
    ASSERT_TRUE(codec->Lookup(u'\0', &first, &second));
    EXPECT_EQ(first, 0x1B);
    // 0xFF says that there is no second septet. Real septets end at 0x7F, so the marker cannot be
    // confused with one; the reverse table uses the same form of key.
    EXPECT_EQ(second, 0xFF);
    ASSERT_TRUE(codec->Lookup(u'|', &first, &second));
    EXPECT_EQ(first, 0x1B);
    EXPECT_EQ(second, 0x40);
    EXPECT_EQ(codec->septetsToChar.at({0x1B, 0x65}), u'\u20AC');
    EXPECT_EQ(codec->septetsToChar.at({0x5F, 0xFF}), u'\u00A7');
    EXPECT_EQ(codec->septetsToChar.size(), 137u);
    EXPECT_FALSE(codec->HasChar(u'\u00A0'));
    EXPECT_TRUE(codec->IsCompatible(u"Hello {World}", -1));
    EXPECT_FALSE(codec->IsCompatible(u"\u4E2D", 1));
}

TEST(SmsSegment, WorkedCalculations)
{
    const std::u16string gsm(161, u'a');
    const std::u16string ucs = u"\u4E2D" + std::u16string(70, u'a');
    const std::u16string euros(81, u'\u20AC');
    // An escape pair on a part boundary moves whole to the next part: 306
    // septets in three parts, not two.
    const std::u16string straddle = std::u16string(152, u'a') + u"\u20AC" + std::u16string(152, u'a');
    const std::u16string surrogate = std::u16string(66, u'\u4E2D') + u"\U0001F600" + std::u16string(66, u'a');
    // The length is given because the literal would otherwise end at the embedded NUL.
    const std::u16string nul(u"a\0b", 3);
    struct Case {
        // -1 stands for no port. A port adds a header even to a single part, which is why 152
        // septets fill it instead of 160.
        int port;
        bool binary;
        // Counted in characters, not septets. At 305 the straddling text leaves 2 + 152 = 154
        // septets after the first part, one too many for a second; at 304 the remainder is exactly
        // 153.
        int length;
        const std::u16string* text;
        bool ref16;
        // Header length, capacity, parts and encoding, where 1 is septets, 2 binary and 3 UCS-2.
        // Capacity is what remains of 140 bytes: a 6-byte header leaves 134, which is 153 septets,
        // 134 bytes or 67 UCS-2 units; a 13-byte header leaves 127, which is 145 septets or 63
        // units.
        SmsSegmentInfo expected;
    } cases[] = {
        {-1, false, 160, &gsm, false, {0, 160, 1, 1}},
        {-1, false, 161, &gsm, false, {6, 153, 2, 1}},
        {0x0B84, false, 152, &gsm, true, {7, 152, 1, 1}},
        {0x0B84, false, 153, &gsm, true, {13, 145, 2, 1}},
        {-1, true, 140, nullptr, false, {0, 140, 1, 2}},
        {-1, true, 141, nullptr, false, {6, 134, 2, 2}},
        {-1, true, 141, nullptr, true, {7, 133, 2, 2}},
        {-1, false, 71, &ucs, false, {6, 67, 2, 3}},
        {0x0B84, false, 67, &ucs, true, {13, 63, 2, 3}},
        // Extension characters take two septets each: 80 euro signs fill
        // one part exactly, 81 need two.
        {-1, false, 80, &euros, false, {0, 160, 1, 1}},
        {-1, false, 81, &euros, false, {6, 153, 2, 1}},
        {-1, false, 305, &straddle, false, {6, 153, 3, 1}},
        {-1, false, 304, &straddle, false, {6, 153, 2, 1}},
        // 134 units fit two parts of 67, but the pair at 66 and 67 does not.
        {-1, false, 134, &surrogate, false, {6, 67, 3, 3}},
        // U+0000 would be a lone escape septet: the text goes as UCS-2.
        {-1, false, 3, &nul, false, {0, 70, 1, 3}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // None of the expected results is negative, so a field left unset would be noticed.
        SmsSegmentInfo info{-1, -1, -1, -1};
        SmsSegment_Calculate(&info, c.port, c.binary, c.length, c.text ? c.text->c_str() : nullptr, c.ref16);
        EXPECT_EQ(info.udhLength, c.expected.udhLength) << "case " << i;
        EXPECT_EQ(info.capacity, c.expected.capacity) << "case " << i;
        EXPECT_EQ(info.parts, c.expected.parts) << "case " << i;
        EXPECT_EQ(info.encoding, c.expected.encoding) << "case " << i;
    }
}

TEST(SmsSegment, EmptyLengthKeepsTheCallersEncoding)
{
    // Distinct starting values separate the three fields that are reset to 0 from the encoding,
    // which must come back as 42.
    SmsSegmentInfo info{5, 5, 5, 42};
    SmsSegment_Calculate(&info, -1, false, 0, u"", false);
    EXPECT_EQ(info.udhLength, 0);
    EXPECT_EQ(info.capacity, 0);
    EXPECT_EQ(info.parts, 0);
    EXPECT_EQ(info.encoding, 42);
}

}  // namespace
