/*
 * Drives the HTTP connection, security information and certificate natives as Java code would,
 * against servers on the loopback address. A test opens a record, passes its integer handle to the
 * later natives, and checks both the direct return value and the event that NextEvent takes from
 * the queue. Events arrive in order, so a test has to consume each one before it can check the
 * next. Header arrays follow a second path: setRequestHeaders pins their elements, and they stay
 * pinned past a close until releaseHeaders is called.
 */
#include "http_natives.h"
#include "net_natives_fixture.h"

#include "connection_natives.h"
#include "loopback_http_server.h"
#include "mx_native_method.h"
#include "zv_http.h"

#include "core/device_root.h"
#include "test_pki.h"
#include "vmkit/java_call.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_test {
namespace {

// An event is four integers: this kind, the user data given to open, the event code, and a result
// such as a byte count.
constexpr int32_t kHttp = 6;
constexpr int32_t kUserData = 77;
// What the natives return for a record that is closed or zero, as opposed to 0 for success.
constexpr int32_t kNotOpen = -2;

// Holds one connection object and one plain HTTP server per test. Natives that need the Java
// object go through CallOn; those that take just the record go through Call or Int.
class HttpNatives : public NetNatives {
protected:
    void SetUp() override
    {
        // The base set-up comes first and its tear-down last, so the classes are declared and the
        // HTTP module is shut down while the base fixture is still in place.
        NetNatives::SetUp();
        // Declarations last for the process; a second one is refused.
        const VmkitFieldSpec connection[] = {{"nativeHeaderList_", "I", 0}};
        vmkitDeclareClass(kHttpNativeConnectionClass, nullptr, connection, 1);
        const VmkitFieldSpec date[] = {{"arrayData", "[B", 0}, {"timeType", "I", 0}};
        vmkitDeclareClass(kValidityDateClass, nullptr, date, 2);
        self_ = vmkitNewObject(vmkitLoadClass(kHttpNativeConnectionClass));
        // Has to run before a test calls open. The ASSERT ends the set-up here, since results from
        // the other natives would mean little after a failed initIDs.
        ASSERT_EQ(Call(kHttpNativeConnectionClass, "initIDs").status, VMKIT_CALL_RETURNED);
        ASSERT_TRUE(server_.Started());
    }
    void TearDown() override
    {
        HTTP_Module_Uninit();
        NetNatives::TearDown();
    }

    VmkitCallResult CallOn(const char* method, std::initializer_list<Arg> args)
    {
        return vmkit::CallNative(kHttpNativeConnectionClass, method, args, self_);
    }

    // Builds the form setRequestHeaders takes: an object array whose elements are byte arrays, not
    // Java strings. Names and values go in two such arrays, matched by index.
    static VmkitObject Array(const std::vector<std::string>& items)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_OBJECT, static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            mxNativeMethod_setObjectArrayElement(array, static_cast<int>(i), Bytes(items[i]));
        return array;
    }

    // Opens a GET on the plain server and consumes the OPENED event, so the caller's next
    // NextEvent belongs to the caller's own next step. The checks here are EXPECTs, so a failed
    // open still returns its value to the test.
    int32_t Record(const std::string& path)
    {
        VmkitCallResult opened = CallOn("open", {Bytes(server_.Url(path)), ZV_HTTP_METHOD_GET, kUserData, 0});
        EXPECT_EQ(opened.status, VMKIT_CALL_RETURNED);
        EXPECT_NE(opened.intValue, 0);
        EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_OPENED, 0}));
        return opened.intValue;
    }

    VmkitObject self_ = nullptr;
    LoopbackHttpServer server_;
};

