/*
 * Exercises TLS client sockets by calling the natives by class and method name against a loopback
 * server, and checks the certificate date converter on its own with a table. The fixture ties the
 * name tls.test to the device's address, installs a test root and switches the server to TLS
 * before each socket test. A connect, send, receive or close that answers 0 has only started its
 * work; the outcome is read afterwards with NextEvent. Calls take the record while events carry
 * the handle, so the tests keep both.
 */
#include "secure_socket_natives.h"
#include "net_natives_fixture.h"

#include "connection_natives.h"
#include "loopback_http_server.h"
#include "zv_network.h"

#include "core/device_root.h"
#include "test_pki.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_test {
namespace {

TEST(SecureSocketDates, TwoDigitYearsGetTheirCentury)
{
    // Type 0 has two-digit years, split between 49 and 50: 49 becomes 2049 and 50 becomes 1950.
    // Eleven characters (no seconds) and thirteen are accepted, while the twelve of 49123123595Z
    // are refused. Type 1 already has its century and passes through unchanged, and type 2 is
    // refused even for a text that is valid as type 1.
    struct Case {
        const char* text;
        int32_t type;
        const char* converted;  // nullptr: refused
    } const cases[] = {
        {"491231235959Z", 0, "20491231235959Z"}, {"500101000000Z", 0, "19500101000000Z"},
        {"0001010000Z", 0, "200001010000Z"},     {"49123123595Z", 0, nullptr},
        {"X91231235959Z", 0, nullptr},           {"20500101000000Z", 1, "20500101000000Z"},
        {"2050010100000Z", 1, nullptr},          {"20500101000000Z", 2, nullptr},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(SecureSocketNatives_convertDate(c.text, c.type, &out), c.converted != nullptr) << c.text;
        if (c.converted) {
            EXPECT_EQ(out, c.converted) << c.text;
        }
    }
}

class SecureSocketNatives : public NetNatives {
protected:
    void SetUp() override
    {
        NetNatives::SetUp();
        const std::string address = platform::device::ProfileString("net.address", "127.0.0.1");
        // The tests open tls.test, the CN in the server's certificate; this entry ties that name
        // to the device's own address.
        platform::device::ProfileSet("hosts.tls.test", address);
        test_pki::InstallRoot("tls_root");
        const std::string folder = test_pki::Folder() + "/";
        ASSERT_TRUE(server_.Started());
        ASSERT_TRUE(server_.EnableTls(folder + "server.pem", folder + "server.key"));
    }

    int Port() const { return std::stoi(server_.HostPort().substr(server_.HostPort().rfind(':') + 1)); }

