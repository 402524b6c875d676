// The three sending routes against the simulated radio network: what each
// route puts on the air, read back as the PDUs the network logged.
#include "mixed_sms_send_api.h"

#include "core/device_root.h"
#include "device/radio_libraries.h"
#include "device_root.h"
#include "radio/radio.h"
#include "utils/gsm7bit_codec.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// One entry of the network's log: the route named before the tab, and the message decoded from the
// hex PDU after it.
struct Sent {
    std::string route;
    sim::radio::Sms sms;
};

class MixedSmsSendTest : public ::testing::Test {
protected:
    // Decodes the log from index first to its end. A test that sends several times takes the log's
    // size beforehand and passes it here to see only the new entries. The checks are EXPECT
    // because gtest's ASSERT macros need a function that returns void.
    std::vector<Sent> SentSince(size_t first = 0)
    {
        std::vector<Sent> sent;
        std::vector<std::string> log = sim::radio::SentLog();
        for (size_t i = first; i < log.size(); ++i) {
            size_t tab = log[i].find('\t');
            std::vector<uint8_t> pdu;
            EXPECT_TRUE(sim::radio::FromHex(log[i].substr(tab + 1), &pdu));
            Sent s;
            s.route = log[i].substr(0, tab);
            std::string error;
            EXPECT_TRUE(sim::radio::DecodeSubmit(pdu, &s.sms, &error)) << error;
            sent.push_back(s);
        }
        return sent;
    }
    // The length travels beside the pointer, so a text with a NUL inside is passed whole.
    static HRESULT Text(const std::u16string& to, int port, const std::u16string& text)
    {
        return MixedSmsSendApi::SendTextSmsMsg(to, port, static_cast<int>(text.size()), text.c_str());
    }
    static HRESULT Binary(const std::u16string& to, int port, const std::vector<uint8_t>& data)
    {
        return MixedSmsSendApi::SendBinarySmsMsg(to, port, static_cast<int>(data.size()), data.data());
    }

    // gtest builds a new fixture for each test. Tests that call SentSince() with no index count on
    // the log being empty when they start.
    test_support::DeviceRoot device_;
};

TEST_F(MixedSmsSendTest, TextGoesThroughTheSmsApiWithAHeaderOnlyWhenNeeded)
{
    ASSERT_EQ(Text(u"+123", -1, u"hello"), S_OK);
    // A single GSM message holds 160 septets, so 200 characters need two parts of at most 153.
    // With one part each for the first and last texts, the four sends give six entries.
    std::u16string longText(200, u'x');
    ASSERT_EQ(Text(u"+123", -1, longText), S_OK);
    ASSERT_EQ(Text(u"+123", -1, longText), S_OK);
    // This character is not in the GSM alphabet, which forces UCS-2. Port 5000 is 0x1388, the
    // bytes 0x13 and 0x88 in the header expected below.
    ASSERT_EQ(Text(u"+123", 5000, u"\u4e2d"), S_OK);
    std::vector<Sent> sent = SentSince();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].route, "sms");
    EXPECT_EQ(sent[0].sms.address, "+123");
    EXPECT_EQ(sent[0].sms.typeOfNumber, sim::radio::kTypeInternational);
    EXPECT_TRUE(sent[0].sms.header.empty());
    EXPECT_EQ(sim::radio::SeptetsToText(sent[0].sms.data), u"hello");
    // Two parts each, numbered, with a reference of their own per message.
    ASSERT_EQ(sent[1].sms.header.size(), 5u);
    // Byte 2 of the header is the message's reference, byte 3 the number of parts and byte 4 this
    // part's number.
    EXPECT_EQ(sent[1].sms.header[3], 2);
    EXPECT_EQ(sent[1].sms.header[4], 1);
    EXPECT_EQ(sent[2].sms.header[4], 2);
    EXPECT_EQ(sent[1].sms.header[2], sent[2].sms.header[2]);
    EXPECT_NE(sent[1].sms.header[2], sent[3].sms.header[2]);
    EXPECT_EQ(sent[1].sms.data.size() + sent[2].sms.data.size(), 200u);
    // A port alone: port addressing, UCS-2.
    EXPECT_EQ(sent[5].sms.header, (std::vector<uint8_t>{0x05, 0x04, 0x13, 0x88, 0x00, 0x00}));
    EXPECT_EQ(sent[5].sms.coding, sim::radio::Coding::Ucs2);

    // An empty text is an error, unlike empty binary data, which succeeds without sending.
    EXPECT_EQ(Text(u"+123", -1, u""), E_INVALIDARG);
}

