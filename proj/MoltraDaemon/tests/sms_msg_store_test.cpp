#include "sms_msg_store.h"

#include "push_registry_store.h"

#include "core/device_root.h"
#include "device_root.h"
#include "trace_capture.h"
#include "wait_until.h"

#include "utils/exceptions.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

namespace {

std::unique_ptr<SmsMsg> Part(const char16_t* text, int sequence, int total, int reference = 7,
                             const char16_t* sender = u"+100", int port = 5000, int64_t timeStamp = 0)
{
    auto msg = std::make_unique<SmsMsg>();
    msg->destPort = port;
    msg->srcPort = 0;
    msg->reference = static_cast<uint16_t>(reference);
    msg->referenceWidth = total > 0 ? 8 : 0;
    msg->totalParts = static_cast<uint8_t>(total);
    msg->sequence = static_cast<uint8_t>(sequence);
    msg->timeStamp = timeStamp != 0 ? timeStamp : 1000 + sequence;
    msg->address = sender;
    msg->text = text;
    return msg;
}

const SmsMsg& At(SmsMsgStore& store, int slot)
{
    return dynamic_cast<const SmsMsg&>(*store.GetMsg(slot));
}

int Occupied(SmsMsgStore& store)
{
    int n = 0;
    for (int i = 0; i < SmsMsgStore::kSlots; ++i)
        n += store.GetMsg(i) ? 1 : 0;
    return n;
}

using Result = SmsMsgStore::SegmentResult;

TEST(SmsMsgStoreTest, ReassemblesPartsInAnyOrder)
{
    struct Case {
        std::vector<int> order;
        const char16_t* text;
    };
    const Case cases[] = {
        {{2, 1}, u"ab"},
        {{1, 3, 2}, u"abc"},
        {{3, 2, 1}, u"abc"},
        {{1, 2, 3}, u"abc"},
    };
    const char16_t* texts[] = {u"a", u"b", u"c"};
    for (const Case& c : cases) {
        SmsMsgStore store;
        int total = static_cast<int>(c.order.size());
        int slot = -1;
        for (size_t i = 0; i + 1 < c.order.size(); ++i)
            EXPECT_EQ(store.AddSegment(Part(texts[c.order[i] - 1], c.order[i], total), &slot), Result::kIncomplete);
        // Parts wait apart from the slots, which hold whole messages only.
        EXPECT_EQ(Occupied(store), 0);
        EXPECT_EQ(store.PendingParts(), total - 1);
        EXPECT_EQ(store.FindSmsMsgByDstPort(5000), -1);
        int last = c.order.back();
        ASSERT_EQ(store.AddSegment(Part(texts[last - 1], last, total), &slot), Result::kComplete);
        EXPECT_EQ(Occupied(store), 1);
        EXPECT_EQ(store.PendingParts(), 0);
        EXPECT_EQ(At(store, slot).text, c.text);
        // The whole message carries the time stamp and number of the part
        // that completed it.
        EXPECT_EQ(At(store, slot).sequence, last);
        EXPECT_EQ(At(store, slot).timeStamp, 1000 + last);
    }
}

// The inbox keeps a concatenated message whole and stamps it with the latest
// time of its parts, whichever part came last.
TEST(SmsMsgStoreTest, ReportsTheInboxCopyOfACompleteMessage)
{
    SmsMsgStore store;
    int slot = -1;
    SmsMsgStore::InboxCopy copy;
    ASSERT_EQ(store.AddSegment(Part(u"b", 2, 2, 7, u"+100", 5000, 9000), &slot, &copy), Result::kIncomplete);
    ASSERT_EQ(store.AddSegment(Part(u"a", 1, 2, 7, u"+100", 5000, 8000), &slot, &copy), Result::kComplete);
    EXPECT_EQ(copy.timeStamp, 9000);
    EXPECT_EQ(copy.textDigest, SmsTextDigest(u"ab"));
    EXPECT_NE(copy.textDigest, SmsTextDigest(u"ba"));

    // A binary message shows each byte as one character, up to the first
    // NUL, where the inbox's text ends.
    auto binary = Part(u"", 0, 0, 0, u"+100", 5000, 7000);
    binary->binary = true;
    const uint8_t bytes[] = {0x41, 0xFF, 0x00, 0x42};
    binary->payload.Append(bytes, 4);
    ASSERT_EQ(store.AddSegment(std::move(binary), &slot, &copy), Result::kComplete);
    EXPECT_EQ(copy.timeStamp, 7000);
    EXPECT_EQ(copy.textDigest, SmsTextDigest(u"A\u00FF"));
}

TEST(SmsMsgStoreTest, KeepsMessagesOfOtherSendersAndDropsImpossibleParts)
{
    SmsMsgStore store;
    int slot = -1;
    EXPECT_EQ(store.AddSegment(Part(u"A1", 1, 2, 7, u"+100"), &slot), Result::kIncomplete);
    EXPECT_EQ(store.AddSegment(Part(u"B2", 2, 2, 7, u"+200"), &slot), Result::kIncomplete);
    // Numbered 0, beyond the total, or already stored: dropped, nothing moves.
    EXPECT_EQ(store.AddSegment(Part(u"x", 0, 2), &slot), Result::kDropped);
    EXPECT_EQ(store.AddSegment(Part(u"x", 3, 2), &slot), Result::kDropped);
    EXPECT_EQ(store.AddSegment(Part(u"x", 1, 2), &slot), Result::kDropped);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(store.PendingParts(), 2);

    ASSERT_EQ(store.AddSegment(Part(u"B1", 1, 2, 7, u"+200"), &slot), Result::kComplete);
    EXPECT_EQ(At(store, slot).text, u"B1B2");
    ASSERT_EQ(store.AddSegment(Part(u"A2", 2, 2, 7, u"+100"), &slot), Result::kComplete);
    EXPECT_EQ(At(store, slot).text, u"A1A2");

    // Not concatenated: stored as it is.
    ASSERT_EQ(store.AddSegment(Part(u"single", 0, 0), &slot), Result::kComplete);
    EXPECT_EQ(At(store, slot).text, u"single");
}

TEST(SmsMsgStoreTest, FullStoreDropsTheMessage)
{
    SmsMsgStore store;
    for (int i = 0; i < SmsMsgStore::kSlots; ++i)
        ASSERT_EQ(store.AddMsg(std::make_unique<SmsMsg>()), i);
    EXPECT_EQ(store.AddMsg(std::make_unique<SmsMsg>()), -1);
    int slot = 0;
    // A part waits apart; the message it completes finds no slot.
    EXPECT_EQ(store.AddSegment(Part(u"a", 1, 2), &slot), Result::kIncomplete);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(store.AddSegment(Part(u"b", 2, 2), &slot), Result::kDropped);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(store.PendingParts(), 0);
    EXPECT_EQ(store.AddSegment(Part(u"a", 0, 0), &slot), Result::kDropped);

    EXPECT_THROW(store.GetMsg(512), IOException);
    EXPECT_THROW(store.RemoveMsg(-1), IOException);
    store.RemoveMsg(3);
    store.RemoveMsg(3);
    EXPECT_EQ(store.GetMsg(3), nullptr);
}

// Parts that never complete cannot crowd out what follows: one sender has a
// bounded number of messages waiting, the heaviest sender's oldest message
// gives way when all places are taken, and a part that waited too long is
// given up.
TEST(SmsMsgStoreTest, WaitingPartsAreBoundedAndExpire)
{
    SmsMsgStore store;
    DWORD now = 5000;
    store.clock = [&] { return now; };
    int slot = -1;
    for (int i = 0; i < SmsMsgStore::kSlots; ++i)
        ASSERT_EQ(store.AddSegment(Part(u"x", 1, 2, i, u"+666"), &slot), Result::kIncomplete);
    EXPECT_EQ(store.PendingParts(), SmsMsgStore::kMaxMessagesPerSender);
    // The sender's newest parts are the ones kept.
    ASSERT_EQ(store.AddSegment(Part(u"y", 2, 2, SmsMsgStore::kSlots - 1, u"+666"), &slot), Result::kComplete);
    EXPECT_EQ(At(store, slot).text, u"xy");
    EXPECT_EQ(store.AddSegment(Part(u"y", 2, 2, 0, u"+666"), &slot), Result::kIncomplete);
    store.RemoveMsg(0);

    // Many senders: the oldest part gives way, and a complete message always
    // finds its slot.
    SmsMsgStore full;
    full.clock = [&] { return now; };
    for (int i = 0; i < SmsMsgStore::kMaxParts; ++i) {
        std::u16string sender = u"+" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(u'A' + i / 26));
        ASSERT_EQ(full.AddSegment(Part(u"p", 1, 2, 1, sender.c_str()), &slot), Result::kIncomplete);
    }
    EXPECT_EQ(full.AddSegment(Part(u"new", 1, 2, 9, u"+1"), &slot), Result::kIncomplete);
    EXPECT_EQ(full.PendingParts(), SmsMsgStore::kMaxParts);
    ASSERT_EQ(full.AddSegment(Part(u"whole", 0, 0), &slot), Result::kComplete);
    EXPECT_EQ(At(full, slot).text, u"whole");
    ASSERT_EQ(full.AddSegment(Part(u"er", 2, 2, 9, u"+1"), &slot), Result::kComplete);
    EXPECT_EQ(At(full, slot).text, u"newer");
    // The first sender's part gave way: its second part now waits alone.
    EXPECT_EQ(full.AddSegment(Part(u"q", 2, 2, 1, u"+AA"), &slot), Result::kIncomplete);

