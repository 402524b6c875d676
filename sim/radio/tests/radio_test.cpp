#include "radio/radio.h"

#include "common/device_folder.h"
#include "common/world.h"

#include "device_root.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::radio;

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(FromHex(text, &bytes)) << text;
    return bytes;
}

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

        sms.address = "+4917";
        sms.timeStamp = 1700000000000;
        ASSERT_TRUE(DecodeDeliver(EncodeDeliver(sms), &back, &error)) << error;
        EXPECT_EQ(back.address, "+4917");
        EXPECT_EQ(back.timeStamp, 1700000000000);
        EXPECT_EQ(back.data, sms.data);
    }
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
        Sms sms;
        std::string error;
        EXPECT_FALSE(DecodeSubmit(Hex(text), &sms, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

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
        EXPECT_EQ(got.address, OwnNumber());
    }
    EXPECT_FALSE(TakeDelivered(&pdu));
    sim::common::WorldDisconnect();
}

}  // namespace