TEST_F(MixedSmsSendTest, BinaryWithAPortGoesOverWapFromAProbedPort)
{
    // With local ports 0 and 1 busy, the probe must settle on 2, the source port checked in the
    // header.
    platform::device::ProfileSet("wap.busy_ports", "0,1");
    // An SMS carries 140 bytes. The 11 header bytes and their length byte leave 128, so 200 bytes
    // need two parts.
    std::vector<uint8_t> data(200, 0xAB);
    ASSERT_EQ(Binary(u"+123", 5000, data), S_OK);
    std::vector<Sent> sent = SentSince();
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent& s : sent) {
        EXPECT_EQ(s.route, "wap");
        EXPECT_EQ(s.sms.coding, sim::radio::Coding::Data8);
        // Concatenation, then ports 5000 from the first free local port, 2.
        ASSERT_EQ(s.sms.header.size(), 11u);
        // The first five bytes are the concatenation element; the port element follows it.
        EXPECT_EQ(std::vector<uint8_t>(s.sms.header.begin() + 5, s.sms.header.end()),
                  (std::vector<uint8_t>{0x05, 0x04, 0x13, 0x88, 0x00, 0x02}));
    }
    EXPECT_EQ(sent[0].sms.data.size() + sent[1].sms.data.size(), 200u);
}

TEST_F(MixedSmsSendTest, BinaryWithoutAPortGoesOverTheRadioInterfaceLayer)
{
    platform::device::ProfileSet("radio.refused_ril_ports", "1,2");
    for (const char* timing : {"delayed", "inside"}) {
        platform::device::ProfileSet("radio.result", timing);
        // The log and the open count keep growing over both rounds, so each round measures from
        // its own starting values.
        size_t before = sim::radio::SentLog().size();
        int opened = platform::device::RilOpenCount();
        // With a 5-byte header and its length byte a part holds 134 bytes, so 300 bytes go out as
        // 134, 134 and 32. The counting pattern makes a lost or swapped part show up in the joined
        // data.
        std::vector<uint8_t> data(300);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(Binary(u"+123", -1, data), S_OK) << timing;
        std::vector<Sent> sent = SentSince(before);
        ASSERT_EQ(sent.size(), 3u);
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].route, "ril");
            EXPECT_EQ(sent[i].sms.header[4], i + 1);
            joined.insert(joined.end(), sent[i].sms.data.begin(), sent[i].sms.data.end());
        }
        EXPECT_EQ(joined, data);
        EXPECT_EQ(platform::device::RilOpenCount(), opened + 1);
        // Every open must have been matched by a close once the send has returned.
        EXPECT_EQ(platform::device::RilCloseCount(), platform::device::RilOpenCount());
    }
    // Nothing to send: nothing on the air, success.
    size_t before = sim::radio::SentLog().size();
    EXPECT_EQ(Binary(u"+123", -1, {}), S_OK);
    EXPECT_EQ(sim::radio::SentLog().size(), before);
}

TEST_F(MixedSmsSendTest, ALostResultFailsTheSendInsteadOfHangingIt)
{
    platform::device::ProfileSet("radio.result", "never");
    RilMsgSender::SetResultTimeout(200);
    // EXPECT rather than ASSERT: a failure here must not skip the next line, because the time-out
    // is static and would stay short for later tests.
    EXPECT_LT(Binary(u"+123", -1, {1, 2, 3}), 0);
    RilMsgSender::SetResultTimeout(60000);
}

