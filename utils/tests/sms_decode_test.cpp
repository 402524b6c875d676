// Reading what arrives over the radio and the test-harness channel: GSM
// 7-bit and UCS-2 user data, big-endian values, byte-array and bit readers.
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/gsm7bit_codec.h"
#include "utils/ref_static_wstring.h"
#include "utils/sms_udh.h"

#include <gtest/gtest.h>

namespace {

ByteArray Bytes(std::initializer_list<uint8_t> bytes)
{
    ByteArray a;
    for (uint8_t b : bytes)
        a.AppendByte(b);
    return a;
}

// The septet count has to be passed along because the byte count is ambiguous: 7 septets (49 bits)
// and 8 septets (56 bits) both take 7 bytes.
std::u16string DecodeGsm(const ByteArray& bytes, int septets)
{
    std::u16string text;
    RefWString out(text);
    Gsm7BitCodec_Decode(bytes, septets, out);
    return text;
}

TEST(SmsDecodeTest, Gsm7BitDecodesPackedSeptets)
{
    // Septets are packed from the low bit up. The low 7 bits of 0xE8 are 0x68, h; its top bit
    // becomes the lowest bit of the next septet, 0x32 * 2 + 1 = 0x65, e.
    EXPECT_EQ(DecodeGsm(Bytes({0xE8, 0x32, 0x9B, 0xFD, 0x06}), 5), u"hello");
    // Truncated data ends the text early and keeps what was decoded.
    EXPECT_EQ(DecodeGsm(Bytes({0xE8, 0x32, 0x9B}), 5), u"hel");
    EXPECT_EQ(DecodeGsm(Bytes({}), 3), u"");
}

TEST(SmsDecodeTest, Gsm7BitRoundTripsEscapePairs)
{
    const std::u16string original = u"a\u20AC{b}[~]|^\\";
    std::u16string copy = original;
    RefWString in(copy);
    ByteArray packed;
    int septets = 0;
    Gsm7BitCodec_Encode(in, packed, &septets);
    // The letters a and b take one septet each, the nine other characters an escape pair each, 20
    // in all.
    EXPECT_EQ(septets, 2 + 9 * 2);
    EXPECT_EQ(DecodeGsm(packed, septets), original);

    // The euro sign is the escape pair (27, 0x65) and counts as two septets;
    // a pair the extension table lacks reads as its second septet.
    std::u16string euro;
    RefWString e(euro);
    ByteArray pairBytes;
    {
        // The stream's block ends before the bytes are decoded: 5 septets are 35 bits, so the
        // fifth byte is only partly filled.
        GeneralBitOutputStream bits(pairBytes);
        bits.WriteBits(27, 7);
        bits.WriteBits(0x65, 7);
        bits.WriteBits(27, 7);
        // The extension table has no 0x01, so the pair reads as the pound sign, which is 0x01 in
        // the default alphabet.
        bits.WriteBits(0x01, 7);
        bits.WriteBits(0x41, 7);
    }
    EXPECT_EQ(DecodeGsm(pairBytes, 5), u"\u20AC\u00A3A");
}

// What other senders' handsets write reaches the receiver whole: the pairs we
// never send, and an escape cut off at the end, which takes no fill bits
// and no bytes after the text.
TEST(SmsDecodeTest, Gsm7BitLosesNoReceivedCharacter)
{
    const uint8_t esc = 0x1B;
    struct Case {
        // Notable rows: a double escape reads as a space. Six letters and an escape use 49 of 56
        // bits, and the 7 fill bits must not be taken as the escape's second septet. The same
        // holds for the extra bytes in after.
        std::vector<uint8_t> septets;
        std::vector<uint8_t> after;  // bytes beyond the packed text
        std::u16string text;
    } cases[] = {
        {{0x70, 0x61, 0x67, 0x65, esc, 0x0A, 0x62, 0x72, 0x65, 0x61, 0x6B}, {}, u"page\fbreak"},
        {{esc, 0x01, esc, 0x41, esc, 0x65}, {}, u"\u00A3A\u20AC"},
        {{esc, 0x0A, esc, 0x14, esc, 0x28, esc, 0x29, esc, 0x2F,
          esc, 0x3C, esc, 0x3D, esc, 0x3E, esc, 0x40, esc, 0x65},
         {},
         u"\f^{}\\[~]|\u20AC"},
        {{esc, esc, 0x61}, {}, u" a"},
        {{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, esc}, {}, u"abcdef "},
        {{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, esc}, {0xFF}, u"abcdef "},
        {{esc}, {0x65}, u" "},
    };
    for (const Case& c : cases) {
        ByteArray bytes;
        {
            GeneralBitOutputStream bits(bytes);
            for (uint8_t septet : c.septets)
                bits.WriteBits(septet, 7);
        }
        for (uint8_t b : c.after)
            bytes.AppendByte(b);
        EXPECT_EQ(DecodeGsm(bytes, static_cast<int>(c.septets.size())), c.text) << "case " << (&c - cases);
    }
}

TEST(SmsDecodeTest, Ucs2DecodesBigEndianPairs)
{
    std::u16string text;
    RefWString out(text);
    Ucs2CodecImpl::Decode(Bytes({0x00, 0x41, 0x00, 0x42}), out);
    EXPECT_EQ(text, u"AB");
    try {
        // An odd byte count is refused before anything is written, so text still reads "AB"
        // afterwards.
        Ucs2CodecImpl::Decode(Bytes({0x00, 0x41, 0x00}), out);
        ADD_FAILURE();
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, IOERR_INVALID_ARG);
    }
    EXPECT_EQ(text, u"AB");
}

