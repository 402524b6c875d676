// The daemon's TCP protocol over loopback with real socket clients.
#include "daemon_ipc.h"
#include "daemon_started.h"
#include "ril_msg_handler.h"

#include "core/device_root.h"
#include "device/radio_libraries.h"
#include "device_root.h"
#include "foreign_peer.h"
#include "msgstore/msgstore.h"
#include "radio/radio.h"
#include "trace_capture.h"
#include "wait_until.h"

#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

namespace {

using namespace DaemonProtocol;

using Bytes = std::vector<uint8_t>;

// Little-endian request bytes of connection type 2.
struct Request {
    Request& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Request& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Request& I64(int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    // Big-endian forms, for connection type 8.
    Request& Be32(int32_t v)
    {
        for (int i = 3; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Request& BeBytes(const std::string& s)
    {
        Be32(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes bytes;
};

class Client {
public:
    explicit Client(const std::string& address)
    {
        conn_.Create();
        conn_.Connect(address, DaemonProtocol::kPort);
    }
    void Send(const Bytes& bytes)
    {
        SocketOutputStream out(conn_);
        ASSERT_EQ(out.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    int32_t ReadInt()
    {
        SocketInputStream in(conn_);
        DataInputStream reader(in);
        int32_t v = 0;
        reader >> v;
        return v;
    }
    SocketConn& Conn() { return conn_; }

private:
    SocketConn conn_;
};

// The SMS filter's claim of an inbox SMS (time stamp, sender, text digest):
// the daemon's answer.
int Claim(Client& client, const char* sender, int64_t timeStamp, uint64_t textDigest)
{
    Request request;
    request.U8(kConnSms).U8(kOpClaimOwnMessage).I64(timeStamp).I32(static_cast<int32_t>(std::strlen(sender)));
    request.bytes.insert(request.bytes.end(), sender, sender + std::strlen(sender));
    request.I64(static_cast<int64_t>(textDigest));
    client.Send(request.bytes);
    SocketInputStream in(client.Conn());
    return in.ReadByte();
}

class DaemonIpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<DaemonIpcThread>(context_);
        server_->start(JAVA_THREAD_START_RUNNING);
        ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
    }
    void TearDown() override
    {
        server_.reset();
        EXPECT_TRUE(test_support::WaitUntil([this] { return context_.connections == 0; }));
    }

    static std::unique_ptr<SmsMsg> Message(int port, const char16_t* text, int64_t timeStamp)
    {
        auto msg = std::make_unique<SmsMsg>();
        msg->destPort = port;
        msg->address = u"+4917";
        msg->text = text;
        msg->timeStamp = timeStamp;
        return msg;
    }

    test_support::DeviceRoot device_;
    Winsock2Obj winsock_;
    DaemonContext context_;
    std::unique_ptr<DaemonIpcThread> server_;
};

TEST_F(DaemonIpcTest, PublishesItsAddress)
{
    std::u16string value;
    ASSERT_TRUE(RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress, value));
    EXPECT_EQ(value, u"127.0.0.1:27021");
}

TEST_F(DaemonIpcTest, ServesEveryOperationOfTheSmsService)
{
    context_.store.AddMsg(Message(5000, u"h\u00e9", 77));
    context_.store.AddTimeStamp(77, u"+4917", SmsTextDigest(u"h\u00e9"));
    Client client("127.0.0.1");
    struct Step {
        Request request;
        int32_t reply;
    };
    const Step steps[] = {
        {Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5000), 0},
        {Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5001), -1},
        {Request().U8(kConnSms).U8(kOpFindByTimeStamp).I64(77), 0},
        {Request().U8(kConnSms).U8(kOpFindByTimeStamp).I64(78), -1},
        {Request().U8(kConnSms).U8(kOpOpenListener).I32(5000).I32(0), 0},
        // The first listener's window is gone: the new one replaces it and
        // the port's stored messages go with the old one.
        {Request().U8(kConnSms).U8(kOpOpenListener).I32(5000).I32(0), 0},
        {Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5000), -1},
        {Request().U8(kConnSms).U8(kOpCloseListener).I32(5000), 0},
        {Request().U8(kConnSms).U8(kOpCloseListener).I32(5000), kStatusNotFound},
        {Request().U8(kConnSms).U8(kOpRecvMsg).I32(5000), kStatusNotFound},
        {Request().U8(kConnSms).U8(9), kStatusNotImplemented},
        // An unknown connection type is skipped byte by byte.
        {Request().U8(7).U8(kConnSms).U8(kOpFindByDstPort).I32(5002), -1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        client.Send(step.request.bytes);
        EXPECT_EQ(client.ReadInt(), step.reply);
    }
    client.Send(Request().U8(kConnSms).U8(kOpIsOwnTimeStamp).I64(77).bytes);
    SocketInputStream in(client.Conn());
    EXPECT_EQ(in.ReadByte(), 1);
    // Op 7 claims the inbox copy itself: time stamp, sender (UTF-8) and
    // text digest, once.
    const uint64_t digest = SmsTextDigest(u"h\u00e9");
    const struct {
        const char* sender;
        int64_t timeStamp;
        uint64_t digest;
        int answer;
    } asks[] = {{"+4918", 77, digest, 0}, {"+4917", 78, digest, 0},
                {"", 77, digest, 0},      {"+4917", 77, SmsTextDigest(u"ordinary"), 0},
                {"+4917", 77, digest, 1}, {"+4917", 77, digest, 0}};
    // Each came through the radio (this test's daemon has no radio that
    // counts what it holds, so that counts).
    for (const auto& ask : asks)
        context_.notified.Add(ask.timeStamp, std::u16string(ask.sender, ask.sender + std::strlen(ask.sender)),
                              ask.digest);
    for (const auto& ask : asks)
        EXPECT_EQ(Claim(client, ask.sender, ask.timeStamp, ask.digest), ask.answer)
            << ask.sender << " " << ask.timeStamp;
    // One whose notification has not come may still be a MIDlet's: unseen,
    // until a notification of that sender, second and text, or of a part of
    // a longer message (whose copy is the whole message), has been handled.
    EXPECT_EQ(Claim(client, "+4918", 80, SmsTextDigest(u"ab")), kClaimUnseen);
    context_.notified.Add(80, u"+4918", SmsTextDigest(u"other"));
    EXPECT_EQ(Claim(client, "+4918", 80, SmsTextDigest(u"ab")), kClaimUnseen);
    context_.notified.Add(80, u"+4918", std::nullopt);
    // While a part of the sender waits, the SMS may be its message: pending.
    auto part = Message(5000, u"a", 80);
    part->totalParts = 2;
    part->sequence = 1;
    int slot = -1;
    ASSERT_EQ(context_.store.AddSegment(std::move(part), &slot), SmsMsgStore::SegmentResult::kIncomplete);
    EXPECT_EQ(Claim(client, "+4917", 80, SmsTextDigest(u"ab")), kClaimPending);
    EXPECT_EQ(Claim(client, "+4918", 80, SmsTextDigest(u"ab")), kClaimNotOwn);
    // So may any SMS whose own notification has not been handled while a
    // notification is being handled (that of a part's message may be its
    // last part's); one whose own notification has been is settled.
    ++context_.handling;
    EXPECT_EQ(Claim(client, "+4919", 80, SmsTextDigest(u"ab")), kClaimPending);
    EXPECT_EQ(Claim(client, "+4918", 80, SmsTextDigest(u"ab")), kClaimPending);
    EXPECT_EQ(Claim(client, "+4918", 80, SmsTextDigest(u"other")), kClaimNotOwn);
    --context_.handling;
}

// A notification that ends between the claim and the reading of the
// daemon's state records its message too late for that claim: the answer is
// pending, and the filter's next question finds the record.
TEST_F(DaemonIpcTest, ClaimDuringTheEndOfANotificationIsPending)
{
    Client client("127.0.0.1");
    ++context_.handling;
    context_.claimTried = +[](DaemonContext& context) {
        if (context.handling > 0) {
            context.store.AddTimeStamp(90, u"+4917", SmsTextDigest(u"late"));
            --context.handling;
        }
    };
    EXPECT_EQ(Claim(client, "+4917", 90, SmsTextDigest(u"late")), kClaimPending);
    EXPECT_EQ(Claim(client, "+4917", 90, SmsTextDigest(u"late")), kClaimOwn);
    context_.claimTried = nullptr;
}

// The radio puts an SMS into the inbox before it tells the daemon: until
// that notification has been handled, the claim of the inbox copy is
// pending, for a MIDlet's SMS and for the user's alike. An SMS whose
// notification has been handled is settled meanwhile.
TEST_F(DaemonIpcTest, ClaimWaitsForTheNotificationsTheRadioHolds)
{
    RilMsgHandler radio(context_);
    radio.Init();
    Client client("127.0.0.1");
    struct Release {
        ~Release() { platform::device::HoldRilNotifications(false); }
    } release;
    const struct {
        std::vector<uint8_t> header;
        const char* sender;
        int settled;
    } cases[] = {{{}, "+15550009", kClaimNotOwn}, {{0x05, 0x04, 0x13, 0x88, 0x00, 0x00}, "+15550008", kClaimOwn}};
    std::vector<std::pair<int64_t, uint64_t>> handled;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sender);
        std::future<int> taken;
        if (!cases[i].header.empty()) {
            taken = std::async(std::launch::async, [this] { return context_.waiter.WaitForEvent(5000); });
            ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5000; }));
        }
        platform::device::HoldRilNotifications(true);
        sim::radio::Sms sms;
        sms.address = cases[i].sender;
        sms.header = cases[i].header;
        ASSERT_TRUE(sim::radio::TextToSeptets(u"held back", &sms.data));
        sms.timeStamp = 1797328800000 + static_cast<int64_t>(i) * 1000;
        ASSERT_TRUE(sim::radio::Deliver(sim::radio::OwnNumber(), sim::radio::EncodeDeliver(sms)));
        ASSERT_TRUE(
            test_support::WaitUntil([&] { return sim::msgstore::List(sim::msgstore::kInbox).size() == i + 1; }));
        const sim::msgstore::Message copy = sim::msgstore::List(sim::msgstore::kInbox)[i];
        const uint64_t digest = SmsTextDigest(copy.body);
        EXPECT_EQ(Claim(client, cases[i].sender, copy.deliveryTime, digest), kClaimPending);
        for (size_t before = 0; before < i; ++before)
            EXPECT_EQ(Claim(client, cases[before].sender, handled[before].first, handled[before].second),
                      kClaimNotOwn);

        platform::device::HoldRilNotifications(false);
        if (taken.valid()) {
            EXPECT_GE(taken.get(), 0);
        }
        ASSERT_TRUE(test_support::WaitUntil([this] { return RadioHeldNotifications(context_) == 0; }));
        EXPECT_EQ(Claim(client, cases[i].sender, copy.deliveryTime, digest), cases[i].settled);
        handled.emplace_back(copy.deliveryTime, digest);
    }
    // The radio holds nothing: an SMS whose notification never came is final.
    EXPECT_EQ(Claim(client, "+15550007", 1797328900000, SmsTextDigest(u"never came")), kClaimNotOwn);
}