    // A day later every waiting part is given up, over the clock's wrap too.
    now = 0xFFFFFF00u;
    SmsMsgStore aging;
    aging.clock = [&] { return now; };
    ASSERT_EQ(aging.AddSegment(Part(u"old", 1, 2), &slot), Result::kIncomplete);
    now += aging.partLifetimeMs;
    EXPECT_EQ(aging.AddSegment(Part(u"late", 2, 2), &slot), Result::kIncomplete);
    EXPECT_EQ(aging.PendingParts(), 1);
}

// The bound is on messages, not parts: the longest message a header can
// describe completes from one sender while other senders' parts wait, and a
// flood of parts still ends at the total bound, taken from the flooder.
TEST(SmsMsgStoreTest, LongMessagesCompleteWhileOthersWait)
{
    SmsMsgStore store;
    int slot = -1;
    ASSERT_EQ(store.AddSegment(Part(u"B", 1, 2, 7, u"+200"), &slot), Result::kIncomplete);
    std::u16string expected;
    for (int n = 1; n <= 255; ++n) {
        const std::u16string text(1, static_cast<char16_t>(u'0' + n % 10));
        expected += text;
        const Result r = store.AddSegment(Part(text.c_str(), n, 255, 9, u"+100"), &slot);
        ASSERT_EQ(r, n < 255 ? Result::kIncomplete : Result::kComplete) << n;
    }
    EXPECT_EQ(At(store, slot).text, expected);
    store.RemoveMsg(slot);
    EXPECT_EQ(store.PendingParts(), 1);

    // A flood of long messages from one sender: the total bound holds, the
    // other sender's part is kept and a part of the flood's newest message
    // is never the one given way.
    for (int ref = 0; ref < 3; ++ref)
        for (int n = 1; n < 255; ++n)
            ASSERT_NE(store.AddSegment(Part(u"f", n, 255, 100 + ref, u"+666"), &slot), Result::kDropped);
    EXPECT_LE(store.PendingParts(), SmsMsgStore::kMaxParts);
    ASSERT_EQ(store.AddSegment(Part(u"f", 255, 255, 102, u"+666"), &slot), Result::kComplete);
    store.RemoveMsg(slot);
    ASSERT_EQ(store.AddSegment(Part(u"2", 2, 2, 7, u"+200"), &slot), Result::kComplete);
    EXPECT_EQ(At(store, slot).text, u"B2");
}