TEST(SmsDecodeTest, ByteArrayInputStreamSeeksWithinTheArray)
{
    ByteArray ten(10);
    GeneralByteArrayInputStream in(ten);
    // The second argument picks the origin: 0 the start, 1 the current position, 2 the end.
    // Results are clamped to the array, so 2 - 5 gives 0 and 100 gives 10, while an unknown origin
    // throws.
    EXPECT_EQ(in.Seek(2, 0), 2);
    EXPECT_EQ(in.Seek(-5, 1), 0);
    EXPECT_EQ(in.Seek(100, 0), 10);
    EXPECT_EQ(in.ReadByte(), -1);
    EXPECT_EQ(in.Seek(-3, 2), 7);
    EXPECT_EQ(in.Available(), 3);
    EXPECT_EQ(in.Skip(5), 3);
    EXPECT_THROW(in.Seek(0, 3), IOException);
}

TEST(SmsDecodeTest, BitInputStreamRefusesBitsBeyondItsLimit)
{
    ByteArray one = Bytes({0xA5});
    // The limit is counted in bits, and one byte holds only 8.
    EXPECT_THROW(GeneralBitInputStream(one, 9), IOException);
    GeneralBitInputStream bits(one, 8);
    // Bits come from the low end: 0xA5 is 1010 0101, so the first four are 0101 = 5 and the next
    // three 010 = 2. One bit is left, and asking for two throws.
    EXPECT_EQ(bits.ReadBits(4), 0x5u);
    EXPECT_EQ(bits.ReadBits(3), 0x2u);
    try {
        bits.ReadBits(2);
        ADD_FAILURE();
    } catch (const IOException& e) {
        // Win32 error 38, ERROR_HANDLE_EOF, in HRESULT form.
        EXPECT_EQ(static_cast<uint32_t>(e.code), 0x80070026u);
    }
}

TEST(SmsDecodeTest, BigEndianReadersMirrorTheWriter)
{
    ByteArray wire;
    GeneralByteArrayOutputStream sink(wire);
    ByteOrderReversedDataOutputStream out(sink);
    // The readers below must take the values in this same order and with the same types.
    out << 0x01020304 << static_cast<long long>(-2) << std::u16string(u"h\u00e9") << std::string("ab");
    EXPECT_EQ(wire.GetAt(0), 0x01);

    GeneralByteArrayInputStream source(wire);
    ByteOrderReversedDataInputStream in(source);
    int i = 0;
    long long l = 0;
    std::u16string w;
    std::string n;
    in >> i >> l >> w >> n;
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(w, u"h\u00e9");
    EXPECT_EQ(n, "ab");
    EXPECT_THROW(in >> i, IOException);

    // Starts again at the first byte with the reader that reports a short source by returning
    // false.
    GeneralByteArrayInputStream again(wire);
    NoThrowByteOrderReversedDataInputStream safe(again);
    uint32_t u = 0;
    uint16_t s = 0;
    EXPECT_TRUE(safe.Read(u));
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_TRUE(safe.Read(s));
    // These are the top two bytes of the 8-byte -2, which are all ones.
    EXPECT_EQ(s, 0xFFFF);
    uint8_t rest[64];
    EXPECT_FALSE(safe.ReadFully(rest, sizeof rest));
}

TEST(SmsDecodeTest, RefWStringActsOnTheReferencedString)
{
    std::u16string text = u"abc";
    RefWString ref(text);
    ref.Append(u'd');
    EXPECT_EQ(text, u"abcd");
    WCHAR copy[8] = {};
    // Copies from index 2 to the end, two units.
    EXPECT_EQ(ref.CopyTo(2, copy, 8), 2);
    EXPECT_EQ(std::u16string(copy), u"cd");
    ref.Resize(2);
    EXPECT_EQ(text, u"ab");
    ref.Resize(3);
    EXPECT_EQ(text.size(), 3u);
}

}  // namespace
