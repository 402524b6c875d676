// A MIDlet's network work in a real VM run on the kit stand-in: a scenario
// thread calls the natives by class and method name as the class library
// would, and waits for every result as a connection event with the generic
// event natives, while loopback peers on other threads play the network.
#include "connection_natives.h"
#include "judp_socket.h"
#include "km_service.h"
#include "mx_native_method.h"
#include "mx_vm_start.h"
#include "natives_registration.h"
#include "overlapped_socket.h"
#include "reporting_object.h"
#include "vm_run_fixture.h"
#include "wait_until.h"

#include "core/device_root.h"
#include "vmkit/java_call.h"

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Words = std::vector<int32_t>;

constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";

// The MIDlet's state between the steps of its thread.
struct Midlet {
    int pc = 0;
    int32_t waitId = 0;
    int32_t queryWait = 0;
    int32_t echoPort = 0;
    int32_t record = 0;
    int32_t handle = 0;
    int32_t datagram = 0;
    int32_t datagramHandle = 0;
    int32_t datagramPort = 0;
    int closeReports = 0;
    int32_t server = 0;
    int32_t serverHandle = 0;
    std::atomic<int32_t> serverPort{0};
    int32_t accepted = 0;
    int32_t acceptedHandle = 0;
    int32_t received = 0;
    std::vector<Words> stash;
    // Java objects kept between steps.
    VmkitObject slots[4] = {};
    VmkitRootBlock roots{nullptr, 4, 4, slots};
    std::vector<std::string> log;
};

uintptr_t Slot(int32_t value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

uintptr_t Slot(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

VmkitCallResult Invoke(const char* klass, const char* method, std::vector<uintptr_t> slots)
{
    return vmkit::CallNativeSlots(klass, method, slots);
}

int32_t Int(const char* klass, const char* method, std::vector<uintptr_t> slots = {})
{
    const VmkitCallResult result = Invoke(klass, method, std::move(slots));
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method;
    return result.intValue;
}

VmkitObject Bytes(const std::string& text)
{
    return mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size()));
}

std::string Text(VmkitObject bytes, size_t length)
{
    return std::string(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)), length);
}

// The next event of the wait that `wanted` accepts (events it does not want
// wait in the stash for a later step). False after the thread blocked in
// the event wait: the step ends and runs again once an event arrived.
template <typename Wanted>
bool Await(Midlet& m, int32_t waitId, Wanted wanted, Words* event)
{
    for (auto it = m.stash.begin(); it != m.stash.end(); ++it) {
        if (wanted(*it)) {
            *event = *it;
            m.stash.erase(it);
            return true;
        }
    }
    VmkitObject buffer = m.slots[0];
    for (;;) {
        const VmkitCallResult taken = Invoke(kEventThread, "getNextEvent", {Slot(waitId), Slot(buffer)});
        EXPECT_EQ(taken.status, VMKIT_CALL_RETURNED);
        if (taken.status != VMKIT_CALL_RETURNED)
            return false;
        if (taken.intValue > 0) {
            const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(buffer));
            Words got(words, words + taken.intValue);
            if (wanted(got)) {
                *event = got;
                return true;
            }
            m.stash.push_back(got);
            continue;
        }
        if (Invoke(kEventThread, "waitNextEvent", {Slot(waitId)}).status == VMKIT_CALL_BLOCKED)
            return false;
    }
}

// An event of a connection kind and handle.
auto Of(int32_t kind, int32_t handle, int32_t event)
{
    return [=](const Words& w) { return w.size() >= 4 && w[0] == kind && w[1] == handle && w[2] == event; };
}

#define AWAIT(waitId, wanted, event)                \
    do {                                            \
        if (!Await(m, (waitId), (wanted), (event))) \
            return VMKIT_STEP_AGAIN;                \
    } while (0)

