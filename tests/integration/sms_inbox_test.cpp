// What the user's inbox keeps when the push daemon, the messaging store with
// the SMS filter and a push MIDlet run on one device, each in a process of
// its own, and the radio network delivers a mix of port-addressed and
// ordinary SMS.
#include "daemon_started.h"
#include "moltra_daemon_proxy.h"

#include "push_registry_store.h"

#include "core/device_root.h"
#include "core/utf.h"
#include "device_root.h"
#include "mapi/msgstore_control.h"
#include "msgstore/msgstore.h"
#include "radio/radio.h"
#include "wait_until.h"

#include "daemon_protocol.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

const char16_t kFilterClass[] = u"{D4A11236-895F-4115-8E43-08A424851F7F}";
// 2026-12-17 08:00:00 UTC, a whole second as service centres stamp.
constexpr int64_t kSecond = 1797494400000LL;

HANDLE Start(const char16_t* program)
{
    std::u16string line;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void Stop(HANDLE process)
{
    if (!process)
        return;
    TerminateProcess(process, 9);
    WaitForSingleObject(process, test_support::kWaitBoundMs);
    CloseHandle(process);
}

// One SMS (or one part) from the radio network; false when it was refused.
bool Deliver(const std::string& from, const std::u16string& text, std::vector<uint8_t> header = {},
             int64_t timeStamp = kSecond)
{
    sim::radio::Sms sms;
    sms.address = from;
    sms.typeOfNumber = sim::radio::kTypeInternational;
    sms.header = std::move(header);
    sms.timeStamp = timeStamp;
    return sim::radio::TextToSeptets(text, &sms.data) &&
           sim::radio::Deliver(sim::radio::OwnNumber(), sim::radio::EncodeDeliver(sms));
}

std::vector<uint8_t> Header(int port, int reference = -1, int count = 0, int number = 0)
{
    std::vector<uint8_t> header = {0x05, 0x04, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0, 0};
    if (reference >= 0)
        header.insert(header.end(), {0x00, 0x03, static_cast<uint8_t>(reference), static_cast<uint8_t>(count),
                                     static_cast<uint8_t>(number)});
    return header;
}

std::vector<std::u16string> InboxTexts()
{
    std::vector<std::u16string> texts;
    for (const sim::msgstore::Message& m : sim::msgstore::List(sim::msgstore::kInbox))
        texts.push_back(m.body);
    std::sort(texts.begin(), texts.end());
    return texts;
}

class SmsInbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(device_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        // The SMS filter as its own registration writes it.
        std::ofstream(device_.HostPath("programs.conf"), std::ios::app)
            << "\\Windows\\MoltraSmsMsgFilter.dll=" << MOLTRA_PROGRAMS_DIR << "/MoltraSmsMsgFilter.so\n";
        ASSERT_TRUE(RegUtil::SetString(HKEY_CLASSES_ROOT,
                                       u"\\CLSID\\" + std::u16string(kFilterClass) + u"\\InProcServer32", u"",
                                       u"MoltraSmsMsgFilter.dll", true));
        ASSERT_TRUE(RegUtil::SetDword(HKEY_LOCAL_MACHINE, u"\\Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules",
                                      kFilterClass, 1, true));
        platform::device::ProfileSet("radio.number", "+15550002");
        ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Demo", u"Moltra", u"demo.SmsPush"), S_OK);
        daemon_ = Start(u"\\Program Files\\Moltra\\MoltraDaemon.exe");
        ASSERT_NE(daemon_, nullptr);
        ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
        store_ = Start(u"\\Windows\\msgstore.exe");
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override
    {
        Stop(store_);
        Stop(daemon_);
    }

    // A trace file of the installation folder (UTF-16 on the device; its
    // ASCII text here).
    std::string Trace(const std::string& name) const
    {
        std::ifstream trace(device_.DeviceFile("\\Program Files\\Moltra\\" + name), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        return text;
    }
    // The push MIDlet's trace.
    std::string VmTrace() const { return Trace("Moltra_VM.trace.txt"); }
    // How often the SMS filter paused before asking the daemon.
    size_t FilterPauses() const
    {
        const std::string text = Trace("MoltraSmsMsgFilter.log.txt");
        const std::string pause = "before the next question";
        size_t count = 0;
        for (size_t at = text.find(pause); at != std::string::npos; at = text.find(pause, at + 1))
            ++count;
        return count;
    }

    // Waits until the filter has handled count arrivals in all.
    static bool Filtered(size_t count)
    {
        return test_support::WaitUntil([&] { return platform::mapi::RuleResults().size() >= count; });
    }

    test_support::DeviceRoot device_;
    HANDLE daemon_ = nullptr;
    HANDLE store_ = nullptr;
};

// A MIDlet's SMS and the user's texts of the same sender and second: only
// the MIDlet's inbox copy goes. Its record is used up by it, so a user's
// text that happens to say the same goes no more.
TEST_F(SmsInbox, OnlyTheCopyOfAMidletsSmsLeavesTheInbox)
{
    ASSERT_TRUE(Deliver("+15550001", u"port B", Header(5000)));
    ASSERT_TRUE(Deliver("+15550001", u"ordinary"));
    ASSERT_TRUE(Deliver("+15550001", u"port B"));
    ASSERT_TRUE(Filtered(3));
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{u"ordinary", u"port B"}));
    EXPECT_EQ(platform::mapi::Deletions().size(), 1u);
    // The push MIDlet had its message, and ends after it.
    EXPECT_TRUE(test_support::WaitUntil([&] { return VmTrace().find(": port B") != std::string::npos; }))
        << VmTrace();
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

// The daemon ends (killed, as a crash ends it) and is started again while
// the messaging store goes on: the filter finds the new daemon, so a
// MIDlet's SMS after the restart leaves the inbox as the one before did.
TEST_F(SmsInbox, AfterTheDaemonRestartsTheFilterReachesTheNewOne)
{
    ASSERT_TRUE(Deliver("+15550001", u"one", Header(5000)));
    ASSERT_TRUE(Filtered(1));
    EXPECT_TRUE(InboxTexts().empty());
    // The daemon ends only once the MIDlet it started has read the message
    // and ended (it keeps what it holds for a MIDlet in memory alone).
    ASSERT_TRUE(test_support::WaitUntil([&] { return VmTrace().find(": one") != std::string::npos; })) << VmTrace();
    ASSERT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));

    Stop(daemon_);
    ASSERT_TRUE(test_support::WaitUntil([] { return !DaemonStarted(); }));
    daemon_ = Start(u"\\Program Files\\Moltra\\MoltraDaemon.exe");
    ASSERT_NE(daemon_, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));

    ASSERT_TRUE(Deliver("+15550001", u"two", Header(5000), kSecond + 1000));
    ASSERT_TRUE(Deliver("+15550001", u"ordinary", {}, kSecond + 2000));
    ASSERT_TRUE(Filtered(3));
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{u"ordinary"}));
    EXPECT_EQ(platform::mapi::Deletions().size(), 2u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return VmTrace().find(": two") != std::string::npos; })) << VmTrace();
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

