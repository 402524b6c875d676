// The Bluetooth natives through the kit stand-in over the simulated radio:
// requests go in through the natives, their events come back through the
// queue the event-queue native made, and every buffer a native pins is
// unpinned once by its class's unpin native.
#include "bluetooth_natives.h"

#include "device_root.h"
#include "kjava_mbox.h"
#include "kve_run_services.h"
#include "mx_event_queue.h"
#include "mx_native_method.h"
#include "mx_vm_state.h"
#include "natives_registration.h"
#include "services_kit_fixture.h"
#include "wait_until.h"
#include "zv_jabwt.h"
#include "zv_system.h"

#include "bluetooth/radio.h"
#include "vmkit/java_call.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

namespace radio = sim::bluetooth;
using Words = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kLocal = 0x0012345678ABULL;
// The same address as kLocal, highest byte first, as the natives pass it in Java arrays. The
// profile line written in SetUp must name it too.
const Bytes kLocalBytes = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};

using vmkit::Arg;

// Fixture with the kit, the VM's event queue and a simulated radio whose one peer has the local
// device's own address, so searches and connections come back to services opened by the test
// itself. Requests go in through Call, Int and Object; events come out through Next, and a test
// has to take every event it causes, because TearDown accepts none left over.
class BluetoothNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // A fatal failure in the base class only returns from its own SetUp, so it has to be
        // looked for before going on.
        if (HasFatalFailure())
            return;
        std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "bt.address=0x0012345678AB\n";
        radio::Reset();
        radio::Peer self;
        self.address = kLocal;
        self.name = u"Self";
        self.linked = true;
        radio::AddPeer(self);
        kjava_core_init();
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        ASSERT_EQ(kjava_mbox_createAll(), 0);
        ASSERT_EQ(MoltraNatives_register(), 0);
        KveRunServices services{};
        // Answers yes to any question put to the user, so that no test waits for a person.
        services.bluetooth.btMessageBox = [](const WCHAR*, UINT) -> LRESULT { return IDYES; };
        kve_setRunServices(services);
        const VmkitFieldSpec handle[] = {{"svcRecHandle", "I", 0}};
        const VmkitFieldSpec socket[] = {{"socket", "I", 0}};
        vmkitDeclareClass(kJabwtEventQueueClass, nullptr, nullptr, 0);
        vmkitDeclareClass(kJabwtServiceDatabaseClass, nullptr, handle, 1);
        vmkitDeclareClass(kJabwtRfcommClass, nullptr, socket, 1);
        vmkitDeclareClass(kJabwtL2capClass, nullptr, socket, 1);
        // The queue's id is what Take reads from, so the queue must exist before the first
        // request.
        waitId_ = Int(kJabwtEventQueueClass, "createQueue", {256}, New(kJabwtEventQueueClass));
        ASSERT_GT(waitId_, 0);
        ASSERT_EQ(Int(kJabwtLocalDeviceClass, "initialize", {1}), 0);
        // An event starts with the request's id and the event code; here the third word is the
        // result. Taking this one leaves each test with an empty queue.
        ASSERT_EQ(Next(), (Words{1, ZV_JABWT_EV_INITIALIZED, 0}));
    }
    void TearDown() override
    {
        ZvJabwtFinalize();
        // Checked after the Bluetooth side is finalized but before the queue's surroundings are
        // taken down, so that an event posted by the shutdown itself would be caught as well.
        EXPECT_EQ(Take(), Words()) << "no event after the last one expected";
        kjava_mbox_closeAll();
        kve_setRunServices(KveRunServices{});
        g_mxVm.coreRunning = 0;
        kjava_core_fini();
        radio::Reset();
        ServicesKit::TearDown();
    }

    static VmkitObject New(const char* className) { return vmkitNewObject(vmkitLoadClass(className)); }
    static VmkitCallResult Call(const char* className, const char* method, std::initializer_list<Arg> args,
                                VmkitObject self = nullptr)
    {
        // Hands back the raw result, for tests that expect an exception or a KitExit; Int and
        // Object require a normal return instead.
        return vmkit::CallNative(className, method, args, self);
    }
    static int32_t Int(const char* className, const char* method, std::initializer_list<Arg> args = {},
                       VmkitObject self = nullptr)
    {
        const VmkitCallResult result = Call(className, method, args, self);
        // Not fatal: after a native that threw, the failure is recorded and the test goes on with
        // whatever intValue holds.
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        return result.intValue;
    }
    static VmkitObject Object(const char* className, const char* method, std::initializer_list<Arg> args = {})
    {
        const VmkitCallResult result = Call(className, method, args);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        return result.objectValue;
    }
    static VmkitObject Array(const Bytes& bytes)
    {
        return mxNativeMethod_newByteArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    static Bytes Of(VmkitObject array)
    {
        const auto* p = static_cast<const uint8_t*>(mxNativeMethod_getArrayData(array));
        // Copied into a vector, so the comparison does not depend on where the array lies later.
        return Bytes(p, p + mxNativeMethod_getArrayLength(array));
    }

    Words Take() const
    {
        int count = 0;
        int32_t* words = mxEvent_take(waitId_, &count);
        // Null words mean that no event is waiting, and that becomes an empty vector. Take does
        // not wait; Next does.
        return words ? Words(words, words + count) : Words();
    }
    Words Next() const
    {
        Words event;
        // Events may come some time after the request returned, so the queue is polled until one
        // is there or the wait gives up, which fails the test and returns an empty vector.
        EXPECT_TRUE(test_support::WaitUntil([&] {
            event = Take();
            return !event.empty();
        })) << "no event came";
        // The upper 16 bits of the second word hold the event's length in words: a code of the
        // form 0x0003xxxx cuts the event to 3 words. The unsigned cast keeps the shift from
        // spreading a sign bit, and the minimum keeps resize from adding words that never came.
        if (event.size() >= 2)
            event.resize(std::min<size_t>(event.size(), static_cast<uint32_t>(event[1]) >> 16));
        return event;
    }

    test_support::DeviceRoot root_;
    int waitId_ = 0;
};