// Steps both MIDlets take. The first: the connection event thread, and a
// client socket to the echo peer that starts connecting.
void OpenSocket(Midlet& m)
{
    vmkitRegisterRoots(&m.roots);
    vmkitLoadClass(kEventThread);
    m.slots[0] = mxNativeMethod_newIntArray(nullptr, 8);
    m.waitId = Int(kConnectionEventThreadClass, "initEventQueue", {Slot(0)});
    EXPECT_GT(m.waitId, 0);
    m.record = Int(kNativeSocketClass, "open", {Slot(Bytes("127.0.0.1")), Slot(m.echoPort)});
    m.handle = Int(kNativeSocketClass, "getHandle", {Slot(m.record)});
    EXPECT_EQ(Int(kNativeSocketClass, "connect", {Slot(m.record)}), 0);
}

// A datagram on a port the platform chooses, binding.
void OpenDatagram(Midlet& m)
{
    m.datagram = Int(kNativeDatagramClass, "open", {Slot(static_cast<VmkitObject>(nullptr)), Slot(-1)});
    EXPECT_NE(m.datagram, 0);
    m.datagramHandle = Int(kNativeDatagramClass, "getHandle", {Slot(m.datagram)});
    EXPECT_EQ(Int(kNativeDatagramClass, "connect", {Slot(m.datagram)}), 0);
}

// A receive of up to 8 bytes into slot 1, the sender's address into slot 2.
void ReceiveDatagram(Midlet& m)
{
    m.slots[2] = Bytes(std::string(32, ' '));
    m.slots[1] = Bytes(std::string(8, '.'));
    EXPECT_EQ(Int(kNativeDatagramClass, "receiveFrom",
                  {Slot(m.datagram), Slot(m.slots[2]), Slot(m.slots[1]), Slot(0), Slot(8)}),
              0);
}

// A server socket on a port of its own, listening.
void OpenServer(Midlet& m)
{
    m.server = Int(kNativeServerSocketClass, "open", {Slot(-1)});
    m.serverHandle = Int(kNativeServerSocketClass, "getHandle", {Slot(m.server)});
    EXPECT_EQ(Int(kNativeServerSocketClass, "listen", {Slot(m.server)}), 0);
}

// One accept; another device may connect from now on.
void AcceptOne(Midlet& m)
{
    EXPECT_EQ(Int(kNativeServerSocketClass, "accept", {Slot(m.server)}), 0);
    m.serverPort = Int(kNativeServerSocketClass, "getLocalPort", {Slot(m.server)});
}

