// The runtime's daemon proxy against the real daemon: started on demand from
// the installation folder, connected to the address it published, failing
// the request during which the daemon stalls or cuts a reply short, and
// connecting again at the next request, to the daemon running then.
#include "daemon_ipc.h"
#include "daemon_started.h"
#include "moltra_daemon_proxy.h"

#include "device_root.h"
#include "wait_until.h"

#include "utils/exceptions.h"
#include "utils/reg_util.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Every request of the proxy, for the tables below.
const std::pair<const char*, std::function<void(MoltraDaemonProxy&)>> kRequests[] = {
    {"OpenListener", [](MoltraDaemonProxy& p) { p.OpenListener(5000, nullptr); }},
    {"CloseListener", [](MoltraDaemonProxy& p) { p.CloseListener(5000); }},
    {"SmsFindMsgByDstPort", [](MoltraDaemonProxy& p) { p.SmsFindMsgByDstPort(5000); }},
    {"RecvMsg",
     [](MoltraDaemonProxy& p) {
         SmsMsg msg;
         p.RecvMsg(5000, msg);
     }},
    {"SmsCheckMoltraOnlyMsgByTimeStamp", [](MoltraDaemonProxy& p) { p.SmsCheckMoltraOnlyMsgByTimeStamp(1); }},
    {"SmsClaimMoltraOnlyMsg", [](MoltraDaemonProxy& p) { p.SmsClaimMoltraOnlyMsg(1, u"+1", 0); }},
};

TEST(DaemonProxyCrossProcess, StartsTheDaemonOnDemandAndAgainAfterItEnds)
{
    test_support::DeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    Winsock2Obj winsock;
    ASSERT_FALSE(DaemonStarted());

    std::optional<MoltraDaemonProxy> proxy;
    try {
        proxy.emplace();
    } catch (const CppException&) {
        // The proxy gives the daemon it started 5 s to come up; on a busy
        // machine it can take longer. Started it was: once it is up, a
        // second proxy connects to it.
        ASSERT_TRUE(test_support::WaitUntil(DaemonStarted)) << "the proxy did not start the daemon";
        ASSERT_NO_THROW(proxy.emplace());
    }
    EXPECT_TRUE(DaemonStarted());
    EXPECT_EQ(proxy->SmsFindMsgByDstPort(5000), -1);
    SmsMsg untouched;
    untouched.address = u"+1";
    EXPECT_FALSE(proxy->RecvMsg(5000, untouched));
    EXPECT_EQ(untouched.address, u"+1");
    // A refusal of the daemon is an answer, not a broken connection.
    try {
        proxy->CloseListener(5000);
        ADD_FAILURE() << "closing a port nobody listens on succeeded";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, DaemonProtocol::kStatusNotFound);
    }
    EXPECT_FALSE(proxy->Broken());

    // A port held by a live window of this process: the daemon that holds
    // it refuses it again, a daemon started since knows nothing of it.
    HWND window = CreateWindowW(u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    proxy->OpenListener(5000, window);

    // The daemon ends as it does when its server fails. The next requests
    // start it again from the installation folder, as the first one did,
    // and the new daemon answers.
    HWND daemon = FindWindowW(u"MoltraDaemon", nullptr);
    ASSERT_NE(daemon, nullptr);
    PostMessageW(daemon, WM_DESTROY, 0, 0);
    ASSERT_TRUE(test_support::WaitUntil([] { return !DaemonStarted(); }));
    ASSERT_TRUE(test_support::WaitUntil([&proxy, window] {
        try {
            proxy->OpenListener(5000, window);
            return true;
        } catch (const CppException&) {
            // The old daemon refusing the port, its connection going, or the
            // new one not up within the proxy's wait.
            return false;
        }
    })) << "no request reached a daemon started again";
    EXPECT_TRUE(DaemonStarted());
    EXPECT_FALSE(proxy->Broken());
    for (const auto& [name, request] : kRequests) {
        SCOPED_TRACE(name);
        try {
            request(*proxy);
        } catch (const IOException& e) {
            // Only the daemon's refusals: the port's live listener, no
            // listener any more after the close.
            EXPECT_TRUE(e.code == DaemonProtocol::kStatusExists || e.code == DaemonProtocol::kStatusNotFound)
                << std::hex << e.code;
        }
        EXPECT_FALSE(proxy->Broken());
    }
    DestroyWindow(window);
    // Every daemon this test made ends, one the proxy may have started twice
    // while the first was slow to come up included.
    EXPECT_TRUE(test_support::WaitUntil([] {
        HWND running = FindWindowW(u"MoltraDaemon", nullptr);
        if (running)
            PostMessageW(running, WM_DESTROY, 0, 0);
        return !running && !DaemonStarted();
    }));
}