// The flooder is the sender holding the most parts, counted with the new
// part's message: its other message gives way, not another sender's nearly
// complete one.
TEST(SmsMsgStoreTest, FloodBoundCountsTheNewPartsMessage)
{
    SmsMsgStore store;
    int slot = -1;
    auto add = [&](int reference, int total, int last, const char16_t* sender) {
        for (int n = 1; n <= last; ++n)
            ASSERT_EQ(store.AddSegment(Part(u"p", n, total, reference, sender), &slot), Result::kIncomplete);
    };
    add(7, 200, 199, u"+200");
    add(8, 61, 60, u"+666");
    add(9, 255, 253, u"+666");
    ASSERT_EQ(store.PendingParts(), SmsMsgStore::kMaxParts);
    ASSERT_EQ(store.AddSegment(Part(u"p", 254, 255, 9, u"+666"), &slot), Result::kIncomplete);
    EXPECT_EQ(store.AddSegment(Part(u"p", 200, 200, 7, u"+200"), &slot), Result::kComplete);
    EXPECT_EQ(store.AddSegment(Part(u"p", 255, 255, 9, u"+666"), &slot), Result::kComplete);
    // The flooder's shorter message was the one given up.
    EXPECT_EQ(store.AddSegment(Part(u"p", 61, 61, 8, u"+666"), &slot), Result::kIncomplete);
}

