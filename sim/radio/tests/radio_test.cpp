/*
 * Checks the PDU codec against fixed hex strings and by round trips, then the simulated network
 * from submit to delivery. The codec tests need no device: they decode bytes, compare fields, and
 * encode again where the bytes or values must survive. The network test sets up a device root and
 * a world server first, because Submit and TakeDelivered work through them.
 */
#include "radio/radio.h"

#include "common/device_folder.h"
#include "common/world.h"

#include "device_root.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::radio;

// EXPECT is used because gtest's ASSERT macros only work in functions returning void. Bad hex
// therefore marks the test failed and still returns the bytes read so far.
std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(FromHex(text, &bytes)) << text;
    return bytes;
}

// The submit carries a one-byte validity period (AA) that has to be skipped. The deliver has a
// 7-byte service centre and address type 0xC8, whose type of number is 4, so its address comes
// back without "+".
TEST(RadioPduTest, DecodesPublishedExamples)
{
    Sms submit;
    std::string error;
    ASSERT_TRUE(DecodeSubmit(Hex("0011000B916407281553F80000AA0AE8329BFD4697D9EC37"), &submit, &error)) << error;
    EXPECT_EQ(submit.address, "+46708251358");
    EXPECT_EQ(submit.typeOfNumber, kTypeInternational);
    EXPECT_EQ(SeptetsToText(submit.data), u"hellohello");

    Sms deliver;
    ASSERT_TRUE(DecodeDeliver(Hex("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"),
                              &deliver, &error))
        << error;
    EXPECT_EQ(deliver.address, "27838890001");
    EXPECT_EQ(SeptetsToText(deliver.data), u"hellohello");
    // 15:16:59 at UTC+2.
    EXPECT_EQ(deliver.timeStamp, 922713419000);
}

// Banks and services send under a name: the originator is GSM 7-bit text.
// The time stamp lies past 2038, beyond a 32-bit time_t.
TEST(RadioPduTest, AlphanumericSenderAndTimesPast2038)
{
    Sms deliver;
    std::string error;
    ASSERT_TRUE(DecodeDeliver(Hex("00040BD0CDBC30EC5E03000004102030405000"
                                  "02E834"),
                              &deliver, &error))
        << error;
    EXPECT_EQ(deliver.address, "MyBank");
    EXPECT_EQ(deliver.typeOfNumber, kTypeAlphanumeric);
    EXPECT_EQ(deliver.timeStamp, 2209086245000);  // 2040-01-02 03:04:05 UTC
    EXPECT_EQ(SeptetsToText(deliver.data), u"hi");
    // The bytes can match exactly only because the input has no service centre, a zero protocol
    // byte and a zero zone, which is what EncodeDeliver writes.
    std::vector<uint8_t> again = EncodeDeliver(deliver);
    EXPECT_EQ(ToHex(again),
              "00040BD0CDBC30EC5E03000004102030405000"
              "02E834");

    // These sit on the edges of the two-digit year: 69 is the last one read as 20xx and 99 must go
    // back to 1999. All are whole seconds, since the PDU carries nothing finer.
    const int64_t times[] = {
        2147483648000,  // 2038-01-19 03:14:08, one past 32 bits
        3155759999000,  // 2069-12-31 23:59:59, the two-digit year 69
        946684799000,   // 1999-12-31 23:59:59
    };
    for (int64_t t : times) {
        Sms sms;
        sms.address = "+1555";
        sms.timeStamp = t;
        Sms back;
        ASSERT_TRUE(DecodeDeliver(EncodeDeliver(sms), &back, &error)) << error;
        EXPECT_EQ(back.timeStamp, t);
    }
    // 2 January plus 58 days is 29 February, the last day of the March-based year in ToUtc, where
    // an error in the leap-year terms would show first.
    const UtcTime leap = ToUtc(2209086245000 + 58LL * 86400000);  // 2040-02-29
    EXPECT_EQ(leap.year, 2040);
    EXPECT_EQ(leap.month, 2);
    EXPECT_EQ(leap.day, 29);
    EXPECT_EQ(leap.weekday, 3);
}

