/*
 * Tests the plain helper functions of the test agent, without a VM or a network: telling the kit
 * from a class name, reducing a server address, finding an attribute in descriptor text and
 * checking a downloaded JAR. TinyJar builds a minimal archive byte by byte, so the JAR test can
 * cut it or damage a known field.
 */
#include "mx_tck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as ZIP stores its numbers. Put32 builds on it, so 0x04034B50 comes out as 50 4B
// 03 04.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One stored entry, its directory and the end record.
Bytes TinyJar(const std::string& comment = "")
{
    const std::string name = "a.txt", data = "hi";
    Bytes b;
    Put32(b, 0x04034B50);
    for (int i = 0; i < 5; ++i)
        Put16(b, 0);  // version, flags, method, time, date
    Put32(b, 0);      // crc
    // Compressed and uncompressed size, both 2, because the entry is stored as it is.
    Put32(b, 2);
    Put32(b, 2);
    Put16(b, static_cast<uint32_t>(name.size()));
    Put16(b, 0);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), data.begin(), data.end());
    // The local header takes 30 bytes, the name 5 and the data 2, so the directory starts at
    // offset 37.
    uint32_t directory = static_cast<uint32_t>(b.size());
    Put32(b, 0x02014B50);
    for (int i = 0; i < 6; ++i)
        Put16(b, 0);
    Put32(b, 0);
    Put32(b, 2);
    Put32(b, 2);
    Put16(b, static_cast<uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i)
        Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);  // local header offset
    b.insert(b.end(), name.begin(), name.end());
    // 46 fixed bytes plus the name make 51.
    uint32_t directorySize = static_cast<uint32_t>(b.size()) - directory;
    Put32(b, 0x06054B50);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, directorySize);
    Put32(b, directory);
    // Comes last in the fixed part of the end record. With a comment behind it the record no
    // longer sits exactly 22 bytes before the end, so a checker has to search backwards for it.
    Put16(b, static_cast<uint32_t>(comment.size()));
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

TEST(TckKind, ClassNamesSelectTheKit)
{
    EXPECT_EQ(mxTck_kindOf("jp.co.ornix.cldc.tck.TCK"), MX_TCK_KIND_CLDC);
    EXPECT_EQ(mxTck_kindOf("jp.co.ornix.doja.tck.TCK"), MX_TCK_KIND_CLDC);
    EXPECT_EQ(mxTck_kindOf("jp.co.ornix.midp.tck.TCK"), MX_TCK_KIND_MIDP);
    EXPECT_EQ(mxTck_kindOf("jp.co.ornix.midp.tck.xTCK"), MX_TCK_KIND_XMIDP);
    // The whole name must match: one extra letter at the end is refused, as is a null name.
    EXPECT_EQ(mxTck_kindOf("jp.co.ornix.midp.tck.TCKx"), -1);
    EXPECT_EQ(mxTck_kindOf(nullptr), -1);
}

TEST(TckServer, ReducedToHostAndPort)
{
    struct Case {
        const char* server;
        const char* reduced;  // null: refused
    } cases[] = {
        {"http://tck.example:9000/test/", "tck.example:9000"},
        {"https://tck.example/", "tck.example:8088"},
        {"127.0.0.1", "127.0.0.1:8088"},
        {"http://localhost:80", "localhost:80"},
        {"http://", ":8088"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_EQ(mxTck_reduceServer(c.server, out, sizeof out), 0) << c.server;
        EXPECT_STREQ(out, c.reduced);
    }
    char out[64];
    const std::string longHost = "http://" + std::string(59, 'h') + "/";  // 59 + ":8088" = 64
    EXPECT_EQ(mxTck_reduceServer(longHost.c_str(), out, sizeof out), -1);
    // 58 + 5 = 63 characters plus the terminator fill the 64 bytes exactly.
    const std::string fits = "http://" + std::string(58, 'h') + "/";
    EXPECT_EQ(mxTck_reduceServer(fits.c_str(), out, sizeof out), 0);
}

TEST(TckAttribute, FirstOccurrenceValueToEndOfLineCutToTheBuffer)
{
    const std::string jad =
        "MIDlet-Name: T\r\nMIDlet-1: Test, , com.x.Main\r\nMIDlet-Jar-URL:   http://h/t.jar\nMIDlet-Jar-Size: 1";
    char out[64];
    // The spaces before the value are skipped and the line break is left out, so the returned
    // length is the 14 characters of the address.
    EXPECT_EQ(mxTck_findAttribute(jad.data(), static_cast<int>(jad.size()), "MIDlet-Jar-URL", out, sizeof out), 14);
    EXPECT_STREQ(out, "http://h/t.jar");
    EXPECT_EQ(mxTck_findAttribute(jad.data(), static_cast<int>(jad.size()), "MIDlet-Jar-Size", out, sizeof out), 1);
    EXPECT_STREQ(out, "1");
    char small[5];
    // Five bytes hold four characters and the terminator. The return value is the length after
    // cutting, not that of the full line.
    EXPECT_EQ(mxTck_findAttribute(jad.data(), static_cast<int>(jad.size()), "MIDlet-1", small, sizeof small), 4);
    EXPECT_STREQ(small, "Test");
    EXPECT_EQ(mxTck_findAttribute(jad.data(), static_cast<int>(jad.size()), "Main-Class", out, sizeof out), -1);
    // The name at the very end of the text has an empty value.
    EXPECT_EQ(mxTck_findAttribute(jad.data(), static_cast<int>(jad.size()) - 3, "MIDlet-Jar-Size", out, sizeof out),
              0);
}

TEST(TckJarCheck, OnlyACompleteJarWithinTheBufferPasses)
{
    const Bytes jar = TinyJar();
    const int64_t n = static_cast<int64_t>(jar.size());
    // Data that fills the buffer exactly is accepted; with a buffer one byte smaller the same JAR
    // is too large.
    EXPECT_EQ(mxTck_checkJar(jar.data(), n, n), MX_TCK_JAR_OK);
    const Bytes commented = TinyJar("note");
    EXPECT_EQ(mxTck_checkJar(commented.data(), static_cast<int64_t>(commented.size()), 4096), MX_TCK_JAR_OK);

    EXPECT_EQ(mxTck_checkJar(jar.data(), n, n - 1), MX_TCK_JAR_TOO_LARGE);
    // An HTML error page served with status 200.
    const std::string page = "<html>Not here</html>";
    EXPECT_EQ(
        mxTck_checkJar(reinterpret_cast<const uint8_t*>(page.data()), static_cast<int64_t>(page.size()), 4096),
        MX_TCK_JAR_NOT_A_JAR);
    // Cut short in transfer: the end record is gone.
    EXPECT_EQ(mxTck_checkJar(jar.data(), n - 10, n), MX_TCK_JAR_NO_DIRECTORY);
    // A directory said to lie beyond the end record.
    Bytes bad = jar;
    // With no comment the offset field starts 6 bytes before the end. Its low byte changes from 37
    // to 255, beyond the 110 bytes of the whole archive.
    bad[n - 6] = 0xFF;  // directory offset, low byte
    EXPECT_EQ(mxTck_checkJar(bad.data(), n, n), MX_TCK_JAR_NO_DIRECTORY);
}

}  // namespace