int32_t MidletStep(void* context)
{
    Midlet& m = *static_cast<Midlet*>(context);
    Words e;
    switch (m.pc) {
    case 0: {
        OpenSocket(m);
        m.pc = 1;
        [[fallthrough]];
    }
    case 1: {
        AWAIT(m.waitId, Of(1, m.handle, 0), &e);
        EXPECT_EQ(e, (Words{1, m.handle, 0, 0}));
        m.slots[1] = Bytes("ping");
        EXPECT_EQ(Int(kNativeSocketClass, "lock", {Slot(m.slots[1])}), 0);
        EXPECT_EQ(Int(kNativeSocketClass, "send", {Slot(m.record), Slot(m.slots[1]), Slot(0), Slot(4)}), 0);
        m.pc = 2;
        [[fallthrough]];
    }
    case 2: {
        AWAIT(m.waitId, Of(1, m.handle, 1), &e);
        EXPECT_EQ(e, (Words{1, m.handle, 1, 4}));
        EXPECT_EQ(Int(kNativeSocketClass, "unlock", {Slot(m.slots[1])}), 0);
        m.slots[1] = Bytes(std::string(8, '.'));
        EXPECT_EQ(Int(kNativeSocketClass, "lock", {Slot(m.slots[1])}), 0);
        EXPECT_EQ(Int(kNativeSocketClass, "receive", {Slot(m.record), Slot(m.slots[1]), Slot(0), Slot(8)}), 0);
        m.pc = 3;
        [[fallthrough]];
    }
    case 3: {
        AWAIT(m.waitId, Of(1, m.handle, 2), &e);
        EXPECT_EQ(e, (Words{1, m.handle, 2, 4}));
        EXPECT_EQ(Text(m.slots[1], 4), "ping");
        m.log.push_back("echoed " + Text(m.slots[1], 4));
        EXPECT_EQ(Int(kNativeSocketClass, "unlock", {Slot(m.slots[1])}), 0);
        // Options (Java's linger is the porting layer's 3) and addresses.
        EXPECT_EQ(Int(kNativeSocketClass, "setOption", {Slot(m.record), Slot(1), Slot(3)}), 0);
        EXPECT_EQ(Int(kNativeSocketClass, "getOption", {Slot(m.record), Slot(1)}), 3);
        m.slots[2] = Bytes(std::string(32, ' '));
        const std::string own = platform::device::ProfileString("net.address", "127.0.0.1");
        EXPECT_EQ(Int(kNativeSocketClass, "getLocalAddress", {Slot(m.record), Slot(m.slots[2])}),
                  static_cast<int32_t>(own.size()));
        EXPECT_EQ(Text(m.slots[2], own.size()), own);
        EXPECT_EQ(Int(kNativeSocketClass, "getRemotePort", {Slot(m.record)}), m.echoPort);
        EXPECT_EQ(Int(kNativeSocketClass, "shutdown", {Slot(m.record), Slot(2)}), 0);
        m.pc = 4;
        [[fallthrough]];
    }
    case 4: {
        AWAIT(m.waitId, Of(1, m.handle, 3), &e);
        EXPECT_EQ(e, (Words{1, m.handle, 3, 0}));
        EXPECT_EQ(Int(kNativeSocketClass, "close", {Slot(m.record)}), 0);
        m.pc = 5;
        [[fallthrough]];
    }
    case 5: {
        // Reported at once and again when the socket is gone.
        while (m.closeReports < 2) {
            AWAIT(m.waitId, Of(1, m.handle, 4), &e);
            EXPECT_EQ(e, (Words{1, m.handle, 4, 0}));
            ++m.closeReports;
        }
        m.log.push_back("socket closed twice");
        OpenDatagram(m);
        m.pc = 6;
        [[fallthrough]];
    }
    case 6: {
        AWAIT(m.waitId, Of(4, m.datagramHandle, 0), &e);
        EXPECT_EQ(e, (Words{4, m.datagramHandle, 0, 0}));
        m.datagramPort = Int(kNativeDatagramClass, "getLocalPort", {Slot(m.datagram)});
        ReceiveDatagram(m);
        m.slots[3] = Bytes("dgram");
        EXPECT_EQ(Int(kNativeDatagramClass, "sendTo",
                      {Slot(m.datagram), Slot(Bytes("127.0.0.1")), Slot(m.datagramPort), Slot(m.slots[3]), Slot(0),
                       Slot(5)}),
                  0);
        m.pc = 7;
        [[fallthrough]];
    }
    case 7: {
        AWAIT(m.waitId, Of(4, m.datagramHandle, 1), &e);
        EXPECT_EQ(e, (Words{4, m.datagramHandle, 1, 0}));
        m.pc = 8;
        [[fallthrough]];
    }
    case 8: {
        AWAIT(m.waitId, Of(4, m.datagramHandle, 2), &e);
        EXPECT_EQ(e, (Words{4, m.datagramHandle, 2, 5, e.size() == 6 ? e[4] : 0, m.datagramPort}));
        EXPECT_EQ(Text(m.slots[1], 5), "dgram");
        m.log.push_back("datagram " + Text(m.slots[1], 5) + " from " + Text(m.slots[2], static_cast<size_t>(e[4])));
        for (int i = 1; i <= 3; ++i)
            Int(kNativeDatagramClass, "unlock", {Slot(m.slots[i])});
        EXPECT_EQ(Int(kNativeDatagramClass, "close", {Slot(m.datagram)}), 0);
        m.pc = 9;
        [[fallthrough]];
    }
    case 9: {
        AWAIT(m.waitId, Of(4, m.datagramHandle, 3), &e);
        EXPECT_EQ(e, (Words{4, m.datagramHandle, 3, 0}));
        m.queryWait = Int(kNativeDatagramHelperClass, "initQueryQueue", {Slot(4), Slot(1)});
        EXPECT_EQ(Int(kNativeDatagramHelperClass, "queryHostName", {Slot(Bytes("localhost"))}), 0);
        m.pc = 10;
        [[fallthrough]];
    }
    case 10: {
        AWAIT(
            m.queryWait, [](const Words& w) { return w.size() == 1; }, &e);
        m.log.push_back("localhost " + std::to_string(e[0]));
        EXPECT_EQ(Int(kNativeDatagramHelperClass, "queryHostName", {Slot(Bytes("no.such.host"))}), 0);
        m.pc = 11;
        [[fallthrough]];
    }
    case 11: {
        AWAIT(
            m.queryWait, [](const Words& w) { return w.size() == 1; }, &e);
        m.log.push_back("no.such.host " + std::to_string(e[0]));
        OpenServer(m);
        m.pc = 12;
        [[fallthrough]];
    }
    case 12: {
        AWAIT(m.waitId, Of(2, m.serverHandle, 0), &e);
        EXPECT_EQ(e, (Words{2, m.serverHandle, 0, 0, 0}));
        AcceptOne(m);
        m.pc = 13;
        [[fallthrough]];
    }
    case 13: {
        AWAIT(m.waitId, Of(2, m.serverHandle, 2), &e);
        EXPECT_EQ(e.size(), 5u);
        EXPECT_EQ(e.back(), 0);
        m.acceptedHandle = e.at(3);
        m.accepted = Int(kNativeSocketClass, "wrapAccepted", {Slot(m.acceptedHandle)});
        EXPECT_NE(m.accepted, -1);
        m.slots[1] = Bytes(std::string(8, '.'));
        EXPECT_EQ(Int(kNativeSocketClass, "lock", {Slot(m.slots[1])}), 0);
        EXPECT_EQ(Int(kNativeSocketClass, "receive", {Slot(m.accepted), Slot(m.slots[1]), Slot(0), Slot(8)}), 0);
        m.pc = 14;
        [[fallthrough]];
    }
    case 14: {
        AWAIT(m.waitId, Of(1, m.acceptedHandle, 2), &e);
        m.received = e.at(3);
        EXPECT_GT(m.received, 0);
        m.log.push_back("accepted " + Text(m.slots[1], 2));
        EXPECT_EQ(Int(kNativeSocketClass, "send", {Slot(m.accepted), Slot(m.slots[1]), Slot(0), Slot(m.received)}),
                  0);
        m.pc = 15;
        [[fallthrough]];
    }
    case 15: {
        AWAIT(m.waitId, Of(1, m.acceptedHandle, 1), &e);
        EXPECT_EQ(e, (Words{1, m.acceptedHandle, 1, m.received}));
        EXPECT_EQ(Int(kNativeSocketClass, "unlock", {Slot(m.slots[1])}), 0);
        EXPECT_EQ(Int(kNativeSocketClass, "close", {Slot(m.accepted)}), 0);
        EXPECT_EQ(Int(kNativeServerSocketClass, "close", {Slot(m.server)}), 0);
        m.pc = 16;
        [[fallthrough]];
    }
    case 16: {
        AWAIT(m.waitId, Of(2, m.serverHandle, 1), &e);
        EXPECT_EQ(e, (Words{2, m.serverHandle, 1, 0, 0}));
        m.log.push_back("server closed");
        vmkitUnregisterRoots(&m.roots);
        // The MIDlet destroys itself, which ends the run.
        vmkitModelNotifyDestroyed();
    }
    }
    return VMKIT_STEP_DONE;
}