// The port's message that arrived first, though a newer one took the lower
// slot that an earlier message freed.
TEST_F(DaemonIpcTest, ReceiveReturnsTheFirstArrivalAndRemovesIt)
{
    context_.store.AddMsg(std::make_unique<SmsMsg>());
    context_.store.AddMsg(Message(5000, u"h\u00e9", 1));
    context_.store.RemoveMsg(0);
    context_.store.AddMsg(Message(5000, u"newer", 2));
    Client client("127.0.0.1");
    client.Send(Request().U8(kConnSms).U8(kOpRecvMsg).I32(5000).bytes);
    SocketInputStream in(client.Conn());
    DataInputStream reader(in);
    int32_t status = -1;
    std::string address;
    uint8_t binary = 9;
    int64_t timeStamp = 0;
    ByteString payload;
    reader >> status >> address >> binary >> timeStamp >> payload;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(address, "sms://+4917");
    EXPECT_EQ(binary, 0);
    EXPECT_EQ(timeStamp, 1);
    EXPECT_EQ(payload, ByteString(reinterpret_cast<const unsigned char*>("h\xc3\xa9")));
    EXPECT_EQ(context_.store.FindSmsMsgByTimeStamp(1), -1);
    EXPECT_EQ(context_.store.FindSmsMsgByTimeStamp(2), 0);
}

