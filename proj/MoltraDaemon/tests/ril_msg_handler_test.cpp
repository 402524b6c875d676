#include "ril_msg_handler.h"

#include "daemon_ipc.h"
#include "mixed_sms_send_api.h"
#include "push_registry_store.h"

#include "core/device_root.h"
#include "device_root.h"
#include "trace_capture.h"
#include "wait_until.h"

#include "msgstore/msgstore.h"
#include "radio/radio.h"

#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/string_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

namespace {

TEST(ParseUdhTest, ReadsPortsAndConcatenation)
{
    struct Case {
        std::vector<uint8_t> header;
        HRESULT result;
        int destPort, srcPort, reference, width, total, sequence;
    };
    const Case cases[] = {
        {{0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}, S_OK, 2948, 9200, 0, 0, 0, 0},
        {{0x00, 0x03, 0x2A, 0x02, 0x01, 0x05, 0x04, 0xC3, 0x50, 0x00, 0x00}, S_OK, 50000, 0, 42, 8, 2, 1},
        {{0x24, 0x01, 0x00, 0x05, 0x04, 0xC3, 0x50, 0x00, 0x00}, S_OK, 50000, 0, 0, 0, 0, 0},
        {{0x08, 0x04, 0x12, 0x34, 0x03, 0x02}, S_OK, -1, -1, 0x1234, 16, 3, 2},
        // 8-bit port addressing, alone and after concatenation.
        {{0x04, 0x02, 0x10, 0x20}, S_OK, 16, 32, 0, 0, 0, 0},
        {{0x00, 0x03, 0x07, 0x02, 0x02, 0x04, 0x02, 0xFE, 0x00}, S_OK, 254, 0, 7, 8, 2, 2},
        {{0x04, 0x03, 0x10, 0x20, 0x00}, E_FAIL, -1, -1, 0, 0, 0, 0},
        {{0x05, 0x03, 0x00, 0x01, 0x02}, E_FAIL, -1, -1, 0, 0, 0, 0},
        {{0x05, 0x04, 0x00, 0x01}, E_FAIL, -1, -1, 0, 0, 0, 0},
        {{0x24, 0x09, 0x00}, E_FAIL, -1, -1, 0, 0, 0, 0},
        {{0x05}, E_FAIL, -1, -1, 0, 0, 0, 0},
        {{}, E_INVALIDARG, -1, -1, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        int dst = 0, src = 0;
        uint16_t reference = 0;
        uint8_t width = 0, total = 0, sequence = 0;
        EXPECT_EQ(ParseUdh(c.header.data(), static_cast<int>(c.header.size()), &dst, &src, &reference, &width,
                           &total, &sequence),
                  c.result);
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(dst, c.destPort);
        EXPECT_EQ(src, c.srcPort);
        EXPECT_EQ(reference, c.reference);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(sequence, c.sequence);
    }
}

class RilMsgHandlerTest : public ::testing::Test {
protected:
    static std::unique_ptr<RILMESSAGE> Delivered(const std::vector<uint8_t>& header, const char16_t* sender,
                                                 DWORD type, const std::vector<uint8_t>& data, DWORD alphabet,
                                                 DWORD length)
    {
        auto msg = std::make_unique<RILMESSAGE>();
        std::memset(msg.get(), 0, sizeof(RILMESSAGE));
        msg->cbSize = sizeof(RILMESSAGE);
        msg->dwType = RIL_MSGTYPE_IN_DELIVER;
        RILMSGINDELIVER& d = msg->msgInDeliver;
        d.raOrigAddress.dwType = type;
        std::memcpy(d.raOrigAddress.wszAddress, sender, std::char_traits<char16_t>::length(sender) * 2);
        d.rmdDataCoding.dwAlphabet = alphabet;
        d.stSCReceiveTime = {2026, 12, 2, 15, 10, 0, 0, 0};
        d.cbHdrLength = static_cast<DWORD>(header.size());
        std::copy(header.begin(), header.end(), d.rgbHdr);
        d.cchMsgLength = length;
        std::copy(data.begin(), data.end(), d.rgbMsg);
        return msg;
    }

    test_support::DeviceRoot device_;
    DaemonContext context_;
    RilMsgHandler handler_{context_};
};

const std::vector<uint8_t> kPort5000 = {0x05, 0x04, 0x13, 0x88, 0x00, 0x00};

TEST_F(RilMsgHandlerTest, OffersACompleteMessageAndDropsItWhenNobodyTakesIt)
{
    // "hello" packed: taken by nobody, so dropped and its time stamp unrecorded.
    auto msg = Delivered(kPort5000, u"12345", RIL_ADDRTYPE_INTERNATIONAL, {0xE8, 0x32, 0x9B, 0xFD, 0x06},
                         RIL_DCSALPHABET_DEFAULT, 5);
    handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), -1);
    EXPECT_FALSE(context_.store.IsMoltraOnlyTimeStamp(1797328800000));