// The daemon's server in this process: its started event exists, so the
// proxy must connect without starting a program (none is installed).
class DaemonProxyTest : public ::testing::Test {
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

    test_support::DeviceRoot device_;
    Winsock2Obj winsock_;
    DaemonContext context_;
    std::unique_ptr<DaemonIpcThread> server_;
};

TEST_F(DaemonProxyTest, ConnectsToTheRunningDaemonAndReceivesItsMessages)
{
    MoltraDaemonProxy proxy;
    auto text = std::make_unique<SmsMsg>();
    text->destPort = 5000;
    text->address = u"+15550001";
    text->text = u"h\u00e9";
    text->timeStamp = 1234567890123;
    context_.store.AddMsg(std::move(text));
    auto binary = std::make_unique<SmsMsg>();
    binary->destPort = 5001;
    binary->address = u"+15550002";
    binary->binary = true;
    const uint8_t bytes[] = {0, 0xFF, 7};
    binary->payload.Append(bytes, sizeof bytes);
    context_.store.AddMsg(std::move(binary));

    EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), 0);
    SmsMsg got;
    ASSERT_TRUE(proxy.RecvMsg(5000, got));
    EXPECT_EQ(got.destPort, 5000);
    EXPECT_EQ(got.address, u"+15550001");
    EXPECT_EQ(got.timeStamp, 1234567890123);
    EXPECT_FALSE(got.binary);
    EXPECT_EQ(got.text, u"h\u00e9");
    SmsMsg gotBinary;
    ASSERT_TRUE(proxy.RecvMsg(5001, gotBinary));
    EXPECT_TRUE(gotBinary.binary);
    ASSERT_EQ(gotBinary.payload.GetSize(), 3);
    EXPECT_EQ(gotBinary.payload.GetAt(1), 0xFF);
    EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), -1);

    HWND window = CreateWindowW(u"STATIC", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    proxy.OpenListener(5002, window);
    EXPECT_THROW(proxy.OpenListener(5002, window), IOException) << "a live window holds the port";
    proxy.CloseListener(5002);
    DestroyWindow(window);
}

TEST_F(DaemonProxyTest, PublishedAddressTable)
{
    struct Case {
        std::optional<std::u16string> value;
        int code;  // 0: connects
    };
    const Case cases[] = {
        {u"127.0.0.1:27021", 0},
        {u"127.0.0.1:27021x", 0},
        {u"127.0.0.1:x", static_cast<int>(0x8007000B)},
        {u"127.0.0.1:", static_cast<int>(0x8007000B)},
        {u"127.0.0.1", static_cast<int>(0x8007000B)},
        {u"127.0.0.1:99999999", static_cast<int>(0x8007000B)},
        {u"", static_cast<int>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND))},
        {std::nullopt, static_cast<int>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string(c.value->begin(), c.value->end()) : "missing");
        if (c.value)
            ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress,
                                           *c.value, true));
        else
            RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress);
        try {
            MoltraDaemonProxy proxy;
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), -1);
        } catch (const IOException& e) {
            EXPECT_EQ(e.code, c.code);
        }
    }
}

// A daemon that publishes its address (port 27021 + offset) and answers the
// requests it reads (6 bytes each; one connection at a time) in turn from a
// script: the bytes it writes, and whether it then closes the connection. A
// request beyond the script gets no answer.
class FakeDaemon {
public:
    struct Reply {
        std::vector<uint8_t> bytes;
        bool thenClose = false;
    };

