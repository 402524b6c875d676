/*
 * Tests conversion from UTF-16 to byte encodings on two levels. The converters work on ranges in
 * buffers the caller supplies and report where they stopped; the driver takes such a converter,
 * has it count, finds memory and then converts. Driver results live either in a shared buffer or
 * in a block of their own, which decides how long they last and who frees them. The final tests
 * cover the UTF-8 helpers that handle one character at a time.
 */
#include "mx_char_codes.h"

#include "mx_native_memory.h"
#include "services_kit_fixture.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The driver and its results live in native memory, so these run over the
// kit's heap area.
class MxCharCodes : public ServicesKit {};

TEST(AsciiConvert, UnconvertibleByFlags)
{
    const std::u16string text = u"a\u00E9b";
    // Shows the four treatments of é: replaced by "?", replaced by the character held from bit 16
    // of the flags, written raw as two bytes with the high one first, or dropped.
    struct Case {
        int flags;
        Bytes bytes;
    } cases[] = {
        {MX_CHARCODES_REPLACE, {'a', '?', 'b'}},
        {MX_CHARCODES_REPLACE | ('#' << 16), {'a', '#', 'b'}},
        {MX_CHARCODES_RAW, {'a', 0x00, 0xE9, 'b'}},
        {0, {'a', 'b'}},
    };
    for (const Case& c : cases) {
        Bytes out(8, 0xEE);
        int position = -1, unconvertible = -1;
        // The return value counts characters consumed, so it is 3 even when é is dropped and just
        // two bytes are written.
        EXPECT_EQ(mxAscii_fromUnicode(text.data(), 0, 3, out.data(), 0, 8, &position, &unconvertible, c.flags), 3);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + position), c.bytes) << "flags " << c.flags;
        EXPECT_EQ(unconvertible, 1);
    }
}

TEST(AsciiConvert, FullDestinationGivesMinusTheCharactersConverted)
{
    const std::u16string text = u"abc";
    Bytes out(4, 0xEE);
    int position = -1;
    // The destination runs from index 1 up to, but not including, 3, which leaves room for two
    // bytes. "ab" fits and "c" does not, giving -2; position is the index in the buffer, 3, and
    // not the number of bytes written.
    EXPECT_EQ(mxAscii_fromUnicode(text.data(), 0, 3, out.data(), 1, 3, &position, nullptr, 0), -2);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(out, (Bytes{0xEE, 'a', 'b', 0xEE}));
    // A raw pass-through that does not fit is not split.
    const std::u16string wide = u"a\u00E9";
    // After "a" one byte is left, while the raw é needs two. Nothing of it is written, so position
    // stays at 1.
    EXPECT_EQ(mxAscii_fromUnicode(wide.data(), 0, 2, out.data(), 0, 2, &position, nullptr, MX_CHARCODES_RAW), -1);
    EXPECT_EQ(position, 1);

    // Counting: the estimate is one byte a character, the full count exact.
    EXPECT_EQ(mxAscii_fromUnicode(wide.data(), 0, 2, nullptr, 0, 0, &position, nullptr,
                                  MX_CHARCODES_COUNT | MX_CHARCODES_RAW),
              2);
    EXPECT_EQ(position, 2);
    // The full count includes the second byte of the raw é, 1 + 2 = 3, where the estimate above
    // says 2. Both return the two characters examined.
    EXPECT_EQ(mxAscii_fromUnicode(wide.data(), 0, 2, nullptr, 0, 0, &position, nullptr,
                                  MX_CHARCODES_COUNT | MX_CHARCODES_FULL_COUNT | MX_CHARCODES_RAW),
              2);
    EXPECT_EQ(position, 3);
}

