/*
 * Drives the secure socket natives against a TLS server on the loopback, and calls the functions
 * that name cipher suites and signatures directly. The fixture maps the test host names to the
 * device's address, installs the roots and notes the clock. A socket test then opens a handle, in
 * most cases on a server it has started, posts an operation and takes the outcome from the event
 * queue with Next(). A native's 0 says only that the operation was accepted; how it went is the
 * last word of the event. Events are compared in the order they arrive, so one left in the queue
 * upsets the next check.
 */
#include "zv_network.h"

#include "jsecure_socket.h"
#include "secure_cert_text.h"
#include "zsc_event_fixture.h"

#include "loopback_http_server.h"
#include "trace_capture.h"

#include "core/device_root.h"
#include "test_pki.h"
#include "time/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

// First word of the secure socket events: the others are the handle, the event type and the value.
// The server socket tests expect 2 and 1 in this place.
constexpr int32_t kSecure = 3;
// A day in milliseconds, 86,400,000. The LL keeps the arithmetic in 64 bits: 40 days are
// 3,456,000,000, more than an int32_t holds.
constexpr int64_t kDay = 24LL * 3600 * 1000;

class ZvSecureSocketTest : public ZscEventFixture {
protected:
    void SetUp() override
    {
        ZscEventFixture::SetUp();
        // The names under which the certificates are checked have to lead to the machine the test
        // server runs on, so both are entered as hosts of the device before a test opens a socket.
        const std::string address = platform::device::ProfileString("net.address", "127.0.0.1");
        platform::device::ProfileSet("hosts.tls.test", address);
        platform::device::ProfileSet("hosts.a.tls.test", address);
        test_pki::InstallRoot("tls_root");
        // Trusted roots under the two refused issuer names.
        test_pki::InstallRoot("untrusted_root");
        test_pki::InstallRoot("badcert_root");
        // Read once, before a test moves the clock, so that shifts are counted from a fixed point
        // and TearDown has a time to go back to.
        now_ = platform::time::WallClockMs();
    }
    void TearDown() override
    {
        // An ASSERT that fails in a shifted case leaves the test at once, so the clock is put back
        // here and not at the end of the loop that moved it.
        platform::time::SetWallClockMs(now_);
        ZscEventFixture::TearDown();
    }

    // A TLS server presenting <name> (with the authority <chain> above it);
    // false when it cannot start.
    static bool Start(LoopbackHttpServer& server, const std::string& name, const std::string& chain = {})
    {
        const std::string folder = test_pki::Folder() + "/";
        server.Serve("/s", HttpResponse(200, "secret"));
        // Stays empty when no authority is named; the server is then given the leaf alone.
        std::vector<std::string> chainPems;
        if (!chain.empty())
            chainPems.push_back(folder + chain + ".pem");
        // The && keeps the order: TLS is only switched on for a server that has started.
        return server.Started() && server.EnableTls(folder + name + ".pem", folder + name + ".key", chainPems);
    }
    static int Port(const LoopbackHttpServer& server)
    {
        // Takes what follows the last colon: "host:8443" gives "8443" and so 8443.
        return std::stoi(server.HostPort().substr(server.HostPort().rfind(':') + 1));
    }
    int32_t Open(const std::string& host, int port)
    {
        // The length goes along with the text, so the terminator is not part of the host. The
        // check below is an EXPECT because gtest's ASSERT macros need a function returning void.
        int32_t handle = ZvSecureSocketOpen(host.data(), static_cast<int32_t>(host.size()), port);
        EXPECT_NE(handle, ZV_INVALID_HANDLE);
        return handle;
    }
    void Close(int32_t handle)
    {
        // For a handle with nothing outstanding: the close event must be the next one in the
        // queue. With a receive still blocked another event can come before it, so such a test
        // calls the native itself.
        ASSERT_EQ(ZvSecureSocketClose(handle), 0);
        EXPECT_EQ(Next(), (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_CLOSE, 0}));
    }
    // Reads a text getter in two calls: a null buffer of size 0 asks for the length, then a buffer
    // of just that length is filled. For "X.509" both calls answer 5. A negative or differing
    // answer becomes "<error>", which matches none of the expected texts.
    static std::u16string Wide(int32_t handle, int32_t (*get)(int32_t, char16_t*, int32_t))
    {
        int32_t length = get(handle, nullptr, 0);
        if (length < 0)
            return u"<error>";
        std::u16string text(static_cast<size_t>(length), u'\0');
        if (get(handle, text.data(), length) != length)
            return u"<error>";
        return text;
    }

    int64_t now_ = 0;
    utils_test::TraceCapture trace_;
};