    // A listening window takes it: it stays, its time stamp is recorded, the
    // window is told the port.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListenerProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(u"ListenerProbe", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    context_.listeners.AddListener(std::make_shared<SmsListener>(5000, window));
    handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
    int slot = context_.store.FindSmsMsgByDstPort(5000);
    ASSERT_GE(slot, 0);
    const auto& sms = dynamic_cast<const SmsMsg&>(*context_.store.GetMsg(slot));
    EXPECT_EQ(sms.text, u"hello");
    EXPECT_EQ(sms.address, u"+12345");
    EXPECT_EQ(sms.timeStamp, 1797328800000);
    EXPECT_TRUE(context_.store.IsMoltraOnlyTimeStamp(1797328800000));
    MSG posted = {};
    ASSERT_TRUE(PeekMessageW(&posted, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(posted.message, RegisterWindowMessageW(u"MoltraDaemon/MsgNotify"));
    EXPECT_EQ(posted.wParam, 0x02000000u | 5000);

    // The window is gone: the listener goes, and the port's messages with it.
    DestroyWindow(window);
    handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
    EXPECT_EQ(context_.listeners.FindListener(5000), nullptr);
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), -1);
}

TEST_F(RilMsgHandlerTest, LeavesMessagesWithoutAPortAndDamagedRecordsAlone)
{
    struct Case {
        std::vector<uint8_t> header;
        DWORD alphabet;
        DWORD length;
    };
    const Case cases[] = {
        {{}, RIL_DCSALPHABET_8BIT, 3},                              // no header: the inbox's
        {{0x00, 0x03, 0x01, 0x02, 0x01}, RIL_DCSALPHABET_8BIT, 3},  // no port
        {{0x05, 0x04, 0x13}, RIL_DCSALPHABET_8BIT, 3},              // damaged header
        {kPort5000, RIL_DCSALPHABET_8BIT, 257},                     // beyond the message area
        {kPort5000, RIL_DCSALPHABET_UCS2, 200},                     // beyond the message area
        {kPort5000, RIL_DCSALPHABET_DEFAULT, 300},                  // beyond the message area
    };
    context_.waiter.waitMs = 0;
    for (const Case& c : cases) {
        auto msg = Delivered(c.header, u"+1", RIL_ADDRTYPE_INTERNATIONAL, {1, 2, 3}, c.alphabet, c.length);
        handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
    }
    for (int i = 0; i < SmsMsgStore::kSlots; ++i)
        EXPECT_EQ(context_.store.GetMsg(i), nullptr);
    EXPECT_FALSE(context_.store.IsMoltraOnlyTimeStamp(1797328800000));
}

// Every SMS whose notification was handled is known to the SMS filter's
// claim as notified, port or none; a damaged record is not.
TEST_F(RilMsgHandlerTest, NotesEveryHandledSmsAsNotified)
{
    constexpr int64_t kStamp = 1797328800000;
    const std::vector<uint8_t> hello = {0xE8, 0x32, 0x9B, 0xFD, 0x06};
    const struct {
        std::vector<uint8_t> header;
        const char16_t* sender;
        std::optional<std::u16string> text;  // none: a part, any text
        bool noted;
    } cases[] = {
        {{}, u"1001", u"hello", true},
        {kPort5000, u"1002", u"hello", true},
        {{0x00, 0x03, 0x01, 0x02, 0x01}, u"1003", std::nullopt, true},
        {{0x05, 0x04, 0x13}, u"1004", u"hello", false},
    };
    for (const auto& c : cases) {
        auto msg = Delivered(c.header, c.sender, RIL_ADDRTYPE_INTERNATIONAL, hello, RIL_DCSALPHABET_DEFAULT, 5);
        handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
    }
    for (const auto& c : cases) {
        const std::u16string sender = u"+" + std::u16string(c.sender);
        SCOPED_TRACE(std::string(sender.begin(), sender.end()));
        EXPECT_EQ(context_.notified.Contains(kStamp, sender, SmsTextDigest(u"hello")), c.noted);
        EXPECT_EQ(context_.notified.Contains(kStamp, sender, SmsTextDigest(u"other")), c.noted && !c.text);
        EXPECT_FALSE(context_.notified.Contains(kStamp + 1000, sender, SmsTextDigest(u"hello")));
    }
}