TEST_F(MxCharCodes, NativeStringInTheSharedBuffer)
{
    const std::u16string text = u"abc\u00E9";
    int length = -1;
    char* bytes = mxCharCodes_unicode2native(text.data(), 4, &length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(bytes),
              "ab"
              "c?");
    // The next conversion reuses the same buffer; release leaves it alone.
    int again = -1;
    // This overwrites the text the first pointer refers to, so a caller that needs an earlier
    // result must copy it before converting again.
    char* second = mxCharCodes_unicode2native(u"xy", 2, &again);
    EXPECT_EQ(second, bytes);
    EXPECT_EQ(std::string(second), "xy");
    mxCharCodes_release(second);
    EXPECT_EQ(std::string(mxCharCodes_unicode2native(u"z", 1, &again)), "z");

    // Shift_JIS through the same driver.
    char* sjis = mxCharCodes_unicode2nativeWithBuffer(u"A\u3042", 2, &length, mxSjis_fromUnicode,
                                                      MX_CHARCODES_REPLACE);
    // Length is in bytes: one for "A" and two for the kana.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(sjis), "A\x82\xA0");
}

TEST_F(MxCharCodes, LongStringsAndAllocGetABlockOfTheirOwn)
{
    // 511 bytes and the NUL do not fit the 512-byte buffer.
    std::u16string longText(511, u'k');
    int length = -1;
    char* shared = mxCharCodes_unicode2native(u"a", 1, &length);
    char* own = mxCharCodes_unicode2native(longText.data(), 511, &length);
    // From here on the two results are handled as separate memory, so the test stops if they share
    // an address.
    ASSERT_NE(own, shared);
    EXPECT_EQ(length, 511);
    EXPECT_EQ(std::string(own), std::string(511, 'k'));
    // The terminating NUL is written but not included in length.
    EXPECT_EQ(own[511], '\0');
    // The same release call serves a shared result and a separate one, so callers need not find
    // out which they were given.
    mxCharCodes_release(own);

    char* block = mxCharCodes_unicode2nativeAlloc(u"ab\u00E9", 3, &length);
    ASSERT_NE(block, nullptr);
    // The allocating variant never hands out the shared buffer, even for a result this short.
    EXPECT_NE(block, shared);
    EXPECT_EQ(std::string(block), "ab?");
    EXPECT_EQ(mxMemory_freePointer(block), 0) << "the caller frees an allocated result";
}

// Stands in for a converter and fails on its first call, which is the driver's counting step, so
// no conversion is attempted.
int FailingCount(const WCHAR*, int, int, unsigned char*, int, int, int* position, int*, int)
{
    *position = 0;
    return -1;
}

TEST_F(MxCharCodes, FailuresAreTracedAndGiveTheEmptyResult)
{
    int length = -1;
    char* result = mxCharCodes_unicode2nativeWithBuffer(u"ab", 2, &length, FailingCount, 0);
    // The buffer variant reports failure as an empty string with length 0, never as null, so
    // callers can read the result without a check.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], '\0');
    EXPECT_EQ(length, 0);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithBuffer] count failed."), std::string::npos);
    mxCharCodes_release(result);  // the static empty string is never freed

    // The estimate takes one byte a character; a raw pass-through needs two
    // for "é", so the conversion does not fit what was counted.
    ClearLog();
    length = -1;
    result = mxCharCodes_unicode2nativeWithBuffer(u"a\u00E9", 2, &length, mxAscii_fromUnicode, MX_CHARCODES_RAW);
    EXPECT_EQ(result[0], '\0');
    EXPECT_EQ(length, 0);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithBuffer] trans failed."), std::string::npos);

    ClearLog();
    // The same shortfall, 2 bytes counted and 3 needed, gives null in the allocating variant, so
    // the caller has nothing to free.
    EXPECT_EQ(mxCharCodes_unicode2nativeWithAlloc(u"a\u00E9", 2, &length, mxAscii_fromUnicode, MX_CHARCODES_RAW),
              nullptr);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithAlloc] trans failed."), std::string::npos);
    EXPECT_EQ(mxCharCodes_unicode2nativeWithAlloc(u"ab", 2, &length, FailingCount, 0), nullptr);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithAlloc] count failed."), std::string::npos);
}