    explicit FakeDaemon(std::vector<Reply> script, int offset = 1) : script_(std::move(script))
    {
        const int port = DaemonProtocol::kPort + offset;
        listener_.Create();
        EXPECT_EQ(listener_.Bind("127.0.0.1", port), 0);
        listener_.Listen(1);
        const std::string address = "127.0.0.1:" + std::to_string(port);
        RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress,
                           std::u16string(address.begin(), address.end()), true);
        thread_ = std::thread([this] {
            for (;;) {
                std::string peer;
                std::unique_ptr<SocketConn> conn;
                try {
                    conn = listener_.Accept(peer);
                } catch (const CppException&) {
                    return;
                }
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    if (ending_)
                        return;
                    connection_ = static_cast<SOCKET>(conn->GetSocket());
                }
                Serve(*conn);
                std::lock_guard<std::mutex> guard(lock_);
                connection_ = INVALID_SOCKET;
            }
        });
    }
    ~FakeDaemon()
    {
        {
            // Ends a connection the client still holds: its read returns.
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
            if (connection_ != INVALID_SOCKET)
                shutdown(connection_, SD_BOTH);
        }
        listener_.Close();
        thread_.join();
    }

    // The requests read so far, on every connection.
    int RequestsRead() const { return requests_; }

private:
    void Serve(SocketConn& conn)
    {
        SocketInputStream in(conn);
        DataInputStream reader(in);
        SocketOutputStream out(conn);
        try {
            for (;;) {
                uint8_t request[6];
                reader.ReadFully(request, sizeof request);
                const size_t n = static_cast<size_t>(requests_++);
                if (n >= script_.size())
                    continue;
                if (!script_[n].bytes.empty())
                    out.Write(script_[n].bytes.data(), static_cast<int>(script_[n].bytes.size()));
                if (script_[n].thenClose)
                    return;
            }
        } catch (const CppException&) {
            // The client closed the connection.
        }
    }

    const std::vector<Reply> script_;
    std::atomic<int> requests_{0};
    SocketConn listener_;
    std::mutex lock_;
    SOCKET connection_ = INVALID_SOCKET;  // lock_
    bool ending_ = false;                 // lock_
    std::thread thread_;
};

// A request during which the daemon stalls, closes the connection or cuts its
// reply short fails, and is not sent again: the daemon may have carried it
// out (taken a message, registered a listener), and the same daemon would
// answer a second sending. The next request connects again, to the address
// published then, and never reads what the old connection may still bring.
TEST_F(DaemonProxyTest, StalledOrTruncatedReplyFailsOnlyItsRequest)
{
    const std::pair<const char*, FakeDaemon::Reply> cases[] = {
        {"no reply", {{}, false}},
        {"closed", {{}, true}},
        {"half a status", {{0xFF, 0xFF}, false}},
        // Status 0, then an address of 10 bytes of which 3 arrive.
        {"cut message", {{0, 0, 0, 0, 10, 0, 0, 0, 's', 'm', 's'}, false}},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        // A second sending of the request would be answered: no message.
        FakeDaemon fake({reply, {{0x02, 0x00, 0x07, 0x80}}});
        // The bound also holds for the next request's real answer, which a
        // busy machine may take a while to give.
        MoltraDaemonProxy proxy(2000);
        SmsMsg msg;
        EXPECT_THROW(proxy.RecvMsg(5000, msg), CppException);
        EXPECT_EQ(fake.RequestsRead(), 1) << "the request was sent again";
        EXPECT_TRUE(proxy.Broken());
        FakeDaemon next({{{4, 0, 0, 0}}}, 2);
        EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), 4);
        EXPECT_FALSE(proxy.Broken());
        EXPECT_EQ(fake.RequestsRead(), 1);
    }
}

// The daemon ends between two requests (a crash, a restart) and the one
// started since publishes another address: the first request after it is
// answered by the new daemon.
TEST_F(DaemonProxyTest, ARequestAfterTheDaemonEndedReachesTheNewOne)
{
    auto first = std::make_unique<FakeDaemon>(std::vector<FakeDaemon::Reply>{{{3, 0, 0, 0}}});
    MoltraDaemonProxy proxy;
    EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), 3);
    first.reset();
    FakeDaemon second({{{4, 0, 0, 0}}}, 2);
    EXPECT_EQ(proxy.SmsFindMsgByDstPort(5000), 4);
    EXPECT_FALSE(proxy.Broken());
}

}  // namespace