// A flood of 200 SMS, 30 of them for a MIDlet that listens, each beside the
// user's SMS of the same sender and second, all handed on by the radio before
// the messaging store runs its rule clients. The daemon has handled every
// notification by then, so the filter pauses before none of its questions:
// a flood's backlog costs no waiting. Every text of the user's stays.
TEST_F(SmsInbox, AFloodsCopiesLeaveTheInboxSoonAfterIt)
{
    Stop(store_);
    store_ = nullptr;
    Winsock2Obj winsock;
    HWND window = CreateWindowW(u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MoltraDaemonProxy daemon(test_support::kWaitBoundMs);
    daemon.OpenListener(5001, window);
    std::vector<std::u16string> userTexts;
    int64_t lastStamp = 0;
    for (int block = 0, filler = 0; block < 10; ++block) {
        for (int end = filler + 14; filler < end; ++filler) {
            const std::u16string text = u"filler " + platform::core::FromUtf8(std::to_string(filler));
            ASSERT_TRUE(Deliver("+15559000", text, {}, kSecond + 100000 + filler * 1000));
            userTexts.push_back(text);
        }
        for (int pair = block * 3; pair < block * 3 + 3; ++pair) {
            const std::string sender = "+155510" + std::to_string(10 + pair);
            const std::u16string number = platform::core::FromUtf8(std::to_string(pair));
            lastStamp = kSecond + pair * 1000;
            ASSERT_TRUE(Deliver(sender, u"for the user " + number, {}, lastStamp));
            ASSERT_TRUE(Deliver(sender, u"for the MIDlet " + number, Header(5001), lastStamp));
            userTexts.push_back(u"for the user " + number);
        }
    }
    // The radio puts each SMS into the inbox as it hands its notification on,
    // and the daemon handles the notifications in turn: the last SMS, the
    // MIDlet's, is recorded once all are handled.
    ASSERT_TRUE(test_support::WaitUntil([] { return sim::msgstore::List(sim::msgstore::kInbox).size() >= 200; }));
    ASSERT_TRUE(test_support::WaitUntil([&] { return daemon.SmsCheckMoltraOnlyMsgByTimeStamp(lastStamp) == 1; }));
    store_ = Start(u"\\Windows\\msgstore.exe");
    ASSERT_NE(store_, nullptr);
    EXPECT_TRUE(test_support::WaitUntil(
        [this] { return platform::mapi::RuleResults().size() >= 200 || FilterPauses() > 0; }));
    ASSERT_EQ(FilterPauses(), 0u) << platform::mapi::RuleResults().size() << " of 200 SMS filtered";
    ASSERT_TRUE(Filtered(200));
    std::sort(userTexts.begin(), userTexts.end());
    EXPECT_EQ(InboxTexts(), userTexts);
    EXPECT_EQ(platform::mapi::Deletions().size(), 30u);
    DestroyWindow(window);
}

// Which messages of a burst of count, stamped a second apart from kSecond,
// the device's daemon holds (its request 4 by each one's time stamp); null
// when it did not answer. Asked newest first: while a MIDlet fetches them
// oldest first, what the answers say waits is then always the newest. The
// looks share one connection: the daemon starts a thread for each, and
// thousands of them in a run take more address space than the sanitizer
// build has under qemu-user.
std::optional<std::vector<int>> HeldOfBurst(SocketConn& client, int count)
{
    std::vector<uint8_t> requests;
    for (int i = count - 1; i >= 0; --i) {
        const int64_t stamp = kSecond + i * 1000;
        requests.insert(requests.end(), {DaemonProtocol::kConnSms, DaemonProtocol::kOpFindByTimeStamp});
        for (int b = 0; b < 8; ++b)
            requests.push_back(static_cast<uint8_t>(stamp >> (8 * b)));
    }
    SocketOutputStream out(client);
    try {
        out.Write(requests.data(), static_cast<int>(requests.size()));
    } catch (const IOException&) {
        return std::nullopt;
    }
    SocketInputStream in(client);
    std::vector<int> held;
    for (int i = count - 1; i >= 0; --i) {
        int32_t slot = -1;
        if (in.Read(&slot, 4) != 4)
            return std::nullopt;
        if (slot >= 0)
            held.insert(held.begin(), i);
    }
    return held;
}

// A burst to the push MIDlet, which reads one message a run: the daemon
// starts it again, once the run before has ended, while messages wait, so
// every message reaches it, oldest first (the second half of the burst
// arrives once the first run has read, and takes the slot it freed), each
// inbox copy goes, and no Moltra_VM is left. The runs take as long as the
// machine needs: the test fails only when one reads nothing within the
// bound.
TEST_F(SmsInbox, ABurstReachesThePushMidletOneMessageARun)
{
    Winsock2Obj winsock;
    constexpr int kBurst = 20;
    auto deliver = [](int from, int to) {
        for (int i = from; i < to; ++i)
            if (!Deliver("+15550001", u"burst " + platform::core::FromUtf8(std::to_string(i)), Header(5000),
                         kSecond + i * 1000))
                return false;
        return true;
    };
    ASSERT_TRUE(deliver(0, kBurst / 2));
    // A run has read (each run's trace starts anew, so which one is not
    // certain).
    ASSERT_TRUE(test_support::WaitUntil([&] {
        return VmTrace().find("demo.SmsPush: received from sms://+15550001") != std::string::npos;
    })) << VmTrace();
    ASSERT_TRUE(deliver(kBurst / 2, kBurst));
    ASSERT_TRUE(Filtered(kBurst));
    EXPECT_TRUE(InboxTexts().empty());
    // Read oldest first, what waits is always the burst's newest messages.
    auto newest = [](const std::vector<int>& held) {
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i] != kBurst - static_cast<int>(held.size() - i))
                return false;
        return true;
    };
    SocketConn client;
    client.Create();
    client.Connect("127.0.0.1", DaemonProtocol::kPort);
    // A daemon that stalls without closing fails the test too.
    const DWORD replyBound = test_support::kWaitBoundMs;
    ASSERT_EQ(setsockopt(static_cast<SOCKET>(client.GetSocket()), SOL_SOCKET, SO_RCVTIMEO,
                         reinterpret_cast<const char*>(&replyBound), sizeof replyBound),
              0);
    std::optional<std::vector<int>> held = HeldOfBurst(client, kBurst);
    while (held && !held->empty()) {
        ASSERT_TRUE(newest(*held)) << "the first message waiting is number " << held->front();
        const size_t before = held->size();
        ASSERT_TRUE(test_support::WaitUntil([&] {
            held = HeldOfBurst(client, kBurst);
            return !held || held->size() < before;
        })) << before
            << " of " << kBurst << " messages still wait\n"
            << VmTrace();
    }
    ASSERT_TRUE(held.has_value()) << "the daemon stopped answering";
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    // The last run read the last message.
    EXPECT_NE(VmTrace().find("demo.SmsPush: received from sms://+15550001 at " + std::to_string(kSecond + 19000) +
                             ": burst 19"),
              std::string::npos)
        << VmTrace();
}