TEST(RadioPduTest, HeaderAndFillBitsRoundTrip)
{
    const Coding codings[] = {Coding::Gsm7, Coding::Data8, Coding::Ucs2};
    for (Coding coding : codings) {
        Sms sms;
        sms.address = "0123";
        sms.typeOfNumber = kTypeNational;
        sms.coding = coding;
        sms.header = {0x00, 0x03, 0x2A, 0x02, 0x01};
        if (coding == Coding::Gsm7)
            ASSERT_TRUE(TextToSeptets(u"hello\u20AC", &sms.data));
        else
            sms.data = {0x00, 0x68, 0xFF};
        sms.messageReference = 9;
        std::vector<uint8_t> pdu = EncodeSubmit(sms);
        Sms back;
        std::string error;
        ASSERT_TRUE(DecodeSubmit(pdu, &back, &error)) << error;
        EXPECT_EQ(back.address, "0123");
        EXPECT_EQ(back.typeOfNumber, kTypeNational);
        EXPECT_EQ(back.coding, coding);
        EXPECT_EQ(back.header, sms.header);
        EXPECT_EQ(back.data, sms.data);
        EXPECT_EQ(back.messageReference, 9);
        if (coding == Coding::Gsm7) {
            // 6 header bytes take 7 septets: one fill bit, then 'h' (0x68).
            EXPECT_EQ(pdu[9], 7 + 5 + 2);
            EXPECT_EQ(pdu[16], 0xD0);
            EXPECT_EQ(SeptetsToText(back.data), u"hello\u20AC");
        }

        // typeOfNumber is still national here; the "+" alone must turn the address international.
        sms.address = "+4917";
        sms.timeStamp = 1700000000000;
        ASSERT_TRUE(DecodeDeliver(EncodeDeliver(sms), &back, &error)) << error;
        EXPECT_EQ(back.address, "+4917");
        EXPECT_EQ(back.timeStamp, 1700000000000);
        EXPECT_EQ(back.data, sms.data);
    }
}

// The handset shows every character it receives: the escape pairs of its
// extension table, those it lacks as the second septet's own character, and
// an escape that escapes nothing (another escape, or none at the end) as a
// space. A form feed goes out as its escape pair.
TEST(RadioPduTest, ReadsEveryEscapeAsAHandsetDoes)
{
    const uint8_t esc = 0x1B;
    // 0x01 and 0x41 are not extension codes, so they fall back to the default alphabet. In the
    // double-escape case the second escape is consumed with the first, giving one space and not
    // two.
    const struct {
        std::vector<uint8_t> septets;
        std::u16string text;
    } cases[] = {
        {{0x70, 0x61, 0x67, 0x65, esc, 0x0A, 0x62}, u"page\fb"},
        {{esc, 0x01, esc, 0x41}, u"\u00A3A"},
        {{esc, 0x14, esc, 0x28, esc, 0x29, esc, 0x2F, esc, 0x3C, esc, 0x3D, esc, 0x3E, esc, 0x40, esc, 0x65},
         u"^{}\\[~]|\u20AC"},
        {{esc, esc, 0x61}, u" a"},
        {{0x61, esc}, u"a "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeptetsToText(c.septets), c.text) << ToHex(c.septets);
    std::vector<uint8_t> septets;
    ASSERT_TRUE(TextToSeptets(u"a\f", &septets));
    EXPECT_EQ(septets, (std::vector<uint8_t>{0x61, esc, 0x0A}));
}

TEST(RadioPduTest, RefusesDamagedPdus)
{
    const char* cases[] = {
        "",
        "0011000B916407281553F80000AA0AE8329BFD4697D9EC",      // user data cut short
        "0011000B916407281553F80000AA0AE8329BFD4697D9EC3700",  // trailing byte
        "0051000B916407281553F80000AA0A0F",                    // header length beyond the data
        "001100FF916407281553F80000AA00",                      // address of 255 digits
        "0004",                                                // a deliver is no submit
        "0011000B916407281553F80004AAFF00",                    // 8-bit data longer than an SMS
    };
    for (const char* text : cases) {
        // A fresh Sms and error for each case, so a reason left by an earlier PDU cannot satisfy
        // the check that this one gave its own.
        Sms sms;
        std::string error;
        EXPECT_FALSE(DecodeSubmit(Hex(text), &sms, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

// The device writes to its own number, so one process is both sender and receiver. Both messages
// are submitted before either is taken, which is what makes the order of the queue visible.
TEST(RadioNetworkTest, DeliversToTheHandsetOfTheAddressInOrder)
{
    test_support::DeviceRoot device;
    sim::common::WorldServer world(sim::common::WorldFolder());
    ASSERT_TRUE(world.Start());
    Sms sms;
    sms.address = OwnNumber();
    for (const char16_t* text : {u"one", u"two"}) {
        ASSERT_TRUE(TextToSeptets(text, &sms.data));
        EXPECT_EQ(Submit(EncodeSubmit(sms), "ril"), 0);
    }
    EXPECT_EQ(SentLog().size(), 2u);
    EXPECT_EQ(SentLog()[0].substr(0, 4), "ril\t");
    std::vector<uint8_t> pdu;
    for (const char16_t* text : {u"one", u"two"}) {
        ASSERT_TRUE(TakeDelivered(&pdu));
        Sms got;
        std::string error;
        ASSERT_TRUE(DecodeDeliver(pdu, &got, &error)) << error;
        EXPECT_EQ(SeptetsToText(got.data), text);
        // The delivered address is the originator, here the same number as the destination.
        EXPECT_EQ(got.address, OwnNumber());
    }
    // Each take removes its PDU, so after two messages the third call must find nothing.
    EXPECT_FALSE(TakeDelivered(&pdu));
    // Disconnects while the world server is still alive; the locals are destroyed only afterwards,
    // the server before the device root.
    sim::common::WorldDisconnect();
}

}  // namespace