// A MIDlet that ends with its network still at work: a client socket whose
// own thread has yet to report its close, a datagram with a receive
// outstanding, a listening server socket, and a connection that server
// accepted and the MIDlet never took.
int32_t LeavingMidletStep(void* context)
{
    Midlet& m = *static_cast<Midlet*>(context);
    Words e;
    switch (m.pc) {
    case 0: {
        OpenSocket(m);
        m.pc = 1;
        [[fallthrough]];
    }
    case 1: {
        AWAIT(m.waitId, Of(1, m.handle, 0), &e);
        EXPECT_EQ(Int(kNativeSocketClass, "close", {Slot(m.record)}), 0);
        m.pc = 2;
        [[fallthrough]];
    }
    case 2: {
        // Only the close reported at once: the socket's thread reports it
        // again once the socket is gone.
        AWAIT(m.waitId, Of(1, m.handle, 4), &e);
        OpenDatagram(m);
        m.pc = 3;
        [[fallthrough]];
    }
    case 3: {
        AWAIT(m.waitId, Of(4, m.datagramHandle, 0), &e);
        ReceiveDatagram(m);
        OpenServer(m);
        m.pc = 4;
        [[fallthrough]];
    }
    case 4: {
        AWAIT(m.waitId, Of(2, m.serverHandle, 0), &e);
        AcceptOne(m);
        m.pc = 5;
        [[fallthrough]];
    }
    case 5: {
        AWAIT(m.waitId, Of(2, m.serverHandle, 2), &e);
        EXPECT_EQ(e.back(), 0);
        m.log.push_back("accepted, not taken");
        vmkitUnregisterRoots(&m.roots);
        vmkitModelNotifyDestroyed();
    }
    }
    return VMKIT_STEP_DONE;
}

