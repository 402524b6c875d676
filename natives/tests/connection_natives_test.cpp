// The connection records and their list through the natives: the two open
// orders with failing opens and exhausted memory, records Java cannot name,
// the shared natives of every connection class.
#include "connection_natives.h"
#include "connection_records.h"
#include "mx_ext_modules.h"
#include "mx_vm_start.h"
#include "net_natives_fixture.h"
#include "socket_natives.h"

#include "core/device_root.h"

#include <functional>

namespace net_test {
namespace {

// Fixture for tests that look at the list of open connections. Java knows a record only by its
// number; Connection_find turns number and kind back into the record. A test that makes a record
// over an invented handle must take it out again with Forget.
class ConnectionNatives : public NetNatives {
protected:
    // An open client-socket record over a handle no socket has: the natives
    // that check their arguments answer before they reach the porting layer.
    int32_t FakeSocketRecord() { return Int(kNativeSocketClass, "wrapAccepted", {0x1230}); }
    // Takes a made-up record out again, so the end of the test closes
    // nothing that does not exist.
    void Forget(int32_t number)
    {
        ConnectionRecord* record = Connection_find(number, CONNECTION_KIND_SOCKET);
        ASSERT_NE(record, nullptr);
        // Removed from the list before it is freed, so the list never points at freed memory. A
        // failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(Connection_remove(record), record);
        Connection_freeRecord(record);
    }
};

// The open is kept as a function so that it runs inside the loop, after the network has been set
// for its case and the free blocks counted.
struct FailingOpen {
    const char* name;
    bool networkUp;
    std::function<VmkitCallResult()> open;
    int32_t answer;
};

TEST_F(ConnectionNatives, FailedOpensLeaveNoRecordNoPinAndNoEvent)
{
    VmkitObject host = Bytes("300.1.1.1");
    VmkitObject name = Bytes("127.0.0.1");
    // The port 65536 + 80 would become the valid port 80 if it were cut to 16 bits, and -2 would
    // become 65534. Failure is answered with -1 by the plain and server sockets but with 0 by the
    // secure socket and the datagram.
    const FailingOpen cases[] = {
        {"socket, address that does not parse", true,
         [&] {
             return Call(kNativeSocketClass, "open", {host, 80});
         },
         -1},
        {"socket, no data connection", false,
         [&] {
             return Call(kNativeSocketClass, "open", {name, 80});
         },
         -1},
        {"server socket, no data connection", false, [&] { return Call(kNativeServerSocketClass, "open", {5000}); },
         -1},
        // Ports outside 16 bits are refused, not cut to another port.
        {"socket, port above 65535", true,
         [&] {
             return Call(kNativeSocketClass, "open", {name, 65536 + 80});
         },
         -1},
        {"secure socket, negative port", true,
         [&] {
             return Call(kNativeSecureSocketClass, "open", {name, -2});
         },
         0},
        {"server socket, negative port", true, [&] { return Call(kNativeServerSocketClass, "open", {-2}); }, -1},
        {"datagram, no data connection", false,
         [&] {
             return Call(kNativeDatagramClass, "open", {name, 5000});
         },
         0},
    };
    for (const FailingOpen& c : cases) {
        SCOPED_TRACE(c.name);
        platform::device::ProfileSet("connmgr.network", c.networkUp ? "1" : "0");
        // Counted just before the open: a record or list node left behind would show as a block
        // missing afterwards.
        const int before = FreeSmallBlocks();
        const VmkitCallResult result = c.open();
        // These failures are reported through the answer, so an exception is an error here.
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << Threw(result);
        EXPECT_EQ(result.intValue, c.answer);
        EXPECT_EQ(Connection_openCount(), 0);
        EXPECT_EQ(FreeSmallBlocks(), before);
        EXPECT_TRUE(QueuedEvents().empty());
    }
    EXPECT_EQ(VMKIT_PIN_COUNT(host), 0);
}

struct Shortage {
    const char* name;
    int blocks;  // 12-byte blocks native memory can still give
    std::function<VmkitCallResult()> open;
    int32_t answer;     // when it returns
    const char* threw;  // or the exception it throws
};

TEST_F(ConnectionNatives, ExhaustedMemoryInARecordFirstOpenLeavesNothingBehind)
{
    VmkitObject host = Bytes("127.0.0.1");
    auto socket = [&] { return Call(kNativeSocketClass, "open", {host, 80}); };
    auto server = [] { return Call(kNativeServerSocketClass, "open", {5000}); };
    auto accepted = [] { return Call(kNativeSocketClass, "wrapAccepted", {0x1230}); };
    // These opens allocate the record first and its list node second. With 0 blocks the record
    // fails; with 1 the record succeeds, the node fails, and the record must be given back.
    // Wrapping an accepted socket answers -1 in both cases, while the server socket throws in
    // both.
    const Shortage cases[] = {
        {"socket, no record", 0, socket, -1, ""},
        {"socket, no list node", 1, socket, 0, "java/lang/OutOfMemoryError"},
        {"server socket, no record", 0, server, 0, "java/lang/OutOfMemoryError"},
        {"server socket, no list node", 1, server, 0, "java/lang/OutOfMemoryError"},
        {"accepted socket, no record", 0, accepted, -1, ""},
        {"accepted socket, no list node", 1, accepted, -1, ""},
    };
    for (const Shortage& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = FreeSmallBlocks();
        LimitMemory(c.blocks);
        const VmkitCallResult result = c.open();
        // Memory is given back before anything is checked, so that the free blocks are counted
        // under the same conditions as before the open.
        RestoreMemory();
        EXPECT_EQ(Threw(result), c.threw);
        // After an exception the returned value means nothing, so it is compared only when none is
        // expected.
        if (!*c.threw) {
            EXPECT_EQ(result.intValue, c.answer);
        }
        EXPECT_EQ(Connection_openCount(), 0);
        EXPECT_EQ(FreeSmallBlocks(), before);
        EXPECT_TRUE(QueuedEvents().empty());
    }
    EXPECT_EQ(VMKIT_PIN_COUNT(host), 0);
}

TEST_F(ConnectionNatives, RecordsJavaCannotNameAnswerMinusOneWithoutReachingThePortingLayer)
{
    // A genuine record, used below to show that its number is of no use to the natives of other
    // kinds.
    const int32_t socket = FakeSocketRecord();
    ASSERT_NE(socket, -1);
    VmkitObject buffer = Bytes("12345678");
    // Made-up numbers: none, an object's address, a record of another kind.
    const int32_t unknown[] = {0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(buffer)), socket};
    for (int32_t record : unknown) {
        SCOPED_TRACE(record);
        // For the socket's own number the socket natives are left out: they would find the record
        // and go on to the porting layer with its invented handle. The server, datagram and secure
        // natives must refuse it.
        const bool isSocket = record == socket;
        if (!isSocket) {
            for (const char* method : {"connect", "getAvailable", "getLocalPort", "getRemotePort", "close"})
                EXPECT_EQ(Int(kNativeSocketClass, method, {record}), -1) << method;
            EXPECT_EQ(Int(kNativeSocketClass, "send", {record, buffer, 0, 4}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "receive", {record, buffer, 0, 4}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "setOption", {record, 0, 1}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "getOption", {record, 0}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "shutdown", {record, 2}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "getLocalAddress", {record, buffer}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "getRemoteAddress", {record, buffer}), -1);
            EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {record}), -1);
        }
        for (const char* method : {"listen", "accept", "getLocalPort", "close", "getHandle"})
            EXPECT_EQ(Int(kNativeServerSocketClass, method, {record}), -1) << method;
        EXPECT_EQ(Int(kNativeServerSocketClass, "getLocalAddress", {record, buffer}), -1);
        for (const char* method :
             {"connect", "getLocalPort", "getNominalLength", "getMaximumLength", "close", "getHandle"})
            EXPECT_EQ(Int(kNativeDatagramClass, method, {record}), -1) << method;
        EXPECT_EQ(Int(kNativeDatagramClass, "sendTo", {record, buffer, 5000, buffer, 0, 4}), -1);
        EXPECT_EQ(Int(kNativeDatagramClass, "receiveFrom", {record, buffer, buffer, 0, 4}), -1);
        EXPECT_EQ(Int(kNativeDatagramClass, "getLocalAddress", {record, buffer}), -1);
        EXPECT_EQ(Int(kNativeSecureSocketClass, "getHandle", {record}), -1);
    }
    // A handle an open record owns is closed through its record only, and
    // no second record is made for it.
    EXPECT_EQ(Int(kNativeSocketClass, "closeHandle", {0x1230}), -1);
    // The handle already has a record, so a second wrap is refused; two records would each close
    // the same handle.
    EXPECT_EQ(Int(kNativeSocketClass, "wrapAccepted", {0x1230}), -1);
    EXPECT_EQ(Int(kNativeSocketClass, "closeHandle", {-1}), -1);
    // After all the refusals the record still stands with its handle, and it is the only one
    // listed.
    EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {socket}), 0x1230);
    EXPECT_EQ(Connection_openCount(), 1);
    EXPECT_TRUE(QueuedEvents().empty());
    // A refused transfer must not leave the buffer pinned, as no event will follow to end the pin.
    EXPECT_EQ(VMKIT_PIN_COUNT(buffer), 0);
    Forget(socket);
}