TEST_F(ZvSecureSocketTest, TheCertificateCheckDecidesTheConnect)
{
    // One connect per row; value is the last word of its event, 0 where the certificate is
    // accepted. In the rows 103 goes with a clock put forward, 106 with one put back and 107 with
    // a host the certificate does not cover. Fields left out of a row take the defaults below.
    struct Case {
        const char* server;
        int64_t clockShift;
        int32_t value;
        const char* host = "tls.test";
        const char* chain = "";
        const char* named = "";  // presented only to a client asking for tls.test
    } const cases[] = {
        {"server", 0, 0},
        {"server_stranger", 0, 108},
        {"server_other", 0, 107},
        {"server", 40 * kDay, 103},
        {"server", -2 * kDay, 106},
        {"server_untrusted", 0, 108},
        {"server_badcert", 0, 108},
        // The whole chain is held to its dates, not the leaf alone.
        {"server_short_inter", 5 * kDay, 103, "tls.test", "tls_inter_short"},
        {"server_short_inter", 0, 0, "tls.test", "tls_inter_short"},
        // A certificate for clients only is no server's.
        {"server_client_only", 0, 108},
        // The name is the common name only when there are no alternative
        // names, and never text that merely looks like one.
        {"server_cn_only", 0, 0},
        {"server_cn_trick", 0, 107},
        // Wildcards cover one whole left-most label under at least two more.
        {"server_wild", 0, 0, "a.tls.test"},
        {"server_wild", 0, 107, "tls.test"},
        {"server_wild_tld", 0, 107},
        // An address is matched against address entries only.
        {"server_wild_ip", 0, 107, "127.0.0.1"},
        {"server_ip", 0, 0, "127.0.0.1"},
        {"server", 0, 107, "127.0.0.1"},
        // The host is sent as the server's name, so a server with a
        // certificate per name presents the right one.
        {"server_other", 0, 0, "tls.test", "", "server"},
    };
    // Each row gets its own server and handle, so a refusal in one leaves nothing behind for the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.host + " " + std::to_string(c.clockShift));
        LoopbackHttpServer server;
        ASSERT_TRUE(Start(server, c.server, c.chain));
        if (*c.named) {
            const std::string folder = test_pki::Folder() + "/";
            // The default certificate, server_other, is refused with 107 for this host in the
            // third row. The 0 expected here can therefore only come about if the client sent the
            // name and the server picked the certificate by it.
            ASSERT_TRUE(server.AddTlsName("tls.test", folder + c.named + ".pem", folder + c.named + ".key"));
        }
        // Set from now_ and not from the current time, so shifts do not add up: after the row at
        // 40 days, the one at -2 days runs two days before the start, not 38 days after it.
        platform::time::SetWallClockMs(now_ + c.clockShift);
        int32_t handle = Open(c.host, Port(server));
        // Answers 0 for the refused certificates too; the verdict comes with the event below.
        ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
        EXPECT_EQ(Next(), (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_CONNECT, c.value}));
        if (c.value == 0) {
            const std::string request = "GET /s HTTP/1.0\r\n\r\n";
            ASSERT_EQ(ZvSecureSocketSend(handle, request.data(), static_cast<int32_t>(request.size())), 0);
            // A send reports the number of bytes it took, here the 19 of the request.
            EXPECT_EQ(Next(), (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_SEND,
                                     static_cast<int32_t>(request.size())}));
            std::string response;
            char buffer[64];
            // At most 1000 receives of up to 64 bytes, so a response without an end cannot keep
            // the loop going.
            for (int guard = 0; guard < 1000; ++guard) {
                ASSERT_EQ(ZvSecureSocketReceive(handle, buffer, sizeof buffer), 0);
                Words event = Next();
                ASSERT_EQ(event.size(), 4u);
                ASSERT_EQ(event[2], ZV_SECURESOCKET_EVENT_TYPE_RECEIVE);
                ASSERT_GE(event[3], 0) << response;
                // A receive of 0 bytes is the end of the stream, not an error; errors are negative
                // and stop the test above.
                if (event[3] == 0)
                    break;
                response.append(buffer, static_cast<size_t>(event[3]));
            }
            // The response begins with the HTTP headers, so only its last six characters are the
            // body.
            EXPECT_EQ(response.substr(response.size() - 6), "secret");
        } else {
            EXPECT_TRUE(server.Requests().empty()) << "no data exchanged";
        }
        // A refused connect leaves the handle open: it still has to be closed and still reports
        // its close.
        Close(handle);
    }
}