class NetScenario : public vm_test::VmRun {
protected:
    void SetUp() override
    {
        VmRun::SetUp();
        mxVm_addNativeRegistration(MoltraNatives_register);
        WSADATA data{};
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override
    {
        WSACleanup();
        mxVm_clearNativeRegistrations();
        VmRun::TearDown();
    }
};

// Ends the run should a result never come (the MIDlet would wait for it for
// ever): the test then fails instead of hanging.
class RunWatchdog {
public:
    RunWatchdog()
        : thread_([this] {
              std::unique_lock<std::mutex> hold(lock_);
              if (!ended_.wait_for(hold, test_support::kWaitBound, [this] { return done_; }))
                  KmVmTerminate(1);
          })
    {
    }
    ~RunWatchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// Another device: connects to the MIDlet's server socket once it listens and
// accepts, sends two bytes and takes what comes back until the connection
// ends. Finish waits for that end and, should the MIDlet have left the
// connection open, ends it from this side.
class OtherDevice {
public:
    explicit OtherDevice(Midlet& midlet) : midlet_(midlet), thread_([this] { Talk(); }) {}
    ~OtherDevice() { Finish(); }

    // The device is done: the connection ended, or it never connected.
    bool Done() const { return done_.load(); }
    void Finish()
    {
        midlet_.serverPort = -1;
        if (!test_support::WaitUntil([this] { return Done(); })) {
            if (const SOCKET client = client_.load(); client != INVALID_SOCKET)
                shutdown(client, SD_BOTH);
        }
        if (thread_.joinable())
            thread_.join();
        if (const SOCKET client = client_.exchange(INVALID_SOCKET); client != INVALID_SOCKET)
            closesocket(client);
    }
    // What came back (after Finish).
    const std::string& Answer() const { return answer_; }

private:
    void Talk()
    {
        if (test_support::WaitUntil([&] { return midlet_.serverPort.load() != 0; }) &&
            midlet_.serverPort.load() > 0) {
            const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            client_ = client;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<u_short>(midlet_.serverPort.load()));
            address.sin_addr.s_addr = inet_addr("127.0.0.1");
            if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(client, "ok", 2, 0) == 2) {
                char buffer[8];
                const int n = recv(client, buffer, sizeof buffer, 0);
                answer_.assign(buffer, static_cast<size_t>(n > 0 ? n : 0));
            }
        }
        done_ = true;
    }

    Midlet& midlet_;
    std::atomic<SOCKET> client_{INVALID_SOCKET};
    std::atomic<bool> done_{false};
    std::string answer_;
    std::thread thread_;
};