TEST_F(MxCharCodes, AllocationFailureIsTraced)
{
    // More than the native share, with no room in the Java heap to grow into.
    vmkitSetHeapLimit(vmkitHeapUsed());
    // At one byte a character the text alone takes up the whole native share, before the
    // terminating NUL is added.
    std::u16string big(kNativeShare, u'x');
    int length = -1;
    char* result = mxCharCodes_unicode2native(big.data(), kNativeShare, &length);
    EXPECT_EQ(result[0], '\0');
    EXPECT_EQ(length, 0);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithBuffer] alloc memory failed."), std::string::npos);
    EXPECT_EQ(mxCharCodes_unicode2nativeAlloc(big.data(), kNativeShare, &length), nullptr);
    EXPECT_NE(Log().find("[mxCharCodes_unicode2nativeWithAlloc] alloc memory failed."), std::string::npos);
}

TEST(Utf8Char, Decode)
{
    // Valid input gives 1 and the code unit: E2 82 AC combines as 0x2000 + 0x80 + 0x2C = 0x20AC.
    // Anything else gives 0 and 0xFFFD, including four-byte sequences, whose characters do not fit
    // in one 16-bit unit, and empty input.
    struct Case {
        Bytes bytes;
        int valid;
        int character;
    } cases[] = {
        {{0x41}, 1, 0x41},
        {{0xC3, 0xA9}, 1, 0xE9},
        {{0xE2, 0x82, 0xAC}, 1, 0x20AC},
        {{0xEF, 0xBF, 0xBF}, 1, 0xFFFF},
        {{0xC0, 0x80}, 0, 0xFFFD},        // overlong
        {{0xE0, 0x9F, 0xBF}, 0, 0xFFFD},  // overlong
        {{0xED, 0xA0, 0x80}, 0, 0xFFFD},  // surrogate
        {{0xF0, 0x9F, 0x98, 0x80}, 0, 0xFFFD},
        {{0xC3, 0x28}, 0, 0xFFFD},  // bad continuation
        {{0x80}, 0, 0xFFFD},
        {{0xC3}, 0, 0xFFFD},  // cut off
        {{0xE2, 0x82}, 0, 0xFFFD},
        {{}, 0, 0xFFFD},
    };
    for (const Case& c : cases) {
        int character = -1;
        EXPECT_EQ(mxUtf8_decodeChar(c.bytes.data(), static_cast<int>(c.bytes.size()), &character), c.valid)
            << std::hex << c.character;
        EXPECT_EQ(character, c.character);
    }
}

TEST(Utf8Char, EncodeEveryCodeUnitAndDecodeItBack)
{
    unsigned char buffer[4];
    for (int c = 0; c <= 0xFFFF; ++c) {
        int n = mxUtf8_encodeChar(c, buffer, 4);
        // Surrogates have no UTF-8 form of their own, so they encode to 0 bytes and there is
        // nothing to decode back.
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(n, 0) << std::hex << c;
            continue;
        }
        // The length changes at 0x80 and 0x800: 0x7F takes one byte, 0x7FF two and 0x800 three.
        ASSERT_EQ(n, c < 0x80 ? 1 : c < 0x800 ? 2 : 3) << std::hex << c;
        int back = -1;
        ASSERT_EQ(mxUtf8_decodeChar(buffer, n, &back), 1) << std::hex << c;
        ASSERT_EQ(back, c);
    }
    // A 3-byte buffer is refused with -1 although "A" needs a single byte: the check is on the
    // room offered, not on the character. A value outside 0 to 0xFFFF gives 0 instead, so the two
    // failures can be told apart.
    EXPECT_EQ(mxUtf8_encodeChar('A', buffer, 3), -1);
    EXPECT_EQ(mxUtf8_encodeChar(0x10000, buffer, 4), 0);
    EXPECT_EQ(mxUtf8_encodeChar(-1, buffer, 4), 0);
}

}  // namespace
