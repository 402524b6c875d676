/*
 * Checks the three steps that turn descriptor text into usable values: parsing text into an
 * attribute map, reading it line by line with a movable position, and decoding Base64 attributes
 * to bytes. The parsing and decoding tests run tables of input and expected output. Output
 * variables often start with old contents, so that a call which fails to overwrite them is
 * noticed.
 */
#include "jad_attribute_map.h"

#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JadParseAttributes, ReadsTheLinesAsTheDescriptorParserDoes)
{
    struct Case {
        const char* what;
        std::string text;
        JadAttributeMap expected;
    };
    const Case cases[] = {
        {"name:value, tabs, CR LF, LF and a byte-order mark",
         "\xef\xbb\xbf"
         "A:1\r\nB:\t2\t\nC: 3",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"the value is trimmed, the name ends at the first colon", "Key:  a: b  \n", {{"Key", "a: b"}}},
        {"a later line replaces", "A: 1\nA: 2\n", {{"A", "2"}}},
        {"empty lines are skipped", "\n\nA: 1\n\n", {{"A", "1"}}},
        {"an empty value", "A: \nB: 2", {{"A", ""}, {"B", "2"}}},
        // What the descriptor parser refuses gives no attributes at all.
        {"a continuation line", "Cert: QUJD\r\n REVG\r\nNext: x\r\n", {}},
        {"a line without a colon", "junk\nA: 1\n", {}},
        {"a lone CR between lines", "A: 1\rB: 2", {}},
        {"no text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stale entry must vanish in all cases, including refused texts, whose expected map is
        // empty.
        JadAttributeMap map{{"stale", "x"}};
        JadParseAttributes(map, c.text.data(), static_cast<DWORD>(c.text.size()));
        EXPECT_EQ(map, c.expected);
    }
    JadAttributeMap map;
    JadParseAttributes(map, "A: 1\n", 5);
    // Reading the absent attribute B must replace the earlier value with an empty string.
    std::string value = "old";
    EXPECT_TRUE(JadHasAttribute(map, "A"));
    EXPECT_EQ(JadGetAttribute(map, value, "A"), "1");
    EXPECT_FALSE(JadHasAttribute(map, "B"));
    EXPECT_EQ(JadGetAttribute(map, value, "B"), "");
}

TEST(TextLineReader, PeekNextPositionAndRange)
{
    const std::string text = "ab\r\n\ncd";
    TextLineReader reader(text.data(), static_cast<DWORD>(text.size()));
    std::string line;
    DWORD next = 0;
    // A peek reports where the following line starts, 4 after "ab" and its CR LF, but leaves the
    // position at 0, so the next call reads "ab" again.
    ASSERT_EQ(reader.ReadLine(line, &next, true), 1);
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(reader.GetPosition(), 0u);
    ASSERT_EQ(reader.ReadLine(line, &next, false), 1);
    ASSERT_EQ(reader.ReadLine(line, &next, false), 1);
    EXPECT_EQ(line, "");
    // The empty line at offset 4 consists of one LF, so the next line starts at 5. The
    // unterminated "cd" then ends at 7, the text's length.
    EXPECT_EQ(next, 5u);
    ASSERT_EQ(reader.ReadLine(line, &next, false), 1);
    EXPECT_EQ(line, "cd");
    EXPECT_EQ(next, 7u);
    EXPECT_EQ(reader.ReadLine(line, &next, false), 0);

    // A position equal to the length is valid and means the end; 8 is one past it and throws.
    reader.SetPosition(7);
    EXPECT_EQ(reader.ReadLine(line, &next, false), 0);
    reader.SetPosition(5);
    EXPECT_EQ(reader.ReadLine(line, &next, false), 1);
    EXPECT_EQ(line, "cd");
    try {
        reader.SetPosition(8);
        FAIL() << "no exception";
    } catch (const IllegalArgumentException& e) {
        EXPECT_EQ(e.GetMessage(), u"ptr is invalid");
    }
}

TEST(DecodeBase64, SkipsForeignCharactersAndHandlesPadding)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Four characters carry three bytes: "//+/" is the sextets 63, 63, 62, 63, whose 24 bits
    // regroup as FF FF BF. Missing padding is tolerated, so "TWE" gives the same two bytes as
    // "TWE=".
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE", "Ma"},
        {" T W\r\nF u\t", "Man"},
        {"//+/", "\xff\xff\xbf"},
        {"TWFuT", "Man"},  // a lone sextet holds no byte
        {"***", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ByteArray out;
        DecodeBase64(c.text, out);
        std::string bytes;
        for (int i = 0; i < out.GetSize(); ++i)
            bytes += static_cast<char>(out.GetAt(i));
        EXPECT_EQ(bytes, c.bytes);
    }
    JadAttributeMap map;
    ByteArray absent;
    absent.AppendByte(1);
    JadDecodeBinaryAttribute(map, "MIDlet-Jar-RSA-SHA1", absent);
    EXPECT_EQ(absent.GetSize(), 0);
}

}  // namespace