// A peer that echoes what one connection sends until it ends.
class EchoPeer {
public:
    EchoPeer() : listener_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            SOCKET connection = accept(listener_, nullptr, nullptr);
            char buffer[256];
            int n = 0;
            while ((n = recv(connection, buffer, sizeof buffer, 0)) > 0)
                send(connection, buffer, n, 0);
            closesocket(connection);
        });
    }
    ~EchoPeer()
    {
        closesocket(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    SOCKET listener_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(NetScenario, MidletTalksThroughAClientSocketADatagramAndAServerSocketAndEveryResultIsAnEvent)
{
    EchoPeer echo;
    Midlet midlet;
    midlet.echoPort = echo.Port();
    VmkitScenario scenario{};
    scenario.context = &midlet;
    scenario.midletMain = MidletStep;
    OtherDevice other(midlet);
    int result = 0;
    {
        RunWatchdog watchdog;
        result = Run(scenario);
    }
    other.Finish();
    EXPECT_EQ(result, MX_VM_START_EXITED) << "step " << midlet.pc;
    EXPECT_EQ(midlet.log, (std::vector<std::string>{
                              "echoed ping",
                              "socket closed twice",
                              "datagram dgram from " + platform::device::ProfileString("net.address", "127.0.0.1"),
                              "localhost 1",
                              "no.such.host 0",
                              "accepted ok",
                              "server closed",
                          }));
    EXPECT_EQ(other.Answer(), "ok");
}

}  // namespace

namespace {

// Holds every client socket's close on the socket's own thread, before it
// reports, until the run's end waits for the connection threads; or, should
// the run end without waiting for them, until it has ended.
struct CloseHold {
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool runEndWaits = false;
    bool runReturned = false;
};
CloseHold g_hold;

void HoldTheClose(COverlappedSocket::Step step)
{
    if (step != COverlappedSocket::Step::kClosing)
        return;
    std::unique_lock<std::mutex> hold(g_hold.lock);
    ++g_hold.held;
    g_hold.changed.wait_for(hold, test_support::kWaitBound,
                            [] { return g_hold.runEndWaits || g_hold.runReturned; });
}

void RunEndWaits(int)
{
    {
        std::lock_guard<std::mutex> hold(g_hold.lock);
        g_hold.runEndWaits = true;
    }
    g_hold.changed.notify_all();
}

// A report that came after the run had ended would write into event queues
// whose memory the run has given back; so the run closes what the MIDlet
// left open and ends only after every connection thread has reported.
TEST_F(NetScenario, ARunEndsOnlyOnceTheThreadsOfTheConnectionsItLeftHaveReported)
{
    EchoPeer echo;
    Midlet midlet;
    midlet.echoPort = echo.Port();
    VmkitScenario scenario{};
    scenario.context = &midlet;
    scenario.midletMain = LeavingMidletStep;
    OtherDevice other(midlet);
    {
        std::lock_guard<std::mutex> hold(g_hold.lock);
        g_hold.held = 0;
        g_hold.runEndWaits = false;
        g_hold.runReturned = false;
    }
    COverlappedSocket::SetStepHook(HoldTheClose);
    ReportingObject::SetWaitHook(RunEndWaits);
    int result = 0;
    {
        RunWatchdog watchdog;
        result = Run(scenario);
    }
    // Counted before anything lets the held close go.
    const int sockets = COverlappedSocket::LiveCount();
    const int datagrams = cJUDPSocketThread::liveCount();
    int held = 0;
    {
        std::lock_guard<std::mutex> hold(g_hold.lock);
        g_hold.runReturned = true;
        held = g_hold.held;
    }
    g_hold.changed.notify_all();
    // The connection nobody took is closed under the other device.
    EXPECT_TRUE(test_support::WaitUntil([&] { return other.Done(); }));
    other.Finish();
    EXPECT_TRUE(test_support::WaitUntil([] { return COverlappedSocket::LiveCount() == 0; }));
    COverlappedSocket::SetStepHook(nullptr);
    ReportingObject::SetWaitHook(nullptr);

    EXPECT_EQ(result, MX_VM_START_EXITED) << "step " << midlet.pc;
    EXPECT_EQ(midlet.log, std::vector<std::string>{"accepted, not taken"});
    // The MIDlet's socket and the accepted one were both held in their close.
    EXPECT_EQ(held, 2);
    EXPECT_EQ(sockets, 0);
    EXPECT_EQ(datagrams, 0);
    EXPECT_EQ(other.Answer(), "");
}

}  // namespace