TEST_F(MixedSmsSendTest, NationalNumbersTakeTheOtherAddressTypeAfterAFailure)
{
    platform::device::ProfileSet("radio.fail_prefix", "0");
    platform::device::ProfileSet("radio.fail_type", "0");
    // One failure under one type; the retry goes out under the other.
    HRESULT first = Text(u"0123", -1, u"hi");
    HRESULT second = Text(u"0123", -1, u"hi");
    // Exactly one of the two sends may fail; both failing would mean that the address type was not
    // switched.
    EXPECT_TRUE((first < 0) != (second < 0)) << first << " " << second;
    std::vector<Sent> sent = SentSince();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].sms.typeOfNumber, sent[1].sms.typeOfNumber);
    // Kept now because sent is overwritten below, and the last step needs this type to switch the
    // choice back.
    const int retryType = sent[1].sms.typeOfNumber;
    // Numbers of international form are never retried under another type.
    platform::device::ProfileSet("radio.fail_prefix", "9");
    platform::device::ProfileSet("radio.fail_type", "-1");
    EXPECT_LT(Binary(u"+9", -1, {1}), 0);
    EXPECT_LT(Binary(u"+9", -1, {1}), 0);
    sent = SentSince(2);
    // Both sends failed and yet two entries are expected, since the network logs refused messages
    // too. Index 2 skips the two national ones.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].sms.typeOfNumber, sim::radio::kTypeInternational);
    EXPECT_EQ(sent[1].sms.typeOfNumber, sim::radio::kTypeInternational);
    // The choice lives as long as the process: one more failure, under the
    // type the retry took, leaves it as this test found it.
    platform::device::ProfileSet("radio.fail_prefix", "0");
    platform::device::ProfileSet("radio.fail_type", std::to_string(retryType).c_str());
    EXPECT_LT(Text(u"0123", -1, u"hi"), 0);
}

TEST_F(MixedSmsSendTest, ConcurrentMultiPartSendsCarryReferencesOfTheirOwn)
{
    // 300 septets split into 153 and 147, so each thread sends two parts.
    std::u16string longText(300, u'y');
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_EQ(Text(u"+123", -1, longText), S_OK); });
    // The threads hold longText by reference, and the log is complete only when all have finished,
    // so the joins come before the count.
    for (std::thread& t : threads)
        t.join();
    std::map<int, int> partsByReference;
    for (const Sent& s : SentSince())
        ++partsByReference[s.sms.header[2]];
    // If two messages shared a reference, the map would have three keys and one of them would
    // count four parts.
    EXPECT_EQ(partsByReference.size(), 4u);
    for (const auto& [reference, parts] : partsByReference)
        EXPECT_EQ(parts, 2) << reference;
}

// The text of the parts sent since first, joined in their order.
std::u16string JoinedText(const std::vector<Sent>& sent)
{
    std::u16string text;
    for (const Sent& s : sent) {
        // Each part is decoded on its own, as a receiver would first see it. UCS-2 comes high byte
        // first: 0x4E, 0x2D becomes 0x4E2D.
        if (s.sms.coding == sim::radio::Coding::Gsm7) {
            text += sim::radio::SeptetsToText(s.sms.data);
        } else {
            for (size_t i = 0; i + 1 < s.sms.data.size(); i += 2)
                text.push_back(static_cast<char16_t>(s.sms.data[i] << 8 | s.sms.data[i + 1]));
        }
    }
    return text;
}