TEST_F(ZvSecureSocketTest, HostsWithANulAndPortsOutsideSixteenBitsAreRefused)
{
    // The length is given because a plain C string would end at the NUL: 8 characters, the NUL and
    // 9 more make 18. Cut at the NUL, the host would pass for "tls.test".
    const std::string withNul("tls.test\0evil.test", 18);
    EXPECT_EQ(ZvSecureSocketOpen(withNul.data(), static_cast<int32_t>(withNul.size()), 443), ZV_INVALID_HANDLE);
    // 65536 + 443 is 65979, whose low 16 bits are 443 again, and those of -2 are 65534. A port cut
    // to 16 bits before the check would look valid in both cases.
    for (int32_t port : {65536 + 443, -2})
        EXPECT_EQ(ZvSecureSocketOpen("tls.test", 8, port), ZV_INVALID_HANDLE) << port;
}

TEST_F(ZvSecureSocketTest, GettersAnswerWhatTheServerPresented)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(Start(server, "server"));
    int32_t handle = Open("tls.test", Port(server));
    EXPECT_EQ(ZvSecureSocketCertGetVersion(handle), ZV_NET_ERROR_OTHER) << "no certificate before the connect";
    ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
    EXPECT_EQ(Next()[3], 0);

    EXPECT_EQ(ZvSecureSocketGetProtocol(handle), 1);
    EXPECT_EQ(Wide(handle, ZvSecureSocketGetCipherSuite), u"TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(Wide(handle, ZvSecureSocketCertGetSigAlgName), u"SHA256withRSA");
    EXPECT_EQ(Wide(handle, ZvSecureSocketCertGetType), u"X.509");
    char16_t four[4];
    // The type has five characters. A buffer one short is refused as a whole and not filled with a
    // shortened text.
    EXPECT_EQ(ZvSecureSocketCertGetType(handle, four, 4), ZV_NET_ERROR_OTHER);
    // Subject and issuer count a closing NUL, unlike the cipher suite, signature and type above:
    // 26 visible characters and the NUL make 27. The explicit length keeps that NUL in the
    // expected string.
    EXPECT_EQ(Wide(handle, ZvSecureSocketCertGetSubject), std::u16string(u"O=Moltra Test; CN=tls.test\0", 27));
    EXPECT_EQ(Wide(handle, ZvSecureSocketCertGetIssuer), std::u16string(u"O=Moltra Test; CN=TLS Root\0", 27));
    EXPECT_EQ(ZvSecureSocketCertGetVersion(handle), 3);
    uint8_t serial[3];
    // The byte getters follow the same pattern: null and 0 ask for the size, a buffer that is too
    // small fails, one of the exact size is filled.
    EXPECT_EQ(ZvSecureSocketCertGetSerialNumber(handle, nullptr, 0), 3);
    EXPECT_EQ(ZvSecureSocketCertGetSerialNumber(handle, serial, 2), ZV_NET_ERROR_OTHER);
    ASSERT_EQ(ZvSecureSocketCertGetSerialNumber(handle, serial, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(serial, serial + 3), (std::vector<uint8_t>{0x01, 0xAB, 0xFF}));
    EXPECT_EQ(ZvSecureSocketCertGetNotAfter(handle, nullptr, 0, nullptr), 13);
    char text[13];
    // Starts at -1 so that the 0 checked below must have been written by the getter. The size
    // query above does without it and passes null.
    int32_t format = -1;
    EXPECT_EQ(ZvSecureSocketCertGetNotAfter(handle, text, 12, &format), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSecureSocketCertGetNotAfter(handle, text, 13, &format), 13);
    EXPECT_EQ(format, 0);
    char address[32];
    // The remote address is the host as it was given to the open, not the numeric address it led
    // to. It is 8 characters, and the comparison takes just those, without counting on a
    // terminator.
    EXPECT_EQ(ZvSecureSocketGetRemoteAddress(handle, address, sizeof address), 8);
    EXPECT_EQ(std::string(address, 8), "tls.test");
    EXPECT_EQ(ZvSecureSocketGetRemotePort(handle), Port(server));
    EXPECT_GT(ZvSecureSocketGetLocalPort(handle), 0);
    Close(handle);
    EXPECT_EQ(ZvSecureSocketGetProtocol(handle), ZV_NET_ERROR_OTHER) << "the handle is gone";
}

// TLS 1.3 suites and elliptic-curve signatures have no algorithm id: they
// read as the provider names them, never as a name of unknowns.
TEST_F(ZvSecureSocketTest, SuitesAndSignaturesWithoutAnAlgorithmIdAreNamed)
{
    // Needed for server_ec only; the fixture does not install it.
    test_pki::InstallRoot("tls_ec_root");
    struct Case {
        const char* server;
        const char16_t* signature;
    } const cases[] = {
        {"server", u"SHA256withRSA"},
        {"server_ec", u"SHA256withECDSA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        LoopbackHttpServer server;
        ASSERT_TRUE(Start(server, c.server));
        int32_t handle = Open("tls.test", Port(server));
        ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
        ASSERT_EQ(Next()[3], 0);
        // The same suite is expected for both certificates: a TLS 1.3 suite names the cipher and
        // the hash, not the kind of key that signs. Only the signature name tells the rows apart.
        EXPECT_EQ(Wide(handle, ZvSecureSocketGetCipherSuite), u"TLS_AES_256_GCM_SHA384");
        EXPECT_EQ(Wide(handle, ZvSecureSocketCertGetSigAlgName), c.signature);
        Close(handle);
    }
}

// The tables' names stand wherever they name every algorithm; the
// provider's names fill in only where they do not.
TEST(SecureCertText, TableNamesStandAndTheProviderFillsTheRest)
{
    // info feeds the tables, standardSuite and certificateSignature are the provider's names, and
    // suite and signature are the results expected from the two.
    struct Case {
        const char* what;
        SSLCONNECTIONINFO info;  // protocol, cipher, strength, hash, strength, exchange, strength
        const char16_t* standardSuite;
        const char16_t* certificateSignature;
        const char16_t* suite;
        const char16_t* signature;
    } const cases[] = {
        {"RC4 with MD5",
         {SP_PROT_TLS1_CLIENT, CALG_RC4, 128, CALG_MD5, 128, CALG_RSA_KEYX, 1024},
         u"",
         u"",
         u"TLS_RSA_WITH_RC4_128_MD5",
         u"MD5withRSA"},
        {"tables win over the provider",
         {SP_PROT_TLS1_CLIENT, CALG_3DES, 168, CALG_SHA1, 160, CALG_RSA_KEYX, 2048},
         u"TLS_RSA_WITH_3DES_EDE_CBC_SHA",
         u"SHA256withRSA",
         u"TLS_RSA_WITH_3DES_EDE_CBC_SHA1",
         u"SHA1withRSA"},
        {"TLS 1.3",
         {SP_PROT_TLS1_CLIENT, 0, 256, 0, 0, 0, 2048},
         u"TLS_AES_256_GCM_SHA384",
         u"SHA256withECDSA",
         u"TLS_AES_256_GCM_SHA384",
         u"SHA256withECDSA"},
        {"one algorithm named, one not",
         {SP_PROT_TLS1_CLIENT, 0, 128, CALG_SHA1, 160, 0, 2048},
         u"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA",
         u"SHA256withRSA",
         u"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA",
         u"SHA256withRSA"},
        {"a strength the table lacks",
         {SP_PROT_TLS1_CLIENT, CALG_RC4, 64, CALG_MD5, 128, CALG_RSA_KEYX, 1024},
         u"TLS_RSA_WITH_RC4_64_MD5",
         u"MD5withRSA",
         u"TLS_RSA_WITH_RC4_64_MD5",
         u"MD5withRSA"},
        {"the provider cannot tell either",
         {SP_PROT_TLS1_CLIENT, 0, 0, 0, 0, 0, 0},
         u"",
         u"",
         u"TLS_UNKNOWN_WITH_UNKNOWN_UNKNOWN",
         u"UNKNOWNwithUNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The choice is made for the whole name and never mixes the sources. With 3DES, SHA1 and
        // RSA all known, the table's name ending in SHA1 beats the provider's ending in SHA. With
        // SHA1 known but cipher and exchange 0, the provider's name is taken unchanged.
        EXPECT_EQ(SecureCert_cipherSuiteName(c.info, c.standardSuite), c.suite);
        // Decided apart from the suite, by hash and exchange: RC4 at strength 64 is missing from
        // the suite table, yet MD5 and RSA still give a signature. In the second row SHA1withRSA
        // stands although the provider says SHA256withRSA.
        EXPECT_EQ(SecureCert_sigAlgName(c.info, c.certificateSignature), c.signature);
    }
}

// A handle is a number, not the object's address: a closed one finds
// nothing (no event comes of it) while a later socket is open under
// another, and none is negative or the natives' "none".
TEST_F(ZvSecureSocketTest, AClosedHandleNeverReachesALaterSocket)
{
    // Opening does not connect, so this test needs no server on the port.
    const int32_t closed = Open("tls.test", 443);
    Close(closed);
    const int32_t later = Open("tls.test", 443);
    EXPECT_NE(later, closed);
    for (int32_t handle : {closed, later})
        EXPECT_GT(handle, 0) << handle;
    // These calls fail at once and must queue nothing. Close(later) at the end proves it, since it
    // expects its own event to be the next one.
    EXPECT_EQ(ZvSecureSocketConnect(closed), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSecureSocketSend(closed, "x", 1), ZV_NET_ERROR_OTHER);
    EXPECT_EQ(ZvSecureSocketGetAvailable(closed), ZV_NET_ERROR_OTHER);
    // Closing a second time answers 0 as well, but without an event.
    EXPECT_EQ(ZvSecureSocketClose(closed), 0);
    Close(later);
}

TEST_F(ZvSecureSocketTest, ASendThatCannotBePostedFails)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(Start(server, "server"));
    int32_t handle = Open("tls.test", Port(server));
    ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
    EXPECT_EQ(Next()[3], 0);
    // The send loop ends on its own: a post to it fails from then on.
    cJSecureSocketThread* thread = cJSecureSocketThread::find(handle);
    ASSERT_NE(thread, nullptr);
    // The thread id is kept in a local, so that the loop can still be probed after it has ended.
    const DWORD sendLoop = thread->m_loop2;
    ASSERT_TRUE(PostThreadMessageW(sendLoop, WM_QUIT, 0, 0));
    // The quit takes effect some time after it is posted, and until then a send could still be
    // accepted. WM_NULL asks nothing of the loop; once the thread is gone, posting to it fails and
    // the wait is over.
    ASSERT_TRUE(test_support::WaitUntil([&] { return !PostThreadMessageW(sendLoop, WM_NULL, 0, 0); }));
    const std::string request = "GET /s HTTP/1.0\r\n\r\n";
    EXPECT_EQ(ZvSecureSocketSend(handle, request.data(), static_cast<int32_t>(request.size())), ZV_NET_ERROR_OTHER);
    // The close must complete and report its event even with the send loop gone.
    Close(handle);
    EXPECT_TRUE(server.Requests().empty()) << "nothing was sent";
}

TEST_F(ZvSecureSocketTest, ReceivesTakeTheWholeBodyInOrderThenTheEnd)
{
    // More than the receive loop reads ahead, so that receives are served
    // both from what it holds and from the connection.
    std::string body(600 * 1024, '\0');
    // The pattern repeats every 251 bytes, which does not divide the usual block sizes: a block of
    // 1024 moves it on by 20. A piece lost, doubled or swapped therefore shows in the comparison.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    const std::string request = "GET /big HTTP/1.0\r\n\r\n";
    // One size takes large pieces, the other needs over 600 receives for the same body and leaves
    // remainders for the next one to pick up.
    for (int32_t size : {16384, 1000}) {
        SCOPED_TRACE(size);
        LoopbackHttpServer server;
        ASSERT_TRUE(Start(server, "server"));
        server.Serve("/big", HttpResponse(200, body));
        int32_t handle = Open("tls.test", Port(server));
        ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
        ASSERT_EQ(Next()[3], 0);
        ASSERT_EQ(ZvSecureSocketSend(handle, request.data(), static_cast<int32_t>(request.size())), 0);
        ASSERT_EQ(Next()[3], static_cast<int32_t>(request.size()));
        std::string response;
        std::vector<char> buffer(static_cast<size_t>(size));
        int32_t last = -1;
        // Runs until a receive reports 0. A receive may bring less than was asked for, so the
        // pieces are put together by the count in each event.
        while (last != 0) {
            ASSERT_EQ(ZvSecureSocketReceive(handle, buffer.data(), size), 0);
            Words event = Next();
            ASSERT_EQ(event.size(), 4u);
            ASSERT_EQ(event[2], ZV_SECURESOCKET_EVENT_TYPE_RECEIVE);
            last = event[3];
            ASSERT_GE(last, 0);
            ASSERT_LE(last, size);
            response.append(buffer.data(), static_cast<size_t>(last));
        }
        ASSERT_GE(response.size(), body.size());
        // Compares the tail, since headers come first. As a plain truth value, a failure does not
        // print two texts of 600 KB.
        EXPECT_TRUE(response.compare(response.size() - body.size(), body.size(), body) == 0);
        // The end stays the end.
        ASSERT_EQ(ZvSecureSocketReceive(handle, buffer.data(), size), 0);
        EXPECT_EQ(Next(), (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_RECEIVE, 0}));
        EXPECT_EQ(ZvSecureSocketGetAvailable(handle), 0);
        Close(handle);
    }
}

// A reader that stops receiving while the server has streamed far more
// than the receive loop reads ahead: the loop holds no more than its ring
// (the bound and one more piece) and leaves the rest in the connection,
// from where the receives that follow take it whole and in order.
TEST_F(ZvSecureSocketTest, ReadAheadHoldsNoMoreThanItsRingForAReaderThatStops)
{
    // Reading ahead stops once this much is held. A piece begun just below the bound may still
    // come in whole, which is why the ring is 64 KB larger.
    constexpr uint32_t kBound = 256 * 1024;
    constexpr uint32_t kRing = 320 * 1024;
    std::string body(1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    LoopbackHttpServer server;
    ASSERT_TRUE(Start(server, "server"));
    HttpResponse streamed(200, body);
    streamed.stallAfter = 640 * 1024;  // in the connection before the reader starts
    server.Serve("/big", streamed);
    int32_t handle = Open("tls.test", Port(server));
    ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
    ASSERT_EQ(Next()[3], 0);
    const std::string request = "GET /big HTTP/1.0\r\n\r\n";
    ASSERT_EQ(ZvSecureSocketSend(handle, request.data(), static_cast<int32_t>(request.size())), 0);
    ASSERT_EQ(Next()[3], static_cast<int32_t>(request.size()));
    // With 640 KB sent, twice what the ring takes, it is the ring and not a slow server that
    // limits the reading ahead below.
    ASSERT_TRUE(test_support::WaitUntil([&] { return server.Stalled() == 1; }));

    // One receive starts the loop reading ahead; then the reader stops.
    std::string response;
    std::vector<char> buffer(1000);
    ASSERT_EQ(ZvSecureSocketReceive(handle, buffer.data(), 1000), 0);
    Words first = Next();
    ASSERT_GT(first[3], 0);
    response.append(buffer.data(), static_cast<size_t>(first[3]));
    // Used up to the last receive, while the handle is still open; it must not be touched after
    // Close.
    cJSecureSocketThread* socket = cJSecureSocketThread::find(handle);
    ASSERT_NE(socket, nullptr);
    // Waits for the bound to be reached first, as the upper limit checked next would also hold for
    // a loop that had hardly begun.
    ASSERT_TRUE(test_support::WaitUntil([&] { return socket->heldCount() >= kBound; }));
    EXPECT_LE(socket->heldCount(), kRing);
    // What the ring could not take waits in the connection.
    EXPECT_GT(static_cast<uint32_t>(ZvSecureSocketGetAvailable(handle)), socket->heldCount());

    server.ReleaseStalled();
    for (int32_t last = -1; last != 0;) {
        ASSERT_EQ(ZvSecureSocketReceive(handle, buffer.data(), 1000), 0);
        Words event = Next();
        ASSERT_EQ(event[2], ZV_SECURESOCKET_EVENT_TYPE_RECEIVE);
        last = event[3];
        ASSERT_GE(last, 0);
        response.append(buffer.data(), static_cast<size_t>(last));
        // Checked after every receive, because the loop fills the ring again while the reader
        // empties it.
        ASSERT_LE(socket->heldCount(), kRing);
    }
    ASSERT_GE(response.size(), body.size());
    EXPECT_TRUE(response.compare(response.size() - body.size(), body.size(), body) == 0);
    Close(handle);
}

TEST_F(ZvSecureSocketTest, CloseWakesABlockedReceive)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(Start(server, "server"));
    int32_t handle = Open("tls.test", Port(server));
    ASSERT_EQ(ZvSecureSocketConnect(handle), 0);
    EXPECT_EQ(Next()[3], 0);
    // The server waits for a request that never comes: the receive blocks.
    char buffer[16];
    ASSERT_EQ(ZvSecureSocketReceive(handle, buffer, sizeof buffer), 0);
    // Calls the native and not Close(), which would insist on the close event coming first.
    ASSERT_EQ(ZvSecureSocketClose(handle), 0);
    std::vector<Words> events{Next(), Next()};
    // The two events may arrive in either order. Their first two words are equal, so sorting goes
    // by event type and puts the receive in front.
    std::sort(events.begin(), events.end());
    // The woken receive reports an error and not 0, which a reader would take for the regular end
    // of the stream.
    EXPECT_EQ(events[0], (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_RECEIVE, ZV_NET_ERROR_OTHER}));
    EXPECT_EQ(events[1], (Words{kSecure, handle, ZV_SECURESOCKET_EVENT_TYPE_CLOSE, 0}));
}

}  // namespace