    LoopbackHttpServer server_;
};

TEST_F(SecureSocketNatives, ACertificateIsReadThroughTheNatives)
{
    const int32_t record = Int(kNativeSecureSocketClass, "open", {Bytes("tls.test"), Port()});
    ASSERT_NE(record, 0);
    const int32_t handle = Int(kNativeSecureSocketClass, "getHandle", {record});
    EXPECT_EQ(Int(kNativeSecureSocketClass, "connect", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{3, handle, ZV_SECURESOCKET_EVENT_TYPE_CONNECT, 0}));

    EXPECT_EQ(Int(kSecureSecurityInfoClass, "getProtocol", {record}), 1);
    EXPECT_EQ(StringText(Call(kSecureSecurityInfoClass, "getCipherSuite", {record}).objectValue),
              "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(StringText(Call(kSecureServerCertificateClass, "getSigAlgName", {record}).objectValue),
              "SHA256withRSA");
    EXPECT_EQ(StringText(Call(kSecureServerCertificateClass, "getSubject", {record}).objectValue),
              "O=Moltra Test; CN=tls.test");
    EXPECT_EQ(StringText(Call(kSecureServerCertificateClass, "getType", {record}).objectValue), "X.509");
    EXPECT_EQ(StringText(Call(kSecureServerCertificateClass, "getSerialNumber", {record}).objectValue), "01:AB:FF");
    EXPECT_EQ(Int(kSecureServerCertificateClass, "getVersion", {record}), 3);
    std::string notAfter = StringText(Call(kSecureServerCertificateClass, "getNotAfter", {record}).objectValue);
    // Fifteen characters is the four-digit-year form, as in 20491231235959Z; a date left with a
    // two-digit year would have thirteen.
    EXPECT_EQ(notAfter.size(), 15u) << notAfter;
    EXPECT_EQ(notAfter.substr(0, 2), "20");

    EXPECT_EQ(Int(kNativeSecureSocketClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{3, handle, ZV_SECURESOCKET_EVENT_TYPE_CLOSE, 0}));
}

// The streams carry a request and its answer through a real TLS session.
TEST_F(SecureSocketNatives, TheStreamsSendAndReceiveThroughTheSession)
{
    server_.Serve("/s", HttpResponse(200, "secret"));
    const int32_t record = Int(kNativeSecureSocketClass, "open", {Bytes("tls.test"), Port()});
    ASSERT_NE(record, 0);
    const int32_t handle = Int(kNativeSecureSocketClass, "getHandle", {record});
    EXPECT_EQ(Int(kNativeSecureSocketClass, "connect", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{3, handle, ZV_SECURESOCKET_EVENT_TYPE_CONNECT, 0}));

    const std::string request = "GET /s HTTP/1.0\r\n\r\n";
    // The 19 request bytes sit behind two filler bytes, so a send that ignored offset 2 would put
    // xx on the wire. Offset 2 plus 19 ends exactly at the array's 21 bytes; from offset 4 the
    // same length would end at 23.
    VmkitObject out = Bytes("xx" + request);
    // The send finishes after the call has returned, so the array stays locked until its event has
    // been read.
    EXPECT_EQ(Int(kNativeSecureSocketClass, "lock", {out}), 0);
    EXPECT_EQ(Int(kSecureOutputStreamClass, "send", {record, out, 2, static_cast<int32_t>(request.size())}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{3, handle, ZV_SECURESOCKET_EVENT_TYPE_SEND,
                                                 static_cast<int32_t>(request.size())}));
    EXPECT_EQ(Int(kNativeSecureSocketClass, "unlock", {out}), 0);
    // A range outside the buffer starts nothing.
    EXPECT_EQ(Int(kSecureOutputStreamClass, "send", {record, out, 4, static_cast<int32_t>(request.size())}),
              ZV_NET_ERROR_OTHER);

    // Receives get offset 8 and length 56, which reaches exactly to the end of the 64 bytes; the
    // first eight dots must survive every round.
    VmkitObject in = Bytes(std::string(64, '.'));
    EXPECT_EQ(Int(kNativeSecureSocketClass, "lock", {in}), 0);
    std::string response;
    // The answer may arrive in several pieces, so the loop joins them until a length of 0 marks
    // the end; the bound stops a stream that never ends.
    for (int guard = 0; guard < 1000; ++guard) {
        EXPECT_EQ(Int(kSecureInputStreamClass, "receive", {record, in, 8, 56}), 0);
        std::vector<int32_t> event = NextEvent();
        ASSERT_EQ(event.size(), 4u);
        ASSERT_EQ(event[2], ZV_SECURESOCKET_EVENT_TYPE_RECEIVE);
        ASSERT_GE(event[3], 0);
        if (event[3] == 0)
            break;
        // With 5 bytes received, Text reads 13 characters and substr drops the 8 before the
        // offset.
        response += Text(in, 8 + event[3]).substr(8);
        EXPECT_GE(Int(kSecureInputStreamClass, "available", {record}), 0);
    }
    EXPECT_EQ(Text(in, 8), "........") << "nothing before the offset";
    EXPECT_EQ(Int(kNativeSecureSocketClass, "unlock", {in}), 0);
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    EXPECT_EQ(response.substr(response.size() - 6), "secret");

    EXPECT_EQ(Int(kNativeSecureSocketClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{3, handle, ZV_SECURESOCKET_EVENT_TYPE_CLOSE, 0}));
    EXPECT_EQ(Int(kSecureInputStreamClass, "available", {record}), -1) << "closed";
}

TEST_F(SecureSocketNatives, ClosedRecordsThrowConnectionWasClosed)
{
    const int32_t record = Int(kNativeSecureSocketClass, "open", {Bytes("tls.test"), Port()});
    ASSERT_NE(record, 0);
    // The VM's suspend closes it through the pump.
    Connection_pump();
    EXPECT_EQ(NextEvent()[2], ZV_SECURESOCKET_EVENT_TYPE_CLOSE);
    // On a closed record the certificate and security getters throw, while connect and close below
    // report the same state as -1.
    for (const char* method : {"getType", "getVersion", "getSubject", "getSerialNumber", "getNotBefore"})
        EXPECT_EQ(Threw(Call(kSecureServerCertificateClass, method, {record})), "java/io/IOException") << method;
    EXPECT_EQ(Threw(Call(kSecureSecurityInfoClass, "getProtocol", {record})), "java/io/IOException");
    EXPECT_EQ(Int(kNativeSecureSocketClass, "connect", {record}), -1);
    EXPECT_EQ(Int(kNativeSecureSocketClass, "close", {record}), -1);
}

}  // namespace
}  // namespace net_test
