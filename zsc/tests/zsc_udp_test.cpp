// Datagram connections and host-name queries over the platform's Winsock on
// the device's loopback address; every result is read back as the event it
// became in the VM's connection and query queues.
#include "judp_socket.h"
#include "query_host_name_thread.h"
#include "zsc_event_fixture.h"
#include "zv_network.h"

#include "core/device_root.h"
#include "net/host_socket.h"
#include "trace_capture.h"
#include "wait_until.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Adds a host-name query queue to the base fixture's connection queue, and builders for the events
// the tests expect. A connection event is a list of words: 4, the handle, a kind (0 bound, 1 sent,
// 2 received, 3 closed), then the values of that kind.
class ZvUdpTest : public ZscEventFixture {
protected:
    void SetUp() override
    {
        ZscEventFixture::SetUp();
        // Kept apart from the connection queue: Next() with no argument reads connection events,
        // and Next(queryWaitId_) reads query answers.
        queryWaitId_ = mxConnEvent_createUdpQueryQueue(4, 1);
    }
    void TearDown() override
    {
        // Every connection and query object is freed by its thread.
        EXPECT_TRUE(test_support::WaitUntil(
            [] { return cJUDPSocketThread::liveCount() == 0 && CQueryHostNameThread::liveCount() == 0; }));
        // Comes after the wait, so the base takes its state down once the socket and query threads
        // are done with it. The EXPECT above does not return on failure, so this call still runs
        // then.
        ZscEventFixture::TearDown();
    }

    // Events of several threads, in whatever order they came.
    std::vector<Words> NextUnordered(size_t count)
    {
        // Reads exactly count events, so the count must match what the test has caused. Too small
        // a count leaves an event for a later Next() to trip over.
        std::vector<Words> events;
        for (size_t i = 0; i < count; ++i)
            events.push_back(Next());
        // Words compare from the left, and since they begin with the same 4 the handle decides
        // first, then the kind. The test compares the result with a list put through Sorted, so
        // arrival order drops out.
        std::sort(events.begin(), events.end());
        return events;
    }
    static std::vector<Words> Sorted(std::vector<Words> events)
    {
        std::sort(events.begin(), events.end());
        return events;
    }

    // The last word is the outcome: 0 for success, otherwise an error such as the -1 of a failed
    // bind.
    static Words Bound(int32_t handle, int32_t value) { return {4, handle, 0, value}; }
    static Words Sent(int32_t handle, int32_t value) { return {4, handle, 1, value}; }
    static Words Closed(int32_t handle, int32_t value) { return {4, handle, 3, value}; }
    static Words Received(int32_t handle, int32_t bytes, int32_t addressLength, int32_t port)
    {
        // A receive that fails uses the same six words, with the error in place of the byte count
        // and 0 for both address length and port.
        return {4, handle, 2, bytes, addressLength, port};
    }

    // Opened and bound.
    int32_t OpenBound(int32_t port = -1)
    {
        // Port -1 leaves the choice to the system; the test then asks ZvUdpGetLocalPort which one
        // it got.
        int32_t handle = ZvUdpOpen(nullptr, 0, port);
        EXPECT_NE(handle, ZV_INVALID_HANDLE);
        // An answer of 0 means only that the bind was started. Its outcome is the event, which is
        // read here so that the test's next Next() does not meet it.
        EXPECT_EQ(ZvUdpConnect(handle), 0);
        EXPECT_EQ(Next(), Bound(handle, 0));
        return handle;
    }
    void Close(int32_t handle)
    {
        // Expects the close event to come next, so no other event may be pending. With a receive
        // outstanding it would fail, because the receive's own event comes before the close.
        EXPECT_EQ(ZvUdpClose(handle), 0);
        EXPECT_EQ(Next(), Closed(handle, 0));
    }
    static std::string DeviceAddress()
    {
        char name[64] = {};
        EXPECT_EQ(gethostname(name, static_cast<int>(sizeof name)), 0);
        hostent* host = gethostbyname(name);
        EXPECT_NE(host, nullptr) << name << " " << WSAGetLastError();
        // EXPECT_NE records the failure but carries on, so the null pointer has to be caught
        // before h_addr_list is read.
        if (!host)
            return "";
        in_addr address;
        // Takes the first address the name resolves to, as the four bytes of an IPv4 address.
        std::memcpy(&address, host->h_addr_list[0], 4);
        return inet_ntoa(address);
    }
    static int32_t SendText(int32_t from, const std::string& text, const std::string& host, int32_t port)
    {
        // Text and host go in with their lengths, so either may hold a NUL. The value returned is
        // the call's immediate answer; whether the datagram went out is told by the Sent event.
        return ZvUdpSendTo(from, text.data(), static_cast<int32_t>(text.size()), host.data(),
                           static_cast<int32_t>(host.size()), port);
    }

