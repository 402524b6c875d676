#include "device_root.h"
#include "wait_until.h"

#include <windows.h>
#include <l2capapi.h>

#include "bluetooth/radio.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A test holds one send or receive of a thread at its entry, where the
// library has already chosen the descriptor it passes: the moment a close
// on another thread may come between a call's look-up of its channel and its
// use of the descriptor. This program's send and recv are the two below,
// which hand every call on to the C library's.
enum class Hold { None, Send, Receive };
thread_local Hold t_hold = Hold::None;

struct HeldCall {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;   // lock
    bool released = false;  // lock
};
HeldCall g_held;

void HoldHere(Hold kind)
{
    if (t_hold != kind)
        return;
    t_hold = Hold::None;
    std::unique_lock guard(g_held.lock);
    g_held.entered = true;
    g_held.changed.notify_all();
    g_held.changed.wait_for(guard, test_support::kWaitBound, [] { return g_held.released; });
}

template <typename F>
F* CLibrary(const char* name)
{
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t send(int fd, const void* data, size_t length, int flags)
{
    static auto* next = CLibrary<ssize_t(int, const void*, size_t, int)>("send");
    HoldHere(Hold::Send);
    return next(fd, data, length, flags);
}

extern "C" ssize_t recv(int fd, void* data, size_t length, int flags)
{
    static auto* next = CLibrary<ssize_t(int, void*, size_t, int)>("recv");
    HoldHere(Hold::Receive);
    return next(fd, data, length, flags);
}

// A connect of a thread that sets this reaches the listener only a moment
// after it entered the host call: long enough for a caller that starts once
// the first is counted to overtake it, were the count made before the call
// is queued.
thread_local bool t_lateCaller = false;

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    static auto* next = CLibrary<int(int, const sockaddr*, socklen_t)>("connect");
    if (std::exchange(t_lateCaller, false))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return next(fd, address, length);
}

namespace {

TEST(L2capLibrary, LoadedByNameGivesEveryFunctionOfItsHeader)
{
    test_support::DeviceRoot root;
    HMODULE library = LoadLibraryW(u"l2capapi.dll");
    ASSERT_NE(library, nullptr);
    const struct {
        const char* name;
        void* function;
    } exports[] = {
        {"L2CAPLoad", reinterpret_cast<void*>(&L2CAPLoad)},
        {"L2CAPUnload", reinterpret_cast<void*>(&L2CAPUnload)},
        {"L2CAPListen", reinterpret_cast<void*>(&L2CAPListen)},
        {"L2CAPAccept", reinterpret_cast<void*>(&L2CAPAccept)},
        {"L2CAPConnect", reinterpret_cast<void*>(&L2CAPConnect)},
        {"L2CAPWrite", reinterpret_cast<void*>(&L2CAPWrite)},
        {"L2CAPRead", reinterpret_cast<void*>(&L2CAPRead)},
        {"L2CAPIsReady", reinterpret_cast<void*>(&L2CAPIsReady)},
        {"L2CAPCloseCID", reinterpret_cast<void*>(&L2CAPCloseCID)},
        {"L2CAPClosePSM", reinterpret_cast<void*>(&L2CAPClosePSM)},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        const std::u16string name(e.name, e.name + std::char_traits<char>::length(e.name));
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(library, name.c_str())), e.function);
    }
    // Through the table the library works as linked: loaded, it listens.
    using Load = int (*)();
    using Listen = int (*)(unsigned short, unsigned short);
    auto load = reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddressW(library, u"L2CAPLoad")));
    auto listen = reinterpret_cast<Listen>(reinterpret_cast<void*>(GetProcAddressW(library, u"L2CAPListen")));
    ASSERT_EQ(load(), ERROR_SUCCESS);
    EXPECT_EQ(listen(0x1001, 672), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPClosePSM(0x1001), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPUnload(), ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddressW(library, u"L2CAPOpen"), nullptr);
    FreeLibrary(library);
}

// Channels between two ends of this device, on one listening PSM.
class L2capChannelTest : public ::testing::Test {
protected:
    static constexpr unsigned short kPsm = 0x1003;
    static constexpr unsigned short kServerMtu = 672;
    static constexpr unsigned short kClientMtu = 500;

    struct Ends {
        unsigned short client = 0;
        unsigned short server = 0;
    };