// The memory of a freed record is the first a new record gets; the number a
// Java object kept past its close must not lead to that newer connection.
TEST_F(ConnectionNatives, AFreedRecordsNumberFindsNoLaterRecord)
{
    const int32_t first = FakeSocketRecord();
    ASSERT_NE(first, -1);
    Forget(first);
    // A different handle from the first, so that getHandle shows which of the two records a number
    // leads to.
    const int32_t second = Int(kNativeSocketClass, "wrapAccepted", {0x1231});
    ASSERT_NE(second, -1);
    EXPECT_NE(second, first);
    EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {first}), -1);
    EXPECT_EQ(Int(kNativeSocketClass, "getLocalPort", {first}), -1);
    // The most harmful case: a late close by the old owner must not close the newer connection,
    // which the two checks on the second record confirm.
    EXPECT_EQ(Int(kNativeSocketClass, "close", {first}), -1);
    EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {second}), 0x1231);
    EXPECT_EQ(Connection_openCount(), 1);
    Forget(second);
}

TEST_F(ConnectionNatives, TransfersOutsideTheirBufferAreRefusedBeforeTheyStart)
{
    const int32_t socket = FakeSocketRecord();
    VmkitObject buffer = Bytes("12345678");
    // The buffer has 8 bytes. {5, 4} ends at 9, and {9, 0} is empty but starts past the end. In
    // the last two pairs the sum exceeds 32 bits: 1 + 0x7FFFFFFF would turn negative and slip past
    // a plain comparison with 8.
    const struct {
        int32_t offset;
        int32_t length;
    } ranges[] = {{-1, 4}, {0, -1}, {5, 4}, {9, 0}, {1, 0x7FFFFFFF}, {0x7FFFFFFF, 2}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.offset) + " " + std::to_string(r.length));
        // A bad range has an answer of its own, distinct from the -1 for a number without a
        // record.
        EXPECT_EQ(Int(kNativeSocketClass, "send", {socket, buffer, r.offset, r.length}), -30000);
        EXPECT_EQ(Int(kNativeSocketClass, "receive", {socket, buffer, r.offset, r.length}), -30000);
    }
    // A null buffer throws even for a length of 0. The cast gives the null its object type, so
    // that it is passed as a reference.
    EXPECT_EQ(Threw(Call(kNativeSocketClass, "receive", {socket, static_cast<VmkitObject>(nullptr), 0, 0})),
              "java/lang/NullPointerException");
    EXPECT_EQ(Threw(Call(kNativeSocketClass, "getLocalAddress", {socket, static_cast<VmkitObject>(nullptr)})),
              "java/lang/NullPointerException");
    EXPECT_TRUE(QueuedEvents().empty());
    Forget(socket);
}