TEST_F(BluetoothNatives, LocalDeviceAnswersAddressNameAndMode)
{
    EXPECT_EQ(Int(kJabwtPublicLocalDeviceClass, "isPowerOn"), 1);
    VmkitObject address = Object(kJabwtLocalDeviceClass, "getAddress");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(Of(address), kLocalBytes);
    EXPECT_NE(Object(kJabwtLocalDeviceClass, "getFriendlyName"), nullptr);
    EXPECT_EQ(Int(kJabwtLocalDeviceClass, "setDiscoverable", {2, ZV_JABWT_GIAC}), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_LOCDEV_SET_IAC, 0}));
    EXPECT_EQ(Int(kJabwtLocalDeviceClass, "getDiscoverable"), ZV_JABWT_GIAC);
    EXPECT_EQ(Int(kJabwtLocalDeviceClass, "getDeviceClass", {3}), 0);
    // Only the event code is compared; the class of device it carries is left open.
    EXPECT_EQ(Next()[1], static_cast<int32_t>(ZV_JABWT_EV_LOCDEV_GOT_COD));
    EXPECT_EQ(Int(kJabwtTrustClass, "getConstant"), 3);

    // The address out of an event's words.
    const int32_t words[3] = {0x56341200, 0x0000AB78, 7};
    VmkitObject array = mxNativeMethod_newIntArray(words, 3);
    // Words lie in memory lowest byte first: 0x56341200 as 00 12 34 56 and 0x0000AB78 as 78 AB 00
    // 00, so the first six bytes are the address.
    EXPECT_EQ(Of(Object(kJabwtEventQueueClass, "bytesOfEvent", {array, 0, 6})), kLocalBytes);
    // The offset counts words and the length bytes: word 2 starts at byte 8, and 8 more bytes
    // would end at 16 of 12.
    EXPECT_EQ(Object(kJabwtEventQueueClass, "bytesOfEvent", {array, 2, 8}), nullptr);  // past the end
    EXPECT_EQ(Object(kJabwtEventQueueClass, "bytesOfEvent", {array, 0, 25}), nullptr);
}