TEST_F(RilMsgHandlerTest, ReassemblesWhatTheRadioDelivers)
{
    handler_.Init();
    std::u16string text(200, u'z');
    text[0] = u'A';
    // Sent to the device's own number once the harness's wait is armed.
    auto second = std::async(std::launch::async, [this] { return context_.waiter.WaitForEvent(5000); });
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5000; }));
    ASSERT_EQ(MixedSmsSendApi::SendTextSmsMsg(u"+15550000", 5000, static_cast<int>(text.size()), text.c_str()),
              S_OK);
    int slot = second.get();
    ASSERT_GE(slot, 0);
    const auto& sms = dynamic_cast<const SmsMsg&>(*context_.store.GetMsg(slot));
    EXPECT_EQ(sms.text, text);
    EXPECT_EQ(sms.address, u"+15550000");
    EXPECT_EQ(sms.totalParts, 2);
    // The waiter is handed the message before the radio's thread records its
    // time stamp (the messaging filter asks only after the daemon's event).
    const int64_t timeStamp = sms.timeStamp;
    EXPECT_TRUE(test_support::WaitUntil([&] { return context_.store.IsMoltraOnlyTimeStamp(timeStamp); }));

    // Every SMS lands in the inbox too, delivered at the service centre's
    // time stamp: the port-addressed one (whole, for the messaging store's
    // rule clients to take out) and the user's.
    sim::radio::Sms plain;
    plain.address = "+15550009";
    ASSERT_TRUE(sim::radio::TextToSeptets(u"see you", &plain.data));
    plain.timeStamp = 1797328800000;
    ASSERT_TRUE(sim::radio::Deliver(sim::radio::OwnNumber(), sim::radio::EncodeDeliver(plain)));
    ASSERT_TRUE(test_support::WaitUntil([] { return sim::msgstore::List(sim::msgstore::kInbox).size() == 2; }));
    const std::vector<sim::msgstore::Message> inbox = sim::msgstore::List(sim::msgstore::kInbox);
    EXPECT_EQ(inbox[0].body, text);
    const sim::msgstore::Message got = inbox[1];
    EXPECT_EQ(got.body, u"see you");
    EXPECT_EQ(got.sender, "+15550009");
    EXPECT_EQ(got.deliveryTime, 1797328800000);
    // The daemon recorded the message as the inbox keeps its copy: whole,
    // claimed once by its time, sender and text; the user's SMS is not its.
    EXPECT_FALSE(context_.store.ClaimMoltraOnlyMessage(got.deliveryTime, u"+15550009", SmsTextDigest(got.body)));
    EXPECT_TRUE(
        context_.store.ClaimMoltraOnlyMessage(inbox[0].deliveryTime, u"+15550000", SmsTextDigest(inbox[0].body)));
    EXPECT_FALSE(
        context_.store.ClaimMoltraOnlyMessage(inbox[0].deliveryTime, u"+15550000", SmsTextDigest(inbox[0].body)));
}

// A message that no MIDlet can take is the user's: none of its parts is
// recorded, whole or waiting, so the inbox keeps its copy.
TEST_F(RilMsgHandlerTest, RecordsNothingOfAMessageNobodyTakes)
{
    context_.waiter.waitMs = 0;
    for (uint8_t number : {1, 2}) {
        std::vector<uint8_t> header = kPort5000;
        header.insert(header.end(), {0x00, 0x03, 0x09, 0x02, number});
        auto msg = Delivered(header, u"+1", RIL_ADDRTYPE_INTERNATIONAL, {'a', 'b'}, RIL_DCSALPHABET_8BIT, 2);
        msg->msgInDeliver.stSCReceiveTime.wSecond = number;
        handler_.ComposeMessage(*msg, sizeof(RILMESSAGE));
        EXPECT_FALSE(context_.store.IsMoltraOnlyTimeStamp(1797328800000 + number * 1000)) << int{number};
    }
    EXPECT_EQ(context_.store.PendingParts(), 0);
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), -1);
}