    int queryWaitId_ = 0;
    utils_test::TraceCapture trace_;
};

TEST_F(ZvUdpTest, TwoHandlesExchangeDatagramsWithTheSendersTextAndPort)
{
    int32_t a = OpenBound();
    int32_t b = OpenBound(-1);
    int32_t portA = ZvUdpGetLocalPort(a);
    int32_t portB = ZvUdpGetLocalPort(b);
    EXPECT_GT(portA, 0);
    EXPECT_GT(portB, 0);
    EXPECT_NE(portA, portB);
    const std::string own = DeviceAddress();
    char local[32] = {};
    ASSERT_EQ(ZvUdpGetLocalAddress(a, local, sizeof local), static_cast<int32_t>(own.size()));
    EXPECT_EQ(std::string(local), own);

    char buffer[ZV_UDP_MAXIMUM_LENGTH] = {};
    char sender[32] = {};
    // The 0 says that the receive was accepted. Buffer and sender are filled in later, so both
    // must live until the Received event has been read.
    ASSERT_EQ(ZvUdpReceiveFrom(b, buffer, sizeof buffer, sender, sizeof sender), 0);
    EXPECT_EQ(SendText(a, "hello, b", "127.0.0.1", portB), 0);
    // The two events come from the threads of two connections, so either may be first. The 8 is
    // the length of "hello, b".
    EXPECT_EQ(NextUnordered(2), Sorted({Sent(a, 0), Received(b, 8, static_cast<int32_t>(own.size()), portA)}));
    EXPECT_EQ(std::string(buffer), "hello, b");
    EXPECT_EQ(std::string(sender), own);

    // And back, by the device's own name.
    std::memset(sender, 0, sizeof sender);
    ASSERT_EQ(ZvUdpReceiveFrom(a, buffer, sizeof buffer, sender, sizeof sender), 0);
    EXPECT_EQ(SendText(b, "hi", own, portA), 0);
    EXPECT_EQ(NextUnordered(2), Sorted({Sent(b, 0), Received(a, 2, static_cast<int32_t>(own.size()), portB)}));
    EXPECT_EQ(std::string(sender), own);

    EXPECT_EQ(ZvUdpGetNominalLength(a), 500);
    EXPECT_EQ(ZvUdpGetMaximumLength(a), 1000);
    Close(a);
    Close(b);
}

TEST_F(ZvUdpTest, ExplicitPortIsBoundAndTheSenderAddressIsCutToItsBuffer)
{
    int32_t a = OpenBound(5555);
    EXPECT_EQ(ZvUdpGetLocalPort(a), 5555);
    int32_t b = OpenBound();
    char buffer[16] = {};
    char sender[5] = {'x', 'x', 'x', 'x', 'x'};
    // The sender buffer is declared as 4 long though it has 5 characters, so the fifth 'x' shows
    // whether anything is written past the given length.
    ASSERT_EQ(ZvUdpReceiveFrom(a, buffer, sizeof buffer, sender, 4), 0);
    EXPECT_EQ(SendText(b, "x", "localhost", 5555), 0);
    const std::string own = DeviceAddress();
    // The address length in the event is the 4 characters written, not the length of the full
    // address.
    EXPECT_EQ(NextUnordered(2), Sorted({Sent(b, 0), Received(a, 1, 4, ZvUdpGetLocalPort(b))}));
    EXPECT_EQ(std::string(sender, 5), own.substr(0, 4) + "x");

    // A local address buffer that is too short takes what fits.
    char local[3] = {};
    // Three characters fill the buffer and leave no room for a terminator, so the string below is
    // built with an explicit length.
    EXPECT_EQ(ZvUdpGetLocalAddress(a, local, sizeof local), 3);
    EXPECT_EQ(std::string(local, 3), own.substr(0, 3));
    Close(a);
    Close(b);
}

TEST_F(ZvUdpTest, SendToADestinationThatDoesNotResolveReportsFailureAndAnswersZero)
{
    int32_t a = OpenBound();
    const std::string tooLong(256, 'a');
    // The 11 characters are "localhost", a NUL and an 'x'. A send that stopped at the NUL would
    // resolve localhost and succeed.
    const std::string withNul("localhost\0x", 11);
    const std::string destinations[] = {"no-such-host.example", "1.2.3.300", "1.2.3", "", tooLong, withNul};
    for (const std::string& host : destinations) {
        // The call itself answers 0 even for an empty or malformed host; the failure arrives as
        // the Sent event.
        EXPECT_EQ(SendText(a, "lost", host, 9), 0) << host;
        EXPECT_EQ(Next(), Sent(a, ZV_UDP_ERROR_OTHER)) << host;
    }
    // A port outside 16 bits is no port: cut short, it would name another.
    for (int32_t port : {65536 + ZvUdpGetLocalPort(a), -1, -2}) {
        EXPECT_EQ(SendText(a, "lost", "127.0.0.1", port), 0) << port;
        EXPECT_EQ(Next(), Sent(a, ZV_UDP_ERROR_OTHER)) << port;
    }
    // -1 is left out here because an open takes it as "any port", while a send refuses it. 65536
    // cut to 16 bits would be 0.
    for (int32_t port : {65536, -2})
        EXPECT_EQ(ZvUdpOpen(nullptr, 0, port), ZV_INVALID_HANDLE) << port;
    Close(a);
}

