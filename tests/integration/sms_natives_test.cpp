// The messaging natives and the porting layer's ZvWma functions under them,
// through the kit stand-in, against the daemon's server in this process: the
// connection table, segment counts, arrival, receiving, sending and the
// handles the VM's stop closes.
#include "sms_natives.h"
#include "daemon_ipc.h"
#include "daemon_started.h"
#include "moltra_daemon_proxy.h"
#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_native_method.h"
#include "mx_push_natives.h"
#include "mx_thread_natives.h"
#include "net_natives_fixture.h"
#include "wait_until.h"
#include "zv_wma.h"

#include "kve_run_services.h"
#include "push_registry_store.h"
#include "radio/radio.h"
#include "utils/socket_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace net_test {
namespace {

using Words = std::vector<int32_t>;

constexpr char kIoException[] = "java/io/IOException";

UINT g_enteredId = 0;
KveWindowMessageHandler g_enteredHandler = nullptr;
HWND g_vmWindow = nullptr;

VmkitObject JavaString(const std::u16string& text)
{
    return vmkitNewString(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()));
}

class SmsNatives : public NetNatives {
protected:
    void SetUp() override
    {
        NetNatives::SetUp();
        if (HasFatalFailure())
            return;
        mxVmCallback_reset();
        mxThreadNatives_registerNatives();
        SmsNatives_declareClasses();
        g_vmWindow = CreateWindowW(u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        saved_ = kve_runServices();
        KveRunServices services = saved_;
        services.screen.vmWindow = [] { return g_vmWindow; };
        services.windowMessages.enterWindowMessage = [](UINT id, const char*, KveWindowMessageHandler handler) {
            g_enteredId = id;
            g_enteredHandler = handler;
        };
        kve_setRunServices(services);
        ASSERT_NO_THROW(Daemon());
        wmaWait_ = Int(kWmaEventThreadClass, "initEventQueue", {1});
        WMA_SMS_Module_Init();
        EXPECT_EQ(Call(kNativeSmsClass, "initialize").status, VMKIT_CALL_RETURNED);
    }
    void TearDown() override
    {
        WMA_SMS_Module_Uninit();
        kve_setRunServices(saved_);
        DestroyWindow(g_vmWindow);
        NetNatives::TearDown();
    }
    // The daemon's server and the proxy live as long as the process (the
    // proxy is one instance for it), so one daemon serves every test, made
    // on the first test's device.
    struct RunningDaemon {
        Winsock2Obj winsock;  // each test's Winsock end would close its sockets
        DaemonContext context;
        DaemonIpcThread server{context};
    };
    static DaemonContext& Daemon()
    {
        static RunningDaemon* daemon = [] {
            auto* d = new RunningDaemon;
            d->server.start(JAVA_THREAD_START_RUNNING);
            if (!test_support::WaitUntil(DaemonStarted))
                throw std::runtime_error("the daemon's server did not start");
            MoltraDaemonProxy::GetInstance();
            return d;
        }();
        return daemon->context;
    }

    // An instance native of the SMS class: this first.
    VmkitCallResult Sms(const char* method, std::initializer_list<Arg> args)
    {
        std::vector<uintptr_t> slots{0};
        for (const Arg& arg : args)
            slots.push_back(arg.slot);
        return vmkit::CallNativeSlots(kNativeSmsClass, method, slots);
    }
    int32_t SmsInt(const char* method, std::initializer_list<Arg> args)
    {
        VmkitCallResult result = Sms(method, args);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method << " " << Threw(result);
        return result.intValue;
    }
    int32_t Open(const std::string& url) { return SmsInt("nativeSmsOpen", {Bytes(url)}); }

    Words NextWma()
    {
        if (!test_support::WaitUntil([this] { return mxEvent_hasEvents(wmaWait_) != 0; }))
            return {};
        int count = 0;
        int32_t* words = mxEvent_take(wmaWait_, &count);
        return words ? Words(words, words + count) : Words{};
    }
    bool NoWmaEvent() { return mxEvent_hasEvents(wmaWait_) == 0; }

    void Store(int port, bool binary, const std::string& content, int64_t timeStamp)
    {
        auto msg = std::make_unique<SmsMsg>();
        msg->destPort = port;
        msg->address = u"+15550001";
        msg->binary = binary;
        if (binary)
            msg->payload.Append(content.data(), static_cast<int>(content.size()));
        else
            msg->text.assign(content.begin(), content.end());
        msg->timeStamp = timeStamp;
        Daemon().store.AddMsg(std::move(msg));
    }

    KveRunServices saved_{};
    int32_t wmaWait_ = 0;
};

// One run against one daemon: the proxy keeps its connection for the life
// of the process.
TEST_F(SmsNatives, ConnectionsArrivalReceiveAndStop)
{
    // Opens: restricted ports, port texts that are no number, a URL that does
    // not parse, a second open of a port.
    struct OpenCase {
        const char* url;
        int32_t code;
    };
    const OpenCase codes[] = {
        {"sms://:2948", -2}, {"sms://:5502", -2}, {"sms://", -2}, {"sms://:abc", -2}, {"sms://:", -4},
    };
    for (const OpenCase& c : codes) {
        SCOPED_TRACE(c.url);
        int32_t handle = 0;
        EXPECT_EQ(ZvWmaOpen(c.url, static_cast<int32_t>(std::strlen(c.url)), &handle), c.code);
        EXPECT_EQ(Threw(Sms("nativeSmsOpen", {Bytes(c.url)})), kIoException);
    }
    EXPECT_EQ(Threw(Sms("nativeSmsOpen", {static_cast<VmkitObject>(nullptr)})), "java/lang/NullPointerException");
    const int32_t text = Open("sms://:5000");
    const int32_t binary = Open("sms://:5001");
    const int32_t client = Open("sms://+15550002");
    EXPECT_GT(text, 0);
    EXPECT_GT(binary, text);
    EXPECT_GT(client, binary);
    EXPECT_EQ(Threw(Sms("nativeSmsOpen", {Bytes("sms://:5000")})), kIoException);
    EXPECT_NE(Daemon().listeners.FindListener(5000), nullptr);

    // The arrival message is the device's id for the daemon's name.
    EXPECT_EQ(g_enteredId, RegisterWindowMessageW(u"MoltraDaemon/MsgNotify"));
    ASSERT_EQ(g_enteredHandler, &OnMoltraDaemon_MsgArrivedNotify);
    struct Arrival {
        WPARAM wParam;
        int32_t handle;  // 0: no event
    };
    const Arrival arrivals[] = {
        {0x02000000 | 5000, text}, {0x02000000 | 5001, binary}, {0x01000000 | 5000, 0}, {0x02000000 | 5009, 0}};
    for (const Arrival& a : arrivals) {
        g_enteredHandler(g_enteredId, a.wParam, 0);
        if (a.handle) {
            EXPECT_EQ(NextWma(), (Words{a.handle, 3, 0}));
        }
    }
    EXPECT_TRUE(NoWmaEvent());

    // Receiving: nothing waits, then a text and a binary message.
    VmkitObject message = vmkitNewObject(vmkitLoadClass(kZvtWmaMessageClass));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(SmsInt("nativeSmsReceiveMessage", {text, message}), -6);
    EXPECT_EQ(SmsInt("nativeSmsReceiveMessage", {client, message}), -1);
    EXPECT_EQ(SmsInt("nativeSmsIsPermittedToReceive", {client}), 0);
    EXPECT_EQ(SmsInt("nativeSmsIsPermittedToReceive", {text}), 1);
    EXPECT_TRUE(NoWmaEvent());
    Store(5000, false, "hello", 0x123456789A);
    EXPECT_EQ(SmsInt("nativeSmsIsPermittedToReceive", {text}), 1);
    EXPECT_EQ(NextWma(), (Words{text, 3, 0}));
    EXPECT_EQ(SmsInt("nativeSmsReceiveMessage", {text, message}), 0);
    auto field = [&](const char* name, const char* signature) {
        return mxNativeMethod_getFieldIdByClassName(name, signature, kZvtWmaMessageClass);
    };
    auto object = [&](const char* name, const char* signature) {
        return static_cast<VmkitObject>(
            reinterpret_cast<void**>(message)[field(name, signature) + 1]);  // word id + 1
    };
    EXPECT_EQ(mxNativeMethod_getIntField(field("type", "I"), message), 1);
    EXPECT_EQ(StringText(object("address", "Ljava/lang/String;")), "sms://+15550001");
    EXPECT_EQ(mxNativeMethod_getIntField(field("timeStampHigh", "I"), message), 0x12);
    EXPECT_EQ(mxNativeMethod_getIntField(field("timeStampLow", "I"), message), 0x3456789A);
    EXPECT_EQ(mxNativeMethod_getByteField(field("timeStampAvailable", "Z"), message), 1);
    EXPECT_EQ(StringText(object("payloadText", "Ljava/lang/String;")), "hello");
    EXPECT_EQ(object("payloadData", "[B"), nullptr);
    Store(5001, true, std::string("\0\xFF", 2), 5);
    EXPECT_EQ(SmsInt("nativeSmsReceiveMessage", {binary, message}), 0);
    EXPECT_EQ(mxNativeMethod_getIntField(field("type", "I"), message), 2);
    EXPECT_EQ(Text(object("payloadData", "[B"), 2), std::string("\0\xFF", 2));
    EXPECT_EQ(object("payloadText", "Ljava/lang/String;"), nullptr);

    // A message fetched for one connection is not handed to another.
    Store(5000, false, "mine", 6);
    ZvWmaMessage info{};
    EXPECT_EQ(ZvWmaGetReceivedMessageInfo(text, &info), 0);
    EXPECT_EQ(info.textLength, 4);
    EXPECT_EQ(ZvWmaGetReceivedMessageInfo(text, &info), -4) << "one message is held at a time";
    WCHAR chars[8] = {};
    char address[32] = {};
    ZvWmaMessage into{};
    into.address = address;
    into.addressLength = sizeof address;
    into.text = chars;
    into.textLength = 8;
    EXPECT_EQ(ZvWmaReceiveMessage(binary, &into), -6);
    EXPECT_EQ(ZvWmaReceiveMessage(text, &into), 0);
    EXPECT_EQ(std::u16string(chars), u"mine");
    EXPECT_STREQ(address, "sms://+15550001");

    // The daemon refuses a port a live window of another run holds; once
    // that window is gone the port opens.
    HWND other = CreateWindowW(u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    Daemon().listeners.AddListener(std::make_shared<SmsListener>(5003, other));
    EXPECT_EQ(Threw(Sms("nativeSmsOpen", {Bytes("sms://:5003")})), kIoException);
    DestroyWindow(other);
    const int32_t reopened = Open("sms://:5003");
    EXPECT_GT(reopened, client);
    EXPECT_EQ(SmsInt("nativeSmsClose", {reopened}), 0);
    EXPECT_EQ(Daemon().listeners.FindListener(5003), nullptr);
    EXPECT_EQ(SmsInt("nativeSmsClose", {reopened}), -4) << "an unknown handle still reaches the porting layer";

    // The VM stops: the handles left open are closed, listening ports given
    // back to the daemon.
    mxVmCallback_stopped(0);
    EXPECT_EQ(Daemon().listeners.FindListener(5000), nullptr);
    EXPECT_EQ(Daemon().listeners.FindListener(5001), nullptr);
    EXPECT_EQ(ZvWmaClose(client), -4);
}

TEST_F(SmsNatives, SegmentCounts)
{
    const std::u16string gsm160(160, u'a');
    const std::u16string euro(100, u'\u20AC');  // extension table
    struct Case {
        const char* url;
        std::u16string text;
        int32_t parts;
    };
    const Case texts[] = {
        {"sms://+1", gsm160, 1},
        {"sms://+1:5000", gsm160, 2},
        {"sms://+1", gsm160 + u"a", 2},
        // Counted as the send packs them: an extension character takes two
        // septets, and one on a part boundary moves to the next part.
        {"sms://+1", euro.substr(0, 80), 1},
        {"sms://+1", euro.substr(0, 81), 2},
        {"sms://+1", euro, 2},
        {"sms://+1", std::u16string(306, u'a'), 2},
        {"sms://+1", std::u16string(152, u'a') + u"\u20AC" + std::u16string(152, u'a'), 3},
        {"sms://+1:5000", std::u16string(145, u'a') + u"[" + std::u16string(145, u'a'), 3},
        {"sms://+1", std::u16string(70, u'\u0416'), 1},
        {"sms://+1", std::u16string(71, u'\u0416'), 2},
        {"sms://+1", std::u16string(134, u'\u0416'), 2},
        {"sms://+1", std::u16string(135, u'\u0416'), 3},
        {"sms://+1:5000", std::u16string(66, u'\u0416'), 1},
        {"sms://+1:5000", std::u16string(67, u'\u0416'), 2},
        {"socket://host:80", u"a", 0},
        {"sms:+1", u"a", -1},
    };
    VmkitObject address = Bytes("sms://+1");
    for (const Case& c : texts) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsByUrlTextMessage", {Bytes(c.url), address, JavaString(c.text)}),
                  c.parts);
    }
    struct BinaryCase {
        const char* url;
        size_t bytes;
        int32_t parts;
    };
    const BinaryCase binaries[] = {{"sms://+1", 140, 1},        {"sms://+1", 268, 2},
                                   {"sms://+1", 269, 3},        {"sms://+1:5000", 133, 1},
                                   {"sms://+1:5000", 1280, 10}, {"sms://+1:5000", 1400, 11}};
    for (const BinaryCase& c : binaries) {
        SCOPED_TRACE(c.bytes);
        VmkitObject payload = Bytes(std::string(c.bytes, 'x'));
        EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsByUrlBinaryMessage", {Bytes(c.url), address, payload}), c.parts);
        EXPECT_EQ(VMKIT_PIN_COUNT(payload), 0);
    }
    EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsByUrlTextMessage",
                     {static_cast<VmkitObject>(nullptr), address, JavaString(u"a")}),
              0);
    // A client handle counts without a port, whatever its URL names.
    const int32_t client = Open("sms://+1:5000");
    EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsTextMessage", {client, address, JavaString(gsm160)}), 1);
    const int32_t server = Open("sms://:5010");
    EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsTextMessage", {server, address, JavaString(gsm160)}), 2);
    EXPECT_EQ(SmsInt("nativeSmsNumberOfSegmentsTextMessage", {999, address, JavaString(gsm160)}), -4);
}

