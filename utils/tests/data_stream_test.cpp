/*
 * Fixes the wire format of the typed streams and their behaviour when bytes run short. Values are
 * written to a memory sink and compared byte by byte, or fed back through the reader to prove the
 * round trip. Strings and arrays travel as a 4-byte count followed by their content, so the reader
 * has to judge a count before it trusts it. Sinks and sources with a limit provoke the short
 * transfers.
 */
#include "utils/data_stream.h"
#include "utils/byte_array.h"
#include "utils/exceptions.h"

#include "test_streams.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using utils_test::Bytes;
using utils_test::MemoryInputStream;
using utils_test::MemoryOutputStream;

TEST(DataOutputStream, WorkedEncodingsInBothByteOrders)
{
    ByteArray three(3);
    three.Write(0, "\x01\x02\x03", 3);
    // The count follows the stream's byte order, and for wide strings it counts characters: "AB"
    // announces 2 and then sends 4 bytes. The content of a byte array is copied in its own order
    // by both writers.
    struct Case {
        // Taking the interface lets one action run against both the little-endian and the reversed
        // writer.
        std::function<void(IDataOutputStream&)> write;
        std::vector<uint8_t> little;
        std::vector<uint8_t> big;
    } cases[] = {
        {[](IDataOutputStream& o) { o << 0x12345678; }, Bytes({0x78, 0x56, 0x34, 0x12}),
         Bytes({0x12, 0x34, 0x56, 0x78})},
        {[](IDataOutputStream& o) { o << static_cast<uint16_t>(0x0B84); }, Bytes({0x84, 0x0B}),
         Bytes({0x0B, 0x84})},
        {[](IDataOutputStream& o) { o << std::u16string(u"AB"); }, Bytes({2, 0, 0, 0, 0x41, 0, 0x42, 0}),
         Bytes({0, 0, 0, 2, 0, 0x41, 0, 0x42})},
        {[](IDataOutputStream& o) { o << std::string(); }, Bytes({0, 0, 0, 0}), Bytes({0, 0, 0, 0})},
        {[&](IDataOutputStream& o) { o << three; }, Bytes({3, 0, 0, 0, 1, 2, 3}), Bytes({0, 0, 0, 3, 1, 2, 3})},
        {[](IDataOutputStream& o) { o << 0x0102030405060708LL; }, Bytes({8, 7, 6, 5, 4, 3, 2, 1}),
         Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {[](IDataOutputStream& o) { o << static_cast<uint8_t>(0xFE) << true; }, Bytes({0xFE, 1}), Bytes({0xFE, 1})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemoryOutputStream le, be;
        DataOutputStream little(le);
        ByteOrderReversedDataOutputStream big(be);
        cases[i].write(little);
        cases[i].write(big);
        EXPECT_EQ(le.bytes, cases[i].little) << "case " << i;
        EXPECT_EQ(be.bytes, cases[i].big) << "case " << i;
    }
}

TEST(DataInputStream, ReadsWhatTheLittleEndianWriterWrote)
{
    MemoryOutputStream sink;
    DataOutputStream out(sink);
    out << -7 << 3.5 << std::u16string(u"h\u00e9") << std::string("xy") << static_cast<short>(-2)
        << 0xFFFFFFFFFFULL;
    MemoryInputStream source(sink.bytes);
    DataInputStream in(source);
    // The data carries no type marks, so the variables must have the types of the written values
    // and be read in the same order.
    int i;
    double d;
    std::u16string w;
    std::string n;
    short s;
    unsigned long long u;
    in >> i >> d >> w >> n >> s >> u;
    EXPECT_EQ(i, -7);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(w, u"h\u00e9");
    EXPECT_EQ(n, "xy");
    EXPECT_EQ(s, -2);
    // Forty set bits do not fit in 32, so this would expose a lost upper half.
    EXPECT_EQ(u, 0xFFFFFFFFFFULL);
}

TEST(DataInputStream, ShortReadIsTheExactIOException)
{
    utils_test::TraceCapture trace;
    MemoryInputStream source(Bytes({1, 2, 3, 4}), 3);  // the fourth byte would come later
    DataInputStream in(source);
    int value;
    try {
        in >> value;
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 30);
        EXPECT_EQ(e.GetMessage(),
                  u"[DataInputStream::ReadFully]read data truncated, expectedBytes=4, actualBytes=3");
    }
    // A short read is final: the reader does not ask again for the byte that is still to come.
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(
        trace.Count(u"[ERROR][DataInputStream::ReadFully]read data truncated, expectedBytes=4, actualBytes=3\n"),
        1);
}

TEST(DataOutputStream, ShortWriteIsTheExactIOException)
{
    // The sink takes 2 of the int's 4 bytes, and both numbers appear in the message.
    MemoryOutputStream sink(2);
    DataOutputStream out(sink);
    try {
        out << 5;
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 29);
        EXPECT_EQ(e.GetMessage(),
                  u"[DataOutputStream::WriteFully]write data truncated, expectedBytes=4, actualWrittenBytes=2");
    }
    // The reversed writer reports the same code but a plain message without the byte counts.
    MemoryOutputStream bigSink(1);
    ByteOrderReversedDataOutputStream big(bigSink);
    try {
        big << 5;
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 29);
        EXPECT_EQ(e.GetMessage(), u"write data truncated");
    }
}

TEST(DataInputStream, BadCountsFailWithoutAllocatingOrChangingTheTarget)
{
    // The first two entries are refused because of the count itself, -1 and 0x7FFFFFFF. The third
    // count, 0x01000000, passes that check and fails with the code of a truncated read.
    struct Case {
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), static_cast<int>(0x8007000D)},  // negative
        {Bytes({0xFF, 0xFF, 0xFF, 0x7F}), static_cast<int>(0x8007000D)},  // beyond any sane size
        {Bytes({0x00, 0x00, 0x00, 0x01, 'a'}), 30},                       // 16 MiB announced, 1 byte sent
    };
    for (const auto& c : cases) {
        // A recognisable old value shows whether a failed read has touched the target.
        std::string narrow = "kept";
        MemoryInputStream source(c.bytes);
        DataInputStream in(source);
        try {
            in >> narrow;
            // Unlike FAIL, this does not leave the test, so the array check and the remaining
            // cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.code, c.code);
        }
        EXPECT_EQ(narrow, "kept");

        ByteArray array(2);
        MemoryInputStream again(c.bytes);
        DataInputStream in2(again);
        EXPECT_THROW(in2 >> array, IOException);
        EXPECT_EQ(array.GetSize(), 2);
    }
}

TEST(DataInputStream, EmptyWideStringReadsNothingMore)
{
    MemoryInputStream source(Bytes({0, 0, 0, 0, 9}));
    DataInputStream in(source);
    std::u16string s = u"old";
    in >> s;
    EXPECT_EQ(s, u"");
    // The trailing 9 must stay unread, since a zero count ends the string right after its four
    // bytes.
    EXPECT_EQ(source.Available(), 1);
}

}  // namespace