TEST_F(ConnectionNatives, SharedNativesOfEveryConnectionClass)
{
    // The limit belongs to the class through which the shared native is called, so each class has
    // its own number.
    EXPECT_EQ(Int(kNativeSocketClass, "getMaxSessions"), 32);
    EXPECT_EQ(Int(kNativeServerSocketClass, "getMaxSessions"), 7);
    EXPECT_EQ(Int(kNativeDatagramClass, "getMaxSessions"), 3);
    EXPECT_EQ(Int(kNativeSecureSocketClass, "getMaxSessions"), 6);
    EXPECT_EQ(Int(kConnectionEventThreadClass, "getHttpKind"), 6);
    EXPECT_EQ(Int(kNativeIoHelperClass, "release", {12}), 0);

    VmkitObject array = Bytes("data");
    // Locks and unlocks go through four different classes on purpose: the pins are counted on the
    // array, not per class, so two locks are ended by any two unlocks.
    EXPECT_EQ(Int(kNativeSocketClass, "lock", {array}), 0);
    EXPECT_EQ(Int(kNativeDatagramHelperClass, "lock", {array}), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(array), 2);
    EXPECT_EQ(Int(kNativeDatagramClass, "unlock", {array}), 0);
    EXPECT_EQ(Int(kHttpNativeConnectionClass, "unlock", {array}), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(array), 0);
    EXPECT_EQ(Threw(Call(kHttpNativeConnectionClass, "unlock", {static_cast<VmkitObject>(nullptr)})),
              "java/lang/NullPointerException");
    // An unpin that finds no pin is a broken promise of the Java side.
    EXPECT_THROW(Call(kNativeSocketClass, "unlock", {array}), KitExit);
    EXPECT_NE(Log().find("failed to unlock an object."), std::string::npos);
}

// A plain mapping that needs no fixture. Java's options 4 and 5 both become 5, and numbers outside
// the known range, such as -1 and 100, pass through unchanged.
TEST(SocketOptions, JavaOptionNumbersReachThePortingLayerAsItsOwn)
{
    const struct {
        int32_t java;
        int32_t porting;
    } cases[] = {{0, 1}, {1, 3}, {2, 2}, {3, 4}, {4, 5}, {5, 5}, {-1, -1}, {100, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(SocketNatives_portingOption(c.java), c.porting) << c.java;
}

// ---- The VM's suspend and resume ------------------------------------------------------------

int32_t ResumeHere(void*)
{
    // Has to run inside a start frame: there a fatal error ends the frame and comes back as an
    // exit code, instead of leaving the test as a KitExit.
    mxPlatformResourceResume();
    return 0;
}

TEST_F(ConnectionNatives, ResumeWithARecordStillListedEndsTheVm)
{
    const int32_t socket = FakeSocketRecord();
    EXPECT_EQ(mxVm_callWithStartFrame(ResumeHere, nullptr), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Log().find("FATAL ERROR: CONNECTION: illegal status"), std::string::npos) << Log();
    // With the record gone the same call answers 0, which shows that the listed record alone
    // caused the fatal exit.
    Forget(socket);
    EXPECT_EQ(mxVm_callWithStartFrame(ResumeHere, nullptr), 0);
}

}  // namespace
}  // namespace net_test