// The new array's allocation may collect and move the event's array: the
// bytes must come out of the array before it, not from where it was.
TEST_F(BluetoothNatives, BytesOfEventSurviveACollectionThatMovesTheEvent)
{
    const int32_t words[2] = {0x56341200, 0x0000AB78};
    VmkitObject array = mxNativeMethod_newIntArray(words, 2);
    // Switched on only once the event's array exists, so that the next allocation, the one inside
    // bytesOfEvent, is what moves it.
    vmkitSetMovingCollections(1);
    const int32_t collections = vmkitGcCount();
    vmkitCollectBeforeAllocation(1);
    VmkitObject bytes = Object(kJabwtEventQueueClass, "bytesOfEvent", {array, 0, 6});
    // Switched off at once, so that nothing moves the result while it is checked. The event's
    // array may have moved, so its old pointer is not used again.
    vmkitCollectBeforeAllocation(0);
    vmkitSetMovingCollections(0);
    // Both counters must show that a collection ran and moved an array; without that the bytes
    // would come out right even from a native that reads the old place.
    EXPECT_GT(vmkitGcCount(), collections);
    EXPECT_GT(vmkitMovedArrayCount(), 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Of(bytes), kLocalBytes);
}

TEST_F(BluetoothNatives, FriendlyNameOfTheLongestHostNameIsNull)
{
    std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "net.name=" << std::string(300, 'n') << "\n";
    // A name of 300 characters gives null, neither a shortened name nor an exception, since Object
    // requires a normal return.
    EXPECT_EQ(Object(kJabwtLocalDeviceClass, "getFriendlyName"), nullptr);
}