TEST_F(DaemonIpcTest, TruncatedRequestEndsOnlyItsConnection)
{
    context_.store.AddMsg(Message(5000, u"x", 1));
    Client cut("127.0.0.1");
    Client other("127.0.0.1");
    cut.Send(Request().U8(kConnSms).U8(kOpFindByDstPort).U8(0x88).bytes);
    cut.Conn().Close();
    other.Send(Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5000).bytes);
    EXPECT_EQ(other.ReadInt(), 0);
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), 0);
}

TEST_F(DaemonIpcTest, PeerOfAnotherAddressIsRefusedTheSmsService)
{
    context_.store.AddMsg(Message(5000, u"secret", 1));
    std::string own = platform::device::ProfileString("net.address", "127.0.0.1");
    test_support::ForeignPeer peer(own, DaemonProtocol::kPort);
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Send(Request().U8(kConnSms).U8(kOpRecvMsg).I32(5000).bytes));
    // The connection ends without a reply and the message stays.
    EXPECT_TRUE(peer.Receive(4).empty());
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), 0);
}

TEST_F(DaemonIpcTest, HarnessSendsThroughTheRadio)
{
    Client client("127.0.0.1");
    SocketInputStream in(client.Conn());
    client.Send(
        Request().U8(kConnHarness).U8(kHarnessSend).BeBytes("sms://+15550001:5000").U8(0).BeBytes("hi").bytes);
    EXPECT_EQ(in.ReadByte(), 0);
    client.Send(
        Request().U8(kConnHarness).U8(kHarnessSend).BeBytes("sms://+15550001").U8(1).BeBytes("\x01\x02").bytes);
    EXPECT_EQ(in.ReadByte(), 0);
    std::vector<std::string> log = sim::radio::SentLog();
    ASSERT_EQ(log.size(), 2u);
    std::vector<uint8_t> pdu;
    ASSERT_TRUE(sim::radio::FromHex(log[0].substr(4), &pdu));
    sim::radio::Sms sms;
    std::string error;
    ASSERT_TRUE(sim::radio::DecodeSubmit(pdu, &sms, &error)) << error;
    EXPECT_EQ(sms.address, "+15550001");
    EXPECT_EQ(sms.header, (std::vector<uint8_t>{0x05, 0x04, 0x13, 0x88, 0x00, 0x00}));
    // No port in the URL: port 0, over WAP.
    EXPECT_EQ(log[1].substr(0, 4), "wap\t");

    // A malformed URL or a refused send answers 0xFF; the connection stays.
    client.Send(Request().U8(kConnHarness).U8(kHarnessSend).BeBytes("sms:+1").U8(0).BeBytes("x").bytes);
    EXPECT_EQ(in.ReadByte(), 0xFF);
    platform::device::ProfileSet("radio.fail_prefix", "1");
    client.Send(Request().U8(kConnHarness).U8(kHarnessSend).BeBytes("sms://+15550001").U8(0).BeBytes("x").bytes);
    EXPECT_EQ(in.ReadByte(), 0xFF);
    // An unknown command gets no reply; the next byte starts a new request.
    client.Send(Request().U8(kConnHarness).U8(3).U8(kConnSms).U8(kOpFindByDstPort).I32(5000).bytes);
    EXPECT_EQ(client.ReadInt(), -1);
}