// A service's named sender and a service-centre time past 2038 reach the
// daemon and the inbox as the network sent them.
TEST_F(RilMsgHandlerTest, NamedSenderAndA2040TimeStampArriveWhole)
{
    handler_.Init();
    constexpr int64_t k2040 = 2209086245000;  // 2040-01-02 03:04:05 UTC
    auto arrived = std::async(std::launch::async, [this] { return context_.waiter.WaitForEvent(5000); });
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5000; }));
    sim::radio::Sms sms;
    sms.address = "MyBank";
    sms.typeOfNumber = sim::radio::kTypeAlphanumeric;
    sms.header = kPort5000;
    ASSERT_TRUE(sim::radio::TextToSeptets(u"code 1234", &sms.data));
    sms.timeStamp = k2040;
    ASSERT_TRUE(sim::radio::Deliver(sim::radio::OwnNumber(), sim::radio::EncodeDeliver(sms)));
    int slot = arrived.get();
    ASSERT_GE(slot, 0);
    const auto& msg = dynamic_cast<const SmsMsg&>(*context_.store.GetMsg(slot));
    EXPECT_EQ(msg.address, u"MyBank");
    EXPECT_EQ(msg.timeStamp, k2040);
    EXPECT_EQ(msg.text, u"code 1234");

    ASSERT_TRUE(test_support::WaitUntil([] { return sim::msgstore::List(sim::msgstore::kInbox).size() == 1; }));
    const sim::msgstore::Message got = sim::msgstore::List(sim::msgstore::kInbox)[0];
    EXPECT_EQ(got.sender, "MyBank");
    EXPECT_EQ(got.deliveryTime, k2040);
}

// What a MIDlet's runtime asks of the daemon (connection type 2), served by
// the packet processor as for a program of the device.
class DaemonClient {
public:
    explicit DaemonClient(DaemonContext& context) : context_(context) {}

    int32_t Open(int32_t port, HWND window)
    {
        Request(1, port, static_cast<int32_t>(reinterpret_cast<uintptr_t>(window)));
        return reply_.ReadInt();
    }
    int32_t Close(int32_t port)
    {
        Request(2, port);
        return reply_.ReadInt();
    }
    // The payload of the message fetched for port, or nullopt when none waits.
    std::optional<ByteString> Receive(int32_t port)
    {
        Request(3, port);
        if (reply_.ReadInt() != 0)
            return std::nullopt;
        std::string address;
        uint8_t binary = 0;
        int64_t timeStamp = 0;
        ByteString payload;
        reply_ >> address >> binary >> timeStamp >> payload;
        return payload;
    }

private:
    void Request(uint8_t op, int32_t a, int32_t b = 0)
    {
        ByteArray request;
        {
            GeneralByteArrayOutputStream sink(request);
            DataOutputStream out(sink);
            out << DaemonProtocol::kConnSms << op << a;
            if (op == DaemonProtocol::kOpOpenListener)
                out << b;
        }
        answer_.Resize(0);
        GeneralByteArrayInputStream in(request);
        GeneralByteArrayOutputStream out(answer_);
        DaemonIpcPacketProcessor processor(context_, true);
        ASSERT_TRUE(processor.ProcessPacket(in, out));
        answerStream_ = std::make_unique<GeneralByteArrayInputStream>(answer_);
        reply_.Reset(*answerStream_);
    }

    struct Reader {
        void Reset(IInputStream& in) { data = std::make_unique<DataInputStream>(in); }
        int32_t ReadInt()
        {
            int32_t v = 0;
            *data >> v;
            return v;
        }
        template <typename T>
        Reader& operator>>(T& v)
        {
            *data >> v;
            return *this;
        }
        std::unique_ptr<DataInputStream> data;
    };

    DaemonContext& context_;
    ByteArray answer_;
    std::unique_ptr<GeneralByteArrayInputStream> answerStream_;
    Reader reply_;
};