TEST_F(HttpNatives, ARequestRunsThroughTheNatives)
{
    server_.Serve("/page", HttpResponse(200, "hello"));
    const int32_t record = Record("/page");
    // The repeated name is deliberate: the server must receive the two values joined in one line,
    // "X-One: a, b".
    VmkitObject names = Array({"X-One", "X-One", "X-None"});
    VmkitObject values = Array({"a", "b", ""});
    EXPECT_EQ(CallOn("setRequestHeaders", {record, names, values}).intValue, 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_HEADERS_ADDED, 0}));
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "finishRequest", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_FINISHED, 0}));
    EXPECT_GT(Int(kHttpNativeConnectionClass, "available", {record}), 0);
    VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_BYTE, 256);
    // Offset 4, at most 200 bytes. The return value 0 says just that the read was accepted; the
    // number of bytes comes in the fourth value of the event.
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "read", {record, buffer, 4, 200}), 0);
    std::vector<int32_t> read = NextEvent();
    // An ASSERT, because the next lines index into the event.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[2], ZV_HTTP_EVENT_READ);
    // The text has to cover the offset plus the count, and substr(4, 12) then skips the four bytes
    // before the offset. The data begins with the status line, so the response is delivered raw,
    // headers included.
    EXPECT_EQ(Text(buffer, read[3] + 4).substr(4, 12), "HTTP/1.1 200");
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "unlock", {buffer}), 0);
    // An http request has no security information.
    EXPECT_EQ(StringText(Call(kHttpsSecurityInfoClass, "getProtocolName", {record}).objectValue), "UNKNOWN");
    EXPECT_EQ(Call(kHttpsServerCertificateClass, "getSubject", {record}).objectValue, nullptr);
    EXPECT_EQ(Threw(Call(kHttpsServerCertificateClass, "getSerialNumber", {record})), "java/io/IOException");

    EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_CLOSED, 0}));
    // Releasing after the close is the order used throughout: the pins do not depend on the record
    // still being open.
    EXPECT_EQ(CallOn("releaseHeaders", {names, values}).status, VMKIT_CALL_RETURNED);
    // The data of an object array is a row of references, so this dereference gives the first
    // name's byte array, whose pin must be gone.
    EXPECT_EQ(VMKIT_PIN_COUNT(*static_cast<VmkitObject*>(mxNativeMethod_getArrayData(names))), 0);
    EXPECT_EQ(
        mxNativeMethod_getIntField(
            mxNativeMethod_getFieldIdByClassName("nativeHeaderList_", "I", kHttpNativeConnectionClass), self_),
        0);
    // An ASSERT, since the next line reads element 0.
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_NE(server_.Requests()[0].find("X-One: a, b\r\n"), std::string::npos) << server_.Requests()[0];
}

TEST_F(HttpNatives, ClosedRecordsAnswerMinusTwoWithoutTheEngine)
{
    server_.Serve("/page", HttpResponse(200, "hello"));
    const int32_t record = Record("/page");
    // An ordinary close for contrast: it returns 0 here, while the record closed by the pump below
    // gets -2.
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent()[2], ZV_HTTP_EVENT_CLOSED);
    const int32_t other = Record("/page");
    // The pump closes what is open, as a suspended VM does; the close
    // native then answers -2 and still frees the record.
    Connection_pump();
    EXPECT_EQ(NextEvent()[2], ZV_HTTP_EVENT_CLOSED);
    VmkitObject names = Array({"A"});
    VmkitObject values = Array({"b"});
    // The call fails with -2, yet the arrays are pinned all the same. A caller must therefore call
    // releaseHeaders after a failure too.
    EXPECT_EQ(CallOn("setRequestHeaders", {other, names, values}).intValue, kNotOpen);
    EXPECT_EQ(VMKIT_PIN_COUNT(*static_cast<VmkitObject*>(mxNativeMethod_getArrayData(names))), 1)
        << "pinned until released";
    EXPECT_EQ(CallOn("releaseHeaders", {names, values}).status, VMKIT_CALL_RETURNED);
    for (const char* method : {"flush", "finishRequest", "available"})
        EXPECT_EQ(Int(kHttpNativeConnectionClass, method, {other}), kNotOpen) << method;
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {other}), kNotOpen);
    // Zero is never a valid record, as the tests require a nonzero one from open, and it gets the
    // same answer as a closed one.
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {0}), kNotOpen);
    // The queries report a closed record in three ways: getSerialNumber throws, getCipherSuite
    // gives null and getVersion gives -1.
    EXPECT_EQ(Threw(Call(kHttpsServerCertificateClass, "getSerialNumber", {other})), "java/io/IOException");
    EXPECT_EQ(Call(kHttpsSecurityInfoClass, "getCipherSuite", {other}).objectValue, nullptr);
    EXPECT_EQ(Int(kHttpsServerCertificateClass, "getVersion", {other}), -1);
}