TEST_F(DaemonIpcTest, HarnessWaitsForAnSmsOnAPort)
{
    Client client("127.0.0.1");
    SocketInputStream in(client.Conn());
    client.Send(Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes);
    ASSERT_TRUE(test_support::WaitUntil([this] {
        // Armed when an offer for its port is taken.
        int slot = context_.store.AddMsg(Message(5000, u"h\u00e9", 0x0102));
        if (context_.waiter.Offer(5000, slot))
            return true;
        context_.store.RemoveMsg(slot);
        return false;
    }));
    ByteOrderReversedDataInputStream reader(in);
    uint8_t status = 9, binary = 9;
    std::string address;
    int64_t timeStamp = 0;
    ByteString payload;
    reader >> status >> address >> binary >> timeStamp >> payload;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(address, "sms://+4917");
    EXPECT_EQ(binary, 0);
    EXPECT_EQ(timeStamp, 0x0102);
    EXPECT_EQ(payload, ByteString(reinterpret_cast<const unsigned char*>("h\xc3\xa9")));
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), -1);

    // A wait that expires answers 0xFF, and a later arrival finds nobody.
    context_.waiter.waitMs = 100;
    client.Send(Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes);
    EXPECT_EQ(in.ReadByte(), 0xFF);
    EXPECT_FALSE(context_.waiter.Offer(5000, 0));
}