HWND ListeningWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListenerWindow";
    RegisterClassW(&wc);
    return CreateWindowW(u"ListenerWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// A part of a concatenated message waits apart: a complete message on the
// same port is fetched alone, and the first message is handed out whole once
// its last part arrives.
TEST_F(RilMsgHandlerTest, HandsOutCompleteMessagesOnly)
{
    HWND window = ListeningWindow();
    ASSERT_NE(window, nullptr);
    DaemonClient client(context_);
    ASSERT_EQ(client.Open(5003, window), 0);
    const std::vector<uint8_t> port5003 = {0x05, 0x04, 0x13, 0x8B, 0x00, 0x00};
    auto concat = [&](uint8_t sequence) {
        std::vector<uint8_t> header = {0x00, 0x03, 0x2A, 0x02, sequence};
        header.insert(header.end(), port5003.begin(), port5003.end());
        return header;
    };
    handler_.ComposeMessage(
        *Delivered(concat(1), u"+1", RIL_ADDRTYPE_INTERNATIONAL, {'A', '1'}, RIL_DCSALPHABET_8BIT, 2),
        sizeof(RILMESSAGE));
    EXPECT_EQ(client.Receive(5003), std::nullopt);
    handler_.ComposeMessage(*Delivered(port5003, u"+1", RIL_ADDRTYPE_INTERNATIONAL, {'B'}, RIL_DCSALPHABET_8BIT, 1),
                            sizeof(RILMESSAGE));
    EXPECT_EQ(client.Receive(5003), ByteString(reinterpret_cast<const unsigned char*>("B")));
    EXPECT_EQ(client.Receive(5003), std::nullopt);
    handler_.ComposeMessage(
        *Delivered(concat(2), u"+1", RIL_ADDRTYPE_INTERNATIONAL, {'A', '2'}, RIL_DCSALPHABET_8BIT, 2),
        sizeof(RILMESSAGE));
    EXPECT_EQ(client.Receive(5003), ByteString(reinterpret_cast<const unsigned char*>("A1A2")));
    EXPECT_EQ(client.Close(5003), 0);
    DestroyWindow(window);
}

// The store filled with parts that never complete, all from one sender, then
// a two-part message and a single one from others: both arrive.
TEST_F(RilMsgHandlerTest, PartsThatNeverCompleteDoNotBlockTheStore)
{
    HWND window = ListeningWindow();
    ASSERT_NE(window, nullptr);
    DaemonClient client(context_);
    ASSERT_EQ(client.Open(5000, window), 0);
    auto concat = [](uint16_t reference, uint8_t sequence) {
        std::vector<uint8_t> header = {
            0x08, 0x04, static_cast<uint8_t>(reference >> 8), static_cast<uint8_t>(reference), 0x02, sequence};
        header.insert(header.end(), kPort5000.begin(), kPort5000.end());
        return header;
    };
    for (uint16_t reference = 0; reference < SmsMsgStore::kSlots; ++reference)
        handler_.ComposeMessage(
            *Delivered(concat(reference, 1), u"+666", RIL_ADDRTYPE_INTERNATIONAL, {'x'}, RIL_DCSALPHABET_8BIT, 1),
            sizeof(RILMESSAGE));
    EXPECT_EQ(client.Receive(5000), std::nullopt);
    for (uint8_t sequence : {1, 2})
        handler_.ComposeMessage(*Delivered(concat(7, sequence), u"+100", RIL_ADDRTYPE_INTERNATIONAL,
                                           {static_cast<uint8_t>('0' + sequence)}, RIL_DCSALPHABET_8BIT, 1),
                                sizeof(RILMESSAGE));
    handler_.ComposeMessage(
        *Delivered(kPort5000, u"+200", RIL_ADDRTYPE_INTERNATIONAL, {'s'}, RIL_DCSALPHABET_8BIT, 1),
        sizeof(RILMESSAGE));
    EXPECT_EQ(client.Receive(5000), ByteString(reinterpret_cast<const unsigned char*>("12")));
    EXPECT_EQ(client.Receive(5000), ByteString(reinterpret_cast<const unsigned char*>("s")));
    EXPECT_EQ(context_.store.PendingParts(), SmsMsgStore::kMaxMessagesPerSender);
    EXPECT_EQ(client.Close(5000), 0);
    DestroyWindow(window);
}

// The Moltra_VM programs the daemon starts for push launches, as waitable
// events the test sets when a program ends. The daemon's state outlives
// this: programs not ended stop being watched with it.
class PushRuns {
public:
    explicit PushRuns(PushLaunches& launches)
    {
        // A run counts as started once its program exists, so that the test
        // can end it (the daemon starts one at a time).
        launches.startVm = [this](int, const PushRegistration&) {
            HANDLE program = CreateEventW(nullptr, TRUE, FALSE, Name(started_).c_str());
            ++started_;
            return program;
        };
    }
    int Started() const { return started_; }
    // The program of a run ends.
    void End(int run) const
    {
        HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, Name(run).c_str());
        SetEvent(event);
        CloseHandle(event);
    }

private:
    static std::u16string Name(int run)
    {
        const std::string number = std::to_string(run);
        return u"push.run." + StringUtil::Utf8ToWString(number.c_str(), static_cast<int>(number.size()));
    }
    std::atomic<int> started_{0};
};