TEST_F(MixedSmsSendTest, PairsOnAPartBoundaryMoveWholeToTheNextPart)
{
    const std::u16string a(400, u'a');
    const std::u16string zh(200, u'\u0416');
    // Outside the basic plane, so it takes two UTF-16 units, a surrogate pair that must not be
    // split.
    const std::u16string smile = u"\U0001F600";
    // The first case shows why the lengths are chosen so: 152 letters, a euro sign of two septets
    // and 152 letters make 306, exactly two parts of 153 by plain division. Since the pair may not
    // straddle the boundary, part one stops at 152, and the remaining 154 septets need two more
    // parts. A count by division alone would therefore say 2 where 3 go out.
    struct Case {
        int port;
        std::u16string text;
    };
    // Part capacities: 153 septets (146 with a port) and 67 UCS-2 units (64
    // with a port); each pair starts on the last place of a part.
    const Case cases[] = {
        {-1, a.substr(0, 152) + u"\u20AC" + a.substr(0, 152)},
        {5000, a.substr(0, 145) + u"[" + a.substr(0, 145)},
        {-1, a.substr(0, 305) + u"{" + a.substr(0, 10)},
        {5000, a.substr(0, 291) + u"~" + a.substr(0, 3)},
        {-1, std::u16string(80, u'\u20AC') + u"a"},
        {-1, zh.substr(0, 66) + smile + zh.substr(0, 66)},
        {5000, zh.substr(0, 63) + smile + zh.substr(0, 63) + smile},
    };
    for (const char* route : {"sms", "ril"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route) + " port " + std::to_string(c.port) + " length " +
                         std::to_string(c.text.size()));
            const int count = static_cast<int>(c.text.size());
            SmsSegmentInfo info = {};
            // Worked out from the same port and text as the send, so that the predicted number of
            // parts can be compared with the log.
            SmsSegment_Calculate(&info, c.port, false, count, c.text.c_str(), false);
            size_t before = sim::radio::SentLog().size();
            HRESULT hr;
            if (std::string(route) == "sms") {
                hr = Text(u"+123", c.port, c.text);
            } else {
                // Text() takes the "sms" route, so the other route is reached by driving its
                // sender directly.
                RilMsgSender sender;
                hr = sender.SendMsg(u"+123", c.port, false, count, nullptr, c.text.c_str());
            }
            ASSERT_EQ(hr, S_OK);
            std::vector<Sent> sent = SentSince(before);
            // The count told beforehand is the count that went out, and
            // every character arrived.
            ASSERT_EQ(sent.size(), static_cast<size_t>(info.parts));
            EXPECT_EQ(JoinedText(sent), c.text);
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].route, route);
                // The concatenation element: {0x00, 3, reference, total, number}.
                const std::vector<uint8_t>& h = sent[i].sms.header;
                size_t at = 0;
                // Header elements are an identifier, a length and that many bytes. A port element
                // (0x05, 0x04 and four bytes) is stepped over by 6. If no concatenation element is
                // found, the bounds check below fails before anything is indexed.
                while (at + 1 < h.size() && h[at] != 0x00)
                    at += 2 + h[at + 1];
                ASSERT_LT(at + 4, h.size());
                EXPECT_EQ(h[at + 3], sent.size());
                EXPECT_EQ(h[at + 4], i + 1);
                // 0x1B is the GSM escape that introduces a two-septet character. The decoded data
                // holds one septet per element, so an escape at the end would mean its partner
                // went into the next part.
                if (sent[i].sms.coding == sim::radio::Coding::Gsm7) {
                    EXPECT_NE(sent[i].sms.data.back(), 0x1B) << "part " << i + 1 << " ends in an escape";
                }
            }
        }
    }
}

TEST_F(MixedSmsSendTest, ATextHoldingNulGoesOutAsUcs2)
{
    // The explicit length 3 is needed, since construction from the bare literal would stop at the
    // NUL. The GSM alphabet has no code for NUL, so only UCS-2 can carry it.
    const std::u16string text(u"a\0b", 3);
    ASSERT_EQ(Text(u"+123", -1, text), S_OK);
    std::vector<Sent> sent = SentSince();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sms.coding, sim::radio::Coding::Ucs2);
    EXPECT_EQ(JoinedText(sent), text);
}

TEST_F(MixedSmsSendTest, EachRadioInterfaceMessageHasAReferenceOfItsOwn)
{
    // At 134 bytes a part, each message makes two parts, so entries 0 and 1 belong to the first
    // and 2 and 3 to the second.
    std::vector<uint8_t> data(200, 0x5A);
    ASSERT_EQ(Binary(u"+123", -1, data), S_OK);
    ASSERT_EQ(Binary(u"+123", -1, data), S_OK);
    std::vector<Sent> sent = SentSince();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].sms.header[2], sent[1].sms.header[2]);
    EXPECT_EQ(sent[2].sms.header[2], sent[3].sms.header[2]);
    EXPECT_NE(sent[0].sms.header[2], sent[2].sms.header[2]);
}

}  // namespace