// A long message for a port that no MIDlet listens on, waits for or is
// registered for is the user's: it stays in the inbox whole.
TEST_F(SmsInbox, AMessageNoMidletTakesStaysWhole)
{
    const std::u16string first(140, u'a'), second(100, u'b');
    ASSERT_TRUE(Deliver("+15550003", first, Header(9204, 7, 2, 1)));
    ASSERT_TRUE(Deliver("+15550003", second, Header(9204, 7, 2, 2)));
    ASSERT_TRUE(Filtered(1));
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{first + second}));
    EXPECT_TRUE(platform::mapi::Deletions().empty());
}

// A message of 100 parts from one sender completes while another sender's
// part waits: the MIDlet takes it, and its whole copy leaves the inbox.
TEST_F(SmsInbox, AHundredPartMessageCompletesWhileOthersWait)
{
    ASSERT_TRUE(Deliver("+15550005", u"first half", Header(9204, 3, 2, 1)));
    std::u16string whole;
    for (int n = 1; n <= 100; ++n) {
        const std::u16string part(140, static_cast<char16_t>(u'a' + n % 26));
        whole += part;
        ASSERT_TRUE(Deliver("+15550004", part, Header(5000, 9, 100, n))) << n;
    }
    ASSERT_TRUE(Filtered(1));
    EXPECT_TRUE(InboxTexts().empty());
    EXPECT_EQ(platform::mapi::Deletions().size(), 1u);
    // The other sender's message completes as well, and is the user's.
    ASSERT_TRUE(Deliver("+15550005", u", second half", Header(9204, 3, 2, 2)));
    ASSERT_TRUE(Filtered(2));
    EXPECT_EQ(InboxTexts(), (std::vector<std::u16string>{u"first half, second half"}));
    // The push MIDlet read the long one, and ends after it.
    EXPECT_TRUE(test_support::WaitUntil([&] {
        return VmTrace().find("received from sms://+15550004 at ") != std::string::npos;
    })) << VmTrace();
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
}

