/*
 * Checks the header bytes SmsUdh_Write puts ahead of an SMS text and the UCS-2 encoding of that
 * text. Writer cases run from one table against a buffer larger than needed; separate tests give
 * writer and encoder too little room and expect IOException.
 */
#include "utils/sms_udh.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SmsUdh, WorkedHeaders)
{
    // A port of -1 or a part count below 2 leaves out its element. Offset is the index of the zero
    // byte ending the concatenation element, or -1 without one. The count is cut to one byte: 300
    // gives 0x2C.
    struct Case {
        int destPort;
        uint16_t reference;
        int bits;
        int parts;
        std::vector<uint8_t> bytes;
        int offset;
    } cases[] = {
        {0x0B84, 0, 8, 1, {0x05, 0x04, 0x0B, 0x84, 0x00, 0x00}, -1},
        {-1, 0x2A, 8, 3, {0x00, 0x03, 0x2A, 0x03, 0x00}, 4},
        {0x0B84, 0x1234, 16, 2, {0x05, 0x04, 0x0B, 0x84, 0x00, 0x00, 0x08, 0x04, 0x12, 0x34, 0x02, 0x00}, 11},
        {-1, 0x1234, 16, 1, {}, -1},
        {-1, 0x1234, 16, 0, {}, -1},
        {-1, 0x07, 8, 300, {0x00, 0x03, 0x07, 0x2C, 0x00}, 4},
    };
    for (const auto& c : cases) {
        uint8_t buffer[140];
        // The non-zero fill exposes header bytes that were counted but not written, zeros
        // included.
        std::memset(buffer, 0xEE, sizeof(buffer));
        int offset = 99, length = 99;
        SmsUdh_Write(buffer, sizeof(buffer), c.destPort, 0, c.reference, c.bits, c.parts, &offset, &length);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), c.bytes);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(SmsUdh, HeaderLargerThanTheBufferThrowsNotEnoughMemory)
{
    uint8_t buffer[8];
    int offset, length;
    try {
        SmsUdh_Write(buffer, sizeof(buffer), 0x0B84, 0, 0x1234, 16, 2, &offset, &length);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, IOERR_NOT_ENOUGH_MEMORY);
    }
}

TEST(Ucs2Codec, WritesBigEndianUnitsAndChecksCapacityFirst)
{
    std::u16string text = u"\u20ACA\U0001F600";
    RefStaticWString wide(text.data(), -1, static_cast<int>(text.size()));
    ByteArray out;
    Ucs2CodecImpl::Encode(wide, out);
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()),
              (std::vector<uint8_t>{0x20, 0xAC, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}));

    uint8_t small[5] = {};
    RefStaticByteArray fixed(small, 5, 0);
    // Four units need eight bytes; the size staying 0 shows nothing was written first.
    EXPECT_THROW(Ucs2CodecImpl::Encode(wide, fixed), IOException);
    EXPECT_EQ(fixed.GetSize(), 0);

    std::u16string empty;
    RefStaticWString none(empty.data(), 0, 0);
    ByteArray nothing;
    Ucs2CodecImpl::Encode(none, nothing);
    EXPECT_EQ(nothing.GetSize(), 0);
}

}  // namespace