// A burst of SMS to a push-registered MIDlet that reads one message a run:
// the daemon starts it once for the burst and again, once the run before has
// ended, while messages wait; every message is handed out once, in the order
// the messages arrived.
TEST_F(RilMsgHandlerTest, BurstToAPushMidletWaitsForItsLaunches)
{
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
    PushRuns runs(context_.launches);
    auto deliver = [this](uint8_t payload) {
        handler_.ComposeMessage(
            *Delivered(kPort5000, u"+1", RIL_ADDRTYPE_INTERNATIONAL, {payload}, RIL_DCSALPHABET_8BIT, 1),
            sizeof(RILMESSAGE));
    };
    constexpr int kBurst = 20;
    for (int i = 0; i < kBurst; ++i)
        deliver(static_cast<uint8_t>(i));
    EXPECT_EQ(runs.Started(), 1);

    DaemonClient client(context_);
    std::vector<int> received;
    for (int run = 0; run < kBurst; ++run) {
        ASSERT_EQ(runs.Started(), run + 1);
        HWND window = ListeningWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(client.Open(5000, window), 0);
        std::optional<ByteString> got = client.Receive(5000);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), 1u);
        received.push_back((*got)[0]);
        ASSERT_EQ(client.Close(5000), 0);
        DestroyWindow(window);
        // A message that arrives while the run ends starts the next run at
        // once, and the end of this one starts none.
        if (run == kBurst / 2) {
            deliver(kBurst);
            EXPECT_EQ(runs.Started(), run + 2);
        }
        runs.End(run);
        if (run + 1 < kBurst) {
            ASSERT_TRUE(test_support::WaitUntil([&] { return runs.Started() == run + 2; })) << run;
        }
    }
    // The message that came during the burst: one more run.
    ASSERT_TRUE(test_support::WaitUntil([&] { return runs.Started() == kBurst + 1; }));
    HWND window = ListeningWindow();
    ASSERT_EQ(client.Open(5000, window), 0);
    std::optional<ByteString> extra = client.Receive(5000);
    ASSERT_TRUE(extra.has_value());
    received.push_back((*extra)[0]);
    std::vector<int> sent;
    for (int i = 0; i <= kBurst; ++i)
        sent.push_back(i);
    EXPECT_EQ(received, sent);

    // A MIDlet that closes without reading is not started again for its
    // messages (it would be started for ever); the next message starts it.
    deliver(99);
    ASSERT_EQ(client.Close(5000), 0);
    ASSERT_EQ(client.Open(5000, window), 0);
    ASSERT_EQ(client.Close(5000), 0);
    DestroyWindow(window);
    EXPECT_EQ(runs.Started(), kBurst + 1);
    deliver(100);
    EXPECT_EQ(runs.Started(), kBurst + 2);
    EXPECT_GE(context_.store.FindSmsMsgByDstPort(5000), 0);
}

// A launch whose Moltra_VM ends before the MIDlet listens did not run it: it
// is outstanding no more, the trace says so with the port and the suite, and
// the next message starts the MIDlet at once.
TEST_F(RilMsgHandlerTest, ALaunchWhoseRunDidNotStartIsNotOutstanding)
{
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
    utils_test::TraceCapture trace;
    PushRuns runs(context_.launches);
    auto deliver = [this] {
        handler_.ComposeMessage(
            *Delivered(kPort5000, u"+1", RIL_ADDRTYPE_INTERNATIONAL, {1}, RIL_DCSALPHABET_8BIT, 1),
            sizeof(RILMESSAGE));
    };
    deliver();
    deliver();
    EXPECT_EQ(runs.Started(), 1);
    runs.End(0);
    const std::u16string why =
        u"push start of port 5000 for demo.SmsPush of suite \"Demo\" (Moltra): Moltra_VM "
        u"ended before the MIDlet listened on the port";
    ASSERT_TRUE(test_support::WaitUntil([&] { return trace.Count(why) == 1; })) << utils_test::Narrow(trace.All());
    deliver();
    EXPECT_EQ(runs.Started(), 2);
}

}  // namespace