TEST_F(HttpNatives, ReleaseUnpinsWhatTheHeadersPinned)
{
    struct Case {
        std::vector<std::string> names, values;
        const char* thrown;  // by setRequestHeaders; "" when it pinned
    } const cases[] = {
        {{"A", "B"}, {"a", "b"}, ""},
        {{"A"}, {"a", "not a header"}, ""},  // the extra value is never pinned
        {{"A", "B"}, {"a"}, "java/lang/ArrayIndexOutOfBoundsException"},
    };
    // In the third case the second name has no value at index 1, so setRequestHeaders throws
    // partway. Release must still leave the elements of both arrays unpinned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        server_.Serve("/page", HttpResponse(200, "hello"));
        const int32_t record = Record("/page");
        VmkitObject names = Array(c.names);
        VmkitObject values = Array(c.values);
        VmkitCallResult set = CallOn("setRequestHeaders", {record, names, values});
        EXPECT_EQ(Threw(set), c.thrown);
        // A call that threw queues no event. Waiting for one here would take the CLOSED event that
        // the check below needs.
        if (!*c.thrown) {
            EXPECT_EQ(NextEvent()[2], ZV_HTTP_EVENT_HEADERS_ADDED);
        }
        EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {record}), 0);
        EXPECT_EQ(NextEvent()[2], ZV_HTTP_EVENT_CLOSED);
        ASSERT_EQ(CallOn("releaseHeaders", {names, values}).status, VMKIT_CALL_RETURNED);
        // Comparing with exactly 0 catches a pin left behind as well as an unpin too many, which
        // matters for the extra value that was never pinned.
        for (VmkitObject array : {names, values})
            for (size_t i = 0; i < static_cast<size_t>(ConnectionNatives_length(array)); ++i)
                EXPECT_EQ(VMKIT_PIN_COUNT(static_cast<VmkitObject*>(mxNativeMethod_getArrayData(array))[i]), 0);
    }
}