TEST_F(ZvUdpTest, CloseWakesAWaitingReceiveThenCloses)
{
    struct Case {
        const char* name;
        bool waitUntilBlocked;
    };
    const Case cases[] = {{"receive blocked", true}, {"receive still queued", false}};
    for (const Case& c : cases) {
        int32_t a = OpenBound();
        char buffer[16];
        char sender[16];
        // Taken before the receive is issued, so that the rise awaited below can come from this
        // receive.
        size_t blockedBefore = platform::net::BlockedCallCount();
        ASSERT_EQ(ZvUdpReceiveFrom(a, buffer, sizeof buffer, sender, sizeof sender), 0) << c.name;
        if (c.waitUntilBlocked) {
            ASSERT_TRUE(test_support::WaitUntil([&] { return platform::net::BlockedCallCount() > blockedBefore; }));
        }
        EXPECT_EQ(ZvUdpClose(a), 0) << c.name;
        // Close ends the outstanding receive first, so the order of these two events is fixed and
        // they are read without sorting.
        EXPECT_EQ(Next(), Received(a, ZV_UDP_ERROR_OTHER, 0, 0)) << c.name;
        EXPECT_EQ(Next(), Closed(a, 0)) << c.name;
        // Lets the socket object go before the next pass opens its own connection.
        EXPECT_TRUE(test_support::WaitUntil([] { return cJUDPSocketThread::liveCount() == 0; })) << c.name;
    }
}

TEST_F(ZvUdpTest, ReceiveWritesTheSenderIntoItsOwnBufferNotTheSendsDestination)
{
    int32_t a = OpenBound();
    int32_t b = OpenBound();
    char buffer[16] = {};
    char sender[32] = {};
    ASSERT_EQ(ZvUdpReceiveFrom(a, buffer, sizeof buffer, sender, sizeof sender), 0);
    // A sends while its receive is outstanding; the destination text is
    // caller memory the receive must leave alone.
    char destination[] = "localhost";
    EXPECT_EQ(ZvUdpSendTo(a, "ping", 4, destination, 9, ZvUdpGetLocalPort(b)), 0);
    // One plain Next() is enough: nothing has been sent to A yet, so its receive is still waiting
    // and has no event.
    EXPECT_EQ(Next(), Sent(a, 0));
    EXPECT_EQ(SendText(b, "pong", "127.0.0.1", ZvUdpGetLocalPort(a)), 0);
    const std::string own = DeviceAddress();
    EXPECT_EQ(NextUnordered(2),
              Sorted({Sent(b, 0), Received(a, 4, static_cast<int32_t>(own.size()), ZvUdpGetLocalPort(b))}));
    EXPECT_STREQ(destination, "localhost");
    EXPECT_EQ(std::string(sender), own);
    Close(a);
    Close(b);
}

TEST_F(ZvUdpTest, UnknownHandlesAndBadArgumentsAnswerFailureWithoutAnEvent)
{
    int32_t closed = OpenBound();
    Close(closed);
    int32_t unbound = ZvUdpOpen(nullptr, 0, -1);
    ASSERT_NE(unbound, ZV_INVALID_HANDLE);
    char buffer[16];
    // The closed handle was valid a moment ago, which checks that a handle is no longer found once
    // its close event has come.
    for (int32_t handle : {int32_t{ZV_INVALID_HANDLE}, int32_t{0}, closed}) {
        EXPECT_EQ(ZvUdpConnect(handle), ZV_UDP_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvUdpSendTo(handle, "x", 1, "localhost", 9, 9), ZV_UDP_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvUdpReceiveFrom(handle, buffer, sizeof buffer, buffer, sizeof buffer), ZV_UDP_ERROR_OTHER)
            << handle;
        EXPECT_EQ(ZvUdpGetLocalAddress(handle, buffer, sizeof buffer), ZV_UDP_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvUdpGetLocalPort(handle), ZV_UDP_ERROR_OTHER) << handle;
        EXPECT_EQ(ZvUdpClose(handle), ZV_UDP_ERROR_OTHER) << handle;
    }
    // A null name with a length of 4 and a negative length are both refused at the open, so there
    // is no handle to close.
    EXPECT_EQ(ZvUdpOpen(nullptr, 4, -1), ZV_INVALID_HANDLE);
    EXPECT_EQ(ZvUdpOpen("x", -1, -1), ZV_INVALID_HANDLE);
    // Not bound yet: no port, and a receive has no thread to run on.
    EXPECT_EQ(ZvUdpGetLocalPort(unbound), ZV_UDP_ERROR_OTHER);
    EXPECT_EQ(ZvUdpReceiveFrom(unbound, buffer, sizeof buffer, buffer, sizeof buffer), ZV_UDP_ERROR_OTHER);
    EXPECT_EQ(ZvUdpReceiveFrom(unbound, nullptr, 4, buffer, sizeof buffer), ZV_UDP_ERROR_OTHER);
    // Empty words mean that none of the refused calls queued an event. This has to be checked
    // before the close below adds one.
    EXPECT_EQ(Take(waitId_), Words());
    // A connection never bound still closes, with its event, and is freed.
    Close(unbound);
}