TEST(SmsMsgStoreTest, TimeStampListKeepsTheLatest)
{
    SmsMsgStore store;
    for (size_t i = 0; i <= SmsMsgStore::kMaxTimeStamps; ++i)
        store.AddTimeStamp(static_cast<int64_t>(i), u"+1", 0);
    EXPECT_FALSE(store.IsMoltraOnlyTimeStamp(0));
    EXPECT_TRUE(store.IsMoltraOnlyTimeStamp(1));
    EXPECT_TRUE(store.IsMoltraOnlyTimeStamp(static_cast<int64_t>(SmsMsgStore::kMaxTimeStamps)));
}

TEST(SmsMsgStoreTest, LookupsFindTheLowestSlot)
{
    SmsMsgStore store;
    for (int i = 0; i < 8; ++i)
        store.AddMsg(std::make_unique<SmsMsg>());
    store.RemoveMsg(3);
    store.RemoveMsg(7);
    store.AddMsg(Part(u"first", 0, 0, 0, u"+1", 5000, 42));
    store.AddMsg(Part(u"second", 0, 0, 0, u"+1", 5000, 43));
    EXPECT_EQ(store.FindSmsMsgByDstPort(5000), 3);
    EXPECT_EQ(store.FindSmsMsgByDstPort(5001), -1);
    EXPECT_EQ(store.FindSmsMsgByTimeStamp(43), 7);
    EXPECT_EQ(store.FindSmsMsgByTimeStamp(44), -1);

    store.AddTimeStamp(43, u"+1", SmsTextDigest(u"second"));
    store.AddTimeStamp(43, u"+1", SmsTextDigest(u"second"));
    store.RemoveMsg(7);
    EXPECT_TRUE(store.IsMoltraOnlyTimeStamp(43));
    EXPECT_FALSE(store.IsMoltraOnlyTimeStamp(42));
    // The inbox copy itself: time stamp, sender and text must all match, and
    // each record answers once.
    const uint64_t second = SmsTextDigest(u"second");
    EXPECT_FALSE(store.ClaimMoltraOnlyMessage(43, u"+2", second));
    EXPECT_FALSE(store.ClaimMoltraOnlyMessage(42, u"+1", second));
    EXPECT_FALSE(store.ClaimMoltraOnlyMessage(43, u"+1", SmsTextDigest(u"ordinary")));
    EXPECT_TRUE(store.ClaimMoltraOnlyMessage(43, u"+1", second));
    EXPECT_TRUE(store.ClaimMoltraOnlyMessage(43, u"+1", second));
    EXPECT_FALSE(store.ClaimMoltraOnlyMessage(43, u"+1", second));
    EXPECT_TRUE(store.IsMoltraOnlyTimeStamp(43)) << "a claimed record still answers by its time stamp";
}

