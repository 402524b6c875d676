/*
 * Checks reading and writing typed fields in a byte buffer: success returns the offset just past
 * the field, -1 means the field does not lie wholly inside the buffer, and -2 means an unknown
 * type.
 */
#include "ovms.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OvmsBuf, FieldsTransferOnlyWhenInsideTheBuffer)
{
    struct Case {
        int type;
        int offset;
        int len;
        int expected;
    };
    // A word at 196 covers bytes 196 to 199 and returns 200; at 197 it would need byte 200. The
    // length matters for raw fields only: 190 + 10 just fits.
    const Case cases[] = {
        {OVMS_FIELD_BOOLEAN, 0, 0, 1},  {OVMS_FIELD_BYTE, 199, 0, 200}, {OVMS_FIELD_HALF, 198, 0, 200},
        {OVMS_FIELD_WORD, 196, 0, 200}, {OVMS_FIELD_WORD, 197, 0, -1},  {OVMS_FIELD_WORD, -1, 0, -1},
        {OVMS_FIELD_RAW, 190, 10, 200}, {OVMS_FIELD_RAW, 190, 11, -1},  {5, 0, 0, -2},
    };
    for (const Case& c : cases) {
        unsigned char buffer[200] = {};
        unsigned char destination[16];
        std::memset(destination, 0xAB, sizeof(destination));
        EXPECT_EQ(ovms_buf_readField(buffer, 200, c.offset, c.type, destination, c.len), c.expected)
            << "type " << c.type << " at " << c.offset;
        if (c.expected < 0) {
            EXPECT_EQ(destination[0], 0xAB) << "destination touched";
        }
        unsigned char source[16] = {1, 2, 3, 4};
        EXPECT_EQ(ovms_buf_writeField(buffer, 200, c.offset, c.type, source, c.len), c.expected);
    }
}

TEST(OvmsBuf, BooleansAreExactlyOne)
{
    unsigned char buffer[4] = {2, 1, 0, 0};
    // Starts at 7 so that the 0 read below must have been stored by the call. Byte 2 reads as
    // false.
    DWORD value = 7;
    ovms_buf_readField(buffer, 4, 0, OVMS_FIELD_BOOLEAN, &value, 0);
    EXPECT_EQ(value, 0u);
    ovms_buf_readField(buffer, 4, 1, OVMS_FIELD_BOOLEAN, &value, 0);
    EXPECT_EQ(value, 1u);
    DWORD two = 2;
    ovms_buf_writeField(buffer, 4, 1, OVMS_FIELD_BOOLEAN, &two, 0);
    EXPECT_EQ(buffer[1], 0);
    DWORD word = 0x11223344;
    ovms_buf_writeField(buffer, 4, 0, OVMS_FIELD_WORD, &word, 0);
    EXPECT_EQ(buffer[0], 0x44);  // little-endian
    EXPECT_EQ(buffer[3], 0x11);
}

}  // namespace