// The daemon's end wakes a connection that waits for its client's next
// request and waits for its thread before the context goes.
TEST_F(DaemonIpcTest, EndWakesIdleConnectionsAndWaitsForThem)
{
    Client client("127.0.0.1");
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.connections == 1; }));
    server_.reset();
    EXPECT_TRUE(EndConnections(context_, test_support::kWaitBoundMs));
    EXPECT_EQ(context_.connections, 0);
    SocketInputStream in(client.Conn());
    EXPECT_EQ(in.ReadByte(), -1);
}

// The open files of this process, whose daemon server the tests run.
size_t OpenFiles()
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Whether the daemon answers a request on the connection: false when it
// closed the connection instead.
bool Answers(Client& client)
{
    const Bytes request = Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5000).bytes;
    const SOCKET s = static_cast<SOCKET>(client.Conn().GetSocket());
    if (send(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size()))
        return false;
    char reply[4];
    int got = 0;
    for (int n = 1; got < 4 && n > 0; got += n)
        n = recv(s, reply + got, 4 - got, 0);
    return got == 4;
}

// The clock by which the daemon of a test traces its refusals.
std::atomic<DWORD> g_refusalClock{0};

// A peer that holds many connections at once: the daemon serves
// kMaxConnections of them and closes the others at once, tracing the
// refusals once an interval with their count. Once they are closed, the
// daemon holds no more files than before them.
TEST_F(DaemonIpcTest, ServesABoundedNumberOfConnectionsAndKeepsNoFilesOfThem)
{
    server_->clock = +[]() -> DWORD { return g_refusalClock; };
    utils_test::TraceCapture trace;
    {
        // What a first connection makes once is counted before.
        Client first("127.0.0.1");
        EXPECT_TRUE(Answers(first));
    }
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.connections == 0; }));
    const size_t before = OpenFiles();
    // Each asks once it is connected, so that the connections come no faster
    // than the daemon takes them (its listen queue is short).
    std::vector<std::unique_ptr<Client>> held;
    int served = 0;
    for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<Client>("127.0.0.1"));
        served += Answers(*held.back()) ? 1 : 0;
    }
    EXPECT_EQ(served, kMaxConnections);
    EXPECT_EQ(context_.connections, kMaxConnections);
    const std::u16string refused = u"refused: 64 connections are served already";
    EXPECT_EQ(trace.Count(refused), 1) << utils_test::Narrow(trace.All());
    g_refusalClock += DaemonIpcThread::kRefusalTraceMs;
    Client("127.0.0.1").Send(Request().U8(kConnSms).bytes);
    EXPECT_TRUE(test_support::WaitUntil([&] {
        return trace.Count(refused + u"; 235 more refused since the last such line") == 1;
    })) << utils_test::Narrow(trace.All());
    held.clear();
    EXPECT_TRUE(test_support::WaitUntil([this] { return context_.connections == 0; }));
    EXPECT_TRUE(test_support::WaitUntil([before] { return OpenFiles() <= before; }))
        << OpenFiles() << " files open, " << before << " before";
}

// As many harness clients as the daemon serves ask to wait for an SMS, some
// send more behind the request, and then close at once: each wait ends with
// its client, whatever it sent before its close, and gives its connection
// back, so that the daemon serves others again, not only once the waits'
// 300 s are up.
TEST_F(DaemonIpcTest, AWaitEndsWhenItsClientCloses)
{
    const Bytes wait = Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:9").bytes;
    const Bytes behind[] = {
        {},
        {kConnSms},
        Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5000).bytes,
    };
    {
        std::vector<std::unique_ptr<Client>> waiting;
        for (int i = 0; i < kMaxConnections; ++i) {
            waiting.push_back(std::make_unique<Client>("127.0.0.1"));
            Bytes request = wait;
            const Bytes& more = behind[i % std::size(behind)];
            request.insert(request.end(), more.begin(), more.end());
            waiting.back()->Send(request);
            // One at a time: the daemon's listen queue is short.
            ASSERT_TRUE(test_support::WaitUntil([&] { return context_.connections == i + 1; }));
        }
    }
    EXPECT_TRUE(test_support::WaitUntil([this] { return context_.connections == 0; }));
    Client next("127.0.0.1");
    EXPECT_TRUE(Answers(next));

    // One that sends more than a waiting connection keeps loses it, whether
    // it closes or stays.
    Client flood("127.0.0.1");
    Bytes request = wait;
    request.resize(request.size() + kMaxReadAheadBytes + 1, kConnSms);
    flood.Send(request);
    const SOCKET floodSocket = static_cast<SOCKET>(flood.Conn().GetSocket());
    const DWORD bound = test_support::kWaitBoundMs;
    ASSERT_EQ(setsockopt(floodSocket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound), sizeof bound),
              0);
    // Closed, or reset for the bytes the daemon did not read; not a reply,
    // nor the bound's time-out.
    char reply = 0;
    const int got = recv(floodSocket, &reply, 1, 0);
    const int error = got == SOCKET_ERROR ? WSAGetLastError() : 0;
    EXPECT_TRUE(got == 0 || (got == SOCKET_ERROR && error != WSAETIMEDOUT)) << got << ", error " << error;

    // A waiter replaced by a newer one leaves with its client without
    // disarming the newer one, which still gets its message.
    Client replaced("127.0.0.1");
    replaced.Send(Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5001").bytes);
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5001; }));
    Client stays("127.0.0.1");
    stays.Send(Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes);
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5000; }));
    replaced.Conn().Close();
    ASSERT_TRUE(test_support::WaitUntil([this] { return context_.connections == 2; }));
    EXPECT_TRUE(context_.waiter.Offer(5000, context_.store.AddMsg(Message(5000, u"kept", 5))));
    SocketInputStream in(stays.Conn());
    EXPECT_EQ(in.ReadByte(), kHarnessOk);
}