    void SetUp() override
    {
        std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "bt.log_packets=0\n";
        sim::bluetooth::Reset();
        ASSERT_EQ(L2CAPLoad(), ERROR_SUCCESS);
        ASSERT_EQ(L2CAPListen(kPsm, kServerMtu), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        L2CAPUnload();
        sim::bluetooth::Reset();
    }

    // A fresh connection, both ends zero when it was not made. Each side
    // checks the MTU the other announced, which a packet of another
    // connection taking its place would spoil. A side that does not return
    // in time is ended by unloading the library.
    static Ends Open()
    {
        auto accepted = std::async(std::launch::async, []() -> unsigned short {
            BT_ADDR peer = 0;
            unsigned short cid = 0, own = 0, theirs = 0;
            const int result = L2CAPAccept(kPsm, &peer, &cid, &own, &theirs);
            EXPECT_EQ(theirs, kClientMtu);
            return result == ERROR_SUCCESS && theirs == kClientMtu ? cid : 0;
        });
        auto called = std::async(std::launch::async, []() -> unsigned short {
            BT_ADDR self = sim::bluetooth::LocalAddress();
            unsigned short cid = 0, own = 0, theirs = 0;
            const int result = L2CAPConnect(&self, kPsm, kClientMtu, &cid, &own, &theirs);
            EXPECT_EQ(theirs, kServerMtu);
            return result == ERROR_SUCCESS && theirs == kServerMtu ? cid : 0;
        });
        if (accepted.wait_for(test_support::kWaitBound) != std::future_status::ready ||
            called.wait_for(test_support::kWaitBound) != std::future_status::ready) {
            ADD_FAILURE() << "a connection was not made in time";
            L2CAPUnload();
        }
        return {called.get(), accepted.get()};
    }

    // The packet waiting on a channel, once there is one; empty when none
    // came or the read failed.
    static std::string Take(unsigned short cid)
    {
        unsigned int size = 0;
        if (!test_support::WaitUntil([&] { return L2CAPIsReady(cid, &size) == ERROR_SUCCESS && size > 0; }))
            return "";
        std::string packet(size, '\0');
        unsigned int read = 0;
        if (L2CAPRead(cid, size, &read, packet.data()) != ERROR_SUCCESS)
            return "";
        packet.resize(read);
        return packet;
    }

    static int Send(unsigned short cid, std::string packet)
    {
        return L2CAPWrite(cid, static_cast<unsigned int>(packet.size()), packet.data());
    }

    test_support::DeviceRoot root_;
};

// One thread sends on a channel and receives what it sent on the channel's
// other end, over and over, while this thread closes both ends and opens a
// new connection, whose descriptors are likely to get the closed ones'
// numbers. Each round holds the thread's first send or receive at its entry
// until the new connection is up. Nothing of the old channel may reach the
// new one, and nothing of the new one may be taken through the old.
TEST_F(L2capChannelTest, CloseUnderSendAndReceiveNeverReachesTheNextConnection)
{
    constexpr int kRounds = 40;
    constexpr int kOpsBound = 100000;  // a loop that never ends fails instead
    Ends old = Open();
    ASSERT_NE(old.client, 0);
    ASSERT_NE(old.server, 0);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard guard(g_held.lock);
            g_held.entered = g_held.released = false;
        }
        std::atomic<bool> ended{false};
        std::vector<std::string> taken;
        std::thread user([&, ends = old, hold = round % 2 ? Hold::Receive : Hold::Send] {
            t_hold = hold;
            for (int op = 0; op < kOpsBound; ++op) {
                const int sent = Send(ends.client, "old");
                char packet[16];
                unsigned int read = 0;
                const int received = L2CAPRead(ends.server, sizeof packet, &read, packet);
                if (received == ERROR_SUCCESS && read > 0)
                    taken.emplace_back(packet, read);
                if (sent != ERROR_SUCCESS && received != ERROR_SUCCESS) {
                    ended = true;
                    return;
                }
            }
        });
        {
            std::unique_lock guard(g_held.lock);
            EXPECT_TRUE(g_held.changed.wait_for(guard, test_support::kWaitBound, [] { return g_held.entered; }));
        }
        EXPECT_EQ(L2CAPCloseCID(old.client), ERROR_SUCCESS);
        EXPECT_EQ(L2CAPCloseCID(old.server), ERROR_SUCCESS);
        const Ends fresh = Open();
        {
            std::lock_guard guard(g_held.lock);
            g_held.released = true;
            g_held.changed.notify_all();
        }
        const bool made = fresh.client != 0 && fresh.server != 0;
        if (made) {
            // Both ways, each packet arrives whole, once and in order.
            EXPECT_EQ(Send(fresh.server, "new 1"), ERROR_SUCCESS);
            EXPECT_EQ(Send(fresh.server, "new 2"), ERROR_SUCCESS);
            EXPECT_EQ(Send(fresh.client, "new 3"), ERROR_SUCCESS);
            const struct {
                unsigned short cid;
                const char* packet;
            } expected[] = {{fresh.client, "new 1"}, {fresh.client, "new 2"}, {fresh.server, "new 3"}};
            for (const auto& e : expected) {
                EXPECT_EQ(Take(e.cid), e.packet);
                if (HasFailure())
                    break;
            }
        }
        user.join();
        EXPECT_TRUE(ended) << "the calls on the closed channel went on succeeding";
        for (const std::string& packet : taken)
            EXPECT_EQ(packet, "old");
        unsigned int size = 0;
        if (made) {
            // Nothing of the old channel is left waiting on the new one.
            EXPECT_EQ(L2CAPIsReady(fresh.client, &size), ERROR_NO_DATA);
            EXPECT_EQ(L2CAPIsReady(fresh.server, &size), ERROR_NO_DATA);
        }
        ASSERT_TRUE(made);
        old = fresh;
    }
}

