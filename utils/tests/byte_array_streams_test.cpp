/*
 * Exercises the two writers that append to a byte array, one by bits and one by bytes. The bit
 * writer collects bits and passes them on in 32-bit words, so a Flush or the destructor is needed
 * to bring out the remainder. The byte writer keeps a position that can move backwards to
 * overwrite or forwards to enlarge the target.
 */
#include "utils/byte_array_streams.h"
#include "utils/exceptions.h"

#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Content(const IByteArray& a)
{
    // An array without storage has a null buffer, so the range is built only for a non-zero size.
    return a.GetSize() ? std::vector<uint8_t>(a.GetBuffer(), a.GetBuffer() + a.GetSize()) : std::vector<uint8_t>{};
}

TEST(GeneralBitOutputStream, PacksLeastSignificantBitFirst)
{
    ByteArray out;
    {
        GeneralBitOutputStream bits(out);
        bits.WriteBits(0x48, 7);
        bits.WriteBits(0x69, 7);
        bits.Flush();
    }
    // 0x48 fills bits 0 to 6 and the lowest bit of 0x69 becomes bit 7, giving 0xC8; the other six
    // bits, 0x69 >> 1, give 0x34.
    EXPECT_EQ(Content(out), (std::vector<uint8_t>{0xC8, 0x34}));
}

TEST(GeneralBitOutputStream, AppendsWholeWordsAndKeepsTheRest)
{
    ByteArray out;
    GeneralBitOutputStream bits(out);
    bits.WriteBits(0x3FFFFFFF, 30);
    EXPECT_EQ(out.GetSize(), 0);
    bits.WriteBits(0xA, 4);
    EXPECT_EQ(out.GetSize(), 4);
    EXPECT_EQ(bits.GetSize(), 34);
    // The two low bits of 0xA (binary 10) complete the word as 0xBFFFFFFF, stored low byte first;
    // the two high bits, also 10, wait and come out as 0x02.
    EXPECT_EQ(Content(out), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xBF}));
    bits.Flush();
    EXPECT_EQ(Content(out), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xBF, 0x02}));
}

TEST(GeneralBitOutputStream, FullTargetThrowsAndTheDestructorStaysQuiet)
{
    utils_test::TraceCapture trace;
    uint8_t buffer[1];
    // Size equals capacity here, so there is no room for even one more byte.
    RefStaticByteArray full(buffer, 1, 1);
    {
        GeneralBitOutputStream bits(full);
        bits.WriteBits(1, 3);
        try {
            bits.Flush();
            FAIL() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.code, IOERR_NOT_ENOUGH_MEMORY);
        }
    }  // the destructor's flush fails again and is only traced
    EXPECT_EQ(trace.Count(u"[ERROR][GeneralBitOutputStream::~GeneralBitOutputStream]final flush failed"), 1);
}

TEST(GeneralByteArrayOutputStream, SeekClampsGrowsAndRejectsBadOrigins)
{
    ByteArray target(4);
    GeneralByteArrayOutputStream out(target);
    EXPECT_EQ(out.Seek(-5, 0), 0);
    // Seeking past the end enlarges the target at once and fills the gap with zeros, unlike a seek
    // before the start, which stops at 0.
    EXPECT_EQ(out.Seek(10, 0), 10);
    EXPECT_EQ(target.GetSize(), 10);
    EXPECT_EQ(target.GetAt(9), 0);
    EXPECT_EQ(out.Seek(-2, 1), 8);
    out.WriteByte(0x1FF);
    EXPECT_EQ(target.GetAt(8), 0xFF);
    EXPECT_EQ(out.Seek(0, 2), 10);
    out.Write("ab", 2);
    EXPECT_EQ(target.GetSize(), 12);
    try {
        out.Seek(0, 3);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, IOERR_INVALID_ARG);
        EXPECT_EQ(e.GetMessage(), u"invalid arg");
    }
}

}  // namespace
