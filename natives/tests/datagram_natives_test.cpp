// Datagrams and host-name queries through the natives, on the device's own
// loopback address: every result read back as the event it became.
#include "connection_records.h"
#include "mx_event_queue.h"
#include "net_natives_fixture.h"
#include "wait_until.h"

#include "core/device_root.h"

#include <algorithm>

namespace net_test {
namespace {

using Words = std::vector<int32_t>;

// First word of each event that the datagram tests read; the handle, one of the codes below and a
// result word follow it.
constexpr int32_t kDatagram = 4;
// Datagram event words.
constexpr int32_t kBound = 0;
// The fourth word is 0 when the datagram went out and negative when it failed.
constexpr int32_t kSent = 1;
// Longer than the other events: after the byte count come the length of the sender's address and
// the sender's port.
constexpr int32_t kReceived = 2;
constexpr int32_t kClosed = 3;

// Holds the null host the tests open with; the calls, the event reader and the memory limits come
// from NetNatives.
class DatagramNatives : public NetNatives {
protected:
    static VmkitObject NoHost() { return static_cast<VmkitObject>(nullptr); }
};

TEST_F(DatagramNatives, BindSendReceiveAndCloseAsEvents)
{
    // Baseline for the last line of the test, where open, traffic and close together must have
    // given back every small block.
    const int blocks = FreeSmallBlocks();
    const int32_t record = Int(kNativeDatagramClass, "open", {NoHost(), -1});
    ASSERT_NE(record, 0);
    const int32_t handle = Int(kNativeDatagramClass, "getHandle", {record});
    EXPECT_EQ(Int(kNativeDatagramClass, "connect", {record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kDatagram, handle, kBound, 0}));
    const int32_t port = Int(kNativeDatagramClass, "getLocalPort", {record});
    EXPECT_GT(port, 0);
    EXPECT_EQ(Int(kNativeDatagramClass, "getNominalLength", {record}), 500);
    EXPECT_EQ(Int(kNativeDatagramClass, "getMaximumLength", {record}), 1000);
    // The address comes from the device profile, so its length is not fixed: the array is filled
    // with 32 spaces and only the returned length is compared.
    const std::string own = platform::device::ProfileString("net.address", "127.0.0.1");
    VmkitObject text = Bytes(std::string(32, ' '));
    EXPECT_EQ(Int(kNativeDatagramClass, "getLocalAddress", {record, text}), static_cast<int32_t>(own.size()));
    EXPECT_EQ(Text(text, static_cast<int32_t>(own.size())), own);
    EXPECT_EQ(VMKIT_PIN_COUNT(text), 0);

    // To itself: the receive waits first, the send goes out at once.
    VmkitObject sender = Bytes(std::string(32, ' '));
    VmkitObject buffer = Bytes(std::string(16, '.'));
    // Offset 3 and room for 10 bytes: what arrives must start at buffer[3] and leave the dots on
    // both sides alone.
    EXPECT_EQ(Int(kNativeDatagramClass, "receiveFrom", {record, sender, buffer, 3, 10}), 0);
    VmkitObject host = Bytes("127.0.0.1");
    VmkitObject data = Bytes("a ping!");
    // Offset 2 and length 4 pick "ping" out of "a ping!", so both offsets are tested with one
    // datagram.
    EXPECT_EQ(Int(kNativeDatagramClass, "sendTo", {record, host, port, data, 2, 4}), 0);
    // The datagram thread may report the receive before the send's report.
    std::vector<Words> events{NextEvent(), NextEvent()};
    // Sorting on the code word puts kSent (1) before kReceived (2) whichever came first; at()
    // throws on a short event instead of reading past its end.
    std::sort(events.begin(), events.end(), [](const Words& a, const Words& b) { return a.at(2) < b.at(2); });
    EXPECT_EQ(events,
              (std::vector<Words>{{kDatagram, handle, kSent, 0},
                                  {kDatagram, handle, kReceived, 4, static_cast<int32_t>(own.size()), port}}));
    EXPECT_EQ(Text(buffer, 16), "...ping.........");
    EXPECT_EQ(Text(sender, static_cast<int32_t>(own.size())), own);
    // The arrays the datagram thread used stay pinned until Java unpins them.
    for (VmkitObject array : {sender, buffer, host, data}) {
        EXPECT_EQ(VMKIT_PIN_COUNT(array), 1);
        EXPECT_EQ(Int(kNativeDatagramClass, "unlock", {array}), 0);
    }

    EXPECT_EQ(Int(kNativeDatagramClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kDatagram, handle, kClosed, 0}));
    // The record is gone after the first close, so a second one is refused and posts nothing.
    EXPECT_EQ(Int(kNativeDatagramClass, "close", {record}), -1);
    EXPECT_EQ(FreeSmallBlocks(), blocks);
}

TEST_F(DatagramNatives, ASendToANameThatDoesNotResolveIsASendEventWithAFailure)
{
    const int32_t record = Int(kNativeDatagramClass, "open", {NoHost(), -1});
    const int32_t handle = Int(kNativeDatagramClass, "getHandle", {record});
    EXPECT_EQ(Int(kNativeDatagramClass, "connect", {record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kDatagram, handle, kBound, 0}));
    VmkitObject data = Bytes("ping");
    // The call itself returns 0, because the name is looked up later; the failure arrives only in
    // the event.
    EXPECT_EQ(Int(kNativeDatagramClass, "sendTo", {record, Bytes("no.such.host"), 5000, data, 0, 4}), 0);
    EXPECT_EQ(NextEvent(), (Words{kDatagram, handle, kSent, -30000}));
    // A range outside the data sends nothing.
    EXPECT_EQ(Int(kNativeDatagramClass, "sendTo", {record, Bytes("127.0.0.1"), 5000, data, 2, 3}), -30000);
    EXPECT_EQ(Int(kNativeDatagramClass, "close", {record}), 0);
    // The close is the next event, which shows that the refused range (2 + 3 is past the 4 bytes)
    // queued no kSent.
    EXPECT_EQ(NextEvent(), (Words{kDatagram, handle, kClosed, 0}));
}

TEST_F(DatagramNatives, ExhaustedMemoryAfterTheOpenClosesTheNewHandle)
{
    for (int blocks : {0, 1}) {
        SCOPED_TRACE(blocks);
        const int before = FreeSmallBlocks();
        LimitMemory(blocks);
        const VmkitCallResult result = Call(kNativeDatagramClass, "open", {NoHost(), -1});
        // The limit is lifted before the checks, so they and the next round run with normal
        // memory.
        RestoreMemory();
        EXPECT_EQ(Threw(result), "java/lang/OutOfMemoryError");
        EXPECT_EQ(Connection_openCount(), 0);
        EXPECT_EQ(FreeSmallBlocks(), before);
        // The handle Java never saw is closed: its close event is all that
        // is left of it.
        const Words event = NextEvent();
        // Stops here on a wrong length, since the lines below index the words. The handle in
        // event[1] is not compared, as open never returned it.
        ASSERT_EQ(event.size(), 4u);
        EXPECT_EQ(event[0], kDatagram);
        EXPECT_EQ(event[2], kClosed);
    }
}

TEST_F(DatagramNatives, HostNameQueriesPostWhetherTheNameResolves)
{
    const int32_t queryWait = Int(kNativeDatagramHelperClass, "initQueryQueue", {4, 1});
    ASSERT_GT(queryWait, 0);
    const struct {
        const char* name;
        int32_t resolved;
    } cases[] = {{"localhost", 1}, {"1.2.3.4", 1}, {"1.2.3.400", 0}, {"no.such.host", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VmkitObject name = Bytes(c.name);
        // Returns 0 for unresolvable names as well; the answer is the single word posted to
        // queryWait, and the name array is already unpinned by then.
        EXPECT_EQ(Int(kNativeDatagramHelperClass, "queryHostName", {name}), 0);
        EXPECT_EQ(VMKIT_PIN_COUNT(name), 0);
        ASSERT_TRUE(test_support::WaitUntil([&] { return mxEvent_hasEvents(queryWait) != 0; }));
        int count = 0;
        int32_t* words = mxEvent_take(queryWait, &count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(words[0], c.resolved);
    }
    EXPECT_EQ(Threw(Call(kNativeDatagramHelperClass, "queryHostName", {static_cast<VmkitObject>(nullptr)})),
              "java/lang/NullPointerException");
}

}  // namespace
}  // namespace net_test