// A MIDlet reads its port's messages in the order they arrived, though a
// read frees a slot that the next arrival takes. A script of steps: "+n"
// stores message n for the port, "x" one for another port, "r" reads one.
TEST(SmsMsgStoreTest, APortsMessagesAreReadInArrivalOrder)
{
    struct Case {
        const char* script;
        const char* read;
    };
    const Case cases[] = {
        {"+1 +2 +3 r +4 +5 r r r r", "1 2 3 4 5"},
        {"+1 x +2 r +3 r +4 +5 +6 r r r r", "1 2 3 4 5 6"},
        {"x +1 +2 +3 r r +4 +5 +6 r +7 r r r r", "1 2 3 4 5 6 7"},
        {"+1 r +2 r +3 +4 r +5 r r", "1 2 3 4 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SmsMsgStore store;
        std::istringstream script(c.script);
        std::string read;
        for (std::string step; script >> step;) {
            if (step == "r") {
                const int slot = store.FindSmsMsgByDstPort(5000);
                ASSERT_GE(slot, 0);
                std::unique_ptr<GenericMsg> msg = store.TakeMsg(slot);
                const std::u16string& text = dynamic_cast<const SmsMsg&>(*msg).text;
                read += (read.empty() ? "" : " ") + std::string(text.begin(), text.end());
            } else {
                const std::u16string text(step.begin() + (step == "x" ? 0 : 1), step.end());
                ASSERT_GE(store.AddMsg(Part(text.c_str(), 0, 0, 0, u"+1", step == "x" ? 5001 : 5000)), 0);
            }
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(store.FindSmsMsgByDstPort(5000), -1);
    }
}

TEST(SmsMsgStoreTest, RemovingAListenerDiscardsOnlyItsPort)
{
    test_support::DeviceRoot device;  // the push registry it consults
    SmsMsgStore store;
    SmsListenerList list(store);
    store.AddMsg(Part(u"a", 0, 0, 0, u"+1", 5000));
    store.AddMsg(Part(u"b", 0, 0, 0, u"+1", 5001));
    store.AddMsg(Part(u"c", 0, 0, 0, u"+1", 5000));
    auto listener = std::make_shared<SmsListener>(5000, nullptr);
    list.AddListener(listener);
    list.AddListener(std::make_shared<SmsListener>(5001, nullptr));
    EXPECT_FALSE(listener->IsAlive());
    EXPECT_EQ(list.FindListener(5000), listener);

    list.RemoveListener(listener);
    EXPECT_EQ(list.FindListener(5000), nullptr);
    EXPECT_NE(list.FindListener(5001), nullptr);
    EXPECT_EQ(store.FindSmsMsgByDstPort(5000), -1);
    EXPECT_EQ(store.FindSmsMsgByDstPort(5001), 1);
    // A listener removed twice (two threads found it) changes nothing more.
    store.AddMsg(Part(u"d", 0, 0, 0, u"+1", 5000));
    list.RemoveListener(listener);
    EXPECT_EQ(store.FindSmsMsgByDstPort(5000), 0);

    // A push-registered port keeps its messages for the MIDlet's next start.
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5001", u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
    list.RemoveListener(list.FindListener(5001));
    EXPECT_EQ(list.FindListener(5001), nullptr);
    EXPECT_EQ(store.FindSmsMsgByDstPort(5001), 1);
}

TEST(SmsMsgStoreTest, MatchSenderFilter)
{
    struct Case {
        const char16_t* filter;
        const char16_t* address;
        bool match;
    };
    const Case cases[] = {
        {u"+49*", u"+4917", true},   {u"12?4", u"1234", true}, {u"12?4", u"124", false},
        {u"*5", u"12345", true},     {u"", u"1", false},       {u"", u"", true},
        {u"*", u"", true},           {u"*", u"+123", true},    {u"1*3*5", u"1234545", true},
        {u"1*3*5", u"12346", false}, {u"a*", u"A", false},     {u"*?", u"", false},
        {u"+1**", u"+1", true},      {u"*12", u"1212", true},  {u"?", u"12", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchSenderFilter(c.filter, c.address), c.match)
            << std::string(c.filter, c.filter + std::char_traits<char16_t>::length(c.filter));
}

class PushLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { platform::device::ProfileSet("process.create_mode", "record"); }

    std::string Launches() const
    {
        std::ifstream in(device_.HostPath("run/create_process.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test_support::DeviceRoot device_;
    SmsMsgStore store_;
    SmsListenerList listeners_{store_};
    PushLaunches launches_{store_, listeners_};
};

TEST_F(PushLaunchTest, StartsTheVmForAMatchingSender)
{
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"+49*", u"Demo Suite", u"Acme", u"demo.Hello"), S_OK);
    EXPECT_FALSE(launches_.LaunchOnce(5001, u"+4917"));
    EXPECT_FALSE(launches_.LaunchOnce(5000, u"+3317"));
    EXPECT_EQ(Launches(), "");
    EXPECT_TRUE(launches_.LaunchOnce(5000, u"+4917"));
    std::string log = Launches();
    EXPECT_NE(log.find("Moltra_VM.exe\t-PushMidlet -SuiteName \"Demo Suite\" -VendorName \"Acme\" -MIDletClass "
                       "\"demo.Hello\"\n"),
              std::string::npos)
        << log;
}

TEST_F(PushLaunchTest, RefusesANameHoldingAQuote)
{
    // Written past the store's own check, as an older or a foreign writer
    // could have.
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_PUSH_SMS_KEY, u"5000",
                                   u"*\tS\" -tckloop \"x\tAcme\tdemo.Hello", true));
    utils_test::TraceCapture trace;
    EXPECT_FALSE(launches_.LaunchOnce(5000, u"+1"));
    EXPECT_EQ(Launches(), "");
    // The trace names the port and the suite.
    EXPECT_EQ(trace.Count(u"push start of port 5000 for demo.Hello of suite \"S\" -tckloop \"x\" (Acme) refused"),
              1)
        << utils_test::Narrow(trace.All());
}

// Moltra_VM is started with no lock of the launches held: a message for the
// port that another thread offers meanwhile waits for that launch and
// starts no second one.
TEST_F(PushLaunchTest, AMessageOfferedDuringALaunchWaitsForIt)
{
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
    std::atomic<int> started{0};
    std::future<bool> meanwhile;
    launches_.startVm = [&](int, const PushRegistration&) {
        if (started++ == 0) {
            meanwhile = std::async(std::launch::async, [this] { return launches_.LaunchOnce(5000, u"+1"); });
            EXPECT_EQ(meanwhile.wait_for(test_support::kWaitBound), std::future_status::ready);
        }
        // A run that goes on.
        return CreateEventW(nullptr, TRUE, FALSE, nullptr);
    };
    EXPECT_TRUE(launches_.LaunchOnce(5000, u"+1"));
    EXPECT_TRUE(meanwhile.get());
    EXPECT_EQ(started, 1);
}

}  // namespace
