/*
 * Checks the message's payload, URL and time conversions, and the parsing of connection URLs. The
 * payload tests feed one method's output into another, so both directions are covered together.
 * The URL tests run tables of accepted and refused texts, and the refused ones share a single
 * object to show that a failed parse changes nothing.
 */
#include "sms_msg.h"

#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace {

ByteArray Bytes(const std::string& s)
{
    ByteArray a;
    a.Append(s.data(), static_cast<int>(s.size()));
    return a;
}

std::string Text(const IByteArray& a)
{
    return std::string(reinterpret_cast<const char*>(a.GetBuffer()), static_cast<size_t>(a.GetSize()));
}

TEST(SmsMsgTest, TextPayloadRoundTripsThroughUtf8)
{
    SmsMsg msg;
    // The accented letter takes two bytes in UTF-8, so five characters become six bytes.
    msg.text = u"caf\u00e9s";
    ByteArray out;
    msg.GetPayload(out);
    EXPECT_EQ(out.GetSize(), 6);
    EXPECT_EQ(Text(out), "caf\xc3\xa9s");

    SmsMsg back;
    back.SetPayload(false, out);
    EXPECT_FALSE(back.binary);
    EXPECT_EQ(back.text, u"caf\u00e9s");

    // The message still holds the earlier text, so this shows that empty input clears it.
    back.SetPayload(false, ByteArray());
    EXPECT_TRUE(back.text.empty());
}

TEST(SmsMsgTest, BinaryPayloadAppendsAndClears)
{
    SmsMsg msg;
    msg.SetPayload(true, Bytes("ab"));
    SmsMsg part;
    part.SetPayload(true, Bytes("cd"));
    msg.AppendPayload(part);
    // Starting with a byte already in the array shows that GetPayload appends rather than
    // replaces.
    ByteArray out = Bytes(">");
    msg.GetPayload(out);
    EXPECT_EQ(Text(out), ">abcd");
    msg.ClearPayload();
    EXPECT_EQ(msg.payload.GetSize(), 0);

    SmsMsg copy(part);
    EXPECT_TRUE(copy.binary);
    EXPECT_EQ(Text(copy.payload), "cd");
}

TEST(SmsMsgTest, AddressUrlAndTimeStamp)
{
    SmsMsg msg;
    msg.address = u"+12345";
    std::string url;
    msg.GetAddressUrl(url);
    EXPECT_EQ(url, "sms://+12345");

    SYSTEMTIME st = {};
    st.wYear = 1970;
    st.wMonth = 1;
    st.wDay = 1;
    st.wSecond = 2;
    msg.SetTimeStampFromSystemTime(st);
    EXPECT_EQ(msg.timeStamp, 2000);
    // Still two seconds past midnight on 1 January, but a year before the epoch. The field held
    // 2000, so the 0 below must have been written by this call.
    st.wYear = 1969;
    msg.SetTimeStampFromSystemTime(st);
    EXPECT_EQ(msg.timeStamp, 0);
}

// A URL and the fields expected from it; an empty string stands for a component the URL does not
// have.
struct UrlCase {
    const char16_t* url;
    const char16_t* scheme;
    const char16_t* host;
    const char16_t* port;
    std::vector<ConnUrl::Parameter> parameters;
};

TEST(ConnUrlTest, ParsesClientAndServerForms)
{
    const UrlCase cases[] = {
        {u"sms://+123:5000", u"sms", u"+123", u"5000", {}},
        {u"sms://:5000", u"sms", u"", u"5000", {}},
        {u"sms://+123", u"sms", u"+123", u"", {}},
        {u"sms://:5000;a=b", u"sms", u"", u"5000", {{u"a", u"b"}}},
        {u"sms://:5000;b=1;c=2", u"sms", u"", u"5000", {{u"b", u"1"}, {u"c", u"2"}}},
    };
    for (const UrlCase& c : cases) {
        // Narrows each unit to a char for the trace, which suits these ASCII-only URLs.
        SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
        ConnUrl url(c.url);
        EXPECT_EQ(url.url, c.url);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.parameters, c.parameters);
    }
}

TEST(ConnUrlTest, RefusesMalformedUrlsAndKeepsItsFields)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"sms:+123", u"no '://' exist"},           {u"sms://+123:", u"':' exists but no port"},
        {u"sms://:5000;a", u"bad parameter list"},  {u"sms://:5000;a=", u"bad parameter list"},
        {u"sms://:5000;=b", u"bad parameter list"}, {u"sms://:5000;a=b;", u"bad parameter list"},
    };
    // One valid object serves all the cases, so its host and port must survive every refusal in
    // turn.
    ConnUrl url(u"sms://+1:2");
    for (const auto& [text, message] : cases) {
        try {
            url.Parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const IllegalArgumentException& e) {
            EXPECT_EQ(e.message, message);
        }
        EXPECT_EQ(url.host, u"+1");
        EXPECT_EQ(url.port, u"2");
    }
}

TEST(ConnUrlTest, PortNumberTakesTheLeadingDigits)
{
    EXPECT_EQ(ConnUrl(u"sms://:5000").PortNumber(), 5000);
    // Reading stops at the 'x', so the digit after it does not count.
    EXPECT_EQ(ConnUrl(u"sms://:50x1").PortNumber(), 50);
    EXPECT_EQ(ConnUrl(u"sms://+1").PortNumber(), 0);
    EXPECT_EQ(ConnUrl(u"sms://:x").PortNumber(), 0);
}

}  // namespace