// A harness client that sends its next request behind a wait and stays gets
// the wait's answer, its message or 0xFF at the wait's end, and then that
// request's answer.
TEST_F(DaemonIpcTest, ARequestBehindAWaitIsServedAfterIt)
{
    context_.store.AddMsg(Message(5002, u"other", 1));
    Client client("127.0.0.1");
    SocketInputStream in(client.Conn());
    ByteOrderReversedDataInputStream reader(in);
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "a message arrives" : "the wait ends");
        // Long enough for looks at the client between its slices.
        context_.waiter.waitMs = arrives ? test_support::kWaitBoundMs : 3 * WmaSmsNciData::kClientLookMs;
        Bytes request = Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes;
        const Bytes next = Request().U8(kConnSms).U8(kOpFindByDstPort).I32(5002).bytes;
        request.insert(request.end(), next.begin(), next.end());
        client.Send(request);
        if (arrives) {
            ASSERT_TRUE(test_support::WaitUntil([this] { return context_.waiter.AwaitedPort() == 5000; }));
            EXPECT_TRUE(context_.waiter.Offer(5000, context_.store.AddMsg(Message(5000, u"waited for", 2))));
            uint8_t status = 9, binary = 9;
            std::string address;
            int64_t timeStamp = 0;
            ByteString payload;
            reader >> status >> address >> binary >> timeStamp >> payload;
            EXPECT_EQ(status, kHarnessOk);
            EXPECT_EQ(timeStamp, 2);
        } else {
            EXPECT_EQ(in.ReadByte(), kHarnessFailed);
        }
        EXPECT_EQ(client.ReadInt(), 0);
    }
}