TEST_F(ZvUdpTest, BindingAPortInUseReportsMinusOneAndTheHandleStillCloses)
{
    int32_t a = OpenBound();
    int32_t b = ZvUdpOpen(nullptr, 0, ZvUdpGetLocalPort(a));
    // The port is already held by the first connection, but Connect still answers 0; the refusal
    // shows up as -1 in the bind event.
    ASSERT_EQ(ZvUdpConnect(b), 0);
    EXPECT_EQ(Next(), Bound(b, -1));
    EXPECT_GE(trace_.Count(u"ERROR: bind failed with error"), 1);
    Close(b);
    Close(a);
}

TEST_F(ZvUdpTest, DataConnectionReferencesExceptInTheTestLoop)
{
    int32_t a = ZvUdpOpen(nullptr, 0, -1);
    ASSERT_NE(a, ZV_INVALID_HANDLE);
    // The open alone takes one reference on each object, before any bind. The close gives both
    // back, and with the last reference the objects are gone.
    EXPECT_EQ(cJConnManager::references(), 1u);
    EXPECT_EQ(cJWinSocketEnv::references(), 1u);
    EXPECT_EQ(ZvUdpClose(a), 0);
    EXPECT_EQ(Next(), Closed(a, 0));
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());

    // In the test loop neither object is created, though opening, binding and closing work as
    // before.
    testLoop_ = 1;
    int32_t b = OpenBound();
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    Close(b);
    EXPECT_FALSE(cJConnManager::exists());

    // Outside the test loop a data connection that does not come up refuses
    // the open, with nothing taken and no event.
    testLoop_ = 0;
    // Makes the data connection fail to come up, which the open reports as an invalid handle.
    platform::device::ProfileSet("connmgr.network", "0");
    EXPECT_EQ(ZvUdpOpen(nullptr, 0, -1), ZV_INVALID_HANDLE);
    EXPECT_EQ(trace_.Count(u"openConnection returns ZV_INVALID_HANDLE"), 1);
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    platform::device::ProfileSet("connmgr.network", "1");
}

TEST_F(ZvUdpTest, HostNameQueryTellsWhetherTheNameResolves)
{
    char own[64] = {};
    ASSERT_EQ(gethostname(own, static_cast<int>(sizeof own)), 0);
    struct Case {
        std::string name;
        int32_t result;
    };
    // Names are passed with their lengths, so the last one reaches the query with its NUL and does
    // not pass for localhost. Dotted names with a part over 255, a missing part or an empty part
    // do not resolve.
    const Case cases[] = {
        {"localhost", 1},       {own, 1},         {"no-such-host.example", 0},
        {"10.1.2.3", 1},  // four numbers up to 255: no lookup
        {"255.255.255.255", 1}, {"1.2.3.256", 0}, {"1.2.3", 0},
        {"1..2.3", 0},          {"", 0},          {std::string("localhost\0x", 11), 0},
    };
    for (const Case& c : cases) {
        // As with a send, 0 says the query was started; the one-word event holds the answer, 1 for
        // a name that resolves and 0 for one that does not.
        EXPECT_EQ(ZvUdpQueryHostName(c.name.data(), static_cast<int32_t>(c.name.size())), 0) << c.name;
        EXPECT_EQ(Next(queryWaitId_), Words{c.result}) << c.name;
    }
    EXPECT_GE(trace_.Count(u"is _BadIPv4Address"), 1);
    // A null name of length 0 is accepted and answered like the empty name, with an event of 0.
    EXPECT_EQ(ZvUdpQueryHostName(nullptr, 0), 0);
    EXPECT_EQ(Next(queryWaitId_), Words{0});
}

}  // namespace