TEST_F(BluetoothNatives, EveryPinningNativeIsBalancedByItsUnpin)
{
    VmkitObject rfcomm = New(kJabwtRfcommClass);
    ASSERT_EQ(Int(kJabwtRfcommClass, "open", {}, rfcomm), 0);
    // Open answers only success; the socket number the other natives take is left in the object's
    // field.
    const int32_t socket = mxNativeMethod_getIntField(
        mxNativeMethod_getFieldIdByClassName("socket", "I", kJabwtRfcommClass), rfcomm);
    VmkitObject l2cap = New(kJabwtL2capClass);
    ASSERT_EQ(Int(kJabwtL2capClass, "open", {}, l2cap), 0);
    const int32_t handle = mxNativeMethod_getIntField(
        mxNativeMethod_getFieldIdByClassName("socket", "I", kJabwtL2capClass), l2cap);
    struct Case {
        const char* className;
        const char* method;
        std::vector<Arg> args;  // the buffer is the one argument that is an array
        int32_t eventCode;      // 0: answered at once
    };
    // One buffer serves every case, so each case must leave it without pins; otherwise the surplus
    // unpin at the end would find one and not throw.
    VmkitObject buffer = Array(Bytes(32, 0));
    VmkitObject address = Array(kLocalBytes);
    const Case cases[] = {
        {kJabwtRemoteDeviceClass,
         "getFriendlyName",
         {10, address, 0, buffer},
         ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME},
        {kJabwtDeviceManagerClass, "getPreknownDevices", {11, buffer}, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES},
        {kJabwtServiceDatabaseClass, "registerRecord", {12, buffer}, 0},
        {kJabwtServiceDatabaseClass, "updateRecord", {13, 0x10000, buffer}, ZV_JABWT_EV_SDDB_UPDATED},
        {kJabwtRfcommClass, "write", {14, socket, buffer, 0, 4}, ZV_JABWT_EV_RFCOMM_WRITTEN},
        {kJabwtRfcommClass, "read", {15, socket, buffer, 0, 4}, ZV_JABWT_EV_RFCOMM_READ},
        {kJabwtL2capClass, "send", {0, handle, buffer, 4}, 0},
        {kJabwtL2capClass, "receive", {0, handle, buffer}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The number of arguments differs from case to case and is known only at run time, so they
        // are passed as raw slots instead of an initializer list.
        std::vector<uintptr_t> slots;
        for (const Arg& a : c.args)
            slots.push_back(a.slot);
        const VmkitCallResult result = vmkit::CallNativeSlots(c.className, c.method, slots);
        // Only the normal return is required, not the answer: a refused request has pinned its
        // buffer too and needs its unpin just the same.
        ASSERT_EQ(result.status, VMKIT_CALL_RETURNED);
        if (c.eventCode != 0) {
            // Waiting here means the request is over before its buffer is unpinned, and leaves no
            // event to be mistaken for the next case's.
            const Words event = Next();
            ASSERT_GE(event.size(), 3u);
            EXPECT_EQ(event[1], c.eventCode);
        }
        // The native pinned once: one unpin succeeds.
        EXPECT_EQ(Int(c.className, "unpin", {buffer}), 0);
    }
    // The write's bytes wait in the buffer of a socket that never connected:
    // the close cannot send them and says so.
    ASSERT_EQ(Int(kJabwtRfcommClass, "close", {16, socket}), 0);
    EXPECT_EQ(Next(), (Words{16, ZV_JABWT_EV_SOCKET_CLOSED, -1}));
    ASSERT_EQ(Int(kJabwtL2capClass, "close", {17, handle}), 0);
    EXPECT_EQ(Next(), (Words{17, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    // An unpin more than the pins ends the VM (the kit is left in its fatal
    // state: nothing runs on it after this).
    EXPECT_THROW(Call(kJabwtRfcommClass, "unpin", {buffer}), KitExit);
}

TEST_F(BluetoothNatives, ServiceRecordsAreRegisteredAndFoundThroughTheNatives)
{
    VmkitObject database = New(kJabwtServiceDatabaseClass);
    ASSERT_EQ(Int(kJabwtServiceDatabaseClass, "createRecord", {}, database), 0);
    // createRecord leaves the handle of the new record in the object's field, as open does with a
    // socket.
    const int32_t handle = mxNativeMethod_getIntField(
        mxNativeMethod_getFieldIdByClassName("svcRecHandle", "I", kJabwtServiceDatabaseClass), database);
    ASSERT_NE(handle, 0);
    // {0x0000: handle, 0x0001: {UUID 0x1101}, 0x0100: "Echo"}
    const Bytes record = {0x35,
                          0x19,
                          0x09,
                          0x00,
                          0x00,
                          0x0A,
                          static_cast<uint8_t>(handle >> 24),
                          static_cast<uint8_t>(handle >> 16),
                          static_cast<uint8_t>(handle >> 8),
                          static_cast<uint8_t>(handle),
                          0x09,
                          0x00,
                          0x01,
                          0x35,
                          0x03,
                          0x19,
                          0x11,
                          0x01,
                          0x09,
                          0x01,
                          0x00,
                          0x25,
                          0x04,
                          'E',
                          'c',
                          'h',
                          'o'};
    // The record carries that handle, highest byte first, and the registration event must name the
    // same one as its fourth word.
    VmkitObject bytes = Array(record);
    ASSERT_EQ(Int(kJabwtServiceDatabaseClass, "registerRecord", {2, bytes}), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_SDDB_REGISTERED, 0, handle}));
    // The pin outlasts the event; it ends only with this call.
    EXPECT_EQ(Int(kJabwtServiceDatabaseClass, "unpin", {bytes}), 0);

    // A UUID array of 20 bytes holds one UUID.
    Bytes uuid = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    // The 16 bytes of one UUID and 4 of filler. The rest is too short for a second UUID, so the
    // search must still find the record by the first.
    uuid.resize(20, 0xEE);
    const int16_t ids[] = {0x0100};
    VmkitObject idArray = vmkitNewArray(9 /* short */, 1);
    // The ids are written straight into the array's data as 16-bit values in the machine's own
    // byte order.
    std::memcpy(mxNativeMethod_getArrayData(idArray), ids, sizeof ids);
    ASSERT_EQ(Int(kJabwtDiscoveryAgentClass, "searchServices", {3, Array(kLocalBytes), idArray, Array(uuid)}), 0);
    // The search posts an event for the record it found and then one for its completion, in this
    // order. The last two words of the first event are what getRecord needs to fetch the record.
    const Words found = Next();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_SDP_COMPLETED, 1}));
    VmkitObject got = Object(kJabwtDiscoveryAgentClass, "getRecord", {found[3], found[4]});
    ASSERT_NE(got, nullptr);
    // Only the attribute asked for, 0x0100, comes back; the handle and the UUID list that were
    // registered with it do not.
    EXPECT_EQ(Of(got), (Bytes{0x35, 0x09, 0x09, 0x01, 0x00, 0x25, 0x04, 'E', 'c', 'h', 'o'}));
    // A found record can be fetched once: the same two words then lead to nothing, and the native
    // throws.
    const VmkitCallResult again = Call(kJabwtDiscoveryAgentClass, "getRecord", {found[3], found[4]});
    EXPECT_EQ(again.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(again), "java/lang/RuntimeException");

    // A malformed record is refused at once.
    VmkitObject broken = Array({0x35, 0x40, 0x09, 0x00});
    EXPECT_EQ(Int(kJabwtServiceDatabaseClass, "registerRecord", {4, broken}), -1);
    EXPECT_EQ(Int(kJabwtServiceDatabaseClass, "unpin", {broken}), 0);
}