// A harness client that has gone gets no message, not even one that arrived
// just before the daemon looked at it: the message stays in the store for a
// MIDlet, and the connection ends without an answer.
TEST_F(DaemonIpcTest, AGoneWaitersArrivalStaysInTheStore)
{
    context_.waiter.waitMs = test_support::kWaitBoundMs;
    const Bytes request = Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes;
    const struct {
        const char* name;
        int arrivesAtLook;  // the look at the client during which the message arrives
        int goneAtLook;     // the first look that finds the client gone
    } cases[] = {{"arrives as the client goes", 1, 1}, {"arrives before the look that finds it gone", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int looks = 0, slot = -1;
        DaemonIpcPacketProcessor processor(context_, true, [&] {
            if (++looks == c.arrivesAtLook) {
                slot = context_.store.AddMsg(Message(5000, u"kept", 3));
                EXPECT_TRUE(context_.waiter.Offer(5000, slot));
            }
            return looks >= c.goneAtLook;
        });
        ByteArray requestBytes;
        requestBytes.Append(request.data(), static_cast<int>(request.size()));
        GeneralByteArrayInputStream in(requestBytes);
        ByteArray reply;
        GeneralByteArrayOutputStream out(reply);
        EXPECT_THROW(processor.ProcessPacket(in, out), IOException);
        EXPECT_EQ(reply.GetSize(), 0);
        EXPECT_EQ(context_.store.FindSmsMsgByTimeStamp(3), slot);
        EXPECT_EQ(context_.waiter.AwaitedPort(), -1);
        context_.store.RemoveMsg(slot);
    }
}

// The one wait record with two waiters: the newer one is the record's. An
// arrival for it reaches it, whichever waiter the event wakes, and the
// older one leaves when its client goes without disarming the newer one.
TEST(WmaSmsNciDataTest, TheNewerOfTwoWaitersKeepsTheRecord)
{
    WmaSmsNciData record;
    record.waitMs = test_support::kWaitBoundMs;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const bool olderLeavesFirst = round % 2 == 1;
        std::atomic<bool> olderGone{false};
        auto older = std::async(std::launch::async,
                                [&] { return record.WaitForEvent(5001, [&] { return olderGone.load(); }); });
        ASSERT_TRUE(test_support::WaitUntil([&] { return record.AwaitedPort() == 5001; }));
        auto newer = std::async(std::launch::async, [&] { return record.WaitForEvent(5000); });
        ASSERT_TRUE(test_support::WaitUntil([&] { return record.AwaitedPort() == 5000; }));
        if (olderLeavesFirst) {
            olderGone = true;
            EXPECT_EQ(older.get(), WmaSmsNciData::kClientGone);
            EXPECT_EQ(record.AwaitedPort(), 5000);
        }
        EXPECT_TRUE(record.Offer(5000, round));
        EXPECT_EQ(newer.get(), round);
        EXPECT_EQ(record.AwaitedPort(), -1);
        if (!olderLeavesFirst) {
            olderGone = true;
            EXPECT_EQ(older.get(), WmaSmsNciData::kClientGone);
        }
    }
}

TEST_F(DaemonIpcTest, OversizedCountsEndTheConnection)
{
    Client client("127.0.0.1");
    client.Send(Request().U8(kConnHarness).U8(kHarnessSend).Be32(kMaxUrlBytes + 1).bytes);
    SocketInputStream in(client.Conn());
    EXPECT_EQ(in.ReadByte(), -1);
}

// Another host of the network may neither send SMS nor take a MIDlet's
// messages through the harness channel, unless the setting opens it.
TEST_F(DaemonIpcTest, PeerOfAnotherAddressMayUseTheHarnessChannelOnlyWhenEnabled)
{
    context_.waiter.waitMs = 100;
    context_.store.AddMsg(Message(5000, u"secret", 1));
    std::string own = platform::device::ProfileString("net.address", "127.0.0.1");
    const Bytes requests[] = {
        Request().U8(kConnHarness).U8(kHarnessSend).BeBytes("sms://+15550001").U8(0).BeBytes("paid").bytes,
        Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5000").bytes,
    };
    for (const Bytes& request : requests) {
        test_support::ForeignPeer peer(own, DaemonProtocol::kPort);
        ASSERT_TRUE(peer.Connected());
        ASSERT_TRUE(peer.Send(request));
        EXPECT_TRUE(peer.Receive(1).empty());
    }
    EXPECT_TRUE(sim::radio::SentLog().empty());
    EXPECT_EQ(context_.store.FindSmsMsgByDstPort(5000), 0);

    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kTestHarness, 1, true));
    test_support::ForeignPeer peer(own, DaemonProtocol::kPort);
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Send(Request().U8(kConnHarness).U8(kHarnessReceive).BeBytes("sms://:5001").bytes));
    EXPECT_EQ(peer.Receive(1), Bytes{0xFF});
}

TEST(DaemonServerAddressTest, ChoosesAPrivateAddressOnlyWithActiveSync)
{
    test_support::DeviceRoot device;
    auto hosts = [](std::vector<std::string> list) {
        return [list](std::vector<std::string>& out) { out = list; };
    };
    EXPECT_EQ(GetDeviceServerIP(hosts({"192.168.55.101"})), "127.0.0.1");

    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ActiveSync";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND window = CreateWindowW(u"ActiveSync", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetDeviceServerIP(hosts({"10.0.0.2", "192.168.55.101", "169.254.2.2"})), "192.168.55.101");
    EXPECT_EQ(GetDeviceServerIP(hosts({"10.0.0.2"})), "127.0.0.1");
    EXPECT_EQ(GetDeviceServerIP(hosts({})), "127.0.0.1");
    DestroyWindow(window);
    UnregisterClassW(u"ActiveSync", nullptr);
}

}  // namespace