// A call blocked on a channel or a PSM returns when they are closed, and
// the PSM can be listened on again at once, while the accept may still be
// on its way out.
TEST_F(L2capChannelTest, BlockedCallsEndWhenTheirChannelOrPsmIsClosed)
{
    const Ends ends = Open();
    ASSERT_NE(ends.client, 0);
    auto reading = std::async(std::launch::async, [&] {
        char packet[16];
        unsigned int read = 0;
        return L2CAPRead(ends.client, sizeof packet, &read, packet);
    });
    auto accepting = std::async(std::launch::async, [] {
        BT_ADDR peer = 0;
        unsigned short cid = 0, own = 0, theirs = 0;
        return L2CAPAccept(kPsm, &peer, &cid, &own, &theirs);
    });
    EXPECT_EQ(L2CAPCloseCID(ends.client), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPClosePSM(kPsm), ERROR_SUCCESS);
    EXPECT_EQ(L2CAPListen(kPsm, kServerMtu), ERROR_SUCCESS);
    // An accept that started only now waits on the new listener.
    EXPECT_EQ(L2CAPClosePSM(kPsm), ERROR_SUCCESS);
    ASSERT_EQ(reading.wait_for(test_support::kWaitBound), std::future_status::ready);
    ASSERT_EQ(accepting.wait_for(test_support::kWaitBound), std::future_status::ready);
    // A read the close ended took no packet: it is no empty one.
    EXPECT_EQ(reading.get(), ERROR_NOT_FOUND);
    const int accepted = accepting.get();
    EXPECT_TRUE(accepted == ERROR_CANCELLED || accepted == ERROR_NOT_FOUND) << accepted;
    ASSERT_EQ(L2CAPListen(kPsm, kServerMtu), ERROR_SUCCESS);
    const Ends again = Open();
    EXPECT_NE(again.client, 0);
    EXPECT_NE(again.server, 0);
}

// Callers counted one after another are accepted in that order, as a stack
// takes them in the order they reach it, even when the first one's call is
// slow to reach the listener. Each caller is known by the MTU it announces.
TEST_F(L2capChannelTest, CallersCountedOneAfterAnotherAreAcceptedInThatOrder)
{
    const std::vector<unsigned short> mtus = {100, 200};
    std::vector<std::future<int>> calls;
    std::future<std::vector<unsigned short>> accepted;
    // Whatever fails, no call is left waiting: unloading ends them.
    struct Unload {
        ~Unload() { L2CAPUnload(); }
    } unload;
    for (size_t i = 0; i < mtus.size(); ++i) {
        calls.push_back(std::async(std::launch::async, [mtu = mtus[i], late = i == 0] {
            t_lateCaller = late;
            BT_ADDR self = sim::bluetooth::LocalAddress();
            unsigned short cid = 0, own = 0, theirs = 0;
            return L2CAPConnect(&self, kPsm, mtu, &cid, &own, &theirs);
        }));
        ASSERT_TRUE(test_support::WaitUntil([&] {
            return sim::bluetooth::QueryCount(sim::bluetooth::Query::L2capConnect) == static_cast<int>(i + 1);
        }));
    }
    accepted = std::async(std::launch::async, [n = mtus.size()] {
        std::vector<unsigned short> callers;
        for (size_t i = 0; i < n; ++i) {
            BT_ADDR peer = 0;
            unsigned short cid = 0, own = 0, theirs = 0;
            if (L2CAPAccept(kPsm, &peer, &cid, &own, &theirs) == ERROR_SUCCESS)
                callers.push_back(theirs);
        }
        return callers;
    });
    ASSERT_EQ(accepted.wait_for(test_support::kWaitBound), std::future_status::ready);
    EXPECT_EQ(accepted.get(), mtus);
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(test_support::kWaitBound), std::future_status::ready);
        EXPECT_EQ(call.get(), ERROR_SUCCESS);
    }
}

}  // namespace