TEST_F(BluetoothNatives, RfcommExchangeEndToEnd)
{
    // Both ends live in this test: the client connects to the local address and reaches the
    // server's listening socket.
    VmkitObject server = New(kJabwtRfcommClass);
    VmkitObject client = New(kJabwtRfcommClass);
    const int field = mxNativeMethod_getFieldIdByClassName("socket", "I", kJabwtRfcommClass);
    ASSERT_EQ(Int(kJabwtRfcommClass, "open", {}, server), 0);
    ASSERT_EQ(Int(kJabwtRfcommClass, "open", {}, client), 0);
    const int32_t s = mxNativeMethod_getIntField(field, server);
    const int32_t c = mxNativeMethod_getIntField(field, client);
    // Channel 0 lets the native choose; the channel it answers is the one the client must connect
    // to.
    const int32_t channel = Int(kJabwtRfcommClass, "listen", {0, s, 0});
    ASSERT_GE(channel, 1);
    ASSERT_EQ(Int(kJabwtRfcommClass, "accept", {2, s}), 0);
    ASSERT_EQ(Int(kJabwtRfcommClass, "connect", {3, c, Array(kLocalBytes), channel, 0}), 0);
    // The events of accept and connect can come in either order, so they are sorted by request id:
    // 2 is the accept, 3 the connect.
    Words a = Next(), b = Next();
    if (a[0] != 2)
        std::swap(a, b);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(b, (Words{3, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
    // The connection gets a socket of its own, separate from the listening one, and has to be
    // closed separately too.
    const int32_t accepted = a[3];
    EXPECT_EQ(Of(Object(kJabwtRfcommClass, "getPeerAddress", {accepted})), kLocalBytes);
    const VmkitCallResult none = Call(kJabwtRfcommClass, "getPeerAddress", {12345});
    EXPECT_EQ(ExceptionClass(none), "java/io/IOException");

    VmkitObject line = Array({'x', 'h', 'i', '\n'});
    // Offset 1 and length 3 leave out the 'x', which shows that the offset is honoured on the
    // sending side.
    ASSERT_EQ(Int(kJabwtRfcommClass, "write", {4, c, line, 1, 3}), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_WRITTEN, 3}));
    ASSERT_EQ(Int(kJabwtRfcommClass, "flush", {5, c}), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_RFCOMM_FLUSHED, 0}));
    VmkitObject in = Array(Bytes(8, 0));
    ASSERT_EQ(Int(kJabwtRfcommClass, "read", {6, accepted, in, 2, 6}), 0);
    // The read asks for up to 6 bytes and is answered with the 3 that are there. They go in from
    // offset 2, and the bytes around them stay 0.
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_RFCOMM_READ, 3}));
    EXPECT_EQ(Of(in), (Bytes{0, 0, 'h', 'i', '\n', 0, 0, 0}));
    // A range outside the array answers at once.
    EXPECT_EQ(Int(kJabwtRfcommClass, "write", {7, c, line, 2, 3}), -1);
    // Bytes 2 to 5 of a 4-byte array do not exist. The native returns -1 and still posts an event,
    // which has to be taken here.
    EXPECT_EQ(Next(), (Words{7, ZV_JABWT_EV_RFCOMM_WRITTEN, -1}));
    // The line appears twice because it was pinned twice, by the good write and by the refused
    // one.
    for (VmkitObject pinned : {line, in, line})
        EXPECT_EQ(Int(kJabwtRfcommClass, "unpin", {pinned}), 0);
    int32_t id = 10;
    for (int32_t socket : {c, accepted, s}) {
        // The id is raised before each use, so the closes are requests 11, 12 and 13, and the
        // event below is compared with the same value.
        ASSERT_EQ(Int(kJabwtRfcommClass, "close", {++id, socket}), 0);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    }
}

}  // namespace