// An https request through the natives: what the MIDlet's security
// information and server certificate read of a real TLS session.
TEST_F(HttpNatives, AnHttpsRequestShowsItsSessionAndCertificate)
{
    const std::string address = platform::device::ProfileString("net.address", "127.0.0.1");
    // Maps the host name tls.test to the loopback address, so the URL can carry the name that
    // stands in the certificate's subject.
    platform::device::ProfileSet("hosts.tls.test", address);
    // Root and host entry must be in place before finishRequest, which is where the session is
    // established.
    test_pki::InstallRoot("tls_root");
    const std::string folder = test_pki::Folder() + "/";
    LoopbackHttpServer tls;
    ASSERT_TRUE(tls.Started() && tls.EnableTls(folder + "server.pem", folder + "server.key"));
    tls.Serve("/s", HttpResponse(200, "secret"));
    // Opened by hand because Record builds its URLs from the plain server.
    VmkitCallResult opened = CallOn("open", {Bytes(tls.Url("/s", "tls.test")), ZV_HTTP_METHOD_GET, kUserData, 0});
    ASSERT_EQ(opened.status, VMKIT_CALL_RETURNED);
    const int32_t record = opened.intValue;
    ASSERT_NE(record, 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_OPENED, 0}));
    // One call, two events: the session is reported first, then the finished request.
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "finishRequest", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION, 0}));
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_FINISHED, 0}));

    EXPECT_EQ(StringText(Call(kHttpsSecurityInfoClass, "getProtocolName", {record}).objectValue), "TLS");
    // The expected text is "3.1" although the cipher suite checked next is a TLS 1.3 one, so this
    // string does not tell which TLS version was negotiated.
    EXPECT_EQ(StringText(Call(kHttpsSecurityInfoClass, "getProtocolVersion", {record}).objectValue), "3.1");
    EXPECT_EQ(StringText(Call(kHttpsSecurityInfoClass, "getCipherSuite", {record}).objectValue),
              "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(StringText(Call(kHttpsServerCertificateClass, "getSigAlgName", {record}).objectValue),
              "SHA256withRSA");
    EXPECT_EQ(StringText(Call(kHttpsServerCertificateClass, "getSubject", {record}).objectValue),
              "O=Moltra Test; CN=tls.test");
    EXPECT_EQ(StringText(Call(kHttpsServerCertificateClass, "getIssuer", {record}).objectValue),
              "O=Moltra Test; CN=TLS Root");
    EXPECT_EQ(StringText(Call(kHttpsServerCertificateClass, "getType", {record}).objectValue), "X.509");
    EXPECT_EQ(StringText(Call(kHttpsServerCertificateClass, "getSerialNumber", {record}).objectValue), "01:AB:FF");
    EXPECT_EQ(Int(kHttpsServerCertificateClass, "getVersion", {record}), 3);
    // The dates land in the ValidityDate: a two-digit-year text and its type.
    VmkitClass dateClass = vmkitLoadClass(kValidityDateClass);
    const int arrayData = mxNativeMethod_getFieldId("arrayData", "[B", dateClass);
    const int timeType = mxNativeMethod_getFieldId("timeType", "I", dateClass);
    for (const char* method : {"getNotBefore", "getNotAfter"}) {
        SCOPED_TRACE(method);
        VmkitObject date = vmkitNewObject(dateClass);
        // A new object's field is already 0, so it is set to 9 first; the 0 read back then proves
        // that the native wrote it.
        mxNativeMethod_setIntField(timeType, date, 9);
        // 13 is the length of the text: twelve digits followed by 'Z'.
        EXPECT_EQ(Int(kHttpsServerCertificateClass, method, {record, date}), 13);
        EXPECT_EQ(mxNativeMethod_getIntField(timeType, date), 0);
        // The int field holds a 32-bit reference. Going through uint32_t keeps a reference with
        // the top bit set from being sign-extended when it is widened to a pointer.
        auto bytes = reinterpret_cast<VmkitObject>(
            static_cast<uintptr_t>(static_cast<uint32_t>(mxNativeMethod_getIntField(arrayData, date))));
        ASSERT_NE(bytes, nullptr);
        const std::string text = Text(bytes, 13);
        EXPECT_EQ(text.find_first_not_of("0123456789"), 12u) << text;
        EXPECT_EQ(text[12], 'Z');
    }

    VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_BYTE, 512);
    std::string response;
    // Reads until an event carries no data. The guard ends the loop after 100 rounds if that never
    // happens, and unlock comes before the exit check so the last buffer is released too.
    for (int guard = 0; guard < 100; ++guard) {
        EXPECT_EQ(Int(kHttpNativeConnectionClass, "read", {record, buffer, 0, 512}), 0);
        std::vector<int32_t> read = NextEvent();
        EXPECT_EQ(Int(kHttpNativeConnectionClass, "unlock", {buffer}), 0);
        ASSERT_EQ(read.size(), 4u);
        if (read[2] != ZV_HTTP_EVENT_READ || read[3] <= 0)
            break;
        // Copied out each round, because the next read fills the same buffer from index 0 again.
        response += Text(buffer, read[3]);
    }
    // The response starts with status line and headers, so just its last six characters are
    // compared with the body.
    EXPECT_EQ(response.substr(response.size() - 6), "secret");

    // A collection that moves objects while the native makes the text's
    // array: the date gets its fields where it went. The date is the test's
    // root, as Java's reference would be.
    VmkitObject slots[1] = {vmkitNewObject(dateClass)};
    VmkitRootBlock roots{nullptr, 1, 1, slots};
    // Once registered, the slot is updated when the collector moves the date. From here on the
    // date must be read through slots[0], not through an earlier copy of the reference.
    vmkitRegisterRoots(&roots);
    vmkitSetMovingCollections(VMKIT_MOVE_OBJECTS);
    const int32_t collections = vmkitGcCount();
    // Makes the native's own allocation trigger a collection. It is switched off again right after
    // the call, and the collection count shows that one really took place.
    vmkitCollectBeforeAllocation(1);
    EXPECT_EQ(Int(kHttpsServerCertificateClass, "getNotAfter", {record, slots[0]}), 13);
    vmkitCollectBeforeAllocation(0);
    vmkitSetMovingCollections(0);
    EXPECT_GT(vmkitGcCount(), collections);
    // The block and its slot are locals, so they must be unregistered before the test returns.
    vmkitUnregisterRoots(&roots);
    EXPECT_EQ(mxNativeMethod_getIntField(timeType, slots[0]), 0);
    auto moved = reinterpret_cast<VmkitObject>(
        static_cast<uintptr_t>(static_cast<uint32_t>(mxNativeMethod_getIntField(arrayData, slots[0]))));
    // A null here would mean that the native had stored the array through the date's old address.
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(Text(moved, 13)[12], 'Z');
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (std::vector<int32_t>{kHttp, kUserData, ZV_HTTP_EVENT_CLOSED, 0}));
}

}  // namespace
}  // namespace net_test