TEST_F(SmsNatives, SendKeepsItsArraysPinnedUntilTheEvent)
{
    const int32_t client = Open("sms://+15550002");
    struct Case {
        const char* url;
        size_t bytes;
        int32_t result;
    };
    const Case cases[] = {{"sms://+15550002:2948", 4, -1}, {"sms://+15550002:5000", 1400, -5}, {"sms:x", 4, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        VmkitObject address = Bytes(c.url);
        VmkitObject payload = Bytes(std::string(c.bytes, 'x'));
        EXPECT_EQ(SmsInt("nativeSmsSend", {client, 2, address, payload, 0}), c.result);
        EXPECT_EQ(VMKIT_PIN_COUNT(address), 0);
        EXPECT_EQ(VMKIT_PIN_COUNT(payload), 0);
    }
    EXPECT_TRUE(NoWmaEvent());

    VmkitObject address = Bytes("sms://+15550002:5000");
    VmkitObject payload = Bytes("ping");
    EXPECT_EQ(SmsInt("nativeSmsSend", {client, 2, address, payload, 0}), 0);
    EXPECT_EQ(NextWma(), (Words{client, 1, 0}));
    EXPECT_EQ(VMKIT_PIN_COUNT(address), 1);
    EXPECT_EQ(VMKIT_PIN_COUNT(payload), 1);
    EXPECT_EQ(Sms("nativeSmsReleaseSend", {0, 0, address, payload}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(VMKIT_PIN_COUNT(address), 0);
    EXPECT_EQ(VMKIT_PIN_COUNT(payload), 0);
    ASSERT_EQ(sim::radio::SentLog().size(), 1u);
    EXPECT_EQ(sim::radio::SentLog()[0].rfind("wap\t", 0), 0u);

    // A text message from a native copy of the String.
    const int32_t copy = Int(kNativeSmsClass, "nativeCopyString", {JavaString(u"hi")});
    ASSERT_NE(copy, 0);
    VmkitObject textAddress = Bytes("sms://+15550002");
    EXPECT_EQ(SmsInt("nativeSmsSend", {client, 1, textAddress, static_cast<VmkitObject>(nullptr), copy}), 0);
    EXPECT_EQ(NextWma(), (Words{client, 1, 0}));
    Sms("nativeSmsReleaseSend", {0, 0, textAddress, static_cast<VmkitObject>(nullptr)});
    Call(kNativeSmsClass, "nativeFreeString", {copy});
    EXPECT_EQ(sim::radio::SentLog().size(), 2u);
}

// A full collection before each of the receive native's allocations (as a
// real kit may run one) leaves the message object alive and every field it
// fills in place: the native holds the object and what it makes in its
// handle frame. Referenced by the call alone, the message shows that the
// native keeps it alive; rooted by the test while every object moves, it
// shows that the native's writes follow it to its new place.
TEST_F(SmsNatives, ReceiveHoldsItsObjectsAcrossCollections)
{
    const int32_t handle = Open("sms://:5032");
    auto field = [](const char* name, const char* signature) {
        return mxNativeMethod_getFieldIdByClassName(name, signature, kZvtWmaMessageClass);
    };
    auto object = [&](VmkitObject message, const char* name, const char* signature) {
        return static_cast<VmkitObject>(reinterpret_cast<void**>(message)[field(name, signature) + 1]);
    };
    for (const int32_t moving : {VMKIT_MOVE_ARRAYS, VMKIT_MOVE_OBJECTS})
        for (const bool binary : {false, true}) {
            for (int32_t nth : {1, 2}) {
                SCOPED_TRACE(std::to_string(moving) + " " + std::to_string(binary) + " " + std::to_string(nth));
                vmkitSetMovingCollections(moving);
                Store(5032, binary, "xyz", 7);
                VmkitObject message = vmkitNewObject(vmkitLoadClass(kZvtWmaMessageClass));
                ASSERT_NE(message, nullptr);
                VmkitRootBlock roots{nullptr, 1, 1, &message};
                if (moving == VMKIT_MOVE_OBJECTS)
                    vmkitRegisterRoots(&roots);
                const int32_t collections = vmkitGcCount();
                vmkitCollectBeforeAllocation(nth);
                EXPECT_EQ(SmsInt("nativeSmsReceiveMessage", {handle, message}), 0);
                vmkitCollectBeforeAllocation(0);
                if (moving == VMKIT_MOVE_OBJECTS)
                    vmkitUnregisterRoots(&roots);
                EXPECT_GT(vmkitGcCount(), collections);
                ASSERT_TRUE(vmkitIsLiveObject(message));
                EXPECT_EQ(mxNativeMethod_getIntField(field("type", "I"), message), binary ? 2 : 1);
                EXPECT_EQ(StringText(object(message, "address", "Ljava/lang/String;")), "sms://+15550001");
                EXPECT_EQ(mxNativeMethod_getIntField(field("timeStampLow", "I"), message), 7);
                if (binary)
                    EXPECT_EQ(Text(object(message, "payloadData", "[B"), 3), "xyz");
                else
                    EXPECT_EQ(StringText(object(message, "payloadText", "Ljava/lang/String;")), "xyz");
            }
        }
    vmkitSetMovingCollections(0);
    EXPECT_EQ(SmsInt("nativeSmsClose", {handle}), 0);
}

// A close the daemon refuses still closes the connection for Java: the VM's
// stop does not close that handle again.
TEST_F(SmsNatives, ARefusedCloseIsNotRepeatedAtTheStop)
{
    const int32_t handle = Open("sms://:5031");
    Daemon().listeners.RemoveListener(Daemon().listeners.FindListener(5031));
    EXPECT_NE(SmsInt("nativeSmsClose", {handle}), 0);
    // Were the stop to close the handle again, the daemon would now let go
    // of this listener.
    Daemon().listeners.AddListener(std::make_shared<SmsListener>(5031, g_vmWindow));
    mxVmCallback_stopped(0);
    EXPECT_NE(Daemon().listeners.FindListener(5031), nullptr);
    EXPECT_EQ(ZvWmaClose(handle), 0);
    EXPECT_EQ(Daemon().listeners.FindListener(5031), nullptr);
}

// The push listing with the available-only flag asks the daemon which
// registered ports have a message waiting.
TEST_F(SmsNatives, AvailableOnlyListingAsksTheDaemon)
{
    mxPushNatives_registerNatives();
    constexpr char kStorage[] = "jp/co/ornix/cldc/io/j2me/PushRegistryStorage";
    for (const char16_t* port : {u"5020", u"5021", u"5022"})
        ASSERT_EQ(PushRegistry::Register(u"sms", port, u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
    Store(5021, false, "waiting", 1);
    auto list = [&](int32_t availableOnly) {
        std::vector<std::string> listed;
        EXPECT_EQ(Int(kStorage, "listConnections",
                      {vmkitNewStringUtf8("Demo"), vmkitNewStringUtf8("Moltra"), availableOnly}),
                  availableOnly ? 1 : 3);
        for (;;) {
            VmkitCallResult next = Call(kStorage, "nextListedConnection");
            if (!next.objectValue)
                break;
            listed.push_back(StringText(next.objectValue));
        }
        std::sort(listed.begin(), listed.end());
        return listed;
    };
    EXPECT_EQ(list(1), (std::vector<std::string>{"sms://:5021"}));
    EXPECT_EQ(list(0), (std::vector<std::string>{"sms://:5020", "sms://:5021", "sms://:5022"}));
    Daemon().store.TakeMsg(Daemon().store.FindSmsMsgByDstPort(5021));
}

}  // namespace
}  // namespace net_test
