/*
 * Exercises the world simulator both as a thread of the test process and as a separate process
 * that the first call starts. A counting service, registered before the tests run, answers with
 * its running total and its process id, so a reply shows which simulator and which state served
 * it. The lock file shows from outside whether a simulator is still alive.
 */
#include "common/world.h"
#include "common/device_folder.h"

#include "device_root.h"
#include "run_child.h"
#include "wait_until.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace {

using namespace sim::common;

constexpr uint8_t kCounter = 200;

// A service whose answer shows which simulator process and state served it.
std::atomic<uint32_t> g_count{0};
std::atomic<int> g_ended{0};
// Registration happens during static initialization because a simulator copies the service table
// once, when it starts.
const bool g_registered = [] {
    RegisterWorldService(kCounter,
                         {[](const WorldSession&, const std::vector<uint8_t>& request) {
                              WorldReader in(request);
                              uint32_t add = in.U32();
                              g_count += in.ok() ? add : 0;
                              return WorldWriter().U32(g_count).U32(static_cast<uint32_t>(::getpid())).Take();
                          },
                          [](const WorldSession&) { ++g_ended; }});
    return true;
}();

bool Add(uint32_t n, uint32_t* total, uint32_t* pid = nullptr)
{
    std::vector<uint8_t> reply;
    if (!WorldCall(kCounter, WorldWriter().U32(n).Take(), &reply))
        return false;
    WorldReader in(reply);
    *total = in.U32();
    uint32_t server = in.U32();
    if (pid)
        *pid = server;
    return in.ok() && in.AtEnd();
}

bool LockFree(const std::string& world)
{
    // A lock taken through a separate open conflicts even with a holder in the same process, so
    // this probe also works against a WorldServer here. Closing the descriptor gives up a lock the
    // probe itself won.
    int fd = ::open((world + "/world.lock").c_str(), O_RDWR | O_CLOEXEC);
    bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

TEST(WorldTest, InProcessSimulatorServesAndHoldsTheWorld)
{
    test_support::DeviceRoot device;
    g_count = 0;
    WorldServer server(WorldFolder());
    ASSERT_TRUE(server.Start());
    WorldServer second(WorldFolder());
    EXPECT_FALSE(second.Start()) << "one simulator per world";

    uint32_t total = 0, pid = 0;
    ASSERT_TRUE(Add(2, &total, &pid));
    ASSERT_TRUE(Add(3, &total));
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(server.Sessions(), 1);
    EXPECT_FALSE(WorldCall(201, {}, nullptr)) << "a service nobody registered";

    // The simulator thread notices the closed connection on its own time, so the test compares
    // with a saved count and waits.
    const int ended = g_ended;
    WorldDisconnect();
    EXPECT_TRUE(test_support::WaitUntil([&] { return server.Sessions() == 0 && g_ended == ended + 1; }));
    server.Stop();
    EXPECT_TRUE(LockFree(WorldFolder()));
}

TEST(WorldTest, RefusesOversizedAndGarbledFrames)
{
    test_support::DeviceRoot device;
    WorldServer server(WorldFolder());
    ASSERT_TRUE(server.Start());
    // A bad frame costs only its own session; the next call reconnects.
    uint32_t total = 0;
    ASSERT_TRUE(Add(1, &total));
    // The body is 1,048,577 bytes and the service byte makes the length 1,048,578, above the limit
    // of 1,048,576. Both rounds of WorldCall are cut off, which leaves no connection open for the
    // next Add to trip over.
    EXPECT_FALSE(WorldCall(kCounter, std::vector<uint8_t>((1u << 20) + 1), nullptr));
    EXPECT_TRUE(Add(1, &total));
    WorldReader short_reader(std::vector<uint8_t>{1, 2});
    short_reader.U32();
    EXPECT_FALSE(short_reader.ok());
    WorldDisconnect();
}

MOLTRA_CHILD_MAIN(WorldAdd)
{
    uint32_t total = 0, pid = 0;
    if (!Add(static_cast<uint32_t>(std::stoul(args.at(0))), &total, &pid))
        return 2;
    std::ofstream(args.at(1)) << total << " " << pid << "\n";
    return 0;
}

TEST(WorldCrossProcess, DevicesOfTwoProcessesShareOneSimulatorThatEndsAfterThem)
{
    test_support::DeviceRoot device;
    const std::string world = WorldFolder();
    g_count = 0;  // what the simulator process starts from
    uint32_t total = 0, pid = 0;
    // This call forks the simulator, which gets its own copy of g_count; later changes here do not
    // reach it.
    ASSERT_TRUE(Add(4, &total, &pid));
    EXPECT_NE(pid, static_cast<uint32_t>(::getpid())) << "the simulator is a process of its own";
    EXPECT_EQ(total, 4u);

    const std::string out = device.HostPath("child.txt");
    test_support::Child child = test_support::RunChild("WorldAdd", {"10", out});
    ASSERT_EQ(child.Wait(), 0);
    uint32_t childTotal = 0, childPid = 0;
    std::ifstream(out) >> childTotal >> childPid;
    // The child process adds 10 to the 4 already held by the same simulator.
    EXPECT_EQ(childTotal, 14u);
    EXPECT_EQ(childPid, pid);

    EXPECT_FALSE(LockFree(world));
    WorldDisconnect();
    EXPECT_TRUE(test_support::WaitUntil([&] { return LockFree(world); })) << "the simulator ends without devices";
    EXPECT_EQ(::access((world + "/world.sock").c_str(), F_OK), -1);

    // The next call starts a new one.
    g_count = 0;
    // The old total of 14 went with the old process; the new one is forked with the count of 0 set
    // above.
    ASSERT_TRUE(Add(1, &total, &pid));
    EXPECT_EQ(total, 1u);
    WorldDisconnect();
    EXPECT_TRUE(test_support::WaitUntil([&] { return LockFree(world); }));
}

}  // namespace