// Texts from other senders' handsets, with escape pairs this system never
// sends: the MIDlet reads each as the user's inbox shows it, so that its
// inbox copy, claimed by the digest of that text, goes.
TEST_F(SmsInbox, EveryReceivedSeptetReachesTheMidletAsTheInboxShowsIt)
{
    const uint8_t esc = 0x1B;
    const struct {
        std::vector<uint8_t> septets;
        std::u16string text;
    } cases[] = {
        {{0x70, 0x61, 0x67, 0x65, esc, 0x0A, 0x62, 0x72, 0x65, 0x61, 0x6B}, u"page\fbreak"},
        {{0x61, esc, 0x01, esc, 0x61}, u"a\u00A3a"},
        {{esc, 0x14, esc, 0x28, esc, 0x29, esc, 0x2F, esc, 0x3C, esc, 0x3D, esc, 0x3E, esc, 0x40, esc, 0x65},
         u"^{}\\[~]|\u20AC"},
        {{0x65, 0x6E, 0x64, esc}, u"end "},
    };
    // The MIDlet's trace line holds its text as it is (the file is UTF-16LE).
    auto midletText = [&](int64_t timeStamp, const std::u16string& text) {
        std::ifstream file(device_.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.trace.txt"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::u16string trace;
        for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
            const unsigned low = static_cast<uint8_t>(bytes[at]), high = static_cast<uint8_t>(bytes[at + 1]);
            trace += static_cast<char16_t>(low | high << 8);
        }
        const std::string stamp = " at " + std::to_string(timeStamp) + ": ";
        return trace.find(std::u16string(stamp.begin(), stamp.end()) + text + u"\n") != std::u16string::npos;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim::radio::SeptetsToText(cases[i].septets), cases[i].text);
        sim::radio::Sms sms;
        sms.address = "+15550001";
        sms.typeOfNumber = sim::radio::kTypeInternational;
        sms.header = Header(5000);
        sms.timeStamp = kSecond + static_cast<int64_t>(i) * 1000;
        sms.data = cases[i].septets;
        ASSERT_TRUE(sim::radio::Deliver(sim::radio::OwnNumber(), sim::radio::EncodeDeliver(sms)));
        ASSERT_TRUE(Filtered(i + 1));
        EXPECT_TRUE(test_support::WaitUntil([&] { return midletText(sms.timeStamp, cases[i].text); })) << VmTrace();
        EXPECT_EQ(platform::mapi::Deletions().size(), i + 1);
        EXPECT_TRUE(InboxTexts().empty());
        ASSERT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    }
}

}  // namespace
